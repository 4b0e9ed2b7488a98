// The tokenizer, the lister and the injection against the real BASIC 1.1 on the emulated 6128:
// typed lines are stored as basic_tokenize stores them, injected programs LIST and RUN.
#include <cstdlib>
#include <cstring>

#include "app/quorvale_program.h"
#include "basic/basic_lister.h"
#include "basic/basic_tokenizer.h"
#include "helpers/basic_test_util.h"
#include "helpers/cpc6128_machine.h"

using basic_test::hex_text;

namespace {

// Keywords, functions, every kind of line reference, strings, DATA, REM, RSX calls, integers of
// each size, hexadecimal, binary, reals and names of each type; then lines that LIST differently
// from the way they were typed (GO TO, '?', '.5', the blank LIST puts between words), and
// numbers that overflow.
struct Line {
    const char* typed;
    const char* listed;  // null: as typed
};
const Line kLines[] = {
    {"10 PRINT \"Hi\":GOTO 100:GOSUB 1000", nullptr},
    {"20 ON x GOTO 10,20:ON ERROR GOTO 0", nullptr},
    {"30 IF a THEN 100 ELSE 200", nullptr},
    {"40 LIST 10-20:DELETE -50:RUN 40000", nullptr},
    {"50 IF ERL=100 THEN RESUME 30", nullptr},
    {"60 ON SQ(1) GOSUB 20:RESTORE 30", nullptr},
    {"70 DATA 1,\"a:b\", x y :REM GOTO 10", nullptr},
    {"80 PRINT 1 'a \"q\"", nullptr},
    {"90 |DIR,\"*.BAS\":|ERA", nullptr},
    {"100 a=0:b=9:c=10:d=255:e=256:f=32767", nullptr},
    {"110 a=32768:b=&FF:c=&X101:d=&7FFF", nullptr},
    {"120 a=1.5:b=0.1:c=3.14159:d=-0.5", nullptr},
    {"130 a%=1:b$=\"x\":c!=2:DEFINT i-n", nullptr},
    {"140 x=SIN(a)+LEN(b$):c$=CHR$(65)", nullptr},
    {"150 FOR i=1 TO 9 STEP 2:NEXT:x=a<>b", nullptr},
    {"160 x=a AND NOT b MOD 3:y=a\\b^2", nullptr},
    {"170 c$=INKEY$:x=PEEK(&C000)+ROUND(a,2)", nullptr},
    {"180 GO TO 100:GO   SUB 100", "180 GOTO 100:GOSUB 100"},
    {"190 PRINTX:FORI=1TO10:ON BREAKX", "190 PRINTX:FORI=1 TO10:ON BREAKX"},
    {"200 DEFINT a-z:a=ink$:fnord=1", "200 DEFINT a-z:a=INK $:FNord=1"},
    {"210 | era:|a.b:?&FF:?&x1,&h", "210 | era:|A.B:PRINT &FF:PRINT &X1,&h"},
    {"220 a=.5:b=1E3:c=1e:d=1.2.3", "220 a=0.5:b=1000:c=1 e:d=1.2 0.3"},
    {"230 PRINT 1 2 3,a 10:GOTO 0:x=a=>b", "230 PRINT 123,a 10:GOTO 0:x=a>=b"},
    // Numbers that overflow ("Overflow" on the screen): kept as their characters.
    {"240 a=1E39:b=&FFFFF:c=1.8E38", nullptr},
    {"250 d=&X10000000000000001:e=&h10000", nullptr},
};
constexpr int kLastPlainLine = 170;  // the lines listed as typed; a screen each

std::string text_of(bool listed) {
    std::string text;
    for (const Line& line : kLines) text += std::string(listed && line.listed ? line.listed : line.typed) + "\n";
    return text;
}

class Basic6128 : public cpc6128::Machine6128 {
protected:
    // The key of a character on the UK keyboard, capitals with SHIFT.
    static bool Key_For(char c, cpc6128::Key& key, bool& shift) {
        static const struct {
            char plain, shifted;
            cpc6128::Key key;
        } kMore[] = {{'^', 0, {3, 0}}, {'\\', '`', {2, 6}}, {'\n', 0, cpc6128::KEY_RETURN}};
        for (const auto& m : kMore) {
            if (c == m.plain || (m.shifted != 0 && c == m.shifted)) {
                key = m.key;
                shift = c != m.plain;
                return true;
            }
        }
        if (!cpc6128::Key_Of(c, key, shift)) return false;
        if (c >= 'A' && c <= 'Z') shift = true;
        return true;
    }

    // One frame down and one up per character; two up before the same key again, so the
    // firmware's scan sees it released.
    void Type(const std::string& text) {
        for (size_t i = 0; i < text.size(); i++) {
            cpc6128::Key key, next{0xFF, 0xFF};
            bool shift = false, next_shift = false;
            ASSERT_TRUE(Key_For(text[i], key, shift)) << text[i];
            if (i + 1 < text.size()) Key_For(text[i + 1], next, next_shift);
            if (shift) Set_Key(cpc6128::KEY_SHIFT, true);
            Set_Key(key, true);
            ASSERT_TRUE(Run_Frame());
            Set_Key(key, false);
            if (shift) Set_Key(cpc6128::KEY_SHIFT, false);
            // BASIC stores a line after RETURN: two more frames.
            const int idle = text[i] == '\n' ? 3 : (next.Line == key.Line && next.Bit == key.Bit) ? 2 : 1;
            ASSERT_TRUE(Run_Frames(idle));
        }
    }

    u16 Word(u16 address) const { return (u16)(out_.pCPC_MEM[address] | (out_.pCPC_MEM[address + 1] << 8)); }
};

// Typed into BASIC, each line is stored as basic_tokenize stores it (before any RUN, which
// turns line numbers into pointers), and the lister gives the lines back as LIST shows them.
TEST_F(Basic6128, TypedLinesAreStoredAsTokenized) {
    ASSERT_TRUE(Boot_To_Prompt()) << Screen();
    Type(text_of(false));
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Run_Frames(5));

    const u8* ram = out_.pCPC_MEM;
    const u16 top = Word(BASIC_TXTTOP);
    u32 at = BASIC_PROGRAM_START;
    for (const Line& line : kLines) {
        SCOPED_TRACE(line.typed);
        const std::vector<u8> mine = basic_tokenize(line.typed);  // one record, then 00 00
        const u16 length = Word((u16)at);
        ASSERT_GT(length, 0) << Screen();
        EXPECT_EQ(hex_text(std::vector<u8>(ram + at, ram + at + length)),
                  hex_text(std::vector<u8>(mine.begin(), mine.end() - 2)));
        at += length;
    }
    EXPECT_EQ(Word((u16)at), 0);
    EXPECT_EQ(at + 2, top);
    EXPECT_EQ(basic_detokenize(ram, BASIC_PROGRAM_START, top, false), text_of(true));
}

// What BASIC 1.1 refuses as the lines are typed, basic_tokenize refuses: line numbers 0 and
// 65536 ("Syntax error"), 300 token bytes ("Line too long"); nothing of them is stored. A line of
// 299 token bytes, a record of 304, is stored as basic_tokenize stores it.
TEST_F(Basic6128, TypedLinesBasicRefusesAreRefused) {
    ASSERT_TRUE(Boot_To_Prompt()) << Screen();
    std::string at_limit = "20 ?a", too_long = "30 ?a";  // ? 1 byte, a 4, each ,a 5, each ,1 2
    for (int i = 0; i < 58; i++) at_limit += ",a";
    at_limit += ",1,1";
    for (int i = 0; i < 59; i++) too_long += ",a";
    const struct {
        std::string line;
        const char* answer;  // null: stored
    } cases[] = {{"0 ?", "Syntax error"}, {"65536 ?", "Syntax error"}, {too_long, "Line too long"}, {at_limit, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Type("CLS\n" + c.line + "\n");
        if (HasFatalFailure()) return;
        if (c.answer) {
            EXPECT_TRUE(Run_Until({std::string(c.answer) + "\nReady"}, 50)) << Screen();
        }
        std::string refused;
        EXPECT_EQ(basic_tokenize(c.line, SIZE_MAX, &refused).empty(), c.answer != nullptr) << refused;
    }
    ASSERT_TRUE(Run_Frames(5));
    const u8* ram = out_.pCPC_MEM;
    const std::vector<u8> mine = basic_tokenize(at_limit);
    ASSERT_EQ(Word(BASIC_TXTTOP), BASIC_PROGRAM_START + mine.size());
    EXPECT_EQ(Word(BASIC_PROGRAM_START), 304);
    EXPECT_EQ(hex_text(std::vector<u8>(ram + BASIC_PROGRAM_START, ram + BASIC_PROGRAM_START + mine.size())),
              hex_text(mine));
}

// The program entry injects into the running machine: LIST shows the lines as the lister gives
// them, and a program runs.
TEST_F(Basic6128, InjectedProgramListsAndRuns) {
    ASSERT_TRUE(Boot_To_Prompt()) << Screen();
    size_t size = 0;
    ASSERT_EQ(program_basic_inject(text_of(false), &size), BASIC_INJECT_OK);
    EXPECT_EQ(size, basic_tokenize(text_of(false)).size());
    std::string first, second;
    for (const Line& line : kLines) {
        const std::string listed = std::string(line.listed ? line.listed : line.typed) + "\n";
        (std::atoi(line.typed) <= kLastPlainLine ? first : second) += listed;
    }
    for (const auto& part : {std::make_pair("CLS:LIST -" + std::to_string(kLastPlainLine) + "\n", first),
                             std::make_pair("CLS:LIST " + std::to_string(kLastPlainLine + 1) + "-\n", second)}) {
        Type(part.first);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(Run_Until({part.second + "Ready\n"}, 200)) << Screen();
        EXPECT_EQ(Screen().substr(0, part.second.size()), part.second);
    }

    const std::string program = "10 FOR I=1 TO 3:PRINT I*1.5;:NEXT:GOTO 20\n20 END\n";
    ASSERT_EQ(program_basic_inject(program, &size), BASIC_INJECT_OK);
    Type("CLS:RUN\n");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Run_Until({" 1.5  3  4.5\nReady"}, 100)) << Screen();
    // RUN turned the line number into a pointer and filled in the name's offset: the listing
    // is the same.
    const u8* ram = out_.pCPC_MEM;
    const u16 top = Word(BASIC_TXTTOP);
    EXPECT_NE(std::vector<u8>(ram + BASIC_PROGRAM_START, ram + top), basic_tokenize(program));
    EXPECT_EQ(basic_detokenize(ram, BASIC_PROGRAM_START, top, false), program);
}

// The CPC 464's BASIC 1.0 keeps its pointers elsewhere: nothing is written.
TEST(BasicInjection, RefusedOnThe464) {
    CORE_PARAM_IN in;
    std::memset(&in, 0, sizeof in);
    in.MODELE_CPC = BASIC_MODEL_464;
    CORE_PARAM_OUT out;
    std::memset(&out, 0, sizeof out);
    Core_Initialize_Emulator(&in, &out);
    const std::vector<u8> before(out.pCPC_MEM, out.pCPC_MEM + 0x10000);
    basic_test::LogCapture log;
    size_t size = 0;
    EXPECT_EQ(program_basic_inject("10 PRINT 1\n", &size), BASIC_INJECT_BASIC10);
    EXPECT_TRUE(log.contains("refused on the CPC 464"));
    EXPECT_TRUE(std::equal(before.begin(), before.end(), out.pCPC_MEM));
}

}  // namespace
