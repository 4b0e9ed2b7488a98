// The part of the frame shown, its place in the window, the window of a start, overlay colours.
#include <gtest/gtest.h>

#include <string>

#include "render/picture_layout.h"

namespace {

TEST(ProgramRender, SourceRectangles) {
    const IRect crop1 = source_rect(true, 1);
    EXPECT_EQ(crop1.x, 173);
    EXPECT_EQ(crop1.y, 55);
    EXPECT_EQ(crop1.w, 768);
    EXPECT_EQ(crop1.h, 271);
    EXPECT_EQ(source_rect(true, 3).x, 157);
    EXPECT_EQ(source_rect(true, 4).x, 157);
    const IRect full = source_rect(false, 3);
    EXPECT_EQ(full.x, 0);
    EXPECT_EQ(full.w, 1024);
    EXPECT_EQ(full.h, 312);
}

TEST(ProgramRender, DestinationRectangles) {
    struct Row {
        bool crop;
        int W, H;
        IRect want;
    };
    const Row rows[] = {
        {true, 1536, 1084, {0, 0, 1536, 1084}},      // exact fit
        {true, 2000, 1084, {232, 0, 1536, 1084}},    // wider: bars left and right
        {true, 1536, 1200, {0, 58, 1536, 1084}},     // taller: bars top and bottom
        {false, 1024, 624, {0, -69, 1024, 624}},     // full frame: row 55 where the crop starts
        {false, 2048, 624, {512, -69, 1024, 624}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.W);
        const IRect d = dest_rect(r.crop, r.W, r.H);
        EXPECT_EQ(d.x, r.want.x);
        EXPECT_EQ(d.y, r.want.y);
        EXPECT_EQ(d.w, r.want.w);
        EXPECT_EQ(d.h, r.want.h);
    }
    // The full-frame picture puts source row 55 at (H - h*271/312)/2.
    const IRect d = dest_rect(false, 1024, 700);
    EXPECT_EQ(d.y + d.h * 55 / 312, (700 - d.h * 271 / 312) / 2);
    // A huge window does not overflow.
    const IRect big = dest_rect(true, 100000, 100000);
    EXPECT_EQ(big.w, 100000);
    EXPECT_GT(big.h, 0);
}

// The window of a start: 768 x 542 times the zoom; one that does not fit the usable screen
// gives the largest zoom that does, and says so when a zoom was asked for.
TEST(ProgramRender, InitialWindowFitsTheScreen) {
    struct Row {
        int zoom, screen_w, screen_h, w, h;
        const char* note;
    };
    const Row rows[] = {
        {0, 1920, 1200, 1536, 1084, ""},  // automatic: 2 when it fits
        {0, 1920, 1080, 768, 542, ""},
        {0, 1535, 1200, 768, 542, ""},
        {1, 1920, 1080, 768, 542, ""},
        {2, 1536, 1084, 1536, 1084, ""},
        {2, 1280, 1024, 768, 542,
         "--zoom 2 (1536x1084) does not fit the screen (1280x1024): zoom 1 (768x542) used"},
        {4, 1280, 1024, 768, 542,
         "--zoom 4 (3072x2168) does not fit the screen (1280x1024): zoom 1 (768x542) used"},
        {4, 2560, 1440, 1536, 1084,
         "--zoom 4 (3072x2168) does not fit the screen (2560x1440): zoom 2 (1536x1084) used"},
        {4, 3840, 2160, 2304, 1626,
         "--zoom 4 (3072x2168) does not fit the screen (3840x2160): zoom 3 (2304x1626) used"},
        {3, 640, 480, 768, 542,
         "--zoom 3 (2304x1626) does not fit the screen (640x480): zoom 1 (768x542) used"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.zoom << " on " << r.screen_w << "x" << r.screen_h);
        std::string note = "old";
        const WindowSize w = initial_window_size(r.zoom, r.screen_w, r.screen_h, &note);
        EXPECT_EQ(w.w, r.w);
        EXPECT_EQ(w.h, r.h);
        EXPECT_EQ(note, r.note);
    }
}

TEST(ProgramRender, OverlayColours) {
    struct Row {
        double fps;
        Rgb c;
    };
    const Row rows[] = {{0.0, {200, 200, 200}}, {-1.0, {200, 200, 200}}, {48.9, {255, 60, 60}},
                        {49.0, {80, 220, 80}},  {51.0, {80, 220, 80}},   {51.1, {80, 160, 255}}};
    for (const Row& r : rows) {
        const Rgb c = overlay_fps_colour(r.fps);
        EXPECT_EQ(c.r, r.c.r);
        EXPECT_EQ(c.g, r.c.g);
        EXPECT_EQ(c.b, r.c.b);
    }
}

}  // namespace
