// Whole-machine fixture for tests that drive a 6128 with its real firmware: ROM loading,
// frame stepping, typing through the key matrix and reading mode 1 text back from the screen
// with the ROM font (following the CRTC start address, so scrolled screens read right).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Core_Quorvale_DLL.h"
#include "machine/Core_Globals.h"

namespace cpc6128 {

inline std::vector<u8> Read_File(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return {};
    return std::vector<u8>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline std::string Testdata(const std::string& relative) { return std::string(QV_TESTDATA_DIR) + "/" + relative; }

inline std::vector<u8> Read_Rom(const std::string& name) {
    std::vector<u8> data = Read_File(Testdata("roms/" + name));
    if (data.size() < CORE_ROM_SIZE) return {};
    data.resize(CORE_ROM_SIZE);
    return data;
}

// A 6128 set (OS and BASIC of the language, EN or FR, and AMSDOS); false when one of them is
// missing.
inline bool Read_6128_Roms(std::vector<u8>& os, std::vector<u8>& basic, std::vector<u8>& amsdos,
                           const std::string& lang = "EN") {
    os = Read_Rom("OS_6128_" + lang + ".rom");
    basic = Read_Rom("BASIC_6128_" + lang + ".rom");
    amsdos = Read_Rom("AMSDOS.rom");
    return !os.empty() && !basic.empty() && !amsdos.empty();
}

// Runs the machine to its next published frame and lowers the flag; false when three frames'
// worth of ticks pass without one.
inline bool Run_To_Frame() {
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

// A key by its place in the CPC matrix.
struct Key {
    u8 Line;
    u8 Bit;
};

constexpr Key KEY_SHIFT{2, 5};
constexpr Key KEY_RETURN{2, 2};

// The character a key gives, alone or with SHIFT (UK layout). Letters type in lower case,
// which BASIC and AMSDOS take as upper case.
inline bool Key_Of(char c, Key& key, bool& shift) {
    static const struct {
        char Plain;
        char Shifted;
        Key K;
    } TABLE[] = {
        {'-', '=', {3, 1}}, {'@', '|', {3, 2}}, {'p', 'P', {3, 3}}, {';', '+', {3, 4}},
        {':', '*', {3, 5}}, {'/', '?', {3, 6}}, {'.', '>', {3, 7}}, {'0', '_', {4, 0}},
        {'9', ')', {4, 1}}, {'o', 'O', {4, 2}}, {'i', 'I', {4, 3}}, {'l', 'L', {4, 4}},
        {'k', 'K', {4, 5}}, {'m', 'M', {4, 6}}, {',', '<', {4, 7}}, {'8', '(', {5, 0}},
        {'7', '\'', {5, 1}}, {'u', 'U', {5, 2}}, {'y', 'Y', {5, 3}}, {'h', 'H', {5, 4}},
        {'j', 'J', {5, 5}}, {'n', 'N', {5, 6}}, {' ', 0, {5, 7}},   {'6', '&', {6, 0}},
        {'5', '%', {6, 1}}, {'r', 'R', {6, 2}}, {'t', 'T', {6, 3}}, {'g', 'G', {6, 4}},
        {'f', 'F', {6, 5}}, {'b', 'B', {6, 6}}, {'v', 'V', {6, 7}}, {'4', '$', {7, 0}},
        {'3', '#', {7, 1}}, {'e', 'E', {7, 2}}, {'w', 'W', {7, 3}}, {'s', 'S', {7, 4}},
        {'d', 'D', {7, 5}}, {'c', 'C', {7, 6}}, {'x', 'X', {7, 7}}, {'1', '!', {8, 0}},
        {'2', '"', {8, 1}}, {'q', 'Q', {8, 3}}, {'a', 'A', {8, 5}}, {'z', 'Z', {8, 7}},
    };
    // Upper-case letters are typed as their lower-case key: no SHIFT needed.
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    for (const auto& e : TABLE) {
        if (e.Plain == c) {
            key = e.K;
            shift = false;
            return true;
        }
        if (e.Shifted != 0 && e.Shifted == c) {
            key = e.K;
            shift = true;
            return true;
        }
    }
    return false;
}

// Address of byte `byte` of raster line `line` in text cell row `row`, for a screen laid out by
// the CRTC start address (R12/R13) with 80 bytes a row, as the firmware sets it up.
inline u16 Screen_Address(int row, int line, int byte) {
    Core_Info_Reg_CRTC crtc;
    std::memset(&crtc, 0, sizeof crtc);
    Core_CRTC_Read_Internal_Value(&crtc);
    const u16 base = (u16)((crtc.R[12] & 0x30) << 10);
    const u16 offset = (u16)((((crtc.R[12] & 0x03) << 8) | crtc.R[13]) * 2);
    return (u16)(base + line * 0x800 + ((offset + row * 80 + byte) & 0x7FF));
}

// Starts a classic model (464 0, 664 1, 6128 2) on CRTC type 0 at 50 Hz, with the OS, BASIC in
// slot 0, AMSDOS in slot 7 and the disc interface on (drive B connected when asked), every key up.
inline void Start_Classic(u8 model, bool drive_b, const std::vector<u8>& os, const std::vector<u8>& basic,
                          const std::vector<u8>& amsdos, CORE_PARAM_OUT& out, u8 (&matrix)[16]) {
    CORE_PARAM_IN in;
    std::memset(&in, 0, sizeof in);
    in.MODELE_CPC = model;
    in.CONSTRUCTEUR = 7;  // Amstrad
    in.FRQ_ECRAN = 1;     // 50 Hz
    in.ACTIVE_DRIVE = 1;  // disc interface present
    in.DRIVE_B = drive_b ? 1 : 0;
    std::memset(&out, 0, sizeof out);
    Core_Initialize_Emulator(&in, &out);
    Core_Load_ROM(os.data(), basic.data());
    Core_Load_EXT_ROM(amsdos.data(), 7);
    Core_Hard_Reset();
    std::memset(matrix, 0xFF, sizeof matrix);
    Core_Key_Direct_Write(matrix);
}

// Fixture: a 6128 (OS, BASIC in slot 0, AMSDOS in slot 7, disc interface on), stepped frame by
// frame through the public interface. Skips when the ROMs are absent.
class Machine6128 : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Read_6128_Roms(os_, basic_, amsdos_))
            GTEST_SKIP() << "6128 ROMs not found in " << QV_TESTDATA_DIR << "/roms";

        Start_Classic(2, true, os_, basic_, amsdos_, out_, matrix_);
    }

    void TearDown() override {
        Core_Disk_Eject(0);
        Core_Disk_Eject(1);
        std::memset(matrix_, 0xFF, sizeof matrix_);
        Core_Key_Direct_Write(matrix_);
    }

    // Puts a DSK image into a drive through the core's disc interface.
    bool Insert_Disc(const std::vector<u8>& image, u8 drive, bool write_protected) {
        Core_Disk_Init request;
        std::memset(&request, 0, sizeof request);
        request.Drive = drive;
        request.pData = image.data();
        request.Length = (u32)image.size();
        request.Write_Protected = write_protected ? 1 : 0;
        return Core_Disk_Load_DSK_File(&request, nullptr) == 1;
    }

    // Runs to the next published frame; false when the call cap is reached first.
    bool Run_Frame() { return Run_To_Frame(); }

    // Character at text cell (col, row) of a mode 1 screen, or '?' when no glyph matches.
    char Cell(int col, int row) const {
        const u8* ram = out_.pCPC_MEM;
        const u8* font = os_.data() + 0x3800;
        u8 glyph[8];
        for (int line = 0; line < 8; line++) {
            u8 bits = 0;
            for (int b = 0; b < 2; b++) {
                const u8 v = ram[Screen_Address(row, line, col * 2 + b)];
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

    // The 40 x 25 text screen, trailing spaces cut, one line per row.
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
        return Run_Frames(10);
    }

    bool Run_Frames(int frames) {
        for (int i = 0; i < frames; i++)
            if (!Run_Frame()) return false;
        return true;
    }

    // Runs frames until `check` holds, up to a frame limit.
    template <typename Check>
    bool Run_Until_Check(Check check, int frames) {
        for (int f = 0; f < frames; f++) {
            if (!Run_Frame()) return false;
            if (check()) return true;
        }
        return false;
    }

    // Runs frames until the screen holds every text, up to a frame limit.
    bool Run_Until(const std::vector<std::string>& texts, int frames) {
        return Run_Until_Check(
            [&] {
                const std::string s = Screen();
                for (const auto& t : texts)
                    if (s.find(t) == std::string::npos) return false;
                return true;
            },
            frames);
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

    // Types text from the key table, without RETURN.
    void Type_Text(const std::string& text) {
        for (char c : text) {
            Key k;
            bool shift = false;
            ASSERT_TRUE(Key_Of(c, k, shift)) << c;
            Type_Key(k, shift);
            if (HasFatalFailure()) return;
        }
    }

    // Types a line and RETURN.
    void Type_Line(const std::string& text) {
        Type_Text(text);
        if (HasFatalFailure()) return;
        Type_Key(KEY_RETURN, false);
    }

    // Types a line and RETURN, then runs until the screen holds `shown`.
    bool Enter(const std::string& line, const std::string& shown, int frames) {
        Type_Line(line);
        return !HasFatalFailure() && Run_Until({shown}, frames);
    }

    // Writes the last finished frame as a binary PPM (for looking at a failing screen).
    std::string Save_Frame(const std::string& name) const {
        const std::string path = std::string(::testing::TempDir()) + name + ".ppm";
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr) return "(frame not written)";
        std::fprintf(f, "P6 %d %d 255\n", CORE_VIDEO_WIDTH, CORE_VIDEO_HEIGHT);
        std::vector<u8> row(CORE_VIDEO_WIDTH * 3);
        for (int y = 0; y < CORE_VIDEO_HEIGHT; y++) {
            for (int x = 0; x < CORE_VIDEO_WIDTH; x++) {
                const u32 p = out_.pBuffer_VIDEO[y * CORE_VIDEO_WIDTH + x];
                row[x * 3] = (u8)(p >> 16);
                row[x * 3 + 1] = (u8)(p >> 8);
                row[x * 3 + 2] = (u8)p;
            }
            std::fwrite(row.data(), 1, row.size(), f);
        }
        std::fclose(f);
        return path;
    }

    std::vector<u8> os_, basic_, amsdos_;
    CORE_PARAM_OUT out_;
    u8 matrix_[16];
};

}  // namespace cpc6128
