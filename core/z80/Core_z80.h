// Z80 processor modelled at its pins, one clock edge per call.
#pragma once

#include <string>

#include "Core_Quorvale_DLL.h"

// Test-mode data: the instruction bytes, the bytes it writes, and its counters.
#define Z80_TEST_SEQUENCE_LENGTH 10
#define Z80_TEST_STORE_LENGTH 16
extern u8 G_CORE_BSequence_Instruction_Debug[Z80_TEST_SEQUENCE_LENGTH];
extern u8 G_CORE_BStockage_Ecriture_Debug[Z80_TEST_STORE_LENGTH];
extern u8 G_CORE_bOffset_Ecriture_Debug;
extern u8 G_CORE_Signaux_CPU[3];

// One opcode-table entry.
struct Instruction {
    char16_t Texte[18];
    u8 Longueur;
    u8 Cycles_M;
    u8 TStates;
};

// Register numbering of Lire_Registre / Ecrire_Registre.
enum Z80_REGISTER_INDEX : u16 {
    Z80_A = 0, Z80_F, Z80_B, Z80_C, Z80_D, Z80_E, Z80_H, Z80_L,
    Z80_A_, Z80_F_, Z80_B_, Z80_C_, Z80_D_, Z80_E_, Z80_H_, Z80_L_,
    Z80_I, Z80_R, Z80_IX, Z80_IY, Z80_SP, Z80_PC, Z80_IFF1, Z80_IFF2, Z80_IM, Z80_INT_LINE
};

// Complete CPU state, 300 bytes, little-endian.
#pragma pack(push, 1)
struct Z80_INTERNAL_DATA {
    i32 M1, MREQ, IORQ, RD, WR, RFSH, HALT, NMI, Broche_Libre_1, BUSRQ, Broche_Libre_2;  // 0
    i32 Bus_A[16];                                                                  // 44
    u8 Bus_D;                                                                       // 108
    u8 Reserve_1[3];                                                                // 109
    i32 Requete_Ecriture_Memoire;                                                   // 112
    u8 A, B, D, H, C, E, L, F;                                                      // 116
    u8 A_, B_, D_, H_, C_, E_, L_, F_;                                              // 124
    u8 I, R;                                                                        // 132
    u16 IX, IY, SP, PC;                                                             // 134
    u8 Reserve_2[2];                                                                // 142
    i32 IFF1, IFF2;                                                                 // 144
    u8 IM;                                                                          // 152
    u8 Reserve_3[3];                                                                // 153
    i32 Q, Flag_Modif_F;                                                            // 156
    u16 MEMPTR;                                                                     // 164
    u8 Execution_En_Cours;                                                          // 166
    u8 Compteur_TState;                                                             // 167
    i32 Attente_En_Cours, Fin_Cycle, Interruption_Faite, Mot_Libre;                 // 168
    u8 Data_Latch[2];                                                               // 184
    u8 Work_Word[2];                                                                // 186
    u16 Adresse_Latch;                                                              // 188
    u8 Reserve_4[2];                                                                // 190
    i32 Bus_Ack, NMI_Pending, INT_Pending;                                          // 192
    u8 Opcode;                                                                      // 204
    u8 Prefixe;                                                                     // 205
    u8 Reserve_5[2];                                                                // 206
    i32 Mode_Test, OUT_Pendant_Wait, Ligne_INT;                                     // 208
    u8 Inst_TStates, Inst_Longueur, Inst_Cycles_M;                                  // 220
    u8 Reserve_6;                                                                   // 223
    u32 Ecritures_Hote;                      // 224: host writes waiting for the boundary (bit n: register n)
    u16 Valeurs_Hote[Z80_IM + 1];            // 228: their values
    u8 Reserve_278[22];                                                             // 278
};
#pragma pack(pop)
static_assert(sizeof(Z80_INTERNAL_DATA) == 300, "Z80_INTERNAL_DATA is 300 bytes");
static_assert(offsetof(Z80_INTERNAL_DATA, Ecritures_Hote) == 224, "layout");
static_assert(offsetof(Z80_INTERNAL_DATA, Bus_D) == 108, "layout");
static_assert(offsetof(Z80_INTERNAL_DATA, A) == 116, "layout");
static_assert(offsetof(Z80_INTERNAL_DATA, IFF1) == 144, "layout");
static_assert(offsetof(Z80_INTERNAL_DATA, MEMPTR) == 164, "layout");
static_assert(offsetof(Z80_INTERNAL_DATA, Bus_Ack) == 192, "layout");
static_assert(offsetof(Z80_INTERNAL_DATA, Mode_Test) == 208, "layout");
static_assert(offsetof(Z80_INTERNAL_DATA, Inst_TStates) == 220, "layout");

#define Z80_INLINE inline __attribute__((always_inline))

namespace Core {

class Z80A;
typedef void (*Z80_Handler)(Z80A&);
// One clock edge of the CPU: the argument order is the tick body's, so that the call moves little.
typedef void (*Z80_Pas)(bool& done, Z80A& z, u16& code);

// Prefix states.
enum : u8 { PREFIXE_AUCUN = 0, PREFIXE_ED = 1, PREFIXE_DD = 2, PREFIXE_CB = 3, PREFIXE_FD = 4 };

// Flag bits of F.
enum : u8 { FLAG_C = 0x01, FLAG_N = 0x02, FLAG_P = 0x04, FLAG_X = 0x08, FLAG_H = 0x10, FLAG_Y = 0x20, FLAG_Z = 0x40, FLAG_S = 0x80 };

extern const u8 s_parity_table[256];
extern const i32 s_bits_adresse[256][8];

class Z80A {
public:
    // Control outputs, active low (0 = active).
    i32 M1, MREQ, IORQ, RD, WR, RFSH, HALT;
    i32* WAIT;       // Gate Array WAIT output, 1 = no wait
    i32* INT;        // Gate Array INT output, 0 = interrupt requested
    i32 NMI;
    i32 Broche_Libre_1;
    i32 Broche_Libre_2;
    i32* CLK;        // Gate Array CPU clock line: 1 rising edge, 0 falling edge
    i32 Bus_A[16];   // address lines A0-A15, one 0/1 value each
    u16 Bus_Adresse; // the same lines as one 16-bit value
    u8 Bus_D;        // data bus
    i32 Requete_Ecriture_Memoire;
    i32 Strobe_Lecture_Memoire;
    i32 Strobe_IO;
    // What every edge looks at first, side by side so that two words cover it: a wait state,
    // a pending NMI or INT, and the bus request input (1 = no request).
    union {
        struct {
            i32 Attente_En_Cours;
            i32 NMI_Pending;
            i32 INT_Pending;
            i32 BUSRQ;
        };
        u64 Mots_Alerte[2];
    };

    u8 A, B, D, H, C, E, L, F;
    u8 A_, B_, D_, H_, C_, E_, L_, F_;
    u8 I, R;
    u16 IX, IY, SP, PC;
    i32 IFF1, IFF2;
    u8 IM;

    i32 Flag_EI_DI;          // set by EI and DI, cleared at the next fetch
    i32 Q;                   // the previous instruction changed F
    i32 Flag_Modif_F;        // this instruction changed F
    u16 MEMPTR;
    i32 Execution_En_Cours;  // handler phase of the instruction
    i32 Compteur_TState;     // T-states of the instruction so far
    i32 Fin_Cycle;           // machine-cycle-end mark
    i32 Interruption_Faite;
    i32 Mot_Libre;
    u16 Adresse_Latch;
    u8 Data_Latch[2];        // low, high
    u8 Work_Word[2];         // low, high
    i32 Bus_Ack;
    i32 Opcode;
    struct {
        const char16_t* Texte;
        u8 Longueur, Cycles_M, TStates;
    } Instruction_En_Cours;
    i32 Mode_Test;
    i32 OUT_Pendant_Wait;
    u8 Prefixe;
    i32 Ligne_INT;
    Instruction Tables[7][256];
    i32 Front;                  // clock level of the edge in progress (1 rising)
    Z80_Handler Handler_Courant;  // handler of the instruction in progress
    // Steps of the next edge, [0] falling and [1] rising: the opcode fetch's, or those of the
    // instruction in progress (Pas_Instruction, picked with its handler) once it executes.
    const Z80_Pas* Pas_Courant;
    const Z80_Pas* Pas_Instruction;

    Z80A();
    ~Z80A() {}
    void Initialisation_Z80A_Signaux();
    void Initialisation_Z80A();
    void Initialiser() { Initialisation_Z80A(); }
    void Reset_Z80();
    inline void Executer_Z80A(unsigned short& code, bool& done);
    // One edge whose clock level the caller knows (1 rising, 0 falling).
    template <int FRONT>
    inline void Executer_Z80A_Front(unsigned short& code, bool& done);
    inline void Executer_Instructions(unsigned short& code);
    inline void Fin_Cycle_Machine(int advance);

    // Bus cycles.
    Z80_INLINE void Placer_Adresse(u16 a);
    template <int TSTATE, int FRONT>
    static void Pas_Fetch(bool& done, Z80A& z, u16& code);
    inline void Vers_TState_Fetch(i32 t);
    Z80_INLINE void Executer_Cycle_READ(u8 step, u8& dst, u16 address, u8 end_kind, u8 test_offset);
    Z80_INLINE void Executer_Cycle_WRITE(u8 step, u8 value, u16 address, u8 end_kind);
    Z80_INLINE void Executer_Cycle_IN(u8 step, u8& dst, u16 port, u8 end_kind);
    Z80_INLINE void Executer_Cycle_OUT(u8 step, u8 value, u16 port, u8 end_kind);
    inline void Executer_Cycle_INC_RR(u8 step, u8& high, u8& low);
    inline void Executer_Cycle_DEC_RR(u8 step, u8& high, u8& low);

    // Interrupt sequences.
    void Executer_Interruption_NMI();
    void Executer_Interruption_INT_MODE_0(unsigned short& code);
    void Executer_Interruption_INT_MODE_1();
    void Executer_Interruption_INT_MODE_2();

    // ALU.
    inline void Marquer_Q() { Q = 1; Flag_Modif_F = 1; }
    inline void Executer_Addition(u8& target, u8 value, int with_carry, int set_c, int set_pv, int set_h, int set_z,
                                  int set_s, int clear_n);
    inline void Executer_Soustraction(u8& target, u8 value, int with_borrow, int set_c, int compare);
    inline void Executer_AND_XOR_OR(u8 operation, u8& target, u8 value);
    inline void Flags_Rotation(u8 v, u8 carry);
    inline void Executer_RLC(u8& v);
    inline void Executer_RRC(u8& v);
    inline void Executer_RL(u8& v);
    inline void Executer_RR(u8& v);
    inline void Executer_SLA(u8& v);
    inline void Executer_SRA(u8& v);
    inline void Executer_SRL(u8& v);
    inline void Executer_SLL(u8& v);
    inline void Executer_Rotation(u8 op, u8& v);
    inline void Executer_BIT(u8 value, u8 mask);
    inline void Executer_ALU_A(u8 op, u8 v);  // op = bits 5-3 of an 8x opcode
    void Executer_DAA();

    // Register numbering, state record, test mode.
    u32 Lire_Registre(unsigned short number);
    void Ecrire_Registre(unsigned short number, unsigned short value);
    // Register writes of the host (debugger, scripts, debug server): they take effect at an
    // instruction boundary, at once when the CPU stands at one, else at the next one (served by
    // the tick chooser); until then reads give the value written. False when the value is out of
    // the register's range (IM above 2): nothing is stored.
    bool Ecrire_Registre_Hote(unsigned short number, unsigned short value);
    void Appliquer_Ecritures_Hote();
    // Between the end of an instruction and the first edge of the next fetch (or of an
    // interrupt acknowledge): PC is not yet on the bus.
    bool A_Limite_Instruction() const {
        return Compteur_TState == 0 && Execution_En_Cours == 0 && Prefixe == PREFIXE_AUCUN && Fin_Cycle == 1 &&
               Attente_En_Cours == 0;
    }
    u32 Ecritures_Hote;                 // bit n: register n waits for an instruction boundary
    u16 Valeurs_Hote[Z80_IM + 1];
    void Sauve_Internal_Value(Z80_INTERNAL_DATA& record);
    int Charge_Internal_Value(Z80_INTERNAL_DATA record);
    void Get_TState_Signal(Core_Signal& signal);
    void Executer_Z80A_DEBUG_OPCODE(unsigned short& code);
    int Executer_Z80A_DEBUG_TSTATE(int start, Core_Signal& signal, Core_Opcode_Test& result, unsigned short& code);
    void Lire_Info_Opcode(unsigned char table, unsigned char opcode, Instruction& out);
    void Preparer_Mode_Test();

    // Instruction lister: mnemonic with its operands, and the instruction's bytes as text.
    void Affichage_Opcode(u8* bytes, std::wstring& mnemonic, u8& length, u16 address);
    void Affichage_Instruction(int mode, u8* bytes, u8& length, std::wstring& hex, std::wstring& mnemonic,
                               u16 address, u16 word, u16 data, u8 byte);
    inline u8 Octet_Test(u32 index) const {
        return index < Z80_TEST_SEQUENCE_LENGTH ? G_CORE_BSequence_Instruction_Debug[index] : 0xFF;
    }

    // Register access helpers.
    inline u8* Reg8(u8 code);  // 0 B, 1 C, 2 D, 3 E, 4 H, 5 L, 7 A
    inline u16 Lire_RR(u8 code) const;  // 0 BC, 1 DE, 2 HL, 3 SP
    inline void Ecrire_RR(u8 code, u16 v);
    inline u16 HL() const { return (u16)(H << 8 | L); }
    inline u16 BC() const { return (u16)(B << 8 | C); }
    inline u16 DE() const { return (u16)(D << 8 | E); }
    inline bool Condition(u8 cc) const;
    inline void Fin_M1() {
        PC++;
        Fin_Cycle = 1;
        if (Mode_Test) G_CORE_Signaux_CPU[0]++;
    }
    inline u16 Index() const { return Prefixe == PREFIXE_FD ? IY : IX; }
    inline void Ecrire_Index(u16 v) {
        if (Prefixe == PREFIXE_FD) IY = v; else IX = v;
    }
    void Charger_Entree(u8 table, u8 opcode, bool whole);

    // Entry points watched (Core_Call_Watch_*, Core_z80_Watch.cpp): per page, how many watched
    // addresses and awaited returns it holds, looked at on each opcode fetch; a fetch in such a
    // page goes to Noter_Appel_Surveille.
    static u8 Pages_Surveillees[256];
    // Reads a byte as the CPU sees it, for the bytes HL points to at a hit (set by the machine).
    static u8 (*Lecture_Surveillance)(u16 adresse);
    void Noter_Appel_Surveille();

    // Handler tables (filled once).
    static Z80_Handler Table_Base[256];
    static Z80_Handler Table_CB[256];
    static Z80_Handler Table_ED[256];
    static Z80_Handler Table_DD[256];
    static Z80_Handler Table_Handlers[5][256];  // by prefix state
    static const Z80_Pas* Table_Pas[5][256];   // the edge steps of the same handlers
    static const Z80_Pas Pas_Fetch_TState[5][2];  // counter 0-3, and past them
    static const Z80_Pas Pas_Vide[2];
    static void Handler_Vide(Z80A&) {}
    // After a handler's step on a falling edge: the counter and the end of the instruction.
    Z80_INLINE void Apres_Pas(i32 avant, bool& done);
    void Fin_Instruction(bool& done);
    template <Z80_Handler HANDLER, int FRONT, bool CODE>
    static void Pas_Handler(bool& done, Z80A& z, u16& code);
    inline void Vers_Fetch();  // the next edge fetches an opcode, counter 0
    inline void Choisir_Pas();  // the steps of the state the counters stand in
    inline void Choisir_Handler();
    static void Construire_Tables_Handlers();
    static void Construire_Tables_Opcodes(Instruction tables[7][256]);

    // Unprefixed handlers.
    void Executer_Instruction_00();
    void Executer_Instruction_XX(unsigned short& code, unsigned char prefix);
    void I_LD_rr_nn();
    void I_LD_rrp_A();
    void I_INC_DEC_rr();
    void I_INC_DEC_r();
    void I_LD_r_n();
    void I_Accu();
    void I_EX_AF();
    void I_EXX();
    void I_EX_DE_HL();
    void I_ADD_HL_rr();
    void I_LD_A_rrp();
    void I_DJNZ();
    void I_JR();
    void I_LD_nn_HL();
    void I_LD_HL_nn();
    void I_LD_nn_A();
    void I_LD_A_nn();
    void I_INC_DEC_HLp();
    void I_LD_HLp_n();
    void I_LD_r_r();
    void I_LD_r_HLp();
    void I_LD_HLp_r();
    void Executer_Instruction_76();
    void I_ALU_r();
    void I_ALU_HLp();
    void I_ALU_n();
    void I_RET_cc();
    void I_RET();
    void I_POP();
    void I_PUSH();
    void I_JP();
    void I_CALL();
    void I_RST();
    void I_OUT_n_A();
    void I_IN_A_n();
    void I_EX_SP_HL();
    void I_JP_HL();
    void I_LD_SP_HL();
    void Executer_Instruction_F3();
    void Executer_Instruction_FB();
    void I_Prefixe();
    void I_NOP();
    // CB.
    void I_CB_Rot_r();
    void I_CB_Rot_HLp();
    void I_CB_BIT_r();
    void I_CB_BIT_HLp();
    void I_CB_RES_SET_r();
    // ED.
    void I_ED_Indefini();
    void I_ED_IN_r_C();
    void I_ED_OUT_C_r();
    void I_ED_SBC_ADC_HL();
    void I_ED_LD_nn_rr();
    void I_ED_LD_rr_nn();
    void I_ED_NEG();
    void I_ED_RETN();
    void I_ED_IM();
    void I_ED_LD_I_R_A();
    void I_ED_LD_A_I_R();
    void I_ED_RRD_RLD();
    void I_ED_LDI();
    void I_ED_CPI();
    void I_ED_INI();
    void I_ED_OUTI();
    // DD / FD.
    void I_DD_Base();
    void I_DD_ADD_IX_rr();
    void I_DD_LD_IX_nn();
    void I_DD_LD_nn_IX();
    void I_DD_LD_IX_nnp();
    void I_DD_INC_DEC_IX();
    void I_DD_INC_DEC_IXh();
    void I_DD_LD_IXh_n();
    void I_DD_INC_DEC_IXd();
    void I_DD_LD_IXd_n();
    void I_DD_LD_r_IXh();
    void I_DD_LD_r_IXd();
    void I_DD_LD_IXd_r();
    void I_DD_ALU_IXh();
    void I_DD_ALU_IXd();
    void I_DD_POP();
    void I_DD_PUSH();
    void I_DD_EX_SP_IX();
    void I_DD_JP_IX();
    void I_DD_LD_SP_IX();
    void Executer_Instruction_DD_FD_CB_XXXX();

private:
    u16* pCode;  // code argument of the current edge
};

// The list of watched entry points, and the latest entry of each (Core_Call_Watch_*); a reset
// of the processor ends the calls in progress.
void Surveillance_Definir(const u16* adresses, u8 nombre, u8 suivre);
void Surveillance_Reset();
u8 Surveillance_Lire(Core_Call_Watch_Hit* appels, u8 capacite, u64* dernier_reset);

}  // namespace Core

extern Core::Z80A z80;

#include "z80/Core_z80_Inline.h"
