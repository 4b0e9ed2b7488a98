// Screenshots: the emulated picture as a PNG file in the current folder, every emulated line
// written twice so that the image has the monitor's proportions.
#pragma once

#include <string>
#include <vector>

#include "Core_Quorvale_DLL.h"

struct ScreenshotArea {
    int x, y, width, height;  // in the core's 1,024 x 350 frame
};

// The visible screen (crop; CRTC types 3 and 4 start 16 pixels further left) or the whole frame.
ScreenshotArea screenshot_area(bool crop, int crtc_type);
// RGBA bytes of the area with its rows doubled (width x 2 height pixels, alpha 255).
std::vector<u8> screenshot_pixels(const u32* frame, const ScreenshotArea& area);
// The area as PNG file bytes; empty when there is no frame or the encoding fails (logged).
std::vector<u8> screenshot_png(const u32* frame, bool crop, int crtc_type);
// Writes quorvale_<YYYYMMDD_HHMMSS>[_<medium>].png in the current folder, never over another
// file ("_2" in the same second); the path, empty on failure.
std::string screenshot_take(const u32* frame, bool crop, int crtc_type);
