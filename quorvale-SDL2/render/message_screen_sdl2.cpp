// A screen of text in the window, drawn with the program's own font.
#include "render/message_screen_sdl2.h"

#include "render/quorvale_render_sdl2.h"

namespace {

constexpr int kScale = 2;                // each font pixel is 2 x 2
constexpr int kAdvance = 6 * kScale;     // 5 columns and a gap
constexpr int kLineHeight = 12 * kScale;
constexpr int kMargin = 24;

void draw_text(SDL_Renderer* r, const std::string& text, int x, int y) {
    for (size_t i = 0; i < text.size(); i++)
        draw_glyph(r, splash_glyph(static_cast<unsigned char>(text[i])), x + kAdvance * static_cast<int>(i), y, kScale);
}

void draw_screen(SDL_Renderer* r, const std::vector<std::string>& lines) {
    int W = 0, H = 0;
    SDL_GetRendererOutputSize(r, &W, &H);
    SDL_SetRenderDrawColor(r, 24, 8, 8, 255);
    SDL_RenderClear(r);
    int y = (H - kLineHeight * static_cast<int>(lines.size())) / 2;
    if (y < kMargin) y = kMargin;
    for (size_t i = 0; i < lines.size(); i++, y += kLineHeight) {
        if (i == 0)
            SDL_SetRenderDrawColor(r, 255, 110, 100, 255);
        else
            SDL_SetRenderDrawColor(r, 235, 235, 235, 255);
        draw_text(r, lines[i], kMargin, y);
    }
    SDL_RenderPresent(r);
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
}

}  // namespace

size_t message_screen_columns(SDL_Renderer* r) {
    int W = 0, H = 0;
    SDL_GetRendererOutputSize(r, &W, &H);
    const int n = (W - 2 * kMargin) / kAdvance;
    return n > 16 ? static_cast<size_t>(n) : 16;
}

void show_message_screen(SDL_Renderer* r, const std::vector<std::string>& lines, Uint32 ms, bool (*stop)()) {
    const Uint32 start = SDL_GetTicks();
    // Drawn again and again: a window shown late or uncovered still shows the text.
    while (SDL_GetTicks() - start < ms && !(stop && stop())) {
        draw_screen(r, lines);
        SDL_Event e;
        bool end = false;
        while (SDL_PollEvent(&e))
            if (e.type == SDL_QUIT || e.type == SDL_KEYDOWN) end = true;
        if (end) break;
        SDL_Delay(50);
    }
}
