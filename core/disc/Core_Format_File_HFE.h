// HFE disc images.
#pragma once

#include "Core_Quorvale_DLL.h"
#include "disc/Core_Disk_Globals.h"

namespace Core {

class FORMAT_FILE_HFE {
public:
    int Convertir_HFE_to_Disk(const u8* data, u32 length, u8 drive);
    int Creation_Blank_HFE(Core_Disk_Init request, DSK_Format format);
    int Copie_DATA_Disk_to_HFE(u8* image, u8 drive);
};

}  // namespace Core

extern Core::FORMAT_FILE_HFE File_HFE;
