#include "services/mLog.h"

#include "platform/DebugLog.h"
#include "platform/Dialogs.h"
#include "platform/ExecutableFile.h"
#include "platform/Timer.h"
#include "services/ktLogListener.h"
#include "services/logItem.h"
#include "services/trdLogFileWriter.h"
#include "services/wKtLog.h"

#include <deque>
#include <exception>
#include <mutex>

namespace mLog {

std::atomic<bool> writeToLogFile{false};

namespace {

std::mutex queueLock;
std::deque<logItem> logItems; // guarded by queueLock
bool armed = false;           // guarded by queueLock: a delivery is pending

std::mutex folderNameLock;
std::string mwriteFolderName; // guarded by folderNameLock

// Runs one destination; a failure is reported on the debug log and does not
// keep the item from the other destinations or the items behind it.
Timer& timCallback();

template <typename F>
void deliverSafely(const char* destination, F&& deliver) {
    try {
        deliver();
    } catch (const std::exception& e) {
        systemDebugLog(std::string("mLog.timerCallback:") + destination + " failed: " + e.what());
    } catch (...) {
        systemDebugLog(std::string("mLog.timerCallback:") + destination + " failed");
    }
}

// Items delivered per firing at most, so that a thread that never stops
// logging cannot hold the main thread in the delivery loop.
constexpr int maxItemsPerFiring = 1000;

void timerCallback() {
    for (int delivered = 0;; ++delivered) {
        logItem item;
        {
            std::lock_guard<std::mutex> lock(queueLock);
            if (logItems.empty()) {
                armed = false;
                return;
            }
            if (delivered == maxItemsPerFiring) {
                // Still armed: the rest follows on the next firing.
                timCallback().setMode(Timer::Mode::Single);
                return;
            }
            item = std::move(logItems.front());
            logItems.pop_front();
        }
        deliverSafely("wKtLog", [&] {
            if (wKtLog* window = wKtLog::instance()) window->log(item.text, item.sender);
        });
        systemDebugLog(item.sender + ":" + item.text);
        // A snapshot, so listeners may register or leave while being called.
        const auto listeners = logListeners();
        for (const auto& listener : listeners) {
            deliverSafely("ktLogListener", [&] {
                if (listener) listener->logMessage(item.text, item.sender);
            });
        }
#ifndef NDEBUG
        if (item.showMessageBoxForDebug)
            deliverSafely("messageBox", [&] { dialogs().messageBox(item.sender + "\n\n" + item.text); });
#endif
    }
}

Timer& timCallback() {
    // Made on first use and kept for the process; never destroyed, so a late
    // log call during shutdown finds it.
    static Timer* timer = [] {
        auto* t = new Timer();
        t->setMode(Timer::Mode::Off);
        t->setPeriod(1);
        t->Action = timerCallback;
        return t;
    }();
    return *timer;
}

trdLogFileWriter& trdWriter() {
    static trdLogFileWriter writer;
    return writer;
}

} // namespace

void log(const std::string& text, const std::string& sender, bool showMessageBoxForDebug) {
    Timer& timer = timCallback();
    {
        std::lock_guard<std::mutex> lock(queueLock);
        logItems.emplace_back(text, sender, showMessageBoxForDebug);
        // Armed once per batch: arming again would restart the countdown and
        // could put delivery off for as long as logging goes on.
        if (!armed) {
            armed = true;
            timer.setMode(Timer::Mode::Single);
        }
    }
    if (writeToLogFile.load()) trdWriter().handOver(logItem(text, sender, false));
}

std::vector<std::shared_ptr<ktLogListener>>& logListeners() {
    static std::vector<std::shared_ptr<ktLogListener>> listeners;
    return listeners;
}

std::string writeFolderNameFor(const std::string& displayName) {
    // Linux shows a file's extension in its name: drop it.
    std::string name = displayName;
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    std::string result;
    for (char c : name) {
        if (c == '.') continue;
        result += c == ' ' ? '_' : c;
    }
    return result;
}

std::string writeFolderName() {
    std::lock_guard<std::mutex> lock(folderNameLock);
    // An empty name is asked for again at the next read.
    if (mwriteFolderName.empty()) mwriteFolderName = writeFolderNameFor(executableFileName());
    return mwriteFolderName;
}

} // namespace mLog
