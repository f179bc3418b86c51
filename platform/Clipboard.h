#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

// What a paste read.
struct ClipboardRead {
    std::string text;     // "" when there is none
    bool answered = true; // false: the program holding the clipboard did not answer in time
    // False when the text is longer than the paste takes, and was not kept:
    // `text` is then empty.
    bool whole = true;
    // The program holding the clipboard went away before its text came
    // (`answered` is false then).
    bool ownerGone = false;
    // The person stopped the paste (Escape) while it waited: nothing is to
    // change, and nothing is to be said.
    bool stopped = false;
};

// The system clipboard's plain text. Texts are UTF-8 and may hold any
// character, the one with code 0 included. Code calls clipboard(); tests
// install a replacement with setClipboard.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    // Whether the clipboard offers text, as the formats its owner names say:
    // the text itself is not read, so an empty text counts (a paste of it
    // changes nothing); a list of addresses (text/uri-list) is text. This is
    // the program's one answer for enabling Paste. Cheap enough for the
    // menus' enabling pass, which runs on every key, and it never waits for
    // another program: on X a thread of the clipboard's own asks each new
    // owner for its formats, and brings the menus up to date
    // (RefreshMenus) when the answer comes; until it comes, or when the
    // owner does not answer, Paste is offered and a paste finds what there
    // is. Elsewhere Qt's list of the formats is read once per change.
    virtual bool hasText() = 0;
    // The clipboard's text, read as it is now; "" when it holds none. Read
    // for a paste only: from another program this waits for its whole text.
    virtual std::string text() = 0;
    // The same for a paste, telling an owner that did not answer: on X the
    // paste waits once for the answer to its own request and no other, as
    // long as the owner shows signs of life (at most 5 s without an answer
    // to any request or a piece of the text), until the owner goes away, or
    // until the person presses Escape in any window of the program
    // (whatever started it: a key, the middle button, a menu). A paste key
    // pressed meanwhile (a middle click, for the primary selection) asks for
    // the paste under way when the wait ends without the text, and starts
    // no other; when the wait brings the text, it pastes again after it, in
    // order with the keys typed meanwhile. A paste of the other selection
    // made meanwhile goes on after the wait. A paste that takes no more than
    // `enough` characters (code points, a carriage return and line feed one)
    // gets `whole` false for a longer text, which is let go instead of kept
    // as soon as more than that many have come.
    virtual ClipboardRead read(std::size_t enough = std::size_t(-1)) {
        (void)enough;
        return {text(), true, true};
    }
    // The primary selection's text for a paste of it (the middle button),
    // read as `read` reads the clipboard's: on X from another program once,
    // for this paste's own request, waiting at most 5 s without an answer.
    // "" where the platform has no primary selection.
    virtual ClipboardRead readSelection(std::size_t enough = std::size_t(-1)) {
        (void)enough;
        return {};
    }
    // Replaces the clipboard's content with the text.
    virtual void setText(const std::string& text) = 0;
};

// The clipboard in use: the Qt implementation unless a replacement is
// installed. Main thread only.
Clipboard& clipboard();

// Installs a replacement (tests); nullptr restores the Qt implementation.
void setClipboard(std::shared_ptr<Clipboard> replacement);

// Tests: called on the main thread about every 50 ms while a paste waits for
// another program; an empty function stops the calls.
void setPasteWaitWatcher(std::function<void()> watcher);
