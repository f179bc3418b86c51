/*
 * Answers the non-ASCII word and white-space questions from tables included from
 * CharClassTable.inc.
 */
#include "platform/CharClass.h"

#include <cstdint>

namespace {

#include "platform/CharClassTable.inc"

} // namespace

bool isWordCharacterNonAscii(char32_t c) {
    if (c >= 0x110000) return false;
    // Bits 8 and up pick the page's block, bits 6–7 pick one of its four 64-bit words, and the low
    // six bits pick the bit.
    const uint64_t bits = kWordBlocks[kWordBlockOfPage[c >> 8]][(c >> 6) & 3];
    return (bits >> (c & 63)) & 1;
}

bool isWhiteSpaceCharacterNonAscii(char32_t c) {
    // Returning false at the first range that starts above c relies on the ranges being in
    // ascending order.
    for (const auto& range : kWhiteSpaceRanges) {
        if (c < range[0]) return false;
        if (c <= range[1]) return true;
    }
    return false;
}
