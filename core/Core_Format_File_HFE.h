// HFE disc images.
#pragma once

#include "Core_Quorvale_DLL.h"

namespace Core {

class FORMAT_FILE_HFE {};

}  // namespace Core

extern Core::FORMAT_FILE_HFE File_HFE;
