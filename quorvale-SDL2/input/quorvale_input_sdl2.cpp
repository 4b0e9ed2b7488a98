// SDL keyboard and text-input adapter.
#include "input/quorvale_input_sdl2.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdio>
#include <cstring>

#include "config/logging.h"

#if defined(SDL_VIDEO_DRIVER_X11)
#define QV_X11_KEY_EVENTS 1
#include <X11/XKBlib.h>

#include "input/window_event_pace.h"

extern "C" {
struct _xEvent;
// Xlib's hook on the events it reads from the server (declared in Xlibint.h, whose macros would
// clash with the C++ library's names).
typedef Bool (*QvWireToEvent)(Display*, XEvent*, _xEvent*);
QvWireToEvent XESetWireToEvent(Display*, int, QvWireToEvent);
}
#endif

namespace {
#ifdef QV_X11_KEY_EVENTS
// X11 sends no key-up for its auto-repeat once asked (detectable auto-repeat, which SDL asks
// for too): a key-up the X server gave is then a key-up. -1 not known yet, 0 no, 1 yes.
int s_x_repeat_sends_no_up = -1;

// The key and focus events Xlib reads go through the pace (focus with the keys, so that a focus
// change stays in its place among them); Xlib's own conversion of each type first.
Display* s_display = nullptr;
constexpr int kPacedTypeEnd = KeymapNotify + 1;
QvWireToEvent s_wire_to_event[kPacedTypeEnd] = {};
WindowEventPace<XEvent> s_pace;

template <int Type>
Bool paced_from_wire(Display* dpy, XEvent* re, _xEvent* wire) {
    if (!s_wire_to_event[Type] || !s_wire_to_event[Type](dpy, re, wire)) return False;
    return s_pace.admit(*re, static_cast<size_t>(XQLength(dpy))) ? True : False;
}

template <int Type>
void pace_type(Display* dpy) {
    s_wire_to_event[Type] = XESetWireToEvent(dpy, Type, paced_from_wire<Type>);
}

// Once, on the first event of the display SDL reads.
void pace_display(Display* dpy) {
    if (s_display || !dpy) return;
    s_display = dpy;
    pace_type<KeyPress>(dpy);
    pace_type<KeyRelease>(dpy);
    pace_type<FocusIn>(dpy);
    pace_type<FocusOut>(dpy);
    pace_type<KeymapNotify>(dpy);
}
#endif
}  // namespace

void sdl_input_init(RomLang lang) {
    host_input_init(lang);
    SDL_StartTextInput();
#ifdef QV_X11_KEY_EVENTS
    // X11's own key events tell a second stroke from the auto-repeat where SDL pairs a key-up
    // with the key-down stamped with it.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && std::strcmp(driver, "x11") == 0) SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
#endif
}

void sdl_input_key(int32_t keycode, int32_t scancode, int32_t mod, bool down, bool repeat) {
    host_input_key(keycode, scancode, mod, down, repeat);
}

void sdl_input_system_event(const void* msg) {
#ifdef QV_X11_KEY_EVENTS
    const auto* m = static_cast<const SDL_SysWMmsg*>(msg);
    if (!m || m->subsystem != SDL_SYSWM_X11) return;
    const XEvent& x = m->msg.x11.event;
    pace_display(x.xany.display);
    // Key code 0 is an input method's text, which no key event follows.
    if ((x.type != KeyPress && x.type != KeyRelease) || x.xkey.keycode == 0) return;
    if (s_x_repeat_sends_no_up < 0) {
        Bool supported = False;
        s_x_repeat_sends_no_up = XkbSetDetectableAutoRepeat(x.xany.display, True, &supported) && supported ? 1 : 0;
        if (cpc_keymap_debug_enabled())
            stderr_line("[SDL] X11 auto-repeat without key-ups: %s\n", s_x_repeat_sends_no_up ? "yes" : "no");
    }
    if (s_x_repeat_sends_no_up == 1) host_input_window_key(x.type == KeyPress, x.xkey.keycode);
#else
    (void)msg;
#endif
}

size_t sdl_input_hand_back() {
#ifdef QV_X11_KEY_EVENTS
    if (!s_display || s_pace.held() == 0) return 0;
    return s_pace.hand_back([](XEvent& e) { XPutBackEvent(s_display, &e); });
#else
    return 0;
#endif
}

size_t sdl_input_held_back() {
#ifdef QV_X11_KEY_EVENTS
    return s_pace.held();
#else
    return 0;
#endif
}

void sdl_input_text(const char* text) { host_input_text(text); }

void sdl_input_reconcile() { host_input_reconcile(static_cast<int32_t>(SDL_GetModState())); }

void sdl_input_release_all() { host_input_release_all(); }

void sdl_keycode_name(uint32_t keycode, char* buf, int32_t size) {
    if (!buf || size <= 0) return;
    snprintf(buf, static_cast<size_t>(size), "%s", SDL_GetKeyName(static_cast<SDL_Keycode>(keycode)));
}

bool sdl_keymap_dump(const char* path, const char* layout_name) {
    return cpc_keymap_dump(path, sdl_keycode_name, "SDL2", layout_name);
}
