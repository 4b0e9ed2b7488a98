// Keyboard matrix and joystick.
#pragma once

#include "Core_Quorvale_DLL.h"

CORE_API void Core_Initialize_keyboard(void);

// Live keyboard matrix: 16 lines, a 0 bit is a key held down.
extern u8 G_CORE_BKeyState_CPC[16];
// Rebuilds the matrix once a frame.
void Core_Read_Keyboard_CPC(u8* matrice);
