// Host keyboard and text events -> character-layer events (the SDL adapter's logic, with SDL
// keycodes and modifier masks as plain numbers so that it runs without SDL).
#pragma once

#include <cstddef>
#include <cstdint>

#include "input/ams_char_layer.h"
#include "input/cpc_keymap.h"

struct EmuAppParams;

// Modifier-state bits (SDL's values).
constexpr int32_t HOST_MOD_SHIFT = 0x0003;
constexpr int32_t HOST_MOD_CTRL = 0x00C0;
constexpr int32_t HOST_MOD_ALT = 0x0300;
constexpr int32_t HOST_MOD_CAPS = 0x2000;

int32_t sdl_keycode_to_amskey(int32_t keycode);

// Start-up: character map for the ROM language, traces, empty pending queue.
void host_input_init(RomLang lang);
// A host key by SDL's keycode and scancode. By character (the key-tap queue's host mapping 1) a
// printable key waits for its text; by place (0) a key of the main block presses the CPC key at
// its place (the scancode's) at its key-down, whatever it types, and no text is typed.
// repeat: the host says the key-down is its auto-repeat of a key held (SDL's repeat flag). The
// CPC never sees the host's repeat (it repeats a held key itself); a key-down of a key held that
// the host gives as no repeat is a new stroke (the key-up went astray).
void host_input_key(int32_t keycode, int32_t scancode, int32_t mod, bool down, bool repeat = false);
// The window system's own key event (X11's), given right before SDL's event for it, when the
// adapter reads them and the window system sends no key-up for its auto-repeat. A key-up that
// SDL gives no key-up for (SDL takes a key-up for its auto-repeat when a key-down of the same
// key stamped with it comes anywhere behind it, as from an X server that falls behind, a remote
// desktop or XTest, and drops it) is still a key-up: the key goes up in its place, when the next
// event comes, and its next key-down is a new stroke whatever SDL's repeat flag says.
void host_input_window_key(bool down, uint32_t keycode);
// The text of a key-down (one character, held with the key), or text that comes without one (a
// dead key's composition, an input method): each character typed as a tap. The text right behind
// a key-down that went to the CPC as a key of its own (the keypad, Ctrl with a key) is dropped.
void host_input_text(const char* text);
// Once per pass while running: mod is the host's current modifier state.
void host_input_reconcile(int32_t mod);
// A key press finds the key-tap queue holding kKeyQueueMaxPresses presses (the machine reads
// the keys far slower than they come): the key is refused, not pressed. The number of keys
// refused since the last call; the caller tells the user.
size_t host_input_take_refused();
// The host's keys are let go (focus loss, pause): the key-downs waiting for their text are
// dropped and every CPC key the host holds is released, in turn behind the key changes queued
// before; typed text queued by autotype, scripts and the debug server is kept.
void host_input_release_all();
size_t host_input_pending();

// CPC keyboard variant of a ROM language (0 English, 1 French, 2 Spanish, 3 Danish): the keys
// a character presses are those of the machine's own keyboard. French for any other name.
uint8_t cpc_country_from_rom_lang(const char* lang);

// Points the type-in hooks of the run parameters (autotype, the debug server's keys, resets)
// at the character layer, the key-tap queue and the firmware's key buffer and program (typed
// text waits while the firmware starts, and at a Plus menu, where f1 is pressed for it); params
// is the record a hard reset clears, *ram the machine's RAM (null: the firmware is not looked at);
// basic_line gives the BASIC program line that runs, 65535 when none does (BASIC at its prompt,
// or running a command typed there), null when not known: typed text waits for BASIC to read a
// line again while it runs such a command.
void host_input_bind_typein(EmuAppParams* params, const uint8_t* const* ram = nullptr,
                            uint16_t (*basic_line)(const uint8_t* ram) = nullptr);

// Keycode layer for a host layout plus the special keys.
void init_keymap(CpcLayout layout);
