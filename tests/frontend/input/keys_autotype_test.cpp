// Typed text from the command line through the character layer into the real 6128 firmware:
// BASIC sees the characters and runs the line.
#include <gtest/gtest.h>

#include <string>

#include "app/quorvale_program.h"
#include "config/run_params.h"
#include "helpers/frontend_machine.h"
#include "helpers/frontend_test_util.h"
#include "input/typein.h"

namespace {

// The type-in text steps once a frame, before the frame runs, as in the main loop.
class Autotype6128 : public FrontendMachine {
protected:
    void SetUp() override {
        FrontendMachine::SetUp();
        if (IsSkipped()) return;
        saved_hooks_ = g_typein_hooks;
        g_typein_hooks.utf8_decode = ams_utf8_decode;
        g_typein_hooks.needs_shift = ams_char_needs_shift;
        g_typein_hooks.type_codepoint = ams_type_codepoint;
        typein_ = &params_;
    }
    void TearDown() override {
        if (!os_.empty()) g_typein_hooks = saved_hooks_;
        FrontendMachine::TearDown();
    }

    EmuAppParams params_;
    TypeInHooks saved_hooks_;
};

TEST_F(Autotype6128, CommandLineTextIsTypedAndRun) {
    ProgramOptions opt;
    const char* argv[] = {"quorvale-lite", "--autotype", "PRINT \"Hello, World!\" : PRINT 6*7\\n"};
    ASSERT_EQ(parse_args(3, argv, params_, opt, nullptr), PARSE_RUN);
    ASSERT_EQ(params_.autotype_text, "PRINT \"Hello, World!\" : PRINT 6*7\n");
    ASSERT_TRUE(Run_Until("Ready", 150)) << Screen();
    // 150 frames of start delay, then 4 or 5 frames a character.
    ASSERT_TRUE(Run_Until("\n 42\nReady\n", 150 + 5 * 40 + 100)) << Screen();
    const std::string s = Screen();
    EXPECT_NE(s.find("PRINT \"Hello, World!\" : PRINT 6*7\nHello, World!\n 42\nReady\n"), std::string::npos) << s;
    EXPECT_EQ(params_.autotype_pos, -1);
}

// A text file with one byte that is not UTF-8 (é in Latin-1): that byte alone is taken (as é,
// which the English keyboard has not: dropped), and the lines after it arrive whole.
TEST_F(Autotype6128, AByteThatIsNotUtf8TakesNothingAfterIt) {
    fe_test::TempDir tmp;
    fe_test::write_file(tmp.file("f.txt"), "PRINT 1 \xe9\nPRINT 2\nPRINT 3\n");
    ProgramOptions opt;
    const std::string path = tmp.file("f.txt");
    const char* argv[] = {"quorvale-lite", "--autotype-file", path.c_str()};
    ASSERT_EQ(parse_args(3, argv, params_, opt, nullptr), PARSE_RUN);
    ASSERT_TRUE(Run_Until("Ready", 150)) << Screen();
    ASSERT_TRUE(Run_Until("\nPRINT 3\n 3\nReady\n", 150 + 5 * 40 + 100)) << Screen();
    const std::string s = Screen();
    EXPECT_NE(s.find("PRINT 1\n 1\nReady\nPRINT 2\n 2\nReady\nPRINT 3\n 3\n"), std::string::npos) << s;
}

// Letters that move between keyboards, shifted and unshifted signs, RETURN from a line feed.
TEST_F(Autotype6128, SignsAndLettersOfTheEnglishKeyboard) {
    params_.autotype_text = "PRINT \"azqwmAZQWM[]@#<>?/;:=+*_|\"\n";
    params_.autotype_pos = 0;
    params_.autotype_delay = 150;
    ASSERT_TRUE(Run_Until("*_|\nReady\n", 150 + 5 * 40 + 100)) << Screen();
    EXPECT_NE(Screen().find("\nazqwmAZQWM[]@#<>?/;:=+*_|\n"), std::string::npos) << Screen();
}

}  // namespace
