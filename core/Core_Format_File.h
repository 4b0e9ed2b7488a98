// Media formats: disc images, snapshots, cartridges, AMSDOS headers, tape formats.
#pragma once

#include "Core_Quorvale_DLL.h"

namespace Core {

class FORMAT_FILE_CORE {
public:
    ~FORMAT_FILE_CORE();
    // Writes the internal-state blob; returns its length, 0 when it does not fit.
    u32 Lecture_Data_Interne(u8* destination, u32 capacite, bool media);
};

}  // namespace Core

extern Core::FORMAT_FILE_CORE File;
