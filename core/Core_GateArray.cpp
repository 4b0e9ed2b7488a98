#include "Core_GateArray.h"

#include "Core_CTM644.h"
#include "Core_Globals.h"
#include "Core_z80.h"

namespace Core {

GateArray::GateArray() : WAIT_Z80(1), INT_Z80(1), CLK_Z80(0) {}

void GateArray::Initialisation_Gate_Array() {
    WAIT_Z80 = 1;
    INT_Z80 = 1;
    CLK_Z80 = 0;
}

void GateArray::Emulation_Gate_Array(bool& done, u16& code) {
    // A pause request is taken at an instruction boundary while the beam is on line 0.
    if (done && G_CORE_HALT_REQUEST && CTM.Ligne_Courante == 0) {
        G_CORE_HALT_REQUEST = 0;
        G_CORE_HALT_ACTIVE = 1;
        return;
    }
    done = false;
    CLK_Z80 ^= 1;
    z80.Executer_Z80A(code, done);
}

void GateArray::Emulation_Gate_Array_ASIC(bool& done, u16& code) { Emulation_Gate_Array(done, code); }
void GateArray::Emulation_Gate_Array_PRE_ASIC(bool& done, u16& code) { Emulation_Gate_Array(done, code); }

void GateArray::Active_ROM_BASSE() {}
void GateArray::Affichage_Moniteur() {}

}  // namespace Core
