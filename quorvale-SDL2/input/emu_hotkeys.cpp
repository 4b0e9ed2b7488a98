// Emulator hotkey table, its keymap-file section and its JSON array.
#include "input/emu_hotkeys.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "input/keymap_file.h"

namespace {

struct ActionName {
    const char* name;
    EmuAction action;
};
// Both directions of the name conversion scan this table and take the first match, so names and
// actions must each stay unique here. The names are also the words written to and read from the
// keymap file, and renaming one makes existing files' lines unknown.
const ActionName kNames[] = {
    {"HELP", EMU_HELP},
    {"SCREENSHOT", EMU_SCREENSHOT},
    {"SNAPSHOT_SAVE", EMU_SNAPSHOT_SAVE},
    {"SNAPSHOT_LOAD", EMU_SNAPSHOT_LOAD},
    {"VOLUME_UP", EMU_VOLUME_UP},
    {"VOLUME_DOWN", EMU_VOLUME_DOWN},
    {"TURBO", EMU_TURBO},
    {"HARD_RESET", EMU_HARD_RESET},
    {"SOFT_RESET", EMU_SOFT_RESET},
    {"CYCLE_SCREEN", EMU_CYCLE_SCREEN},
    {"TOGGLE_OVERLAY", EMU_TOGGLE_OVERLAY},
    {"CYCLE_CRTC", EMU_CYCLE_CRTC},
    {"FULLSCREEN", EMU_FULLSCREEN},
    {"FULL_FRAME", EMU_FULL_FRAME},
    {"PAUSE", EMU_PAUSE},
    {"FRAME_STEP", EMU_FRAME_STEP},
    {"QUIT", EMU_QUIT},
    {"OPEN_FILE", EMU_OPEN_FILE},
};

struct DefaultBinding {
    uint32_t keycode;
    bool shift;
    bool ctrl;
    EmuAction action;
};
// One keycode may take several rows as long as the flags differ: 0x4000003D saves a snapshot plain
// and loads one with Shift. OPEN_FILE has a name but no default key.
const DefaultBinding kDefaults[] = {
    {0x4000003A, false, false, EMU_HELP},          {0x4000003B, false, false, EMU_SCREENSHOT},
    {0x4000003D, false, false, EMU_SNAPSHOT_SAVE}, {0x4000003D, true, false, EMU_SNAPSHOT_LOAD},
    {0x40000041, false, false, EMU_VOLUME_UP},     {0x40000040, false, false, EMU_VOLUME_DOWN},
    {0x40000042, false, false, EMU_TURBO},         {0x40000043, false, false, EMU_HARD_RESET},
    {0x40000043, true, false, EMU_SOFT_RESET},     {0x40000044, false, false, EMU_CYCLE_SCREEN},
    {0x40000044, true, false, EMU_TOGGLE_OVERLAY}, {0x40000044, false, true, EMU_CYCLE_CRTC},
    {0x40000045, false, false, EMU_FULLSCREEN},    {0x40000045, true, false, EMU_FULL_FRAME},
    {0x40000048, false, false, EMU_PAUSE},         {0x4000004F, false, false, EMU_FRAME_STEP},
    {0x1B, false, false, EMU_QUIT},
};

// Keyed by table_key(), so a key and each of its modifier combinations are separate entries.
// Iteration order is unspecified, which is why output goes through sorted_bindings().
std::unordered_map<uint32_t, EmuAction> s_emu;

// Packs the modifiers into bits 28 and 27 of the keycode, which must be clear in it: 0x4000003D
// with Shift becomes 0x5000003D, 0x40000044 with Ctrl becomes 0x48000044.
uint32_t table_key(uint32_t keycode, bool shift, bool ctrl) {
    return keycode | (shift ? EMU_HOTKEY_SHIFT : 0u) | (ctrl ? EMU_HOTKEY_CTRL : 0u);
}

// Named bindings in table-key order.
std::vector<std::pair<uint32_t, const char*>> sorted_bindings() {
    std::vector<std::pair<uint32_t, const char*>> v;
    for (const auto& kv : s_emu)
        if (const char* n = emu_action_to_name(kv.second)) v.emplace_back(kv.first, n);
    // The modifier bits take part in the order: among 0x400000xx keys the plain bindings come
    // first, then Ctrl (0x48...), then Shift (0x50...), so a key's variants are not adjacent.
    std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return v;
}

}  // namespace

// A second binding of the same key and modifiers replaces the first; other keys bound to the same
// action stay.
void emu_hotkey_add(uint32_t keycode, bool shift, bool ctrl, EmuAction action) {
    s_emu[table_key(keycode, shift, ctrl)] = action;
}

// The modifiers must match exactly: Shift with a key bound only plain gives EMU_NONE. Using find()
// keeps a miss from inserting an entry, which would change emu_hotkey_count().
EmuAction emu_hotkey_lookup(uint32_t keycode, bool shift, bool ctrl) {
    const auto it = s_emu.find(table_key(keycode, shift, ctrl));
    return it == s_emu.end() ? EMU_NONE : it->second;
}

EmuAction emu_hotkey_dispatch(uint32_t keycode, int32_t mod, const EmuActionFn handlers[EMU_ACTION_COUNT],
                              void* ctx) {
    const EmuAction a = emu_hotkey_lookup(keycode, (mod & 0x0003) != 0, (mod & 0x00C0) != 0);
    // The range check keeps the index inside the caller's array of EMU_ACTION_COUNT handlers.
    if (a != EMU_NONE && a < EMU_ACTION_COUNT && handlers && handlers[a]) handlers[a](a, ctx);
    return a;
}

void emu_hotkey_clear() { s_emu.clear(); }
size_t emu_hotkey_count() { return s_emu.size(); }

// Starts from an empty table, so bindings loaded from a file must be applied after this call or
// they are lost.
void init_sdl_hotkeys() {
    emu_hotkey_clear();
    for (const DefaultBinding& d : kDefaults) emu_hotkey_add(d.keycode, d.shift, d.ctrl, d.action);
}

namespace {

const char* modifier_words(uint32_t table_key) {
    const bool shift = (table_key & EMU_HOTKEY_SHIFT) != 0, ctrl = (table_key & EMU_HOTKEY_CTRL) != 0;
    return shift ? (ctrl ? "SHIFT CTRL" : "SHIFT") : (ctrl ? "CTRL" : "");
}

std::string key_name(uint32_t keycode, KeyNameFn name_of) {
    char name[64] = "?";
    if (name_of) {
        // A callback that writes nothing yields an empty name; "?" is left for the case of no
        // callback. The last byte is then forced to zero in case the callback fills the buffer
        // without ending it.
        name[0] = 0;
        name_of(keycode, name, sizeof name);
        name[sizeof name - 1] = 0;
    }
    return name;
}

}  // namespace

bool emu_action_paused_only(EmuAction action) { return action == EMU_FRAME_STEP || action == EMU_QUIT; }

std::vector<std::string> emu_hotkey_help_lines(KeyNameFn name_of, const char* paused_note) {
    std::vector<std::pair<std::string, std::string>> rows;
    // The widest key text is known only after all rows are built, so padding waits for a second
    // pass. With a widest key of 8 characters, a 2-character one gets 8 spaces.
    size_t width = 0;
    for (const auto& b : sorted_bindings()) {
        std::string key = key_name(b.first & ~(EMU_HOTKEY_SHIFT | EMU_HOTKEY_CTRL), name_of);
        const char* mods = modifier_words(b.first);
        if (*mods) key += std::string(" ") + mods;
        width = std::max(width, key.size());
        std::string action = b.second;
        if (paused_note && *paused_note && emu_action_paused_only(emu_action_from_name(b.second)))
            action += std::string(" ") + paused_note;
        rows.emplace_back(key, action);
    }
    std::vector<std::string> lines;
    for (auto& r : rows) {
        r.first.resize(width + 2, ' ');
        lines.push_back(r.first + r.second);
    }
    return lines;
}

void emu_hotkey_dump_section(FILE* f, KeyNameFn name_of) {
    if (!f) return;
    fputs("\n[emulator hotkeys]\n", f);
    fputs("# Format: 0xKEYCODE [SHIFT] [CTRL] = ACTION_NAME  # PC key name\n", f);
    fputs("# Actions: HELP  SCREENSHOT  SNAPSHOT_SAVE  SNAPSHOT_LOAD  VOLUME_UP\n", f);
    fputs("#          VOLUME_DOWN  TURBO  HARD_RESET  SOFT_RESET  CYCLE_SCREEN\n", f);
    fputs("#          TOGGLE_OVERLAY  CYCLE_CRTC  FULLSCREEN  FULL_FRAME  PAUSE\n", f);
    fputs("#          FRAME_STEP  QUIT  OPEN_FILE\n\n", f);
    for (const auto& b : sorted_bindings()) {
        const uint32_t keycode = b.first & ~(EMU_HOTKEY_SHIFT | EMU_HOTKEY_CTRL);
        // The longest modifier text, "SHIFT CTRL", has 10 characters, so the 11-wide column leaves
        // a space before the equals sign. The line reads back through emu_hotkey_parse_line, which
        // stops at the blank after the action and so ignores the key name.
        fprintf(f, "0x%08x %-11s= %-20s  # %s\n", keycode, modifier_words(b.first), b.second,
                key_name(keycode, name_of).c_str());
    }
}

std::string emu_hotkeys_to_json() {
    std::string out = "[";
    char buf[64];
    bool first = true;
    for (const auto& b : sorted_bindings()) {
        if (!first) out += ',';
        first = false;
        snprintf(buf, sizeof buf, "{\"kc\":\"0x%08x\",\"action\":\"", b.first & ~(EMU_HOTKEY_SHIFT | EMU_HOTKEY_CTRL));
        out += buf;
        // Goes in unescaped, since the names in kNames hold just capitals and underscores.
        out += b.second;
        out += '"';
        if (b.first & EMU_HOTKEY_SHIFT) out += ",\"shift\":true";
        if (b.first & EMU_HOTKEY_CTRL) out += ",\"ctrl\":true";
        out += '}';
    }
    out += ']';
    return out;
}

void emu_hotkey_parse_line(const char* line) {
    if (!line) return;
    char* end = nullptr;
    // Base 0 takes 0x hex, decimal or leading-zero octal. A number too large for the type comes
    // back as its maximum, so the 32-bit check rejects it too.
    const unsigned long long v = strtoull(line, &end, 0);
    if (end == line || v > 0xFFFFFFFFull) return;
    const char* eq = strchr(line, '=');
    if (!eq) return;
    // Modifier words count only before the equals sign, so an action or trailing note cannot set
    // them.
    const std::string head(line, static_cast<size_t>(eq - line));
    const bool shift = head.find("SHIFT") != std::string::npos;
    const bool ctrl = head.find("CTRL") != std::string::npos;
    const char* p = eq + 1;
    while (*p == ' ' || *p == '\t') p++;
    char word[32];
    size_t n = 0;
    // Longer words are cut at 31 characters, more than any name in kNames has, so a cut word
    // matches nothing.
    while (p[n] && p[n] != ' ' && p[n] != '\t' && p[n] != '\r' && p[n] != '\n' && n < sizeof word - 1) {
        word[n] = p[n];
        n++;
    }
    word[n] = 0;
    if (n == 0) return;
    const EmuAction a = emu_action_from_name(word);
    // The key keeps the binding it had. No name maps to EMU_NONE, so a line can add or replace a
    // binding but not remove one.
    if (a == EMU_NONE) {
        fprintf(stderr, "emu_hotkey: unknown action '%s'\n", word);
        return;
    }
    // Keycodes never use the two modifier bits.
    emu_hotkey_add(static_cast<uint32_t>(v) & ~(EMU_HOTKEY_SHIFT | EMU_HOTKEY_CTRL), shift, ctrl, a);
}

// Lines are applied over the current table in order, so the last line for a key wins. The count
// includes lines the parser then rejects.
size_t emu_hotkeys_load_lines(const std::vector<KeymapLine>& lines) {
    size_t count = 0;
    for (const KeymapLine& l : lines) {
        if (l.header || l.section != KEYMAP_HOTKEYS || !keymap_line_is_utf8(l.text)) continue;
        const char* p = l.text.c_str();
        while (*p == ' ' || *p == '\t') p++;
        if (*p == 0 || *p == '#' || *p == '\r') continue;
        emu_hotkey_parse_line(p);
        count++;
    }
    return count;
}

size_t emu_hotkeys_load_file(const char* path) {
    std::vector<KeymapLine> lines;
    return path && keymap_file_lines(path, &lines) ? emu_hotkeys_load_lines(lines) : 0;
}

EmuAction emu_action_from_name(const char* name) {
    if (!name) return EMU_NONE;
    for (const ActionName& n : kNames)
        if (strcmp(name, n.name) == 0) return n.action;
    return EMU_NONE;
}

const char* emu_action_to_name(EmuAction action) {
    for (const ActionName& n : kNames)
        if (n.action == action) return n.name;
    return nullptr;
}

// Returns the table key, modifier bits included, or 0 when nothing is bound. With several keys on
// one action, which one comes back is unspecified.
uint32_t emu_hotkey_for_action(EmuAction action) {
    for (const auto& kv : s_emu)
        if (kv.second == action) return kv.first;
    return 0;
}
