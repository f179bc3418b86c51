#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

// Another program's X clipboard, asked on a connection of the program's own,
// from a thread of its own, so that no owner, however slow, holds the main
// thread outside a paste. The thread follows the clipboard's owner (XFixes)
// and asks each new owner for its formats (TARGETS); a paste asks for the
// text there and waits for that answer alone:
// - every request has its own timestamp and a property of its own, and a
//   reply is taken only for the request it answers: an owner that answers
//   late can never have an earlier answer taken for a later request (a
//   property whose request was given up is not used again);
// - a large text comes in pieces (INCR), each piece renewing the wait;
// - the text targets are taken in the order UTF8_STRING,
//   text/plain;charset=utf-8, text/plain, STRING (Latin-1), TEXT, and last
//   text/uri-list (its addresses, a line each); a paste made before the
//   owner has named its formats (or when it never does) asks for
//   UTF8_STRING at once, and for the formats only if that is refused.
class XClipboard {
public:
    // What the clipboard's owner offers.
    enum class Offer {
        Nothing, // nobody owns the clipboard, or its owner offers no text
        Text,    // the owner offers text
        Unknown, // asked, no answer yet (or none came): a paste will tell
    };
    // What a paste read.
    struct Read {
        enum class Outcome { Text, NoText, NoAnswer } outcome = Outcome::NoText;
        std::string text; // UTF-8
        // False when the text came in pieces and more than `enough` bytes
        // came: `text` is then empty.
        bool whole = true;
    };

    // Connects to the X server of $DISPLAY and starts the thread; nullptr
    // when there is no server or it lacks XFixes. `changed` is called on the
    // thread whenever offer() may have changed.
    static std::unique_ptr<XClipboard> start(std::function<void()> changed);
    ~XClipboard();
    XClipboard(const XClipboard&) = delete;
    XClipboard& operator=(const XClipboard&) = delete;

    Offer offer() const;
    // Whether the thread still has its connection: once it is lost, the
    // caller goes back to the toolkit's clipboard.
    bool alive() const;
    // Which selection a paste reads: the clipboard, or the primary
    // selection (the text last selected anywhere, which the middle button
    // pastes). The primary selection's owner is not followed: a paste of it
    // asks the owner of the moment for its text targets in turn, UTF-8
    // first, each refusal coming at once.
    enum class Selection { Clipboard, Primary };

    // Reads the owner's text for a paste: waits for the owner's answers, at
    // most `patience` without an answer or a piece of the text (a transfer
    // that goes on is waited for). `whileWaiting` is called about every
    // 50 ms during the wait, on the calling thread. For a caller that takes
    // no more than `enough` bytes, the pieces of a longer text that come
    // past them are let go as they come, neither kept nor converted (the
    // transfer still runs to its end, as owners need before they answer
    // another request).
    Read readText(std::chrono::milliseconds patience, const std::function<void()>& whileWaiting,
                  std::size_t enough = std::size_t(-1), Selection selection = Selection::Clipboard);

private:
    struct State;
    explicit XClipboard(std::unique_ptr<State> state);
    std::unique_ptr<State> mState;
};
