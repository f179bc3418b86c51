#pragma once

#include <cstdint>

// A colour as the editor stores it: red in bits 16-23, green in 8-15, blue in
// 0-7 (written &cRRGGBB), and a transparency byte in bits 24-31 where 0 means
// opaque. Most colours in the program are opaque.
struct Color {
    uint32_t value = 0;

    constexpr Color() = default;
    constexpr explicit Color(uint32_t v) : value(v) {}
    static constexpr Color RGB(int r, int g, int b, int transparency = 0) {
        return Color((uint32_t(transparency & 255) << 24) | (uint32_t(r & 255) << 16) |
                     (uint32_t(g & 255) << 8) | uint32_t(b & 255));
    }

    constexpr int Red() const { return int((value >> 16) & 255); }
    constexpr int Green() const { return int((value >> 8) & 255); }
    constexpr int Blue() const { return int(value & 255); }
    constexpr int Transparency() const { return int((value >> 24) & 255); }
    // The 24-bit &cRRGGBB value without transparency.
    constexpr uint32_t rgb() const { return value & 0xFFFFFFu; }

    friend constexpr bool operator==(Color a, Color b) = default;
};
