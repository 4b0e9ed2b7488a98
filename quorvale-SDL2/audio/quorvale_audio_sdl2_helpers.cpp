// Audio output through an SDL audio stream; the cap logic lives in quorvale_program.cpp.
#include "audio/quorvale_audio_sdl2_helpers.h"

#include <atomic>
#include <vector>

#include "audio/audio_feed.h"
#include "config/logging.h"

namespace {
// Plays the core's sound through an SDL device. Each frame fillin_audio pushes the ring's new
// bytes into an SDL stream, which converts them to the device's rate and format, and
// audio_callback pulls them out on SDL's audio thread. Without a stream the callback reads the
// ring itself. In both cases s_feed holds the read position, while volume and latency are atomics
// because they cross threads. init_audio_stream has to run before any sound moves, and stop_audio
// releases the device, the stream and the recordings.
SDL_AudioDeviceID audio_device_id = 0;
SDL_AudioStream* stream = nullptr;
AudioFeedState s_feed;
std::atomic<int> g_audio_latency_ms{80};
std::atomic<float> g_audio_volume{1.0f};
SDL_RWops* rw_audio_raw = nullptr;
SDL_RWops* rw_audio_filtered = nullptr;
std::vector<u8> s_scratch(kAudioRingBytes);
SDL_AudioFormat s_device_format = AUDIO_S16LSB;

// The main thread's stream calls run with the device locked, so they never overlap the callback.
struct DeviceLock {
    // Id 0 means no device is open, hence no callback to keep out. The destructor tests the same
    // id, so it must not change while a lock is held.
    DeviceLock() {
        if (audio_device_id) SDL_LockAudioDevice(audio_device_id);
    }
    ~DeviceLock() {
        if (audio_device_id) SDL_UnlockAudioDevice(audio_device_id);
    }
};

int sink_available(void*) { return stream ? SDL_AudioStreamAvailable(stream) : 0; }
bool sink_put(void*, const u8* data, u32 count) {
    // Recorded here, the raw file holds the core's bytes before conversion, without those the cap
    // dropped.
    if (rw_audio_raw) record_audio_data(rw_audio_raw, data, count);
    return SDL_AudioStreamPut(stream, data, static_cast<int>(count)) == 0;
}
void sink_clear(void*) { SDL_AudioStreamClear(stream); }
const char* sink_error(void*) { return SDL_GetError(); }

u32 write_position(const CORE_PARAM_OUT* out) {
    return (out && out->pPos_Voice[3]) ? *out->pPos_Voice[3] : 0;
}
}  // namespace

SDL_AudioDeviceID init_audio_device(SDL_AudioSpec* obtained, CORE_PARAM_OUT* out) {
    SDL_AudioSpec want;
    SDL_zero(want);
    want.freq = 44100;
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = 64;
    want.callback = audio_callback;
    want.userdata = out;
    SDL_zerop(obtained);
    // SDL may grant another sample format than the one asked for, but not another rate or channel
    // count; the caller has to use obtained.
    SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, obtained, SDL_AUDIO_ALLOW_FORMAT_CHANGE);
    Logger::log(LOG_INFO, "SDL_OpenAudioDevice REQ %d chan=%d bufsz=%d freq=%d \n", want.format, want.channels,
                want.samples, want.freq);
    Logger::log(LOG_INFO, "SDL_OpenAudioDevice GOT %d chan=%d bufsz=%d freq=%d \n", obtained->format,
                obtained->channels, obtained->samples, obtained->freq);
    Logger::log(LOG_INFO, "SDL_OpenAudioDevice %d\n", static_cast<int>(id));
    return id;
}

void init_audio_stream(CORE_PARAM_OUT* out, int raw) {
    SDL_AudioSpec got;
    audio_device_id = init_audio_device(&got, out);
    // Without a device the obtained spec is empty: no stream, the program runs silent.
    if (!raw && audio_device_id != 0) {
        s_device_format = got.format;
        stream = SDL_NewAudioStream(AUDIO_S16LSB, 2, 125000, got.format, got.channels, got.freq);
        if (stream)
            Logger::log(LOG_INFO, "Audio Stream created\n");
        else
            Logger::log(LOG_ERROR, "Audio Stream creation failed: %s\n", SDL_GetError());
    }
    // Reading starts at the core's present position, so sound mixed before the start is not
    // played. SDL opens a device paused: the callback first runs after the next line, when the
    // stream and this position are ready.
    s_feed.read_pointer = static_cast<u16>(write_position(out) % kAudioRingBytes);
    if (audio_device_id) SDL_PauseAudioDevice(audio_device_id, 0);
}

void fillin_audio(CORE_PARAM_OUT* out) {
    if (!stream || !out || !out->pBuffer_Data_Son[3] || !out->pPos_Voice[3]) return;
    AudioSinkOps ops;
    ops.available = sink_available;
    ops.put = sink_put;
    ops.clear = sink_clear;
    ops.last_error = sink_error;
    // A new latency is picked up here, but the cap in force takes it only at the next audio_sync
    // or, tripled, at the first drop.
    s_feed.latency_ms = g_audio_latency_ms.load();
    DeviceLock lock;
    audio_feed(s_feed, out->pBuffer_Data_Son[3], *out->pPos_Voice[3], ops, s_scratch.data());
}

void audio_callback(void* userdata, Uint8* buf, int len) {
    // The block starts as silence, so an early return or a partly filled block plays zeros and not
    // stale memory.
    SDL_memset(buf, 0, static_cast<size_t>(len));
    if (stream) {
        const int avail = SDL_AudioStreamAvailable(stream);
        // A whole block or none: with 200 bytes waiting for a block of 256, silence plays and the
        // 200 stay for a later call.
        if (avail < len) return;
        const int got = SDL_AudioStreamGet(stream, buf, len);
        if (got < 0) {
            Logger::log(LOG_ERROR, "Error reading data %d\n", avail);
            return;
        }
        // Taken before the volume is applied, so the recording keeps full level.
        if (rw_audio_filtered) record_audio_data(rw_audio_filtered, buf, static_cast<size_t>(got));
        const float vol = g_audio_volume.load();
        if (s_device_format == AUDIO_S16LSB)
            audio_scale_s16(reinterpret_cast<int16_t*>(buf), static_cast<size_t>(got) / 2, vol);
        return;
    }
    const CORE_PARAM_OUT* out = static_cast<const CORE_PARAM_OUT*>(userdata);
    if (!out || !out->pBuffer_Data_Son[3] || !out->pPos_Voice[3]) return;
    const u8* ring = out->pBuffer_Data_Son[3];
    // Both positions are 16-bit and the ring is 65536 bytes, so read_pointer++ goes from 65535 to
    // 0 by itself and meets w.
    const u16 w = static_cast<u16>(*out->pPos_Voice[3] % kAudioRingBytes);
    int i = 0;
    while (i < len && s_feed.read_pointer != w) buf[i++] = ring[s_feed.read_pointer++];
    if (rw_audio_raw && i > 0) record_audio_data(rw_audio_raw, buf, static_cast<size_t>(i));
}

void audio_sync(CORE_PARAM_OUT* out) {
    DeviceLock lock;
    s_feed.latency_ms = g_audio_latency_ms.load();
    audio_feed_sync(s_feed, write_position(out));
    if (stream) SDL_AudioStreamClear(stream);
}

void audio_set_paused(bool paused) {
    if (audio_device_id) SDL_PauseAudioDevice(audio_device_id, paused ? 1 : 0);
}

void set_audio_volume(float volume) {
    // Written as a negation so that NaN, which fails every comparison, becomes 0 too.
    if (!(volume >= 0.0f)) volume = 0.0f;
    if (volume > 1.0f) volume = 1.0f;
    g_audio_volume.store(volume);
}

float get_audio_volume() { return g_audio_volume.load(); }

void set_audio_latency_ms(int ms) { g_audio_latency_ms.store(ms <= 0 ? 1 : ms); }

void stop_audio() {
    // The device closes first: once SDL returns, the callback no longer runs, and the stream and
    // files it uses can go.
    if (audio_device_id) SDL_CloseAudioDevice(audio_device_id);
    audio_device_id = 0;
    if (stream) SDL_FreeAudioStream(stream);
    stream = nullptr;
    if (rw_audio_raw) SDL_RWclose(rw_audio_raw);
    if (rw_audio_filtered) SDL_RWclose(rw_audio_filtered);
    rw_audio_raw = rw_audio_filtered = nullptr;
    s_feed = AudioFeedState();
}

void init_audio_recording(const char* path, int kind) {
    // A reference to the global, so that closing and replacing act on it. A null path, or a file
    // that does not open, leaves that recording off.
    SDL_RWops*& rw = kind ? rw_audio_filtered : rw_audio_raw;
    if (rw) SDL_RWclose(rw);
    rw = path ? SDL_RWFromFile(path, "wb") : nullptr;
}

void record_audio_data(SDL_RWops* rw, const void* data, size_t count) {
    if (rw && data && count) SDL_RWwrite(rw, data, 1, count);
}

int audio_stream_available() {
    DeviceLock lock;
    return stream ? SDL_AudioStreamAvailable(stream) : 0;
}

int audio_effective_cap_ms() { return s_feed.effective_cap_ms; }

SDL_AudioDeviceID audio_device() { return audio_device_id; }
