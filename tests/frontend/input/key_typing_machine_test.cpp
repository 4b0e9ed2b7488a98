// Text typed faster than the machine scans its keyboard, into the real 6128 firmware (English
// and French): host key events through the keyboard adapter, the character layer and the
// key-tap queue with no frame between them, and typed text (--autotype, key_output,
// /api/keytype) through the same queue. Every character must reach BASIC, in order, also
// while the disc works or a program reads no key; read back from the BASIC program in RAM.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "basic/basic_lister.h"
#include "config/run_params.h"
#include "helpers/frontend_machine.h"
#include "input/typein.h"

namespace {

constexpr int32_t kLeftShift = 0x400000E1, kLeftShiftScan = 225;
constexpr int32_t kReturn = 0x0D, kReturnScan = 40;

// A US host keyboard: the key (keycode and scancode) that types an ASCII character, and
// whether Shift is held for it.
struct HostKey {
    int32_t keycode, scancode;
    bool shift;
};
HostKey us_key(char c) {
    static const char kShifted[] = "!@#$%^&*()_+{}|:\"<>?~";
    static const char kBase[] = "1234567890-=[]\\;',./`";
    if (c >= 'A' && c <= 'Z') return {c - 'A' + 'a', c - 'A' + 'a', true};
    if (const char* p = std::strchr(kShifted, c)) {
        const char base = kBase[p - kShifted];
        return {base, base, true};
    }
    return {c, c, false};
}

class HostTyping : public FrontendMachine, public ::testing::WithParamInterface<const char*> {
protected:
    HostTyping() { lang_ = GetParam(); }
    void SetUp() override {
        FrontendMachine::SetUp();
        if (IsSkipped()) return;
        host_input_init(rom_lang_from_string(lang_.c_str()));
        saved_hooks_ = g_typein_hooks;
        host_input_bind_typein(&params_, &ram_);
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

    // The host's events for a text, all at once, 1 ms apart. paired: a key typed again at once
    // comes as X11 gives it to SDL when the press follows the release within 2 ms: its key-up
    // is dropped and the second key-down is a repeat of the first.
    void Host_Type(const std::string& text, bool paired) {
        bool shift = false;
        for (size_t i = 0; i < text.size(); i++) {
            const char c = text[i];
            if (c == '\n') {
                Shift(shift, false);
                host_input_key(kReturn, kReturnScan, 0, true, time_++);
                host_input_key(kReturn, kReturnScan, 0, false, time_++);
                continue;
            }
            const HostKey k = us_key(c);
            Shift(shift, k.shift);
            const int32_t mod = k.shift ? HOST_MOD_SHIFT : 0;
            host_input_key(k.keycode, k.scancode, mod, true, time_++);
            const char utf8[2] = {c, 0};
            host_input_text(utf8);
            const bool again = i + 1 < text.size() && text[i + 1] != '\n' &&
                               us_key(text[i + 1]).scancode == k.scancode && us_key(text[i + 1]).shift == k.shift;
            if (!(paired && again)) host_input_key(k.keycode, k.scancode, mod, false, time_++);
        }
        Shift(shift, false);
    }
    void Shift(bool& held, bool want) {
        if (held == want) return;
        host_input_key(kLeftShift, kLeftShiftScan, want ? HOST_MOD_SHIFT : 0, want, time_++);
        held = want;
    }

    // The main loop's pass: the adapter's reconcile (with the host modifiers held), the debug
    // server's keys, then the frame.
    bool Pass() {
        host_input_reconcile(host_mod_);
        vk_key_tick(params_);
        time_ += 20;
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

    uint32_t time_ = 1000;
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
    for (int f = 0; f < 100 && key_queue_pending() > 0; f++) Pass();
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
    host_input_key(kLeftShift, kLeftShiftScan, HOST_MOD_SHIFT, true, time_++);
    for (const auto& k : keys) {
        host_input_key(k.keycode, k.scancode, HOST_MOD_SHIFT, true, time_++);
        host_input_text(k.text);
        host_input_key(k.keycode, k.scancode, HOST_MOD_SHIFT, false, time_++);
    }
    host_input_key(kLeftShift, kLeftShiftScan, 0, false, time_++);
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
        if (k.mod == HOST_MOD_CTRL) host_input_key(kCtrl, 224, HOST_MOD_CTRL, true, time_++);
        host_input_key(k.keycode, k.scancode, k.mod, true, time_++);
        if (k.text) host_input_text(k.text);
        host_input_key(k.keycode, k.scancode, k.mod, false, time_++);
        if (k.mod == HOST_MOD_CTRL) host_input_key(kCtrl, 224, 0, false, time_++);
        for (int f = 0; f < 3; f++) Pass();
    }
    EXPECT_EQ(Stored(), "1255.91\r");
}

// Text typed by the program while the host Shift is held (for Shift+F11, say) arrives whole:
// each typed character has the SHIFT it needs, and only that.
TEST_P(HostTyping, TextTypedWhileTheHostShiftIsHeldArrivesWhole) {
    host_input_key(kLeftShift, kLeftShiftScan, HOST_MOD_SHIFT, true, time_++);
    host_mod_ = HOST_MOD_SHIFT;
    params_.autotype_text = "10 PRINT \"ab cd\"\n";
    params_.autotype_pos = 0;
    EXPECT_TRUE(Until_Listed("10 PRINT \"ab cd\"", 600)) << Listing() << "\n" << Screen();
    host_mod_ = 0;
    host_input_key(kLeftShift, kLeftShiftScan, 0, false, time_++);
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
        host_input_key(kCaps, kCapsScan, caps, true, time_++);
        host_input_key(kCaps, kCapsScan, caps, false, time_++);
    };
    auto letter = [&](char key, int32_t scan, int32_t mod, const char* text) {
        host_input_key(key, scan, mod | caps, true, time_++);
        host_input_text(text);
        host_input_key(key, scan, mod | caps, false, time_++);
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
    host_input_key(kLeftShift, kLeftShiftScan, HOST_MOD_SHIFT | caps, true, time_++);
    letter('e', 8, HOST_MOD_SHIFT, "e");
    host_input_key(kLeftShift, kLeftShiftScan, caps, false, time_++);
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
    host_input_key(kLeftAlt, kLeftAltScan, 0x0100, true, time_++);
    params_.autotype_text = "10 PRINT \"copy held\"\n";
    params_.autotype_pos = 0;
    EXPECT_TRUE(Until_Listed("10 PRINT \"copy held\"", 900)) << Listing() << "\n" << Screen();
    EXPECT_FALSE(ams_copy_held());  // up until the left Alt is pressed again
    host_input_key(kLeftAlt, kLeftAltScan, 0, false, time_++);
    for (int f = 0; f < 20; f++) Pass();
    EXPECT_EQ(Listing(), "10 PRINT \"copy held\"\n");
}

INSTANTIATE_TEST_SUITE_P(Cpc6128, HostTyping, ::testing::Values("EN", "FR"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
