// Text of the screen of the Amstrad diagnostics program, read with its own font.
#pragma once

#include <string>

#include "helpers/cpc6128_machine.h"
#include "helpers/cpc_screen_text.h"

namespace cpc6128 {

// Text row `row` of the diagnostics program's mode 1 screen (53 cells of 6 pixels), read with
// the program's own font found in RAM; '?' where no glyph matches.
inline std::string Diag_Row(const u8* ram, int row) {
    const u8* font = cpc_text::diag_font(ram + 0x0400, 0xC000 - 0x0400);
    if (font == nullptr) return "(font not found)";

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
        text += cpc_text::diag_glyph_char(glyph, font);
    }
    return text;
}

inline std::string Diag_Screen(const u8* ram) {
    std::string text;
    for (int row = 0; row < 25; row++) text += Diag_Row(ram, row) + '\n';
    return text;
}

}  // namespace cpc6128
