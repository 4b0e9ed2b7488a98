// quorvale-lite: pacing arithmetic, picture rectangles, overlay colours, window title, audio cap.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/quorvale_program.h"
#include "audio/quorvale_audio_sdl2_helpers.h"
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

// A fake stream: holds the bytes it was given.
struct FakeSink {
    std::vector<u8> data;
    int clears = 0;
    int extra_available = 0;
    static int available(void* c) {
        auto* s = static_cast<FakeSink*>(c);
        return static_cast<int>(s->data.size()) + s->extra_available;
    }
    static bool put(void* c, const u8* d, u32 n) {
        static_cast<FakeSink*>(c)->data.insert(static_cast<FakeSink*>(c)->data.end(), d, d + n);
        return true;
    }
    static void clear(void* c) {
        auto* s = static_cast<FakeSink*>(c);
        s->data.clear();
        s->extra_available = 0;
        s->clears++;
    }
    AudioSinkOps ops() {
        AudioSinkOps o;
        o.available = available;
        o.put = put;
        o.clear = clear;
        o.ctx = this;
        return o;
    }
};

class AudioCap : public ::testing::Test {
protected:
    void SetUp() override {
        for (u32 i = 0; i < kAudioRingBytes; i++) ring[i] = static_cast<u8>(i * 7);
    }
    std::vector<u8> ring = std::vector<u8>(kAudioRingBytes);
    std::vector<u8> scratch = std::vector<u8>(kAudioRingBytes);
    FakeSink sink;
    AudioFeedState st;
};

TEST_F(AudioCap, NothingNewLeavesReadPosition) {
    st.read_pointer = 500;
    EXPECT_EQ(audio_feed(st, ring.data(), 500, sink.ops(), scratch.data()), FEED_NOTHING);
    EXPECT_EQ(st.read_pointer, 500);
    EXPECT_TRUE(sink.data.empty());
}

TEST_F(AudioCap, WrappedBytesGoAsOneBlock) {
    st.read_pointer = 65500;
    // The write position is a 32-bit counter read modulo the ring size.
    EXPECT_EQ(audio_feed(st, ring.data(), 3 * 65536 + 100, sink.ops(), scratch.data()), FEED_PUT);
    ASSERT_EQ(sink.data.size(), 136u);
    for (u32 i = 0; i < 36; i++) EXPECT_EQ(sink.data[i], ring[65500 + i]);
    for (u32 i = 0; i < 100; i++) EXPECT_EQ(sink.data[36 + i], ring[i]);
    EXPECT_EQ(st.read_pointer, 100);
}

TEST_F(AudioCap, SaturationRaisesTheCapOnce) {
    EXPECT_EQ(audio_cap_bytes(80), 14112);
    sink.extra_available = 14112;  // at the cap: still accepted
    EXPECT_EQ(audio_feed(st, ring.data(), 1000, sink.ops(), scratch.data()), FEED_PUT);
    EXPECT_EQ(st.effective_cap_ms, 80);

    sink.data.clear();
    sink.extra_available = 14113;  // above the cap: dropped, cap 240 ms, stream cleared
    EXPECT_EQ(audio_feed(st, ring.data(), 2000, sink.ops(), scratch.data()), FEED_DROPPED);
    EXPECT_EQ(st.effective_cap_ms, 240);
    EXPECT_TRUE(st.recovery_triggered);
    EXPECT_EQ(sink.clears, 1);
    EXPECT_EQ(st.read_pointer, 2000);

    sink.extra_available = audio_cap_bytes(240) + 1;  // second saturation: dropped, nothing else
    EXPECT_EQ(audio_feed(st, ring.data(), 3000, sink.ops(), scratch.data()), FEED_DROPPED);
    EXPECT_EQ(st.effective_cap_ms, 240);
    EXPECT_EQ(sink.clears, 1);

    audio_feed_sync(st, 4321);
    EXPECT_EQ(st.read_pointer, 4321);
    EXPECT_FALSE(st.recovery_triggered);
    EXPECT_EQ(st.effective_cap_ms, 80);
}

TEST_F(AudioCap, RaisedCapStopsAt300) {
    st.latency_ms = 100;
    sink.extra_available = audio_cap_bytes(80) + 1;
    audio_feed(st, ring.data(), 10, sink.ops(), scratch.data());
    EXPECT_EQ(st.effective_cap_ms, 300);
}

TEST(AudioVolume, ScaleTowardZero) {
    int16_t s[4] = {-3, 32767, -32768, 100};
    audio_scale_s16(s, 4, 0.5f);
    EXPECT_EQ(s[0], -1);
    EXPECT_EQ(s[1], 16383);
    EXPECT_EQ(s[2], -16384);
    EXPECT_EQ(s[3], 50);
    int16_t t[1] = {-3};
    audio_scale_s16(t, 1, 0.999f);
    EXPECT_EQ(t[0], -3);
}

TEST(AudioVolume, SettersClamp) {
    set_audio_volume(1.7f);
    EXPECT_FLOAT_EQ(get_audio_volume(), 1.0f);
    set_audio_volume(-0.2f);
    EXPECT_FLOAT_EQ(get_audio_volume(), 0.0f);
    set_audio_volume(1.0f);
}

// The real SDL stream with the dummy driver: the frame's ring bytes reach it.
TEST(AudioStream, DummyDriverReceivesSamples) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
    std::vector<u8> ring(kAudioRingBytes);
    for (u32 i = 0; i < kAudioRingBytes; i += 2) {
        const int16_t v = static_cast<int16_t>((i / 2 % 100) * 300 - 15000);
        std::memcpy(&ring[i], &v, 2);
    }
    u32 write_pos = 0;
    CORE_PARAM_OUT out;
    std::memset(&out, 0, sizeof out);
    out.pBuffer_Data_Son[3] = ring.data();
    out.pPos_Voice[3] = &write_pos;
    init_audio_stream(&out, 0);
    ASSERT_NE(audio_device(), 0u);
    audio_set_paused(true);  // nothing drains the stream while the test looks at it
    set_audio_latency_ms(80);
    audio_sync(&out);
    EXPECT_EQ(audio_stream_available(), 0);
    // One frame at 125 kHz stereo 16-bit: 2,500 frames = 10,000 bytes.
    write_pos = 10000;
    fillin_audio(&out);
    const int got = audio_stream_available();
    EXPECT_GT(got, 0);
    // The next frame adds about 3,528 converted bytes (44,100 Hz); the resampler keeps a
    // little history back, so only the growth is checked.
    write_pos += 10000;
    fillin_audio(&out);
    EXPECT_NEAR(audio_stream_available() - got, 3528, 200);
    // Overfill well past the cap: the frame is dropped and the cap rises to 240 ms.
    for (int i = 0; i < 7; i++) {
        write_pos += 10000;
        fillin_audio(&out);
    }
    EXPECT_EQ(audio_effective_cap_ms(), 240);
    EXPECT_LE(audio_stream_available(), audio_cap_bytes(240) + 4000);
    stop_audio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace
