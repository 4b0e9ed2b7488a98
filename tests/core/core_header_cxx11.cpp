// The public header alone, compiled as C++11: a host of that language builds against it.
#include "Core_Quorvale_DLL.h"
