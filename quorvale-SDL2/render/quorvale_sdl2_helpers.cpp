// SDL side of the front-end shell.
#include "render/quorvale_sdl2_helpers.h"

#include <SDL.h>

void sdl_log_bridge(LogLevel level, const char* fmt, va_list args) {
    int prio = static_cast<int>(level) + 2;   // debug 2, info 3, warning 4, error 5
    if (prio < SDL_LOG_PRIORITY_VERBOSE) prio = SDL_LOG_PRIORITY_VERBOSE;
    if (prio > SDL_LOG_PRIORITY_CRITICAL) prio = SDL_LOG_PRIORITY_CRITICAL;
    SDL_LogMessageV(SDL_LOG_CATEGORY_APPLICATION, static_cast<SDL_LogPriority>(prio), fmt, args);
}
