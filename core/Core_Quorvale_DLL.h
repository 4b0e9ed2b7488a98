// Quorvale core: the one public header of libquorvale_core.
// Every exported Core_* function and every record that crosses the interface. It compiles on its
// own as C11 and as C++11 or later.
//
// One machine per process: the core's state is the library's own, not a handle's. Every caller in
// the process (any thread, any load of the library) drives that one machine; a host that wants
// two machines runs two processes.
//
// Threads: the core has no thread and no lock around its state (the console queue aside). Every
// call, Core_Execute_Emulation included, comes from one thread, the one that runs the ticks, or
// the host serialises them; two calls never overlap. Texts the core hands out and the records it
// fills stay the host's to read until the next call.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <wchar.h>
#ifndef __cplusplus
#include <stdbool.h>
#include <uchar.h>
#endif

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

// Layout checks of the records, in C++ and in C (before C11 as an array of negative size).
#if defined(__cplusplus)
#define CORE_STATIC_ASSERT(condition, text) static_assert(condition, text)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define CORE_STATIC_ASSERT(condition, text) _Static_assert(condition, text)
#else
#define CORE_STATIC_ASSERT(condition, text) extern char Core_Layout_Check[(condition) ? 1 : -1]
#endif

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
// EXTENDED_RAM n gives 2 to the power n-1 expansion banks of 64 KiB: 7 (64 banks) at most.
#define CORE_EXTENDED_RAM_MAX 7u

// Machine configuration, 22 bytes, packed (the 16-bit field sits at offset 2). The core checks
// no value: a value outside those listed does what the field's note says of it. A record zeroed
// and then given the fields below is a working machine:
//   every model: MODELE_CPC, CRTC_TYPE (a pair the model can run, see the initialise calls),
//     CONSTRUCTEUR 7, FRQ_ECRAN 1, MIX_SOUND 1 for the sound a host plays (pBuffer_Data_Son[3]);
//   CPC 464, 464 Plus and GX4000: ACTIVE_DRIVE 0 (tape only; a 464 with a disc interface fitted
//     is set as a 664);
//   CPC 664, 6128 and 6128 Plus: ACTIVE_DRIVE 1, without which the firmware finds no disc
//     interface (a disc loads into a drive, but CAT asks for the tape) and DRIVE_B 1 for a drive
//     B. The classic models take their disc ROM (AMSDOS) in upper ROM 7 (Core_Load_EXT_ROM), the
//     Plus models from their system cartridge (Core_File_Load_CPR_Cartridge, mode 1).
// The ROMs are the host's: a classic model runs on the lower ROM and BASIC of Core_Load_ROM, a
// Plus model and the GX4000 on their cartridge.
#pragma pack(push, 1)
typedef struct CORE_PARAM_IN {
    u8 MODE_DEBUG;            // 0: 0 off; else the chips write French trace text for
                              //    Core_Debug_Read_msg and the monitor fades the frame before
                              //    instead of clearing it (slow: a debugging aid)
    u8 GA_MODEL;              // 1: Gate Array revision 0 or 1: the pixels shown where a program
                              //    changes the screen mode inside a byte
    u16 CURRENT_KEYBOARD_PC;  // 2: host keyboard layout of the positional key mapping (host key
                              //    codes of Core_Key_Write_State, MAPPING_KEYBOARD 0): 0 French, 1 UK,
                              //    2 US, 3 Spanish, 4 Danish, 5 German, 6 Italian, 7 Portuguese,
                              //    8 to 10 three more; above 10 no key is seen
    u8 JOYSTICK_ON;           // 4: 0 no joystick, 1 the host's pad (Core_Key_Write_Joystick_State) on
                              //    the joystick lines, 2 the Plus analogue pad
    u8 MAPPING_KEYBOARD;      // 5: host keys of Core_Key_Write_State: 0 by position through
                              //    CURRENT_KEYBOARD_PC, 1 by the character they give on the CPC
                              //    keyboard of MODELE_CPC_PAYS; above 1 no key is seen.
                              //    Core_Key_Direct_Write needs neither, and characters typed with
                              //    Core_Key_Write_Display_Char always go by character
    u8 MAPPING_JOYSTICK;      // 6: 0 off; 1 the joystick from the arrow keys, 2 from the keypad
    u8 FRQ_ECRAN;             // 7: 1 a 50 Hz machine (its monitor ends a frame after 279 lines);
                              //    any other value 60 Hz (220 lines). PPI port B bit 4 shows it
    u8 CRTC_TYPE;             // 8: 0, 1, 2 or 4 on the classic models, 3 (the ASIC's) on the Plus
                              //    models and the GX4000; see the initialise calls below for the
                              //    pairs a model can run
    u8 CRTC_VERSION;          // 9: sub-version of the CRTC type: 0 (1 selects a variant of type 1)
    u8 TYPE_ECRAN;            // 10: 0 colour monitor, 1 green monitor (2 and 3: the same two)
    u8 MODELE_CPC;            // 11: 0 CPC 464, 1 CPC 664, 2 CPC 6128, 4 6128 Plus, 5 464 Plus,
                              //     6 GX4000 (any other value runs as a 6128)
    u8 MODELE_CPC_PAYS;       // 12: the CPC keyboard of the mapping by character and of typed
                              //     characters, that of the ROMs' language: 0 English, 1 French,
                              //     2 Spanish, 3 Danish; above 3 no key is seen
    u8 CONSTRUCTEUR;          // 13: brand link on PPI port B bits 1-3, whose name the firmware
                              //     shows at start: 7 Amstrad (0 Isp, 1 Triumph, 2 Saisho,
                              //     3 Solavox, 4 Awa, 5 Schneider, 6 Orion)
    u8 EXTENDED_RAM;          // 14: 0 no RAM expansion (the 6128 and 6128 Plus still have their
                              //     second 64 KiB); n from 1 gives 2 to the power n-1 banks of 64
                              //     KiB; above CORE_EXTENDED_RAM_MAX the initialise calls store the
                              //     maximum
    u8 EXTENSION_PORT;        // 15: the expansion port's line on PPI port B bit 5 (0 or 1)
    u8 ACTIVE_DRIVE;          // 16: 1 a disc interface: upper ROM 7 is its ROM slot and the disc
                              //     controller runs; 0 none (464, 464 Plus, GX4000)
    u8 EXT_IMPRIMANTE;        // 17: the printer's busy line on PPI port B bit 6 (0 or 1)
    u8 SORTIE_SON;            // 18: 1 stereo (A left, B middle, C right), else each channel on both
    u8 MIX_SOUND;             // 19: 1 the mix ring is written (what a host plays), else it is not
    u8 ID_EMULATOR;           // 20: 1: an I/O read of port &FEFE answers &78
    u8 DRIVE_B;               // 21: 1 drive B is connected, else only drive A answers
} CORE_PARAM_IN;
#pragma pack(pop)

CORE_STATIC_ASSERT(sizeof(CORE_PARAM_IN) == 22, "CORE_PARAM_IN is 22 bytes");
CORE_STATIC_ASSERT(offsetof(CORE_PARAM_IN, CURRENT_KEYBOARD_PC) == 2, "layout");
CORE_STATIC_ASSERT(offsetof(CORE_PARAM_IN, DRIVE_B) == 21, "layout");

// What the core publishes to the host. Every pointer stays valid for the life of the process.
typedef struct CORE_PARAM_OUT {
    u32* pBuffer_VIDEO;                // finished frame, 1024 x 350, 0x00RRGGBB
    u32 Length_Buffer_VIDEO;           // 1,433,600
    // Sound: 125,000 frames an emulated second (one every 8 us), each frame 4 bytes, the left
    // then the right sample as signed 16-bit little-endian; a ring of 65,536 bytes holds 16,384
    // frames. The mix ring is written only with MIX_SOUND 1; SORTIE_SON 1 places A left, B in the
    // middle, C right, any other value gives each channel to both sides.
    u8* pBuffer_Data_Son[4];           // rings of channels A, B, C and the mix
    u32 Length_Buffer_Data_Son;        // 65,536
    // Tape noise while PLAY is down: one unsigned 8-bit sample every 16 us (62,500 a second),
    // 0x80 for silence.
    u8* pBuffer_Data_Tape_Son;         // tape-noise ring
    u32 Length_Buffer_Data_Tape_Son;   // 4,096
    u32* pPos_Voice[4];                // write positions (byte offsets) of the four rings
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
// Models (MODELE_CPC): 0 CPC 464, 1 CPC 664, 2 CPC 6128, 4 6128 Plus, 5 464 Plus, 6 GX4000; the
// initialise calls run any other value (3, 7 and up) as a 6128. Models and CRTC types: the Plus
// models and the GX4000 run the CRTC inside their ASIC, type 3, and no other; the classic models
// run types 0, 1, 2 and 4, never 3 nor a type above 4. Both initialise calls replace a pair the
// machine cannot have by the model's own CRTC: 3 on a Plus model; on a classic model the classic
// type last given (by an initialise call or Core_Change_CRTC; 1 when none was). A classic type
// given with a Plus model is kept as that type: a snapshot that turns the Plus into a classic
// model without naming a CRTC type runs it. Core_Read_General_Data gives the pair the machine
// runs. The ROMs are the host's: the initialise calls change no ROM slot the host loaded.
CORE_API void Core_Initialize_Emulator(const CORE_PARAM_IN* param_in, CORE_PARAM_OUT* param_out);
CORE_API void Core_Initialize_General_Data(const CORE_PARAM_IN* param_in);
CORE_API void Core_Read_General_Data(CORE_PARAM_IN* param_in);
CORE_API void Core_Get_Param_OUT(CORE_PARAM_OUT* param_out);
// Both resets drop the register writes still waiting for an instruction boundary
// (Core_z80_Write_Register). The hard reset is the power-on of every chip: inserted media, ROMs
// and the cartridge stay; the soft reset is the reset button: the processor restarts at 0 with
// the lower ROM paged in.
CORE_API void Core_Hard_Reset(void);
CORE_API void Core_Soft_Reset(void);
// One master tick, 1/16 us: the host calls it 16,000,000 times an emulated second. 0 when the tick
// ran; while the machine is paused, 1 at once with nothing run and nothing written.
// instruction_done: one variable of the host, false before the first call, passed on every call
// and never written by the host. The tick sets it true when it ends an instruction and false
// otherwise; a pause request and a deferred export are served only on a call that enters with it
// true, at the boundary between two instructions: a host that clears it, or passes null, never
// gets them. frame_ready: 1 on the tick that published a frame (pBuffer_VIDEO), else 0. opcode:
// (prefix << 8) | opcode of an instruction the processor does not implement, else 0.
CORE_API int Core_Execute_Emulation(bool* instruction_done, u8* frame_ready, u16* opcode);
// 1: the machine pauses at the next instruction boundary on the first line of a frame; 0: it runs
// on (a request not yet taken stays). A hard reset lifts both.
CORE_API void Core_Pause_Emulation(u8 on);
CORE_API void Core_Mapping_Joystick(u8 value);
CORE_API void Core_Mapping_Keyboard(u8 value);
CORE_API void Core_Set_State_Joystick(u8 value);
// A type the running model cannot have is refused and nothing changes: type 3 (the Plus ASIC's
// CRTC) or a type above 4 on a classic model (464, 664, 6128), any other type on a Plus model or
// the GX4000.
CORE_API void Core_Change_CRTC(u8 type, u8 version);
CORE_API void Core_Change_Type_Screen(u8 value);
CORE_API void Core_Console_Extended_Info_Debug(u8 value);

// ---- ROM slots ----
CORE_API void Core_Load_ROM(const u8* lower_rom, const u8* basic_rom);
CORE_API void Core_Unload_ROM(void);
CORE_API void Core_Load_EXT_ROM(const u8* rom, u8 slot);
CORE_API void Core_Unload_EXT_ROM(u8 slot);

// ---- Console queue and debug trace ----
// Console mode (off at start): while on, the core queues its diagnostics (French texts of the
// disc and tape code and of memory allocation; type 1 an error, 0 a report), at most 5,000 (later
// ones are dropped). on nonzero turns it on, 0 off and empties the queue; the result is on as
// passed. The resets empty the queue too.
CORE_API u8 Core_Console_Mode(u8 on);
CORE_API u16 Core_Message_Console_pending(void);
// Takes the oldest message: its text (at most 4,999 characters), its type into *type. With none
// queued, or console mode off, the text last taken and *type not written.
CORE_API const wchar_t* Core_Read_Console_Message(u8* type);
CORE_API const wchar_t* Core_Debug_Read_msg(void);

// ---- Keyboard and joystick ----
// The key table: 168 entries, each a character or special key (its code, Core_Key_Read_MAP), the
// host key (0-255) that gives it and the host modifiers its character needs (0 none, 1 SHIFT, 2
// CONTROL, 3 CONTROL+SHIFT, 4 ALT, 5 SHIFT+ALT, 6 CONTROL+ALT). Entries 0-133 are characters
// (Latin-1), 134-143 unused, 144-167 the special keys: 144 DEL, 145 TAB, 146 RETURN, 147 SHIFT, 148
// CONTROL, 149 COPY (the host's Alt), 150 CAPS LOCK, 151 ESC, 152-155 the cursor keys left, up,
// right, down, 156 CLR, 157-166 f0-f9, 167 f. (CPC keys). Every entry starts bound to the host key
// of its own number, with no modifier but CONTROL for ~, ° and § (entries 118, 99, 47): a host may
// press its keys by those numbers as they are. A host binds its own keys with Core_Key_Write_MAP;
// a special key rebound takes full effect at the next initialise call or reset (they copy the
// special keys' bindings), any other at once.
CORE_API void Core_Initialize_keyboard(void);
// A host key down (state 1) or up (0), its code as bound in the key table; keypad 1: the host's
// RETURN is the CPC's ENTER. The keys count from the next frame on, by MAPPING_KEYBOARD; by
// character, a character entry counts only while SHIFT, CONTROL and the Alt entry (149) are held
// as its kind says (kind 0: SHIFT and Alt up, CONTROL either way), and SHIFT held is the CPC's
// SHIFT, alone too.
CORE_API void Core_Key_Write_State(u8 host_key, u8 state, u8 keypad);
CORE_API void Core_Key_Write_MAP(u16 entry, i32 host_key, u8 modifier);
// By position (MAPPING_KEYBOARD 0): the key-table entry whose host key presses the CPC key at
// line.bit of the matrix, and no other key, in the host layout CURRENT_KEYBOARD_PC (2.5 SHIFT,
// 2.2 RETURN); 0xFFFF when no entry does. A host that knows its keys by their place presses them
// by these entries (bound to host keys of its own, or to their own numbers as they start).
CORE_API u16 Core_Key_Place_Entry(u8 line, u8 bit);
CORE_API u16 Core_Key_Read_MAP(u16 entry);
CORE_API void Core_Key_Write_Joystick_State(const u8* state16);
// The CPC's keyboard matrix as 16 bytes: byte n is line n (lines 0-9; bytes 10-15 unused), bit b
// key 8n+b of the CPC, a 0 bit a key held (for example RETURN is line 2 bit 2, SHIFT line 2 bit
// 5, C line 7 bit 6, A line 8 bit 5, T line 6 bit 3). A direct write holds until the next one,
// or until a host key or character is written (Core_Key_Write_State, _Write_Display_Char),
// which the matrix follows again.
CORE_API void Core_Key_Direct_Read(u8* matrix16, u64* counter);
CORE_API void Core_Key_Direct_Write(const u8* matrix16);
CORE_API i32 Core_Key_Read_Keyboard(void);
// Copies how often the program has read each of lines 0-9: one for each IN of the keyboard port,
// counted modulo 256, never cleared (the host compares two copies).
CORE_API void Core_Key_Read_Line_Counters(u8* counters10);
// Types one character as the CPC keyboard of MODELE_CPC_PAYS gives it (its key with the SHIFT or
// CONTROL it needs there), whatever MAPPING_KEYBOARD: down 1 presses it, 0 lets it go with the
// modifiers it held. Characters: those of the key table (entries 0-133: printable ASCII, £ and
// the letters of the French, Spanish and Danish keyboards), and 0x0D RETURN, 0x09 TAB, 0x1B ESC,
// 0x05 DEL, 0x14 CAPS LOCK; any other presses nothing. The character goes through the key table
// as the core starts it (see above): a host that rebinds entries for its own keys keeps each
// character's entry on a host key no other entry shares. The firmware reads the keyboard once a
// frame: hold each character two frames, then let it go two frames before the next (a repeated
// character needs that pause to be seen twice). For example RUN"DISC and RETURN: 'R', 'U', 'N',
// '"', 'D', 'I', 'S', 'C', 0x0D, each down then up. The next Core_Key_Write_State or
// Core_Key_Direct_Write gives the keyboard back to the host's keys.
CORE_API void Core_Key_Write_Display_Char(u16 character, u8 down);
// The host key and modifiers bound to the first entry that holds the character: 1, or 0 (nothing
// written) when no entry does.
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

CORE_STATIC_ASSERT(sizeof(Core_Info_Reg_PPI) == 22, "Core_Info_Reg_PPI is 22 bytes");
CORE_STATIC_ASSERT(offsetof(Core_Info_Reg_PPI, Fonction_PSG) == 21, "layout");
CORE_STATIC_ASSERT(sizeof(Core_Info_Reg_AY) == 18, "Core_Info_Reg_AY is 18 bytes");

// full nonzero: the sound generator's power-on (R0-R15 0, R7 0xFF on the classic models and 0 on
// the Plus, its port and bus at rest), then as 0. 0: its counters, tone, noise and envelope
// periods, outputs and bus latch start afresh, the stereo setting (SORTIE_SON) is taken anew and
// the channel and tape rings' write positions go back to 0; R0-R15 keep their values but sound
// only once the program writes them again.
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
// Z80 pin view of one clock edge (test mode and debugger).
#pragma pack(push, 1)
typedef struct Core_Signal {
    u16 Adresse;
    u8 Data;
    u8 CLK, M1, MREQ, IORQ, RD, WR, RFSH, HALT, Broche_Libre_2, BUSRQ, WAIT, INT, NMI, Attente;
} Core_Signal;
// Result of the single-instruction tester: PC advances, length, T-states.
typedef struct Core_Opcode_Test {
    u8 Avance_PC;
    u8 Longueur;
    u8 TStates;
} Core_Opcode_Test;
#pragma pack(pop)
CORE_STATIC_ASSERT(sizeof(Core_Signal) == 17, "Core_Signal is 17 bytes");
CORE_STATIC_ASSERT(sizeof(Core_Opcode_Test) == 3, "Core_Opcode_Test is 3 bytes");


// ---- Z80 registers ----
// Register numbers: 0 A, 1 F, 2 B, 3 C, 4 D, 5 E, 6 H, 7 L, 8 A', 9 F', 10 B', 11 C', 12 D', 13 E',
// 14 H', 15 L', 16 I, 17 R, 18 IX, 19 IY, 20 SP, 21 PC, 22 IFF1, 23 IFF2, 24 IM, 25 the INT line
// (1 while an interrupt is requested; read only). The value read: 8 bits for 0-17, 16 bits for
// 18-21, 0 or 1 for 22, 23 and 25, 0-2 for 24; 0 for a higher number.
CORE_API u32 Core_z80_Read_Register(u16 number);
// A write takes effect at an instruction boundary: at once when the CPU stands between two
// instructions, else when the instruction in progress has ended, before the next fetch (a
// written PC also leaves HALT); reads give the value written meanwhile, and a snapshot or blob
// taken meanwhile keeps the write waiting in it. A reset drops a write still waiting. The 8-bit
// registers keep the value's low byte; IFF1 and IFF2 store 1 for any nonzero value; IM takes 0,
// 1 or 2 and refuses any other value (nothing stored); 25 (the INT line) and higher numbers are
// not written.
CORE_API void Core_z80_Write_Register(u16 number, u16 value);

// ---- Z80 debugger view: registers, buses, test mode, single steps, instruction lister ----
#pragma pack(push, 1)
// The registers in one record, 29 bytes.
typedef struct Core_Info_Reg_Z80 {
    u8 A, B, D, H, C, E, L, F;          // 0
    u8 A_, B_, D_, H_, C_, E_, L_, F_;  // 8
    u8 I, R;                            // 16
    u16 IX, IY, SP, PC;                 // 18
    u8 IFF1, IFF2, IM;                  // 26
} Core_Info_Reg_Z80;
#pragma pack(pop)

// One listed instruction. Address and, in mode 0, the operand inputs go in; the texts
// (always terminated), length, machine cycles and T-states of the whole instruction come out.
typedef struct Core_Opcode_Text {
    u16 Adresse;               // 0 address of the instruction
    u16 Mot;                   // 2 mode 0: 16-bit operand; its low byte is also the displacement
    u16 Donnee;                // 4 mode 0: data the instruction reads
    u8 Octet;                  // 6 mode 0: 8-bit operand (n or e)
    char16_t Texte_Octets[10]; // 8 bytes in hexadecimal
    char16_t Mnemonique[20];   // 28 mnemonic with the operand values
    u8 Longueur;               // 68
    u8 Cycles_M;               // 69
    u8 TStates;                // 70
} Core_Opcode_Text;

#define CORE_DEBUG_STEP_SIGNALS 100
// One debug step: the instruction at PC before the step and the pins after each master tick.
typedef struct Core_Debug_Step {
    u16 Nombre;                                  // snapshots recorded, at most 100
    Core_Opcode_Text Instruction;                // output fields only
    Core_Signal Signaux[CORE_DEBUG_STEP_SIGNALS];
} Core_Debug_Step;

CORE_STATIC_ASSERT(sizeof(Core_Info_Reg_Z80) == 29, "Core_Info_Reg_Z80 is 29 bytes");
CORE_STATIC_ASSERT(offsetof(Core_Info_Reg_Z80, IX) == 18 && offsetof(Core_Info_Reg_Z80, IM) == 28, "layout");
CORE_STATIC_ASSERT(offsetof(Core_Opcode_Text, Texte_Octets) == 8, "layout");
CORE_STATIC_ASSERT(offsetof(Core_Opcode_Text, Mnemonique) == 28, "layout");
CORE_STATIC_ASSERT(offsetof(Core_Opcode_Text, Longueur) == 68, "layout");
CORE_STATIC_ASSERT(offsetof(Core_Opcode_Text, Cycles_M) == 69, "layout");
CORE_STATIC_ASSERT(offsetof(Core_Opcode_Text, TStates) == 70, "layout");
CORE_STATIC_ASSERT(sizeof(Core_Opcode_Text) == 72, "Core_Opcode_Text is 72 bytes");
CORE_STATIC_ASSERT(offsetof(Core_Debug_Step, Signaux) == 74, "layout");
CORE_STATIC_ASSERT(sizeof(Core_Debug_Step) == 1774, "Core_Debug_Step is 1774 bytes");

CORE_API void Core_z80_Read_Internal_Value(Core_Info_Reg_Z80* info);
CORE_API u16 Core_z80_Read_Address_Bus(void);
CORE_API u8 Core_z80_Read_Data_Bus(void);
CORE_API u8 Core_z80_Read_Data_Value(u16 address);
CORE_API void Core_z80_Initialize(void);
CORE_API bool Core_z80_Interrupt_State(void);
// True while the processor stands between two instructions (none begun): what the register
// reads give is then the state of a whole instruction.
CORE_API bool Core_z80_At_Instruction_Boundary(void);
// Test mode: one instruction from 10 bytes, outside the machine (the host resets afterwards).
CORE_API void Core_z80_Instruction_Debug(const u8* sequence10);
CORE_API bool Core_z80_Instruction_Debug_Tstate(u8 start, const u8* sequence10, Core_Signal* signal,
                                                Core_Opcode_Test* result);
// One instruction of the real machine, pause ignored; at most 1,000,000 ticks. Returns the trace.
CORE_API const wchar_t* Core_Execute_Emulation_Debug(u8* frame_ready, u16* opcode, Core_Debug_Step* step);
// Lister: mode 1 reads the operands from the bytes (at most 4); mode 0 first writes the record's
// inputs into them (the buffer then needs 6 writable bytes). Tables 0 base, 1 ED, 2 CB, 3 DD,
// 4 FD, 5 DDCB, 6 FDCB.
CORE_API void Core_z80_Display_Instruction(u8 mode, u8* bytes, Core_Opcode_Text* record);
CORE_API void Core_z80_Info_Opcode(u8 table, u8 opcode, Core_Opcode_Text* record);

// ---- Entry points watched ----
// The host names up to CORE_CALL_WATCH_MAX addresses (a firmware jumpblock's entries, say).
// Each opcode fetch at one of them that begins an instruction is an entry; for each address the
// latest entry is kept, numbered in one count of every entry and return since the list was set
// (so a reader once a frame loses no order however many calls came between), with the
// registers at the fetch, the instruction bytes there and the 16 bytes from HL as the CPU saw
// them. For an address whose return is followed, the return of that entry to its caller is
// numbered too: the first fetch at the word SP pointed to at the entry with SP two above its
// value then. A reset of the processor ends every call in progress: those never return; it is
// numbered in the count too.
#define CORE_CALL_WATCH_MAX 8
#pragma pack(push, 1)
typedef struct Core_Call_Watch_Hit {
    u64 Sequence;               // 0  the latest entry's number (0: none since the list was set)
    u64 Returned;               // 8  its return's number (0: not returned, or not followed)
    u16 Address;                // 16
    u16 SP;                     // 18 at the entry
    u16 Return_Address;         // 20 the word at SP then
    u8 A, F, B, C, D, E, H, L;  // 22
    u8 Bytes_PC[4];             // 30 the bytes at the address
    u8 Bytes_HL[16];            // 34
    u8 Reserve[6];              // 50 (the records of an array stay 8-byte aligned)
} Core_Call_Watch_Hit;
#pragma pack(pop)
CORE_STATIC_ASSERT(offsetof(Core_Call_Watch_Hit, Bytes_PC) == 30, "layout");
CORE_STATIC_ASSERT(offsetof(Core_Call_Watch_Hit, Bytes_HL) == 34, "layout");
CORE_STATIC_ASSERT(sizeof(Core_Call_Watch_Hit) == 56, "Core_Call_Watch_Hit is 56 bytes");
// The list (at most CORE_CALL_WATCH_MAX addresses; more are left out; count 0 watches nothing)
// and, bit n of follow_returns, the addresses whose returns are followed; every entry seen before
// is forgotten. The list stays through resets and Core_Initialize_Emulator.
CORE_API void Core_Call_Watch_Set(const u16* addresses, u8 count, u8 follow_returns);
// The latest entry of each address, in the order of the list; returns how many were copied.
// *last_reset (when given): the number, in the same count, of the latest reset of the processor
// (0: none since the list was set).
CORE_API u8 Core_Call_Watch_Read(Core_Call_Watch_Hit* hits, u8 capacity, u64* last_reset);

// ---- Counters ----
CORE_API u64 Core_Get_Counter_1Mhz(void);
CORE_API u64 Core_Get_Counter_CPU(void);
CORE_API u64 Core_Get_Counter_Period_Interruption(void);
CORE_API u64 Core_Get_Counter_Period_VBL(void);
CORE_API u64 Core_Get_Counter_Period_HBL(void);
CORE_API u16 Core_Get_Counter_line_Per_Frame(void);
CORE_API u64 Core_Get_Counter_Frame_Per_Second(void);


// ---- Disc drives A (0) and B (1) ----
#define CORE_DISK_NAME_CHARS 1000

// Request for a disc loader or blank-disc creator.
typedef struct Core_Disk_Init {
    u8 Drive;                             // 0 = A, 1 = B
    char16_t Name[CORE_DISK_NAME_CHARS];  // image name, NUL-terminated
    const u8* pData;                      // the image file, owned by the host (read during the call only)
    u32 Length;                           // its length in bytes
    u8 Write_Protected;                   // nonzero = protected
} Core_Disk_Init;

// What the core reports about a drive.
typedef struct Core_Disk_Info_Record {
    u8 Drive;
    char16_t Name[CORE_DISK_NAME_CHARS];
    u8* pBuffer;      // the core's own copy of the image
    u32 Length;       // length of that copy
    u8 Total_Track;
    u8 Total_Side;
    u8 Read_Side_B;   // 1: the drive reads the image's second side whatever head a command names,
                      // as a disc put in the other way up (Core_Disk_Read_Side_B)
    u8 Write_Protected;
    u8 Write_Ops;     // written since loading (the host clears it once saved, Core_Disk_Set_Write_State)
    u8 Backup;        // the host's own flag (Core_Disk_Backup), 0 after a load; kept in snapshots and
                      // blobs with the drive, never acted on by the core
} Core_Disk_Info_Record;

CORE_STATIC_ASSERT(sizeof(((Core_Disk_Init*)0)->Name) == 2000, "name of 1,000 UTF-16 units");
CORE_STATIC_ASSERT(sizeof(((Core_Disk_Info_Record*)0)->Name) == 2000, "name of 1,000 UTF-16 units");
CORE_STATIC_ASSERT(offsetof(Core_Disk_Init, Name) == 2, "layout");
CORE_STATIC_ASSERT(offsetof(Core_Disk_Info_Record, Name) == 2, "layout");

// Media types of Core_Disk_Check_File.
#define CORE_MEDIA_UNKNOWN 0
#define CORE_MEDIA_DSK 1
#define CORE_MEDIA_HFE 2
#define CORE_MEDIA_IPF 3
#define CORE_MEDIA_WAV 4
#define CORE_MEDIA_CDT 5
#define CORE_MEDIA_SNA 6
#define CORE_MEDIA_AMSDOS 7
#define CORE_MEDIA_CPR 8

// Results of the disc loaders (Core_Disk_Load_DSK_File, _HFE_File, _IPF_File). A loader reads the
// whole file before the drive takes it: any result but CORE_DISK_LOADED leaves the drive exactly
// as it was (its disc, image copy, name, write protection, written and changed-track flags), and
// the info record, when given, zeroed. An image of two sides comes in read from its second side on
// both heads (Read_Side_B 1), as a disc put in the drive the other way up: a host that reads it
// as a two-sided disc, side A under head 0, calls Core_Disk_Read_Side_B(0, drive) after the load.
// The GX4000 has no disc drive: every disc is refused (CORE_DISK_NO_DRIVE; the blank-disc calls 0).
#define CORE_DISK_LOADED 1          // the disc is in the drive
#define CORE_DISK_BAD_REQUEST 0     // no request, or a drive above 1
#define CORE_DISK_NOT_THIS_FORMAT (-1)  // the data is not an image of the loader's format
#define CORE_DISK_DAMAGED (-2)      // an image of the format, damaged or cut short: it ends before
                                    // its header, track tables or tracks say, or a track is not
                                    // where its table puts it
#define CORE_DISK_UNSUPPORTED (-3)  // an image of the format in a form the drives cannot hold or
                                    // the loader does not read (HFE other than version 1 MFM,
                                    // more than 2 sides, a DSK track of over 40 sectors)
#define CORE_DISK_NO_MEMORY (-4)
#define CORE_DISK_NO_DRIVE (-5)     // the running machine has no disc drive (the GX4000)

CORE_API int Core_Disk_Load_DSK_File(const Core_Disk_Init* request, Core_Disk_Info_Record* info);
CORE_API int Core_Disk_Load_HFE_File(const Core_Disk_Init* request, Core_Disk_Info_Record* info);
CORE_API int Core_Disk_Load_IPF_File(const Core_Disk_Init* request, Core_Disk_Info_Record* info);
// Reads an image as the loader of media_type (CORE_MEDIA_DSK, _HFE or _IPF) would, without
// touching any drive: 0 when that loader would take it, else the loader's CORE_DISK_* code
// (CORE_DISK_NOT_THIS_FORMAT for another media type).
CORE_API int Core_Disk_Test_Image(const u8* data, u32 length, u8 media_type);
// A formatted blank disc (40 tracks, one side, 9 sectors of 512 bytes) in the request's drive: 1,
// or 0 with nothing changed (a drive above 1, the GX4000, memory short).
CORE_API int Core_Disk_Create_Blank(const Core_Disk_Init* request, Core_Disk_Info_Record* info);
CORE_API u8 Core_Disk_Create_Blank_HFE(const Core_Disk_Init* request, Core_Disk_Info_Record* info);
CORE_API void Core_Disk_Get_Disk_Info(u16 drive, Core_Disk_Info_Record* info);
CORE_API void Core_Disk_Eject(u16 drive);
// The drive's light: 1 motor off, 2 motor on, 3 reading, 4 writing or formatting; 0 for a drive
// above 1. An empty drive shows its motor too.
CORE_API u16 Core_Disk_Get_FDC_State(u16 drive);
CORE_API void Core_Disk_Set_Write_Protection(u8 value, u16 drive);
// The host's own flag of the drive (Backup of the info record); the core only keeps it.
CORE_API void Core_Disk_Backup(u8 value, u16 drive);
// value nonzero: the drive reads the image's second side whatever head a command names (the disc
// the other way up); 0: head 0 reads side A and, on an image of two sides, head 1 side B. A load
// sets it for an image of two sides (see the loader results).
CORE_API void Core_Disk_Read_Side_B(u8 value, u16 drive);
CORE_API bool Core_Disk_Get_Write_State(u16 drive);
CORE_API void Core_Disk_Set_Write_State(u16 drive, u8 value);
// Write-back of the drive's changed tracks into its image (the core's own copy, or a host's copy
// of the image as loaded); only these clear the changed-track flags. image: at least Length bytes
// as Core_Disk_Get_Disk_Info reports them for the drive (the length of the image loaded), which
// are read and written whole: a shorter buffer is read and written past its end. An empty drive
// is false. A DSK copy of the core's that must grow is replaced by a larger extended image (a
// host's copy is not: false). The HFE write-back stores every changed track the image holds and
// is false while changes remain that it cannot hold (a track beyond its tracks, an encoding
// other than 0); their flags stay.
CORE_API bool Core_Disk_Write_DSK_File(u8* image, u16 drive);
CORE_API bool Core_Disk_Write_HFE_File(u8* image, u16 drive);
// The drive's image becomes an extended DSK image of its whole in-memory disc (every track that
// holds a sector; the changed-track flags cleared, the written flag kept for the host); false
// with nothing changed when the drive is empty or the disc cannot be described.
CORE_API bool Core_Disk_Convert_To_DSK(u16 drive);
// Tracks the drive's image holds: more than Total_Track when the image has tracks beyond the 80
// the drives reach (kept in the image, never read); 0 for an empty drive.
CORE_API u8 Core_Disk_Image_Tracks(u16 drive);
CORE_API u8 Core_Disk_Check_File(const u8* data, u32 length);

// ---- Tape deck ----
#define CORE_TAPE_INFO_NAME_CHARS 1000

// Tape request (name, and the file's bytes for a loader) and what the core reports of its tape.
typedef struct Core_Tape_Info_Record {
    char16_t Name[CORE_TAPE_INFO_NAME_CHARS];  // NUL-terminated
    u8* pBuffer;      // request: the file, owned by the host and only read; report: the core's image
    u32 Length;       // its length in bytes
    u8 Write_Protected;
    u8 Play;          // PLAY down
    u8 Record;        // RECORD down
} Core_Tape_Info_Record;

CORE_STATIC_ASSERT(sizeof(((Core_Tape_Info_Record*)0)->Name) == 2000, "name of 1,000 UTF-16 units");
CORE_STATIC_ASSERT(offsetof(Core_Tape_Info_Record, pBuffer) == 2000, "layout");
CORE_STATIC_ASSERT(offsetof(Core_Tape_Info_Record, Length) == 2008, "layout");
CORE_STATIC_ASSERT(offsetof(Core_Tape_Info_Record, Record) == 2014, "layout");
CORE_STATIC_ASSERT(sizeof(Core_Tape_Info_Record) == 2016, "Core_Tape_Info_Record is 2,016 bytes");

// The loaders read and check the whole file (request: Name, pBuffer, Length; the host may pass
// one record for both) before it takes the deck's place: 1 with the tape in rewound and
// write-protected, its report in info (when given); 0 when the file is refused (not a WAV or
// CDT the core reads, damaged, or memory short), with the deck, its tape and its keys as they
// were and info cleared. The keys stay as they are on a load.
CORE_API int Core_Tape_Load_WAV_File(const Core_Tape_Info_Record* request, Core_Tape_Info_Record* info);
CORE_API int Core_Tape_Load_CDT_File(const Core_Tape_Info_Record* request, Core_Tape_Info_Record* info);
// A blank tape named by request (null: no name), writable, takes the deck's place: 1, or 0 with
// the deck as it was when memory is short.
CORE_API int Core_Tape_Create_Blank(const Core_Tape_Info_Record* request, Core_Tape_Info_Record* info);
CORE_API void Core_Tape_Eject(void);
CORE_API void Core_Tape_Info(Core_Tape_Info_Record* info);
// Counter and length in units of 75,000 samples; the file under the head, 12 characters and NUL.
CORE_API void Core_Tape_Info_Counter(u16* position, u16* length, wchar_t* text13);
// 0/1 no tape (motor off/on); 4 motor off; motor on: 1 stopped, 2 playing, 3 recording.
CORE_API u8 Core_Tape_State(void);
// Changes of the cassette write line (PPI port C bit 5) the processor has made since the program
// started (what the deck sets on the line is not counted); the count wraps.
CORE_API u32 Core_Tape_Write_Changes(void);
// mode 1 rewinds the tape to its start; any other value keeps the head where it is. Both restart
// the deck's reading there: the first sample read after it is taken as the level the signal
// has, not as an edge.
CORE_API void Core_Tape_Init_PLAY(u8 mode);
CORE_API void Core_Tape_PLAY_ON(void);
CORE_API void Core_Tape_REC_ON(void);
CORE_API void Core_Tape_STOP(void);
// Winding: mode 1 by file, any other value by 75,000 samples.
CORE_API void Core_Tape_FF_ON(u8 mode);
CORE_API void Core_Tape_RW_ON(u8 mode);

// ---- Plus cartridges and binary files ----
// The cartridge descriptor as Core_File_Get_Cartridge_Info copies it.
typedef struct Core_Cartridge_Info {
    u8 Nb_Bank;          // banks loaded, 0 = no cartridge (the highest bank loaded + 1)
    u16 Mode;            // the mode given to the loader
    u8* pBank[32];       // bank n in the core's cartridge memory, null when not loaded
} Core_Cartridge_Info;

// What Core_File_Binary_Get_Info gives of an AMSDOS header, 24 bytes.
#pragma pack(push, 1)
typedef struct Core_Binary_Info {
    u8 Nom[16];                  // header bytes 1-16, each 0 byte as a space; not terminated
    u16 Longueur_Logique;        // header bytes 24-25
    u16 Adresse_Chargement;      // header bytes 21-22
    u16 Longueur;                // header bytes 24-25 again
    u16 Adresse_Execution;       // header bytes 26-27
} Core_Binary_Info;
#pragma pack(pop)
CORE_STATIC_ASSERT(sizeof(Core_Binary_Info) == 24, "Core_Binary_Info is 24 bytes");

// 1 when the data is a CPR cartridge (a RIFF form "AMS!" or "Ams!"), else 0.
CORE_API int Core_File_Check_CPR(const u8* data, u32 length);
// mode 1: the Plus system cartridge (also blanks upper ROM 7); 0: any other cartridge. 1 when the
// cartridge is in: its bank 0 is the lower ROM, and the lower ROM and upper ROM 0 slots are
// blanked. A file cut short, whose chunks do not follow one another, or without bank 0 ("cb00")
// is refused whole: 0, and the machine runs on as it was, its cartridge and ROMs kept. A
// cartridge brings the Plus, as a snapshot brings its model: taken by a classic model (464, 664,
// 6128), it makes the machine a 6128 Plus (model 4, CRTC type 3) and restarts it with a hard
// reset; on a Plus model or the GX4000 the machine is not reset (the host resets it).
CORE_API int Core_File_Load_CPR_Cartridge(const u8* data, u32 length, u16 mode);
CORE_API void Core_File_Get_Cartridge_Info(Core_Cartridge_Info* info);
CORE_API void Core_File_Unload_Cartridge(void);
CORE_API bool Core_File_Load_BIN_AMSDOS(const u8* file, u32 length);
CORE_API bool Core_File_Load_BIN(const u8* data, u32 length, u16 address, u8 through_mapping);
CORE_API bool Core_File_Binary_Get_Info(const u8* file, u32 length, Core_Binary_Info* info);

// ---- Snapshots and the machine-state blob ----
// 0 not a snapshot; 1 an SNA snapshot (versions 1-3); 2 one that holds this emulator's complete
// state. A load checks the whole file before it changes anything (the reset included).
CORE_API u8 Core_File_Check_SNA(const u8* data, u32 length);
// A snapshot brings its machine: its model (version 2 on; version 1 keeps the running one) and
// CRTC type. A Plus model runs 3. A classic model runs the type the file names (version 3's
// header; the Plus chunk names 3, which a classic model is refused), else the running type, or,
// when type 3 runs, the classic type last given (see the initialise calls). The complete state
// of this emulator names both, and a pair the model cannot have is refused. A snapshot brings
// its model but not its ROMs (this emulator's complete state aside, which holds the lower ROM
// and BASIC, and a Plus's cartridge): the host loads the ROMs the model needs first
// (Core_File_Check_SNA_Machine names the model). A 6128 snapshot loaded on a running Plus
// without them finds no firmware and stops at &0038.
CORE_API bool Core_File_Load_SNA(const u8* data, u32 length, u8 hard_reset_first);
// What Core_File_Load_SNA would do with the file, nothing changed: CORE_SNA_LOADS with the model
// and CRTC type the machine then runs and the cartridge banks it then holds (the file's complete
// state's, else those in the machine); or why it refuses. Each pointer may be null.
#define CORE_SNA_LOADS 0
#define CORE_SNA_NOT_A_SNAPSHOT 1
#define CORE_SNA_DAMAGED 2               // damaged or cut short
#define CORE_SNA_ASIC_CRTC_ON_CLASSIC 3  // names CRTC type 3 with a classic model (*model, *crtc_type: the pair)
#define CORE_SNA_CLASSIC_CRTC_ON_PLUS 4  // its complete state names a classic type with a Plus model (the same)
CORE_API u8 Core_File_Check_SNA_Machine(const u8* data, u32 length, u8* model, u8* crtc_type, u8* cartridge_banks);
// The snapshot's length; a null destination asks for it alone; 0 when the capacity is short.
// Neither changes the inserted discs, their images or their changed-track flags.
CORE_API u32 Core_File_Write_SNA(u8* destination, u32 capacity);
// The whole machine as a blob laid out by the configuration (and, with media, the inserted disc
// and tape images): its length (a null destination asks for it alone), 0 when the capacity is
// short (the destination is then zeroed). The blob names the machine it holds: its model, CRTC
// type and expansion RAM, and the core version. Deferred: written at the next instruction
// boundary, without media, into a destination the host keeps untouched until then; the result
// is 0. One deferred export waits at a time: a later deferred call replaces it, and one with a
// null destination cancels it (nothing is written). It waits through resets, the initialise
// calls and a pause (it is written once the machine runs again): a host that frees the
// destination first cancels it.
CORE_API u32 Core_Get_Internal_Data(u8* destination, u32 capacity, u8 deferred, u8 with_media);
// Restores a blob of the running machine (with media: of media of the same lengths): its length
// must be the one Core_Get_Internal_Data gives now, and it must name the model, CRTC type and
// expansion RAM the machine runs, else (another model, CRTC type or RAM size, other media) it is
// refused; a blob does not bring its machine as a snapshot does. Blobs are for the same core
// version (CORE_VERSION) and build: one of another version, or of a build from before blobs named
// their machine, is refused. The bytes consumed, 0 with the machine unchanged.
CORE_API u32 Core_Set_Internal_Data(const u8* blob, u32 length, u8 with_media);

// ---- Gate Array: state record and debugger view ----
#pragma pack(push, 1)
// Saved state of the classic Gate Array, 516 bytes, little-endian.
typedef struct GA_INTERNAL_DATA {
    i32 CLK_PSG;                    // 0
    i32 WAIT_Z80;                   // 4
    i32 Broches_Auxiliaires_1[6];   // 8: auxiliary pin states 1-6
    i32 INT_Z80;                    // 32
    i32 Broches_Auxiliaires_2[3];   // 36: auxiliary pin states 7-9
    i32 CLK_Z80;                    // 48
    i32 CLK_CRTC;                   // 52
    u8 Encre_Bordure;               // 56
    u8 Encres[16];                  // 57
    u8 Encre_Bordure_Latch;         // 73
    u8 Encres_Latch[16];            // 74
    u8 Stylo;                       // 90
    u8 Reserve_91;
    i32 Bordure_Selectionnee;       // 92
    u8 Mode_Courant;                // 96
    u8 Mode_Demande;                // 97
    u8 Reserve_98[2];
    i32 ROM_Basse_Active;           // 100
    i32 ROM_Haute_Active;           // 104
    u8 Numero_ROM_Haute;            // 108
    u8 Banque_Etendue;              // 109
    u8 Configuration_RAM;           // 110
    u8 Dernier_Registre_Stylo;      // 111
    u8 Dernier_Registre_Mode_ROM;   // 112
    u8 Dernier_Registre_MMR;        // 113
    u8 Reserve_114[2];
    i32 Phase;                      // 116
    u8 Reserve_120[4];
    i32 HSYNC_Vue;                  // 124
    i32 Etat_Auxiliaire_10;         // 128
    i32 VSYNC_GA;                   // 132
    i32 HSYNC_GA;                   // 136
    i32 Derniere_Sync;              // 140
    i32 Blanking_Vertical;          // 144
    u8 Etat_Auxiliaire_11;          // 148
    u8 Reserve_149[3];
    i32 Lignes_Blanking;            // 152
    i32 Etat_Auxiliaire_12;         // 156
    i32 Compteur_HSYNC_GA;          // 160
    u8 Etat_Auxiliaire_13;          // 164
    u8 Fins_HSYNC_Depuis_VSYNC;     // 165
    u8 Reserve_166[2];
    i32 Compteur_R52;               // 168
    i32 Acquittement_Interruption;  // 172
    i32 Etat_Auxiliaire_14;         // 176
    i32 Cycle_Memoire_Servi;        // 180
    i32 Cycle_IO_Servi;             // 184
    i32 VSYNC_Changee;              // 188
    i32 VSYNC_Precedente;           // 192
    i32 VSYNC_Etait_Basse;          // 196
    u16 Etat_Auxiliaire_15;         // 200
    u16 Adresse_Video;              // 202
    u8 Octet_Video;                 // 204
    u8 Etat_Auxiliaire_16;          // 205
    u8 Stylo_Partiel;               // 206
    u8 Ligne_Sortie[8];             // 207
    u8 Ligne_Decodee[8];            // 215
    u8 Reserve_223[8];
    u8 Phase_Pixel;                 // 231
    u8 Couleur_Sortie;              // 232
    u8 Reserve_233[3];
    u32 Couleur_Courante;           // 236
    u32 Couleur_Precedente;         // 240
    i32 Octet_Charge;               // 244
    u8 Etat_Auxiliaire_17;          // 248
    u8 Reserve_249;
    u16 Etat_Auxiliaire_18;         // 250
    i32 DISPEN_Latch;               // 252
    i32 Demande_RAZ_Compteur;       // 256
    i32 Code_Hybride;               // 260
    i32 Derniere_Ligne_Blanking;    // 264
    u8 Stylos_Octet_Plus[8];        // 268
    u8 Reserve_276[240];
} GA_INTERNAL_DATA;

// One Plus DMA sound channel in the ASIC record, fifteen i32.
typedef struct GA_DMA_CANAL {
    i32 Actif;               // DCSR enable taken over
    i32 Interruption;        // INT executed, not yet cleared
    i32 Etat;                // 0 fetch, 1 fetched, 2 LOAD, 3 pause, 5 done, 6 loop, 7 loop then pause
    i32 Instruction;
    i32 Pas_LOAD;            // countdown of the PSG write
    i32 Adresse;             // next instruction, even
    i32 Debut_Boucle;
    i32 Compte;              // pause counted on this line
    i32 Prescaler;
    i32 Compteur_Prescaler;
    i32 Pause;
    i32 Prescaler_Ecrit;     // 1 after a CPU write, 2 while a start is pending
    i32 Boucles;
    i32 Demande_Arret;
    i32 Prescaler_Zero;
} GA_DMA_CANAL;

// Saved state of the Plus ASIC, 1,364 bytes, little-endian (saved on CRTC type 3 only).
typedef struct GA_INTERNAL_DATA_ASIC {
    i32 ASIC_Deverrouille;              // 0
    i32 Page_ASIC_Active;               // 4
    u16 Bloc_ROM_Basse;                 // 8
    u16 Page_Cartouche_ROM_Basse;       // 10
    u16 Couleur_Pixel_12;               // 12
    u16 Couleurs_12[16];                // 14
    u16 Couleur_Bordure_12;             // 46
    u16 Bordure_Latch_12;               // 48
    u16 Palette_Latch_12[16];           // 50
    u16 Ligne_Sortie_12[8];             // 82
    u16 Ligne_Decodee_12[8];            // 98
    u16 Couleur_Sprite[8];              // 114
    u8 Reserve_130[2];
    i32 Sprite_Touche[8];               // 132
    i32 HSYNC_DMA_Vue;                  // 164
    i32 HSYNC_DMA_Changee;              // 168
    i32 Sprite_X[16];                   // 172
    i32 Sprite_Y[16];                   // 236
    i32 Sprite_Visible[16];             // 300
    i32 Sprite_Visible_Sauve;           // 364
    i32 Sprite_Grossissement_Ecrit;     // 368 (255 none)
    i32 Sprite_Largeur[16];             // 372
    i32 Sprite_Hauteur[16];             // 436
    i32 Sprite_Decalage_X[16];          // 500
    i32 Sprite_Decalage_Y[16];          // 564
    i32 Reference_Horizontale;          // 628
    i32 Position_Horizontale;           // 632
    u8 Reserve_636[8];
    u8 Sprite_Valeur;                   // 644
    u8 Reserve_645[195];
    i32 Sprite_Chevauchement;           // 840
    i32 Sprite_Decalage_Ligne;          // 844
    i32 Sprite_Dernier_Grossissement[4];  // 848: width, height, shifts
    i32 Sprite_Ecriture_Attente;        // 864
    u8 Reserve_868;
    u8 Octet_Auxiliaire;                // 869
    u8 Defilement_Horizontal;           // 870
    u8 Defilement_Vertical;             // 871
    i32 Extension_Bordure;              // 872
    i32 Etat_Auxiliaire;                // 876
    i32 Raster_Pris;                    // 880
    i32 Reserve_884;
    i32 Interruption_Raster;            // 888
    i32 Interruption_52;                // 892
    GA_DMA_CANAL DMA[3];                // 896
    u16 Ligne_Raster;                   // 1076
    u16 DMA_Canal_Courant;              // 1078
    i32 DMA_Actif;                      // 1080
    i32 DMA_Maintien_Bus;               // 1084
    i32 DMA_LOAD_Termine;               // 1088
    i32 DMA_Sortie_CPU;                 // 1092
    i32 Sprite_Min;                     // 1096
    i32 Sprite_Max;                     // 1100
    i32 Sprite_Index;                   // 1104
    u8 Stylos_Montres[8];               // 1108
    u8 Historique[4][8];                // 1116: H2, H1, H3, H4
    u8 Reserve_1148[8];
    i32 DMA_Demande_Depart;             // 1156
    i32 DMA_Delai_Depart;               // 1160
    i32 Acquittement_En_Cours;          // 1164
    i32 Source_Acquittement;            // 1168
    i32 DMA_Interruption_A_Lever;       // 1172
    i32 DCSR_Latch;                     // 1176
    i32 DMA_Demande_Lecture;            // 1180
    i32 DMA_Second_Octet;               // 1184
    u16 DMA_Canal_Lu;                   // 1188
    u8 DMA_Octet_Haut;                  // 1190
    u8 Reserve_1191[173];
} GA_INTERNAL_DATA_ASIC;

// Debugger view of the Gate Array and the ASIC.
typedef struct Core_Info_Reg_GA {
    u8 Mode;                        // 0
    u8 Dernier_Registre_GA;         // 1
    u8 ROM_Basse_Active;            // 2
    u8 ROM_Haute_Active;            // 3
    u8 Banque_Etendue;              // 4
    u8 Configuration_RAM;           // 5
    u8 Numero_ROM_Haute;            // 6
    u8 Encre_Bordure;               // 7
    u8 Encres[16];                  // 8
    u8 Dernier_Registre_Stylo;      // 24
    u8 Reserve_25;
    u16 Ligne_Moniteur;             // 26
    u16 Adresse_Video;              // 28
    // The Gate Array's sync outputs to the monitor as the last tick left them: a host that reads
    // between frames always finds them as they stand when a frame is published.
    u8 HSYNC_GA;                    // 30
    u8 VSYNC_GA;                    // 31
    u8 Derniere_Sync;               // 32
    u8 Reserve_33[3];
    u32 Compteur_R52;               // 36
    u8 Dernier_Registre_Mode_ROM;   // 40
    u8 Dernier_Registre_MMR;        // 41
    u8 Dernier_Registre_RMR2;       // 42
    u8 ASIC_Deverrouille;           // 43
    u8 Page_ASIC_Active;            // 44
    u8 Reserve_45;
    u16 Couleurs_12[16];            // 46
    u16 Couleur_Bordure_12;         // 78
    u32 Couleurs_RGB[16];           // 80
    u32 Couleur_Bordure_RGB;        // 144
    u8 INT_Z80;                     // 148
    u8 CRTC_Valeur_45;              // 149
    u16 Position_Horizontale;       // 150
    u8 PRI;                         // 152
    u8 Defilement;                  // 153
    u8 Ligne_Split;                 // 154
    u8 Reserve_155;
    u32 Adresse_Split;              // 156
    u8 IVR;                         // 160
    u8 Interruption_Raster;         // 161
    u8 Interruption_52_Lignes;      // 162
    u8 Interruption_DMA[3];         // 163
    u8 DMA_Actif[3];                // 166
    u8 Reserve_169[3];
    i32 DMA_Adresse[3];             // 172
    i32 DMA_Boucles[3];             // 184
    i32 DMA_Pause[3];               // 196
    i32 DMA_Debut_Boucle[3];        // 208
    i32 DMA_Instruction[3];         // 220
    i32 DMA_Pas_LOAD[3];            // 232
    i32 DMA_Registre_Adresse[3];    // 244
    i32 DMA_Registre_Prescaler[3];  // 256
    u8 DCSR;                        // 268
    u8 Reserve_269[3];
} Core_Info_Reg_GA;
#pragma pack(pop)

CORE_STATIC_ASSERT(sizeof(GA_INTERNAL_DATA) == 516, "GA_INTERNAL_DATA is 516 bytes");
CORE_STATIC_ASSERT(offsetof(GA_INTERNAL_DATA, INT_Z80) == 32, "layout");
CORE_STATIC_ASSERT(offsetof(GA_INTERNAL_DATA, Encres_Latch) == 74, "layout");
CORE_STATIC_ASSERT(offsetof(GA_INTERNAL_DATA, Phase) == 116, "layout");
CORE_STATIC_ASSERT(offsetof(GA_INTERNAL_DATA, Compteur_R52) == 168, "layout");
CORE_STATIC_ASSERT(offsetof(GA_INTERNAL_DATA, Adresse_Video) == 202, "layout");
CORE_STATIC_ASSERT(offsetof(GA_INTERNAL_DATA, Ligne_Decodee) == 215, "layout");
CORE_STATIC_ASSERT(offsetof(GA_INTERNAL_DATA, Phase_Pixel) == 231, "layout");
CORE_STATIC_ASSERT(offsetof(GA_INTERNAL_DATA, Couleur_Courante) == 236, "layout");
CORE_STATIC_ASSERT(offsetof(GA_INTERNAL_DATA, DISPEN_Latch) == 252, "layout");
CORE_STATIC_ASSERT(offsetof(GA_INTERNAL_DATA, Stylos_Octet_Plus) == 268, "layout");
CORE_STATIC_ASSERT(sizeof(GA_DMA_CANAL) == 60, "a DMA channel is 60 bytes");
CORE_STATIC_ASSERT(sizeof(GA_INTERNAL_DATA_ASIC) == 1364, "GA_INTERNAL_DATA_ASIC is 1,364 bytes");
CORE_STATIC_ASSERT(offsetof(GA_INTERNAL_DATA_ASIC, Sprite_Touche) == 132, "layout");
CORE_STATIC_ASSERT(offsetof(GA_INTERNAL_DATA_ASIC, Sprite_X) == 172, "layout");
CORE_STATIC_ASSERT(offsetof(GA_INTERNAL_DATA_ASIC, Reference_Horizontale) == 628, "layout");
CORE_STATIC_ASSERT(offsetof(GA_INTERNAL_DATA_ASIC, Sprite_Valeur) == 644, "layout");
CORE_STATIC_ASSERT(offsetof(GA_INTERNAL_DATA_ASIC, Sprite_Chevauchement) == 840, "layout");
CORE_STATIC_ASSERT(offsetof(GA_INTERNAL_DATA_ASIC, Octet_Auxiliaire) == 869, "layout");
CORE_STATIC_ASSERT(offsetof(GA_INTERNAL_DATA_ASIC, Raster_Pris) == 880, "layout");
CORE_STATIC_ASSERT(offsetof(GA_INTERNAL_DATA_ASIC, DMA) == 896, "layout");
CORE_STATIC_ASSERT(offsetof(GA_INTERNAL_DATA_ASIC, Ligne_Raster) == 1076, "layout");
CORE_STATIC_ASSERT(offsetof(GA_INTERNAL_DATA_ASIC, Stylos_Montres) == 1108, "layout");
CORE_STATIC_ASSERT(offsetof(GA_INTERNAL_DATA_ASIC, Historique) == 1116, "layout");
CORE_STATIC_ASSERT(offsetof(GA_INTERNAL_DATA_ASIC, DMA_Demande_Depart) == 1156, "layout");
CORE_STATIC_ASSERT(offsetof(GA_INTERNAL_DATA_ASIC, DMA_Octet_Haut) == 1190, "layout");
CORE_STATIC_ASSERT(sizeof(Core_Info_Reg_GA) == 272, "Core_Info_Reg_GA is 272 bytes");
CORE_STATIC_ASSERT(offsetof(Core_Info_Reg_GA, Ligne_Moniteur) == 26, "layout");
CORE_STATIC_ASSERT(offsetof(Core_Info_Reg_GA, Compteur_R52) == 36, "layout");
CORE_STATIC_ASSERT(offsetof(Core_Info_Reg_GA, Couleurs_12) == 46, "layout");
CORE_STATIC_ASSERT(offsetof(Core_Info_Reg_GA, Couleurs_RGB) == 80, "layout");
CORE_STATIC_ASSERT(offsetof(Core_Info_Reg_GA, INT_Z80) == 148, "layout");
CORE_STATIC_ASSERT(offsetof(Core_Info_Reg_GA, Adresse_Split) == 156, "layout");
CORE_STATIC_ASSERT(offsetof(Core_Info_Reg_GA, DMA_Adresse) == 172, "layout");
CORE_STATIC_ASSERT(offsetof(Core_Info_Reg_GA, DCSR) == 268, "layout");

CORE_API int Core_GA_Read_Register(u8 number);
CORE_API void Core_GA_Write_Internal_Value(u16 number, u16 value);
CORE_API void Core_GA_Read_Internal_Value(Core_Info_Reg_GA* info);
// Times the Gate Array's VSYNC (VSYNC_GA of its view) went from 0 to 1 since the program
// started, modulo 2^32: a host that runs whole frames sees a VSYNC start by comparing it with the
// value it read before.
CORE_API u32 Core_GA_VSYNC_Starts(void);

// ---- CRTC: state record and debugger view ----
#pragma pack(push, 1)
// Saved state of the CRTC, 1,120 bytes, little-endian.
typedef struct CRTC_INTERNAL_DATA {
    i32 Broche_Reservee;                  // 0x000
    i32 MA[14];                           // 0x004
    i32 Reserve_03C;
    i32 DISPEN;                           // 0x040
    i32 Reserve_044;
    i32 Cycle_IO_Vu;                      // 0x048
    i32 RA[5];                            // 0x04C
    i32 HSYNC;                            // 0x060
    i32 VSYNC;                            // 0x064
    i32 Requete_Debut_HSYNC;              // 0x068
    i32 Requete_Fin_HSYNC;                // 0x06C
    i32 Requete_Debut_VSYNC;              // 0x070 (type 0: VSYNC deferral)
    i32 T1_VSYNC_Tenue;                   // 0x074
    i32 Retard_Bascule_HSYNC;             // 0x078
    i32 Retard_Debut_HSYNC;               // 0x07C
    i32 Retard_Debut_VSYNC;               // 0x080
    i32 Impulsion_Bordure;                // 0x084
    u8 Registre_Selectionne;              // 0x088
    u8 R[18];                             // 0x089
    u8 VCC;                               // 0x09B
    u8 HCC;                               // 0x09C
    u8 RC;                                // 0x09D
    u8 Reserve_09E;
    u8 Compteur_HSYNC;                    // 0x09F
    u8 Compteur_VSYNC;                    // 0x0A0
    u8 Compteur_Ajustement;               // 0x0A1
    u8 Reserve_0A2[2];
    i32 Terme_Sortie;                     // 0x0A4
    i32 Terme_R8;                         // 0x0A8
    i32 Terme_Vertical;                   // 0x0AC
    i32 Reserve_0B0;
    i32 Terme_Origine;                    // 0x0B4
    i32 Terme_Horizontal;                 // 0x0B8
    i32 Terme_Dernier_Caractere;          // 0x0BC
    i32 Terme_R6_Zero;                    // 0x0C0
    i32 Demande_R6_Zero;                  // 0x0C4
    i32 Reserve_0C8;
    u8 R9_Latch;                          // 0x0CC
    u8 R4_Latch;                          // 0x0CD
    u8 R0_Latch;                          // 0x0CE
    u8 Avance_Rangee_R1_Latch;            // 0x0CF
    u8 R2_Latch;                          // 0x0D0
    u8 R12_Latch;                         // 0x0D1
    u8 R13_Latch;                         // 0x0D2
    u8 Fin_Ajustement;                    // 0x0D3
    u8 R6_Latch;                          // 0x0D4
    u8 R3_Latch;                          // 0x0D5
    u8 R7_Latch;                          // 0x0D6
    u8 R8_Latch;                          // 0x0D7
    u8 Position_Demi_Ligne;               // 0x0D8
    u8 Valeur_Avance_Rangee;              // 0x0D9
    u16 Adresse_Debut_Rangee;             // 0x0DA
    u16 Decalage_Rangee;                  // 0x0DC
    u16 Sortie_MA;                        // 0x0DE
    u16 Adresse_Rangee_Suivante;          // 0x0E0
    u16 Decalage_Rangee_Suivante;         // 0x0E2
    i32 Nouvelle_Ligne;                   // 0x0E4
    i32 Demi_Ligne;                       // 0x0E8
    i32 Affichage_Termine;                // 0x0EC
    i32 Rangee_Changee;                   // 0x0F0
    i32 Avance_Rangee_Armee;              // 0x0F4
    i32 Reserve_0F8[3];
    i32 Fin_Trame;                        // 0x104
    u8 Marqueur_Nouvelle_Trame;           // 0x108
    u8 En_Ajustement;                     // 0x109
    u8 Reserve_10A[2];
    i32 Ligne_Supplementaire_Entrelace;   // 0x10C
    i32 Bascule_Ligne_Supplementaire;     // 0x110
    u16 Compteur_Lignes;                  // 0x114
    u8 Hauteur_VSYNC;                     // 0x116
    u8 Largeur_HSYNC;                     // 0x117
    u8 Largeur_HSYNC_Precedente;          // 0x118
    u8 Statut_A;                          // 0x119
    u8 Statut_B;                          // 0x11A
    u8 Decalage;                          // 0x11B
    u8 Compteur_Decalage_Debut;           // 0x11C
    u8 Reserve_11D[3];
    i32 Debut_Affichage_Attente;          // 0x120
    u8 Compteur_Decalage_Fin;             // 0x124
    u8 Reserve_125[3];
    i32 Fin_Affichage_Attente;            // 0x128
    i32 Acces_Arme;                       // 0x12C
    u8 Mode_Entrelace;                    // 0x130
    u8 Mode_Entrelace_Latch;              // 0x131
    u8 Reserve_132[2];
    i32 Parite_Trame;                     // 0x134
    i32 VSYNC_Demi_Ligne_Attente;         // 0x138
    i32 Retard_VSYNC_Entrelace;           // 0x13C
    u8 Compteur_Retard_VSYNC;             // 0x140
    u8 Reserve_141[3];
    i32 VSYNC_Immediate;                  // 0x144
    i32 Largeur_HSYNC_Atteinte;           // 0x148
    i32 Reserve_14C;
    u8 Mode_Entrelace_Precedent;          // 0x150
    u8 Reserve_151[51];
    // Type 0.
    i32 Demande_Ajustement;               // 0x184
    i32 Ligne_Supplementaire;             // 0x188
    i32 R0_Ecrit;                         // 0x18C
    i32 R0_A_1;                           // 0x190
    i32 R7_Ecrit;                         // 0x194
    i32 Rangee_Incrementee;               // 0x198
    u8 Rangee_VSYNC;                      // 0x19C
    u8 Reserve_19D[3];
    i32 VSYNC_Declenchee_Rangee;          // 0x1A0
    i32 Blocage_Ligne_Courte;             // 0x1A4
    i32 HCC_2_Vu;                         // 0x1A8
    i32 Demande_Bascule_Parite;           // 0x1AC
    i32 Drapeau_R8_1;                     // 0x1B0
    i32 Drapeau_R8_2;                     // 0x1B4
    i32 Drapeau_R8_4;                     // 0x1B8
    i32 Drapeau_R8_3;                     // 0x1BC
    i32 Parite_Supplementaire;            // 0x1C0
    u8 Compteur_Raster_Entrelace;         // 0x1C4
    u8 Reserve_1C5[3];
    i32 Bit_Trame_Impaire;                // 0x1C8
    i16 Pas_Raster;                       // 0x1CC
    u8 Reserve_1CE[2];
    i32 Avance_Rangee_Attente;            // 0x1D0
    i32 Reserve_1D4;
    i32 Derniere_Rangee;                  // 0x1D8
    i32 Fin_Ajustement_A_2;               // 0x1DC
    u8 Mode_Entrelace_Ligne;              // 0x1E0
    u8 Reserve_1E1[3];
    i32 R4_A_Fin;                         // 0x1E4
    i32 R9_Ecrit;                         // 0x1E8
    u8 Reserve_1EC[40];
    i32 Reserve_214;
    // Type 1.
    i32 T1_Demande_Rechargement;          // 0x218
    i32 T1_R5_16;                         // 0x21C
    i32 T1_R5_Ecrit;                      // 0x220
    i32 T1_R9_Raster;                     // 0x224
    i32 T1_Double_Avance_Armee;           // 0x228
    i32 T1_Double_Avance_Demande;         // 0x22C
    i32 T1_Bascule_Entrelace_Attente;     // 0x230
    i32 T1_Bit_Trame_Impaire;             // 0x234
    i32 T1_Statut_Bordure_Verticale;      // 0x238
    i32 T1_Capture_Mode_2;                // 0x23C
    i32 T1_R6_Zero_Debut_Trame;           // 0x240
    i32 T1_R6_Non_Zero;                   // 0x244
    i32 Reserve_248;
    i32 T1_HSYNC_Precedente;              // 0x24C
    i32 T1_VSYNC_Precedente;              // 0x250
    i32 Reserve_254;
    u8 Reserve_258[4];
    i32 T1_R0_Fin_Trame;                  // 0x25C
    u8 T1_VCC_Debut;                      // 0x260
    u8 Reserve_261[3];
    i32 T1_Ajustement_Fin_Rangee_1;       // 0x264
    i32 T1_Ajustement_Fin_Rangee_2;       // 0x268
    u8 Reserve_26C[40];
    // Type 2.
    i32 T2_Dernier_Raster;                // 0x294
    i32 T2_VSYNC_Perdue;                  // 0x298
    u8 Reserve_29C[4];
    i32 T2_HSYNC_Fin_Derniere;            // 0x2A0
    i32 Reserve_2A4;
    i32 T2_Maintien_Ajustement;           // 0x2A8
    i32 T2_Demande_Bascule_Parite;        // 0x2AC
    u8 T2_Compteur_Raster_Entrelace;      // 0x2B0
    u8 Reserve_2B1[3];
    i32 T2_Bascule_Mode_2_Seconde;        // 0x2B4
    i32 T2_Bascule_Mode_2_Premiere;       // 0x2B8
    i32 T2_Rangee_Atteinte;               // 0x2BC
    i32 T2_R4_R9_Ecrit;                   // 0x2C0
    u8 T2_VCC_Debut;                      // 0x2C4
    u8 Reserve_2C5[3];
    i32 T2_R7_Ecrit;                      // 0x2C8
    i32 T2_Adresse_Trame_Drapeau;         // 0x2CC
    u16 T2_Adresse_Trame;                 // 0x2D0
    u8 Reserve_2D2[50];
    // Types 3 and 4.
    u8 T34_Decalage_Debut;                // 0x304
    u8 T34_Decalage_Fin;                  // 0x305
    i32 T34_R1_Zero;                      // 0x306
    u8 T34_R1_Sauve;                      // 0x30A
    u8 Reserve_30B[3];
    i32 T34_Bit_Trame_Impaire;            // 0x30E
    i32 T34_Bascule_Mode_2;               // 0x312
    i32 T34_R9_Impair_Debut_Trame;        // 0x316
    u8 T34_Compteur_Trames;               // 0x31A
    u8 Reserve_31B[3];
    i32 T34_Parite_Champ;                 // 0x31E
    u16 T34_Accumulateur_Rangee;          // 0x322
    u8 Reserve_324[2];
    i32 T34_R7_Ecrit;                     // 0x326
    u8 T34_VCC_Sortie;                    // 0x32A
    u8 Reserve_32B[3];
    i32 T34_R8_Affichage_Coupe;           // 0x32E
    i32 T34_R8_Affichage_Coupe_Latch;     // 0x332
    u8 Reserve_336[42];
    // Type 3.
    u16 T3_Index_Deverrouillage;          // 0x360
    u16 T3_Numero_Ligne;                  // 0x362
    i32 T3_Split_Attente;                 // 0x364
    u16 T3_Adresse_Split;                 // 0x368
    u8 T3_Ligne_Split;                    // 0x36A
    u8 T3_Defilement_Vertical;            // 0x36B
    u8 T3_Extension_Bordure;              // 0x36C
    u8 Reserve_36D[243];
} CRTC_INTERNAL_DATA;
#pragma pack(pop)

// Debugger summary of the CRTC.
typedef struct Core_Info_Reg_CRTC {
    u8 R[16];
    u16 Crayon_Optique;        // R16 low byte, R17 high byte
    u8 Registre_Selectionne;
    u8 HCC;
    u8 Compteur_HSYNC;
    u8 Compteur_VSYNC;
    u8 VCC;
    u8 Compteur_Ajustement;
    u8 RC;
    u8 Compteur_Raster_Entrelace;
    u16 Compteur_Lignes;
    u8 Mode_Entrelace;
    u8 Parite_Trame;
    u16 Adresse_Video;
    u8 Etat_Sync;
    u8 En_Ajustement;
    u8 Derniere_Rangee;
    u8 Hauteur_VSYNC;
    u16 Debut_Ecran;
    u8 Bascule_Ligne_Supplementaire;
    u8 Reserve;
    u8 Bit_Trame_Impaire;
    u8 HSYNC;
    u8 VSYNC;
    u16 Adresse_Courante;
    u16 Adresse_Suivante;
} Core_Info_Reg_CRTC;

CORE_STATIC_ASSERT(sizeof(CRTC_INTERNAL_DATA) == 1120, "CRTC_INTERNAL_DATA is 1,120 bytes");
CORE_STATIC_ASSERT(offsetof(CRTC_INTERNAL_DATA, Registre_Selectionne) == 0x088, "layout");
CORE_STATIC_ASSERT(offsetof(CRTC_INTERNAL_DATA, Terme_Sortie) == 0x0A4, "layout");
CORE_STATIC_ASSERT(offsetof(CRTC_INTERNAL_DATA, Adresse_Debut_Rangee) == 0x0DA, "layout");
CORE_STATIC_ASSERT(offsetof(CRTC_INTERNAL_DATA, Fin_Trame) == 0x104, "layout");
CORE_STATIC_ASSERT(offsetof(CRTC_INTERNAL_DATA, Compteur_Lignes) == 0x114, "layout");
CORE_STATIC_ASSERT(offsetof(CRTC_INTERNAL_DATA, Acces_Arme) == 0x12C, "layout");
CORE_STATIC_ASSERT(offsetof(CRTC_INTERNAL_DATA, Mode_Entrelace_Precedent) == 0x150, "layout");
CORE_STATIC_ASSERT(offsetof(CRTC_INTERNAL_DATA, Demande_Ajustement) == 0x184, "layout");
CORE_STATIC_ASSERT(offsetof(CRTC_INTERNAL_DATA, Pas_Raster) == 0x1CC, "layout");
CORE_STATIC_ASSERT(offsetof(CRTC_INTERNAL_DATA, R9_Ecrit) == 0x1E8, "layout");
CORE_STATIC_ASSERT(offsetof(CRTC_INTERNAL_DATA, T1_Demande_Rechargement) == 0x218, "layout");
CORE_STATIC_ASSERT(offsetof(CRTC_INTERNAL_DATA, T1_R6_Non_Zero) == 0x244, "layout");
CORE_STATIC_ASSERT(offsetof(CRTC_INTERNAL_DATA, T1_Ajustement_Fin_Rangee_2) == 0x268, "layout");
CORE_STATIC_ASSERT(offsetof(CRTC_INTERNAL_DATA, T2_Dernier_Raster) == 0x294, "layout");
CORE_STATIC_ASSERT(offsetof(CRTC_INTERNAL_DATA, T2_Rangee_Atteinte) == 0x2BC, "layout");
CORE_STATIC_ASSERT(offsetof(CRTC_INTERNAL_DATA, T2_Adresse_Trame) == 0x2D0, "layout");
CORE_STATIC_ASSERT(offsetof(CRTC_INTERNAL_DATA, T34_Decalage_Debut) == 0x304, "layout");
CORE_STATIC_ASSERT(offsetof(CRTC_INTERNAL_DATA, T34_Parite_Champ) == 0x31E, "layout");
CORE_STATIC_ASSERT(offsetof(CRTC_INTERNAL_DATA, T34_R8_Affichage_Coupe_Latch) == 0x332, "layout");
CORE_STATIC_ASSERT(offsetof(CRTC_INTERNAL_DATA, T3_Index_Deverrouillage) == 0x360, "layout");
CORE_STATIC_ASSERT(offsetof(CRTC_INTERNAL_DATA, T3_Extension_Bordure) == 0x36C, "layout");
CORE_STATIC_ASSERT(sizeof(Core_Info_Reg_CRTC) == 48, "Core_Info_Reg_CRTC is 48 bytes");
CORE_STATIC_ASSERT(offsetof(Core_Info_Reg_CRTC, Compteur_Lignes) == 26, "layout");
CORE_STATIC_ASSERT(offsetof(Core_Info_Reg_CRTC, Adresse_Courante) == 44, "layout");

CORE_API int Core_CRTC_Read_Register(u8 number);
CORE_API void Core_CRTC_Write_Register(u8 number, u8 value);
CORE_API void Core_CRTC_Read_Internal_Value(Core_Info_Reg_CRTC* info);

// ---- Gate Array memory views ----
CORE_API u8* Core_GA_Get_Current_Memory_Address(u16 address, u16* location);
CORE_API bool Core_GA_Memory_Address_In_ROM(u16 address, u8* rom);
CORE_API int Core_GA_Page_RAM(u16 address);
CORE_API u8 Core_GA_Active_UPPER_ROM(void);
CORE_API u8* Core_GA_Get_Current_Memory_Address_ROM(u16 address);
CORE_API u8* Core_GA_Get_Current_Memory_Address_RAM(u16 address);
// Plus ASIC I/O page (&4000-&7FFF), reached with CRTC type 3 whether or not the page is mapped.
// The read answers 1 and the register's value; 0 (value untouched) otherwise.
CORE_API u8 Core_ASIC_Read_IO_Page(u16 address, u8* value);
CORE_API void Core_ASIC_Write_IO_Page(u16 address, u8 value);
// Beam position in the 1024-pixel frame: the column, and the row from 0 at the top of the
// picture (a long frame counts from 0 at its first line), never past the frame.
CORE_API void Core_CTM_Get_Video_Position(u16* column, u16* row);

// ---- Disc controller inspection ----
// Debugger view of the floppy controller, flat copy filled by Core_FDC_Read_Internal_Value.
// Every text ends with a terminator: a text longer than its field is cut one character short.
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
CORE_STATIC_ASSERT(sizeof(Core_Info_Reg_FDC) == 2182, "Core_Info_Reg_FDC is 2182 bytes");
CORE_STATIC_ASSERT(offsetof(Core_Info_Reg_FDC, Name) == 3, "layout");
CORE_STATIC_ASSERT(offsetof(Core_Info_Reg_FDC, MSR) == 107, "layout");
CORE_STATIC_ASSERT(offsetof(Core_Info_Reg_FDC, Position) == 112, "layout");
CORE_STATIC_ASSERT(offsetof(Core_Info_Reg_FDC, Text_ST0) == 116, "layout");
CORE_STATIC_ASSERT(offsetof(Core_Info_Reg_FDC, Step) == 2116, "layout");
CORE_STATIC_ASSERT(offsetof(Core_Info_Reg_FDC, Counter) == 2180, "layout");

CORE_API void Core_FDC_Read_Internal_Value(Core_Info_Reg_FDC* info);
CORE_API void Core_FDC_Write_Register(u8 selector, u8 value);
