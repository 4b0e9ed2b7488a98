// BASIC text to the tokenized program image: lines to token bytes as the BASIC 1.1 ROM stores
// them, whole programs, reals, and text that does not fit.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "basic/basic_tokenizer.h"
#include "helpers/basic_test_util.h"

using basic_test::hex_bytes;
using basic_test::hex_text;
using basic_test::LogCapture;

namespace {

struct LineCase {
    const char* text;
    const char* tokens;
};

TEST(BasicTokenizer, LinesAsBasicStoresThem) {
    const LineCase cases[] = {
        {"PRINT \"HI\"", "BF 20 22 48 49 22"},
        // Integers: line references after GOTO, then each constant size; above 32767 a real.
        {"GOTO 100", "A0 20 1E 64 00"},
        {"A=100", "0D 00 00 C1 EF 19 64"},
        {"A=1000", "0D 00 00 C1 EF 1A E8 03"},
        {"a=9:a=32767:a=32768", "0D 00 00 E1 EF 17 01 0D 00 00 E1 EF 1A FF 7F 01 0D 00 00 E1 EF 1F 00 00 00 00 90"},
        {"A=70000", "0D 00 00 C1 EF 1F 00 00 B8 08 91"},
        {"GO TO 100", "A0 20 1E 64 00"},
        {"GO   SUB 100", "9F 20 1E 64 00"},
        {"ON X GOTO 10,20,30", "B2 20 0D 00 00 D8 20 A0 20 1E 0A 00 2C 1E 14 00 2C 1E 1E 00"},
        {"LIST 10-20", "A7 20 1E 0A 00 F5 1E 14 00"},
        {"DELETE -50", "92 20 F5 1E 32 00"},
        {"IF A THEN 100 ELSE 200", "A1 20 0D 00 00 C1 20 EB 20 1E 64 00 20 01 97 20 1E C8 00"},
        {"IF A THEN PRINT 100", "A1 20 0D 00 00 C1 20 EB 20 BF 20 19 64"},
        // Line references last until a word, a name or ':' (operators, blanks and numbers keep them).
        {"GOTO 10+5:RUN 10 20:GOTO a+10",
         "A0 20 1E 0A 00 F4 1E 05 00 01 CA 20 1E 0A 00 20 1E 14 00 01 A0 20 0D 00 00 E1 F4 19 0A"},
        {"IF ERL=100 THEN RESUME NEXT", "A1 20 E3 EF 1E 64 00 20 EB 20 C8 20 B0"},
        {"ERL AND 10:ERL+ABS(10)", "E3 20 FA 20 19 0A 01 E3 F4 FF 00 28 19 0A 29"},
        {"AUTO 10,5:RENUM 100,10,10", "81 20 1E 0A 00 2C 1E 05 00 01 C6 20 1E 64 00 2C 1E 0A 00 2C 1E 0A 00"},
        {"ON SQ(1) GOSUB 100", "B5 28 0F 29 20 9F 20 1E 64 00"},
        {"GOTO 0:GOTO 70000", "A0 20 30 01 A0 20 37 30 30 30 30"},
        {"GOTO 1E3", "A0 20 1E 01 00 0D 00 00 45 B3"},  // no exponent in a line number
        // Statements, strings, DATA, REM and the apostrophe (stored after a separator).
        {"A=1:B=2", "0D 00 00 C1 EF 0F 01 0D 00 00 C2 EF 10"},
        {"PRINT \"A:B\"", "BF 20 22 41 3A 42 22"},
        {"DATA 1,\"a:b\",abc,  x y :PRINT 5",
         "8C 20 31 2C 22 61 3A 62 22 2C 61 62 63 2C 20 20 78 20 79 20 01 BF 20 13"},
        {"REM GOTO 10 :print", "C5 20 47 4F 54 4F 20 31 30 20 3A 70 72 69 6E 74"},
        {"' \"quote\" goto", "01 C0 20 22 71 75 6F 74 65 22 20 67 6F 74 6F"},
        {"PRINT 1 'hi", "BF 20 0F 20 01 C0 68 69"},
        {"DEFINT a-z", "8E 20 61 2D 7A"},
        {"DEFINT a PRINT 5:PRINT 1", "8E 20 61 20 50 52 49 4E 54 20 35 01 BF 20 0F"},
        // Words: a keyword followed by a name character is a name; names keep their case.
        {"PRINTX", "0D 00 00 50 52 49 4E 54 D8"},
        {"FORI=1TO10", "0D 00 00 46 4F 52 C9 EF 0F 0D 00 00 54 4F 31 B0"},
        {"x%=1", "02 00 00 F8 EF 0F"},
        {"a$", "03 00 00 E1"},
        {"a.b=1:a_b=2", "0D 00 00 61 2E E2 EF 0F 01 0D 00 00 E1 5F 0D 00 00 E2 EF 10"},
        {"a=ink$:fnord=1", "0D 00 00 E1 EF A2 24 01 E4 0D 00 00 6F 72 E4 EF 0F"},
        {"DEF FNa(x)=x*2", "8D 20 E4 0D 00 00 E1 28 0D 00 00 F8 29 EF 0D 00 00 F8 F6 10"},
        {"PRINT FNPRINT", "BF 20 E4 BF"},
        {"ON BREAKX:ON ERROR GOTO0", "0D 00 00 4F CE 20 0D 00 00 42 52 45 41 4B D8 01 B4"},
        {"PRINT a=>b,a><b,a=<b,a\\b",
         "BF 20 0D 00 00 E1 F0 0D 00 00 E2 2C 0D 00 00 E1 EE F1 0D 00 00 E2 2C 0D 00 00 E1 F3 0D 00 00 E2 2C "
         "0D 00 00 E1 F9 0D 00 00 E2"},
        // RSX names: upper case, letters, digits and '.'; a bar with no name.
        {"|DIR", "7C 00 44 49 D2"},
        {"| era", "7C 80 20 0D 00 00 65 72 E1"},
        {"|a.b:|x_y", "7C 00 41 2E C2 01 7C 00 D8 5F 0D 00 00 F9"},
        // Numbers.
        {"?", "BF"},
        {"?&FF", "BF 1C FF 00"},
        {"PRINT &x101", "BF 20 1B 05 00"},
        {"PRINT &h1F,&h,&x2", "BF 20 1C 1F 00 2C 26 68 2C 26 78 10"},
        {"PRINT &Gx", "BF 20 26 0D 00 00 47 F8"},
        {"PRINT a & 10", "BF 20 0D 00 00 E1 20 1C 10 00"},
        {"a=.5", "0D 00 00 E1 EF 1F 00 00 00 00 80"},
        {"a=1.5:b=1E3", "0D 00 00 E1 EF 1F 00 00 00 40 81 01 0D 00 00 E2 EF 1F 00 00 00 7A 8A"},
        {"a=0.1", "0D 00 00 E1 EF 1F CD CC CC 4C 7D"},
        {"c=1e:d=1.2.3", "0D 00 00 E3 EF 0F 0D 00 00 E5 01 0D 00 00 E4 EF 1F 9A 99 99 19 81 1F 9A 99 99 19 7F"},
        {"PRINT 1 2 3,1 .5,1E 3", "BF 20 19 7B 2C 1F 00 00 00 40 81 2C 1F 00 00 00 7A 8A"},
        // A number after a name and blanks stays as its characters.
        {"PRINT a 10,b 5", "BF 20 0D 00 00 E1 20 31 30 2C 0D 00 00 E2 20 35"},
        // A tab is a blank; other control bytes and bytes above 0x7E are not stored outside strings.
        {"PRINT\t1", "BF 20 0F"},
        {"PRINT\x80\x01 1", "BF 20 0F"},
        {"PRINT \"\x80\"", "BF 20 22 80 22"},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.text);
        const char* refused = nullptr;
        EXPECT_EQ(hex_text(tokenize_line(c.text, &refused)), hex_text(hex_bytes(c.tokens)));
        EXPECT_EQ(refused, nullptr);
    }
}

TEST(BasicTokenizer, ProgramImage) {
    const std::vector<uint8_t> image = basic_tokenize("10 PRINT \"HI\"\n20 GOTO 100\n30 A=1.5\n40 ?&FF\n");
    ASSERT_EQ(image.size(), 48u);
    EXPECT_EQ(hex_text(image), hex_text(hex_bytes("0B000A00BF2022484922 00 0A001400A0201E6400 00 "
                                                  "10001E000D0000C1EF1F0000004081 00 09002800BF1CFF00 00 0000")));
    EXPECT_EQ(hex_text(basic_tokenize(" \n\t\n\n")), "00 00");
    EXPECT_EQ(hex_text(basic_tokenize("")), "00 00");
}

// With room for max_image bytes, a text whose image outgrows it is read only that far: its image
// is larger than the room and far smaller than the whole; a text that fits gives its whole image.
TEST(BasicTokenizer, ReadingStopsPastTheRoom) {
    std::string text;
    for (int n = 1; n <= 60000; n++) text += std::to_string(n) + " REM " + std::string(20, 'x') + "\n";
    const size_t room = 0xAE65 - 0x170;
    const std::vector<uint8_t> whole = basic_tokenize(text);
    const std::vector<uint8_t> cut = basic_tokenize(text, room);
    EXPECT_GT(whole.size(), 1500000u);
    EXPECT_GT(cut.size(), room);
    EXPECT_LT(cut.size(), room + 64);  // one line past the room at most
    const std::string small = "10 PRINT 1\n20 GOTO 10\n";
    EXPECT_EQ(basic_tokenize(small, room), basic_tokenize(small));
    EXPECT_EQ(basic_tokenize(small, 30).size(), basic_tokenize(small).size());  // 30: both lines read
}

TEST(BasicTokenizer, LinesOfAText) {
    struct Case {
        const char* text;
        const char* image;
    } cases[] = {
        // CR LF, CR and LF breaks; blanks before the number; one blank after it is skipped.
        {"20 ?\r\n  10 ?\r30  ?", "06 00 0A 00 BF 00 06 00 14 00 BF 00 07 00 1E 00 20 BF 00 00 00"},
        // Sorted; the same number twice keeps both lines in text order.
        {"20 ?1\n10 ?2\n20 ?3\n", "07 00 0A 00 BF 10 00 07 00 14 00 BF 0F 00 07 00 14 00 BF 11 00 00 00"},
        // A number with no statement stores nothing; blank lines are none; the highest number.
        {"7\n \t\n\n8 ?\n65535 ?", "06 00 08 00 BF 00 06 00 FF FF BF 00 00 00"},
        // A CPC text file ends at its first 0x1A, the padding of its last record after it; a
        // byte-order mark before the text is none of it.
        {"10 ?\r\n\x1A\x1A" "0 junk\n", "06 00 0A 00 BF 00 00 00"},
        {"\xEF\xBB\xBF" "10 ?\n", "06 00 0A 00 BF 00 00 00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string refused = "unchanged";
        EXPECT_EQ(hex_text(basic_tokenize(c.text, SIZE_MAX, &refused)), hex_text(hex_bytes(c.image)));
        EXPECT_EQ(refused, "unchanged");
    }
}

// What BASIC 1.1 refuses, as its line editor and the LOAD of a text file do: line numbers 0 and
// above 65535 ("Syntax error"), a line with no number ("Direct command found"), more than 255
// characters of text or 299 token bytes ("Line too long"), a line reference with a fraction. Any
// such line refuses the whole text, the lines before it included; nothing is logged (the caller
// says it). At the limits: 255 characters and 299 token bytes are stored.
TEST(BasicTokenizer, ALineBasicCannotHoldRefusesTheText) {
    auto vars = [](const char* head, int commas, const char* tail) {  // ",a": 5 token bytes each
        std::string s = head;
        for (int i = 0; i < commas; i++) s += ",a";
        return s + tail;
    };
    const std::string tokens300 = vars("10 ?a", 59, "");      // 1 + 4 + 59 x 5
    const std::string tokens299 = vars("10 ?a", 58, ",1,1");  // 1 + 4 + 58 x 5 + 2 + 2
    const std::string text255 = "10 REM " + std::string(248, 'x');
    const std::string text256 = text255 + "x";
    struct Case {
        std::string text, refused;
    } cases[] = {
        {"10 ?\n0 ?\n", "line 0: line numbers run from 1 to 65535"},
        {"65536 ?", "line 65536: line numbers run from 1 to 65535"},
        {"99999999999999999999 ?", "line 99999999999999999999: line numbers run from 1 to 65535"},
        {"123456789012345678901234 ?", "line 12345678901234567890...: line numbers run from 1 to 65535"},
        {"10 ?\n-1 ?\n", "'-1 ?' has no line number"},
        {"PRINT \"a line without its number\"", "'PRINT \"a line withou...' has no line number"},
        {"5 GOTO 1.5", "line 5: a line number with a fraction"},
        {"6 GOTO .5", "line 6: a line number with a fraction"},
        {"20 ?\n" + text256, "line 10: 256 characters, more than the 255 BASIC takes in a line"},
        {"10 REM " + std::string(99993, 'x'), "line 10: 100000 characters, more than the 255 BASIC takes in a line"},
        {"10 A=" + std::string(1 << 20, '9'), "line 10: 1048581 characters, more than the 255 BASIC takes in a line"},
        {tokens300, "line 10: 300 token bytes, more than the 299 BASIC holds in a line"},
    };
    LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        std::string refused;
        EXPECT_TRUE(basic_tokenize(c.text, SIZE_MAX, &refused).empty());
        EXPECT_EQ(refused, c.refused);
        EXPECT_EQ(basic_check_text(c.text, SIZE_MAX).refused, c.refused);
    }
    EXPECT_TRUE(log.lines().empty());
    const std::vector<uint8_t> at_limit = basic_tokenize(tokens299);
    ASSERT_EQ(at_limit.size(), 304u + 2);
    EXPECT_EQ(hex_text({at_limit.begin(), at_limit.begin() + 4}), "30 01 0A 00");  // a record of 304 bytes
    EXPECT_EQ(basic_tokenize(text255).size(), 255u + 2);
    EXPECT_EQ(hex_text(basic_tokenize("1 ?")), "06 00 01 00 BF 00 00 00");
}

TEST(BasicTokenizer, Reals) {
    struct Case {
        double x;
        const char* bytes;
    } cases[] = {
        {0, "00 00 00 00 00"},
        {1, "00 00 00 00 81"},
        {0.5, "00 00 00 00 80"},
        {-1, "00 00 00 80 81"},
        {10, "00 00 00 20 84"},
        {0.1, "CD CC CC 4C 7D"},  // rounded, as BASIC stores it
        {65536, "00 00 00 00 91"},
        {1 - std::ldexp(1.0, -20), "00 F0 FF 7F 80"},  // just below a power of two
        {1 - std::ldexp(1.0, -50), "00 00 00 00 81"},  // rounds up to the power of two
        {std::ldexp(1.0, -128), "00 00 00 00 01"},     // the smallest real
        {1.7014118342085e38, "FF FF FF 7F FF"},        // the largest
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(hex_text(encode_float(c.x)), "1F " + hex_text(hex_bytes(c.bytes)));
    }
    LogCapture log;
    EXPECT_EQ(hex_text(encode_float(-1e39)), "1F FF FF FF FF FF");
    EXPECT_EQ(hex_text(encode_float(1e-39)), "1F 00 00 00 00 00");
    EXPECT_EQ(log.lines().size(), 2u);
}

// Numbers that do not fit their reading give an image, never an exception. One that overflows
// its form stays as its characters, as BASIC keeps it when it says "Overflow": a real beyond the
// largest (1.70141E+38), &hex and &X beyond 16 bits (as typed).
TEST(BasicTokenizer, NumbersThatDoNotFit) {
    struct Case {
        const char* text;
        const char* tokens;
        const char* log;
    } cases[] = {
        {"10 A=99999999999", "0D 00 00 C1 EF 1F 40 B7 43 3A A5", nullptr},
        {"10 PRINT &FFFFFFFFFFFFFFFF,&x10000000000000001",
         "BF 20 26 46 46 46 46 46 46 46 46 46 46 46 46 46 46 46 46 2C "
         "26 78 31 30 30 30 30 30 30 30 30 30 30 30 30 30 30 30 31",
         "&FFFFFFFFFFFFFFFF overflows: kept as its characters"},
        {"10 PRINT &FFFF,&10000,&h10000", "BF 20 1C FF FF 2C 26 31 30 30 30 30 2C 26 68 31 30 30 30 30", nullptr},
        {"10 A=1E999", "0D 00 00 C1 EF 31 45 39 39 39", "1E999 overflows: kept as its characters"},
        {"10 A=1.8E38:B=1E38", "0D 00 00 C1 EF 31 2E 38 45 33 38 01 0D 00 00 C2 EF 1F 51 99 76 16 FF", nullptr},
        {"10 A=1E-999", "0D 00 00 C1 EF 1F 00 00 00 00 00", "1E-999 is below the smallest real"},
        {"10 A=&X", "0D 00 00 C1 EF 26 58", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LogCapture log;
        const std::vector<uint8_t> tokens = tokenize_line(std::string(c.text).substr(3));
        EXPECT_EQ(hex_text(tokens), hex_text(hex_bytes(c.tokens)));
        if (c.log) {
            EXPECT_TRUE(log.contains(c.log));
        }
    }
}

// Any text gives an image whose records chain to the final 00 00, or is refused with a reason.
TEST(BasicTokenizer, AnyTextGivesAnImageOrAReason) {
    LogCapture log;
    std::mt19937 rng(27);
    std::string junk(1 << 16, 0);
    for (char& c : junk) c = static_cast<char>(rng());
    std::string refused;
    EXPECT_TRUE(basic_tokenize(junk, SIZE_MAX, &refused).empty());
    EXPECT_FALSE(refused.empty());
    // Numbered lines of up to 100 bytes of any value but the line ends and 0x1A.
    std::string numbered;
    for (int line = 1; line <= 2000; line++) {
        numbered += std::to_string(rng() % 65535 + 1) + " ";
        for (unsigned i = rng() % 100; i > 0; i--) {
            const char c = static_cast<char>(rng());
            numbered += c == '\r' || c == '\n' || c == '\x1A' ? ' ' : c;
        }
        numbered += '\n';
    }
    refused.clear();
    const std::vector<uint8_t> image = basic_tokenize(numbered, SIZE_MAX, &refused);
    ASSERT_EQ(refused, "");
    ASSERT_GE(image.size(), 2u);
    size_t at = 0;
    while (image[at] | image[at + 1]) at += image[at] | (image[at + 1] << 8);
    EXPECT_EQ(at + 2, image.size());

    // A megabyte of short lines.
    std::string many;
    for (int i = 1; i <= 65535 && many.size() < (1u << 20); i++) many += std::to_string(i) + " PRINT i\n";
    EXPECT_GT(basic_tokenize(many).size(), 65535u * 8);
}

TEST(BasicTokenizer, MultiWordKeywords) {
    const TokenMaps& maps = get_maps();
    EXPECT_EQ(maps.keywords.size(), 124u);
    EXPECT_EQ(maps.functions.size(), 55u);
    EXPECT_EQ(maps.keyword_names.front().size(), 15u);  // "ON ERROR GOTO 0"
    struct Case {
        const char* upper;
        bool matched;
        size_t size;
        uint8_t token;
    } cases[] = {
        {"ON ERROR GO TO 0:", true, 16, 0xB4}, {"ONERROR GOTO0", true, 13, 0xB4}, {"ON ERROR GOTO 00", true, 15, 0},
        {"ON ERROR GOTO 10", false, 0, 0},     {"ON  BREAK STOP", true, 9, 0xB3}, {"ON SQ(1)", true, 5, 0xB5},
        {"ON SQX", true, 5, 0},                {"GO  TO 10", true, 6, 0xA0},      {"GOSUB", true, 5, 0x9F},
        {"GO T", false, 0, 0},                 {"ON X", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.upper);
        FlexMatch m;
        ASSERT_EQ(try_flex(c.upper, 0, maps.keywords, m), c.matched);
        if (!c.matched) continue;
        EXPECT_EQ(m.size, c.size);
        EXPECT_EQ(m.token, c.token);
    }
}

}  // namespace
