#pragma once

#include <memory>
#include <string>

// The system clipboard's plain text. Texts are UTF-8 and may hold any
// character, the one with code 0 included. Code calls clipboard(); tests
// install a replacement with setClipboard.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    // Whether the clipboard holds a text to paste: one that is not empty.
    // Cheap enough for the menus' enabling pass, which runs on every key: the
    // Qt implementation reads the text once after each change of the
    // clipboard (another program's text is a round trip to the window
    // system), and after the change brings the menus up to date
    // (RefreshMenus). What a paste inserts is read from text(), as it is then.
    virtual bool hasText() = 0;
    // The clipboard's text, read as it is now; "" when it holds none.
    virtual std::string text() = 0;
    // Replaces the clipboard's content with the text.
    virtual void setText(const std::string& text) = 0;
};

// The clipboard in use: the Qt implementation unless a replacement is
// installed. Main thread only.
Clipboard& clipboard();

// Installs a replacement (tests); nullptr restores the Qt implementation.
void setClipboard(std::shared_ptr<Clipboard> replacement);
