// Keyboard matrix and joystick: host key states -> the CPC's 10-line matrix, once per frame.
#pragma once

#include "Core_Quorvale_DLL.h"

// One binding of the key table: a character or special key, the host key that gives it,
// and the host modifiers the character needs.
struct Map_Key_Entry {
    u16 Code;      // character (Latin-1) or special-key identifier; fixed
    u32 Host_Key;  // host key code 0-255 (index into Keyboard)
    u8 Modifier;   // 0 none, 1 SHIFT, 2 CTRL, 3 CTRL+SHIFT, 4 ALT, 5 SHIFT+ALT, 6 CTRL+ALT
};

#define CORE_NB_MAP_KEY 168
#define CORE_NB_MAP_KEY_CHAR 134

// Entry numbers of the special keys.
enum : u16 {
    KEY_ENTRY_SPACE = 117,
    KEY_ENTRY_BACK = 144,
    KEY_ENTRY_TAB = 145,
    KEY_ENTRY_RETURN = 146,
    KEY_ENTRY_SHIFT = 147,
    KEY_ENTRY_CONTROL = 148,
    KEY_ENTRY_MENU = 149,
    KEY_ENTRY_CAPITAL = 150,
    KEY_ENTRY_ESCAPE = 151,
    KEY_ENTRY_LEFT = 152,
    KEY_ENTRY_UP = 153,
    KEY_ENTRY_RIGHT = 154,
    KEY_ENTRY_DOWN = 155,
    KEY_ENTRY_DELETE = 156,
    KEY_ENTRY_NUMPAD0 = 157,
    KEY_ENTRY_DECIMAL = 167,
};

extern Map_Key_Entry Map_Key[CORE_NB_MAP_KEY];

// Host key states (nonzero = down); byte 256 is the keypad flag (host RETURN gives ENTER).
extern u8 Keyboard[257];
// Host pad: 0 fire 3, 1 fire 2, 2 fire 1, 3 left, 4 right, 5 up, 6 down, 8 and 12 analogue axes.
extern u8 Joystick[16];

// Low bytes of the host keys of the special entries, copied by Core_Initialize_keyboard.
extern u8 iVkey_ESC, iVkey_TAB, iVkey_CAPITAL, iVkey_BACK, iVkey_DEL, iVKey_RET, iVKey_CTRL, iVKey_MENU,
    iVKey_SHIFT, iVKey_RIGHT, iVKey_LEFT, iVKey_UP, iVKey_DOWN;

extern i32 bCore_Joys_UP, bCore_Joys_DOWN, bCore_Joys_LEFT, bCore_Joys_RIGHT, bCore_Joys_Fire_1,
    bCore_Joys_Fire_2, bCore_Joys_Fire_3;
extern i32 bCore_Direct_Write;
// 1 since a character was typed (Core_Key_Write_Display_Char): the matrix follows the characters
// of the CPC keyboard (mapping by character) whatever G_CORE_MAPPING_KEYBOARD, until the next
// host key (Core_Key_Write_State) or direct write.
extern i32 bCore_Caracteres_Tapes;
extern u8 BCore_BKeyState_CPC[16];
extern i32 bCore_SHIFT_PRESSED;
extern i32 bCore_ALTGR_PRESSED;
extern u16 iTemporise;

// The live matrix read by the sound generator's port (index = keyboard line, 0 bit = pressed).
extern u8 G_CORE_BKeyState_CPC[16];
// How often the program scanned each line (register 14 reads, one per change of line).
extern u8 G_CORE_bKeyRead[16];
// Reads of the PPI's port A by the program, by the keyboard line port C selects, modulo 256;
// never cleared. A program that reads one line over and over shows here and not above.
extern u8 G_CORE_bKeyLineReads[16];

// Rebuilds the matrix from the host state. The master tick calls it once per frame, at the
// frame top, with G_CORE_BKeyState_CPC.
void Core_Read_Keyboard_CPC(u8* matrix);
void CORE_Recup_Info_Joystick();
void Core_Keyboard_Clash(u8* matrix);

// The mapping the matrix follows now: G_CORE_MAPPING_KEYBOARD, or 1 while typed characters
// hold it (bCore_Caracteres_Tapes).
u32 Core_Mapping_Clavier();

// Line builder of the host layouts: the byte of one matrix line (0xFF for out-of-range input).
u8 CORE_Recupere_Ligne_Clavier(u8 line);
// Is the entry's host key down with exactly the modifiers of its kind?
i32 CORE_Touche_Active(u16 entry);
// By position: the key-table entry whose host key presses the CPC key at line.bit, and no other,
// in the host layout of CURRENT_KEYBOARD_PC (SHIFT and RETURN too); 0xFFFF when none does.
u16 CORE_Entree_A_La_Place(u8 line, u8 bit);
// Mapping by character: 1 when the CPC SHIFT key must stay up.
i32 CORE_CANCEL_KEY_SHIFT();
