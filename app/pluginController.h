#pragma once

#include "app/plugin.h"

#include <QPointer>

#include <memory>
#include <optional>
#include <string>

class wVovivoZeveviz;

// Owns the plug-in being edited: the document, the file it belongs to and
// whether it holds unsaved changes; creates, opens and saves it and moves its
// values between the model and the main window. Unsaved changes are never
// dropped without asking. Main thread only.
class pluginController {
public:
    // How an open ended: a document was opened, the user stopped it (the
    // save question or the open dialog), or the file could not be opened.
    enum class LoadResult { Opened, Cancelled, Failed };
    // How a save ended: the file was written, the user cancelled the save
    // dialog, or the file could not be written.
    enum class SaveResult { Saved, Cancelled, Failed };

    // The one controller: stored before init runs, so calls made while it
    // binds itself to the main window reach this same object.
    static pluginController& instance();

    virtual ~pluginController() = default;
    pluginController(const pluginController&) = delete;
    pluginController& operator=(const pluginController&) = delete;

    // The current document; nothing before the first newPlugin.
    std::optional<plugin> activePlugin;
    // The window that shows the document, bound once.
    QPointer<wVovivoZeveviz> win;
    // The document's file (absolute path), where Save writes; "" for a new one.
    std::string pluginFolderItem;

    // Opens the plug-in file `file`, or asks for one with the open dialog when
    // it is ""; offers to save unsaved changes first. True when a document was
    // opened; a failed open changes nothing.
    virtual bool loadPlugin(const std::string& file = "");
    // Collects the window into the document and writes it to its file (asking
    // for one when it has none) through a temporary file that replaces the old
    // one only when written whole. True when written. After False the
    // document has no file exactly when the user cancelled the save dialog.
    virtual bool savePlugin();
    // Replaces the document by a new one from the template, after offering to
    // save unsaved changes (Cancel keeps the current one).
    virtual void newPlugin();
    // Always False; changes neither argument.
    virtual bool checkPluginData(const plugin& candidate, std::string& message);
    // Saves under a file the user picks. Cancelled or failed, the document
    // stays bound to the file it had (or to none) and keeps its dirty flag.
    virtual bool saveAsPlugin();
    // Asks for a file in the plug-in folder (every type listed) and opens it,
    // after offering to save unsaved changes. True also when the user
    // stopped it; False when the chosen file could not be opened.
    virtual bool loadPluginFromPluginFolder();

    // loadPlugin with its outcome told apart.
    LoadResult openPlugin(const std::string& file);
    // openPlugin, telling the user when the file could not be opened.
    void openPluginOrTell(const std::string& file);
    // loadPluginFromPluginFolder, telling the user as openPluginOrTell does.
    void openFromPluginFolderOrTell();

    // savePlugin and saveAsPlugin with their outcome told apart.
    SaveResult storePlugin();
    SaveResult storePluginAs();
    // The File menu's Save and Save As: a file that could not be written is
    // reported to the user; a cancelled save dialog is not.
    void savePluginOrTell();
    void saveAsPluginOrTell();

    // Before a command drops the document: when it holds unsaved changes, asks
    // "Do you want to save?". True when the command may go on: the document
    // was clean, was saved, or the user chose Don't Save. False keeps the
    // document (Cancel, a cancelled save dialog, or a failed save, which is
    // reported).
    bool saveChangesFirst();

    // The dirty flag; setting it also sets the window's modified mark.
    bool isDirty() const { return misDirty; }
    void setIsDirty(bool value);

    // The file name offered for an unsaved document: its name plus ".csp",
    // "Untitled.csp" for an unnamed one; "/" and NUL become "_".
    std::string proposedFileName() const;

    // The plug-in folder, "Castorel/Castorel_Plugins" in the user's
    // application-data folder, each level created when missing; "" (logged)
    // when it cannot be had.
    std::string getPluginFolder();

    // The template code of a new document.
    static const char* const newPluginCode;

private:
    pluginController() = default;
    void init();
    void showPlugin();
    void getPlugin();
    wVovivoZeveviz* window();
    LoadResult readPluginFile(const std::string& file);
    std::string dialogStartFolder();
    // A failure's text with the file and the system's reason added on a line
    // of its own.
    std::string failureMessage(const std::string& text) const;
    // The message of a save that failed, under `title`: a write the file
    // system refused says where the cause may lie; a save refused for what the
    // document holds names that cause alone.
    std::string saveFailureMessage(const std::string& title) const;
    // The same for an open: a file that is no valid plug-in, or one refused
    // for what it holds, which names that cause alone.
    std::string openFailureMessage() const;

    bool misDirty = false;
    // Why the last open or save failed, for the user: the file and the
    // system's reason, "/home/ann/x.csp: Permission denied".
    std::string mFailure;
    // Whether the last open or save was refused because of what the
    // document holds (mFailure says what), not because the file could not be
    // read or written or is no plug-in.
    bool mRefusedForContent = false;

    static std::unique_ptr<pluginController> sInstance;
};
