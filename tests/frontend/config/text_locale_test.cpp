// The character-type locale the program runs in: UTF-8 whatever the environment names, with
// numbers still in the "C" form; titles cleaned of bytes that are no UTF-8, and their Latin-1
// form for the readers of X11's WM_NAME.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cwchar>
#include <string>

#include "config/text_locale.h"
#include "helpers/frontend_test_util.h"

namespace {

using fe_test::EnvVar;

class TextLocale : public ::testing::Test {
protected:
    void TearDown() override { std::setlocale(LC_CTYPE, "C"); }
};

// Em dash and horizontal ellipsis, as the C library writes them from wide characters.
std::string Wide_Dash_Ellipsis() {
    char buf[32] = {};
    std::snprintf(buf, sizeof buf, "%ls", L"\u2014\u2026");
    return buf;
}

TEST_F(TextLocale, Utf8WhateverTheEnvironmentNames) {
    // In the "C" locale the wide characters cannot be written at all.
    std::setlocale(LC_CTYPE, "C");
    EXPECT_NE(Wide_Dash_Ellipsis(), "\xE2\x80\x94\xE2\x80\xA6");
    for (const char* lang : {"C", "POSIX", "C.UTF-8", "xx_YY.NOSUCH", ""}) {
        EnvVar all("LC_ALL", nullptr), ctype("LC_CTYPE", nullptr), l("LANG", lang);
        std::setlocale(LC_CTYPE, "C");
        ASSERT_NE(use_utf8_text_locale(), nullptr) << "LANG=" << lang;
        EXPECT_TRUE(text_locale_is_utf8()) << "LANG=" << lang;
        EXPECT_EQ(Wide_Dash_Ellipsis(), "\xE2\x80\x94\xE2\x80\xA6") << "LANG=" << lang;
    }
}

TEST_F(TextLocale, NumbersKeepTheirForm) {
    EnvVar all("LC_ALL", "C.UTF-8");
    ASSERT_NE(use_utf8_text_locale(), nullptr);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.1f", 1.5);
    EXPECT_STREQ(buf, "1.5");
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
}

TEST(TextRepair, BytesThatAreNoUtf8BecomeTheReplacementCharacter) {
    const std::string R = "\xEF\xBF\xBD";
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"CPC 6128 | CRTC 1", "CPC 6128 | CRTC 1"},
        {"Turbo mode \xE2\x80\x94 F9 to stop", "Turbo mode \xE2\x80\x94 F9 to stop"},
        {"caf\xC3\xA9.cdt", "caf\xC3\xA9.cdt"},                 // é in UTF-8
        {"caf\xE9.cdt", "caf" + R + ".cdt"},                     // é in Latin-1
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},                // four bytes, U+1F600
        {"end\xE2\x80", "end" + R + R},                          // cut short
        {"\xC0\x80", R + R},                                     // overlong NUL
        {"\xE0\x80\xAF", R + R + R},                             // overlong slash
        {"\xED\xA0\x80", R + R + R},                             // a surrogate
        {"\xF4\x90\x80\x80", R + R + R + R},                     // above U+10FFFF
        {"\x80x", R + "x"},                                      // a lone continuation byte
    };
    for (const Case& c : cases) EXPECT_EQ(utf8_repaired(c.in), c.out) << c.in;
}

TEST(TextRepair, Latin1FormOfATitle) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"CPC 6128 | CRTC 1", "CPC 6128 | CRTC 1"},
        {"BASIC injected \xE2\x80\x94 running\xE2\x80\xA6", "BASIC injected - running..."},
        {"R\xC3\xA9initialisation compl\xC3\xA8te", "R\xE9initialisation compl\xE8te"},
        {"Volume\xC2\xA0: 50%", "Volume\xA0: 50%"},
        {"\xE2\x80\x9C" "A\xE2\x80\x9D \xE2\x80\x98" "b\xE2\x80\x99 \xE2\x80\x93", "\"A\" 'b' -"},
        {"\xE2\x86\x92 \xF0\x9F\x98\x80 \xE9", "? ? ?"},   // an arrow, an emoji, a Latin-1 byte
        {"tab\there\xC2\x85", "tab?here?"},                   // control characters
    };
    for (const Case& c : cases) EXPECT_EQ(latin1_transliterated(c.in), c.out) << c.in;
}

// The letters of a font of printable ASCII only (the start-failure screen).
TEST(TextRepair, AsciiFormForTheWindowsFont) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"Quorvale-Lite ne peut pas d\xC3\xA9marrer", "Quorvale-Lite ne peut pas demarrer"},
        {"ROM introuvable\xC2\xA0: /r\xC3\xA9p/OS.rom", "ROM introuvable : /rep/OS.rom"},
        {"Gr\xC3\xB6\xC3\x9F" "e ung\xC3\xBCltig \xC3\x89\xC3\x87\xC3\x91\xC3\x86\xC3\xA6", "Grosse ungultig ECNAEae"},
        {"\xC3\x97 \xC2\xA9 \xE2\x86\x92 \xE9", "? ? ? ?"},  // signs, an arrow, a byte that is no UTF-8
    };
    for (const Case& c : cases) EXPECT_EQ(ascii_folded(c.in), c.out) << c.in;
}

}  // namespace
