#include "disc/Core_Format_File_HFE.h"

namespace Core {

// The HFE decoder and writer are not built yet: every request is refused.
int FORMAT_FILE_HFE::Convertir_HFE_to_Disk(const u8* data, u32 length, u8 drive) {
    (void)data;
    (void)length;
    (void)drive;
    return 0;
}

int FORMAT_FILE_HFE::Creation_Blank_HFE(Core_Disk_Init request, DSK_Format format) {
    (void)request;
    (void)format;
    return 0;
}

int FORMAT_FILE_HFE::Copie_DATA_Disk_to_HFE(u8* image, u8 drive) {
    (void)image;
    (void)drive;
    return 0;
}

}  // namespace Core
