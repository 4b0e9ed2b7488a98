// Reads the text of a CPC mode 1 screen out of a picture of the window (binary PPM), where
// each CPC pixel is 2 x 2 picture pixels: finds the cell grid that matches the most glyphs of
// the ROM font and prints the text, one line per row of cells, trailing blanks cut.
// Usage: qv_screen_text PICTURE.ppm OS_ROM
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "helpers/cpc_screen_text.h"

namespace {

bool read_ppm(const char* path, int* w, int* h, std::vector<unsigned char>* ink) {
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
    ink->resize(static_cast<size_t>(*w) * static_cast<size_t>(*h));
    // Ink is the bright pen (yellow on the start-up palette), paper and border are dark.
    for (size_t i = 0; i < ink->size(); i++)
        (*ink)[i] = (rgb[i * 3 * bytes] + rgb[(i * 3 + 1) * bytes]) > 256 ? 1 : 0;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s PICTURE.ppm OS_ROM\n", argv[0]);
        return 2;
    }
    int w = 0, h = 0;
    std::vector<unsigned char> ink;
    if (!read_ppm(argv[1], &w, &h, &ink)) {
        fprintf(stderr, "cannot read %s as a binary PPM\n", argv[1]);
        return 2;
    }
    std::ifstream rf(argv[2], std::ios::binary);
    std::vector<uint8_t> rom((std::istreambuf_iterator<char>(rf)), std::istreambuf_iterator<char>());
    if (rom.size() < 0x4000) {
        fprintf(stderr, "cannot read the OS ROM %s\n", argv[2]);
        return 2;
    }
    const int cols = w / 16, rows = h / 16;
    std::string best;
    int best_score = -1;
    for (int oy = 0; oy < 16; oy++)
        for (int ox = 0; ox < 16; ox++) {
            std::string text;
            int score = 0;
            for (int r = 0; r < rows; r++) {
                std::string line;
                for (int c = 0; c < cols; c++) {
                    const int x0 = ox + c * 16, y0 = oy + r * 16;
                    char ch = ' ';
                    if (x0 + 16 <= w && y0 + 16 <= h) {
                        uint8_t glyph[8];
                        for (int l = 0; l < 8; l++) {
                            uint8_t bits = 0;
                            for (int b = 0; b < 8; b++)
                                if (ink[static_cast<size_t>(y0 + 2 * l) * static_cast<size_t>(w) +
                                        static_cast<size_t>(x0 + 2 * b)])
                                    bits |= static_cast<uint8_t>(0x80 >> b);
                            glyph[l] = bits;
                        }
                        bool blank = true;
                        for (int l = 1; l < 8 && blank; l++) blank = glyph[l] == glyph[0];
                        blank = blank && (glyph[0] == 0 || glyph[0] == 0xFF);
                        // Paper or a solid block (the cursor) is a blank: no font search.
                        if (!blank) ch = cpc_text::glyph_char(glyph, rom.data());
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
