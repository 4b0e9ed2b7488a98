// Z80 DD- and FD-prefixed instructions (IX and IY), and the DDCB/FDCB set.
#include "z80/Core_z80.h"

namespace Core {

#define UP (Front != 0)
#define TS Compteur_TState
// Both word macros take the low byte from index 0: 34 in [0] and 12 in [1] give 1234.
#define WORD_LATCH ((u16)(Data_Latch[1] << 8 | Data_Latch[0]))
#define WORK ((u16)(Work_Word[1] << 8 | Work_Word[0]))

static const u8 s_masque_bit[8] = {1, 2, 4, 8, 16, 32, 64, 128};

// No index form: the prefix is dropped and the opcode runs as unprefixed.
void Z80A::I_DD_Base() {
    // Cleared before the call, so the base handler already finds no prefix in force.
    Prefixe = PREFIXE_AUCUN;
    Table_Base[Opcode & 0xFF](*this);
}

// 09 19 29 39: ADD IX,rr
void Z80A::I_DD_ADD_IX_rr() {
    const int t = TS;
    switch (t) {
        case 3:
            if (UP) {
                // The index is split into Work_Word here because the sum is made one byte at a
                // time, at states 7 and 10. The register itself keeps its old value until both
                // halves are done.
                const u16 ix = Index();
                Work_Word[0] = (u8)ix;
                Work_Word[1] = (u8)(ix >> 8);
                MEMPTR = (u16)(ix + 1);
                // Pair code 2 means the index register itself under this prefix, so opcode 29
                // doubles IX instead of asking Lire_RR for the pair.
                const u16 v = ((Opcode & 0x30) == 0x20) ? ix : Lire_RR((u8)(Opcode >> 4));
                Data_Latch[0] = (u8)v;
                Data_Latch[1] = (u8)(v >> 8);
            } else {
                Fin_M1();
            }
            break;
        case 7:
            // The low bytes are added with a third argument of 0 and the high bytes with 1, which
            // lets the carry through. For 12FF + 0001 the low half gives 00 with carry, then 12 +
            // 00 + 1 = 13, so WORK is 1300.
            if (UP) Executer_Addition(Work_Word[0], Data_Latch[0], 0, 1, 0, 1, 0, 0, 1);
            else { Fin_Cycle = 1; TS = 8; }
            break;
        case 10:
            if (UP) {
                Executer_Addition(Work_Word[1], Data_Latch[1], 1, 1, 0, 1, 0, 0, 1);
                Ecrire_Index(WORK);
            } else {
                Fin_Cycle = 1;
                TS = 11;
                Prefixe = PREFIXE_AUCUN;
            }
            break;
        default:
            // Internal T-states have no bus cycle to move the counter, so it is advanced by hand.
            // States below 3 belong to the opcode fetch and are left alone.
            if (!UP && t > 3) TS = t + 1;
            break;
    }
}

// 21: LD IX,nn
void Z80A::I_DD_LD_IX_nn() {
    const int t = TS;
    switch (t) {
        case 3: if (!UP) Fin_M1(); break;
        // t - 4 turns the state into the step 0, 1 or 2 inside the three-state read cycle.
        case 4: case 5: case 6: Executer_Cycle_READ((u8)(t - 4), Data_Latch[0], PC, 2, 0); break;
        case 7: case 8: case 9:
            Executer_Cycle_READ((u8)(t - 7), Data_Latch[1], PC, 2, 0);
            if (t == 9) {
                // The read for this half must run first, since WORD_LATCH takes its high byte from
                // the latch it fills.
                if (UP) Ecrire_Index(WORD_LATCH);
                else Prefixe = PREFIXE_AUCUN;
            }
            break;
        default: break;
    }
}

// 22: LD (nn),IX
void Z80A::I_DD_LD_nn_IX() {
    const int t = TS;
    switch (t) {
        case 3:
            if (UP) {
                // IX is copied once at state 3, and the two write cycles send that copy, low byte
                // first.
                const u16 ix = Index();
                Work_Word[0] = (u8)ix;
                Work_Word[1] = (u8)(ix >> 8);
            } else {
                Fin_M1();
            }
            break;
        case 4: case 5: case 6: Executer_Cycle_READ((u8)(t - 4), Data_Latch[0], PC, 2, 0); break;
        case 7: case 8: case 9:
            Executer_Cycle_READ((u8)(t - 7), Data_Latch[1], PC, 2, 0);
            if (t == 9 && !UP) {
                // The target address moves out of Data_Latch once both bytes are in. For operand
                // bytes 00 40 the address is 4000 and MEMPTR becomes 4001.
                Adresse_Latch = WORD_LATCH;
                MEMPTR = (u16)(Adresse_Latch + 1);
            }
            break;
        case 10: case 11: case 12:
            Executer_Cycle_WRITE((u8)(t - 10), Work_Word[0], Adresse_Latch, 1);
            // Stepped after the low byte's cycle has ended, so the high byte goes to nn + 1.
            if (t == 12 && !UP) Adresse_Latch++;
            break;
        case 13: case 14: case 15:
            Executer_Cycle_WRITE((u8)(t - 13), Work_Word[1], Adresse_Latch, 1);
            if (t == 15 && !UP) Prefixe = PREFIXE_AUCUN;
            break;
        default: break;
    }
}

// 2A: LD IX,(nn)
void Z80A::I_DD_LD_IX_nnp() {
    const int t = TS;
    switch (t) {
        case 3:
            if (UP) {
                const u16 ix = Index();
                Work_Word[0] = (u8)ix;
                Work_Word[1] = (u8)(ix >> 8);
            } else {
                Fin_M1();
            }
            break;
        case 4: case 5: case 6: Executer_Cycle_READ((u8)(t - 4), Data_Latch[0], PC, 2, 0); break;
        case 7: case 8: case 9:
            Executer_Cycle_READ((u8)(t - 7), Data_Latch[1], PC, 2, 0);
            if (t == 9 && !UP) {
                // From here the address lives in Adresse_Latch, which the two data reads use and
                // step.
                Adresse_Latch = WORD_LATCH;
                MEMPTR = (u16)(Adresse_Latch + 1);
            }
            break;
        case 10: case 11: case 12:
            Executer_Cycle_READ((u8)(t - 10), Work_Word[0], Adresse_Latch, 1, 0);
            if (t == 12 && !UP) Adresse_Latch++;
            break;
        case 13: case 14: case 15:
            Executer_Cycle_READ((u8)(t - 13), Work_Word[1], Adresse_Latch, 1, 1);
            if (t == 15) {
                // IX changes in one step after the second byte, so no half-loaded value is ever
                // stored in it by this handler.
                if (UP) Ecrire_Index(WORK);
                else Prefixe = PREFIXE_AUCUN;
            }
            break;
        default: break;
    }
}

// 23 2B: INC IX, DEC IX
void Z80A::I_DD_INC_DEC_IX() {
    const int t = TS;
    // Bit 3 gives the direction: clear in 23 (INC), set in 2B (DEC).
    const bool dec = (Opcode & 8) != 0;
    switch (t) {
        case 3:
            if (UP) {
                const u16 ix = Index();
                Work_Word[0] = (u8)ix;
                Work_Word[1] = (u8)(ix >> 8);
            }
            break;
        case 4:
            // Plain arithmetic is used in place of Executer_Addition, because the 16-bit INC and
            // DEC leave the flags unchanged.
            if (UP) Work_Word[0] = (u8)(Work_Word[0] + (dec ? -1 : 1));
            else TS = 5;
            break;
        case 5:
            if (UP) {
                // A carry shows as a low byte that has just become 00, a borrow as one that has
                // just become FF. INC of 12FF gives low 00 and high 13, and DEC of 1300 gives low
                // FF and high 12.
                if (!dec && Work_Word[0] == 0) Work_Word[1]++;
                if (dec && Work_Word[0] == 0xFF) Work_Word[1]--;
                Ecrire_Index(WORK);
            } else {
                // This opcode fetch lasts two T-states longer than the usual one, so Fin_M1 is
                // called at state 5 rather than 3.
                Fin_M1();
                TS = 6;
                Prefixe = PREFIXE_AUCUN;
            }
            break;
        default: break;
    }
}

// 24 25 2C 2D: INC/DEC IXh, IXl
void Z80A::I_DD_INC_DEC_IXh() {
    if (UP) {
        const u16 ix = Index();
        Work_Word[0] = (u8)ix;
        Work_Word[1] = (u8)(ix >> 8);
        // x refers to a byte of Work_Word, so the arithmetic below changes the copy in place.
        // Opcodes 24 and 25 have bit 3 clear and take the high byte, 2C and 2D the low one.
        u8& x = (Opcode & 8) ? Work_Word[0] : Work_Word[1];
        if (Opcode & 1)
            Executer_Soustraction(x, 1, 0, 0, 0);
        else
            Executer_Addition(x, 1, 0, 0, 1, 1, 1, 1, 1);
        // The whole word is stored, and the half that was not touched returns with its old value.
        Ecrire_Index(WORK);
    } else {
        Fin_M1();
        Prefixe = PREFIXE_AUCUN;
    }
}

// 26 2E: LD IXh,n; LD IXl,n
void Z80A::I_DD_LD_IXh_n() {
    const int t = TS;
    switch (t) {
        case 3: {
            // Both halves are copied because Ecrire_Index stores a full word and the half not
            // loaded must survive. With IX = 1234, LD IXh,56 gives 5634.
            const u16 ix = Index();
            Work_Word[0] = (u8)ix;
            Work_Word[1] = (u8)(ix >> 8);
            if (!UP) Fin_M1();
            break;
        }
        case 4: case 5: case 6:
            // The read cycle fills the chosen half of Work_Word directly: bit 3 clear (26) is the
            // high byte, set (2E) the low byte.
            Executer_Cycle_READ((u8)(t - 4), (Opcode & 8) ? Work_Word[0] : Work_Word[1], PC, 2, 0);
            if (t == 6) {
                if (UP) Ecrire_Index(WORK);
                else Prefixe = PREFIXE_AUCUN;
            }
            break;
        default: break;
    }
}

// Register with H and L replaced by the halves of the work word.
static inline u8* Reg_Index(Z80A& z, u8 code) {
    // Codes 4 and 5 give pointers into Work_Word, so the caller must fill it beforehand and call
    // Ecrire_Index afterwards, or a write through them does not reach IX.
    switch (code & 7) {
        case 4: return &z.Work_Word[1];
        case 5: return &z.Work_Word[0];
        default: return z.Reg8(code);
    }
}

// LD r,r' where r or r' is IXh or IXl
void Z80A::I_DD_LD_r_IXh() {
    if (UP) {
        // Work_Word must be loaded before Reg_Index is used. Opcode 65 with IX = 1234 copies byte
        // [0] into byte [1], and 3434 is then stored.
        const u16 ix = Index();
        Work_Word[0] = (u8)ix;
        Work_Word[1] = (u8)(ix >> 8);
        *Reg_Index(*this, (u8)(Opcode >> 3)) = *Reg_Index(*this, (u8)Opcode);
        // Stored even when IXh or IXl was just the source, in which case the same value goes back.
        Ecrire_Index(WORK);
    } else {
        Fin_M1();
        Prefixe = PREFIXE_AUCUN;
    }
}

// ALU A,IXh / IXl
void Z80A::I_DD_ALU_IXh() {
    if (UP) {
        const u16 ix = Index();
        // Register codes 4 and 5 differ in bit 0, so 84 adds the high byte and 85 the low byte. IX
        // is just read, so no store follows.
        Executer_ALU_A((u8)(Opcode >> 3), (Opcode & 1) ? (u8)ix : (u8)(ix >> 8));
    } else {
        Fin_M1();
        Prefixe = PREFIXE_AUCUN;
    }
}

// Shared head: displacement read at 4-6, IX+d at 7, internal cycle to 11.
#define INDEX_DISPLACEMENT                                                              \
    case 4: case 5: case 6: Executer_Cycle_READ((u8)(t - 4), Data_Latch[0], PC, 2, 0); break; \
    case 7:                                                                             \
        if (UP) Adresse_Latch = MEMPTR = (u16)(WORK + (i8)Data_Latch[0]);               \
        else TS = 8;                                                                    \
        break;                                                                          \
    case 8: case 9: case 10: if (!UP) TS = t + 1; break;                                \
    case 11: if (!UP) { Fin_Cycle = 1; TS = 12; } break;

// LD r,(IX+d), LD (IX+d),r, ALU A,(IX+d)
void Z80A::I_DD_LD_r_IXd() {
    const int t = TS;
    // 70-77 are the stores. For 46, 46 & F8 is 40, so it takes the read path.
    const bool store = (Opcode & 0xF8) == 0x70;
    switch (t) {
        case 3:
            if (UP) {
                const u16 ix = Index();
                Work_Word[0] = (u8)ix;
                Work_Word[1] = (u8)(ix >> 8);
                // The value waits in Data_Latch[1] because the displacement read fills
                // Data_Latch[0]. Reg8 is used rather than Reg_Index: next to an (IX+d) operand, H
                // and L mean the real registers.
                if (store) Data_Latch[1] = *Reg8((u8)Opcode);
            } else {
                Fin_M1();
            }
            break;
        // Adds cases 4 to 11 and relies on the local t and on Work_Word loaded at state 3. The
        // displacement is signed: IX = 1000 with byte FE gives 0FFE, kept in both Adresse_Latch
        // and MEMPTR.
        INDEX_DISPLACEMENT
        case 12: case 13: case 14:
            if (store) {
                Executer_Cycle_WRITE((u8)(t - 12), Data_Latch[1], Adresse_Latch, 1);
            } else {
                Executer_Cycle_READ((u8)(t - 12), Data_Latch[0], Adresse_Latch, 1, 0);
                // Data_Latch[0] held the displacement until state 7 and now holds the operand. It
                // is used after the read cycle has run for this half.
                if (t == 14 && UP) {
                    if (Opcode >= 0x80)
                        Executer_ALU_A((u8)(Opcode >> 3), Data_Latch[0]);
                    else
                        *Reg8((u8)(Opcode >> 3)) = Data_Latch[0];
                }
            }
            // Loads and stores end here alike, and the prefix stays in force until the last half
            // of the data cycle.
            if (t == 14 && !UP) Prefixe = PREFIXE_AUCUN;
            break;
        default: break;
    }
}

// 34 35: INC (IX+d), DEC (IX+d)
void Z80A::I_DD_INC_DEC_IXd() {
    const int t = TS;
    switch (t) {
        case 3:
            if (UP) {
                const u16 ix = Index();
                Work_Word[0] = (u8)ix;
                Work_Word[1] = (u8)(ix >> 8);
            } else {
                Fin_M1();
            }
            break;
        INDEX_DISPLACEMENT
        case 12: case 13: case 14: Executer_Cycle_READ((u8)(t - 12), Data_Latch[0], Adresse_Latch, 0, 0); break;
        // One internal T-state separates the read from the write back. The latch is changed in its
        // first half, so the write at 16-18 sends the new value.
        case 15:
            if (UP) {
                // Bit 0 gives the direction: 34 is INC, 35 is DEC.
                if (Opcode & 1)
                    Executer_Soustraction(Data_Latch[0], 1, 0, 0, 0);
                else
                    Executer_Addition(Data_Latch[0], 1, 0, 0, 1, 1, 1, 1, 1);
            } else {
                Fin_Cycle = 1;
                TS = 16;
            }
            break;
        case 16: case 17: case 18:
            Executer_Cycle_WRITE((u8)(t - 16), Data_Latch[0], Adresse_Latch, 1);
            if (t == 18 && !UP) Prefixe = PREFIXE_AUCUN;
            break;
        default: break;
    }
}

// 36: LD (IX+d),n
void Z80A::I_DD_LD_IXd_n() {
    const int t = TS;
    switch (t) {
        case 3:
            if (UP) {
                const u16 ix = Index();
                Work_Word[0] = (u8)ix;
                Work_Word[1] = (u8)(ix >> 8);
            } else {
                Fin_M1();
            }
            break;
        // The displacement and the immediate need separate latches, because the address is not
        // worked out until state 10, after both have been read.
        case 4: case 5: case 6: Executer_Cycle_READ((u8)(t - 4), Data_Latch[0], PC, 2, 0); break;
        case 7: case 8: case 9: Executer_Cycle_READ((u8)(t - 7), Data_Latch[1], PC, 0, 0); break;
        case 10:
            // INDEX_DISPLACEMENT does not fit here: the read of n takes up three of the five
            // T-states that it spends idle, which leaves states 10 and 11 to finish the address.
            if (UP) Adresse_Latch = MEMPTR = (u16)(WORK + (i8)Data_Latch[0]);
            else TS = 11;
            break;
        case 11:
            if (!UP) {
                Fin_M1();
                TS = 12;
            }
            break;
        case 12: case 13: case 14:
            Executer_Cycle_WRITE((u8)(t - 12), Data_Latch[1], Adresse_Latch, 1);
            if (t == 14 && !UP) Prefixe = PREFIXE_AUCUN;
            break;
        default: break;
    }
}

// E1: POP IX
void Z80A::I_DD_POP() {
    const int t = TS;
    switch (t) {
        case 3: if (!UP) Fin_M1(); break;
        case 4: case 5: case 6:
            Executer_Cycle_READ((u8)(t - 4), Data_Latch[0], SP, 1, 0);
            // SP moves in the last T-state of the low byte's read, so the next cycle addresses the
            // high byte.
            if (t == 6 && UP) SP++;
            break;
        case 7: case 8: case 9:
            Executer_Cycle_READ((u8)(t - 7), Data_Latch[1], SP, 1, 1);
            if (t == 9) {
                if (UP) {
                    // The second increment brings SP to its old value plus 2. Bytes 34 then 12 on
                    // the stack give IX = 1234.
                    SP++;
                    Ecrire_Index(WORD_LATCH);
                } else {
                    Prefixe = PREFIXE_AUCUN;
                }
            }
            break;
        default: break;
    }
}

// E5: PUSH IX
void Z80A::I_DD_PUSH() {
    const int t = TS;
    switch (t) {
        case 3:
            if (UP) {
                const u16 ix = Index();
                Work_Word[0] = (u8)ix;
                Work_Word[1] = (u8)(ix >> 8);
            }
            break;
        case 4:
            // SP drops before the first write, in the one T-state by which this fetch is longer,
            // which is why Fin_M1 waits for state 4.
            if (UP) SP--;
            else { Fin_M1(); TS = 5; }
            break;
        case 5: case 6: case 7:
            // The high byte goes first, to the higher address. With SP = 8000 and IX = 1234, 12
            // goes to 7FFF and 34 to 7FFE, where SP ends.
            Executer_Cycle_WRITE((u8)(t - 5), Work_Word[1], SP, 1);
            if (t == 7 && UP) SP--;
            break;
        case 8: case 9: case 10:
            Executer_Cycle_WRITE((u8)(t - 8), Work_Word[0], SP, 1);
            if (t == 10 && !UP) Prefixe = PREFIXE_AUCUN;
            break;
        default: break;
    }
}

// E3: EX (SP),IX
void Z80A::I_DD_EX_SP_IX() {
    const int t = TS;
    switch (t) {
        case 3: {
            // The old IX goes to Work_Word and the stack word to Data_Latch, so both values exist
            // side by side until the exchange is complete.
            const u16 ix = Index();
            Work_Word[0] = (u8)ix;
            Work_Word[1] = (u8)(ix >> 8);
            if (!UP) Fin_M1();
            break;
        }
        case 4: case 5: case 6: Executer_Cycle_READ((u8)(t - 4), Data_Latch[0], SP, 1, 0); break;
        // The address SP + 1 is computed for the cycle and SP itself is not changed, here or in
        // the writes.
        case 7: case 8: case 9: Executer_Cycle_READ((u8)(t - 7), Data_Latch[1], (u16)(SP + 1), 0, 1); break;
        case 10: if (!UP) { Fin_Cycle = 1; TS = 11; } break;
        case 11: case 12: case 13: Executer_Cycle_WRITE((u8)(t - 11), Work_Word[1], (u16)(SP + 1), 1); break;
        case 14: case 15: case 16: Executer_Cycle_WRITE((u8)(t - 14), Work_Word[0], SP, 0); break;
        case 17:
            if (UP) {
                // IX takes the stack word after both writes, and MEMPTR ends with that same value.
                Ecrire_Index(WORD_LATCH);
                MEMPTR = WORD_LATCH;
            } else {
                TS = 18;
            }
            break;
        case 18:
            if (!UP) {
                Fin_Cycle = 1;
                TS = 19;
                Prefixe = PREFIXE_AUCUN;
            }
            break;
        default: break;
    }
}

// E9: JP (IX)
void Z80A::I_DD_JP_IX() {
    if (!UP) {
        Fin_M1();
        // The target is the register's own value. Despite the parentheses in the mnemonic, no
        // memory is read.
        PC = Index();
        Prefixe = PREFIXE_AUCUN;
    }
}

// F9: LD SP,IX
void Z80A::I_DD_LD_SP_IX() {
    const int t = TS;
    // Nothing happens at state 3: the fetch is stretched to state 5, where SP is loaded and Fin_M1
    // called.
    if (t == 4 && !UP) {
        TS = 5;
    } else if (t == 5) {
        if (UP) SP = Index();
        else {
            Fin_M1();
            TS = 6;
            Prefixe = PREFIXE_AUCUN;
        }
    }
}

// DD CB d op / FD CB d op
void Z80A::Executer_Instruction_DD_FD_CB_XXXX() {
    const int t = TS;
    switch (t) {
        case 3: {
            const u16 ix = Index();
            Work_Word[0] = (u8)ix;
            Work_Word[1] = (u8)(ix >> 8);
            if (!UP) Fin_M1();
            break;
        }
        case 4: case 5: case 6:
            Executer_Cycle_READ((u8)(t - 4), Data_Latch[0], PC, 2, 0);
            // The address must be formed now, because the next cycle reads the operation byte into
            // the same Data_Latch[0].
            if (t == 6 && UP) Adresse_Latch = MEMPTR = (u16)(WORK + (i8)Data_Latch[0]);
            break;
        case 7: case 8: case 9:
            Executer_Cycle_READ((u8)(t - 7), Data_Latch[0], PC, 0, 0);
            if (t == 9 && !UP) {
                // The operation byte comes after the displacement, so the instruction's
                // description can be looked up just now, in table 6 for FD and table 5 for DD.
                const Instruction& e = Tables[Prefixe == PREFIXE_FD ? 6 : 5][Data_Latch[0]];
                Instruction_En_Cours.Texte = e.Texte;
                Instruction_En_Cours.Longueur = e.Longueur;
                Instruction_En_Cours.Cycles_M = e.Cycles_M;
                Instruction_En_Cours.TStates = e.TStates;
                if (Mode_Test) {
                    G_CORE_Signaux_CPU[1] = e.Longueur;
                    G_CORE_Signaux_CPU[2] = (u8)(e.TStates + 4);
                }
            }
            break;
        case 10: if (!UP) TS = 11; break;
        case 11:
            if (!UP) {
                Fin_M1();
                TS = 12;
            }
            break;
        // The operand goes to Data_Latch[1], since Data_Latch[0] still holds the operation byte
        // needed at state 15.
        case 12: case 13: case 14: Executer_Cycle_READ((u8)(t - 12), Data_Latch[1], Adresse_Latch, 0, 0); break;
        case 15: {
            const u8 op = Data_Latch[0];
            if (UP) {
                const u8 m = s_masque_bit[(op >> 3) & 7];
                switch (op >> 6) {
                    case 0: Executer_Rotation((u8)(op >> 3), Data_Latch[1]); break;
                    case 1: Executer_BIT(Data_Latch[1], m); break;
                    case 2: Data_Latch[1] &= (u8)~m; break;
                    default: Data_Latch[1] |= m; break;
                }
                // Except for BIT, a register code other than 6 also receives the result. Operation
                // 00 rotates the byte at IX+d and copies it to B, while 06 changes memory alone.
                // Codes 4 and 5 are the real H and L.
                if ((op & 0xC0) != 0x40 && (op & 7) != 6) *Reg8(op) = Data_Latch[1];
            } else {
                // BIT has nothing to write back, so it ends here with the prefix cleared. Its X
                // and Y come from the high byte of IX+d, which MEMPTR has held since state 6.
                if ((op & 0xC0) == 0x40) {
                    F = (u8)((F & ~(FLAG_X | FLAG_Y)) | ((MEMPTR >> 8) & (FLAG_X | FLAG_Y)));
                    Marquer_Q();
                    Fin_Cycle = 1;
                    Prefixe = PREFIXE_AUCUN;
                }
                TS = 16;
            }
            break;
        }
        case 16: case 17: case 18:
            Executer_Cycle_WRITE((u8)(t - 16), Data_Latch[1], Adresse_Latch, 1);
            if (t == 18 && !UP) Prefixe = PREFIXE_AUCUN;
            break;
        default: break;
    }
}

}  // namespace Core
