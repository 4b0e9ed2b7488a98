// Rendering of the emulated picture, the frame-rate overlay, the notification and the splash screen.
#pragma once

#include <SDL.h>

#include <string>
#include <vector>

#include "Core_Quorvale_DLL.h"
#include "render/quorvale_crtc_viz_sdl2.h"

// 5 x 7 glyphs, 7 rows a glyph, bit 4 the leftmost pixel.
extern const u8 s_splash_font[95][7];
extern const u8 s_font5x7[17][7];
// Glyph rows of a byte in each font (a blank glyph for bytes they do not hold).
const u8* splash_glyph(unsigned char c);
const u8* overlay_glyph(unsigned char c);
// A 5 x 7 glyph of those fonts at (x, y), each of its pixels scale x scale, in the draw colour.
void draw_glyph(SDL_Renderer* r, const u8* g, int x, int y, int scale);

struct RenderState {
    SDL_Renderer* renderer = nullptr;
    SDL_Window* window = nullptr;
    SDL_Texture* texture = nullptr;
    const u32* frame = nullptr;      // core frame buffer, 1024 x 350
    bool crop = true;
    int crtc_type = 1;
    bool show_overlay = false;
    double fps = 0.0;
    double frame_ms = 0.0;
    const std::string* notification = nullptr;
    u32 notification_expire_ms = 0;
    const CrtcVizState* viz = nullptr;   // a selected view is drawn instead of the frame
    const std::vector<std::string>* help = nullptr;  // lines drawn over the picture when not empty
};

// Ink of the help lines.
constexpr u8 kHelpInk[3] = {120, 220, 255};

void render(const RenderState& rs);
int splash_draw_centered(SDL_Renderer* r, const char* text, int width, int y, int scale, u8 red, u8 green, u8 blue);
// Draws the splash screen and waits up to 2,500 ms; a quit request, key or mouse press, or stop()
// (the program's stop: looked at every 16 ms) ends it.
void show_splash(SDL_Renderer* r, bool (*stop)());
