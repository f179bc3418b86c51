#pragma once

// What the programs run under an X server share: the check that they do,
// the main window made active before a test begins, and a click as a
// person makes it.

#include "app/AppFixture.h"
#include "support/TestSupport.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPoint>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

namespace underx {

// Fails the test unless it runs on an X server, with Qt's xcb platform.
inline void assertOnX() {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"))
        << "this program runs on an X server: tests/underx/run-under-x PROGRAM";
}

// Raises `window` and makes it the active one, waiting up to `wait` ms for
// the window system to show it so.
inline void makeActive(QWidget* window, int wait) {
    window->raise();
    window->activateWindow();
    ASSERT_TRUE(testsupport::runEventsUntil(
        [&] { return window->windowHandle() && window->windowHandle()->isExposed() && window->isActiveWindow(); },
        wait))
        << "the main window did not become active";
}

// A click as a person makes it: the pointer goes there, then the left
// button goes down and up. `at` is in `widget`'s coordinates.
inline void click(QWidget* widget, QPoint at) {
    QWindow* handle = widget->window()->windowHandle();
    const QPoint inWindow = widget->mapTo(widget->window(), at);
    QCursor::setPos(widget->mapToGlobal(at));
    QTest::mouseMove(handle, inWindow);
    QTest::mouseClick(handle, Qt::LeftButton, {}, inWindow);
}

// The program's fixture, on an X server.
class AppTestOnX : public apptest::AppTest {
public:
    void SetUp() override {
        AppTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        assertOnX();
    }
};

} // namespace underx
