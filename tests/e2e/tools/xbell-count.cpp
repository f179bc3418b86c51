// Prints one line "bell" for every bell the X server rings, as its keyboard
// extension reports it, so that a test run can count the program's beeps
// from outside. Prints "ready" once it listens; ends with the display.
//
// Two more lines let the run wait for what it cannot see otherwise:
// - "sync" each time the property _CPC_E2E_SYNC of the root window changes.
//   The server sends this program its events in the order it handled their
//   causes, so once a "sync" for a change made after a bell is printed, that
//   bell's line is printed too.
// - "menu-closed" each time a popup window other than a tooltip (one that the
//   window manager does not handle: a menu) is unmapped or destroyed: its
//   keyboard grab has ended with it, and keys sent after this line go to the
//   window that has the focus.

#include <X11/Xatom.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <set>

namespace {

// A window can be gone by the time its properties are read; that is no error.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

// Whether a popup is a tooltip: its window type says so. (A menu's type can
// read as a normal window's: a popup is taken for a menu unless it is a
// tooltip, also one gone before its type could be read.)
bool isTooltip(Display* display, Window window) {
    const Atom typeAtom = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
    const Atom tooltipAtom = XInternAtom(display, "_NET_WM_WINDOW_TYPE_TOOLTIP", False);
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, typeAtom, 0, 16, False, XA_ATOM, &actualType, &actualFormat, &count,
                           &after, &data) != Success ||
        !data)
        return false;
    bool tooltip = false;
    if (actualFormat == 32) {
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count && !tooltip; ++i) tooltip = atoms[i] == tooltipAtom;
    }
    XFree(data);
    return tooltip;
}

} // namespace

int main() {
    int event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    Display* display = XkbOpenDisplay(nullptr, &event, &error, &major, &minor, nullptr);
    if (!display) {
        std::fprintf(stderr, "xbell-count: no X display with the keyboard extension\n");
        return 1;
    }
    if (!XkbSelectEvents(display, XkbUseCoreKbd, XkbBellNotifyMask, XkbBellNotifyMask)) {
        std::fprintf(stderr, "xbell-count: cannot listen to bells\n");
        return 1;
    }
    XSetErrorHandler(ignoreErrors);
    const Window root = DefaultRootWindow(display);
    const Atom syncAtom = XInternAtom(display, "_CPC_E2E_SYNC", False);
    XSelectInput(display, root, PropertyChangeMask | SubstructureNotifyMask);
    XSync(display, False);
    std::printf("ready\n");
    std::fflush(stdout);
    // The menu windows now mapped.
    std::set<Window> menus;
    for (;;) {
        XEvent e;
        XNextEvent(display, &e);
        if (e.type == event && reinterpret_cast<XkbAnyEvent&>(e).xkb_type == XkbBellNotify) {
            std::printf("bell\n");
        } else if (e.type == PropertyNotify && e.xproperty.window == root && e.xproperty.atom == syncAtom) {
            std::printf("sync\n");
        } else if (e.type == MapNotify && e.xmap.event == root) {
            if (e.xmap.override_redirect && !isTooltip(display, e.xmap.window)) menus.insert(e.xmap.window);
            continue;
        } else if ((e.type == UnmapNotify && e.xunmap.event == root) ||
                   (e.type == DestroyNotify && e.xdestroywindow.event == root)) {
            const Window w = e.type == UnmapNotify ? e.xunmap.window : e.xdestroywindow.window;
            if (menus.erase(w) == 0) continue;
            std::printf("menu-closed\n");
        } else {
            continue;
        }
        std::fflush(stdout);
    }
}
