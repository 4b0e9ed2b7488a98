// Audio output: the core's 125 kHz mixed ring through an SDL audio stream to the device.
#pragma once

#include <SDL.h>

#include "Core_Quorvale_DLL.h"

// Opens the default playback device (44,100 Hz, signed 16-bit, stereo, 64 frames); 0 on failure.
SDL_AudioDeviceID init_audio_device(SDL_AudioSpec* obtained, CORE_PARAM_OUT* out);
// Opens the device and, unless raw, the stream from 125,000 Hz stereo 16-bit; starts the device.
void init_audio_stream(CORE_PARAM_OUT* out, int raw);
// Per-frame transfer of the ring's new bytes, with the latency cap.
void fillin_audio(CORE_PARAM_OUT* out);
void audio_callback(void* userdata, Uint8* stream, int len);
void audio_sync(CORE_PARAM_OUT* out);
void audio_set_paused(bool paused);
void set_audio_volume(float volume);
float get_audio_volume();
void set_audio_latency_ms(int ms);
void stop_audio();
void init_audio_recording(const char* path, int kind);
void record_audio_data(SDL_RWops* rw, const void* data, size_t count);

// Bytes waiting in the stream (0 without one); the cap in force in ms.
int audio_stream_available();
int audio_effective_cap_ms();
SDL_AudioDeviceID audio_device();
