#pragma once

#include <memory>
#include <string>

// Modal dialogs of the platform. Code calls dialogs(); tests install a fake
// with setDialogs so that nothing ever blocks on a modal window.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // Shows `text` (plain text, never interpreted as markup) in a message box
    // and returns when the user dismisses it.
    virtual void messageBox(const std::string& text) = 0;
};

// The dialogs in use: the Qt implementation unless a replacement is installed.
Dialogs& dialogs();

// Installs a replacement (tests); nullptr restores the Qt implementation.
void setDialogs(std::shared_ptr<Dialogs> replacement);
