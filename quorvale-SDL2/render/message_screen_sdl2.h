// A screen of text in the window, drawn with the program's own font: what a start that cannot
// run says before the program ends.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <string>
#include <vector>

// Characters a line holds across the renderer's width.
size_t message_screen_columns(SDL_Renderer* r);
// Draws the lines (the first one in red) on a dark screen and keeps them up for ms
// milliseconds; a quit request, a key or stop() (the program's stop: looked at every 50 ms) ends
// it sooner. Nothing waits for the user.
void show_message_screen(SDL_Renderer* r, const std::vector<std::string>& lines, Uint32 ms, bool (*stop)());
