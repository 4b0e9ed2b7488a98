// Checks a screenshot (binary PPM) for the 6128 start-up screen: a blue area (border and paper)
// holding bright-yellow text in its upper half, the first text line (the banner) running across
// much of it, text down to the Ready prompt and nothing written below it.
// Usage: screenshot_check FILE.ppm; exit status 0 when it matches, 1 otherwise, 2 on a bad file.
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Image {
    int Width = 0;
    int Height = 0;
    std::vector<unsigned char> Rgb;
};

// Skips blanks and comments between the fields of a PPM header.
bool Next_Number(std::FILE* f, int& value) {
    int c = std::fgetc(f);
    for (;;) {
        if (c == '#') {
            while (c != EOF && c != '\n') c = std::fgetc(f);
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            c = std::fgetc(f);
        } else {
            break;
        }
    }
    if (c < '0' || c > '9') return false;
    long v = 0;
    while (c >= '0' && c <= '9') {
        v = v * 10 + (c - '0');
        if (v > 100000) return false;
        c = std::fgetc(f);
    }
    value = (int)v;
    return true;
}

bool Read_Ppm(const char* path, Image& image) {
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return false;
    int maxval = 0;
    const bool header = std::fgetc(f) == 'P' && std::fgetc(f) == '6' && Next_Number(f, image.Width) &&
                        Next_Number(f, image.Height) && Next_Number(f, maxval) && maxval == 255 &&
                        image.Width > 0 && image.Height > 0;
    bool ok = false;
    if (header) {
        image.Rgb.resize((size_t)image.Width * image.Height * 3);
        ok = std::fread(image.Rgb.data(), 1, image.Rgb.size(), f) == image.Rgb.size();
    }
    std::fclose(f);
    return ok;
}

// The firmware's start-up colours: blue paper and border, bright-yellow pen.
bool Blue(const unsigned char* p) { return p[2] >= 0x50 && p[0] < 0x40 && p[1] < 0x40; }
bool Yellow(const unsigned char* p) { return p[0] >= 0xC0 && p[1] >= 0xC0 && p[2] < 0x60; }

}  // namespace

int main(int argc, char** argv) {
    Image image;
    if (argc != 2 || !Read_Ppm(argv[1], image)) {
        std::printf("screenshot_check: cannot read an 8-bit binary PPM from %s\n", argc > 1 ? argv[1] : "(none)");
        return 2;
    }
    const int w = image.Width, h = image.Height;
    auto at = [&](int x, int y) { return &image.Rgb[((size_t)y * w + x) * 3]; };

    // The blue area's bounding box.
    int left = w, right = -1, top = h, bottom = -1;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if (Blue(at(x, y))) {
                if (x < left) left = x;
                if (x > right) right = x;
                if (y < top) top = y;
                if (y > bottom) bottom = y;
            }
    if (right < 0) {
        std::printf("FAIL: no blue area in the %dx%d screenshot\n", w, h);
        return 1;
    }
    const int bw = right - left + 1, bh = bottom - top + 1;

    long blue = 0, yellow = 0;
    int first_row = -1, last_row = -1;
    for (int y = top; y <= bottom; y++)
        for (int x = left; x <= right; x++) {
            const unsigned char* p = at(x, y);
            if (Blue(p)) blue++;
            if (Yellow(p)) {
                yellow++;
                if (first_row < 0) first_row = y;
                last_row = y;
            }
        }
    // Horizontal extent of the first text line: the rows from the first yellow row down to the
    // first row without yellow.
    int banner_left = right, banner_right = left;
    for (int y = first_row; y >= 0 && y <= bottom; y++) {
        bool any = false;
        for (int x = left; x <= right; x++)
            if (Yellow(at(x, y))) {
                any = true;
                if (x < banner_left) banner_left = x;
                if (x > banner_right) banner_right = x;
            }
        if (!any) break;
    }

    const double area = (double)bw * bh;
    const double blue_share = blue / area, yellow_share = yellow / area;
    const double first = first_row < 0 ? -1 : (double)(first_row - top) / bh;
    const double last = last_row < 0 ? -1 : (double)(last_row - top) / bh;
    const double banner = first_row < 0 ? 0 : (double)(banner_right - banner_left + 1) / bw;
    std::printf("blue area %dx%d at (%d,%d): blue %.3f, yellow %.4f, text rows %.2f-%.2f, banner width %.2f\n", bw,
                bh, left, top, blue_share, yellow_share, first, last, banner);

    std::string fault;
    if (bw < 300 || bh < 200) fault = "blue area too small for the CPC screen";
    else if (blue_share < 0.75) fault = "blue does not dominate the screen";
    else if (yellow_share < 0.004) fault = "no yellow text";
    else if (first < 0.05 || first > 0.30) fault = "the first text line is not at the top of the screen";
    else if (last < 0.38) fault = "no Ready prompt below the banner";
    else if (last > 0.55) fault = "text below the Ready prompt";
    else if (banner < 0.40) fault = "the first text line is too short for the banner";
    if (!fault.empty()) {
        std::printf("FAIL: %s\n", fault.c_str());
        return 1;
    }
    std::printf("start-up screen found\n");
    return 0;
}
