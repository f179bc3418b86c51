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
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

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

// A person's steps, each taken once its condition holds. A timer takes
// them, so they go on while a menu runs an event loop of its own inside the
// call that showed it, and while a paste waits.
class Steps {
public:
    struct Step {
        const char* what;
        std::function<bool()> ready; // empty: at once
        std::function<bool()> take;  // false when it could not be taken
    };
    explicit Steps(std::vector<Step> steps) : mSteps(std::move(steps)) {
        mTimer.setInterval(10);
        QObject::connect(&mTimer, &QTimer::timeout, [this] {
            if (done()) return mTimer.stop();
            Step& step = mSteps[mNext];
            if (step.ready && !step.ready()) return;
            ++mNext;
            if (!step.take()) mFailed = step.what;
        });
        mTimer.start();
    }
    bool done() const { return mNext >= mSteps.size(); }
    // Where the steps stand, for a failure's message.
    std::string state() const {
        if (!mFailed.empty()) return "could not take: " + mFailed;
        return done() ? "all steps taken" : std::string("waiting to take: ") + mSteps[mNext].what;
    }

private:
    std::vector<Step> mSteps;
    std::size_t mNext = 0;
    std::string mFailed;
    QTimer mTimer;
};

} // namespace underx
