// Character layer: host characters and special keys -> CPC key codes pressed through the core,
// with the CPC SHIFT and CONTROL derived from what the held characters need.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

enum RomLang : int { ROM_LANG_FR = 0, ROM_LANG_EN = 1 };

// Key classes of an input event (0 a character, 1-27 the special keys).
enum AmsKey : int32_t {
    AMS_CHAR = 0, AMS_RETURN, AMS_ESC, AMS_BACKSPACE, AMS_TAB, AMS_DELETE, AMS_CAPSLOCK, AMS_SHIFT, AMS_CTRL,
    AMS_LALT, AMS_RALT, AMS_UP, AMS_DOWN, AMS_LEFT, AMS_RIGHT, AMS_KP0, AMS_KP1, AMS_KP2, AMS_KP3, AMS_KP4,
    AMS_KP5, AMS_KP6, AMS_KP7, AMS_KP8, AMS_KP9, AMS_KP_ENTER, AMS_KP_PERIOD, AMS_MENU, AMS_NONE,
};

// Code points U+E000 + code (a CPC key code, 0-167) type that key alone, with no SHIFT or
// CONTROL added; + 0x100 sets the keypad flag (U+E192: ENTER). The type-in form of keys that
// have no character, such as the script escapes, and of a host key pressed by its place.
constexpr uint32_t AMS_KEY_CODEPOINT = 0xE000;

struct AmsKeyEvent {
    bool pressed = false;
    int32_t scancode = -1;   // -1: an event with no host key
    int32_t key = AMS_CHAR;
    uint32_t codepoint = 0;  // key class 0 only
    // The host Ctrl chose this key (Ctrl+1..9 give f1-f9): CONTROL is let go while it is held.
    bool without_ctrl = false;
};

RomLang rom_lang_from_string(const char* name);

void ams_keymap_init(RomLang lang);
// Host keys (a scancode) and typed keys (scancode -1). A host key that stands for a CPC key (a
// letter, the space bar, a cursor or another special key, a key by its place) is held on the CPC
// as long as the host holds it, whatever SHIFT, CONTROL or COPY do meanwhile; the host's Shift,
// Ctrl and left Alt are SHIFT, CONTROL and COPY, alone too. A host character (a sign, a digit)
// has the SHIFT and CONTROL it needs on the machine's keyboard. While a typed key is down, the
// typed keys alone decide SHIFT, CONTROL and COPY, whatever host modifiers are held. A typed key
// lets COPY go until the left Alt is pressed again.
void ams_dispatch(const AmsKeyEvent& ev);
void ams_type_codepoint(uint32_t codepoint, bool pressed);
// Once a pass: a host Shift whose release was lost is dropped; a host Caps Lock that changed
// unseen (1 on, 0 off, negative: unknown) taps CAPS LOCK. The first reading, after the start or a
// release, only records the state.
void ams_reconcile_modifiers(bool host_shift_held, int32_t host_caps_lock);
// The host's Caps Lock key went down, leaving the lock in this state (negative: unknown): CAPS
// LOCK is tapped in its place among the keys (a key-down that changed nothing taps nothing).
void ams_caps_lock_key(int32_t host_caps_lock);
// Lets go of everything the layer holds, typed characters included (a script's end).
void ams_release_all();
// Lets go of the host keyboard's keys (focus loss, pause); characters typed without a host key
// keep the SHIFT and CONTROL they need.
void ams_release_host();
// The core let go of every key (a reset): the layer forgets what it holds, writing nothing.
void ams_forget_keys();
// Presses or releases a CPC key code with the SHIFT or CONTROL its key-table entry was
// registered with (a capital's code with SHIFT); nothing for a code the layer never registered.
void ams_type_key(uint16_t code, bool pressed);
// The layer registered the code (any thread): ams_type_key presses it.
bool ams_key_pressable(int code);
bool ams_char_needs_shift(uint32_t codepoint);
// True when the layer presses this CPC key code: a special key or the code of a character.
bool ams_code_in_use(uint16_t code);
uint32_t ams_utf8_decode(const char* buf, size_t len, size_t pos, size_t* used);

struct KeymapLine;
// The character lines of a keymap file that belong to the map's ROM language: those before any
// section, those of its own [characters EN] or [characters FR] section, and of the whole map an
// earlier version wrote into the file, those that are no built-in entry of either language.
// Returns how many were applied; a line that gives no entry is passed over, its message in
// *notes.
size_t ams_keymap_load_lines(const std::vector<KeymapLine>& lines, std::vector<std::string>* notes);
// The keymap file's character lines (a file that is no keymap is refused whole, with why); true
// when at least one applied. A missing file is no error.
bool ams_keymap_load_file(const char* path);
// A character line that gives its character the entry a built-in map (either language) gives it.
bool ams_keymap_line_is_builtin(const std::string& line);
RomLang ams_keymap_lang();
void ams_keymap_override(uint32_t codepoint, uint16_t code, bool shift, bool ctrl);
size_t ams_keymap_dump(FILE* f);
std::string ams_keymap_to_json();
void ams_set_debug(bool on);
void ams_dump_core_map();

// Views for tests and traces.
struct AmsCharEntry {
    uint16_t code;
    bool shift;
    bool ctrl;
};
// False when the code point has no entry.
bool ams_lookup(uint32_t codepoint, AmsCharEntry* out);
size_t ams_keymap_size();
bool ams_shift_held();
bool ams_ctrl_held();
bool ams_copy_held();
size_t ams_held_count();
