// Keyboard matrix, key table, joystick and the host keyboard layouts.
#include "io/Core_Keyboard.h"

#include <cstring>

#include "machine/Core_Globals.h"

// ---- Key table ----

#define MK(c) {(u16)(c), 0u, 0u}
// The position in this table is the identity of a key: the KEY_ENTRY numbers, kCommunes and the
// joystick tests use plain indices, so inserting or moving a row rebinds all of them. For example
// 56 and 57 are g and G, 52 and 53 are d and D. Entries 0 to 133 are also found by their Code,
// through Entree_Caractere.
Map_Key_Entry Map_Key[CORE_NB_MAP_KEY] = {
    // 0-23
    MK('!'), MK('1'), MK('"'), MK('2'), MK('#'), MK('3'), MK('$'), MK('4'), MK('%'), MK('5'), MK('&'), MK('6'),
    MK('\''), MK('7'), MK('('), MK('8'), MK(')'), MK('9'), MK('_'), MK('0'), MK('-'), MK('='), MK('^'), MK(0xA3),
    // 24-47
    MK('q'), MK('Q'), MK('w'), MK('W'), MK('e'), MK('E'), MK('r'), MK('R'), MK('t'), MK('T'), MK('y'), MK('Y'),
    MK('u'), MK('U'), MK('i'), MK('I'), MK('o'), MK('O'), MK('p'), MK('P'), MK('@'), MK('|'), MK('['), MK(0xA7),
    // 48-71
    MK('a'), MK('A'), MK('s'), MK('S'), MK('d'), MK('D'), MK('f'), MK('F'), MK('g'), MK('G'), MK('h'), MK('H'),
    MK('j'), MK('J'), MK('k'), MK('K'), MK('l'), MK('L'), MK(':'), MK('*'), MK(';'), MK('+'), MK(']'), MK(0xA8),
    // 72-92
    MK('z'), MK('Z'), MK('x'), MK('X'), MK('c'), MK('C'), MK('v'), MK('V'), MK('b'), MK('B'), MK('n'), MK('N'),
    MK('m'), MK('M'), MK(','), MK('<'), MK('.'), MK('>'), MK('/'), MK('?'), MK('\\'),
    // 93-133
    MK(0xE9), MK(0xE8), MK(0xE7), MK(0xE0), MK(0xF9), MK(0xF1), MK(0xB0), MK(0xB5), MK('{'), MK('}'), MK(0xD1),
    MK('`'), MK(0xB4), MK(0xA1), MK(0xBF), MK(0xB7), MK(0xC7), MK(0xE6), MK(0xC6), MK(0xF8), MK(0xD8), MK(0xE5),
    MK(0xC5), MK(0xA4), MK(' '), MK('~'), MK(0xF6), MK(0xD6), MK(0xE4), MK(0xC4), MK(0xFC), MK(0xDC), MK(0xDF),
    MK(0xF2), MK(0xEC), MK(0xBA), MK(0xAA), MK(0xAB), MK(0xBB), MK(0xB8), MK(0xC9),
    // 134-143: never bound
    MK(0), MK(0), MK(0), MK(0), MK(0), MK(0), MK(0), MK(0), MK(0), MK(0),
    // 144-167: special keys
    MK(0x05), MK(0x09), MK(0x0D), MK(0x10), MK(0x11), MK(0x12), MK(0x14), MK(0x1B), MK(0x25), MK(0x26), MK(0x27),
    MK(0x28), MK(0x2E), MK(0x60), MK(0x61), MK(0x62), MK(0x63), MK(0x64), MK(0x65), MK(0x66), MK(0x67), MK(0x68),
    MK(0x69), MK(0x6E),
};
#undef MK

namespace {

// Every entry starts bound to the host key of its own number, with no host modifier but for the
// characters the CPC keyboards give with CONTROL (~, and on the French one ° and §): characters
// typed by Core_Key_Write_Display_Char need no binding first. A host with keys of its own binds
// them over these.
struct Liaisons_Initiales {
    // Runs during static initialisation. Map_Key stands earlier in the same file, so it already
    // holds its codes when this loop fills in the bindings.
    Liaisons_Initiales() {
        for (u16 e = 0; e < CORE_NB_MAP_KEY; e++) {
            // Entry numbers stop at 167, so each default host key fits the low byte that Hote
            // keeps.
            Map_Key[e].Host_Key = e;
            Map_Key[e].Modifier = 0;
        }
        // 47 is §, 99 is ° and 118 is ~. Kind 2 demands the host CTRL, and that held key presses
        // the CPC CONTROL through its own entry, so these characters need only one cell in
        // kCaractere.
        for (u16 e : {47, 99, 118}) Map_Key[e].Modifier = 2;
    }
} g_liaisons_initiales;

}  // namespace

// ---- State ----

u8 Keyboard[257];
u8 Joystick[16];
// Cached copies of bindings. After a change to Map_Key they keep the former host key until
// Core_Initialize_keyboard copies them again, while Hote_Enfoncee follows the table at once.
u8 iVkey_ESC, iVkey_TAB, iVkey_CAPITAL, iVkey_BACK, iVkey_DEL, iVKey_RET, iVKey_CTRL, iVKey_MENU, iVKey_SHIFT,
    iVKey_RIGHT, iVKey_LEFT, iVKey_UP, iVKey_DOWN;
i32 bCore_Joys_UP, bCore_Joys_DOWN, bCore_Joys_LEFT, bCore_Joys_RIGHT, bCore_Joys_Fire_1, bCore_Joys_Fire_2,
    bCore_Joys_Fire_3;
// Nonzero makes the frame rebuild copy BCore_BKeyState_CPC instead of reading the host keys.
i32 bCore_Direct_Write;
i32 bCore_Caracteres_Tapes;
// Matrix supplied by direct write, one byte per keyboard line with 0 bits for pressed keys. The
// rebuild copies its first ten bytes.
u8 BCore_BKeyState_CPC[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                              0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// Set when a character of the SHIFT kind tests as active. Core_Read_Keyboard_CPC then watches for
// the release of the host SHIFT; bCore_ALTGR_PRESSED does the same for CTRL with ALT.
i32 bCore_SHIFT_PRESSED;
i32 bCore_ALTGR_PRESSED;
// Number of coming frame rebuilds to skip, during which the matrix keeps its last state.
u16 iTemporise;
u8 G_CORE_BKeyState_CPC[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                               0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
u8 G_CORE_bKeyRead[16];
u8 G_CORE_bKeyLineReads[16];

// The mask keeps the index within 0 to 255, so no binding can read byte 256 of Keyboard, which is
// the keypad flag and not a key.
static inline u8 Hote(u16 entry) { return (u8)(Map_Key[entry].Host_Key & 0xFFu); }
static inline bool Enfoncee(u8 host) { return Keyboard[host] != 0; }
static inline bool Hote_Enfoncee(u16 entry) { return Enfoncee(Hote(entry)); }

// Call it again after the special entries are rebound, since it alone here refreshes the iVkey
// copies. It also releases all host keys and the direct-write matrix, but leaves the joystick
// flags and iTemporise as they are.
void Core_Initialize_keyboard(void) {
    // The size covers all 257 bytes, so the keypad flag is cleared too and RETURN gives the CPC
    // RETURN again.
    std::memset(Keyboard, 0, sizeof Keyboard);
    std::memset(BCore_BKeyState_CPC, 0xFF, sizeof BCore_BKeyState_CPC);
    std::memset(G_CORE_bKeyRead, 0, 10);
    iVkey_ESC = Hote(KEY_ENTRY_ESCAPE);
    iVkey_TAB = Hote(KEY_ENTRY_TAB);
    iVkey_CAPITAL = Hote(KEY_ENTRY_CAPITAL);
    iVkey_BACK = Hote(KEY_ENTRY_BACK);
    iVkey_DEL = Hote(KEY_ENTRY_DELETE);
    iVKey_RET = Hote(KEY_ENTRY_RETURN);
    iVKey_CTRL = Hote(KEY_ENTRY_CONTROL);
    iVKey_MENU = Hote(KEY_ENTRY_MENU);
    iVKey_SHIFT = Hote(KEY_ENTRY_SHIFT);
    iVKey_RIGHT = Hote(KEY_ENTRY_RIGHT);
    iVKey_LEFT = Hote(KEY_ENTRY_LEFT);
    iVKey_UP = Hote(KEY_ENTRY_UP);
    iVKey_DOWN = Hote(KEY_ENTRY_DOWN);
}

// ---- Character test ----

i32 CORE_Touche_Active(u16 entry) {
    // Also turns away 0xFFFF, the value that Entree_Caractere and CORE_Entree_A_La_Place return
    // for no entry.
    if (entry >= CORE_NB_MAP_KEY) return 0;
    if (!Hote_Enfoncee(entry)) return 0;
    const bool s = Enfoncee(iVKey_SHIFT), c = Enfoncee(iVKey_CTRL), m = Enfoncee(iVKey_MENU);
    switch (Map_Key[entry].Modifier) {
    // CTRL is deliberately absent from this test: with CTRL and a letter held, the letter still
    // presses its key while the CONTROL entry presses its own, giving the CPC combination.
    case 0: return !s && !m;
    case 1:
        if (s && !c && !m) {
            // A test with a side effect: it arms the hold that Core_Read_Keyboard_CPC applies once
            // SHIFT is released.
            bCore_SHIFT_PRESSED = 1;
            return 1;
        }
        return 0;
    case 2: return c && !m && !s;
    case 3: return c && s && !m;
    case 4: return m && !s && !c;
    case 5: return m && s && !c;
    case 6:
        // CTRL with ALT is how Windows reports AltGr, hence the flag's name and the need to watch
        // both keys for release.
        if (m && c && !s) {
            bCore_ALTGR_PRESSED = 1;
            return 1;
        }
        return 0;
    default: return 0;
    }
}

// ---- Layout tables, compiled once from their character description ----

namespace {

// One CPC key in positional mode. The index into cells is the host layout number, 0 to 10, and
// each character of the string names an entry that presses this key.
struct Cellule_Pos {
    u8 line, bit;
    const char16_t* cells[11];
};
// Same idea for mapping by character, where cells is indexed by the CPC keyboard, 0 to 3. A
// character may stand in a string without being printed on that key alone: SHIFT and CONTROL are
// added elsewhere.
struct Cellule_Car {
    u8 line, bit;
    const char16_t* cells[4];
};

// Positional mode: the keys that differ between the eleven host layouts.
const Cellule_Pos kPositionnel[] = {
    {2, 1, {u"$\u00A3", u"]}", u"]}", u"*+", u"^\u00A8", u"*+", u"*+", u"`\u00B4", u"$*", u"!\u00A8", u"\u00A8\u00B8"}},
    {2, 3, {u"*\u00B5", u"#~", u"|\\", u"\u00E7\u00C7", u"'*", u"#'", u"\u00A7\u00F9", u"^~", u"\u00A3\u00B5", u"$\u00A3", u"<>"}},
    {2, 6, {u"<>", u"|\\", u"`~", u"<>", u"<>", u"<>", u"<>", u"<>", u"<>", u"<>", u"\u00AB\u00BB"}},
    {3, 0, {u"=+", u"=+", u"=+", u"\u00A1\u00BF", u"`\u00B4", u"`\u00B4", u"^\u00EC", u"\u00AB\u00BB", u"_-", u"^`", u"=+"}},
    {3, 1, {u")\u00B0", u"_-", u"_-", u"'?", u"+?", u"?\u00DF", u"'?", u"'?", u")\u00B0", u"'?", u"_-"}},
    {3, 2, {u"^\u00A8", u"[{", u"[{", u"^`", u"\u00E5\u00C5", u"\u00FC\u00DC", u"\u00E9\u00E8", u"*+", u"^\u00A8", u"\u00E8\u00FC", u"^"}},
    {3, 4, {u"%\u00F9", u"'@", u"\"'", u"\u00A8\u00B4", u"\u00F8\u00D8", u"\u00E4\u00C4", u"\u00E0\u00B0", u"\u00BA\u00AA", u"%\u00F9", u"\u00E0\u00E4", u"`"}},
    {3, 5, {u"mM", u":;", u":;", u"\u00F1\u00D1", u"\u00E6\u00C6", u"\u00F6\u00D6", u"\u00E7\u00F2", u"\u00E7\u00C7", u"mM", u"\u00E9\u00F6", u":;"}},
    {3, 6, {u"!\u00A7", u"/?", u"/?", u"_-", u"_-", u"_-", u"_-", u"_-", u"=+", u"_-", u"\u00E9\u00C9"}},
    {3, 7, {u":/", u".>", u".>", u":.", u":.", u":.", u":.", u":.", u":/", u":.", u"."}},
    {4, 0, {u"0\u00E0", u")0", u")0", u"0=", u"0=", u"0=", u"0=", u"0=", u"0\u00E0", u"0=", u")0"}},
    {4, 1, {u"9\u00E7", u"(9", u"(9", u")9", u")9", u")9", u")9", u")9", u"9\u00E7", u")9", u"(9"}},
    {4, 6, {u",?", u"mM", u"mM", u"mM", u"mM", u"mM", u"mM", u"mM", u",?", u"mM", u"mM"}},
    {4, 7, {u";.", u",<", u",<", u";,", u";,", u";,", u";,", u";,", u";.", u";,", u"',"}},
    {5, 0, {u"8_", u"8*", u"8*", u"(8", u"(8", u"(8", u"(8", u"(8", u"!8", u"(8", u"8*"}},
    {5, 1, {u"7\u00E8", u"&7", u"&7", u"7/", u"7/", u"7/", u"7/", u"7/", u"7\u00E8", u"7/", u"&7"}},
    {5, 3, {u"yY", u"yY", u"yY", u"yY", u"yY", u"zZ", u"yY", u"yY", u"yY", u"zZ", u"yY"}},
    {6, 0, {u"6-", u"6^", u"6^", u"&6", u"&6", u"&6", u"&6", u"&6", u"6\u00A7", u"&6", u"6?"}},
    {6, 1, {u"5(", u"%5", u"%5", u"%5", u"%5", u"%5", u"%5", u"%5", u"5(", u"%5", u"%5"}},
    {7, 0, {u"4'", u"$4", u"$4", u"$4", u"$4", u"$4", u"$4", u"$4", u"4'", u"4\u00E7", u"$4"}},
    {7, 1, {u"\"3", u"3\u00A3", u"3\u00A3", u"3\u00B7", u"3\u00B7", u"3\u00A7", u"3\u00A3", u"#3", u"\"3", u"3*", u"3/"}},
    {7, 3, {u"zZ", u"wW", u"wW", u"wW", u"wW", u"wW", u"wW", u"wW", u"zZ", u"wW", u"wW"}},
    {8, 0, {u"1&", u"!1", u"!1", u"!1", u"!1", u"!1", u"!1", u"!1", u"1&", u"1+", u"!1"}},
    {8, 1, {u"2\u00E9", u"\"2", u"2@", u"\"2", u"\"2", u"\"2", u"\"2", u"\"2", u"2\u00E9", u"\"2", u"\"2"}},
    {8, 3, {u"aA", u"qQ", u"qQ", u"qQ", u"qQ", u"qQ", u"qQ", u"qQ", u"aA", u"qQ", u"qQ"}},
    {8, 5, {u"qQ", u"aA", u"aA", u"aA", u"aA", u"aA", u"aA", u"aA", u"qQ", u"aA", u"aA"}},
    {8, 7, {u"wW", u"zZ", u"zZ", u"zZ", u"zZ", u"yY", u"zZ", u"zZ", u"wW", u"yY", u"zZ"}},
};

// Mapping by character: the keys that differ between the four CPC keyboards. The English
// keyboard's backslash key gives the grave accent with SHIFT; ~ is CONTROL with the key of 2 on
// the English and French ones, and on the French one ° and § are CONTROL with the keys of ) and 6
// (their entries are bound with the CTRL kind).
const Cellule_Car kCaractere[] = {
    {2, 1, {u"[{", u"*<", u"[*", u"@[*\\"}},
    {2, 3, {u"]}", u"#>", u"+]", u":*+]"}},
    {2, 6, {u"\\`", u"$@\\", u"\\", u";+\\"}},
    {3, 0, {u"^\u00A3", u"_-", u"^", u"^\u00A3"}},
    {3, 1, {u"-=", u")[\u00B0", u"-=", u"-="}},
    {3, 2, {u"@|", u"^|", u"@|", u"\u00E5\u00C5"}},
    {3, 4, {u";+", u"%\u00F9", u":;", u"\u00F8\u00D8"}},
    {3, 5, {u":*", u"mM", u"\u00F1\u00D1", u"\u00E6\u00C6"}},
    {3, 6, {u"/?", u"=+", u"/?", u"/?"}},
    {3, 7, {u".>", u":/", u".>", u".>"}},
    {4, 0, {u"_0", u"0\u00E0", u"_0", u"_0"}},
    {4, 1, {u")9", u"9\u00E7", u")9", u")9"}},
    {4, 6, {u"mM", u",?", u"mM", u"mM"}},
    {4, 7, {u",<", u";.", u",<", u",<"}},
    {5, 0, {u"(8", u"!8", u"(8", u"(8"}},
    {5, 1, {u"'7", u"7\u00E8", u"'7", u"'7"}},
    {6, 0, {u"&6", u"6]\u00A7", u"&6", u"&6"}},
    {6, 1, {u"%5", u"5(", u"%5", u"%5"}},
    {7, 0, {u"$4", u"4'", u"$4", u"$4"}},
    {7, 1, {u"#3", u"\"3", u"#3", u"#3"}},
    {7, 3, {u"wW", u"zZ", u"wW", u"wW"}},
    {8, 0, {u"!1", u"1&", u"!1", u"!1"}},
    {8, 1, {u"\"2~", u"2\u00E9~", u"\"2", u"\"2"}},
    {8, 3, {u"qQ", u"aA", u"qQ", u"qQ"}},
    {8, 5, {u"aA", u"qQ", u"aA", u"aA"}},
    {8, 7, {u"zZ", u"wW", u"zZ", u"zZ"}},
};

// Keys common to every table: (line, bit, entry). RETURN and SHIFT are handled apart.
struct Touche_Fixe {
    // Line and bit locate the key in the matrix; bit 0 is the least significant.
    u8 line, bit;
    u16 entry;
};
const Touche_Fixe kCommunes[] = {
    {0, 0, KEY_ENTRY_UP}, {0, 1, KEY_ENTRY_RIGHT}, {0, 2, KEY_ENTRY_DOWN}, {1, 0, KEY_ENTRY_LEFT},
    {1, 1, KEY_ENTRY_MENU}, {2, 0, KEY_ENTRY_DELETE},
    // f0-f9 and f. from NUMPAD0-9 and DECIMAL
    {1, 7, 157}, {1, 5, 158}, {1, 6, 159}, {0, 5, 160}, {2, 4, 161}, {1, 4, 162}, {0, 4, 163}, {1, 2, 164},
    {1, 3, 165}, {0, 3, 166}, {0, 7, KEY_ENTRY_DECIMAL},
    {2, 7, KEY_ENTRY_CONTROL}, {8, 2, KEY_ENTRY_ESCAPE}, {8, 4, KEY_ENTRY_TAB}, {8, 6, KEY_ENTRY_CAPITAL},
    {9, 7, KEY_ENTRY_BACK},
    {3, 3, 42}, {3, 3, 43}, {4, 2, 40}, {4, 2, 41}, {4, 3, 38}, {4, 3, 39}, {4, 4, 64}, {4, 4, 65},
    {4, 5, 62}, {4, 5, 63}, {5, 2, 36}, {5, 2, 37}, {5, 4, 58}, {5, 4, 59}, {5, 5, 60}, {5, 5, 61},
    {5, 6, 82}, {5, 6, 83}, {5, 7, KEY_ENTRY_SPACE}, {6, 2, 30}, {6, 2, 31}, {6, 3, 32}, {6, 3, 33},
    {6, 4, 56}, {6, 4, 57}, {6, 5, 54}, {6, 5, 55}, {6, 6, 80}, {6, 6, 81}, {6, 7, 78}, {6, 7, 79},
    {7, 2, 28}, {7, 2, 29}, {7, 4, 50}, {7, 4, 51}, {7, 5, 52}, {7, 5, 53}, {7, 6, 76}, {7, 6, 77},
    {7, 7, 74}, {7, 7, 75},
};

// Characters that need SHIFT on each CPC keyboard, in test order.
const char16_t* const kAvecShift[4] = {
    u"!\"#$%&'()_>?*+|=\u00A3<{}`ABCDEFGHIJKLMNOPQRSTUVWXYZ",
    u"1234567890>?+|<%/.@_[\\ABCDEFGHIJKLMNOPQRSTUVWXYZ",
    u"!\"#$%&'()_>?*+|=<:ABCDEFGHIJKLMNOPQRSTUVWXYZ\u00D1",
    u"!\"#$%&'()_=\u00A3>?*+\\<ABCDEFGHIJKLMNOPQRSTUVWXYZ\u00C6\u00D8\u00C5",
};

// Gives the first entry with this code. The search stops before the special keys, whose codes
// overlap character values, and 0xFFFF for an unknown character is later dropped by Ajouter.
u16 Entree_Caractere(char16_t ch) {
    for (u16 e = 0; e < CORE_NB_MAP_KEY_CHAR; e++)
        if (Map_Key[e].Code == (u16)ch) return e;
    return 0xFFFF;
}

#define CORE_NB_TABLES_CLAVIER 15  // 11 host layouts, then 4 CPC keyboards
// Ajouter ignores additions past this limit, so raise it if a matrix line ever gathers more
// entries, or the last ones will not press anything.
#define CORE_MAX_TOUCHES_LIGNE 48
#define CORE_MAX_SHIFT 64

// Links one entry to one bit of its line. Several may share a mask, and any active one presses the
// key.
struct Touche_Ligne {
    u8 mask;
    u16 entry;
};
struct Ligne_Compilee {
    u8 count;
    Touche_Ligne keys[CORE_MAX_TOUCHES_LIGNE];
};
// Result of Compiler_Tables: the entries of each matrix line for the 15 tables, and for each CPC
// keyboard the entries that need SHIFT.
struct Tables_Clavier {
    Ligne_Compilee lines[CORE_NB_TABLES_CLAVIER][10];
    u8 shift_count[4];
    u16 shift[4][CORE_MAX_SHIFT];
};

void Ajouter(Ligne_Compilee& l, u8 bit, u16 entry) {
    if (entry >= CORE_NB_MAP_KEY || l.count >= CORE_MAX_TOUCHES_LIGNE) return;
    // Bit 3 becomes 0x08, which the line builder clears from 0xFF to show the key as pressed.
    l.keys[l.count].mask = (u8)(1u << bit);
    l.keys[l.count].entry = entry;
    l.count++;
}

// Each character is a separate alternative, not a sequence: "aA" adds entries 48 and 49 with the
// same mask.
void Ajouter_Texte(Ligne_Compilee& l, u8 bit, const char16_t* text) {
    for (; *text; ++text) Ajouter(l, bit, Entree_Caractere(*text));
}

Tables_Clavier Compiler_Tables() {
    Tables_Clavier t;
    // The zeroed counts matter, since Ajouter and the SHIFT loop below append at the current
    // count.
    std::memset(&t, 0, sizeof t);
    for (int tab = 0; tab < CORE_NB_TABLES_CLAVIER; tab++) {
        // Fixed keys go in first in all 15 tables, so they precede the layout's characters in each
        // line. CORE_Entree_A_La_Place returns the first match in this order.
        for (const Touche_Fixe& k : kCommunes) Ajouter(t.lines[tab][k.line], k.bit, k.entry);
        if (tab < 11) {
            for (const Cellule_Pos& c : kPositionnel) Ajouter_Texte(t.lines[tab][c.line], c.bit, c.cells[tab]);
        } else {
            const int v = tab - 11;
            Ajouter_Texte(t.lines[tab][5], 3, u"yY");
            for (const Cellule_Car& c : kCaractere) Ajouter_Texte(t.lines[tab][c.line], c.bit, c.cells[v]);
            if (v == 1) Ajouter_Texte(t.lines[tab][2], 7, u"\\");
        }
    }
    for (int v = 0; v < 4; v++) {
        for (const char16_t* p = kAvecShift[v]; *p && t.shift_count[v] < CORE_MAX_SHIFT; ++p) {
            u16 e = Entree_Caractere(*p);
            // Characters without an entry are left out, so the list can be shorter than its text.
            if (e < CORE_NB_MAP_KEY) t.shift[v][t.shift_count[v]++] = e;
        }
    }
    return t;
}

// Built on the first call and then shared. The tables hold entry numbers found from Code, not host
// keys, so rebinding Host_Key or Modifier needs no rebuild, whereas changing Code would.
const Tables_Clavier& Tables() {
    static const Tables_Clavier t = Compiler_Tables();
    return t;
}

// Keys that drive the joystick under the joystick mappings are left out of the matrix.
bool Prise_Par_Joystick(u16 entry, bool caractere, u16 layout) {
    // The entries listed here must match those read by CORE_Recup_Info_Joystick for the same
    // mapping; otherwise one host key would move the joystick and also press its CPC key.
    switch (G_CORE_MAPPING_JOYSTICK) {
    case 1:
        return entry == KEY_ENTRY_UP || entry == KEY_ENTRY_RIGHT || entry == KEY_ENTRY_DOWN ||
               entry == KEY_ENTRY_LEFT || entry == KEY_ENTRY_CONTROL || entry == KEY_ENTRY_SPACE;
    case 2:
        // 161, 162, 163 and 165 are keypad 4, 5, 6 and 8, the directions; 56 and 57 are g and G,
        // 52 and 53 are d and D, the fire buttons.
        if (entry == 163 || entry == 162 || entry == 165 || entry == 161 || entry == 56 || entry == 57 ||
            entry == 52 || entry == 53)
            return true;
        if (!caractere && layout != 0 && layout != 8)
            return entry == KEY_ENTRY_NUMPAD0 || entry == KEY_ENTRY_DECIMAL;
        return false;
    default: return false;
    }
}

// In positional mode modifiers are ignored, so a host key acts the same with or without SHIFT. By
// character, the exact modifiers choose between entries that share a host key, such as 1 and !.
bool Entree_Active(u16 entry, bool caractere) {
    if (!caractere) return Hote_Enfoncee(entry);
    if (entry < CORE_NB_MAP_KEY_CHAR || (entry >= KEY_ENTRY_NUMPAD0 && entry <= KEY_ENTRY_DECIMAL))
        return CORE_Touche_Active(entry) != 0;
    // Special keys such as the cursor keys, TAB or CONTROL act whatever modifiers are held.
    return Hote_Enfoncee(entry);
}

}  // namespace

u16 CORE_Entree_A_La_Place(u8 line, u8 bit) {
    const u16 layout = G_CORE_CURRENT_KEYBOARD_PC;
    if (line > 9 || bit > 7 || layout > 10) return 0xFFFF;
    // SHIFT and RETURN are not in the compiled tables, so they are answered before the search.
    if (line == 2 && bit == 5) return KEY_ENTRY_SHIFT;
    if (line == 2 && bit == 2) return KEY_ENTRY_RETURN;
    const Ligne_Compilee(&lines)[10] = Tables().lines[layout];
    const u8 mask = (u8)(1u << bit);
    for (u8 i = 0; i < lines[line].count; i++) {
        const u16 entry = lines[line].keys[i].entry;
        if (lines[line].keys[i].mask != mask) continue;
        // An entry of this key alone: in no other cell of the layout.
        bool alone = true;
        // Compares with every cell of the layout: an entry that also sits on another line, or on
        // another bit of this one, would press a second CPC key.
        for (u8 l = 0; l < 10 && alone; l++)
            for (u8 j = 0; j < lines[l].count; j++)
                if (lines[l].keys[j].entry == entry && (l != line || lines[l].keys[j].mask != mask)) alone = false;
        if (alone) return entry;
    }
    return 0xFFFF;
}

// The result is inverted for the caller: 0 means press the CPC SHIFT. On keyboard 1, an active 1
// is in the SHIFT list and gives 0 even if the host needs no SHIFT for it.
i32 CORE_CANCEL_KEY_SHIFT() {
    const u8 v = G_CORE_MODELE_CPC_PAYS;
    if (v > 3) return 1;
    const Tables_Clavier& t = Tables();
    for (u8 i = 0; i < t.shift_count[v]; i++)
        if (CORE_Touche_Active(t.shift[v][i])) return 0;
    // The host SHIFT key held is the CPC's SHIFT held, alone as with any key: the host derives
    // it from what its keys need (a game's fire key, SHIFT with the cursor keys or COPY).
    return Enfoncee(iVKey_SHIFT) ? 0 : 1;
}

u32 Core_Mapping_Clavier() { return bCore_Caracteres_Tapes ? 1u : G_CORE_MAPPING_KEYBOARD; }

u8 CORE_Recupere_Ligne_Clavier(u8 line) {
    const u32 mapping = Core_Mapping_Clavier();
    // 0xFF is a line with no key pressed, so an invalid line, mapping, layout or keyboard number
    // reads as an idle keyboard.
    if (line > 9 || mapping > 1) return 0xFF;
    const bool caractere = mapping == 1;
    const u16 layout = G_CORE_CURRENT_KEYBOARD_PC;
    int tab;
    if (caractere) {
        if (G_CORE_MODELE_CPC_PAYS > 3) return 0xFF;
        // Tables 0 to 10 are the host layouts and 11 to 14 the CPC keyboards, in the order
        // Compiler_Tables fills them.
        tab = 11 + G_CORE_MODELE_CPC_PAYS;
    } else {
        if (layout > 10) return 0xFF;
        tab = layout;
    }
    // Starts with every key up; each active entry can only clear bits, so several entries on one
    // key do not disturb each other.
    u8 b = 0xFF;
    const Ligne_Compilee& l = Tables().lines[tab][line];
    for (u8 i = 0; i < l.count; i++) {
        const Touche_Ligne& k = l.keys[i];
        if (Prise_Par_Joystick(k.entry, caractere, layout)) continue;
        if (Entree_Active(k.entry, caractere)) b &= (u8)~k.mask;
    }
    const bool keypad = Keyboard[256] != 0;
    switch (line) {
    case 0:
        if (keypad && Hote_Enfoncee(KEY_ENTRY_RETURN)) b &= (u8)~0x40;
        break;
    case 2:
        if (!keypad && Hote_Enfoncee(KEY_ENTRY_RETURN)) b &= (u8)~0x04;
        if (caractere) {
            // By character, SHIFT follows what the CPC keyboard needs for the active characters,
            // not just the host SHIFT key. In positional mode, below, it is simply copied.
            if (CORE_CANCEL_KEY_SHIFT() == 0) b &= (u8)~0x20;
        } else if (Hote_Enfoncee(KEY_ENTRY_SHIFT)) {
            b &= (u8)~0x20;
        }
        break;
    case 9: {
        // The order gives the bits: up is bit 0 and the third fire button bit 6. Up with fire 1
        // clears bits 0 and 4, turning 0xFF into 0xEE. Bit 7 stays with the BACK entry from the
        // table.
        const i32 joy[7] = {bCore_Joys_UP,     bCore_Joys_DOWN,   bCore_Joys_LEFT,  bCore_Joys_RIGHT,
                            bCore_Joys_Fire_1, bCore_Joys_Fire_2, bCore_Joys_Fire_3};
        for (int i = 0; i < 7; i++)
            if (joy[i]) b &= (u8)~(1u << i);
        break;
    }
    default: break;
    }
    return b;
}

// ---- Joystick ----

void CORE_Recup_Info_Joystick() {
    const bool plus = G_CORE_CRTC_TYPE == 3;
    // Cleared first because the branches below set it only when the CRTC type is not 3.
    bCore_Joys_Fire_3 = 0;
    if (G_CORE_MAPPING_JOYSTICK == 1) {
        const bool ctrl = Enfoncee(iVKey_CTRL), menu = Enfoncee(iVKey_MENU);
        if (!plus) bCore_Joys_Fire_3 = ctrl && menu;
        // CTRL with ALT is kept for the third button, so the two never fire together.
        bCore_Joys_Fire_2 = ctrl && !menu;
        // The SPACE entry is tested with its modifiers: under its default kind, SHIFT or ALT
        // blocks fire 1 but CTRL does not, so fire 1 and fire 2 can be held together.
        bCore_Joys_Fire_1 = CORE_Touche_Active(KEY_ENTRY_SPACE) != 0;
        bCore_Joys_LEFT = Enfoncee(iVKey_LEFT);
        bCore_Joys_RIGHT = Enfoncee(iVKey_RIGHT);
        bCore_Joys_UP = Enfoncee(iVKey_UP);
        bCore_Joys_DOWN = Enfoncee(iVKey_DOWN);
        return;
    }
    if (G_CORE_MAPPING_JOYSTICK == 2) {
        // Both cases are tested because each entry asks for its own modifiers; with only one, the
        // button could be lost while SHIFT is held.
        bCore_Joys_Fire_2 = CORE_Touche_Active(56) || CORE_Touche_Active(57);
        bCore_Joys_Fire_1 = CORE_Touche_Active(52) || CORE_Touche_Active(53);
        bCore_Joys_LEFT = CORE_Touche_Active(161) != 0;
        bCore_Joys_RIGHT = CORE_Touche_Active(163) != 0;
        bCore_Joys_UP = CORE_Touche_Active(165) != 0;
        bCore_Joys_DOWN = CORE_Touche_Active(162) != 0;
        return;
    }
    if (G_CORE_JOYSTICK_ON == 1) {
        if (!plus) bCore_Joys_Fire_3 = Joystick[0] != 0;
        bCore_Joys_Fire_2 = Joystick[1] != 0;
        bCore_Joys_Fire_1 = Joystick[2] != 0;
        bCore_Joys_LEFT = Joystick[3] != 0;
        bCore_Joys_RIGHT = Joystick[4] != 0;
        bCore_Joys_UP = Joystick[5] != 0;
        bCore_Joys_DOWN = Joystick[6] != 0;
    } else if (G_CORE_JOYSTICK_ON == 2 && plus) {
        bCore_Joys_Fire_2 = Joystick[1] != 0;
        bCore_Joys_Fire_1 = Joystick[2] != 0;
        // The two analogue axes go straight to the ASIC page, cut to six bits: values 0 to 63.
        G_PAGE_ASIC[0x2808] = Joystick[8] & 0x3F;
        G_PAGE_ASIC[0x2809] = Joystick[12] & 0x3F;
    }
}

// ---- Ghosting: three keys on the corners of a rectangle press the fourth ----

void Core_Keyboard_Clash(u8* m) {
    for (int i = 0; i < 9; i++) {
        int p = -1;
        for (int c = 0; c < 8; c++) {
            const u8 mc = (u8)(0x80u >> c);
            // A set bit is a key that is up, so only pressed keys form pairs.
            if (m[i] & mc) continue;
            if (p >= 0) {
                const u8 mp = (u8)(0x80u >> p);
                const u8 paire = (u8)(mp | mc);
                for (int k = 0; k < 10; k++) {
                    if (k == i) continue;
                    // With bits 7 and 6 down in line i the pair is 0xC0. Another line at 0x7F has
                    // one of the two down, so it becomes 0x3F; a line at 0xFF has neither and is
                    // left alone.
                    if ((m[k] & paire) != paire) m[k] &= (u8)~paire;
                }
            }
            // Pairs join neighbouring pressed keys: with three down, the first and second, then
            // the second and third.
            p = c;
        }
    }
}

// ---- Frame-top rebuild ----

void Core_Read_Keyboard_CPC(u8* m) {
    // The frame that brings the count to zero clears the flags but still returns. A count of 2
    // thus keeps the matrix for the frame that set it and two more, and the rebuild resumes on the
    // next.
    if (iTemporise != 0) {
        if (--iTemporise == 0) {
            bCore_ALTGR_PRESSED = 0;
            bCore_SHIFT_PRESSED = 0;
        }
        return;
    }
    const u32 mapping = Core_Mapping_Clavier();
    if (mapping != 0) {
        // Releasing SHIFT slightly before the character key would make that key read as another
        // character, for instance 1 after !. Holding the old matrix for a moment gives the user
        // time to let go of both.
        if ((bCore_ALTGR_PRESSED && (!Enfoncee(iVKey_MENU) || !Enfoncee(iVKey_CTRL))) ||
            (bCore_SHIFT_PRESSED && !Enfoncee(iVKey_SHIFT))) {
            iTemporise = 2;
            return;
        }
    }
    CORE_Recup_Info_Joystick();
    // Resets all 16 bytes although only ten lines are built: the others read as no key pressed.
    std::memset(m, 0xFF, 16);
    if (bCore_Direct_Write) {
        std::memcpy(m, BCore_BKeyState_CPC, 10);
        return;
    }
    if (G_CORE_MODELE_CPC == 6) {
        m[3] = CORE_Recupere_Ligne_Clavier(3);
        m[6] = CORE_Recupere_Ligne_Clavier(6);
        m[9] = CORE_Recupere_Ligne_Clavier(9);
        return;
    }
    for (u8 line = 0; line < 10; line++) m[line] = CORE_Recupere_Ligne_Clavier(line);
    // Ghosting needs the complete matrix, so it comes last, and it applies to positional mapping
    // only: by character, one typed character may press several keys, and ghost keys would alter
    // it.
    if (mapping == 0) Core_Keyboard_Clash(m);
}
