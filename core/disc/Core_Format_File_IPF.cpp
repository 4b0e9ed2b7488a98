#include "disc/Core_Format_File_IPF.h"

namespace Core {

IPF_CAPSFile::IPF_CAPSFile() {}

// The IPF reader is not built yet: no image is recognised or decoded.
int IPF_CAPSFile::Verifie_Image_Disk(const u8* data, u32 length) {
    (void)data;
    (void)length;
    return 0;
}

int IPF_CAPSFile::Convertir_IPF_to_Disk(const u8* data, u32 length, u8 drive) {
    (void)data;
    (void)length;
    (void)drive;
    return 0;
}

}  // namespace Core
