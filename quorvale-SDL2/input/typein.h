// Typed text: the type-in text (--autotype, scripts, the debug server) and the debug server's
// CPC keys, one key at a time at the pace of the frames; the reset, which ends them.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "Core_Quorvale_DLL.h"
#include "config/run_params.h"

// The character layer (host input mapping) plugs its type-in operations in here.
struct TypeInHooks {
    // Code point at byte position pos of text[0..len); its byte length (at least 1) goes to *used.
    u32 (*utf8_decode)(const char* text, size_t len, size_t pos, size_t* used) = nullptr;
    bool (*needs_shift)(u32 codepoint) = nullptr;
    void (*type_codepoint)(u32 codepoint, bool pressed) = nullptr;
    // A CPC key code of the debug server, with the SHIFT or CONTROL its entry needs.
    void (*type_key)(u16 code, bool pressed) = nullptr;
    // The firmware's key buffer is full: a key typed now would be dropped.
    bool (*firmware_keys_full)() = nullptr;
    // Typed text and injected programs wait for BASIC: the firmware starts, or a Plus shows its
    // menu (where f1 is pressed for them).
    bool (*waits_for_basic)() = nullptr;
    // The firmware's locks that are on (firmware_locks), and the keys that toggle one of them
    // (CAPS LOCK, CONTROL with CAPS LOCK for SHIFT LOCK): typed text arrives as its characters
    // whatever the locks, and leaves them as it found them.
    u8 (*firmware_locks)() = nullptr;
    void (*tap_lock)(u8 lock, bool pressed) = nullptr;
    // BASIC runs a command typed at its prompt (SAVE, LIST, a disc command; not a program of
    // one's own it called) and its line editor waits for no line: BASIC reads the keyboard then
    // only to look for Escape, and drops what it finds there. Typed text waits until BASIC reads
    // a line again.
    bool (*basic_runs_command)() = nullptr;
    // Host keys pressed while text was typed wait for it (autotype_host_keys_at): true while
    // some have not gone to the machine yet.
    bool (*host_keys_waiting)() = nullptr;
    // The core let go of every key (a reset): the input layers forget the keys they hold, and
    // with drop_queued the key changes queued for the core too.
    void (*keys_reset)(bool drop_queued) = nullptr;
    // BASIC waits for a line at its prompt (its line editor, nothing in the key buffer, no line
    // running); true when the firmware is not one whose state is known.
    bool (*basic_at_prompt)() = nullptr;
    // A BASIC program posted in turn goes into the machine now (the outcome logged and shown);
    // true when it went in. With run, "RUN" is typed after it.
    bool (*inject_basic)(const std::string& text, bool run) = nullptr;
    // The run parameters whose typed text a hard reset ends.
    EmuAppParams* params = nullptr;
};
extern TypeInHooks g_typein_hooks;

// Once the text has sent a RETURN, a character waits while the firmware's key buffer is full,
// at most this long: a program that never takes its keys (one that tests the keys' state) then
// gets the rest of the text at once.
constexpr i32 kTypeInFullWaitFrames = 1500;
// A character waits for BASIC to read a line again at most this long: a command that never ends
// (a loop typed at the prompt) then gets the rest of the text.
constexpr i32 kTypeInCommandWaitFrames = 3000;
// Typed text that may wait, from every road (the debug server, scripts).
constexpr size_t kTypeInMaxText = 64 * 1024;
// Code points U+E400 + code in typed text press a CPC key code as the debug server's key
// presses do (type_key), in their place among the characters.
constexpr u32 kTypeInKeyCodepoint = 0xE400;
// Frames a posted program with a reset waits before it looks for BASIC: the firmware's start
// clears the record of the program it ran first.
constexpr i32 kTypeInResetFrames = 10;
void autotype_tick(EmuAppParams& p);
// Text typed after everything posted before it (typed text, key presses, posted programs).
void typein_post(EmuAppParams& p, const std::string& text);
// A BASIC program in turn after everything posted before it: once that is typed (and, with
// reset, after a hard reset of its own) and BASIC waits at its prompt, it goes in through the
// inject_basic hook; with run, "RUN" is then typed before whatever was posted after it.
// outcome (a script's call) is set to 1 once the program is in, 0 when it is not.
void typein_post_program(EmuAppParams& p, const std::string& text, bool reset, bool run,
                         std::shared_ptr<int> outcome = nullptr);
// Takes n bytes of the type-in text from byte `from` out (a script's text that it stopped);
// the posted programs and the host keys after them keep their places in the rest.
void typein_erase(EmuAppParams& p, size_t from, size_t n);
void vk_key_tick(EmuAppParams& p);
// Ends all typed text: the type-in text, the posted programs waiting in it, the CPC keys of the
// debug server and the key changes queued for the core (a hard reset, a model change).
void typein_clear(EmuAppParams& p);
// Bytes of type-in text not typed yet.
size_t typein_queued(const EmuAppParams& p);
// Typed text, posted programs or the debug server's keys are waiting or being typed.
bool typein_busy(const EmuAppParams& p);
// Typed text or the debug server's keys are typed ahead of the host keys: host keys pressed now
// wait behind them (but for text posted after host keys that wait: it follows them).
bool typein_ahead_of_host(const EmuAppParams& p);
// Host keys are held back behind the text typed now: text posted from here on follows them.
void typein_host_keys_wait(EmuAppParams& p);

// Soft or hard reset of the CPC; both let go of every key and end the typed text.
void cpc_reset(bool hard);
// The soft reset of the program's start: the text given on the command line waits for it.
void cpc_reset_at_start();
