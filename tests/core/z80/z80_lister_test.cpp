// Instruction lister through the exported interface: byte text, mnemonic with operand values,
// length and timing; mode 0 operand writes; every opcode of every group within its buffer; and
// the lengths and operands of an independently assembled source of every documented instruction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Core_Quorvale_DLL.h"
#include "helpers/pasmo_symbols.h"

namespace {

// Stops at the first NUL or after n units, so a text without a terminator cannot run past the
// limit. Each unit is narrowed to char, which keeps the ASCII the expected strings are written in.
std::string Texte(const char16_t* s, size_t n) {
    std::string r;
    for (size_t i = 0; i < n && s[i] != 0; i++) r += (char)s[i];
    return r;
}

// Four instruction bytes give 8 digits, so the limit of 10 leaves room for the terminator. The
// longest mnemonics expected below take 18 of their 20 units.
std::string Octets(const Core_Opcode_Text& t) { return Texte(t.Texte_Octets, 10); }
std::string Mnemonique(const Core_Opcode_Text& t) { return Texte(t.Mnemonique, 20); }

// Lists in mode 1, which takes the operands from the bytes themselves. The vector is passed by
// value, so padding it with zeros to 6 bytes leaves the caller's copy at the instruction's real
// length. The record is cleared first and only Adresse is set, because relative jumps are listed
// as absolute targets.
Core_Opcode_Text Lister(std::vector<u8> bytes, u16 address) {
    bytes.resize(6, 0);
    Core_Opcode_Text t;
    std::memset(&t, 0, sizeof t);
    t.Adresse = address;
    Core_z80_Display_Instruction(1, bytes.data(), &t);
    return t;
}

struct Cas {
    std::vector<u8> bytes;
    // Base of relative jumps: the target is address + length + signed displacement. 18 7F at 4000
    // gives 4002 + 127 = 4081, 18 80 gives 4002 - 128 = 3F82, and the three-byte DD 18 FD gives
    // 4003 - 3 = 4000.
    u16 address;
    const char* hex;
    const char* mnemonic;  // as listed, the table's padding included
    u8 length, m, t;
};

// Table widths: 14 characters, 16 in the DDCB and FDCB groups; the padding is taken before the
// operand values replace their placeholders.
const Cas k_cas[] = {
    {{0x3E, 0x05}, 0x1234, "3E05", "LD   A,#05      ", 2, 2, 7},
    {{0x18, 0xFE}, 0x4000, "18FE", "JR   #4000        ", 2, 3, 12},
    {{0x18, 0x7F}, 0x4000, "187F", "JR   #4081        ", 2, 3, 12},
    {{0x18, 0x80}, 0x4000, "1880", "JR   #3F82        ", 2, 3, 12},
    {{0x10, 0xFE}, 0x0000, "10FE", "DJNZ #0000        ", 2, 3, 13},
    {{0x21, 0x34, 0x12}, 0, "213412", "LD   HL,#1234    ", 3, 3, 10},
    {{0xC3, 0x00, 0x40}, 0, "C30040", "JP   #4000       ", 3, 3, 10},
    {{0xD3, 0xFE}, 0, "D3FE", "OUT  (#FE),A    ", 2, 3, 11},
    {{0x76}, 0, "76", "HALT          ", 1, 1, 4},
    {{0xFF}, 0, "FF", "RST  38H      ", 1, 3, 11},
    {{0xCB, 0x30}, 0, "CB30", "SLL  B*       ", 2, 2, 8},
    {{0xCB, 0xC6}, 0, "CBC6", "SET  0,(HL)   ", 2, 4, 15},
    {{0xED, 0x43, 0x34, 0x12}, 0, "ED433412", "LD   (#1234),BC  ", 4, 6, 20},
    {{0xED, 0x7B, 0x00, 0xC0}, 0, "ED7B00C0", "LD   SP,(#C000)  ", 4, 6, 20},
    {{0xED, 0x70}, 0, "ED70", "IN   F,(C)*   ", 2, 3, 12},
    {{0xED, 0x71}, 0, "ED71", "OUT  (C),0*   ", 2, 3, 12},
    {{0xED, 0x4C}, 0, "ED4C", "NEG*          ", 2, 2, 8},
    {{0xED, 0x4E}, 0, "ED4E", "IM   0*       ", 2, 2, 8},
    {{0xED, 0xB0}, 0, "EDB0", "LDIR          ", 2, 5, 21},
    {{0xED, 0x00}, 0, "ED00", "NOP**         ", 2, 2, 8},
    {{0xED, 0xFF}, 0, "EDFF", "NOP**         ", 2, 2, 8},
    {{0xDD, 0x24}, 0, "DD24", "INC  IXh**    ", 2, 2, 8},
    {{0xFD, 0x6F}, 0, "FD6F", "LD   IYl,A*   ", 2, 2, 8},
    {{0xDD, 0x18, 0xFD}, 0x4000, "DD18FD", "JR   #4000**      ", 3, 4, 16},
    {{0xFD, 0x21, 0x34, 0x12}, 0, "FD213412", "LD   IY,#1234    ", 4, 4, 14},
    {{0xDD, 0x7E, 0x05}, 0, "DD7E05", "LD   A,(IX+#05) ", 3, 5, 19},
    {{0xDD, 0x36, 0xFE, 0x12}, 0, "DD36FE12", "LD   (IX+#FE),#12 ", 4, 5, 19},
    {{0xDD, 0x26, 0x9A}, 0, "DD269A", "LD   IXh,#9A**  ", 3, 3, 11},
    {{0xDD, 0xDD}, 0, "DDDD", "ILLEGAL DD DD ", 2, 2, 8},
    {{0xDD, 0xCB, 0x05, 0x46}, 0, "DDCB0546", "BIT  0,(IX+#05)   ", 4, 5, 20},
    {{0xDD, 0xCB, 0x05, 0x00}, 0, "DDCB0500", "RLC  (IX+#05),B*  ", 4, 6, 23},
    {{0xFD, 0xCB, 0x80, 0xFE}, 0, "FDCB80FE", "SET  7,(IY+#80)   ", 4, 6, 23},
};

// Texts are compared with their trailing blanks, so a change of padding fails here too. A
// 14-character entry grows when its operand is filled in: a byte value turns a one-character
// placeholder into three, so LD A,#05 is 16 long, and a one-character jump target becomes five, so
// JR #4000 is 18 long.
TEST(Z80Lister, TableOfEncodings) {
    for (const Cas& c : k_cas) {
        const Core_Opcode_Text t = Lister(c.bytes, c.address);
        SCOPED_TRACE(c.hex);
        EXPECT_EQ(Octets(t), c.hex);
        EXPECT_EQ(Mnemonique(t), c.mnemonic);
        EXPECT_EQ(t.Longueur, c.length);
        EXPECT_EQ(t.Cycles_M, c.m);
        EXPECT_EQ(t.TStates, c.t);
    }
}

// Mode 0 writes the record's operand inputs into the buffer before listing it.
TEST(Z80Lister, ModeZeroWritesTheOperands) {
    struct Ecriture {
        // In the DDCB case the opcode is the fourth byte, so the third is only a filler for the
        // displacement: the call replaces 0x55 with 0x05, the low byte of word.
        std::vector<u8> opcode;  // first bytes, kept
        // word supplies a 16-bit operand, low byte first, or an index displacement from its low
        // byte. data goes right after the instruction, as one or two bytes depending on the
        // opcode: 3A with word 1234 and data BEEF becomes 3A 34 12 EF BE, while 7E with data 42
        // takes a single byte.
        u16 address, word, data;
        // Immediate byte, port number or relative displacement. DD 36 uses both inputs: FE from
        // word as displacement, then 12 from here as the value.
        u8 byte;
        std::vector<u8> buffer;  // the 6 bytes after the call (0x55 where nothing is written)
        const char* hex;
        const char* mnemonic;
    };
    const Ecriture cas[] = {
        {{0x3A}, 0, 0x1234, 0xBEEF, 0, {0x3A, 0x34, 0x12, 0xEF, 0xBE, 0x55}, "3A3412", "LD   A,(#1234)   "},
        {{0x18}, 0x4000, 0, 0, 0xFE, {0x18, 0xFE, 0x55, 0x55, 0x55, 0x55}, "18FE", "JR   #4000        "},
        {{0xDB}, 0, 0, 0x77, 0xFE, {0xDB, 0xFE, 0x77, 0x55, 0x55, 0x55}, "DBFE", "IN   A,(#FE)    "},
        {{0x7E}, 0, 0, 0x42, 0, {0x7E, 0x42, 0x55, 0x55, 0x55, 0x55}, "7E", "LD   A,(HL)   "},
        {{0xC9}, 0, 0, 0x1234, 0, {0xC9, 0x34, 0x12, 0x55, 0x55, 0x55}, "C9", "RET           "},
        {{0xCB, 0x46}, 0, 0, 0xA55A, 0, {0xCB, 0x46, 0x5A, 0xA5, 0x55, 0x55}, "CB46", "BIT  0,(HL)   "},
        {{0xED, 0x4B}, 0, 0x1234, 0xBEEF, 0, {0xED, 0x4B, 0x34, 0x12, 0xEF, 0xBE}, "ED4B3412", "LD   BC,(#1234)  "},
        {{0xDD, 0x2A}, 0, 0x1234, 0xBEEF, 0, {0xDD, 0x2A, 0x34, 0x12, 0xEF, 0xBE}, "DD2A3412", "LD   IX,(#1234)  "},
        {{0xDD, 0x36}, 0, 0x00FE, 0, 0x12, {0xDD, 0x36, 0xFE, 0x12, 0x55, 0x55}, "DD36FE12", "LD   (IX+#FE),#12 "},
        {{0xFD, 0x86}, 0, 0x0007, 0x99, 0, {0xFD, 0x86, 0x07, 0x99, 0x55, 0x55}, "FD8607", "ADD  A,(IY+#07) "},
        {{0xDD, 0xCB, 0x55, 0x46}, 0, 0x0005, 0x80, 0, {0xDD, 0xCB, 0x05, 0x46, 0x80, 0x55}, "DDCB0546",
         "BIT  0,(IX+#05)   "},
        {{0xFD, 0xE3}, 0, 0, 0x1234, 0, {0xFD, 0xE3, 0x34, 0x12, 0x55, 0x55}, "FDE3", "EX   (SP),IY  "},
    };
    for (const Ecriture& c : cas) {
        // The 0x55 fill makes the extent of the write visible: comparing all 6 bytes catches a
        // write that is too long as well as a wrong value.
        std::vector<u8> buffer(6, 0x55);
        std::memcpy(buffer.data(), c.opcode.data(), c.opcode.size());
        Core_Opcode_Text t;
        std::memset(&t, 0, sizeof t);
        t.Adresse = c.address;
        t.Mot = c.word;
        t.Donnee = c.data;
        t.Octet = c.byte;
        Core_z80_Display_Instruction(0, buffer.data(), &t);
        SCOPED_TRACE(c.hex);
        EXPECT_EQ(buffer, c.buffer);
        EXPECT_EQ(Octets(t), c.hex);
        EXPECT_EQ(Mnemonique(t), c.mnemonic);
    }
}

TEST(Z80Lister, InfoOpcode) {
    Core_Opcode_Text t;
    // A non-zero fill proves that the call itself clears the numeric fields for group 7, one past
    // the last of the groups 0 to 6.
    std::memset(&t, 0xAA, sizeof t);
    Core_z80_Info_Opcode(7, 0, &t);
    EXPECT_EQ(Mnemonique(t), std::string(16, ' '));
    EXPECT_EQ(t.Longueur, 0);
    EXPECT_EQ(t.Cycles_M, 0);
    EXPECT_EQ(t.TStates, 0);
    // Group 5 is DDCB. No instruction bytes are passed here, so the placeholder d stays in the
    // text.
    Core_z80_Info_Opcode(5, 0x06, &t);
    EXPECT_EQ(Mnemonique(t), "RLC  (IX+d)     ");
    EXPECT_EQ(t.Longueur, 4);
    EXPECT_EQ(t.Cycles_M, 6);
    EXPECT_EQ(t.TStates, 23);
    // The same record is reused on purpose: this 14-character text follows a 16-character one, so
    // a missing terminator would leave old blanks at its end.
    Core_z80_Info_Opcode(0, 0x02, &t);
    EXPECT_EQ(Mnemonique(t), "LD   (BC),A   ");
    EXPECT_EQ(t.TStates, 7);
    // Nothing happens without a record.
    Core_z80_Info_Opcode(0, 0, nullptr);
    // These calls carry no expectation; returning without a crash is the check, for a null record
    // and then for a null buffer.
    u8 b[6] = {0};
    Core_z80_Display_Instruction(1, b, nullptr);
    Core_z80_Display_Instruction(1, nullptr, &t);
}

// Every opcode of the seven groups from exactly sized heap buffers (the sanitizer sees any access
// outside them): 4 bytes read in mode 1, 6 bytes written in mode 0; every text terminated, the
// bytes shown are the instruction's length.
TEST(Z80Lister, EveryOpcodeStaysInItsBuffers) {
    // Indexed by group number. The zeros are fillers and never reach the buffer as prefixes.
    const u8 prefixes[7][2] = {{0, 0}, {0xED, 0}, {0xCB, 0}, {0xDD, 0}, {0xFD, 0}, {0xDD, 0xCB}, {0xFD, 0xCB}};
    for (int table = 0; table < 7; table++) {
        for (int op = 0; op < 256; op++) {
            std::vector<u8> seq;
            // Group 0 also meets CB, DD, ED and FD as its opcode; the 0x80 behind them is then
            // read as the next opcode byte.
            if (table == 0) seq = {(u8)op, 0x80, 0x7F, 0x01};
            else if (table <= 4) seq = {prefixes[table][0], (u8)op, 0xFE, 0x12};
            else seq = {prefixes[table][0], 0xCB, 0x81, (u8)op};
            for (int mode = 0; mode < 2; mode++) {
                const size_t size = mode == 1 ? 4 : 6;
                std::unique_ptr<u8[]> buffer(new u8[size]);
                std::memset(buffer.get(), 0, size);
                std::memcpy(buffer.get(), seq.data(), 4);
                std::unique_ptr<Core_Opcode_Text> t(new Core_Opcode_Text);
                // 0x41 leaves no zero unit in either text, so a terminator found afterwards was
                // written by the call.
                std::memset(t.get(), 0x41, sizeof *t);
                // A two-byte jump here has its base at FFFE + 2 = 10000, just past 16 bits, so
                // target computation is exercised across the end of the address space.
                t->Adresse = 0xFFFE;
                t->Mot = 0xFFFF;
                t->Donnee = 0xFFFF;
                t->Octet = 0x80;
                Core_z80_Display_Instruction((u8)mode, buffer.get(), t.get());
                SCOPED_TRACE(testing::Message() << "table " << table << " opcode " << op << " mode " << mode);
                // Both arrays are scanned whole, since Texte stops at its own limit and would hide
                // a missing terminator.
                bool fin_octets = false, fin_mnemonique = false;
                for (char16_t c : t->Texte_Octets) fin_octets |= c == 0;
                for (char16_t c : t->Mnemonique) fin_mnemonique |= c == 0;
                ASSERT_TRUE(fin_octets);
                ASSERT_TRUE(fin_mnemonique);
                EXPECT_FALSE(Mnemonique(*t).empty());
                EXPECT_EQ(Octets(*t).size(), 2u * t->Longueur);
                EXPECT_NE(t->TStates, 0);
            }
        }
    }
}

// ---- independent lengths: every documented instruction, assembled by pasmo ----

// Upper case without blanks or stars; the table writes SUB with the accumulator, pasmo does not.
std::string Normaliser(const std::string& s) {
    std::string r;
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '*') r += (char)std::toupper((unsigned char)c);
    // SUB A,B is SUBA,B at this point and becomes SUBB, the same as pasmo's SUB B. ADD, ADC and
    // SBC keep their accumulator.
    if (r.compare(0, 5, "SUBA,") == 0) r.erase(3, 2);
    return r;
}

TEST(Z80Lister, DocumentedInstructionsListAsAssembled) {
#if !defined(QV_Z80_DOCUMENTED_BIN)
    GTEST_SKIP() << "pasmo not found at build time: the assembled source is missing";
#else
    std::ifstream fb(QV_Z80_DOCUMENTED_BIN, std::ios::binary), fa(QV_Z80_DOCUMENTED_ASM);
    ASSERT_TRUE(fb && fa);
    // The extra parentheses stop this from being parsed as a function declaration. Stream buffer
    // iterators copy raw bytes, whitespace values included.
    std::vector<u8> image((std::istreambuf_iterator<char>(fb)), std::istreambuf_iterator<char>());
    const std::map<std::string, unsigned> adresses = pasmo::Read_Symbols(QV_Z80_DOCUMENTED_SYM);
    std::string ligne;
    // The source: one labelled instruction a line.
    std::vector<std::pair<std::string, std::string>> source;
    while (std::getline(fa, ligne)) {
        const size_t p = ligne.find(':');
        if (ligne.empty() || ligne[0] != 'I' || p == std::string::npos) continue;
        std::string label = ligne.substr(0, p);
        // The lookups with at() need the exact key of the symbol map; a label that is absent
        // throws and fails the test.
        std::transform(label.begin(), label.end(), label.begin(), ::toupper);
        source.emplace_back(label, ligne.substr(p + 1));
    }
    // Keeps the test from passing on an empty or barely parsed source, and makes size() - 1 in
    // effect safe for the loop below.
    ASSERT_GT(source.size(), 600u);
    // Must equal the address the source is assembled at, because image offsets are label addresses
    // minus this value.
    const unsigned origine = 0x4000;
    // An instruction's length is the distance to the next label, so labels must follow one another
    // in address order. The last one only marks an end and is not listed itself.
    for (size_t i = 0; i + 1 < source.size(); i++) {
        const unsigned a = adresses.at(source[i].first), suivante = adresses.at(source[i + 1].first);
        std::vector<u8> bytes(image.begin() + (a - origine), image.begin() + (suivante - origine));
        const size_t longueur = bytes.size();
        // The real address is passed so that relative jumps list the target written in the source.
        const Core_Opcode_Text t = Lister(bytes, (u16)a);
        SCOPED_TRACE(source[i].second);
        EXPECT_EQ(t.Longueur, longueur);
        std::string hex;
        char h[3];
        for (u8 b : bytes) {
            std::snprintf(h, sizeof h, "%02X", b);
            hex += h;
        }
        EXPECT_EQ(Octets(t), hex);
        EXPECT_EQ(Normaliser(Mnemonique(t)), Normaliser(source[i].second));
    }
#endif
}

}  // namespace
