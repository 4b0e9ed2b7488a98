// Shared by the disc fuzz targets: tracks changed the way the controller changes them, as the
// input says, before a write-back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Core_Quorvale_DLL.h"
#include "disc/Core_Disk_Globals.h"
#include "machine/Core_Globals.h"

// Flags up to four tracks of a drive and overwrites a run of bytes of each with input bytes (new
// ID fields, data marks, gaps), written as marks or, as sector data is, as plain data; all chosen
// by the last bytes of the input.
inline void Change_Tracks(u8 drive, const uint8_t* data, size_t size) {
    if (size < 16) return;
    const uint8_t* script = data + size - 16;
    for (int i = 0; i < 4; i++) {
        const u8 track = script[i] % CORE_FDC_NB_TRACKS;
        const u8 side = script[4 + i] & 1;
        G_CORE_FDC_TRACK_WRITTEN[drive][side][track] = 1;
        G_CORE_FDC_TRACK_FORMAT[drive][side][track] = (script[4 + i] >> 1) & 1;
        const u32 at = (u32)script[8 + i] * 25;
        const u32 count = (u32)script[12 + i] * 24;
        const size_t from = (size_t)script[i] * 97 % size;
        const bool as_data = (script[12 + i] & 1) != 0;
        for (u32 k = 0; k < count && at + k < CORE_FDC_TRACK_BYTES; k++) {
            G_CORE_FDC_DISK[drive][side][track][at + k] = data[(from + k) % size];
            Core_Disk_Set_Plain(G_CORE_FDC_PLAIN[drive][side][track], at + k, as_data);
        }
    }
}

using Disc_Loader = int (*)(const Core_Disk_Init*, Core_Disk_Info_Record*);

// Loads the input as an image into the drive its last byte chooses; the drive, or -1. A refused
// image leaves the drive's disc as it was, and the image test says what the loader did.
inline int Load_Input(const uint8_t* data, size_t size, Disc_Loader load, u8 media_type) {
    static Core_Disk_Init request;
    std::memset(&request, 0, sizeof request);
    request.Drive = size > 0 ? (data[size - 1] & 1) : 0;
    request.pData = data;
    request.Length = (u32)size;
    const u8 d = request.Drive;
    const u8* before = G_CORE_FDC_pBuffer_file_DISK[d];
    const u32 length = G_CORE_FDC_Length_Buffer_file_DISK[d];
    const u8 tracks = G_CORE_FDC_Total_Track[d];
    const int tested = Core_Disk_Test_Image(data, (u32)size, media_type);
    const int result = load(&request, nullptr);
    const bool memory = tested == CORE_DISK_NO_MEMORY || result == CORE_DISK_NO_MEMORY;
    if (!memory && (tested == 0 ? result != CORE_DISK_LOADED : tested != result)) __builtin_trap();
    if (result != CORE_DISK_LOADED && (G_CORE_FDC_pBuffer_file_DISK[d] != before ||
                                       G_CORE_FDC_Length_Buffer_file_DISK[d] != length ||
                                       G_CORE_FDC_Total_Track[d] != tracks))
        __builtin_trap();
    return result == CORE_DISK_LOADED ? d : -1;
}

// Loads the drive's image copy into the other drive (the core copies it during the call).
inline void Reload_Into_Other(u8 drive, Disc_Loader load) {
    static Core_Disk_Init request;
    static Core_Disk_Info_Record info;
    std::memset(&info, 0, sizeof info);
    Core_Disk_Get_Disk_Info(drive, &info);
    if (info.pBuffer == nullptr) return;
    std::memset(&request, 0, sizeof request);
    request.Drive = (u8)(drive ^ 1);
    request.pData = info.pBuffer;
    request.Length = info.Length;
    load(&request, nullptr);
}

using Disc_Writer = bool (*)(u8*, u16);

// The input loaded (in debug mode when the last byte's bits 1 and 3 are set, so that the builders
// trace their tracks), some tracks changed, written back into the core's copy and that copy loaded into
// the other drive. When the write-back cannot store every change, or the last byte's bit 2 asks
// for it, the drive's disc becomes an extended DSK image, loaded into the other drive too.
inline void Load_Change_Write_Back(const uint8_t* data, size_t size, Disc_Loader load, Disc_Writer write,
                                   u8 media_type) {
    Core_Disk_Check_File(data, (u32)size);
    const u8 last = size > 0 ? data[size - 1] : 0;
    G_CORE_MODE_DEBUG = (last & 0x0A) == 0x0A;
    const int drive = Load_Input(data, size, load, media_type);
    if (drive >= 0) {
        Change_Tracks((u8)drive, data, size);
        Core_Disk_Info_Record info;
        Core_Disk_Get_Disk_Info((u16)drive, &info);
        const bool stored = write(info.pBuffer, (u16)drive);
        if (stored) Reload_Into_Other((u8)drive, load);
        if ((!stored || (last & 4)) && Core_Disk_Convert_To_DSK((u16)drive))
            Reload_Into_Other((u8)drive, Core_Disk_Load_DSK_File);
    }
    G_CORE_MODE_DEBUG = 0;
}
