// SDL keyboard and text-input adapter.
#include "input/quorvale_input_sdl2.h"

#include <SDL.h>

#include <cstdio>

void sdl_input_init(RomLang lang) {
    host_input_init(lang);
    SDL_StartTextInput();
}

void sdl_input_key(int32_t keycode, int32_t scancode, int32_t mod, bool down) {
    host_input_key(keycode, scancode, mod, down, static_cast<int64_t>(SDL_GetTicks()));
}

void sdl_input_text(const char* text) { host_input_text(text); }

void sdl_input_reconcile() { host_input_reconcile(static_cast<int32_t>(SDL_GetModState())); }

void sdl_input_release_all() { host_input_release_all(); }

void sdl_keycode_name(uint32_t keycode, char* buf, int32_t size) {
    if (!buf || size <= 0) return;
    snprintf(buf, static_cast<size_t>(size), "%s", SDL_GetKeyName(static_cast<SDL_Keycode>(keycode)));
}

bool sdl_keymap_dump(const char* path, const char* layout_name) {
    return cpc_keymap_dump(path, sdl_keycode_name, "SDL2", layout_name);
}
