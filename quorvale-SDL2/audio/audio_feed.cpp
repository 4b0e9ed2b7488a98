// The sound ring into the host's stream under the latency cap; the volume.
#include "audio/audio_feed.h"

#include <cstring>

#include "config/logging.h"

// Moves the sound mixed since the last call from a 64 KiB ring to a sink, and scales samples by a
// volume. The read position kept in the state chases the write position, and it catches up even
// when the bytes are dropped or the put fails, so late sound is skipped and not sent again. A sink
// filled past the cap gets nothing, until it drains or audio_feed_sync starts afresh.
AudioFeedResult audio_feed(AudioFeedState& st, const u8* ring, u32 write_pos, const AudioSinkOps& sink, u8* scratch) {
    if (!ring || !sink.available || !sink.put) return FEED_NOTHING;
    const int64_t w = write_pos % kAudioRingBytes;
    const int64_t r = st.read_pointer;
    // A write position below the read one has wrapped: from 65000 to 200, end is 65736 and count
    // 736. Equal positions mean nothing new.
    const int64_t end = (r <= w) ? w : w + kAudioRingBytes;
    const int64_t count = end - r;
    if (count <= 0) return FEED_NOTHING;

    AudioFeedResult result;
    if (sink.available(sink.ctx) <= audio_cap_bytes(st.effective_cap_ms)) {
        bool ok;
        if (end <= static_cast<int64_t>(kAudioRingBytes)) {
            ok = sink.put(sink.ctx, ring + r, static_cast<u32>(count));
            if (!ok)
                Logger::log(LOG_ERROR, "Failed to put 0x%x bytes from %d in stream: %s\n", static_cast<u32>(count),
                            static_cast<int>(r), sink.last_error ? sink.last_error(sink.ctx) : "");
        } else {
            // With those numbers, 536 bytes up to the ring's end and then 200 from its start,
            // joined for a single put.
            const u32 tail = static_cast<u32>(kAudioRingBytes - r);
            std::memcpy(scratch, ring + r, tail);
            std::memcpy(scratch + tail, ring, static_cast<size_t>(w));
            ok = sink.put(sink.ctx, scratch, static_cast<u32>(count));
            if (!ok)
                Logger::log(LOG_ERROR, "Failed to put 0x%x bytes (wrap) in stream: %s\n", static_cast<u32>(count),
                            sink.last_error ? sink.last_error(sink.ctx) : "");
        }
        result = ok ? FEED_PUT : FEED_PUT_FAILED;
    } else {
        result = FEED_DROPPED;
        // Only the first drop after a sync clears the sink and raises the cap: 80 ms becomes 240,
        // 120 ms becomes 300.
        if (!st.recovery_triggered) {
            st.recovery_triggered = true;
            int cap = st.latency_ms * 3;
            if (cap > 300) cap = 300;
            st.effective_cap_ms = cap;
            if (sink.clear) sink.clear(sink.ctx);
            Logger::log(LOG_INFO, "Audio latency saturation detected: increased cap from %d \xE2\x86\x92 %d ms\n",
                        st.latency_ms, cap);
        }
    }
    st.read_pointer = static_cast<u16>(end % kAudioRingBytes);
    return result;
}

void audio_feed_sync(AudioFeedState& st, u32 write_pos) {
    st.read_pointer = static_cast<u16>(write_pos % kAudioRingBytes);
    st.recovery_triggered = false;
    st.effective_cap_ms = st.latency_ms;
}

void audio_scale_s16(int16_t* samples, size_t count, float volume) {
    if (volume >= 0.999f) return;
    for (size_t i = 0; i < count; i++) samples[i] = static_cast<int16_t>(static_cast<float>(samples[i]) * volume);
}
