// Host keyboard and text events -> character-layer events (the SDL adapter's logic, with SDL
// keycodes and modifier masks as plain numbers so that it runs without SDL).
#pragma once

#include <cstddef>
#include <cstdint>

#include "input/ams_char_layer.h"
#include "input/cpc_keymap.h"

// Modifier-state bits (SDL's values).
constexpr int32_t HOST_MOD_SHIFT = 0x0003;
constexpr int32_t HOST_MOD_CTRL = 0x00C0;
constexpr int32_t HOST_MOD_ALT = 0x0300;
constexpr int32_t HOST_MOD_CAPS = 0x2000;

int32_t sdl_keycode_to_amskey(int32_t keycode);

// Start-up: character map for the ROM language, traces, empty pending queue.
void host_input_init(RomLang lang);
// No host key repeat starts sooner than this after the key-down.
constexpr uint32_t kHostRepeatMinDelayMs = 100;
// time_ms: the host's time of the event in milliseconds, -1 when unknown. A key-down of a key
// still held that comes sooner than kHostRepeatMinDelayMs after its press is a new stroke.
void host_input_key(int32_t keycode, int32_t scancode, int32_t mod, bool down, int64_t time_ms = -1);
void host_input_text(const char* text);
// Once per pass while running: mod is the host's current modifier state.
void host_input_reconcile(int32_t mod);
// Empties the pending queue and releases every CPC key the layer holds.
void host_input_release_all();
size_t host_input_pending();

// CPC keyboard variant of a ROM language (0 English, 1 French, 2 Spanish, 3 Danish): the keys
// a character presses are those of the machine's own keyboard. French for any other name.
uint8_t cpc_country_from_rom_lang(const char* lang);

// Keycode layer for a host layout plus the special keys.
void init_keymap(CpcLayout layout);
