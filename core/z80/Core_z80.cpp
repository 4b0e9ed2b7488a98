// Z80 processor: construction, resets, handler tables, interrupt sequences,
// register numbering, state record and test mode.
#include "z80/Core_z80.h"

#include <cstring>

#include "video/Core_GateArray.h"

// Test-mode results shared through globals: the byte sequence, the stored writes with their
// offset, and three signals. Executer_Z80A_DEBUG_TSTATE reports index 0 of G_CORE_Signaux_CPU as
// the PC advance, index 1 as the instruction length and index 2 as its T-states.
// Preparer_Mode_Test clears only index 0 and the write offset, so the other two keep their old
// values until an opcode sets them.
u8 G_CORE_BSequence_Instruction_Debug[Z80_TEST_SEQUENCE_LENGTH];
u8 G_CORE_BStockage_Ecriture_Debug[Z80_TEST_STORE_LENGTH];
u8 G_CORE_bOffset_Ecriture_Debug;
u8 G_CORE_Signaux_CPU[3];

namespace Core {

namespace {
// Entry i is 1 when i has an even number of set bits, which is the Z80 sense of the P/V flag for
// parity. For example 0x03 has two bits and gives 1, 0x07 has three and gives 0, and 0x00 gives 1.
struct Parite {
    u8 v[256];
    constexpr Parite() : v() {
        for (int i = 0; i < 256; i++) {
            int n = 0;
            for (int b = 0; b < 8; b++) n += (i >> b) & 1;
            v[i] = (n & 1) ? 0 : 1;
        }
    }
};
constexpr Parite k_parite;
}  // namespace

// The macros spell out the 256 elements because a plain array cannot be initialised from the array
// inside the struct. Every element is a constant expression, so the table is filled before any
// constructor runs.
const u8 s_parity_table[256] = {
#define P2(n) k_parite.v[n], k_parite.v[n + 1]
#define P4(n) P2(n), P2(n + 2)
#define P8(n) P4(n), P4(n + 4)
#define P16(n) P8(n), P8(n + 8)
#define P64(n) P16(n), P16(n + 16), P16(n + 32), P16(n + 48)
    P64(0), P64(64), P64(128), P64(192)
#undef P2
#undef P4
#undef P8
#undef P16
#undef P64
};

// Handler table entries: a plain function per member handler.
template <void (Z80A::*M)()>
static void Appel(Z80A& z) {
    (z.*M)();
}
// Its two edge steps, falling and rising (CODE: the handler reads the code argument).
template <Z80_Handler HANDLER, bool CODE = false>
constexpr Z80_Pas k_Pas[2] = {&Z80A::Pas_Handler<HANDLER, 0, CODE>, &Z80A::Pas_Handler<HANDLER, 1, CODE>};
namespace {
// One decoded opcode: the function that runs it and its pair of edge steps. Keeping both together
// means a decoding choice can never select a handler and the steps of another one.
struct Entree {
    Z80_Handler Handler;
    const Z80_Pas* Pas;
};
}  // namespace
// Both macros take arguments, so the preprocessor leaves the register H alone as long as no
// parenthesis follows its name directly. The step pair is a template variable, so its address
// stays valid for the whole run and can be kept in Table_Pas.
#define H(name) (Entree{&Appel<&Z80A::name>, k_Pas<&Appel<&Z80A::name>>})
#define H_CODE(name) (Entree{&Appel<&Z80A::name>, k_Pas<&Appel<&Z80A::name>, true>})

Z80_Handler Z80A::Table_Base[256];
Z80_Handler Z80A::Table_CB[256];
Z80_Handler Z80A::Table_ED[256];
Z80_Handler Z80A::Table_DD[256];
// The first index is the prefix state, in the order set by par_prefixe: none, ED, DD, CB, FD. Rows
// 2 and 4 hold the same entries, since DD and FD decode alike and differ only in the index
// register used.
Z80_Handler Z80A::Table_Handlers[5][256];
const Z80_Pas* Z80A::Table_Pas[5][256];
// One pair per fetch counter value from 0 to 4. Inside a pair the falling edge comes first and the
// rising edge second, the same order as k_Pas, so one edge index serves both kinds of table.
const Z80_Pas Z80A::Pas_Fetch_TState[5][2] = {
    {&Z80A::Pas_Fetch<0, 0>, &Z80A::Pas_Fetch<0, 1>}, {&Z80A::Pas_Fetch<1, 0>, &Z80A::Pas_Fetch<1, 1>},
    {&Z80A::Pas_Fetch<2, 0>, &Z80A::Pas_Fetch<2, 1>}, {&Z80A::Pas_Fetch<3, 0>, &Z80A::Pas_Fetch<3, 1>},
    {&Z80A::Pas_Fetch<4, 0>, &Z80A::Pas_Fetch<4, 1>}};
const Z80_Pas Z80A::Pas_Vide[2] = {&Z80A::Pas_Handler<&Z80A::Handler_Vide, 0, false>,
                                   &Z80A::Pas_Handler<&Z80A::Handler_Vide, 1, false>};

namespace {
// Spreads a byte into eight separate pin levels, lowest bit first: 0x05 gives 1, 0, 1, 0, 0, 0, 0,
// 0. That is the bit order of Bus_A, where element i carries bit i of the address.
struct Bits_Adresse {
    i32 v[256][8];
    constexpr Bits_Adresse() : v() {
        for (int i = 0; i < 256; i++)
            for (int b = 0; b < 8; b++) v[i][b] = (i >> b) & 1;
    }
};
constexpr Bits_Adresse k_bits_adresse;
}  // namespace
const i32 s_bits_adresse[256][8] = {
#define B1(n) {k_bits_adresse.v[n][0], k_bits_adresse.v[n][1], k_bits_adresse.v[n][2], k_bits_adresse.v[n][3], \
               k_bits_adresse.v[n][4], k_bits_adresse.v[n][5], k_bits_adresse.v[n][6], k_bits_adresse.v[n][7]}
#define B4(n) B1(n), B1(n + 1), B1(n + 2), B1(n + 3)
#define B16(n) B4(n), B4(n + 4), B4(n + 8), B4(n + 12)
#define B64(n) B16(n), B16(n + 16), B16(n + 32), B16(n + 48)
    B64(0), B64(64), B64(128), B64(192)
#undef B1
#undef B4
#undef B16
#undef B64
};

// Decodes each opcode by its three bit fields instead of listing 256 cases, once for every prefix
// family, then copies the results into the class tables. Running it again, as each new Z80A does,
// writes the same values.
void Z80A::Construire_Tables_Handlers() {
    static Entree base[256], cb[256], ed[256], dd[256];
    for (int op = 0; op < 256; op++) {
        // x is bits 7-6, y bits 5-3 and z bits 2-0. For example 0x46 is 01 000 110, so x = 1, y =
        // 0, z = 6, which selects I_LD_r_HLp. The value 6 in a register field means the byte at
        // (HL), not a register.
        const int x = op >> 6, y = (op >> 3) & 7, z = op & 7;
        Entree h{};
        switch (x) {
            case 0:
                switch (z) {
                    case 0:
                        if (y == 0) h = H(I_NOP);
                        else if (y == 1) h = H(I_EX_AF);
                        else if (y == 2) h = H(I_DJNZ);
                        else h = H(I_JR);
                        break;
                    case 1: h = (y & 1) ? H(I_ADD_HL_rr) : H(I_LD_rr_nn); break;
                    // Indexed by y, this covers 0x02, 0x0A, 0x12, 0x1A, 0x22, 0x2A, 0x32 and 0x3A.
                    // The first four go through BC or DE, the last four through an address that
                    // follows the opcode.
                    case 2: {
                        static const Entree t[8] = {H(I_LD_rrp_A), H(I_LD_A_rrp), H(I_LD_rrp_A),
                                                         H(I_LD_A_rrp), H(I_LD_nn_HL), H(I_LD_HL_nn),
                                                         H(I_LD_nn_A), H(I_LD_A_nn)};
                        h = t[y];
                        break;
                    }
                    case 3: h = H(I_INC_DEC_rr); break;
                    case 4:
                    case 5: h = (y == 6) ? H(I_INC_DEC_HLp) : H(I_INC_DEC_r); break;
                    case 6: h = (y == 6) ? H(I_LD_HLp_n) : H(I_LD_r_n); break;
                    default: h = H(I_Accu); break;
                }
                break;
            case 1:
                // This test must come first: 0x76 has both y and z equal to 6, so the next line
                // would turn HALT into a load from (HL).
                if (op == 0x76) h = H(Executer_Instruction_76);
                else if (z == 6) h = H(I_LD_r_HLp);
                else if (y == 6) h = H(I_LD_HLp_r);
                else h = H(I_LD_r_r);
                break;
            case 2: h = (z == 6) ? H(I_ALU_HLp) : H(I_ALU_r); break;
            default:
                switch (z) {
                    case 0: h = H(I_RET_cc); break;
                    case 1: {
                        static const Entree t[4] = {H(I_RET), H(I_EXX), H(I_JP_HL), H(I_LD_SP_HL)};
                        // Even y are the four POPs. Odd y is halved to index the table: 0xC9 has y
                        // = 1 and gives entry 0, RET; 0xF9 has y = 7 and gives entry 3, LD SP,HL.
                        h = (y & 1) ? t[y >> 1] : H(I_POP);
                        break;
                    }
                    case 2: h = H(I_JP); break;
                    case 3: {
                        static const Entree t[8] = {H(I_JP), H(I_Prefixe), H(I_OUT_n_A),
                                                         H(I_IN_A_n), H(I_EX_SP_HL), H(I_EX_DE_HL),
                                                         H(Executer_Instruction_F3), H(Executer_Instruction_FB)};
                        h = t[y];
                        break;
                    }
                    case 4: h = H(I_CALL); break;
                    // With y odd, only 0xCD (y = 1) is a CALL; 0xDD, 0xED and 0xFD are the prefix
                    // bytes. The fourth prefix, 0xCB, is found in the z = 3 table above.
                    case 5: h = (y & 1) ? ((y == 1) ? H(I_CALL) : H(I_Prefixe)) : H(I_PUSH); break;
                    case 6: h = H(I_ALU_n); break;
                    default: h = H(I_RST); break;
                }
                break;
        }
        base[op] = h;

        // CB
        if (z == 6)
            cb[op] = (x == 1) ? H(I_CB_BIT_HLp) : H(I_CB_Rot_HLp);
        else if (x == 0)
            cb[op] = H(I_CB_Rot_r);
        else if (x == 1)
            cb[op] = H(I_CB_BIT_r);
        else
            cb[op] = H(I_CB_RES_SET_r);

        // ED
        Entree e = H_CODE(I_ED_Indefini);
        // Outside 0x40-0x7F and the block instructions, the default entry stays. It is built with
        // H_CODE because that handler needs the code argument.
        if (x == 1) {
            switch (z) {
                case 0: e = H(I_ED_IN_r_C); break;
                case 1: e = H(I_ED_OUT_C_r); break;
                case 2: e = H(I_ED_SBC_ADC_HL); break;
                case 3: e = (y & 1) ? H(I_ED_LD_rr_nn) : H(I_ED_LD_nn_rr); break;
                case 4: e = H(I_ED_NEG); break;
                case 5: e = H(I_ED_RETN); break;
                case 6: e = H(I_ED_IM); break;
                // Here y = 6 and y = 7, opcodes 0x77 and 0x7F, match no branch and keep the
                // undefined entry.
                default:
                    if (y < 2) e = H(I_ED_LD_I_R_A);
                    else if (y < 4) e = H(I_ED_LD_A_I_R);
                    else if (y < 6) e = H(I_ED_RRD_RLD);
                    // Leaves the inner switch with e either replaced or still the undefined
                    // default.
                    break;
            }
        } else if (x == 2 && z <= 3 && y >= 4) {
            // The four opcodes of a column share one handler: 0xA0, 0xA8, 0xB0 and 0xB8 all get
            // I_ED_LDI, so direction and repetition are not told apart by the table.
            static const Entree t[4] = {H(I_ED_LDI), H(I_ED_CPI), H(I_ED_INI), H(I_ED_OUTI)};
            e = t[z];
        }
        ed[op] = e;

        // DD / FD
        Entree d = H(I_DD_Base);
        // Only opcodes that involve HL, H, L or (HL) get a handler of their own here. The others,
        // 0x76 among them, keep I_DD_Base.
        switch (op) {
            case 0x09: case 0x19: case 0x29: case 0x39: d = H(I_DD_ADD_IX_rr); break;
            case 0x21: d = H(I_DD_LD_IX_nn); break;
            case 0x22: d = H(I_DD_LD_nn_IX); break;
            case 0x2A: d = H(I_DD_LD_IX_nnp); break;
            case 0x23: case 0x2B: d = H(I_DD_INC_DEC_IX); break;
            case 0x24: case 0x25: case 0x2C: case 0x2D: d = H(I_DD_INC_DEC_IXh); break;
            case 0x26: case 0x2E: d = H(I_DD_LD_IXh_n); break;
            case 0x34: case 0x35: d = H(I_DD_INC_DEC_IXd); break;
            case 0x36: d = H(I_DD_LD_IXd_n); break;
            case 0xE1: d = H(I_DD_POP); break;
            case 0xE3: d = H(I_DD_EX_SP_IX); break;
            case 0xE5: d = H(I_DD_PUSH); break;
            case 0xE9: d = H(I_DD_JP_IX); break;
            case 0xF9: d = H(I_DD_LD_SP_IX); break;
            case 0xCB: d = H(Executer_Instruction_DD_FD_CB_XXXX); break;
            default:
                if (x == 1 && op != 0x76) {
                    // The (IX+d) test has to precede the IXh/IXl test. In 0x66 both y = 4 and z =
                    // 6 match, and the instruction loads the real H from (IX+d), not IXh.
                    if (y == 6 || z == 6) d = H(I_DD_LD_r_IXd);
                    else if (y == 4 || y == 5 || z == 4 || z == 5) d = H(I_DD_LD_r_IXh);
                } else if (x == 2) {
                    // The arithmetic forms on (IX+d), such as 0x86, share their handler with the
                    // loads.
                    if (z == 6) d = H(I_DD_LD_r_IXd);
                    else if (z == 4 || z == 5) d = H(I_DD_ALU_IXh);
                }
                break;
        }
        dd[op] = d;
    }
    // This order defines the meaning of the first index of Table_Handlers and Table_Pas, so it
    // must stay in step with the PREFIXE_ values.
    const Entree* const par_prefixe[5] = {base, ed, dd, cb, dd};
    for (int op = 0; op < 256; op++) {
        Table_Base[op] = base[op].Handler;
        Table_CB[op] = cb[op].Handler;
        Table_ED[op] = ed[op].Handler;
        Table_DD[op] = dd[op].Handler;
        for (int p = 0; p < 5; p++) {
            Table_Handlers[p][op] = par_prefixe[p][op].Handler;
            Table_Pas[p][op] = par_prefixe[p][op].Pas;
        }
    }
}

Z80A::Z80A() {
    Ecritures_Hote = 0;
    // These three point straight at the gate array's fields, so the CPU sees each level change
    // without a copy. The gate array object must therefore outlive the CPU's use of them.
    WAIT = &GA.WAIT_Z80;
    INT = &GA.INT_Z80;
    CLK = &GA.CLK_Z80;
    pCode = nullptr;
    A = B = C = D = E = H = L = F = 0xFF;
    A_ = B_ = C_ = D_ = E_ = H_ = L_ = F_ = 0xFF;
    IX = IY = 0xFFFF;
    SP = 0xBFFF;
    PC = 0;
    I = R = 0;
    Data_Latch[0] = Data_Latch[1] = 0;
    OUT_Pendant_Wait = 0;
    Bus_Adresse = 0;
    Construire_Tables_Handlers();
    Construire_Tables_Opcodes(Tables);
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
    Flag_EI_DI = 0;
    Q = Flag_Modif_F = 0;
    MEMPTR = 0;
    Execution_En_Cours = 0;
    Compteur_TState = 0;
    Fin_Cycle = 1;
    Interruption_Faite = 0;
    Mot_Libre = 0;
    Adresse_Latch = 0;
    Work_Word[0] = Work_Word[1] = 0;
    Bus_Ack = NMI_Pending = INT_Pending = 0;
    Opcode = 0;
    // Static storage keeps the text pointer valid after the method returns, until an opcode
    // supplies its own text.
    static const char16_t vide[1] = {0};
    Instruction_En_Cours.Texte = vide;
    Instruction_En_Cours.Longueur = Instruction_En_Cours.Cycles_M = Instruction_En_Cours.TStates = 0;
    Mode_Test = 0;
    Prefixe = PREFIXE_AUCUN;
    Ligne_INT = 0;
    Front = 0;
    // Both choices come last because they depend on the state set above, such as the prefix, the
    // opcode and the edge.
    Choisir_Handler();
    Choisir_Pas();
}

// Power-on: the instruction in progress ends there, and with it the host's writes that waited
// for its end.
void Z80A::Initialisation_Z80A() {
    Ecritures_Hote = 0;
    Surveillance_Reset();
    Initialisation_Z80A_Signaux();
    PC = 0;
    I = R = 0;
}

// Soft reset: the lower ROM is paged in and PC restarts at 0; the host's writes still waiting for
// the end of the instruction are dropped with it. The reset also releases a halted CPU, as the
// RESET pin of the real chip does.
void Z80A::Reset_Z80() {
    GA.Active_ROM_BASSE();
    // Without this, a waiting PC write would be applied at the next instruction boundary and undo
    // PC = 0.
    Ecritures_Hote = 0;
    Surveillance_Reset();
    PC = 0;
    HALT = 1;
}

// ---------------------------------------------------------------- interrupts

#define UP (Front != 0)
// The interrupt sequences are called once per clock edge. Within a counter value the rising half
// runs first, and the falling half normally moves to the next value. TS is a plain alias, so
// assigning it changes the member, while the local t keeps the value the edge started with.
#define TS Compteur_TState

// Takes 11 T-states: counters 0-4 are a fetch whose byte is ignored, 5-7 push the high byte of PC,
// 8-10 push the low byte. With PC = 0x1234 and SP = 0xC000, 0x12 goes to 0xBFFF and 0x34 to
// 0xBFFE, then execution continues at 0x0066.
void Z80A::Executer_Interruption_NMI() {
    const int t = TS;
    switch (t) {
        case 0:
            if (UP) {
                M1 = 0;
                Fin_Cycle = 0;
                Interruption_Faite = 0;
                Placer_Adresse(PC);
            } else {
                MREQ = 0;
                RD = 0;
                TS = 1;
            }
            break;
        case 1:
            if (!UP) {
                // WAIT is sampled on the falling edge of T2. The counter still advances; the wait
                // is only noted in Attente_En_Cours.
                if (*WAIT == 0) Attente_En_Cours = 1;
                TS = 2;
            }
            break;
        case 2:
            if (UP) {
                RD = 1;
                RFSH = 0;
                M1 = 1;
                MREQ = 1;
            } else {
                MREQ = 0;
                TS = 3;
            }
            break;
        case 3:
            if (UP) {
                // The refresh counter counts in 7 bits and bit 7 keeps what the program loaded:
                // 0x7F becomes 0x00 and 0xFF becomes 0x80.
                R = (R & 0x80) | ((R + 1) & 0x7F);
            } else {
                MREQ = 1;
                RFSH = 1;
                TS = 4;
                Fin_Cycle = 1;
            }
            break;
        case 4:
            if (UP) SP--;
            else TS = 5;
            break;
        case 5: case 6: case 7:
            Executer_Cycle_WRITE((u8)(t - 5), (u8)(PC >> 8), SP, 1);
            if (t == 7 && UP) SP--;
            break;
        case 8: case 9: case 10:
            Executer_Cycle_WRITE((u8)(t - 8), (u8)PC, SP, 1);
            // PC may change only on this last edge, since the write steps above read its bytes on
            // every call. Clearing NMI_Pending ends the sequence.
            if (t == 10 && !UP) {
                Vers_Fetch();
                NMI_Pending = 0;
                PC = 0x0066;
                Interruption_Faite = 1;
            }
            break;
        // A counter outside the sequence drops the request and restarts from 0 instead of staying
        // stuck.
        default: TS = 0; NMI_Pending = 0; break;
    }
}

// Acknowledge cycle and stacking of PC shared by IM 1 and IM 2 (counters 0-12).
#define ACQUITTEMENT_INT(im2)                                                \
    case 0:                                                                  \
        if (UP) {                                                            \
            M1 = 0;                                                          \
            Fin_Cycle = 0;                                                   \
            Interruption_Faite = 0;                                          \
            Placer_Adresse(PC);                                              \
        } else TS = 1;                                                       \
        break;                                                               \
    case 1: if (!UP) TS = 2; break;                                          \
    case 2: if (!UP) { IORQ = 0; TS = 3; } break;                            \
    case 3: if (!UP) { if (*WAIT == 0) Attente_En_Cours = 1; TS = 4; } break; \
    case 4:                                                                  \
        if (UP) {                                                            \
            IORQ = 1;                                                        \
            M1 = 1;                                                          \
            RFSH = 0;                                                        \
            if (im2) Data_Latch[0] = Bus_D;                                  \
        } else {                                                             \
            MREQ = 0;                                                        \
            TS = 5;                                                          \
        }                                                                    \
        break;                                                               \
    case 5: if (!UP) { MREQ = 1; RFSH = 1; TS = 6; } break;                  \
    case 6:                                                                  \
        if (UP) SP--;                                                        \
        else { Fin_Cycle = 1; TS = 7; }                                      \
        break;                                                               \
    case 7: case 8: case 9:                                                  \
        Executer_Cycle_WRITE((u8)(t - 7), (u8)(PC >> 8), SP, 1);             \
        if (t == 9 && UP) SP--;                                              \
        break;

// Takes 13 T-states: the shared part acknowledges with IORQ instead of MREQ and RD and pushes the
// high byte, then counters 10-12 push the low byte. The argument false means the byte on the bus
// is not read, because the target is fixed.
void Z80A::Executer_Interruption_INT_MODE_1() {
    const int t = TS;
    switch (t) {
        ACQUITTEMENT_INT(false)
        case 10: case 11: case 12:
            Executer_Cycle_WRITE((u8)(t - 10), (u8)PC, SP, 1);
            if (t == 12 && !UP) {
                Vers_Fetch();
                INT_Pending = 0;
                Interruption_Faite = 1;
                // The shared acknowledge cycle does not advance R, so each mode does it once
                // itself, here on the final edge.
                R = (R & 0x80) | ((R + 1) & 0x7F);
                PC = MEMPTR = 0x0038;
            }
            break;
        default: TS = 0; INT_Pending = 0; break;
    }
}

// Takes 19 T-states: acknowledge and push of PC in 0-12, then two reads fetch the routine's
// address from a table in memory. With I = 0x80 and 0xFF on the bus, the low byte comes from
// 0x80FF and the high byte from 0x8100.
void Z80A::Executer_Interruption_INT_MODE_2() {
    const int t = TS;
    switch (t) {
        ACQUITTEMENT_INT(true)
        case 10: case 11: case 12:
            Executer_Cycle_WRITE((u8)(t - 10), (u8)PC, SP, 1);
            // The table address must be formed now: the read that starts at counter 13 stores into
            // Data_Latch[0] and overwrites the vector byte.
            if (t == 12 && UP) Adresse_Latch = (u16)(I << 8 | Data_Latch[0]);
            break;
        case 13: case 14: case 15:
            Executer_Cycle_READ((u8)(t - 13), Data_Latch[0], Adresse_Latch, 1, 0);
            // Moves to the high byte once the low one has been read. The address is 16 bits wide,
            // so 0xFFFF is followed by 0x0000.
            if (t == 15 && UP) Adresse_Latch++;
            break;
        case 16: case 17: case 18:
            Executer_Cycle_READ((u8)(t - 16), Data_Latch[1], Adresse_Latch, 1, 0);
            if (t == 18 && !UP) {
                Vers_Fetch();
                INT_Pending = 0;
                Interruption_Faite = 1;
                R = (R & 0x80) | ((R + 1) & 0x7F);
                PC = MEMPTR = (u16)(Data_Latch[1] << 8 | Data_Latch[0]);
            }
            break;
        default: TS = 0; INT_Pending = 0; break;
    }
}

// Has only the acknowledge cycle of its own. The byte the device puts on the bus is then handed to
// the normal instruction engine, which does any stacking or jump that the opcode asks for.
void Z80A::Executer_Interruption_INT_MODE_0(unsigned short& code) {
    const int t = TS;
    switch (t) {
        case 0:
            if (UP) {
                M1 = 0;
                Fin_Cycle = 0;
                Interruption_Faite = 0;
                Placer_Adresse(PC);
            } else {
                TS = 1;
            }
            break;
        case 1: if (!UP) TS = 2; break;
        case 2:
            if (!UP) {
                IORQ = 0;
                TS = 3;
            }
            break;
        case 3:
            // Runs on both edges of this counter, so the value that counts is the one present on
            // the falling edge.
            Data_Latch[0] = Bus_D;
            if (!UP) {
                if (*WAIT == 0) Attente_En_Cours = 1;
                TS = 4;
            }
            break;
        case 4:
            if (UP) {
                IORQ = 1;
                M1 = 1;
                RFSH = 0;
            } else {
                MREQ = 0;
                TS = 5;
            }
            break;
        case 5:
            if (!UP) {
                MREQ = 1;
                RFSH = 1;
                TS = 6;
            }
            break;
        case 6:
            if (UP) {
                // The byte on the bus runs as an opcode fetched from PC - 1.
                Execution_En_Cours = 0;
                // Enters the engine at counter 3, the first value Charge_Internal_Value accepts
                // for an instruction in execution, as if the opcode had just been fetched.
                TS = 3;
                Opcode = Data_Latch[0];
                Prefixe = PREFIXE_AUCUN;
                const Instruction& e = Tables[0][Opcode];
                Instruction_En_Cours.Texte = e.Texte;
                Instruction_En_Cours.Longueur = e.Longueur;
                Instruction_En_Cours.Cycles_M = e.Cycles_M;
                Instruction_En_Cours.TStates = e.TStates;
                if (Mode_Test) {
                    G_CORE_Signaux_CPU[1] = e.Longueur;
                    G_CORE_Signaux_CPU[2] = e.TStates;
                }
                // Makes the address after a one-byte opcode equal to the interrupted one: with PC
                // = 0x4000 the opcode counts as read from 0x3FFF, and the next address is 0x4000
                // again.
                PC--;
                R = (R & 0x80) | ((R + 1) & 0x7F);
                // Q stays set only if Flag_Modif_F is set too; the flag is then cleared so that it
                // reflects the instruction about to run.
                Q &= Flag_Modif_F;
                Flag_Modif_F = 0;
                // The handler is chosen after Opcode and Prefixe are set, and its first step runs
                // on this same edge. Clearing INT_Pending afterwards sends the next edge to the
                // instruction instead of back here.
                Choisir_Handler();
                Executer_Instructions(code);
                INT_Pending = 0;
            }
            break;
        default: TS = 0; INT_Pending = 0; break;
    }
}

// End of an instruction or of a prefix byte: the next edge fetches; after a whole
// instruction the NMI and INT inputs are sampled.
__attribute__((noinline)) void Z80A::Fin_Instruction(bool& done) {
    Vers_Fetch();
    // Returning here keeps an interrupt from splitting a prefix from its opcode, and leaves done
    // unset so that a test run continues through the whole instruction.
    if (Prefixe != PREFIXE_AUCUN) return;
    done = true;
    if (BUSRQ != 0) {
        // NMI wins over INT and ignores IFF1. It clears only IFF1, so IFF2 still holds the earlier
        // enable state, which RETN restores on a Z80. An accepted INT clears both, so a line held
        // low cannot interrupt again until the program enables interrupts. A nonzero Flag_EI_DI
        // puts INT off past this boundary.
        if (NMI == 0) {
            NMI_Pending = 1;
            IFF1 = 0;
        } else if (*INT == 0 && IFF1 == 1 && Flag_EI_DI == 0) {
            INT_Pending = 1;
            IFF1 = IFF2 = 0;
        }
    }
    // Recorded whether or not the interrupt was accepted; this sample is what Lire_Registre
    // returns for Z80_INT_LINE.
    Ligne_INT = (*INT == 0);
}

// ---------------------------------------------------------------- registers

u32 Z80A::Lire_Registre(unsigned short number) {
    // The range test comes first because it also keeps the shift within the mask. A waiting write
    // is reported as it will land: 0x1234 written to A reads back as 0x34, and 0x0100 written to
    // IFF1 reads as 1, because any nonzero value sets the flip-flop.
    if (number <= Z80_IM && (Ecritures_Hote & (1u << number))) {
        // Written by the host, not yet at a boundary: what the register will hold.
        const u16 v = Valeurs_Hote[number];
        if (number == Z80_IFF1 || number == Z80_IFF2) return v != 0;
        return (number >= Z80_IX && number <= Z80_PC) ? v : (u32)(u8)v;
    }
    switch (number) {
        case Z80_A: return A;
        case Z80_F: return F;
        case Z80_B: return B;
        case Z80_C: return C;
        case Z80_D: return D;
        case Z80_E: return E;
        case Z80_H: return H;
        case Z80_L: return L;
        case Z80_A_: return A_;
        case Z80_F_: return F_;
        case Z80_B_: return B_;
        case Z80_C_: return C_;
        case Z80_D_: return D_;
        case Z80_E_: return E_;
        case Z80_H_: return H_;
        case Z80_L_: return L_;
        case Z80_I: return I;
        case Z80_R: return R;
        case Z80_IX: return IX;
        case Z80_IY: return IY;
        case Z80_SP: return SP;
        case Z80_PC: return PC;
        case Z80_IFF1: return (u32)IFF1 & 0xFFFF;
        case Z80_IFF2: return (u32)IFF2 & 0xFFFF;
        case Z80_IM: return IM;
        case Z80_INT_LINE: return (u32)Ligne_INT & 0xFFFF;
        default: return 0;
    }
}

// Returns false only for an interrupt mode above 2. A change in the middle of an instruction could
// corrupt what it is doing, so the value waits in its slot until a boundary. A second write to the
// same register before then replaces the first.
bool Z80A::Ecrire_Registre_Hote(unsigned short number, unsigned short value) {
    if (number > Z80_IM) return true;  // not a writable register: nothing happens
    if (number == Z80_IM && value > 2) return false;
    // The queue must be empty as well: otherwise an older waiting value could later overwrite this
    // newer one.
    if (A_Limite_Instruction() && Ecritures_Hote == 0) {
        Ecrire_Registre(number, value);
        if (number == Z80_PC) HALT = 1;  // a jump from outside leaves HALT
        return true;
    }
    Valeurs_Hote[number] = value;
    Ecritures_Hote |= 1u << number;
    return true;
}

// Applies the writes in register order, not in the order they came. The result is the same, since
// each register has one slot and no write affects another register.
void Z80A::Appliquer_Ecritures_Hote() {
    const u32 masque = Ecritures_Hote;
    if (masque == 0) return;
    Ecritures_Hote = 0;
    for (u16 n = 0; n <= Z80_IM; n++)
        if (masque & (1u << n)) Ecrire_Registre(n, Valeurs_Hote[n]);
    // Same rule as for a direct write: a new PC also wakes a halted CPU, even when the value
    // equals the old one.
    if (masque & (1u << Z80_PC)) HALT = 1;
}

void Z80A::Ecrire_Registre(unsigned short number, unsigned short value) {
    const u8 v = (u8)value;
    switch (number) {
        case Z80_A: A = v; break;
        case Z80_F: F = v; break;
        case Z80_B: B = v; break;
        case Z80_C: C = v; break;
        case Z80_D: D = v; break;
        case Z80_E: E = v; break;
        case Z80_H: H = v; break;
        case Z80_L: L = v; break;
        case Z80_A_: A_ = v; break;
        case Z80_F_: F_ = v; break;
        case Z80_B_: B_ = v; break;
        case Z80_C_: C_ = v; break;
        case Z80_D_: D_ = v; break;
        case Z80_E_: E_ = v; break;
        case Z80_H_: H_ = v; break;
        case Z80_L_: L_ = v; break;
        case Z80_I: I = v; break;
        case Z80_R: R = v; break;
        case Z80_IX: IX = value; break;
        case Z80_IY: IY = value; break;
        case Z80_SP: SP = value; break;
        case Z80_PC: PC = value; break;
        // Flip-flops: any nonzero value sets them.
        case Z80_IFF1: IFF1 = value != 0; break;
        case Z80_IFF2: IFF2 = value != 0; break;
        case Z80_IM:
            // Only the three modes the chip has; other values are refused.
            if (v <= 2) IM = v;
            break;
        default: break;
    }
}

// ---------------------------------------------------------------- state record

void Z80A::Sauve_Internal_Value(Z80_INTERNAL_DATA& r) {
    // Gives fields not assigned below, and any padding, a fixed value, so that equal states
    // produce equal records.
    std::memset(&r, 0, sizeof(r));
    r.M1 = M1; r.MREQ = MREQ; r.IORQ = IORQ; r.RD = RD; r.WR = WR; r.RFSH = RFSH; r.HALT = HALT; r.NMI = NMI;
    r.Broche_Libre_1 = Broche_Libre_1; r.BUSRQ = BUSRQ; r.Broche_Libre_2 = Broche_Libre_2;
    for (int i = 0; i < 16; i++) r.Bus_A[i] = Bus_A[i];
    r.Bus_D = Bus_D;
    r.Requete_Ecriture_Memoire = Requete_Ecriture_Memoire;
    r.A = A; r.B = B; r.D = D; r.H = H; r.C = C; r.E = E; r.L = L; r.F = F;
    r.A_ = A_; r.B_ = B_; r.D_ = D_; r.H_ = H_; r.C_ = C_; r.E_ = E_; r.L_ = L_; r.F_ = F_;
    r.I = I; r.R = R; r.IX = IX; r.IY = IY; r.SP = SP; r.PC = PC;
    r.IFF1 = IFF1; r.IFF2 = IFF2; r.IM = IM;
    r.Q = Q; r.Flag_Modif_F = Flag_Modif_F; r.MEMPTR = MEMPTR;
    r.Execution_En_Cours = (u8)Execution_En_Cours;
    r.Compteur_TState = (u8)Compteur_TState;
    r.Attente_En_Cours = Attente_En_Cours; r.Fin_Cycle = Fin_Cycle; r.Interruption_Faite = Interruption_Faite;
    r.Mot_Libre = Mot_Libre;
    r.Data_Latch[0] = Data_Latch[0]; r.Data_Latch[1] = Data_Latch[1];
    r.Work_Word[0] = Work_Word[0]; r.Work_Word[1] = Work_Word[1];
    r.Adresse_Latch = Adresse_Latch;
    r.Bus_Ack = Bus_Ack; r.NMI_Pending = NMI_Pending; r.INT_Pending = INT_Pending;
    r.Opcode = (u8)Opcode; r.Prefixe = Prefixe;
    r.Mode_Test = Mode_Test; r.OUT_Pendant_Wait = OUT_Pendant_Wait; r.Ligne_INT = Ligne_INT;
    r.Inst_TStates = Instruction_En_Cours.TStates;
    r.Inst_Longueur = Instruction_En_Cours.Longueur;
    r.Inst_Cycles_M = Instruction_En_Cours.Cycles_M;
    r.Ecritures_Hote = Ecritures_Hote;
    // Slots without a waiting write are stored as 0, so values left from writes already applied do
    // not reach the record.
    for (u16 n = 0; n <= Z80_IM; n++) r.Valeurs_Hote[n] = (Ecritures_Hote >> n) & 1 ? Valeurs_Hote[n] : 0;
}

// Restores the record. Pins and flags are stored as 0/1; values the engine cannot
// run from (mode above 2, unknown prefix state, a counter past the instruction's end)
// are brought back to a safe state. Test mode is never turned on by a record.
// Returns 1 when the record was taken as is, 0 when something had to be corrected.
int Z80A::Charge_Internal_Value(Z80_INTERNAL_DATA r) {
    int ok = 1;
    // Reduces any nonzero level to 1 and clears ok when the record held something other than 0 or
    // 1.
    auto pin = [&ok](i32 v) -> i32 {
        if (v != 0 && v != 1) ok = 0;
        return v != 0;
    };
    M1 = pin(r.M1); MREQ = pin(r.MREQ); IORQ = pin(r.IORQ); RD = pin(r.RD); WR = pin(r.WR); RFSH = pin(r.RFSH);
    HALT = pin(r.HALT); NMI = pin(r.NMI); Broche_Libre_1 = pin(r.Broche_Libre_1); BUSRQ = pin(r.BUSRQ);
    Broche_Libre_2 = pin(r.Broche_Libre_2);
    u16 adr = 0;
    for (int i = 0; i < 16; i++) {
        Bus_A[i] = pin(r.Bus_A[i]);
        // Rebuilds the address word from the pins, so Bus_A and Bus_Adresse cannot disagree. Pins
        // 0 and 15 high give 0x8001.
        adr |= (u16)(Bus_A[i] << i);
    }
    Bus_Adresse = adr;
    Bus_D = r.Bus_D;
    Requete_Ecriture_Memoire = pin(r.Requete_Ecriture_Memoire);
    A = r.A; B = r.B; D = r.D; H = r.H; C = r.C; E = r.E; L = r.L; F = r.F;
    A_ = r.A_; B_ = r.B_; D_ = r.D_; H_ = r.H_; C_ = r.C_; E_ = r.E_; L_ = r.L_; F_ = r.F_;
    I = r.I; R = r.R; IX = r.IX; IY = r.IY; SP = r.SP; PC = r.PC;
    IFF1 = pin(r.IFF1); IFF2 = pin(r.IFF2);
    IM = r.IM;
    // The mode has to be valid before the coherence test below, which uses it to find the length
    // of an interrupt sequence.
    if (IM > 2) {
        IM = 2;
        ok = 0;
    }
    Q = pin(r.Q); Flag_Modif_F = pin(r.Flag_Modif_F); MEMPTR = r.MEMPTR;
    Execution_En_Cours = pin(r.Execution_En_Cours);
    Compteur_TState = r.Compteur_TState;
    Attente_En_Cours = pin(r.Attente_En_Cours); Fin_Cycle = pin(r.Fin_Cycle);
    Interruption_Faite = pin(r.Interruption_Faite);
    Mot_Libre = r.Mot_Libre;
    Data_Latch[0] = r.Data_Latch[0]; Data_Latch[1] = r.Data_Latch[1];
    Work_Word[0] = r.Work_Word[0]; Work_Word[1] = r.Work_Word[1];
    Adresse_Latch = r.Adresse_Latch;
    Bus_Ack = pin(r.Bus_Ack); NMI_Pending = pin(r.NMI_Pending); INT_Pending = pin(r.INT_Pending);
    Opcode = r.Opcode;
    Prefixe = r.Prefixe;
    if (Prefixe > PREFIXE_FD) {
        Prefixe = PREFIXE_AUCUN;
        ok = 0;
    }
    if (r.Mode_Test != 0) ok = 0;
    Mode_Test = 0;
    OUT_Pendant_Wait = pin(r.OUT_Pendant_Wait);
    Ligne_INT = pin(r.Ligne_INT);
    Instruction_En_Cours.TStates = r.Inst_TStates;
    Instruction_En_Cours.Longueur = r.Inst_Longueur;
    Instruction_En_Cours.Cycles_M = r.Inst_Cycles_M;
    // The text is not recorded: take the base entry's, or keep the prefix's.
    if (Prefixe == PREFIXE_AUCUN) Instruction_En_Cours.Texte = Tables[0][Opcode].Texte;

    // Where the instruction stands must be one the engine can leave.
    bool coherent;
    if (NMI_Pending || INT_Pending) {
        // The last counter value each sequence handles: 10 for NMI, 18 for mode 2, 12 for mode 1,
        // 6 for mode 0. A mode 1 interrupt recorded at counter 15 is therefore rejected.
        const int fin = NMI_Pending ? 10 : (IM == 2 ? 18 : (IM == 1 ? 12 : 6));
        coherent = Compteur_TState <= fin;
    } else if (Execution_En_Cours) {
        // Counters 0-2 belong to the fetch, so execution lies between 3 and TStates - 1. A 4
        // T-state instruction can only stand at 3, while one of 11 can stand anywhere from 3 to
        // 10.
        coherent = Instruction_En_Cours.TStates >= 4 && Compteur_TState >= 3 &&
                   Compteur_TState < Instruction_En_Cours.TStates;
    } else {
        coherent = Compteur_TState <= 3;
    }
    if (!coherent) {
        // Restart cleanly with the fetch of the opcode at PC.
        ok = 0;
        NMI_Pending = INT_Pending = 0;
        Execution_En_Cours = 0;
        Compteur_TState = 0;
        Prefixe = PREFIXE_AUCUN;
        Attente_En_Cours = 0;
        // Releases the bus, so that no access begun in the rejected state stays half open.
        // Registers and PC keep the recorded values.
        MREQ = IORQ = RD = WR = RFSH = 1;
        Requete_Ecriture_Memoire = 0;
    }
    // The strobes are not part of the record, so none may survive from the state being replaced.
    Strobe_Lecture_Memoire = 0;
    Strobe_IO = 0;
    // The record replaces every register, the host's writes it kept waiting with them (an IM
    // above 2 is not one the host could have written).
    Ecritures_Hote = r.Ecritures_Hote & ((1u << (Z80_IM + 1)) - 1);
    // Appliquer_Ecritures_Hote would leave IM unchanged for such a value, but until then
    // Lire_Registre would report it as the coming mode. Dropping the bit avoids that.
    if ((Ecritures_Hote >> Z80_IM) & 1 && r.Valeurs_Hote[Z80_IM] > 2) {
        Ecritures_Hote &= ~(1u << Z80_IM);
        ok = 0;
    }
    for (u16 n = 0; n <= Z80_IM; n++) Valeurs_Hote[n] = r.Valeurs_Hote[n];
    // Handler and edge step are derived, not recorded, so they are chosen again once the prefix,
    // opcode and counter are final.
    Choisir_Handler();
    Choisir_Pas();
    return ok;
}

// Copies electrical levels, not meanings: MREQ reads true while idle and false during a memory
// access. CLK, WAIT and INT come from the gate array through the pointers set in the constructor.
void Z80A::Get_TState_Signal(Core_Signal& s) {
    s.Adresse = Bus_Adresse;
    s.Data = Bus_D;
    s.CLK = *CLK != 0;
    s.M1 = M1 != 0;
    s.MREQ = MREQ != 0;
    s.IORQ = IORQ != 0;
    s.RD = RD != 0;
    s.WR = WR != 0;
    s.RFSH = RFSH != 0;
    s.HALT = HALT != 0;
    s.Broche_Libre_2 = Broche_Libre_2 != 0;
    s.BUSRQ = BUSRQ != 0;
    s.WAIT = *WAIT != 0;
    s.INT = *INT != 0;
    s.NMI = NMI != 0;
    s.Attente = Attente_En_Cours != 0;
}

void Z80A::Lire_Info_Opcode(unsigned char table, unsigned char opcode, Instruction& out) {
    // An unknown table leaves out unchanged, so the caller must not assume it was filled.
    if (table > 6) return;
    const Instruction& e = Tables[table][opcode];
    out = e;
    // The entries of tables above 0 do not count the prefix fetch, which costs one machine cycle
    // and 4 T-states: an entry of 1 and 4 is reported as 2 and 8.
    if (table > 0) {
        out.Cycles_M = (u8)(e.Cycles_M + 1);
        out.TStates = (u8)(e.TStates + 4);
    }
}

// ---------------------------------------------------------------- test mode

void Z80A::Preparer_Mode_Test() {
    GA.Initialisation_Gate_Array();
    Initialisation_Z80A_Signaux();
    // The CPU stands at an instruction boundary now: the host's writes land.
    Appliquer_Ecritures_Hote();
    Mode_Test = 1;
    PC = 0;
    *CLK = 0;
    G_CORE_bOffset_Ecriture_Debug = 0;
    G_CORE_Signaux_CPU[0] = 0;
}

// Runs one whole instruction, prefixes included. The clock starts at 0, so the first toggle gives
// a rising edge. The loop ends when Fin_Instruction sets done or at the edge limit, and test mode
// is switched off in both cases.
void Z80A::Executer_Z80A_DEBUG_OPCODE(unsigned short& code) {
    Preparer_Mode_Test();
    bool done = false;
    // The longest instruction with its prefixes takes far fewer edges than this.
    for (int edge = 0; edge < 4096 && !done; edge++) {
        *CLK = *CLK ? 0 : 1;
        Executer_Z80A(code, done);
    }
    Mode_Test = 0;
}

// Runs the same test one clock edge per call. A nonzero start only prepares and returns 0, without
// touching signal or result. Each later call fills signal, and the one that completes the
// instruction also fills result, leaves test mode and returns 1.
int Z80A::Executer_Z80A_DEBUG_TSTATE(int start, Core_Signal& signal, Core_Opcode_Test& result, unsigned short& code) {
    if (start) {
        Preparer_Mode_Test();
        return 0;
    }
    bool done = false;
    *CLK = *CLK ? 0 : 1;
    Executer_Z80A(code, done);
    Get_TState_Signal(signal);
    if (!done) return 0;
    result.Avance_PC = G_CORE_Signaux_CPU[0];
    result.Longueur = G_CORE_Signaux_CPU[1];
    result.TStates = G_CORE_Signaux_CPU[2];
    Mode_Test = 0;
    return 1;
}

}  // namespace Core
