#pragma once

#include "platform/FileType.h"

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

    // Asks for a file to write, offering `type` as the filter and
    // `proposedName` as the file name. The chosen path, or "" when cancelled
    // (a replacement that does not answer file dialogs cancels them).
    virtual std::string saveFileDialog(const FileType& type, const std::string& proposedName);

    // Asks for an existing file to read; `type` restricts the choice, null
    // accepts any file. The chosen path, or "" when cancelled.
    virtual std::string openFileDialog(const FileType* type);
};

// The dialogs in use: the Qt implementation unless a replacement is installed.
Dialogs& dialogs();

// Installs a replacement (tests); nullptr restores the Qt implementation.
void setDialogs(std::shared_ptr<Dialogs> replacement);
