// Text typed faster than the machine scans its keyboard, into the real 6128 firmware (English
// and French): host key events through the keyboard adapter, the character layer and the
// key-tap queue with no frame between them, and typed text (--autotype, key_output,
// /api/keytype) through the same queue. Every character must reach BASIC, in order, also
// while the disc works or a program reads no key; read back from the BASIC program in RAM.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "basic/basic_lister.h"
#include "config/run_params.h"
#include "helpers/frontend_machine.h"
#include "input/firmware_keys.h"
#include "input/key_tap_queue.h"
#include "input/typein.h"
#include "io/Core_Keyboard.h"

namespace {

constexpr int32_t kLeftShift = 0x400000E1, kLeftShiftScan = 225;
constexpr int32_t kReturn = 0x0D, kReturnScan = 40;

// A US host keyboard: the key (keycode and scancode) that types an ASCII character, and
// whether Shift is held for it.
struct HostKey {
    int32_t keycode, scancode;
    bool shift;
};
const char kUsShifted[] = "!@#$%^&*()_+{}|:\"<>?~";
const char kUsBase[] = "1234567890-=[]\\;',./`";
HostKey us_key(char c) {
    if (c >= 'A' && c <= 'Z') return {c - 'A' + 'a', c - 'A' + 'a', true};
    if (const char* p = std::strchr(kUsShifted, c)) {
        const char base = kUsBase[p - kUsShifted];
        return {base, base, true};
    }
    return {c, c, false};
}
// The character of a US key (its base character) with Shift up or down.
char us_text(char base, bool shift) {
    if (!shift) return base;
    if (base >= 'a' && base <= 'z') return static_cast<char>(base - 'a' + 'A');
    const char* p = std::strchr(kUsBase, base);
    return p ? kUsShifted[p - kUsBase] : base;
}

// One stroke of a typist: a key goes down or up; the key by its base character, or the left
// Shift (kShiftKey) or Return ('\n').
constexpr char kShiftKey = 1;
struct Stroke {
    bool down;
    char key;
};
// Strokes written as "+shift +t -shift +h -t" (shift, return, space and equal by name).
std::vector<Stroke> strokes(const std::string& text) {
    std::vector<Stroke> v;
    for (size_t pos = 0; pos < text.size();) {
        const size_t end = std::min(text.find(' ', pos), text.size());
        const std::string name = text.substr(pos + 1, end - pos - 1);
        const char key = name == "shift" ? kShiftKey : name == "return" ? '\n' : name == "space" ? ' '
                         : name == "equal" ? '=' : name[0];
        v.push_back({text[pos] == '+', key});
        pos = end + 1;
    }
    return v;
}
// A touch typist's strokes for a text: each key goes down before the one before it comes up,
// Shift goes down (or up) before a key that needs it (or not); a key typed again goes up first.
std::vector<Stroke> rolled(const std::string& text) {
    std::vector<Stroke> v;
    bool shift = false;
    char held = 0;
    for (char c : text) {
        const HostKey k = c == '\n' ? HostKey{'\n', 0, false} : us_key(c);
        const char key = static_cast<char>(k.keycode);
        if (k.shift != shift) {
            shift = k.shift;
            v.push_back({shift, kShiftKey});
        }
        if (held == key) {
            v.push_back({false, held});
            held = 0;
        }
        v.push_back({true, key});
        if (held) v.push_back({false, held});
        held = key;
    }
    if (held) v.push_back({false, held});
    if (shift) v.push_back({false, kShiftKey});
    return v;
}

class HostTyping : public FrontendMachine, public ::testing::WithParamInterface<const char*> {
protected:
    HostTyping() { lang_ = GetParam(); }
    void SetUp() override {
        FrontendMachine::SetUp();
        if (IsSkipped()) return;
        host_input_init(rom_lang_from_string(lang_.c_str()));
        saved_hooks_ = g_typein_hooks;
        host_input_bind_typein(&params_, &ram_, [](const uint8_t* ram) { return basic_current_line(ram, 2); });
        ram_ = out_.pCPC_MEM;
        typein_ = &params_;
        ASSERT_TRUE(Boot()) << Screen();
    }
    void TearDown() override {
        if (!os_.empty()) {
            host_input_release_all();
            g_typein_hooks = saved_hooks_;
        }
        FrontendMachine::TearDown();
    }

    // The host's events for a text, all at once, each SDL key event behind the X server's own
    // (X code: the scancode plus 8). paired: a key typed again at once comes as SDL gives it
    // when the X server stamps its key-up with the next key-down: SDL drops the key-up and makes
    // the second key-down a repeat of the first; the X server's events show both.
    void Host_Type(const std::string& text, bool paired) {
        bool shift = false, pending_up = false;
        for (size_t i = 0; i < text.size(); i++) {
            const char c = text[i];
            if (c == '\n') {
                Shift(shift, false);
                Key(kReturn, kReturnScan, 0, true);
                Key(kReturn, kReturnScan, 0, false);
                continue;
            }
            const HostKey k = us_key(c);
            Shift(shift, k.shift);
            const int32_t mod = k.shift ? HOST_MOD_SHIFT : 0;
            if (pending_up) host_input_window_key(false, static_cast<uint32_t>(k.scancode + 8));
            Key(k.keycode, k.scancode, mod, true, pending_up);
            const char utf8[2] = {c, 0};
            host_input_text(utf8);
            const bool again = i + 1 < text.size() && text[i + 1] != '\n' &&
                               us_key(text[i + 1]).scancode == k.scancode && us_key(text[i + 1]).shift == k.shift;
            pending_up = paired && again;
            if (!pending_up) Key(k.keycode, k.scancode, mod, false);
        }
        Shift(shift, false);
    }
    // An SDL key event behind the X server's (repeat: SDL's repeat flag).
    static void Key(int32_t keycode, int32_t scancode, int32_t mod, bool down, bool repeat = false) {
        host_input_window_key(down, static_cast<uint32_t>(scancode + 8));
        host_input_key(keycode, scancode, mod, down, repeat);
    }
    void Shift(bool& held, bool want) {
        if (held == want) return;
        Key(kLeftShift, kLeftShiftScan, want ? HOST_MOD_SHIFT : 0, want);
        held = want;
    }

    // The main loop's pass: the adapter's reconcile (with the host modifiers held), the debug
    // server's keys, then the frame.
    bool Pass() {
        host_input_reconcile(host_mod_);
        vk_key_tick(params_);
        return Frame();
    }
    std::string Listing() const {
        const u8* ram = out_.pCPC_MEM;
        const u16 end = static_cast<u16>(ram[BASIC_TXTTOP] | ram[BASIC_TXTTOP + 1] << 8);
        return basic_detokenize(ram, BASIC_PROGRAM_START, end, false);
    }
    // Frames until BASIC holds the line (whole listing line), at most `frames`.
    bool Until_Listed(const std::string& line, int frames) {
        for (int f = 0; f < frames; f++) {
            if (!Pass()) return false;
            const std::string l = "\n" + Listing();
            if (l.find("\n" + line + "\n") != std::string::npos) return true;
        }
        return false;
    }
    bool Until_Screen(const std::string& text, int frames) {
        for (int f = 0; f < frames; f++) {
            if (!Pass()) return false;
            if (Screen().find(text) != std::string::npos) return true;
        }
        return false;
    }
    bool Until_Ready_Count(size_t count, int frames) {
        for (int f = 0; f < frames; f++) {
            if (!Pass()) return false;
            size_t n = 0;
            for (size_t p = 0; (p = Screen().find("Ready", p)) != std::string::npos; p++) n++;
            if (n >= count) return true;
        }
        return false;
    }
    // A blank, formatted disc in drive A.
    void Blank_Disc() {
        Core_Disk_Init req;
        std::memset(&req, 0, sizeof req);
        Core_Disk_Info_Record info;
        std::memset(&info, 0, sizeof info);
        ASSERT_NE(Core_Disk_Create_Blank(&req, &info), 0);
    }

    // Starts the program that stores every character the firmware gives (kStoreChars).
    void Store_Chars();
    // The characters stored since, once the keys have gone and the firmware took them.
    std::string Stored();
    // Those stored since the last call.
    std::string Taken() {
        const std::string s = Stored();
        stored_from_ = static_cast<u16>(stored_from_ + s.size());
        return s;
    }

    // The strokes gap_ms apart, with the main loop's pass every 20 ms between them: the text of
    // a printable key comes with its key-down, shifted while the Shift is down.
    void Roll(const std::vector<Stroke>& v, int gap_ms) {
        int passes = 0;
        bool shift = false;
        for (size_t i = 0; i < v.size(); i++) {
            for (; passes < static_cast<int>(i) * gap_ms / 20; passes++) Pass();
            const Stroke& k = v[i];
            if (k.key == kShiftKey) {
                shift = k.down;
                Key(kLeftShift, kLeftShiftScan, shift ? HOST_MOD_SHIFT : 0, k.down);
            } else if (k.key == '\n') {
                Key(kReturn, kReturnScan, shift ? HOST_MOD_SHIFT : 0, k.down);
            } else {
                Key(k.key, k.key, shift ? HOST_MOD_SHIFT : 0, k.down);
                const char text[2] = {us_text(k.key, shift), 0};
                if (k.down) host_input_text(text);
            }
        }
    }

    int32_t host_mod_ = 0;
    u16 stored_from_ = 0;
    const uint8_t* ram_ = nullptr;
    EmuAppParams params_;
    TypeInHooks saved_hooks_;
};

// Typed texts, each as a REM line; what BASIC lists back is the line as typed.
const char* const kTexts[] = {
    "kk ll 00 \"\" ",                    // doubled letters, digits and signs
    "save\"quickkeys",                  // a letter typed twice inside a word
    "bookkeeperbookkeeperbookkeeper",   // a word three times in a row
    "aAaA zZzZ 1!1! '\"'\" ;:;:",       // a key's unshifted and shifted forms back to back
    "aaa  AAA  !!! 111",                // three times the same key, in each form
};

TEST_P(HostTyping, EveryKeyOfAFastHostReachesBasic) {
    int number = 10;
    for (const bool paired : {false, true}) {
        for (const char* text : kTexts) {
            const std::string line = std::to_string(number) + " REM " + text;
            number += 10;
            SCOPED_TRACE(line + (paired ? " (key-ups paired with the next key-down)" : ""));
            Host_Type(line + "\n", paired);
            EXPECT_TRUE(Until_Listed(line, 400)) << Listing() << "\n" << Screen();
            for (int f = 0; f < 10 && key_queue_pending() > 0; f++) Pass();   // RETURN let go
            EXPECT_EQ(key_queue_pending(), 0u);
        }
    }
}

// While the disc works the firmware reads the keyboard only between transfers, interrupts off
// for up to a turn of the disc; BASIC takes the keys from the firmware's 20-key buffer once
// the SAVE is done. A name with doubled letters reaches the disc whole.
TEST_P(HostTyping, KeysTypedAtOnceAroundADiscSaveAllArrive) {
    Blank_Disc();
    Host_Type("10 REM first\nsave\"bookkeep\n20 REM kk ll 00 \"\"\n", true);
    EXPECT_TRUE(Until_Listed("20 REM kk ll 00 \"\"", 1500)) << Listing() << "\n" << Screen();
    EXPECT_NE(Listing().find("10 REM first\n"), std::string::npos) << Listing();
    ASSERT_TRUE(Until_Ready_Count(2, 600)) << Screen();
    Host_Type("cat\n", true);
    EXPECT_TRUE(Until_Screen("BOOKKEEP.BAS", 600)) << Screen();
}

TEST_P(HostTyping, AutotypedLinesAfterADiscSaveArriveWhole) {
    Blank_Disc();
    params_.autotype_text = "10 REM first\nSAVE \"A\"\n20 PRINT \"BIGBIN\",B,4096,28672\n30 REM kk ll 00\n";
    params_.autotype_pos = 0;
    EXPECT_TRUE(Until_Listed("30 REM kk ll 00", 3000)) << Listing() << "\n" << Screen();
    EXPECT_NE(Listing().find("\n20 PRINT \"BIGBIN\",B,4096,28672\n"), std::string::npos) << Listing();
    for (int f = 0; f < 10 && params_.autotype_pos >= 0; f++) Pass();
    EXPECT_EQ(params_.autotype_pos, -1);
}

// A program of ours that reads no key for three seconds, interrupts off, then returns.
const u8 kBusyThreeSeconds[] = {
    0xF3,                    // di
    0x06, 0x96,              // ld b,150 (frames)
    0xC5,                    // frame: push bc
    0x06, 0xF5, 0xED, 0x78, 0x1F, 0x38, 0xFB,  // wait for VSYNC low
    0xED, 0x78, 0x1F, 0x30, 0xFB,              // then for it to start
    0xC1, 0x10, 0xF0,        // pop bc; djnz frame
    0xFB, 0xC9,              // ei; ret
};

TEST_P(HostTyping, KeysTypedWhileAProgramReadsNoKeyWaitForIt) {
    std::memcpy(out_.pCPC_MEM + 0x4000, kBusyThreeSeconds, sizeof kBusyThreeSeconds);
    Host_Type("call &4000\n10 REM typed while busy, kk ll\n", true);
    EXPECT_TRUE(Until_Listed("10 REM typed while busy, kk ll", 600)) << Listing() << "\n" << Screen();
}

// Focus lost and the machine paused many times while --autotype types: the host's keys are let
// go, the typed text goes on when the machine runs again, and every character is listed back.
TEST_P(HostTyping, AutotypedTextGoesOnThroughPausesAndFocusLoss) {
    const std::string line1 = "10 REM ABCDEFGHIJKLMNOPQRSTUVWXYZ", line2 = "20 REM abcdefghijklmnopqrstuvwxyz";
    params_.autotype_text = line1 + "\n" + line2 + "\n";
    params_.autotype_pos = 0;
    for (int i = 0; i < 28 && params_.autotype_pos >= 0; i++) {
        for (int f = 0; f < 7; f++) Pass();
        host_input_release_all();  // focus lost, or the Pause key
        if (i % 2)
            for (int f = 0; f < 5; f++) autotype_tick(params_);  // paused: no frame runs
    }
    EXPECT_TRUE(Until_Listed(line2, 1500)) << Listing() << "\n" << Screen();
    EXPECT_NE(Listing().find(line1 + "\n" + line2 + "\n"), std::string::npos) << Listing();
}

// A line typed ahead while the program the line before started runs: the firmware keeps 20
// keys and drops the next (20 of the line arrived before); the text waits for room, and the
// line arrives whole once BASIC reads again.
TEST_P(HostTyping, ALineTypedAheadOfARunningProgramArrivesWhole) {
    params_.autotype_text = "10 FOR I=1 TO 6000:NEXT\nRUN\nPRINT \"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789\"\n";
    params_.autotype_pos = 0;
    EXPECT_TRUE(Until_Screen("\nABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789\nReady", 3000)) << Screen();
    EXPECT_EQ(params_.autotype_pos, -1);
}

// A program of ours that takes every character from the firmware (KM WAIT CHAR) and stores
// it from &5000 on, the next address at &4FF0.
const u8 kStoreChars[] = {
    0xCD, 0x06, 0xBB,  // loop: call &BB06
    0x2A, 0xF0, 0x4F,  // ld hl,(&4FF0)
    0x77,              // ld (hl),a
    0x23,              // inc hl
    0x22, 0xF0, 0x4F,  // ld (&4FF0),hl
    0x18, 0xF3,        // jr loop
};

void HostTyping::Store_Chars() {
    u8* ram = out_.pCPC_MEM;
    std::memcpy(ram + 0x4000, kStoreChars, sizeof kStoreChars);
    ram[0x4FF0] = 0x00;
    ram[0x4FF1] = 0x50;
    Host_Type("call &4000\n", false);
    for (int f = 0; f < 100 && key_queue_pending() > 0; f++) Pass();
    ASSERT_TRUE(Frames(10));
    stored_from_ = static_cast<u16>(ram[0x4FF0] | ram[0x4FF1] << 8);
}

std::string HostTyping::Stored() {
    for (int f = 0; f < 1000 && (params_.autotype_pos >= 0 || !params_.vk_queue.empty()); f++) Pass();
    for (int f = 0; f < 1000 && key_queue_pending() > 0; f++) Pass();
    Frames(10);
    const u8* ram = out_.pCPC_MEM;
    const u16 end = static_cast<u16>(ram[0x4FF0] | ram[0x4FF1] << 8);
    return std::string(reinterpret_cast<const char*>(ram + stored_from_), end - stored_from_);
}

// Every printable ASCII character, from the type-in (autotype, scripts, /api/keytype) and from
// the host keyboard, reaches the firmware as its own code: the grave accent on the English
// keyboard is SHIFT with the backslash key, ~ is CONTROL with the key of 2 on both keyboards.
// The French keyboard has no key that gives the grave accent: none arrives, as on the machine.
TEST_P(HostTyping, EveryPrintableAsciiCharacterReachesTheFirmware) {
    Store_Chars();
    std::string printable;
    for (char c = 0x20; c <= 0x7E; c++) printable += c;
    params_.autotype_text = printable;
    params_.autotype_pos = 0;
    for (int f = 0; f < 1000 && params_.autotype_pos >= 0; f++) Pass();
    Host_Type("~`~", false);
    std::string want = printable + "~`~";
    if (lang_ == "FR") want.erase(std::remove(want.begin(), want.end(), '`'), want.end());
    EXPECT_EQ(Stored(), want);
}

// The French keyboard's own characters: é è ç à ù give the codes its ROM draws them with, and °
// and § are CONTROL with the keys of ) and 6 (the ROM's codes &A2 and &A6), from typed text, the
// debug server's keys (DEGRE 99, PARAGRAPHE 47) and the host keyboard alike; it has no key for £.
// The English keyboard has £ and none of the others.
TEST_P(HostTyping, CharactersOfEachKeyboardOnly) {
    Store_Chars();
    params_.autotype_text = "\xC3\xA9\xC3\xA8\xC3\xA7\xC3\xA0\xC3\xB9\xC2\xB0\xC2\xA7\xC2\xA3";
    params_.autotype_pos = 0;
    Stored();
    for (u16 code : {99, 47}) params_.vk_queue.push_back(code);
    Stored();
    // A French host: Shift with ) gives °, Shift with ! gives §.
    const struct {
        int32_t keycode, scancode;
        const char* text;
    } keys[] = {{')', 45, "\xC2\xB0"}, {'!', 56, "\xC2\xA7"}};
    Key(kLeftShift, kLeftShiftScan, HOST_MOD_SHIFT, true);
    for (const auto& k : keys) {
        Key(k.keycode, k.scancode, HOST_MOD_SHIFT, true);
        host_input_text(k.text);
        Key(k.keycode, k.scancode, HOST_MOD_SHIFT, false);
    }
    Key(kLeftShift, kLeftShiftScan, 0, false);
    EXPECT_EQ(Stored(), lang_ == "FR" ? "{}\\@|\xA2\xA6\xA2\xA6\xA2\xA6" : "\xA3");
}

// The keypad types f0-f9, f. and ENTER, and Ctrl+1..9 f1-f9, once each: the text SDL posts for
// the key is not typed again, and no CONTROL goes with a Ctrl+digit. The firmware gives the
// function keys' strings: the digit, the point, and RETURN for ENTER.
TEST_P(HostTyping, KeypadKeysAndCtrlDigitsTypeOnce) {
    Store_Chars();
    constexpr int32_t kKp1 = 0x40000059, kKpPoint = 0x40000063, kKpEnter = 0x40000058, kCtrl = 0x400000E0;
    constexpr int32_t kNumLock = 0x1000;
    const struct {
        int32_t keycode, scancode, mod;
        const char* text;
    } keys[] = {{kKp1, 89, kNumLock, "1"},         {kKp1 + 1, 90, kNumLock, "2"}, {kKp1 + 4, 93, kNumLock, "5"},
                {kKp1 + 4, 93, kNumLock, "5"},     {kKpPoint, 99, kNumLock, "."}, {'9', 38, HOST_MOD_CTRL, "9"},
                {'1', 30, HOST_MOD_CTRL, "1"},     {kKpEnter, 88, kNumLock, nullptr}};
    for (const auto& k : keys) {
        if (k.mod == HOST_MOD_CTRL) Key(kCtrl, 224, HOST_MOD_CTRL, true);
        Key(k.keycode, k.scancode, k.mod, true);
        if (k.text) host_input_text(k.text);
        Key(k.keycode, k.scancode, k.mod, false);
        if (k.mod == HOST_MOD_CTRL) Key(kCtrl, 224, 0, false);
        for (int f = 0; f < 3; f++) Pass();
    }
    EXPECT_EQ(Stored(), "1255.91\r");
}

// Text typed by the program while the host Shift is held (for Shift+F11, say) arrives whole:
// each typed character has the SHIFT it needs, and only that.
TEST_P(HostTyping, TextTypedWhileTheHostShiftIsHeldArrivesWhole) {
    Key(kLeftShift, kLeftShiftScan, HOST_MOD_SHIFT, true);
    host_mod_ = HOST_MOD_SHIFT;
    params_.autotype_text = "10 PRINT \"ab cd\"\n";
    params_.autotype_pos = 0;
    EXPECT_TRUE(Until_Listed("10 PRINT \"ab cd\"", 600)) << Listing() << "\n" << Screen();
    host_mod_ = 0;
    Key(kLeftShift, kLeftShiftScan, 0, false);
}

// Six lines typed at once behind a CALL to a program that reads no key for three seconds: the
// key-tap queue holds some 600 changes, none goes early, and BASIC lists every line as typed.
TEST_P(HostTyping, LinesTypedFarAheadOfABusyProgramArriveInOrder) {
    std::memcpy(out_.pCPC_MEM + 0x4000, kBusyThreeSeconds, sizeof kBusyThreeSeconds);
    std::string lines;
    for (int n = 100; n <= 150; n += 10)
        lines += std::to_string(n) + " PRINT \"Line " + std::to_string(n) + " typed while busy, in order\"\n";
    Host_Type("call &4000\n" + lines, false);
    EXPECT_GT(key_queue_pending(), 600u);
    EXPECT_TRUE(Until_Listed("150 PRINT \"Line 150 typed while busy, in order\"", 1500)) << Listing() << "\n" << Screen();
    EXPECT_EQ(Listing(), lines);
}

// xdotool key --delay 12 Caps_Lock a Caps_Lock b Caps_Lock c Caps_Lock d, all before the next
// frame: each letter gets the case the host gave it (the CPC's CAPS LOCK changes in its place).
// Then, Caps Lock on, Shift+e: the host gives e, the machine its own capital (its CAPS LOCK
// gives capitals whatever SHIFT does).
TEST_P(HostTyping, CapsLockBetweenLettersGivesEachLetterItsCase) {
    constexpr int32_t kCaps = 0x40000039, kCapsScan = 57;
    Pass();  // the reconcile's first reading: Caps Lock off
    Host_Type("10 REM ", false);
    int32_t caps = 0;
    auto toggle = [&] {
        caps ^= HOST_MOD_CAPS;
        Key(kCaps, kCapsScan, caps, true);
        Key(kCaps, kCapsScan, caps, false);
    };
    auto letter = [&](char key, int32_t scan, int32_t mod, const char* text) {
        Key(key, scan, mod | caps, true);
        host_input_text(text);
        Key(key, scan, mod | caps, false);
    };
    toggle();
    letter('a', 4, 0, "A");
    toggle();
    letter('b', 5, 0, "b");
    toggle();
    letter('c', 6, 0, "C");
    toggle();
    letter('d', 7, 0, "d");
    toggle();
    Key(kLeftShift, kLeftShiftScan, HOST_MOD_SHIFT | caps, true);
    letter('e', 8, HOST_MOD_SHIFT, "e");
    Key(kLeftShift, kLeftShiftScan, caps, false);
    toggle();
    Host_Type("\n", false);
    EXPECT_TRUE(Until_Listed("10 REM AbCdE", 600)) << Listing() << "\n" << Screen();
    EXPECT_EQ(Listing(), "10 REM AbCdE\n");
}

// Text typed by the debug server while the host's left Alt (COPY) is held arrives whole: COPY,
// with which the machine takes no character, goes up at the first typed key and stays up (each
// press of COPY would copy a character in BASIC's line editor).
TEST_P(HostTyping, TextTypedWhileTheHostAltIsHeldArrivesWhole) {
    constexpr int32_t kLeftAlt = 0x400000E2, kLeftAltScan = 226;
    Key(kLeftAlt, kLeftAltScan, 0x0100, true);
    params_.autotype_text = "10 PRINT \"copy held\"\n";
    params_.autotype_pos = 0;
    EXPECT_TRUE(Until_Listed("10 PRINT \"copy held\"", 900)) << Listing() << "\n" << Screen();
    EXPECT_FALSE(ams_copy_held());  // up until the left Alt is pressed again
    Key(kLeftAlt, kLeftAltScan, 0, false);
    for (int f = 0; f < 20; f++) Pass();
    EXPECT_EQ(Listing(), "10 PRINT \"copy held\"\n");
}

// Keys rolled as a typist rolls them, the next key down before the last is up: each character
// reaches the machine with exactly the SHIFT or CONTROL it needs, in the order typed. At 30 ms a
// stroke with nothing queued, then far ahead of the machine (behind 20 characters typed at once)
// at 5, 30 and 120 ms. On the French machine "+shift +a -shift +b" is the AZERTY host's A and b.
TEST_P(HostTyping, RolledKeysArriveAsTyped) {
    Store_Chars();
    const struct {
        const char* strokes;
        const char* typed;
    } cases[] = {
        {"+x -x +equal +1 -equal -1", "x=1"},     {"+shift +t -shift +h -t +e -h -e", "The"},
        {"+shift +9 -shift +3 -9 -3", "(3"},      {"+shift +` -shift +z -` -z", "~z"},
        {"+shift +a -shift +b -a -b", "Ab"},      {"+a +b -a -b", "ab"},
        {"+s +t -s -t", "st"},
    };
    const std::string ahead = "abcdefghijklmnopqrst";
    for (int gap : {0, 5, 30, 120}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.strokes) + (gap ? " ahead, " + std::to_string(gap) + " ms" : " idle"));
            if (gap) Host_Type(ahead, false);
            Roll(strokes(c.strokes), gap ? gap : 30);
            EXPECT_EQ(Taken(), (gap ? ahead : "") + c.typed);
        }
    }
}

// The French keyboard's @ and \\ share a key, @ with SHIFT, \\ with SHIFT and CONTROL; ? and .
// need SHIFT alone. Rolled on a French host (AltGr with à gives @, with _ gives \\; Shift with ,
// gives ?, with ; gives .), each overlapping the next: every character arrives, idle and typed
// ahead of the machine.
TEST_P(HostTyping, FrenchPairsThatShareNoModifiersArriveAsTyped) {
    if (lang_ != "FR") GTEST_SKIP() << "the French keyboard's pairs";
    Store_Chars();
    struct Stroke {
        int32_t keycode, scancode;
        bool down;
        const char* text;
    };
    constexpr int32_t kAltGr = 0x400000E6;
    const Stroke altgr{kAltGr, 230, true, nullptr}, altgr_up{kAltGr, 230, false, nullptr};
    const Stroke shift{kLeftShift, kLeftShiftScan, true, nullptr}, shift_up{kLeftShift, kLeftShiftScan, false, nullptr};
    const Stroke at{0xE0, 39, true, "@"}, at_up{0xE0, 39, false, nullptr};
    const Stroke backslash{'_', 37, true, "\\"}, backslash_up{'_', 37, false, nullptr};
    const Stroke question{',', 16, true, "?"}, question_up{',', 16, false, nullptr};
    const Stroke point{';', 54, true, "."}, point_up{';', 54, false, nullptr};
    const struct {
        std::vector<Stroke> strokes;
        const char* typed;
    } cases[] = {
        {{altgr, at, backslash, at_up, backslash_up, altgr_up}, "@\\"},
        {{altgr, backslash, altgr_up, shift, question, backslash_up, question_up, shift_up}, "\\?"},
        {{altgr, backslash, altgr_up, shift, point, backslash_up, point_up, shift_up}, "\\."},
        {{shift, question, shift_up, altgr, backslash, question_up, backslash_up, altgr_up}, "?\\"},
    };
    const std::string ahead = "abcdefghijklmnopqrst";
    for (int gap : {0, 30}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.typed) + (gap ? " ahead" : " idle"));
            if (gap) Host_Type(ahead, false);
            int passes = 0;
            for (size_t i = 0; i < c.strokes.size(); i++) {
                for (; passes < static_cast<int>(i) * 30 / 20; passes++) Pass();
                const Stroke& k = c.strokes[i];
                Key(k.keycode, k.scancode, 0, k.down);
                if (k.text) host_input_text(k.text);
            }
            EXPECT_EQ(Taken(), (gap ? ahead : "") + c.typed);
        }
    }
}

// A typist holding each key 30 ms into the next (ahead of the machine, which takes a key in
// some 60 ms) over lines of every printable character the keyboard has (the French one has no
// grave accent): every line listed exactly as typed.
TEST_P(HostTyping, ATypistRollingEveryKeyTypesEveryLineExactly) {
    std::string printable;
    for (char c = 0x20; c <= 0x7E; c++)
        if (!(c == '`' && lang_ == "FR")) printable += c;
    std::string lines;
    for (size_t i = 0; i * 24 < printable.size(); i++)
        lines += std::to_string(10 * (i + 1)) + " REM " + printable.substr(i * 24, 24) + "\n";
    Roll(rolled(lines), 30);
    const std::string last = lines.substr(lines.rfind('\n', lines.size() - 2) + 1);
    EXPECT_TRUE(Until_Listed(last.substr(0, last.size() - 1), 1500)) << Listing();
    EXPECT_EQ(Listing(), lines);
}

// Both resets end the keys still queued, host keys and typed text alike: none reaches the
// machine as it restarts, nor its new prompt.
TEST_P(HostTyping, EveryResetEndsTheKeysStillQueued) {
    for (const bool hard : {false, true}) {
        SCOPED_TRACE(hard ? "hard reset" : "soft reset");
        Host_Type("10 REM typed on the host before the reset\n", false);
        params_.autotype_text = "20 REM typed text before the reset\n";
        params_.autotype_pos = 0;
        for (int f = 0; f < 10; f++) Pass();
        ASSERT_GT(key_queue_pending(), 0u);
        cpc_reset(hard);
        EXPECT_EQ(key_queue_pending(), 0u);
        EXPECT_EQ(params_.autotype_pos, -1);
        ASSERT_TRUE(Until_Screen("Ready", 300)) << Screen();
        for (int f = 0; f < 300; f++) Pass();
        EXPECT_EQ(Listing(), "");
        EXPECT_EQ(Screen().find("REM"), std::string::npos) << Screen();
        EXPECT_EQ(Screen().find("error"), std::string::npos) << Screen();
    }
}

// Host keys pressed while typed text (--autotype, a script's, the debug server's) is typed
// follow it: the text is typed whole, then the host's line, also through a focus loss in the
// middle (the keys held back are let go after the text).
TEST_P(HostTyping, HostKeysPressedWhileTextIsTypedFollowIt) {
    params_.autotype_text = "10 REM ABCDEFGHIJKLMNOPQRSTUVWXYZ\n";
    params_.autotype_pos = 0;
    for (int f = 0; f < 30; f++) Pass();
    const std::vector<Stroke> host = rolled("20 rem host keys\n");
    Roll(std::vector<Stroke>(host.begin(), host.begin() + 12), 30);
    host_input_release_all();  // the focus lost
    Roll(std::vector<Stroke>(host.begin() + 12, host.end()), 30);
    ASSERT_GE(params_.autotype_pos, 0);  // all while the text was typed
    EXPECT_TRUE(Until_Listed("20 REM host keys", 1500)) << Listing() << "\n" << Screen();
    EXPECT_EQ(Listing(), "10 REM ABCDEFGHIJKLMNOPQRSTUVWXYZ\n20 REM host keys\n");
}

// Host keys typed while posted text is typed follow that text and go before text posted after
// they were pressed: line 40 of the host's keys is listed before the 40 posted later replaces it.
TEST_P(HostTyping, HostKeysGoBeforeTextPostedAfterThem) {
    params_.autotype_text = "10 REM posted first\n20 REM posted first\n30 REM posted first\n";
    params_.autotype_pos = 0;
    for (int f = 0; f < 30; f++) Pass();
    Roll(rolled("40 rem host keys\n"), 30);
    ASSERT_GE(params_.autotype_pos, 0);  // all while the text was typed
    params_.autotype_text += "40 REM posted later\n50 REM posted later\n";  // as /api/keytype adds it
    EXPECT_TRUE(Until_Listed("40 REM host keys", 3000)) << Listing() << "\n" << Screen();
    EXPECT_EQ(Listing().find("50 REM"), std::string::npos) << Listing();
    EXPECT_TRUE(Until_Listed("50 REM posted later", 3000)) << Listing() << "\n" << Screen();
    EXPECT_EQ(Listing(), "10 REM posted first\n20 REM posted first\n30 REM posted first\n40 REM posted later\n"
                         "50 REM posted later\n");
}

// BASIC reads the keyboard while an ASCII SAVE writes (it looks for Escape after each line, and
// drops the keys it finds): typed text behind the SAVE waits until BASIC reads a line again. Six
// SAVEs and a PRINT typed behind five lines: every SAVE on the disc, the PRINT whole.
TEST_P(HostTyping, TextTypedBehindAnAsciiSaveWaitsUntilBasicReadsALine) {
    Blank_Disc();
    std::string text = "10 REM a\n20 REM b\n30 REM c\n40 REM d\n50 REM e\nSAVE\"A1\",A\nPRINT \"ABCDEFGHIJKLMNOP\"\n";
    for (int n = 2; n <= 6; n++) text += "SAVE\"A" + std::to_string(n) + "\",A\n";
    params_.autotype_text = text;
    params_.autotype_pos = 0;
    EXPECT_TRUE(Until_Screen("\nABCDEFGHIJKLMNOP\nReady", 3000)) << Screen();
    for (int f = 0; f < 6000 && params_.autotype_pos >= 0; f++) Pass();
    params_.autotype_text = "CAT\n";
    params_.autotype_pos = 0;
    EXPECT_TRUE(Until_Screen("K free", 3000)) << Screen();
    const std::string screen = Screen();
    // The catalogue, its blanks left out: an ASCII save is listed with no type ("A1.1K").
    std::string cat = screen.substr(std::min(screen.find("Drive A:"), screen.size()));
    cat.erase(std::remove_if(cat.begin(), cat.end(), [](char ch) { return ch == ' ' || ch == '\n'; }), cat.end());
    for (int n = 1; n <= 6; n++) EXPECT_NE(cat.find("A" + std::to_string(n) + ".1K"), std::string::npos) << n << screen;
    EXPECT_EQ(screen.find("rror"), std::string::npos) << screen;
    EXPECT_EQ(Listing(), "10 REM a\n20 REM b\n30 REM c\n40 REM d\n50 REM e\n");
}

// Typed text arrives as its characters whatever the machine's CAPS LOCK and SHIFT LOCK
// (CONTROL with CAPS LOCK) say, and leaves them as it found them.
TEST_P(HostTyping, TypedTextArrivesAsItsCharactersWhateverTheLocks) {
    const u8* ram = out_.pCPC_MEM;
    auto toggle = [this](u8 lock) {
        g_typein_hooks.tap_lock(lock, true);
        g_typein_hooks.tap_lock(lock, false);
        for (int f = 0; f < 20; f++) Pass();
    };
    const struct {
        u8 locks;
        const char* line;
    } cases[] = {{FIRMWARE_CAPS_LOCK, "10 REM QqZz"},
                 {FIRMWARE_SHIFT_LOCK, "20 REM aB1!;+"},
                 {FIRMWARE_CAPS_LOCK | FIRMWARE_SHIFT_LOCK, "30 REM xY9(.,"}};
    std::string listing;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        for (u8 lock : {FIRMWARE_CAPS_LOCK, FIRMWARE_SHIFT_LOCK})
            if (c.locks & lock) toggle(lock);
        ASSERT_EQ(firmware_locks(ram), c.locks);
        params_.autotype_text = std::string(c.line) + "\n";
        params_.autotype_pos = 0;
        EXPECT_TRUE(Until_Listed(c.line, 900)) << Listing() << "\n" << Screen();
        for (int f = 0; f < 20 && params_.autotype_pos >= 0; f++) Pass();
        for (int f = 0; f < 20; f++) Pass();
        EXPECT_EQ(firmware_locks(ram), c.locks);
        listing += std::string(c.line) + "\n";
        EXPECT_EQ(Listing(), listing);
        for (u8 lock : {FIRMWARE_CAPS_LOCK, FIRMWARE_SHIFT_LOCK})
            if (c.locks & lock) toggle(lock);
        EXPECT_EQ(firmware_locks(ram), 0);
    }
}

// The keys held on the CPC, as line.bit (line 2 bit 5 is SHIFT).
std::string Held_Keys() {
    u8 m[16];
    u64 t = 0;
    Core_Key_Direct_Read(m, &t);
    std::string s;
    for (int l = 0; l < 10; l++)
        for (int b = 0; b < 8; b++)
            if (!(m[l] & (1 << b))) s += (s.empty() ? "" : " ") + std::to_string(l) + "." + std::to_string(b);
    return s;
}

// A player's keys: a host key that stands for a CPC key (a letter, the space bar, a cursor,
// Shift, left Alt as COPY) is held on the CPC for as long as the host holds it, whatever else
// goes down or up, by character (the default) and by place. O is line 4 bit 2, SHIFT 2.5, COPY
// 1.1, cursor right 0.1, left 1.0, up 0.0, the space bar 5.7. Each step: the host event, then
// the keys held six frames later (SHIFT let go waits three frames in the core, by character),
// the frames between showing those held before or those held now, nothing else.
TEST_P(HostTyping, KeysAPlayerHoldsAreHeldAsLongAsTheHostHoldsThem) {
    struct HostKeyOf {
        const char* name;
        int32_t keycode, scancode;
    };
    const HostKeyOf keys[] = {{"o", 'o', 18},          {"space", ' ', 44},          {"shift", kLeftShift, kLeftShiftScan},
                              {"alt", 0x400000E2, 226}, {"right", 0x4000004F, 79}, {"left", 0x40000050, 80},
                              {"up", 0x40000052, 82}};
    struct Step {
        const char* event;  // +key or -key
        const char* held;
        const char* by_place = nullptr;  // held by place, when it differs (the keyboard's clash)
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"o held, then Shift", {{"+o", "4.2"}, {"+shift", "2.5 4.2"}, {"-o", "2.5"}, {"-shift", ""}}},
        {"o held, Shift pressed and let go", {{"+o", "4.2"}, {"+shift", "2.5 4.2"}, {"-shift", "4.2"}, {"-o", ""}}},
        {"Shift, then o, Shift let go", {{"+shift", "2.5"}, {"+o", "2.5 4.2"}, {"-shift", "4.2"}, {"-o", ""}}},
        {"right held, Shift, right let go", {{"+right", "0.1"}, {"+shift", "0.1 2.5"}, {"-right", "2.5"}, {"-shift", ""}}},
        {"o held, then COPY", {{"+o", "4.2"}, {"+alt", "1.1 4.2"}, {"-alt", "4.2"}, {"-o", ""}}},
        // By place the matrix shows the keyboard's clash: left and COPY on line 1, up on line 0
        // in left's column, press cursor right too.
        {"left, up, space, then COPY",
         {{"+left", "1.0"}, {"+up", "0.0 1.0"}, {"+space", "0.0 1.0 5.7"}, {"+alt", "0.0 1.0 1.1 5.7", "0.0 0.1 1.0 1.1 5.7"},
          {"-space", "0.0 1.0 1.1", "0.0 0.1 1.0 1.1"}, {"-alt", "0.0 1.0"}, {"-left", "0.0"}, {"-up", ""}}},
        {"space held, Shift and COPY", {{"+space", "5.7"}, {"+shift", "2.5 5.7"}, {"+alt", "1.1 2.5 5.7"},
                                         {"-shift", "1.1 5.7"}, {"-alt", "5.7"}, {"-space", ""}}},
    };
    for (const uint8_t mapping : {uint8_t(1), uint8_t(0)}) {
        key_queue_set_host_mapping(mapping);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (mapping ? " (by character)" : " (by place)"));
            bool shift = false;
            std::string before;
            for (const Step& st : c.steps) {
                const std::string name = st.event + 1;
                const HostKeyOf* k = nullptr;
                for (const HostKeyOf& h : keys)
                    if (name == h.name) k = &h;
                ASSERT_NE(k, nullptr) << name;
                const bool down = st.event[0] == '+';
                if (k->keycode == kLeftShift) shift = down;
                host_mod_ = shift ? HOST_MOD_SHIFT : 0;
                Key(k->keycode, k->scancode, host_mod_, down);
                if (down && k->keycode < 0x40000000) {
                    const char text[2] = {shift && k->keycode == 'o' ? 'O' : static_cast<char>(k->keycode), 0};
                    host_input_text(text);
                }
                // Frame by frame the matrix goes from the keys held before to those held now,
                // and through nothing else (no key held let go for a frame).
                const std::string want = mapping == 0 && st.by_place ? st.by_place : st.held;
                for (int f = 0; f < 6; f++) {
                    Pass();
                    const std::string now = Held_Keys();
                    EXPECT_TRUE(now == before || now == want) << st.event << " frame " << f << ": " << now;
                }
                EXPECT_EQ(Held_Keys(), want) << st.event;
                before = want;
            }
        }
    }
    key_queue_set_host_mapping(1);
    host_mod_ = 0;
    // Every kind written for a key held is the registered one again.
    for (uint16_t e : {40, 117}) EXPECT_EQ(Map_Key[e].Modifier, 0) << e;
}

// Runs `frames` passes, each new state of the matrix appended to `seen` (once, however many
// frames it lasts).
void Log_Matrix(std::vector<std::string>& seen, const std::function<void()>& pass, int frames) {
    for (int f = 0; f < frames; f++) {
        pass();
        const std::string now = Held_Keys();
        if (seen.empty() || now != seen.back()) seen.push_back(now);
    }
}

// A letter rolled into the Shift of the next character, its press still waiting in the queue
// behind the release before it (host q down, q up, z down, Shift down, all before the next
// frame): the letter reaches the matrix and is read by the firmware a frame before SHIFT joins
// it, so it stays small. Q is 8.3 and Z 8.7 on the English keyboard, 8.5 and 7.3 on the French
// one, SHIFT 2.5.
TEST_P(HostTyping, ALetterRolledIntoAShiftKeepsItsCase) {
    Store_Chars();
    const bool fr = lang_ == "FR";
    const std::string q = fr ? "8.5" : "8.3", z = fr ? "7.3" : "8.7";
    Key('q', 20, 0, true);
    host_input_text("q");
    Key('q', 20, 0, false);
    Key('z', 29, 0, true);
    host_input_text("z");
    host_mod_ = HOST_MOD_SHIFT;
    Key(kLeftShift, kLeftShiftScan, host_mod_, true);
    std::vector<std::string> seen{Held_Keys()};
    Log_Matrix(seen, [this] { Pass(); }, 12);
    EXPECT_EQ(seen, (std::vector<std::string>{"", q, "", z, "2.5 " + z}));
    Key('z', 29, host_mod_, false);
    host_mod_ = 0;
    Key(kLeftShift, kLeftShiftScan, host_mod_, false);
    EXPECT_EQ(Taken(), "qz");
}

// Keys rolled by a typist (each key down before the last is up, Shift down while the letter
// before it is) over text posted a moment before: every host key waits behind the text, then
// goes into the queue at once. Each byte reaches the firmware as typed, small letters small.
TEST_P(HostTyping, KeysRolledBehindPostedTextArriveByteForByte) {
    Store_Chars();
    const std::string posted = "posted a moment before the host's keys, which wait for it; typed first, whole. ";
    const std::string typed = "200 REM \"a\"b\"c#d!e$f%g&h(i)j a$=\"x@y#z\"";
    params_.autotype_text = posted;  // as /api/keytype types it
    params_.autotype_pos = 0;
    Pass();
    Roll(rolled(typed), 30);
    ASSERT_GE(params_.autotype_pos, 0);  // all while the text was typed
    EXPECT_EQ(Taken(), posted + typed);
}

// The host's Shift held alone is SHIFT, and stays SHIFT while a character typed with it needs
// SHIFT on the machine's keyboard too (Shift with = gives +, an upper legend on both
// keyboards): the matrix goes from SHIFT to SHIFT with +'s key and back, never without SHIFT.
// A character that needs no SHIFT (Shift with ; gives :, : is no upper legend) still lets it go
// for its time. + is 3.4 on the English keyboard, 3.6 on the French one; : 3.5 and 3.7.
TEST_P(HostTyping, HostShiftStaysDownThroughACharacterThatNeedsIt) {
    Store_Chars();
    const bool fr = lang_ == "FR";
    host_mod_ = HOST_MOD_SHIFT;
    Key(kLeftShift, kLeftShiftScan, host_mod_, true);
    for (int f = 0; f < 5; f++) Pass();
    ASSERT_EQ(Held_Keys(), "2.5");
    const struct {
        int32_t keycode, scancode;
        const char* text;
        std::vector<std::string> states;
    } cases[] = {
        {'=', 46, "+", {"2.5", fr ? "2.5 3.6" : "2.5 3.4", "2.5"}},
        {';', 51, ":", {"2.5", "", fr ? "3.7" : "3.5", "", "2.5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> seen{Held_Keys()};
        Key(c.keycode, c.scancode, host_mod_, true);
        host_input_text(c.text);
        Log_Matrix(seen, [this] { Pass(); }, 6);
        Key(c.keycode, c.scancode, host_mod_, false);
        Log_Matrix(seen, [this] { Pass(); }, 10);
        EXPECT_EQ(seen, c.states);
        EXPECT_EQ(Taken(), c.text);
    }
    host_mod_ = 0;
    Key(kLeftShift, kLeftShiftScan, host_mod_, false);
    for (int f = 0; f < 10; f++) Pass();
    EXPECT_EQ(Held_Keys(), "");
}

INSTANTIATE_TEST_SUITE_P(Cpc6128, HostTyping, ::testing::Values("EN", "FR"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
