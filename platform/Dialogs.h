#pragma once

#include "platform/FileType.h"

#include <memory>
#include <optional>
#include <string>

// What an open or save dialog shows.
struct FileDialogOptions {
    std::string title;               // "" gives the toolkit's own title
    std::string startFolder;         // "" lets the toolkit choose
    std::optional<FileType> filter;  // nothing lists files of every type
    std::string proposedName;        // save dialogs: the file name offered
    std::string defaultSuffix;       // save dialogs: added when the user types none (no dot)
};

// The answers of the question asked before unsaved changes would be dropped.
enum class SaveChangesAnswer { Save, DontSave, Cancel };

// Modal dialogs of the platform. Code calls dialogs(); tests install a fake
// with setDialogs so that nothing ever blocks on a modal window. A
// replacement that does not answer a dialog cancels it.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // Shows `text` (plain text, never interpreted as markup) in a message box
    // and returns when the user dismisses it.
    virtual void messageBox(const std::string& text) = 0;

    // Asks for an existing file; its absolute path, or "" when cancelled.
    virtual std::string openFileDialog(const FileDialogOptions& options);

    // Asks for a file to write (an existing one only after the user agreed to
    // replace it); its absolute path, or "" when cancelled.
    virtual std::string saveFileDialog(const FileDialogOptions& options);

    // Asks whether to save unsaved changes, with the buttons Save (the
    // default), Don't Save and Cancel (also Escape and the close box).
    virtual SaveChangesAnswer askSaveChanges(const std::string& title, const std::string& text);

    // Short forms: a save dialog filtered by `type` offering `proposedName`;
    // an open dialog restricted to `type` (null accepts any file).
    std::string saveFileDialog(const FileType& type, const std::string& proposedName);
    std::string openFileDialog(const FileType* type);
};

// The application's name as the user knows it, the title of every message
// box; "" until start-up sets it, which leaves the toolkit's own title (the
// executable's name). Qt's display name is not used for this: on X11 it would
// also be appended to the title of every other window.
void setApplicationDisplayName(const std::string& name);
std::string applicationDisplayName();

// The dialogs in use: the Qt implementation unless a replacement is installed.
Dialogs& dialogs();

// Installs a replacement (tests); nullptr restores the Qt implementation.
void setDialogs(std::shared_ptr<Dialogs> replacement);
