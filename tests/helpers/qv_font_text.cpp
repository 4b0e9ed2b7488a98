// Reads the text the program draws with its own 5 x 7 font (help, messages) out of a picture of
// the display (binary PPM): the pixels of one ink colour, read as glyph cells 6 font pixels wide
// and lines 9 font pixels apart, at the font's size or twice it; prints one line of text per
// line of cells, blanks at both ends cut.
// Usage: qv_font_text PICTURE.ppm RED GREEN BLUE
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "render/quorvale_render_sdl2.h"

namespace {

struct Picture {
    int w = 0, h = 0;
    std::vector<unsigned char> ink;  // 1 where the pixel has the ink colour
    bool at(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h && ink[size_t(y) * w + x]; }
};

bool read_ppm(const char* path, int r, int g, int b, Picture* p) {
    FILE* f = fopen(path, "rb");
    if (!f) return false;
    int maxv = 0;
    const bool ok = fscanf(f, "P6 %d %d %d", &p->w, &p->h, &maxv) == 3 && fgetc(f) != EOF && p->w > 0 &&
                    p->h > 0 && p->w <= 8192 && p->h <= 8192 && maxv == 255;
    std::vector<unsigned char> rgb(ok ? size_t(p->w) * p->h * 3 : 0);
    const bool all = ok && fread(rgb.data(), 1, rgb.size(), f) == rgb.size();
    fclose(f);
    if (!all) return false;
    p->ink.resize(size_t(p->w) * p->h);
    for (size_t i = 0; i < p->ink.size(); i++)
        p->ink[i] = std::abs(rgb[3 * i] - r) + std::abs(rgb[3 * i + 1] - g) + std::abs(rgb[3 * i + 2] - b) < 60;
    return true;
}

// 35 bits of a glyph, row by row.
uint64_t code_of(const u8* rows) {
    uint64_t c = 0;
    for (int y = 0; y < 7; y++) c = (c << 5) | (rows[y] & 0x1F);
    return c;
}

uint64_t cell_code(const Picture& p, int x0, int y0, int s) {
    uint64_t c = 0;
    for (int y = 0; y < 7; y++)
        for (int x = 0; x < 5; x++) c = (c << 1) | (p.at(x0 + s * x + s / 2, y0 + s * y + s / 2) ? 1 : 0);
    return c;
}

// One line of cells with its top at y0 and its first cell at x0: the text and the glyphs read.
std::string read_line(const Picture& p, const std::unordered_map<uint64_t, char>& glyphs, int x0, int y0, int s,
                      int* matched) {
    std::string t;
    *matched = 0;
    for (int x = x0; x + 5 * s <= p.w; x += 6 * s) {
        const uint64_t c = cell_code(p, x, y0, s);
        const auto it = glyphs.find(c);
        if (c == 0) {
            t += ' ';
        } else if (it != glyphs.end()) {
            t += it->second;
            (*matched)++;
        } else {
            t += '?';
        }
    }
    const size_t a = t.find_first_not_of(' '), b = t.find_last_not_of(' ');
    return a == std::string::npos ? std::string() : t.substr(a, b - a + 1);
}

// Every line of text at scale s; the number of glyphs read in *total.
std::vector<std::string> read_text(const Picture& p, const std::unordered_map<uint64_t, char>& glyphs, int s,
                                   int* total) {
    std::vector<std::string> lines;
    *total = 0;
    std::vector<bool> row(p.h, false);
    for (int y = 0; y < p.h; y++)
        for (int x = 0; x < p.w && !row[y]; x++) row[y] = p.at(x, y);
    for (int y = 0; y < p.h;) {
        if (!row[y]) {
            y++;
            continue;
        }
        int end = y;  // the band: rows with ink, gaps shorter than the space between two lines
        for (int k = y; k < p.h && k <= end + 2 * s - 1; k++)
            if (row[k]) end = k;
        std::string best;
        int best_n = 0;
        for (int top = y; top >= y - 2 * s && top >= 0; top -= s)
            for (int x0 = 0; x0 < 6 * s; x0++) {
                int n = 0;
                const std::string t = read_line(p, glyphs, x0, top, s, &n);
                if (n > best_n) {
                    best_n = n;
                    best = t;
                }
            }
        if (best_n > 0) {
            lines.push_back(best);
            *total += best_n;
        }
        y = end + 1;
    }
    return lines;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: %s PICTURE.ppm RED GREEN BLUE\n", argv[0]);
        return 2;
    }
    Picture p;
    if (!read_ppm(argv[1], atoi(argv[2]), atoi(argv[3]), atoi(argv[4]), &p)) {
        fprintf(stderr, "cannot read %s as an 8-bit binary PPM\n", argv[1]);
        return 2;
    }
    std::unordered_map<uint64_t, char> glyphs;
    for (int c = 33; c <= 126; c++) glyphs.emplace(code_of(splash_glyph(static_cast<unsigned char>(c))), char(c));
    int n1 = 0, n2 = 0;
    const std::vector<std::string> one = read_text(p, glyphs, 1, &n1), two = read_text(p, glyphs, 2, &n2);
    for (const std::string& l : n2 >= n1 ? two : one) printf("%s\n", l.c_str());
    return 0;
}
