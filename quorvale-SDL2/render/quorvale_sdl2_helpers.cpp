// SDL side of the front-end shell.
#include "render/quorvale_sdl2_helpers.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <unistd.h>

#include <atomic>
#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#include <X11/keysym.h>
#endif

#include "config/text_locale.h"

void sdl_log_bridge(LogLevel level, const char* fmt, va_list args) {
    int prio = static_cast<int>(level) + 2;   // debug 2, info 3, warning 4, error 5
    if (prio < SDL_LOG_PRIORITY_VERBOSE) prio = SDL_LOG_PRIORITY_VERBOSE;
    if (prio > SDL_LOG_PRIORITY_CRITICAL) prio = SDL_LOG_PRIORITY_CRITICAL;
    SDL_LogMessageV(SDL_LOG_CATEGORY_APPLICATION, static_cast<SDL_LogPriority>(prio), fmt, args);
}

namespace {
void terminal_output(void*, int, SDL_LogPriority priority, const char* message) {
    static const char* const kNames[SDL_NUM_LOG_PRIORITIES] = {nullptr, "VERBOSE", "DEBUG", "INFO",
                                                              "WARN",  "ERROR",   "CRITICAL"};
    const int p = static_cast<int>(priority);
    std::string line = p > 0 && p < SDL_NUM_LOG_PRIORITIES ? kNames[p] : "INFO";
    line += ": ";
    line += message ? message : "";
    line += '\n';
    log_terminal().write_line(line.data(), line.size());
}
}  // namespace

void sdl_log_to_terminal() { SDL_LogSetOutputFunction(terminal_output, nullptr); }

void sdl_set_window_title(SDL_Window* window, const std::string& title) {
    if (!window) return;
    SDL_SetWindowTitle(window, title.c_str());
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    Display* display = info.info.x11.display;
    const Window w = info.info.x11.window;
    const std::string latin1 = latin1_transliterated(title);
    XChangeProperty(display, w, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(latin1.data()), static_cast<int>(latin1.size()));
    XChangeProperty(display, w, XInternAtom(display, "_NET_WM_NAME", False),
                    XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    XFlush(display);
#endif
}

namespace {
std::atomic<int> s_window_end{WINDOW_OPEN};
unsigned long s_x_window = 0;  // the window's X11 id, 0 when not on X11
#if defined(SDL_VIDEO_DRIVER_X11)
// What another thread's look at the queue needs, read once on the main thread.
Display* s_x_display = nullptr;
Atom s_wm_protocols = None;
Atom s_wm_delete = None;
KeyCode s_f4 = 0;
// The display found gone while this thread looks at the queue (null: not looking).
thread_local void (*t_lost_while_looking)() = nullptr;
#endif

// A destroyed window stays destroyed; a close does not hide it.
void note_window_end(WindowEnd end) {
    int seen = s_window_end.load();
    while (seen < end && !s_window_end.compare_exchange_weak(seen, end)) {
    }
}

#if defined(SDL_VIDEO_DRIVER_X11)
// The window's end in an event X sent: a close request, a destroy, Alt+F4. Never takes the event.
Bool note_end_in_queue(Display*, XEvent* e, XPointer) {
    switch (e->type) {
        case ClientMessage:
            if (e->xclient.window == s_x_window && e->xclient.message_type == s_wm_protocols && e->xclient.format == 32 &&
                static_cast<Atom>(e->xclient.data.l[0]) == s_wm_delete)
                note_window_end(WINDOW_CLOSED);
            break;
        case DestroyNotify:
            if (e->xdestroywindow.window == s_x_window) note_window_end(WINDOW_DESTROYED);
            break;
        case KeyPress:
            if (e->xkey.window == s_x_window && s_f4 != 0 && e->xkey.keycode == s_f4 && (e->xkey.state & Mod1Mask))
                note_window_end(WINDOW_CLOSED);
            break;
        default: break;
    }
    return False;
}
#endif

int watch_window_end(void*, SDL_Event* e) {
    switch (e->type) {
        case SDL_QUIT: note_window_end(WINDOW_CLOSED); break;
        case SDL_WINDOWEVENT:
            if (e->window.event == SDL_WINDOWEVENT_CLOSE) note_window_end(WINDOW_CLOSED);
            break;
        case SDL_KEYDOWN:
            if (e->key.keysym.sym == SDLK_F4 && (e->key.keysym.mod & KMOD_ALT)) note_window_end(WINDOW_CLOSED);
            break;
#if defined(SDL_VIDEO_DRIVER_X11)
        case SDL_SYSWMEVENT: {
            const SDL_SysWMmsg* m = e->syswm.msg;
            if (m && m->subsystem == SDL_SYSWM_X11 && m->msg.x11.event.type == DestroyNotify &&
                s_x_window != 0 && m->msg.x11.event.xdestroywindow.window == s_x_window)
                note_window_end(WINDOW_DESTROYED);
            break;
        }
#endif
        default: break;
    }
    return 1;
}
}  // namespace

void sdl_watch_window_end(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
#if defined(SDL_VIDEO_DRIVER_X11)
    if (window && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
        s_x_display = info.info.x11.display;
        s_x_window = info.info.x11.window;
        s_wm_protocols = XInternAtom(s_x_display, "WM_PROTOCOLS", False);
        s_wm_delete = XInternAtom(s_x_display, "WM_DELETE_WINDOW", False);
        s_f4 = XKeysymToKeycode(s_x_display, XK_F4);
    }
#else
    (void)window;
#endif
    SDL_AddEventWatch(watch_window_end, nullptr);
}

WindowEnd sdl_window_end() { return static_cast<WindowEnd>(s_window_end.load()); }

void sdl_look_for_window_end(void (*lost)()) {
#if defined(SDL_VIDEO_DRIVER_X11)
    if (!s_x_display || s_x_window == 0) return;
    t_lost_while_looking = lost;
    XEvent e;
    XCheckIfEvent(s_x_display, &e, note_end_in_queue, nullptr);
    t_lost_while_looking = nullptr;
#else
    (void)lost;
#endif
}

void sdl_threads_on_display() {
#if defined(SDL_VIDEO_DRIVER_X11)
    XInitThreads();
#endif
}

#if defined(SDL_VIDEO_DRIVER_X11)
namespace {
void (*s_display_lost)() = nullptr;

// The end of a lost display, on the thread that found it.
[[noreturn]] void end_lost_display() {
    if (t_lost_while_looking)
        t_lost_while_looking();
    else if (s_display_lost)
        s_display_lost();
    _exit(1);
}

int x11_io_error(Display*) { end_lost_display(); }

// Xlib's own handler of a protocol error ends the process at once. An error saying the window
// is gone (BadWindow, BadDrawable: another client destroyed it) counts as the window destroyed,
// and the program goes on to its end; any other takes the lost display's way out. No call to the
// display is made here.
int x11_protocol_error(Display*, XErrorEvent* e) {
    const bool gone = e->error_code == BadWindow || e->error_code == BadDrawable;
    if (gone && sdl_window_end() == WINDOW_DESTROYED) return 0;  // said once
    Logger::log(LOG_WARNING, "X protocol error %u (request %u.%u, resource 0x%lx)%s", e->error_code, e->request_code,
                e->minor_code, e->resourceid, gone ? ": the window is gone" : "");
    if (gone) {
        note_window_end(WINDOW_DESTROYED);
        return 0;
    }
    end_lost_display();
}
}  // namespace
#endif

void sdl_on_display_lost(void (*lost)()) {
#if defined(SDL_VIDEO_DRIVER_X11)
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || SDL_strcmp(driver, "x11") != 0) return;
    s_display_lost = lost;
    XSetIOErrorHandler(x11_io_error);
    XSetErrorHandler(x11_protocol_error);
#else
    (void)lost;
#endif
}

bool video_driver_shows_nothing_unasked(const char* driver, const char* asked) {
    if (!driver || (SDL_strcasecmp(driver, "offscreen") != 0 && SDL_strcasecmp(driver, "dummy") != 0)) return false;
    if (!asked) return true;
    const std::string list = asked;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        if (SDL_strcasecmp(list.substr(start, end - start).c_str(), driver) == 0) return false;
        start = end + 1;
    }
    return true;
}
