// Gate Array: master tick, memory mapping, pens and inks, interrupt counter, pixel sequencer.
#pragma once

#include "Core_Quorvale_DLL.h"

namespace Core {

class GateArray {
public:
    i32 WAIT_Z80;  // CPU WAIT input, 1 = no wait
    i32 INT_Z80;   // CPU INT input, 0 = interrupt requested
    i32 CLK_Z80;   // CPU clock line

    GateArray();
    void Initialisation_Gate_Array();
    void Emulation_Gate_Array(bool& done, u16& code);
    void Emulation_Gate_Array_ASIC(bool& done, u16& code);
    void Emulation_Gate_Array_PRE_ASIC(bool& done, u16& code);
    void Active_ROM_BASSE();
    void Affichage_Moniteur();
};

}  // namespace Core

extern Core::GateArray GA;
