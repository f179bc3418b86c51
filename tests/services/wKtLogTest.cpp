/*
 * Tests the log window, which wKtLog::instance() hands out one at a time. freshWindow closes and
 * deletes any window an earlier test left, so the next instance() call builds a new one with an
 * empty table and useLog unset. log() only queues a row; a timer moves every queued row into the
 * table in one firing, so each test drives the event loop until rows appear. Setting useLog makes
 * a firing show the window, and Clear empties the table without touching the queue.
 */
#include "services/wKtLog.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QHeaderView>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>

using testsupport::runEventsUntil;

namespace {
// Closes the window the way its close box does; it goes away at once.
void closeWindow(wKtLog* w) {
    // The guarded pointer turns null once the widget is deleted, which shows whether closing
    // really destroyed the window.
    QPointer<wKtLog> old = w;
    w->close();
    // Without a running exec() loop, deferred deletions need a push.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(old.isNull());
}

// Starts each test on a fresh window.
wKtLog* freshWindow() {
    // A window left from an earlier test must go first, or instance() would return it with its old
    // rows and useLog setting.
    if (wKtLog* old = wKtLog::instance()) closeWindow(old);
    return wKtLog::instance();
}
} // namespace

TEST(wKtLog, OpensHiddenAtTheTopRightOfTheMainScreen) {
    wKtLog* w = freshWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), "Log");
    EXPECT_EQ(w->size(), QSize(444, 480));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The right edge meets the screen's right edge: on a screen 1920 wide, x is 1920 - 444 = 1476.
    EXPECT_EQ(w->x(), screen.width() - w->width());
    EXPECT_EQ(w->y(), screen.top() + 40);
    QTableWidget* lb = w->lbLog();
    ASSERT_EQ(lb->columnCount(), 3);
    EXPECT_EQ(lb->horizontalHeaderItem(0)->text(), "Time");
    EXPECT_EQ(lb->horizontalHeaderItem(1)->text(), "Sender");
    EXPECT_EQ(lb->horizontalHeaderItem(2)->text(), "Msg");
    EXPECT_EQ(w->btnClear()->text(), "Clear");
}

TEST(wKtLog, RowsAddedInOrderInOneFiringWhileHidden) {
    wKtLog* w = freshWindow();
    w->log("one", "A.a");
    w->log("<b>two</b>", "B.b");
    w->log("three", "C.c");
    // log() only queues, so the table stays empty until the event loop runs the timer.
    EXPECT_EQ(w->lbLog()->rowCount(), 0); // rows are made by the timer
    ASSERT_TRUE(runEventsUntil([&] { return w->lbLog()->rowCount() > 0; }));
    // All three rows arrive in the same firing, so the first count above zero is already 3.
    ASSERT_EQ(w->lbLog()->rowCount(), 3);
    const char* senders[] = {"A.a", "B.b", "C.c"};
    const char* texts[] = {"one", "<b>two</b>", "three"};
    for (int row = 0; row < 3; ++row) {
        EXPECT_FALSE(w->lbLog()->item(row, 0)->text().isEmpty());
        EXPECT_EQ(w->lbLog()->item(row, 1)->text(), senders[row]);
        // Message text lands in the cell exactly as given, tags and all.
        EXPECT_EQ(w->lbLog()->item(row, 2)->text(), texts[row]);
    }
    EXPECT_FALSE(w->isVisible());
}

TEST(wKtLog, UseLogShowsTheWindowAndClosingGivesAFreshOne) {
    wKtLog* w = freshWindow();
    w->useLog = true;
    w->log("shown", "S");
    ASSERT_TRUE(runEventsUntil([&] { return w->lbLog()->rowCount() == 1; }));
    // Only with useLog set does adding rows show the window.
    EXPECT_TRUE(w->isVisible());

    closeWindow(w);
    wKtLog* fresh = wKtLog::instance();
    fresh->log("new", "N");
    ASSERT_TRUE(runEventsUntil([&] { return fresh->lbLog()->rowCount() == 1; }));
    EXPECT_EQ(fresh->lbLog()->item(0, 2)->text(), "new");
    // The new window starts with useLog unset again, so it stays hidden.
    EXPECT_FALSE(fresh->isVisible());
}

TEST(wKtLog, ClearEmptiesTheListButKeepsQueuedRows) {
    wKtLog* w = freshWindow();
    w->log("old", "A");
    ASSERT_TRUE(runEventsUntil([&] { return w->lbLog()->rowCount() == 1; }));
    w->log("queued", "B");
    // Clear empties the table, but "queued" is still waiting and comes in with the next firing.
    w->btnClear()->click();
    EXPECT_EQ(w->lbLog()->rowCount(), 0);
    ASSERT_TRUE(runEventsUntil([&] { return w->lbLog()->rowCount() == 1; }));
    EXPECT_EQ(w->lbLog()->item(0, 2)->text(), "queued");
}
