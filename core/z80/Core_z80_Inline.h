// Per-edge engine, bus cycles and ALU of the Z80, inlined into the master tick.
#pragma once

#include <cstring>

namespace Core {

// The early return relies on Bus_A already matching Bus_Adresse, so the two must always change
// together. For 0x1234, row 0x34 of the bit table goes to Bus_A from index 0 and row 0x12 to Bus_A
// from index 8.
inline void Z80A::Placer_Adresse(u16 a) {
    if (a == Bus_Adresse) return;
    Bus_Adresse = a;
    std::memcpy(&Bus_A[0], s_bits_adresse[a & 0xFF], sizeof(s_bits_adresse[0]));
    std::memcpy(&Bus_A[8], s_bits_adresse[a >> 8], sizeof(s_bits_adresse[0]));
}

// Acts on falling edges alone, so a handler may call it on both edges of a step without moving PC
// twice.
inline void Z80A::Fin_Cycle_Machine(int advance) {
    if (Front) return;
    Fin_Cycle = 1;
    if (advance) {
        PC++;
        if (Mode_Test) G_CORE_Signaux_CPU[0]++;
    }
}

inline void Z80A::Choisir_Handler() {
    // The bound keeps Prefixe inside the first dimension of both tables. Handler and step are
    // chosen as a pair, because the fetch calls Handler_Courant directly while later edges go
    // through Pas_Instruction.
    if (Prefixe <= PREFIXE_FD) {
        Handler_Courant = Table_Handlers[Prefixe][Opcode & 0xFF];
        Pas_Instruction = Table_Pas[Prefixe][Opcode & 0xFF];
    } else {
        Handler_Courant = &Handler_Vide;
        Pas_Instruction = Pas_Vide;
    }
}

inline void Z80A::Choisir_Pas() {
    // Rebuilds the cached step from the state it depends on, for callers that may have changed
    // that state. The unsigned cast sends a negative counter to entry 4 as well: -1 becomes
    // 0xFFFFFFFF, which is not below 4.
    Pas_Courant = Execution_En_Cours ? Pas_Instruction : Pas_Fetch_TState[(u32)Compteur_TState < 4 ? Compteur_TState : 4];
}

inline void Z80A::Executer_Instructions(unsigned short& code) {
    pCode = &code;
    Handler_Courant(*this);
}

inline void Z80A::Executer_Z80A(unsigned short& code, bool& done) {
    // The clock level seen now picks the edge: high runs the rising half of the T-state, low the
    // falling half.
    if (*CLK)
        Executer_Z80A_Front<1>(code, done);
    else
        Executer_Z80A_Front<0>(code, done);
}

template <int FRONT>
__attribute__((always_inline)) inline void Z80A::Executer_Z80A_Front(unsigned short& code, bool& done) {
    // Attente_En_Cours | NMI_Pending | INT_Pending | (BUSRQ ^ 1), two words at a time.
    if (__builtin_expect((Mots_Alerte[0] | (Mots_Alerte[1] ^ (u64(1) << 32))) != 0, 0)) {
        Front = FRONT;
        // The bus is granted only once a machine cycle has ended. This line does not return, so
        // waits, interrupts and the normal step are still handled on the same edge.
        if (BUSRQ == 0 && Fin_Cycle == 1) Bus_Ack = 1;
        if (Attente_En_Cours) {
            // A wait ends only on a falling edge that finds WAIT high again. The releasing edge is
            // used up here and the counter stays put, because the step that began the wait had
            // already moved it on.
            if (FRONT || *WAIT != 1) return;
            Attente_En_Cours = 0;
            // Raises the request that the write cycle held back when it found WAIT low. The bus
            // lines tell which kind of cycle was stalled; a stalled memory read needs nothing
            // more.
            if (MREQ == 0 && WR == 0) Requete_Ecriture_Memoire = 1;
            if (IORQ == 0 && (WR == 0 || RD == 0)) Strobe_IO = 1;
            return;
        }
        // NMI is tested first, so it wins when both interrupts are pending. HALT is active low
        // here, and setting it to 1 takes the CPU out of the halted state.
        if (NMI_Pending) {
            HALT = 1;
            Executer_Interruption_NMI();
            Choisir_Pas();
            return;
        }
        if (INT_Pending) {
            HALT = 1;
            switch (IM) {
                case 0: Executer_Interruption_INT_MODE_0(code); break;
                case 1: Executer_Interruption_INT_MODE_1(); break;
                case 2: Executer_Interruption_INT_MODE_2(); break;
                default: INT_Pending = 0; break;  // unknown mode: the request is dropped
            }
            // The interrupt routine runs outside Pas_Courant, so the cached step is worked out
            // again from the state it leaves.
            Choisir_Pas();
            return;
        }
    }
    // The steady edge: one call, to the fetch's step or the instruction's.
    Pas_Courant[FRONT](done, *this, code);
}

// Every falling edge advances the counter (a handler that moves it itself is left alone);
// this also carries a restored state that stands between two of a handler's steps to the
// next one. The instruction ends on the edge that brings the counter to its length.
inline void Z80A::Apres_Pas(i32 avant, bool& done) {
    // Equality means the handler did not move the counter. A handler that went from 4 to 5 through
    // a bus cycle helper no longer matches avant = 4 and gets no second increment.
    if (Compteur_TState == avant) Compteur_TState++;
    if (__builtin_expect((u8)Compteur_TState == Instruction_En_Cours.TStates, 0)) Fin_Instruction(done);
}

// One edge of the instruction in progress: its handler, then the counter.
// CODE: the handler reads the code argument. A handler moves the counter only on falling
// edges, so an instruction only ends on one: a rising edge is the handler's step alone.
template <Z80_Handler HANDLER, int FRONT, bool CODE>
__attribute__((flatten)) void Z80A::Pas_Handler(bool& done, Z80A& z, u16& code) {
    // The bus cycle helpers branch on Front, so it has to be set before the handler runs.
    z.Front = FRONT;
    if constexpr (CODE) z.pCode = &code;
    if constexpr (FRONT) {
        HANDLER(z);
    } else {
        const i32 avant = z.Compteur_TState;
        HANDLER(z);
        z.Apres_Pas(avant, done);
    }
}

inline void Z80A::Vers_Fetch() {
    // Pas_Courant is a cache of the flag and the counter, so all three are reset together;
    // changing one alone would run a step that does not belong to the state.
    Execution_En_Cours = 0;
    Compteur_TState = 0;
    Pas_Courant = Pas_Fetch_TState[0];
}

// Opcode fetch, T1 to T3 (counter 0 to 3), one step per edge: the address out, the opcode
// read at the rising edge of T3, refresh; the handler runs from the rising edge of T3 on.
template <int TSTATE, int FRONT>
void Z80A::Pas_Fetch(bool& done, Z80A& z, u16& code) {
    if constexpr (TSTATE == 0) {
        if constexpr (FRONT) {
            code = 0;
            z.Fin_Cycle = 0;
            z.Interruption_Faite = 0;
            z.M1 = 0;
            z.Flag_EI_DI = 0;
            z.Placer_Adresse(z.PC);
            // One lookup by the high byte of PC keeps the cost low for pages that are not watched.
            if (__builtin_expect(Pages_Surveillees[z.PC >> 8] != 0, 0)) z.Noter_Appel_Surveille();
        } else {
            z.MREQ = 0;
            z.RD = 0;
            z.Vers_TState_Fetch(1);
        }
    } else if constexpr (TSTATE == 1) {
        if constexpr (!FRONT) {
            // The counter moves to 2 even when a wait begins, so the fetch resumes directly at the
            // opcode read once WAIT is released.
            if (*z.WAIT == 0) z.Attente_En_Cours = 1;
            z.Vers_TState_Fetch(2);
        }
    } else if constexpr (TSTATE == 2) {
        if constexpr (FRONT) {
            if (z.Mode_Test) z.Bus_D = z.Octet_Test(z.PC);
            // A halted CPU keeps fetching and executes HALT again, whatever the bus holds.
            z.Opcode = z.HALT ? z.Bus_D : 0x76;
            // Only an unprefixed fetch replaces Texte; after a prefix, the text set by the prefix
            // byte stays while the length and timings are replaced.
            if (z.Prefixe == PREFIXE_AUCUN) {
                const Instruction& e = z.Tables[0][z.Opcode];
                z.Instruction_En_Cours.Texte = e.Texte;
                z.Instruction_En_Cours.Longueur = e.Longueur;
                z.Instruction_En_Cours.Cycles_M = e.Cycles_M;
                z.Instruction_En_Cours.TStates = e.TStates;
                if (z.Mode_Test) {
                    G_CORE_Signaux_CPU[1] = e.Longueur;
                    G_CORE_Signaux_CPU[2] = e.TStates;
                }
            } else {
                // Maps the prefix number to its place in Tables, where entries 2 and 3 are
                // swapped: Prefixe 2 reads table 3 and Prefixe 3 reads table 2.
                static const u8 table_of[5] = {0, 1, 3, 2, 4};
                const Instruction& e = z.Tables[table_of[z.Prefixe]][z.Opcode];
                z.Instruction_En_Cours.Longueur = e.Longueur;
                z.Instruction_En_Cours.Cycles_M = e.Cycles_M;
                z.Instruction_En_Cours.TStates = e.TStates;
                if (z.Mode_Test) {
                    G_CORE_Signaux_CPU[1] = e.Longueur;
                    // The reported figure adds the four T-states of the prefix's own fetch.
                    // Instruction_En_Cours.TStates leaves them out, as it is compared with a
                    // counter that restarts at each fetch.
                    G_CORE_Signaux_CPU[2] = (u8)(e.TStates + 4);
                }
            }
            // The read ends and refresh begins on this same edge; MREQ falls again on the next one
            // for the refresh cycle.
            z.RD = 1;
            z.RFSH = 0;
            z.M1 = 1;
            z.MREQ = 1;
        } else {
            z.MREQ = 0;
            z.Vers_TState_Fetch(3);
        }
    } else if constexpr (TSTATE == 3) {
        if constexpr (FRONT) {
            // Only the low seven bits count and bit 7 is kept: 0x7F becomes 0x00 and 0xFF becomes
            // 0x80.
            z.R = (z.R & 0x80) | ((z.R + 1) & 0x7F);
            // Q is masked with the mark left in Flag_Modif_F, then the mark is cleared. Both must
            // happen before the handler's first step, which may change flags.
            z.Q &= z.Flag_Modif_F;
            z.Flag_Modif_F = 0;
            z.Choisir_Handler();
            z.Front = 1;
            z.Executer_Instructions(code);
        } else {
            z.MREQ = 1;
            z.RFSH = 1;
            z.Front = 0;
            z.Executer_Instructions(code);
            // The switch to execution comes before Apres_Pas, which may end the instruction at
            // once. With TStates = 4 the counter goes from 3 to 4 here and Fin_Instruction runs;
            // setting these fields afterwards would overwrite whatever it had prepared.
            z.Execution_En_Cours = 1;
            z.Pas_Courant = z.Pas_Instruction;
            z.Compteur_TState++;
            z.Apres_Pas(3, done);
        }
    } else {
        // Past the fetch with no instruction running (a restored record): the counter still moves.
        if constexpr (!FRONT) z.Compteur_TState++;
    }
}

inline void Z80A::Vers_TState_Fetch(i32 t) {
    // Unlike Choisir_Pas, this does not clamp t, so the caller must pass a valid index of
    // Pas_Fetch_TState.
    Compteur_TState = t;
    Pas_Courant = Pas_Fetch_TState[t];
}

inline void Z80A::Executer_Cycle_READ(u8 step, u8& dst, u16 address, u8 end_kind, u8 test_offset) {
    // A read takes steps 0 to 2, each a rising then a falling edge, and only the falling edge
    // moves the counter. Any other step does nothing, so the caller must pass a step relative to
    // the start of this cycle.
    if (Front) {
        switch (step) {
            case 0:
                Strobe_Lecture_Memoire = 1;
                Placer_Adresse(address);
                break;
            case 2:
                if (Mode_Test) Bus_D = Octet_Test((u32)PC + test_offset);
                // The data is taken on the rising edge of the third step, as MREQ and RD are
                // released.
                dst = Bus_D;
                MREQ = 1;
                RD = 1;
                break;
            default: break;
        }
    } else {
        switch (step) {
            case 0:
                MREQ = 0;
                RD = 0;
                Strobe_Lecture_Memoire = 0;
                break;
            case 1:
                if (*WAIT == 0) Attente_En_Cours = 1;
                break;
            case 2:
                // end_kind 0 leaves the machine cycle open, 1 ends it, and 2 also moves PC past
                // the byte just read, as an operand fetch needs.
                if (end_kind) {
                    Fin_Cycle = 1;
                    if (end_kind == 2) {
                        PC++;
                        if (Mode_Test) G_CORE_Signaux_CPU[0]++;
                    }
                }
                break;
            default: return;
        }
        Compteur_TState++;
    }
}

inline void Z80A::Executer_Cycle_WRITE(u8 step, u8 value, u16 address, u8 end_kind) {
    if (Front) {
        switch (step) {
            case 0: Placer_Adresse(address); break;
            case 2:
                if (Mode_Test) {
                    // Once the test log is full, further writes are not recorded, but the bus
                    // cycle goes on as usual.
                    if (G_CORE_bOffset_Ecriture_Debug < Z80_TEST_STORE_LENGTH) {
                        G_CORE_BStockage_Ecriture_Debug[G_CORE_bOffset_Ecriture_Debug] = value;
                        G_CORE_bOffset_Ecriture_Debug++;
                    }
                }
                MREQ = 1;
                WR = 1;
                Requete_Ecriture_Memoire = 0;
                break;
            default: break;
        }
    } else {
        switch (step) {
            case 0:
                MREQ = 0;
                Bus_D = value;
                break;
            case 1:
                WR = 0;
                // With WAIT low the write request is withheld, and the wait branch of
                // Executer_Z80A_Front raises it on release. WR is already low by then, which is
                // how that branch recognises a write.
                if (*WAIT != 0)
                    Requete_Ecriture_Memoire = 1;
                else
                    Attente_En_Cours = 1;
                break;
            case 2:
                if (end_kind) Fin_Cycle = 1;
                break;
            default: return;
        }
        Compteur_TState++;
    }
}

inline void Z80A::Executer_Cycle_OUT(u8 step, u8 value, u16 port, u8 end_kind) {
    if (Front) {
        switch (step) {
            case 0: Placer_Adresse(port); break;
            case 1:
                IORQ = 0;
                WR = 0;
                Bus_D = value;
                break;
            default: break;
        }
    } else {
        switch (step) {
            case 0: break;
            case 1:
                // A low WAIT here is only noted; the decision to stall is taken on the next
                // falling edge. An I/O cycle thus has four steps where a memory cycle has three.
                if (*WAIT == 0) OUT_Pendant_Wait = 1;
                break;
            case 2:
                // Strobe_IO goes up now or, after a wait, from Executer_Z80A_Front. Step 3 takes
                // it down again together with IORQ and WR.
                if (*WAIT == 0)
                    Attente_En_Cours = 1;
                else
                    Strobe_IO = 1;
                break;
            case 3:
                IORQ = 1;
                WR = 1;
                OUT_Pendant_Wait = 0;
                Strobe_IO = 0;
                if (end_kind) Fin_Cycle = 1;
                break;
            default: return;
        }
        Compteur_TState++;
    }
}

inline void Z80A::Executer_Cycle_IN(u8 step, u8& dst, u16 port, u8 end_kind) {
    if (Front) {
        switch (step) {
            case 0: Placer_Adresse(port); break;
            case 1:
                IORQ = 0;
                RD = 0;
                break;
            case 3:
                if (Mode_Test) Bus_D = Octet_Test(PC);
                // The bus is sampled on both edges of step 3. The falling edge overwrites this
                // value, so the later sample is the one that stays.
                dst = Bus_D;
                break;
            default: break;
        }
    } else {
        switch (step) {
            case 0:
            case 1: break;
            case 2:
                if (*WAIT == 0)
                    Attente_En_Cours = 1;
                else
                    Strobe_IO = 1;
                break;
            case 3:
                if (Mode_Test) Bus_D = Octet_Test(PC);
                dst = Bus_D;
                Strobe_IO = 0;
                IORQ = 1;
                RD = 1;
                if (end_kind) Fin_Cycle = 1;
                break;
            default: return;
        }
        Compteur_TState++;
    }
}

inline void Z80A::Executer_Cycle_INC_RR(u8 step, u8& high, u8& low) {
    if (step > 1) return;
    // The low byte changes on step 0 and the carry reaches the high byte on step 1, so low must
    // not be touched in between. 0x12FF becomes 0x1200, then 0x1300. F is left alone.
    if (Front) {
        if (step == 0)
            low++;
        else if (low == 0)
            high++;
    } else {
        Compteur_TState++;
    }
}

inline void Z80A::Executer_Cycle_DEC_RR(u8 step, u8& high, u8& low) {
    if (step > 1) return;
    // The borrow is found by low having wrapped to 0xFF: 0x1200 becomes 0x12FF, then 0x11FF.
    if (Front) {
        if (step == 0)
            low--;
        else if (low == 0xFF)
            high--;
    } else {
        Compteur_TState++;
    }
}

// ---------------------------------------------------------------- ALU

inline void Z80A::Executer_Addition(u8& target, u8 value, int with_carry, int set_c, int set_pv, int set_h, int set_z,
                                    int set_s, int clear_n) {
    // FLAG_C is bit 0, so the masked flag serves directly as the number 0 or 1. Flags whose set_
    // argument is 0 keep their value from F, except X and Y, which always follow the result.
    int c = (with_carry == 1) ? (F & FLAG_C) : 0;
    int r = target + value + c;
    u8 f = (u8)((F & ~(FLAG_X | FLAG_Y)) | (r & (FLAG_X | FLAG_Y)));
    if (set_h) f = (u8)((f & ~FLAG_H) | ((((target & 0xF) + (value & 0xF) + c) > 0xF) ? FLAG_H : 0));
    Marquer_Q();
    // Overflow means both operands share a sign that the result lacks. 0x7F + 0x01 gives 0x80, so
    // P, H and S are set. target must still hold the old operand here, hence its update at the
    // very end.
    if (set_pv) f = (u8)((f & ~FLAG_P) | (((~(target ^ value)) & (target ^ r) & 0x80) ? FLAG_P : 0));
    if (set_c) f = (u8)((f & ~FLAG_C) | ((r >> 8) & 1));
    if (set_s) f = (u8)((f & ~FLAG_S) | (r & 0x80));
    if (set_z) f = (u8)((f & ~FLAG_Z) | (((r & 0xFF) == 0) ? FLAG_Z : 0));
    if (clear_n) f &= (u8)~FLAG_N;
    F = f;
    target = (u8)r;
}

inline void Z80A::Executer_Soustraction(u8& target, u8 value, int with_borrow, int set_c, int compare) {
    // Subtracts by adding the complement plus one, or plus zero when a borrow comes in. 0x10 -
    // 0x01 becomes 0x10 + 0xFE + 1 = 0x10F: the result is 0x0F, and the carry out of bit 7 means
    // no borrow, so C is clear.
    int c = (with_borrow == 1) ? 1 - (F & FLAG_C) : 1;
    int w = value ^ 0xFF;
    int r = target + w + c;
    Marquer_Q();
    u8 f = (u8)((F & FLAG_C) | (r & (FLAG_X | FLAG_Y)));
    // No carry out of the low nibble means a half borrow. For 0x10 - 0x01 the sum is 0 + 0xE + 1 =
    // 0xF, so H is set.
    if (((target & 0xF) + (w & 0xF) + c) <= 0xF) f |= FLAG_H;
    int c7 = (((target & 0x7F) + (w & 0x7F) + c) >> 7) & 1;
    int c8 = (r >> 8) & 1;
    // Signed overflow shows as a carry into bit 7 that differs from the carry out. For 0x80 - 0x01
    // they are 0 and 1, so P is set.
    if (c7 != c8) f |= FLAG_P;
    if (set_c) f = (u8)((f & ~FLAG_C) | (1 - c8));
    f |= (u8)(r & 0x80);
    if ((r & 0xFF) == 0) f |= FLAG_Z;
    f |= FLAG_N;
    // A compare leaves target untouched and takes X and Y from the operand instead of the
    // difference.
    if (compare == 1) {
        f = (u8)((f & ~(FLAG_X | FLAG_Y)) | (value & (FLAG_X | FLAG_Y)));
    } else {
        target = (u8)r;
    }
    F = f;
}

inline void Z80A::Executer_AND_XOR_OR(u8 operation, u8& target, u8 value) {
    u8 f;
    // f is built from nothing, so C and N always end clear, and H is set for AND alone.
    if (operation == 1) {
        target &= value;
        f = FLAG_H;
    } else if (operation == 2) {
        target ^= value;
        f = 0;
    } else {
        target |= value;
        f = 0;
    }
    Marquer_Q();
    f |= (u8)(target & (FLAG_S | FLAG_X | FLAG_Y));
    if (target == 0) f |= FLAG_Z;
    if (s_parity_table[target]) f |= FLAG_P;
    F = f;
}

inline void Z80A::Flags_Rotation(u8 v, u8 carry) {
    // carry must be 0 or 1, since it is merged straight into bit 0. H and N end clear.
    Marquer_Q();
    u8 f = (u8)((v & (FLAG_S | FLAG_X | FLAG_Y)) | carry);
    if (v == 0) f |= FLAG_Z;
    if (s_parity_table[v]) f |= FLAG_P;
    F = f;
}

inline void Z80A::Executer_RLC(u8& v) {
    u8 c = v >> 7;
    v = (u8)((v << 1) | c);
    Flags_Rotation(v, c);
}
inline void Z80A::Executer_RRC(u8& v) {
    u8 c = v & 1;
    v = (u8)((v >> 1) | (c << 7));
    Flags_Rotation(v, c);
}
inline void Z80A::Executer_RL(u8& v) {
    // The old carry has to enter v before Flags_Rotation rewrites F. With C set, 0x80 becomes 0x01
    // and C stays set.
    u8 c = v >> 7;
    v = (u8)((v << 1) | (F & FLAG_C));
    Flags_Rotation(v, c);
}
inline void Z80A::Executer_RR(u8& v) {
    u8 c = v & 1;
    v = (u8)((v >> 1) | ((F & FLAG_C) << 7));
    Flags_Rotation(v, c);
}
inline void Z80A::Executer_SLA(u8& v) {
    u8 c = v >> 7;
    v = (u8)(v << 1);
    Flags_Rotation(v, c);
}
inline void Z80A::Executer_SRA(u8& v) {
    u8 c = v & 1;
    // Bit 7 is copied back to keep the sign: 0x81 becomes 0xC0 with C set.
    v = (u8)((v >> 1) | (v & 0x80));
    Flags_Rotation(v, c);
}
inline void Z80A::Executer_SRL(u8& v) {
    u8 c = v & 1;
    v = (u8)(v >> 1);
    Flags_Rotation(v, c);
}
inline void Z80A::Executer_SLL(u8& v) {
    u8 c = v >> 7;
    // Shifts a 1 into bit 0, unlike SLA: 0x80 becomes 0x01 with C set.
    v = (u8)((v << 1) | 1);
    Flags_Rotation(v, c);
}
inline void Z80A::Executer_Rotation(u8 op, u8& v) {
    // The cases follow the three-bit operation field of the CB opcodes, so SLL sits at 6, before
    // SRL.
    switch (op & 7) {
        case 0: Executer_RLC(v); break;
        case 1: Executer_RRC(v); break;
        case 2: Executer_RL(v); break;
        case 3: Executer_RR(v); break;
        case 4: Executer_SLA(v); break;
        case 5: Executer_SRA(v); break;
        case 6: Executer_SLL(v); break;
        default: Executer_SRL(v); break;
    }
}

inline void Z80A::Executer_BIT(u8 value, u8 mask) {
    Marquer_Q();
    u8 t = value & mask;
    // X and Y come from the whole value, not from the masked bit, and carry is preserved. P
    // follows Z, while S can be set only when bit 7 is the one tested.
    u8 f = (u8)((F & FLAG_C) | FLAG_H | (value & (FLAG_X | FLAG_Y)));
    if (t == 0) f |= FLAG_Z | FLAG_P;
    if (t != 0 && mask == 0x80) f |= FLAG_S;
    F = f;
}

inline void Z80A::Executer_ALU_A(u8 op, u8 v) {
    // The order is that of the Z80 opcode field: ADD, ADC, SUB, SBC, AND, XOR, OR, CP. CP is a
    // subtraction with compare set, so A keeps its value.
    switch (op & 7) {
        case 0: Executer_Addition(A, v, 0, 1, 1, 1, 1, 1, 1); break;
        case 1: Executer_Addition(A, v, 1, 1, 1, 1, 1, 1, 1); break;
        case 2: Executer_Soustraction(A, v, 0, 1, 0); break;
        case 3: Executer_Soustraction(A, v, 1, 1, 0); break;
        case 4: Executer_AND_XOR_OR(1, A, v); break;
        case 5: Executer_AND_XOR_OR(2, A, v); break;
        case 6: Executer_AND_XOR_OR(0, A, v); break;
        default: Executer_Soustraction(A, v, 0, 1, 1); break;
    }
}

// ---------------------------------------------------------------- registers

inline u8* Z80A::Reg8(u8 code) {
    switch (code & 7) {
        case 0: return &B;
        case 1: return &C;
        case 2: return &D;
        case 3: return &E;
        case 4: return &H;
        case 5: return &L;
        // Code 6 stands for the memory operand (HL) in Z80 opcodes, so it yields the latch.
        // Writing through this pointer changes only the latch; reaching memory takes a separate
        // write cycle.
        case 6: return &Data_Latch[0];
        default: return &A;
    }
}

inline u16 Z80A::Lire_RR(u8 code) const {
    switch (code & 3) {
        case 0: return BC();
        case 1: return DE();
        case 2: return HL();
        // Code 3 means SP here, so instructions that encode AF in that place, such as PUSH and
        // POP, need their own handling.
        default: return SP;
    }
}

inline void Z80A::Ecrire_RR(u8 code, u16 v) {
    switch (code & 3) {
        case 0: B = (u8)(v >> 8); C = (u8)v; break;
        case 1: D = (u8)(v >> 8); E = (u8)v; break;
        case 2: H = (u8)(v >> 8); L = (u8)v; break;
        default: SP = v; break;
    }
}

inline bool Z80A::Condition(u8 cc) const {
    // Codes go in pairs on Z, C, P and S: the even one wants the flag clear, the odd one wants it
    // set. Code 2 is therefore NC and code 3 is C.
    switch (cc & 7) {
        case 0: return !(F & FLAG_Z);
        case 1: return (F & FLAG_Z) != 0;
        case 2: return !(F & FLAG_C);
        case 3: return (F & FLAG_C) != 0;
        case 4: return !(F & FLAG_P);
        case 5: return (F & FLAG_P) != 0;
        case 6: return !(F & FLAG_S);
        default: return (F & FLAG_S) != 0;
    }
}

}  // namespace Core
