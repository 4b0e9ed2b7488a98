// Whole machine with the real 6128 firmware: boot to BASIC, read the screen back with the
// ROM's own font, type a line through the keyboard interface.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Core_Globals.h"
#include "Core_Quorvale_DLL.h"

namespace {

std::vector<u8> Read_Rom(const std::string& name) {
    std::ifstream f(std::string(QV_TESTDATA_DIR) + "/roms/" + name, std::ios::binary);
    if (!f) return {};
    std::vector<u8> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (data.size() < CORE_ROM_SIZE) return {};
    data.resize(CORE_ROM_SIZE);
    return data;
}

// A key by its place in the CPC matrix.
struct Key {
    u8 Line;
    u8 Bit;
};

constexpr Key KEY_SHIFT{2, 5};
constexpr Key KEY_RETURN{2, 2};

// Letters, digits, space and the keys a BASIC line needs; '+' is SHIFT with ';'.
bool Key_Of(char c, Key& key, bool& shift) {
    static const struct {
        char C;
        Key K;
        bool Shift;
    } TABLE[] = {
        {'P', {3, 3}, false}, {'R', {6, 2}, false}, {'I', {4, 3}, false}, {'N', {5, 6}, false},
        {'T', {6, 3}, false}, {' ', {5, 7}, false}, {'2', {8, 1}, false}, {'+', {3, 4}, true},
        {'C', {7, 6}, false}, {'A', {8, 5}, false},
    };
    for (const auto& e : TABLE)
        if (e.C == c) {
            key = e.K;
            shift = e.Shift;
            return true;
        }
    return false;
}

class Boot6128 : public ::testing::Test {
protected:
    void SetUp() override {
        os_ = Read_Rom("OS_6128_EN.rom");
        basic_ = Read_Rom("BASIC_6128_EN.rom");
        amsdos_ = Read_Rom("AMSDOS.rom");
        if (os_.empty() || basic_.empty() || amsdos_.empty())
            GTEST_SKIP() << "6128 ROMs not found in " << QV_TESTDATA_DIR << "/roms";

        CORE_PARAM_IN in;
        std::memset(&in, 0, sizeof in);
        in.MODELE_CPC = 2;        // 6128
        in.CRTC_TYPE = 0;
        in.CONSTRUCTEUR = 7;      // Amstrad
        in.FRQ_ECRAN = 1;         // 50 Hz
        in.ACTIVE_DRIVE = 1;      // disc interface present
        in.EXTENDED_RAM = 0;
        std::memset(&out_, 0, sizeof out_);
        Core_Initialize_Emulator(&in, &out_);
        Core_Load_ROM(os_.data(), basic_.data());
        Core_Load_EXT_ROM(amsdos_.data(), 7);
        Core_Hard_Reset();
        std::memset(matrix_, 0xFF, sizeof matrix_);
        Core_Key_Direct_Write(matrix_);
    }

    void TearDown() override {
        Core_Disk_Eject(0);
        std::memset(matrix_, 0xFF, sizeof matrix_);
        Core_Key_Direct_Write(matrix_);
    }

    // Runs to the next published frame; false when the call cap is reached first.
    bool Run_Frame() {
        constexpr u32 CAP = 16u * 19968u * 3u;
        bool done = false;
        u16 code = 0;
        for (u32 i = 0; i < CAP; i++) {
            u8 frame = 0;
            Core_Execute_Emulation(&done, &frame, &code);
            if (frame) {
                G_CORE_bTop_Affichage_GA = 0;
                return true;
            }
        }
        return false;
    }

    // Character at text cell (col, row) of a mode 1 screen at &C000, or '?' when no glyph matches.
    char Cell(int col, int row) const {
        const u8* ram = out_.pCPC_MEM;
        const u8* font = os_.data() + 0x3800;
        u8 glyph[8];
        for (int line = 0; line < 8; line++) {
            const u16 a = (u16)(0xC000 + line * 0x800 + row * 80 + col * 2);
            u8 bits = 0;
            for (int b = 0; b < 2; b++) {
                const u8 v = ram[(u16)(a + b)];
                for (int p = 0; p < 4; p++) {
                    const bool ink = ((v >> (7 - p)) & 1) || ((v >> (3 - p)) & 1);
                    if (ink) bits |= (u8)(0x80 >> (b * 4 + p));
                }
            }
            glyph[line] = bits;
        }
        for (int inverse = 0; inverse < 2; inverse++)
            for (int c = 32; c < 127; c++) {
                bool same = true;
                for (int line = 0; line < 8 && same; line++)
                    same = (u8)(font[c * 8 + line] ^ (inverse ? 0xFF : 0)) == glyph[line];
                if (same) return (char)c;
            }
        return '?';
    }

    std::string Screen() const {
        std::string text;
        for (int row = 0; row < 25; row++) {
            std::string line;
            for (int col = 0; col < 40; col++) line += Cell(col, row);
            while (!line.empty() && line.back() == ' ') line.pop_back();
            text += line + '\n';
        }
        return text;
    }

    // Boots to the BASIC prompt and lets the firmware settle into its keyboard wait: a key
    // pressed in the first frames after "Ready" is flushed with the start-up input.
    bool Boot_To_Prompt() {
        if (!Run_Until({"Ready"}, 150)) return false;
        for (int i = 0; i < 10; i++)
            if (!Run_Frame()) return false;
        return true;
    }

    // Runs frames until the screen holds every text, up to a frame limit.
    bool Run_Until(const std::vector<std::string>& texts, int frames) {
        for (int f = 0; f < frames; f++) {
            if (!Run_Frame()) return false;
            const std::string s = Screen();
            bool all = true;
            for (const auto& t : texts) all = all && s.find(t) != std::string::npos;
            if (all) return true;
        }
        return false;
    }

    void Set_Key(Key k, bool down) {
        if (down)
            matrix_[k.Line] &= (u8)~(1u << k.Bit);
        else
            matrix_[k.Line] |= (u8)(1u << k.Bit);
        Core_Key_Direct_Write(matrix_);
    }

    // Holds a key (with SHIFT when asked) for a few frames, then leaves a few frames with none.
    void Type_Key(Key k, bool shift) {
        if (shift) Set_Key(KEY_SHIFT, true);
        Set_Key(k, true);
        for (int i = 0; i < 3; i++) ASSERT_TRUE(Run_Frame());
        Set_Key(k, false);
        if (shift) Set_Key(KEY_SHIFT, false);
        for (int i = 0; i < 3; i++) ASSERT_TRUE(Run_Frame());
    }

    // Types a line of keys from the table, without RETURN.
    void Type_Text(const std::string& text) {
        for (char c : text) {
            Key k;
            bool shift = false;
            ASSERT_TRUE(Key_Of(c, k, shift)) << c;
            Type_Key(k, shift);
            if (HasFatalFailure()) return;
        }
    }

    std::vector<u8> os_, basic_, amsdos_;
    CORE_PARAM_OUT out_;
    u8 matrix_[16];
};

TEST_F(Boot6128, StartsBasicAndEvaluatesTypedLine) {
    ASSERT_TRUE(Run_Until({"Amstrad 128K Microcomputer  (v3)", "BASIC 1.1", "Ready"}, 150)) << Screen();
    for (int i = 0; i < 10; i++) ASSERT_TRUE(Run_Frame());

    Type_Text("PRINT 2+2");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Run_Until({"print 2+2"}, 10)) << Screen();
    Type_Key(KEY_RETURN, false);
    ASSERT_TRUE(Run_Until({"print 2+2\n 4\n"}, 20)) << Screen();
}

// CAT goes through AMSDOS and the disc controller to the directory of a real disc.
TEST_F(Boot6128, CatListsDirectoryOfDiscInDriveA) {
    std::ifstream f(std::string(QV_TESTDATA_DIR) + "/media/cpcrogue/rogue.dsk", std::ios::binary);
    if (!f) GTEST_SKIP() << "rogue.dsk not found";
    const std::vector<u8> image((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    Core_Disk_Init request;
    std::memset(&request, 0, sizeof request);
    request.Drive = 0;
    request.pData = image.data();
    request.Length = (u32)image.size();
    request.Write_Protected = 1;
    ASSERT_EQ(Core_Disk_Load_DSK_File(&request, nullptr), 1);

    ASSERT_TRUE(Boot_To_Prompt()) << Screen();
    Type_Text("CAT");
    if (HasFatalFailure()) return;
    Type_Key(KEY_RETURN, false);
    ASSERT_TRUE(Run_Until({"Drive A: user", "ROGUE   .BAS", "K free"}, 300)) << Screen();
}

}  // namespace
