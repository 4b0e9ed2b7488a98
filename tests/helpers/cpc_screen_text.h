// Text of a mode 1 CPC screen (40 x 25 cells at &C000, offset 0) read back with the ROM font.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace cpc_text {

// Character of the 8 x 8 cell bits (one byte a line, bit 7 leftmost), '?' when no glyph of
// the font (at os_rom + 0x3800) matches, plain or inverse.
inline char glyph_char(const uint8_t glyph[8], const uint8_t* os_rom) {
    const uint8_t* font = os_rom + 0x3800;
    for (int inverse = 0; inverse < 2; inverse++)
        for (int c = 32; c < 127; c++) {
            bool same = true;
            for (int line = 0; line < 8 && same; line++)
                same = static_cast<uint8_t>(font[c * 8 + line] ^ (inverse ? 0xFF : 0)) == glyph[line];
            if (same) return static_cast<char>(c);
        }
    return '?';
}

// The Amstrad diagnostics program draws text with its own font, 6 pixels wide: 8 bytes a
// character in ASCII order, the glyph in bits 7-2. Finds it in `data` (the loaded program or its
// ROM) by its 'A'; null when absent.
inline const uint8_t* diag_font(const uint8_t* data, size_t size) {
    static const uint8_t GLYPH_A[8] = {0x00, 0x38, 0x44, 0x44, 0x7C, 0x44, 0x44, 0x00};
    for (size_t i = 'A' * 8; i + 8 <= size; i++)
        if (std::memcmp(data + i, GLYPH_A, 8) == 0) return data + i - 'A' * 8;
    return nullptr;
}

// Character of a 6 x 8 cell of the diagnostics font (bits 7-2 of each line), '?' when none matches.
inline char diag_glyph_char(const uint8_t glyph[8], const uint8_t* font) {
    for (int inverse = 0; inverse < 2; inverse++)
        for (int c = 32; c < 127; c++) {
            bool same = true;
            for (int line = 0; line < 8 && same; line++)
                same = static_cast<uint8_t>((font[c * 8 + line] & 0xFC) ^ (inverse ? 0xFC : 0)) == glyph[line];
            if (same) return static_cast<char>(c);
        }
    return '?';
}

// Screen memory (64 KiB image) to 25 lines, trailing blanks cut.
inline std::string screen_text(const uint8_t* ram, const uint8_t* os_rom) {
    std::string text;
    for (int row = 0; row < 25; row++) {
        std::string line;
        for (int col = 0; col < 40; col++) {
            uint8_t glyph[8];
            for (int l = 0; l < 8; l++) {
                uint8_t bits = 0;
                for (int b = 0; b < 2; b++) {
                    const uint8_t v = ram[static_cast<uint16_t>(0xC000 + l * 0x800 + row * 80 + col * 2 + b)];
                    for (int p = 0; p < 4; p++)
                        if (((v >> (7 - p)) & 1) || ((v >> (3 - p)) & 1)) bits |= static_cast<uint8_t>(0x80 >> (b * 4 + p));
                }
                glyph[l] = bits;
            }
            line += glyph_char(glyph, os_rom);
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        text += line + '\n';
    }
    return text;
}

}  // namespace cpc_text
