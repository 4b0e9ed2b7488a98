// CRTC visualiser: where samples land, the colours of the views, and a frame of the real
// 6128 firmware's screen seen through the signal view.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "app/frame_step.h"
#include "helpers/frontend_machine.h"
#include "render/crtc_visualiser.h"

namespace {

// Holds what one test needs: the sample store, the register copy that samples are compared with,
// and a picture prefilled with 0xDEADBEEF, so that a cell left undrawn differs from the colours
// expected here.
struct Capture {
    std::unique_ptr<CrtcFrameCapture> cap{new CrtcFrameCapture};
    u8 prev[kCrtcVizRegs] = {};
    std::vector<u32> pixels = std::vector<u32>(kCrtcVizRows * kCrtcVizCols, 0xDEADBEEF);
    Capture() { crtc_capture_init(*cap); }
    // Redraws the whole picture in the given view and returns one cell; the buffer is kept between
    // calls, so a view that draws nothing shows what was there before.
    u32 draw(int mode, int row, int col) {
        crtc_viz_draw(mode, *cap, pixels.data(), kCrtcVizCols);
        return pixels[row * kCrtcVizCols + col];
    }
};

// Fields not given are zero, so a test sees only the values it sets itself.
Core_Info_Reg_CRTC record(u8 r9, u8 vcc, u8 rc, u8 hcc) {
    Core_Info_Reg_CRTC r;
    std::memset(&r, 0, sizeof r);
    r.R[9] = r9;
    r.VCC = vcc;
    r.RC = rc;
    r.HCC = hcc;
    return r;
}

// The row is (R9 + 1) * VCC + RC and the column HCC, each held at the last one of the picture. R9
// 7, VCC 2, RC 3 gives 8 * 2 + 3 = 19; R9 31, VCC 9, RC 31 gives 319, stored in row 311; HCC 70
// goes to column 63.
TEST(CrtcVisualiser, SamplesLandOnTheirRasterLineAndColumn) {
    struct Case {
        u8 r9, vcc, rc, hcc;
        int row, col;
    } cases[] = {
        {7, 2, 3, 5, 19, 5}, {7, 40, 0, 0, 311, 0}, {7, 0, 0, 70, 0, 63}, {0, 100, 5, 63, 105, 63}, {31, 9, 31, 0, 311, 0},
    };
    for (const Case& c : cases) {
        Capture k;
        Core_Info_Reg_CRTC r = record(c.r9, c.vcc, c.rc, c.hcc);
        r.R[0] = 63;
        r.Etat_Sync = 3;
        r.Adresse_Video = 0x1234;
        r.Adresse_Courante = 0x2345;
        crtc_capture_store(*k.cap, k.prev, r);
        EXPECT_EQ(k.cap->reg[0][c.row][c.col], 63) << c.row << "," << c.col;
        EXPECT_EQ(k.cap->hcc[c.row][c.col], c.hcc);
        EXPECT_EQ(k.cap->vcc[c.row][c.col], c.vcc);
        EXPECT_EQ(k.cap->ra[c.row][c.col], c.rc);
        EXPECT_EQ(k.cap->sync[c.row][c.col], 3);
        EXPECT_EQ(k.cap->vma[c.row][c.col], 0x1234);
        EXPECT_EQ(k.cap->mara[c.row][c.col], 0x2345);
    }
}

// The scale has four ramps of 64 values, 4 per step: blue rises, green rises, red rises while blue
// falls, then green falls. For 100, green is (100 - 64) * 4 = 0x90 with blue full; for 194 it is
// 255 - 2 * 4 = 0xF7 with red full.
TEST(CrtcVisualiser, HeatColours) {
    const struct {
        u8 v;
        u32 rgb;
    } cases[] = {{0, 0x000000}, {3, 0x00000C}, {63, 0x0000FC}, {64, 0x0000FF}, {100, 0x0090FF},
                 {128, 0x00FFFF}, {160, 0x80FF7F}, {192, 0xFFFF00}, {194, 0xFFF700}, {255, 0xFF0300}};
    for (const auto& c : cases) EXPECT_EQ(crtc_viz_heat(c.v), c.rgb) << int(c.v);
}

// Register views stretch a value to the heat range by the register's full scale. R12 has 63: 0x30
// * 255 / 63 is 194, while R0 at 64 gives 259, which wraps to 3. R3 is used as it is, 0x8E being
// heat 142.
TEST(CrtcVisualiser, ViewsOfOneCell) {
    struct Case {
        const char* name;
        int mode;
        void (*set)(Core_Info_Reg_CRTC&);
        u32 rgb;
    } cases[] = {
        {"R0 at full scale", 5, [](Core_Info_Reg_CRTC& r) { r.R[0] = 63; }, 0xFF0300},
        {"R0 past full scale wraps", 5, [](Core_Info_Reg_CRTC& r) { r.R[0] = 64; }, 0x00000C},
        {"R12 &30", 15, [](Core_Info_Reg_CRTC& r) { r.R[12] = 0x30; }, 0xFFF700},
        {"R13", 16, [](Core_Info_Reg_CRTC& r) { r.R[13] = 255; }, 0xFF0300},
        {"R3 sync widths", 8, [](Core_Info_Reg_CRTC& r) { r.R[3] = 0x8E; }, 0x38FFC7},
        {"signal: display", 1, [](Core_Info_Reg_CRTC& r) { r.Etat_Sync = 0; }, 0x009900},
        {"signal: border", 1, [](Core_Info_Reg_CRTC& r) { r.Etat_Sync = 1; }, 0x000088},
        {"signal: VSYNC", 1, [](Core_Info_Reg_CRTC& r) { r.Etat_Sync = 2; }, 0xAAAA00},
        {"signal: HSYNC", 1, [](Core_Info_Reg_CRTC& r) { r.Etat_Sync = 3; }, 0xCC0000},
        {"signal: both", 1, [](Core_Info_Reg_CRTC& r) { r.Etat_Sync = 4; }, 0xCC6600},
        {"signal: other", 1, [](Core_Info_Reg_CRTC& r) { r.Etat_Sync = 9; }, 0x333333},
        {"raster 7 of R9 7", 2, [](Core_Info_Reg_CRTC& r) { r.RC = 7; }, 0xFF0300},
        {"raster, R9 0", 2, [](Core_Info_Reg_CRTC& r) { r.R[9] = 0; }, 0x000000},
        {"video address &3000", 3, [](Core_Info_Reg_CRTC& r) { r.Adresse_Video = 0x3000; }, 0xFFFF00},
        {"R0 changed", 4, [](Core_Info_Reg_CRTC& r) { r.R[0] = 1; }, 0x1212BA},
        {"R7 changed", 4, [](Core_Info_Reg_CRTC& r) { r.R[7] = 1; }, 0xBA1212},
        {"R0 and R13 changed", 4, [](Core_Info_Reg_CRTC& r) { r.R[0] = r.R[13] = 1; }, 0xAE24AE},
        {"nothing changed", 4, [](Core_Info_Reg_CRTC&) {}, 0x111111},
    };
    for (const Case& c : cases) {
        Capture k;
        // record() sets R9 to 7, so the copy must hold 7 too, or the change view would also show a
        // change of R9.
        k.prev[9] = 7;
        Core_Info_Reg_CRTC r = record(7, 1, 0, 10);
        c.set(r);
        crtc_capture_store(*k.cap, k.prev, r);
        // The row is worked out after the case has altered the record: 8 as built, 15 with RC 7, 1
        // with R9 0.
        EXPECT_EQ(k.draw(c.mode, (r.R[9] + 1) * r.VCC + r.RC, 10), c.rgb) << c.name;
    }
}

TEST(CrtcVisualiser, ModesAndNames) {
    EXPECT_EQ(crtc_viz_next_mode(0), 1);
    EXPECT_EQ(crtc_viz_next_mode(15), 16);
    EXPECT_EQ(crtc_viz_next_mode(16), 0);
    EXPECT_STREQ(crtc_viz_mode_name(0), "Normal");
    EXPECT_STREQ(crtc_viz_mode_name(1), "Signal (PIXEL/BORDER/SYNC)");
    EXPECT_STREQ(crtc_viz_mode_name(14), "R9 Max Raster");
    EXPECT_STREQ(crtc_viz_mode_name(16), "R13 Addr Lo");
    EXPECT_STREQ(crtc_viz_mode_name(17), "?");
    EXPECT_STREQ(crtc_viz_mode_name(-1), "?");
    // Mode 0 draws nothing.
    Capture k;
    EXPECT_EQ(k.draw(0, 0, 0), 0xDEADBEEFu);
}

// The firmware's screen: standard CRTC values (HSYNC at 46 for 14 characters, VSYNC at row 30
// for 8 lines), sampled once a microsecond while the frame runs.
using CrtcVisualiser6128 = FrontendMachine;

TEST_F(CrtcVisualiser6128, FirmwareScreenThroughTheViews) {
    ASSERT_TRUE(Boot()) << Screen();
    Capture k;
    FrameStep step;
    step.capture = k.cap.get();
    step.prev_regs = k.prev;
    ASSERT_LT(run_emulated_frame(step), kFrameCallLimit - 1);   // primes the register copy
    // Replaces the samples of the first frame, where the registers still differed from the zeroed
    // copy.
    ASSERT_LT(run_emulated_frame(step), kFrameCallLimit - 1);
    crtc_viz_draw(CRTC_VIZ_SIGNAL, *k.cap, k.pixels.data(), kCrtcVizCols);
    int hsync_cells = 0, vsync_cells = 0;
    for (int y = 0; y < kCrtcVizRows; y++)
        for (int x = 0; x < kCrtcVizCols; x++) {
            const u32 c = k.pixels[y * kCrtcVizCols + x];
            // 0xCC6600 is a cell with both syncs, so it counts for HSYNC here and for VSYNC below.
            if (c == 0xCC0000 || c == 0xCC6600) {
                EXPECT_TRUE(x >= 46 && x <= 59) << "HSYNC at column " << x << " row " << y;
                hsync_cells++;
            }
            if (c == 0xAAAA00 || c == 0xCC6600) {
                EXPECT_TRUE(y >= 240 && y <= 247) << "VSYNC at row " << y << " column " << x;
                vsync_cells++;
            }
        }
    // HSYNC takes 14 cells of every row; VSYNC takes all 64 columns of 8 rows.
    EXPECT_EQ(hsync_cells, 14 * kCrtcVizRows);
    EXPECT_EQ(vsync_cells, 64 * 8);
    // Nothing rewrites the CRTC at the prompt: an all-quiet change map.
    crtc_viz_draw(CRTC_VIZ_CHANGES, *k.cap, k.pixels.data(), kCrtcVizCols);
    for (u32 c : k.pixels) ASSERT_EQ(c, 0x111111u);
    EXPECT_EQ(k.draw(5, 100, 10), crtc_viz_heat(255));   // R0 = 63
}

}  // namespace
