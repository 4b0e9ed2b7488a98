/*
 * Sets the starting state of a Z80 whose WAIT, INT and CLK pins point into the Gate Array object,
 * so changes there are seen without copying.
 */
#include "Core_z80.h"

#include "Core_GateArray.h"

namespace Core {

Z80A::Z80A() {
    WAIT = &GA.WAIT_Z80;
    INT = &GA.INT_Z80;
    CLK = &GA.CLK_Z80;
    // Only the constructor loads these registers, IX, IY and SP; Initialisation_Z80A leaves them
    // unchanged.
    A = B = C = D = E = H = L = F = 0xFF;
    A_ = B_ = C_ = D_ = E_ = H_ = L_ = F_ = 0xFF;
    IX = IY = 0xFFFF;
    SP = 0xBFFF;
    PC = 0;
    I = R = 0;
    Initialisation_Z80A_Signaux();
    PC = 0;
    I = R = 0;
}

void Z80A::Initialisation_Z80A_Signaux() {
    M1 = 0;
    MREQ = IORQ = RD = WR = RFSH = HALT = NMI = BUSRQ = 1;
    Broche_Libre_1 = Broche_Libre_2 = 1;
    for (i32& a : Bus_A) a = 0;
    Bus_Adresse = 0;
    Bus_D = 0;
    Requete_Ecriture_Memoire = Strobe_Lecture_Memoire = Strobe_IO = Attente_En_Cours = 0;
    IFF1 = IFF2 = 0;
    IM = 0;
}

void Z80A::Initialisation_Z80A() {
    Initialisation_Z80A_Signaux();
    PC = 0;
    I = R = 0;
}

void Z80A::Reset_Z80() {
    GA.Active_ROM_BASSE();
    PC = 0;
}

void Z80A::Executer_Z80A(unsigned short& code, bool& done) {
    (void)code;
    (void)done;
}

}  // namespace Core
