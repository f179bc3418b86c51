/*
 * Builds the menu model once, as titles and entries owned by the single instance, and turns it
 * into a separate QMenuBar for each window that asks. All those bars share the same QAction
 * objects, so an entry's enabled state shows alike in every window. Choosing an entry runs
 * dispatch, which walks from the focused widget up through its parents, then to the active window,
 * until an owner answers the name. Owners bind through bindHandlers and are dropped when
 * destroyed; every binding change refreshes the menus.
 */
#include "app/plugInMenuBar.h"

#include "app/HandlerGuard.h"
#include "platform/MenuRefresh.h"
#include "platform/MenuRegistry.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QString>

#include <cctype>
#include <memory>

plugInMenuBar* plugInMenuBar::sInstance = nullptr;

plugInMenuBar& plugInMenuBar::instance() {
    if (!sInstance) {
        // Stored only once fully built: a failure leaves nothing behind and
        // the next call builds the bar again.
        std::unique_ptr<plugInMenuBar> bar(new plugInMenuBar());
        sInstance = bar.release();
        // Goes with the application object, while the toolkit still stands.
        if (QCoreApplication::instance()) sInstance->setParent(QCoreApplication::instance());
    }
    return *sInstance;
}

plugInMenuBar::plugInMenuBar() {
    Untitled0();
    Untitled1();
    Untitled2();
    Untitled3();
}

plugInMenuBar::~plugInMenuBar() {
    // Clears the pointer only when this is the stored instance, so after the bar goes (with the
    // application object it is parented to) the next instance() call builds a new one instead of
    // handing out the destroyed one.
    if (sInstance == this) sInstance = nullptr;
}

// Splits on '+' and rebuilds: 'Cmd' becomes 'Ctrl', a one-character last part is upper-cased, and
// other parts pass unchanged. 'Cmd+Shift+o' gives the parts Cmd, Shift and o, hence
// 'Ctrl+Shift+O'; in 'Cmd++' the second '+' starts a part of its own, giving 'Ctrl++'. An empty
// text gives an empty text, which QKeySequence reads as no shortcut.
std::string menuShortcutToKeySequence(const std::string& stored) {
    if (stored.empty()) return {};
    std::string out;
    std::string part;
    auto flush = [&](bool last) {
        if (part == "Cmd")
            out += "Ctrl";
        else if (last && part.size() == 1)
            out += static_cast<char>(std::toupper(static_cast<unsigned char>(part[0])));
        else
            out += part;
        part.clear();
    };
    for (size_t i = 0; i < stored.size(); ++i) {
        // A "+" right after another "+" (or first) is the key itself.
        if (stored[i] == '+' && !part.empty()) {
            flush(false);
            out += '+';
        } else {
            part += stored[i];
        }
    }
    flush(true);
    return out;
}

QAction* plugInMenuBar::addMenu(const char* name, const char* caption) {
    auto* title = new QAction(QString::fromUtf8(caption), this);
    title->setObjectName(QString::fromUtf8(name));
    title->setVisible(true);
    mTitles.push_back(title);
    // Creates the title's empty entry list at once, so item() can call at() on every title without
    // throwing, even for a menu with no entries.
    mEntries[title];
    return title;
}

QAction* plugInMenuBar::addItem(QAction* menu, const char* name, const char* caption, const char* shortcut) {
    auto* action = new QAction(this);
    action->setObjectName(QString::fromUtf8(name));
    const std::string text = caption;
    // A caption of '-' makes a separator: no text, no shortcut, no triggered connection and no
    // registration, yet it is still listed and found under its name.
    if (text == "-") {
        action->setSeparator(true);
    } else {
        action->setText(QString::fromUtf8(caption));
        action->setShortcut(QKeySequence(QString::fromStdString(menuShortcutToKeySequence(shortcut))));
        // Menu shortcuts work in every window that shows the bar.
        action->setShortcutContext(Qt::ApplicationShortcut);
        const std::string itemName = name;
        connect(action, &QAction::triggered, this,
                [this, itemName] { runGuarded("plugInMenuBar." + itemName, [&] { dispatch(itemName); }); });
        // Controls find the item by name (enabling, contextual menus).
        registerMenuItem(itemName, action);
    }
    action->setVisible(true);
    mEntries[menu].push_back(action);
    return action;
}

void plugInMenuBar::Untitled0() {
    QAction* m = addMenu("FileMenu", "&File");
    addItem(m, "FileNewPlugin", "New Plugin", "Cmd+n");
    addItem(m, "FileOpen", "Open...", "Cmd+Shift+o");
    addItem(m, "FileOpenPluginfolder", "Open Pluginfolder...", "Cmd+o");
    addItem(m, "FileClose", "Close", "Cmd+w");
    addItem(m, "UntitledSeparator0", "-", "");
    addItem(m, "FileSave", "Save", "Cmd+s");
    addItem(m, "FileSaveAs", "Save As...", "Cmd+Shift+s");
    addItem(m, "UntitledSeparator", "-", "");
    addItem(m, "FileQuit", "&Quit", "Cmd+Q")->setMenuRole(QAction::QuitRole);
}

void plugInMenuBar::Untitled1() {
    QAction* m = addMenu("EditMenu", "&Edit");
    addItem(m, "EditUndo", "&Undo", "Cmd+Z");
    // Ctrl+Y as well, as programs on this desktop take it, in fields as in
    // the code.
    QAction* redo = addItem(m, "EditRedo", "Redo", "Cmd+Shift+z");
    // Keeps the sequence made from 'Cmd+Shift+z' as the first shortcut and adds Ctrl+Y as a second
    // one, both application-wide.
    redo->setShortcuts({redo->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    addItem(m, "UntitledMenu1", "-", "");
    addItem(m, "EditCut", "Cu&t", "Cmd+X");
    addItem(m, "EditCopy", "&Copy", "Cmd+C");
    addItem(m, "EditPaste", "&Paste", "Cmd+V");
    addItem(m, "EditClear", "&Delete", "");
    addItem(m, "UntitledMenu0", "-", "");
    addItem(m, "EditSelectAll", "Select &All", "Cmd+A");
    addItem(m, "EditFind", "Find...", "Cmd+F");
}

void plugInMenuBar::Untitled2() {
    QAction* m = addMenu("InsertMenu", "Insert");
    addItem(m, "InsertFunction", "Function", "");
    addItem(m, "InsertIfEndIf", "If / End If", "");
    addItem(m, "InsertForNext", "For / Next", "");
}

void plugInMenuBar::Untitled3() {
    QAction* m = addMenu("HelpMenu", "Help");
    addItem(m, "HelpFunctions", "Functions", "");
    addItem(m, "HelpHelp", "Help...", "Cmd+?");
}

// Searches in bar order, each title before its own entries, and returns the first match, so a name
// used twice finds only the earlier item.
QAction* plugInMenuBar::item(const std::string& name) const {
    const QString wanted = QString::fromStdString(name);
    for (QAction* title : mTitles) {
        if (title->objectName() == wanted) return title;
        for (QAction* entry : mEntries.at(title))
            if (entry->objectName() == wanted) return entry;
    }
    return nullptr;
}

std::vector<QAction*> plugInMenuBar::entries(const std::string& menuName) const {
    // A name that belongs to an entry rather than a title has no list in mEntries, so it gives an
    // empty vector, as an unknown name does.
    QAction* title = item(menuName);
    auto it = title ? mEntries.find(title) : mEntries.end();
    return it == mEntries.end() ? std::vector<QAction*>() : it->second;
}

QMenuBar* plugInMenuBar::createMenuBar(QWidget* parent) {
    // Each call makes a new bar and new QMenu objects but adds the shared actions; a title's
    // caption is copied now, so later changes to the title action do not reach this bar.
    auto* bar = new QMenuBar(parent);
    bar->setObjectName("plugInMenuBar");
    for (QAction* title : mTitles) {
        QMenu* menu = bar->addMenu(title->text());
        menu->setObjectName(title->objectName());
        menu->menuAction()->setObjectName(title->objectName());
        for (QAction* entry : mEntries[title]) menu->addAction(entry);
        // The focused control's enabling pass runs before the menu shows.
        connect(menu, &QMenu::aboutToShow, this, [] { runGuarded("plugInMenuBar.EnableMenuItems", [] { runMenuEnablingPass(); }); });
    }
    return bar;
}

void plugInMenuBar::bindHandlers(QObject* owner, std::map<std::string, Handler> handlers) {
    if (!owner) return;
    // Checked before operator[] below adds the owner, so the destroyed connection is made once per
    // owner, however often it binds again.
    const bool known = mHandlers.count(owner) != 0;
    auto& bound = mHandlers[owner];
    // Names bound earlier and not given now stay; a name given again replaces its handler.
    for (auto& [name, handler] : handlers) bound[name] = std::move(handler);
    if (!known)
        connect(owner, &QObject::destroyed, this, [this, owner] {
            mHandlers.erase(owner);
            RefreshMenus();
        });
    // Items with a handler now may be enabled.
    RefreshMenus();
}

QObject* plugInMenuBar::handlerOwner(const std::string& name) const {
    auto bound = [&](QObject* owner) {
        auto it = mHandlers.find(owner);
        if (it == mHandlers.end()) return false;
        auto h = it->second.find(name);
        return h != it->second.end() && bool(h->second);
    };
    // Same order as dispatch: focus widget, its parents, then the active window. Only owners bound
    // through bindHandlers count here, and an empty handler counts as unbound.
    for (QObject* o = QApplication::focusWidget(); o; o = o->parent())
        if (bound(o)) return o;
    if (QWidget* active = QApplication::activeWindow(); active && bound(active)) return active;
    return nullptr;
}

bool plugInMenuBar::dispatch(const std::string& name) {
    auto tryOwner = [&](QObject* owner) -> int {
        auto it = mHandlers.find(owner);
        // Controls below the application bind through the menu registry.
        if (it == mHandlers.end()) return runBoundMenuHandler(owner, name);
        auto h = it->second.find(name);
        if (h == it->second.end() || !h->second) return runBoundMenuHandler(owner, name);
        Handler handler = h->second; // the handler may rebind or destroy its owner
        return handler() ? 1 : 0;
    };
    for (QObject* o = QApplication::focusWidget(); o; o = o->parent()) {
        const int r = tryOwner(o);
        // A negative result means nothing handled the name there and the walk goes on to the
        // parent; 0 or 1 ends it, so a bound handler that returns false stops the search and
        // dispatch gives False.
        if (r >= 0) return r == 1;
    }
    if (QWidget* active = QApplication::activeWindow()) {
        const int r = tryOwner(active);
        if (r >= 0) return r == 1;
    }
    return false;
}

bool plugInMenuBar::hasHandler(const std::string& name) const { return handlerOwner(name) != nullptr; }

void plugInMenuBar::enableBoundItems() {
    for (QAction* title : mTitles)
        for (QAction* entry : mEntries[title]) {
            // Separators have no handler and the Quit entry keeps whatever state it has; titles
            // are not touched.
            if (entry->isSeparator() || entry->menuRole() == QAction::QuitRole) continue;
            entry->setEnabled(hasHandler(entry->objectName().toStdString()));
        }
}
