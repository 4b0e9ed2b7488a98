// SDL side of the front-end shell.
#pragma once

#include <cstdarg>
#include <string>

#include "config/logging.h"

// Logger handler: the message goes to SDL's log, application category, priority = level + 2.
void sdl_log_bridge(LogLevel level, const char* fmt, va_list args);
// SDL's log output ("PRIORITY: message" on standard error) through the log's terminal side
// (log_terminal): a line the terminal or pipe does not take at once is dropped, never waited for.
void sdl_log_to_terminal();

struct SDL_Window;
// Sets the window title (UTF-8). On X11 both names are written here, whatever the C library's
// locale: _NET_WM_NAME as UTF8_STRING, and WM_NAME as STRING (Latin-1) for the clients that
// read only that one.
void sdl_set_window_title(SDL_Window* window, const std::string& title);

// Called when the connection to the display is lost (X11: Xlib's fatal I/O error), and on an X
// protocol error (the window destroyed by another client: BadWindow, BadDrawable), which Xlib
// would end the process for. `lost` must end the process itself (with _exit) and make no
// further call to the display; should it return, the process ends with status 1. Nothing is
// installed for other video drivers.
void sdl_on_display_lost(void (*lost)());

// True when SDL started a video driver that shows no window ("offscreen", "dummy") that the user
// did not name in SDL_VIDEODRIVER (`asked`, a comma-separated list, may be null): SDL falls back
// to those when no display opens, and a program without a window cannot be seen or used.
bool video_driver_shows_nothing_unasked(const char* driver, const char* asked);
