// libFuzzer target: disc images through the core's disc interface.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Core_Quorvale_DLL.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x7FFFFFFF) return 0;
    Core_Disk_Check_File(data, (u32)size);

    static Core_Disk_Init request;
    static Core_Disk_Info_Record info;
    std::memset(&request, 0, sizeof request);
    request.Drive = size > 0 ? (data[size - 1] & 1) : 0;
    std::memcpy(request.Name, u"fuzz.dsk", sizeof u"fuzz.dsk");
    request.pData = data;
    request.Length = (u32)size;
    if (Core_Disk_Load_DSK_File(&request, &info) == 1) Core_Disk_Get_Disk_Info(request.Drive, &info);
    Core_Disk_Eject(request.Drive);
    return 0;
}
