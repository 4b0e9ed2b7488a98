// Media formats: disc images, snapshots, cartridges, AMSDOS headers, tape formats.
#pragma once

#include "Core_Quorvale_DLL.h"

namespace Core {

class FORMAT_FILE_CORE {
public:
    ~FORMAT_FILE_CORE();
};

}  // namespace Core

extern Core::FORMAT_FILE_CORE File;
