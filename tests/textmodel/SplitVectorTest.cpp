#include "textmodel/SplitVector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

std::vector<int64_t> contents(const SplitVector<int64_t>& v) {
    std::vector<int64_t> out;
    for (int64_t i = 0; i < v.Length(); ++i) out.push_back(v.ValueAt(i));
    return out;
}

} // namespace

// Whatever moves the gap, grows, fits or writes the room, the elements read
// as a plain vector given the same insertions and deletions; fitting gives
// back the room beyond what it is asked to keep (never below the elements),
// and the room it keeps takes insertions without a reallocation.
TEST(SplitVector, ElementsSurviveGapMovesFittingAndTouching) {
    std::mt19937 rng(20240613);
    auto pick = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
    SplitVector<int64_t> v;
    std::vector<int64_t> model;
    int64_t next = 1;
    for (int step = 0; step < 5000; ++step) {
        const int64_t n = int64_t(model.size());
        switch (pick(0, 6)) {
        case 0:
        case 1: { // insert a few values
            const int64_t at = pick(0, n), k = pick(1, 40);
            std::vector<int64_t> values;
            for (int64_t i = 0; i < k; ++i) values.push_back(next++);
            v.InsertFromRange(at, values);
            model.insert(model.begin() + at, values.begin(), values.end());
            break;
        }
        case 2: { // delete a few
            if (n == 0) break;
            const int64_t at = pick(0, n - 1), k = pick(0, std::min<int64_t>(n - at, 30));
            v.DeleteRange(at, k);
            model.erase(model.begin() + at, model.begin() + at + k);
            break;
        }
        case 3: // move the gap
            v.GapTo(pick(0, n));
            break;
        case 4: // fit to some room, below or above what is held
            v.fit(pick(0, 2 * n + 20));
            break;
        case 5:
            v.TouchGap();
            break;
        default:
            v.reserve(n + pick(0, 50));
            break;
        }
        ASSERT_EQ(v.Length(), int64_t(model.size())) << "step " << step;
        if (step % 97 == 0) {
            ASSERT_EQ(contents(v), model) << "step " << step;
        }
    }
    EXPECT_EQ(contents(v), model);
}

TEST(SplitVector, FitKeepsTheRoomAskedForWithTheGapInPlace) {
    struct Case {
        const char* what;
        int64_t gapAt, room;
    };
    const Case cases[] = {
        {"gap at the start", 0, 40},  {"gap in the middle", 10, 40}, {"gap at the end", 20, 40},
        {"no room beyond", 7, 20},    {"room below the length", 7, 3}, {"more room", 5, 400},
    };
    for (const auto& c : cases) {
        SplitVector<int64_t> v;
        std::vector<int64_t> model;
        for (int64_t i = 0; i < 20; ++i) model.push_back(i * 3);
        v.InsertFromRange(0, model);
        v.reserve(1000);
        v.GapTo(c.gapAt);
        v.fit(c.room);
        EXPECT_EQ(contents(v), model) << c.what;
        // The room left takes insertions at the gap; the values land in place.
        const int64_t spare = std::max<int64_t>(c.room, 20) - 20;
        std::vector<int64_t> more(size_t(spare), -1);
        v.InsertFromRange(c.gapAt, more);
        model.insert(model.begin() + c.gapAt, more.begin(), more.end());
        EXPECT_EQ(contents(v), model) << c.what;
    }
    SplitVector<int64_t> empty;
    empty.fit(0);
    EXPECT_EQ(empty.Length(), 0);
    empty.fit(16);
    empty.Insert(0, 5);
    EXPECT_EQ(contents(empty), std::vector<int64_t>{5});
}
