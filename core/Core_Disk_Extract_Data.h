// DSK catalogue tools.
#pragma once

#include "Core_Quorvale_DLL.h"

namespace Core {

class DSK_FILE {};

}  // namespace Core

extern Core::DSK_FILE DSK;
