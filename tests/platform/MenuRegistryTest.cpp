/*
 * Exercises the menu registry in three parts. Items registered by name are found, and are dropped
 * once their QAction is destroyed or null is registered in their place. Handlers bound to a widget
 * run by name. An enabling pass runs for the focused widget's parent chain, and ending the pass
 * restores the items' enabled states.
 */
#include "platform/MenuRegistry.h"

#include "support/TestSupport.h"

#include <QAction>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

TEST(MenuRegistry, ItemsAreFoundByNameAndForgottenWhenTheyGo) {
    auto cut = std::make_unique<QAction>("Cut");
    QAction copy("Copy");
    registerMenuItem("EditCut", cut.get());
    registerMenuItem("EditCopy", &copy);
    EXPECT_EQ(findMenuItem("EditCut"), cut.get());
    EXPECT_EQ(findMenuItem("EditPaste"), nullptr);
    // Destroying the action alone clears its entry, with no explicit unregistering.
    cut.reset();
    EXPECT_EQ(findMenuItem("EditCut"), nullptr);
    registerMenuItem("EditCopy", nullptr);
    EXPECT_EQ(findMenuItem("EditCopy"), nullptr);
    // Empties the registry so later tests start without these names.
    clearMenuItems();
}

TEST(MenuRegistry, HandlersAnswerByNameAndThePassRunsForTheFocusedWidgetsChain) {
    QWidget window;
    auto* inner = new QWidget(&window);
    inner->setFocusPolicy(Qt::StrongFocus);
    window.show();
    window.activateWindow();
    // Focus needs an active window, so the test waits on the event loop before setting it.
    ASSERT_TRUE(testsupport::runEventsUntil([&] { return window.isActiveWindow(); }));
    inner->setFocus();
    ASSERT_TRUE(testsupport::runEventsUntil([&] { return inner->hasFocus(); }));

    std::vector<std::string> log;
    bindMenuHandlers(&window, {{"EditCut", [&] { log.push_back("cut"); return false; }}},
                     [&] { log.push_back("window pass"); });
    // Returns 0 when a bound handler ran, even though this handler returned false; it returns -1
    // for an unbound name or a widget with nothing bound.
    EXPECT_EQ(runBoundMenuHandler(&window, "EditCut"), 0);
    EXPECT_EQ(runBoundMenuHandler(&window, "EditCopy"), -1);
    EXPECT_EQ(runBoundMenuHandler(inner, "EditCut"), -1);
    // The focused widget has no pass: its parent's runs.
    runMenuEnablingPass();
    EXPECT_EQ(log, (std::vector<std::string>{"cut", "window pass"}));

    QAction item("Copy");
    registerMenuItem("EditCopy", &item);
    item.setEnabled(true);
    // During a pass the callback may switch items off; ending the pass turns back on those that
    // were enabled before it began.
    runMenuEnablingPass([&] { item.setEnabled(false); });
    EXPECT_FALSE(item.isEnabled());
    endMenuEnablingPass();
    EXPECT_TRUE(item.isEnabled());
    // An item that was off before the pass stays off.
    item.setEnabled(false);
    runMenuEnablingPass([] {});
    endMenuEnablingPass();
    EXPECT_FALSE(item.isEnabled());
    clearMenuItems();
}
