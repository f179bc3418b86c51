// The large-block layer and the text store while operator new refuses: a
// block taken (the first one of the process as well), grown and shrunk, a
// text set anew, an insert that grows the store, and the count of the CPUs
// that backing a block reads. None of them needs the heap: each is done,
// whole, and the process goes on. Each case runs in a process of its own,
// started anew, so that each first use comes while new refuses.

#include "memory/RefusingNew.h"
#include "platform/Cpus.h"
#include "platform/MemoryAdvice.h"
#include "support/ProcessMemory.h"
#include "textmodel/GapBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using memorytest::refuseNew;

constexpr std::size_t MiB = std::size_t(1) << 20;

// How a child's case ends: Held when everything held.
enum Outcome : int { Held = 0, SetUpFailed = 2, Refused = 3, NotWhole = 4 };

// Runs `step` while new refuses; Refused when it threw.
template <class Step> bool whileRefused(const Step& step) {
    refuseNew(true);
    bool done = true;
    try {
        step();
    } catch (...) {
        done = false;
    }
    refuseNew(false);
    return done;
}

bool allZero(const unsigned char* p, std::size_t bytes) {
    return std::all_of(p, p + bytes, [](unsigned char c) { return c == 0; });
}

Outcome takeFirst() {
    void* block = nullptr;
    if (!whileRefused([&] { block = allocateLargeBlock(16 * MiB); }) || !block) return Refused;
    const auto* cells = static_cast<unsigned char*>(block);
    const bool whole = testsupport::backed(block, 16 * MiB) && allZero(cells, 16 * MiB);
    releaseLargeBlock(block, 16 * MiB);
    return whole ? Held : NotWhole;
}

Outcome takeAfterOneLetGo() {
    void* first = allocateLargeBlock(16 * MiB);
    if (!first) return SetUpFailed;
    std::memset(first, 9, 16 * MiB);
    releaseLargeBlock(first, 16 * MiB);
    return takeFirst();
}

Outcome resize(std::size_t from, std::size_t to) {
    auto* block = static_cast<unsigned char*>(allocateLargeBlock(from));
    if (!block) return SetUpFailed;
    std::memset(block, 7, from);
    unsigned char* resized = nullptr;
    if (!whileRefused([&] { resized = static_cast<unsigned char*>(resizeLargeBlock(block, from, to)); }) ||
        !resized)
        return Refused;
    const std::size_t kept = std::min(from, to);
    const bool whole = std::all_of(resized, resized + kept, [](unsigned char c) { return c == 7; }) &&
                       (to <= from || (testsupport::backed(resized + from, to - from) && allZero(resized + from, to - from)));
    releaseLargeBlock(resized, to);
    return whole ? Held : NotWhole;
}

Outcome grow() { return resize(16 * MiB, 32 * MiB); }
Outcome shrink() { return resize(32 * MiB, 8 * MiB); }

// Whether the store holds `a` characters of 'a' followed by `b` of 'b'.
bool holds(const GapBuffer& store, int64_t a, int64_t b) {
    if (store.Length() != a + b) return false;
    for (const int64_t at : {int64_t(0), a / 2, a - 1})
        if (a > 0 && store.cellAt(at) != U'a') return false;
    for (const int64_t at : {a, a + b / 2, a + b - 1})
        if (b > 0 && store.cellAt(at) != U'b') return false;
    return true;
}

Outcome setAnew() {
    GapBuffer store;
    store.setText(std::string(4 * MiB, 'a'));
    const std::string text(4 * MiB + 4096, 'b');
    if (!whileRefused([&] { store.setText(text); })) return Refused;
    return holds(store, 0, int64_t(text.size())) ? Held : NotWhole;
}

Outcome insertThatGrows() {
    GapBuffer store;
    store.setText(std::string(8 * MiB, 'a'));
    const std::string text(4 * MiB, 'b');
    if (!whileRefused([&] { store.insert(store.Length(), text); })) return Refused;
    return holds(store, int64_t(8 * MiB), int64_t(text.size())) ? Held : NotWhole;
}

Outcome countCpus() {
    const int cpus = processCpus();
    int counted = 0;
    if (!whileRefused([&] { counted = processCpus(); })) return Refused;
    return counted == cpus ? Held : NotWhole;
}

const std::pair<const char*, Outcome (*)()> kCases[] = {
    {"the first block taken", takeFirst},
    {"a block taken after one let go", takeAfterOneLetGo},
    {"a block grown", grow},
    {"a block shrunk", shrink},
    {"a large text set anew", setAnew},
    {"an insert that grows the text store", insertThatGrows},
    {"the CPUs counted", countCpus},
};

} // namespace

TEST(WhileNewIsRefusedDeathTest, LargeBlocksAndTheTextStoreNeedNoHeap) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const auto& [what, run] : kCases) {
        SCOPED_TRACE(what);
        EXPECT_EXIT(std::_Exit(run()), ::testing::ExitedWithCode(Held), "");
    }
}
