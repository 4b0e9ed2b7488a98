// Machine-state globals of the core (internal: not exported).
#pragma once

#include <mutex>
#include <string>

#include "Core_Quorvale_DLL.h"

// ---- Configuration (fed by CORE_PARAM_IN) ----
extern u32 G_CORE_MODE_DEBUG;
extern u8 G_CORE_GA_MODEL;
extern u16 G_CORE_CURRENT_KEYBOARD_PC;
extern u32 G_CORE_JOYSTICK_ON;
extern u32 G_CORE_MAPPING_KEYBOARD;
extern u32 G_CORE_MAPPING_JOYSTICK;
extern u32 G_CORE_FRQ_ECRAN;
extern u8 G_CORE_CRTC_TYPE;
extern u8 G_CORE_CRTC_VERSION;
extern u8 G_CORE_TYPE_ECRAN;
extern u8 G_CORE_MODELE_CPC;
extern u8 G_CORE_MODELE_CPC_PAYS;
extern u8 G_CORE_CONSTRUCTEUR;
extern u8 G_CORE_EXTENDED_RAM;
extern u32 G_CORE_EXTENSION_PORT;
extern u8 G_CORE_ACTIVE_DRIVE;
extern u8 G_CORE_EXT_IMPRIMANTE;
extern u8 G_CORE_SORTIE_SON;
extern u8 G_CORE_MIX_SOUND;
extern u32 G_CORE_ID_EMULATOR;
extern u32 G_CORE_DRIVE_B;
// The models: 0 CPC 464, 1 CPC 664, 2 CPC 6128, 4 6128 Plus, 5 464 Plus, 6 GX4000; the host's
// other values run as a 6128.
inline bool Core_Modele_Valide(u8 modele) { return modele <= 6 && modele != 3; }
constexpr u8 CORE_MODELE_DEFAUT = 2;
// The Plus a cartridge makes of a classic model.
constexpr u8 CORE_MODELE_PLUS_CARTOUCHE = 4;
// The Plus models (6128 Plus, 464 Plus, GX4000) run the CRTC inside their ASIC, type 3, and no
// other; the classic models (464, 664, 6128) run types 0, 1, 2 and 4, never their firmware on 3.
inline bool Core_Modele_Plus(u8 modele) { return modele >= 4 && modele <= 6; }
inline bool Core_CRTC_Pour_Modele(u8 type, u8 modele) {
    return Core_Modele_Plus(modele) ? type == 3 : type <= 4 && type != 3;
}
// The classic CRTC type last given by the host (initialise calls, Core_Change_CRTC), 1 at
// first: what a classic model runs when it is given type 3, or becomes one through a snapshot
// that names no type while type 3 runs.
extern u8 G_CORE_CRTC_CLASSIQUE;
// The type the model runs when it is given `type`: the type itself when the pair is possible.
inline u8 Core_CRTC_Du_Modele(u8 type, u8 modele) {
    if (Core_CRTC_Pour_Modele(type, modele)) return type;
    return Core_Modele_Plus(modele) ? 3 : G_CORE_CRTC_CLASSIQUE;
}

// ---- Lifecycle ----
extern u32 G_CORE_HALT_REQUEST;
extern u32 G_CORE_HALT_ACTIVE;
extern u32 G_CORE_EXPORT_DATA_REQUEST;
extern u8* G_CORE_DATA_EXPORT;
extern u32 G_CORE_LENGTH_DATA_EXPORT;
extern u8 G_CORE_bTop_Affichage_GA;

// ---- Counters ----
extern u64 G_CORE_iCompteur_cycle_CPU;
extern u64 G_CORE_iCompteur_cycle_1Mhz;
extern u64 G_CORE_iCompteur_Interruption_GA;
extern u64 G_CORE_iCompteur_VBL;
extern u64 G_CORE_iCompteur_Periode_VBL;
extern u64 G_CORE_iCompteur_Periode_HBL;
extern u16 G_CORE_iCompteur_lignes_frame;

// ---- Memory image and ROM slots ----
extern u8 G_CORE_CPC_MEM[CORE_MEM_SIZE];
extern u32 G_EXT_ROM_LOADED[256];
extern u32 G_CORE_ROMDIS;
extern u8 G_PAGE_ASIC[16384];
extern u8 G_CARTRIDGE_BANK[32 * 16384];
using CARTRIDGE_INFO = Core_Cartridge_Info;
extern CARTRIDGE_INFO G_CARTRIDGE;
extern u8 G_IMAGE_MEMOIRE_64k[65536];

inline u8* Core_Mem_Lower_ROM() { return G_CORE_CPC_MEM + CORE_MEM_LOWER_ROM; }
inline u8* Core_Mem_Ext_RAM(unsigned bank) { return G_CORE_CPC_MEM + CORE_MEM_EXT_RAM + (bank & 63u) * 0x10000u; }
inline u8* Core_Mem_Upper_ROM(unsigned slot) { return G_CORE_CPC_MEM + CORE_MEM_UPPER_ROM + (slot & 255u) * 0x4000u; }

void Core_Initialize_RAM();
// G_CORE_ROMDIS := 1 when a slot 1-255 other than 7 holds a ROM, else 0.
void Core_Recalculer_ROMDIS();
void Core_Initialize_ASIC_PAGE();

// ---- Video and sound buffers ----
extern u32 G_CORE_iBuffer_VIDEO[CORE_VIDEO_WIDTH * CORE_VIDEO_HEIGHT];
extern u32 G_CORE_iBackbuffer_VIDEO_Core[CORE_VIDEO_WIDTH * CORE_VIDEO_HEIGHT];
extern u32* G_CORE_pBackbuffer_VIDEO;
extern u8 pBuffer_Data_Son_Voie_A[CORE_SOUND_RING_BYTES];
extern u8 pBuffer_Data_Son_Voie_B[CORE_SOUND_RING_BYTES];
extern u8 pBuffer_Data_Son_Voie_C[CORE_SOUND_RING_BYTES];
extern u8 pBuffer_Data_Son[CORE_SOUND_RING_BYTES];
extern u8 pBuffer_Data_Tape_son[CORE_TAPE_RING_BYTES];
extern u8* G_CORE_pBuffer_Data_Son_Canal[4];
extern u32 G_CORE_iPos_Voice[4];
extern u8* G_CORE_TAPE_pBuffer_Data_Son;
extern u32 G_CORE_TAPE_iPos_Voice;

// ---- Console queue and debug trace ----
#define CORE_CONSOLE_ENTRIES 5000
struct Core_Console_Entry {
    u8 Type;
    std::wstring Texte;
};
extern Core_Console_Entry G_CORE_CONSOLE[CORE_CONSOLE_ENTRIES];
extern u16 G_CORE_CONSOLE_MSG_EN_ATTENTE;
extern u8 G_CORE_CONSOLE_NEW_MSG;
extern u32 G_CORE_MODE_CONSOLE;
extern wchar_t G_MSG_CONSOLE[CORE_CONSOLE_ENTRIES];
extern std::mutex G_CONSOLE_LOCK_WRITE;
extern std::wstring G_CORE_CONSOLE_MSG;
extern std::wstring G_CORE_sInfo_DEBUG;
#define CORE_INFO_DEBUG_CHARS 300
extern wchar_t Info_Debug[CORE_INFO_DEBUG_CHARS];
void Core_Copier_Info_Debug();
