// SDL keyboard and text-input adapter: SDL's side of the host input layers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "input/host_input.h"

void sdl_input_init(RomLang lang);
// repeat: SDL's repeat flag of the key-down (SDL_KeyboardEvent::repeat).
void sdl_input_key(int32_t keycode, int32_t scancode, int32_t mod, bool down, bool repeat);
// An SDL_SYSWMEVENT's message (SDL_SysWMmsg): on X11 a key event of the X server's, for the SDL
// key event that follows it.
void sdl_input_system_event(const void* msg);
// On X11 the key events read while Xlib's queue holds kWindowQueueBound events wait in the
// adapter (SDL looks through the whole queue for each key-up). Before SDL's events are taken:
// the oldest of them, at most kWindowQueueBound, go back to the queue's head; the number.
size_t sdl_input_hand_back();
// Key events that wait so.
size_t sdl_input_held_back();
void sdl_input_text(const char* text);
void sdl_input_reconcile();
void sdl_input_release_all();
void sdl_keycode_name(uint32_t keycode, char* buf, int32_t size);
bool sdl_keymap_dump(const char* path, const char* layout_name);
