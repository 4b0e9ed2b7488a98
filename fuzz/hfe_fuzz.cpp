// libFuzzer target: HFE images through the core's disc interface, a write-back of changed
// tracks, and the image written back loaded again.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Core_Quorvale_DLL.h"
#include "disc_fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x7FFFFFFF) return 0;
    Core_Disk_Check_File(data, (u32)size);

    static Core_Disk_Init request;
    static Core_Disk_Info_Record info;
    std::memset(&request, 0, sizeof request);
    request.Drive = size > 0 ? (data[size - 1] & 1) : 0;
    request.pData = data;
    request.Length = (u32)size;
    if (Core_Disk_Load_HFE_File(&request, &info) == 1) {
        Change_Tracks(request.Drive, data, size);
        Core_Disk_Get_Disk_Info(request.Drive, &info);
        if (Core_Disk_Write_HFE_File(info.pBuffer, request.Drive)) Reload_Into_Other(request.Drive, Core_Disk_Load_HFE_File);
    }
    Core_Disk_Eject(0);
    Core_Disk_Eject(1);
    return 0;
}
