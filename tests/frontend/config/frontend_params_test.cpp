// Run parameters: model and layout names, the core configuration record, type-in queues.
#include <gtest/gtest.h>

#include <cstring>
#include "config/core_params.h"
#include "config/cpc_models.h"
#include "config/run_params.h"
#include "input/key_tap_queue.h"
#include "input/typein.h"
#include "media/quorvale_files.h"

namespace {

TEST(RunParams, ModelNames) {
    const struct {
        const char* name;
        u8 code;
    } from[] = {{"464", 0},     {"664", 1},      {"6128", 2},     {"6128+", 4},  {"6128plus", 4}, {"464+", 5},
                {"464PLUS", 5}, {"gx4000", 6},   {"CPC6128", 2},  {nullptr, 2},  {"", 2},         {"6128 ", 2}};
    for (const auto& c : from) EXPECT_EQ(cpc_model_from_string(c.name), c.code) << (c.name ? c.name : "null");
    const struct {
        u8 code;
        const char* name;
    } to[] = {{0, "464"}, {1, "664"}, {2, "6128"}, {3, "6128"}, {4, "6128+"}, {5, "464+"}, {6, "GX4000"}, {7, "6128"},
              {255, "6128"}};
    for (const auto& c : to) EXPECT_STREQ(cpc_model_to_type_string(c.code), c.name) << int(c.code);
}

TEST(RunParams, KeyboardLayouts) {
    const struct {
        const char* name;
        u16 code;
    } cases[] = {{"FR", 0}, {"fr", 0}, {"En", 1}, {"uk", 1}, {"US", 2}, {"es", 3}, {"da", 4},
                 {"de", 5}, {"it", 6}, {"pt", 7}, {"pl", 0}, {nullptr, 0}};
    for (const auto& c : cases) EXPECT_EQ(kbd_layout_to_core_keyboard(c.name), c.code) << (c.name ? c.name : "null");
}

TEST(RunParams, FixedMachineConfiguration) {
    CORE_PARAM_IN p;
    std::memset(&p, 0xAB, sizeof p);
    init_Data_Core_Params(&p, false, 0, 5, 2);
    EXPECT_EQ(p.CRTC_TYPE, 3);
    EXPECT_EQ(p.MODELE_CPC, 5);
    EXPECT_EQ(p.CURRENT_KEYBOARD_PC, 2);
    EXPECT_EQ(p.MODE_DEBUG, 0);
    EXPECT_EQ(p.JOYSTICK_ON, 0);
    EXPECT_EQ(p.MAPPING_KEYBOARD, 1);
    EXPECT_EQ(p.FRQ_ECRAN, 1);
    EXPECT_EQ(p.MODELE_CPC_PAYS, 1);
    EXPECT_EQ(p.CONSTRUCTEUR, 7);
    EXPECT_EQ(p.ACTIVE_DRIVE, 1);
    EXPECT_EQ(p.SORTIE_SON, 1);
    EXPECT_EQ(p.MIX_SOUND, 1);
    EXPECT_EQ(p.DRIVE_B, 1);
    EXPECT_EQ(p.GA_MODEL, 0xAB);      // left as it was
    EXPECT_EQ(p.ID_EMULATOR, 0xAB);
    init_Data_Core_Params(&p, true, 4, 2, 0);
    EXPECT_EQ(p.CRTC_TYPE, 4);
    EXPECT_EQ(p.MODE_DEBUG, 1);
}

TEST(RunParams, ScreenTypeAndStereoToggles) {
    CORE_PARAM_IN p;
    std::memset(&p, 0, sizeof p);
    init_Data_Core_Params(&p, false, 0, 2, 0);
    p.TYPE_ECRAN = 3;
    EXPECT_STREQ(cycle_screen_type(&p), "Color");
    EXPECT_EQ(p.TYPE_ECRAN, 0);
    EXPECT_STREQ(cycle_screen_type(&p), "Green monitor");
    CORE_PARAM_IN back;
    Core_Read_General_Data(&back);
    EXPECT_EQ(back.TYPE_ECRAN, 1);
    EXPECT_STREQ(toggle_sound_output(&p), "Mono");
    EXPECT_STREQ(toggle_sound_output(&p), "Stereo");
}

// ---- Type-in queues ----

std::vector<std::string> g_events;
int g_frame = 0;

u32 decode_ascii(const char* text, size_t len, size_t pos, size_t* used) {
    *used = 1;
    return pos < len ? static_cast<u8>(text[pos]) : 0;
}
bool upper_needs_shift(u32 cp) { return cp >= 'A' && cp <= 'Z'; }
// ASCII, and the three bytes of U+E000-U+EFFF.
u32 ams_like_decode(const char* text, size_t len, size_t pos, size_t* used) {
    const u8 b = static_cast<u8>(text[pos]);
    if (b == 0xEE && pos + 2 < len) {
        *used = 3;
        return 0xE000u | (static_cast<u32>(static_cast<u8>(text[pos + 1]) & 0x3F) << 6) |
               (static_cast<u8>(text[pos + 2]) & 0x3F);
    }
    return decode_ascii(text, len, pos, used);
}
void record_type(u32 cp, bool pressed) {
    g_events.push_back(std::string(pressed ? "down " : "up ") + char(cp) + "@" + std::to_string(g_frame));
}
void record_key(u16 code, bool pressed) {
    g_events.push_back(std::string(pressed ? "down " : "up ") + std::to_string(code) + "@" + std::to_string(g_frame));
}

class TypeInTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_events.clear();
        g_frame = 0;
        g_typein_hooks.utf8_decode = decode_ascii;
        g_typein_hooks.needs_shift = upper_needs_shift;
        g_typein_hooks.type_codepoint = record_type;
        g_typein_hooks.type_key = record_key;
    }
    void TearDown() override { g_typein_hooks = TypeInHooks(); }
    EmuAppParams p;
};

TEST_F(TypeInTest, ShiftedCharacterTakesFiveFrames) {
    p.autotype_text = "Ab";
    p.autotype_pos = 0;
    for (g_frame = 1; g_frame <= 9; g_frame++) autotype_tick(p);
    EXPECT_EQ(g_events, (std::vector<std::string>{"down A@1", "up A@2", "down b@6", "up b@7"}));
    EXPECT_EQ(p.autotype_pos, 2);
    g_frame = 10;
    autotype_tick(p);
    EXPECT_EQ(p.autotype_pos, -1);
}

// Posted programs take their turn in the typed text: each goes in once the text before it is
// typed, its RUN (when it went in) typed before the text posted after it; a refused one types no
// RUN; a script's call learns the outcome. Text taken out before a program keeps its place right,
// and an end of the typed text tells a waiting call its program did not go in.
TEST_F(TypeInTest, PostedProgramsTakeTheirTurn) {
    static std::vector<std::string>* events = &g_events;
    g_typein_hooks.inject_basic = [](const std::string& text, bool) {
        events->push_back("program " + text + "@" + std::to_string(g_frame));
        return text != "bad";
    };
    typein_post(p, "A");
    typein_post_program(p, "P1", false, true);
    typein_post(p, "B");
    auto outcome = std::make_shared<int>(-1);
    typein_post_program(p, "bad", false, true, outcome);
    typein_post_program(p, "P3", false, false);
    typein_post(p, "C");
    for (g_frame = 1; g_frame <= 80 && p.autotype_pos >= 0; g_frame++) autotype_tick(p);
    std::string order;
    for (const std::string& e : g_events)
        if (e.compare(0, 5, "down ") == 0) order += e.substr(5, e.find('@') - 5);
        else if (e.compare(0, 8, "program ") == 0) order += "[" + e.substr(8, e.find('@') - 8) + "]";
    EXPECT_EQ(order, "A[P1]RUN\nB[bad][P3]C");
    EXPECT_EQ(*outcome, 0);
    EXPECT_EQ(p.autotype_pos, -1);

    // "XY" taken out before a program: it still waits behind "Z".
    g_events.clear();
    typein_post(p, "XYZ");
    typein_post_program(p, "P4", false, false);
    typein_post(p, "W");
    typein_erase(p, 0, 2);
    EXPECT_EQ(p.autotype_programs.front().at, 1u);
    for (g_frame = 100; g_frame <= 140 && p.autotype_pos >= 0; g_frame++) autotype_tick(p);
    order.clear();
    for (const std::string& e : g_events)
        if (e.compare(0, 5, "down ") == 0) order += e.substr(5, e.find('@') - 5);
        else if (e.compare(0, 8, "program ") == 0) order += "[" + e.substr(8, e.find('@') - 8) + "]";
    EXPECT_EQ(order, "Z[P4]W");

    outcome = std::make_shared<int>(-1);
    typein_post(p, "Q");
    typein_post_program(p, "P5", false, false, outcome);
    typein_clear(p);
    EXPECT_EQ(*outcome, 0);
    EXPECT_TRUE(p.autotype_programs.empty());
}

TEST_F(TypeInTest, StartDelay) {
    p.autotype_text = "x";
    p.autotype_pos = 0;
    p.autotype_delay = 150;
    for (g_frame = 1; g_frame <= 150; g_frame++) autotype_tick(p);
    EXPECT_TRUE(g_events.empty());
    autotype_tick(p);
    EXPECT_EQ(g_events, std::vector<std::string>{"down x@151"});
}

TEST_F(TypeInTest, UndecodableBytesStillAdvance) {
    g_typein_hooks.utf8_decode = [](const char*, size_t, size_t, size_t* used) -> u32 {
        *used = 0;   // a decoder that reports no length must not stall the queue
        return 0xFFFD;
    };
    p.autotype_text = "\xFF\xFE";
    p.autotype_pos = 0;
    for (int i = 0; i < 8; i++) autotype_tick(p);
    EXPECT_EQ(p.autotype_pos, 2);
    autotype_tick(p);
    EXPECT_EQ(p.autotype_pos, -1);
}

TEST_F(TypeInTest, ShortKeyPeriodsStillReleaseKeys) {
    for (int fpk : {1, 2, 3}) {
        g_events.clear();
        p.autotype_text = "ab";
        p.autotype_pos = 0;
        p.autotype_counter = 0;
        p.frames_per_key = fpk;
        for (g_frame = 1; g_frame <= 20 && p.autotype_pos >= 0; g_frame++) autotype_tick(p);
        int downs = 0, ups = 0;
        for (const std::string& e : g_events) (e[0] == 'd' ? downs : ups)++;
        EXPECT_EQ(downs, 2) << fpk;
        EXPECT_EQ(ups, 2) << fpk;
    }
}

TEST_F(TypeInTest, VirtualKeyQueue) {
    p.vk_queue = {66, 18};
    for (g_frame = 1; g_frame <= 8; g_frame++) vk_key_tick(p);
    EXPECT_EQ(g_events, (std::vector<std::string>{"down 66@1", "up 66@2", "down 18@5", "up 18@6"}));
    EXPECT_EQ(p.vk_queue.size(), 0u);
    vk_key_tick(p);
    EXPECT_EQ(g_events.size(), 4u);
}

TEST_F(TypeInTest, VirtualKeyShortPeriodReleases) {
    p.frames_per_key = 2;
    p.vk_queue = {5};
    for (g_frame = 1; g_frame <= 6; g_frame++) vk_key_tick(p);
    EXPECT_EQ(g_events, (std::vector<std::string>{"down 5@1", "up 5@2"}));
    EXPECT_TRUE(p.vk_queue.empty());
}

// Typed text and virtual keys start a key only once the key-tap queue has handed on the keys
// before it: a machine that reads no keyboard for a while loses none of them.
TEST_F(TypeInTest, KeysWaitWhileTheKeyQueueHoldsKeys) {
    const KeyQueueCore saved = g_key_queue_core;
    g_key_queue_core = {[](uint8_t, uint8_t, uint8_t) {}, [](uint8_t c[10]) { std::memset(c, 0, 10); },
                        [](uint8_t m[16]) { std::memset(m, 0xFF, 16); }, nullptr, nullptr};
    key_queue_reset();
    key_queue_push(5, 1, 0);
    p.autotype_text = "ab";
    p.autotype_pos = 0;
    p.vk_queue = {66};
    for (g_frame = 1; g_frame <= 6; g_frame++) {
        autotype_tick(p);
        vk_key_tick(p);
    }
    EXPECT_TRUE(g_events.empty());
    key_queue_reset();
    g_frame = 7;
    autotype_tick(p);
    vk_key_tick(p);
    // Between its press and its release a key does not wait.
    key_queue_push(5, 1, 0);
    for (g_frame = 8; g_frame <= 11; g_frame++) {
        autotype_tick(p);
        vk_key_tick(p);
    }
    EXPECT_EQ(g_events, (std::vector<std::string>{"down a@7", "down 66@7", "up a@8", "up 66@8"}));
    key_queue_reset();
    g_frame = 12;
    autotype_tick(p);
    EXPECT_EQ(g_events.back(), "down b@12");
    key_queue_reset();
    g_key_queue_core = saved;
}

// While BASIC runs a command typed at its prompt, typed text waits for it to read a line again
// (every character, whichever text it is of), at most kTypeInCommandWaitFrames; script escapes
// (keys by their code) do not wait.
bool g_basic_at_work = false;
TEST_F(TypeInTest, TextWaitsWhileBasicRunsACommand) {
    g_typein_hooks.basic_runs_command = [] { return g_basic_at_work; };
    p.autotype_text = "ab";
    p.autotype_pos = 0;
    g_basic_at_work = true;
    for (g_frame = 1; g_frame <= 100; g_frame++) autotype_tick(p);
    EXPECT_TRUE(g_events.empty());
    g_basic_at_work = false;
    autotype_tick(p);
    EXPECT_EQ(g_events, std::vector<std::string>{"down a@101"});
    for (g_frame = 102; g_frame <= 104; g_frame++) autotype_tick(p);  // a is done
    g_basic_at_work = true;
    for (g_frame = 105; g_frame < 105 + kTypeInCommandWaitFrames - 1; g_frame++) autotype_tick(p);
    EXPECT_EQ(g_events.size(), 2u);
    autotype_tick(p);
    EXPECT_EQ(g_events.back(), "down b@" + std::to_string(g_frame));
    for (int i = 0; i < 10; i++) autotype_tick(p);
    EXPECT_EQ(p.autotype_pos, -1);
    // A key by its code goes at once.
    g_events.clear();
    p.autotype_text = "\xEE\x80\x93";  // U+E013
    g_typein_hooks.utf8_decode = ams_like_decode;
    p.autotype_pos = 0;
    g_frame = 1;
    autotype_tick(p);
    EXPECT_EQ(g_events.size(), 1u);
    g_basic_at_work = false;
}

// Host keys pressed while a text was typed wait for it, and the text posted after them waits for
// them: typing stops at the place they were pressed until they have gone.
bool g_host_keys_wait = false;
TEST_F(TypeInTest, TextPostedAfterHostKeysWaitsForThem) {
    g_typein_hooks.host_keys_waiting = [] { return g_host_keys_wait; };
    p.autotype_text = "ab";
    p.autotype_pos = 0;
    g_frame = 1;
    autotype_tick(p);  // a goes down
    EXPECT_TRUE(typein_ahead_of_host(p));
    typein_host_keys_wait(p);  // host keys held back now
    g_host_keys_wait = true;
    p.autotype_text += "cd";  // posted after them
    for (g_frame = 2; g_frame <= 30; g_frame++) autotype_tick(p);
    EXPECT_EQ(g_events, (std::vector<std::string>{"down a@1", "up a@2", "down b@5", "up b@6"}));
    EXPECT_FALSE(typein_ahead_of_host(p));  // at their place: the host keys go
    g_host_keys_wait = false;
    autotype_tick(p);
    EXPECT_EQ(g_events.back(), "down c@31");
    EXPECT_TRUE(typein_ahead_of_host(p));
    EXPECT_EQ(p.autotype_host_keys_at, -1);
}

TEST(RunParams, JoystickRestoredOnlyWhenOn) {
    CORE_PARAM_IN p;
    std::memset(&p, 0, sizeof p);
    CORE_PARAM_IN base;
    std::memset(&base, 0, sizeof base);
    Core_Initialize_General_Data(&base);
    p.MAPPING_JOYSTICK = 2;
    restore_joystick_state(&p);
    CORE_PARAM_IN back;
    Core_Read_General_Data(&back);
    EXPECT_EQ(back.JOYSTICK_ON, 0);
    EXPECT_EQ(back.MAPPING_JOYSTICK, 0);
    p.JOYSTICK_ON = 1;
    restore_joystick_state(&p);
    Core_Read_General_Data(&back);
    EXPECT_EQ(back.JOYSTICK_ON, 1);
    EXPECT_EQ(back.MAPPING_JOYSTICK, 2);
}

}  // namespace

#include <algorithm>

#include "input/ams_char_layer.h"
#include "input/key_tap_queue.h"
#include "io/Core_Keyboard.h"

namespace {

// CPC key codes of the debug server press their key with the SHIFT or CONTROL its entry needs:
// a capital's code presses SHIFT with it; a code the character layer never bound, nothing.
TEST(RunParams, VirtualKeysReachTheCore) {
    ams_keymap_init(ROM_LANG_EN);
    g_typein_hooks.type_key = ams_type_key;
    Core_Initialize_keyboard();
    struct Case {
        u16 code;
        std::vector<u16> down;  // the host keys down once the queue has handed them on
    } cases[] = {{66, {66}}, {49, {49, 147}}, {118, {118, 148}}, {157, {157}}, {98, {}}, {134, {}}};
    for (const Case& c : cases) {
        EmuAppParams p;
        p.vk_queue = {c.code};
        key_queue_reset();
        vk_key_tick(p);
        key_queue_drain();  // once a frame, before it runs
        std::vector<u16> down;
        for (u16 k = 0; k < 256; k++)
            if (Keyboard[k]) down.push_back(k);
        std::sort(down.begin(), down.end());
        std::vector<u16> want = c.down;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(down, want) << c.code;
        vk_key_tick(p);
        // No frame runs here, so the press never shows in the matrix: the release goes after the
        // longest wait, counted in frames in which the program reads the keyboard.
        for (int f = 0; f < 2 * kKeyQueueMaxWaitFrames; f++) {
            G_CORE_bKeyLineReads[0]++;
            key_queue_drain();
        }
        for (u16 k = 0; k < 256; k++) EXPECT_EQ(Keyboard[k], 0) << c.code << " key " << k;
    }
    key_queue_reset();
    g_typein_hooks = TypeInHooks();
}

}  // namespace
