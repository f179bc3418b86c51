/*
 * Tests two things that share the lines of a TestOwner: the LinesLock guard, and the
 * ModifiedLineRangeManager set of pending lines. The lock tests check that the first guard creates
 * the recursive mutex kept in the owner's lines, that guards nest on one thread, and that guards
 * on other threads wait and are counted while they wait. They also check that a guard releases the
 * mutex it entered even after the lines got a new one. The range tests build ranges with AddRange,
 * apply one operation and compare the result through rangesOf as inclusive first/last pairs. A
 * seeded random mix checks the manager against a std::set model, and a two-thread run mixes Clear
 * and AddRange with RemoveNextLine.
 */
#include "textmodel/LinesLock.h"
#include "textmodel/ModifiedLineRangeManager.h"

#include "TestOwner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <random>
#include <set>
#include <thread>

namespace {

// Whether another thread can enter the mutex right now.
bool freeForOtherThreads(std::recursive_mutex& m) {
    // The probe has to run on another thread because the mutex is recursive: try_lock on the
    // thread that holds it would succeed and prove nothing. get() blocks until that thread
    // answers, and a successful try_lock is undone at once, so the probe leaves the mutex as it
    // found it.
    return std::async(std::launch::async, [&m] {
               if (!m.try_lock()) return false;
               m.unlock();
               return true;
           }).get();
}

} // namespace

// No lock exists before the first guard. The second guard on the same thread must reuse the first
// guard's mutex and nest in it, so dropping one guard still leaves the mutex held, and only
// dropping both frees it. A null owner is refused with std::invalid_argument.
TEST(LinesLock, MakesTheLockAndNestsOnOneThread) {
    TestOwner owner;
    EXPECT_EQ(owner.lines()->linesLock(), nullptr);
    auto first = std::make_unique<LinesLock>(&owner);
    auto lock = owner.lines()->linesLock();
    ASSERT_NE(lock, nullptr);
    auto second = std::make_unique<LinesLock>(&owner);
    EXPECT_EQ(owner.lines()->linesLock(), lock);
    first.reset();
    EXPECT_FALSE(freeForOtherThreads(*lock));
    second.reset();
    EXPECT_TRUE(freeForOtherThreads(*lock));
    EXPECT_THROW(LinesLock(nullptr), std::invalid_argument);
}

// The other thread reads mainEntered while it still holds its guard. If that read is false, the
// main thread's guard did not get in while the lock was held. The yield loop makes sure the other
// thread owns the guard before the main thread tries to take it.
TEST(LinesLock, MainThreadWaitsWhileAnotherThreadHoldsIt) {
    TestOwner owner;
    owner.setText("a\nb");
    std::atomic<bool> held{false}, mainEntered{false}, enteredWhileHeld{false};
    std::thread other([&] {
        LinesLock guard(&owner);
        held = true;
        // The sleep does not decide the result. It gives the main thread time to block in its
        // guard, and without that time the test would pass without testing anything.
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // let the main thread reach its guard
        enteredWhileHeld = mainEntered.load();
    });
    while (!held) std::this_thread::yield();
    {
        LinesLock guard(&owner); // waits for the other thread
        mainEntered = true;
    }
    other.join();
    EXPECT_TRUE(mainEntered.load());
    EXPECT_FALSE(enteredWhileHeld.load());
}

// Entering the lock again on the thread that holds it does not count as waiting. A second thread
// blocked in its guard makes the count 1, and the count returns to 0 once that thread has got in
// and left.
TEST(LinesLock, CountsTheThreadsWaitingForIt) {
    TestOwner owner;
    owner.setText("a");
    std::atomic<bool> entered{false};
    std::unique_ptr<std::thread> waiter;
    {
        LinesLock guard(&owner);
        EXPECT_EQ(owner.lines()->linesLockWaiters(), 0); // entering it again is no wait
        waiter = std::make_unique<std::thread>([&] {
            LinesLock other(&owner);
            entered = true;
        });
        while (owner.lines()->linesLockWaiters() == 0) std::this_thread::yield();
        EXPECT_EQ(owner.lines()->linesLockWaiters(), 1);
        EXPECT_FALSE(entered.load());
    }
    waiter->join();
    EXPECT_TRUE(entered.load());
    EXPECT_EQ(owner.lines()->linesLockWaiters(), 0);
}

// A guard releases the mutex it entered, not the one linesLock() returns when the guard ends. Here
// the old mutex is dropped from the lines and the next guard makes a new one. Releasing the late
// guard must free the old mutex and leave the new one held by fresh alone.
TEST(LinesLock, ReleasesTheMutexItEnteredAfterTheLockWasReplaced) {
    TestOwner owner;
    auto late = std::make_unique<LinesLock>(&owner); // a stopped highlighter's guard
    auto oldLock = owner.lines()->linesLock();
    owner.lines()->setLinesLock(nullptr); // the editor discards the lock
    LinesLock fresh(&owner);              // the next guard makes a new one
    auto newLock = owner.lines()->linesLock();
    ASSERT_NE(newLock, oldLock);
    late.reset();
    EXPECT_TRUE(freeForOtherThreads(*oldLock));
    EXPECT_FALSE(freeForOtherThreads(*newLock)); // still held by `fresh` only
}

namespace {

// Each range is turned into an inclusive pair. EndOffset is one past the last line, so AddRange(3,
// 2) gives Offset 3 and EndOffset 5, which reads back as {3, 4}.
std::vector<std::pair<int64_t, int64_t>> rangesOf(const ModifiedLineRangeManager& m) {
    std::vector<std::pair<int64_t, int64_t>> out;
    for (const auto& r : m.Ranges()) out.emplace_back(r.Offset(), r.EndOffset() - 1);
    return out;
}

using Ranges = std::vector<std::pair<int64_t, int64_t>>; // first and last line

} // namespace

// Ranges that overlap or touch merge, for example {3,4} plus one line at 5 gives {3,5}, while a
// one-line gap keeps them apart: adding 6 gives {3,4},{6,6}. A count of 0 adds nothing. One add
// can swallow several ranges, as 0 + 9 does with {1},{4},{7}, giving {0,8}.
TEST(ModifiedLineRangeManager, AddRangeMergesOverlappingAndTouchingRanges) {
    struct Case {
        Ranges before;
        int64_t start, count;
        Ranges after;
    } cases[] = {
        {{}, 3, 2, {{3, 4}}},
        {{{3, 4}}, 5, 0, {{3, 4}}},
        {{{3, 4}}, 5, 1, {{3, 5}}},
        {{{3, 4}}, 1, 2, {{1, 4}}},
        {{{3, 4}}, 6, 1, {{3, 4}, {6, 6}}},
        {{{10, 11}}, 1, 2, {{1, 2}, {10, 11}}},
        {{{1, 1}, {4, 4}, {7, 7}}, 0, 9, {{0, 8}}},
        {{{1, 2}, {5, 7}}, 2, 4, {{1, 7}}},
        {{{1, 2}, {5, 7}, {10, 12}}, 2, 4, {{1, 7}, {10, 12}}},
    };
    for (const auto& c : cases) {
        ModifiedLineRangeManager m;
        // The before pairs are inclusive, so each becomes a count of b - a + 1 lines.
        for (auto [a, b] : c.before) m.AddRange(a, b - a + 1);
        m.AddRange(c.start, c.count);
        EXPECT_EQ(rangesOf(m), c.after) << c.start << "+" << c.count;
        EXPECT_EQ(m.RangeCount(), int64_t(c.after.size()));
    }
}

// Removing the first or last line of a range trims it, and removing a middle line splits it:
// taking 5 from 4..6 leaves {4},{6}. A line that is not pending gives false.
TEST(ModifiedLineRangeManager, RemovingLines) {
    ModifiedLineRangeManager m;
    m.AddRange(3, 5); // 3..7
    EXPECT_TRUE(m.RemoveLine(3));
    EXPECT_EQ(rangesOf(m), (Ranges{{4, 7}}));
    EXPECT_TRUE(m.RemoveLine(7));
    EXPECT_EQ(rangesOf(m), (Ranges{{4, 6}}));
    EXPECT_TRUE(m.RemoveLine(5));
    EXPECT_EQ(rangesOf(m), (Ranges{{4, 4}, {6, 6}}));
    EXPECT_FALSE(m.RemoveLine(9));
    EXPECT_TRUE(m.RemoveLine(4)); // a one-line range goes away
    EXPECT_EQ(rangesOf(m), (Ranges{{6, 6}}));

    m.Clear();
    m.AddRange(4, 3);
    m.AddRange(9, 1);
    // The -7 sentinel shows that RemoveNextLine writes the lowest pending line when one exists,
    // and leaves the argument untouched when the set is empty.
    int64_t line = -7;
    EXPECT_TRUE(m.RemoveNextLine(line));
    EXPECT_EQ(line, 4);
    EXPECT_EQ(rangesOf(m), (Ranges{{5, 6}, {9, 9}}));
    m.Clear();
    EXPECT_EQ(m.RangeCount(), 0);
    line = -7;
    EXPECT_FALSE(m.RemoveNextLine(line));
    EXPECT_EQ(line, -7);
}

// The optional out flag reports whether line + 1 is still pending, and the test checks it against
// Contains. next starts at the opposite of the expected value, so an unwritten flag fails the
// test.
TEST(ModifiedLineRangeManager, RemoveNextLineTellsWhetherTheLineAfterIsPending) {
    struct Case {
        Ranges before;
        int64_t taken;
        bool nextPending;
    } cases[] = {
        {{{4, 6}}, 4, true},          // its range goes on
        {{{4, 4}, {6, 6}}, 4, false}, // a gap after it
        {{{4, 4}}, 4, false},         // the last pending line
        {{{0, 1}, {9, 9}}, 0, true},
    };
    for (const auto& c : cases) {
        ModifiedLineRangeManager m;
        for (const auto& [first, last] : c.before) m.AddRange(first, last - first + 1);
        int64_t line = -1;
        bool next = !c.nextPending;
        ASSERT_TRUE(m.RemoveNextLine(line, &next));
        EXPECT_EQ(line, c.taken);
        EXPECT_EQ(next, c.nextPending) << "first range starts at " << c.before.front().first;
        EXPECT_EQ(m.Contains(line + 1), c.nextPending);
    }
}

// Taking a run of lines takes the first range's first lines, no more than
// asked, and tells whether the line after them is still pending.
TEST(ModifiedLineRangeManager, RemoveNextLinesTakesARunOfTheFirstRange) {
    // most caps how many lines are taken. first and count are the expected run. Only the first
    // range is used, so {4,6},{9,9} with most 10 still gives first 4 and count 3.
    struct Case {
        Ranges before;
        int64_t most, first, count;
        bool nextPending;
        Ranges after;
    } cases[] = {
        {{{4, 9}}, 3, 4, 3, true, {{7, 9}}},                // part of the range
        {{{4, 6}, {9, 9}}, 3, 4, 3, false, {{9, 9}}},       // the whole range, a gap after it
        {{{4, 6}, {9, 9}}, 10, 4, 3, false, {{9, 9}}},      // no further than the range
        {{{0, 0}}, 64, 0, 1, false, {}},                    // the last pending line
        {{{2, 5}}, 1, 2, 1, true, {{3, 5}}},
    };
    for (const auto& c : cases) {
        ModifiedLineRangeManager m;
        for (const auto& [first, last] : c.before) m.AddRange(first, last - first + 1);
        int64_t first = -1, count = -1;
        bool next = !c.nextPending;
        ASSERT_TRUE(m.RemoveNextLines(c.most, first, count, &next));
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(next, c.nextPending);
        EXPECT_EQ(rangesOf(m), c.after);
    }
    // An empty manager returns false and writes neither output.
    ModifiedLineRangeManager empty;
    int64_t first = -7, count = -7;
    EXPECT_FALSE(empty.RemoveNextLines(8, first, count));
    EXPECT_EQ(first, -7);
    EXPECT_EQ(count, -7);
}

TEST(ModifiedLineRangeManager, PendingFromCountsTheLinesPendingInARowFromALine) {
    ModifiedLineRangeManager m;
    m.AddRange(4, 3);  // 4 .. 6
    m.AddRange(10, 1); // 10
    const std::pair<int64_t, int64_t> cases[] = {{3, 0}, {4, 3}, {5, 2}, {6, 1}, {7, 0}, {10, 1}, {11, 0}, {-1, 0}};
    for (const auto& [line, pending] : cases) EXPECT_EQ(m.PendingFrom(line), pending) << "line " << line;
}

TEST(ModifiedLineRangeManager, ShiftLinesKeepsPendingLinesWithTheirLines) {
    struct Case {
        Ranges before;
        int64_t from, delta;
        Ranges after;
    } cases[] = {
        {{{2, 3}, {8, 9}}, 5, 2, {{2, 3}, {10, 11}}},  // lines inserted between
        {{{2, 9}}, 5, 2, {{2, 4}, {7, 11}}},           // inserted inside a range: the new lines are not pending
        {{{2, 3}, {8, 9}}, 6, -2, {{2, 3}, {6, 7}}},   // lines 4 and 5 removed
        {{{2, 5}, {8, 9}}, 6, -2, {{2, 3}, {6, 7}}},   // removed lines leave the set
        {{{2, 3}, {6, 9}}, 6, -2, {{2, 7}}},           // ranges that now meet join
        {{{2, 3}}, 4, 3, {{2, 3}}},                    // nothing after the change
    };
    for (const auto& c : cases) {
        ModifiedLineRangeManager m;
        for (auto [a, b] : c.before) m.AddRange(a, b - a + 1);
        m.ShiftLines(c.from, c.delta);
        EXPECT_EQ(rangesOf(m), c.after) << c.from << " by " << c.delta;
    }
}

// The fixed seed makes every run the same. Op 4 shifts only one time in four; otherwise op 4 falls
// through, as op 2 does, to RemoveNextLine. After every step the ranges must be non-empty, sorted,
// separated by at least one line, and must cover exactly the model's lines.
TEST(ModifiedLineRangeManager, StaysSortedAndDisjointUnderARandomMix) {
    std::mt19937 rng(7);
    ModifiedLineRangeManager m;
    std::set<int64_t> model;
    for (int step = 0; step < 20000; ++step) {
        const int op = int(rng() % 5);
        if (op == 0) {
            const int64_t start = int64_t(rng() % 200), count = int64_t(rng() % 12);
            m.AddRange(start, count);
            for (int64_t i = start; i < start + count; ++i) model.insert(i);
        } else if (op == 1) {
            const int64_t line = int64_t(rng() % 210);
            ASSERT_EQ(m.RemoveLine(line), model.erase(line) == 1);
        } else if (op == 3) {
            // The subtraction of 2 also asks about negative lines, which are never pending.
            const int64_t line = int64_t(rng() % 210) - 2;
            ASSERT_EQ(m.Contains(line), model.count(line) == 1) << line;
        } else if (op == 4 && rng() % 4 == 0) {
            // Lines inserted or removed before `from`.
            const int64_t from = int64_t(rng() % 200), delta = int64_t(rng() % 9) - 4;
            m.ShiftLines(from, delta);
            std::set<int64_t> next;
            for (int64_t l : model) {
                if (l >= from) next.insert(l + delta);
                else if (delta >= 0 || l < from + delta) next.insert(l);
            }
            model.swap(next);
        } else {
            int64_t line = -1;
            const bool any = !model.empty();
            ASSERT_EQ(m.RemoveNextLine(line), any);
            if (any) {
                ASSERT_EQ(line, *model.begin());
                model.erase(model.begin());
            }
        }
        const auto ranges = m.Ranges();
        std::set<int64_t> covered;
        for (size_t i = 0; i < ranges.size(); ++i) {
            ASSERT_GE(ranges[i].Length(), 1);
            if (i > 0) {
                // EndOffset is exclusive, so equal values would mean two touching ranges that
                // should have merged.
                ASSERT_LT(ranges[i - 1].EndOffset(), ranges[i].Offset()); // sorted, neither overlap nor touch
            }
            for (int64_t l = ranges[i].Offset(); l < ranges[i].EndOffset(); ++l) covered.insert(l);
        }
        ASSERT_EQ(covered, model) << "step " << step;
    }
}

// The test takes no lock of its own around m, so it relies on the manager being usable from both
// threads at once. It only checks that taken lines are non-negative and that the final ranges are
// sorted and separated.
TEST(ModifiedLineRangeManager, ClearAndTakingOutFromTwoThreadsNeverBreakTheSet) {
    ModifiedLineRangeManager m;
    std::atomic<bool> stop{false};
    std::thread highlighter([&] {
        int64_t line;
        while (!stop) {
            if (m.RemoveNextLine(line)) {
                EXPECT_GE(line, 0);
            }
            (void)m.RangeCount();
        }
    });
    for (int i = 0; i < 20000; ++i) {
        // Starts wrap at 100 with 3 lines each, so new ranges keep overlapping old ones. Every
        // seventh pass, i = 0 included, clears the set.
        m.AddRange(i % 100, 3);
        if (i % 7 == 0) m.Clear();
    }
    stop = true;
    highlighter.join();
    const auto ranges = m.Ranges();
    for (size_t i = 1; i < ranges.size(); ++i) EXPECT_LT(ranges[i - 1].EndOffset(), ranges[i].Offset());
}
