#pragma once

#include <memory>
#include <string>

// The system clipboard's plain text. Texts are UTF-8 and may hold any
// character, the one with code 0 included. Code calls clipboard(); tests
// install a replacement with setClipboard.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    // Whether the clipboard offers text, as the formats its owner names say:
    // the text itself is not read, so an empty text counts (a paste of it
    // changes nothing). This is the program's one answer for enabling
    // Paste. Cheap enough for the menus' enabling pass, which runs on every
    // key: the Qt implementation asks once after each change of the
    // clipboard (another program's clipboard is a round trip to it; its
    // text can be large, or its owner slow), and after the change brings the
    // menus up to date (RefreshMenus).
    virtual bool hasText() = 0;
    // The clipboard's text, read as it is now; "" when it holds none. Read
    // for a paste only: from another program this waits for its whole text.
    virtual std::string text() = 0;
    // Replaces the clipboard's content with the text.
    virtual void setText(const std::string& text) = 0;
};

// The clipboard in use: the Qt implementation unless a replacement is
// installed. Main thread only.
Clipboard& clipboard();

// Installs a replacement (tests); nullptr restores the Qt implementation.
void setClipboard(std::shared_ptr<Clipboard> replacement);
