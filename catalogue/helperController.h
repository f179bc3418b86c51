#pragma once

#include "catalogue/helperFunction.h"

#include <QPointer>
#include <QRect>

#include <functional>
#include <string>
#include <vector>

class wHelperFunctions;

// The process-wide keeper of the helper-function catalogue: loads it from the
// application's resource, keeps it sorted by full name, answers look-ups,
// hands out the short names for autocompletion, and fills, shows and hides
// the catalogue window. Editing, import and export exist but stay off while
// `updateable` is False, which is how the program runs. Main thread only.
class helperController {
public:
    // The one controller. On the first call it is stored before it builds its
    // window and loads the catalogue, so calls made meanwhile (the window's
    // opening handlers) receive the same controller.
    static helperController& instance();

    // Destroys the controller and its window; the next instance() builds new
    // ones. For tests.
    static void discardInstance();

    // The main window's content area in screen coordinates, which showWindow
    // aligns the catalogue window's top with. The application installs it;
    // while none is installed the primary screen's available area is used.
    static void setMainWindowContentGeometry(std::function<QRect()> provider);

    // Where the catalogue text comes from: the application's resource file
    // unless replaced (tests). An empty function restores the resource.
    static void setCatalogueSource(std::function<std::string()> source);

    helperController(const helperController&) = delete;
    helperController& operator=(const helperController&) = delete;

    // The catalogue window; null once it was closed for good at quit.
    QPointer<wHelperFunctions> win;
    // Switches catalogue editing; init sets it False and nothing sets it True.
    bool updateable = false;

    // Places the window at the primary screen's right edge, level with the
    // main window's content top, refills its list and shows it.
    void showWindow();
    // Hides the window, then exports the catalogue when it changed. A failed
    // export keeps the old file and the change flag; it is logged with the
    // system's error number and shown with its cause.
    void hideWindow();
    // Replaces the list by the entries of the catalogue text, in document
    // order. An empty or missing text gives an empty catalogue; a text that
    // does not parse, or holds a reference that cannot be resolved, is
    // logged and leaves the list as it was.
    void loadHelperFunctions();
    // Gives the entry named oldName the full name newName (and the short name
    // derived from it) and marks it changed; logs and changes nothing when a
    // name is empty or no entry has oldName.
    void renameFunction(const std::string& oldName, const std::string& newName);
    // Adds an entry "New Helper Function" and selects it; when one exists,
    // selects it and says so in a message box. Returns "".
    std::string newHelperFunction();
    // Refills the window's list with the entries matching the search text
    // (all when it is empty), blanks the details and selects again the row
    // that was selected when it is still listed.
    void fillListboxWithHelperFunctions();
    // The first entry whose full name equals `name` ignoring letter case, or
    // null. The pointer is valid until the list changes.
    helperFunction* getHelperFunctionFromName(const std::string& name);
    // Shows an entry's description, required API version and built-in mark;
    // "" shows a blank entry; an unknown name leaves the details as they are.
    void showHelperFunction(const std::string& name);
    // Removes the first entry with that full name (if any) and refills.
    void removeHelperFunction(const std::string& name);
    // Every non-empty short name in list order, each followed by one blank.
    std::string getFunctionNameShorts();
    // Adds one built-in entry per line of a text file the user chooses.
    void importBuildInFunctionsFromFile();

    // Whether the catalogue changed since it was loaded or last exported.
    // Reading latches an entry's hasChanged mark; writing False clears every
    // entry's mark.
    bool HasHelperFunctionsChanged();
    void setHasHelperFunctionsChanged(bool changed);

    // The name of a fresh entry, and the description of imported ones.
    static const std::string newFunctionName;
    static std::string importedDescription();

private:
    helperController();
    ~helperController();

    void init();
    void saveHelperFunctions();
    bool isHelperFunctionNameUnique(const std::string& name) const;
    void sortHelperFunctionArr();
    void setHelperFunctionActive(const std::string& name);

    std::vector<helperFunction> helperFunctionArr;
    bool mHasHelperFunctionsChanged = false;
};
