// Z80 processor modelled at its pins, one clock edge per call.
#pragma once

#include "Core_Quorvale_DLL.h"

namespace Core {

class Z80A {
public:
    // Control outputs, active low (0 = active).
    i32 M1, MREQ, IORQ, RD, WR, RFSH, HALT;
    i32* WAIT;       // Gate Array WAIT output, 1 = no wait
    i32* INT;        // Gate Array INT output, 0 = interrupt requested
    i32 NMI;
    i32 Broche_Libre_1;
    i32 BUSRQ;
    i32 Broche_Libre_2;
    i32* CLK;        // Gate Array CPU clock line: 1 rising edge, 0 falling edge
    i32 Bus_A[16];   // address lines A0-A15, one 0/1 value each
    u16 Bus_Adresse; // the same lines as one 16-bit value
    u8 Bus_D;        // data bus
    i32 Requete_Ecriture_Memoire;
    i32 Strobe_Lecture_Memoire;
    i32 Strobe_IO;
    i32 Attente_En_Cours;

    u8 A, B, D, H, C, E, L, F;
    u8 A_, B_, D_, H_, C_, E_, L_, F_;
    u8 I, R;
    u16 IX, IY, SP, PC;
    i32 IFF1, IFF2;
    u8 IM;

    Z80A();
    ~Z80A() {}
    void Initialisation_Z80A_Signaux();
    void Initialisation_Z80A();
    void Initialiser() { Initialisation_Z80A(); }
    void Reset_Z80();
    void Executer_Z80A(unsigned short& code, bool& done);
};

}  // namespace Core

extern Core::Z80A z80;
