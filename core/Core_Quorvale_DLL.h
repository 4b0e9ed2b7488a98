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
