// Exported running counters and the debug step of the real machine.
#include <cstring>
#include <cwchar>

#include "Core_Quorvale_DLL.h"
#include "machine/Core_Globals.h"
#include "video/Core_GateArray.h"
#include "z80/Core_z80.h"

u64 Core_Get_Counter_1Mhz(void) { return G_CORE_iCompteur_cycle_1Mhz; }
u64 Core_Get_Counter_CPU(void) { return G_CORE_iCompteur_cycle_CPU / 2; }  // the counter counts clock edges
u64 Core_Get_Counter_Period_Interruption(void) { return G_CORE_iCompteur_Interruption_GA; }
u64 Core_Get_Counter_Period_VBL(void) { return G_CORE_iCompteur_Periode_VBL; }
u64 Core_Get_Counter_Period_HBL(void) { return G_CORE_iCompteur_Periode_HBL; }
u16 Core_Get_Counter_line_Per_Frame(void) { return G_CORE_iCompteur_lignes_frame; }
u64 Core_Get_Counter_Frame_Per_Second(void) { return G_CORE_iCompteur_VBL; }

namespace {

// A step gives up after this many master ticks without a completed instruction (a run of DD
// prefixes, HALT with interrupts off): the host is never held.
constexpr u32 TICKS_MAX_PAS = 1000000;
constexpr const wchar_t* TEXTE_NON_TERMINEE = L"INSTRUCTION NON TERMINEE APRES 1000000 TICKS\r\n";

// The up to 4 bytes of the instruction at PC as the CPU reads them now, address by address.
void Lire_Instruction(u16 pc, u8 (&octets)[4]) {
    for (int i = 0; i < 4; i++) {
        u16 location = 0;
        octets[i] = *GA.Adresse_Memoire((u16)(pc + i), location);
    }
}

}  // namespace

const wchar_t* Core_Execute_Emulation_Debug(u8* frame_ready, u16* opcode, Core_Debug_Step* step) {
    u8 trame_locale = 0;
    u16 code_local = 0;
    static Core_Debug_Step pas_local;
    u8& trame = frame_ready ? *frame_ready : trame_locale;
    u16& code = opcode ? *opcode : code_local;
    Core_Debug_Step& pas = step ? *step : pas_local;
    trame = 0;
    bool termine = false;
    // Registers written since the last step land before this instruction when the CPU stands
    // between two; otherwise after the instruction in progress ends.
    if (z80.A_Limite_Instruction()) z80.Appliquer_Ecritures_Hote();

    u8 octets[4];
    Lire_Instruction((u16)z80.Lire_Registre(Z80_PC), octets);
    Core_Opcode_Text liste;
    std::memset(&liste, 0, sizeof liste);
    liste.Adresse = (u16)z80.Lire_Registre(Z80_PC);
    Core_z80_Display_Instruction(1, octets, &liste);
    std::memcpy(pas.Instruction.Texte_Octets, liste.Texte_Octets, sizeof liste.Texte_Octets);
    std::memcpy(pas.Instruction.Mnemonique, liste.Mnemonique, sizeof liste.Mnemonique);
    pas.Instruction.Longueur = liste.Longueur;
    pas.Instruction.Cycles_M = liste.Cycles_M;
    pas.Instruction.TStates = liste.TStates;

    u32 n = 0;
    for (u32 tick = 0; tick < TICKS_MAX_PAS && !termine; tick++) {
        switch (G_CORE_CRTC_TYPE) {
            case 3: GA.Emulation_Gate_Array_ASIC(termine, code); break;
            case 4: GA.Emulation_Gate_Array_PRE_ASIC(termine, code); break;
            default: GA.Emulation_Gate_Array(termine, code); break;
        }
        if (n < CORE_DEBUG_STEP_SIGNALS) z80.Get_TState_Signal(pas.Signaux[n++]);
        if (G_CORE_bTop_Affichage_GA) trame = 1;
    }
    pas.Nombre = (u16)n;
    if (termine) z80.Appliquer_Ecritures_Hote();

    Core_Copier_Info_Debug();
    if (!termine) {
        // The notice first, then as much of the trace as still fits.
        const size_t lg = std::wcslen(TEXTE_NON_TERMINEE);
        std::wmemmove(Info_Debug + lg, Info_Debug, CORE_INFO_DEBUG_CHARS - 1 - lg);
        std::wmemcpy(Info_Debug, TEXTE_NON_TERMINEE, lg);
        Info_Debug[CORE_INFO_DEBUG_CHARS - 1] = 0;
    }
    return Info_Debug;
}
