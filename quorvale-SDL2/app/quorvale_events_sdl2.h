// SDL events of the main loop: quit, window focus, keys and text, dropped files and the host
// joysticks (SDL's joystick interface), acting on the state the main module hands in.
#pragma once

#include <SDL.h>

#include <map>
#include <string>
#include <vector>

#include "Core_Quorvale_DLL.h"
#include "input/emu_hotkeys.h"

struct EmuAppParams;

// Host pads: the state in the layout of Core_Key_Write_Joystick_State and the open devices.
struct JoystickState {
    u8 joystate[16] = {};
    std::map<SDL_JoystickID, SDL_Joystick*> joysticks;
    u8 prev_hat = 0;
    bool debug = false;
};

struct EventContext {
    int* done = nullptr;
    bool* freeze = nullptr;
    bool* frame_step_one = nullptr;
    const EmuAppParams* params = nullptr;
    CORE_PARAM_IN* emu_params = nullptr;
    JoystickState* joy = nullptr;
    int* snap_slot = nullptr;                     // 0 to 3
    const std::string* media_name = nullptr;      // names the slot files
    const EmuActionFn* actions = nullptr;         // hotkey handlers, called with the SDL_Event
    void (*toggle_freeze)() = nullptr;
    void (*notify)(const std::string& text) = nullptr;
    void (*open_file)(const char* path, int drive) = nullptr;
    // The hotkey help over the picture (empty: none); the next key closes it.
    std::vector<std::string>* help = nullptr;
};

void sdl_handle_event(const SDL_Event& e, EventContext& ctx);

// Clears the pad state, turns joystick events on and opens every device present.
void init_joysticks(JoystickState& joy, CORE_PARAM_IN* emu_params);
// Opens one device; the first open pad switches the core's joystick input on.
void open_joystick(JoystickState& joy, CORE_PARAM_IN* emu_params, int device_index);
// Shutdown: the core's joystick input off, every device closed.
void close_joysticks(JoystickState& joy);
