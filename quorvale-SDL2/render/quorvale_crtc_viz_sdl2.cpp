// The CRTC visualiser's picture.
#include "render/quorvale_crtc_viz_sdl2.h"

void crtc_viz_init(CrtcVizState& st) {
    st.mode = CRTC_VIZ_NORMAL;
    // The masks match the 0x00RRGGBB words crtc_viz_draw writes; there is no alpha channel.
    st.surface = SDL_CreateRGBSurface(0, kCrtcVizCols, kCrtcVizRows, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    if (st.surface) SDL_SetSurfaceBlendMode(st.surface, SDL_BLENDMODE_NONE);
}

void crtc_viz_free(CrtcVizState& st) {
    if (st.surface) SDL_FreeSurface(st.surface);
    // Cleared so that a second free does nothing and update and render return early.
    st.surface = nullptr;
}

void crtc_viz_update(CrtcVizState& st, const CrtcFrameCapture& cap) {
    if (st.mode == CRTC_VIZ_NORMAL || !st.surface) return;
    if (SDL_LockSurface(st.surface) != 0) return;
    // SDL gives the pitch in bytes, while crtc_viz_draw steps in 4-byte pixels.
    crtc_viz_draw(st.mode, cap, static_cast<u32*>(st.surface->pixels), st.surface->pitch / 4);
    SDL_UnlockSurface(st.surface);
}

void crtc_viz_render(SDL_Renderer* r, const CrtcVizState& st, const SDL_Rect& dst, bool crop) {
    if (st.mode == CRTC_VIZ_NORMAL || !st.surface || !r) return;
    SDL_Texture* t = SDL_CreateTextureFromSurface(r, st.surface);
    if (!t) return;
    // One column stands for 16 frame pixels, so 48 columns make the 768 of the cropped picture;
    // the 257 rows run from 55 to the last.
    const SDL_Rect src = crop ? SDL_Rect{11, 55, 48, 257} : SDL_Rect{0, 0, kCrtcVizCols, kCrtcVizRows};
    SDL_RenderCopy(r, t, &src, &dst);
    SDL_DestroyTexture(t);
}
