// The core's mixed sound ring into the host's audio stream, under a latency cap; the volume.
// No SDL here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Core_Quorvale_DLL.h"

// Where the frame's bytes go: the stream's fill level, its put and its clear.
struct AudioSinkOps {
    int (*available)(void* ctx) = nullptr;
    bool (*put)(void* ctx, const u8* data, u32 count) = nullptr;
    void (*clear)(void* ctx) = nullptr;
    const char* (*last_error)(void* ctx) = nullptr;
    void* ctx = nullptr;
};

struct AudioFeedState {
    u16 read_pointer = 0;
    int effective_cap_ms = 80;
    int latency_ms = 80;            // configured, at least 1
    bool recovery_triggered = false;
};

enum AudioFeedResult : int { FEED_NOTHING = 0, FEED_PUT = 1, FEED_DROPPED = 2, FEED_PUT_FAILED = 3 };

constexpr u32 kAudioRingBytes = 65536;
constexpr int kDeviceBytesPerSecond = 176400;  // 44,100 Hz, 16-bit stereo
inline int audio_cap_bytes(int cap_ms) {
    return static_cast<int>(static_cast<int64_t>(cap_ms) * kDeviceBytesPerSecond / 1000);
}

// Moves the ring's new bytes (up to write_pos) into the sink, through scratch (at least
// kAudioRingBytes) when they wrap; applies the latency cap.
AudioFeedResult audio_feed(AudioFeedState& st, const u8* ring, u32 write_pos, const AudioSinkOps& sink, u8* scratch);
// Re-synchronisation after turbo: read position to the write position, cap back to the latency.
void audio_feed_sync(AudioFeedState& st, u32 write_pos);
// Scales signed 16-bit samples by the volume (toward zero) when it is below 0.999.
void audio_scale_s16(int16_t* samples, size_t count, float volume);
