#pragma once

// Helpers shared by the test suites.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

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

// Registers the font file at `path` and returns its family name ("" when the
// file is missing).
inline std::string loadFontFile(const std::string& path) {
    const int id = QFontDatabase::addApplicationFont(QString::fromStdString(path));
    if (id < 0) return "";
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    return families.isEmpty() ? "" : families.first().toStdString();
}

// Registers one of the DejaVu fonts (fonts-dejavu-core) by its file path, so
// that text measured and drawn in tests does not depend on the system's font
// configuration, and returns its family name ("" when the file is missing).
inline std::string loadTestFont(const std::string& file = "DejaVuSansMono.ttf") {
    return loadFontFile("/usr/share/fonts/truetype/dejavu/" + file);
}

// Whether this process runs a test as the child of runCurrentTestInChild.
inline bool inChildProcess() { return std::getenv("CPC_TEST_CHILD") != nullptr; }

// Whether this process was started without an application object.
inline bool startedWithoutApplication() { return std::getenv("CPC_TEST_WITHOUT_APPLICATION") != nullptr; }

struct ChildResult {
    bool finished = false; // ended within the time allowed
    bool crashed = false;  // ended by a signal
    int exitCode = -1;
    std::string output;    // standard output and error
};

// Runs the current test again in a new process of this test program, with
// the given variables added to its environment (and CPC_TEST_CHILD set).
// Call it only in the parent.
inline ChildResult runCurrentTestInChild(const std::vector<std::pair<std::string, std::string>>& environment = {}) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("CPC_TEST_CHILD", "1");
    for (const auto& [name, value] : environment) env.insert(QString::fromStdString(name), QString::fromStdString(value));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QString("--gtest_filter=%1.%2").arg(info->test_suite_name(), info->name())});
    ChildResult result;
    result.finished = child.waitForFinished(120000);
    result.output = child.readAll().toStdString();
    if (!result.finished) {
        child.kill();
        child.waitForFinished();
        return result;
    }
    result.crashed = child.exitStatus() == QProcess::CrashExit;
    result.exitCode = result.crashed ? -1 : child.exitCode();
    return result;
}

// Runs the current test again in a child process whose main() makes no
// application object, so that the test can act before one exists and make
// it itself. Returns the child's exit code (-1 when it did not end normally)
// and its output in `output`. Call it only in the parent.
inline int runCurrentTestWithoutApplication(std::string& output) {
    const ChildResult r = runCurrentTestInChild({{"CPC_TEST_WITHOUT_APPLICATION", "1"}});
    output = r.output;
    return r.finished && !r.crashed ? r.exitCode : -1;
}

inline std::string fixturePath(const std::string& name) { return std::string(CPC_TEST_FIXTURES) + "/" + name; }

} // namespace testsupport
