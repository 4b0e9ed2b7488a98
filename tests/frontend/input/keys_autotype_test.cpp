// Typed text from the command line through the character layer into the real 6128 firmware:
// BASIC sees the characters and runs the line.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Core_Quorvale_DLL.h"
#include "app/quorvale_program.h"
#include "config/quorvale_helpers.h"
#include "helpers/cpc6128_machine.h"
#include "helpers/cpc_screen_text.h"
#include "input/ams_char_layer.h"
#include "input/host_input.h"
#include "input/key_tap_queue.h"
#include "machine/Core_Globals.h"

namespace {

class Autotype6128 : public ::testing::Test {
protected:
    void SetUp() override {
        os_ = cpc6128::Read_Rom("OS_6128_EN.rom");
        basic_ = cpc6128::Read_Rom("BASIC_6128_EN.rom");
        amsdos_ = cpc6128::Read_Rom("AMSDOS.rom");
        if (os_.empty() || basic_.empty() || amsdos_.empty())
            GTEST_SKIP() << "6128 ROMs not found in " << QV_TESTDATA_DIR << "/roms";
        saved_hooks_ = g_typein_hooks;
        g_typein_hooks.utf8_decode = ams_utf8_decode;
        g_typein_hooks.needs_shift = ams_char_needs_shift;
        g_typein_hooks.type_codepoint = ams_type_codepoint;
    }
    void TearDown() override {
        if (os_.empty()) return;
        ams_release_all();
        key_queue_reset();
        g_typein_hooks = saved_hooks_;
        const u8 none[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                             0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        Core_Key_Direct_Write(none);
    }

    // The machine as quorvale-lite sets it up for a ROM language: character mapping on the
    // keyboard of that language, the input layer built before the reset.
    void Start(const char* lang) {
        CORE_PARAM_IN in;
        std::memset(&in, 0, sizeof in);
        init_Data_Core_Params(&in, false, 0, 2, 0);
        in.MODELE_CPC_PAYS = cpc_country_from_rom_lang(lang);
        std::memset(&out_, 0, sizeof out_);
        Core_Initialize_Emulator(&in, &out_);
        Core_Load_ROM(os_.data(), basic_.data());
        Core_Load_EXT_ROM(amsdos_.data(), 7);
        ams_keymap_init(rom_lang_from_string(lang));
        Core_Hard_Reset();
    }

    bool Run_Frame() {
        autotype_tick(params_);
        key_queue_drain();   // the key writes reach the core once a frame, before it runs
        bool done = false;
        u16 code = 0;
        for (u32 i = 0; i < 16u * 19968u * 3u; i++) {
            u8 frame = 0;
            Core_Execute_Emulation(&done, &frame, &code);
            // The flag stays up for one tick: the keyboard is rebuilt on the next one.
            if (frame) return true;
        }
        return false;
    }

    std::string Screen() const { return cpc_text::screen_text(out_.pCPC_MEM, os_.data()); }

    bool Run_Until(const std::string& text, int frames) {
        for (int f = 0; f < frames; f++) {
            if (!Run_Frame()) return false;
            if (Screen().find(text) != std::string::npos) return true;
        }
        return false;
    }

    std::vector<u8> os_, basic_, amsdos_;
    CORE_PARAM_OUT out_;
    EmuAppParams params_;
    TypeInHooks saved_hooks_;
};

TEST_F(Autotype6128, CommandLineTextIsTypedAndRun) {
    ProgramOptions opt;
    const char* argv[] = {"quorvale-lite", "--autotype", "PRINT \"Hello, World!\" : PRINT 6*7\\n"};
    ASSERT_EQ(parse_args(3, argv, params_, opt, nullptr), PARSE_RUN);
    ASSERT_EQ(params_.autotype_text, "PRINT \"Hello, World!\" : PRINT 6*7\n");
    Start("EN");
    ASSERT_TRUE(Run_Until("Ready", 150)) << Screen();
    // 150 frames of start delay, then 4 or 5 frames a character.
    ASSERT_TRUE(Run_Until("\n 42\nReady\n", 150 + 5 * 40 + 100)) << Screen();
    const std::string s = Screen();
    EXPECT_NE(s.find("PRINT \"Hello, World!\" : PRINT 6*7\nHello, World!\n 42\nReady\n"), std::string::npos) << s;
    EXPECT_EQ(params_.autotype_pos, -1);
}

// Letters that move between keyboards, shifted and unshifted signs, RETURN from a line feed.
TEST_F(Autotype6128, SignsAndLettersOfTheEnglishKeyboard) {
    params_.autotype_text = "PRINT \"azqwmAZQWM[]@#<>?/;:=+*_|\"\n";
    params_.autotype_pos = 0;
    params_.autotype_delay = 150;
    Start("EN");
    ASSERT_TRUE(Run_Until("*_|\nReady\n", 150 + 5 * 40 + 100)) << Screen();
    EXPECT_NE(Screen().find("\nazqwmAZQWM[]@#<>?/;:=+*_|\n"), std::string::npos) << Screen();
}

}  // namespace
