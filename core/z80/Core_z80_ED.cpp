// Z80 ED-prefixed instructions.
#include "z80/Core_z80.h"

namespace Core {

#define UP (Front != 0)
#define TS Compteur_TState
#define WORD_LATCH ((u16)(Data_Latch[1] << 8 | Data_Latch[0]))

// Undefined opcodes are handed on with the ED prefix byte, so that the receiver can tell them from
// unprefixed ones.
void Z80A::I_ED_Indefini() { Executer_Instruction_XX(*pCode, 0xED); }

// IN r,(C); 70 is IN F,(C). MEMPTR := BC + 1 for every form, as on the real chip.
void Z80A::I_ED_IN_r_C() {
    const int t = TS;
    switch (t) {
        case 3: if (!UP) Fin_M1(); break;
        case 4: case 5: case 6: case 7:
            // An I/O cycle has four T-states here, against three for memory, so the step runs from
            // 0 to 3. The whole of BC is passed as the port address.
            Executer_Cycle_IN((u8)(t - 4), Data_Latch[0], BC(), 1);
            if (t == 7 && !UP) {
                const u8 v = Data_Latch[0];
                // Carry is kept, S, X and Y are copied from the byte, and H and N end up clear.
                // Reading 80 with carry set gives F = 81: S and C, with P clear for odd parity.
                u8 f = (u8)((F & FLAG_C) | (v & (FLAG_S | FLAG_X | FLAG_Y)));
                if (v == 0) f |= FLAG_Z;
                if (s_parity_table[v]) f |= FLAG_P;
                F = f;
                Marquer_Q();
                // Must come before the register is written: IN B,(C) and IN C,(C) change BC.
                MEMPTR = (u16)(BC() + 1);
                // Register code 6 has no register behind it, so opcode 70 sets the flags and drops
                // the byte.
                if ((Opcode & 0x38) != 0x30) *Reg8((u8)(Opcode >> 3)) = v;
                Prefixe = PREFIXE_AUCUN;
            }
            break;
        default: break;
    }
}

// OUT (C),r; 71 outputs 0. MEMPTR := BC + 1 for every form, as on the real chip.
void Z80A::I_ED_OUT_C_r() {
    const int t = TS;
    switch (t) {
        case 3:
            if (UP) {
                // The output value is fixed at state 3, before the I/O cycle begins at state 4.
                Data_Latch[0] = ((Opcode & 0x38) == 0x30) ? 0 : *Reg8((u8)(Opcode >> 3));
                MEMPTR = (u16)(BC() + 1);
            } else {
                Fin_M1();
            }
            break;
        case 4: case 5: case 6: case 7:
            Executer_Cycle_OUT((u8)(t - 4), Data_Latch[0], BC(), 1);
            if (t == 7 && !UP) Prefixe = PREFIXE_AUCUN;
            break;
        default: break;
    }
}

// SBC HL,rr and ADC HL,rr
void Z80A::I_ED_SBC_ADC_HL() {
    const int t = TS;
    const bool adc = (Opcode & 8) != 0;
    switch (t) {
        case 3:
            if (UP) {
                // Both operand bytes are copied before L changes at state 7. In ADC HL,HL the pair
                // is HL itself, and a later read would see a half-finished sum.
                const u16 v = Lire_RR((u8)(Opcode >> 4));
                Data_Latch[0] = (u8)v;
                Data_Latch[1] = (u8)(v >> 8);
                // Taken from HL before the operation, so HL = 1234 gives 1235 whatever the result
                // is.
                MEMPTR = (u16)(HL() + 1);
            } else {
                Fin_M1();
            }
            break;
        case 7:
            if (UP) {
                // The low bytes are combined in L, with the incoming carry, and the carry they
                // leave is used by H at state 10.
                if (adc)
                    Executer_Addition(L, Data_Latch[0], 1, 1, 1, 1, 1, 1, 1);
                else
                    Executer_Soustraction(L, Data_Latch[0], 1, 1, 0);
            } else {
                TS = 8;
            }
            break;
        case 10:
            if (UP) {
                if (adc)
                    Executer_Addition(H, Data_Latch[1], 1, 1, 1, 1, 1, 1, 1);
                else
                    Executer_Soustraction(H, Data_Latch[1], 1, 1, 0);
                // The byte operation on H judges zero by H alone, so Z is set again from both
                // bytes. SBC of 0001 from 0003 with carry clear leaves 0002: H is 0, but Z must be
                // clear.
                F = (u8)((F & ~FLAG_Z) | ((H | L) == 0 ? FLAG_Z : 0));
                Marquer_Q();
            } else {
                Fin_Cycle = 1;
                TS = 11;
                Prefixe = PREFIXE_AUCUN;
            }
            break;
        default:
            // Moves the counter through the internal T-states that have no case of their own.
            if (!UP && t > 3) TS = t + 1;
            break;
    }
}

// LD (nn),rr
void Z80A::I_ED_LD_nn_rr() {
    const int t = TS;
    switch (t) {
        case 3: if (!UP) Fin_M1(); break;
        case 4: case 5: case 6: Executer_Cycle_READ((u8)(t - 4), Data_Latch[0], PC, 2, 0); break;
        case 7: case 8: case 9:
            Executer_Cycle_READ((u8)(t - 7), Data_Latch[1], PC, 2, 0);
            if (t == 9 && !UP) {
                // The address must leave Data_Latch first, because the same two bytes are then
                // filled with the register pair to write.
                Adresse_Latch = WORD_LATCH;
                MEMPTR = (u16)(Adresse_Latch + 1);
                const u16 v = Lire_RR((u8)(Opcode >> 4));
                Data_Latch[0] = (u8)v;
                Data_Latch[1] = (u8)(v >> 8);
            }
            break;
        case 10: case 11: case 12:
            Executer_Cycle_WRITE((u8)(t - 10), Data_Latch[0], Adresse_Latch, 1);
            // The high byte belongs at nn + 1, so the address is stepped once the low byte's cycle
            // is over.
            if (t == 12 && !UP) Adresse_Latch++;
            break;
        case 13: case 14: case 15:
            Executer_Cycle_WRITE((u8)(t - 13), Data_Latch[1], Adresse_Latch, 1);
            if (t == 15 && !UP) Prefixe = PREFIXE_AUCUN;
            break;
        default: break;
    }
}

// LD rr,(nn)
void Z80A::I_ED_LD_rr_nn() {
    const int t = TS;
    switch (t) {
        case 3: if (!UP) Fin_M1(); break;
        case 4: case 5: case 6: Executer_Cycle_READ((u8)(t - 4), Data_Latch[0], PC, 2, 0); break;
        case 7: case 8: case 9:
            Executer_Cycle_READ((u8)(t - 7), Data_Latch[1], PC, 2, 0);
            if (t == 9 && !UP) {
                // Saved before the data reads reuse both bytes of Data_Latch.
                Adresse_Latch = WORD_LATCH;
                MEMPTR = (u16)(Adresse_Latch + 1);
            }
            break;
        case 10: case 11: case 12:
            Executer_Cycle_READ((u8)(t - 10), Data_Latch[0], Adresse_Latch, 1, 0);
            if (t == 12 && !UP) Adresse_Latch++;
            break;
        case 13: case 14: case 15:
            Executer_Cycle_READ((u8)(t - 13), Data_Latch[1], Adresse_Latch, 1, 1);
            if (t == 15) {
                // The pair is written in one step when both bytes are in, and the prefix is
                // dropped in the half that follows.
                if (UP)
                    Ecrire_RR((u8)(Opcode >> 4), WORD_LATCH);
                else
                    Prefixe = PREFIXE_AUCUN;
            }
            break;
        default: break;
    }
}

// NEG
void Z80A::I_ED_NEG() {
    if (UP) {
        // The subtraction works in place on its first argument, so 0 - A is built in a local while
        // A serves as operand. A = 01 gives FF, and 80 gives 80 again.
        u8 z = 0;
        Executer_Soustraction(z, A, 0, 1, 0);
        A = z;
    } else {
        Fin_M1();
        Prefixe = PREFIXE_AUCUN;
    }
}

// RETN, RETI
void Z80A::I_ED_RETN() {
    const int t = TS;
    switch (t) {
        case 3: if (!UP) Fin_M1(); break;
        case 4: case 5: case 6:
            Executer_Cycle_READ((u8)(t - 4), Data_Latch[0], SP, 1, 0);
            // Stepping SP here makes the next cycle read the high byte of the return address.
            if (t == 6 && UP) SP++;
            break;
        case 7: case 8: case 9:
            Executer_Cycle_READ((u8)(t - 7), Data_Latch[1], SP, 1, 1);
            if (t == 9) {
                if (UP) {
                    PC = MEMPTR = WORD_LATCH;
                    SP++;
                    // Copies IFF2 back to IFF1, which restores the interrupt enable state that
                    // held before a non-maskable interrupt. RETI takes the same path.
                    IFF1 = IFF2;
                } else {
                    Prefixe = PREFIXE_AUCUN;
                }
            }
            break;
        default: break;
    }
}

// IM 0/1/2
void Z80A::I_ED_IM() {
    if (UP) {
        // Opcode bits 3 and 4 hold the mode: 56 gives 10 and so IM 1, 5E gives 18 and so IM 2. 46
        // and 4E both fall to mode 0.
        switch (Opcode & 0x18) {
            case 0x10: IM = 1; break;
            case 0x18: IM = 2; break;
            default: IM = 0; break;
        }
    } else {
        Fin_M1();
        Prefixe = PREFIXE_AUCUN;
    }
}

// LD I,A; LD R,A
void Z80A::I_ED_LD_I_R_A() {
    // The fetch of this instruction is one T-state longer, so state 3 is passed over and Fin_M1 is
    // called at 4.
    if (TS != 4) return;
    if (UP) {
        if (Opcode & 8)
            R = A;
        else
            I = A;
    } else {
        Fin_M1();
        TS = 5;
        Prefixe = PREFIXE_AUCUN;
    }
}

// LD A,I; LD A,R
void Z80A::I_ED_LD_A_I_R() {
    if (TS != 4) return;
    if (UP) {
        // Bit 3 picks the source: 5F reads R, 57 reads I.
        A = (Opcode & 8) ? R : I;
        u8 f = (u8)((F & FLAG_C) | (A & (FLAG_S | FLAG_X | FLAG_Y)));
        if (A == 0) f |= FLAG_Z;
        // P shows IFF2, which lets a program find out whether interrupts are enabled.
        if (IFF2) f |= FLAG_P;
        if (*INT == 0) f &= (u8)~FLAG_P;
        F = f;
        Marquer_Q();
    } else {
        Fin_M1();
        // The line is tested again in the second half, so an interrupt request that appears
        // between the two halves still clears P.
        if (*INT == 0) {
            F &= (u8)~FLAG_P;
            Marquer_Q();
        }
        TS = 5;
        Prefixe = PREFIXE_AUCUN;
    }
}

// RRD, RLD
void Z80A::I_ED_RRD_RLD() {
    const int t = TS;
    switch (t) {
        case 3: if (!UP) Fin_M1(); break;
        case 4: case 5: case 6: Executer_Cycle_READ((u8)(t - 4), Data_Latch[0], HL(), 1, 0); break;
        case 10:
            if (UP) {
                MEMPTR = (u16)(HL() + 1);
                const u8 m = Data_Latch[0];
                // The latch is computed before A changes because it needs A's old low digit. With
                // A = 12 and memory 34, RRD writes 23 and leaves A = 14, while RLD writes 42 and
                // leaves A = 13.
                if (Opcode == 0x67) {
                    Data_Latch[0] = (u8)((m >> 4) | (A << 4));
                    A = (u8)((A & 0xF0) | (m & 0x0F));
                } else {
                    Data_Latch[0] = (u8)((m << 4) | (A & 0x0F));
                    A = (u8)((A & 0xF0) | (m >> 4));
                }
                Data_Latch[1] = A;
                // The flags describe the new A, not the byte going to memory, and carry is kept.
                u8 f = (u8)((F & FLAG_C) | (A & (FLAG_S | FLAG_X | FLAG_Y)));
                if (A == 0) f |= FLAG_Z;
                if (s_parity_table[A]) f |= FLAG_P;
                F = f;
                Marquer_Q();
            } else {
                Fin_Cycle = 1;
                TS = 11;
            }
            break;
        case 11: case 12: case 13:
            Executer_Cycle_WRITE((u8)(t - 11), Data_Latch[0], HL(), 1);
            if (t == 13 && !UP) Prefixe = PREFIXE_AUCUN;
            break;
        default:
            // States 7 to 9 are internal and are stepped here. Together with state 10 they
            // separate the read from the write.
            if (!UP && t > 6) TS = t + 1;
            break;
    }
}

// While a repeating block instruction goes on, X and Y come from the high byte of
// the address of the instruction, as on the real chip.
static inline u8 XY_Repetition(u16 pc_instruction) { return (u8)((pc_instruction >> 8) & (FLAG_X | FLAG_Y)); }

// Last 5 T-states of a repeating pass: rewind PC to the ED prefix.
#define BLOCK_REPETITION(memptr)                      \
    case 16:                                          \
        if (!UP) {                                    \
            PC = (u16)(PC - 2);                       \
            memptr;                                   \
            Fin_Cycle = 1;                            \
            TS = 17;                                  \
            Prefixe = PREFIXE_AUCUN;                  \
        }                                             \
        break;

// LDI, LDD, LDIR, LDDR
void Z80A::I_ED_LDI() {
    const int t = TS;
    // Bit 3 gives the direction: A0 and B0 step up, A8 and B8 step down.
    const int pas = (Opcode & 8) ? -1 : 1;
    switch (t) {
        case 3:
            // The bus address comes from this copy, so HL can be stepped while the read cycle is
            // still finishing.
            if (UP) Adresse_Latch = HL();
            else Fin_M1();
            break;
        case 4: case 5: case 6:
            Executer_Cycle_READ((u8)(t - 4), Data_Latch[0], Adresse_Latch, 1, 0);
            if (t == 6 && UP) {
                const u16 hl = (u16)(HL() + pas);
                H = (u8)(hl >> 8);
                L = (u8)hl;
                Adresse_Latch = DE();
                // The sum of the byte and A feeds X and Y at state 11, so it is kept in the spare
                // latch until then.
                Data_Latch[1] = (u8)(Data_Latch[0] + A);
            }
            break;
        case 7: case 8: case 9:
            Executer_Cycle_WRITE((u8)(t - 7), Data_Latch[0], Adresse_Latch, 0);
            if (t == 9 && UP) {
                const u16 de = (u16)(DE() + pas);
                D = (u8)(de >> 8);
                E = (u8)de;
            }
            break;
        case 10:
            if (UP) {
                // BC is decremented before the flags and the repeat test use it. A start value of
                // 0 becomes FFFF, so LDIR then makes 65536 passes.
                const u16 bc = (u16)(BC() - 1);
                B = (u8)(bc >> 8);
                C = (u8)bc;
                Adresse_Latch = bc;
            } else {
                TS = 11;
            }
            break;
        case 11:
            if (UP) {
                const u8 n = Data_Latch[1];
                const bool repete = (Opcode & 0x10) && (B | C) != 0;
                // S, Z and C are kept, H and N are cleared, and P says that BC has not reached 0.
                u8 f = (u8)((F & (FLAG_S | FLAG_Z | FLAG_C)) | ((B | C) ? FLAG_P : 0));
                // On a final or single pass, X is bit 3 of the sum and Y is bit 1, moved up by
                // four. A sum of 02 sets Y alone, and 0A sets both.
                if (repete)
                    f |= XY_Repetition((u16)(PC - 2));
                else
                    f |= (u8)((n & FLAG_X) | ((n << 4) & FLAG_Y));
                F = f;
                Marquer_Q();
            } else {
                Fin_Cycle = 1;
                // A finished LDIR jumps to 17, past the five repeat T-states. A single LDI also
                // ends here, at 12 with the prefix cleared, while a repeating pass keeps its
                // prefix and goes on through 12-16.
                if ((Opcode & 0x10) && (B | C) == 0) {
                    TS = 17;
                    Prefixe = PREFIXE_AUCUN;
                } else {
                    TS = 12;
                    if (!(Opcode & 0x10)) Prefixe = PREFIXE_AUCUN;
                }
            }
            break;
        // The argument runs after PC has been rewound. With the instruction at 8000, PC goes from
        // 8002 to 8000 and MEMPTR becomes 8001.
        BLOCK_REPETITION(MEMPTR = (u16)(PC + 1))
        default:
            if (!UP && t > 11) TS = t + 1;
            break;
    }
}

// CPI, CPD, CPIR, CPDR
void Z80A::I_ED_CPI() {
    const int t = TS;
    const int pas = (Opcode & 8) ? -1 : 1;
    switch (t) {
        case 3:
            if (UP) Adresse_Latch = HL();
            else Fin_M1();
            break;
        case 4: case 5: case 6:
            Executer_Cycle_READ((u8)(t - 4), Data_Latch[0], Adresse_Latch, 1, 0);
            if (t == 6 && UP) {
                // MEMPTR moves by one from its previous value and is not loaded from HL.
                MEMPTR = (u16)(MEMPTR + pas);
                const u16 hl = (u16)(HL() + pas);
                H = (u8)(hl >> 8);
                L = (u8)hl;
            }
            break;
        case 10:
            if (UP) {
                const u16 bc = (u16)(BC() - 1);
                B = (u8)(bc >> 8);
                C = (u8)bc;
                Adresse_Latch = bc;
            } else {
                TS = 11;
            }
            break;
        case 11:
            if (UP) {
                // The comparison works on a copy of A, since just its flags are wanted.
                u8 a = A;
                Executer_Soustraction(a, Data_Latch[0], 0, 0, 1);
                // X and Y come from the difference less the half borrow, so F must already hold
                // this comparison. A = 10 and byte 01 borrow from the high digit: n = 10 - 01 - 1
                // = 0E, which sets both.
                const u8 n = (u8)(A - Data_Latch[0] - ((F & FLAG_H) ? 1 : 0));
                Data_Latch[1] = n;
                // The search goes on while BC is not 0 and no match was found. The second half
                // tests the opposite condition on the same BC and Z to choose state 17 or 12.
                const bool repete = (Opcode & 0x10) && (B | C) != 0 && !(F & FLAG_Z);
                u8 f = (u8)((F & (FLAG_S | FLAG_Z | FLAG_H | FLAG_N | FLAG_C)) | ((B | C) ? FLAG_P : 0));
                if (repete)
                    f |= XY_Repetition((u16)(PC - 2));
                else
                    f |= (u8)((n & FLAG_X) | ((n << 4) & FLAG_Y));
                F = f;
                Marquer_Q();
            } else {
                Fin_Cycle = 1;
                if ((Opcode & 0x10) && ((B | C) == 0 || (F & FLAG_Z))) {
                    TS = 17;
                    Prefixe = PREFIXE_AUCUN;
                } else {
                    TS = 12;
                    if (!(Opcode & 0x10)) Prefixe = PREFIXE_AUCUN;
                }
            }
            break;
        BLOCK_REPETITION(MEMPTR = (u16)(PC + 1))
        default:
            if (!UP && t > 6) TS = t + 1;
            break;
    }
}

// Flags of the I/O block instructions. k is the 9-bit sum of the byte and the
// port or address byte; B is already decremented.
static inline u8 Flags_IO_Bloc(u8 v, int k, u8 b, bool repete, u16 pc_instruction, u8& f_out) {
    // S, X, Y and Z describe the decremented B, while N is bit 7 of the transferred byte.
    u8 f = (u8)((b & (FLAG_S | FLAG_X | FLAG_Y)) | (b == 0 ? FLAG_Z : 0) | ((v & 0x80) ? FLAG_N : 0));
    const bool hc = k > 255;
    if (hc) f |= FLAG_H | FLAG_C;
    // The low three bits of the sum are combined with B. For k = 105 and B = 01, 5 ^ 1 = 4 has odd
    // parity, so P starts clear.
    u8 p = s_parity_table[(k & 7) ^ b];
    if (repete) {
        // A pass that will repeat takes X and Y from the instruction's address in place of B.
        f = (u8)((f & ~(FLAG_X | FLAG_Y)) | ((pc_instruction >> 8) & (FLAG_X | FLAG_Y)));
        u8 h = 0;
        // When the sum overflowed, P and H are adjusted as if B were stepped once more, down if
        // bit 7 of the byte is set and up otherwise. H then marks a crossing between digits: B =
        // 10 going down or 0F going up. The XOR with 1 needs table entries of 0 or 1.
        if (hc) {
            if (v & 0x80) {
                p ^= (u8)(s_parity_table[(b - 1) & 7] ^ 1);
                h = (b & 0x0F) == 0x00;
            } else {
                p ^= (u8)(s_parity_table[(b + 1) & 7] ^ 1);
                h = (b & 0x0F) == 0x0F;
            }
        } else {
            p ^= (u8)(s_parity_table[b & 7] ^ 1);
        }
        // H alone is replaced here, so C keeps the overflow found above.
        f = (u8)((f & ~FLAG_H) | (h ? FLAG_H : 0));
    }
    if (p) f |= FLAG_P;
    f_out = f;
    return f;
}

// INI, IND, INIR, INDR
void Z80A::I_ED_INI() {
    const int t = TS;
    const int pas = (Opcode & 8) ? -1 : 1;
    switch (t) {
        case 4:
            // HL is latched at state 4, in the extra T-state of this fetch, so the I/O cycle
            // starts at 5 rather than 4.
            if (UP) Adresse_Latch = HL();
            else { Fin_M1(); TS = 5; }
            break;
        case 5: case 6: case 7: case 8:
            Executer_Cycle_IN((u8)(t - 5), Data_Latch[0], BC(), 1);
            if (t == 8 && !UP) {
                // MEMPTR uses BC before B drops, unlike the output forms. For INI with BC = 0310
                // it is 0311, and B then becomes 02.
                MEMPTR = (u16)(BC() + pas);
                B--;
            }
            break;
        case 9: case 10: case 11:
            Executer_Cycle_WRITE((u8)(t - 9), Data_Latch[0], Adresse_Latch, 1);
            if (t == 11 && !UP) {
                const u16 hl = (u16)(HL() + pas);
                H = (u8)(hl >> 8);
                L = (u8)hl;
                // C is stepped and cut to 8 bits before the addition, so C = FF counts as 00 when
                // going up. C itself is not changed.
                const int k = Data_Latch[0] + ((C + pas) & 0xFF);
                // B has already been decremented, so a start value of 0 wraps to FF and gives 256
                // passes.
                const bool repete = (Opcode & 0x10) && B != 0;
                Flags_IO_Bloc(Data_Latch[0], k, B, repete, (u16)(PC - 2), F);
                Marquer_Q();
                if (!(Opcode & 0x10)) {
                    Prefixe = PREFIXE_AUCUN;
                } else if (B == 0) {
                    // The count has run out, so the repeat T-states 12-16 are skipped.
                    TS = 17;
                    Prefixe = PREFIXE_AUCUN;
                }
            }
            break;
        BLOCK_REPETITION(MEMPTR = (u16)(PC + 1))
        default:
            if (!UP && t > 11) TS = t + 1;
            break;
    }
}

// OUTI, OUTD, OTIR, OTDR
void Z80A::I_ED_OUTI() {
    const int t = TS;
    const int pas = (Opcode & 8) ? -1 : 1;
    switch (t) {
        case 4:
            if (UP) Adresse_Latch = HL();
            else { Fin_M1(); TS = 5; }
            break;
        case 5: case 6: case 7:
            Executer_Cycle_READ((u8)(t - 5), Data_Latch[0], Adresse_Latch, 1, 0);
            if (t == 7 && UP) {
                // B drops before the port is addressed, so the output cycle sees the new B. For
                // OUTI with BC = 0310, the port address is 0210 and MEMPTR 0211.
                B--;
                MEMPTR = (u16)(BC() + pas);
                // The repeating forms step HL here and the single ones at state 11. In both cases
                // the step comes before L is used in the flag sum.
                if (Opcode & 0x10) {
                    const u16 hl = (u16)(HL() + pas);
                    H = (u8)(hl >> 8);
                    L = (u8)hl;
                }
            }
            break;
        case 8: case 9: case 10: case 11:
            Executer_Cycle_OUT((u8)(t - 8), Data_Latch[0], BC(), 1);
            if (t == 11 && !UP) {
                if (!(Opcode & 0x10)) {
                    const u16 hl = (u16)(HL() + pas);
                    H = (u8)(hl >> 8);
                    L = (u8)hl;
                }
                // L is the value after the step. With HL = 40FF, OUTI leaves L = 00, so a byte of
                // 80 gives k = 80 and no carry.
                const int k = Data_Latch[0] + L;
                const bool repete = (Opcode & 0x10) && B != 0;
                // PC already points past the two-byte instruction, so PC - 2 is its own address.
                Flags_IO_Bloc(Data_Latch[0], k, B, repete, (u16)(PC - 2), F);
                Marquer_Q();
                if (!(Opcode & 0x10)) {
                    Prefixe = PREFIXE_AUCUN;
                } else if (B == 0) {
                    TS = 17;
                    Prefixe = PREFIXE_AUCUN;
                }
            }
            break;
        BLOCK_REPETITION(MEMPTR = (u16)(PC + 1))
        default:
            // Steps the counter through 12 to 15, and state 16 then rewinds PC.
            if (!UP && t > 11) TS = t + 1;
            break;
    }
}

}  // namespace Core
