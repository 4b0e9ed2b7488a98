// Picture rectangles, the window of a start and the frame-rate overlay's colour.
#include "render/picture_layout.h"

// The cropped part is 768 x 271, shown at double height as 768 x 542. For types 3 and 4 it starts
// 16 pixels further left.
IRect source_rect(bool crop, int crtc_type) {
    if (!crop) return IRect{0, 0, 1024, 312};
    return IRect{(crtc_type == 3 || crtc_type == 4) ? 157 : 173, 55, 768, 271};
}

WindowSize initial_window_size(int zoom, int usable_w, int usable_h, std::string* note) {
    const int asked = zoom >= 1 && zoom <= 8 ? zoom : 2;
    // Stops at 1 even when that does not fit. Zoom 3 on 1920 x 1040 ends at 1, since 1084 lines
    // are still too high at zoom 2.
    int z = asked;
    while (z > 1 && (768 * z > usable_w || 542 * z > usable_h)) z--;
    if (note) {
        note->clear();
        if (z != asked && zoom >= 1 && zoom <= 8)
            *note = "--zoom " + std::to_string(asked) + " (" + std::to_string(768 * asked) + "x" +
                    std::to_string(542 * asked) + ") does not fit the screen (" + std::to_string(usable_w) + "x" +
                    std::to_string(usable_h) + "): zoom " + std::to_string(z) + " (" + std::to_string(768 * z) + "x" +
                    std::to_string(542 * z) + ") used";
    }
    return WindowSize{768 * z, 542 * z};
}

IRect dest_rect(bool crop, int W, int H) {
    IRect d{0, 0, 0, 0};
    // 64-bit products: a huge window must not overflow.
    const int64_t w64 = W, h64 = H;
    if (crop) {
        // Cross-multiplied comparison of the aspect ratios, without rounding: true when the width
        // is the limit, leaving bars above and below.
        if (w64 * 542 <= h64 * 768) {
            d.w = W;
            d.h = static_cast<int>(w64 * 542 / 768);
            d.x = 0;
            d.y = (H - d.h) / 2;
        } else {
            d.h = H;
            d.w = static_cast<int>(h64 * 768 / 542);
            d.x = (W - d.w) / 2;
            d.y = 0;
        }
        return d;
    }
    int64_t h;
    if (w64 * 624 <= h64 * 1024) {
        d.w = W;
        h = w64 * 624 / 1024;
        d.x = 0;
    } else {
        h = H;
        d.w = static_cast<int>(h64 * 1024 / 624);
        d.x = (W - d.w) / 2;
    }
    d.h = static_cast<int>(h);
    // Centres the lines the crop would show (55 to 325), not the whole frame, so y can be
    // negative: in a 1024 x 624 window it is 41 - 110 = -69.
    d.y = static_cast<int>((h64 - h * 271 / 312) / 2 - h * 55 / 312);
    return d;
}

// Green covers 49 to 51 inclusive; zero or less is grey, not red.
Rgb overlay_fps_colour(double fps) {
    if (fps <= 0.0) return Rgb{200, 200, 200};
    if (fps < 49.0) return Rgb{255, 60, 60};
    if (fps <= 51.0) return Rgb{80, 220, 80};
    return Rgb{80, 160, 255};
}
