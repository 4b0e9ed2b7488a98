// DSK catalogue tools and the DSK track scan.
#pragma once

#include "Core_Quorvale_DLL.h"
#include "disc/Core_Format_File.h"

namespace Core {

class DSK_FILE {
public:
    // Locates the Track-Info blocks of an image; may lower info's track count.
    int Scan_Track_DSK(const u8* data, u32 length, DSK_Info& info, DSK_TRACK_POS table[2][80]);
    // Parses a Track-Info block of which `available` bytes are in the image.
    int Extract_Info_Track_DSK(const u8* trackInfo, u32 available, u8 image_type, DSK_TrackInfoBlock& block);
};

}  // namespace Core

extern Core::DSK_FILE DSK;
