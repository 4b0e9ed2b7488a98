// A start on a driver that shows no window is refused unless the user named that driver.
#include <gtest/gtest.h>

#include "render/quorvale_sdl2_helpers.h"

TEST(VideoDriver, WindowlessOnlyWhenAsked) {
    struct Case {
        const char* driver;
        const char* asked;
        bool refused;
    } const cases[] = {
        {"x11", nullptr, false},            {"wayland", nullptr, false},
        {"offscreen", nullptr, true},       {"dummy", nullptr, true},
        {"offscreen", "x11", true},         {"offscreen", "offscreen", false},
        {"offscreen", "OFFSCREEN", false},  {"dummy", "x11,dummy", false},
        {"offscreen", "x11,dummy", true},   {"offscreen", "", true},
        {nullptr, nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(video_driver_shows_nothing_unasked(c.driver, c.asked), c.refused)
            << (c.driver ? c.driver : "(none)") << " asked " << (c.asked ? c.asked : "(unset)");
}
