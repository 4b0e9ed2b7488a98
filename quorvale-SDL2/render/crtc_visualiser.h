// CRTC visualiser: one sample of the CRTC's registers and counters per emulated microsecond,
// filed under the raster line and character column the CRTC stands on, then drawn as a
// 64 x 312 picture (one pixel per character cell and raster line) in one of sixteen views.
#pragma once

#include <cstdint>

#include "Core_Quorvale_DLL.h"

enum CrtcVizMode : int {
    CRTC_VIZ_NORMAL = 0,   // off: the emulated picture
    CRTC_VIZ_SIGNAL,
    CRTC_VIZ_RASTER,
    CRTC_VIZ_ADDRESS,
    CRTC_VIZ_CHANGES,
    CRTC_VIZ_R0,           // 5-14: R0 to R9
    CRTC_VIZ_R12 = 15,
    CRTC_VIZ_R13 = 16,
    CRTC_VIZ_MODE_COUNT = 17,
};

constexpr int kCrtcVizRows = 312;
constexpr int kCrtcVizCols = 64;
constexpr int kCrtcVizRegs = 14;

struct CrtcFrameCapture {
    u8 reg[kCrtcVizRegs][kCrtcVizRows][kCrtcVizCols];
    u16 changed[kCrtcVizRows][kCrtcVizCols];   // bit k: Rk differed from the sample before
    u8 hcc[kCrtcVizRows][kCrtcVizCols];
    u8 vcc[kCrtcVizRows][kCrtcVizCols];
    u8 ra[kCrtcVizRows][kCrtcVizCols];
    u8 sync[kCrtcVizRows][kCrtcVizCols];
    u16 vma[kCrtcVizRows][kCrtcVizCols];
    u16 mara[kCrtcVizRows][kCrtcVizCols];
};

// Clears every cell.
void crtc_capture_init(CrtcFrameCapture& cap);
// Files one record; prev holds R0-R13 of the sample before (kept across frames).
void crtc_capture_store(CrtcFrameCapture& cap, u8 prev[kCrtcVizRegs], const Core_Info_Reg_CRTC& r);
// Reads the CRTC and files the sample.
void crtc_capture_sample(CrtcFrameCapture& cap, u8 prev[kCrtcVizRegs]);

int crtc_viz_next_mode(int mode);
// "?" outside 0-16.
const char* crtc_viz_mode_name(int mode);
// 0x00RRGGBB: black - blue - cyan - yellow - red as v goes 0 to 255.
u32 crtc_viz_heat(u8 v);
// The view of a mode into pixels (kCrtcVizRows rows of pitch_pixels 0x00RRGGBB words);
// nothing for mode 0 or an unknown mode.
void crtc_viz_draw(int mode, const CrtcFrameCapture& cap, u32* pixels, int pitch_pixels);
