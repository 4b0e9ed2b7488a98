// Where the emulated picture goes: the part of the core's frame shown, the window a start
// opens, the picture's place in the window; the colour of the frame-rate overlay. No SDL here.
#pragma once

#include <cstdint>
#include <string>

struct IRect {
    int x, y, w, h;
};
IRect source_rect(bool crop, int crtc_type);
// The window a start opens in a usable screen area of usable_w x usable_h: 768 x 542 times the
// zoom (1-8), or times 2 when zoom is 0 (the automatic size); a zoom that does not fit gives the
// largest that does, at least 1. *note (when given) takes what was cut, for a zoom asked for.
struct WindowSize {
    int w, h;
};
WindowSize initial_window_size(int zoom, int usable_w, int usable_h, std::string* note);
IRect dest_rect(bool crop, int win_w, int win_h);

struct Rgb {
    uint8_t r, g, b;
};
Rgb overlay_fps_colour(double fps);
