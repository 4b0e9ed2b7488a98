// Keyboard adapter logic: printable keys wait for their text event; special keys go at once.
#include "input/host_input.h"

#include <algorithm>
#include <cstdio>
#include <strings.h>
#include <vector>

#include "input/cpc_key_names.h"
#include "input/key_tap_queue.h"

namespace {

std::vector<int32_t> s_pending_text;
bool s_altgr_held = false;

// Host keys down now, by scancode, with the time of the key-down that pressed them.
struct HeldKey {
    bool down;
    uint32_t since;
};
constexpr int32_t kScancodes = 512;
HeldKey s_held[kScancodes];

constexpr int32_t kRightAlt = 0x400000E6;
constexpr int32_t kLeftCtrl = 0x400000E0;

struct ClassOf {
    int32_t keycode;
    int32_t cls;
};
const ClassOf kSpecialKeys[] = {
    {0x0D, AMS_RETURN},         {0x4000009E, AMS_RETURN},  {0x1B, AMS_ESC},           {0x08, AMS_BACKSPACE},
    {0x09, AMS_TAB},            {0x7F, AMS_DELETE},        {0x40000039, AMS_CAPSLOCK}, {0x400000E1, AMS_SHIFT},
    {0x400000E5, AMS_SHIFT},    {0x400000E0, AMS_CTRL},    {0x400000E4, AMS_CTRL},    {0x400000E2, AMS_LALT},
    {0x400000E6, AMS_RALT},     {0x40000052, AMS_UP},      {0x40000051, AMS_DOWN},    {0x40000050, AMS_LEFT},
    {0x4000004F, AMS_RIGHT},    {0x40000062, AMS_KP0},     {0x40000058, AMS_KP_ENTER}, {0x40000063, AMS_KP_PERIOD},
    {0x40000076, AMS_MENU},
};

void send(bool down, int32_t scancode, int32_t cls, uint32_t cp) {
    AmsKeyEvent ev;
    ev.pressed = down;
    ev.scancode = scancode;
    ev.key = cls;
    ev.codepoint = cp;
    ams_dispatch(ev);
}

// First code point of a text event: strict UTF-8, 0 when there is none.
uint32_t first_codepoint(const char* text) {
    if (!text || !text[0]) return 0;
    const auto* b = reinterpret_cast<const unsigned char*>(text);
    if (b[0] < 0x80) return b[0];
    int n;
    uint32_t cp;
    if ((b[0] & 0xE0) == 0xC0) {
        n = 2;
        cp = b[0] & 0x1Fu;
    } else if ((b[0] & 0xF0) == 0xE0) {
        n = 3;
        cp = b[0] & 0x0Fu;
    } else if ((b[0] & 0xF8) == 0xF0) {
        n = 4;
        cp = b[0] & 0x07u;
    } else {
        return 0;
    }
    for (int i = 1; i < n; i++) {
        if ((b[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b[i] & 0x3Fu);
    }
    return cp;
}

}  // namespace

int32_t sdl_keycode_to_amskey(int32_t keycode) {
    for (const ClassOf& c : kSpecialKeys)
        if (c.keycode == keycode) return c.cls;
    if (keycode >= 0x40000059 && keycode <= 0x40000061) return AMS_KP1 + (keycode - 0x40000059);
    if (keycode >= 0x20 && keycode < 0x40000000) return AMS_CHAR;
    return AMS_NONE;
}

void host_input_init(RomLang lang) {
    ams_keymap_init(lang);
    if (cpc_keymap_debug_enabled()) {
        ams_set_debug(true);
        ams_dump_core_map();
    }
    s_pending_text.clear();
    s_altgr_held = false;
    for (HeldKey& h : s_held) h = HeldKey{false, 0};
}

namespace {

void key_event(int32_t keycode, int32_t scancode, int32_t mod, bool down) {
    const int32_t cls = sdl_keycode_to_amskey(keycode);
    if (cpc_keymap_debug_enabled()) {
        fprintf(stderr, "[SDL] %s sym=0x%x sc=%d mod=0x%x -> AmsKey=%d\n", down ? "DOWN" : "UP  ",
                static_cast<unsigned>(keycode), scancode, static_cast<unsigned>(mod), cls);
        fflush(stderr);
    }
    if (keycode == kRightAlt) {
        s_altgr_held = down;
        return;
    }
    if (keycode == kLeftCtrl && s_altgr_held) return;
    if (cls == AMS_NONE) return;
    if (cls != AMS_CHAR) {
        send(down, scancode, cls, 0);
        return;
    }
    if (mod & HOST_MOD_CTRL) {
        if (keycode >= 0x31 && keycode <= 0x39)
            send(down, scancode, keycode - 0x21, 0);
        else
            send(down, scancode, AMS_CHAR, static_cast<uint32_t>(keycode));
        return;
    }
    if (down) {
        s_pending_text.push_back(scancode);
        return;
    }
    const auto it = std::find(s_pending_text.begin(), s_pending_text.end(), scancode);
    if (it != s_pending_text.end()) {
        s_pending_text.erase(it);
        return;
    }
    send(false, scancode, AMS_CHAR, 0);
}

}  // namespace

void host_input_key(int32_t keycode, int32_t scancode, int32_t mod, bool down, int64_t time_ms) {
    if (time_ms >= 0 && scancode >= 0 && scancode < kScancodes) {
        HeldKey& h = s_held[scancode];
        const uint32_t now = static_cast<uint32_t>(time_ms);
        if (!down) {
            h.down = false;
        } else if (!h.down) {
            h = HeldKey{true, now};
        } else if (now - h.since < kHostRepeatMinDelayMs) {
            // Too soon for the host's key repeat: the key went up and down again and the host
            // paired the two (X11 does for a release and a press less than 2 ms apart). The
            // lost key-up goes first, so the CPC sees two strokes.
            key_event(keycode, scancode, mod, false);
            h.since = now;
        }
    }
    key_event(keycode, scancode, mod, down);
}

void host_input_text(const char* text) {
    const uint32_t cp = first_codepoint(text);
    if (cpc_keymap_debug_enabled()) {
        fprintf(stderr, "[SDL] TEXT \"%s\" bytes=", text ? text : "");
        for (const char* p = text; p && *p; p++) fprintf(stderr, "%02x ", static_cast<unsigned char>(*p));
        fprintf(stderr, "cp=0x%x pending=%zu\n", cp, s_pending_text.size());
        fflush(stderr);
    }
    if (cp == 0 || s_pending_text.empty()) return;
    const int32_t scancode = s_pending_text.front();
    s_pending_text.erase(s_pending_text.begin());
    send(true, scancode, AMS_CHAR, cp);
}

void host_input_reconcile(int32_t mod) {
    ams_reconcile_modifiers((mod & HOST_MOD_SHIFT) != 0, (mod & HOST_MOD_CAPS) ? 1 : 0);
}

void host_input_release_all() {
    s_pending_text.clear();
    for (HeldKey& h : s_held) h = HeldKey{false, 0};
    ams_release_all();
    key_queue_release_all();
}

size_t host_input_pending() { return s_pending_text.size(); }

void init_keymap(CpcLayout layout) {
    cpc_keymap_init(layout);
    struct Special {
        uint32_t keycode;
        uint16_t code;
    };
    static const Special kKeys[] = {
        {0x400000E1, CPC_VK_SHIFT},  {0x400000E5, CPC_VK_SHIFT},   {0x400000E0, CPC_VK_CONTROL},
        {0x400000E4, CPC_VK_CONTROL}, {0x400000E2, CPC_VK_MENU},   {0x40000039, CPC_VK_CAPITAL},
        {0x1B, CPC_VK_ESCAPE},       {0x08, CPC_VK_BACK},          {0x09, CPC_VK_TAB},
        {0x0D, CPC_VK_RETURN},       {0x40000058, CPC_VK_RETURN},  {0x7F, CPC_VK_DELETE},
        {0x40000050, CPC_VK_LEFT},   {0x4000004F, CPC_VK_RIGHT},   {0x40000052, CPC_VK_UP},
        {0x40000051, CPC_VK_DOWN},   {0x40000062, CPC_VK_NUMPAD0}, {0x40000063, CPC_VK_DECIMAL},
    };
    for (const Special& k : kKeys) cpc_keymap_add(k.keycode, k.code, CPC_VK_NONE, false);
    for (uint32_t i = 0; i < 9; i++) cpc_keymap_add(0x40000059 + i, static_cast<uint16_t>(158 + i), CPC_VK_NONE, false);
}

uint8_t cpc_country_from_rom_lang(const char* lang) {
    static const char* const kLangs[4] = {"EN", "FR", "SP", "DA"};
    for (uint8_t i = 0; i < 4; i++)
        if (lang && strcasecmp(lang, kLangs[i]) == 0) return i;
    return 1;
}
