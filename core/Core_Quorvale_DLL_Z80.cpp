// Exported access to the Z80: registers, buses, test mode and the instruction lister.
#include <cstring>
#include <string>

#include "Core_Quorvale_DLL.h"
#include "video/Core_GateArray.h"
#include "z80/Core_z80.h"

namespace {

// Copies a text into a field, cut one character short when longer so that it stays terminated.
template <size_t N>
void Copier_Texte(char16_t (&champ)[N], const std::wstring& texte) {
    // A text of exactly N characters already counts as too long. With N = 8, seven characters are
    // copied whole and eight are cut to seven, so index n never goes past the last element and the
    // terminating zero has a place.
    const size_t n = texte.size() < N ? texte.size() : N - 1;
    for (size_t i = 0; i < n; i++) champ[i] = (char16_t)texte[i];
    champ[n] = 0;
}

}  // namespace

u32 Core_z80_Read_Register(u16 number) { return z80.Lire_Registre(number); }

// The register is written first and Ecritures_Hote tested after, since it is the write itself that
// may leave something waiting.
void Core_z80_Write_Register(u16 number, u16 value) {
    z80.Ecrire_Registre_Hote(number, value);
    // A write that waits for the instruction boundary is served by the tick chooser.
    if (z80.Ecritures_Hote) Core::Invalider_Tick();
}

void Core_z80_Read_Internal_Value(Core_Info_Reg_Z80* info) {
    if (info == nullptr) return;
    // All values come through Lire_Registre by register number, the same path as the
    // single-register export, and are narrowed to the width of their field.
    Core::Z80A& z = z80;
    info->A = (u8)z.Lire_Registre(Z80_A);
    info->B = (u8)z.Lire_Registre(Z80_B);
    info->D = (u8)z.Lire_Registre(Z80_D);
    info->H = (u8)z.Lire_Registre(Z80_H);
    info->C = (u8)z.Lire_Registre(Z80_C);
    info->E = (u8)z.Lire_Registre(Z80_E);
    info->L = (u8)z.Lire_Registre(Z80_L);
    info->F = (u8)z.Lire_Registre(Z80_F);
    info->A_ = (u8)z.Lire_Registre(Z80_A_);
    info->B_ = (u8)z.Lire_Registre(Z80_B_);
    info->D_ = (u8)z.Lire_Registre(Z80_D_);
    info->H_ = (u8)z.Lire_Registre(Z80_H_);
    info->C_ = (u8)z.Lire_Registre(Z80_C_);
    info->E_ = (u8)z.Lire_Registre(Z80_E_);
    info->L_ = (u8)z.Lire_Registre(Z80_L_);
    info->F_ = (u8)z.Lire_Registre(Z80_F_);
    info->I = (u8)z.Lire_Registre(Z80_I);
    info->R = (u8)z.Lire_Registre(Z80_R);
    info->IX = (u16)z.Lire_Registre(Z80_IX);
    info->IY = (u16)z.Lire_Registre(Z80_IY);
    info->SP = (u16)z.Lire_Registre(Z80_SP);
    info->PC = (u16)z.Lire_Registre(Z80_PC);
    info->IFF1 = (u8)z.Lire_Registre(Z80_IFF1);
    info->IFF2 = (u8)z.Lire_Registre(Z80_IFF2);
    info->IM = (u8)z.Lire_Registre(Z80_IM);
}

u16 Core_z80_Read_Address_Bus(void) {
    u16 a = 0;
    for (int i = 0; i < 16; i++) a |= (u16)((z80.Bus_A[i] != 0) << i);
    return a;
}

u8 Core_z80_Read_Data_Bus(void) { return z80.Bus_D; }

// A byte as the CPU sees it: through the Plus ASIC's map on the Plus.
static u8 Lire_Comme_CPU(u16 adresse) {
    return G_CORE_CRTC_TYPE == 3 ? GA.Lecture_memoire_ASIC(adresse, 0) : GA.Lecture_memoire(adresse);
}

void Core_Call_Watch_Set(const u16* addresses, u8 count, u8 follow_returns) {
    // The reader is installed before the addresses are handed over, so the watch has a way to read
    // memory from the moment it is defined.
    Core::Z80A::Lecture_Surveillance = Lire_Comme_CPU;
    Core::Surveillance_Definir(addresses, count, follow_returns);
}

u8 Core_Call_Watch_Read(Core_Call_Watch_Hit* hits, u8 capacity, u64* last_reset) {
    return Core::Surveillance_Lire(hits, capacity, last_reset);
}

// Takes the plain Gate Array read whatever the CRTC type, unlike Lire_Comme_CPU, which changes to
// the ASIC read for type 3.
u8 Core_z80_Read_Data_Value(u16 address) { return GA.Lecture_memoire(address); }

void Core_z80_Initialize(void) { z80.Initialisation_Z80A(); }

bool Core_z80_Interrupt_State(void) { return z80.Lire_Registre(Z80_INT_LINE) != 0; }

bool Core_z80_At_Instruction_Boundary(void) { return z80.A_Limite_Instruction(); }

void Core_z80_Instruction_Debug(const u8* sequence10) {
    if (sequence10 == nullptr) return;
    // The executor takes no sequence argument, so the bytes go through this global buffer, shared
    // with the T-state variant below. The caller must supply at least Z80_TEST_SEQUENCE_LENGTH
    // readable bytes.
    std::memcpy(G_CORE_BSequence_Instruction_Debug, sequence10, Z80_TEST_SEQUENCE_LENGTH);
    unsigned short code = 0;
    z80.Executer_Z80A_DEBUG_OPCODE(code);
}

bool Core_z80_Instruction_Debug_Tstate(u8 start, const u8* sequence10, Core_Signal* signal, Core_Opcode_Test* result) {
    // Only a call with a non-zero start loads a sequence. With start 0 the global buffer stays as
    // it is and sequence10 is ignored, so a test can be stepped over several calls.
    if (start != 0 && sequence10 != nullptr)
        std::memcpy(G_CORE_BSequence_Instruction_Debug, sequence10, Z80_TEST_SEQUENCE_LENGTH);
    // The executor takes references, so these locals stand in for a null signal or result, and
    // what it puts there is dropped on return.
    Core_Signal signal_local;
    Core_Opcode_Test result_local;
    unsigned short code = 0;
    return z80.Executer_Z80A_DEBUG_TSTATE(start, signal ? *signal : signal_local, result ? *result : result_local,
                                          code) != 0;
}

// Fills the mnemonic, length and timings only; the other fields of the record keep whatever the
// caller had in them.
void Core_z80_Info_Opcode(u8 table, u8 opcode, Core_Opcode_Text* record) {
    if (record == nullptr) return;
    std::memset(record->Mnemonique, 0, sizeof record->Mnemonique);
    Instruction e;
    std::memset(&e, 0, sizeof e);
    for (int i = 0; i < 16; i++) e.Texte[i] = u' ';
    z80.Lire_Info_Opcode(table, opcode, e);
    std::wstring texte;
    // Stops at the first zero or at the end of the array, so a text that fills Texte without a
    // terminator is still read within bounds.
    for (size_t i = 0; i < sizeof e.Texte / sizeof e.Texte[0] && e.Texte[i] != 0; i++) texte += (wchar_t)e.Texte[i];
    Copier_Texte(record->Mnemonique, texte);
    record->Longueur = e.Longueur;
    record->Cycles_M = e.Cycles_M;
    record->TStates = e.TStates;
}

// The bytes must reach the end of the instruction: after DD CB or FD CB, the fourth one is read
// here as well.
void Core_z80_Display_Instruction(u8 mode, u8* bytes, Core_Opcode_Text* record) {
    if (bytes == nullptr || record == nullptr) return;
    std::memset(record->Texte_Octets, 0, sizeof record->Texte_Octets);
    std::memset(record->Mnemonique, 0, sizeof record->Mnemonique);
    std::wstring hex, mnemonique;
    u8 longueur = 0;
    // Any mode other than 0 is passed on as 1.
    z80.Affichage_Instruction(mode == 0 ? 0 : 1, bytes, longueur, hex, mnemonique, record->Adresse, record->Mot,
                              record->Donnee, record->Octet);
    Copier_Texte(record->Texte_Octets, hex);
    Copier_Texte(record->Mnemonique, mnemonique);
    record->Longueur = longueur;

    // Timing of the whole instruction from the table its prefixes select.
    u8 table = 0, opcode = bytes[0];
    switch (bytes[0]) {
        case 0xCB: table = 2; opcode = bytes[1]; break;
        case 0xED: table = 1; opcode = bytes[1]; break;
        case 0xDD:
        case 0xFD:
            // In these doubly prefixed forms the displacement comes before the opcode, so DD CB 05
            // 46 looks up opcode 0x46 in table 5. A plain DD 21 looks up 0x21 in table 3.
            if (bytes[1] == 0xCB) {
                table = bytes[0] == 0xDD ? 5 : 6;
                opcode = bytes[3];
            } else {
                table = bytes[0] == 0xDD ? 3 : 4;
                opcode = bytes[1];
            }
            break;
        default: break;
    }
    // Only the timings are taken from this entry; the length and the mnemonic stay those the
    // lister returned.
    Core_Opcode_Text entree;
    Core_z80_Info_Opcode(table, opcode, &entree);
    record->Cycles_M = entree.Cycles_M;
    record->TStates = entree.TStates;
}
