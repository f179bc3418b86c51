/*
 * Tests Message info entries, InfoValue comparison, and MessageCenter, which finds receivers by a
 * message's type: the first constructor argument, which make and the tests set to a Sender's
 * address. sendMessage calls each receiver directly before it returns. queueMessage delivers later
 * on the main thread's event loop, one message per tick, and the tests drive that loop with
 * runEventsFor and runEventsUntil. The fixture resets the center before each test. After each test
 * it first runs events, then resets again and removes any debug log sink, so nothing from one test
 * reaches the next.
 */
#include "platform/DebugLog.h"
#include "platform/MainThread.h"
#include "textmodel/Message.h"
#include "textmodel/MessageCenter.h"
#include "textmodel/MessageKinds.h"
#include "textmodel/MessageReceiver.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

using testsupport::runEventsFor;
using testsupport::runEventsUntil;

namespace {

// Records what it receives and runs an optional hook per message.
class Recorder : public MessageReceiver {
public:
    // The entry is recorded under the mutex because the tests read it from the test thread. The
    // hook runs after the lock is released, so a hook may call count() or kinds() without
    // deadlocking on the non-recursive std::mutex.
    void receiveMessage(const std::shared_ptr<Message>& msg) override {
        {
            std::lock_guard<std::mutex> lock(m);
            received.push_back(msg);
            onMainThread.push_back(isMainThread());
        }
        if (hook) hook(msg);
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(m);
        return received.size();
    }
    std::vector<int64_t> kinds() {
        std::lock_guard<std::mutex> lock(m);
        std::vector<int64_t> k;
        // make stores the kind under info key 1, so this lists the kinds in the order they
        // arrived.
        for (auto& msg : received) k.push_back(msg->Info(1).toInteger());
        return k;
    }
    std::function<void(const std::shared_ptr<Message>&)> hook;
    std::mutex m;
    std::vector<std::shared_ptr<Message>> received;
    std::vector<bool> onMainThread;
};

// Only the address of a Sender is used, as a message type and as a sender.
struct Sender {
    int dummy = 0;
};

// The message gets &s as both its type and its sender, and stores the kind under key 1.
std::shared_ptr<Message> make(const Sender& s, int64_t kind) {
    auto msg = std::make_shared<Message>(&s, &s);
    msg->AddInfo(1, kind);
    return msg;
}

class MessageCenterTest : public ::testing::Test {
protected:
    void SetUp() override { MessageCenter::resetForTests(); }
    // Events run before the reset so that queued deliveries left by this test are handled now and
    // not during the next test.
    void TearDown() override {
        runEventsFor(5);
        MessageCenter::resetForTests();
        setDebugLogSink(nullptr);
    }
    Sender sender, other;
};

} // namespace

// Adding a key that is already present replaces its value, so three keys give InfoCount 3. A
// missing key reads as null, or as 0 through IntegerInfo. ToString begins with a "Type: " line,
// followed by one "key: value" line per entry.
TEST(Message, InfoEntriesAndText) {
    Sender s;
    Message msg(&s, &s);
    msg.AddInfo(1, MsgLineChangedRange);
    msg.AddInfo(2, 10);
    msg.AddInfo(3, 4);
    msg.AddInfo(3, 5); // replaces
    EXPECT_EQ(msg.InfoCount(), 3);
    EXPECT_EQ(msg.Info(3).toInteger(), 5);
    EXPECT_EQ(msg.IntegerInfo(3), 5);
    EXPECT_TRUE(msg.Info(9).isNull());
    EXPECT_EQ(msg.IntegerInfo(9), 0);
    EXPECT_EQ(msg.MessageType(), &s);
    EXPECT_EQ(msg.Sender(), &s);

    Message two(&s, &s);
    two.AddInfo(1, MsgSuggestionKey);
    two.AddInfo(2, "x");
    std::string text = two.ToString();
    ASSERT_EQ(text.rfind("Type: ", 0), 0u);
    EXPECT_EQ(text.substr(text.find('\n') + 1), "1: 3\n2: x\n");
}

// Integer 0 equals double 0.0, and strings compare without regard to case. Integer 1 does not
// equal true, and an empty value does not equal 0 but does equal nullptr. Objects compare by
// pointer, not by content. Reading an object as another type gives null.
TEST(Message, InfoValuesCompareAndCarryObjects) {
    EXPECT_EQ(InfoValue(0), InfoValue(0.0));
    EXPECT_EQ(InfoValue("Done"), InfoValue(std::string("dONE")));
    EXPECT_FALSE(InfoValue(1) == InfoValue(true));
    EXPECT_FALSE(InfoValue() == InfoValue(0));
    EXPECT_EQ(InfoValue(), InfoValue(nullptr));
    auto line = std::make_shared<std::string>("a line");
    InfoValue v(line);
    EXPECT_EQ(v, InfoValue(line));
    EXPECT_FALSE(v == InfoValue(std::make_shared<std::string>("a line")));
    EXPECT_EQ(v.toObject<std::string>(), line);
    EXPECT_EQ(v.toObject<int>(), nullptr); // another type reads as null
    EXPECT_EQ(InfoValue(std::shared_ptr<int>()).isNull(), true);
}

// Registering twice for one type still gives one call. Every receiver gets the same message
// object, so info added by b is visible to the sender after the send. unregisterForMessage drops
// one type, unregisterReceiver drops all of a receiver's types.
TEST_F(MessageCenterTest, SendReachesEachRegisteredReceiverOnceWithTheSameMessage) {
    Recorder a, b;
    MessageCenter::registerForMessage(&a, &sender);
    MessageCenter::registerForMessage(&a, &sender); // twice: still one call
    MessageCenter::registerForMessage(&b, &sender);
    // A reply added by a receiver is seen by the sender.
    b.hook = [](const std::shared_ptr<Message>& msg) { msg->AddInfo(3, "options"); };
    auto msg = make(sender, MsgSuggestionOptionsWanted);
    MessageCenter::sendMessage(msg);
    ASSERT_EQ(a.count(), 1u);
    ASSERT_EQ(b.count(), 1u);
    EXPECT_EQ(a.received[0], msg);
    EXPECT_EQ(msg->Info(3).toString(), "options");

    MessageCenter::sendMessage(make(other, 1)); // nobody registered for this type
    EXPECT_EQ(a.count(), 1u);

    MessageCenter::unregisterForMessage(&a, &sender);
    MessageCenter::sendMessage(make(sender, 2));
    EXPECT_EQ(a.count(), 1u);
    EXPECT_EQ(b.count(), 2u);
    MessageCenter::unregisterReceiver(&b);
    MessageCenter::sendMessage(make(sender, 2));
    EXPECT_EQ(b.count(), 2u);
    // The emptied type is gone; registering again starts afresh.
    MessageCenter::registerForMessage(&a, &sender);
    MessageCenter::sendMessage(make(sender, 2));
    EXPECT_EQ(a.count(), 2u);
}

// Receivers are fixed when a send starts, so late, added during the first send, is first called on
// the second. The same holds for a receiver that unregisters itself. A send made inside a receiver
// finishes before that receiver continues, hence 7, 8, -7.
TEST_F(MessageCenterTest, ChangesDuringASendApplyFromTheNextSend) {
    Recorder first, late;
    MessageCenter::registerForMessage(&first, &sender);
    int calls = 0;
    first.hook = [&](const std::shared_ptr<Message>&) {
        if (++calls == 1) MessageCenter::registerForMessage(&late, &sender);
    };
    MessageCenter::sendMessage(make(sender, 1));
    EXPECT_EQ(late.count(), 0u);
    MessageCenter::sendMessage(make(sender, 1));
    EXPECT_EQ(late.count(), 1u);

    // A receiver that unregisters itself while being called.
    Recorder self;
    self.hook = [&](const std::shared_ptr<Message>&) { MessageCenter::unregisterReceiver(&self); };
    MessageCenter::registerForMessage(&self, &sender);
    MessageCenter::sendMessage(make(sender, 1));
    MessageCenter::sendMessage(make(sender, 1));
    EXPECT_EQ(self.count(), 1u);

    // A receiver that sends while handling gets the nested message first.
    Recorder nested;
    std::vector<int64_t> order;
    nested.hook = [&](const std::shared_ptr<Message>& msg) {
        order.push_back(msg->Info(1).toInteger());
        if (msg->Info(1).toInteger() == 7) {
            MessageCenter::sendMessage(make(other, 8));
            order.push_back(-7);
        }
    };
    MessageCenter::registerForMessage(&nested, &other);
    MessageCenter::sendMessage(make(other, 7));
    EXPECT_EQ(order, (std::vector<int64_t>{7, 8, -7}));
}

// Sends through a route reach the receivers registered when each send
// starts, as sends without one do: every change of the registry between two
// sends, or during one, applies from the next; a route used for another type
// looks that type up.
TEST_F(MessageCenterTest, SendsThroughARouteSeeEveryChangeOfTheRegistry) {
    MessageCenter::Route route;
    MessageCenter::sendMessage(make(sender, 1), route); // no registry yet: quiet
    MessageCenter::sendMessage(nullptr, route);
    Recorder a, b, late;
    MessageCenter::registerForMessage(&a, &sender);
    MessageCenter::sendMessage(make(sender, 1), route);
    EXPECT_EQ(a.count(), 1u);
    MessageCenter::registerForMessage(&b, &sender);
    MessageCenter::sendMessage(make(sender, 2), route);
    EXPECT_EQ(b.count(), 1u);
    MessageCenter::unregisterForMessage(&a, &sender);
    MessageCenter::sendMessage(make(sender, 3), route);
    EXPECT_EQ(a.kinds(), (std::vector<int64_t>{1, 2}));
    EXPECT_EQ(b.count(), 2u);
    b.hook = [&](const std::shared_ptr<Message>&) { MessageCenter::registerForMessage(&late, &sender); };
    MessageCenter::sendMessage(make(sender, 4), route);
    EXPECT_EQ(late.count(), 0u);
    MessageCenter::sendMessage(make(sender, 5), route);
    EXPECT_EQ(late.count(), 1u);
    EXPECT_EQ(b.kinds(), (std::vector<int64_t>{2, 3, 4, 5}));

    MessageCenter::registerForMessage(&a, &other);
    MessageCenter::sendMessage(make(other, 6), route);
    EXPECT_EQ(a.kinds(), (std::vector<int64_t>{1, 2, 6}));
    EXPECT_THROW(MessageCenter::sendMessage(nullptr, route), std::invalid_argument);
    MessageCenter::unregisterReceiver(&b);
    MessageCenter::unregisterReceiver(&late);
    MessageCenter::sendMessage(make(sender, 7), route);
    EXPECT_EQ(b.count(), 4u);
    EXPECT_EQ(late.count(), 1u);
    // After the reset the route must not reach the old registry: a, registered for other before
    // the reset, stays at 3.
    MessageCenter::resetForTests();
    MessageCenter::sendMessage(make(other, 8), route);
    EXPECT_EQ(a.count(), 3u);
}

// Destroying victim inside killer's hook must not lead to a call on the freed receiver. Only
// killer is checked, because victim no longer exists.
TEST_F(MessageCenterTest, AReceiverDestroyedDuringASendIsSkipped) {
    Recorder killer;
    auto victim = std::make_unique<Recorder>();
    MessageCenter::registerForMessage(&killer, &sender);
    MessageCenter::registerForMessage(victim.get(), &sender);
    killer.hook = [&](const std::shared_ptr<Message>&) { victim.reset(); };
    MessageCenter::sendMessage(make(sender, 1));
    EXPECT_EQ(killer.count(), 1u);
    EXPECT_EQ(victim, nullptr);
}

// A null message is ignored before any registration and refused with std::invalid_argument after
// one. An exception from a receiver leaves sendMessage and ends the send, so b, registered after
// a, gets nothing.
TEST_F(MessageCenterTest, NullMessagesAndReceiverErrors) {
    MessageCenter::sendMessage(nullptr); // no registry yet: quiet
    MessageCenter::queueMessage(nullptr);
    Recorder a, b;
    MessageCenter::registerForMessage(&a, &sender);
    MessageCenter::registerForMessage(&b, &sender);
    EXPECT_THROW(MessageCenter::sendMessage(nullptr), std::invalid_argument);
    a.hook = [](const std::shared_ptr<Message>&) { throw std::runtime_error("receiver failed"); };
    EXPECT_THROW(MessageCenter::sendMessage(make(sender, 1)), std::runtime_error);
    EXPECT_EQ(b.count(), 0u); // the send ended at the error
}

// Queueing before any registration drops the message at once: it is not in the queue, and a
// receiver registered later never gets it.
TEST_F(MessageCenterTest, QueueingBeforeAnyRegistrationDropsTheMessage) {
    MessageCenter::queueMessage(make(sender, MsgHighlightingDone));
    EXPECT_FALSE(MessageCenter::isMessageInQueue(&sender, 1, MsgHighlightingDone));
    Recorder r;
    MessageCenter::registerForMessage(&r, &sender);
    runEventsFor(20);
    EXPECT_EQ(r.count(), 0u);
}

// isMessageInQueue matches the type, an info key and a value. The snapshots taken in the hook show
// that each delivery takes only its own message off the queue before the receiver runs.
TEST_F(MessageCenterTest, QueueDeliversOneMessagePerTickOldestFirst) {
    Recorder r;
    MessageCenter::registerForMessage(&r, &sender);
    std::vector<std::vector<bool>> waitingAtDelivery;
    r.hook = [&](const std::shared_ptr<Message>&) {
        std::vector<bool> w;
        for (int64_t k = 1; k <= 3; ++k) w.push_back(MessageCenter::isMessageInQueue(&sender, 1, k));
        waitingAtDelivery.push_back(w);
    };
    for (int64_t k = 1; k <= 3; ++k) MessageCenter::queueMessage(make(sender, k));
    EXPECT_TRUE(MessageCenter::isMessageInQueue(&sender, 1, 1));
    EXPECT_FALSE(MessageCenter::isMessageInQueue(&sender, 1, 4));
    EXPECT_FALSE(MessageCenter::isMessageInQueue(&other, 1, 1));
    EXPECT_EQ(r.count(), 0u); // nothing before the event loop runs
    ASSERT_TRUE(runEventsUntil([&] { return r.count() == 3; }));
    EXPECT_EQ(r.kinds(), (std::vector<int64_t>{1, 2, 3}));
    // Each delivery took only its own message off the queue.
    EXPECT_EQ(waitingAtDelivery, (std::vector<std::vector<bool>>{
                                     {false, true, true}, {false, false, true}, {false, false, false}}));
    EXPECT_FALSE(MessageCenter::isMessageInQueue(&sender, 1, 3));
}

// A message queued during a delivery goes behind those already waiting, and the delivery finishes
// first, giving 1, -1, 2, 3.
TEST_F(MessageCenterTest, MessagesQueuedDuringADeliveryComeOnALaterTick) {
    Recorder r;
    MessageCenter::registerForMessage(&r, &sender);
    std::vector<int64_t> order;
    r.hook = [&](const std::shared_ptr<Message>& msg) {
        int64_t k = msg->Info(1).toInteger();
        order.push_back(k);
        if (k == 1) {
            MessageCenter::queueMessage(make(sender, 3));
            order.push_back(-1);
        }
    };
    MessageCenter::queueMessage(make(sender, 1));
    MessageCenter::queueMessage(make(sender, 2));
    ASSERT_TRUE(runEventsUntil([&] { return r.count() == 3; }));
    EXPECT_EQ(order, (std::vector<int64_t>{1, -1, 2, 3}));
}

// The queued message holds the string through its info entry after the local pointer goes out of
// scope. Once the recorder's copy is cleared the string expires, which shows the queue held no
// reference after delivery.
TEST_F(MessageCenterTest, QueuedMessagesKeepTheirObjectsAlive) {
    Recorder r;
    MessageCenter::registerForMessage(&r, &sender);
    std::weak_ptr<std::string> watch;
    bool aliveAtDelivery = false;
    r.hook = [&](const std::shared_ptr<Message>& msg) {
        aliveAtDelivery = msg->Info(2).toObject<std::string>() != nullptr && !watch.expired();
    };
    {
        auto line = std::make_shared<std::string>("line 12");
        watch = line;
        auto msg = make(sender, MsgLineSymbolsRemoved);
        msg->AddInfo(2, line);
        MessageCenter::queueMessage(msg);
    }
    ASSERT_TRUE(runEventsUntil([&] { return r.count() == 1; }));
    EXPECT_TRUE(aliveAtDelivery);
    r.received.clear();
    EXPECT_TRUE(watch.expired());
}

// A receiver's exception in a queued delivery is caught and sent to the debug log sink as
// "MessageQueue.Action:" followed by the exception text. The next message is still delivered. The
// log is read under its own mutex, the same one the sink takes when it writes.
TEST_F(MessageCenterTest, AnErrorInAQueuedDeliveryIsLoggedAndTheQueueGoesOn) {
    std::vector<std::string> log;
    std::mutex logMutex;
    setDebugLogSink([&](const std::string& line) {
        std::lock_guard<std::mutex> lock(logMutex);
        log.push_back(line);
    });
    Recorder r;
    MessageCenter::registerForMessage(&r, &sender);
    r.hook = [](const std::shared_ptr<Message>& msg) {
        if (msg->Info(1).toInteger() == 1) throw std::runtime_error("bad receiver");
    };
    MessageCenter::queueMessage(make(sender, 1));
    MessageCenter::queueMessage(make(sender, 2));
    ASSERT_TRUE(runEventsUntil([&] { return r.count() == 2; }));
    std::lock_guard<std::mutex> lock(logMutex);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "MessageQueue.Action:bad receiver");
}

// Queueing does not check for receivers, so the unregistered type's message waits in the queue.
// The later message to witness marks the point where the earlier one, delivered oldest first, has
// already reached nobody.
TEST_F(MessageCenterTest, AfterUnregisteringAQueuedMessageReachesNobody) {
    Recorder r, witness;
    MessageCenter::registerForMessage(&r, &sender);
    MessageCenter::registerForMessage(&witness, &other);
    MessageCenter::unregisterReceiver(&r);
    MessageCenter::queueMessage(make(sender, 1));
    EXPECT_TRUE(MessageCenter::isMessageInQueue(&sender, 1, 1));
    MessageCenter::queueMessage(make(other, 1));
    ASSERT_TRUE(runEventsUntil([&] { return witness.count() == 1; }));
    EXPECT_EQ(r.count(), 0u);
    EXPECT_FALSE(MessageCenter::isMessageInQueue(&sender, 1, 1));
}

// All 200 messages are queued by the worker thread. They must arrive in order, and every delivery
// must run on the main thread.
TEST_F(MessageCenterTest, MessagesQueuedFromAnotherThreadArriveOnTheMainThreadInOrder) {
    Recorder r;
    MessageCenter::registerForMessage(&r, &sender);
    // The first queued message of the process comes from the other thread, so
    // that thread makes the queue.
    std::thread worker([&] {
        for (int64_t k = 0; k < 200; ++k) {
            MessageCenter::queueMessage(make(sender, k));
            // No receiver is registered for other, so these sends only exercise sendMessage from a
            // thread that is not the main thread.
            MessageCenter::sendMessage(make(other, k)); // nobody listens: harmless
        }
    });
    ASSERT_TRUE(runEventsUntil([&] { return r.count() == 200; }));
    worker.join();
    std::vector<int64_t> expected;
    for (int64_t k = 0; k < 200; ++k) expected.push_back(k);
    EXPECT_EQ(r.kinds(), expected);
    for (bool main : r.onMainThread) EXPECT_TRUE(main);
}
