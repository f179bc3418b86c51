#pragma once

// What the programs run under an X server share: the check that they do,
// and the main window made active before a test begins.

#include "app/AppFixture.h"
#include "support/TestSupport.h"

#include <QGuiApplication>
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
