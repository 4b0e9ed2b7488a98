// Drives A and B through the core's disc interface: images in, the core's copy out, write-back.
#pragma once

#include <cstring>
#include <vector>

#include "Core_Quorvale_DLL.h"

namespace disctest {

enum Image_Kind { DSK_IMAGE, HFE_IMAGE };

inline bool Load(u8 drive, const std::vector<u8>& image, Image_Kind kind = DSK_IMAGE) {
    Core_Disk_Init r;
    std::memset(&r, 0, sizeof r);
    r.Drive = drive;
    r.pData = image.data();
    r.Length = (u32)image.size();
    return (kind == DSK_IMAGE ? Core_Disk_Load_DSK_File(&r, nullptr) : Core_Disk_Load_HFE_File(&r, nullptr)) == 1;
}

// The core's copy of a drive's image (empty without a disc).
inline std::vector<u8> Copy(u8 drive) {
    Core_Disk_Info_Record info;
    std::memset(&info, 0, sizeof info);
    Core_Disk_Get_Disk_Info(drive, &info);
    if (info.pBuffer == nullptr) return {};
    return std::vector<u8>(info.pBuffer, info.pBuffer + info.Length);
}

// Write-back of a drive's changed tracks into the core's own copy.
inline bool Write_Back(u8 drive, Image_Kind kind = DSK_IMAGE) {
    Core_Disk_Info_Record info;
    std::memset(&info, 0, sizeof info);
    Core_Disk_Get_Disk_Info(drive, &info);
    return kind == DSK_IMAGE ? Core_Disk_Write_DSK_File(info.pBuffer, drive) : Core_Disk_Write_HFE_File(info.pBuffer, drive);
}

}  // namespace disctest
