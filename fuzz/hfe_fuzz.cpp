// libFuzzer target: HFE images through the core's disc interface, a write-back of changed
// tracks, and the image written back loaded again.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Core_Quorvale_DLL.h"
#include "disc_fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x7FFFFFFF) return 0;
    Load_Change_Write_Back(data, size, Core_Disk_Load_HFE_File, Core_Disk_Write_HFE_File, CORE_MEDIA_HFE);
    Core_Disk_Eject(0);
    Core_Disk_Eject(1);
    return 0;
}
