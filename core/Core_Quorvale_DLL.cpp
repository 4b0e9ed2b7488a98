// Exported interface of the core and the machine state behind it.
#include "Core_Quorvale_DLL.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "disc/Core_Disk_Extract_Data.h"
#include "disc/Core_FDC.h"
#include "disc/Core_Format_File.h"
#include "disc/Core_Format_File_HFE.h"
#include "disc/Core_Format_File_IPF.h"
#include "io/Core_Keyboard.h"
#include "io/Core_PPI.h"
#include "io/Core_PSG.h"
#include "machine/Core_Fonction.h"
#include "machine/Core_Globals.h"
#include "tape/Core_Tape_Extract_Data.h"
#include "video/Core_CRTC.h"
#include "video/Core_CTM644.h"
#include "video/Core_GateArray.h"
#include "z80/Core_z80.h"

// ---- Configuration ----
u32 G_CORE_MODE_DEBUG;
u8 G_CORE_GA_MODEL;
u16 G_CORE_CURRENT_KEYBOARD_PC;
u32 G_CORE_JOYSTICK_ON;
u32 G_CORE_MAPPING_KEYBOARD;
u32 G_CORE_MAPPING_JOYSTICK;
u32 G_CORE_FRQ_ECRAN;
u8 G_CORE_CRTC_TYPE;
// Last classic type requested. It starts at 1 so that a classic type is available even if only
// Plus types are ever configured.
u8 G_CORE_CRTC_CLASSIQUE = 1;
u8 G_CORE_CRTC_VERSION;
u8 G_CORE_TYPE_ECRAN;
u8 G_CORE_MODELE_CPC;
u8 G_CORE_MODELE_CPC_PAYS;
u8 G_CORE_CONSTRUCTEUR;
u8 G_CORE_EXTENDED_RAM;
u32 G_CORE_EXTENSION_PORT;
u8 G_CORE_ACTIVE_DRIVE;
u8 G_CORE_EXT_IMPRIMANTE;
u8 G_CORE_SORTIE_SON;
u8 G_CORE_MIX_SOUND;
u32 G_CORE_ID_EMULATOR;
u32 G_CORE_DRIVE_B;

// ---- Lifecycle ----
u32 G_CORE_HALT_REQUEST;
// Kept apart from the request: Core_Pause_Emulation raises the request, while this flag is what
// stops Execution_Rare and is also the value it returns.
u32 G_CORE_HALT_ACTIVE;
u32 G_CORE_EXPORT_DATA_REQUEST;
u8* G_CORE_DATA_EXPORT;
u32 G_CORE_LENGTH_DATA_EXPORT;
u8 G_CORE_bTop_Affichage_GA;

// ---- Counters ----
u64 G_CORE_iCompteur_cycle_CPU;
u64 G_CORE_iCompteur_cycle_1Mhz;
u64 G_CORE_iCompteur_Interruption_GA;
u64 G_CORE_iCompteur_VBL;
u64 G_CORE_iCompteur_Periode_VBL;
u64 G_CORE_iCompteur_Periode_HBL;
u16 G_CORE_iCompteur_lignes_frame;

// ---- Memory ----
alignas(64) u8 G_CORE_CPC_MEM[CORE_MEM_SIZE];
u32 G_EXT_ROM_LOADED[256];
// Set to 1 when an expansion ROM is loaded; slot 7 does not count towards it.
u32 G_CORE_ROMDIS;
u8 G_PAGE_ASIC[16384];
u8 G_CARTRIDGE_BANK[32 * 16384];
CARTRIDGE_INFO G_CARTRIDGE;
u8 G_IMAGE_MEMOIRE_64k[65536];

// ---- Video and sound ----
alignas(64) u32 G_CORE_iBuffer_VIDEO[CORE_VIDEO_WIDTH * CORE_VIDEO_HEIGHT];
alignas(64) u32 G_CORE_iBackbuffer_VIDEO_Core[CORE_VIDEO_WIDTH * CORE_VIDEO_HEIGHT];
u32* G_CORE_pBackbuffer_VIDEO = G_CORE_iBackbuffer_VIDEO_Core;
u8 pBuffer_Data_Son_Voie_A[CORE_SOUND_RING_BYTES];
u8 pBuffer_Data_Son_Voie_B[CORE_SOUND_RING_BYTES];
u8 pBuffer_Data_Son_Voie_C[CORE_SOUND_RING_BYTES];
u8 pBuffer_Data_Son[CORE_SOUND_RING_BYTES];
u8 pBuffer_Data_Tape_son[CORE_TAPE_RING_BYTES];
// These stay null until Core_Initialize_General_Data binds them.
u8* G_CORE_pBuffer_Data_Son_Canal[4];
u32 G_CORE_iPos_Voice[4];
u8* G_CORE_TAPE_pBuffer_Data_Son;
u32 G_CORE_TAPE_iPos_Voice;

// ---- Console queue and debug trace ----
Core_Console_Entry G_CORE_CONSOLE[CORE_CONSOLE_ENTRIES];
// Number of waiting messages. They fill the queue from entry 0, the oldest, so this is also the
// length of the used part.
u16 G_CORE_CONSOLE_MSG_EN_ATTENTE;
u8 G_CORE_CONSOLE_NEW_MSG;
u32 G_CORE_MODE_CONSOLE;
// Holds the text last handed to the host. Core_Read_Console_Message returns this same buffer on
// each call, so the host must copy what it wants to keep.
wchar_t G_MSG_CONSOLE[CORE_CONSOLE_ENTRIES];
std::mutex G_CONSOLE_LOCK_WRITE;
std::wstring G_CORE_CONSOLE_MSG;
std::wstring G_CORE_sInfo_DEBUG;
wchar_t Info_Debug[CORE_INFO_DEBUG_CHARS];

// ---- The chips, built here in one defined order: constructors bind pins across objects ----
Core::Z80A z80;
Core::GateArray GA;
Core::CRTC_6845 CRTC;
Core::CTM_644 CTM;
Core::PPI_8255A PPI;
Core::AY38912 PSG;
Core::FDC_PD765 FDC;
Core::TAPE_FILE Tape;
Core::FORMAT_FILE_CORE File;
Core::FORMAT_FILE_HFE File_HFE;
Core::IPF_CAPSFile File_IPF;
Core::DSK_FILE DSK;
Core::FONCTION_CORE Fct;

// ======================================================================
// Lifecycle and configuration
// ======================================================================

// The CRTC types of the classic models.
static bool Classique(u8 type) { return type <= 4 && type != 3; }

// Copies the host's settings into the globals the chips read, correcting the model, the CRTC type
// and the RAM size on the way. A null block changes nothing. No chip is reset here, so this can
// run apart from a full initialisation.
void Core_Initialize_General_Data(const CORE_PARAM_IN* p) {
    if (p == nullptr) return;
    // Flags are stored as 0 or 1: the chips test them with == 1.
    G_CORE_MODE_DEBUG = p->MODE_DEBUG != 0;
    G_CORE_GA_MODEL = p->GA_MODEL;
    G_CORE_CURRENT_KEYBOARD_PC = p->CURRENT_KEYBOARD_PC;
    G_CORE_JOYSTICK_ON = p->JOYSTICK_ON;
    G_CORE_MAPPING_KEYBOARD = p->MAPPING_KEYBOARD != 0;
    G_CORE_MAPPING_JOYSTICK = p->MAPPING_JOYSTICK;
    G_CORE_FRQ_ECRAN = p->FRQ_ECRAN != 0;
    // A model the core does not know runs as a 6128, as a snapshot could not name it. A pair
    // the machine cannot have runs the model's own CRTC; a classic type given with a Plus model
    // is kept for when a snapshot makes the machine a classic one.
    const u8 modele = Core_Modele_Valide(p->MODELE_CPC) ? p->MODELE_CPC : CORE_MODELE_DEFAUT;
    // Tests the type the host asked for, not the corrected one, so a classic choice is remembered
    // even if the model refuses it.
    if (Classique(p->CRTC_TYPE)) G_CORE_CRTC_CLASSIQUE = p->CRTC_TYPE;
    G_CORE_CRTC_TYPE = Core_CRTC_Du_Modele(p->CRTC_TYPE, modele);
    // The tick function is cached in G_Tick_Suivant, so a change of CRTC type must drop that
    // choice.
    Core::Invalider_Tick();
    G_CORE_CRTC_VERSION = p->CRTC_VERSION;
    G_CORE_TYPE_ECRAN = p->TYPE_ECRAN;
    // Comes after the new screen type is stored, as in Core_Change_Type_Screen.
    GA.Choisir_Palette();
    G_CORE_MODELE_CPC = modele;
    G_CORE_MODELE_CPC_PAYS = p->MODELE_CPC_PAYS;
    G_CORE_CONSTRUCTEUR = p->CONSTRUCTEUR;
    // At most 64 banks: the memory image holds no more.
    G_CORE_EXTENDED_RAM = p->EXTENDED_RAM <= CORE_EXTENDED_RAM_MAX ? p->EXTENDED_RAM : CORE_EXTENDED_RAM_MAX;
    G_CORE_EXTENSION_PORT = p->EXTENSION_PORT != 0;
    G_CORE_ACTIVE_DRIVE = p->ACTIVE_DRIVE;
    G_CORE_EXT_IMPRIMANTE = p->EXT_IMPRIMANTE != 0;
    G_CORE_SORTIE_SON = p->SORTIE_SON;
    G_CORE_MIX_SOUND = p->MIX_SOUND;
    G_CORE_ID_EMULATOR = p->ID_EMULATOR != 0;
    G_CORE_DRIVE_B = p->DRIVE_B != 0;

    // Channels 0 to 2 are voices A to C and 3 is pBuffer_Data_Son, the same order that
    // Core_Get_Param_OUT gives the host.
    G_CORE_pBuffer_Data_Son_Canal[0] = pBuffer_Data_Son_Voie_A;
    G_CORE_pBuffer_Data_Son_Canal[1] = pBuffer_Data_Son_Voie_B;
    G_CORE_pBuffer_Data_Son_Canal[2] = pBuffer_Data_Son_Voie_C;
    G_CORE_pBuffer_Data_Son_Canal[3] = pBuffer_Data_Son;
    G_CORE_TAPE_pBuffer_Data_Son = pBuffer_Data_Tape_son;

    if (G_CORE_CRTC_TYPE == 3) GA.Affichage_Moniteur();
}

// Returns the values in force, not those requested: the model, CRTC type and RAM size may differ
// from what the host passed in. A null block is ignored.
void Core_Read_General_Data(CORE_PARAM_IN* p) {
    if (p == nullptr) return;
    p->MODE_DEBUG = G_CORE_MODE_DEBUG != 0;
    p->GA_MODEL = G_CORE_GA_MODEL;
    p->CURRENT_KEYBOARD_PC = G_CORE_CURRENT_KEYBOARD_PC;
    // The global is 32 bits wide but the host's field takes a byte, hence the cast.
    p->JOYSTICK_ON = (u8)G_CORE_JOYSTICK_ON;
    p->MAPPING_KEYBOARD = G_CORE_MAPPING_KEYBOARD != 0;
    p->MAPPING_JOYSTICK = (u8)G_CORE_MAPPING_JOYSTICK;
    p->FRQ_ECRAN = G_CORE_FRQ_ECRAN != 0;
    p->CRTC_TYPE = G_CORE_CRTC_TYPE;
    p->CRTC_VERSION = G_CORE_CRTC_VERSION;
    p->TYPE_ECRAN = G_CORE_TYPE_ECRAN;
    p->MODELE_CPC = G_CORE_MODELE_CPC;
    p->MODELE_CPC_PAYS = G_CORE_MODELE_CPC_PAYS;
    p->CONSTRUCTEUR = G_CORE_CONSTRUCTEUR;
    p->EXTENDED_RAM = G_CORE_EXTENDED_RAM;
    p->EXTENSION_PORT = G_CORE_EXTENSION_PORT != 0;
    p->ACTIVE_DRIVE = G_CORE_ACTIVE_DRIVE;
    p->EXT_IMPRIMANTE = G_CORE_EXT_IMPRIMANTE != 0;
    p->SORTIE_SON = G_CORE_SORTIE_SON;
    p->MIX_SOUND = G_CORE_MIX_SOUND;
    p->ID_EMULATOR = G_CORE_ID_EMULATOR != 0;
    p->DRIVE_B = G_CORE_DRIVE_B != 0;
}

// Hands the host pointers into the core's own static storage, so the host must not free them.
// Sound positions and the new-message flag are live addresses, while lengths and ROM flags are
// copies taken now.
void Core_Get_Param_OUT(CORE_PARAM_OUT* o) {
    if (o == nullptr) return;
    o->pBuffer_VIDEO = G_CORE_iBuffer_VIDEO;
    o->Length_Buffer_VIDEO = CORE_VIDEO_BYTES;
    o->pBuffer_Data_Son[0] = pBuffer_Data_Son_Voie_A;
    o->pBuffer_Data_Son[1] = pBuffer_Data_Son_Voie_B;
    o->pBuffer_Data_Son[2] = pBuffer_Data_Son_Voie_C;
    o->pBuffer_Data_Son[3] = pBuffer_Data_Son;
    o->Length_Buffer_Data_Son = CORE_SOUND_RING_BYTES;
    o->pBuffer_Data_Tape_Son = pBuffer_Data_Tape_son;
    o->Length_Buffer_Data_Tape_Son = CORE_TAPE_RING_BYTES;
    for (int i = 0; i < 4; i++) o->pPos_Voice[i] = &G_CORE_iPos_Voice[i];
    o->pPos_Voice_Tape = &G_CORE_TAPE_iPos_Voice;
    o->pBackbuffer_VIDEO = G_CORE_pBackbuffer_VIDEO;
    o->pCPC_MEM = G_CORE_CPC_MEM;
    for (unsigned i = 0; i < 64; i++) o->pExtended_RAM[i] = Core_Mem_Ext_RAM(i);
    o->pLower_ROM = Core_Mem_Lower_ROM();
    for (unsigned i = 0; i < 256; i++) {
        o->pUpper_ROM[i] = Core_Mem_Upper_ROM(i);
        // A copy, not a pointer: after loading or unloading a ROM the host must call again to see
        // the change.
        o->Upper_ROM_Loaded[i] = (u16)G_EXT_ROM_LOADED[i];
    }
    o->pConsole_New_Msg = &G_CORE_CONSOLE_NEW_MSG;
    // Valid only until G_CORE_CONSOLE_MSG is next modified, since the string may then move its
    // storage.
    o->pConsole_Msg = G_CORE_CONSOLE_MSG.c_str();
    o->Version = CORE_VERSION;
}

// Full start-up: settings first, then memory, the host's pointers, empty ROM slots, silent sound
// rings and finally a hard reset. The order matters because the reset picks its RAM pattern from
// the CRTC type stored by the first step.
void Core_Initialize_Emulator(const CORE_PARAM_IN* param_in, CORE_PARAM_OUT* param_out) {
    CORE_PARAM_IN copie;
    if (param_in != nullptr) {
        std::memcpy(&copie, param_in, sizeof copie);
    } else {
        // Without settings, an all-zero block goes through the same checks as a real one: flags
        // off and CRTC type 0 requested.
        std::memset(&copie, 0, sizeof copie);
    }
    Core_Initialize_General_Data(&copie);
    Fct.Initialiser_Bloc_Memoire();
    Core_Get_Param_OUT(param_out);
    // Fills unloaded expansion slots with 0xFF, the value Core_Unload_EXT_ROM also leaves, and
    // skips those flagged as loaded. Slot 0 is left out because Core_Load_ROM and Core_Unload_ROM
    // manage it.
    for (unsigned slot = 1; slot < 256; slot++)
        if (G_EXT_ROM_LOADED[slot] == 0) std::memset(Core_Mem_Upper_ROM(slot), 0xFF, CORE_ROM_SIZE);
    std::memset(pBuffer_Data_Son, 0, sizeof pBuffer_Data_Son);
    std::memset(pBuffer_Data_Son_Voie_A, 0, sizeof pBuffer_Data_Son_Voie_A);
    std::memset(pBuffer_Data_Son_Voie_B, 0, sizeof pBuffer_Data_Son_Voie_B);
    std::memset(pBuffer_Data_Son_Voie_C, 0, sizeof pBuffer_Data_Son_Voie_C);
    std::memset(pBuffer_Data_Tape_son, 0, sizeof pBuffer_Data_Tape_son);
    Core_Hard_Reset();
}

// Restarts the machine with its configuration and ROM images kept. RAM contents are lost, the
// pause flags and frame counters are cleared, and then each chip is initialised.
void Core_Hard_Reset(void) {
    G_CORE_iCompteur_lignes_frame = 0;
    G_CORE_CONSOLE_MSG_EN_ATTENTE = 0;
    G_CORE_iCompteur_Periode_HBL = 0;
    G_CORE_iCompteur_VBL = 0;
    G_CORE_iCompteur_Periode_VBL = 0;
    G_CORE_HALT_REQUEST = 0;
    G_CORE_HALT_ACTIVE = 0;
    // Reads G_CORE_CRTC_TYPE, so the type must be settled before the reset.
    Core_Initialize_RAM();
    Core_Initialize_ASIC_PAGE();
    Core_Initialize_keyboard();
    CTM.Initialisation_CTM644();
    // Also zeroes the CPU, 1 MHz and interrupt counters, which is why they are absent from the
    // list above.
    GA.Initialisation_Gate_Array();
    CRTC.Initialisation_CRTC();
    z80.Initialisation_Z80A();
    PSG.Initialisation_PSG();
    PPI.Initialiser_PPI();
    FDC.Initialiser_FDC_765();
    Fct.Initialiser_Console();
}

// Resets the processor, keyboard, console and frame counters only. RAM, the ASIC page, the other
// chips and the pause flags stay as they are, unlike in a hard reset.
void Core_Soft_Reset(void) {
    G_CORE_iCompteur_Periode_HBL = 0;
    G_CORE_iCompteur_lignes_frame = 0;
    G_CORE_iCompteur_VBL = 0;
    G_CORE_iCompteur_Periode_VBL = 0;
    Core_Initialize_keyboard();
    G_CORE_CONSOLE_MSG_EN_ATTENTE = 0;
    Fct.Initialiser_Console();
    z80.Reset_Z80();
}

// Paused, or a host that passes no variable for the instruction flag or the opcode.
__attribute__((noinline, cold)) static int Execution_Rare(bool* instruction_done, u8* frame_ready, u16* opcode) {
    // While paused no tick runs and the host's variables are left untouched; the non-zero return
    // value tells it so.
    if (G_CORE_HALT_ACTIVE) return (int)G_CORE_HALT_ACTIVE;
    bool done_local = false;
    u16 code_local = 0;
    u8 trame_local = 0;
    Core_Tick_Machine(instruction_done ? *instruction_done : done_local, opcode ? *opcode : code_local,
                      frame_ready ? frame_ready : &trame_local);
    return 0;
}

// True when any of the three is null, in one test: p - 1 lands in the upper half of the address
// space only for null, user-space variables lying in the lower half. A pointer up there would
// only take the rare path, which tests each one.
static inline bool Sortie_Absente(const void* a, const void* b, const void* c) {
    const uintptr_t un = 1;
    // A null gives 0 - 1, all bits set, while 0x1000 gives 0xFFF with the top bit clear. The OR
    // keeps a top bit set by any of the three, and the signed comparison tests it once.
    return (intptr_t)(((uintptr_t)a - un) | ((uintptr_t)b - un) | ((uintptr_t)c - un)) < 0;
}

// The tick body writes the frame flag and returns 0: the call below is a jump. A type change, a
// request or the pause puts Tick_Choix in G_Tick_Suivant; a paused core returns there.
int Core_Execute_Emulation(bool* instruction_done, u8* frame_ready, u16* opcode) {
    // The hint keeps the normal path straight, as this runs for every master tick, sixteen times
    // per emulated microsecond.
    if (__builtin_expect(Sortie_Absente(instruction_done, opcode, frame_ready), 0))
        return Execution_Rare(instruction_done, frame_ready, opcode);
    return Core::G_Tick_Suivant(*instruction_done, frame_ready, *opcode);
}

// Pausing only raises a request, which the tick selection has to take up; resuming clears the
// active flag at once.
void Core_Pause_Emulation(u8 on) {
    if (on)
        G_CORE_HALT_REQUEST = 1;
    else
        G_CORE_HALT_ACTIVE = 0;
    // Without this the cached tick function would go on running and not look at the flags.
    Core::Invalider_Tick();
}

void Core_Mapping_Joystick(u8 value) { G_CORE_MAPPING_JOYSTICK = value; }
// Reduced to 0 or 1, whereas the two joystick setters keep the byte as given.
void Core_Mapping_Keyboard(u8 value) { G_CORE_MAPPING_KEYBOARD = value != 0; }
void Core_Set_State_Joystick(u8 value) { G_CORE_JOYSTICK_ON = value; }

void Core_Change_CRTC(u8 type, u8 version) {
    // A type the current model cannot have is refused silently, with type and version both
    // unchanged.
    if (!Core_CRTC_Pour_Modele(type, G_CORE_MODELE_CPC)) return;
    if (Classique(type)) G_CORE_CRTC_CLASSIQUE = type;
    G_CORE_CRTC_TYPE = type;
    G_CORE_CRTC_VERSION = version;
    // Both invalidations follow the store, so that whatever is chosen next is based on the new
    // type.
    CRTC.Invalider_Rapide();
    Core::Invalider_Tick();
}

void Core_Change_Type_Screen(u8 value) {
    G_CORE_TYPE_ECRAN = value;
    GA.Choisir_Palette();
    if (G_CORE_CRTC_TYPE == 3) GA.Affichage_Moniteur();
}

void Core_Console_Extended_Info_Debug(u8 value) { G_CORE_MODE_DEBUG = value != 0; }

// ======================================================================
// Memory image and ROM slots
// ======================================================================

void Core_Initialize_RAM() {
    // Type 4 shares the power-on pattern of type 3 here, even though Classique accepts it as a
    // classic type.
    if (G_CORE_CRTC_TYPE == 3 || G_CORE_CRTC_TYPE == 4) {
        // Plus machines: runs of 4 bytes, AA first, in base RAM and every bank.
        for (u32 i = 0; i < 0x10000; i++) G_CORE_CPC_MEM[i] = (i & 4) ? 0x55 : 0xAA;
        // Base RAM serves as the master copy, so it must be filled before this loop. All 64 banks
        // are written whatever the configured RAM size.
        for (unsigned b = 0; b < 64; b++) std::memcpy(Core_Mem_Ext_RAM(b), G_CORE_CPC_MEM, 0x10000);
    } else {
        // Classic machines: runs of 8 bytes, FF first in base RAM, 00 first in the banks.
        for (u32 i = 0; i < 0x10000; i++) G_CORE_CPC_MEM[i] = (i & 8) ? 0x00 : 0xFF;
        u8* bank0 = Core_Mem_Ext_RAM(0);
        // The reverse of base RAM: addresses 0-7 hold 00 here and FF there.
        for (u32 i = 0; i < 0x10000; i++) bank0[i] = (i & 8) ? 0xFF : 0x00;
        // Starts at 1 because bank 0 is the source, and memcpy must not be given overlapping
        // blocks.
        for (unsigned b = 1; b < 64; b++) std::memcpy(Core_Mem_Ext_RAM(b), bank0, 0x10000);
    }
}

void Core_Initialize_ASIC_PAGE() {
    std::memset(G_PAGE_ASIC, 0, sizeof G_PAGE_ASIC);
    // The one byte of the page that does not start at zero, so it has to be written after the
    // clear.
    G_PAGE_ASIC[0x2805] = 0x21;
}

// A null pointer leaves the matching image as it was. Each non-null buffer must hold at least
// CORE_ROM_SIZE bytes, since no length is passed.
void Core_Load_ROM(const u8* lower_rom, const u8* basic_rom) {
    if (lower_rom) std::memcpy(Core_Mem_Lower_ROM(), lower_rom, CORE_ROM_SIZE);
    if (basic_rom) std::memcpy(Core_Mem_Upper_ROM(0), basic_rom, CORE_ROM_SIZE);
    G_EXT_ROM_LOADED[0] = 1;
}

void Core_Unload_ROM(void) {
    // 0xFF is also what empty expansion slots contain, so a missing ROM reads the same everywhere.
    std::memset(Core_Mem_Lower_ROM(), 0xFF, CORE_ROM_SIZE);
    std::memset(Core_Mem_Upper_ROM(0), 0xFF, CORE_ROM_SIZE);
    G_EXT_ROM_LOADED[0] = 0;
}

// The u8 slot number covers exactly the 256 slots, so it needs no check. The buffer must hold
// CORE_ROM_SIZE bytes.
void Core_Load_EXT_ROM(const u8* rom, u8 slot) {
    if (rom) std::memcpy(Core_Mem_Upper_ROM(slot), rom, CORE_ROM_SIZE);
    G_EXT_ROM_LOADED[slot] = 1;
    if (slot != 7) G_CORE_ROMDIS = 1;
}

// Rebuilds the flag from the whole table, because unloading one ROM must not clear it while
// another still needs it. Slots 0 and 7 are ignored: with only slot 7 loaded the result is 0.
void Core_Recalculer_ROMDIS() {
    G_CORE_ROMDIS = 0;
    for (unsigned s = 1; s < 256; s++)
        if (s != 7 && G_EXT_ROM_LOADED[s] == 1) G_CORE_ROMDIS = 1;
}

void Core_Unload_EXT_ROM(u8 slot) {
    std::memset(Core_Mem_Upper_ROM(slot), 0xFF, CORE_ROM_SIZE);
    G_EXT_ROM_LOADED[slot] = 0;
    // Must follow the clearing of the slot's flag, or the ROM just removed would still be counted.
    Core_Recalculer_ROMDIS();
}

// ======================================================================
// Console queue and debug trace
// ======================================================================

u8 Core_Console_Mode(u8 on) {
    G_CORE_MODE_CONSOLE = on != 0;
    // Leaving console mode discards waiting messages by zeroing the count; the old texts remain in
    // the entries until overwritten.
    if (on == 0) G_CORE_CONSOLE_MSG_EN_ATTENTE = 0;
    return on;
}

u16 Core_Message_Console_pending(void) { return G_CORE_CONSOLE_MSG_EN_ATTENTE; }

// Takes the oldest message off the queue and returns its text. With console mode off or the queue
// empty, the previous text comes back and type is not written, so the host should check the
// pending count first.
const wchar_t* Core_Read_Console_Message(u8* type) {
    if (G_CORE_MODE_CONSOLE != 1) return G_MSG_CONSOLE;
    // Held until return, so that the copy, the shift and the new count form one step for other
    // users of this lock.
    std::lock_guard<std::mutex> lock(G_CONSOLE_LOCK_WRITE);
    u16 count = G_CORE_CONSOLE_MSG_EN_ATTENTE;
    if (count == 0) {
        G_CORE_CONSOLE_NEW_MSG = 0;
        return G_MSG_CONSOLE;
    }
    const std::wstring& t = G_CORE_CONSOLE[0].Texte;
    // Longer texts are cut to leave room for the terminator. The buffer is sized by
    // CORE_CONSOLE_ENTRIES, the same constant as the queue.
    size_t n = std::min(t.size(), (size_t)CORE_CONSOLE_ENTRIES - 1);
    // The copy must precede the shift below, because t refers to entry 0 and the first swap
    // replaces its text.
    std::wmemcpy(G_MSG_CONSOLE, t.data(), n);
    G_MSG_CONSOLE[n] = 0;
    if (type) *type = G_CORE_CONSOLE[0].Type;
    for (u16 i = 1; i < count; i++) {
        // Swapping moves the text without copying characters. With three messages, entries 1 and 2
        // move to 0 and 1, and the text just read ends up in entry 2, beyond the new count.
        G_CORE_CONSOLE[i - 1].Texte.swap(G_CORE_CONSOLE[i].Texte);
        G_CORE_CONSOLE[i - 1].Type = G_CORE_CONSOLE[i].Type;
    }
    G_CORE_CONSOLE_MSG_EN_ATTENTE = --count;
    // The flag drops only with the last message, so the host can keep reading while it is set.
    if (count == 0) G_CORE_CONSOLE_NEW_MSG = 0;
    return G_MSG_CONSOLE;
}

// Gives the same fixed block each time; its text changes only when Core_Copier_Info_Debug runs,
// not as the trace grows.
const wchar_t* Core_Debug_Read_msg(void) { return Info_Debug; }

// Copies the debug trace into the host's block, always terminated: a long trace keeps
// its first 299 characters.
void Core_Copier_Info_Debug() {
    size_t n = std::min(G_CORE_sInfo_DEBUG.size(), (size_t)CORE_INFO_DEBUG_CHARS - 1);
    std::wmemcpy(Info_Debug, G_CORE_sInfo_DEBUG.data(), n);
    // wmemcpy adds no terminator; n is at most CORE_INFO_DEBUG_CHARS - 1, so this write stays
    // inside the block, and an empty trace gives an empty string.
    Info_Debug[n] = 0;
}
