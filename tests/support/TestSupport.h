#pragma once

// Helpers shared by the test suites.

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>
#include <string>

namespace testsupport {

// Runs the event loop until `done` is true or `timeoutMs` has passed; returns
// whether `done` became true.
inline bool runEventsUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}

// Runs the event loop for about `ms` milliseconds.
inline void runEventsFor(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

inline std::string fixturePath(const std::string& name) { return std::string(CPC_TEST_FIXTURES) + "/" + name; }

} // namespace testsupport
