#pragma once

#include <QObject>

#include <functional>
#include <map>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

// The application's one menu bar: the menus File, Edit, Insert and Help as one
// set of named actions (objectName = the item's name), shared by every window
// that shows the bar. Items carry no behaviour of their own: windows (and the
// code editor) bind handlers to item names, and choosing an item runs the
// handler bound nearest to the keyboard focus.
class plugInMenuBar : public QObject {
    Q_OBJECT
public:
    // The one instance, built on the first call. Lives as long as the
    // application object.
    static plugInMenuBar& instance();
    ~plugInMenuBar() override;

    // The item (menu title, entry or separator) of that name; nullptr when
    // no item has it.
    QAction* item(const std::string& name) const;

    // The menu titles in bar order, each with its entries in menu order.
    const std::vector<QAction*>& menuTitles() const { return mTitles; }
    std::vector<QAction*> entries(const std::string& menuName) const;

    // A QMenuBar showing this bar's menus, owned by `parent`.
    QMenuBar* createMenuBar(QWidget* parent);

    // Binds handlers to item names for `owner` (a window or a control). A
    // handler returns True when it handled the command. The binding goes
    // away with the owner.
    using Handler = std::function<bool()>;
    void bindHandlers(QObject* owner, std::map<std::string, Handler> handlers);

    // Runs the handler of `name` bound to the focused widget or one of its
    // parents, else to the active window; False when none handled it.
    bool dispatch(const std::string& name);

    // Whether dispatch would find a handler for `name` now.
    bool hasHandler(const std::string& name) const;
    // Automatic enabling: every entry is enabled exactly when a handler for
    // it can be reached now (Quit, which the application handles, always).
    // Windows refine the states afterwards with their own rules.
    void enableBoundItems();

private:
    plugInMenuBar();
    void Untitled0();
    void Untitled1();
    void Untitled2();
    void Untitled3();
    QAction* addMenu(const char* name, const char* caption);
    QAction* addItem(QAction* menu, const char* name, const char* caption, const char* shortcut);

    std::vector<QAction*> mTitles;
    std::map<QAction*, std::vector<QAction*>> mEntries;
    // The owner whose handler of `name` dispatch would run; null when none.
    QObject* handlerOwner(const std::string& name) const;

    std::map<QObject*, std::map<std::string, Handler>> mHandlers;

    static plugInMenuBar* sInstance;
};

// "Cmd+Shift+o" → "Ctrl+Shift+O": a shortcut as stored in the menu tables, in
// the notation QKeySequence reads. Command is Control on Linux.
std::string menuShortcutToKeySequence(const std::string& stored);
