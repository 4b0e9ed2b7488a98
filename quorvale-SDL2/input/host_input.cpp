// Keyboard adapter logic: printable keys wait for their text event; special keys go at once.
#include "input/host_input.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <strings.h>
#include <vector>

#include "Core_Quorvale_DLL.h"
#include "config/logging.h"
#include "config/run_params.h"
#include "config/text_locale.h"
#include "input/cpc_key_names.h"
#include "input/firmware_keys.h"
#include "input/key_tap_queue.h"
#include "input/typein.h"

namespace {

std::vector<int32_t> s_pending_text;
bool s_altgr_held = false;
// SDL posts the text of a key right behind its key-down: a key sent as a CPC key (the keypad,
// Ctrl with a key) has its text, if any, swallowed here, or the CPC would get it twice.
bool s_swallow_text = false;
// Key presses refused since the last look: the machine is that far behind.
size_t s_refused = 0;

// A host key may go down: the key-tap queue has room for it. A key refused is not pressed, and
// its key-up finds nothing to let go.
bool room_for_key() {
    if (key_queue_has_room()) return true;
    s_refused++;
    return false;
}

constexpr int32_t kScancodes = 512;

// The window system's key events (host_input_window_key), each given right before SDL's own
// event for it, when SDL gives one. SDL drops a key-up when a key-down of the same key stamped
// with it waits anywhere in its look-ahead, and gives that key-down as its auto-repeat: a burst
// that an X server falling behind, a remote desktop or XTest stamps together has them. The
// window system, which sends no key-up for its auto-repeat, says it was a key-up: the key goes
// up in its place, before the key events that came after it.
struct WindowEvent {
    bool waiting;  // given; SDL's event for it not seen yet
    bool down;
    uint32_t key;
};
WindowEvent s_window_event = {false, false, 0};
// SDL's key for each key code of the window system, as the pairs of events show it.
constexpr uint32_t kWindowKeys = 256;
struct SdlKey {
    bool known;
    int32_t keycode, scancode, mod;
};
SdlKey s_sdl_key[kWindowKeys];
// A key-up SDL dropped for a key whose SDL key is not known yet: its next key-down is a stroke.
bool s_window_up_unseen[kWindowKeys];

// Host events that come while typed text is typed (posted to the debug server, a script's, the
// command line's) follow it: the text is typed whole, the user's keys after it, in order.
struct HeldBack {
    bool text;  // a text event, else a key event
    int32_t keycode, scancode, mod;
    bool down;
    std::string chars;
};
std::deque<HeldBack> s_held_back;
size_t s_held_back_presses = 0;
// Where each host key's last event went: to the CPC, or held back behind the text.
enum KeyRoute : uint8_t { KEY_UP, KEY_DELIVERED, KEY_HELD_BACK };
KeyRoute s_route[kScancodes];
// A key-down dropped while the text is typed (the host's repeat of a key already down, or past
// the bound): the text event that follows it goes too.
bool s_drop_next_text = false;
// Host keys wait behind the text typed into the machine whose reset ends it; text posted after
// host keys that wait follows them.
bool typing_text() { return g_typein_hooks.params && typein_ahead_of_host(*g_typein_hooks.params); }
void hold_back(const HeldBack& e) {
    if (g_typein_hooks.params) typein_host_keys_wait(*g_typein_hooks.params);
    s_held_back.push_back(e);
}

// By place, a host key of the main block presses the CPC key at its place (SDL's scancodes are
// the places of a PC keyboard): the key left of 1 is the CPC's ESC, the key right of P its @
// key, the key left of Z its \\ key. The core gives the entry of the host layout at that place.
struct Place {
    int32_t scancode;
    uint8_t line, bit;
};
const Place kPlaces[] = {
    {53, 8, 2}, {30, 8, 0}, {31, 8, 1}, {32, 7, 1}, {33, 7, 0}, {34, 6, 1}, {35, 6, 0}, {36, 5, 1}, {37, 5, 0},
    {38, 4, 1}, {39, 4, 0}, {45, 3, 1}, {46, 3, 0}, {20, 8, 3}, {26, 7, 3}, {8, 7, 2},  {21, 6, 2}, {23, 6, 3},
    {28, 5, 3}, {24, 5, 2}, {12, 4, 3}, {18, 4, 2}, {19, 3, 3}, {47, 3, 2}, {48, 2, 1}, {4, 8, 5},  {22, 7, 4},
    {7, 7, 5},  {9, 6, 5},  {10, 6, 4}, {11, 5, 4}, {13, 5, 5}, {14, 4, 5}, {15, 4, 4}, {51, 3, 5}, {52, 3, 4},
    {49, 2, 3}, {50, 2, 3}, {100, 2, 6}, {29, 8, 7}, {27, 7, 7}, {6, 7, 6}, {25, 6, 7}, {5, 6, 6},  {17, 5, 6},
    {16, 4, 6}, {54, 4, 7}, {55, 3, 7}, {56, 3, 6}, {44, 5, 7},
};

int32_t place_code(int32_t scancode) {
    for (const Place& p : kPlaces) {
        if (p.scancode != scancode) continue;
        const uint16_t entry = Core_Key_Place_Entry(p.line, p.bit);
        return entry < CPC_VK_COUNT ? entry : -1;
    }
    return -1;
}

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

void send(bool down, int32_t scancode, int32_t cls, uint32_t cp, bool without_ctrl = false) {
    AmsKeyEvent ev;
    ev.pressed = down;
    ev.scancode = scancode;
    ev.key = cls;
    ev.codepoint = cp;
    ev.without_ctrl = without_ctrl;
    ams_dispatch(ev);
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
    s_swallow_text = false;
    s_refused = 0;
    s_window_event = WindowEvent{false, false, 0};
    for (SdlKey& k : s_sdl_key) k = SdlKey{false, 0, 0, 0};
    for (bool& u : s_window_up_unseen) u = false;
    s_held_back.clear();
    s_held_back_presses = 0;
    for (KeyRoute& r : s_route) r = KEY_UP;
    s_drop_next_text = false;
}

namespace {

void key_event(int32_t keycode, int32_t scancode, int32_t mod, bool down) {
    const int32_t cls = sdl_keycode_to_amskey(keycode);
    if (cpc_keymap_debug_enabled()) {
        stderr_line("[SDL] %s sym=0x%x sc=%d mod=0x%x -> AmsKey=%d\n", down ? "DOWN" : "UP  ",
                    static_cast<unsigned>(keycode), scancode, static_cast<unsigned>(mod), cls);
    }
    s_swallow_text = false;
    if (keycode == kRightAlt) {
        s_altgr_held = down;
        return;
    }
    if (keycode == kLeftCtrl && s_altgr_held) return;
    const int32_t place = key_queue_host_mapping() == 0 && (cls == AMS_CHAR || cls == AMS_NONE) ? place_code(scancode) : -1;
    if (place >= 0) {
        // By place: the key goes at its key-down, whatever it types (a dead key too).
        if (!down) {
            send(false, scancode, AMS_CHAR, 0);
            return;
        }
        if (room_for_key()) send(true, scancode, AMS_CHAR, AMS_KEY_CODEPOINT + static_cast<uint32_t>(place));
        return;
    }
    if (cls == AMS_NONE) return;
    if (cls == AMS_CAPSLOCK) {
        // The lock changes at the key-down; the event carries the state it left.
        if (down && room_for_key()) ams_caps_lock_key((mod & HOST_MOD_CAPS) ? 1 : 0);
        return;
    }
    // A key that goes to the CPC at its key-down (not one that waits for its text).
    if (down && (cls != AMS_CHAR || (mod & HOST_MOD_CTRL)) && !room_for_key()) {
        s_swallow_text = cls == AMS_CHAR || (cls >= AMS_KP0 && cls <= AMS_KP_PERIOD);
        return;
    }
    if (cls != AMS_CHAR) {
        send(down, scancode, cls, 0);
        s_swallow_text = down && cls >= AMS_KP0 && cls <= AMS_KP_PERIOD;
        return;
    }
    if ((mod & HOST_MOD_CTRL) && keycode >= 0x31 && keycode <= 0x39) {
        // Ctrl+1..9: the function keys f1-f9 alone, CONTROL let go while they are held.
        send(down, scancode, keycode - 0x21, 0, true);
        s_swallow_text = down;
        return;
    }
    if (mod & HOST_MOD_CTRL) {
        send(down, scancode, AMS_CHAR, static_cast<uint32_t>(keycode));
        s_swallow_text = down;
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

void text_event(const char* text);

void route(int32_t scancode, KeyRoute r) {
    if (scancode >= 0 && scancode < kScancodes) s_route[scancode] = r;
}

// The events held back behind the typed text, once it is typed.
void replay_held_back() {
    while (!s_held_back.empty() && !typing_text()) {
        const HeldBack e = s_held_back.front();
        s_held_back.pop_front();
        if (e.text) {
            text_event(e.chars.c_str());
            continue;
        }
        if (e.down) s_held_back_presses--;
        route(e.scancode, e.down ? KEY_DELIVERED : KEY_UP);
        key_event(e.keycode, e.scancode, e.mod, e.down);
    }
}

// A host key event, to the CPC or behind the typed text. Keys already down go on as they are: a
// key-up reaches the CPC at once, the host's repeat of a key-down is dropped (the CPC repeats
// keys itself).
void host_key(int32_t keycode, int32_t scancode, int32_t mod, bool down) {
    replay_held_back();
    const KeyRoute was = scancode >= 0 && scancode < kScancodes ? s_route[scancode] : KEY_HELD_BACK;
    if (!typing_text() || (!down && was != KEY_HELD_BACK)) {
        route(scancode, down ? KEY_DELIVERED : KEY_UP);
        key_event(keycode, scancode, mod, down);
        return;
    }
    s_drop_next_text = false;
    if (down && (was == KEY_DELIVERED || s_held_back_presses >= kKeyQueueMaxPresses)) {
        if (was != KEY_DELIVERED) s_refused++;
        s_drop_next_text = true;
        return;
    }
    route(scancode, down ? KEY_HELD_BACK : KEY_UP);
    hold_back(HeldBack{false, keycode, scancode, mod, down, std::string()});
    if (down) s_held_back_presses++;
}

// The window event before, which SDL gave no event for: a key-up SDL dropped lets the key go now.
// (A key-down SDL gave nothing for went to a hotkey, or came while the machine was paused.)
void settle_window_event() {
    const WindowEvent w = s_window_event;
    s_window_event.waiting = false;
    if (!w.waiting || w.down || w.key >= kWindowKeys) return;
    const SdlKey& k = s_sdl_key[w.key];
    if (!k.known) {
        s_window_up_unseen[w.key] = true;
        return;
    }
    if (k.scancode >= 0 && k.scancode < kScancodes && s_route[k.scancode] != KEY_UP)
        host_key(k.keycode, k.scancode, k.mod, false);
}

}  // namespace

void host_input_window_key(bool down, uint32_t keycode) {
    if (cpc_keymap_debug_enabled()) stderr_line("[SDL] window %s key %u\n", down ? "DOWN" : "UP  ", keycode);
    settle_window_event();
    s_window_event = WindowEvent{true, down, keycode};
}

void host_input_key(int32_t keycode, int32_t scancode, int32_t mod, bool down, bool repeat) {
    bool stroke = false;
    if (s_window_event.waiting && s_window_event.down == down) {
        // SDL's event for the window event before it.
        const uint32_t key = s_window_event.key;
        s_window_event.waiting = false;
        if (key < kWindowKeys) {
            s_sdl_key[key] = SdlKey{true, keycode, scancode, mod};
            stroke = down && s_window_up_unseen[key];
            s_window_up_unseen[key] = false;
        }
    } else {
        settle_window_event();
    }
    const bool held = scancode >= 0 && scancode < kScancodes && s_route[scancode] != KEY_UP;
    // A key held that goes down again and is no repeat of the host's: a second stroke whose
    // key-up went astray. The lost key-up goes first, so the CPC sees two strokes. The host's
    // repeats go on as key-downs of a key held, which the layers take for nothing.
    if (down && held && (!repeat || stroke)) host_key(keycode, scancode, mod, false);
    host_key(keycode, scancode, mod, down);
}

void host_input_text(const char* text) {
    replay_held_back();
    if (typing_text()) {
        if (!s_drop_next_text) hold_back(HeldBack{true, 0, -1, 0, false, text ? text : ""});
        s_drop_next_text = false;
        return;
    }
    text_event(text);
}

namespace {

void text_event(const char* text) {
    const bool swallowed = s_swallow_text;
    s_swallow_text = false;
    if (key_queue_host_mapping() == 0) return;  // by place: the keys went at their key-downs
    const size_t len = text ? strlen(text) : 0;
    size_t count = 0;
    uint32_t first = 0;
    for (size_t i = 0; i < len;) {
        uint32_t cp = 0;
        const size_t n = utf8_decode(text, len, i, &cp);
        if (n == 0) {
            i++;
            continue;
        }
        if (count++ == 0) first = cp;
        i += n;
    }
    if (cpc_keymap_debug_enabled()) {
        std::string bytes;
        for (const char* p = text; p && *p; p++) {
            char hex[4];
            snprintf(hex, sizeof hex, "%02x ", static_cast<unsigned char>(*p));
            bytes += hex;
        }
        stderr_line("[SDL] TEXT \"%s\" bytes=%scp=0x%x count=%zu pending=%zu\n", text ? text : "", bytes.c_str(), first,
                    count, s_pending_text.size());
    }
    if (count == 0) return;
    if (swallowed && count == 1) return;  // the text of a key the CPC already has
    if (count == 1 && !s_pending_text.empty()) {
        // The character of a key-down: held as long as the key.
        const int32_t scancode = s_pending_text.front();
        s_pending_text.erase(s_pending_text.begin());
        if (room_for_key()) send(true, scancode, AMS_CHAR, first);
        return;
    }
    // Text that no key-down waits for (what a dead key composes, an input method's word), or
    // more than one character for one key: each character is typed as a tap, in order. A
    // key-down that was waiting is answered by them; its key-up then lets nothing go.
    if (!s_pending_text.empty()) s_pending_text.erase(s_pending_text.begin());
    for (size_t i = 0; i < len;) {
        uint32_t cp = 0;
        const size_t n = utf8_decode(text, len, i, &cp);
        i += n ? n : 1;
        if (n == 0 || !room_for_key()) continue;
        ams_type_codepoint(cp, true);
        ams_type_codepoint(cp, false);
    }
}

}  // namespace

void host_input_reconcile(int32_t mod) {
    replay_held_back();
    // A Caps Lock change waits while the queue is full (it taps CAPS LOCK once there is room),
    // and while host keys wait behind typed text (its key event taps it in its place).
    const int32_t caps = !key_queue_has_room() || !s_held_back.empty() || typing_text() ? -1
                         : (mod & HOST_MOD_CAPS)                                        ? 1
                                                                                        : 0;
    ams_reconcile_modifiers((mod & HOST_MOD_SHIFT) != 0, caps);
}

size_t host_input_take_refused() {
    const size_t n = s_refused;
    s_refused = 0;
    return n;
}

void host_input_release_all() {
    s_pending_text.clear();
    s_swallow_text = false;
    s_window_event = WindowEvent{false, false, 0};
    for (bool& u : s_window_up_unseen) u = false;
    // Keys held back behind typed text still come after it, each let go.
    for (int32_t sc = 0; sc < kScancodes; sc++) {
        if (s_route[sc] == KEY_DELIVERED) s_route[sc] = KEY_UP;
        if (s_route[sc] != KEY_HELD_BACK) continue;
        auto it = std::find_if(s_held_back.rbegin(), s_held_back.rend(),
                               [sc](const HeldBack& e) { return !e.text && e.scancode == sc; });
        if (it != s_held_back.rend()) {
            const HeldBack up{false, it->keycode, sc, it->mod, false, std::string()};
            s_held_back.push_back(up);
        }
        s_route[sc] = KEY_UP;
    }
    s_drop_next_text = false;
    ams_release_host();
    key_queue_release_all();
}

size_t host_input_pending() { return s_pending_text.size(); }

namespace {
const uint8_t* const* s_ram = nullptr;
uint16_t (*s_basic_line)(const uint8_t* ram) = nullptr;

// Typed text waits for BASIC while the firmware starts (at most kStartWaitFrames: a firmware
// record that never fills does not hold the text for ever) and while a Plus shows its menu,
// where f1 (Amstrad BASIC) is pressed for it, again every kMenuRetryFrames; once BASIC is seen
// to start, the text waits kBasicSetUpFrames more for BASIC to set itself up (a program put in
// its memory before would be cleared). Frames are counted by the machine's VSYNCs.
constexpr uint32_t kStartWaitFrames = 500;
constexpr uint32_t kMenuRetryFrames = 100;
constexpr uint32_t kBasicSetUpFrames = 25;
FirmwareProgram s_seen = FIRMWARE_BASIC;
uint32_t s_seen_since = 0;
uint32_t s_f1_at = 0;
bool s_f1_pressed = false;

bool waits_for_basic() {
    const FirmwareProgram program = s_ram ? firmware_program(*s_ram) : FIRMWARE_UNKNOWN;
    const uint32_t now = Core_GA_VSYNC_Starts();
    if (program != s_seen) {
        s_seen = program;
        s_seen_since = now;
        s_f1_pressed = false;
    }
    switch (program) {
        case FIRMWARE_STARTING: return now - s_seen_since < kStartWaitFrames;
        case FIRMWARE_BASIC: return now - s_seen_since < kBasicSetUpFrames;
        case FIRMWARE_PLUS_MENU:
            if (!s_f1_pressed || now - s_f1_at >= kMenuRetryFrames) {
                if (!s_f1_pressed)
                    Logger::log(LOG_INFO, "Plus menu: f1 (Amstrad BASIC) pressed for the text typed into BASIC");
                ams_type_key(CPC_VK_NUMPAD0 + 1, true);
                ams_type_key(CPC_VK_NUMPAD0 + 1, false);
                s_f1_pressed = true;
                s_f1_at = now;
            }
            return true;
        default: return false;
    }
}
}  // namespace

namespace {
// BASIC runs a command typed at its prompt: it is the foreground program with no program line
// running, its line editor waits for no key (the firmware's cursor is off), and its ROM or one it
// called (AMSDOS) was at work in the last kCommandIdleFrames: a program of one's own CALLed from
// the prompt runs in RAM and the lower ROM, and takes the keys it waits for. Looked at between
// two frames: where the Z80 stands, or stood when the frame's interrupt came.
constexpr uint32_t kCommandIdleFrames = 50;
uint32_t s_command_idle = 0;
bool basic_runs_command() {
    if (!s_ram || !*s_ram || !s_basic_line || !firmware_basic_foreground(*s_ram) || firmware_cursor_on(*s_ram) ||
        s_basic_line(*s_ram) != 65535) {
        s_command_idle = 0;
        return false;
    }
    const uint8_t* ram = *s_ram;
    u16 pc = static_cast<u16>(Core_z80_Read_Register(21));
    const u16 entry = firmware_interrupt_entry(ram);
    if (entry != 0 && pc >= entry && pc < entry + 3) {
        // At the interrupt's first instructions, before they push anything: the interrupted PC.
        const u16 sp = static_cast<u16>(Core_z80_Read_Register(20));
        pc = static_cast<u16>(ram[sp] | ram[static_cast<u16>(sp + 1)] << 8);
    }
    if (pc >= 0xC000 && Core_GA_Memory_Address_In_ROM(pc, nullptr))
        s_command_idle = 0;
    else if (s_command_idle < kCommandIdleFrames)
        s_command_idle++;
    return s_command_idle < kCommandIdleFrames;
}
}  // namespace

namespace {
// BASIC waits for a line at its prompt: its line editor's cursor on, the key buffer empty, no
// program line running. Another foreground program or firmware: nothing to wait for.
bool basic_at_prompt() {
    if (!s_ram || !*s_ram) return true;
    const uint8_t* ram = *s_ram;
    if (!firmware_basic_foreground(ram)) return true;
    return firmware_cursor_on(ram) && firmware_key_buffer_empty(ram) &&
           (!s_basic_line || s_basic_line(ram) == 65535);
}
}  // namespace

void host_input_bind_typein(EmuAppParams* params, const uint8_t* const* ram, uint16_t (*basic_line)(const uint8_t*)) {
    s_ram = ram;
    s_basic_line = basic_line;
    g_typein_hooks.firmware_keys_full = [] { return s_ram && firmware_key_buffer_full(*s_ram); };
    g_typein_hooks.waits_for_basic = waits_for_basic;
    g_typein_hooks.host_keys_waiting = [] { return !s_held_back.empty(); };
    g_typein_hooks.basic_runs_command = basic_runs_command;
    g_typein_hooks.basic_at_prompt = basic_at_prompt;
    g_typein_hooks.utf8_decode = ams_utf8_decode;
    g_typein_hooks.needs_shift = ams_char_needs_shift;
    g_typein_hooks.type_codepoint = ams_type_codepoint;
    g_typein_hooks.type_key = ams_type_key;
    g_typein_hooks.firmware_locks = [] { return s_ram ? firmware_locks(*s_ram) : uint8_t(0); };
    g_typein_hooks.tap_lock = [](u8 lock, bool pressed) {
        if (lock == FIRMWARE_SHIFT_LOCK && pressed) ams_type_key(CPC_VK_CONTROL, true);
        ams_type_key(CPC_VK_CAPITAL, pressed);
        if (lock == FIRMWARE_SHIFT_LOCK && !pressed) ams_type_key(CPC_VK_CONTROL, false);
    };
    g_typein_hooks.keys_reset = [](bool drop_queued) {
        if (drop_queued)
            key_queue_reset();
        else
            key_queue_forget_keys();
        ams_forget_keys();
    };
    g_typein_hooks.params = params;
}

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
