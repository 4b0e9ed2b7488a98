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
// protocol error other than the window being gone, which Xlib would end the process for. `lost`
// must end the process itself (with _exit) and make no further call to the display; should it
// return, the process ends with status 1. An error that says the window is gone (BadWindow,
// BadDrawable: another client destroyed it) ends nothing here: the window counts as destroyed
// (sdl_window_end). Nothing is installed for other video drivers.
void sdl_on_display_lost(void (*lost)());

// The window's end, seen as SDL queues it, whoever takes the event from the queue afterwards
// (the main loop, a script's or a dialog's look at the window, the splash screen): closed (the
// desktop's close, SDL's quit, Alt+F4), or destroyed by another program (X11: its DestroyNotify,
// or an X error on it). Any thread may read it.
enum WindowEnd : int { WINDOW_OPEN = 0, WINDOW_CLOSED = 1, WINDOW_DESTROYED = 2 };
void sdl_watch_window_end(SDL_Window* window);
WindowEnd sdl_window_end();
// Another thread's look for the window's end in what the display sent and nobody has taken yet,
// for a main thread held where it reads no event (it must make no call to the display
// meanwhile): a close request, Alt+F4 or the window destroyed is noted (sdl_window_end); every
// event stays for the main thread. When the display turns out to be gone, `lost` is called on
// this thread instead of the one sdl_on_display_lost named (it must end the process).
void sdl_look_for_window_end(void (*lost)());
// Before the display is opened: its library made safe for the look from another thread.
void sdl_threads_on_display();

// True when SDL started a video driver that shows no window ("offscreen", "dummy") that the user
// did not name in SDL_VIDEODRIVER (`asked`, a comma-separated list, may be null): SDL falls back
// to those when no display opens, and a program without a window cannot be seen or used.
bool video_driver_shows_nothing_unasked(const char* driver, const char* asked);
