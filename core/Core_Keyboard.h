// Keyboard matrix and joystick.
#pragma once

#include "Core_Quorvale_DLL.h"

CORE_API void Core_Initialize_keyboard(void);
