// Key-downs and key-ups sent to the X server through XTest, without waiting for the server
// between them: while the server is stopped they queue on its connection and it stamps them
// together when it runs again, as a server that falls behind does.
//   x_key_strokes DELAY_MS STROKE...   STROKE is +KEYSYM (down) or -KEYSYM (up), a keysym name
//                                      such as x, equal, Shift_L or Return; DELAY_MS between two
//   x_key_strokes flood COUNT          COUNT events as fast as they go: down and up of a to z in
//                                      turn, each key let go before the next goes down
// Exit status 0 once the server has taken them all, 1 when the display cannot be opened, 2 on a
// bad argument.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

void pause_ms(long ms) {
    if (ms <= 0) return;
    timespec t{ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&t, nullptr);
}

int flood(Display* dpy, long count) {
    KeyCode keys[26];
    for (int i = 0; i < 26; i++) keys[i] = XKeysymToKeycode(dpy, static_cast<KeySym>('a' + i));
    for (long n = 0; n < count; n++) {
        XTestFakeKeyEvent(dpy, keys[(n / 2) % 26], n % 2 == 0, CurrentTime);
        if (n % 256 == 255) XFlush(dpy);
    }
    XSync(dpy, False);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: x_key_strokes DELAY_MS STROKE... | x_key_strokes flood COUNT\n");
        return 2;
    }
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "x_key_strokes: cannot open the display\n");
        return 1;
    }
    if (std::strcmp(argv[1], "flood") == 0) {
        const int rc = flood(dpy, std::strtol(argv[2], nullptr, 10));
        XCloseDisplay(dpy);
        return rc;
    }
    const long delay = std::strtol(argv[1], nullptr, 10);
    // Every keycode is looked up first: the lookups ask the server, the strokes must not.
    const int count = argc - 2;
    KeyCode* codes = new KeyCode[count];
    for (int i = 0; i < count; i++) {
        const char* s = argv[i + 2];
        const KeySym sym = (s[0] == '+' || s[0] == '-') ? XStringToKeysym(s + 1) : NoSymbol;
        codes[i] = sym == NoSymbol ? 0 : XKeysymToKeycode(dpy, sym);
        if (codes[i] == 0) {
            std::fprintf(stderr, "x_key_strokes: no key for '%s'\n", s);
            delete[] codes;
            XCloseDisplay(dpy);
            return 2;
        }
    }
    for (int i = 0; i < count; i++) {
        if (i > 0) pause_ms(delay);
        XTestFakeKeyEvent(dpy, codes[i], argv[i + 2][0] == '+', CurrentTime);
        XFlush(dpy);
    }
    delete[] codes;
    XSync(dpy, False);
    XCloseDisplay(dpy);
    return 0;
}
