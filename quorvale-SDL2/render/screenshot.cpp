// Screenshots, encoded with stb_image_write.
#include "render/screenshot.h"

#include <cerrno>
#include <cstring>

#include <stb_image_write.h>

#include "config/logging.h"
#include "config/quorvale_config.h"
#include "media/quorvale_files.h"
#include "media/snapshot_files.h"

// Turns a frame of 32-bit pixels into a PNG, either in memory or as a new file named after the
// local time and the current medium. The rectangle is chosen first, then copied out as RGBA with
// doubled rows, and stb_image_write hands the encoded bytes to a callback that gathers them in a
// vector. An empty vector or path means failure at each stage, so callers test only for that.
ScreenshotArea screenshot_area(bool crop, int crtc_type) {
    if (!crop) return {0, 0, CORE_VIDEO_WIDTH, 312};
    return {(crtc_type == 3 || crtc_type == 4) ? 157 : 173, 55, 768, 271};
}

std::vector<u8> screenshot_pixels(const u32* frame, const ScreenshotArea& a) {
    std::vector<u8> image((size_t)a.width * 4 * 2 * a.height);
    u8* out = image.data();
    for (int y = 0; y < a.height; y++) {
        // Nothing is clipped here: the area must lie inside the frame, whose rows are
        // CORE_VIDEO_WIDTH pixels apart.
        const u32* row = frame + (size_t)(a.y + y) * CORE_VIDEO_WIDTH + a.x;
        u8* line = out + (size_t)y * 2 * a.width * 4;
        for (int x = 0; x < a.width; x++) {
            // Red sits in bits 16 to 23 and the top byte is ignored: 0x00FF8000 gives 255, 128, 0,
            // 255.
            line[4 * x] = (u8)(row[x] >> 16);
            line[4 * x + 1] = (u8)(row[x] >> 8);
            line[4 * x + 2] = (u8)row[x];
            line[4 * x + 3] = 255;
        }
        // Fills the odd output row; at width 768, frame row 1 goes to byte 6144 and its copy to
        // 9216.
        std::memcpy(line + a.width * 4, line, (size_t)a.width * 4);
    }
    return image;
}

static void append_png(void* context, void* data, int size) {
    auto* png = static_cast<std::vector<u8>*>(context);
    const u8* bytes = static_cast<const u8*>(data);
    png->insert(png->end(), bytes, bytes + size);
}

std::vector<u8> screenshot_png(const u32* frame, bool crop, int crtc_type) {
    std::vector<u8> png;
    if (frame == nullptr) {
        Logger::log(LOG_ERROR, "screenshot: no frame");
        return png;
    }
    const ScreenshotArea area = screenshot_area(crop, crtc_type);
    const std::vector<u8> pixels = screenshot_pixels(frame, area);
    if (!stbi_write_png_to_func(append_png, &png, area.width, 2 * area.height, 4, pixels.data(), area.width * 4)) {
        Logger::log(LOG_ERROR, "screenshot: PNG encoding failed");
        // Drops bytes already appended, since a non-empty result counts as success.
        png.clear();
    }
    return png;
}

std::string screenshot_take(const u32* frame, bool crop, int crtc_type) {
    const std::vector<u8> png = screenshot_png(frame, crop, crtc_type);
    if (png.empty()) return std::string();
    const std::string stamp = local_time_stamp();
    if (stamp.empty()) return std::string();
    std::string base = "quorvale_" + stamp;
    if (!g_current_media_name.empty()) base += "_" + g_current_media_name;
    const std::string path = write_file_new(base, ".png", png.data(), png.size(), 0644);
    if (path.empty())
        Logger::log(LOG_ERROR, "screenshot: stbi_write_png failed for %s.png (%s)", base.c_str(), std::strerror(errno));
    else
        Logger::log(LOG_INFO, "Screenshot: %s", path.c_str());
    return path;
}
