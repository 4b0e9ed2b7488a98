// Z80 unprefixed instruction handlers, called on both edges of every T-state from counter 3.
#include "z80/Core_z80.h"

namespace Core {

// Within a T-state the rising edge comes first and the falling edge second, both with the same
// counter value. Handlers therefore prepare or compute under UP, and on the falling edge close the
// machine cycle or move the counter.
#define UP (Front != 0)
// Handlers with several cases copy this into t on entry. A case may change the counter before the
// call ends, so later tests such as t == 6 must use the entry value.
#define TS Compteur_TState
// Low byte in [0], high byte in [1]: 0x34 and 0x12 give 0x1234. The word is rebuilt at each use,
// so it must be read after both bytes are latched and before either is reused.
#define WORD_LATCH ((u16)(Data_Latch[1] << 8 | Data_Latch[0]))

void Z80A::I_NOP() { Fin_Cycle_Machine(1); }

void Z80A::Executer_Instruction_00() { Fin_Cycle_Machine(1); }

// Ends the opcode on the falling edge of counter 3 and reports it through code, prefix in the high
// byte: prefix 0xED with opcode 0x77 gives 0xED77. PC has moved past the opcode and the prefix
// state is dropped, so the next fetch starts unprefixed.
void Z80A::Executer_Instruction_XX(unsigned short& code, unsigned char prefix) {
    if (UP || TS != 3) return;
    Fin_M1();
    Prefixe = PREFIXE_AUCUN;
    code = (u16)(prefix << 8 | (Opcode & 0xFF));
}

// 01 11 21 31: LD rr,nn
void Z80A::I_LD_rr_nn() {
    const int t = TS;
    switch (t) {
        case 3: if (!UP) Fin_M1(); break;
        case 4: case 5: case 6: Executer_Cycle_READ((u8)(t - 4), Data_Latch[0], PC, 2, 0); break;
        case 7: case 8: case 9:
            Executer_Cycle_READ((u8)(t - 7), Data_Latch[1], PC, 2, 0);
            // The high byte is already in the latch after the rising-edge call of the last read
            // step, so the pair is written here in one go and never holds half of the new value.
            if (t == 9 && UP) Ecrire_RR((u8)(Opcode >> 4), WORD_LATCH);
            break;
        default: break;
    }
}

// 02 12: LD (BC),A; LD (DE),A
void Z80A::I_LD_rrp_A() {
    const int t = TS;
    u16 a = (Opcode & 0x10) ? DE() : BC();
    switch (t) {
        case 3: if (!UP) Fin_M1(); break;
        case 4: case 5: case 6:
            Executer_Cycle_WRITE((u8)(t - 4), A, a, 1);
            // The low byte is incremented without a carry into the high byte, which is A. With A =
            // 0x12 and BC = 0x40FF, MEMPTR becomes 0x1200. Both edges of counter 6 compute this,
            // with the same result.
            if (t == 6) MEMPTR = (u16)(A << 8 | ((a + 1) & 0xFF));
            break;
        default: break;
    }
}

// 03 13 23 33 0B 1B 2B 3B: INC rr, DEC rr
void Z80A::I_INC_DEC_rr() {
    const int t = TS;
    const u8 rr = (u8)(Opcode >> 4);
    switch (t) {
        case 3:
            if (UP) {
                // The pair is worked on in the latch, so the register keeps its old value until
                // the write-back at counter 5.
                u16 v = Lire_RR(rr);
                Data_Latch[0] = (u8)v;
                Data_Latch[1] = (u8)(v >> 8);
            }
            break;
        case 4: case 5:
            if (Opcode & 8)
                Executer_Cycle_DEC_RR((u8)(t - 4), Data_Latch[1], Data_Latch[0]);
            else
                Executer_Cycle_INC_RR((u8)(t - 4), Data_Latch[1], Data_Latch[0]);
            if (t == 5 && !UP) {
                // The opcode cycle of these instructions lasts six T-states, so PC advances at
                // counter 5 and not at counter 3 as in the shorter ones.
                Fin_M1();
                Ecrire_RR(rr, WORD_LATCH);
            }
            break;
        default: break;
    }
}

// INC r, DEC r
void Z80A::I_INC_DEC_r() {
    if (UP) {
        u8* r = Reg8((u8)(Opcode >> 3));
        Data_Latch[0] = *r;
        // Bit 0 tells DEC (0x05) from INC (0x04). Both calls pass 0 for set_c, because the Z80
        // leaves the carry flag alone here.
        if (Opcode & 1)
            Executer_Soustraction(Data_Latch[0], 1, 0, 0, 0);
        else
            Executer_Addition(Data_Latch[0], 1, 0, 0, 1, 1, 1, 1, 1);
        *r = Data_Latch[0];
    } else {
        Fin_M1();
    }
}

// LD r,n
void Z80A::I_LD_r_n() {
    const int t = TS;
    switch (t) {
        case 3: if (!UP) Fin_M1(); break;
        case 4: case 5: case 6:
            Executer_Cycle_READ((u8)(t - 4), Data_Latch[0], PC, 2, 0);
            if (t == 6 && UP) *Reg8((u8)(Opcode >> 3)) = Data_Latch[0];
            break;
        default: break;
    }
}

// Corrects A to packed BCD after an addition or, when N is set, a subtraction. Both tests look at
// A before correction. For 0x15 + 0x27 = 0x3C, the low digit 12 exceeds 9, so 0x06 is added,
// giving 0x42 with H set. For A = 0x9A both digits need it: 0x9A + 0x66 wraps to 0x00, with Z and
// C set.
void Z80A::Executer_DAA() {
    const u8 low = A & 0x0F;
    u8 corr = 0;
    u8 f = F;
    if ((f & FLAG_H) || low > 9) corr |= 0x06;
    if ((f & FLAG_C) || A > 0x99) {
        corr |= 0x60;
        // Carry is set in the copy f, which the final mask keeps. A carry that was already set
        // also survives: DAA can set C but does not clear it.
        f |= FLAG_C;
    }
    bool h;
    if (f & FLAG_N) {
        // After a subtraction H stays set only if the low digit itself must borrow for the -6.
        // From 0x20 - 0x01 = 0x1F with H set, low is 15, so A becomes 0x19 and H clears.
        h = (f & FLAG_H) && low <= 5;
        A = (u8)(A - corr);
    } else {
        h = low > 9;
        A = (u8)(A + corr);
    }
    Marquer_Q();
    f = (u8)((f & (FLAG_N | FLAG_C)) | (A & (FLAG_S | FLAG_X | FLAG_Y)) | (h ? FLAG_H : 0));
    if (A == 0) f |= FLAG_Z;
    if (s_parity_table[A]) f |= FLAG_P;
    F = f;
}

// 07 0F 17 1F 27 2F 37 3F
void Z80A::I_Accu() {
    if (!UP) {
        Fin_M1();
        return;
    }
    // S, Z and P pass through the rotations, SCF and CCF unchanged. H and N are left out of the
    // mask, so they end up clear unless a case sets them again.
    const u8 keep = F & (FLAG_S | FLAG_Z | FLAG_P);
    u8 c;
    switch (Opcode) {
        // The bit leaving at the top comes back at the bottom and goes to C: A = 0x81 gives c = 1
        // and A = 0x03. X and Y are taken from the rotated A.
        case 0x07: c = A >> 7; A = (u8)(A << 1 | c); F = (u8)(keep | (A & (FLAG_X | FLAG_Y)) | c); break;
        case 0x0F: c = A & 1; A = (u8)(A >> 1 | c << 7); F = (u8)(keep | (A & (FLAG_X | FLAG_Y)) | c); break;
        // Here the old carry enters at the bottom, so F must be read for A before it is
        // overwritten in the next statement. The 0x1F case depends on the same order.
        case 0x17: c = A >> 7; A = (u8)(A << 1 | (F & FLAG_C)); F = (u8)(keep | (A & (FLAG_X | FLAG_Y)) | c); break;
        case 0x1F: c = A & 1; A = (u8)(A >> 1 | (F & FLAG_C) << 7); F = (u8)(keep | (A & (FLAG_X | FLAG_Y)) | c); break;
        // Returns directly, since Executer_DAA sets the flags and calls Marquer_Q itself.
        case 0x27: Executer_DAA(); return;
        case 0x2F:
            A ^= 0xFF;
            F = (u8)((F & (FLAG_S | FLAG_Z | FLAG_P | FLAG_C)) | FLAG_H | FLAG_N | (A & (FLAG_X | FLAG_Y)));
            break;
        case 0x37: {
            // X and Y depend on the previous instruction. If it changed F they come from A alone;
            // otherwise bits already set in F stay set. With A = 0x00 and F = 0x20, Y clears when
            // Q is 1 and remains when Q is 0.
            u8 xy = Q ? A : (u8)(A | F);
            F = (u8)(keep | (xy & (FLAG_X | FLAG_Y)) | FLAG_C);
            break;
        }
        default: {  // 3F CCF
            u8 xy = Q ? A : (u8)(A | F);
            u8 oc = F & FLAG_C;
            // The old carry moves to H and C takes its inverse: C = 1 gives H = 1, C = 0, and C =
            // 0 gives H = 0, C = 1.
            F = (u8)(keep | (xy & (FLAG_X | FLAG_Y)) | (oc ? FLAG_H : FLAG_C));
            break;
        }
    }
    // Must follow the switch: SCF and CCF read Q as the previous instruction left it, and this
    // call sets it to 1.
    Marquer_Q();
}

void Z80A::I_EX_AF() {
    if (UP) {
        u8 t = A; A = A_; A_ = t;
        // F changes without Marquer_Q, so the swap is not recorded as a flag-changing instruction
        // for a later SCF or CCF.
        t = F; F = F_; F_ = t;
    } else {
        Fin_M1();
    }
}

void Z80A::I_EXX() {
    if (UP) {
        u8 t;
        t = B; B = B_; B_ = t;
        t = C; C = C_; C_ = t;
        t = D; D = D_; D_ = t;
        t = E; E = E_; E_ = t;
        t = H; H = H_; H_ = t;
        t = L; L = L_; L_ = t;
    } else {
        Fin_M1();
    }
}

void Z80A::I_EX_DE_HL() {
    if (UP) {
        u8 t;
        t = D; D = H; H = t;
        t = E; E = L; L = t;
    } else {
        Fin_M1();
    }
}

// 09 19 29 39: ADD HL,rr
void Z80A::I_ADD_HL_rr() {
    const int t = TS;
    switch (t) {
        case 3:
            if (UP) {
                // The operand is latched before HL changes, which matters for ADD HL,HL. MEMPTR
                // likewise takes the old HL plus one.
                u16 v = Lire_RR((u8)(Opcode >> 4));
                Data_Latch[0] = (u8)v;
                Data_Latch[1] = (u8)(v >> 8);
                MEMPTR = (u16)(HL() + 1);
            } else {
                Fin_M1();
            }
            break;
        case 7:
            // The sum is made in two halves, low byte here and high byte plus carry at counter 10.
            // For 0x12FF + 0x0001, L becomes 0x00 with carry, then H becomes 0x12 + 0x00 + 1 =
            // 0x13. The final H and C flags come from the high half; S, Z and P/V are not updated.
            if (UP) Executer_Addition(L, Data_Latch[0], 0, 1, 0, 1, 0, 0, 1);
            else { Fin_Cycle = 1; TS = 8; }
            break;
        case 10:
            if (UP) Executer_Addition(H, Data_Latch[1], 1, 1, 0, 1, 0, 0, 1);
            else { Fin_Cycle = 1; TS = 11; }
            break;
        default:
            // Internal T-states without bus activity: the counter just steps on the falling edge.
            if (!UP && t > 3) TS = t + 1;
            break;
    }
}

// 0A 1A: LD A,(BC); LD A,(DE)
void Z80A::I_LD_A_rrp() {
    const int t = TS;
    u16 a = (Opcode & 0x10) ? DE() : BC();
    switch (t) {
        case 3: if (!UP) Fin_M1(); break;
        case 4: case 5: case 6:
            Executer_Cycle_READ((u8)(t - 4), A, a, 1, 0);
            if (t == 6) MEMPTR = (u16)(a + 1);
            break;
        default: break;
    }
}

// 10: DJNZ e
void Z80A::I_DJNZ() {
    const int t = TS;
    switch (t) {
        case 4:
            // B drops before the test and no flag changes. Starting from 0, B wraps to 0xFF, so
            // such a loop runs 256 times.
            if (UP) B--;
            else { Fin_M1(); TS = 5; }
            break;
        case 5: case 6: case 7:
            Executer_Cycle_READ((u8)(t - 5), Data_Latch[0], PC, 2, 0);
            // When B reaches 0 the five internal T-states are skipped by jumping to 13, the same
            // end count the taken branch reaches. That gives 8 T-states against 13.
            if (t == 7 && !UP && B == 0) TS = 13;
            break;
        case 12:
            if (!UP) {
                Fin_Cycle = 1;
                TS = 13;
                // The offset is signed and counts from the address after the operand. For a DJNZ
                // at 0x8000 with offset 0xFE, PC is 0x8002 and returns to 0x8000.
                PC = (u16)(PC + (i8)Data_Latch[0]);
                MEMPTR = PC;
            }
            break;
        default:
            if (!UP && t > 7) TS = t + 1;
            break;
    }
}

// 18 20 28 30 38: JR e, JR cc,e
void Z80A::I_JR() {
    const int t = TS;
    switch (t) {
        case 3: if (!UP) Fin_M1(); break;
        case 4: case 5: case 6:
            Executer_Cycle_READ((u8)(t - 4), Data_Latch[0], PC, 2, 0);
            // The mask keeps the condition within NZ, Z, NC, C: 0x20 >> 3 is 4, which becomes 0
            // (NZ). A failed condition jumps to end count 12, skipping the internal T-states.
            if (t == 6 && !UP && Opcode != 0x18 && !Condition((u8)((Opcode >> 3) & 3))) TS = 12;
            break;
        case 11:
            if (!UP) {
                Fin_Cycle = 1;
                TS = 12;
                PC = (u16)(PC + (i8)Data_Latch[0]);
                MEMPTR = PC;
            }
            break;
        default:
            if (!UP && t > 6) TS = t + 1;
            break;
    }
}

// Shared head of the nn instructions: operand bytes at counters 4-9.
#define READ_NN(kind_high)                                                          \
    case 3: if (!UP) Fin_M1(); break;                                               \
    case 4: case 5: case 6: Executer_Cycle_READ((u8)(t - 4), Data_Latch[0], PC, 2, 0); break; \
    case 7: case 8: Executer_Cycle_READ((u8)(t - 7), Data_Latch[1], PC, kind_high, 0); break;

// 22: LD (nn),HL
void Z80A::I_LD_nn_HL() {
    const int t = TS;
    switch (t) {
        READ_NN(2)
        case 9:
            // Counter 9 is written out in each nn handler, not in READ_NN, because its falling
            // edge, where both operand bytes are known, does different work in each.
            Executer_Cycle_READ(2, Data_Latch[1], PC, 2, 0);
            if (!UP) {
                Adresse_Latch = WORD_LATCH;
                MEMPTR = (u16)(Adresse_Latch + 1);
            }
            break;
        case 10: case 11: case 12:
            Executer_Cycle_WRITE((u8)(t - 10), L, Adresse_Latch, 1);
            // Incremented after the last edge of the first write, so that cycle sees one constant
            // address and H then goes to nn + 1.
            if (t == 12 && !UP) Adresse_Latch++;
            break;
        case 13: case 14: case 15: Executer_Cycle_WRITE((u8)(t - 13), H, Adresse_Latch, 1); break;
        default: break;
    }
}

// 2A: LD HL,(nn)
void Z80A::I_LD_HL_nn() {
    const int t = TS;
    switch (t) {
        READ_NN(2)
        case 9:
            Executer_Cycle_READ(2, Data_Latch[1], PC, 2, 0);
            if (!UP) {
                Adresse_Latch = WORD_LATCH;
                MEMPTR = (u16)(Adresse_Latch + 1);
            }
            break;
        case 10: case 11: case 12:
            // Reading straight into L and H is possible because the address comes from
            // Adresse_Latch, not from HL.
            Executer_Cycle_READ((u8)(t - 10), L, Adresse_Latch, 1, 0);
            if (t == 12 && !UP) Adresse_Latch++;
            break;
        case 13: case 14: case 15: Executer_Cycle_READ((u8)(t - 13), H, Adresse_Latch, 1, 1); break;
        default: break;
    }
}

// 32: LD (nn),A
void Z80A::I_LD_nn_A() {
    const int t = TS;
    switch (t) {
        READ_NN(2)
        case 9:
            Executer_Cycle_READ(2, Data_Latch[1], PC, 2, 0);
            if (!UP) {
                Adresse_Latch = WORD_LATCH;
                // As in LD (BC),A, the high byte is A and the low byte is that of nn + 1, without
                // carry.
                MEMPTR = (u16)(A << 8 | ((Adresse_Latch + 1) & 0xFF));
            }
            break;
        case 10: case 11: case 12: Executer_Cycle_WRITE((u8)(t - 10), A, Adresse_Latch, 1); break;
        default: break;
    }
}

// 3A: LD A,(nn)
void Z80A::I_LD_A_nn() {
    const int t = TS;
    switch (t) {
        READ_NN(2)
        case 9:
            Executer_Cycle_READ(2, Data_Latch[1], PC, 2, 0);
            if (!UP) {
                Adresse_Latch = WORD_LATCH;
                MEMPTR = (u16)(Adresse_Latch + 1);
            }
            break;
        case 10: case 11: case 12: Executer_Cycle_READ((u8)(t - 10), A, Adresse_Latch, 1, 0); break;
        default: break;
    }
}

// 34 35: INC (HL), DEC (HL)
void Z80A::I_INC_DEC_HLp() {
    const int t = TS;
    switch (t) {
        case 3:
            if (UP) Adresse_Latch = HL();
            else Fin_M1();
            break;
        case 4: case 5: case 6: Executer_Cycle_READ((u8)(t - 4), Data_Latch[0], Adresse_Latch, 0, 0); break;
        case 7:
            // The read cycle is stretched by one T-state, in which the byte is modified in the
            // latch. The write at counters 8-10 then stores it at the same latched address.
            if (UP) {
                if (Opcode & 1)
                    Executer_Soustraction(Data_Latch[0], 1, 0, 0, 0);
                else
                    Executer_Addition(Data_Latch[0], 1, 0, 0, 1, 1, 1, 1, 1);
            } else {
                Fin_Cycle = 1;
                TS = 8;
            }
            break;
        case 8: case 9: case 10: Executer_Cycle_WRITE((u8)(t - 8), Data_Latch[0], Adresse_Latch, 1); break;
        default: break;
    }
}

// 36: LD (HL),n
void Z80A::I_LD_HLp_n() {
    const int t = TS;
    switch (t) {
        case 3:
            if (UP) Adresse_Latch = HL();
            else Fin_M1();
            break;
        case 4: case 5: case 6: Executer_Cycle_READ((u8)(t - 4), Data_Latch[0], PC, 2, 0); break;
        case 7: case 8: case 9: Executer_Cycle_WRITE((u8)(t - 7), Data_Latch[0], Adresse_Latch, 1); break;
        default: break;
    }
}

// LD r,r'
void Z80A::I_LD_r_r() {
    if (UP)
        *Reg8((u8)(Opcode >> 3)) = *Reg8((u8)Opcode);
    else
        Fin_M1();
}

// LD r,(HL)
void Z80A::I_LD_r_HLp() {
    const int t = TS;
    switch (t) {
        case 3: if (!UP) Fin_M1(); break;
        case 4: case 5: case 6:
            Executer_Cycle_READ((u8)(t - 4), Data_Latch[0], HL(), 1, 0);
            // Written on the falling edge, after the last read call. The address argument is HL()
            // evaluated anew at each edge, so loading H or L sooner would change it in mid-cycle.
            if (t == 6 && !UP) *Reg8((u8)(Opcode >> 3)) = Data_Latch[0];
            break;
        default: break;
    }
}

// LD (HL),r
void Z80A::I_LD_HLp_r() {
    const int t = TS;
    switch (t) {
        case 3:
            if (UP) Data_Latch[0] = *Reg8((u8)Opcode);
            else Fin_M1();
            break;
        case 4: case 5: case 6: Executer_Cycle_WRITE((u8)(t - 4), Data_Latch[0], HL(), 1); break;
        default: break;
    }
}

// 76: HALT. The first pass advances PC past the opcode; while halted the CPU
// repeats the fetch at that address and ignores what it reads.
void Z80A::Executer_Instruction_76() {
    if (UP) {
        // HALT is active low, so 1 here means this is the first pass. Later passes find 0 and
        // leave PC alone.
        if (HALT) {
            HALT = 0;
            PC++;
            if (Mode_Test) G_CORE_Signaux_CPU[0]++;
        }
    } else {
        // Fin_M1 is not used because it would advance PC on each repeated fetch.
        Fin_Cycle = 1;
    }
}

// ALU A,r
void Z80A::I_ALU_r() {
    if (UP) {
        Data_Latch[0] = *Reg8((u8)Opcode);
        Executer_ALU_A((u8)(Opcode >> 3), Data_Latch[0]);
    } else {
        Fin_M1();
    }
}

// ALU A,(HL)
void Z80A::I_ALU_HLp() {
    const int t = TS;
    switch (t) {
        case 3: if (!UP) Fin_M1(); break;
        case 4: case 5: case 6:
            Executer_Cycle_READ((u8)(t - 4), Data_Latch[0], HL(), 1, 0);
            if (t == 6 && UP) Executer_ALU_A((u8)(Opcode >> 3), Data_Latch[0]);
            break;
        default: break;
    }
}

// ALU A,n
void Z80A::I_ALU_n() {
    const int t = TS;
    switch (t) {
        case 3: if (!UP) Fin_M1(); break;
        case 4: case 5: case 6:
            Executer_Cycle_READ((u8)(t - 4), Data_Latch[0], PC, 2, 0);
            if (t == 6 && UP) Executer_ALU_A((u8)(Opcode >> 3), Data_Latch[0]);
            break;
        default: break;
    }
}

// RET cc
void Z80A::I_RET_cc() {
    const int t = TS;
    switch (t) {
        case 4:
            if (!UP) {
                Fin_M1();
                // A false condition goes straight to end count 11, so the instruction lasts 5
                // T-states instead of 11 and leaves SP untouched.
                TS = Condition((u8)(Opcode >> 3)) ? 5 : 11;
            }
            break;
        case 5: case 6: case 7:
            Executer_Cycle_READ((u8)(t - 5), Data_Latch[0], SP, 1, 0);
            if (t == 7 && UP) SP++;
            break;
        case 8: case 9: case 10:
            Executer_Cycle_READ((u8)(t - 8), Data_Latch[1], SP, 1, 1);
            if (t == 10 && UP) {
                PC = MEMPTR = WORD_LATCH;
                SP++;
            }
            break;
        default: break;
    }
}

// C9: RET
void Z80A::I_RET() {
    const int t = TS;
    switch (t) {
        case 3: if (!UP) Fin_M1(); break;
        case 4: case 5: case 6:
            Executer_Cycle_READ((u8)(t - 4), Data_Latch[0], SP, 1, 0);
            if (t == 6 && UP) SP++;
            break;
        case 7: case 8: case 9:
            Executer_Cycle_READ((u8)(t - 7), Data_Latch[1], SP, 1, 1);
            if (t == 9 && UP) {
                PC = MEMPTR = WORD_LATCH;
                SP++;
            }
            break;
        default: break;
    }
}

// POP rr
void Z80A::I_POP() {
    const int t = TS;
    switch (t) {
        case 3: if (!UP) Fin_M1(); break;
        case 4: case 5: case 6:
            Executer_Cycle_READ((u8)(t - 4), Data_Latch[0], SP, 1, 0);
            if (t == 6 && UP) SP++;
            break;
        case 7: case 8: case 9:
            Executer_Cycle_READ((u8)(t - 7), Data_Latch[1], SP, 1, 1);
            if (t == 9 && UP) {
                // Pair code 3 means SP in Ecrire_RR, but AF in POP and PUSH, so it is handled
                // apart: A is the high byte, F the low one.
                if ((Opcode & 0x30) == 0x30) {
                    A = Data_Latch[1];
                    F = Data_Latch[0];
                } else {
                    Ecrire_RR((u8)(Opcode >> 4), WORD_LATCH);
                }
                SP++;
            }
            break;
        default: break;
    }
}

// PUSH rr
void Z80A::I_PUSH() {
    const int t = TS;
    switch (t) {
        case 3:
            if (UP) {
                if ((Opcode & 0x30) == 0x30) {
                    Data_Latch[1] = A;
                    Data_Latch[0] = F;
                } else {
                    u16 v = Lire_RR((u8)(Opcode >> 4));
                    Data_Latch[1] = (u8)(v >> 8);
                    Data_Latch[0] = (u8)v;
                }
            }
            break;
        case 4:
            // The stack pointer moves before each byte and the high byte goes first. With SP =
            // 0xC000 and BC = 0x1234, 0x12 is written at 0xBFFF and 0x34 at 0xBFFE.
            if (UP) SP--;
            else { Fin_M1(); TS = 5; }
            break;
        case 5: case 6: case 7:
            Executer_Cycle_WRITE((u8)(t - 5), Data_Latch[1], SP, 1);
            if (t == 7 && UP) SP--;
            break;
        case 8: case 9: case 10: Executer_Cycle_WRITE((u8)(t - 8), Data_Latch[0], SP, 1); break;
        default: break;
    }
}

// JP nn, JP cc,nn. MEMPTR takes nn whether or not the jump is taken, as on the real chip.
void Z80A::I_JP() {
    const int t = TS;
    switch (t) {
        READ_NN(2)
        case 9:
            Executer_Cycle_READ(2, Data_Latch[1], PC, 2, 0);
            if (!UP) {
                MEMPTR = WORD_LATCH;
                // Done after the read call, so the jump target replaces whatever PC the operand
                // read left.
                if (Opcode == 0xC3 || Condition((u8)(Opcode >> 3))) PC = MEMPTR;
            }
            break;
        default: break;
    }
}

// CALL nn, CALL cc,nn. MEMPTR takes nn whether or not the call is taken, as on the real chip.
void Z80A::I_CALL() {
    const int t = TS;
    switch (t) {
        READ_NN(0)
        case 9:
            // End kind 0 differs from the other nn handlers: here PC is stepped by hand, at
            // counter 9 if the call is not taken and at counter 10 if it is.
            Executer_Cycle_READ(2, Data_Latch[1], PC, 0, 0);
            if (!UP) {
                MEMPTR = WORD_LATCH;
                if (Opcode != 0xCD && !Condition((u8)(Opcode >> 3))) {
                    PC++;
                    if (Mode_Test) G_CORE_Signaux_CPU[0]++;
                    Fin_Cycle = 1;
                    // End count of the taken form, reached early: an untaken call takes 10
                    // T-states and pushes nothing.
                    TS = 17;
                }
            }
            break;
        case 10:
            if (UP) SP--;
            else {
                TS = 11;
                // PC must be past the second operand byte before it is pushed. A CALL at 0x8000
                // pushes 0x8003, 0x80 first and then 0x03.
                PC++;
                if (Mode_Test) G_CORE_Signaux_CPU[0]++;
                Fin_Cycle = 1;
            }
            break;
        case 11: case 12: case 13:
            Executer_Cycle_WRITE((u8)(t - 11), (u8)(PC >> 8), SP, 1);
            if (t == 13 && UP) SP--;
            break;
        case 14: case 15: case 16:
            Executer_Cycle_WRITE((u8)(t - 14), (u8)PC, SP, 1);
            // PC supplies the bytes being pushed, so it takes the target only after the last edge
            // of the low-byte write. The latch still holds nn, as the writes do not use it.
            if (t == 16 && !UP) PC = WORD_LATCH;
            break;
        default: break;
    }
}

// RST p
void Z80A::I_RST() {
    const int t = TS;
    switch (t) {
        case 4:
            if (UP) SP--;
            else { Fin_M1(); TS = 5; }
            break;
        case 5: case 6: case 7:
            Executer_Cycle_WRITE((u8)(t - 5), (u8)(PC >> 8), SP, 1);
            if (t == 7 && UP) SP--;
            break;
        case 8: case 9: case 10:
            Executer_Cycle_WRITE((u8)(t - 8), (u8)PC, SP, 1);
            // Bits 5-3 of the opcode are the target itself: 0xEF & 0x38 = 0x28. As in CALL, PC
            // changes only once its low byte has been written.
            if (t == 10 && !UP) PC = MEMPTR = (u16)(Opcode & 0x38);
            break;
        default: break;
    }
}

// D3: OUT (n),A
void Z80A::I_OUT_n_A() {
    const int t = TS;
    switch (t) {
        case 3: if (!UP) Fin_M1(); break;
        case 4: case 5: case 6:
            Executer_Cycle_READ((u8)(t - 4), Data_Latch[0], PC, 2, 0);
            if (t == 6 && !UP) {
                // A drives the high half of the port address. MEMPTR increments the low byte
                // without carry: A = 0x7F and n = 0xFF give port 0x7FFF and MEMPTR 0x7F00.
                MEMPTR = (u16)(A << 8 | ((Data_Latch[0] + 1) & 0xFF));
                Adresse_Latch = (u16)(A << 8 | Data_Latch[0]);
            }
            break;
        case 7: case 8: case 9: case 10: Executer_Cycle_OUT((u8)(t - 7), A, Adresse_Latch, 1); break;
        default: break;
    }
}

// DB: IN A,(n)
void Z80A::I_IN_A_n() {
    const int t = TS;
    switch (t) {
        case 3: if (!UP) Fin_M1(); break;
        case 4: case 5: case 6:
            Executer_Cycle_READ((u8)(t - 4), Data_Latch[0], PC, 2, 0);
            if (t == 6 && !UP) {
                // The port is latched because A, its high half, is also the destination of the
                // input. MEMPTR here is a full 16-bit increment: port 0x7FFF gives 0x8000.
                Adresse_Latch = (u16)(A << 8 | Data_Latch[0]);
                MEMPTR = (u16)(Adresse_Latch + 1);
            }
            break;
        case 7: case 8: case 9: case 10: Executer_Cycle_IN((u8)(t - 7), A, Adresse_Latch, 1); break;
        default: break;
    }
}

// E3: EX (SP),HL
void Z80A::I_EX_SP_HL() {
    const int t = TS;
    switch (t) {
        case 3: if (!UP) Fin_M1(); break;
        case 4: case 5: case 6: Executer_Cycle_READ((u8)(t - 4), Data_Latch[0], SP, 1, 0); break;
        // SP itself does not move in this instruction; the high byte is addressed as SP + 1 for
        // both the read and the write.
        case 7: case 8: case 9: Executer_Cycle_READ((u8)(t - 7), Data_Latch[1], (u16)(SP + 1), 0, 1); break;
        case 10: if (!UP) { Fin_Cycle = 1; TS = 11; } break;
        case 11: case 12: case 13: Executer_Cycle_WRITE((u8)(t - 11), H, (u16)(SP + 1), 1); break;
        case 14: case 15: case 16: Executer_Cycle_WRITE((u8)(t - 14), L, SP, 0); break;
        case 17:
            if (UP) {
                // HL is loaded only now because H and L were the data of the two writes. The old
                // stack word has waited in the latch since counter 9.
                H = Data_Latch[1];
                L = Data_Latch[0];
                MEMPTR = HL();
            } else {
                TS = 18;
            }
            break;
        case 18: if (!UP) { Fin_Cycle = 1; TS = 19; } break;
        default: break;
    }
}

// E9: JP (HL)
void Z80A::I_JP_HL() {
    if (!UP) {
        Fin_M1();
        // Must follow Fin_M1, whose PC++ would otherwise turn the target into HL + 1.
        PC = HL();
    }
}

// F9: LD SP,HL
void Z80A::I_LD_SP_HL() {
    const int t = TS;
    // The opcode cycle lasts six T-states: counter 4 only passes time, and SP is loaded at counter
    // 5 before Fin_M1 closes the cycle.
    if (t == 4 && !UP) TS = 5;
    else if (t == 5) {
        if (UP) SP = HL();
        else { Fin_M1(); TS = 6; }
    }
}

// F3: DI
void Z80A::Executer_Instruction_F3() {
    if (UP) {
        IFF1 = IFF2 = 0;
    } else {
        Fin_M1();
        Flag_EI_DI = 1;
    }
}

// FB: EI
void Z80A::Executer_Instruction_FB() {
    if (UP) {
        IFF1 = IFF2 = 1;
    } else {
        Fin_M1();
        Flag_EI_DI = 1;
    }
}

// CB DD ED FD: prefix bytes
void Z80A::I_Prefixe() {
    if (UP) return;
    // PC moves past the prefix and the machine cycle ends, but the instruction does not: with
    // Prefixe set, A_Limite_Instruction stays false, so host register writes keep waiting.
    Fin_M1();
    switch (Opcode) {
        case 0xCB: Prefixe = PREFIXE_CB; break;
        case 0xDD: Prefixe = PREFIXE_DD; break;
        case 0xED: Prefixe = PREFIXE_ED; break;
        // Covers 0xFD, and relies on this handler being reached with no opcode other than the four
        // prefixes.
        default: Prefixe = PREFIXE_FD; break;
    }
}

}  // namespace Core
