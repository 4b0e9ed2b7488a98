// The public header alone, compiled as C11: a host in C builds against it with nothing else.
#include "Core_Quorvale_DLL.h"
