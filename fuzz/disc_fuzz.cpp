// libFuzzer target: DSK images through the core's disc interface, a write-back of changed
// tracks, the image written back loaded again, and the AMSDOS catalogue tools.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Core_Quorvale_DLL.h"
#include "disc/Core_Disk_Extract_Data.h"
#include "disc_fuzz_util.h"

// Works on its own copy of the input, apart from the drives. The scan comes first because the
// later calls take the info and table it was given.
static void Catalogue(const uint8_t* data, size_t size) {
    static DSK_TRACK_POS table[2][80];
    static DSK_CATALOGUE cat;
    static u8 image[1 << 18];
    DSK_Info info;
    // At least 257 bytes keep image + 256, just past the DSK header, and data[size - 5] inside the
    // input.
    if (size > sizeof image || size < 257) return;
    std::memcpy(image, data, size);
    if (DSK.Scan_Track_DSK(image, (u32)size, info, table) != CORE_DISK_LOADED) return;
    DSK.Capacite_DSK(info);
    DSK.Lire_Catalogue_DSK(image + 256, cat, table, info.Type);
    u8* entries[64];
    DSK.Entrees_Disponibles_DSK(image + 256, table, entries, info.Type);
    DSK.Lire_Header_File_DSK(image + 256, PHYSICAL_ADRESS{data[size - 1], data[size - 2], data[size - 3]}, table,
                             info.Type);
    u32 offset, length;
    // The track byte goes in unreduced, so numbers past 79 are tried too.
    DSK.Cherche_Track_DSK(image, (u32)size, data[size - 4], data[size - 5] & 1, offset, length);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x7FFFFFFF) return 0;
    Load_Change_Write_Back(data, size, Core_Disk_Load_DSK_File, Core_Disk_Write_DSK_File, CORE_MEDIA_DSK);
    Catalogue(data, size);
    // The reload fills the drive the input did not choose, so both are emptied before the next
    // input.
    Core_Disk_Eject(0);
    Core_Disk_Eject(1);
    return 0;
}
