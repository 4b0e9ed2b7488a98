// Drops a file on an X11 window as a file manager does (the XDND protocol, version 5):
//   xdnd_drop WINDOW_ID FILE
// WINDOW_ID in decimal or 0x hexadecimal (xdotool's search gives decimal). Exit status 0 once
// the window said it took the drop, 1 when it refused it or did not answer within 10 seconds.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// Plays the source side of a drag and drop in one pass. main takes ownership of the XDND
// selection, announces the file type and a position, then answers events: an accepting status
// triggers the drop, a selection request is served with the file's URI, and the finished message
// ends the run. The connection and both windows are globals because send and next_event work on
// them.
Display* dpy;
Window source, target;

Atom atom(const char* name) { return XInternAtom(dpy, name, False); }

// Puts the source window in the first slot of each message, which is where the target learns whom
// to answer; l1 to l4 fill the other four.
void send(const char* type, long l1, long l2, long l3, long l4) {
    XEvent e;
    std::memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.display = dpy;
    e.xclient.window = target;
    e.xclient.message_type = atom(type);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(source);
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(dpy, target, False, NoEventMask, &e);
    // Needed for XdndLeave above all: main returns right after it without closing the display, and
    // a message still in Xlib's buffer would be lost.
    XFlush(dpy);
}

// The next event within the time left; false when none came.
bool next_event(XEvent* e, time_t end) {
    // XNextEvent alone would block past the deadline, so the queue is polled every 10 ms. time
    // counts whole seconds, so a limit of 10 can run out up to a second early.
    while (time(nullptr) < end) {
        if (XPending(dpy)) {
            XNextEvent(dpy, e);
            return true;
        }
        struct timespec t = {0, 10 * 1000 * 1000};
        nanosleep(&t, nullptr);
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: xdnd_drop WINDOW_ID FILE\n");
        return 2;
    }
    dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        fprintf(stderr, "xdnd_drop: no display\n");
        return 1;
    }
    target = static_cast<Window>(std::strtoul(argv[1], nullptr, 0));
    const std::string uri = std::string("file://") + argv[2] + "\r\n";
    // Never mapped; it exists to own the selection and receive the answers.
    source = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    const Atom selection = atom("XdndSelection"), uri_list = atom("text/uri-list");
    XSetSelectionOwner(dpy, selection, source, CurrentTime);

    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(dpy, target, DefaultRootWindow(dpy), 10, 10, &x, &y, &child);
    send("XdndEnter", 5L << 24, static_cast<long>(uri_list), None, None);
    // The position is in root coordinates, x in the high 16 bits: 110 and 60 give 7209020. The
    // point lies 10 pixels inside the target.
    send("XdndPosition", 0, (static_cast<long>(x) << 16) | y, CurrentTime, static_cast<long>(atom("XdndActionCopy")));

    const time_t end = time(nullptr) + 10;
    bool dropped = false;
    XEvent e;
    while (next_event(&e, end)) {
        if (e.type == ClientMessage && e.xclient.message_type == atom("XdndStatus")) {
            if (!(e.xclient.data.l[1] & 1)) {
                fprintf(stderr, "xdnd_drop: the window does not take the file\n");
                send("XdndLeave", 0, 0, 0, 0);
                return 1;
            }
            // A target may send more than one status, but the drop must go out once.
            if (!dropped) send("XdndDrop", 0, CurrentTime, 0, 0);
            dropped = true;
        } else if (e.type == SelectionRequest) {
            const XSelectionRequestEvent& r = e.xselectionrequest;
            XEvent reply;
            std::memset(&reply, 0, sizeof reply);
            reply.xselection.type = SelectionNotify;
            reply.xselection.requestor = r.requestor;
            reply.xselection.selection = r.selection;
            reply.xselection.target = r.target;
            reply.xselection.time = r.time;
            // None tells the requestor that the conversion was refused; it stays so for types
            // other than the URI list.
            reply.xselection.property = None;
            if (r.target == uri_list) {
                // The property is written before the notification goes out, since the requestor
                // reads it on that event.
                XChangeProperty(dpy, r.requestor, r.property, uri_list, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(uri.data()), static_cast<int>(uri.size()));
                reply.xselection.property = r.property;
            }
            XSendEvent(dpy, r.requestor, False, NoEventMask, &reply);
            XFlush(dpy);
        } else if (e.type == ClientMessage && e.xclient.message_type == atom("XdndFinished")) {
            XCloseDisplay(dpy);
            return 0;
        }
    }
    fprintf(stderr, "xdnd_drop: no answer from window %s\n", argv[1]);
    return 1;
}
