/*
 * Checks that leadingNumberToInt64 reads the number at the start of a text. Fractions are cut
 * toward zero, exponents are accepted, values saturate at the int64 limits, and text with no
 * number gives 0.
 */
#include "platform/NumberText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

TEST(NumberText, LeadingNumberToInt64) {
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    struct Case {
        std::string text;
        std::int64_t value;
    };
    // 9007199254740993 is 2^53 + 1, which a double cannot represent, so these rows need more than
    // double precision.
    const std::vector<Case> cases = {
        {"12.9", 12},
        {"-3.7", -3},
        {"7abc", 7},
        {" +42", 42},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"1.5e3", 1500},
        {"1e30", max},
        {"-1e30", min},
        // Whole numbers are exact over the whole range.
        {"9007199254740993", 9007199254740993},
        {"-9007199254740993", -9007199254740993},
        {"9223372036854775807", max},
        {"-9223372036854775808", min},
        {"9223372036854775806", max - 1},
        {"99999999999999999999", max},
        {"-99999999999999999999", min},
    };
    // The text is printed in quotes so that a failing empty or space-led case can be told apart.
    for (const Case& c : cases) EXPECT_EQ(leadingNumberToInt64(c.text), c.value) << '"' << c.text << '"';
}
