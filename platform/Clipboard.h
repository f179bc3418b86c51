#pragma once

#include <memory>
#include <string>

// The system clipboard's plain text. Texts are UTF-8 and may hold any
// character, the one with code 0 included. Code calls clipboard(); tests
// install a replacement with setClipboard.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    // Whether the clipboard holds text (an empty text counts).
    virtual bool hasText() = 0;
    // The clipboard's text; "" when it holds none.
    virtual std::string text() = 0;
    // Replaces the clipboard's content with the text.
    virtual void setText(const std::string& text) = 0;
};

// The clipboard in use: the Qt implementation unless a replacement is
// installed. Main thread only.
Clipboard& clipboard();

// Installs a replacement (tests); nullptr restores the Qt implementation.
void setClipboard(std::shared_ptr<Clipboard> replacement);
