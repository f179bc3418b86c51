#pragma once

// Helpers shared by the test suites.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QStringList>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

// Runs the event loop until `done` is true or `timeoutMs` has passed; returns
// whether `done` became true.
inline bool runEventsUntil(const std::function<bool()>& done, int timeoutMs = 60000) {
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
//
// The child is started with posix_spawn rather than QProcess: Qt starts its
// children with a vfork-style clone whose child runs in this process's memory
// through the sanitizer's interceptors, and ThreadSanitizer, which does not
// see that happen, then loses track of this process's later locking.
inline ChildResult runCurrentTestInChild(const std::vector<std::pair<std::string, std::string>>& environment = {}) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    auto set = [&env](const std::string& name, const std::string& value) {
        std::erase_if(env, [&](const std::string& e) { return e.compare(0, name.size() + 1, name + "=") == 0; });
        env.push_back(name + "=" + value);
    };
    set("CPC_TEST_CHILD", "1");
    for (const auto& [name, value] : environment) set(name, value);
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string filter =
        std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    std::vector<char*> argv{const_cast<char*>(exe.c_str()), const_cast<char*>(filter.c_str()), nullptr};
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    ChildResult result;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1); // standard output and error merged
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return result;
    }

    // Its output until it closes it, then its end, within two minutes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    auto msLeft = [&] {
        return int(std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                            deadline - std::chrono::steady_clock::now())
                                            .count()));
    };
    bool open = true;
    char buffer[4096];
    while (open && msLeft() > 0) {
        pollfd p{out[0], POLLIN, 0};
        const int ready = poll(&p, 1, std::min(msLeft(), 100));
        if (ready <= 0) continue;
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n > 0) result.output.append(buffer, size_t(n));
        else if (n == 0 || errno != EINTR) open = false;
    }
    close(out[0]);
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(pid, &status, WNOHANG)) == 0 && msLeft() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (ended != pid) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return result;
    }
    result.finished = true;
    result.crashed = WIFSIGNALED(status);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
