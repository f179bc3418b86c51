#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// A hash of a run of bytes for the tables that find short byte strings
// again (the highlighter's line cache, the line table's shared runs): eight
// bytes at a time, multiplied and folded, started from `seed`.
inline uint64_t hashBytes(const uint8_t* bytes, std::size_t n, uint64_t seed) {
    constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
    uint64_t h = seed ^ (uint64_t(n) * kMultiplier);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t eight;
        std::memcpy(&eight, bytes + i, sizeof eight);
        h = (h ^ eight) * kMultiplier;
        h ^= h >> 29;
    }
    if (i < n) {
        uint64_t rest = 0;
        std::memcpy(&rest, bytes + i, n - i);
        h = (h ^ rest) * kMultiplier;
        h ^= h >> 29;
    }
    h *= kMultiplier;
    return h ^ (h >> 32);
}
