// Plus video, pixel for pixel: our own cartridge (asic_video.asm) sets up sprites, soft and
// vertical scroll, split screen, the palette and a raster interrupt; each case compares a
// settled frame with the frame drawn from its parameters (one frame pixel per master tick, one
// row per scan line, from the display's top-left) and leaves actual, expected and difference
// PNGs in the build tree. The rows that need a precise moment inside a byte drive the Gate
// Array directly.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Core_Quorvale_DLL.h"
#include "helpers/cpr_writer.h"
#include "helpers/frame_png.h"
#include "helpers/pasmo_symbols.h"
#include "helpers/plus_state.h"
#include "machine/Core_Globals.h"
#include "video/Core_ASIC.h"
#include "video/Core_CRTC.h"
#include "video/Core_GateArray.h"
#include "z80/Core_z80.h"

namespace {

using Trame = std::vector<u32>;
constexpr int W = CORE_VIDEO_WIDTH, H = CORE_VIDEO_HEIGHT;

// 12-bit colour in the page's two bytes.
void Couleur(u8* p, u16 c) {
    p[0] = (u8)(c >> 4);
    p[1] = (u8)(c & 15);
}

// Distinct colours of pens 0-15, the border and sprite colours 1-15.
u16 Stylo_12(int k) { return (u16)(((k * 5 + 1) & 15) << 8 | ((k * 3 + 2) & 15) << 4 | (15 - k)); }
u16 Sprite_12(int v) { return (u16)((0xF00 - 0x100 * v) | (0x0F * v / 15) | 0x0A0); }
constexpr u16 BORDURE_12 = 0x0F0;

void Png(const std::string& nom, const Trame& t) {
    std::vector<u8> rgb((size_t)W * H * 3);
    for (int i = 0; i < W * H; i++) {
        rgb[3 * i] = (u8)(t[i] >> 16);
        rgb[3 * i + 1] = (u8)(t[i] >> 8);
        rgb[3 * i + 2] = (u8)t[i];
    }
#ifdef QV_TEST_PNG_DIR
    std::string dir = QV_TEST_PNG_DIR;
    std::string mk = "mkdir -p '" + dir + "'";
    if (std::system(mk.c_str()) != 0) return;
    stbi_write_png((dir + "/" + nom + ".png").c_str(), W, H, 3, rgb.data(), W * 3);
#endif
}

// Actual, expected and their difference (white where they differ), written when asked or when
// they differ; the count of differences.
int Comparer(const std::string& nom, const Trame& reel, const Trame& attendu, bool png = true) {
    Trame diff(reel.size());
    int n = 0;
    for (size_t i = 0; i < reel.size(); i++) {
        const bool d = reel[i] != attendu[i];
        n += d;
        diff[i] = d ? 0xFFFFFF : (reel[i] >> 2) & 0x3F3F3F;
    }
    if (!png && n == 0) return 0;
    if (n != 0) {
        int x0 = W, y0 = H, x1 = -1, y1 = -1;
        for (int i = 0; i < W * H; i++)
            if (reel[i] != attendu[i]) {
                x0 = std::min(x0, i % W), x1 = std::max(x1, i % W);
                y0 = std::min(y0, i / W), y1 = std::max(y1, i / W);
            }
        std::printf("%s: %d pixels differ in x %d-%d, y %d-%d\n", nom.c_str(), n, x0, x1, y0, y1);
    }
    Png(nom + "_actual", reel);
    Png(nom + "_expected", attendu);
    Png(nom + "_diff", diff);
    return n;
}

struct Sprite {
    int n, x, y;
    u8 grossissement;
};

class AsicVideo : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef QV_ASIC_VIDEO_BIN
        GTEST_SKIP() << "pasmo not found: the video cartridge was not assembled";
#else
        std::ifstream f(QV_ASIC_VIDEO_BIN, std::ios::binary);
        image_.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        sym_ = pasmo::Read_Symbols(QV_ASIC_VIDEO_SYM);
        if (image_.empty() || sym_.empty()) GTEST_SKIP() << "video cartridge not assembled";
        image_.resize(16384, 0);
        for (int k = 0; k < 16; k++) Couleur(&Param("palette", 2 * k), Stylo_12(k));
        Couleur(&Param("palette", 32), BORDURE_12);
        for (int v = 1; v < 16; v++) Couleur(&Param("spr_colour", 2 * (v - 1)), Sprite_12(v));
        // No sprite unless a case places one.
        for (int n = 0; n < 16; n++) Placer({n, 0, 0, 0});
#endif
    }
    void TearDown() override { Core_File_Unload_Cartridge(); }

    u8& Param(const char* name, unsigned k = 0) { return image_.at(sym_.at(name) + k); }
    void Placer(const Sprite& s) {
        u8* a = &Param("spr_attr", 8 * s.n);
        a[0] = (u8)s.x;
        a[1] = (u8)((s.x >> 8) & 3);
        a[2] = (u8)s.y;
        a[3] = (u8)((s.y >> 8) & 1);
        std::memset(a + 4, s.grossissement, 4);
    }
    void Motif(u8 v) {
        for (int i = 0; i < 256; i++) Param("pattern", i) = v;
    }

    void Demarrer() {
        CORE_PARAM_IN p;
        std::memset(&p, 0, sizeof p);
        p.MODELE_CPC = 6;
        p.CRTC_TYPE = 3;
        p.FRQ_ECRAN = 1;
        std::memset(&out_, 0, sizeof out_);
        Core_Initialize_Emulator(&p, &out_);
        const std::vector<u8> cpr = cprw::Cpr({{"cb00", image_}});
        ASSERT_EQ(Core_File_Load_CPR_Cartridge(cpr.data(), (u32)cpr.size(), 0), 1);
        Core_Hard_Reset();
    }
    // Runs to the end of the n-th published frame and returns it.
    Trame Trames(int n) {
        bool done = false;
        u8 trame = 0;
        u16 code = 0;
        while (n > 0) {
            Core_Execute_Emulation(&done, &trame, &code);
            if (trame) {
                G_CORE_bTop_Affichage_GA = 0;
                n--;
            }
        }
        return Trame(G_CORE_iBuffer_VIDEO, G_CORE_iBuffer_VIDEO + W * H);
    }
    // The next n published frames.
    std::vector<Trame> Suite(int n) {
        std::vector<Trame> t;
        for (int i = 0; i < n; i++) t.push_back(Trames(1));
        return t;
    }
    // The cartridge's frame once the set-up is over.
    Trame Cadre() {
        Demarrer();
        return Trames(10);
    }
    static u32 Rgb(u16 c12) { return GA.Table_4096[c12 & 0xFFF]; }

    // The display area in frame pixels, from a frame whose screen is all pen 0.
    struct Zone {
        int gauche = W, haut = H, droite = 0, bas = 0;
    };
    Zone Mesurer(const Trame& t) {
        Zone z;
        const u32 fond = Rgb(Stylo_12(0));
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
                if (t[y * W + x] == fond) {
                    z.gauche = std::min(z.gauche, x);
                    z.droite = std::max(z.droite, x + 1);
                    z.haut = std::min(z.haut, y);
                    z.bas = std::max(z.bas, y + 1);
                }
        return z;
    }

    // The eight frame pixels of a screen byte in mode 1: pens b7 + 2.b3, b6 + 2.b2, b5 + 2.b1,
    // b4 + 2.b0, two frame pixels each.
    static void Octet_Mode1(u8 b, u32* px) {
        for (int p = 0; p < 4; p++) {
            const int pen = ((b >> (7 - p)) & 1) | ((b >> (3 - p)) & 1) << 1;
            px[2 * p] = px[2 * p + 1] = Rgb(Stylo_12(pen));
        }
    }
    // RAM address of the first byte of character ma at raster ra: MA13-12, RA2-0, MA9-0, 0.
    static u16 Adresse_Ecran(u16 ma, int ra) { return (u16)((ma & 0x3000) << 2 | (ra & 7) << 11 | (ma & 0x3FF) << 1); }
    // Display line y drawn from RAM in mode 1: 40 characters from row address ma at raster ra.
    static void Ligne_Ecran(Trame& t, const Zone& z, int y, u16 ma, int ra) {
        u32* ligne = &t[(z.haut + y) * W + z.gauche];
        for (int c = 0; c < 40; c++)
            for (int k = 0; k < 2; k++)
                Octet_Mode1(G_CORE_CPC_MEM[Adresse_Ecran((u16)(ma + c), ra) + k], ligne + 16 * c + 8 * k);
    }

    std::vector<u8> image_;
    std::map<std::string, unsigned> sym_;
    CORE_PARAM_OUT out_;
};

// The sprite's pixel value at (row, column) of its image in the cartridge.
u8 Pixel_Image(const std::vector<u8>& img, int n, int r, int c) { return img[256 * n + 16 * r + c] & 15; }

// Sprites in front of an all-pen-0 screen in mode 1: each case's frame is the plain one with
// the sprites drawn at (X, Y) of the display, magnified, sprite 0 in front, colour 0
// transparent, nothing over the border.
TEST_F(AsicVideo, SpritesArePixelExact) {
    Motif(0);
    const Trame fond = Cadre();
    const Zone z = Mesurer(fond);
    std::printf("display x %d-%d, y %d-%d\n", z.gauche, z.droite, z.haut, z.bas);
    ASSERT_EQ(z.droite - z.gauche, 640);
    ASSERT_EQ(z.bas - z.haut, 200);
    std::vector<u8> img(512);
    for (int i = 0; i < 256; i++) {
        img[i] = (u8)(1 + (i * 7 + i / 16) % 15);            // sprite 0: every pixel coloured
        img[256 + i] = (u8)(((i / 16 + i) & 3) == 0 ? 0 : 9); // sprite 1: holes
    }
    const struct {
        const char* nom;
        std::vector<Sprite> sprites;
    } cas[] = {
        {"sprite_x1", {{0, 100, 50, 0x05}}},
        {"sprite_x2", {{0, 100, 50, 0x0A}}},
        {"sprite_x4", {{0, 100, 50, 0x0F}}},
        {"sprite_wide_flat", {{0, 300, 120, 0x0D}}},
        {"sprite_left_edge", {{0, 0xFFF8, 20, 0x05}}},
        {"sprite_over_border", {{0, 600, 170, 0x0F}}},
        {"sprite_above_top", {{0, 200, 0x1F0, 0x0A}}},
        {"sprites_overlap", {{0, 200, 60, 0x0A}, {1, 216, 70, 0x0A}}},
        {"sprites_overlap_holes", {{1, 200, 60, 0x0A}, {0, 216, 70, 0x05}}},
    };
    for (const auto& c : cas) {
        for (int n = 0; n < 16; n++) Placer({n, 0, 0, 0});
        for (int i = 0; i < 512; i++) Param("spr_image", i) = img[i];
        for (const Sprite& s : c.sprites) Placer(s);
        const Trame reel = Cadre();
        Trame attendu = fond;
        // Highest number first, so that the lowest is drawn last, in front.
        for (int k = 15; k >= 0; k--)
            for (const Sprite& s : c.sprites) {
                if (s.n != k) continue;
                const int hs = ((s.grossissement >> 2) & 3) - 1, vs = (s.grossissement & 3) - 1;
                const int x0 = s.x >= 0xFF00 ? s.x - 0x10000 : s.x;
                const int y0 = s.y >= 0x100 ? s.y - 0x200 : s.y;
                for (int r = 0; r < (16 << vs); r++)
                    for (int col = 0; col < (16 << hs); col++) {
                        const u8 v = Pixel_Image(img, s.n, r >> vs, col >> hs);
                        const int x = z.gauche + x0 + col, y = z.haut + y0 + r;
                        if (v == 0 || x < z.gauche || x >= z.droite || y < z.haut || y >= z.bas) continue;
                        attendu[y * W + x] = Rgb(Sprite_12(v));
                    }
            }
        EXPECT_EQ(Comparer(c.nom, reel, attendu), 0) << c.nom;
        EXPECT_NE(reel, fond) << c.nom;
    }
}

// Horizontal soft scroll in each mode: every pen bit of a shown position comes from the
// unscrolled picture that many frame pixels earlier (mode 0 bit 1 and bits 2-3, mode 1 bit 1 by
// whole pixels; mode 3 bit 1 by the table); border extend starts the display 16 pixels later.
// The first 32 pixels of each line, which show bytes fetched in the border, are left out.
TEST_F(AsicVideo, SoftScrollInEveryMode) {
    constexpr int8_t mode3_bit1[16][8] = {
        {0, 0, 0, 0, 1, 1, 1, 1},         {0, 0, 0, 0, 1, 1, 1, 1},         {-1, -1, -1, -1, 0, 0, 0, 0},
        {-1, -1, -1, -1, 0, 0, 0, 0},     {-2, -2, -2, -2, -1, -1, -1, -1}, {-2, -2, -2, -2, -1, -1, -1, -1},
        {-3, -3, -3, -3, -2, -2, -1, -1}, {-3, -3, -3, -3, -2, -2, -2, -1}, {-4, -4, -4, -4, -3, -3, -3, -3},
        {-4, -4, -4, -4, -3, -3, -3, -3}, {-6, -6, -5, -5, -4, -4, -4, -4}, {-6, -6, -6, -5, -4, -4, -4, -4},
        {-6, -6, -6, -6, -5, -5, -5, -5}, {-6, -6, -6, -6, -6, -5, -5, -5}, {-7, -7, -7, -7, -6, -6, -5, -5},
        {-7, -7, -7, -7, -6, -6, -6, -5}};
    Motif(0);
    const Zone z = Mesurer(Cadre());
    std::mt19937 alea(7);
    for (int i = 0; i < 256; i++) Param("pattern", i) = (u8)alea();
    std::map<u32, int> stylo_de;
    for (int k = 0; k < 16; k++) stylo_de[Rgb(Stylo_12(k))] = k;
    for (int mode = 0; mode < 4; mode++) {
        Param("mode") = (u8)mode;
        const Trame plat = Cadre();
        auto stylo = [&](int x, int y) {
            const auto it = stylo_de.find(plat[y * W + x]);
            return it == stylo_de.end() ? -1 : it->second;
        };
        for (int s = 1; s < 16; s++) {
            Core_ASIC_Write_IO_Page(0x6804, (u8)s);
            const Trame reel = Trames(2);
            Trame attendu = plat;
            for (int y = z.haut; y < z.bas; y++)
                for (int x = z.gauche + 32; x < z.droite; x++) {
                    const int j = (x - z.gauche) & 7, octet = x - j;
                    int d[4] = {s, s, s, s};
                    if (mode == 1) d[1] = 2 * (s / 2);
                    if (mode == 0) {
                        d[1] = 4 * ((s + 2) / 4);
                        d[2] = d[3] = 4 * (s / 4);
                    }
                    int bits = mode == 0 ? 15 : mode == 2 ? 1 : 3, pen = 0;
                    for (int b = 0; b < 4; b++) {
                        if (!((bits >> b) & 1)) continue;
                        const int source = mode == 3 && b == 1 ? octet + 4 * mode3_bit1[s][j] : x - d[b];
                        pen |= stylo(source, y) & (1 << b);
                    }
                    attendu[y * W + x] = Rgb(Stylo_12(pen));
                }
            int faux = 0;
            for (int y = 0; y < H; y++)
                for (int x = 0; x < W; x++)
                    if (x >= z.gauche && x < z.gauche + 32 && y >= z.haut && y < z.bas)
                        attendu[y * W + x] = reel[y * W + x];  // left of the compared area
            faux = Comparer("scroll_mode" + std::to_string(mode) + "_s" + std::to_string(s), reel, attendu, s == 5);
            EXPECT_EQ(faux, 0) << "mode " << mode << " scroll " << s;
        }
        // Border extend: 16 border pixels, then the picture unmoved.
        Core_ASIC_Write_IO_Page(0x6804, 0x80);
        const Trame reel = Trames(2);
        Trame attendu = plat;
        for (int y = z.haut; y < z.bas; y++)
            for (int x = z.gauche; x < z.gauche + 16; x++) attendu[y * W + x] = Rgb(BORDURE_12);
        EXPECT_EQ(Comparer("scroll_mode" + std::to_string(mode) + "_extend", reel, attendu), 0) << "mode " << mode;
    }
}

// Split screen at line L and vertical scroll v, RAM &4000-&FFFF random: display line y shows
// raster (y + v) mod 8 of row (y + v) div 8 from the screen start; after line L the rows start
// again at the split address with offset 0 while the raster counter runs on, so the line after L
// shows the split row at the raster it would have had, and rows advance on the same rasters.
TEST_F(AsicVideo, SplitScreenAndVerticalScroll) {
    Motif(0);
    const Trame fond = Cadre();
    const Zone z = Mesurer(fond);
    const struct {
        int ligne;
        u16 adresse;
        int v;
    } cas[] = {
        {50, 0x3190, 0},   // inside a row: the split row from raster 3
        {23, 0x3005, 0},   // on a row's last raster: the split row from raster 0
        {100, 0x33E0, 0},  // the split rows wrap inside their 1K block
        {130, 0x2000, 0},  // another bank
        {0, 0, 1}, {0, 0, 2}, {0, 0, 3}, {0, 0, 4}, {0, 0, 5}, {0, 0, 6}, {0, 0, 7},
        {60, 0x3123, 3},
        {95, 0x1800, 6},
    };
    std::mt19937 alea(11);
    std::vector<u8> ram(0xC000);
    for (u8& b : ram) b = (u8)alea();
    for (const auto& c : cas) {
        const std::string nom = "split" + std::to_string(c.ligne) + "_vscroll" + std::to_string(c.v);
        Param("split_line") = (u8)c.ligne;
        Param("split_hi") = (u8)(c.adresse >> 8);
        Param("split_lo") = (u8)c.adresse;
        Param("scroll") = (u8)(c.v << 4);
        Cadre();
        std::memcpy(G_CORE_CPC_MEM + 0x4000, ram.data(), ram.size());
        const Trame reel = Trames(2);
        Trame attendu = fond;
        for (int y = 0; y < 200; y++) {
            const int l = y + c.v;
            u16 ma = (u16)(0x3000 + 40 * (l / 8));
            if (c.ligne != 0 && y > c.ligne) ma = (u16)(c.adresse + 40 * (l / 8 - (c.ligne + 1 + c.v) / 8));
            Ligne_Ecran(attendu, z, y, ma, l % 8);
        }
        EXPECT_EQ(Comparer(nom, reel, attendu, c.v == 3 || c.adresse == 0x3190), 0) << nom;
    }
}

// HSYNC moved to the last three characters of the line: the fetch slots of the three DMA
// channels, 3, 4 and 5 characters after the HSYNC start, are the first three characters of the
// next line, and on every display line they show each channel's instruction word, low byte then
// high byte; nothing else changes. Each channel fetches the same LOOP word on every line
// (REPEAT 4095 before it).
TEST_F(AsicVideo, DmaWordsShowInTheirFetchSlots) {
    Param("crtc", 2) = 61;
    Param("crtc", 3) = 0x83;
    Motif(0);
    const Zone z = Mesurer(Cadre());
    std::mt19937 alea(5);
    for (int i = 0; i < 256; i++) Param("pattern", i) = (u8)alea();
    const Trame sans = Cadre();
    const u16 mots[3] = {0x4F8D, 0xC64B, 0x4A0F};
    for (int c = 0; c < 3; c++) {
        const u16 a = (u16)(0x8000 + 16 * c);
        G_CORE_CPC_MEM[a] = 0xFF;
        G_CORE_CPC_MEM[a + 1] = 0x2F;
        G_CORE_CPC_MEM[a + 2] = (u8)mots[c];
        G_CORE_CPC_MEM[a + 3] = (u8)(mots[c] >> 8);
        Core_ASIC_Write_IO_Page((u16)(0x6C00 + 4 * c), (u8)a);
        Core_ASIC_Write_IO_Page((u16)(0x6C01 + 4 * c), (u8)(a >> 8));
        Core_ASIC_Write_IO_Page((u16)(0x6C02 + 4 * c), 0);
    }
    Core_ASIC_Write_IO_Page(0x6C0F, 7);
    const Trame avec = Trames(3);
    Trame attendu = sans;
    for (int y = z.haut; y < z.bas; y++)
        for (int c = 0; c < 3; c++)
            for (int k = 0; k < 2; k++)
                Octet_Mode1((u8)(mots[c] >> 8 * k), &attendu[y * W + z.gauche + 16 * c + 8 * k]);
    EXPECT_EQ(z.droite - z.gauche, 640);
    EXPECT_EQ(Comparer("dma_slots", avec, attendu), 0);
    EXPECT_NE(avec, sans);
}

// Steps the machine tick by tick until the pixel step is about to decode pixel p of a byte in
// the display area, a hundred lines down.
void Vers_Pixel(int p) {
    bool done = false;
    u8 trame = 0;
    u16 code = 0;
    for (int i = 0; i < 400000; i++) {
        if (GA.DISPEN_Latch && !GA.Blanking_Vertical && GA.Ligne_Raster == 100 && GA.Compteur_Position_Horizontale > 200 &&
            (GA.Phase_Pixel & 7) == p)
            return;
        Core_Execute_Emulation(&done, &trame, &code);
    }
    FAIL() << "display never reached";
}
void Ticks(int n) {
    bool done = false;
    u8 trame = 0;
    u16 code = 0;
    for (int i = 0; i < n; i++) Core_Execute_Emulation(&done, &trame, &code);
}

// Pen 0 written while a byte is decoded at pixel phase p: the two pixels just decoded and the
// rest of the byte take the new colour (pixel 4 keeps the old one when the write lands at phase
// 7); the byte is shown that way.
TEST_F(AsicVideo, PaletteWriteInsideAByte) {
    Motif(0);
    for (int p = 0; p < 8; p++) {
        Cadre();
        Vers_Pixel(p);
        const u16 avant = GA.Palette_Latch_12[0], apres = 0x5A3;
        ASSERT_NE(avant, apres);
        Core_ASIC_Write_IO_Page(0x6400, (u8)(apres >> 4));
        Core_ASIC_Write_IO_Page(0x6401, (u8)(apres & 15));
        // On to the next byte: its first pixel step shows what the write left.
        Ticks(1);
        while ((GA.Phase_Pixel & 7) != 0) Ticks(1);
        Ticks(1);
        const int premier = p >= 2 ? p - 2 : p;
        for (int i = 0; i < 8; i++)
            EXPECT_EQ(GA.Ligne_Sortie_12[i], i >= premier ? apres : avant) << "write at phase " << p << ", pixel " << i;
    }
}

// A mode change at phase 0 of the first byte of a microsecond in the HSYNC's second
// microsecond: the byte shows the hybrid pens, colour from position i + 2, in mode 2 pixels 0-3
// from position 5.
TEST_F(AsicVideo, ModeChangeInsideAByteGivesHybridPixels) {
    Motif(0);
    Cadre();
    const struct {
        u8 de, vers, octet;
        u8 stylos[8];  // pen of each decoded pixel's colour
    } cas[] = {
        {0, 2, 0xFF, {1, 1, 1, 1, 1, 1, 0, 0}},
        {0, 2, 0xA8, {1, 1, 1, 1, 0, 1, 0, 0}},
        {0, 2, 0x0A, {0, 0, 0, 0, 0, 1, 0, 0}},
        {2, 1, 0x11, {3, 3, 0, 0, 0, 0, 0, 0}},
        {2, 1, 0x2C, {1, 0, 1, 1, 1, 1, 0, 0}},
        {1, 0, 0x2F, {6, 6, 5, 5, 5, 5, 0, 0}},
    };
    for (const auto& c : cas) {
        for (int k = 0; k < 16; k++) GA.Palette_Latch_12[k] = Stylo_12(k);
        GA.Palette_A_Relire = 0;
        GA.Mode_Courant = c.de;
        GA.Mode_Demande = c.vers;
        GA.Octet_Video = c.octet;
        GA.DISPEN_Latch = 1;
        GA.Blanking_Vertical = 0;
        GA.Compteur_HSYNC_GA = 2;
        GA.CLK_CRTC = 0;
        GA.Phase_Pixel = 0;
        GA.Octet_Charge = 0;
        GA.Sprites_Actifs = 0;
        for (int i = 0; i < 8; i++) GA.Pixel_ASIC();
        EXPECT_EQ(GA.Mode_Courant, c.vers);
        for (int i = 0; i < 8; i++)
            EXPECT_EQ(GA.Ligne_Decodee_12[i], Stylo_12(c.stylos[i]))
                << (int)c.de << "->" << (int)c.vers << " byte " << std::hex << (int)c.octet << std::dec << " pixel " << i;
    }
}

// A raster interrupt on line L whose handler's first instruction writes the border: one change a
// frame, at the same pixel every frame, between the end of display line L and the start of
// line L + 1.
TEST_F(AsicVideo, RasterInterruptChangesTheBorderBetweenTwoLines) {
    Motif(0);
    const Zone z = Mesurer(Cadre());
    constexpr u16 AUTRE_12 = 0xF0F;
    Param("border_b") = (u8)(AUTRE_12 >> 4);
    Couleur(&Param("palette", 32), 0x00F);  // the other colour's green (0) kept
    for (int ligne : {20, 100, 150}) {
        Param("pri") = (u8)ligne;
        Cadre();
        const u32 a = Rgb(0x00F), b = Rgb(AUTRE_12);
        int position = -1;
        u32 avant = 0;
        for (int f = 0; f < 4; f++) {
            const Trame t = Trames(1);
            int changements = 0, ici = -1;
            u32 vu = 0;
            for (int i = 0; i < W * H; i++) {
                if (t[i] != a && t[i] != b) continue;
                if (vu != 0 && t[i] != vu) {
                    changements++;
                    ici = i;
                }
                vu = t[i];
            }
            EXPECT_EQ(changements, 1) << "line " << ligne << " frame " << f;
            if (f > 0) {
                EXPECT_EQ(ici, position) << "line " << ligne << " frame " << f;
                EXPECT_NE(t[ici], avant);
            }
            position = ici;
            avant = t[ici];
        }
        const int y = position / W, x = position % W;
        EXPECT_TRUE((y == z.haut + ligne && x >= z.droite) || (y == z.haut + ligne + 1 && x < z.gauche))
            << "line " << ligne << ": change at x " << x << ", y " << y;
    }
}

// A CPU reading sprite 0's pixels over and over: sprite 0 is hidden during each read and shows
// gaps; sprite 1 only loses the single pixels decoded just before a read.
TEST_F(AsicVideo, ReadingSpriteDataLeavesGaps) {
    Motif(0);
    const Trame fond = Cadre();
    const Zone z = Mesurer(fond);
    for (int i = 0; i < 512; i++) Param("spr_image", i) = 3;
    Placer({0, 100, 40, 0x0F});
    Placer({1, 300, 40, 0x0F});
    Param("spin") = 1;
    const Trame t = Cadre();
    int trous[2] = {0, 0};
    for (int n = 0; n < 2; n++)
        for (int r = 0; r < 64; r++)
            for (int c = 0; c < 64; c++) trous[n] += t[(z.haut + 40 + r) * W + z.gauche + 100 + 200 * n + c] != Rgb(Sprite_12(3));
    Png("sprite_read_gaps", t);
    EXPECT_GT(trous[1], 0);
    EXPECT_GT(trous[0], 3 * trous[1]);
    EXPECT_GT(trous[0], 64 * 64 / 50);
    EXPECT_LT(trous[0], 64 * 64 / 3);
}

// Two machines exchanging their records mid-line, with 16 sprites, soft scroll and the raster
// interrupt at work, show the same frames.
TEST_F(AsicVideo, RecordExchangeMidFrameGivesTheSameFrames) {
    Motif(0x1B);
    for (int n = 0; n < 16; n++) Placer({n, 37 * n, 11 * n, (u8)(0x05 + (n % 3) * 5)});
    for (int i = 0; i < 512; i++) Param("spr_image", i) = (u8)(i % 7);
    Param("scroll") = 0x35;
    Param("pri") = 90;
    Param("border_b") = 0x5A;
    Param("mode") = 0;
    Cadre();
    Ticks(123 * 1024 + 517);
    plus_state::Etat a;
    plus_state::Sauver(a);
    const std::vector<Trame> reference = Suite(3);
    Cadre();
    Ticks(40 * 1024 + 3);
    plus_state::Restaurer(a);
    const std::vector<Trame> suite = Suite(3);
    for (int f = 0; f < 3; f++) EXPECT_EQ(Comparer("record_exchange_" + std::to_string(f), suite[f], reference[f], false), 0);
    EXPECT_NE(reference[2], reference[1]);
}

// Pen 0 set to each of a table of 12-bit values shows the colour table's entry: each 8-bit
// level 5 + 16 x nibble (119 for 7); on a green monitor the grey of the Part's telling rows.
TEST_F(AsicVideo, PaletteShowsTheColourAndGreenTables) {
    Motif(0);
    const Zone z = Mesurer(Cadre());
    auto niveau = [](u32 n) { return n == 7 ? 119u : 5u + 16u * n; };
    const int centre = (z.haut + 100) * W + z.gauche + 320;
    for (u16 v : {0x000, 0x00F, 0x0F0, 0xF00, 0xFFF, 0x7A3, 0xB43, 0x5C9}) {
        Core_ASIC_Write_IO_Page(0x6400, (u8)(v >> 4));
        Core_ASIC_Write_IO_Page(0x6401, (u8)(v & 15));
        const Trame t = Trames(2);
        const u32 attendu = niveau(v >> 8) << 16 | niveau(v & 15) << 8 | niveau((v >> 4) & 15);
        EXPECT_EQ(t[centre], attendu) << std::hex << v;
    }
    Core_Change_Type_Screen(1);
    const struct {
        u16 v;
        u32 gris;
    } verts[] = {{0x000, 0x050505}, {0x00F, 0xB1B1B1}, {0x0F0, 0x151515}, {0xF00, 0x373737}, {0xFFF, 0xF5F5F5}, {0xB43, 0x505050}};
    for (const auto& c : verts) {
        Core_ASIC_Write_IO_Page(0x6400, (u8)(c.v >> 4));
        Core_ASIC_Write_IO_Page(0x6401, (u8)(c.v & 15));
        const Trame t = Trames(2);
        EXPECT_EQ(t[centre], c.gris) << std::hex << c.v;
    }
    Core_Change_Type_Screen(0);
}

// A magnification write that makes sprite 2 visible with the beam 10 pixels and 5 lines past
// its position: the pixel just decoded takes its first pixel's colour, and so does the next
// one, tested with the first pixel wherever the beam is; the pixel after that is tested as
// usual. A lower sprite whose pixel under the beam is not 0 keeps the takeover from happening.
TEST_F(AsicVideo, SpriteMadeVisibleUnderTheBeamShowsItsFirstPixel) {
    Motif(0);
    for (int couvert = 0; couvert < 2; couvert++) {
        Cadre();
        Vers_Pixel(3);
        const int x = GA.Compteur_Position_Horizontale - 10, y = GA.Ligne_Raster - 5;
        for (u32 o = 0; o < 0x1000; o++) G_PAGE_ASIC[o] = 0;
        G_PAGE_ASIC[2 * 256] = 7;  // sprite 2, row 0, column 0
        auto placer = [](int n, int px, int py, u8 m) {
            const u16 a = (u16)(0x6000 + 8 * n);
            Core_ASIC_Write_IO_Page(a, (u8)px);
            Core_ASIC_Write_IO_Page(a + 1, (u8)(px >> 8));
            Core_ASIC_Write_IO_Page(a + 2, (u8)py);
            Core_ASIC_Write_IO_Page(a + 3, 0);
            Core_ASIC_Write_IO_Page(a + 4, m);
        };
        if (couvert) {
            for (int o = 0; o < 256; o++) G_PAGE_ASIC[256 + o] = 4;
            placer(1, x, y, 0x0A);
        }
        placer(2, x, y, 0);
        Core_ASIC_Write_IO_Page(0x6014, 0x05);
        const u16 sept = Core::Couleur_Page(0x2420 + 14);
        EXPECT_EQ(GA.Sprite_Touche[2], 1);
        EXPECT_EQ(GA.Couleur_Sprite[2], couvert ? Core::Couleur_Page(0x2420 + 8) : sept);
        Ticks(1);
        EXPECT_EQ(GA.Sprite_Touche[3], 1);
        EXPECT_EQ(GA.Couleur_Sprite[3], couvert ? Core::Couleur_Page(0x2420 + 8) : sept) << "covered " << couvert;
        Ticks(1);
        EXPECT_EQ(GA.Sprite_Touche[4], couvert);
    }
}

// The per-line sprite list and its horizontal mask give what the plain scan of every visible
// sprite gives, over random layouts, lines and beam positions.
TEST(AsicSprites, LineListMatchesThePlainScan) {
    CORE_PARAM_IN p;
    std::memset(&p, 0, sizeof p);
    p.MODELE_CPC = 6;
    p.CRTC_TYPE = 3;
    Core_Initialize_Emulator(&p, nullptr);
    std::mt19937 alea(3);
    int touches = 0;
    for (int disposition = 0; disposition < 40; disposition++) {
        for (u32 o = 0; o < 0x1000; o++) G_PAGE_ASIC[o] = (alea() % 3) ? (u8)(alea() & 15) : 0;
        for (int n = 0; n < 16; n++) {
            const u16 a = (u16)(0x6000 + 8 * n);
            Core_ASIC_Write_IO_Page(a, (u8)alea());
            Core_ASIC_Write_IO_Page(a + 1, (u8)alea());
            Core_ASIC_Write_IO_Page(a + 2, (u8)alea());
            Core_ASIC_Write_IO_Page(a + 3, (u8)(alea() % 4 == 0));
            Core_ASIC_Write_IO_Page(a + 4, (alea() % 3) ? (u8)alea() : 0);
        }
        for (int k = 0; k < 300; k++) {
            // Half the beam positions near some sprite's origin.
            const int pres = alea() & 1 ? (int)(alea() & 15) : -1;
            GA.Ligne_Raster = (u16)((pres >= 0 ? GA.Sprite_Y[pres] + (int)(alea() & 63) : (int)alea()) & 0x1FF);
            GA.Preparer_Sprites_Ligne();
            GA.Compteur_Position_Horizontale = (pres >= 0 ? GA.Sprite_X[pres] + (int)(alea() & 63) : (int)alea()) & 0x3FF;
            const int px = k & 7;
            GA.Sprite_Touche[px] = 0;
            const u32 x = (u32)GA.Compteur_Position_Horizontale;
            if (GA.Sprites_Actifs && ((GA.Sprites_Masque[x >> 6] >> (x & 63)) & 1)) GA.Test_Sprites(px);
            // The plain scan.
            int attendu = 0;
            u16 couleur = 0;
            for (int n = 0; n <= (GA.Sprite_Max == 255 ? -1 : GA.Sprite_Max) && !attendu; n++) {
                if (!GA.Sprite_Visible[n]) continue;
                const u32 dy = (GA.Ligne_Raster - (u32)GA.Sprite_Y[n]) & 0x1FF, dx = (x - (u32)GA.Sprite_X[n]) & 0x3FF;
                if (dy >= (u32)GA.Sprite_Hauteur[n] || dx >= (u32)GA.Sprite_Largeur[n]) continue;
                const u8 v = G_PAGE_ASIC[n * 256 + (dy >> GA.Sprite_Decalage_Y[n]) * 16 + (dx >> GA.Sprite_Decalage_X[n])];
                if (v == 0) continue;
                attendu = 1;
                couleur = Core::Couleur_Page(0x2420 + 2 * v);
            }
            ASSERT_EQ(GA.Sprite_Touche[px], attendu) << "layout " << disposition << " line " << GA.Ligne_Raster << " x " << x;
            if (attendu) {
                EXPECT_EQ(GA.Couleur_Sprite[px], couleur);
            }
            touches += attendu;
        }
    }
    EXPECT_GT(touches, 500);
}

// A hostile ASIC record, a register page of random bytes and out-of-range pens in the Gate
// Array record: every value that indexes a latch, a table or a sprite row, and every DMA count,
// comes back into range, and the machine runs on with sprites, scroll and DMA (the sanitizers
// watch the reads and the counts).
TEST_F(AsicVideo, HostileRecordIsClamped) {
    Motif(0x5A);
    for (int n = 0; n < 16; n++) Placer({n, 40 * n, 10 * n, (u8)(5 + n % 11)});
    Param("scroll") = 7;
    Cadre();
    std::mt19937 alea(20);
    for (int essai = 0; essai < 6; essai++) {
        GA_INTERNAL_DATA_ASIC d;
        u8* o = reinterpret_cast<u8*>(&d);
        for (size_t i = 0; i < sizeof d; i++) o[i] = (u8)alea();
        if (essai & 1) std::memset(&d, 0xFF, sizeof d);
        if (essai == 2)
            for (GA_DMA_CANAL& c : d.DMA) c.Etat = c.Pas_LOAD = c.Pause = c.Boucles = c.Compteur_Prescaler = INT32_MIN;
        for (u8& b : G_PAGE_ASIC) b = (u8)alea();
        GA_INTERNAL_DATA g;
        GA.Sauve_Internal_Value(g);
        for (u8& b : g.Stylos_Octet_Plus) b = (u8)alea();
        g.Phase_Pixel = (u8)alea();
        GA.Charge_Internal_Value(g);
        GA.Charge_Internal_Value_ASIC(d);
        GA.Ecriture_Data_Interne_ASIC();
        GA.Charge_Internal_Value_ASIC(d);
        auto stylo_valide = [](u8 v) { return v <= 15 || v >= 254; };
        EXPECT_LE(GA.Defilement_Horizontal, 15);
        EXPECT_LE(GA.Defilement_Vertical, 7);
        EXPECT_LE(GA.Phase_Pixel, 7);
        for (int i = 0; i < 8; i++) {
            EXPECT_TRUE(stylo_valide(GA.Stylos_Montres[i]));
            EXPECT_TRUE(stylo_valide(GA.Stylos_Octet_Plus[i]));
            for (int h = 0; h < 4; h++) EXPECT_TRUE(stylo_valide(GA.Historique[h][i]));
        }
        for (const GA_DMA_CANAL& c : GA.DMA) {
            EXPECT_LE((u32)c.Etat, 7u);
            EXPECT_LE((u32)c.Pas_LOAD, 9u);
            EXPECT_LE((u32)c.Pause, 4096u);
            EXPECT_LE((u32)c.Boucles, 4095u);
            EXPECT_LE((u32)c.Compteur_Prescaler, 256u);
        }
        for (int n = 0; n < 16; n++) {
            for (i32 t : {GA.Sprite_Largeur[n], GA.Sprite_Hauteur[n]}) EXPECT_TRUE(t == 16 || t == 32 || t == 64) << t;
            EXPECT_LE((u32)GA.Sprite_Decalage_X[n], 2u);
            EXPECT_LE((u32)GA.Sprite_Decalage_Y[n], 2u);
        }
        // Pens 254 and 255 in the rows the pixel path reads, then two frames.
        GA.Stylos_Montres[3] = 254;
        GA.Historique[1][2] = 255;
        Trames(2);
    }
}

// The homebrew cartridge of the test material: two 16 x 16 sprites magnified to 32 x 32, one
// under the other, at X 310 over display lines 68-131, drawn from the images and colours it
// leaves in the page.
TEST_F(AsicVideo, AnalogPocSpriteFigure) {
    Motif(0);
    const Zone z = Mesurer(Cadre());
    Core_File_Unload_Cartridge();
    std::ifstream f(std::string(QV_TESTDATA_DIR) + "/plus/cartridges/analog-poc/release.cpr", std::ios::binary);
    const std::vector<u8> cpr((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (cpr.empty()) GTEST_SKIP() << "analog-poc/release.cpr not found";
    CORE_PARAM_IN p;
    std::memset(&p, 0, sizeof p);
    p.MODELE_CPC = 6;
    p.CRTC_TYPE = 3;
    p.FRQ_ECRAN = 1;
    Core_Initialize_Emulator(&p, &out_);
    ASSERT_EQ(Core_File_Load_CPR_Cartridge(cpr.data(), (u32)cpr.size(), 0), 1);
    Core_Hard_Reset();
    const Trame reel = Trames(25);
    Trame attendu = reel;
    int points = 0;
    for (int n = 0; n < 2; n++)
        for (int r = 0; r < 32; r++)
            for (int c = 0; c < 32; c++) {
                const u8 v = G_PAGE_ASIC[256 * n + 16 * (r / 2) + c / 2] & 15;
                const int x = z.gauche + 310 + c, y = z.haut + 68 + 32 * n + r;
                if (v == 0) continue;
                attendu[y * W + x] = Rgb(Core::Couleur_Page(0x2420 + 2 * v));
                points++;
            }
    EXPECT_GT(points, 100);
    EXPECT_EQ(Comparer("analog_poc", reel, attendu), 0);
    EXPECT_EQ(GA.Sprite_X[0], 310);
    EXPECT_EQ(GA.Sprite_Y[1], 100);
}

}  // namespace
