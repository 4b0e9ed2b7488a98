// Z80 CB-prefixed instructions: rotates and shifts, BIT, RES, SET.
#include "z80/Core_z80.h"

namespace Core {

// No local survives from one call to the next, so TS and UP tell a handler which step to do, while
// operands wait in Data_Latch between calls.
#define UP (Front != 0)
#define TS Compteur_TState

// Entry n is 1 << n. Opcode 5E gives (5E >> 3) & 7 = 3, so the mask is 8.
static const u8 s_masque_bit[8] = {1, 2, 4, 8, 16, 32, 64, 128};

// Rotate or shift of a register.
void Z80A::I_CB_Rot_r() {
    if (UP) {
        u8* r = Reg8((u8)Opcode);
        Data_Latch[0] = *r;
        Executer_Rotation((u8)(Opcode >> 3), Data_Latch[0]);
        *r = Data_Latch[0];
    } else {
        Fin_M1();
        Prefixe = PREFIXE_AUCUN;
    }
}

// BIT n,r
void Z80A::I_CB_BIT_r() {
    if (UP) {
        Data_Latch[0] = *Reg8((u8)Opcode);
        Executer_BIT(Data_Latch[0], s_masque_bit[(Opcode >> 3) & 7]);
    } else {
        Fin_M1();
        Prefixe = PREFIXE_AUCUN;
    }
}

// RES n,r and SET n,r
void Z80A::I_CB_RES_SET_r() {
    if (UP) {
        u8* r = Reg8((u8)Opcode);
        const u8 m = s_masque_bit[(Opcode >> 3) & 7];
        // Bit 6 separates the two groups: 87 is RES 0,A and C7 is SET 0,A, both with mask 1.
        if (Opcode & 0x40)
            *r |= m;
        else
            *r &= (u8)~m;
    } else {
        Fin_M1();
        Prefixe = PREFIXE_AUCUN;
    }
}

// Rotate, shift, RES or SET of (HL): read, operate, write back.
void Z80A::I_CB_Rot_HLp() {
    const int t = TS;
    switch (t) {
        case 3: if (!UP) Fin_M1(); break;
        case 4: case 5: case 6: Executer_Cycle_READ((u8)(t - 4), Data_Latch[0], HL(), 0, 0); break;
        case 7:
            if (UP) {
                const u8 m = s_masque_bit[(Opcode >> 3) & 7];
                // The top two opcode bits pick the group. BIT, group 1, needs its own handler
                // because default would treat it as SET.
                switch (Opcode >> 6) {
                    case 0: Executer_Rotation((u8)(Opcode >> 3), Data_Latch[0]); break;
                    case 2: Data_Latch[0] &= (u8)~m; break;
                    default: Data_Latch[0] |= m; break;
                }
            } else {
                Fin_Cycle = 1;
                // State 7 is the extra T-state between the read (4-6) and the write (8-10), so the
                // latch is already modified when the write starts.
                TS = 8;
            }
            break;
        case 8: case 9: case 10:
            Executer_Cycle_WRITE((u8)(t - 8), Data_Latch[0], HL(), 1);
            if (t == 10 && !UP) Prefixe = PREFIXE_AUCUN;
            break;
        default: break;
    }
}

// BIT n,(HL): X and Y come from the high byte of MEMPTR.
void Z80A::I_CB_BIT_HLp() {
    const int t = TS;
    switch (t) {
        case 3: if (!UP) Fin_M1(); break;
        case 4: case 5: case 6: Executer_Cycle_READ((u8)(t - 4), Data_Latch[0], HL(), 0, 0); break;
        case 7:
            if (UP) {
                Executer_BIT(Data_Latch[0], s_masque_bit[(Opcode >> 3) & 7]);
                // Executer_BIT has just set F, so this must come second. A MEMPTR of 2800 sets
                // both X and Y.
                F = (u8)((F & ~(FLAG_X | FLAG_Y)) | ((MEMPTR >> 8) & (FLAG_X | FLAG_Y)));
            } else {
                Fin_Cycle = 1;
                TS = 8;
                Prefixe = PREFIXE_AUCUN;
            }
            break;
        default: break;
    }
}

}  // namespace Core
