// Entry points of the subsystems the main loop serves (input layer and hotkeys, debug server,
// scripts, file watch, BASIC injection, file opening, screenshots). Each is null until its
// subsystem binds it, and the main loop skips a null entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Core_Quorvale_DLL.h"
#include "basic/basic_lister.h"

// Emulator actions of the hotkey table (0: none).
enum ProgramAction : uint8_t {
    ACT_NONE = 0, ACT_HELP, ACT_SCREENSHOT, ACT_SNAPSHOT_SAVE, ACT_SNAPSHOT_LOAD, ACT_VOLUME_UP, ACT_VOLUME_DOWN,
    ACT_TURBO, ACT_HARD_RESET, ACT_SOFT_RESET, ACT_CYCLE_SCREEN, ACT_TOGGLE_OVERLAY, ACT_CYCLE_CRTC,
    ACT_FULLSCREEN, ACT_FULL_FRAME, ACT_PAUSE, ACT_FRAME_STEP, ACT_QUIT, ACT_OPEN_FILE,
};

struct ProgramHooks {
    // Input layer and hotkey table.
    void (*input_init)(const char* rom_lang) = nullptr;
    uint8_t (*hotkey_lookup)(uint32_t keycode, bool shift, bool ctrl) = nullptr;
    // repeat: SDL says the key-down is its auto-repeat of a key held.
    void (*input_key)(int32_t keycode, int32_t scancode, uint16_t mod, bool pressed, bool repeat) = nullptr;
    // A window-system event (SDL_SYSWMEVENT's message): the X server's own key events on X11.
    void (*input_system_event)(const void* msg) = nullptr;
    void (*input_text)(const char* text) = nullptr;
    void (*input_reconcile)() = nullptr;
    // Releases every CPC key the host holds (focus loss, pause).
    void (*input_release_all)() = nullptr;
    // Host keys refused since the last call: the machine is too far behind to take more.
    size_t (*input_take_refused)() = nullptr;
    // Debug server: applies the queued requests of one pass.
    void (*web_poll)() = nullptr;
    // Script engine, stepped once a frame.
    void (*script_tick)() = nullptr;
    void (*script_signal_ssm0000)() = nullptr;
    // File watch, polled every 50 passes.
    void (*file_watch_poll)(bool (*reload)(const char* path, int drive)) = nullptr;
    // BASIC text tokenized into RAM (size of the image in *size); refusals other than the size
    // are logged by the entry itself.
    BasicInjectResult (*basic_inject)(const std::string& text, size_t* size) = nullptr;
    // Screenshot of the frame; empty path on failure.
    std::string (*screenshot)(const u32* frame, bool crop, int crtc_type) = nullptr;
    // Snapshot slots of a medium (0 to 3): the file loaded or saved, empty when none. A slot file
    // that is there but unreadable or refused sets *refused (the reason is already said).
    std::string (*snapshot_slot_load)(const std::string& media_name, int slot, bool* refused) = nullptr;
    std::string (*snapshot_slot_save)(const std::string& media_name, int slot) = nullptr;
    // Script engine: loads a CSL or Lua file; false with the engine's error text.
    bool (*script_load)(const char* path, std::string* error) = nullptr;
};
extern ProgramHooks g_program_hooks;
