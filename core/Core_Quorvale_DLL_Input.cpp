// Exported keyboard, joystick and PPI functions.
#include <cstring>

#include "Core_Quorvale_DLL.h"
#include "io/Core_Keyboard.h"
#include "io/Core_PPI.h"
#include "machine/Core_Globals.h"

// Takes host input by two routes: key states in Keyboard, or a finished matrix in
// BCore_BKeyState_CPC. bCore_Direct_Write tells which route was written last, and
// bCore_Caracteres_Tapes is 1 only after a write by character. Each of these writes zeroes the ten
// read counters, so a host can write, then poll Core_Key_Read_Keyboard until it answers 1 before
// writing again.
static inline void Effacer_Compteurs_Lecture() { std::memset(G_CORE_bKeyRead, 0, 10); }

void Core_Key_Write_State(u8 host_key, u8 state, u8 keypad) {
    bCore_Direct_Write = 0;
    bCore_Caracteres_Tapes = 0;
    // Slot 256 lies beyond what the 8-bit host_key can reach, so the keypad flag never collides
    // with a key.
    Keyboard[256] = keypad;
    Keyboard[host_key] = state;
    Effacer_Compteurs_Lecture();
}

// Host key codes index a 256-entry state table: a larger code keeps its low byte.
void Core_Key_Write_MAP(u16 entry, i32 host_key, u8 modifier) {
    if (entry >= CORE_NB_MAP_KEY) return;
    // For example 0x141 is stored as 0x41, and -1 as 0xFF.
    Map_Key[entry].Host_Key = (u32)host_key & 0xFFu;
    Map_Key[entry].Modifier = modifier;
}

u16 Core_Key_Read_MAP(u16 entry) { return entry < CORE_NB_MAP_KEY ? Map_Key[entry].Code : 0; }

void Core_Key_Write_Joystick_State(const u8* state16) {
    if (state16 == nullptr) return;
    std::memcpy(Joystick, state16, sizeof Joystick);
}

void Core_Key_Direct_Read(u8* matrix16, u64* counter) {
    if (matrix16) std::memcpy(matrix16, G_CORE_BKeyState_CPC, 16);
    if (counter) *counter = G_CORE_iCompteur_cycle_1Mhz;
}

void Core_Key_Direct_Write(const u8* matrix16) {
    if (matrix16 == nullptr) return;
    bCore_Direct_Write = 1;
    bCore_Caracteres_Tapes = 0;
    std::memcpy(BCore_BKeyState_CPC, matrix16, sizeof BCore_BKeyState_CPC);
    Core_Read_Keyboard_CPC(G_CORE_BKeyState_CPC);
    Effacer_Compteurs_Lecture();
}

// Answers 1 only when all ten counters have reached 5, then restarts them, so one full round is
// reported once. A single line at 4 gives 0 and leaves the counts running.
i32 Core_Key_Read_Keyboard(void) {
    for (int line = 0; line < 10; line++)
        if (G_CORE_bKeyRead[line] < 5) return 0;
    Effacer_Compteurs_Lecture();
    return 1;
}

u16 Core_Key_Place_Entry(u8 line, u8 bit) { return CORE_Entree_A_La_Place(line, bit); }

void Core_Key_Read_Line_Counters(u8* counters10) {
    if (counters10) std::memcpy(counters10, G_CORE_bKeyLineReads, 10);
}

// The first entry with this code wins if several share it. Without a match the outputs stay
// untouched.
i32 Core_Key_Read_Virtual_Key_From_Char(wchar_t character, u8* host_key, u8* modifier) {
    for (u16 e = 0; e < CORE_NB_MAP_KEY; e++) {
        if ((wchar_t)Map_Key[e].Code != character) continue;
        if (host_key) *host_key = (u8)(Map_Key[e].Host_Key & 0xFF);
        if (modifier) *modifier = Map_Key[e].Modifier;
        return 1;
    }
    return 0;
}

void Core_Key_Write_Display_Char(u16 character, u8 down) {
    u16 e = 0;
    while (e < CORE_NB_MAP_KEY && Map_Key[e].Code != character) e++;
    if (e >= CORE_NB_MAP_KEY) return;
    const u8 host = (u8)(Map_Key[e].Host_Key & 0xFF);
    if (down) {
        switch (Map_Key[e].Modifier) {
        case 1: Keyboard[iVKey_SHIFT] = 1; break;
        case 2: Keyboard[iVKey_CTRL] = 1; break;
        case 3: Keyboard[iVKey_SHIFT] = 1; Keyboard[iVKey_CTRL] = 1; break;
        case 4: Keyboard[iVKey_MENU] = 1; break;
        case 5: Keyboard[iVKey_SHIFT] = 1; Keyboard[iVKey_MENU] = 1; break;
        case 6: Keyboard[iVKey_CTRL] = 1; Keyboard[iVKey_MENU] = 1; break;
        default: break;
        }
        Keyboard[host] = 1;
    } else {
        // Release lifts all three modifiers whatever the entry's own, so a Shift held for another
        // key is dropped too.
        Keyboard[iVKey_SHIFT] = 0;
        Keyboard[iVKey_MENU] = 0;
        Keyboard[iVKey_CTRL] = 0;
        Keyboard[host] = 0;
    }
    Keyboard[256] = 0;
    bCore_Direct_Write = 0;
    bCore_Caracteres_Tapes = 1;
    Effacer_Compteurs_Lecture();
}

void Core_PPI_Read_Internal_Value(Core_Info_Reg_PPI* info) {
    if (info) PPI.Recuperer_Info_PPI(*info);
}

void Core_PPI_Write_Register(u8 port, u8 value) {
    switch (port) {
    case 0: PPI.Ecriture_PORT_A(value, 1); break;
    case 1: PPI.Ecriture_PORT_B(value, 1); break;
    case 2: PPI.Ecriture_PORT_C(value, 1); break;
    case 3: PPI.Ecriture_REGISTRE_CONTROL(value); break;
    default: break;
    }
}
