// Another program that owns the X clipboard and tells of every request it
// receives, for the tests of what the program asks of another program's
// clipboard. It offers one text, as UTF8_STRING unless told otherwise; it
// can be slow to answer, or never answer at all.
//
// Usage: clipboard-owner [--once] [--primary] [--strict]
// With --once it answers one request for its text, then gives the clipboard
// up (requests for its formats it answers any number of times). With
// --primary it owns the primary selection (what the middle button pastes)
// in place of the clipboard: "the clipboard" below is then that selection.
// With --strict an X error ends it, as Xlib does by default (writing into
// a window that is gone, say); otherwise it tells of the error and goes on.
//
// Commands, on standard input:
//   text N    followed by a line break and N bytes: the text from now on
//             (the clipboard is not taken again)
//   own       takes the clipboard
//   targets [T...]
//             the text's formats from now on (at the start UTF8_STRING
//             alone), named in its answer to TARGETS after TARGETS and
//             TIMESTAMP; a request for any of them gets the text, its type
//             the target's. With none, no text is offered
//   hang      from now on no request is answered: each is told, never
//             answered (TARGETS and TIMESTAMP included), as by a program
//             that has stopped
//   delay S   from now on each request is answered S seconds (a decimal
//             number) after it came, with the answer it had when it came
//   busy S    from now on requests are answered one at a time, each S
//             seconds after the answer before it went (or after it came),
//             as by a busy program
//   drip N S  from now on the text is sent in pieces (INCR) of N bytes,
//             each S seconds after the requestor took the one before; as
//             some programs do (xclip), the deletion of any property of the
//             requestor's window counts as the taking of the last piece.
//             Transfers under way keep the pieces and pace they began with
//   whole     from now on the text is sent whole (transfers under way go on)
//   single    from now on it serves one request at a time, as xclip does: a
//             request that comes while one of its transfers in pieces runs
//             is told, then dropped, never answered
//   abandon   forgets its transfers under way: their rest is never sent
//   hang-after K
//             answers K more requests for its text, then no request (hang)
//   hold S    from now on the event that tells of an answer goes S seconds
//             after its data was put in place
//   prompt    from now on each request is answered at once, as at the start
//             (answers already delayed still go when due)
//   stall     from now on each request's answer is made as it comes and
//             held until released
//   release [K]
//             sends the K answers held longest (all of them without K)
//   notime    from now on replies carry no time (CurrentTime) in place of
//             the request's, as some owners' do
//   repeat    sends every answer sent so far again, to its window and
//             property, with the time it went with, and the text set by then
//   pause-after K
//             from now on a transfer in pieces stops after its K-th piece
//             until resumed
//   resume    transfers stopped so go on
//   lose-window
//             destroys the window that owns the clipboard (which gives it
//             up), as a program that closes a window and goes on: transfers
//             under way go on, and a new window serves from then on
//   sync      answered by "synced": what it told before has been written
//   quit
// What it tells, a line each on standard output:
//   ready     connected, commands are read
//   owned     owns the clipboard
//   request T a request for target T (TARGETS for the formats), told before
//             it is answered
//   requestor T W
//             told right after it: the window W (in hex) that asked
//   answered T
//             the answer to a request for T (the data, or a refusal) has
//             been sent, at once or when its delay was over
//   again T   an answer to a request for T sent again (repeat)
//   dropped T a request for T dropped, as a transfer runs (single)
//   x-error C an X error of code C came back for what it sent
//   piece K   the K-th piece of a transfer in pieces (from 1) has been sent
//   transfer done
//             the empty piece that ends a transfer has been sent
//   gone      no longer owns the clipboard (given up, or taken by another)
//   error ... a command or a request it cannot carry out

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <sys/select.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

Display* display = nullptr;
Window window = 0;
Atom clipboardAtom, targetsAtom, timestampAtom, utf8Atom;
Time ownedSince = CurrentTime;
bool owns = false;
bool once = false;
bool primary = false; // the primary selection in place of the clipboard
bool single = false;  // requests that come during a transfer are dropped
int answersLeft = -1; // answers to text requests before it hangs (-1: no end)
std::string text;
std::vector<Atom> textTargets; // the formats the text is offered in

enum class Answering { Prompt, Late, Busy, Never, Stalled };
Answering answering = Answering::Prompt;
Clock::duration lateBy{};
// When the last answer queued by a busy owner is due.
Clock::time_point busyUntil;
// Transfers in pieces: the size of a piece (0: the text goes whole), and
// the time between a piece's deletion and the next one.
std::size_t pieceSize = 0;
Clock::duration pieceEvery{};
// The time between an answer's data and the event that tells of it.
Clock::duration holdFor{};
// Replies carry CurrentTime in place of the request's time.
bool noTime = false;
// A transfer in pieces stops after this many pieces until resumed (0: never).
int pauseAfter = 0;

// An answer made when its request came, sent when it is due.
struct Answer {
    XSelectionRequestEvent request{};
    Atom property = None; // None: refused
    Atom type = None;
    int format = 8;
    std::string bytes; // format 8: the bytes; 32: the longs
    bool servesText = false;
    bool again = false;  // the answer sent a second time
    bool notice = false; // its data is in place: only the event is to go
    bool noTime = false; // its reply carries CurrentTime
    Clock::time_point due;
};
std::deque<Answer> waiting; // in the order they are due
std::vector<Answer> notices; // answers whose event is still to go
std::deque<Answer> stalled;  // answers held until released
std::vector<Answer> sent;    // every answer sent, for a repeat

// A transfer in pieces under way, at the size and pace it began with.
struct Transfer {
    Window requestor = None;
    Atom property = None, type = None;
    std::string bytes;
    std::size_t size = 0;
    Clock::duration every{};
    std::size_t sent = 0;
    int pieces = 0;
    bool taken = false; // the requestor deleted the last piece: the next is due
    bool paused = false; // stopped after pauseAfter pieces, until resumed
    Clock::time_point due;
};
std::vector<Transfer> transfers;
Atom incrAtom;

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

// A late answer may go to a window that is gone by then: the error the
// server sends back for it is told, and is no reason to end.
int tellError(Display*, XErrorEvent* error) {
    tell("x-error " + std::to_string(int(error->error_code)));
    return 0;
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

// Destroys the window that owns the clipboard, and makes another for what
// comes next; the program goes on.
void loseWindow() {
    XDestroyWindow(display, window);
    window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display, window, PropertyChangeMask);
    XSync(display, False);
    owns = false;
    tell("window lost");
}

void giveUp() {
    XSetSelectionOwner(display, clipboardAtom, None, ownedSince);
    XFlush(display);
    owns = false;
    tell("gone");
}

template <class T> std::string bytesOf(const std::vector<T>& values) {
    return std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
}

// The answer to `request` as things are now.
Answer answerTo(const XSelectionRequestEvent& request) {
    Answer a;
    a.request = request;
    if (!owns || request.selection != clipboardAtom) return a;
    // Obsolete requestors name no property: the target is used.
    const Atom property = request.property == None ? request.target : request.property;
    if (request.target == targetsAtom) {
        // Xlib takes format-32 data as longs.
        std::vector<long> targets{long(targetsAtom), long(timestampAtom)};
        for (const Atom t : textTargets) targets.push_back(long(t));
        a.type = XA_ATOM;
        a.format = 32;
        a.bytes = bytesOf(targets);
    } else if (request.target == timestampAtom) {
        a.type = XA_INTEGER;
        a.format = 32;
        a.bytes = bytesOf(std::vector<long>{long(ownedSince)});
    } else if (std::find(textTargets.begin(), textTargets.end(), request.target) != textTargets.end()) {
        a.type = request.target;
        a.bytes = text;
        a.servesText = true;
    } else {
        return a;
    }
    a.property = property;
    return a;
}

void send(const Answer& a) {
    const XSelectionRequestEvent& request = a.request;
    if (a.notice) {
        // The data went already.
    } else if (a.property != None && a.servesText && pieceSize > 0 && !a.again) {
        // In pieces: the requestor's deletion of the INCR property asks for
        // the first.
        XSelectInput(display, request.requestor, PropertyChangeMask);
        const long size = long(a.bytes.size());
        XChangeProperty(display, request.requestor, a.property, incrAtom, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&size), 1);
        Transfer t;
        t.requestor = request.requestor;
        t.property = a.property;
        t.type = a.type;
        t.bytes = a.bytes;
        t.size = pieceSize;
        t.every = pieceEvery;
        transfers.push_back(std::move(t));
    } else if (a.property != None) {
        const int units = int(a.bytes.size() / (a.format == 32 ? sizeof(long) : 1));
        XChangeProperty(display, request.requestor, a.property, a.type, a.format, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(a.bytes.data()), units);
    }
    if (!a.notice && holdFor > Clock::duration::zero()) {
        Answer notice = a;
        notice.notice = true;
        notice.due = Clock::now() + holdFor;
        notices.push_back(std::move(notice));
        XFlush(display);
        return;
    }
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = display;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.property = a.property;
    reply.xselection.time = a.noTime ? CurrentTime : request.time;
    XSendEvent(display, request.requestor, False, NoEventMask, &reply);
    // Told once the server has carried it out.
    XSync(display, False);
    if (a.again) {
        tell("again " + nameOf(request.target));
        return;
    }
    tell("answered " + nameOf(request.target));
    sent.push_back(a);
    if (a.servesText && answersLeft > 0 && --answersLeft == 0) answering = Answering::Never;
    if (a.servesText && once && owns) giveUp();
}

// The requestor deleted a property of the window a transfer runs into: the
// next piece is due after the pause.
void propertyDeleted(const XPropertyEvent& event) {
    for (Transfer& t : transfers)
        if (t.requestor == event.window && !t.taken) {
            t.taken = true;
            t.due = Clock::now() + t.every;
        }
}

void sendDuePieces() {
    for (std::size_t i = 0; i < transfers.size();) {
        Transfer& t = transfers[i];
        if (!t.taken || t.paused || t.due > Clock::now()) {
            ++i;
            continue;
        }
        const std::size_t n = std::min(t.size, t.bytes.size() - t.sent);
        XChangeProperty(display, t.requestor, t.property, t.type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(t.bytes.data() + t.sent), int(n));
        XFlush(display);
        t.sent += n;
        t.taken = false;
        if (n == 0) {
            tell("transfer done");
            transfers.erase(transfers.begin() + std::ptrdiff_t(i));
            continue;
        }
        tell("piece " + std::to_string(++t.pieces));
        if (pauseAfter > 0 && t.pieces % pauseAfter == 0) t.paused = true;
        ++i;
    }
}

// When the next answer, repeat or piece is due; max() when none waits.
Clock::time_point nextDue() {
    Clock::time_point next = Clock::time_point::max();
    if (!waiting.empty()) next = waiting.front().due;
    for (const Answer& a : notices) next = std::min(next, a.due);
    for (const Transfer& t : transfers)
        if (t.taken && !t.paused) next = std::min(next, t.due);
    return next;
}

void received(const XSelectionRequestEvent& request) {
    tell("request " + nameOf(request.target));
    char requestor[32];
    std::snprintf(requestor, sizeof requestor, "%lx", static_cast<unsigned long>(request.requestor));
    tell("requestor " + nameOf(request.target) + " " + requestor);
    if (answering == Answering::Never) return;
    if (single && !transfers.empty()) {
        tell("dropped " + nameOf(request.target));
        return;
    }
    Answer a = answerTo(request);
    a.noTime = noTime;
    if (answering == Answering::Stalled) {
        stalled.push_back(std::move(a));
        return;
    }
    if (answering == Answering::Prompt) {
        send(a);
        return;
    }
    if (answering == Answering::Busy) {
        busyUntil = std::max(busyUntil, Clock::now()) + lateBy;
        a.due = busyUntil;
    } else {
        a.due = Clock::now() + lateBy;
    }
    waiting.push_back(std::move(a));
}

void sendDueAnswers() {
    while (!waiting.empty() && waiting.front().due <= Clock::now()) {
        const Answer a = std::move(waiting.front());
        waiting.pop_front();
        send(a);
    }
    for (std::size_t i = 0; i < notices.size();) {
        if (notices[i].due > Clock::now()) {
            ++i;
            continue;
        }
        const Answer a = std::move(notices[i]);
        notices.erase(notices.begin() + std::ptrdiff_t(i));
        send(a);
    }
    sendDuePieces();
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
        if (line == "own") {
            own();
        } else if (line == "targets" || line.rfind("targets ", 0) == 0) {
            textTargets.clear();
            std::istringstream names(line.substr(7));
            std::string name;
            while (names >> name) textTargets.push_back(XInternAtom(display, name.c_str(), False));
        } else if (line == "hang") {
            answering = Answering::Never;
        } else if (line.rfind("delay ", 0) == 0) {
            char* after = nullptr;
            const double seconds = std::strtod(line.c_str() + 6, &after);
            if (after == line.c_str() + 6 || *after != '\0' || !(seconds >= 0)) {
                tell("error not a number of seconds: " + line);
                continue;
            }
            answering = Answering::Late;
            lateBy = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        } else if (line.rfind("busy ", 0) == 0 || line.rfind("drip ", 0) == 0 ||
                   line.rfind("hold ", 0) == 0) {
            std::istringstream words(line);
            std::string command;
            std::size_t bytes = 0;
            double seconds = -1;
            words >> command;
            if (command == "drip") words >> bytes;
            words >> seconds;
            if (!words || !(seconds >= 0) || (command == "drip" && bytes == 0)) {
                tell("error not a command: " + line);
                continue;
            }
            const auto span =
                std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
            if (command == "busy") {
                answering = Answering::Busy;
                lateBy = span;
            } else if (command == "hold") {
                holdFor = span;
            } else {
                pieceSize = bytes;
                pieceEvery = span;
            }
        } else if (line == "whole") {
            pieceSize = 0;
        } else if (line == "single") {
            single = true;
        } else if (line == "abandon") {
            transfers.clear();
        } else if (line.rfind("hang-after ", 0) == 0) {
            answersLeft = std::atoi(line.c_str() + 11);
            if (answersLeft <= 0) answering = Answering::Never;
        } else if (line == "prompt") {
            answering = Answering::Prompt;
        } else if (line == "stall") {
            answering = Answering::Stalled;
        } else if (line == "release" || line.rfind("release ", 0) == 0) {
            std::size_t count = stalled.size();
            if (line != "release")
                count = std::min(count, std::size_t(std::strtoull(line.c_str() + 8, nullptr, 10)));
            for (std::size_t i = 0; i < count; ++i) {
                const Answer a = std::move(stalled.front());
                stalled.pop_front();
                send(a);
            }
        } else if (line == "notime") {
            noTime = true;
        } else if (line == "repeat") {
            const std::vector<Answer> again = sent;
            for (Answer a : again) {
                a.again = true;
                a.notice = false;
                if (a.servesText) a.bytes = text;
                send(a);
            }
        } else if (line.rfind("pause-after ", 0) == 0) {
            pauseAfter = std::atoi(line.c_str() + 12);
        } else if (line == "resume") {
            pauseAfter = 0;
            for (Transfer& t : transfers)
                t.paused = false;
        } else if (line == "lose-window") {
            loseWindow();
        } else if (line == "sync") {
            tell("synced");
        } else if (line == "quit") {
            return false;
        } else {
            tell("error unknown command: " + line);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    bool strict = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--once") == 0) {
            once = true;
        } else if (std::strcmp(argv[i], "--primary") == 0) {
            primary = true;
        } else if (std::strcmp(argv[i], "--strict") == 0) {
            strict = true;
        } else {
            std::fprintf(stderr, "usage: clipboard-owner [--once] [--primary] [--strict]\n");
            return 2;
        }
    }
    display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "clipboard-owner: no X display\n");
        return 1;
    }
    if (!strict) XSetErrorHandler(tellError);
    window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display, window, PropertyChangeMask);
    clipboardAtom = primary ? Atom(XA_PRIMARY) : XInternAtom(display, "CLIPBOARD", False);
    targetsAtom = XInternAtom(display, "TARGETS", False);
    timestampAtom = XInternAtom(display, "TIMESTAMP", False);
    utf8Atom = XInternAtom(display, "UTF8_STRING", False);
    incrAtom = XInternAtom(display, "INCR", False);
    textTargets = {utf8Atom};
    tell("ready");

    std::string input;
    const int xFd = ConnectionNumber(display);
    for (;;) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == SelectionRequest) {
                received(event.xselectionrequest);
            } else if (event.type == PropertyNotify && event.xproperty.state == PropertyDelete) {
                propertyDeleted(event.xproperty);
            } else if (event.type == SelectionClear && event.xselectionclear.selection == clipboardAtom) {
                if (owns) {
                    owns = false;
                    tell("gone");
                }
            }
        }
        sendDueAnswers();
        // Xlib reads the server's events into its queue while it waits to
        // write (a large piece): those would wait for the next byte to come.
        if (QLength(display) > 0) continue;
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(xFd, &readable);
        FD_SET(STDIN_FILENO, &readable);
        timeval wait{};
        timeval* until = nullptr; // no answer waiting: until something comes
        if (const Clock::time_point due = nextDue(); due != Clock::time_point::max()) {
            const auto left = std::max(Clock::duration::zero(), due - Clock::now());
            const auto us = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
            wait.tv_sec = time_t(us / 1000000);
            wait.tv_usec = suseconds_t(us % 1000000);
            until = &wait;
        }
        if (select(std::max(xFd, STDIN_FILENO) + 1, &readable, nullptr, nullptr, until) < 0) {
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
