// Helpers shared by the floppy controller's source files.
#pragma once

#include <string>

#include "Core_Quorvale_DLL.h"

namespace Core {

std::wstring Fdc_Hex2(u32 value);
std::wstring Fdc_Hex4(u32 value);
// Queues a console line; builds nothing when the console is off.
void Fdc_Console(const std::wstring& text, u8 type);
inline bool Fdc_Console_Active();

}  // namespace Core

#include "machine/Core_Globals.h"

inline bool Core::Fdc_Console_Active() { return G_CORE_MODE_CONSOLE == 1; }
