// quorvale-lite: pacing arithmetic and window title.
#include <gtest/gtest.h>

#include "app/quorvale_program.h"
#include "render/crtc_visualiser.h"

namespace {

TEST(ProgramPacing, SleepThenWait) {
    struct Row {
        int64_t elapsed_ns;
        uint32_t sleep_ms;
        bool wait;
    };
    const Row rows[] = {
        {0, 18, true},           {1500000, 16, true},    {16999999, 1, true}, {17000001, 0, true},
        {18000000, 0, true},     {19999999, 0, true},    {20000000, 0, false}, {35000000, 0, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.elapsed_ns);
        EXPECT_EQ(pacing_sleep_ms(r.elapsed_ns), r.sleep_ms);
        EXPECT_EQ(pacing_must_wait(r.elapsed_ns), r.wait);
    }
    const int64_t a = monotonic_ns();
    const int64_t b = monotonic_ns();
    EXPECT_GE(b, a);
}

TEST(ProgramPacing, FrameRateOncePerSecond) {
    FpsMeter m;
    m.last_ns = 0;
    for (int i = 1; i < 50; i++) EXPECT_FALSE(m.tick(i * 20000000LL));
    EXPECT_TRUE(m.tick(50 * 20000000LL));
    EXPECT_DOUBLE_EQ(m.fps, 50.0);
    EXPECT_EQ(m.frame_count, 0);
}

TEST(ProgramTitle, MessagesExpireToTheBase) {
    TitleState t;
    // Base set at start shows at once.
    const std::string* s = t.set_base(title_base_text("6128", 1), 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(*s, "Quorvale Lite 1.10.2 - CPC 6128 | CRTC 1");
    // Unchanged base: no window call.
    EXPECT_EQ(t.update("", 10), nullptr);
    // A message, then the same message again: set once, expiry moved.
    s = t.update("disc.dsk", 1000);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(*s, "Quorvale Lite 1.10.2 - disc.dsk");
    EXPECT_EQ(t.update("disc.dsk", 3000), nullptr);
    EXPECT_EQ(t.update("", 7999), nullptr);
    // A new base during the message waits for its expiry.
    EXPECT_EQ(t.set_base("CPC 464 | CRTC 0", 7000), nullptr);
    s = t.update("", 8000);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(*s, "Quorvale Lite 1.10.2 - CPC 464 | CRTC 0");
}

// A CRTC view or the pause stands in the base's place; a message shown over it keeps its five
// seconds (the main loop sets the status every pass), then the status comes back.
TEST(ProgramTitle, MessagesShowOverTheStatusForTheirTime) {
    TitleState t;
    t.set_base(title_base_text("6128", 1), 0);
    const std::string view = title_status_text(false, CRTC_VIZ_SIGNAL);
    EXPECT_EQ(view, "CRTC: Signal (PIXEL/BORDER/SYNC)");
    const std::string* s = t.set_status(view, 100);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(*s, "Quorvale Lite 1.10.2 - CRTC: Signal (PIXEL/BORDER/SYNC)");
    s = t.update("Volume: 90%", 1000);
    ASSERT_NE(s, nullptr);
    for (uint32_t now = 1020; now < 6000; now += 20) {
        EXPECT_EQ(t.set_status(view, now), nullptr) << now;
        EXPECT_EQ(t.update("", now), nullptr) << now;
    }
    EXPECT_EQ(t.last(), "Quorvale Lite 1.10.2 - Volume: 90%");
    s = t.update("", 6000);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(*s, "Quorvale Lite 1.10.2 - CRTC: Signal (PIXEL/BORDER/SYNC)");
    // The view off while paused: "Paused"; running again: the base.
    EXPECT_EQ(title_status_text(true, CRTC_VIZ_SIGNAL), view);
    s = t.set_status(title_status_text(true, CRTC_VIZ_NORMAL), 6100);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(*s, "Quorvale Lite 1.10.2 - Paused");
    s = t.set_status(title_status_text(false, CRTC_VIZ_NORMAL), 6200);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(*s, "Quorvale Lite 1.10.2 - CPC 6128 | CRTC 1");
}

// The Pause key: paused, "Paused" as a message; running again, the machine (or the CRTC view)
// at once, over "Paused" and over any other message, and it stays.
TEST(ProgramTitle, ResumingNamesTheMachineAtOnce) {
    TitleState t;
    t.set_base(title_base_text("6128", 1), 0);
    const std::string* s = title_pause_toggled(t, true, CRTC_VIZ_NORMAL, 1000);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(*s, "Quorvale Lite 1.10.2 - Paused");
    t.set_status(title_status_text(true, CRTC_VIZ_NORMAL), 1020);  // the main loop's pass
    s = title_pause_toggled(t, false, CRTC_VIZ_NORMAL, 2500);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(*s, "Quorvale Lite 1.10.2 - CPC 6128 | CRTC 1");
    for (uint32_t now = 2520; now < 8000; now += 20) {
        EXPECT_EQ(t.set_status(title_status_text(false, CRTC_VIZ_NORMAL), now), nullptr) << now;
        EXPECT_EQ(t.update("", now), nullptr) << now;
    }
    // Paused over a message, resumed with a CRTC view on: the view's name.
    t.update("Volume: 90%", 9000);
    s = title_pause_toggled(t, true, CRTC_VIZ_SIGNAL, 9500);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(*s, "Quorvale Lite 1.10.2 - Paused");
    t.set_status(title_status_text(true, CRTC_VIZ_SIGNAL), 9520);
    s = title_pause_toggled(t, false, CRTC_VIZ_SIGNAL, 9600);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(*s, "Quorvale Lite 1.10.2 - CRTC: Signal (PIXEL/BORDER/SYNC)");
}

TEST(ProgramTitle, EmptyBaseGivesProductName) {
    TitleState t;
    ASSERT_NE(t.update("Paused", 0), nullptr);
    const std::string* s = t.update("", 5000);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(*s, "Quorvale Lite 1.10.2");
}

// A path in another encoding (Latin-1 é) reaches the window as UTF-8 with U+FFFD in its place:
// the host refuses a whole title over one byte that is no UTF-8.
TEST(ProgramTitle, BytesThatAreNoUtf8AreReplaced) {
    TitleState t;
    const std::string* s = t.update("/games/caf\xE9.dsk", 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(*s, "Quorvale Lite 1.10.2 - /games/caf\xEF\xBF\xBD.dsk");
    s = t.update("Turbo mode \xE2\x80\x94 F9 to stop", 10);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(*s, "Quorvale Lite 1.10.2 - Turbo mode \xE2\x80\x94 F9 to stop");
}

}  // namespace
