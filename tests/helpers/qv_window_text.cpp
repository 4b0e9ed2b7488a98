// Reads the text the program draws with its own 5 x 7 font (each font pixel 2 x 2 picture
// pixels, a character every 12 pixels, bright ink on a dark ground) out of a picture of the
// display (binary PPM): prints every run of at least three characters found, one per line,
// top to bottom. A cell counts only when its gap column and the rows just above and below it
// are ground, so shifted readings of the same text are not taken.
// Usage: qv_window_text PICTURE.ppm
#include <cstdio>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "render/quorvale_render_sdl2.h"

namespace {

constexpr int kScale = 2, kCellW = 12, kGlyphW = 10, kGlyphH = 14;

bool read_ppm(const char* path, int* w, int* h, std::vector<unsigned char>* ink) {
    FILE* f = fopen(path, "rb");
    if (!f) return false;
    int maxv = 0;
    const bool ok = fscanf(f, "P6 %d %d %d", w, h, &maxv) == 3 && fgetc(f) != EOF && *w > 0 && *h > 0 &&
                    *w <= 8192 && *h <= 8192 && maxv == 255;
    if (!ok) {
        fclose(f);
        return false;
    }
    std::vector<unsigned char> rgb(static_cast<size_t>(*w) * static_cast<size_t>(*h) * 3);
    const bool all = fread(rgb.data(), 1, rgb.size(), f) == rgb.size();
    fclose(f);
    if (!all) return false;
    ink->resize(static_cast<size_t>(*w) * static_cast<size_t>(*h));
    for (size_t i = 0; i < ink->size(); i++) (*ink)[i] = rgb[i * 3] + rgb[i * 3 + 1] + rgb[i * 3 + 2] > 384;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s PICTURE.ppm\n", argv[0]);
        return 2;
    }
    int w = 0, h = 0;
    std::vector<unsigned char> ink;
    if (!read_ppm(argv[1], &w, &h, &ink)) {
        fprintf(stderr, "cannot read %s as an 8-bit binary PPM\n", argv[1]);
        return 2;
    }
    auto at = [&](int x, int y) -> bool {
        return x >= 0 && y >= 0 && x < w && y < h && ink[static_cast<size_t>(y) * static_cast<size_t>(w) + x];
    };
    // The 35 bits of each printable glyph.
    std::unordered_map<unsigned long long, char> glyphs;
    for (int c = 33; c < 127; c++) {
        const u8* g = splash_glyph(static_cast<unsigned char>(c));
        unsigned long long key = 0;
        for (int row = 0; row < 7; row++) key = (key << 5) | (g[row] & 0x1F);
        glyphs.emplace(key, static_cast<char>(c));
    }
    // The cell at (x, y): its character, ' ' when blank, 0 when it is no cell of the font.
    auto cell = [&](int x, int y) -> char {
        for (int i = -1; i < kCellW - 1; i++)
            if (at(x + i, y - 1) || at(x + i, y + kGlyphH)) return 0;
        for (int r = 0; r < kGlyphH; r++)
            if (at(x + kGlyphW, y + r) || at(x + kGlyphW + 1, y + r) || at(x - 1, y + r)) return 0;
        unsigned long long key = 0;
        for (int row = 0; row < 7; row++)
            for (int col = 0; col < 5; col++) {
                const int px = x + kScale * col, py = y + kScale * row;
                const bool v = at(px, py);
                if (at(px + 1, py) != v || at(px, py + 1) != v || at(px + 1, py + 1) != v) return 0;
                key = (key << 1) | (v ? 1u : 0u);
            }
        if (key == 0) return ' ';
        const auto g = glyphs.find(key);
        return g == glyphs.end() ? 0 : g->second;
    };
    // Rows with ink: a line of text needs some among its 14.
    std::vector<int> inked(static_cast<size_t>(h) + 1, 0);
    for (int y = 0; y < h; y++) {
        bool any = false;
        for (int x = 0; x < w && !any; x++) any = at(x, y);
        inked[static_cast<size_t>(y) + 1] = inked[static_cast<size_t>(y)] + (any ? 1 : 0);
    }
    std::set<std::string> seen;
    for (int y = 1; y + kGlyphH < h; y++) {
        if (inked[static_cast<size_t>(y) + kGlyphH] == inked[static_cast<size_t>(y)]) continue;
        for (int phase = 0; phase < kCellW; phase++) {
            std::string run;
            auto flush = [&]() {
                const size_t b = run.find_first_not_of(' ');
                if (b != std::string::npos) {
                    const std::string t = run.substr(b, run.find_last_not_of(' ') - b + 1);
                    size_t n = 0;
                    for (char c : t) n += c != ' ';
                    if (n >= 3 && seen.insert(t).second) printf("%s\n", t.c_str());
                }
                run.clear();
            };
            for (int x = phase + 1; x + kCellW <= w; x += kCellW) {
                const char c = cell(x, y);
                if (c == 0)
                    flush();
                else
                    run += c;
            }
            flush();
        }
    }
    return 0;
}
