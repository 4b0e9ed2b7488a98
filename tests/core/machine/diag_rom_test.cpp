// Whole machine running the Amstrad Diagnostics ROMs as the lower ROM of a 6128: the RAM,
// ROM and CRTC tests of v0.2 and the menu and keyboard test of the v1.5L build. The screen
// is read back from screen memory with each ROM's own font.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Core_Quorvale_DLL.h"
#include "helpers/cpc6128_machine.h"
#include "helpers/cpr_writer.h"
#include "machine/Core_Globals.h"
#include "helpers/frame_png.h"
#include "video/Core_CRTC.h"

namespace {

// A ROM image padded to 16 KiB with 0xFF; empty when the file is missing or too large.
std::vector<u8> Read_Rom(const std::string& path) {
    std::vector<u8> d = cpc6128::Read_File(cpc6128::Testdata(path));
    if (d.empty() || d.size() > CORE_ROM_SIZE) return {};
    d.resize(CORE_ROM_SIZE, 0xFF);
    return d;
}

const std::string DIAG = "diagnostics/amstrad-diagnostics/";

class DiagRom : public ::testing::Test {
protected:
    // Loads the lower ROM and BASIC/AMSDOS into slots 0 and 7 of the model (2: 6128, 0: 464)
    // and takes the ROM's font (glyphs from character 32 on); false when a file is missing.
    bool Start(const std::string& lower, size_t font_offset, int font_last, u8 model = 2, u8 crtc = 0) {
        lower_ = Read_Rom(DIAG + lower);
        basic_ = Read_Rom("roms/BASIC_6128_EN.rom");
        amsdos_ = Read_Rom("roms/AMSDOS.rom");
        if (lower_.empty() || basic_.empty() || amsdos_.empty()) return false;
        font_offset_ = font_offset;
        font_last_ = font_last;
        CORE_PARAM_IN in;
        std::memset(&in, 0, sizeof in);
        in.MODELE_CPC = model;
        in.CRTC_TYPE = crtc;
        in.CONSTRUCTEUR = 7;
        in.FRQ_ECRAN = 1;
        in.ACTIVE_DRIVE = 1;
        std::memset(&out_, 0, sizeof out_);
        Core_Initialize_Emulator(&in, &out_);
        Core_Load_ROM(lower_.data(), basic_.data());
        Core_Load_EXT_ROM(amsdos_.data(), 7);
        Core_Hard_Reset();
        std::memset(matrix_, 0xFF, sizeof matrix_);
        Core_Key_Direct_Write(matrix_);
        return true;
    }

    // The same lower ROM as bank 0 of a cartridge on a 6128 Plus, with BASIC in bank 1 and
    // AMSDOS in bank 3 (upper ROMs 0 and 7 of the Plus).
    bool Start_Plus(const std::string& lower, size_t font_offset, int font_last) {
        lower_ = Read_Rom(DIAG + lower);
        basic_ = Read_Rom("roms/BASIC_6128_EN.rom");
        amsdos_ = Read_Rom("roms/AMSDOS.rom");
        if (lower_.empty() || basic_.empty() || amsdos_.empty()) return false;
        font_offset_ = font_offset;
        font_last_ = font_last;
        CORE_PARAM_IN in;
        std::memset(&in, 0, sizeof in);
        in.MODELE_CPC = 4;
        in.CRTC_TYPE = 3;
        in.CONSTRUCTEUR = 7;
        in.FRQ_ECRAN = 1;
        in.ACTIVE_DRIVE = 1;
        std::memset(&out_, 0, sizeof out_);
        Core_Initialize_Emulator(&in, &out_);
        const std::vector<u8> cpr = cprw::Cpr({{"cb00", lower_}, {"cb01", basic_}, {"cb03", amsdos_}});
        if (Core_File_Load_CPR_Cartridge(cpr.data(), (u32)cpr.size(), 1) != 1) return false;
        Core_Hard_Reset();
        std::memset(matrix_, 0xFF, sizeof matrix_);
        Core_Key_Direct_Write(matrix_);
        return true;
    }

    void TearDown() override {
        Core_File_Unload_Cartridge();
        std::memset(matrix_, 0xFF, sizeof matrix_);
        Core_Key_Direct_Write(matrix_);
    }

    bool Run_Frame() { return cpc6128::Run_To_Frame(); }

    // Pen of the mode 1 pixel (x, y) on the screen the CRTC shows (R12/R13 and R1 taken as set).
    int Pen(int x, int y) const {
        const u16 start = (u16)(((CRTC.R[12] << 8) | CRTC.R[13]) & 0x3FFF);
        const u16 base = (u16)((start & 0x3000) << 2);
        const unsigned offset = ((start & 0x3FF) * 2u + (unsigned)(y / 8) * CRTC.R[1] * 2u + (unsigned)x / 4) & 0x7FF;
        const u8 v = out_.pCPC_MEM[(u16)(base + (y % 8) * 0x800 + offset)];
        const int p = x % 4;
        return ((v >> (7 - p)) & 1) | (((v >> (3 - p)) & 1) << 1);
    }

    // Character at text cell (col, row) or '?' when no glyph matches. The ROM draws its
    // glyphs six pixels wide (their bits 7-2); ink is any pen other than the one of the
    // cell's top-left pixel (the glyphs leave their first row and column blank), so plain
    // and inverse text both read back.
    char Cell(int col, int row) const {
        const int x0 = col * 6, y0 = row * 8;
        const int background = Pen(x0, y0);
        u8 glyph[8];
        for (int line = 0; line < 8; line++) {
            u8 bits = 0;
            for (int i = 0; i < 6; i++)
                if (Pen(x0 + i, y0 + line) != background) bits |= (u8)(0x80 >> i);
            glyph[line] = bits;
        }
        for (int c = font_first_; c <= font_last_; c++) {
            bool same = true;
            for (int line = 0; line < 8 && same; line++)
                same = (lower_[font_offset_ + (size_t)(c - font_first_) * 8 + line] & 0xFC) == glyph[line];
            if (same) return (char)c;
        }
        return '?';
    }

    std::string Screen() const {
        std::string text;
        for (int row = 0; row < 25; row++) {
            std::string line;
            for (int col = 0; col < CRTC.R[1] * 8 / 6; col++) line += Cell(col, row);
            while (!line.empty() && line.back() == ' ') line.pop_back();
            text += line + '\n';
        }
        return text;
    }

    // Runs frames until the screen holds every text (true) or shows `stop`, up to a limit.
    bool Run_Until(const std::vector<std::string>& texts, int frames, const std::string& stop = "") {
        for (int f = 0; f < frames; f++) {
            if (!Run_Frame()) return false;
            const std::string s = Screen();
            if (!stop.empty() && s.find(stop) != std::string::npos) return false;
            bool all = true;
            for (const auto& t : texts) all = all && s.find(t) != std::string::npos;
            if (all) return true;
        }
        return false;
    }

    void Set_Key(u8 line, u8 bit, bool down) {
        if (down)
            matrix_[line] &= (u8)~(1u << bit);
        else
            matrix_[line] |= (u8)(1u << bit);
        Core_Key_Direct_Write(matrix_);
    }

    std::vector<u8> lower_, basic_, amsdos_;
    size_t font_offset_ = 0;
    const int font_first_ = 32;
    int font_last_ = 90;
    CORE_PARAM_OUT out_;
    u8 matrix_[16];
};

// v0.2: glyphs of characters 32-90 at 7320 in the image.
const char* const V02 = "v0.2/AmstradDiag.rom";
constexpr size_t V02_FONT = 7320;
constexpr int V02_LAST = 90;
// v1.5L: glyphs of characters 32-95 at 13110.
const char* const V15 = "issalig-fork-build/AmstradDiagLower.rom";
constexpr size_t V15_FONT = 13110;
constexpr int V15_LAST = 95;

// The diagnostics on each classic CRTC type.
class DiagRomCrtc : public DiagRom, public ::testing::WithParamInterface<u8> {};

// The whole v0.2 run on a 6128: the RAM walk of the lower 64K, then of the four 16K blocks
// of the second 64K paged in at &4000 (configurations &C4-&C7), the CRC-16 of the lower ROM
// and of upper ROMs 0 and 7 paged in through &DFxx, and the CRTC type it tells from the
// chip's status and read-back ports. The walking-bit RAM test takes about 120 us a byte, so
// the upper RAM alone takes some 400 frames.
TEST_P(DiagRomCrtc, V02PassesRamRomAndCrtcTestsOn6128) {
    const u8 type = GetParam();
    if (!Start(V02, V02_FONT, V02_LAST, 2, type))
        GTEST_SKIP() << "diagnostics ROM or 6128 ROMs not found under " << QV_TESTDATA_DIR;
    ASSERT_TRUE(Run_Until({"**SUCCESS**"}, 1500, "FAILED")) << Screen();
    Write_Frame_Png("diag_v02_6128_crtc" + std::to_string(type));
    // The lower ROM's own CRC: the 7,954-byte image padded with &FF.
    const std::string expected =
        "\nLOWER RAM OK.\n"
        "\n"
        "FOUND UPPER RAM....\n"
        "RAM TEST PASSED.\n"
        "\n"
        "DETECTING ROM...\n"
        "LOWER ROM: UNKNOWN ROM (6DB7)\n"
        "ROM 00: BASIC 1.1 EN (CAA0)\n"
        "ROM 07: AMSDOS (0F91)\n"
        "\n"
        "CRTC TYPE 0" + std::to_string(type) + "\n"
        "\n"
        "**SUCCESS**\n";
    EXPECT_NE(Screen().find("AMSTRAD DIAGNOSTICS V0.2"), std::string::npos) << Screen();
    EXPECT_NE(Screen().find(expected), std::string::npos) << Screen();
}

// A 464 has no second 64K: writes to &7FC4 page nothing in, and the ROM says so.
TEST_F(DiagRom, V02FindsNoUpperRamOn464) {
    if (!Start(V02, V02_FONT, V02_LAST, 0)) GTEST_SKIP() << "diagnostics ROM or ROMs not found under " << QV_TESTDATA_DIR;
    ASSERT_TRUE(Run_Until({"DETECTING ROM..."}, 400, "FAILED")) << Screen();
    EXPECT_NE(Screen().find("\nLOWER RAM OK.\n\nNO UPPER RAM DETECTED.\n"), std::string::npos) << Screen();
}

// The v1.5L build finds the system by itself and shows its menu. It reports "64KB" and no
// upper RAM even on a 6128: its processor flag test stores twelve bytes from &81EB and so
// overwrites the bank count it keeps at &81F1 (a fault of that build); with no system lower
// ROM beside it, the model stays unknown.
TEST_P(DiagRomCrtc, V15ReachesMenuWithSystemInfo) {
    const u8 type = GetParam();
    if (!Start(V15, V15_FONT, V15_LAST, 2, type))
        GTEST_SKIP() << "diagnostics ROM or 6128 ROMs not found under " << QV_TESTDATA_DIR;
    ASSERT_TRUE(Run_Until({"SELECT A TEST TO RUN", "[D] DISK"}, 500)) << Screen();
    const std::string s = Screen();
    const std::string crtc = "CRTC      : 0" + std::to_string(type);
    for (const std::string t : {"AMSTRAD DIAGNOSTICS V1.5L", "[L] LOWER RAM", "[K] KEYBOARD", "VENDOR    : AMSTRAD",
                                crtc.c_str(), "FDC       : DETECTED", "Z80       : NMOS/ZILOG", "LOWER RAM : PASSED",
                                "KEYBOARD  : UNTESTED"})
        EXPECT_NE(s.find(t), std::string::npos) << t << "\n" << s;
    Write_Frame_Png("diag_v15_menu_crtc" + std::to_string(type));
}

// The Pre-ASIC CRTC on a 6128, and the Plus with the ROM as its cartridge's first bank.
TEST_F(DiagRom, V15TellsThePreAsicAndThePlus) {
    if (!Start(V15, V15_FONT, V15_LAST, 2, 4))
        GTEST_SKIP() << "diagnostics ROM or 6128 ROMs not found under " << QV_TESTDATA_DIR;
    ASSERT_TRUE(Run_Until({"SELECT A TEST TO RUN", "[D] DISK"}, 500)) << Screen();
    EXPECT_NE(Screen().find("CRTC      : 04"), std::string::npos) << Screen();
    ASSERT_TRUE(Start_Plus(V15, V15_FONT, V15_LAST));
    ASSERT_TRUE(Run_Until({"SELECT A TEST TO RUN", "[D] DISK"}, 500)) << Screen();
    for (const std::string t : {"PLUS/GX4000", "CRTC      : 03"}) EXPECT_NE(Screen().find(t), std::string::npos) << t << "\n" << Screen();
    Write_Frame_Png("diag_v15_menu_plus");
}

INSTANTIATE_TEST_SUITE_P(Types, DiagRomCrtc, ::testing::Values(0, 1, 2),
                         [](const ::testing::TestParamInfo<u8>& i) { return "Crtc" + std::to_string(i.param); });

// [K] from the menu, then keys held through the core's keyboard interface: the test names
// the matrix row (bit) and column (line) it reads through the PPI and the sound chip's port.
TEST_F(DiagRom, V15KeyboardTestSeesKeysPressed) {
    if (!Start(V15, V15_FONT, V15_LAST)) GTEST_SKIP() << "diagnostics ROM or 6128 ROMs not found under " << QV_TESTDATA_DIR;
    ASSERT_TRUE(Run_Until({"SELECT A TEST TO RUN", "[D] DISK"}, 500)) << Screen();
    for (int i = 0; i < 10; i++) ASSERT_TRUE(Run_Frame());
    Set_Key(4, 5, true);  // K
    for (int i = 0; i < 5; i++) ASSERT_TRUE(Run_Frame());
    Set_Key(4, 5, false);
    ASSERT_TRUE(Run_Until({"KEYBOARD TEST", "HOLD ESC OR FIRE TO EXIT"}, 100)) << Screen();
    // Let it finish drawing the keyboard and start polling.
    for (int i = 0; i < 50; i++) ASSERT_TRUE(Run_Frame());

    // The test marks every row and column it has seen so far: each key adds its own.
    static const struct {
        const char* Name;
        u8 Line, Bit;
        const char* Shown;
    } KEYS[] = {
        {"A", 8, 5, "ROW [7-0]:00100000 COL [9-0]:0100000000"},
        {"SPACE", 5, 7, "ROW [7-0]:10100000 COL [9-0]:0100100000"},
        {"CURSOR UP", 0, 0, "ROW [7-0]:10100001 COL [9-0]:0100100001"},
        {"RETURN", 2, 2, "ROW [7-0]:10100101 COL [9-0]:0100100101"},
        {"0", 4, 0, "ROW [7-0]:10100101 COL [9-0]:0100110101"},
    };
    for (const auto& k : KEYS) {
        Set_Key(k.Line, k.Bit, true);
        EXPECT_TRUE(Run_Until({k.Shown}, 20)) << k.Name << "\n" << Screen();
        Set_Key(k.Line, k.Bit, false);
        for (int i = 0; i < 5; i++) ASSERT_TRUE(Run_Frame());
    }
    Write_Frame_Png("diag_v15_keyboard");
}

}  // namespace
