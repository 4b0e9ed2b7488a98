// Typed text at the pace of the frames, and the reset that ends it.
#include "input/typein.h"

#include "config/core_params.h"
#include "config/logging.h"
#include "input/firmware_keys.h"
#include "input/key_tap_queue.h"

TypeInHooks g_typein_hooks;

namespace {
// The ENTER key as typed text (the character layer's code point for it).
constexpr u32 kTypedEnterCodepoint = 0xE000 + 0x100 + 146;
// Code points that type a CPC key by its code (a script's \(FN1), the debug server's key
// presses): not text, they may choose in the Plus menu.
bool key_codepoint(u32 cp) {
    return (cp >= 0xE000 && cp < 0xE200) || (cp >= kTypeInKeyCodepoint && cp < kTypeInKeyCodepoint + 0x100);
}

// A key is released on its second frame at the earliest.
int release_frame(const EmuAppParams& p) { return p.frames_per_key / 2 < 2 ? 2 : p.frames_per_key / 2; }

// The firmware lock to turn off before a character: SHIFT LOCK before any (it gives every key
// its upper legend), CAPS LOCK before a small letter; each once in a text.
u8 lock_before(u32 cp, const EmuAppParams& p) {
    if (key_codepoint(cp) || !g_typein_hooks.firmware_locks || !g_typein_hooks.tap_lock) return 0;
    const u8 on = static_cast<u8>(g_typein_hooks.firmware_locks() & ~p.autotype_locks_off);
    if (on & FIRMWARE_SHIFT_LOCK) return FIRMWARE_SHIFT_LOCK;
    if ((on & FIRMWARE_CAPS_LOCK) && cp >= 'a' && cp <= 'z') return FIRMWARE_CAPS_LOCK;
    return 0;
}

// One frame of the tap of a lock's keys, as a key of the text: down, then up; the tap done, the
// lock is among those the text turned (off, or on again).
void lock_tap(EmuAppParams& p) {
    const int c = ++p.autotype_lock_counter, release = release_frame(p);
    if ((c == 1 || c == release) && g_typein_hooks.tap_lock) g_typein_hooks.tap_lock(p.autotype_lock, c == 1);
    if (c < release + 1 || c < p.frames_per_key) return;
    p.autotype_locks_off = static_cast<u8>(p.autotype_locks_off ^ p.autotype_lock);
    p.autotype_lock = 0;
    p.autotype_lock_counter = 0;
}

// The core's part of a reset: every key let go, the key changes queued dropped.
void reset_core(bool hard) {
    if (hard) {
        Logger::log(LOG_INFO, "CPC hard reset");
        Core_Hard_Reset();
        core_pause_lifted();
    } else {
        Logger::log(LOG_INFO, "CPC soft reset");
        Core_Soft_Reset();
    }
    core_forget_instruction_end();
}

// Inserts text at byte `at` of the type-in text: what waits behind it moves with it.
void insert_text(EmuAppParams& p, size_t at, const std::string& text) {
    p.autotype_text.insert(at, text);
    for (TypeInProgram& g : p.autotype_programs)
        if (g.at >= at) g.at += text.size();
    if (p.autotype_host_keys_at >= 0 && static_cast<size_t>(p.autotype_host_keys_at) >= at)
        p.autotype_host_keys_at += static_cast<i32>(text.size());
}

// The first posted program, at its place in the text: its turn comes once the keys before it
// have gone to the machine (and the host keys pressed before it was posted); with a reset the
// machine restarts, the text after it kept. It goes in once BASIC waits at its prompt (at most
// kTypeInCommandWaitFrames for a command or program that does not end).
void program_tick(EmuAppParams& p) {
    TypeInProgram& g = p.autotype_programs.front();
    if (!g.started) {
        if (key_queue_pending() > 0) return;
        if (p.autotype_host_keys_at >= 0 && static_cast<size_t>(p.autotype_host_keys_at) <= g.at) {
            if (g_typein_hooks.host_keys_waiting && g_typein_hooks.host_keys_waiting()) return;
            p.autotype_host_keys_at = -1;
        }
        g.started = true;
        if (g.reset) {
            reset_core(true);
            if (g_typein_hooks.keys_reset) g_typein_hooks.keys_reset(true);
            // The machine restarts with its locks off and its key buffer empty.
            p.autotype_locks_off = 0;
            p.autotype_line_sent = false;
        }
        g.started_at = Core_GA_VSYNC_Starts();
        return;
    }
    // Frames the machine ran since (none while it is paused).
    const u32 frames = Core_GA_VSYNC_Starts() - g.started_at;
    if (g.reset && frames < static_cast<u32>(kTypeInResetFrames)) return;
    if (g_typein_hooks.waits_for_basic && g_typein_hooks.waits_for_basic()) return;
    if (g_typein_hooks.basic_at_prompt && !g_typein_hooks.basic_at_prompt() &&
        frames < static_cast<u32>(kTypeInCommandWaitFrames))
        return;
    const TypeInProgram done = std::move(g);
    p.autotype_programs.pop_front();
    const bool in = g_typein_hooks.inject_basic && g_typein_hooks.inject_basic(done.text, done.run);
    if (in && done.run) insert_text(p, done.at, "RUN\n");
    if (done.outcome) *done.outcome = in ? 1 : 0;
    p.autotype_full_wait = 0;
    p.autotype_command_wait = 0;
}
}  // namespace

void autotype_tick(EmuAppParams& p) {
    if (p.autotype_pos < 0) return;
    if (p.autotype_delay > 0) {
        p.autotype_delay--;
        return;
    }
    if (p.autotype_lock) {
        lock_tap(p);
        return;
    }
    // A posted program whose place is reached: the text after it waits for it.
    if (p.autotype_counter == 0 && !p.autotype_programs.empty() &&
        p.autotype_programs.front().at <= static_cast<size_t>(p.autotype_pos)) {
        program_tick(p);
        return;
    }
    const size_t len = p.autotype_text.size();
    // Host keys pressed while the text before was typed go before the text posted after them.
    const size_t host_at = p.autotype_host_keys_at >= 0 ? static_cast<size_t>(p.autotype_host_keys_at) : len;
    const size_t stop = host_at < len ? host_at : len;
    if (p.autotype_counter == 0 && static_cast<size_t>(p.autotype_pos) >= stop) {
        // The locks the text turned off go on again once its keys have gone.
        if (p.autotype_locks_off) {
            if (key_queue_pending() > 0) return;
            p.autotype_lock = static_cast<u8>(p.autotype_locks_off & -p.autotype_locks_off);
            lock_tap(p);
            return;
        }
        if (static_cast<size_t>(p.autotype_pos) < len) {
            if (g_typein_hooks.host_keys_waiting && g_typein_hooks.host_keys_waiting()) return;
            p.autotype_host_keys_at = -1;
        } else {
            p.autotype_pos = -1;
            p.autotype_line_sent = false;
            p.autotype_full_wait = 0;
            p.autotype_command_wait = 0;
            p.autotype_host_keys_at = -1;
            return;
        }
    }
    size_t used = 1;
    u32 cp = static_cast<u8>(p.autotype_text[static_cast<size_t>(p.autotype_pos)]);
    if (g_typein_hooks.utf8_decode)
        cp = g_typein_hooks.utf8_decode(p.autotype_text.data(), len, static_cast<size_t>(p.autotype_pos), &used);
    if (used == 0) used = 1;

    if (p.autotype_counter == 0) {
        if (!key_codepoint(cp) && g_typein_hooks.waits_for_basic && g_typein_hooks.waits_for_basic()) return;
        // A character starts once the keys before it have gone to the machine: while the program
        // reads no keyboard (disc transfers, a busy loop), typing waits for it and loses nothing.
        if (key_queue_pending() > 0) return;
        // BASIC runs a command (an ASCII SAVE, a LIST): it would drop the keys it finds while it
        // looks for Escape. The text waits until BASIC reads a line again.
        if (!key_codepoint(cp) && p.autotype_command_wait >= 0 && g_typein_hooks.basic_runs_command &&
            g_typein_hooks.basic_runs_command()) {
            if (++p.autotype_command_wait < kTypeInCommandWaitFrames) return;
            p.autotype_command_wait = -1;
        } else if (p.autotype_command_wait > 0) {
            p.autotype_command_wait = 0;
        }
        // A line typed ahead while the machine runs what the one before started: the firmware
        // keeps 20 keys and drops the next; the text waits for room.
        if (p.autotype_line_sent && p.autotype_full_wait >= 0 && g_typein_hooks.firmware_keys_full &&
            g_typein_hooks.firmware_keys_full()) {
            if (++p.autotype_full_wait < kTypeInFullWaitFrames) return;
            p.autotype_full_wait = -1;
        } else if (p.autotype_full_wait > 0) {
            p.autotype_full_wait = 0;
        }
        // The machine's CAPS LOCK or SHIFT LOCK would change the character: off first.
        if ((p.autotype_lock = lock_before(cp, p)) != 0) {
            lock_tap(p);
            return;
        }
    }
    const int c = ++p.autotype_counter;
    const int half = p.frames_per_key / 2;
    // A character never ends before its release, so short key periods cannot leave a key held
    // down.
    const int release = release_frame(p);
    const bool shifted = g_typein_hooks.needs_shift ? g_typein_hooks.needs_shift(cp) : false;
    const bool key = cp >= kTypeInKeyCodepoint && cp < kTypeInKeyCodepoint + 0x100;
    if (c == 1 || c == release) {
        if (key && g_typein_hooks.type_key)
            g_typein_hooks.type_key(static_cast<u16>(cp - kTypeInKeyCodepoint), c == 1);
        else if (!key && g_typein_hooks.type_codepoint)
            g_typein_hooks.type_codepoint(cp, c == 1);
    }
    int end = shifted ? half + 3 : p.frames_per_key;
    if (end < release) end = release;
    if (c >= end) {
        p.autotype_counter = 0;
        p.autotype_pos += static_cast<i32>(used);
        if (cp == '\n' || cp == '\r' || cp == kTypedEnterCodepoint) p.autotype_line_sent = true;
    }
}

void vk_key_tick(EmuAppParams& p) {
    if (p.vk_queue.empty()) return;
    if (p.vk_counter == 0 && key_queue_pending() > 0) return;
    const int c = ++p.vk_counter;
    const u16 key = p.vk_queue.front();
    const int release = release_frame(p);
    const int end = p.frames_per_key < release + 1 ? release + 1 : p.frames_per_key;
    if (c == 1) {
        if (g_typein_hooks.type_key) g_typein_hooks.type_key(key, true);
    } else if (c == release) {
        if (g_typein_hooks.type_key) g_typein_hooks.type_key(key, false);
    } else if (c >= end) {
        p.vk_counter = 0;
        p.vk_queue.pop_front();
    }
}

void typein_clear(EmuAppParams& p) {
    p.autotype_text.clear();
    p.autotype_pos = -1;
    p.autotype_counter = 0;
    p.autotype_delay = 0;
    p.autotype_line_sent = false;
    p.autotype_full_wait = 0;
    p.autotype_command_wait = 0;
    p.autotype_lock = 0;
    p.autotype_lock_counter = 0;
    p.autotype_locks_off = 0;
    p.autotype_host_keys_at = -1;
    for (TypeInProgram& g : p.autotype_programs)
        if (g.outcome) *g.outcome = 0;
    p.autotype_programs.clear();
    p.vk_queue.clear();
    p.vk_counter = 0;
    if (g_typein_hooks.keys_reset) g_typein_hooks.keys_reset(true);
}

size_t typein_queued(const EmuAppParams& p) {
    if (p.autotype_pos < 0) return 0;
    const size_t pos = static_cast<size_t>(p.autotype_pos);
    return pos < p.autotype_text.size() ? p.autotype_text.size() - pos : 0;
}

bool typein_busy(const EmuAppParams& p) { return p.autotype_pos >= 0 || !p.vk_queue.empty() || p.vk_counter != 0; }

void typein_post(EmuAppParams& p, const std::string& text) {
    if (p.autotype_pos < 0) {
        p.autotype_text = text;
        p.autotype_pos = 0;
        p.autotype_counter = 0;
        p.autotype_delay = 2;
    } else {
        p.autotype_text += text;
    }
}

void typein_post_program(EmuAppParams& p, const std::string& text, bool reset, bool run,
                         std::shared_ptr<int> outcome) {
    if (p.autotype_pos < 0) {
        p.autotype_text.clear();
        p.autotype_pos = 0;
        p.autotype_counter = 0;
        p.autotype_delay = 0;
    }
    TypeInProgram g;
    g.at = p.autotype_text.size();
    g.text = text;
    g.reset = reset;
    g.run = run;
    g.outcome = std::move(outcome);
    p.autotype_programs.push_back(std::move(g));
}

void typein_erase(EmuAppParams& p, size_t from, size_t n) {
    if (from >= p.autotype_text.size()) return;
    if (n > p.autotype_text.size() - from) n = p.autotype_text.size() - from;
    p.autotype_text.erase(from, n);
    auto moved = [from, n](size_t at) { return at <= from ? at : at - (at - from < n ? at - from : n); };
    for (TypeInProgram& g : p.autotype_programs) g.at = moved(g.at);
    if (p.autotype_host_keys_at >= 0)
        p.autotype_host_keys_at = static_cast<i32>(moved(static_cast<size_t>(p.autotype_host_keys_at)));
}

bool typein_ahead_of_host(const EmuAppParams& p) {
    if (!p.vk_queue.empty() || p.vk_counter != 0) return true;
    if (p.autotype_pos < 0) return false;
    // A posted program whose turn came waits for BASIC's prompt: the user's keys may be what ends
    // the program or command that runs (an INPUT's answer, Escape).
    if (!p.autotype_programs.empty() && p.autotype_programs.front().started && p.autotype_counter == 0) return false;
    // Stopped where host keys wait (its locks back as it found them): they go now.
    const bool at_host_keys = p.autotype_host_keys_at >= 0 && p.autotype_pos >= p.autotype_host_keys_at &&
                              p.autotype_counter == 0 && p.autotype_lock == 0 && p.autotype_locks_off == 0;
    return !at_host_keys;
}

void typein_host_keys_wait(EmuAppParams& p) {
    if (p.autotype_host_keys_at >= 0) return;
    p.autotype_host_keys_at = p.autotype_pos >= 0 ? static_cast<i32>(p.autotype_text.size()) : 0;
}

void cpc_reset(bool hard) {
    reset_core(hard);
    // Both resets let go of every key in the core and end the typed text and the keys queued:
    // the machine restarts and would lose the first, and the rest would fill the new prompt.
    if (g_typein_hooks.params)
        typein_clear(*g_typein_hooks.params);
    else if (g_typein_hooks.keys_reset)
        g_typein_hooks.keys_reset(true);
}

void cpc_reset_at_start() {
    Core_Soft_Reset();
    core_forget_instruction_end();
    if (g_typein_hooks.keys_reset) g_typein_hooks.keys_reset(true);
}
