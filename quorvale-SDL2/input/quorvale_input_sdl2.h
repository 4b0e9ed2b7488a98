// SDL keyboard and text-input adapter: SDL's side of the host input layers.
#pragma once

#include <cstdint>

#include "input/host_input.h"

void sdl_input_init(RomLang lang);
void sdl_input_key(int32_t keycode, int32_t scancode, int32_t mod, bool down);
void sdl_input_text(const char* text);
void sdl_input_reconcile();
void sdl_input_release_all();
void sdl_keycode_name(uint32_t keycode, char* buf, int32_t size);
bool sdl_keymap_dump(const char* path, const char* layout_name);
