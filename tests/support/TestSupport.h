#pragma once

// Helpers shared by the test suites.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QStringList>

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

// Registers one of the DejaVu fonts (fonts-dejavu-core) by its file path, so
// that text measured and drawn in tests does not depend on the system's font
// configuration, and returns its family name ("" when the file is missing).
inline std::string loadTestFont(const std::string& file = "DejaVuSansMono.ttf") {
    const int id =
        QFontDatabase::addApplicationFont(QString::fromStdString("/usr/share/fonts/truetype/dejavu/" + file));
    if (id < 0) return "";
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    return families.isEmpty() ? "" : families.first().toStdString();
}

inline std::string fixturePath(const std::string& name) { return std::string(CPC_TEST_FIXTURES) + "/" + name; }

} // namespace testsupport
