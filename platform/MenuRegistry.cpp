/*
 * Keeps three tables made on first use: items by name, held by QPointer so that a destroyed item
 * reads as null; handler bindings by owner, dropped when the owner is destroyed; and the items
 * found enabled when an enabling pass began. runMenuEnablingPass fills that last table, and
 * endMenuEnablingPass enables those items again and empties it, so the two are called in that
 * order around a menu showing.
 */
#include "platform/MenuRegistry.h"

#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <set>

namespace {

struct Binding {
    std::map<std::string, MenuItemHandler> handlers;
    std::function<void()> enablingPass;
};

std::map<std::string, QPointer<QAction>>& items() {
    static std::map<std::string, QPointer<QAction>> table;
    return table;
}

std::map<QObject*, Binding>& bindings() {
    static std::map<QObject*, Binding> table;
    return table;
}

// Items that were enabled when the current pass began.
std::map<std::string, QPointer<QAction>>& enabledBeforePass() {
    static std::map<std::string, QPointer<QAction>> table;
    return table;
}

} // namespace

void registerMenuItem(const std::string& name, QAction* item) {
    if (item)
        items()[name] = item;
    else
        items().erase(name);
}

QAction* findMenuItem(const std::string& name) {
    auto it = items().find(name);
    return it == items().end() ? nullptr : it->second.data();
}

void clearMenuItems() {
    items().clear();
    enabledBeforePass().clear();
}

void bindMenuHandlers(QObject* owner, std::map<std::string, MenuItemHandler> handlers,
                      std::function<void()> enablingPass) {
    if (!owner) return;
    const bool known = bindings().count(owner) != 0;
    bindings()[owner] = Binding{std::move(handlers), std::move(enablingPass)};
    // Connected only on the owner's first binding, so binding again adds no second erase.
    if (!known) QObject::connect(owner, &QObject::destroyed, [owner] { bindings().erase(owner); });
}

int runBoundMenuHandler(QObject* owner, const std::string& name) {
    auto it = bindings().find(owner);
    if (it == bindings().end()) return -1;
    auto h = it->second.handlers.find(name);
    if (h == it->second.handlers.end() || !h->second) return -1;
    const MenuItemHandler handler = h->second; // the handler may unbind its owner
    return handler() ? 1 : 0;
}

void runMenuEnablingPass(const std::function<void()>& pass) {
    // A pass that was never ended (the menu bar's) leaves nothing for this one.
    enabledBeforePass().clear();
    // Taken before the pass runs, so endMenuEnablingPass can enable again whatever the pass then
    // disables.
    for (const auto& [name, item] : items())
        if (item && item->isEnabled()) enabledBeforePass()[name] = item;
    if (pass) {
        pass();
        return;
    }
    // Walks up from the focus widget through its parents: the first owner bound with a non-empty
    // enabling pass runs it, and when there is no such owner, nothing runs.
    for (QObject* o = QApplication::focusWidget(); o; o = o->parent()) {
        auto it = bindings().find(o);
        if (it == bindings().end() || !it->second.enablingPass) continue;
        // Copied because the pass may bind again or unbind, which would leave the entry it came
        // from invalid.
        const std::function<void()> bound = it->second.enablingPass;
        bound();
        return;
    }
}

void endMenuEnablingPass() {
    for (auto& [name, item] : enabledBeforePass())
        if (item) item->setEnabled(true);
    enabledBeforePass().clear();
}
