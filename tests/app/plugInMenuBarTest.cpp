/*
 * Tests the shared menu bar singleton that plugInMenuBar::instance() returns. A table fixes each
 * menu's items, captions, separators and shortcuts, and its order is also the expected
 * top-to-bottom order. Other tests check that the main window's menus hold those same QAction
 * objects, and that triggering an item runs the handler bound on the focused widget or on its
 * nearest bound ancestor. Bindings go away with their widget, and thrown exceptions are logged.
 * Enabled states and bindings live on the singleton across tests, so a test that disables an item
 * enables it again.
 */
#include "AppFixture.h"
#include "LogCapture.h"

#include "app/plugInMenuBar.h"
#include "platform/MenuRegistry.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

#include <gtest/gtest.h>

using namespace apptest;

TEST(plugInMenuBar, MenusItemsCaptionsAndShortcuts) {
    struct Row {
        const char* menu;
        const char* name;
        const char* caption; // "-" for a separator
        const char* keys;    // QKeySequence portable text, "" for none
    };
    // Rows are in menu order and top-to-bottom order, because the loop builds the expected order
    // of each menu's entries from this sequence.
    const std::vector<Row> rows = {
        {"FileMenu", "FileNewPlugin", "New Plugin", "Ctrl+N"},
        {"FileMenu", "FileOpen", "Open...", "Ctrl+Shift+O"},
        {"FileMenu", "FileOpenPluginfolder", "Open Pluginfolder...", "Ctrl+O"},
        {"FileMenu", "FileClose", "Close", "Ctrl+W"},
        {"FileMenu", "UntitledSeparator0", "-", ""},
        {"FileMenu", "FileSave", "Save", "Ctrl+S"},
        {"FileMenu", "FileSaveAs", "Save As...", "Ctrl+Shift+S"},
        {"FileMenu", "UntitledSeparator", "-", ""},
        {"FileMenu", "FileQuit", "&Quit", "Ctrl+Q"},
        {"EditMenu", "EditUndo", "&Undo", "Ctrl+Z"},
        {"EditMenu", "EditRedo", "Redo", "Ctrl+Shift+Z"},
        {"EditMenu", "UntitledMenu1", "-", ""},
        {"EditMenu", "EditCut", "Cu&t", "Ctrl+X"},
        {"EditMenu", "EditCopy", "&Copy", "Ctrl+C"},
        {"EditMenu", "EditPaste", "&Paste", "Ctrl+V"},
        {"EditMenu", "EditClear", "&Delete", ""},
        {"EditMenu", "UntitledMenu0", "-", ""},
        {"EditMenu", "EditSelectAll", "Select &All", "Ctrl+A"},
        {"EditMenu", "EditFind", "Find...", "Ctrl+F"},
        {"InsertMenu", "InsertFunction", "Function", ""},
        {"InsertMenu", "InsertIfEndIf", "If / End If", ""},
        {"InsertMenu", "InsertForNext", "For / Next", ""},
        {"HelpMenu", "HelpFunctions", "Functions", ""},
        {"HelpMenu", "HelpHelp", "Help...", "Ctrl+?"},
    };
    plugInMenuBar& bar = plugInMenuBar::instance();
    std::map<std::string, std::vector<std::string>> order;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Appends to the expected order as each row is read, so the check against entries() near
        // the end needs no second table.
        order[r.menu].push_back(r.name);
        QAction* a = bar.item(r.name);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->objectName().toStdString(), r.name);
        // Separators are checked too: each row, including the "-" ones, must be a visible action
        // found by its name.
        EXPECT_TRUE(a->isVisible());
        if (std::string(r.caption) == "-") {
            EXPECT_TRUE(a->isSeparator());
        } else {
            EXPECT_FALSE(a->isSeparator());
            EXPECT_EQ(a->text().toStdString(), r.caption);
            // PortableText gives the same text on every platform (for example "Ctrl+N" even where
            // the native form shows a command key), so one table serves all platforms.
            EXPECT_EQ(a->shortcut().toString(QKeySequence::PortableText).toStdString(), r.keys);
        }
        // Compares two bools, so it checks both directions: FileQuit must carry QuitRole and every
        // other item must not.
        EXPECT_EQ(a->menuRole() == QAction::QuitRole, std::string(r.name) == "FileQuit");
    }
    // Redo answers Ctrl+Y as well.
    const QList<QKeySequence> redoKeys = bar.item("EditRedo")->shortcuts();
    // shortcut() checked above returned only the primary Ctrl+Shift+Z; the full list must also
    // hold Ctrl+Y.
    EXPECT_TRUE(redoKeys.contains(QKeySequence(Qt::CTRL | Qt::Key_Y)));
    EXPECT_TRUE(redoKeys.contains(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)));
    // Menus left to right, entries top to bottom.
    const std::vector<std::pair<std::string, std::string>> titles = {
        {"FileMenu", "&File"}, {"EditMenu", "&Edit"}, {"InsertMenu", "Insert"}, {"HelpMenu", "Help"}};
    // menuTitles() gives the title actions in bar order, and each title must have the given object
    // name and caption.
    ASSERT_EQ(bar.menuTitles().size(), titles.size());
    for (size_t i = 0; i < titles.size(); ++i) {
        EXPECT_EQ(bar.menuTitles()[i]->objectName().toStdString(), titles[i].first);
        EXPECT_EQ(bar.menuTitles()[i]->text().toStdString(), titles[i].second);
        std::vector<std::string> names;
        // Separators count as entries, so a separator in the wrong place shows up here as a wrong
        // order.
        for (QAction* a : bar.entries(titles[i].first)) names.push_back(a->objectName().toStdString());
        EXPECT_EQ(names, order[titles[i].first]);
    }
    // An unknown name yields nullptr rather than a new action.
    EXPECT_EQ(bar.item("NoSuchItem"), nullptr);
}

// Stored shortcuts use "Cmd+" and may have a lower-case key. Each becomes Ctrl plus an upper-case
// key, for example "Cmd+Shift+o" to "Ctrl+Shift+O", and an empty string stays empty.
TEST(plugInMenuBar, StoredShortcutsReadAsKeySequences) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Cmd+n", "Ctrl+N"}, {"Cmd+Shift+o", "Ctrl+Shift+O"}, {"Cmd+Q", "Ctrl+Q"},
        {"Cmd+?", "Ctrl+?"}, {"Cmd+Shift+z", "Ctrl+Shift+Z"}, {"", ""},
    };
    for (const auto& [stored, keys] : cases) EXPECT_EQ(menuShortcutToKeySequence(stored), keys) << stored;
}

TEST(plugInMenuBar, OneInstanceShownByTheMainWindow) {
    XdgFolders xdg;
    FakeDialogsScope dialogs;
    filetypePlugin::init();
    EXPECT_EQ(&plugInMenuBar::instance(), &plugInMenuBar::instance());
    wVovivoZeveviz& w = wVovivoZeveviz::instance();
    QMenuBar* shown = w.menuBar();
    std::vector<std::string> menus;
    for (QAction* title : shown->actions()) {
        menus.push_back(title->objectName().toStdString());
        ASSERT_NE(title->menu(), nullptr);
        // The entries are the shared actions themselves.
        const std::vector<QAction*> shared = plugInMenuBar::instance().entries(menus.back());
        // QList equality compares the pointers, so this holds only if the window's menu holds the
        // singleton's own actions in the same order.
        EXPECT_EQ(title->menu()->actions(), QList<QAction*>(shared.begin(), shared.end()));
    }
    EXPECT_EQ(menus, (std::vector<std::string>{"FileMenu", "EditMenu", "InsertMenu", "HelpMenu"}));
    // Looking an item up through the window returns the same pointer as the bar does.
    EXPECT_EQ(w.menuItem("EditClear"), plugInMenuBar::instance().item("EditClear"));
    EXPECT_EQ(w.menuItem("EditClear")->text(), "&Delete");
    // Leaves the shared controller clean for whatever test runs next.
    pluginController::instance().setIsDirty(false);
}

TEST(plugInMenuBar, ItemRunsTheHandlerBoundNearestToTheFocus) {
    plugInMenuBar& bar = plugInMenuBar::instance();
    QWidget window;
    auto* inner = new QWidget(&window);
    inner->setFocusPolicy(Qt::StrongFocus);
    window.show();
    window.activateWindow();
    // A widget can take keyboard focus only once its window is active, so the test waits for
    // activation before setting focus and waits again until focus has arrived.
    ASSERT_TRUE(testsupport::runEventsUntil([&] { return window.isActiveWindow(); }));
    inner->setFocus();
    ASSERT_TRUE(testsupport::runEventsUntil([&] { return inner->hasFocus(); }));

    std::vector<std::string> calls;
    // The window binds two items. The focused inner widget binds only EditCopy (below), so
    // EditCopy resolves to inner, and InsertFunction, which inner lacks, falls through to the
    // window.
    bar.bindHandlers(&window, {{"InsertFunction", [&] { calls.push_back("window"); return true; }},
                               {"EditCopy", [&] { calls.push_back("window copy"); return true; }}});
    {
        QObject control;
        control.setParent(inner);
        bar.bindHandlers(inner, {{"EditCopy", [&] { calls.push_back("control copy"); return true; }}});
        bar.item("EditCopy")->trigger();
        bar.item("InsertFunction")->trigger();
        // HelpHelp is bound neither on inner nor on the window, so dispatch reports false and
        // records no call.
        EXPECT_FALSE(bar.dispatch("HelpHelp"));
    }
    delete inner; // its binding goes with it
    bar.item("EditCopy")->trigger();
    // The trace has three calls: inner's copy while it existed, the window's InsertFunction via
    // fallback, then the window's copy once inner's binding was gone.
    EXPECT_EQ(calls, (std::vector<std::string>{"control copy", "window", "window copy"}));

    // A handler that throws is caught at the action; the next item still runs.
    bar.bindHandlers(&window, {{"InsertForNext", []() -> bool { throw std::runtime_error("boom"); }}});
    // The exception is caught inside the action's trigger. One log line in the form
    // "plugInMenuBar.<item>:Exception: <what()>" is its only trace.
    const auto lines = logLinesOf([&] { bar.item("InsertForNext")->trigger(); });
    EXPECT_EQ(lines, std::vector<std::string>{"plugInMenuBar.InsertForNext:Exception: boom"});
    bar.item("InsertFunction")->trigger();
    EXPECT_EQ(calls.back(), "window");
}

// findMenuItem returns the bar's own action for each of these names.
TEST(plugInMenuBar, ControlsFindItsItemsAndBindThroughTheMenuRegistry) {
    plugInMenuBar& bar = plugInMenuBar::instance();
    for (const char* name : {"EditCut", "EditCopy", "EditPaste", "EditClear", "EditSelectAll", "FileSave"})
        EXPECT_EQ(findMenuItem(name), bar.item(name)) << name;

    QWidget window;
    auto* control = new QWidget(&window);
    control->setFocusPolicy(Qt::StrongFocus);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(testsupport::runEventsUntil([&] { return window.isActiveWindow(); }));
    control->setFocus();
    ASSERT_TRUE(testsupport::runEventsUntil([&] { return control->hasFocus(); }));

    int copies = 0;
    // The third argument is the pass run when the Edit menu opens (see below). The trigger that
    // follows runs while EditCopy is still enabled, so the copy is counted once.
    bindMenuHandlers(control, {{"EditCopy", [&] { ++copies; return true; }}},
                     [&] { bar.item("EditCopy")->setEnabled(false); });
    bar.item("EditCopy")->trigger();
    EXPECT_EQ(copies, 1);

    // Opening the Edit menu runs the focused control's pass; the states stay
    // after the menu closes (the application keeps them current).
    QMenuBar* menuBar = bar.createMenuBar(&window);
    QMenu* edit = menuBar->findChild<QMenu*>("EditMenu");
    ASSERT_NE(edit, nullptr);
    // Emitting aboutToShow directly runs the focused control's pass without showing a popup, and
    // that pass disables EditCopy.
    Q_EMIT edit->aboutToShow();
    EXPECT_FALSE(bar.item("EditCopy")->isEnabled());
    Q_EMIT edit->aboutToHide();
    // Closing the menu does not restore the state the pass set.
    EXPECT_FALSE(bar.item("EditCopy")->isEnabled());
    // EditCopy lives on the singleton, so it is enabled again before the test ends.
    bar.item("EditCopy")->setEnabled(true);
    delete control;
    // The binding went with the deleted control, so running its handler reports -1.
    EXPECT_EQ(runBoundMenuHandler(control, "EditCopy"), -1);
}
