#include "platform/MemoryAdvice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

#if defined(__linux__)
// The eight bytes at `p` as the process's memory file reads them (where
// nothing is mapped any more, the read fails and this is zero). Another
// mapping may take a place given back, but it does not hold `mark`.
std::uint64_t wordAt(const void* p) {
    std::uint64_t word = 0;
    const int fd = open("/proc/self/mem", O_RDONLY);
    if (fd < 0) return 0;
    if (pread(fd, &word, sizeof word, off_t(reinterpret_cast<std::uintptr_t>(p))) != ssize_t(sizeof word)) word = 0;
    close(fd);
    return word;
}

// Whether every page of the `bytes` at `p` (whole pages) is backed by memory.
bool backed(void* p, std::size_t bytes) {
    const auto page = std::size_t(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> resident((bytes + page - 1) / page);
    if (mincore(p, bytes, resident.data()) != 0) return false;
    for (unsigned char r : resident)
        if (!(r & 1)) return false;
    return true;
}
#endif

} // namespace

// A large block is backed as it is taken (it is filled right away), keeps
// what was written to it across a growth and a shrink, and its pages go back
// to the system once it is released, though the caller does not wait for
// that.
TEST(MemoryAdvice, LargeBlockKeepsItsCellsAndIsGivenBack) {
    constexpr std::size_t MiB = std::size_t(1) << 20;
    auto* block = static_cast<unsigned char*>(allocateLargeBlock(8 * MiB + 3));
    ASSERT_TRUE(block);
#if defined(__linux__)
    EXPECT_TRUE(backed(block, 8 * MiB + 3));
#endif
    std::memset(block, 7, 8 * MiB + 3);
    block = static_cast<unsigned char*>(resizeLargeBlock(block, 8 * MiB + 3, 24 * MiB));
    ASSERT_TRUE(block);
    EXPECT_EQ(block[0], 7);
    EXPECT_EQ(block[8 * MiB + 2], 7);
    EXPECT_EQ(block[8 * MiB + 3], 0); // the rest of the last page it had
    EXPECT_EQ(block[24 * MiB - 1], 0);
    block = static_cast<unsigned char*>(resizeLargeBlock(block, 24 * MiB, 4 * MiB));
    ASSERT_TRUE(block);
    EXPECT_EQ(block[4 * MiB - 1], 7);
#if defined(__linux__)
    constexpr std::uint64_t mark = 0x5eedc0de5eedc0deull;
    std::memcpy(block + 2 * MiB, &mark, sizeof mark);
    ASSERT_EQ(wordAt(block + 2 * MiB), mark);
    releaseLargeBlock(block, 4 * MiB);
    // (Given back by another thread: it is waited for, at most a generous while.)
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (wordAt(block + 2 * MiB) == mark && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_NE(wordAt(block + 2 * MiB), mark);
#else
    releaseLargeBlock(block, 4 * MiB);
#endif
}
