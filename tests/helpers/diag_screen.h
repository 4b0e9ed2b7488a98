// Text of the screen of the Amstrad diagnostics program, read with its own font.
#pragma once

#include <algorithm>
#include <string>

#include "helpers/cpc6128_machine.h"

namespace cpc6128 {

// The diagnostics program draws text with its own 6-pixel-wide font: 8 bytes a character in ASCII
// order, found in the loaded program by its 'A'. Reads text row `row` of the mode 1 screen
// (53 cells of 6 pixels), '?' where no glyph matches.
inline std::string Diag_Row(const u8* ram, int row) {
    static const u8 GLYPH_A[8] = {0x00, 0x38, 0x44, 0x44, 0x7C, 0x44, 0x44, 0x00};
    const u8* end = ram + 0xC000;
    const u8* a = std::search(ram + 0x0400, end, GLYPH_A, GLYPH_A + 8);
    if (a == end || a - ram < 'A' * 8 + 0x400) return "(font not found)";
    const u8* font = a - 'A' * 8;

    auto ink = [&](int x, int line) {
        const u8 v = ram[Screen_Address(row, line, x / 4)];
        const int p = x % 4;
        return ((v >> (7 - p)) & 1) | ((v >> (3 - p)) & 1);
    };
    std::string text;
    for (int cell = 0; cell < 53; cell++) {
        u8 glyph[8];
        for (int line = 0; line < 8; line++) {
            u8 bits = 0;
            for (int i = 0; i < 6; i++)
                if (ink(cell * 6 + i, line)) bits |= (u8)(0x80 >> i);
            glyph[line] = bits;
        }
        char found = '?';
        for (int inverse = 0; inverse < 2 && found == '?'; inverse++)
            for (int c = 32; c < 127 && found == '?'; c++) {
                bool same = true;
                for (int line = 0; line < 8 && same; line++)
                    same = (u8)((font[c * 8 + line] & 0xFC) ^ (inverse ? 0xFC : 0)) == glyph[line];
                if (same) found = (char)c;
            }
        text += found;
    }
    return text;
}

inline std::string Diag_Screen(const u8* ram) {
    std::string text;
    for (int row = 0; row < 25; row++) text += Diag_Row(ram, row) + '\n';
    return text;
}

}  // namespace cpc6128
