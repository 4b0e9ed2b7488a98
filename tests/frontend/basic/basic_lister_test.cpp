// Tokenized program in RAM back to text, and the image placed where BASIC 1.1 keeps it.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "basic/basic_lister.h"
#include "basic/basic_tokenizer.h"
#include "helpers/basic_test_util.h"

using basic_test::hex_bytes;

namespace {

// 64 KiB of RAM holding one line record (number 10) at 0x0170 and the closing 00 00.
struct Ram {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(0x10000, 0);
    uint16_t end = 0;
    explicit Ram(const std::string& tokens_hex) {
        const std::vector<uint8_t> tokens = hex_bytes(tokens_hex);
        std::vector<uint8_t> image = {static_cast<uint8_t>(tokens.size() + 5), 0, 10, 0};
        image.insert(image.end(), tokens.begin(), tokens.end());
        image.insert(image.end(), {0, 0, 0});
        std::copy(image.begin(), image.end(), bytes.begin() + BASIC_PROGRAM_START);
        end = static_cast<uint16_t>(BASIC_PROGRAM_START + image.size());
    }
    std::string list(bool annotate = false) const {
        return basic_detokenize(bytes.data(), BASIC_PROGRAM_START, end, annotate);
    }
};

TEST(BasicLister, RecordsToText) {
    struct Case {
        const char* tokens;
        const char* text;
    } cases[] = {
        {"1E 64 00 20 01 97 20 1E C8 00", "100 ELSE 200"},
        {"BF 20 0F 20 01 C0 68 69", "PRINT 1 'hi"},
        {"BF 20 0F 01", "PRINT 1:"},
        {"E2 20 FF 20 20 FF 43", "[E2] [FF20] INKEY$"},
        {"8C 20 31 2C 22 61 3A 62 22 2C 61 01 BF", "DATA 1,\"a:b\",a:PRINT"},
        {"C5 20 3A 47 4F 54 4F 01 97", "REM :GOTO\x01\x97"},
        {"0D 00 00 E1 EF 1F 00 00 00 00 81 2C 1F CD CC CC 4C 7D 2C 1F 00 F9 02 15 A2 2C 1F 00 00 00 C0 81 2C 1F 00 00 "
         "00 00 00",
         "a=1,0.1,1e+10,-1.5,0"},
        {"02 00 00 F8 2C 03 00 00 E1 2C 04 00 00 FA 2C 0D 12 34 61 2E E2 2C 0B 00 00 F8",
         "x%,a$,z!,a.b,x"},
        {"0E 2C 18 2C 19 FF 2C 1A FF 7F 2C 1B 05 00 2C 1B 00 00 2C 1C FF 00", "0,10,255,32767,&X101,&X0,&FF"},
        {"7C 00 44 49 D2 2C 7C 80 20 0D 00 00 65 72 E1", "|DIR,| era"},
        {"A0 20 1D 6F 01", "GOTO 10"},  // line pointer to the byte before this record
        {"BF 20 22 7C C5 01 22 20 0F", "PRINT \"|\xC5\x01\" 1"},  // strings as stored
        // A blank between a word ending in a letter or digit and a word or name character
        // after it, as LIST writes it.
        {"BF 0D 00 00 E1 2C 0D 00 00 E1 FF 00 28 13 29 2C 13 0D 00 00 E2 2C 1C FF 00 58 2C 7C 00 41 AE 24",
         "PRINT a,a ABS(5),5 b,&FF X,|A. $"},
        {"A0 1E 0A 00 01 97 1F 00 00 00 C0 81 EB 25 2C FE 21 2C 1B 01 00 2E", "GOTO 10 ELSE -1.5 THEN %,NOT !,&X1 ."},
        {"03 00 00 E1 0D 00 00 E2 2C 02 00 00 E1 13 2C AC 13 2C FF 43 0D 00 00 E1 2C E4 0D 00 00 E6",
         "a$b,a%5,MID$5,INKEY$a,FNf"},
        {"0D 00 00 E1 EF 0F 2B 0D 00 00 E2 28 0F 29 22 61 22 0D 00 00 E3 3A 61 5F 0D 00 00 E4",
         "a=1+b(1)\"a\"c:a_d"},
        {"8C 61 2C 62 01 BF 7C 80 0D 00 00 E1 2C 0D 00 00 E1 20 0F", "DATA a,b:PRINT| a,a 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tokens);
        EXPECT_EQ(Ram(c.tokens).list(), std::string("10 ") + c.text + "\n");
    }
}

TEST(BasicLister, AnnotateAndEnds) {
    Ram ram("BF 20 22 48 49 22");
    EXPECT_EQ(ram.list(true), "10 PRINT \"HI\"\n' 0170: 0B 00 0A 00 BF 20 22 48 49 22 00\n");
    for (uint16_t end : {0x0000, 0x0170, 0x0173})
        EXPECT_EQ(basic_detokenize(ram.bytes.data(), BASIC_PROGRAM_START, end, false), "") << end;
    EXPECT_EQ(basic_detokenize(ram.bytes.data(), BASIC_PROGRAM_START, 0x0174, false), "10 \n");
    EXPECT_EQ(basic_detokenize(nullptr, BASIC_PROGRAM_START, 0xFFFF, false), "");

    // Operands cut by the record's end: words and reals are skipped, a variable ends the line.
    Ram cut("1A 05 00 2C 1F 00 00 00 00 81 2C 0D 00 00 E1");
    const std::pair<int, const char*> cuts[] = {{2, "10 \n"}, {8, "10 5,\n"}, {13, "10 5,1,\n"}, {15, "10 5,1,a\n"}};
    for (const auto& c : cuts) {
        // c.first token bytes inside the record, which ends the program
        cut.bytes[0x170] = static_cast<uint8_t>(c.first + 4);
        EXPECT_EQ(basic_detokenize(cut.bytes.data(), BASIC_PROGRAM_START, cut.bytes[0x170] + 0x170, false), c.second)
            << c.first;
    }
}

// Whatever the memory holds, the walk ends and reads only the 64 KiB it is given.
TEST(BasicLister, AnyMemoryContent) {
    std::vector<uint8_t> ram(0x10000);
    for (uint8_t fill : {0x01, 0xFF, 0x1D}) {
        std::fill(ram.begin(), ram.end(), fill);
        const std::string text = basic_detokenize(ram.data(), 0, 0xFFFF, true);
        EXPECT_LT(text.size(), 64u << 20);
    }
    // A length that leads backwards stops the walk.
    std::fill(ram.begin(), ram.end(), 0);
    ram[0x170] = 0x00;
    ram[0x171] = 0xFF;
    EXPECT_EQ(basic_detokenize(ram.data(), BASIC_PROGRAM_START, 0xFFFF, false), "");
    std::mt19937 rng(102);
    for (int round = 0; round < 8; round++) {
        for (uint8_t& b : ram) b = static_cast<uint8_t>(rng());
        const uint16_t start = static_cast<uint16_t>(rng()), end = static_cast<uint16_t>(rng() | 0x8000);
        basic_detokenize(ram.data(), start, end, round & 1);
    }
}

TEST(BasicInjection, ImageAndPointers) {
    std::vector<uint8_t> ram(0x10000, 0xAA);
    basic_test::boot_workspace(ram);
    ram[0xAC01] = 0xFF;  // AUTO on
    ram[0xAE2C] = 0xFF;  // a protected program
    ram[0xAE21] = 0x1D;  // line numbers turned into addresses
    ram[0xADEB] = 0x12;  // a DEF FN
    ASSERT_EQ(basic_inject_into_ram({0, 0}, ram.data(), 2), BASIC_INJECT_OK);
    EXPECT_EQ(ram[0x170], 0);
    EXPECT_EQ(ram[0x171], 0);
    EXPECT_EQ(ram[0x172], 0xAA);
    for (uint16_t a : {0xAE66, 0xAE68, 0xAE6A, 0xAE6C}) EXPECT_EQ(ram[a] | (ram[a + 1] << 8), 0x0172) << a;
    for (uint16_t a : {0xAC01, 0xAD90, 0xAE2C, 0xAE21, 0xADEB, 0xAE6F}) EXPECT_EQ(ram[a], 0) << a;
    for (uint16_t a : {0xAE5E, 0xB071, 0xB073}) EXPECT_EQ(ram[a] | (ram[a + 1] << 8), 0xA67B) << a;
    EXPECT_EQ(ram[0xAE17] | (ram[0xAE18] << 8), 0x016F);  // DATA from the start

    // The largest image ends at HIMEM (&A67B); one byte more, any program on the 464, and RAM
    // that holds no BASIC workspace are refused with memory unchanged.
    const std::vector<uint8_t> before = ram;
    const std::vector<uint8_t> largest(0xA67B - 0x170, 0);
    BasicInjectOutcome outcome;
    EXPECT_EQ(basic_inject_into_ram(std::vector<uint8_t>(largest.size() + 1), ram.data(), 2, &outcome),
              BASIC_INJECT_TOO_LARGE);
    EXPECT_EQ(outcome.room, largest.size());
    EXPECT_EQ(basic_inject_refusal(BASIC_INJECT_TOO_LARGE, outcome, largest.size() + 1),
              "program too large: 42252 bytes, BASIC has room for 42251 below its strings and HIMEM");
    EXPECT_EQ(basic_inject_into_ram({0, 0}, ram.data(), BASIC_MODEL_464), BASIC_INJECT_BASIC10);
    EXPECT_TRUE(ram == before);
    EXPECT_EQ(basic_inject_into_ram({0, 0}, nullptr, 2), BASIC_INJECT_NO_RAM);
    std::vector<uint8_t> zeros(0x10000, 0);
    EXPECT_EQ(basic_inject_into_ram({0, 0}, zeros.data(), 2), BASIC_INJECT_NO_BASIC);
    EXPECT_TRUE(std::all_of(zeros.begin(), zeros.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(basic_inject_into_ram(largest, ram.data(), 4), BASIC_INJECT_OK);
    EXPECT_EQ(ram[0xAE68] | (ram[0xAE69] << 8), 0xA67B);

    // The lister's callers find txttop 29 bytes higher on the 464.
    EXPECT_EQ(basic_workspace_address(BASIC_TXTTOP, BASIC_MODEL_464), 0xAE85);
    EXPECT_EQ(basic_workspace_address(0xAE66, BASIC_MODEL_464), 0xAE66);
    EXPECT_EQ(basic_workspace_address(BASIC_TXTTOP, 2), BASIC_TXTTOP);
}

// Variable lists BASIC could not walk (a head past the variables, a loop) are cleared as NEW
// clears them, and the string space with them; lists it can walk are kept, moved behind the
// new program.
TEST(BasicInjection, VariableListsBasicCannotWalkAreCleared) {
    const std::vector<uint8_t> image = basic_tokenize("10 PRINT 1\n20 PRINT 2\n");
    const uint16_t end = static_cast<uint16_t>(0x170 + image.size());
    // One real variable I (link 0, name 'I'|0x80, type 4, five bytes) at 0x0172.
    auto workspace = [](uint16_t head, uint16_t link) {
        std::vector<uint8_t> ram(0x10000, 0);
        basic_test::boot_workspace(ram);
        const uint8_t entry[] = {static_cast<uint8_t>(link), static_cast<uint8_t>(link >> 8), 0xC9, 4, 0, 0, 0, 0x20, 0x83};
        std::copy(entry, entry + sizeof entry, ram.begin() + 0x172);
        ram[0xAE6A] = ram[0xAE6C] = static_cast<uint8_t>(0x72 + sizeof entry);
        ram[0xADB7 + 2 * ('I' - 'A')] = static_cast<uint8_t>(head);
        ram[0xB071] = 0x70;  // a string of garbage in the string space
        return ram;
    };
    const struct {
        uint16_t head, link;
        bool kept;
    } cases[] = {{1, 0, true}, {40, 0, false}, {1, 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.head) + " " + std::to_string(c.link));
        std::vector<uint8_t> ram = workspace(c.head, c.link);
        BasicInjectOutcome outcome;
        ASSERT_EQ(basic_inject_into_ram(image, ram.data(), 2, &outcome), BASIC_INJECT_OK);
        EXPECT_EQ(outcome.variables_cleared, !c.kept);
        EXPECT_EQ(ram[0xAE68] | ram[0xAE69] << 8, end);
        EXPECT_EQ(ram[0xAE6C] | ram[0xAE6D] << 8, c.kept ? end + 9 : end);
        EXPECT_EQ(ram[0xADB7 + 2 * ('I' - 'A')], c.kept ? 1 : 0);
        EXPECT_EQ(ram[0xB071], c.kept ? 0x70 : 0x7B);
        if (c.kept) {
            EXPECT_EQ(ram[end + 2], 0xC9);
        }
    }
}

// The line running: BASIC 1.1 keeps the address of its number at &AE1D (0 in direct mode);
// BASIC 1.0 the record's address 29 bytes above &AE70. Outside the program: none (65535).
TEST(BasicInjection, CurrentLineAsEachBasicKeepsIt) {
    std::vector<uint8_t> ram(0x10000, 0);
    basic_test::boot_workspace(ram);
    ASSERT_EQ(basic_inject_into_ram(basic_tokenize("10 A=1\n20 GOTO 10\n"), ram.data(), 2), BASIC_INJECT_OK);
    const uint16_t txttop = static_cast<uint16_t>(ram[BASIC_TXTTOP] | (ram[BASIC_TXTTOP + 1] << 8));
    const uint16_t line20 = static_cast<uint16_t>(BASIC_PROGRAM_START + ram[BASIC_PROGRAM_START]);
    ASSERT_EQ(ram[line20 + 2], 20);
    auto set = [&ram](uint16_t at, uint16_t value) {
        ram[at] = static_cast<uint8_t>(value);
        ram[at + 1u] = static_cast<uint8_t>(value >> 8);
    };
    struct Case {
        uint8_t model;
        uint16_t pointer;  // at &AE1D (BASIC 1.1) or &AE8D (BASIC 1.0)
        unsigned line;
    } cases[] = {
        {2, BASIC_PROGRAM_START + 2, 10}, {2, static_cast<uint16_t>(line20 + 2), 20}, {4, static_cast<uint16_t>(line20 + 2), 20},
        {2, 0, 65535},                     {2, BASIC_PROGRAM_START, 65535},          {2, txttop, 65535},
        {2, 0xC000, 65535},                {0, BASIC_PROGRAM_START, 10},             {0, line20, 20},
        {0, 0, 65535},                     {0, txttop, 65535},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.model) + " " + std::to_string(c.pointer));
        set(BASIC_CURRENT_LINE, 0);
        set(0xAE70 + 29, 0);
        set(basic_workspace_address(BASIC_TXTTOP, c.model), txttop);
        set(c.model == BASIC_MODEL_464 ? 0xAE70 + 29 : BASIC_CURRENT_LINE, c.pointer);
        EXPECT_EQ(basic_current_line(ram.data(), c.model), c.line);
    }
}

TEST(BasicInjection, TokenizedProgramListsBack) {
    const std::string text = "10 PRINT \"HI\"\n20 GOTO 100\n30 a=1.5:b$=CHR$(65)\n40 ?&FF\n";
    std::vector<uint8_t> ram(0x10000, 0);
    basic_test::boot_workspace(ram);
    ASSERT_EQ(basic_inject_into_ram(basic_tokenize(text), ram.data(), 2), BASIC_INJECT_OK);
    const uint16_t end = static_cast<uint16_t>(ram[BASIC_TXTTOP] | (ram[BASIC_TXTTOP + 1] << 8));
    EXPECT_EQ(basic_detokenize(ram.data(), BASIC_PROGRAM_START, end, false),
              "10 PRINT \"HI\"\n20 GOTO 100\n30 a=1.5:b$=CHR$(65)\n40 PRINT &FF\n");
}

}  // namespace
