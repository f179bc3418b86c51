#include "textmodel/SegmentRuns.h"

#include <gtest/gtest.h>

#include <map>
#include <tuple>
#include <vector>

namespace {

using Piece = SegmentRunBuilder::Run;

std::vector<Piece> readBack(const SegmentRuns& runs) {
    std::vector<Piece> out;
    runs.forEach([&](int64_t offset, int64_t length, uint32_t style) {
        out.push_back(Piece{offset, int32_t(length), style});
    });
    return out;
}

bool same(const std::vector<Piece>& a, const std::vector<Piece>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tie(a[i].offset, a[i].length, a[i].style) != std::tie(b[i].offset, b[i].length, b[i].style))
            return false;
    return true;
}

// A pool that counts what it hands out and takes back.
struct CountingPool final : RunPool {
    int taken = 0, given = 0;
    void* take(size_t bytes) override {
        ++taken;
        return ::operator new(bytes);
    }
    void give(void* block, size_t) override {
        ++given;
        ::operator delete(block);
    }
    ~CountingPool() = default;
};

struct FormCase {
    const char* what;
    std::vector<Piece> runs;
};

// Runs in each of the forms they are kept in.
std::vector<FormCase> formCases() {
    const uint32_t a =
        SegmentStyles::idOf(TextSegment::WordText, Color(0x112233), Color(0), true, false, false);
    return {
        {"none", {}},
        {"short pieces", {{0, 3, a}, {3, 1, SegmentStyles::Placeholder}, {4, 255, a}}},
        {"a piece longer than 255", {{0, 2, a}, {2, 70000, a}, {70002, 1, a}}},
        {"a style number above 255", {{0, 1, 300}, {1, 4, a}}},
        {"a gap between pieces", {{0, 2, a}, {5, 1, a}}},
        {"not from 0", {{1, 2, a}}},
        {"a piece of negative length", {{0, -1, a}}},
    };
}

// A pool that records the blocks out and checks that each comes back whole:
// the pointer it gave, with the size it was asked for.
struct RecordingPool final : RunPool {
    std::map<void*, size_t> out;
    int refused = 0;
    bool refuse = false;
    void* take(size_t bytes) override {
        if (refuse) {
            ++refused;
            return nullptr;
        }
        void* p = ::operator new(bytes);
        out[p] = bytes;
        return p;
    }
    void give(void* block, size_t bytes) override {
        auto it = out.find(block);
        ASSERT_NE(it, out.end()) << "a block the pool never gave";
        EXPECT_EQ(it->second, bytes);
        out.erase(it);
        ::operator delete(block);
    }
    ~RecordingPool() = default;
};

} // namespace

// Whatever form the runs are kept in, they read back as they were given:
// two bytes a run, eight, or the full run when they do not follow each other.
TEST(SegmentRuns, ReadBackInEveryForm) {
    for (const auto& c : formCases()) {
        SegmentRuns runs;
        runs.assign(c.runs, nullptr);
        EXPECT_EQ(runs.size(), c.runs.size()) << c.what;
        EXPECT_TRUE(same(readBack(runs), c.runs)) << c.what;
    }
}

// A block from a pool goes back to it; the next assignment of the same size
// reuses the block, another size takes a new one.
TEST(SegmentRuns, BlocksReturnToTheirPool) {
    CountingPool pool;
    SegmentRuns runs;
    runs.assign({{0, 1, 1}, {1, 1, 1}}, &pool);
    runs.assign({{0, 2, 1}, {2, 3, 1}}, &pool);
    EXPECT_EQ(pool.taken, 1);
    EXPECT_TRUE(same(readBack(runs), {{0, 2, 1}, {2, 3, 1}}));
    runs.assign(std::vector<Piece>(9, Piece{0, 0, 1}), &pool);
    EXPECT_EQ(pool.taken, 2);
    EXPECT_EQ(pool.given, 1);
    runs.clear(&pool);
    EXPECT_EQ(pool.given, 2);
    EXPECT_TRUE(runs.empty());
}

// Packed runs (one pool block with their count) read back as they were
// given once taken over, and their block goes back whole, also after an
// assignment of the same size reused it; a pool without a block of that size
// leaves nothing packed.
TEST(SegmentRuns, PackedRunsAreTakenOverAndGoBackWhole) {
    for (const auto& c : formCases()) {
        RecordingPool pool;
        void* packed = &pool; // must be replaced
        ASSERT_TRUE(SegmentRuns::pack(c.runs, pool, packed)) << c.what;
        EXPECT_EQ(packed == nullptr, c.runs.empty()) << c.what;
        EXPECT_EQ(pool.out.size(), c.runs.empty() ? 0u : 1u) << c.what;
        SegmentRuns runs;
        runs.adoptPacked(packed, &pool);
        EXPECT_TRUE(same(readBack(runs), c.runs)) << c.what;
        runs.assign(c.runs, &pool); // the same size: the block stays
        EXPECT_EQ(pool.out.size(), c.runs.empty() ? 0u : 1u) << c.what;
        EXPECT_TRUE(same(readBack(runs), c.runs)) << c.what;
        runs.clear(&pool);
        EXPECT_TRUE(pool.out.empty()) << c.what;

        ASSERT_TRUE(SegmentRuns::pack(c.runs, pool, packed)) << c.what;
        SegmentRuns::releasePacked(packed, pool);
        EXPECT_TRUE(pool.out.empty()) << c.what;
    }
    RecordingPool refusing;
    refusing.refuse = true;
    void* packed = &refusing;
    EXPECT_FALSE(SegmentRuns::pack({{0, 3, 1}}, refusing, packed));
    EXPECT_EQ(packed, &refusing);
    EXPECT_EQ(refusing.refused, 1);
}

// The image of packed runs makes a block that reads back as pack's does and
// goes back to its pool at the size pack would have taken; runs whose block
// does not fit the room, and no runs, give no image.
TEST(SegmentRuns, AnImageMakesThePackedBlock) {
    for (const auto& c : formCases()) {
        RecordingPool pool;
        void* packed = nullptr;
        ASSERT_TRUE(SegmentRuns::pack(c.runs, pool, packed)) << c.what;
        const size_t packedBytes = pool.out.empty() ? 0 : pool.out.begin()->second;
        SegmentRuns::releasePacked(packed, pool);

        alignas(8) uint8_t image[128];
        const size_t bytes = SegmentRuns::imageOf(c.runs, image, sizeof image);
        if (c.runs.empty() || packedBytes > sizeof image) {
            EXPECT_EQ(bytes, 0u) << c.what;
            continue;
        }
        EXPECT_EQ(bytes, packedBytes) << c.what;
        EXPECT_EQ(SegmentRuns::imageOf(c.runs, image, bytes - 1), 0u) << c.what;
        void* made = nullptr;
        ASSERT_TRUE(SegmentRuns::packImage(image, bytes, pool, made)) << c.what;
        SegmentRuns runs;
        runs.adoptPacked(made, &pool);
        EXPECT_TRUE(same(readBack(runs), c.runs)) << c.what;
        runs.clear(&pool);
        EXPECT_TRUE(pool.out.empty()) << c.what;
    }
}

TEST(SegmentStyles, OneNumberPerStyle) {
    const uint32_t a =
        SegmentStyles::idOf(TextSegment::WordSpace, Color(0xABCDEF), Color(0x010203), false, true, false);
    const uint32_t b =
        SegmentStyles::idOf(TextSegment::WordSpace, Color(0xABCDEF), Color(0x010203), false, true, false);
    const uint32_t c =
        SegmentStyles::idOf(TextSegment::WordSpace, Color(0xABCDEF), Color(0x010203), false, true, true);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_NE(a, SegmentStyles::Placeholder);
    const SegmentStyle& s = SegmentStyles::style(c);
    EXPECT_EQ(s.type, TextSegment::WordSpace);
    EXPECT_EQ(s.text, Color(0xABCDEF));
    EXPECT_EQ(s.background, Color(0x010203));
    EXPECT_TRUE(s.italic && s.underline && !s.bold);
}
