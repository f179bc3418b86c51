/*
 * Tests KtMessageCenter, a process-wide singleton that queues messages and later delivers them on
 * the main thread to each registered listener whose doYouListenForThis accepts the message's type.
 * The Centre fixture registers Listener objects that append "name:command" to one shared log.
 * deliver() pumps the event loop until the queue is empty. TearDown drains the queue and
 * unregisters the fixture's listeners, because the singleton outlives each test. Types 9 and 10
 * are handled by the centre itself, not by listeners.
 */
#include "services/KtMessageCenter.h"

#include "FakeDialogs.h"
#include "platform/DebugLog.h"
#include "platform/MainThread.h"
#include "services/KtMessage.h"
#include "services/KtMessageListener.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

using testsupport::runEventsUntil;

namespace {

// Sender and command default to empty, so most tests set only the type and the command.
std::shared_ptr<KtMessage> message(int64_t type, const std::string& command = "", const std::string& sender = "") {
    auto msg = std::make_shared<KtMessage>();
    msg->type = type;
    msg->senderName = sender;
    msg->setCommand(command);
    return msg;
}

class Listener : public KtMessageListener {
public:
    explicit Listener(std::string name, std::vector<int64_t> types = {1})
        : name(std::move(name)), types(std::move(types)) {}
    // mainThread holds the answer for the most recent delivery only.
    void recieveMessage(const std::shared_ptr<KtMessage>& msg) override {
        log->push_back(name + ":" + msg->getCommand());
        mainThread = isMainThread();
        if (onReceive) onReceive(msg);
    }
    // With the default list {1}, a listener accepts only type 1 messages.
    bool doYouListenForThis(int64_t type) override {
        return std::find(types.begin(), types.end(), type) != types.end();
    }
    std::string name;
    std::vector<int64_t> types;
    std::vector<std::string>* log = nullptr;
    bool mainThread = false;
    std::function<void(const std::shared_ptr<KtMessage>&)> onReceive;
};

class Centre : public ::testing::Test {
protected:
    void TearDown() override {
        // Messages still queued would otherwise arrive during a later test, because the centre is
        // shared.
        runEventsUntil([&] { return centre.isAllMessagesSent(); });
        for (auto& l : added) centre.removeListener(l);
    }
    std::shared_ptr<Listener> add(const std::string& name, std::vector<int64_t> types = {1}) {
        auto l = std::make_shared<Listener>(name, std::move(types));
        l->log = &received;
        centre.addListener(l);
        added.push_back(l);
        return l;
    }
    // After the queue empties, the loop keeps running briefly so that work posted behind the last
    // delivery also runs.
    void deliver() { ASSERT_TRUE(runEventsUntil([&] { return centre.isAllMessagesSent(); })); testsupport::runEventsFor(5); }

    KtMessageCenter& centre = KtMessageCenter::instance();
    std::vector<std::string> received;
    std::vector<std::shared_ptr<Listener>> added;
};

} // namespace

TEST_F(Centre, DeliversLaterInOrderToListenersThatListen) {
    add("A");
    add("B", {2});
    add("C", {1, 2});
    auto m = message(1, "one");
    m->send();
    message(2, "two")->send();
    message(3, "nobody")->send();
    EXPECT_FALSE(m->fromNetwork);
    // Sending only queues the messages. The type 3 message, which no listener accepts, still
    // counts as waiting.
    EXPECT_EQ(centre.messagesLeftToSend(), 3);
    EXPECT_TRUE(received.empty());
    deliver();
    // Messages go out in send order, and within one message listeners are called in registration
    // order. For example, "one" goes to A then C, and "two" goes to B then C.
    EXPECT_EQ(received, (std::vector<std::string>{"A:one", "C:one", "B:two", "C:two"}));
    EXPECT_TRUE(centre.isAllMessagesSent());
    EXPECT_EQ(centre.messagesLeftToSend(), 0);
}

TEST_F(Centre, TypeNineShowsAMessageBoxAndTypeTenLogs) {
    FakeDialogsScope dialogs;
    std::vector<std::string> debugLog;
    setDebugLogSink([&](const std::string& l) { debugLog.push_back(l); });
    add("A", {9, 10});
    centre.addMsg(message(9, "Unable <b>x</b>"), true);
    centre.addMsg(message(10, "logged", "wSender.method"), false);
    deliver();
    ASSERT_TRUE(runEventsUntil([&] { return !debugLog.empty(); }));
    setDebugLogSink(nullptr);
    EXPECT_EQ(dialogs->messages, (std::vector<std::string>{"Unable <b>x</b>"}));
    EXPECT_EQ(debugLog, (std::vector<std::string>{"wSender.method:logged"}));
    // Listener A accepts types 9 and 10 but never receives them, and the log line takes the form
    // sender:command.
    EXPECT_TRUE(received.empty());
}

TEST_F(Centre, ListenerRegisteredTwiceGetsTwoCopiesAndRemovalTakesTheFirst) {
    auto a = add("A");
    // The same listener registered a second time is kept as a second entry.
    centre.addListener(a);
    message(1, "m")->send();
    deliver();
    EXPECT_EQ(received, (std::vector<std::string>{"A:m", "A:m"}));
    EXPECT_TRUE(centre.removeListener(a));
    received.clear();
    message(1, "n")->send();
    deliver();
    EXPECT_EQ(received, (std::vector<std::string>{"A:n"}));
    // Removing a listener that was never registered returns false.
    EXPECT_FALSE(centre.removeListener(std::make_shared<Listener>("stranger")));
}

TEST_F(Centre, ListenerChangesDuringARunApplyToLaterRuns) {
    auto b = add("B");
    auto a = add("A");
    std::shared_ptr<Listener> late;
    // A removes B and registers a newcomer while the run is under way.
    a->onReceive = [&](const std::shared_ptr<KtMessage>& msg) {
        if (msg->getCommand() != "first") return;
        centre.removeListener(b);
        late = add("Late");
        message(1, "posted during run")->send();
    };
    message(1, "first")->send();
    message(1, "second")->send();
    deliver();
    // Listener changes made during a run do not apply to that run. B still gets "second" and the
    // message posted mid-run, and Late gets neither.
    EXPECT_EQ(received, (std::vector<std::string>{"B:first", "A:first", "B:second", "A:second",
                                                  "B:posted during run", "A:posted during run"}));
    received.clear();
    message(1, "later")->send();
    deliver();
    // B is gone, and Late follows A because it was registered after A.
    EXPECT_EQ(received, (std::vector<std::string>{"A:later", "Late:later"}));
}

TEST_F(Centre, FailingListenerDoesNotStrandTheRest) {
    std::vector<std::string> debugLog;
    setDebugLogSink([&](const std::string& l) { debugLog.push_back(l); });
    auto a = add("A");
    // The thrown exception is caught and written to the debug log once. Delivery of "good" still
    // happens.
    a->onReceive = [](const std::shared_ptr<KtMessage>& msg) {
        if (msg->getCommand() == "bad") throw std::runtime_error("listener failed");
    };
    message(1, "bad")->send();
    message(1, "good")->send();
    deliver();
    setDebugLogSink(nullptr);
    EXPECT_EQ(received, (std::vector<std::string>{"A:bad", "A:good"}));
    ASSERT_EQ(debugLog.size(), 1u);
    EXPECT_NE(debugLog[0].find("listener failed"), std::string::npos);
}

TEST_F(Centre, MessageFromAnotherThreadIsDeliveredOnTheMainThread) {
    auto a = add("A");
    // The worker thread is joined before delivery, so the message is queued before the loop runs.
    std::thread([] { message(1, "from thread")->send(); }).join();
    deliver();
    EXPECT_EQ(received, (std::vector<std::string>{"A:from thread"}));
    EXPECT_TRUE(a->mainThread);
}

TEST_F(Centre, NullMessageIsRefused) {
    // A null message is rejected with invalid_argument and nothing is queued.
    EXPECT_THROW(centre.addMsg(nullptr, false), std::invalid_argument);
    EXPECT_TRUE(centre.isAllMessagesSent());
}
