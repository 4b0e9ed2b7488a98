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

// The one decoder: well-formed sequences of 1 to 4 bytes only; every other byte is no
// character there, and never takes the bytes after it along. Typed text takes such a byte alone,
// as Latin-1.
TEST(Utf8Decode, WellFormedSequencesOnly) {
    struct Case {
        const char* name;
        std::string bytes;
        size_t pos;
        size_t length;  // 0: not a sequence
        uint32_t cp;    // the code point, or the Latin-1 byte typed text takes
    };
    const Case cases[] = {
        {"ASCII", "A", 0, 1, 'A'},
        {"2 bytes", "\xC3\xA9", 0, 2, 0xE9},
        {"3 bytes, inside a text", "x\xE2\x82\xACy", 1, 3, 0x20AC},
        {"4 bytes", "\xF0\x9F\x98\x80", 0, 4, 0x1F600},
        {"highest", "\xF4\x8F\xBF\xBF", 0, 4, 0x10FFFF},
        {"Latin-1 byte, ASCII and RETURN after it", "\xE9\nPRINT", 0, 0, 0xE9},
        {"Latin-1 byte before a continuation-like byte", "\xE9\xA9" "A", 0, 0, 0xE9},
        {"lone continuation byte", "\x80x", 0, 0, 0x80},
        {"cut at the end", "\xE2\x82", 0, 0, 0xE2},
        {"cut by ASCII", "\xF0\x9F\x98" "A", 0, 0, 0xF0},
        {"overlong NUL", "\xC0\x80", 0, 0, 0xC0},
        {"overlong slash", "\xE0\x80\xAF", 0, 0, 0xE0},
        {"overlong 4 bytes", "\xF0\x82\x82\xAC", 0, 0, 0xF0},
        {"surrogate", "\xED\xA0\x80", 0, 0, 0xED},
        {"above U+10FFFF", "\xF4\x90\x80\x80", 0, 0, 0xF4},
        {"F8 lead", "\xF8\x88\x80\x80\x80", 0, 0, 0xF8},
    };
    for (const Case& c : cases) {
        uint32_t cp = 0xDEAD;
        EXPECT_EQ(utf8_decode(c.bytes.data(), c.bytes.size(), c.pos, &cp), c.length) << c.name;
        EXPECT_EQ(cp, c.length ? c.cp : 0xDEADu) << c.name;
        EXPECT_EQ(utf8_length(c.bytes, c.pos), c.length) << c.name;
        size_t used = 0;
        EXPECT_EQ(utf8_or_latin1(c.bytes.data(), c.bytes.size(), c.pos, &used), c.cp) << c.name;
        EXPECT_EQ(used, c.length ? c.length : 1u) << c.name;
    }
    // At or past the end: nothing, one byte used.
    size_t used = 0;
    EXPECT_EQ(utf8_decode("ab", 2, 2, nullptr), 0u);
    EXPECT_EQ(utf8_or_latin1("ab", 2, 2, &used), 0u);
    EXPECT_EQ(used, 1u);
    // A text decoded from its start: the stray byte alone goes, the rest is whole.
    const std::string text = "PRINT 1 \xE9\nPRINT 2\n";
    std::u32string decoded;
    for (size_t i = 0; i < text.size(); i += used) decoded += utf8_or_latin1(text.data(), text.size(), i, &used);
    EXPECT_EQ(decoded, U"PRINT 1 \u00E9\nPRINT 2\n");
}

TEST(Utf8Decode, EncoderRoundTrip) {
    for (uint32_t cp : {0x41u, 0xE9u, 0x7FFu, 0x800u, 0x20ACu, 0xE092u, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
        std::string s;
        utf8_append(s, cp);
        uint32_t back = 0;
        EXPECT_EQ(utf8_decode(s.data(), s.size(), 0, &back), s.size()) << std::hex << cp;
        EXPECT_EQ(back, cp);
    }
    for (uint32_t bad : {0xD800u, 0xDFFFu, 0x110000u}) {
        std::string s;
        utf8_append(s, bad);
        EXPECT_EQ(s, "\xEF\xBF\xBD") << std::hex << bad;
    }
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
