// Quorvale core: the one public header of libquorvale_core.
// Every exported Core_* function and every record that crosses the interface.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;
typedef uint64_t u64;
typedef int8_t i8;
typedef int16_t i16;
typedef int32_t i32;
typedef int64_t i64;

#ifdef __cplusplus
#define CORE_EXTERN_C extern "C"
#else
#define CORE_EXTERN_C
#endif
#define CORE_API CORE_EXTERN_C __attribute__((visibility("default")))

// Core version published in CORE_PARAM_OUT.
#define CORE_VERSION 0x260522u

#define CORE_VIDEO_WIDTH 1024
#define CORE_VIDEO_HEIGHT 350
#define CORE_VIDEO_BYTES (CORE_VIDEO_WIDTH * CORE_VIDEO_HEIGHT * 4)
#define CORE_SOUND_RING_BYTES 65536
#define CORE_TAPE_RING_BYTES 4096
#define CORE_MEM_SIZE 8470528u
#define CORE_MEM_LOWER_ROM 0x10000u
#define CORE_MEM_EXT_RAM 0x14000u
#define CORE_MEM_UPPER_ROM (0x14000u + 64u * 0x10000u)
#define CORE_ROM_SIZE 16384u

// Machine configuration, 22 bytes, packed (the 16-bit field sits at offset 2).
#pragma pack(push, 1)
typedef struct CORE_PARAM_IN {
    u8 MODE_DEBUG;            // 0
    u8 GA_MODEL;              // 1
    u16 CURRENT_KEYBOARD_PC;  // 2
    u8 JOYSTICK_ON;           // 4
    u8 MAPPING_KEYBOARD;      // 5
    u8 MAPPING_JOYSTICK;      // 6
    u8 FRQ_ECRAN;             // 7
    u8 CRTC_TYPE;             // 8
    u8 CRTC_VERSION;          // 9
    u8 TYPE_ECRAN;            // 10
    u8 MODELE_CPC;            // 11
    u8 MODELE_CPC_PAYS;       // 12
    u8 CONSTRUCTEUR;          // 13
    u8 EXTENDED_RAM;          // 14
    u8 EXTENSION_PORT;        // 15
    u8 ACTIVE_DRIVE;          // 16
    u8 EXT_IMPRIMANTE;        // 17
    u8 SORTIE_SON;            // 18
    u8 MIX_SOUND;             // 19
    u8 ID_EMULATOR;           // 20
    u8 DRIVE_B;               // 21
} CORE_PARAM_IN;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(CORE_PARAM_IN) == 22, "CORE_PARAM_IN is 22 bytes");
static_assert(offsetof(CORE_PARAM_IN, CURRENT_KEYBOARD_PC) == 2, "layout");
static_assert(offsetof(CORE_PARAM_IN, DRIVE_B) == 21, "layout");
#endif

// What the core publishes to the host. Every pointer stays valid for the life of the process.
typedef struct CORE_PARAM_OUT {
    u32* pBuffer_VIDEO;                // finished frame, 1024 x 350, 0x00RRGGBB
    u32 Length_Buffer_VIDEO;           // 1,433,600
    u8* pBuffer_Data_Son[4];           // rings of channels A, B, C and the mix
    u32 Length_Buffer_Data_Son;        // 65,536
    u8* pBuffer_Data_Tape_Son;         // tape-noise ring
    u32 Length_Buffer_Data_Tape_Son;   // 4,096
    u32* pPos_Voice[4];                // write positions of the four rings
    u32* pPos_Voice_Tape;              // write position of the tape ring
    u32* pBackbuffer_VIDEO;            // frame being drawn
    u8* pCPC_MEM;                      // memory image
    u8* pExtended_RAM[64];             // expansion banks 0-63
    u8* pLower_ROM;                    // lower ROM
    u8* pUpper_ROM[256];               // upper-ROM slots 0-255
    u16 Upper_ROM_Loaded[256];         // loaded flags at the time of the call
    u8* pConsole_New_Msg;              // console new-message flag
    const wchar_t* pConsole_Msg;       // an empty text the core never writes
    u32 Version;                       // CORE_VERSION
} CORE_PARAM_OUT;

// ---- Lifecycle and configuration ----
CORE_API void Core_Initialize_Emulator(const CORE_PARAM_IN* param_in, CORE_PARAM_OUT* param_out);
CORE_API void Core_Initialize_General_Data(const CORE_PARAM_IN* param_in);
CORE_API void Core_Read_General_Data(CORE_PARAM_IN* param_in);
CORE_API void Core_Get_Param_OUT(CORE_PARAM_OUT* param_out);
CORE_API void Core_Hard_Reset(void);
CORE_API void Core_Soft_Reset(void);
CORE_API int Core_Execute_Emulation(bool* instruction_done, u8* frame_ready, u16* opcode);
CORE_API void Core_Pause_Emulation(u8 on);
CORE_API void Core_Mapping_Joystick(u8 value);
CORE_API void Core_Mapping_Keyboard(u8 value);
CORE_API void Core_Set_State_Joystick(u8 value);
CORE_API void Core_Change_CRTC(u8 type, u8 version);
CORE_API void Core_Change_Type_Screen(u8 value);
CORE_API void Core_Console_Extended_Info_Debug(u8 value);

// ---- ROM slots ----
CORE_API void Core_Load_ROM(const u8* lower_rom, const u8* basic_rom);
CORE_API void Core_Unload_ROM(void);
CORE_API void Core_Load_EXT_ROM(const u8* rom, u8 slot);
CORE_API void Core_Unload_EXT_ROM(u8 slot);

// ---- Console queue and debug trace ----
CORE_API u8 Core_Console_Mode(u8 on);
CORE_API u16 Core_Message_Console_pending(void);
CORE_API const wchar_t* Core_Read_Console_Message(u8* type);
CORE_API const wchar_t* Core_Debug_Read_msg(void);

// ---- Keyboard and joystick ----
CORE_API void Core_Initialize_keyboard(void);
CORE_API void Core_Key_Write_State(u8 host_key, u8 state, u8 keypad);
CORE_API void Core_Key_Write_MAP(u16 entry, i32 host_key, u8 modifier);
CORE_API u16 Core_Key_Read_MAP(u16 entry);
CORE_API void Core_Key_Write_Joystick_State(const u8* state16);
CORE_API void Core_Key_Direct_Read(u8* matrix16, u64* counter);
CORE_API void Core_Key_Direct_Write(const u8* matrix16);
CORE_API i32 Core_Key_Read_Keyboard(void);
CORE_API void Core_Key_Write_Display_Char(u16 character, u8 down);
CORE_API i32 Core_Key_Read_Virtual_Key_From_Char(wchar_t character, u8* host_key, u8* modifier);

// ---- PPI 8255 ----
// Debugger view of the PPI, 22 bytes.
typedef struct Core_Info_Reg_PPI {
    u8 Registre_Controle;     // 0
    u8 Mode_Groupe_A;         // 1
    u8 Mode_Groupe_B;         // 2
    u8 Port_A_Sortie;         // 3
    u8 Port_B_Sortie;         // 4
    u8 Port_C_Haut_Sortie;    // 5
    u8 Port_C_Bas_Sortie;     // 6
    u8 Port_A;                // 7 as read
    u8 Port_B;                // 8 as read
    u8 Port_C_Haut;           // 9 port C >> 4
    u8 Port_C_Bas;            // 10 port C & 0x0F
    u8 Cassette_Lecture;      // 11 PB7
    u8 Imprimante;            // 12 PB6
    u8 Extension;             // 13 PB5
    u8 Frequence_Ecran;       // 14 PB4
    u8 Constructeur;          // 15 PB1-PB3 as 0-7
    u8 VSYNC;                 // 16 PB0
    u8 Reserve;               // 17 not written
    u8 Moteur_Cassette;       // 18 PC4
    u8 Cassette_Ecriture;     // 19 PC5
    u8 Ligne_Clavier;         // 20 port C & 0x0F
    u8 Fonction_PSG;          // 21 port C >> 6: 0 inactive, 1 read, 2 write, 3 select
} Core_Info_Reg_PPI;

CORE_API void Core_PPI_Read_Internal_Value(Core_Info_Reg_PPI* info);
CORE_API void Core_PPI_Write_Register(u8 port, u8 value);

// ---- AY-3-8912 sound generator ----
// Debugger view of the sound generator, 18 bytes.
typedef struct Core_Info_Reg_AY {
    u8 Registre_Selectionne;  // 0
    u8 Port_IO_Sortie;        // 1 R7 bit 6
    u8 Registres[16];         // 2-17 R0-R15 as stored
} Core_Info_Reg_AY;

#ifdef __cplusplus
static_assert(sizeof(Core_Info_Reg_PPI) == 22, "Core_Info_Reg_PPI is 22 bytes");
static_assert(offsetof(Core_Info_Reg_PPI, Fonction_PSG) == 21, "layout");
static_assert(sizeof(Core_Info_Reg_AY) == 18, "Core_Info_Reg_AY is 18 bytes");
#endif

CORE_API void Core_PSG_Initialize(u8 full);
CORE_API void Core_PSG_Execute_Direct(void);
CORE_API u8 Core_PSG_Read_Register(u8 number);
CORE_API void Core_PSG_Write_Register(u8 number, u8 value);
CORE_API void Core_PSG_Write_Register_Selection(u8 number);
CORE_API void Core_PSG_Read_Internal_Value(Core_Info_Reg_AY* info);
CORE_API i32 Core_PSG_Read_Voice_Period(u16 channel);
CORE_API i32 Core_PSG_Read_Voice_Volume(u16 channel);
CORE_API i32 Core_PSG_Read_Enveloppe_Period(void);
CORE_API bool Core_PSG_Read_Voice_State(u16 channel);
CORE_API bool Core_PSG_Read_Voice_Tone_State(u16 channel);
CORE_API bool Core_PSG_Read_Voice_Noice_State(u16 channel);
CORE_API bool Core_PSG_Volume_Voice_blocked(u16 channel);
// ---- Z80 registers (numbering of Z80_REGISTER_INDEX: 0 A ... 21 PC, 22 IFF1, 23 IFF2, 24 IM, 25 INT line) ----
CORE_API u32 Core_z80_Read_Register(u16 number);
CORE_API void Core_z80_Write_Register(u16 number, u16 value);

// ---- Disc controller inspection ----
// Debugger view of the floppy controller, flat copy filled by Core_FDC_Read_Internal_Value.
// A text longer than its field is cut to the field and then carries no terminator.
#pragma pack(push, 1)
typedef struct Core_Info_Reg_FDC {
    u8 Motor;                    // 1 when the motor is on
    u8 Drive;                    // unit of the last command
    u8 Command;                  // command code, 0 while idle
    char16_t Name[32];           // command name ("--INACTIF--" while idle)
    char16_t Phase[10];          // "COMMAND", "EXECUTION", "RESULT" or empty
    char16_t Progress[10];       // "n / count" in the command and result phases
    u8 MSR;                      // main status register
    u8 ST[4];                    // ST0..ST3
    u16 Position;                // byte position of the head in the track
    u16 Length;                  // revolution length of the unit's drive (MFM)
    char16_t Text_ST0[200];
    char16_t Text_ST1[200];
    char16_t Text_ST2[200];
    char16_t Text_ST3[200];
    char16_t Text_MSR[200];
    char16_t Step[32];           // reader or formatter step name
    u16 Counter;                 // counter within the step
} Core_Info_Reg_FDC;
#pragma pack(pop)
#ifdef __cplusplus
static_assert(sizeof(Core_Info_Reg_FDC) == 2182, "Core_Info_Reg_FDC is 2182 bytes");
static_assert(offsetof(Core_Info_Reg_FDC, Name) == 3, "layout");
static_assert(offsetof(Core_Info_Reg_FDC, MSR) == 107, "layout");
static_assert(offsetof(Core_Info_Reg_FDC, Position) == 112, "layout");
static_assert(offsetof(Core_Info_Reg_FDC, Text_ST0) == 116, "layout");
static_assert(offsetof(Core_Info_Reg_FDC, Step) == 2116, "layout");
static_assert(offsetof(Core_Info_Reg_FDC, Counter) == 2180, "layout");
#endif

CORE_API void Core_FDC_Read_Internal_Value(Core_Info_Reg_FDC* info);
CORE_API void Core_FDC_Write_Register(u8 selector, u8 value);
