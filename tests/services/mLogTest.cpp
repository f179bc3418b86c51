/*
 * Tests mLog, which queues log items from any thread and later delivers them on the event loop in
 * one batch. Each batch goes to the debug log sink, to the registered ktLogListener objects and to
 * the wKtLog window, and to a log file under the data folder when writeToLogFile is on. Helpers
 * capture the debug sink, record listener calls, redirect the data folder and register listeners
 * for the length of a test. The tests pin down the order within one firing and the delivery of
 * items queued before the application exists. They also cover the isolation of a throwing
 * listener, progress under steady logging from another thread, and how the log folder name is
 * derived from the executable name.
 */
#include "services/mLog.h"

#include "FakeDialogs.h"
#include "platform/DebugLog.h"
#include "platform/ExecutableFile.h"
#include "services/KtMessage.h"
#include "services/KtMessageCenter.h"
#include "services/ktLogListener.h"
#include "services/logItem.h"
#include "services/wKtLog.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTableWidget>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using testsupport::runEventsUntil;

namespace {

// Collects debug log lines; the mutex is needed because the sink may be called from another thread
// while get() copies the list.
class DebugLogCapture {
public:
    DebugLogCapture() {
        setDebugLogSink([this](const std::string& l) {
            std::lock_guard<std::mutex> lock(m);
            lines.push_back(l);
        });
    }
    // Removing the sink on destruction stops later deliveries from reaching a capture that no
    // longer exists.
    ~DebugLogCapture() { setDebugLogSink(nullptr); }
    std::vector<std::string> get() {
        std::lock_guard<std::mutex> lock(m);
        return lines;
    }
    std::size_t size() { return get().size(); }

private:
    std::mutex m;
    std::vector<std::string> lines;
};

class RecordingListener : public ktLogListener {
public:
    std::function<void(const std::string&, const std::string&)> onMessage;
    std::vector<std::string> received;
    // Records "sender:text", the same form the debug log lines take, so both lists can be compared
    // with one expected vector.
    void logMessage(const std::string& text, const std::string& sender) override {
        received.push_back(sender + ":" + text);
        // onMessage lets a test react to an item during delivery, for example by logging again.
        if (onMessage) onMessage(text, sender);
    }
};

// Points the application-data folder at a temporary folder for its lifetime.
struct DataFolderScope {
    QTemporaryDir dir;
    DataFolderScope() { setenv("XDG_DATA_HOME", dir.path().toUtf8().constData(), 1); }
    ~DataFolderScope() { unsetenv("XDG_DATA_HOME"); }
    std::string path() const { return dir.path().toStdString(); }
};

std::vector<std::string> fileLines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    // getline drops line ends, and a last line without one is still read.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

struct ListenerScope {
    // The listener list is global, so the scope clears every listener on exit, including any added
    // directly.
    explicit ListenerScope(std::shared_ptr<ktLogListener> l) { mLog::logListeners().push_back(std::move(l)); }
    ~ListenerScope() { mLog::logListeners().clear(); }
};

} // namespace

TEST(mLog, BatchDeliveredInOrderToDebugLogAndListeners) {
    DebugLogCapture debugLog;
    auto listener = std::make_shared<RecordingListener>();
    ListenerScope scope(listener);
    mLog::log("Err(x)", "plugin.toXMLString");
    mLog::log("", "");
    mLog::log("third", "C");
    EXPECT_EQ(debugLog.size(), 0u); // nothing is delivered during log()
    // All three arrive in the same firing.
    ASSERT_TRUE(runEventsUntil([&] { return debugLog.size() >= 1; }));
    // An empty text and an empty sender still make an item, shown as ":".
    const std::vector<std::string> expected{"plugin.toXMLString:Err(x)", ":", "C:third"};
    EXPECT_EQ(debugLog.get(), expected);
    EXPECT_EQ(listener->received, expected);
}

// Start-up code may log (or post a message) before the application object is
// made; those items must still arrive once it exists, without another call.
TEST(mLog, ItemsQueuedBeforeTheApplicationExistsAreDeliveredOnceItDoes) {
    // In a normal run the test starts itself again in a process that has no application object,
    // and it passes only if that child reports one passed test.
    if (!testsupport::startedWithoutApplication()) {
        std::string output;
        EXPECT_EQ(testsupport::runCurrentTestWithoutApplication(output), 0) << output;
        EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
        return;
    }
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    FakeDialogsScope dialogs;
    DebugLogCapture debugLog;
    mLog::log("early", "Start");
    auto msg = std::make_shared<KtMessage>();
    msg->type = KtMessage::msgTypeMessageBox;
    msg->setCommand("early message");
    KtMessageCenter::instance().addMsg(msg, false);

    int argc = 1;
    char name[] = "test_services";
    char* argv[] = {name, nullptr};
    // Creating the application is the only step after queuing; no further log call is made to
    // trigger delivery.
    QApplication app(argc, argv);
    ASSERT_TRUE(runEventsUntil([&] { return debugLog.size() >= 1 && !dialogs->messages.empty(); }));
    EXPECT_EQ(debugLog.get(), std::vector<std::string>{"Start:early"});
    EXPECT_EQ(dialogs->messages, std::vector<std::string>{"early message"});
    // Delivery goes on normally afterwards.
    mLog::log("later", "Start");
    ASSERT_TRUE(runEventsUntil([&] { return debugLog.size() >= 2; }));
    EXPECT_EQ(debugLog.get().back(), "Start:later");
}

TEST(mLog, DeliveredToLogWindowWhichIsReused) {
    mLog::log("one", "A");
    // The log window is created on the first delivery, so the test waits for its first row before
    // taking its pointer.
    ASSERT_TRUE(runEventsUntil([&] { return wKtLog::instance()->lbLog()->rowCount() >= 1; }));
    wKtLog* window = wKtLog::instance();
    mLog::log("two", "B");
    auto lastRowIs = [&](const char* sender, const char* text) {
        QTableWidget* lb = window->lbLog();
        const int last = lb->rowCount() - 1;
        // Column 1 holds the sender and column 2 the text.
        return last >= 0 && lb->item(last, 1)->text() == sender && lb->item(last, 2)->text() == text;
    };
    ASSERT_TRUE(runEventsUntil([&] { return lastRowIs("B", "two"); }));
    EXPECT_EQ(wKtLog::instance(), window);
    // Delivery fills the window without showing it.
    EXPECT_FALSE(window->isVisible());
}

TEST(mLog, ListenerLoggingIsDeliveredInTheSameFiringAfterTheCurrentItem) {
    DebugLogCapture debugLog;
    auto listener = std::make_shared<RecordingListener>();
    listener->onMessage = [](const std::string& text, const std::string&) {
        // The listener logs only for "outer", so the inner item does not set off another log.
        if (text == "outer") mLog::log("inner", "L");
    };
    ListenerScope scope(listener);
    mLog::log("outer", "A");
    mLog::log("next", "B");
    ASSERT_TRUE(runEventsUntil([&] { return debugLog.size() >= 1; }));
    // "inner" is queued while "outer" is being delivered, so it lands behind "next", which was
    // already queued, and still arrives in the same batch.
    EXPECT_EQ(debugLog.get(), (std::vector<std::string>{"A:outer", "B:next", "L:inner"}));
}

TEST(mLog, FailingDestinationDoesNotStopTheOthersOrStrandItems) {
    DebugLogCapture debugLog;
    struct Throwing : ktLogListener {
        void logMessage(const std::string&, const std::string&) override { throw std::runtime_error("boom"); }
    };
    auto after = std::make_shared<RecordingListener>();
    // The throwing listener is added first, so it runs before "after" for each item; its exception
    // must not skip "after" or leave the second item undelivered.
    mLog::logListeners().push_back(std::make_shared<Throwing>());
    ListenerScope scope(after);
    mLog::log("1", "A");
    mLog::log("2", "A");
    ASSERT_TRUE(runEventsUntil([&] { return after->received.size() == 2; }));
    EXPECT_EQ(after->received, (std::vector<std::string>{"A:1", "A:2"}));
    const auto lines = debugLog.get();
    // Each item shows exactly once in the debug log, even though a listener threw while it was
    // being delivered.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "A:1"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "A:2"), 1);
}

TEST(mLog, SteadyLoggingFromAnotherThreadDoesNotStarveDelivery) {
    DebugLogCapture debugLog;
    std::atomic<bool> stop{false};
    std::thread logger([&] {
        // Steady, not flooding: a flood would queue more rows than the test
        // can wait for on a loaded machine.
        while (!stop) {
            mLog::log("tick", "T");
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    // Delivery must happen while the other thread keeps logging, not only after it stops.
    const bool delivered = runEventsUntil([&] { return debugLog.size() > 0; });
    stop = true;
    logger.join();
    EXPECT_TRUE(delivered);
    ASSERT_TRUE(runEventsUntil([&] { return debugLog.size() > 0; }));
    // Whatever was queued is still delivered afterwards.
    mLog::log("last", "T");
    // The last line equals "T:last" only once every earlier tick has been delivered ahead of it.
    ASSERT_TRUE(runEventsUntil([&] { return debugLog.get().back() == "T:last"; }));
}

TEST(mLog, MessageBoxOnlyInDebugBuilds) {
    FakeDialogsScope dialogs;
    DebugLogCapture debugLog;
    // The third argument asks for a message box in addition to the log entry.
    mLog::log("text", "sender", true);
    ASSERT_TRUE(runEventsUntil([&] { return debugLog.size() >= 1; }));
#ifdef NDEBUG
    EXPECT_TRUE(dialogs->messages.empty());
#else
    // The box text is the sender, a blank line, then the text.
    EXPECT_EQ(dialogs->messages, (std::vector<std::string>{"sender\n\ntext"}));
#endif
}

TEST(mLog, WriteFolderNameDropsExtensionDotsAndBlanksAndIsCached) {
    setExecutableFileName("a.b c.app");
    EXPECT_EQ(mLog::writeFolderName(), "ab_c");
    setExecutableFileName("Editor");
    // The first result is cached, so changing the executable name later does not change it.
    EXPECT_EQ(mLog::writeFolderName(), "ab_c");
    setExecutableFileName("");
}

TEST(mLog, WriteFolderNameForDisplayNames) {
    // The part from the last dot onward is dropped, the remaining dots are removed, and blanks
    // become "_". For example, "v1.2.3" loses ".3" and "1.2" then becomes "12", while ".hidden"
    // leaves nothing.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a.b c.app", "ab_c"},
        {"Editor", "Editor"},
        {"castorel-plugin-creator", "castorel-plugin-creator"},
        {"My Plugin Creator", "My_Plugin_Creator"},
        {"v1.2.3", "v12"},
        {"tab\there .x", "tab\there_"},   // only blanks become "_"
        {"\xC3\x9C" "ber S\xC3\xA4" "tze.bin", "\xC3\x9C" "ber_S\xC3\xA4" "tze"},
        {".hidden", ""},
        {"", ""},
    };
    for (const auto& [display, expected] : cases) EXPECT_EQ(mLog::writeFolderNameFor(display), expected) << display;
}

TEST(mLog, SwitchedOnLogFileGetsEveryItemAsALine) {
    DataFolderScope data;
    setExecutableFileName("Log Test.app");
    // The path is built from writeFolderName() as it returns, because that value is cached rather
    // than worked out again from the name just set.
    const std::string name = mLog::writeFolderName();
    const std::string file = data.path() + "/" + name + "/" + name + "_Log.txt";
    mLog::writeToLogFile = true;
    mLog::log("first", "plugin.toXMLString");
    mLog::log("second", "fromPluginNode");
    // Switching off before delivery still writes both items, so the switch is read when each item
    // is logged.
    mLog::writeToLogFile = false;
    const bool written = runEventsUntil([&] { return fileLines(file).size() >= 2; });
    setExecutableFileName("");
    ASSERT_TRUE(written) << file;
    const auto lines = fileLines(file);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(endsWith(lines[0], " [plugin.toXMLString] : first")) << lines[0];
    EXPECT_TRUE(endsWith(lines[1], " [fromPluginNode] : second")) << lines[1];
    // Switched off again: later items stay out of the file.
    DebugLogCapture debugLog;
    mLog::log("third", "S");
    ASSERT_TRUE(runEventsUntil([&] { return debugLog.size() >= 1; }));
    // The extra event time gives a late file write a chance to show before the lines are counted.
    testsupport::runEventsFor(50);
    EXPECT_EQ(fileLines(file).size(), 2u);
}

TEST(mLog, SwitchedOffLogFileTouchesNoFile) {
    DataFolderScope data;
    DebugLogCapture debugLog;
    ASSERT_FALSE(mLog::writeToLogFile.load());
    mLog::log("nothing on disk", "S");
    ASSERT_TRUE(runEventsUntil([&] { return debugLog.size() >= 1; }));
    testsupport::runEventsFor(50);
    // Nothing at all, not even the application's folder, is created in the data location.
    EXPECT_TRUE(QDir(QString::fromStdString(data.path())).isEmpty());
}

TEST(logItem, LogStringFormsDateTimeSenderAndText) {
    logItem item("Err(x)", "plugin.toXMLString", false);
    const std::string line = item.getLogString();
    const std::string tail = " [plugin.toXMLString] : Err(x)";
    ASSERT_GT(line.size(), tail.size());
    EXPECT_EQ(line.substr(line.size() - tail.size()), tail);
    // The line starts with the date and time, followed by " [sender] : text".
    EXPECT_NE(line.find(' '), 0u); // begins with the date
}
