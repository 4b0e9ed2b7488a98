// IPF disc images.
#pragma once

#include "Core_Quorvale_DLL.h"

namespace Core {

class IPF_CAPSFile {
public:
    IPF_CAPSFile();
};

}  // namespace Core

extern Core::IPF_CAPSFile File_IPF;
