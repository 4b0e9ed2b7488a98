// CRTC visualiser: capture and views.
#include "render/crtc_visualiser.h"

#include <cstring>

namespace {

// Indexed directly by mode number, so the order must follow CrtcVizMode.
const char* const kModeNames[CRTC_VIZ_MODE_COUNT] = {
    "Normal",        "Signal (PIXEL/BORDER/SYNC)", "C9 raster counter", "VMA video address",
    "Register change map", "R0 H-Total",           "R1 H-Display",      "R2 H-Sync Pos",
    "R3 Sync Width", "R4 V-Total",                 "R5 V-Adjust",       "R6 V-Display",
    "R7 V-Sync Pos", "R8 Interlace",               "R9 Max Raster",     "R12 Addr Hi",
    "R13 Addr Lo",
};

// Full scale of the register views, modes 5 to 16.
const int kRegMax[12] = {63, 63, 63, 255, 127, 31, 127, 127, 3, 31, 63, 255};
// Register shown by modes 5 to 16.
const int kRegOfMode[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 13};

// Indexed by the stored sync state, 0 to 4; crtc_viz_draw paints higher states dark grey.
const u32 kSignalColour[5] = {0x009900, 0x000088, 0xAAAA00, 0xCC0000, 0xCC6600};

// Brightness counts the changed registers: each pass of the loop clears the lowest set bit. R0-R6
// lift blue and R7-R13 lift red, so a change of R0 alone gives 255 / 14 = 18 and the colour
// 0x1212BA.
u32 grey_changes(u16 mask) {
    if (mask == 0) return 0x111111;
    int bits = 0;
    for (u16 m = mask; m; m = static_cast<u16>(m & (m - 1))) bits++;
    const u32 g = static_cast<u32>(bits * 255 / 14);
    u32 red = g, blue = g;
    if (mask & 0x007F) blue = g | 0xAA;
    if (mask & 0x3F80) red = g | 0xAA;
    return (red << 16) | (g << 8) | blue;
}

}  // namespace

void crtc_capture_init(CrtcFrameCapture& cap) { std::memset(&cap, 0, sizeof cap); }

void crtc_capture_store(CrtcFrameCapture& cap, u8 prev[kCrtcVizRegs], const Core_Info_Reg_CRTC& r) {
    // The row comes from the registers as they stand now: R9 = 7, VCC = 10, RC = 3 gives 8 * 10 +
    // 3 = 83. A frame taller than 312 lines piles up on the last row, where the latest sample
    // wins.
    int row = (r.R[9] + 1) * r.VCC + r.RC;
    if (row > kCrtcVizRows - 1) row = kCrtcVizRows - 1;
    const int col = r.HCC > kCrtcVizCols - 1 ? kCrtcVizCols - 1 : r.HCC;
    u16 mask = 0;
    for (int k = 0; k < kCrtcVizRegs; k++) {
        cap.reg[k][row][col] = r.R[k];
        if (r.R[k] != prev[k]) {
            // Updating prev here makes the mask relative to the sample just before, not to what
            // this cell held last frame.
            prev[k] = r.R[k];
            mask = static_cast<u16>(mask | (1u << k));
        }
    }
    cap.changed[row][col] = mask;
    cap.hcc[row][col] = r.HCC;
    cap.vcc[row][col] = r.VCC;
    cap.ra[row][col] = r.RC;
    cap.sync[row][col] = r.Etat_Sync;
    cap.vma[row][col] = r.Adresse_Video;
    cap.mara[row][col] = r.Adresse_Courante;
}

void crtc_capture_sample(CrtcFrameCapture& cap, u8 prev[kCrtcVizRegs]) {
    Core_Info_Reg_CRTC r;
    std::memset(&r, 0, sizeof r);
    Core_CRTC_Read_Internal_Value(&r);
    crtc_capture_store(cap, prev, r);
}

// The last mode and any number out of range go back to 0, the normal picture.
int crtc_viz_next_mode(int mode) { return mode >= 0 && mode < CRTC_VIZ_MODE_COUNT - 1 ? mode + 1 : 0; }

const char* crtc_viz_mode_name(int mode) {
    return mode >= 0 && mode < CRTC_VIZ_MODE_COUNT ? kModeNames[mode] : "?";
}

u32 crtc_viz_heat(u8 v) {
    // Position within one of four 64-step ramps, 0 to 252: v = 100 gives 400 & 255 = 144, hence
    // 0x0090FF in the blue to cyan ramp.
    const u32 q = (4u * v) & 0xFFu;
    if (v < 64) return q;
    if (v < 128) return (q << 8) | 0xFF;
    if (v < 192) return (q << 16) | 0xFF00u | (255 - q);
    return 0xFF0000u | ((255 - q) << 8);
}

void crtc_viz_draw(int mode, const CrtcFrameCapture& cap, u32* pixels, int pitch) {
    if (mode <= CRTC_VIZ_NORMAL || mode >= CRTC_VIZ_MODE_COUNT || !pixels) return;
    for (int y = 0; y < kCrtcVizRows; y++) {
        // pitch counts 32-bit pixels, not bytes.
        u32* out = pixels + static_cast<long>(y) * pitch;
        for (int x = 0; x < kCrtcVizCols; x++) {
            u32 c;
            switch (mode) {
                case CRTC_VIZ_SIGNAL: {
                    const u8 s = cap.sync[y][x];
                    c = s < 5 ? kSignalColour[s] : 0x333333;
                    break;
                }
                case CRTC_VIZ_RASTER: {
                    const u8 r9 = cap.reg[9][y][x];
                    c = r9 == 0 ? 0 : crtc_viz_heat(static_cast<u8>(cap.ra[y][x] * 255 / r9));
                    break;
                }
                // Dividing by 64 spreads 0x0000-0x3FFF over the whole heat scale; higher addresses
                // repeat it, as the cast keeps the low 8 bits.
                case CRTC_VIZ_ADDRESS: c = crtc_viz_heat(static_cast<u8>(cap.vma[y][x] / 64)); break;
                case CRTC_VIZ_CHANGES: c = grey_changes(cap.changed[y][x]); break;
                default: {
                    // Index into both register tables: mode 15 gives 10, which selects R12 with
                    // full scale 63.
                    const int i = mode - CRTC_VIZ_R0;
                    c = crtc_viz_heat(static_cast<u8>(cap.reg[kRegOfMode[i]][y][x] * 255 / kRegMax[i]));
                    break;
                }
            }
            out[x] = c;
        }
    }
}
