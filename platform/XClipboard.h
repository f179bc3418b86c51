#pragma once

#include <chrono>
#include <cstdint>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Another program's X clipboard, asked on a connection of the program's own,
// from a thread of its own, so that no owner, however slow, holds the main
// thread outside a paste. The thread follows the clipboard's owner (XFixes)
// and asks each new owner for its formats (TARGETS); a paste asks for the
// text there and waits for that answer alone:
// - a paste waits as long as the owner shows signs of life: it ends when no
//   answer to any of the program's requests nor a piece of the text has come
//   for its patience; when the owner goes away (its window destroyed, its
//   connection closed); or when the person presses Escape;
// - every request has its own timestamp and a window of its own that the
//   answer comes into, and a reply is taken only for the request it
//   answers: a reply that repeats another request's time is never taken,
//   and a window serves another request only once nothing more can come
//   into it for the one before (its answer came with its request's time,
//   its transfer in pieces ended, or the program asked has ended: its
//   window closed is not enough). kRequestors windows are kept and used in
//   turn; when none is free another is made, destroyed once free. The
//   answers come in one property name: the program takes no new names from
//   the server (which never frees one) however many requests it makes;
// - only the owner a paste waits for renews its wait: its answers, late
//   ones to requests given up included, and the pieces of its transfers;
//   nothing another program sends or writes;
// - a large text comes in pieces (INCR), each renewing the wait; the pieces
//   of a transfer given up are let go as they come, so the owner finishes.
//   A paste from an owner whose let-go transfer still runs is asked at once,
//   and its answer taken whenever it comes; some owners (xclip) leave a
//   request made during a transfer unanswered, so one still unanswered is
//   asked again once that transfer has ended, or has shown no sign of life
//   for the paste's patience (the first request's answer is still taken,
//   should it come first);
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
        enum class Outcome {
            Text,
            NoText,
            NoAnswer,  // the owner showed no sign of life for the patience
            OwnerGone, // the owner went away before the text came
            Stopped,   // Escape was pressed while the paste waited
        } outcome = Outcome::NoText;
        std::string text; // UTF-8
        // False when the text holds more than `enough` characters: `text` is
        // then empty.
        bool whole = true;
        // The keys pressed in the program's windows while the paste waited
        // (the Escape that stopped it among them), as the X server timed
        // them: the toolkit gets them once the wait is over.
        struct Key {
            uint32_t time = 0;
            uint8_t code = 0;
        };
        std::vector<Key> keys;
        // The X server's times the wait began and ended at (0 when not
        // known): a button pressed in between was pressed while it waited.
        uint32_t waitStart = 0, waitEnd = 0;
    };
    // The windows kept to receive answers, used in turn: each request has
    // one to itself (more are made while none is free).
    static constexpr std::size_t kRequestors = 16;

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
    // most `patience` without a sign of life from it (an answer to any
    // request, a piece of the text: a transfer that goes on is waited for).
    // `whileWaiting` is called about every 50 ms during the wait, on the
    // calling thread. The keys pressed in `keyWindows` (X windows: the
    // program's) are watched meanwhile: Escape in any of them stops the
    // paste at once.
    //
    // For a caller that takes no more than `enough` characters, a longer
    // text ends the read as soon as more than that many have come, counted
    // as the pieces arrive (`whole` false); the rest is let go as it comes,
    // neither kept nor converted (the transfer still runs to its end, as
    // owners need before they answer another request). Characters are
    // counted as the text will be: code points, a carriage return with a
    // line feed after it one character, the character of code 0 that may
    // end the data none; never more than the text read has.
    Read readText(std::chrono::milliseconds patience, const std::function<void()>& whileWaiting,
                  std::size_t enough = std::size_t(-1), Selection selection = Selection::Clipboard,
                  std::vector<uint32_t> keyWindows = {});

private:
    struct State;
    explicit XClipboard(std::unique_ptr<State> state);
    std::unique_ptr<State> mState;
};
