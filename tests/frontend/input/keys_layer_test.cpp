// Host input: key names, the character layer (alone and through the core's keyboard matrix),
// the keyboard adapter's pairing of key-downs with text, and the keycode layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "Core_Quorvale_DLL.h"
#include "input/ams_char_layer.h"
#include "input/cpc_key_names.h"
#include "input/cpc_keymap.h"
#include "input/firmware_keys.h"
#include "input/host_input.h"
#include "input/key_tap_queue.h"
#include "input/window_event_pace.h"
#include "io/Core_Keyboard.h"
#include "machine/Core_Globals.h"

namespace {

// Every call the layers make into the core, in order.
struct Call {
    char kind;  // 'M' map, 'S' state, 'K' a kind written in turn with the key writes
    int a, b, c;
    bool operator==(const Call& o) const { return kind == o.kind && a == o.a && b == o.b && c == o.c; }
};
void PrintTo(const Call& c, std::ostream* os) { *os << c.kind << "(" << c.a << "," << c.b << "," << c.c << ")"; }
std::vector<Call> g_calls;
void rec_map(uint16_t e, int32_t h, uint8_t k) { g_calls.push_back({'M', e, h, k}); }
void rec_state(uint8_t code, uint8_t p, uint8_t x) { g_calls.push_back({'S', code, p, x}); }
void rec_kind(uint16_t e, uint8_t k) { g_calls.push_back({'K', e, k, 0}); }

Call press(int code, int ext = 0) { return {'S', code, 1, ext}; }
Call release(int code, int ext = 0) { return {'S', code, 0, ext}; }
Call kind(int code, int k) { return {'K', code, k, 0}; }

std::string show(const std::vector<Call>& v) {
    std::string s;
    for (const Call& c : v) s += std::string(1, c.kind) + "(" + std::to_string(c.a) + "," + std::to_string(c.b) + ")";
    return s;
}

// The layer against a recorder: only key-state calls are kept after the map is built.
class CharLayer : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = g_key_core;
        g_key_core.write_map = rec_map;
        g_key_core.write_state = rec_state;
        g_key_core.typed_held = nullptr;
        g_key_core.write_kind = rec_kind;
        Init(ROM_LANG_EN);
    }
    void TearDown() override {
        ams_release_all();
        g_key_core = saved_;
    }
    void Init(RomLang lang) {
        ams_keymap_init(lang);
        g_calls.clear();
    }
    static void Key(bool down, int32_t sc, int32_t cls, uint32_t cp = 0) {
        AmsKeyEvent ev;
        ev.pressed = down;
        ev.scancode = sc;
        ev.key = cls;
        ev.codepoint = cp;
        ams_dispatch(ev);
    }
    // The key writes since the last look (the kinds written among them left out).
    std::vector<Call> Take() {
        std::vector<Call> v;
        for (const Call& c : TakeAll())
            if (c.kind != 'K') v.push_back(c);
        return v;
    }
    std::vector<Call> TakeAll() {
        std::vector<Call> v;
        v.swap(g_calls);
        return v;
    }
    KeyCoreOps saved_{};
};

TEST(CpcKeyNames, NamesAndCodesBothWays) {
    struct Case {
        uint16_t code;
        const char* name;
    } cases[] = {{0, "EXCLAMATION_MARK"}, {1, "1"},       {19, "0"},          {47, "PARAGRAPHE"},
                 {113, "0_MAJ"},          {117, "SPACE"}, {133, "CAPITAL_E_ACUTE"}, {144, "BACK"},
                 {147, "SHIFT"},          {149, "MENU"},  {157, "NUMPAD0"},   {167, "DECIMAL"}};
    for (const Case& c : cases) {
        EXPECT_STREQ(cpc_vk_to_name(c.code), c.name);
        EXPECT_EQ(cpc_vk_from_name(c.name), c.code) << c.name;
    }
    for (uint16_t code : {134, 143, 168, 0xFFFF}) EXPECT_EQ(cpc_vk_to_name(code), nullptr) << code;
    for (const char* bad : {"shift", "", "SHIFT ", "MINUS_a"}) EXPECT_EQ(cpc_vk_from_name(bad), CPC_VK_NONE) << bad;
    // Every name reads back to its own code, and no two codes share a name.
    int named = 0;
    for (uint16_t code = 0; code < CPC_VK_COUNT; code++)
        if (const char* n = cpc_vk_to_name(code)) {
            named++;
            EXPECT_EQ(cpc_vk_from_name(n), code) << n;
        }
    EXPECT_EQ(named, 158);
}

TEST(CpcKeyNames, SymbolTableCoversKeyTableCharacters) {
    init_sym_to_vk_map();
    EXPECT_EQ(sym_to_vk_size(), 133u);
    init_sym_to_vk_map();  // refilling adds nothing
    EXPECT_EQ(sym_to_vk_size(), 133u);
}

TEST_F(CharLayer, CharacterMapPerRomLanguage) {
    struct Case {
        RomLang lang;
        uint32_t cp;
        int code;  // -1: no entry
        bool shift, ctrl;
    } cases[] = {
        {ROM_LANG_EN, 'a', 48, false, false},  {ROM_LANG_EN, 'A', 49, true, false},   {ROM_LANG_EN, 'z', 72, false, false},
        {ROM_LANG_EN, '1', 1, false, false},   {ROM_LANG_EN, '0', 19, false, false},  {ROM_LANG_EN, '9', 17, false, false},
        {ROM_LANG_EN, '!', 0, false, false},   {ROM_LANG_EN, '"', 2, false, false},   {ROM_LANG_EN, ' ', 117, false, false},
        {ROM_LANG_EN, '*', 67, false, false},  {ROM_LANG_EN, ':', 66, false, false},  {ROM_LANG_EN, 0xA3, 23, false, false},
        {ROM_LANG_EN, '~', 118, false, true},  {ROM_LANG_EN, '`', 104, false, false}, {ROM_LANG_EN, '{', 101, false, false},
        {ROM_LANG_EN, 0xE9, -1, false, false}, {ROM_LANG_EN, 0x20AC, -1, false, false},
        {ROM_LANG_FR, '1', 1, true, false},    {ROM_LANG_FR, '0', 19, true, false},   {ROM_LANG_FR, 'a', 48, false, false},
        {ROM_LANG_FR, 'Q', 25, true, false},   {ROM_LANG_FR, 0xE9, 93, false, false}, {ROM_LANG_FR, 0xF9, 97, false, false},
        {ROM_LANG_FR, '&', 10, false, false},
        // The French ROM draws { and } as é and è, typed with their keys; its keyboard has no `,
        // £, µ or ¨, and gives § and ° with CONTROL.
        {ROM_LANG_FR, '{', 93, false, false},  {ROM_LANG_FR, '}', 94, false, false},  {ROM_LANG_FR, '~', 118, false, true},
        {ROM_LANG_FR, '`', -1, false, false},  {ROM_LANG_FR, 0xA3, -1, false, false}, {ROM_LANG_FR, 0xB5, -1, false, false},
        {ROM_LANG_FR, 0xA8, -1, false, false}, {ROM_LANG_FR, 0xA7, 47, false, true},  {ROM_LANG_FR, 0xB0, 99, false, true},
    };
    for (const Case& c : cases) {
        Init(c.lang);
        AmsCharEntry e{};
        const bool found = ams_lookup(c.cp, &e);
        ASSERT_EQ(found, c.code >= 0) << std::hex << c.cp;
        if (!found) continue;
        EXPECT_EQ(e.code, c.code) << std::hex << c.cp;
        EXPECT_EQ(e.shift, c.shift) << std::hex << c.cp;
        EXPECT_EQ(e.ctrl, c.ctrl) << std::hex << c.cp;
        EXPECT_EQ(ams_char_needs_shift(c.cp), c.shift);
    }
}

TEST_F(CharLayer, MapBuildRegistersEveryEntryWithItsKind) {
    ams_keymap_init(ROM_LANG_FR);
    auto has = [](int code, int kind) {
        for (const Call& c : g_calls)
            if (c == Call{'M', code, code, kind}) return true;
        return false;
    };
    EXPECT_TRUE(has(146, 0));  // special keys bound to their own number
    EXPECT_TRUE(has(150, 0));
    EXPECT_TRUE(has(49, 1));   // A needs SHIFT
    EXPECT_TRUE(has(1, 1));    // digits need SHIFT on the French machine
    EXPECT_TRUE(has(93, 0));
    EXPECT_TRUE(has(47, 2));   // § and ° need CONTROL on the French machine
    EXPECT_TRUE(has(99, 2));
    for (const Call& c : g_calls) EXPECT_EQ(c.kind, 'M');
    // The debug server's keys: only the codes of the machine's keyboard (and the special keys).
    struct Pressable {
        RomLang lang;
        int code;
        bool pressable;
    } codes[] = {{ROM_LANG_FR, 47, true},  {ROM_LANG_FR, 99, true},   {ROM_LANG_FR, 100, false}, {ROM_LANG_FR, 71, false},
                 {ROM_LANG_FR, 23, false}, {ROM_LANG_FR, 101, false}, {ROM_LANG_FR, 158, true},  {ROM_LANG_EN, 23, true},
                 {ROM_LANG_EN, 47, false}, {ROM_LANG_EN, 99, false},  {ROM_LANG_EN, 101, true},  {ROM_LANG_EN, 140, false}};
    for (const Pressable& p : codes) {
        ams_keymap_init(p.lang);
        EXPECT_EQ(ams_key_pressable(p.code), p.pressable) << p.lang << " " << p.code;
    }
}

// The CPC has one SHIFT and one CONTROL for all the keys held: characters that need the same
// share them; a key that needs others goes down only once the held characters are let go on the
// CPC, and their key-ups then let nothing go. Keys the host holds (letters, the space bar,
// RETURN) are never let go: a letter typed as a capital is its letter's key with SHIFT, which
// the next key typed sets for all. Host keys by scancode, and typed ones (scancode -1).
TEST_F(CharLayer, ShiftFollowsHeldCharacters) {
    struct Stroke {
        bool down;
        int32_t scancode;  // -1: typed
        uint32_t cp;
    };
    struct Case {
        const char* name;
        RomLang lang;
        std::vector<Stroke> strokes;
        std::vector<Call> calls;
    } cases[] = {
        {"capital A then b", ROM_LANG_EN, {{true, 4, 'A'}, {true, 5, 'b'}, {false, 4, 0}, {false, 5, 0}},
         {press(147), press(48), release(147), press(80), release(48), release(80)}},
        {"capitals A and B share SHIFT", ROM_LANG_EN, {{true, 4, 'A'}, {true, 5, 'B'}, {false, 4, 0}, {false, 5, 0}},
         {press(147), press(48), press(80), release(48), release(80), release(147)}},
        // = is SHIFT with the key of - on the English keyboard, 1 is not: = goes up first.
        {"= then 1", ROM_LANG_EN, {{true, 4, '='}, {true, 5, '1'}, {false, 4, 0}, {false, 5, 0}},
         {press(21), release(21), press(1), release(1)}},
        {"( then 3", ROM_LANG_EN, {{true, 4, '('}, {true, 5, '3'}, {false, 4, 0}, {false, 5, 0}},
         {press(14), release(14), press(5), release(5)}},
        {"= then ( share SHIFT", ROM_LANG_EN, {{true, 4, '='}, {true, 5, '('}, {false, 5, 0}, {false, 4, 0}},
         {press(21), press(14), release(14), release(21)}},
        {"~ then z", ROM_LANG_EN, {{true, 4, '~'}, {true, 5, 'z'}, {false, 4, 0}, {false, 5, 0}},
         {press(148), press(118), release(118), release(148), press(72), release(72)}},
        {"z then ~", ROM_LANG_EN, {{true, 5, 'z'}, {true, 4, '~'}, {false, 5, 0}, {false, 4, 0}},
         {press(72), press(148), press(118), release(72), release(118), release(148)}},
        // On the French keyboard the digits are capitals' entries (SHIFT pressed for them), .
        // and / upper legends (SHIFT held by the core).
        {"FR: A then b", ROM_LANG_FR, {{true, 4, 'A'}, {true, 5, 'b'}, {false, 4, 0}, {false, 5, 0}},
         {press(147), press(48), release(147), press(80), release(48), release(80)}},
        {"FR: 1 then .", ROM_LANG_FR, {{true, 4, '1'}, {true, 5, '.'}, {false, 4, 0}, {false, 5, 0}},
         {press(147), press(1), release(1), release(147), press(88), release(88)}},
        {"FR: . then / share SHIFT", ROM_LANG_FR, {{true, 4, '.'}, {true, 5, '/'}, {false, 4, 0}, {false, 5, 0}},
         {press(88), press(90), release(88), release(90)}},
        {"FR: . then ;", ROM_LANG_FR, {{true, 4, '.'}, {true, 5, ';'}, {false, 5, 0}, {false, 4, 0}},
         {press(88), release(88), press(68), release(68)}},
        // A special key needs no modifier: a shifted character held goes up before RETURN, a
        // capital's key stays down, its SHIFT goes.
        {"( then RETURN", ROM_LANG_EN, {{true, 4, '('}, {true, 5, '\r'}, {false, 5, 0}, {false, 4, 0}},
         {press(14), release(14), press(146), release(146)}},
        {"A then RETURN", ROM_LANG_EN, {{true, 4, 'A'}, {true, 5, '\r'}, {false, 5, 0}, {false, 4, 0}},
         {press(147), press(48), release(147), press(146), release(146), release(48)}},
        // A typed character goes down with the host key held, which stays down; a host sign held
        // is let go, its release then letting nothing go.
        {"host a, typed B", ROM_LANG_EN, {{true, 4, 'a'}, {true, -1, 'B'}, {false, -1, 'B'}, {false, 4, 0}},
         {press(48), press(147), press(81), release(81), release(147), release(48)}},
        {"host 1, typed B", ROM_LANG_EN, {{true, 4, '1'}, {true, -1, 'B'}, {false, -1, 'B'}, {false, 4, 0}},
         {press(1), release(1), press(147), press(81), release(81), release(147)}},
        // French: \ is SHIFT and CONTROL with the key of @, which the core holds itself; @ and
        // ? need SHIFT alone: neither shares the CPC's modifiers with \.
        {"FR: @ then \\", ROM_LANG_FR, {{true, 4, '@'}, {true, 5, '\\'}, {false, 4, 0}, {false, 5, 0}},
         {press(44), release(44), press(92), release(92)}},
        {"FR: \\ then ?", ROM_LANG_FR, {{true, 4, '\\'}, {true, 5, '?'}, {false, 4, 0}, {false, 5, 0}},
         {press(92), release(92), press(91), release(91)}},
        {"FR: \\ then .", ROM_LANG_FR, {{true, 4, '\\'}, {true, 5, '.'}, {false, 5, 0}, {false, 4, 0}},
         {press(92), release(92), press(88), release(88)}},
        {"FR: \\ typed, then @ typed", ROM_LANG_FR, {{true, -1, '\\'}, {true, -1, '@'}, {false, -1, '\\'}, {false, -1, '@'}},
         {press(92), release(92), press(44), release(44)}},
    };
    for (const Case& c : cases) {
        Init(c.lang);
        for (const Stroke& s : c.strokes) {
            if (s.scancode < 0)
                ams_type_codepoint(s.cp, s.down);
            else if (s.cp == '\r')
                Key(s.down, s.scancode, AMS_RETURN);
            else
                Key(s.down, s.scancode, AMS_CHAR, s.cp);
        }
        EXPECT_EQ(Take(), c.calls) << c.name;
        EXPECT_EQ(ams_held_count(), 0u) << c.name;
        EXPECT_FALSE(ams_shift_held()) << c.name;
        EXPECT_FALSE(ams_ctrl_held()) << c.name;
    }
}

// The host's Shift is the CPC's SHIFT, alone too (a game's fire key), for as long as it is held.
TEST_F(CharLayer, HostShiftIsShiftAloneAndWithKeys) {
    Key(true, 10, AMS_SHIFT);
    EXPECT_EQ(Take(), (std::vector<Call>{press(147)}));
    Key(true, 11, AMS_UP);
    EXPECT_EQ(Take(), (std::vector<Call>{press(153)}));
    Key(false, 11, AMS_UP);
    EXPECT_EQ(Take(), (std::vector<Call>{release(153)}));  // the host Shift still held: SHIFT kept
    Key(false, 10, AMS_SHIFT);
    EXPECT_EQ(Take(), (std::vector<Call>{release(147)}));
    // A lower-case letter typed with the host Shift held (Caps Lock on) is its key with SHIFT:
    // the machine's CAPS LOCK gives its capital.
    Key(true, 10, AMS_SHIFT);
    Key(true, 12, AMS_CHAR, 'a');
    EXPECT_EQ(TakeAll(), (std::vector<Call>{press(147), kind(48, 1), press(48)}));
    Key(false, 12, AMS_CHAR);
    Key(false, 10, AMS_SHIFT);
    EXPECT_EQ(TakeAll(), (std::vector<Call>{release(48), kind(48, 0), release(147)}));
    // A sign the machine's keyboard gives with SHIFT (+ with the key of ;) typed with the host
    // Shift held: SHIFT stays down throughout, its key taken with it.
    Key(true, 10, AMS_SHIFT);
    Key(true, 13, AMS_CHAR, '+');
    Key(false, 13, AMS_CHAR);
    EXPECT_EQ(TakeAll(), (std::vector<Call>{press(147), kind(69, 1), press(69), release(69), kind(69, 0)}));
    EXPECT_TRUE(ams_shift_held());
    // The host Shift let go first: SHIFT up, + still held with the SHIFT the core gives it.
    Key(true, 13, AMS_CHAR, '+');
    Key(false, 10, AMS_SHIFT);
    Key(false, 13, AMS_CHAR);
    EXPECT_EQ(TakeAll(), (std::vector<Call>{kind(69, 1), press(69), release(147), kind(69, 0), release(69)}));
}

TEST_F(CharLayer, SpecialKeysAndRepeats) {
    struct Case {
        int32_t cls;
        int code;
        int ext;
    } cases[] = {{AMS_RETURN, 146, 0}, {AMS_KP_ENTER, 146, 1}, {AMS_ESC, 151, 0},    {AMS_BACKSPACE, 144, 0},
                 {AMS_TAB, 145, 0},    {AMS_DELETE, 156, 0},   {AMS_CTRL, 148, 0},   {AMS_LALT, 149, 0},
                 {AMS_LEFT, 152, 0},   {AMS_RIGHT, 154, 0},    {AMS_DOWN, 155, 0},   {AMS_KP0, 157, 0},
                 {AMS_KP9, 166, 0},    {AMS_KP_PERIOD, 167, 0}};
    for (const Case& c : cases) {
        Key(true, 30, c.cls);
        Key(true, 30, c.cls);  // host key repeat
        Key(false, 30, c.cls);
        EXPECT_EQ(Take(), (std::vector<Call>{press(c.code, c.ext), release(c.code, c.ext)})) << c.cls;
    }
    for (int32_t cls : {AMS_CAPSLOCK, AMS_RALT, AMS_NONE}) {
        Key(true, 31, cls);
        Key(false, 31, cls);
        EXPECT_TRUE(Take().empty()) << cls;
    }
    Key(true, 32, AMS_CHAR, 0x20AC);  // no entry
    EXPECT_TRUE(Take().empty());
    Key(false, 33, AMS_CHAR);  // never pressed
    EXPECT_TRUE(Take().empty());
}

TEST_F(CharLayer, MenuKeyForcesShiftWhileHeld) {
    Key(true, 40, AMS_MENU);
    EXPECT_EQ(Take(), (std::vector<Call>{press(147)}));
    Key(true, 41, AMS_CHAR, 'x');
    EXPECT_EQ(Take(), (std::vector<Call>{press(74)}));
    Key(false, 41, AMS_CHAR);
    Key(false, 40, AMS_MENU);
    EXPECT_EQ(Take(), (std::vector<Call>{release(74), release(147)}));
}

// One CPC CONTROL key for the host Ctrl and the characters that need it: held while either is.
TEST_F(CharLayer, ControlFromCharactersAndFromTheHostKey) {
    ams_keymap_override('c', 76, false, true);
    g_calls.clear();
    Key(true, 1, AMS_CTRL);
    Key(true, 2, AMS_CHAR, 'c');
    EXPECT_EQ(Take(), (std::vector<Call>{press(148), press(76)}));
    EXPECT_TRUE(ams_ctrl_held());
    Key(false, 2, AMS_CHAR);  // the host Ctrl still down: CONTROL stays
    EXPECT_EQ(Take(), (std::vector<Call>{release(76)}));
    Key(false, 1, AMS_CTRL);
    EXPECT_EQ(Take(), (std::vector<Call>{release(148)}));
    Key(true, 2, AMS_CHAR, 'c');
    Key(false, 2, AMS_CHAR);
    EXPECT_EQ(Take(), (std::vector<Call>{press(148), press(76), release(76), release(148)}));
    // Typed without a scancode, a CONTROL character gets its CONTROL too.
    ams_type_codepoint('c', true);
    ams_type_codepoint('c', false);
    EXPECT_EQ(Take(), (std::vector<Call>{press(148), press(76), release(76), release(148)}));
}

TEST_F(CharLayer, TypedCodePoints) {
    struct Case {
        uint32_t cp;
        std::vector<Call> calls;
    } cases[] = {
        {10, {press(146), release(146)}},
        {13, {press(146), release(146)}},
        {8, {press(144), release(144)}},
        {9, {press(145), release(145)}},
        {'P', {press(147), press(43), release(43), release(147)}},
        {'p', {press(42), release(42)}},
        {0x20AC, {}},
    };
    for (const Case& c : cases) {
        ams_type_codepoint(c.cp, true);
        ams_type_codepoint(c.cp, false);
        EXPECT_EQ(Take(), c.calls) << c.cp << ": " << show(g_calls);
    }
    // Two shifted characters typed together keep SHIFT until both are up.
    ams_type_codepoint('A', true);
    ams_type_codepoint('B', true);
    ams_type_codepoint('A', false);
    EXPECT_TRUE(ams_shift_held());
    ams_type_codepoint('B', false);
    EXPECT_FALSE(ams_shift_held());
}

// Keys typed without a host key (autotype, scripts, the debug server) decide their own SHIFT,
// CONTROL and COPY, whatever host modifier is held (a host Shift held for Shift+F11, say): P with
// SHIFT, space, a and f1 without; the host's modifier is back between them.
TEST_F(CharLayer, TypedKeysIgnoreTheHostsModifiers) {
    const std::vector<Call> P = {press(43), release(43)}, space = {press(117), release(117)}, a = {press(48), release(48)},
                            f1 = {press(158), release(158)};
    auto with = [](const Call& before, std::vector<Call> keys, const Call& after) {
        keys.insert(keys.begin(), before);
        keys.push_back(after);
        return keys;
    };
    auto join = [](std::initializer_list<std::vector<Call>> parts) {
        std::vector<Call> all;
        for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    struct Case {
        const char* name;
        int32_t held;  // host key class held by scancode 9
        std::vector<Call> on_hold, typed;
    } cases[] = {
        {"host Shift", AMS_SHIFT, {press(147)},
         join({P, with(release(147), space, press(147)), with(release(147), a, press(147)),
               with(release(147), f1, press(147)), with(release(147), a, press(147))})},
        {"host Ctrl", AMS_CTRL, {press(148)},
         join({{press(147), release(148), press(43), release(43), release(147), press(148)},
               with(release(148), space, press(148)), with(release(148), a, press(148)),
               with(release(148), f1, press(148)), with(release(148), a, press(148))})},
        {"host Menu", AMS_MENU, {press(147)},
         join({P, with(release(147), space, press(147)), with(release(147), a, press(147)),
               with(release(147), f1, press(147)), with(release(147), a, press(147))})},
        // The left Alt is COPY, with which the machine takes no character; each press of COPY
        // is a keystroke of the machine's: it stays up for the rest.
        {"host left Alt", AMS_LALT, {press(149)},
         join({{press(147), release(149), press(43), release(43), release(147)}, space, a, f1, a})},
    };
    for (const Case& c : cases) {
        Key(true, 9, c.held);
        EXPECT_EQ(Take(), c.on_hold) << c.name;
        for (uint32_t cp : {uint32_t('P'), uint32_t(' '), uint32_t('a'), AMS_KEY_CODEPOINT + 158}) {
            ams_type_codepoint(cp, true);
            ams_type_codepoint(cp, false);
        }
        ams_type_key(48, true);  // a, the debug server's key
        ams_type_key(48, false);
        EXPECT_EQ(Take(), c.typed) << c.name << ": " << show(c.typed);
        Key(false, 9, c.held);
        Take();
    }
}

// The host's Caps Lock is mirrored by taps of CAPS LOCK (the key-tap queue lets each half go
// once the machine has seen the one before): at the Caps Lock key-down, in its place among the
// keys, and at the pass's reconcile for a change no key event showed.
// COPY let go by a typed key comes back only with a new press of the left Alt.
TEST_F(CharLayer, LeftAltIsCopyUntilATypedKeyLetsItGo) {
    Key(true, 9, AMS_LALT);
    EXPECT_EQ(Take(), (std::vector<Call>{press(149)}));
    EXPECT_TRUE(ams_copy_held());
    ams_type_codepoint('a', true);
    ams_type_codepoint('a', false);
    Key(false, 9, AMS_LALT);
    EXPECT_EQ(Take(), (std::vector<Call>{release(149), press(48), release(48)}));
    Key(true, 9, AMS_LALT);
    Key(false, 9, AMS_LALT);
    EXPECT_EQ(Take(), (std::vector<Call>{press(149), release(149)}));
}

TEST_F(CharLayer, CapsLockTapsAndLostShift) {
    const std::vector<Call> tap = {press(150), release(150)};
    ams_reconcile_modifiers(false, 0);  // first call only records
    EXPECT_TRUE(Take().empty());
    ams_reconcile_modifiers(false, 1);
    EXPECT_EQ(Take(), tap);
    ams_reconcile_modifiers(false, 1);
    EXPECT_TRUE(Take().empty());
    ams_reconcile_modifiers(false, 0);
    ams_reconcile_modifiers(false, 1);
    EXPECT_EQ(Take(), (std::vector<Call>{press(150), release(150), press(150), release(150)}));
    // The key: on, a letter, off, a letter: each tap before the letter typed after it.
    ams_caps_lock_key(0);
    Key(true, 5, AMS_CHAR, 'a');
    Key(false, 5, AMS_CHAR);
    ams_caps_lock_key(1);
    Key(true, 5, AMS_CHAR, 'B');
    Key(false, 5, AMS_CHAR);
    EXPECT_EQ(Take(), (std::vector<Call>{press(150), release(150), press(48), release(48), press(150), release(150),
                                         press(147), press(80), release(80), release(147)}));
    ams_reconcile_modifiers(false, 1);   // the pass's reading agrees: nothing more
    ams_caps_lock_key(1);                // a key-down that left the lock as it was (a repeat)
    EXPECT_TRUE(Take().empty());
    ams_caps_lock_key(-1);               // the state unknown: the key toggled it
    ams_reconcile_modifiers(false, 0);   // as the key left it
    EXPECT_EQ(Take(), tap);
    // A host Shift whose release was lost is dropped once the host reports no Shift.
    Key(true, 7, AMS_SHIFT);
    Key(true, 8, AMS_LEFT);
    Key(false, 8, AMS_LEFT);
    Take();
    ams_reconcile_modifiers(false, -1);
    EXPECT_EQ(Take(), (std::vector<Call>{release(147)}));
    EXPECT_EQ(ams_held_count(), 0u);
}

// Focus loss and pause: everything held goes up, and the next reconcile presses nothing.
TEST_F(CharLayer, ReleaseAllLeavesNothingHeld) {
    ams_reconcile_modifiers(false, 0);
    ams_reconcile_modifiers(false, 1);
    auto released = [this](std::initializer_list<int> codes) {
        const std::vector<Call> calls = Take();
        for (int code : codes) {
            bool found = false;
            for (const Call& c : calls) found = found || (c.kind == 'S' && c.a == code && c.b == 0);
            EXPECT_TRUE(found) << code << ": " << show(calls);
        }
        EXPECT_EQ(ams_held_count(), 0u);
        EXPECT_FALSE(ams_shift_held());
        EXPECT_FALSE(ams_ctrl_held());
    };
    // Keys that share SHIFT: a host A (the key of a with SHIFT) and a typed B.
    Key(true, 1, AMS_CHAR, 'A');
    ams_type_codepoint('B', true);
    Take();
    ams_release_all();
    released({48, 81, 147});
    // CONTROL for a character, and for the host Ctrl with the keypad Enter.
    ams_keymap_override('c', 76, false, true);
    Key(true, 3, AMS_CHAR, 'c');
    Take();
    ams_release_all();
    released({76, 148});
    Key(true, 2, AMS_CTRL);
    Key(true, 4, AMS_KP_ENTER);
    Take();
    ams_release_all();
    released({146, 148});
    ams_reconcile_modifiers(false, 0);
    EXPECT_TRUE(Take().empty());
    // COPY held for the host's left Alt goes up too.
    Key(true, 4, AMS_LALT);
    EXPECT_EQ(Take(), (std::vector<Call>{press(149)}));
    ams_release_all();
    EXPECT_EQ(Take(), (std::vector<Call>{release(149)}));
    EXPECT_FALSE(ams_copy_held());
}

TEST(AmsUtf8, DecodesAtPositions) {
    struct Case {
        const char* text;
        size_t len, pos;
        uint32_t cp;
        size_t used;
    } cases[] = {
        {"A", 1, 0, 'A', 1},
        {"\xC3\xA9", 2, 0, 0xE9, 2},
        {"x\xE2\x82\xAC", 4, 1, 0x20AC, 3},
        {"\xF0\x9F\x98\x80", 4, 0, 0x1F600, 4},
        {"\xC3", 1, 0, 0xC3, 1},          // lone lead byte at the end
        {"\xE2\x82", 2, 0, 0xE2, 1},
        {"\x80", 1, 0, 0x80, 1},
        {"\xE9\nP", 3, 0, 0xE9, 1},       // a Latin-1 byte: alone, RETURN after it kept
        {"ab", 2, 2, 0, 1},               // past the end
    };
    for (const Case& c : cases) {
        size_t used = 99;
        EXPECT_EQ(ams_utf8_decode(c.text, c.len, c.pos, &used), c.cp) << c.text;
        EXPECT_EQ(used, c.used) << c.text;
    }
    EXPECT_EQ(ams_utf8_decode("q", 1, 0, nullptr), 'q');
}

// The firmware's key buffer read from RAM: the 6128's key manager recognised by its jump block,
// its counts of free and held entries (each plus one, 22 in all) and its two indexes in range.
TEST(FirmwareKeys, FullOnlyWhenAKnownFirmwareSaysSo) {
    std::vector<uint8_t> ram(0x10000, 0);
    const uint8_t jump[30] = {0xCF, 0x5C, 0x9B, 0xCF, 0x98, 0x9B, 0xCF, 0xBF, 0x9B, 0xCF, 0xC5, 0x9B, 0xCF, 0xFA, 0x9B,
                              0xCF, 0x46, 0x9C, 0xCF, 0xB3, 0x9C, 0xCF, 0x04, 0x9C, 0xCF, 0xDB, 0x9C, 0xCF, 0xE1, 0x9C};
    std::memcpy(&ram[0xBB00], jump, sizeof jump);
    struct Case {
        uint8_t free1, put, held1, get;
        bool full;
    } cases[] = {
        {21, 0, 1, 0, false},   // empty
        {2, 19, 20, 0, false},  // one entry free
        {1, 0, 21, 0, true},    // 20 held
        {1, 0, 20, 0, false},   // counts that do not add up
        {1, 20, 21, 0, false},  // put index out of range
        {1, 0, 21, 25, false},  // get index out of range
        {0, 0, 22, 0, false},
    };
    for (const Case& c : cases) {
        ram[0xB686] = c.free1;
        ram[0xB687] = c.put;
        ram[0xB688] = c.held1;
        ram[0xB689] = c.get;
        EXPECT_EQ(firmware_key_buffer_full(ram.data()), c.full) << int(c.free1) << " " << int(c.held1);
    }
    ram[0xB686] = 1, ram[0xB687] = 0, ram[0xB688] = 21, ram[0xB689] = 0;
    ASSERT_TRUE(firmware_key_buffer_full(ram.data()));
    ram[0xBB07] = 0x00;  // a program changed the jump block: nothing is known
    EXPECT_FALSE(firmware_key_buffer_full(ram.data()));
    EXPECT_FALSE(firmware_key_buffer_full(nullptr));
}

TEST(RomLang, FromName) {
    EXPECT_EQ(rom_lang_from_string("EN"), ROM_LANG_EN);
    EXPECT_EQ(rom_lang_from_string("en_GB"), ROM_LANG_EN);
    EXPECT_EQ(rom_lang_from_string("eN"), ROM_LANG_EN);
    for (const char* n : {"FR", "E", "", "SP", "NE"}) EXPECT_EQ(rom_lang_from_string(n), ROM_LANG_FR) << n;
    EXPECT_EQ(rom_lang_from_string(nullptr), ROM_LANG_FR);
    EXPECT_EQ(cpc_country_from_rom_lang("EN"), 0);
    EXPECT_EQ(cpc_country_from_rom_lang("fr"), 1);
    EXPECT_EQ(cpc_country_from_rom_lang("SP"), 2);
    EXPECT_EQ(cpc_country_from_rom_lang("DA"), 3);
    EXPECT_EQ(cpc_country_from_rom_lang(nullptr), 1);
}

// Characters through the real core: the matrix keys and the CPC SHIFT of the machine's own
// keyboard (English or French) for the ROM language.
TEST(CharLayerMatrix, CharactersPressTheKeysOfTheMachinesKeyboard) {
    struct Case {
        const char* lang;
        uint32_t cp;
        int line, bit;
        bool shift;
    } cases[] = {
        {"EN", 'a', 8, 5, false}, {"EN", 'A', 8, 5, true},   {"EN", 'q', 8, 3, false}, {"EN", 'w', 7, 3, false},
        {"EN", '1', 8, 0, false}, {"EN", '!', 8, 0, true},   {"EN", '"', 8, 1, true},  {"EN", ':', 3, 5, false},
        {"EN", '*', 3, 5, true},  {"EN", ' ', 5, 7, false},  {"EN", ',', 4, 7, false}, {"EN", '6', 6, 0, false},
        {"EN", 10, 2, 2, false},  {"EN", 8, 9, 7, false},
        {"FR", 'a', 8, 3, false}, {"FR", 'q', 8, 5, false},  {"FR", 'z', 7, 3, false}, {"FR", '1', 8, 0, true},
        {"FR", '&', 8, 0, false}, {"FR", '"', 7, 1, false},  {"FR", 0xE9, 8, 1, false}, {"FR", 'm', 3, 5, false},
        {"FR", 'M', 3, 5, true},  {"FR", ',', 4, 6, false},  {"FR", '.', 4, 7, true},
    };
    CORE_PARAM_IN in;
    CORE_PARAM_OUT out;
    for (const Case& c : cases) {
        std::memset(&in, 0, sizeof in);
        std::memset(&out, 0, sizeof out);
        in.MODELE_CPC = 2;
        in.CONSTRUCTEUR = 7;
        in.FRQ_ECRAN = 1;
        in.MAPPING_KEYBOARD = 1;
        in.MODELE_CPC_PAYS = cpc_country_from_rom_lang(c.lang);
        Core_Initialize_Emulator(&in, &out);
        ams_keymap_init(rom_lang_from_string(c.lang));
        Core_Initialize_keyboard();
        bCore_SHIFT_PRESSED = 0;
        iTemporise = 0;
        key_queue_reset();
        ams_type_codepoint(c.cp, true);
        key_queue_drain();   // the writes reach the core as before a frame
        u8 m[16];
        Core_Read_Keyboard_CPC(m);
        ams_type_codepoint(c.cp, false);
        key_queue_release_all();
        std::string where = std::string(c.lang) + " U+" + std::to_string(c.cp);
        EXPECT_EQ(m[c.line] & (1 << c.bit), 0) << where;
        EXPECT_EQ((m[2] & 0x20) == 0, c.shift) << where;
        int down = 0;
        for (int l = 0; l < 10; l++)
            for (int b = 0; b < 8; b++)
                if (!(m[l] & (1 << b)) && !(l == 2 && b == 5)) down++;
        EXPECT_EQ(down, 1) << where;
    }
    ams_release_all();
    Core_Initialize_keyboard();
}

// ---- Keyboard adapter ----

class Adapter : public CharLayer {
protected:
    void SetUp() override {
        CharLayer::SetUp();
        host_input_init(ROM_LANG_EN);
        g_calls.clear();
    }
    void TearDown() override {
        host_input_release_all();
        CharLayer::TearDown();
    }
};

TEST(AdapterClasses, KeycodeToKeyClass) {
    struct Case {
        int32_t kc;
        int32_t cls;
    } cases[] = {{0x0D, AMS_RETURN},        {0x4000009E, AMS_RETURN},  {0x1B, AMS_ESC},      {0x08, AMS_BACKSPACE},
                 {0x09, AMS_TAB},           {0x7F, AMS_DELETE},        {0x40000039, AMS_CAPSLOCK},
                 {0x400000E1, AMS_SHIFT},   {0x400000E5, AMS_SHIFT},   {0x400000E0, AMS_CTRL},
                 {0x400000E4, AMS_CTRL},    {0x400000E2, AMS_LALT},    {0x400000E6, AMS_RALT},
                 {0x40000052, AMS_UP},      {0x40000051, AMS_DOWN},    {0x40000050, AMS_LEFT},
                 {0x4000004F, AMS_RIGHT},   {0x40000062, AMS_KP0},     {0x40000059, AMS_KP1},
                 {0x40000061, AMS_KP9},     {0x40000058, AMS_KP_ENTER}, {0x40000063, AMS_KP_PERIOD},
                 {0x40000076, AMS_MENU},    {0x20, AMS_CHAR},          {'a', AMS_CHAR},      {0xE9, AMS_CHAR},
                 {0x00, AMS_NONE},          {0x1F, AMS_NONE},          {0x4000003A, AMS_NONE}, {0x400000E7, AMS_NONE}};
    for (const Case& c : cases) EXPECT_EQ(sdl_keycode_to_amskey(c.kc), c.cls) << std::hex << c.kc;
}

TEST_F(Adapter, PrintableKeysWaitForTheirText) {
    // Shift+2 giving a quotation mark: the host's Shift is SHIFT, and stays down while the
    // quotation mark (SHIFT with the key of 2 on the English keyboard) is held.
    host_input_key(0x400000E1, 225, HOST_MOD_SHIFT, true);
    host_input_key('2', 31, HOST_MOD_SHIFT, true);
    EXPECT_EQ(Take(), (std::vector<Call>{press(147)}));
    EXPECT_EQ(host_input_pending(), 1u);
    host_input_text("\"");
    EXPECT_EQ(Take(), (std::vector<Call>{press(2)}));
    host_input_key('2', 31, HOST_MOD_SHIFT, false);
    host_input_key(0x400000E1, 225, 0, false);
    EXPECT_EQ(Take(), (std::vector<Call>{release(2), release(147)}));
    // Shift+; giving a colon, which needs no SHIFT: SHIFT is let go while it is held.
    host_input_key(0x400000E1, 225, HOST_MOD_SHIFT, true);
    host_input_key(';', 51, HOST_MOD_SHIFT, true);
    host_input_text(":");
    host_input_key(';', 51, HOST_MOD_SHIFT, false);
    host_input_key(0x400000E1, 225, 0, false);
    EXPECT_EQ(Take(), (std::vector<Call>{press(147), release(147), press(66), release(66), press(147), release(147)}));
    // A key-down and key-up with no text between: nothing, queue as it was.
    host_input_key('x', 27, 0, true);
    host_input_key('x', 27, 0, false);
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(host_input_pending(), 0u);
    // Empty text, or bytes that are no UTF-8: nothing.
    host_input_key('b', 5, 0, true);
    host_input_text("");
    host_input_text("\xC3\xFF");
    EXPECT_TRUE(Take().empty());
    // Several characters for one key: each typed in turn, and the key-up lets nothing go.
    host_input_text("bc");
    EXPECT_EQ(Take(), (std::vector<Call>{press(80), release(80), press(76), release(76)}));
    host_input_key('b', 5, 0, false);
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(host_input_pending(), 0u);
}

// A dead key pressed twice: X11's input method swallows both key-downs and hands on only what
// it composed, as text with no key-down ("^" or "^^" by the layout): it is typed.
TEST_F(Adapter, TextWithoutAKeyDownIsTyped) {
    host_input_key('^', 47, 0, false);  // the dead key's key-up, never pressed for SDL
    host_input_text("^");
    EXPECT_EQ(Take(), (std::vector<Call>{press(22), release(22)}));
    host_input_text("^^");
    EXPECT_EQ(Take(), (std::vector<Call>{press(22), release(22), press(22), release(22)}));
    host_input_text("A");
    EXPECT_EQ(Take(), (std::vector<Call>{press(147), press(49), release(49), release(147)}));
    EXPECT_EQ(host_input_pending(), 0u);
    EXPECT_EQ(ams_held_count(), 0u);
}

TEST_F(Adapter, DeadKeyComposesUnderTheFirstScancode) {
    host_input_key('`', 47, 0, true);  // dead key held: no text yet
    host_input_key(' ', 44, 0, true);
    EXPECT_EQ(host_input_pending(), 2u);
    host_input_text("`");  // the composed character goes under the dead key's scancode
    EXPECT_EQ(Take(), (std::vector<Call>{press(104)}));
    host_input_key(' ', 44, 0, false);  // only unqueued
    EXPECT_TRUE(Take().empty());
    host_input_key('`', 47, 0, false);
    EXPECT_EQ(Take(), (std::vector<Call>{release(104)}));
    EXPECT_EQ(host_input_pending(), 0u);
}

TEST_F(Adapter, CtrlDigitsAreFunctionKeysAndAltGrIsDropped) {
    host_input_key(0x400000E0, 224, HOST_MOD_CTRL, true);
    host_input_key('5', 34, HOST_MOD_CTRL, true);
    host_input_key('5', 34, HOST_MOD_CTRL, false);
    host_input_key('0', 39, HOST_MOD_CTRL, true);
    host_input_key('0', 39, HOST_MOD_CTRL, false);
    host_input_key('a', 4, HOST_MOD_CTRL, true);
    host_input_key('a', 4, HOST_MOD_CTRL, false);
    host_input_key(0x400000E0, 224, 0, false);
    // f5 alone: CONTROL let go while it is held.
    EXPECT_EQ(Take(), (std::vector<Call>{press(148), release(148), press(162), release(162), press(148), press(19),
                                         release(19), press(48), release(48), release(148)}));
    // AltGr: the right Alt and the left Ctrl that comes with it never reach the CPC.
    host_input_key(0x400000E6, 230, 0x0200, true);
    host_input_key(0x400000E0, 224, 0x0240, true);
    host_input_key('0', 39, 0x0200, true);
    EXPECT_TRUE(Take().empty());
    host_input_text("@");
    EXPECT_EQ(Take(), (std::vector<Call>{press(44)}));
    host_input_key('0', 39, 0x0200, false);
    host_input_key(0x400000E0, 224, 0x0200, false);
    host_input_key(0x400000E6, 230, 0, false);
    EXPECT_EQ(Take(), (std::vector<Call>{release(44)}));
    host_input_release_all();
    EXPECT_EQ(host_input_pending(), 0u);
}

// SDL posts the text of a key right behind its key-down: a key that goes to the CPC as a key of
// its own (keypad, Ctrl with a key) does not type its text again. Text that comes later (a dead
// key's composition) is typed.
TEST_F(Adapter, KeysSentAsCpcKeysDoNotTypeTheirText) {
    constexpr int32_t kKp1 = 0x40000059, kKpPoint = 0x40000063, kKpEnter = 0x40000058, kCtrl = 0x400000E0;
    struct Step {
        int32_t keycode, scancode, mod;
        bool down;
        const char* text;  // posted right behind the event
        bool repeat = false;
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
        std::vector<Call> expected;
    } cases[] = {
        {"keypad 1 then 2", {{kKp1, 89, 0x1000, true, "1"}, {kKp1, 89, 0x1000, false, nullptr},
                             {kKp1 + 1, 90, 0x1000, true, "2"}, {kKp1 + 1, 90, 0x1000, false, nullptr}},
         {press(158), release(158), press(159), release(159)}},
        {"keypad point with a comma", {{kKpPoint, 99, 0x1000, true, ","}, {kKpPoint, 99, 0x1000, false, nullptr}},
         {press(167), release(167)}},
        {"keypad Enter", {{kKpEnter, 88, 0, true, "\r"}, {kKpEnter, 88, 0, false, nullptr}},
         {press(146, 1), release(146, 1)}},
        {"keypad 5 held, the host repeating it",
         {{kKp1 + 4, 93, 0x1000, true, "5"}, {kKp1 + 4, 93, 0x1000, true, "5", true},
          {kKp1 + 4, 93, 0x1000, true, "5", true}, {kKp1 + 4, 93, 0x1000, false, nullptr}},
         {press(162), release(162)}},
        {"Ctrl+1: f1 alone",
         {{kCtrl, 224, HOST_MOD_CTRL, true, nullptr}, {'1', 30, HOST_MOD_CTRL, true, "1"},
          {'1', 30, HOST_MOD_CTRL, false, nullptr}, {kCtrl, 224, 0, false, nullptr}},
         {press(148), release(148), press(158), release(158), press(148), release(148)}},
        {"Ctrl+e with its text", {{kCtrl, 224, HOST_MOD_CTRL, true, nullptr}, {'e', 8, HOST_MOD_CTRL, true, "e"},
                                  {'e', 8, HOST_MOD_CTRL, false, nullptr}, {kCtrl, 224, 0, false, nullptr}},
         {press(148), press(28), release(28), release(148)}},
        {"keypad 1, then text after its key-up",
         {{kKp1, 89, 0x1000, true, nullptr}, {kKp1, 89, 0x1000, false, "1"}},
         {press(158), release(158), press(1), release(1)}},
    };
    for (const auto& c : cases) {
        for (const Step& s : c.steps) {
            host_input_key(s.keycode, s.scancode, s.mod, s.down, s.repeat);
            if (s.text) host_input_text(s.text);
        }
        EXPECT_EQ(Take(), c.expected) << c.name << ": " << show(c.expected);
        EXPECT_EQ(host_input_pending(), 0u) << c.name;
        EXPECT_EQ(ams_held_count(), 0u) << c.name;
    }
}

TEST_F(Adapter, KeypadEnterIsTheExtendedReturn) {
    host_input_key(0x40000058, 88, 0, true);
    host_input_key(0x0D, 40, 0, true);
    host_input_key(0x40000058, 88, 0, false);
    host_input_key(0x0D, 40, 0, false);
    EXPECT_EQ(Take(), (std::vector<Call>{press(146, 1), press(146, 0), release(146, 1), release(146, 0)}));
}

// xdotool key --delay 12 Caps_Lock a Caps_Lock b: the Caps Lock key-downs carry the lock they
// leave, and CAPS LOCK is tapped in their place among the letters; the pass's reconcile then
// finds nothing left to do. A Caps Lock changed where no key event shows it (another window)
// is tapped at the reconcile.
TEST_F(Adapter, CapsLockKeyTapsInItsPlaceAmongTheKeys) {
    constexpr int32_t kCaps = 0x40000039, kCapsScan = 57;
    host_input_reconcile(0);
    const struct {
        int32_t keycode, scancode, mod;
        bool down;
        const char* text;
    } steps[] = {{kCaps, kCapsScan, HOST_MOD_CAPS, true, nullptr}, {kCaps, kCapsScan, HOST_MOD_CAPS, false, nullptr},
                 {'a', 4, HOST_MOD_CAPS, true, "A"},                {'a', 4, HOST_MOD_CAPS, false, nullptr},
                 {kCaps, kCapsScan, 0, true, nullptr},              {kCaps, kCapsScan, 0, false, nullptr},
                 {'b', 5, 0, true, "b"},                            {'b', 5, 0, false, nullptr}};
    for (const auto& st : steps) {
        host_input_key(st.keycode, st.scancode, st.mod, st.down);
        if (st.text) host_input_text(st.text);
    }
    host_input_reconcile(0);
    EXPECT_EQ(Take(), (std::vector<Call>{press(150), release(150), press(147), press(48), release(48), release(147),
                                         press(150), release(150), press(80), release(80)}));
    host_input_reconcile(HOST_MOD_CAPS);
    EXPECT_EQ(Take(), (std::vector<Call>{press(150), release(150)}));
}

// A typist far ahead of the machine: once kKeyQueueMaxPresses presses wait, a key-down is
// refused whole (not pressed, its key-up lets nothing go, its text not typed) and counted for
// the title; a Caps Lock change waits for room. Releases are always taken.
TEST_F(Adapter, KeysBeyondTheQueuesBoundAreRefusedWhole) {
    key_queue_reset();
    host_input_reconcile(0);
    host_input_key('x', 27, 0, true);  // held across the refusals
    host_input_text("x");
    EXPECT_EQ(Take(), (std::vector<Call>{press(74)}));
    for (size_t i = 0; i < kKeyQueueMaxPresses; i++) key_queue_push(5, 1, 0);
    EXPECT_FALSE(key_queue_has_room());
    const struct {
        int32_t keycode, scancode, mod;
        const char* text;
    } keys[] = {{'a', 4, 0, "a"},           {0x0D, 40, 0, nullptr},        {0x40000059, 89, 0x1000, "1"},
                {'5', 34, HOST_MOD_CTRL, nullptr}, {0x40000039, 57, HOST_MOD_CAPS, nullptr}, {0x400000E2, 226, 0, nullptr}};
    for (const auto& k : keys) {
        host_input_key(k.keycode, k.scancode, k.mod, true);
        if (k.text) host_input_text(k.text);
        host_input_key(k.keycode, k.scancode, k.mod, false);
    }
    host_input_text("\xC3\xA9");   // text of no key-down (a dead key's): refused too
    host_input_reconcile(HOST_MOD_CAPS);
    host_input_key('x', 27, 0, false);
    EXPECT_EQ(Take(), (std::vector<Call>{release(74)}));
    EXPECT_EQ(host_input_take_refused(), 7u);
    EXPECT_EQ(host_input_take_refused(), 0u);
    EXPECT_EQ(host_input_pending(), 0u);
    EXPECT_EQ(ams_held_count(), 0u);
    key_queue_reset();
    host_input_reconcile(HOST_MOD_CAPS);   // room again: the lock catches up
    host_input_key('a', 4, HOST_MOD_CAPS, true);
    host_input_text("A");
    host_input_key('a', 4, HOST_MOD_CAPS, false);
    EXPECT_EQ(Take(), (std::vector<Call>{press(150), release(150), press(147), press(48), release(48), release(147)}));
    EXPECT_EQ(host_input_take_refused(), 0u);
}

// A key-down of a key still held is the host's repeat (which the CPC never sees) when the host
// says so (SDL's repeat flag), a new stroke when it does not. SDL takes a key-up that the X server
// stamped with the next key-down for its repeat and drops it: the X server's own events, which
// send no key-up for the repeat, tell the second stroke. Strokes: W/w the X server's key-down or
// key-up of a key (X code), d SDL's key-down, r its repeat, u its key-up.
TEST_F(Adapter, AKeyDownOfAKeyHeldIsARepeatOnlyWhenTheHostSaysSo) {
    constexpr int32_t kLeft = 0x40000050;
    struct Step {
        char what;
        uint32_t x_code;  // W, w
    };
    const struct {
        const char* name;
        int32_t keycode, scancode;
        std::vector<Step> steps;
        std::vector<Call> expected;
    } cases[] = {
        {"k held, the host repeats it", 'k', 14, {{'W', 45}, {'d', 0}, {'W', 45}, {'r', 0}, {'W', 45}, {'r', 0},
                                                  {'w', 45}, {'u', 0}},
         {press(62), release(62)}},
        {"k held, repeats with no X event", 'k', 14, {{'d', 0}, {'r', 0}, {'r', 0}, {'r', 0}, {'u', 0}},
         {press(62), release(62)}},
        {"two strokes, SDL's key-up kept", 'k', 14, {{'W', 45}, {'d', 0}, {'w', 45}, {'u', 0}, {'W', 45}, {'d', 0},
                                                    {'w', 45}, {'u', 0}},
         {press(62), release(62), press(62), release(62)}},
        {"two strokes stamped together", 'k', 14, {{'W', 45}, {'d', 0}, {'w', 45}, {'W', 45}, {'r', 0}, {'w', 45},
                                                   {'u', 0}},
         {press(62), release(62), press(62), release(62)}},
        {"three strokes stamped together", 'k', 14, {{'W', 45}, {'d', 0}, {'w', 45}, {'W', 45}, {'r', 0}, {'w', 45},
                                                     {'W', 45}, {'r', 0}, {'w', 45}, {'u', 0}},
         {press(62), release(62), press(62), release(62), press(62), release(62)}},
        {"cursor left stamped together", kLeft, 80, {{'W', 113}, {'d', 0}, {'w', 113}, {'W', 113}, {'r', 0},
                                                     {'w', 113}, {'u', 0}},
         {press(152), release(152), press(152), release(152)}},
        // Another key's X key-up between is no key-up of this one.
        {"another key's key-up between", 'k', 14, {{'W', 45}, {'d', 0}, {'w', 46}, {'W', 45}, {'r', 0}, {'w', 45},
                                                   {'u', 0}},
         {press(62), release(62)}},
        // SDL gives a key-down of a key held as no repeat: its key-up went astray.
        {"a key-down that is no repeat", 'k', 14, {{'d', 0}, {'d', 0}, {'u', 0}},
         {press(62), release(62), press(62), release(62)}},
    };
    for (const auto& c : cases) {
        for (const Step& st : c.steps) {
            if (st.what == 'W' || st.what == 'w') {
                host_input_window_key(st.what == 'W', st.x_code);
                continue;
            }
            host_input_key(c.keycode, c.scancode, 0, st.what != 'u', st.what == 'r');
            if (st.what != 'u' && c.keycode == 'k') host_input_text("k");
        }
        EXPECT_EQ(Take(), c.expected) << c.name;
        EXPECT_EQ(host_input_pending(), 0u) << c.name;
        EXPECT_EQ(ams_held_count(), 0u) << c.name;
    }
}

// SDL drops a key-up when a key-down of the same key stamped with it (within 2 ms) waits anywhere
// in Xlib's queue, and gives that key-down as its repeat: an X server that falls behind stamps a
// burst of rolled keys together. The X server's own events (which send no key-up for its
// repeat) come right before SDL's: a key-up SDL gives nothing for goes up in its place, before
// the events behind it. Steps: X+n / X-n the X server's key-down / key-up of X code n; +c, *c
// and -c SDL's key-down, its repeat and its key-up of the key typing c (its text with the
// key-down); all stamped together unless said.
TEST_F(Adapter, AKeyUpTheXServerGaveIsAKeyUpWhereverSdlDropsIt) {
    const struct {
        const char* name;
        std::vector<std::string> steps;
        std::vector<Call> expected;
    } cases[] = {
        {"ELSE rolled: E's key-up before L's and the next E's key-down",
         {"X+26", "+e", "X+46", "+l", "X-26", "X+39", "+s", "X-46", "-l", "X+26", "*e", "X-39", "-s", "X-26", "-e"},
         {press(28), press(64), release(28), press(50), release(64), press(28), release(50), release(28)}},
        {"10 10 tapped: the key-ups of 1 and 0 before their next key-downs",
         {"X+10", "+1", "X-10", "X+19", "+0", "X-19", "X+65", "+ ", "X-65", "- ", "X+10", "*1", "X-10", "-1",
          "X+19", "*0", "X-19", "-0"},
         {press(1), release(1), press(19), release(19), press(117), release(117), press(1), release(1), press(19),
          release(19)}},
        {"the X server's repeat among other keys stays a repeat",
         {"X+38", "+a", "X+56", "+b", "X-56", "-b", "X+38", "*a", "X+38", "*a", "X-38", "-a"},
         {press(48), press(80), release(80), release(48)}},
        {"SDL's key of the X code not seen yet: the next key-down is a stroke",
         {"+k", "X-45", "X+45", "*k", "X-45", "-k"},
         {press(62), release(62), press(62), release(62)}},
        {"the last event of a burst is a key-up SDL drops: it goes up with the next event",
         {"X+38", "+a", "X-38", "X+56", "+b", "X-56", "-b"},
         {press(48), release(48), press(80), release(80)}},
    };
    for (const auto& c : cases) {
        for (const std::string& st : c.steps) {
            if (st[0] == 'X') {
                host_input_window_key(st[1] == '+', static_cast<uint32_t>(std::stoi(st.substr(2))));
                continue;
            }
            const char ch = st[1];
            // SDL's scancodes: space 44, 1-9 30-38, 0 39, a-z 4-29.
            const int32_t scancode = ch == ' '                ? 44
                                     : ch == '0'              ? 39
                                     : ch >= '1' && ch <= '9' ? 30 + (ch - '1')
                                                              : 4 + (ch - 'a');
            host_input_key(ch, scancode, 0, st[0] != '-', st[0] == '*');
            if (st[0] != '-') host_input_text(std::string(1, ch).c_str());
        }
        EXPECT_EQ(Take(), c.expected) << c.name;
        EXPECT_EQ(host_input_pending(), 0u) << c.name;
        EXPECT_EQ(ams_held_count(), 0u) << c.name;
    }
}

// A flood of key events read from the X server: while Xlib's queue holds the bound, the events
// read behind it wait in the pace and go back to the queue's head the bound at a time before
// SDL takes it. SDL looks through the whole queue for each key-up it takes: with the pace that
// look stays within the bound for every event of 100,000 (without it, it grows with the flood);
// every event reaches SDL once, in order.
TEST(WindowEventPace, AFloodReachesSdlInOrderWithItsLookAheadBounded) {
    constexpr int kEvents = 100000;
    constexpr int kRead = 4096;  // what one read of the connection brings
    WindowEventPace<int> pace;
    std::deque<int> queue;  // Xlib's
    int sent = 0;
    // Xlib reads what the server has sent: each event through the pace.
    auto read = [&] {
        for (int i = 0; i < kRead && sent < kEvents; i++, sent++)
            if (pace.admit(sent, queue.size())) queue.push_back(sent);
    };
    std::vector<int> taken;
    size_t most_looked_at = 0, looked_at = 0;
    int passes = 0;
    while (static_cast<int>(taken.size()) < kEvents && passes < 1000) {
        passes++;
        // One pass of the main loop: a bounded number of rounds, each handing the oldest waiting
        // events back before SDL reads and takes the queue (a key-up every other event).
        for (int round = 0; round < 16; round++) {
            pace.hand_back([&](int e) { queue.push_front(e); });
            read();
            while (!queue.empty()) {
                const int e = queue.front();
                queue.pop_front();
                taken.push_back(e);
                if (e % 2 == 1) {
                    read();  // SDL's look-ahead reads the connection first
                    looked_at += queue.size();
                    most_looked_at = std::max(most_looked_at, queue.size());
                }
            }
            if (pace.held() == 0) break;
        }
    }
    ASSERT_EQ(taken.size(), static_cast<size_t>(kEvents));
    for (int i = 0; i < kEvents; i++) ASSERT_EQ(taken[i], i) << "event " << i << " out of order";
    EXPECT_LE(most_looked_at, kWindowQueueBound);
    EXPECT_LE(looked_at, static_cast<size_t>(kEvents / 2) * kWindowQueueBound);
    EXPECT_EQ(pace.held(), 0u);
    EXPECT_LE(passes, kEvents / (16 * static_cast<int>(kWindowQueueBound)) + 2);
}

// By place each key of the host's main block presses the CPC key at its place, whatever it types
// (a dead key, whose key-down comes with no character, too; its text is not typed): the entry the
// core's layout table puts there. The key left of 1 is ESC, the key right of P the CPC's @ key
// (3.2), the next one its [ key (2.1), the key left of Z its \\ key (2.6).
TEST_F(Adapter, ByPlaceEveryKeyPressesTheKeyAtItsPlace) {
    const u16 saved_layout = G_CORE_CURRENT_KEYBOARD_PC;
    key_queue_set_host_mapping(0);
    const struct {
        u16 layout;  // 0 French, 1 UK
        int32_t keycode, scancode;
        const char* text;
        int code;
    } cases[] = {
        {0, 0x40000000, 47, nullptr, 22}, {0, '$', 48, "$", 6},     {0, 0xB2, 53, "\xC2\xB2", 151},
        {0, 'a', 20, "a", 48},            {0, 'q', 4, "q", 24},      {0, 'm', 51, "m", 84},
        {0, '<', 100, "<", 87},           {0, ' ', 44, " ", 117},    {1, '[', 47, "[", 46},
        {1, ']', 48, "]", 70},            {1, '`', 53, "`", 151},    {1, '\\', 100, "\\", 45},
        {1, 'q', 20, "q", 24},            {1, '\'', 52, "'", 12},
    };
    for (const auto& c : cases) {
        G_CORE_CURRENT_KEYBOARD_PC = c.layout;
        host_input_key(c.keycode, c.scancode, 0, true);
        if (c.text) host_input_text(c.text);
        host_input_key(c.keycode, c.scancode, 0, false);
        EXPECT_EQ(Take(), (std::vector<Call>{press(c.code), release(c.code)})) << c.layout << " " << c.scancode;
    }
    // The host's Shift is the CPC's SHIFT, by place as it is.
    G_CORE_CURRENT_KEYBOARD_PC = 0;
    host_input_key(0x400000E1, 225, HOST_MOD_SHIFT, true);
    host_input_key('&', 30, HOST_MOD_SHIFT, true);
    host_input_text("1");
    host_input_key('&', 30, HOST_MOD_SHIFT, false);
    host_input_key(0x400000E1, 225, 0, false);
    EXPECT_EQ(Take(), (std::vector<Call>{press(147), press(1), release(1), release(147)}));
    key_queue_set_host_mapping(1);
    G_CORE_CURRENT_KEYBOARD_PC = saved_layout;
}

// ---- Keycode layer ----

class KeycodeLayer : public CharLayer {};

TEST_F(KeycodeLayer, LayoutTables) {
    EXPECT_EQ(cpc_layout_from_name("UK"), CPC_LAYOUT_QWERTY);
    EXPECT_EQ(cpc_layout_from_name("Us"), CPC_LAYOUT_QWERTY);
    EXPECT_EQ(cpc_layout_from_name("en"), CPC_LAYOUT_QWERTY);
    for (const char* n : {"fr", "ukx", "u", ""}) EXPECT_EQ(cpc_layout_from_name(n), CPC_LAYOUT_AZERTY) << n;
    EXPECT_EQ(cpc_layout_from_name(nullptr), CPC_LAYOUT_AZERTY);

    struct Case {
        CpcLayout layout;
        uint32_t kc;
        uint16_t code, shifted;
        bool nomod;
    } cases[] = {
        {CPC_LAYOUT_QWERTY, '1', 1, 0, false},    {CPC_LAYOUT_QWERTY, '0', 19, 18, false},
        {CPC_LAYOUT_QWERTY, 'a', 48, 49, false},  {CPC_LAYOUT_QWERTY, '%', 8, 8, false},
        {CPC_LAYOUT_AZERTY, '%', 97, 97, true},   {CPC_LAYOUT_AZERTY, 0xF9, 97, 8, true},
        {CPC_LAYOUT_AZERTY, '2', 93, 3, false},   {CPC_LAYOUT_AZERTY, '<', 87, 89, true},
        {CPC_LAYOUT_AZERTY, 'z', 72, 73, false},
    };
    for (const Case& c : cases) {
        cpc_keymap_init(c.layout);
        CpcKeyPair p{};
        ASSERT_TRUE(cpc_keymap_lookup(c.kc, &p)) << c.kc;
        EXPECT_EQ(p.code, c.code) << c.kc;
        EXPECT_EQ(p.shifted, c.shifted) << c.kc;
        EXPECT_EQ(p.nomod, c.nomod) << c.kc;
    }
    cpc_keymap_init(CPC_LAYOUT_AZERTY);
    EXPECT_EQ(cpc_keymap_size(), 77u);
    cpc_keymap_init(CPC_LAYOUT_QWERTY);
    EXPECT_EQ(cpc_keymap_size(), 69u);
    cpc_keymap_add('1', 5, CPC_VK_NONE, false);  // replaces, no shifted code
    CpcKeyPair p{};
    ASSERT_TRUE(cpc_keymap_lookup('1', &p));
    EXPECT_EQ(p.shifted, 5);
    EXPECT_EQ(cpc_keymap_size(), 69u);
}

TEST_F(KeycodeLayer, SendKeyLiftsShiftForNoModifierKeys) {
    cpc_keymap_init(CPC_LAYOUT_AZERTY);
    g_calls.clear();
    EXPECT_TRUE(cpc_send_key(0xF9, true, true, false, 50));
    EXPECT_TRUE(cpc_send_key(0xF9, true, false, false, 50));
    EXPECT_EQ(Take(), (std::vector<Call>{release(147), press(8), release(8), press(147)}));
    EXPECT_TRUE(cpc_send_key('a', false, true, false, 51));
    EXPECT_TRUE(cpc_send_key('z', true, false, false, 51));  // release follows the scancode
    EXPECT_EQ(Take(), (std::vector<Call>{press(48), release(48)}));
    EXPECT_FALSE(cpc_send_key(0x1234, false, true, false, 52));
}

}  // namespace
