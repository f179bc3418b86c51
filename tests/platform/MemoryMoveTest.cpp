#include "platform/MemoryMove.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

// Every move reads as std::memmove's over the same bytes: large ones, which
// go in pieces the distance long, upwards and downwards, from places of any
// alignment, and short ones or ones by a short distance.
TEST(MemoryMove, MovesAsMemmoveDoes) {
    struct Case {
        const char* what;
        std::size_t from, to, bytes;
    };
    constexpr std::size_t MiB = std::size_t(1) << 20;
    const Case cases[] = {
        {"large, up by a mebibyte", 0, MiB, 9 * MiB},
        {"large, down by a mebibyte", MiB, 0, 9 * MiB},
        {"large, up by more than a piece, odd places", 3, 3 * MiB + 5, 8 * MiB + 7},
        {"large, down by a short piece, odd places", 70001, 5, 8 * MiB + 1},
        {"large, by less than the shortest piece", 0, 4096, 9 * MiB},
        {"large, not overlapping", 0, 9 * MiB + 1, 9 * MiB},
        {"short", 1, 17, 1000},
        {"nothing", 5, 9, 0},
    };
    for (const auto& c : cases) {
        const std::size_t size = std::max(c.from, c.to) + c.bytes + 64;
        std::vector<uint8_t> expected(size), moved(size);
        for (std::size_t i = 0; i < size; ++i) expected[i] = uint8_t(i * 131 + (i >> 12));
        moved = expected;
        std::memmove(expected.data() + c.to, expected.data() + c.from, c.bytes);
        moveMemory(moved.data() + c.to, moved.data() + c.from, c.bytes);
        EXPECT_TRUE(moved == expected) << c.what;
    }
}
