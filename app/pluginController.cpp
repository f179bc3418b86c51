/*
 * Keeps the one open plug-in document and carries it between its file and the main window:
 * showPlugin writes the document into the window's fields, and getPlugin reads them back into a
 * fresh plugin before each save. Opening goes through saveChangesFirst, a file dialog when no path
 * is given, and readPluginFile, which reads, checks and shows the new document or restores the old
 * one. Each load or save first clears mFailure and mRefusedForContent, which the OrTell methods
 * turn into the message shown to the user. The dirty flag drives the window's modified marker and
 * refreshes the menus when it flips.
 */
#include "app/pluginController.h"

#include "app/DescriptionBox.h"
#include "app/filetypePlugin.h"
#include "app/wVovivoZeveviz.h"
#include "platform/SaveFile.h"
#include "platform/Dialogs.h"
#include "platform/MenuRefresh.h"
#include "platform/NumberText.h"
#include "platform/UserFolders.h"
#include "services/mLog.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QString>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <exception>
#include <system_error>

std::unique_ptr<pluginController> pluginController::sInstance;

const char* const pluginController::newPluginCode = "Function run() as string\r\t\rEnd Function";

pluginController& pluginController::instance() {
    if (!sInstance) {
        // Stored before init runs, so when the window that init opens calls instance() back it
        // gets this same object instead of building a second one.
        sInstance.reset(new pluginController());
        sInstance->init();
    }
    return *sInstance;
}

void pluginController::init() { win = &wVovivoZeveviz::instance(); }

wVovivoZeveviz* pluginController::window() {
    // While init is still binding (the window being opened calls back into
    // the controller), the window being opened is the one; a main window
    // opened after the bound one closed takes its place.
    wVovivoZeveviz* open = wVovivoZeveviz::openWindow();
    if (open && win != open) win = open;
    return win;
}

void pluginController::setIsDirty(bool value) {
    const bool changed = misDirty != value;
    misDirty = value;
    if (wVovivoZeveviz* w = window()) w->setWindowModified(value);
    // Save is enabled exactly while the document is dirty.
    if (changed) RefreshMenus();
}

bool pluginController::checkPluginData(const plugin&, std::string&) { return false; }

// Returns whether the caller may go on: true for a clean document, Don't Save, or a save that was
// written; false for Cancel, a cancelled save dialog, or a failed save, which is reported here.
bool pluginController::saveChangesFirst() {
    if (!isDirty()) return true;
    switch (dialogs().askSaveChanges("Do you want to save?", "You have unsaved data.\n\nDo you want to save?")) {
    case SaveChangesAnswer::DontSave:
        return true;
    case SaveChangesAnswer::Cancel:
        return false;
    case SaveChangesAnswer::Save:
        break;
    }
    // Writes to the current file, or asks for one when there is none.
    switch (storePlugin()) {
    case SaveResult::Saved:
        return true;
    case SaveResult::Cancelled:
        return false;
    case SaveResult::Failed:
        break;
    }
    dialogs().messageBox(saveFailureMessage("Unable to save current plugin, sorry"));
    return false;
}

std::string pluginController::failureMessage(const std::string& text) const {
    return mFailure.empty() ? text : text + "\n\n" + mFailure;
}

std::string pluginController::saveFailureMessage(const std::string& title) const {
    // A content refusal already names its cause, so only other failures get the hint about the
    // file being open elsewhere.
    return mRefusedForContent ? failureMessage(title)
                              : failureMessage(title + "\n\nSeems it is open somewhere else");
}

namespace {

// A cause for the user: after the file it concerns ("/home/ann/x.csp: its
// Description has ..."), or alone, a sentence of its own, with a capital.
std::string causeIn(const std::string& file, std::string why) {
    if (!file.empty()) return file + ": " + why;
    if (!why.empty()) why[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(why[0])));
    return why;
}

} // namespace

void pluginController::newPlugin() {
    if (!saveChangesFirst()) return;
    // The new document needs API 10 and starts with newPluginCode; the cleared path makes the next
    // Save ask where to write.
    plugin fresh(10);
    fresh.code = newPluginCode;
    activePlugin = fresh;
    pluginFolderItem.clear();
    showPlugin();
    // Cleared after showing, so the fresh document starts unmodified.
    setIsDirty(false);
}

bool pluginController::loadPlugin(const std::string& file) { return openPlugin(file) == LoadResult::Opened; }

pluginController::LoadResult pluginController::openPlugin(const std::string& file) {
    if (!saveChangesFirst()) return LoadResult::Cancelled;
    std::string path = file;
    if (path.empty()) {
        FileDialogOptions options;
        options.filter = filetypePlugin::castorelPlugin();
        path = dialogs().openFileDialog(options);
        // An empty path from the dialog means the user cancelled; nothing has changed.
        if (path.empty()) return LoadResult::Cancelled;
    }
    return readPluginFile(path);
}

std::string pluginController::openFailureMessage() const {
    const std::string title = "Unable to open plug-in file";
    return mRefusedForContent ? failureMessage(title)
                              : failureMessage(title + "\n\nMake sure it is a valid plugin file you are trying to open");
}

void pluginController::openPluginOrTell(const std::string& file) {
    if (openPlugin(file) == LoadResult::Failed) dialogs().messageBox(openFailureMessage());
}

void pluginController::openFromPluginFolderOrTell() {
    // False only when the chosen file could not be opened.
    if (!loadPluginFromPluginFolder()) dialogs().messageBox(openFailureMessage());
}

bool pluginController::loadPluginFromPluginFolder() {
    // Cancelling the save question or the file dialog returns true, so the caller shows no error
    // for it.
    if (!saveChangesFirst()) return true;
    FileDialogOptions options;
    options.title = "Select plugin to open";
    options.startFolder = dialogStartFolder();
    const std::string path = dialogs().openFileDialog(options);
    if (path.empty()) return true;
    return readPluginFile(path) == LoadResult::Opened;
}

pluginController::LoadResult pluginController::readPluginFile(const std::string& file) {
    mFailure.clear();
    mRefusedForContent = false;
    const QFileInfo info(QString::fromStdString(file));
    const std::string path = info.absoluteFilePath().toStdString();
    // Each failure records the absolute path with its cause and logs a fixed tag; the current
    // document is untouched at that point.
    auto fail = [&](const std::string& why, const char* logged) {
        mFailure = path + ": " + why;
        mLog::log(logged, "pluginController.loadPlugin");
        return LoadResult::Failed;
    };
    QFile in(info.absoluteFilePath());
    // A folder is refused before opening, with the system's text for EISDIR as the cause.
    if (info.isDir()) return fail(std::system_category().message(EISDIR), "tis is null");
    if (!in.open(QIODevice::ReadOnly)) return fail(in.errorString().toStdString(), "tis is null");
    // Read straight into the string the reader takes (a plug-in's code may
    // be a hundred megabytes: it is not copied on its way).
    std::string bytes(size_t(std::max<qint64>(0, in.size())), '\0');
    const qint64 got = bytes.empty() ? 0 : in.read(bytes.data(), qint64(bytes.size()));
    if (got < 0) return fail(in.errorString().toStdString(), "tis is null");
    bytes.resize(size_t(got));
    // A file that grew since its size was read is read to its end.
    const QByteArray rest = in.readAll();
    if (in.error() != QFileDevice::NoError) return fail(in.errorString().toStdString(), "tis is null");
    bytes.append(rest.constData(), size_t(rest.size()));
    plugin read;
    const bool readable = read.fromXMLString(bytes);
    // Swapping with an empty string frees the file's bytes before the window is filled, so they
    // are not held beside the parsed code while it shows.
    std::string().swap(bytes);
    if (!readable) return fail(read.readFailure(), "Unable to loadPlugin");
    // A Description the window could not keep responsive is refused here,
    // before anything of the current document changes.
    if (std::string why = DescriptionBox::refusalOf(read.description); !why.empty()) {
        mRefusedForContent = true;
        return fail(why, "Unable to loadPlugin");
    }
    // Shown in full or not at all: a document the window cannot show leaves
    // the previous one in place, bound to its file, with its dirty flag.
    std::optional<plugin> previous = std::move(activePlugin);
    const std::string previousFile = pluginFolderItem;
    const bool previousDirty = isDirty();
    activePlugin = std::move(read);
    pluginFolderItem = path;
    try {
        // showPlugin fills the window from activePlugin, so the new document and its path are put
        // in place first and put back on failure.
        showPlugin();
    } catch (const std::exception& e) {
        mLog::log(std::string("Unable to show the plugin: ") + e.what(), "pluginController.loadPlugin");
        mFailure = path + ": " + e.what();
        activePlugin = std::move(previous);
        pluginFolderItem = previousFile;
        // Shows the previous document again, since the failed call may already have filled some
        // fields.
        showPlugin();
        setIsDirty(previousDirty);
        return LoadResult::Failed;
    }
    // Cleared only after a full show, when the window matches the file.
    setIsDirty(false);
    return LoadResult::Opened;
}

std::string pluginController::proposedFileName() const {
    std::string name = activePlugin ? activePlugin->pluginName : std::string();
    if (name.empty()) name = "Untitled";
    // Characters a file name cannot hold are replaced: a pluginName "a/b" proposes "a_b.csp", an
    // empty one "Untitled.csp". The ".csp" fallback serves while filetypePlugin::init has not run.
    for (char& c : name)
        if (c == '/' || c == '\0') c = '_';
    const auto type = filetypePlugin::castorelPlugin();
    return name + (type ? type->extensions : std::string(".csp"));
}

bool pluginController::savePlugin() { return storePlugin() == SaveResult::Saved; }

pluginController::SaveResult pluginController::storePlugin() {
    mFailure.clear();
    mRefusedForContent = false;
    try {
        // Takes the window's current fields into activePlugin first, so the check and the XML
        // below see what the user typed.
        getPlugin();
        // A Description past the window's limits would make a file the
        // program refuses to open: nothing is written.
        if (activePlugin) {
            if (std::string why = DescriptionBox::refusalOf(activePlugin->description); !why.empty()) {
                mFailure = causeIn(pluginFolderItem, why);
                mRefusedForContent = true;
                mLog::log("Unable to save: " + why, "pluginController.savePlugin");
                return SaveResult::Failed;
            }
        }
        if (pluginFolderItem.empty()) {
            FileDialogOptions options;
            options.filter = filetypePlugin::castorelPlugin();
            options.proposedName = proposedFileName();
            options.defaultSuffix = "csp";
            options.startFolder = dialogStartFolder();
            const std::string chosen = dialogs().saveFileDialog(options);
            if (chosen.empty()) return SaveResult::Cancelled;
            // Kept as an absolute path, the form readPluginFile stores too.
            pluginFolderItem = QFileInfo(QString::fromStdString(chosen)).absoluteFilePath().toStdString();
        }
        const std::string text = activePlugin->toXMLString();
        // The empty text is toXMLString's failure signal.
        if (text.empty()) {
            mFailure = pluginFolderItem + ": the plug-in could not be written as XML";
            return SaveResult::Failed;
        }

        // Written beside the file and renamed over it, so a failed write never
        // destroys the old file.
        SaveFileError error;
        if (!saveFileReplacing(pluginFolderItem, text, &error)) {
            mFailure = pluginFolderItem + ": " + error.text;
            mLog::log("IOexception, code: " + std::to_string(error.code) + " " + mFailure,
                      "pluginController.savePlugin");
            return SaveResult::Failed;
        }
        setIsDirty(false);
        return SaveResult::Saved;
    } catch (const std::exception& e) {
        mFailure = causeIn(pluginFolderItem, e.what());
        mLog::log(std::string("Unable to save: ") + e.what(), "pluginController.savePlugin");
    } catch (...) {
        mFailure = causeIn(pluginFolderItem, "an unknown error");
        mLog::log("Unable to save", "pluginController.savePlugin");
    }
    return SaveResult::Failed;
}

bool pluginController::saveAsPlugin() { return storePluginAs() == SaveResult::Saved; }

pluginController::SaveResult pluginController::storePluginAs() {
    const std::string previous = pluginFolderItem;
    // An empty path makes storePlugin ask for a file; the old path is kept to put back.
    pluginFolderItem.clear();
    const SaveResult result = storePlugin();
    // Cancelled or not written: the document stays with the file it had.
    if (result != SaveResult::Saved) pluginFolderItem = previous;
    return result;
}

void pluginController::savePluginOrTell() {
    if (storePlugin() == SaveResult::Failed)
        dialogs().messageBox(saveFailureMessage("Unable to save plugin"));
}

void pluginController::saveAsPluginOrTell() {
    if (storePluginAs() == SaveResult::Failed)
        dialogs().messageBox(saveFailureMessage("Unable to save plugin"));
}

void pluginController::getPlugin() {
    wVovivoZeveviz* w = window();
    // Without a window there is nothing to collect; the document stays.
    if (!w) return;
    // A fresh plugin replaces the whole document, so nothing of the previous one outlives a
    // collect.
    plugin collected;
    collected.code = w->codeText();
    collected.menuName = w->tfMenuName()->text().toStdString();
    collected.neededAPI = w->numberFieldValue(w->tfNeededAPI());
    collected.pluginName = w->tfPluginName()->text().toStdString();
    collected.pluginVersion = w->numberFieldValue(w->tfPluginVersion());
    collected.description = w->descriptionText();
    activePlugin = collected;
}

void pluginController::showPlugin() {
    wVovivoZeveviz* w = window();
    if (!activePlugin || !w) return;
    const plugin& p = *activePlugin;
    w->setCodeText(p.code);
    w->tfMenuName()->setText(QString::fromStdString(p.menuName));
    w->tfNeededAPI()->setText(QString::number(static_cast<qlonglong>(p.neededAPI)));
    w->tfPluginName()->setText(QString::fromStdString(p.pluginName));
    w->tfPluginVersion()->setText(QString::number(static_cast<qlonglong>(p.pluginVersion)));
    w->setDescriptionText(p.description);
}

std::string pluginController::getPluginFolder() {
    const std::string data = applicationDataFolder();
    if (data.empty()) {
        mLog::log("Unable to find the application-data folder", "pluginController.getPluginFolder");
        return {};
    }
    // mkpath also creates missing parent folders; the isDir check makes sure a folder stands at
    // the path before it is handed out.
    const QString folder = QString::fromStdString(data) + "/Castorel/Castorel_Plugins";
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
        mLog::log("Unable to create the plugin folder " + folder.toStdString(), "pluginController.getPluginFolder");
        return {};
    }
    return folder.toStdString();
}

std::string pluginController::dialogStartFolder() {
    const std::string folder = getPluginFolder();
    // Any failure to find or make the plug-in folder falls back to the home folder.
    return folder.empty() ? QDir::homePath().toStdString() : folder;
}
