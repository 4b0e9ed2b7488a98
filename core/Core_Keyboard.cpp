/*
 * Keyboard reset hook of both the hard and soft resets; changes nothing.
 */
#include "Core_Keyboard.h"

void Core_Initialize_keyboard(void) {}
