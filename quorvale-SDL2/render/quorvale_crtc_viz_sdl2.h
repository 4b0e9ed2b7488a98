// The CRTC visualiser's picture: a 64 x 312 surface drawn instead of the emulated frame.
#pragma once

#include <SDL.h>

#include "render/crtc_visualiser.h"

struct CrtcVizState {
    int mode = CRTC_VIZ_NORMAL;
    SDL_Surface* surface = nullptr;   // null when SDL could not make it: the views draw nothing
};

void crtc_viz_init(CrtcVizState& st);
void crtc_viz_free(CrtcVizState& st);
// Redraws the surface from the capture for the current mode.
void crtc_viz_update(CrtcVizState& st, const CrtcFrameCapture& cap);
// Copies the view (the visible screen area when crop is on) onto dst.
void crtc_viz_render(SDL_Renderer* r, const CrtcVizState& st, const SDL_Rect& dst, bool crop);
