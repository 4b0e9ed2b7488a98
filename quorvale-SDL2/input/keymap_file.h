// The keymap file (keymap.cfg, --keymap): its text checked and cut into lines, each in its
// section, for the readers of the character layer, the hotkeys and the keycode layer; a keymap
// edit written into it.
//
// Sections: character lines before any section header hold for every ROM language; those under
// [characters EN] or [characters FR] only for that one; [keycodes] holds the keycode layer's
// entries (the debug server's keymap edits), [emulator hotkeys] the hotkeys; any other section
// is read by none. A file of an earlier version marks its sections by comment lines instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "input/cpc_keymap.h"

enum KeymapSection : int {
    KEYMAP_CHARACTERS,     // before any section header
    KEYMAP_CHARACTERS_EN,  // [characters EN]
    KEYMAP_CHARACTERS_FR,  // [characters FR]
    KEYMAP_WRITTEN_MAP,    // the whole character map an earlier version wrote after a keymap edit
    KEYMAP_KEYCODES,       // [keycodes]
    KEYMAP_HOTKEYS,        // [emulator hotkeys]
    KEYMAP_OTHER,          // any other section
};

struct KeymapLine {
    KeymapSection section;
    int number;        // from 1
    std::string text;  // without its line feed
    bool header;       // a section header (or an earlier version's comment that marks one)
};

// A keymap file is text: larger files are refused unread.
constexpr size_t kKeymapMaxBytes = 1u << 20;

// Why the bytes are no keymap file (a NUL or another control character, more than
// kKeymapMaxBytes), naming the line; empty when they are one.
std::string keymap_text_refusal(const std::string& bytes);
// A line that is UTF-8 text; the readers pass over any other, without showing it.
bool keymap_line_is_utf8(const std::string& text);
// The lines of the text, each with its section (a UTF-8 byte-order mark before the first is
// left out).
std::vector<KeymapLine> keymap_lines(const std::string& bytes);

// Reads a keymap file whole: false with why when it cannot be read (*missing set when there is
// no such file).
bool keymap_file_read(const std::string& path, std::string* bytes, std::string* why, bool* missing = nullptr);
// The lines of a keymap file; false when there is none, or when it cannot be read or is no keymap
// (one line on standard error says why).
bool keymap_file_lines(const std::string& path, std::vector<KeymapLine>* lines);
// Messages of lines passed over, at most ten, then how many more.
void keymap_print_notes(const std::vector<std::string>& notes);
// A keymap file's character lines (for the character map's ROM language) and hotkey lines
// applied, the lines passed over said on standard error; a file of which no line is a keymap
// line is said in one line. False when nothing was applied.
bool keymap_file_load(const std::string& path);

// The keycode of a keycode line ("KEYCODE = NAME ..."), -1 for a line that gives none.
long long keymap_line_keycode(const std::string& text);
// The text of a keymap file after a keymap edit: `bytes` (the file's, empty when there is none)
// with the keycode line of kc replaced, or added to its [keycodes] section; the lines an earlier
// version copied from the built-in character maps are left out; every other line as it was, each
// ending in a line feed.
std::string keymap_text_with_keycode(const std::string& bytes, uint32_t kc, const CpcKeyPair& pair, KeyNameFn name_of);
