// Character layer: code point -> CPC key code with the SHIFT and CONTROL it needs.
#include "input/ams_char_layer.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <unordered_map>
#include <vector>

#include "config/logging.h"
#include "config/text_locale.h"
#include "config/user_file.h"
#include "input/cpc_key_names.h"
#include "input/keymap_file.h"

namespace {

struct CharEntry {
    uint16_t code;
    bool shift;
    bool ctrl;
};

struct Resolved {
    uint16_t code = 0;
    bool presses = false;
    uint8_t ext = 0;
    bool is_char = false;
    bool needs_shift = false;
    bool host_shift = false;
    bool needs_ctrl = false;
    bool forces_shift = false;
    bool host_ctrl = false;    // the host Ctrl key: CONTROL while it is held
    bool host_copy = false;    // the host's left Alt: COPY while it is held
    bool copy_spent = false;   // typed keys let its COPY go: up until the key is pressed again
    bool lifts_ctrl = false;   // a key the host Ctrl chose: no CONTROL while it is held
    bool typed = false;        // pressed without a host key (typed text, the debug server's keys)
    // A host key that stands for a CPC key (a letter, the space bar, a cursor or another special
    // key): held on the CPC for as long as the host holds it, whatever else goes down or up.
    bool key = false;
    // Let go on the CPC when a key that needs other modifiers went down: up until its own
    // release, which then has nothing to let go. Only characters are (never a key).
    bool let_go = false;
};
using ActiveEntry = Resolved;

std::unordered_map<uint32_t, CharEntry> s_charmap;
// Keys of the host keyboard that are down, by scancode.
std::unordered_map<int32_t, ActiveEntry> s_active;
// Keys typed without a host key (type-in text, the debug server's keys) that are down, oldest
// first.
std::vector<ActiveEntry> s_typed;
bool s_shift_state = false;
// The SHIFT the host's keys want: set by the last of the host's Shift going down or up (its
// state) and a host key going down (the SHIFT its character came with, or the host's Shift).
bool s_keys_shift = false;
bool s_ctrl_state = false;
bool s_copy_state = false;
// The key-table entries whose character is the upper legend of its key on the machine's
// keyboard: the core holds the CPC's SHIFT while one is down.
bool s_upper_legend[256];
// The key-table entries whose character the machine's keyboard gives with CONTROL, which the core
// holds itself while one is down (the French keyboard's backslash: SHIFT and CONTROL with @).
bool s_core_control[256];
// The modifier kind of each entry as the core has it now (kinds written for keys held while
// SHIFT, CONTROL or COPY changed), and the entries whose kind differs from the registered one.
uint8_t s_core_kind[256];
std::vector<uint16_t> s_kind_changed;
// One more than the modifier kind each key-table entry was registered with (0: not by this
// layer); read by the debug server's thread.
std::atomic<uint8_t> s_code_kind[256];
// The host's Caps Lock as last seen (1 on, 0 off), -1 before the first reading.
int32_t s_caps_host = -1;
bool s_debug = false;

const uint16_t kSpecials[24] = {146, 151, 144, 145, 156, 153, 155, 152, 154, 157, 158, 159,
                                160, 161, 162, 163, 164, 165, 166, 167, 147, 148, 149, 150};
const uint16_t kMinus[26] = {48, 80, 76, 52, 28, 54, 56, 58, 38, 60, 62, 64, 84,
                             82, 40, 42, 24, 30, 50, 32, 36, 78, 26, 74, 34, 72};

struct CharCode {
    uint32_t cp;
    uint16_t code;
};
const CharCode kCommon[] = {
    {0x20, 117}, {0x21, 0},   {0x22, 2},   {0x23, 4},   {0x24, 6},   {0x25, 8},   {0x26, 10},  {0x27, 12},
    {0x28, 14},  {0x29, 16},  {0x2A, 67},  {0x2B, 69},  {0x2C, 86},  {0x2D, 20},  {0x2E, 88},  {0x2F, 90},
    {0x3A, 66},  {0x3B, 68},  {0x3C, 87},  {0x3D, 21},  {0x3E, 89},  {0x3F, 91},  {0x40, 44},  {0x5B, 46},
    {0x5C, 92},  {0x5D, 70},  {0x5E, 22},  {0x5F, 18},  {0x60, 104}, {0x7B, 101}, {0x7C, 45},  {0x7D, 102},
    {0xA3, 23},
};
// The French ROM draws the codes of { and } as é and è: they are typed with those keys. Its
// keyboard has no key for the grave accent, the pound sign, µ or ¨; ° and § are CONTROL with the
// keys of ) and 6.
const CharCode kFrench[] = {{0xE9, 93}, {0xE8, 94}, {0xE7, 95}, {0xE0, 96}, {0xF9, 97}, {0x7B, 93}, {0x7D, 94}};
const CharCode kFrenchControl[] = {{0xB0, 99}, {0xA7, 47}};
// The characters each keyboard types with SHIFT (the upper legends of their keys), besides
// the capitals: on the English one the signs above the digits, = above -, the grave accent
// above \ and so on; on the French one the digits, . above ; and the rest.
const char* const kUpperLegendsEnglish = "!\"#$%&'()_>?*+|=<{}`\xA3";
const char* const kUpperLegendsFrench = "1234567890>?+|<%/.@_[\\";

// Key classes 1-27 -> CPC key code (CPC_VK_NONE: no key; the host Shift, Ctrl, left Alt and
// Menu keys act through SHIFT, CONTROL and COPY).
const uint16_t kClassCode[28] = {
    CPC_VK_NONE, 146, 151, 144, 145, 156, CPC_VK_NONE, CPC_VK_NONE, CPC_VK_NONE, CPC_VK_NONE, CPC_VK_NONE, 153, 155, 152,
    154, 157, 158, 159, 160, 161, 162, 163, 164, 165, 166, 146, 167, CPC_VK_NONE,
};

void send(uint16_t code, bool pressed, uint8_t ext) {
    if (s_debug) stderr_line("[AMS] vk=0x%x pressed=%d ext=%d\n", code, pressed ? 1 : 0, ext);
    if (g_key_core.write_state) g_key_core.write_state(static_cast<uint8_t>(code), pressed ? 1 : 0, ext);
}

void register_core(uint16_t code, uint8_t kind) {
    if (code < 256) {
        s_code_kind[code].store(static_cast<uint8_t>(kind + 1));
        s_core_kind[code] = kind;
    }
    if (g_key_core.write_map) g_key_core.write_map(code, code, kind);
}

void set_entry(uint32_t cp, uint16_t code, bool shift, bool ctrl) {
    s_charmap[cp] = CharEntry{code, shift, ctrl};
    register_core(code, ctrl ? 2 : (shift ? 1 : 0));
}

bool resolve(const AmsKeyEvent& ev, Resolved* r) {
    *r = Resolved();
    if (ev.key == AMS_CHAR && ev.codepoint >= AMS_KEY_CODEPOINT && ev.codepoint < AMS_KEY_CODEPOINT + 0x200 &&
        (ev.codepoint & 0xFF) < CPC_VK_COUNT) {
        r->code = static_cast<uint16_t>(ev.codepoint & 0xFF);
        r->presses = true;
        r->key = true;  // a host key by its place
        r->ext = static_cast<uint8_t>((ev.codepoint >> 8) & 1);
        return true;
    }
    if (ev.key == AMS_CHAR) {
        const auto it = s_charmap.find(ev.codepoint);
        if (it == s_charmap.end()) return false;
        r->code = it->second.code;
        r->presses = true;
        r->is_char = true;
        r->needs_shift = it->second.shift;
        r->needs_ctrl = it->second.ctrl;
        // A letter or the space bar is a key.
        const uint32_t cp = ev.codepoint;
        r->key = cp == ' ' || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
        return true;
    }
    if (ev.key == AMS_SHIFT) {
        r->host_shift = true;
        return true;
    }
    if (ev.key == AMS_CTRL) {
        r->host_ctrl = true;
        return true;
    }
    if (ev.key == AMS_MENU) {
        r->forces_shift = true;
        return true;
    }
    if (ev.key == AMS_LALT) {
        r->host_copy = true;
        return true;
    }
    if (ev.key < 1 || ev.key > 27 || kClassCode[ev.key] == CPC_VK_NONE) return false;
    r->code = kClassCode[ev.key];
    r->presses = true;
    r->key = true;
    r->ext = ev.key == AMS_KP_ENTER ? 1 : 0;
    r->lifts_ctrl = ev.without_ctrl;
    return true;
}

// Calls fn on every key held on the CPC: the host's and the typed ones, not those let go.
template <class F>
void each_held(F fn) {
    for (auto& kv : s_active)
        if (!kv.second.let_go) fn(kv.second);
    for (ActiveEntry& e : s_typed)
        if (!e.let_go) fn(e);
}

bool typed_down() {
    for (const ActiveEntry& e : s_typed)
        if (!e.let_go) return true;
    return false;
}

bool host_shift_held() {
    for (const auto& kv : s_active)
        if (kv.second.host_shift) return true;
    return false;
}

// SHIFT follows what the held characters need: typed ones alone while one is down, else the
// host's characters (a sign, a digit), else the host's keys (s_keys_shift; the host's Shift held
// alone is SHIFT, as a game's fire key). The host's Menu key holds SHIFT for the host's keys. An
// upper legend, for which the core holds SHIFT itself, keeps the SHIFT of a host Shift held: it
// stays down throughout rather than going up and down again around the character.
void apply_shift() {
    const bool typed = typed_down();
    const bool host_shift = host_shift_held();
    bool typed_need = false, chars = false, char_need = false, keys = false, forced = false;
    each_held([&](const ActiveEntry& e) {
        if (e.typed) {
            typed_need = typed_need || (e.presses && e.needs_shift);
            return;
        }
        forced = forced || e.forces_shift;
        if (!e.presses) return;
        if (e.key) {
            keys = true;
        } else {
            chars = true;
            char_need = char_need || e.needs_shift || (host_shift && e.code < 256 && s_upper_legend[e.code]);
        }
    });
    bool want;
    if (typed)
        want = typed_need;
    else if (forced)
        want = true;
    else if (chars)
        want = char_need;
    else
        want = (keys && s_keys_shift) || host_shift;
    if (want != s_shift_state) {
        send(CPC_VK_SHIFT, want, 0);
        s_shift_state = want;
    }
}

void apply_ctrl() {
    bool want = false, host = false, lifted = false;
    each_held([&](const ActiveEntry& e) {
        if (e.presses && e.needs_ctrl) want = true;
        host = host || e.host_ctrl;
        lifted = lifted || e.lifts_ctrl;
    });
    if (host && !lifted && !typed_down()) want = true;
    if (want != s_ctrl_state) {
        send(CPC_VK_CONTROL, want, 0);
        s_ctrl_state = want;
    }
}

// COPY follows the host's left Alt. The machine takes no character while COPY is held, and
// takes each press of COPY as a keystroke of its own (the line editor copies a character): a
// typed key lets go of COPY for good, until the left Alt is pressed again.
void apply_copy() {
    const bool typed = typed_down();
    bool want = false;
    for (auto& kv : s_active) {
        ActiveEntry& e = kv.second;
        if (!e.host_copy) continue;
        if (typed) e.copy_spent = true;
        want = want || !e.copy_spent;
    }
    if (want != s_copy_state) {
        send(CPC_VK_MENU, want, 0);
        s_copy_state = want;
    }
}

// The core takes a character's entry as down only with the modifiers its kind names (0: SHIFT and
// COPY up; 1 SHIFT, 3 SHIFT and CONTROL, 4 COPY, 5 SHIFT and COPY, 6 CONTROL and COPY, each
// without the third; 2 CONTROL alone). The function keys are kind-tested as well.
bool kind_tested(uint16_t code) { return code < 134 || (code >= CPC_VK_NUMPAD0 && code <= CPC_VK_DECIMAL); }
bool kind_takes(uint8_t kind, bool s, bool c, bool m) {
    switch (kind) {
        case 0: return !s && !m;
        case 1: return s && !c && !m;
        case 2: return c && !m && !s;
        case 3: return c && s && !m;
        case 4: return m && !s && !c;
        case 5: return m && s && !c;
        case 6: return m && c && !s;
        default: return false;
    }
}
uint8_t registered_kind(uint16_t code) {
    const uint8_t k = code < 256 ? s_code_kind[code].load() : 0;
    return k ? static_cast<uint8_t>(k - 1) : 0;
}

// Every held key keeps its entry taken as down by the core whatever SHIFT, CONTROL and COPY are
// held now: its kind changes to theirs, in turn with the key writes, and goes back to the
// registered one once the key is up. (SHIFT, CONTROL and COPY all held: no kind takes a key.)
void sync_kinds() {
    static const uint8_t kKindOf[8] = {0, 1, 0, 3, 4, 5, 6, 7};
    const uint8_t now = static_cast<uint8_t>((s_shift_state ? 1 : 0) | (s_ctrl_state ? 2 : 0) | (s_copy_state ? 4 : 0));
    uint8_t want[256];
    bool held[256] = {};
    auto mark = [&](const ActiveEntry& e) {
        if (!e.presses || !kind_tested(e.code) || e.code >= 256) return;
        const uint8_t reg = registered_kind(e.code);
        want[e.code] = kind_takes(reg, (now & 1) != 0, (now & 2) != 0, (now & 4) != 0) ? reg : kKindOf[now];
        held[e.code] = true;
    };
    each_held(mark);
    auto write = [&](uint16_t code, uint8_t kind) {
        if (code >= 256 || s_core_kind[code] == kind) return;
        s_core_kind[code] = kind;
        if (g_key_core.write_kind) g_key_core.write_kind(code, kind);
        if (kind != registered_kind(code) &&
            std::find(s_kind_changed.begin(), s_kind_changed.end(), code) == s_kind_changed.end())
            s_kind_changed.push_back(code);
    };
    for (uint16_t code = 0; code < 256; code++)
        if (held[code]) write(code, want[code]);
    for (size_t i = 0; i < s_kind_changed.size();) {
        const uint16_t code = s_kind_changed[i];
        if (!held[code]) write(code, registered_kind(code));
        if (s_core_kind[code] == registered_kind(code))
            s_kind_changed.erase(s_kind_changed.begin() + static_cast<std::ptrdiff_t>(i));
        else
            i++;
    }
}

void apply_modifiers() {
    apply_shift();
    apply_ctrl();
    apply_copy();
    sync_kinds();
}

// What a key needs of the CPC's modifiers: the SHIFT key (a capital's entry), the SHIFT the core
// holds for an upper legend, CONTROL. Keys that type no character need none of them.
constexpr uint8_t kNeedShiftKey = 1, kNeedUpperLegend = 2, kNeedControl = 4;
uint8_t need_of(const ActiveEntry& e) {
    uint8_t need = 0;
    if (e.needs_shift) need |= kNeedShiftKey | kNeedUpperLegend;
    if (e.code < 256 && s_upper_legend[e.code]) need |= kNeedUpperLegend;
    if (e.needs_ctrl || (e.code < 256 && s_core_control[e.code])) need |= kNeedControl;
    return need;
}

// The CPC has one SHIFT and one CONTROL for every key held: a key goes down with the modifiers
// it needs only once the held characters that need others are up. Those are let go on the CPC (a
// typist's character the next key overtook: it was typed) and stay up until their own release.
// Keys (letters, the space bar, cursors...) the host holds are never let go.
void let_go_other_needs(const ActiveEntry& next) {
    const uint8_t need = need_of(next);
    auto check = [need](ActiveEntry& e) {
        if (!e.presses || e.let_go || e.key || need_of(e) == need) return;
        send(e.code, false, e.ext);
        e.let_go = true;
    };
    for (auto& kv : s_active) check(kv.second);
    for (ActiveEntry& e : s_typed) check(e);
}

// Typed text holds keys on the CPC, or no more: told in turn with the key writes.
void tell_typed(bool before) {
    const bool now = !s_typed.empty();
    if (now != before && g_key_core.typed_held) g_key_core.typed_held(now);
}

// A key goes down: held keys of other needs up, the modifiers it needs, then the key.
void press(const ActiveEntry& r, int32_t scancode) {
    const bool typed_before = !s_typed.empty();
    if (r.presses && r.typed) {
        s_typed.push_back(r);
        tell_typed(typed_before);
    }
    if (r.presses) let_go_other_needs(r);
    if (scancode >= 0) s_active[scancode] = r;
    if (r.key && scancode >= 0) s_keys_shift = r.needs_shift || host_shift_held();
    apply_modifiers();
    if (r.presses) send(r.code, true, r.ext);
}

// A typed key goes up: the oldest held one of that code.
void release_typed(uint16_t code, uint8_t ext) {
    for (auto it = s_typed.begin(); it != s_typed.end(); ++it) {
        if (it->code != code || it->ext != ext) continue;
        const ActiveEntry e = *it;
        s_typed.erase(it);
        if (!e.let_go) send(e.code, false, e.ext);
        apply_modifiers();
        tell_typed(true);
        return;
    }
}

// CAPS LOCK pressed and let go: the key-tap queue holds the release until the machine has seen
// the press, and the keys behind it until it has seen the release, so the lock changes in its
// place among the keys.
void caps_tap() {
    send(CPC_VK_CAPITAL, true, 0);
    send(CPC_VK_CAPITAL, false, 0);
}

}  // namespace

RomLang rom_lang_from_string(const char* name) {
    if (name && (name[0] == 'E' || name[0] == 'e') && (name[1] == 'N' || name[1] == 'n')) return ROM_LANG_EN;
    return ROM_LANG_FR;
}

namespace {

struct MapEntry {
    uint32_t cp;
    CharEntry entry;
};

// The built-in character map of a ROM language, in the order it is registered.
std::vector<MapEntry> builtin_map(RomLang lang) {
    std::vector<MapEntry> map;
    auto add = [&map](uint32_t cp, uint16_t code, bool shift, bool ctrl) { map.push_back({cp, {code, shift, ctrl}}); };
    for (int i = 0; i < 26; i++) {
        add(static_cast<uint32_t>('a' + i), kMinus[i], false, false);
        add(static_cast<uint32_t>('A' + i), static_cast<uint16_t>(kMinus[i] + 1), true, false);
    }
    for (const CharCode& c : kCommon)
        if (!(lang == ROM_LANG_FR && (c.cp == 0x60 || c.cp == 0x7B || c.cp == 0x7D || c.cp == 0xA3)))
            add(c.cp, c.code, false, false);
    // ~ is CONTROL with the key of 2 on both keyboards.
    add(0x7E, 118, false, true);
    for (int d = 0; d < 10; d++) {
        const uint16_t code = d == 0 ? 19 : static_cast<uint16_t>(2 * d - 1);
        add(static_cast<uint32_t>('0' + d), code, lang == ROM_LANG_FR, false);
    }
    if (lang != ROM_LANG_FR) return map;
    for (const CharCode& c : kFrench) add(c.cp, c.code, false, false);
    for (const CharCode& c : kFrenchControl) add(c.cp, c.code, false, true);
    return map;
}

RomLang s_lang = ROM_LANG_FR;

}  // namespace

void ams_keymap_init(RomLang lang) {
    s_lang = lang;
    s_charmap.clear();
    s_active.clear();
    s_typed.clear();
    s_kind_changed.clear();
    std::memset(s_core_kind, 0, sizeof s_core_kind);
    s_shift_state = s_ctrl_state = s_copy_state = s_keys_shift = false;
    s_caps_host = -1;
    for (std::atomic<uint8_t>& k : s_code_kind) k.store(0);
    for (uint16_t code : kSpecials) register_core(code, 0);
    for (const MapEntry& m : builtin_map(lang)) set_entry(m.cp, m.entry.code, m.entry.shift, m.entry.ctrl);
    // The upper legends by the character the core's key table gives each entry.
    const char* upper = lang == ROM_LANG_FR ? kUpperLegendsFrench : kUpperLegendsEnglish;
    for (uint16_t code = 0; code < 256; code++) {
        const uint16_t ch = code < 134 && g_key_core.read_map ? g_key_core.read_map(code) : 0;
        s_upper_legend[code] = ch != 0 && ch < 256 && std::strchr(upper, static_cast<char>(ch)) != nullptr;
        s_core_control[code] = lang == ROM_LANG_FR && ch == '\\';
    }
}

RomLang ams_keymap_lang() { return s_lang; }

void ams_dispatch(const AmsKeyEvent& ev) {
    if (ev.pressed) {
        if (ev.scancode >= 0 && s_active.count(ev.scancode)) return;  // host key repeat
        Resolved r;
        if (!resolve(ev, &r)) return;
        r.typed = ev.scancode < 0;
        if (r.typed) r.key = false;
        // The host's capital is its letter's key (the small letter's entry) with SHIFT, which
        // then follows the host's Shift: the core takes no capital's entry without SHIFT.
        if (r.key && ev.codepoint >= 'A' && ev.codepoint <= 'Z') {
            const auto small = s_charmap.find(ev.codepoint - 'A' + 'a');
            if (small != s_charmap.end() && !small->second.shift && !small->second.ctrl) r.code = small->second.code;
        }
        if (r.host_shift && ev.scancode >= 0) s_keys_shift = true;
        press(r, ev.scancode);
        return;
    }
    if (ev.scancode >= 0) {
        const auto it = s_active.find(ev.scancode);
        if (it == s_active.end()) return;
        const ActiveEntry e = it->second;
        s_active.erase(it);
        if (e.presses && !e.let_go) send(e.code, false, e.ext);
        if (e.host_shift) s_keys_shift = host_shift_held();
        apply_modifiers();
        return;
    }
    Resolved r;
    if (resolve(ev, &r) && r.presses) release_typed(r.code, r.ext);
}

void ams_type_codepoint(uint32_t codepoint, bool pressed) {
    AmsKeyEvent ev;
    ev.pressed = pressed;
    ev.scancode = -1;
    switch (codepoint) {
        case 8: ev.key = AMS_BACKSPACE; break;
        case 9: ev.key = AMS_TAB; break;
        case 10:
        case 13: ev.key = AMS_RETURN; break;
        default:
            ev.key = AMS_CHAR;
            ev.codepoint = codepoint;
            break;
    }
    ams_dispatch(ev);
}

void ams_reconcile_modifiers(bool host_shift, int32_t host_caps_lock) {
    if (!host_shift && host_shift_held()) {
        for (auto it = s_active.begin(); it != s_active.end();)
            it = it->second.host_shift ? s_active.erase(it) : std::next(it);
        s_keys_shift = false;
    }
    apply_modifiers();
    if (host_caps_lock < 0) return;
    if (s_caps_host >= 0 && s_caps_host != host_caps_lock) caps_tap();
    s_caps_host = host_caps_lock;
}

void ams_caps_lock_key(int32_t host_caps_lock) {
    if (host_caps_lock >= 0 && host_caps_lock == s_caps_host) return;  // nothing changed
    caps_tap();
    if (host_caps_lock >= 0)
        s_caps_host = host_caps_lock;
    else if (s_caps_host >= 0)
        s_caps_host = 1 - s_caps_host;
}

void ams_release_all() {
    const bool typed_before = !s_typed.empty();
    each_held([](const ActiveEntry& e) {
        if (e.presses) send(e.code, false, e.ext);
    });
    s_active.clear();
    s_typed.clear();
    s_keys_shift = false;
    if (s_shift_state) {
        send(CPC_VK_SHIFT, false, 0);
        s_shift_state = false;
    }
    if (s_ctrl_state) {
        send(CPC_VK_CONTROL, false, 0);
        s_ctrl_state = false;
    }
    if (s_copy_state) {
        send(CPC_VK_MENU, false, 0);
        s_copy_state = false;
    }
    tell_typed(typed_before);
    s_caps_host = -1;
    sync_kinds();
}

void ams_release_host() {
    for (const auto& kv : s_active)
        if (kv.second.presses && !kv.second.let_go) send(kv.second.code, false, kv.second.ext);
    s_active.clear();
    s_keys_shift = false;
    s_caps_host = -1;
    apply_modifiers();
}

void ams_forget_keys() {
    s_active.clear();
    s_typed.clear();
    s_shift_state = s_ctrl_state = s_copy_state = s_keys_shift = false;
    s_caps_host = -1;
    sync_kinds();
}

void ams_type_key(uint16_t code, bool pressed) {
    const uint8_t registered = code < 256 ? s_code_kind[code].load() : 0;
    if (registered == 0) return;
    const uint8_t kind = static_cast<uint8_t>(registered - 1);
    if (!pressed) {
        release_typed(code, 0);
        return;
    }
    ActiveEntry e;
    e.code = code;
    e.presses = true;
    e.is_char = code < 134;
    e.needs_shift = kind == 1;
    e.needs_ctrl = kind == 2;
    e.typed = true;
    press(e, -1);
}

bool ams_key_pressable(int code) { return code >= 0 && code < 256 && s_code_kind[code].load() != 0; }

bool ams_char_needs_shift(uint32_t codepoint) {
    const auto it = s_charmap.find(codepoint);
    return it != s_charmap.end() && it->second.shift;
}

bool ams_code_in_use(uint16_t code) {
    for (uint16_t c : kSpecials)
        if (c == code) return true;
    for (const auto& kv : s_charmap)
        if (kv.second.code == code) return true;
    return false;
}

uint32_t ams_utf8_decode(const char* buf, size_t len, size_t pos, size_t* used) {
    return utf8_or_latin1(buf, len, pos, used);
}

// ---- Override lines ----

namespace {

// Code point of the key of an override line; 0 when it names none (its first character is not
// well-formed UTF-8, or a number beyond Unicode).
uint32_t key_codepoint(const char* key) {
    const bool unicode = (key[0] == 'U' || key[0] == 'u') && key[1] == '+';
    if (unicode || (key[0] == '0' && (key[1] == 'x' || key[1] == 'X'))) {
        const unsigned long v = strtoul(key + 2, nullptr, 16);
        return v <= 0x10FFFF ? static_cast<uint32_t>(v) : 0;
    }
    uint32_t cp = 0;
    return utf8_decode(key, strlen(key), 0, &cp) != 0 ? cp : 0;
}

struct OverrideLine {
    uint32_t cp;
    CharEntry entry;
};

// Reads one character line ("KEY = NAME [SHIFT|CTRL]"); false, with the message, when it gives
// no entry.
bool read_override(const std::string& line, int number, OverrideLine* out, std::string* why) {
    const char* p = line.c_str();
    char key[64] = {0}, name[64] = {0}, mod[16] = {0};
    if (sscanf(p, "%63s = %63s %15s", key, name, mod) < 2) {
        *why = "keymap: line " + std::to_string(number) + " passed over: not CHAR = KEY_NAME: '" + line + "'";
        return false;
    }
    out->cp = key_codepoint(key);
    if (out->cp == 0) {
        *why = "keymap: line " + std::to_string(number) + " passed over: '" + key + "' names no character";
        return false;
    }
    out->entry.code = cpc_vk_from_name(name);
    if (out->entry.code == CPC_VK_NONE) {
        *why = "keymap: line " + std::to_string(number) + " passed over: '" + name + "' names no CPC key";
        return false;
    }
    out->entry.ctrl = strcasecmp(mod, "CTRL") == 0;
    out->entry.shift = strcasecmp(mod, "SHIFT") == 0;
    return true;
}

// The text of a line without its leading blanks and trailing carriage return; empty for a
// comment.
std::string line_body(const std::string& text) {
    size_t b = text.find_first_not_of(" \t");
    if (b == std::string::npos || text[b] == '#' || text[b] == '\r') return std::string();
    std::string body = text.substr(b);
    if (!body.empty() && body.back() == '\r') body.pop_back();
    return body;
}

// The entry a built-in map of either ROM language gives the code point is the one the line gives.
bool builtin_copy(const OverrideLine& o) {
    static const auto maps = [] {
        std::vector<std::unordered_map<uint32_t, CharEntry>> m(2);
        for (RomLang lang : {ROM_LANG_FR, ROM_LANG_EN})
            for (const MapEntry& e : builtin_map(lang)) m[lang][e.cp] = e.entry;
        return m;
    }();
    for (const auto& map : maps) {
        const auto it = map.find(o.cp);
        if (it != map.end() && it->second.code == o.entry.code && it->second.shift == o.entry.shift &&
            it->second.ctrl == o.entry.ctrl)
            return true;
    }
    return false;
}

}  // namespace

size_t ams_keymap_load_lines(const std::vector<KeymapLine>& lines, std::vector<std::string>* notes) {
    const KeymapSection own = s_lang == ROM_LANG_EN ? KEYMAP_CHARACTERS_EN : KEYMAP_CHARACTERS_FR;
    size_t count = 0;
    for (const KeymapLine& l : lines) {
        const bool chars = l.section == KEYMAP_CHARACTERS || l.section == own || l.section == KEYMAP_WRITTEN_MAP;
        if (l.header || !chars) continue;
        const std::string body = line_body(l.text);
        if (body.empty()) continue;
        OverrideLine o;
        std::string why;
        if (!keymap_line_is_utf8(body)) {
            if (notes) notes->push_back("keymap: line " + std::to_string(l.number) + " passed over: not UTF-8 text");
            continue;
        }
        if (!read_override(body, l.number, &o, &why)) {
            if (notes) notes->push_back(why);
            continue;
        }
        // The whole map an earlier version copied into the file is no change of the user's:
        // its lines of a built-in entry, of this language or the other, are passed over.
        if (l.section == KEYMAP_WRITTEN_MAP && builtin_copy(o)) continue;
        set_entry(o.cp, o.entry.code, o.entry.shift, o.entry.ctrl);
        count++;
    }
    return count;
}

bool ams_keymap_line_is_builtin(const std::string& line) {
    const std::string body = line_body(line);
    OverrideLine o;
    std::string why;
    return !body.empty() && read_override(body, 0, &o, &why) && builtin_copy(o);
}

bool ams_keymap_load_file(const char* path) {
    std::vector<KeymapLine> lines;
    if (!path || !keymap_file_lines(path, &lines)) return false;
    std::vector<std::string> notes;
    const size_t count = ams_keymap_load_lines(lines, &notes);
    keymap_print_notes(notes);
    stderr_line("keymap: %zu override(s) loaded from %s\n", count, path);
    return count > 0;
}

void ams_keymap_override(uint32_t codepoint, uint16_t code, bool shift, bool ctrl) {
    set_entry(codepoint, code, shift, ctrl);
}

namespace {
std::vector<std::pair<uint32_t, CharEntry>> sorted_named_entries() {
    std::vector<std::pair<uint32_t, CharEntry>> v;
    v.reserve(s_charmap.size());
    for (const auto& kv : s_charmap)
        if (cpc_vk_to_name(kv.second.code)) v.emplace_back(kv.first, kv.second);
    std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return v;
}
}  // namespace

size_t ams_keymap_dump(FILE* f) {
    if (!f) return 0;
    size_t lines = 0;
    for (const auto& kv : sorted_named_entries()) {
        const uint32_t cp = kv.first;
        char key[16];
        if (cp <= 0x20 || cp > 0x7E || cp == '=' || cp == '#')
            snprintf(key, sizeof key, "U+%04X", cp);
        else
            snprintf(key, sizeof key, "%c", static_cast<char>(cp));
        const char* mod = kv.second.ctrl ? "CTRL" : (kv.second.shift ? "SHIFT" : "");
        fprintf(f, "%-10s = %-26s %s\n", key, cpc_vk_to_name(kv.second.code), mod);
        lines++;
    }
    return lines;
}

std::string ams_keymap_to_json() {
    std::string out;
    char buf[64];
    for (const auto& kv : sorted_named_entries()) {
        const uint32_t cp = kv.first;
        if (!out.empty()) out += ',';
        snprintf(buf, sizeof buf, "{\"kc\":\"0x%08x\"", cp);
        out += buf;
        std::string pc;
        if (cp >= 0x20 && cp <= 0x7E) {
            if (cp == '"' || cp == '\\') pc += '\\';
            pc += static_cast<char>(cp);
        } else if (cp >= 0x80 && cp <= 0xFFFF) {
            utf8_append(pc, cp);
        }
        if (!pc.empty()) out += ",\"pc\":\"" + pc + "\"";
        out += ",\"vk\":\"";
        out += cpc_vk_to_name(kv.second.code);
        snprintf(buf, sizeof buf, "\",\"vk_num\":%u", static_cast<unsigned>(kv.second.code));
        out += buf;
        if (kv.second.shift) out += ",\"shift\":true";
        if (kv.second.ctrl) out += ",\"ctrl\":true";
        out += '}';
    }
    return out;
}

void ams_set_debug(bool on) { s_debug = on; }

void ams_dump_core_map() {
    for (uint16_t e = 0; e < CPC_VK_COUNT; e++)
        stderr_line("[MAP] nk=0x%02x -> U+%04X\n", e, g_key_core.read_map ? g_key_core.read_map(e) : 0u);
}

bool ams_lookup(uint32_t codepoint, AmsCharEntry* out) {
    const auto it = s_charmap.find(codepoint);
    if (it == s_charmap.end()) return false;
    if (out) *out = AmsCharEntry{it->second.code, it->second.shift, it->second.ctrl};
    return true;
}
size_t ams_keymap_size() { return s_charmap.size(); }
bool ams_shift_held() { return s_shift_state; }
bool ams_ctrl_held() { return s_ctrl_state; }
bool ams_copy_held() { return s_copy_state; }
size_t ams_held_count() { return s_active.size(); }
