/*
 * Keeps the helper-function catalogue in memory and drives the window that lists it. One instance,
 * made on first request, builds the window hidden, reads the catalogue from a settable source or
 * the built-in resource, and sorts it by name ignoring case. Each showing refills the list from
 * the array, filtered by the search text, and the detail panel shows the entry picked by name.
 * Edits set per-entry change flags that HasHelperFunctionsChanged folds into one controller flag,
 * and hiding the window saves through a file dialog only while that flag is set.
 */
#include "catalogue/helperController.h"

#include "catalogue/helperFunctionCatalogue.h"
#include "catalogue/wHelperFunctions.h"
#include "platform/CaseFold.h"
#include "platform/Dialogs.h"
#include "platform/SaveFile.h"
#include "services/FileTypesTxt.h"
#include "services/ListboxExtensions.h"
#include "services/ResourceTexts.h"
#include "services/WebAddresses.h"
#include "services/mLog.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTableWidget>
#include <QTextEdit>

#include <algorithm>
#include <exception>

namespace {

// The one instance: instance() creates it on demand, and discardInstance() deletes it and resets
// this to null so the next instance() call builds a fresh controller and window.
helperController* theInstance = nullptr;

// Empty until set; while empty, showWindow takes its top edge from the primary screen's available
// area instead.
std::function<QRect()>& mainWindowContentGeometry() {
    static std::function<QRect()> provider;
    return provider;
}

// Empty until set; while empty, loadHelperFunctions reads the catalogue built into the program.
std::function<std::string()>& catalogueSource() {
    static std::function<std::string()> source;
    return source;
}

// The byte length is passed explicitly, so the text is not cut short at an embedded NUL.
QString toQt(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
std::string toStd(const QString& s) { return s.toUtf8().toStdString(); }

} // namespace

const std::string helperController::newFunctionName = "New Helper Function";

std::string helperController::importedDescription() {
    return std::string("To learn more about this function, please look at the documentation for CastorelScript at ") +
           WebAddresses::castorelScriptDocumentation;
}

helperController& helperController::instance() {
    if (!theInstance) {
        // Stored before init: the window's opening handlers ask for it.
        theInstance = new helperController();
        theInstance->init();
    }
    return *theInstance;
}

void helperController::discardInstance() {
    delete theInstance;
    theInstance = nullptr;
}

void helperController::setMainWindowContentGeometry(std::function<QRect()> provider) {
    mainWindowContentGeometry() = std::move(provider);
}

void helperController::setCatalogueSource(std::function<std::string()> source) {
    catalogueSource() = std::move(source);
}

helperController::helperController() = default;

helperController::~helperController() { delete win.data(); }

// Loading and sorting here leave helperFunctionArr ordered before the first fill of the list; with
// updateable false the description box cannot be edited.
void helperController::init() {
    updateable = false;
    auto* window = new wHelperFunctions();  // built hidden; it is shown only by showWindow
    win = window;
    win->hide();
    win->taDescription()->setReadOnly(!updateable);
    loadHelperFunctions();
    sortHelperFunctionArr();
}

void helperController::showWindow() {
    if (!win) return;
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect screenArea = screen ? screen->geometry() : QRect();
    // Puts the window against the right edge of the primary screen: a screen at x 0 and 1920 wide
    // with a 400-pixel window gives left 1520. Without a screen the rectangle is empty, so left
    // becomes minus the window's width.
    const int left = screenArea.x() + screenArea.width() - win->width();
    int top = screen ? screen->availableGeometry().top() : 0;
    if (mainWindowContentGeometry()) top = mainWindowContentGeometry()().top();
    win->setGeometry(left, top, win->width(), win->height());
    fillListboxWithHelperFunctions();
    // Showing a hidden window brings it to the front; a shown one is raised.
    if (win->isVisible())
        win->raise();
    else
        win->show();
}

// Saving is tried even without a window; saveHelperFunctions returns at once unless something
// changed.
void helperController::hideWindow() {
    if (win) win->hide();
    saveHelperFunctions();
}

void helperController::loadHelperFunctions() {
    const std::string text =
        catalogueSource() ? catalogueSource()() : _x_CastorelPluginHelperFunctions::CastorelPluginHelperFunctions();
    // An empty text empties the catalogue, whereas a text that fails to parse leaves it as it was.
    if (text.empty()) {
        helperFunctionArr.clear();
        return;
    }
    try {
        helperFunctionArr = helperFunctionCatalogue::readEntries(text);
    } catch (const std::exception& e) {
        // A damaged resource must not stop the program, and is taken whole
        // or not at all: the catalogue stays as it was (empty at start-up).
        mLog::log(std::string("Unable to read the helper-function catalogue: ") + e.what(),
                  "helperController.loadHelperFunctions");
    }
}

void helperController::sortHelperFunctionArr() {
    // Stable, so names equal apart from case, such as "abs" and "ABS", keep the order they had.
    std::stable_sort(helperFunctionArr.begin(), helperFunctionArr.end(),
                     [](const helperFunction& a, const helperFunction& b) {
                         return compareIgnoringCase(std::string_view(a.functionName()),
                                                    std::string_view(b.functionName())) < 0;
                     });
}

void helperController::fillListboxWithHelperFunctions() {
    if (!win) return;
    QTableWidget& list = *win->lbFunctions();
    const std::string searchText = toStd(win->tfSearch()->text());
    // The selected name is read before the rows are cleared and reselected after refilling;
    // meanwhile the detail panel is blanked. An empty search text lists every entry.
    const QString remembered = win->selectedFunctionName();
    list.setRowCount(0);
    showHelperFunction("");
    for (const helperFunction& entry : helperFunctionArr) {
        if (!searchText.empty() && !entry.textContains(searchText)) continue;
        const int row = list.rowCount();
        list.insertRow(row);
        list.setItem(row, 0, new QTableWidgetItem(toQt(entry.functionName())));
    }
    if (!remembered.isEmpty()) ListboxExtensions::setTextActive(list, remembered, 0);
}

// Returns the first match in array order as a pointer into helperFunctionArr; adding, erasing or
// sorting entries moves them, so the pointer must not be kept across such calls.
helperFunction* helperController::getHelperFunctionFromName(const std::string& name) {
    for (helperFunction& entry : helperFunctionArr)
        if (equalsIgnoringCase(std::string_view(entry.functionName()), std::string_view(name))) return &entry;
    return nullptr;
}

bool helperController::isHelperFunctionNameUnique(const std::string& name) const {
    return std::none_of(helperFunctionArr.begin(), helperFunctionArr.end(), [&](const helperFunction& entry) {
        return equalsIgnoringCase(std::string_view(entry.functionName()), std::string_view(name));
    });
}

void helperController::showHelperFunction(const std::string& name) {
    if (!win) return;
    // An empty name shows this blank entry with required API 0; a name with no match leaves the
    // panel as it was.
    helperFunction blank;
    blank.requiredeAPI = 0;
    const helperFunction* entry = name.empty() ? &blank : getHelperFunctionFromName(name);
    if (!entry) return;
    win->taDescription()->setPlainText(toQt(entry->description));
    win->stRequiredAPIVersion()->setText("Required API: " + QString::number(entry->requiredeAPI));
    win->stBuildInLabel()->setVisible(entry->castorelScriptBuildIn);
}

void helperController::renameFunction(const std::string& oldName, const std::string& newName) {
    const char* place = "helperController.renameFunction";
    if (oldName.empty()) {
        mLog::log("len(oldName) = 0", place);
        return;
    }
    if (newName.empty()) {
        mLog::log("len(newName) = 0", place);
        return;
    }
    helperFunction* entry = getHelperFunctionFromName(oldName);
    if (!entry) {
        mLog::log("Unable to find helperFunction named(" + oldName + ")", place);
        return;
    }
    // Only the entry's own flag is set, which HasHelperFunctionsChanged later picks up; the array
    // order and the listed rows stay as they were until the next sort and fill.
    entry->setFunctionName(newName);
    entry->hasChanged = true;
}

void helperController::setHelperFunctionActive(const std::string& name) {
    if (win) ListboxExtensions::setTextActive(*win->lbFunctions(), toQt(name), 0);
}

std::string helperController::newHelperFunction() {
    // An existing entry named newFunctionName, in any case, is selected instead of adding another,
    // and the user is told. The result is always an empty string.
    if (isHelperFunctionNameUnique(newFunctionName)) {
        helperFunctionArr.emplace_back();
        sortHelperFunctionArr();
        fillListboxWithHelperFunctions();
        setHelperFunctionActive(newFunctionName);
    } else {
        setHelperFunctionActive(newFunctionName);
        dialogs().messageBox("Already a new helper function available");
    }
    return "";
}

// Only the first case-insensitive match is removed; the list is refilled even when nothing
// matched.
void helperController::removeHelperFunction(const std::string& name) {
    auto it = std::find_if(helperFunctionArr.begin(), helperFunctionArr.end(), [&](const helperFunction& entry) {
        return equalsIgnoringCase(std::string_view(entry.functionName()), std::string_view(name));
    });
    if (it != helperFunctionArr.end()) helperFunctionArr.erase(it);
    fillListboxWithHelperFunctions();
}

// Each non-empty short name is followed by one space, the last included: short names "abs" and
// "len" give "abs len ".
std::string helperController::getFunctionNameShorts() {
    std::string shorts;
    for (const helperFunction& entry : helperFunctionArr)
        if (!entry.functionNameShort.empty()) shorts += entry.functionNameShort + " ";
    return shorts;
}

// The controller flag is sticky: once any entry was seen changed it stays true, even if that entry
// is later removed, until setHasHelperFunctionsChanged(false).
bool helperController::HasHelperFunctionsChanged() {
    if (mHasHelperFunctionsChanged) return true;
    for (const helperFunction& entry : helperFunctionArr)
        if (entry.hasChanged) {
            mHasHelperFunctionsChanged = true;
            return true;
        }
    return false;
}

// Clearing also resets every entry's flag, so the next check starts clean; setting true touches
// only the controller flag.
void helperController::setHasHelperFunctionsChanged(bool changed) {
    if (!changed)
        for (helperFunction& entry : helperFunctionArr) entry.hasChanged = false;
    mHasHelperFunctionsChanged = changed;
}

void helperController::saveHelperFunctions() {
    if (!HasHelperFunctionsChanged()) return;
    // An empty catalogue is never written, even when marked changed.
    if (helperFunctionArr.empty()) return;
    const std::string xml = helperFunctionCatalogue::writeEntries(helperFunctionArr);

    FileTypesTxt::init();
    // FileTypesTxt::init runs just before the text file type is taken for the dialog.
    const std::string path = dialogs().saveFileDialog(*FileTypesTxt::Text(), "CastorelPluginHelperFunctions.txt");
    if (path.empty()) return;  // cancelled: the next hide asks again

    // Written beside the file and renamed over it, as plug-ins are: a failed
    // write keeps the old file and the change flag, so the next hide tries
    // again.
    SaveFileError error;
    if (!saveFileReplacing(path, xml, &error)) {
        const std::string failure = path + ": " + error.text;
        mLog::log("IOexception, code: " + std::to_string(error.code) + " " + failure,
                  "helperController.saveHelperFunctions");
        dialogs().messageBox("Unable to save the helper functions\n\n" + failure);
        return;
    }
    // Flags are cleared only after the file was written, so a cancelled dialog or failed write
    // leaves them set.
    setHasHelperFunctionsChanged(false);
}

void helperController::importBuildInFunctionsFromFile() {
    // Nothing happens when the dialog is cancelled or the chosen path no longer exists.
    const std::string path = dialogs().openFileDialog(nullptr);
    if (path.empty() || !QFileInfo::exists(toQt(path))) return;
    QFile file(toQt(path));
    if (!file.open(QIODevice::ReadOnly)) {
        mLog::log("Unable to read " + path + ": " + toStd(file.errorString()),
                  "helperController.importBuildInFunctionsFromFile");
        return;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        mLog::log("Unable to read " + path + ": " + toStd(file.errorString()),
                  "helperController.importBuildInFunctionsFromFile");
        return;
    }

    // UTF-8 text, one full function name per line; a line ends at LF, and one
    // CR before it is part of the line ending. Empty lines count as names.
    const std::string text = toStd(QString::fromUtf8(bytes));
    std::vector<std::string> lines;
    size_t start = 0;
    // Traced: "a\r\nb" gives "a" and "b"; "a\n\nb" gives "a", "" and "b"; a final LF adds no empty
    // line, since the loop stops once start reaches the text's end.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // The next start is taken before end is replaced, so a last line without LF moves start to
        // the text's end.
        const size_t next = end == std::string::npos ? text.size() : end + 1;
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = next;
    }

    for (const std::string& line : lines) {
        helperFunction entry;
        entry.setFunctionName(line);
        // Every imported name is marked built-in and given the shared imported description, with
        // no check for names already present.
        entry.castorelScriptBuildIn = true;
        entry.description = importedDescription();
        helperFunctionArr.push_back(std::move(entry));
    }
    sortHelperFunctionArr();
    fillListboxWithHelperFunctions();
    // After importing, the selection goes to newFunctionName, not to any imported entry.
    setHelperFunctionActive(newFunctionName);
}
