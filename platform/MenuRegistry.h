#pragma once

// The application's menu items by name, and the handlers that controls bind
// to those names. The application registers its items; a control looks an
// item up by name (to set its enabled state or to copy it into a contextual
// menu) and binds the handlers that answer the item's name while it has the
// focus. Tests register items of their own. Main thread only.

#include <functional>
#include <map>
#include <string>

class QAction;
class QObject;

// Registers the item under its name (replacing an item of that name);
// nullptr forgets the name. The registry does not own the item and forgets
// it when it is destroyed.
void registerMenuItem(const std::string& name, QAction* item);
// The item of that name; nullptr when none is registered.
QAction* findMenuItem(const std::string& name);
// Forgets every item (tests).
void clearMenuItems();

// A handler answers True when it handled the command.
using MenuItemHandler = std::function<bool()>;

// Binds handlers to item names for `owner`, with the owner's enabling pass
// (may be empty). The binding goes away with the owner; binding again
// replaces it.
void bindMenuHandlers(QObject* owner, std::map<std::string, MenuItemHandler> handlers,
                      std::function<void()> enablingPass);
// Runs the handler of `name` bound to `owner`: -1 when none is bound, else
// 1 or 0 by its answer.
int runBoundMenuHandler(QObject* owner, const std::string& name);

// The enabling pass before a menu shows: remembers which items are enabled,
// then runs `pass`, or when it is empty the pass bound to the widget with
// the keyboard focus or the nearest of its parents that has one.
void runMenuEnablingPass(const std::function<void()>& pass = {});
// After the menu closed: enables again the items that the pass disabled, so
// that their shortcuts reach the handlers (which refuse what does not
// apply).
void endMenuEnablingPass();
