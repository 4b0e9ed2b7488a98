// IPF disc images.
#pragma once

#include "Core_Quorvale_DLL.h"

namespace Core {

class IPF_CAPSFile {
public:
    IPF_CAPSFile();
    int Verifie_Image_Disk(const u8* data, u32 length);
    int Convertir_IPF_to_Disk(const u8* data, u32 length, u8 drive);
};

}  // namespace Core

extern Core::IPF_CAPSFile File_IPF;
