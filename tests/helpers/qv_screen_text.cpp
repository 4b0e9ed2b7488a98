// Reads the text of a CPC mode 1 screen out of a picture of the window (binary PPM), where
// each CPC pixel is 2 x 2 picture pixels: finds the cell grid that matches the most glyphs of
// the ROM font and prints the text, one line per row of cells, trailing blanks cut.
// With a third file holding the Amstrad diagnostics program (its ROM), the cells are that
// program's 6-pixel cells read with its own font.
// Usage: qv_screen_text PICTURE.ppm OS_ROM [DIAGNOSTICS_ROM]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <unordered_map>
#include <string>
#include <vector>

#include "helpers/cpc_screen_text.h"

namespace {

// Pixels as 0xRRGGBB.
bool read_ppm(const char* path, int* w, int* h, std::vector<uint32_t>* pixels) {
    FILE* f = fopen(path, "rb");
    if (!f) return false;
    int maxv = 0;
    const bool ok = fscanf(f, "P6 %d %d %d", w, h, &maxv) == 3 && fgetc(f) != EOF && *w > 0 && *h > 0 &&
                    *w <= 8192 && *h <= 8192 && (maxv == 255 || maxv == 65535);
    if (!ok) {
        fclose(f);
        return false;
    }
    const size_t bytes = maxv == 255 ? 1 : 2;  // 16-bit samples: the high byte first
    std::vector<unsigned char> rgb(static_cast<size_t>(*w) * static_cast<size_t>(*h) * 3 * bytes);
    const bool all = fread(rgb.data(), 1, rgb.size(), f) == rgb.size();
    fclose(f);
    if (!all) return false;
    pixels->resize(static_cast<size_t>(*w) * static_cast<size_t>(*h));
    for (size_t i = 0; i < pixels->size(); i++)
        (*pixels)[i] = (static_cast<uint32_t>(rgb[i * 3 * bytes]) << 16) |
                       (static_cast<uint32_t>(rgb[(i * 3 + 1) * bytes]) << 8) | rgb[(i * 3 + 2) * bytes];
    return true;
}

std::vector<uint8_t> read_file(const char* path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        fprintf(stderr, "usage: %s PICTURE.ppm OS_ROM [DIAGNOSTICS_ROM]\n", argv[0]);
        return 2;
    }
    int w = 0, h = 0;
    std::vector<uint32_t> pixels;
    if (!read_ppm(argv[1], &w, &h, &pixels)) {
        fprintf(stderr, "cannot read %s as a binary PPM\n", argv[1]);
        return 2;
    }
    const std::vector<uint8_t> rom = read_file(argv[2]);
    if (rom.size() < 0x4000) {
        fprintf(stderr, "cannot read the OS ROM %s\n", argv[2]);
        return 2;
    }
    const std::vector<uint8_t> diag = argc == 4 ? read_file(argv[3]) : std::vector<uint8_t>();
    const uint8_t* diag_font = argc == 4 ? cpc_text::diag_font(diag.data(), diag.size()) : nullptr;
    if (argc == 4 && diag_font == nullptr) {
        fprintf(stderr, "no diagnostics font in %s\n", argv[3]);
        return 2;
    }
    const int cell_bits = diag_font ? 6 : 8, cell_w = 2 * cell_bits;

    // Ink is the bright pen (yellow on the start-up palette), paper and border are dark; the
    // diagnostics also write dark text on bright bars (read as inverse glyphs).
    std::vector<unsigned char> ink(pixels.size());
    for (size_t i = 0; i < pixels.size(); i++) {
        const uint32_t r = pixels[i] >> 16, g = (pixels[i] >> 8) & 0xFF, b = pixels[i] & 0xFF;
        ink[i] = diag_font ? r + g + b > 384 : r + g > 256;
    }

    // Every glyph of the font, plain and inverse, by its 8 lines: one look-up a cell.
    std::unordered_map<uint64_t, char> glyphs;
    for (int inverse = 0; inverse < 2; inverse++)
        for (int c = 32; c < 127; c++) {
            uint64_t key = 0;
            for (int l = 0; l < 8; l++) {
                const uint8_t line = diag_font ? static_cast<uint8_t>((diag_font[c * 8 + l] & 0xFC) ^ (inverse ? 0xFC : 0))
                                               : static_cast<uint8_t>(rom[0x3800 + c * 8 + l] ^ (inverse ? 0xFF : 0));
                key = (key << 8) | line;
            }
            glyphs.emplace(key, static_cast<char>(c));
        }

    const int cols = w / cell_w, rows = h / 16;
    std::string best;
    int best_score = -1;
    for (int oy = 0; oy < 16; oy++)
        for (int ox = 0; ox < cell_w; ox++) {
            std::string text;
            int score = 0;
            for (int r = 0; r < rows; r++) {
                std::string line;
                for (int c = 0; c < cols; c++) {
                    const int x0 = ox + c * cell_w, y0 = oy + r * 16;
                    char ch = ' ';
                    if (x0 + cell_w <= w && y0 + 16 <= h) {
                        uint64_t key = 0;
                        for (int l = 0; l < 8; l++) {
                            const unsigned char* row = &ink[static_cast<size_t>(y0 + 2 * l) * static_cast<size_t>(w) +
                                                            static_cast<size_t>(x0)];
                            uint8_t bits = 0;
                            for (int b = 0; b < cell_bits; b++)
                                if (row[2 * b]) bits |= static_cast<uint8_t>(0x80 >> b);
                            key = (key << 8) | bits;
                        }
                        const uint64_t line0 = key >> 56, full = static_cast<uint8_t>(0xFF << (8 - cell_bits));
                        // Paper or a solid block (the cursor) is a blank: no font search.
                        const bool blank = (line0 == 0 || line0 == full) && key == line0 * 0x0101010101010101ull;
                        if (!blank) {
                            const auto g = glyphs.find(key);
                            ch = g != glyphs.end() ? g->second : '?';
                        }
                        if (ch != ' ' && ch != '?') score++;
                    }
                    line += ch;
                }
                while (!line.empty() && line.back() == ' ') line.pop_back();
                text += line + '\n';
            }
            if (score > best_score) {
                best_score = score;
                best = text;
            }
        }
    fputs(best.c_str(), stdout);
    return 0;
}
