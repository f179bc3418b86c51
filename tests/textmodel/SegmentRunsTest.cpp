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
    // Pieces of length 0 are no segments: left out, in every form.
    {
        RecordingPool pool;
        const std::vector<Piece> withEmpty[] = {{{0, 0, 5}, {0, 2, 5}, {2, 0, 6}, {2, 3, 7}, {5, 0, 8}},
                                                {{0, 2, 5}, {2, 0, 6}, {2, 300, 7}},
                                                {{0, 2, 5}, {4, 0, 6}, {6, 1, 7}}};
        for (const auto& runs : withEmpty) {
            void* packed = nullptr;
            ASSERT_TRUE(SegmentRuns::pack(runs, pool, packed));
            SegmentRuns kept;
            kept.adoptPacked(packed, &pool);
            EXPECT_TRUE(same(readBack(kept), nonEmptyRuns(runs)));
            kept.clear(&pool);
        }
        EXPECT_TRUE(pool.out.empty());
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

// A packed block shared by several holders is never written in place: a
// holder that takes other runs of the same size, or changes one run, gets a
// block of its own, and the block goes back to its pool with its last
// holder only.
TEST(SegmentRuns, ASharedBlockIsNeverWrittenInPlaceAndGoesBackWithItsLastHolder) {
    const std::vector<Piece> first = {{0, 2, 7}, {2, 3, 8}};
    const std::vector<Piece> second = {{0, 4, 9}, {4, 1, 7}};
    RecordingPool pool;
    void* packed = nullptr;
    ASSERT_TRUE(SegmentRuns::pack(first, pool, packed));
    SegmentRuns::sharePacked(packed);
    SegmentRuns::sharePacked(packed);
    SegmentRuns a, b, c;
    a.adoptPacked(packed, &pool);
    b.adoptPacked(packed, &pool);
    c.adoptPacked(packed, &pool);

    b.assign(second, &pool); // the same size as the shared runs
    EXPECT_TRUE(same(readBack(b), second));
    ASSERT_TRUE(c.resize(1, 2, &pool));
    EXPECT_TRUE(same(readBack(c), {{0, 2, 7}, {2, 5, 8}}));
    EXPECT_TRUE(same(readBack(a), first));
    EXPECT_EQ(pool.out.count(packed), 1u);

    // The last holder may reuse it, and lets it go.
    a.assign(second, &pool);
    EXPECT_EQ(pool.out.count(packed), 1u);
    EXPECT_TRUE(same(readBack(a), second));
    a.clear(&pool);
    b.clear(&pool);
    c.clear(&pool);
    EXPECT_TRUE(pool.out.empty());

    // An image names the runs of a block, whoever holds it.
    alignas(8) uint8_t image[64];
    const size_t bytes = SegmentRuns::imageOf(first, image, sizeof image);
    ASSERT_TRUE(SegmentRuns::pack(first, pool, packed));
    SegmentRuns::sharePacked(packed);
    EXPECT_TRUE(SegmentRuns::packedIs(packed, {image, bytes}));
    const size_t other = SegmentRuns::imageOf(second, image, sizeof image);
    EXPECT_FALSE(SegmentRuns::packedIs(packed, {image, other}));
    SegmentRuns::releasePacked(packed, pool);
    SegmentRuns::releasePacked(packed, pool);
    EXPECT_TRUE(pool.out.empty());
}

namespace {

// A style number past the two-byte form's 255, handed out for real.
uint32_t wideStyle() {
    static const uint32_t id = [] {
        uint32_t n = 0;
        for (uint32_t rgb = 0x10; n <= 255; ++rgb)
            n = SegmentStyles::idOf(TextSegment::WordText, Color(rgb), Color(0), false, true, true);
        return n;
    }();
    return id;
}

} // namespace

// One run of a long line changes in place (a typed or deleted character):
// longer or shorter, a run put in, a run taken out; the runs behind it move
// with it. Where the runs' form cannot take the change nothing changes.
TEST(SegmentRuns, OneRunChangesInPlaceWhereItsFormTakesIt) {
    const uint32_t a = SegmentStyles::idOf(TextSegment::WordText, Color(0x445566), Color(0), false, false, false);
    const uint32_t w = wideStyle();
    enum Op { Resize, Insert, Erase };
    struct Case {
        const char* what;
        std::vector<Piece> runs;
        Op op;
        uint32_t index;
        int64_t length; // the change of length, or the new run's length
        uint32_t style; // the new run's style
        bool done;
        std::vector<Piece> after;
    } cases[] = {
        {"a run one longer", {{0, 2, a}, {2, 1, a}}, Resize, 0, 1, 0, true, {{0, 3, a}, {3, 1, a}}},
        {"a run one shorter", {{0, 2, a}, {2, 1, a}}, Resize, 0, -1, 0, true, {{0, 1, a}, {1, 1, a}}},
        {"no run of length 0", {{0, 1, a}}, Resize, 0, -1, 0, false, {{0, 1, a}}},
        {"no run past the last", {{0, 1, a}}, Resize, 1, 1, 0, false, {{0, 1, a}}},
        {"255 is the most two bytes hold", {{0, 255, a}}, Resize, 0, 1, 0, false, {{0, 255, a}}},
        {"a longer run in the wide form", {{0, 300, a}}, Resize, 0, 1, 0, true, {{0, 301, a}}},
        {"a run put first", {{0, 2, a}}, Insert, 0, 1, a, true, {{0, 1, a}, {1, 2, a}}},
        {"a run put last", {{0, 2, a}}, Insert, 1, 1, a, true, {{0, 2, a}, {2, 1, a}}},
        {"a run put between", {{0, 2, a}, {2, 3, a}}, Insert, 1, 1, a, true, {{0, 2, a}, {2, 1, a}, {3, 3, a}}},
        {"a style past the two-byte form", {{0, 2, a}}, Insert, 0, 1, w, false, {{0, 2, a}}},
        {"that style in the wide form", {{0, 300, a}}, Insert, 1, 1, w, true, {{0, 300, a}, {300, 1, w}}},
        {"a run taken out", {{0, 2, a}, {2, 1, a}, {3, 4, a}}, Erase, 1, 0, 0, true, {{0, 2, a}, {2, 4, a}}},
        {"the only run taken out", {{0, 2, a}}, Erase, 0, 0, 0, true, {}},
        {"runs with places of their own", {{0, 2, a}, {5, 1, a}}, Insert, 1, 1, a, false, {{0, 2, a}, {5, 1, a}}},
        {"nor out of them", {{0, 2, a}, {5, 1, a}}, Erase, 1, 0, 0, false, {{0, 2, a}, {5, 1, a}}},
    };
    for (const Case& c : cases) {
        for (const bool pooled : {false, true}) {
            CountingPool pool;
            SegmentRuns runs;
            runs.assign(c.runs, pooled ? &pool : nullptr);
            bool done = false;
            switch (c.op) {
            case Resize:
                done = runs.resize(c.index, c.length, &pool);
                break;
            case Insert:
                done = runs.insert(c.index, c.length, c.style, &pool);
                break;
            case Erase:
                done = runs.erase(c.index, &pool);
                break;
            }
            EXPECT_EQ(done, c.done) << c.what;
            EXPECT_TRUE(same(readBack(runs), c.after)) << c.what << (pooled ? ", pooled" : "");
            runs.clear(&pool);
            // A pool's block went back to it, whether the runs left it or not.
            EXPECT_EQ(pool.given, pool.taken) << c.what;
        }
    }
}

// A giant line's runs move on into packed runs as they are made; what is
// packed and what is left read back as the runs made, in whatever form they
// end up (runs of length 0 are no runs).
TEST(SegmentRuns, RunsPackedAsTheyAreMadeReadBackAsMade) {
    const uint32_t a = SegmentStyles::idOf(TextSegment::WordText, Color(0x445566), Color(0), false, false, false);
    const uint32_t b = SegmentStyles::idOf(TextSegment::WordText, Color(0x445566), Color(0xFFEE00), false, false, false);
    const uint32_t w = wideStyle();
    struct Case {
        const char* what;
        std::vector<Piece> made;
        bool backgrounds;
    } cases[] = {
        {"two bytes a run", {{0, 1, a}, {1, 2, a}, {3, 3, a}, {6, 1, a}, {7, 2, a}, {9, 5, a}, {14, 1, a}}, false},
        {"a long run later", {{0, 1, a}, {1, 2, a}, {3, 3, a}, {6, 1, a}, {7, 300, a}, {307, 1, a}, {308, 2, a}}, false},
        {"a wide style later", {{0, 1, a}, {1, 2, a}, {3, 3, a}, {6, 1, a}, {7, 3, w}, {10, 1, a}, {11, 1, a}}, false},
        {"a gap later", {{0, 1, a}, {1, 2, a}, {3, 3, a}, {6, 1, a}, {9, 3, a}, {12, 1, a}, {13, 1, a}}, false},
        {"empty runs", {{0, 1, a}, {1, 0, a}, {1, 2, a}, {3, 0, a}, {3, 3, a}, {6, 1, a}, {7, 2, a}}, false},
        {"a background among the packed", {{0, 1, a}, {1, 2, b}, {3, 3, a}, {6, 1, a}, {7, 2, a}, {9, 1, a}}, true},
    };
    for (const Case& c : cases) {
        SegmentRunBuilder made;
        SegmentRuns packed;
        made.spillInto(&packed, 3);
        for (const Piece& r : c.made) made.add(r.offset, r.length, r.style);
        made.spillInto(nullptr, 0);
        EXPECT_LT(made.runs.size(), 3u) << c.what;
        EXPECT_FALSE(packed.empty()) << c.what;
        const bool backgrounds = made.spilledBackgrounds();
        packed.append(made.runs.data(), made.runs.size(), made.spilledEnd());
        std::vector<Piece> expected;
        for (const Piece& r : c.made)
            if (r.length != 0) expected.push_back(r);
        EXPECT_TRUE(same(readBack(packed), expected)) << c.what;
        EXPECT_EQ(backgrounds, c.backgrounds) << c.what;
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
