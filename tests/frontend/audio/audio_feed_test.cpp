// The sound ring into the host's stream under the latency cap; the volume; the SDL stream.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/audio_feed.h"
#include "audio/quorvale_audio_sdl2_helpers.h"

namespace {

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
