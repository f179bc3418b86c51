#include "platform/DebugLog.h"
#include "platform/MainThread.h"
#include "platform/TickCount.h"
#include "platform/Timer.h"

#include "support/TestSupport.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using testsupport::runEventsFor;
using testsupport::runEventsUntil;

TEST(Timer, SingleFiresOnceAndFallsBackToOff) {
    Timer t;
    int fired = 0;
    Timer::Mode modeSeen = Timer::Mode::Single;
    t.Action = [&] {
        ++fired;
        modeSeen = t.mode();
    };
    t.setPeriod(1);
    t.setMode(Timer::Mode::Single);
    ASSERT_TRUE(runEventsUntil([&] { return fired == 1; }));
    runEventsFor(30);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(modeSeen, Timer::Mode::Off);
    EXPECT_EQ(t.mode(), Timer::Mode::Off);
}

TEST(Timer, MultipleRepeatsUntilSwitchedOff) {
    Timer t;
    int fired = 0;
    t.Action = [&] {
        if (++fired == 3) t.setMode(Timer::Mode::Off);
    };
    t.setPeriod(1);
    t.setMode(Timer::Mode::Multiple);
    ASSERT_TRUE(runEventsUntil([&] { return fired >= 3; }));
    runEventsFor(30);
    EXPECT_EQ(fired, 3);
}

TEST(Timer, ArmedFromAnotherThreadFiresOnMainThread) {
    auto t = std::make_unique<Timer>();
    std::atomic<bool> onMain{false}, fired{false};
    t->Action = [&] {
        onMain = isMainThread();
        fired = true;
    };
    t->setPeriod(1);
    std::thread([&] { t->setMode(Timer::Mode::Single); }).join();
    ASSERT_TRUE(runEventsUntil([&] { return fired.load(); }));
    EXPECT_TRUE(onMain.load());
}

TEST(Timer, ExceptionFromActionIsLoggedNotPropagated) {
    std::vector<std::string> lines;
    setDebugLogSink([&](const std::string& l) { lines.push_back(l); });
    Timer t;
    bool fired = false;
    t.Action = [&] {
        fired = true;
        throw std::runtime_error("boom");
    };
    t.setPeriod(1);
    t.setMode(Timer::Mode::Single);
    ASSERT_TRUE(runEventsUntil([&] { return fired; }));
    setDebugLogSink(nullptr);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("boom"), std::string::npos);
}

TEST(Timer, DestroyedTimerNeverFires) {
    bool fired = false;
    {
        Timer t;
        t.Action = [&] { fired = true; };
        t.setPeriod(1);
        t.setMode(Timer::Mode::Single);
    }
    runEventsFor(30);
    EXPECT_FALSE(fired);
}

TEST(MainThread, PostsFromWorkerThreadsInOrder) {
    std::vector<int> seen;
    std::atomic<bool> allOnMain{true};
    std::thread worker([&] {
        for (int i = 0; i < 5; ++i)
            runOnMainThread([&, i] {
                if (!isMainThread()) allOnMain = false;
                seen.push_back(i);
            });
    });
    worker.join();
    ASSERT_TRUE(runEventsUntil([&] { return seen.size() == 5; }));
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(allOnMain.load());
    EXPECT_TRUE(isMainThread());
}

TEST(MainThread, ACallThatRunsAnEventLoopLetsTheNextCallsRunInIt) {
    // As with a message box shown by a posted call: the calls posted after
    // it still run, in order, while it waits.
    std::vector<std::string> seen;
    runOnMainThread([&] {
        seen.push_back("first begins");
        runEventsUntil([&] { return seen.size() == 3; });
        seen.push_back("first ends");
    });
    runOnMainThread([&] { seen.push_back("second"); });
    runOnMainThread([&] { seen.push_back("third"); });
    ASSERT_TRUE(runEventsUntil([&] { return seen.size() == 4; }));
    EXPECT_EQ(seen, (std::vector<std::string>{"first begins", "second", "third", "first ends"}));
}

TEST(TickCount, ClockCanBeReplaced) {
    int64_t before = TickCount();
    EXPECT_GE(TickCount(), before);
    setTickClock([] { return int64_t(12345); });
    EXPECT_EQ(TickCount(), 12345);
    setTickClock(nullptr);
    EXPECT_NE(TickCount(), 12345);
}

TEST(Timer, ResetPostponesTheNextFiringAndLeavesAnOffTimerOff) {
    Timer t;
    // Each firing notes how long after the last start or reset it came.
    QElapsedTimer sinceReset;
    std::vector<int64_t> firedAfter;
    t.Action = [&] { firedAfter.push_back(sinceReset.elapsed()); };
    t.setPeriod(400);
    t.setMode(Timer::Mode::Multiple);
    sinceReset.start();
    // Reset every 40 ms for 800 ms: the 400 ms period never completes. (A
    // busy machine may hold the loop back for longer than a period between
    // two resets; the firing that then comes is still a period after the
    // reset before it.)
    for (int i = 0; i < 20; ++i) {
        runEventsFor(40);
        t.Reset();
        sinceReset.restart();
    }
    // Then it fires a period after the last reset. (A timer may come up to
    // a twentieth of its period early.)
    ASSERT_TRUE(runEventsUntil([&] { return !firedAfter.empty(); }));
    for (int64_t ms : firedAfter)
        EXPECT_GE(ms, 360);

    int fired = 0;
    Timer off;
    off.Action = [&] { ++fired; };
    off.setPeriod(1);
    off.Reset();
    EXPECT_EQ(off.mode(), Timer::Mode::Off);
}
