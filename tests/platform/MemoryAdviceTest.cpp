#include "platform/MemoryAdvice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__linux__)
#include "support/AddressSpace.h"
#include "support/ProcessMemory.h"

#include <cstdlib>

#include <sys/resource.h>

using testsupport::backed;
using testsupport::wordAt;
using testsupport::wordGoes;
#endif

// A large block is backed as it is taken (it is filled right away), and so
// are the pages a growth adds; it keeps what was written to it across a
// growth and a shrink, and keeps its place as it shrinks. The pages a
// shrink leaves, and the block once released, go back to the system, though
// the caller does not wait for that.
TEST(MemoryAdvice, LargeBlockKeepsItsCellsAndIsGivenBack) {
    constexpr std::size_t MiB = std::size_t(1) << 20;
    constexpr std::uint64_t mark = 0x5eedc0de5eedc0deull;
    {
        // Large enough to be backed in parts, side by side.
        constexpr std::size_t bytes = 64 * MiB + 5;
        auto* whole = static_cast<unsigned char*>(allocateLargeBlock(bytes));
        ASSERT_TRUE(whole);
#if defined(__linux__)
        EXPECT_TRUE(backed(whole, bytes));
#endif
        EXPECT_EQ(std::count(whole, whole + bytes, 0), std::ptrdiff_t(bytes));
        releaseLargeBlock(whole, bytes);
    }
    auto* block = static_cast<unsigned char*>(allocateLargeBlock(8 * MiB + 3));
    ASSERT_TRUE(block);
#if defined(__linux__)
    EXPECT_TRUE(backed(block, 8 * MiB + 3));
#endif
    std::memset(block, 7, 8 * MiB + 3);
    block = static_cast<unsigned char*>(resizeLargeBlock(block, 8 * MiB + 3, 24 * MiB));
    ASSERT_TRUE(block);
#if defined(__linux__)
    EXPECT_TRUE(backed(block, 24 * MiB)) << "the pages a growth adds are not backed";
#endif
    EXPECT_EQ(block[0], 7);
    EXPECT_EQ(block[8 * MiB + 2], 7);
    EXPECT_EQ(block[8 * MiB + 3], 0); // the rest of the last page it had
    EXPECT_EQ(block[24 * MiB - 1], 0);
    std::memcpy(block + 20 * MiB, &mark, sizeof mark);
    unsigned char* const before = block;
    block = static_cast<unsigned char*>(resizeLargeBlock(block, 24 * MiB, 4 * MiB));
    ASSERT_TRUE(block);
    EXPECT_EQ(block, before) << "a block that shrinks moved";
    EXPECT_EQ(block[4 * MiB - 1], 7);
#if defined(__linux__)
    EXPECT_TRUE(wordGoes(before + 20 * MiB, mark)) << "the pages past a shrunk block's end were kept";
    std::memcpy(block + 2 * MiB, &mark, sizeof mark);
    ASSERT_EQ(wordAt(block + 2 * MiB), mark);
    releaseLargeBlock(block, 4 * MiB);
    EXPECT_TRUE(wordGoes(block + 2 * MiB, mark)) << "a released block was kept";
#else
    releaseLargeBlock(block, 4 * MiB);
#endif
}

#if defined(__linux__)
// Blocks let go are gone once a large block has been taken after them,
// whether they still waited for the thread that gives them back or it was
// giving them back: the process never holds pages let go beside fresh ones.
TEST(MemoryAdvice, ABlockTakenComesAfterEveryBlockLetGoBeforeIt) {
    constexpr std::size_t MiB = std::size_t(1) << 20;
    constexpr std::uint64_t mark = 0x5eedc0de5eedc0deull;
    // A large one, which the thread is still giving back as the block is
    // taken, and smaller ones waiting behind it.
    const std::size_t sizes[] = {192 * MiB, 16 * MiB, 16 * MiB, 16 * MiB, 16 * MiB};
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::pair<unsigned char*, std::size_t>> letGo;
        for (const std::size_t bytes : sizes) {
            auto* block = static_cast<unsigned char*>(allocateLargeBlock(bytes));
            ASSERT_TRUE(block);
            for (std::size_t at = 0; at < bytes; at += 4 * MiB)
                std::memcpy(block + at, &mark, sizeof mark);
            letGo.emplace_back(block, bytes);
        }
        // The large one goes first; once the thread has begun giving it back
        // (from its end), the others.
        releaseLargeBlock(letGo[0].first, letGo[0].second);
        const unsigned char* lastMark = letGo[0].first + letGo[0].second - 4 * MiB;
        wordGoes(lastMark, mark, std::chrono::microseconds(0));
        for (std::size_t i = 1; i < letGo.size(); ++i)
            releaseLargeBlock(letGo[i].first, letGo[i].second);
        void* taken = allocateLargeBlock(4 * MiB);
        ASSERT_TRUE(taken);
        for (const auto& [block, bytes] : letGo)
            for (std::size_t at = 0; at < bytes; at += 4 * MiB)
                EXPECT_NE(wordAt(block + at), mark) << "a block let go still holds its pages";
        releaseLargeBlock(taken, 4 * MiB);
    }
}

// Every block let go is unmapped once its pages are given back, and one
// thread gives them back, however many blocks are let go.
TEST(MemoryAdvice, BlocksLetGoAreUnmappedByOneThread) {
    constexpr std::size_t bytes = std::size_t(16) << 20;
    for (int i = 0; i < 20; ++i) {
        void* block = allocateLargeBlock(bytes);
        ASSERT_TRUE(block);
        releaseLargeBlock(block, bytes);
        ASSERT_TRUE(testsupport::mappingGoes(block, bytes)) << "block " << i << " is still mapped";
    }
    EXPECT_EQ(testsupport::threadsNamed("cpc-pages"), 1);
}

namespace {

// Grows a block by as much as a block just let go, with the address space
// limited so that the growth fits only once that block is gone; three times.
// 0 when each growth was done and kept the block's content.
int growRightAfterARelease() {
    constexpr std::size_t MiB = std::size_t(1) << 20;
    constexpr std::size_t small = 16 * MiB, large = 256 * MiB;
    // The thread that gives blocks back is started before the limit.
    releaseLargeBlock(allocateLargeBlock(4 * MiB), 4 * MiB);
    auto* grown = static_cast<unsigned char*>(allocateLargeBlock(small));
    if (!grown) return 2;
    std::memset(grown, 5, small);
    for (int round = 0; round < 3; ++round) {
        void* letGo = allocateLargeBlock(large);
        if (!letGo) return 2;
        if (round == 0) {
            const std::size_t used = testsupport::addressSpaceBytes();
            if (used == 0) return 2;
            rlimit limit{};
            limit.rlim_cur = limit.rlim_max = used + 32 * MiB;
            if (setrlimit(RLIMIT_AS, &limit) != 0) return 2;
        }
        releaseLargeBlock(letGo, large);
        grown = static_cast<unsigned char*>(resizeLargeBlock(grown, small, small + large));
        if (!grown) return 3;
        if (grown[0] != 5 || grown[small - 1] != 5 || grown[small] != 0 || grown[small + large - 1] != 0)
            return 4;
        grown = static_cast<unsigned char*>(resizeLargeBlock(grown, small + large, small));
        if (!grown) return 4;
    }
    return 0;
}

} // namespace

// A block grows into the room of blocks let go just before, which are given
// back first, as they are for a block taken.
TEST(MemoryAdviceDeathTest, ABlockGrowsIntoTheRoomOfABlockJustLetGo) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(growRightAfterARelease()), ::testing::ExitedWithCode(0), "");
}

// A block let go holds no address space once a block has been taken or grown
// after it: the room is free for that block, whichever thread gave the last
// pages back, however late that thread runs.
TEST(MemoryAdvice, ABlockLetGoHoldsNoRoomOnceABlockIsTakenOrGrownAfterIt) {
    constexpr std::size_t MiB = std::size_t(1) << 20;
    constexpr std::size_t letGoBytes = 32 * MiB, addedBytes = 4 * MiB;
    // Reading the figure may itself take a little room (the allocator's).
    constexpr std::size_t slack = 1 * MiB;
    // Lets a block go, then runs `step`, which takes `addedBytes` more;
    // counts in `held` a round where the block still held its room after.
    const auto letGoThen = [&](int& held, const auto& step) {
        void* letGo = allocateLargeBlock(letGoBytes);
        ASSERT_TRUE(letGo);
        const std::size_t before = testsupport::addressSpaceBytes();
        releaseLargeBlock(letGo, letGoBytes);
        step();
        if (testsupport::addressSpaceBytes() > before - letGoBytes + addedBytes + slack) ++held;
    };
    // The thread that gives blocks back, and its stack, come before.
    releaseLargeBlock(allocateLargeBlock(letGoBytes), letGoBytes);
    auto* grown = static_cast<char*>(allocateLargeBlock(addedBytes));
    ASSERT_TRUE(grown);
    int heldTaking = 0, heldGrowing = 0;
    for (int round = 0; round < 500; ++round) {
        void* taken = nullptr;
        letGoThen(heldTaking, [&] { taken = allocateLargeBlock(addedBytes); });
        ASSERT_TRUE(taken);
        releaseLargeBlock(taken, addedBytes);

        letGoThen(heldGrowing,
                  [&] { grown = static_cast<char*>(resizeLargeBlock(grown, addedBytes, 2 * addedBytes)); });
        ASSERT_TRUE(grown);
        grown = static_cast<char*>(resizeLargeBlock(grown, 2 * addedBytes, addedBytes));
        ASSERT_TRUE(grown);
    }
    EXPECT_EQ(heldTaking, 0) << "rounds where a block let go still held its room after a block was taken";
    EXPECT_EQ(heldGrowing, 0) << "rounds where a block let go still held its room after a block grew";
    releaseLargeBlock(grown, addedBytes);
}
#endif
