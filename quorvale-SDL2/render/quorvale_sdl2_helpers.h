// SDL side of the front-end shell.
#pragma once

#include <cstdarg>

#include "config/quorvale_helpers.h"

// Logger handler: the message goes to SDL's log, application category, priority = level + 2.
void sdl_log_bridge(LogLevel level, const char* fmt, va_list args);
