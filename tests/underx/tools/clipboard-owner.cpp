// Another program that owns the X clipboard and tells of every request it
// receives, for the tests of what the program asks of another program's
// clipboard. It offers one text, as UTF8_STRING.
//
// Usage: clipboard-owner [--once]
// With --once it answers one request for its text, then gives the clipboard
// up (requests for its formats it answers any number of times).
//
// Commands, on standard input:
//   text N    followed by a line break and N bytes: the text from now on
//             (the clipboard is not taken again)
//   own       takes the clipboard
//   sync      answered by "synced": what it told before has been written
//   quit
// What it tells, a line each on standard output:
//   ready     connected, commands are read
//   owned     owns the clipboard
//   request T a request for target T (TARGETS for the formats), told before
//             it is answered
//   gone      no longer owns the clipboard (given up, or taken by another)
//   error ... a command or a request it cannot carry out

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <sys/select.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

Display* display = nullptr;
Window window = 0;
Atom clipboardAtom, targetsAtom, timestampAtom, utf8Atom;
Time ownedSince = CurrentTime;
bool owns = false;
bool once = false;
std::string text;

void tell(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

std::string nameOf(Atom atom) {
    if (atom == None) return "None";
    char* name = XGetAtomName(display, atom);
    std::string out = name ? name : "?";
    if (name) XFree(name);
    return out;
}

// A timestamp of the server's, from a property change of the program's own
// window: ownership taken at CurrentTime is discouraged.
Time serverTime() {
    XChangeProperty(display, window, XA_WM_NAME, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent event;
    XWindowEvent(display, window, PropertyChangeMask, &event);
    return event.xproperty.time;
}

void own() {
    ownedSince = serverTime();
    XSetSelectionOwner(display, clipboardAtom, window, ownedSince);
    if (XGetSelectionOwner(display, clipboardAtom) != window) {
        tell("error the clipboard was not taken");
        return;
    }
    owns = true;
    tell("owned");
}

void giveUp() {
    XSetSelectionOwner(display, clipboardAtom, None, ownedSince);
    XFlush(display);
    owns = false;
    tell("gone");
}

void answer(const XSelectionRequestEvent& request) {
    tell("request " + nameOf(request.target));
    // Obsolete requestors name no property: the target is used.
    const Atom property = request.property == None ? request.target : request.property;
    bool served = false, textServed = false;
    if (owns && request.selection == clipboardAtom) {
        if (request.target == targetsAtom) {
            const Atom targets[] = {targetsAtom, timestampAtom, utf8Atom};
            XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(targets), 3);
            served = true;
        } else if (request.target == timestampAtom) {
            const long time = long(ownedSince);
            XChangeProperty(display, request.requestor, property, XA_INTEGER, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&time), 1);
            served = true;
        } else if (request.target == utf8Atom) {
            XChangeProperty(display, request.requestor, property, utf8Atom, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
            served = textServed = true;
        }
    }
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = display;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.property = served ? property : None;
    reply.xselection.time = request.time;
    XSendEvent(display, request.requestor, False, NoEventMask, &reply);
    XFlush(display);
    if (textServed && once) giveUp();
}

// Carries out the commands complete in `input`, and keeps what is left.
bool runCommands(std::string& input) {
    for (;;) {
        const std::size_t end = input.find('\n');
        if (end == std::string::npos) return true;
        const std::string line = input.substr(0, end);
        if (line.rfind("text ", 0) == 0) {
            const std::size_t bytes = std::strtoull(line.c_str() + 5, nullptr, 10);
            if (input.size() < end + 1 + bytes) return true; // the text is still to come
            text = input.substr(end + 1, bytes);
            input.erase(0, end + 1 + bytes);
            continue;
        }
        input.erase(0, end + 1);
        if (line == "own")
            own();
        else if (line == "sync")
            tell("synced");
        else if (line == "quit")
            return false;
        else
            tell("error unknown command: " + line);
    }
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--once") == 0) {
            once = true;
        } else {
            std::fprintf(stderr, "usage: clipboard-owner [--once]\n");
            return 2;
        }
    }
    display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "clipboard-owner: no X display\n");
        return 1;
    }
    window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display, window, PropertyChangeMask);
    clipboardAtom = XInternAtom(display, "CLIPBOARD", False);
    targetsAtom = XInternAtom(display, "TARGETS", False);
    timestampAtom = XInternAtom(display, "TIMESTAMP", False);
    utf8Atom = XInternAtom(display, "UTF8_STRING", False);
    tell("ready");

    std::string input;
    const int xFd = ConnectionNumber(display);
    for (;;) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == SelectionRequest) {
                answer(event.xselectionrequest);
            } else if (event.type == SelectionClear && event.xselectionclear.selection == clipboardAtom) {
                if (owns) {
                    owns = false;
                    tell("gone");
                }
            }
        }
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(xFd, &readable);
        FD_SET(STDIN_FILENO, &readable);
        if (select(std::max(xFd, STDIN_FILENO) + 1, &readable, nullptr, nullptr, nullptr) < 0) {
            if (errno == EINTR) continue;
            return 1;
        }
        if (FD_ISSET(STDIN_FILENO, &readable)) {
            char buffer[65536];
            const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
            if (got <= 0) break; // standard input closed: the test has gone
            input.append(buffer, std::size_t(got));
            if (!runCommands(input)) break;
        }
    }
    XCloseDisplay(display);
    return 0;
}
