/*
 * Reads window coordinates from the settings store as strict whole numbers and puts those that are
 * stored into a window's rectangle, leaving the rest as they were.
 */
#include "app/StoredGeometry.h"

#include "services/cSettings.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>

std::optional<int> storedWholeNumber(const std::string& text) {
    const char* first = text.data();
    const char* last = first + text.size();
    // from_chars takes a "-" but no "+", so a leading "+" is skipped here; "+-5" is refused rather
    // than read as -5.
    if (first != last && *first == '+') {
        ++first;
        if (first != last && *first == '-') return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last) return std::nullopt;
    // Parsed as 64-bit, then narrowed: "3000000000" parses but falls outside int and counts as not
    // stored.
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(value);
}

std::optional<int> storedWholeNumber(cSettings& store, const std::string& key) {
    if (!store.hasSetting(key)) return std::nullopt;
    return storedWholeNumber(store.get(key));
}

QRect StoredGeometry::appliedTo(QRect current, QSize minimum, QSize maximum) const {
    if (top) current.moveTop(*top);
    if (left) current.moveLeft(*left);
    // std::clamp needs its low bound at or below its high one, so a maximum under the minimum is
    // raised to it: minimum 200, maximum 100 gives a width of 200.
    if (width) current.setWidth(std::clamp(*width, minimum.width(), std::max(minimum.width(), maximum.width())));
    if (height)
        current.setHeight(std::clamp(*height, minimum.height(), std::max(minimum.height(), maximum.height())));
    return current;
}
