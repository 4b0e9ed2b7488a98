// Keycode layer, keymap file and keymap JSON document.
#include "input/cpc_keymap.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "config/logging.h"
#include "config/quorvale_config.h"
#include "config/user_file.h"
#include "input/ams_char_layer.h"
#include "input/cpc_key_names.h"
#include "input/keymap_file.h"

namespace {

// Turns host keycodes into CPC key presses through a map of code pairs, one code for the plain key
// and one for the key with Shift. cpc_keymap_init fills the map for a layout, a keymap file can
// then add or replace entries, and each entry is registered with the core as it is added.
// cpc_send_key looks a press up in the map and remembers by scancode what it pressed, so that the
// release lets go of the same CPC key. The dump and the JSON document are written from the same
// map, together with the character layer's entries and the hotkeys.
struct ActiveKey {
    uint16_t code;
    bool shift_lifted;
};

// Keyed by host keycode. The iteration order is unspecified, so output goes through sorted_named.
std::unordered_map<uint32_t, CpcKeyPair> s_keymap;
// Keycode seen at the press of each held scancode; the release may arrive with another one if a
// modifier changed in between.
std::unordered_map<int32_t, uint32_t> s_sc_to_keycode;
std::unordered_map<int32_t, ActiveKey> s_active_keys;
std::string s_platform_name = "SDL2";
bool s_debug_keys = false;

// Entry of each small letter, indexed by letter - 'a'; the capital is the next entry. 'a' has 48
// and 'A' 49.
const uint16_t kMinus[26] = {48, 80, 76, 52, 28, 54, 56, 58, 38, 60, 62, 64, 84,
                             82, 40, 42, 24, 30, 50, 32, 36, 78, 26, 74, 34, 72};

// Symbols of both layouts: keycode = the character, code = the entry holding it.
struct Sym {
    uint32_t kc;
    uint16_t code;
};
const Sym kSymbols[] = {
    {0x20, 117}, {0x21, 0},   {0x22, 2},   {0x23, 4},   {0x24, 6},   {0x25, 8},  {0x26, 10}, {0x27, 12},
    {0x28, 14},  {0x29, 16},  {0x2A, 67},  {0x2B, 69},  {0x2C, 86},  {0x2D, 20}, {0x2E, 88}, {0x2F, 90},
    {0x3A, 66},  {0x3B, 68},  {0x3C, 87},  {0x3D, 21},  {0x3E, 89},  {0x3F, 91}, {0x40, 44}, {0x5B, 46},
    {0x5C, 92},  {0x5D, 70},  {0x5E, 22},  {0x5F, 18},  {0x60, 104}, {0x7B, 101}, {0x7C, 45}, {0x7D, 102},
    {0x7E, 118},
};

struct Row {
    uint32_t kc;
    uint16_t code;
    // CPC_VK_NONE here means that Shift leaves the code as it is; cpc_keymap_add replaces it with
    // the plain code.
    uint16_t shifted;
};
// AZERTY digit row: unshifted French keys, shifted to the digit.
const Row kAzertyDigits[] = {{'1', 10, 1},  {'2', 93, 3},  {'3', 2, 5},   {'4', 12, 7},  {'5', 14, 9},
                             {'6', 20, 11}, {'7', 94, 13}, {'8', 18, 15}, {'9', 95, 17}, {'0', 96, 19}};
// AZERTY keys that lift SHIFT.
const Row kAzertyNomod[] = {
    {0xE9, 93, CPC_VK_NONE}, {0xE8, 94, CPC_VK_NONE}, {0xE7, 95, CPC_VK_NONE}, {0xE0, 96, CPC_VK_NONE},
    {0xF9, 97, 8},           {0xA3, 23, CPC_VK_NONE}, {0xB5, 100, CPC_VK_NONE}, {0xB0, 99, CPC_VK_NONE},
    {'<', 87, 89},           {',', 86, 91},           {';', 68, 88},           {':', 66, 90},
    {'=', 21, 69},           {'&', 10, CPC_VK_NONE},  {'>', 89, CPC_VK_NONE},  {'?', 91, CPC_VK_NONE},
    {'.', 88, CPC_VK_NONE},  {'/', 90, CPC_VK_NONE},  {'+', 69, CPC_VK_NONE},  {'%', 97, CPC_VK_NONE},
};

void write_state(uint16_t code, bool pressed, uint8_t ext) {
    // The codes in use end at 167, so they fit the core's 8-bit argument; CPC_VK_NONE would be cut
    // to 255 and must not get here.
    if (g_key_core.write_state) g_key_core.write_state(static_cast<uint8_t>(code), pressed ? 1 : 0, ext);
}

// The core's key table is shared with the character layer: an entry that layer presses keeps
// the modifier kind of its character, or typing that character would stop working.
void register_code(uint16_t code, uint8_t kind) {
    if (!ams_code_in_use(code)) g_key_core.write_map(code, code, kind);
}

void register_pair(const CpcKeyPair& p) {
    // Without write_map the pair still stands in s_keymap; it just isn't registered.
    if (!g_key_core.write_map) return;
    register_code(p.code, 0);
    // Kind 1 is for a shifted code pressed with SHIFT down. A NOMOD pair has SHIFT lifted first,
    // so its shifted code takes kind 0: for the AZERTY ';' both 68 and 88 get 0, while for '1'
    // code 10 gets 0 and code 1 gets 1.
    if (p.shifted != p.code) register_code(p.shifted, p.nomod ? 0 : 1);
}

std::vector<std::pair<uint32_t, CpcKeyPair>> sorted_named() {
    // Entries whose plain code has no name are left out, which lets cpc_keymap_to_json append that
    // name without a null check.
    std::vector<std::pair<uint32_t, CpcKeyPair>> v;
    for (const auto& kv : s_keymap)
        if (cpc_vk_to_name(kv.second.code)) v.emplace_back(kv.first, kv.second);
    std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return v;
}

// The text after '#' is a comment; words are cut there.
int scan_fields(const char* line, long* keycode, char* f1, char* f2, char* f3) {
    std::string copy(line);
    // Without a '#', find gives npos and min keeps the whole length.
    copy.resize(std::min(copy.find('#'), copy.size()));
    // %li takes hexadecimal with 0x as well as decimal, and %63s leaves room for the final zero in
    // the callers' 64-byte buffers. "0x61 = MINUS_A MAJ_A # a" gives 3 with keycode 97; the result
    // counts the keycode too.
    return sscanf(copy.c_str(), "%li = %63s %63s %63s", keycode, f1, f2, f3);
}

}  // namespace

void cpc_keymap_set_debug(bool on) { s_debug_keys = on; }
bool cpc_keymap_debug_enabled() { return s_debug_keys; }

CpcLayout cpc_layout_from_name(const char* name) {
    // Case doesn't matter; a null or any other name gives AZERTY.
    if (name && strlen(name) == 2 && (strcasecmp(name, "uk") == 0 || strcasecmp(name, "us") == 0 ||
                                      strcasecmp(name, "en") == 0))
        return CPC_LAYOUT_QWERTY;
    return CPC_LAYOUT_AZERTY;
}

void cpc_keymap_set_platform(const char* name) { s_platform_name = name ? name : "SDL2"; }

void cpc_keymap_add(uint32_t keycode, uint16_t code, uint16_t shifted, bool nomod) {
    // From here on shifted equal to code means that Shift makes no difference, and the other
    // methods test for that instead of CPC_VK_NONE.
    const CpcKeyPair p{code, shifted == CPC_VK_NONE ? code : shifted, nomod};
    // A keycode already in the map has its whole pair replaced, the NOMOD flag included.
    s_keymap[keycode] = p;
    register_pair(p);
}

// The order of the steps counts: the symbols common to both layouts go in first, and the layout's
// own rows then replace some of them.
void cpc_keymap_init(CpcLayout layout) {
    s_keymap.clear();
    init_sym_to_vk_map();
    for (int i = 0; i < 26; i++)
        cpc_keymap_add(static_cast<uint32_t>('a' + i), kMinus[i], static_cast<uint16_t>(kMinus[i] + 1), false);
    for (const Sym& s : kSymbols) cpc_keymap_add(s.kc, s.code, CPC_VK_NONE, false);
    if (layout == CPC_LAYOUT_QWERTY) {
        // The sign sits just before its digit in the key table: 1 gives code 1 with 0 under Shift,
        // 9 gives 17 with 16. For 0 the formula would go below zero, so it's added apart with 19
        // and 18.
        for (int d = 1; d <= 9; d++)
            cpc_keymap_add(static_cast<uint32_t>('0' + d), static_cast<uint16_t>(2 * d - 1),
                           static_cast<uint16_t>(2 * d - 2), false);
        cpc_keymap_add('0', 19, 18, false);
    } else {
        for (const Row& r : kAzertyDigits) cpc_keymap_add(r.kc, r.code, r.shifted, false);
        // Replaces symbols added above: ';' goes from 68 with or without Shift to 68 plain and 88
        // with Shift, SHIFT lifted.
        for (const Row& r : kAzertyNomod) cpc_keymap_add(r.kc, r.code, r.shifted, true);
        stderr_line("Using AZERTY layout\n");
    }
}

bool cpc_keymap_dump(const char* path, KeyNameFn name_of, const char* frontend, const char* layout) {
    // Composed in memory, then written as every user file is (through links, never half).
    char* text = nullptr;
    size_t text_size = 0;
    // The stream allocates the buffer itself; text and text_size can be relied on only after a
    // flush or the fclose below, and the buffer is freed here.
    FILE* f = path ? open_memstream(&text, &text_size) : nullptr;
    if (!f) {
        stderr_line("keymap dump: cannot open %s\n", path ? path : "(null)");
        return false;
    }
    fprintf(f, "# Quorvale keymap \xE2\x80\x94 %s frontend\n", frontend ? frontend : "");
    fprintf(f, "# layout: %s\n", layout ? layout : "fr");
    fputs("# Load with: quorvale-lite --keymap <this_file>\n\n", f);
    fputs("# [cpc keys \xE2\x80\x94 couche neutre : codepoint -> VK CPC]\n", f);
    fputs("# Format: <char|U+XXXX|0xXX> = VK_NAME [SHIFT|CTRL]\n\n", f);
    // The character map is the ROM language's: read back under that language only.
    fputs(ams_keymap_lang() == ROM_LANG_EN ? "[characters EN]\n" : "[characters FR]\n", f);
    const size_t chars = ams_keymap_dump(f);
    if (!s_keymap.empty()) {
        fputs("\n# [cpc keys \xE2\x80\x94 couche libretro : keycode -> VK CPC]\n", f);
        fputs("# Format: 0xKEYCODE = VK_NAME [VK_SHIFTED] [NOMOD]  # PC key name\n\n[keycodes]\n", f);
        // These lines have to stand under the [keycodes] heading, and the hotkeys after them under
        // their own, since the loader reads a line according to the last heading.
        for (const auto& kv : sorted_named()) fputs(cpc_keymap_line(kv.first, kv.second, name_of).c_str(), f);
    }
    emu_hotkey_dump_section(f, name_of);
    // Closing completes the buffer, and an error while composing shows here; the && then keeps a
    // half-composed text from replacing the file.
    const bool composed = fclose(f) == 0;
    const bool ok = composed && write_file_replacing(path, text, text_size, 0644);
    // Saved at once, as free and the message below may change errno.
    const int why = errno;
    free(text);
    if (!ok) {
        fprintf(stderr, "keymap dump: cannot write %s: %s\n", path, strerror(why));
        return false;
    }
    fprintf(stderr, "keymap: dumped %zu CPC entries (characters=%zu keycodes=%zu) and the hotkeys to %s\n",
            chars + s_keymap.size(), chars, s_keymap.size(), path);
    return ok;
}

std::string cpc_keymap_line(uint32_t keycode, const CpcKeyPair& p, KeyNameFn name_of) {
    char name[64] = "?";
    if (name_of) {
        // Emptied first for a callback that writes nothing, and ended by force afterwards for one
        // that fills the whole buffer.
        name[0] = 0;
        name_of(keycode, name, sizeof name);
        name[sizeof name - 1] = 0;
    }
    const char* cn = cpc_vk_to_name(p.code);
    const char* sn = cpc_vk_to_name(p.shifted);
    char line[256];
    // A pair with equal codes is written with one name; on reading, the absent second name gives
    // the same pair back.
    if (p.shifted == p.code)
        snprintf(line, sizeof line, "0x%08x = %-26s%s  # %s\n", keycode, cn ? cn : "?", p.nomod ? " NOMOD" : "", name);
    else
        snprintf(line, sizeof line, "0x%08x = %-26s %-26s%s  # %s\n", keycode, cn ? cn : "?", sn ? sn : "?",
                 p.nomod ? "NOMOD" : "     ", name);
    return line;
}

std::string cpc_keymap_to_json() {
    std::string out = "{\"keys\":[";
    const std::string chars = ams_keymap_to_json();
    out += chars;
    // The character entries come first in the same array, so a comma is due before the first
    // keycode entry only if there were some.
    bool first = chars.empty();
    char buf[64];
    for (const auto& kv : sorted_named()) {
        if (!first) out += ',';
        first = false;
        snprintf(buf, sizeof buf, "{\"kc\":\"0x%08x\"", kv.first);
        out += buf;
        // Only printable ASCII keycodes get a "pc" text; the quote and the backslash are escaped
        // to keep the JSON string whole.
        if (kv.first >= 0x20 && kv.first <= 0x7E) {
            out += ",\"pc\":\"";
            if (kv.first == '"' || kv.first == '\\') out += '\\';
            out += static_cast<char>(kv.first);
            out += '"';
        }
        const CpcKeyPair& p = kv.second;
        out += ",\"vk\":\"";
        out += cpc_vk_to_name(p.code);
        snprintf(buf, sizeof buf, "\",\"vk_num\":%u", static_cast<unsigned>(p.code));
        out += buf;
        const char* sn = cpc_vk_to_name(p.shifted);
        if (p.shifted != p.code && sn) {
            out += ",\"vk_s\":\"";
            out += sn;
            snprintf(buf, sizeof buf, "\",\"vk_s_num\":%u", static_cast<unsigned>(p.shifted));
            out += buf;
        }
        if (p.nomod) out += ",\"nomod\":true";
        out += '}';
    }
    out += "],\"hotkeys\":";
    out += emu_hotkeys_to_json();
    out += ",\"platform\":\"";
    // The platform name is written escaped so that no name can break the document.
    for (char c : s_platform_name) {
        if (c == '"' || c == '\\') out += '\\';
        // Control bytes are dropped. The cast matters where char is signed: without it the bytes
        // of a UTF-8 name from 0x80 up would be negative and be lost too.
        if (static_cast<unsigned char>(c) >= 0x20) out += c;
    }
    out += "\"}";
    return out;
}

// Adds to the current map without clearing it, so keys the file doesn't mention keep their entries
// and a later line for the same key wins. True when at least one line counted.
bool cpc_keymap_load_file(const char* path) {
    std::vector<KeymapLine> lines;
    if (!path || access(path, F_OK) != 0) {
        fprintf(stderr, "keymap: file not found: %s\n", path ? path : "(null)");
        return false;
    }
    if (!keymap_file_lines(path, &lines)) return false;
    int count = 0;
    bool hotkeys = false;
    for (const KeymapLine& l : lines) {
        const char* p = l.text.c_str();
        while (*p == ' ' || *p == '\t') p++;
        if (*p == 0 || *p == '\r' || *p == '#' || !keymap_line_is_utf8(l.text)) continue;
        if (*p == '[') {
            // Any other heading ends the hotkey section; text after the closing bracket doesn't
            // matter, as 18 characters are compared.
            hotkeys = strncmp(p, "[emulator hotkeys]", 18) == 0;
            continue;
        }
        if (hotkeys) {
            emu_hotkey_parse_line(p);
            count++;
            continue;
        }
        long keycode = 0;
        char f1[64] = {0}, f2[64] = {0}, f3[64] = {0};
        const int n = scan_fields(p, &keycode, f1, f2, f3);
        // A keycode and a name are the least an entry needs. A character line such as "a =
        // MINUS_A" gives 0, as 'a' is no number, and is passed over here.
        if (n < 2) continue;
        const uint16_t code = cpc_vk_from_name(f1);
        if (code == CPC_VK_NONE) {
            fprintf(stderr, "keymap: unknown VK '%s'\n", f1);
            continue;
        }
        uint16_t shifted = CPC_VK_NONE;
        bool nomod = false;
        if (n >= 3) {
            // The second word is either the flag or the shifted name, and the flag may follow that
            // name. An unknown shifted name is reported but the entry is kept, with the plain code
            // under Shift too.
            if (strcmp(f2, "NOMOD") == 0) {
                nomod = true;
            } else {
                shifted = cpc_vk_from_name(f2);
                if (shifted == CPC_VK_NONE) fprintf(stderr, "keymap: unknown VK '%s'\n", f2);
                nomod = n >= 4 && strcmp(f3, "NOMOD") == 0;
            }
        }
        cpc_keymap_add(static_cast<uint32_t>(keycode), code, shifted, nomod);
        count++;
    }
    fprintf(stderr, "keymap: loaded %d entries from %s\n", count, path);
    return count > 0;
}

// False means that the keycode isn't in the map and nothing was written. With a negative scancode
// nothing is remembered, so the release works from the keycode and Shift state it is given.
bool cpc_send_key(uint32_t keycode, bool shift_held, bool pressed, bool ext, int32_t scancode) {
    const uint8_t e = ext ? 1 : 0;
    if (pressed) {
        const auto it = s_keymap.find(keycode);
        if (it == s_keymap.end()) return false;
        const CpcKeyPair& p = it->second;
        const uint16_t code = shift_held ? p.shifted : p.code;
        // On AZERTY, ';' with Shift held picks code 88 and lifts SHIFT, so the CPC gets the full
        // stop without SHIFT.
        const bool lift = p.nomod && shift_held;
        if (s_debug_keys)
            fprintf(stderr, "[KB] DOWN sym=0x%x sc=%d shift=%d nomod=%d(applied=%d) vk=0x%x\n", keycode, scancode,
                    shift_held ? 1 : 0, p.nomod ? 1 : 0, lift ? 1 : 0, code);
        if (lift) {
            if (s_debug_keys) fputs("     Core_Key_Write_State(SHIFT=false)\n", stderr);
            // SHIFT has to go up before the key goes down, or the CPC could see the two together.
            write_state(CPC_VK_SHIFT, false, 0);
        }
        if (s_debug_keys) fprintf(stderr, "     Core_Key_Write_State(vk=0x%x, true)\n", code);
        write_state(code, true, e);
        if (scancode >= 0) {
            s_sc_to_keycode[scancode] = keycode;
            s_active_keys[scancode] = ActiveKey{code, lift};
        }
        return true;
    }
    if (scancode >= 0) {
        const auto kc = s_sc_to_keycode.find(scancode);
        if (kc != s_sc_to_keycode.end()) keycode = kc->second;
    }
    const auto it = s_keymap.find(keycode);
    if (it == s_keymap.end()) return false;
    // Only a fallback: the code recorded at the press replaces it below, so letting go of Shift
    // before the key doesn't release the wrong code.
    uint16_t code = shift_held ? it->second.shifted : it->second.code;
    bool lifted = false;
    if (scancode >= 0) {
        const auto a = s_active_keys.find(scancode);
        if (a != s_active_keys.end()) {
            code = a->second.code;
            lifted = a->second.shift_lifted;
            s_active_keys.erase(a);
        }
        s_sc_to_keycode.erase(scancode);
    }
    if (s_debug_keys) {
        fprintf(stderr, "[KB] UP   sym=0x%x sc=%d shift=%d was_nomod=%d vk=0x%x\n", keycode, scancode,
                shift_held ? 1 : 0, lifted ? 1 : 0, code);
        fprintf(stderr, "     Core_Key_Write_State(vk=0x%x, false)\n", code);
    }
    write_state(code, false, e);
    // SHIFT comes back after the key is up, and only while the host still holds Shift; otherwise
    // nothing would be left to release it.
    if (lifted && shift_held) {
        if (s_debug_keys) fputs("     Core_Key_Write_State(SHIFT=true) [restore]\n", stderr);
        write_state(CPC_VK_SHIFT, true, 0);
    }
    return true;
}

bool cpc_keymap_lookup(uint32_t keycode, CpcKeyPair* out) {
    const auto it = s_keymap.find(keycode);
    if (it == s_keymap.end()) return false;
    // out may be null when the caller just wants to know whether the key is mapped.
    if (out) *out = it->second;
    return true;
}
size_t cpc_keymap_size() { return s_keymap.size(); }
