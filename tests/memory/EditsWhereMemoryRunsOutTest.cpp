// A line table's edit, and its receivers let go, where operator new refuses
// at any point: the edit is done or fails with std::bad_alloc, and the
// process goes on. What runs in a destructor (the announcements an edit
// held back, a receiver leaving the registry) must not end the program for
// want of memory. Each refusal runs in a process of its own.

#include "memory/RefusingNew.h"
#include "textmodel/GapBuffer.h"
#include "textmodel/LineManager.h"
#include "textmodel/Message.h"
#include "textmodel/MessageCenter.h"
#include "textmodel/MessageReceiver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <string>

namespace {

// Counts the messages that reach it.
class Counter : public MessageReceiver {
public:
    void receiveMessage(const std::shared_ptr<Message>&) override { ++received; }
    int received = 0;
};

constexpr const char* kText = "first line\nsecond line\nthird line\n";
// Breaks in the middle of a line: its line is rebuilt, and its
// announcements are held back until the edit ends.
constexpr const char* kInserted = "one\ntwo\nthree";

// A line table over kText with a receiver of its messages.
struct Document {
    Document() {
        buffer->setText(kText);
        lines->setText(buffer->Length());
        MessageCenter::registerForMessage(&counter, lines.get());
    }
    // Inserts kInserted into the middle of the second line: the text store
    // first, then the line table (the edit under test).
    void storeInsert() { buffer->replace(15, 0, kInserted); }
    void edit() { lines->replace(15, 0, kInserted, true); }

    std::shared_ptr<GapBuffer> buffer = std::make_shared<GapBuffer>();
    std::shared_ptr<LineManager> lines = std::make_shared<LineManager>(buffer, 4);
    Counter counter;
};

// The edit with operator new refusing after `allowed` allocations; 0 when
// the process went on.
int editRefusedAfter(long allowed) {
    Document document;
    document.storeInsert();
    memorytest::refuseNewAfter(allowed);
    try {
        document.edit();
    } catch (const std::bad_alloc&) {
    }
    memorytest::refuseNew(false);
    return 0;
}

// A receiver let go while new refuses; a message sent after reaches no one.
int receiverLetGoWhileRefused() {
    Document document;
    {
        auto goes = std::make_unique<Counter>();
        MessageCenter::registerForMessage(goes.get(), document.lines.get());
        memorytest::refuseNew(true);
        goes.reset();
        memorytest::refuseNew(false);
    }
    document.buffer->replace(0, 0, "x");
    document.lines->replace(0, 0, "x", true);
    return document.counter.received > 0 ? 0 : 5;
}

} // namespace

TEST(EditsWhereMemoryRunsOutDeathTest, AnEditRefusedAtAnyAllocationEndsNothing) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The allocations the edit makes when none is refused.
    long made = 0;
    {
        Document document;
        document.storeInsert();
        const long before = memorytest::newsMade();
        document.edit();
        made = memorytest::newsMade() - before;
        ASSERT_GT(document.counter.received, 0);
    }
    ASSERT_GT(made, 0);
    for (long allowed = 0; allowed <= made; ++allowed) {
        SCOPED_TRACE("refused after " + std::to_string(allowed) + " of " + std::to_string(made));
        EXPECT_EXIT(std::_Exit(editRefusedAfter(allowed)), ::testing::ExitedWithCode(0), "");
    }
}

TEST(EditsWhereMemoryRunsOutDeathTest, AReceiverLetGoWhileNewRefusesLeavesTheOthersReached) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(receiverLetGoWhileRefused()), ::testing::ExitedWithCode(0), "");
}
