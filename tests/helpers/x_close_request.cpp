// Asks an X11 window to close as a window manager does when the user closes it (the close button,
// Alt+F4 of the desktop): a WM_DELETE_WINDOW message of the WM_PROTOCOLS protocol.
//   x_close_request WINDOW_ID
// WINDOW_ID in decimal or 0x hexadecimal (xdotool's search gives decimal). Exit status 0 once the
// message is sent, 1 when the display cannot be opened.
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: x_close_request WINDOW_ID\n");
        return 2;
    }
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "x_close_request: cannot open the display\n");
        return 1;
    }
    const Window target = static_cast<Window>(std::strtoul(argv[1], nullptr, 0));
    XEvent e;
    std::memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.display = dpy;
    e.xclient.window = target;
    e.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, target, False, NoEventMask, &e);
    XSync(dpy, False);
    XCloseDisplay(dpy);
    return 0;
}
