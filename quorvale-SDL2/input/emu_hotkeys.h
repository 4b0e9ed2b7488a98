// Emulator hotkeys: host key (with Shift and Ctrl) -> emulator action.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Action numbers; the same numbering as the main loop's ProgramAction.
enum EmuAction : uint8_t {
    EMU_NONE = 0, EMU_HELP, EMU_SCREENSHOT, EMU_SNAPSHOT_SAVE, EMU_SNAPSHOT_LOAD, EMU_VOLUME_UP, EMU_VOLUME_DOWN,
    EMU_TURBO, EMU_HARD_RESET, EMU_SOFT_RESET, EMU_CYCLE_SCREEN, EMU_TOGGLE_OVERLAY, EMU_CYCLE_CRTC,
    EMU_FULLSCREEN, EMU_FULL_FRAME, EMU_PAUSE, EMU_FRAME_STEP, EMU_QUIT, EMU_OPEN_FILE,
};

constexpr int EMU_ACTION_COUNT = 19;

// Table-key bits of a binding that wants Shift or Ctrl.
constexpr uint32_t EMU_HOTKEY_SHIFT = 1u << 28;
constexpr uint32_t EMU_HOTKEY_CTRL = 1u << 27;

// Name of a host keycode into buf (size bytes).
using KeyNameFn = void (*)(uint32_t keycode, char* buf, int32_t size);

// Handler of an action, given the caller's context.
using EmuActionFn = void (*)(EmuAction action, void* ctx);

// A key-down through the table: Shift and Ctrl from the host modifier mask (0x0003 and 0x00C0,
// Alt and the GUI keys take no part); a bound action runs its handler (a null handler consumes
// the key). Returns the action, EMU_NONE when the key is not bound and goes on to the keyboard.
EmuAction emu_hotkey_dispatch(uint32_t keycode, int32_t mod, const EmuActionFn handlers[EMU_ACTION_COUNT], void* ctx);

void emu_hotkey_add(uint32_t keycode, bool shift, bool ctrl, EmuAction action);
EmuAction emu_hotkey_lookup(uint32_t keycode, bool shift, bool ctrl);
void emu_hotkey_clear();
size_t emu_hotkey_count();
void init_sdl_hotkeys();
void emu_hotkey_dump_section(FILE* f, KeyNameFn name_of);
// The help of the HELP action: one line a binding in the order of the keymap file, its key name
// and modifier words as the file writes them, then the action ("F4 SHIFT   SNAPSHOT_LOAD"); the
// actions that act only while paused are followed by paused_note when one is given
// ("Escape     QUIT (while paused)").
std::vector<std::string> emu_hotkey_help_lines(KeyNameFn name_of, const char* paused_note = nullptr);
// FRAME_STEP and QUIT act while paused; running, their key goes on to the CPC keyboard.
bool emu_action_paused_only(EmuAction action);
std::string emu_hotkeys_to_json();
void emu_hotkey_parse_line(const char* line);
struct KeymapLine;
// Applies the [emulator hotkeys] section of a keymap file (the rest is left to the other
// readers); returns the lines handed to emu_hotkey_parse_line.
size_t emu_hotkeys_load_lines(const std::vector<KeymapLine>& lines);
size_t emu_hotkeys_load_file(const char* path);
EmuAction emu_action_from_name(const char* name);
const char* emu_action_to_name(EmuAction action);
uint32_t emu_hotkey_for_action(EmuAction action);
