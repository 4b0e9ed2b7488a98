// Writes the last published frame as a PNG for a person to look at, into the folder
// QV_FRAME_PNG_DIR names, else the test build's picture folder (each line doubled to keep the
// picture's proportions).
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "Core_Quorvale_DLL.h"
#include "machine/Core_Globals.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

inline void Write_Frame_Png(const std::string& name) {
    const char* dir = std::getenv("QV_FRAME_PNG_DIR");
#ifdef QV_TEST_PNG_DIR
    if (dir == nullptr) {
        dir = QV_TEST_PNG_DIR;
        if (std::system("mkdir -p '" QV_TEST_PNG_DIR "'") != 0) return;
    }
#endif
    if (dir == nullptr) return;
    std::vector<u8> rgb((size_t)CORE_VIDEO_WIDTH * CORE_VIDEO_HEIGHT * 2 * 3);
    for (int y = 0; y < CORE_VIDEO_HEIGHT * 2; y++)
        for (int x = 0; x < CORE_VIDEO_WIDTH; x++) {
            const u32 c = G_CORE_iBuffer_VIDEO[(y / 2) * CORE_VIDEO_WIDTH + x];
            u8* d = &rgb[((size_t)y * CORE_VIDEO_WIDTH + x) * 3];
            d[0] = (u8)(c >> 16);
            d[1] = (u8)(c >> 8);
            d[2] = (u8)c;
        }
    const std::string path = std::string(dir) + "/" + name + ".png";
    stbi_write_png(path.c_str(), CORE_VIDEO_WIDTH, CORE_VIDEO_HEIGHT * 2, 3, rgb.data(), CORE_VIDEO_WIDTH * 3);
}
