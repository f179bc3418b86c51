#pragma once

#include "textmodel/TextSegment.h"

#include <cstdint>
#include <string_view>

// The plain split of a line's text: runs of text, single spaces, single
// tabs and the line break (CR, LF or CR LF). The text is given as the two
// spans it lies in on either side of the buffer's gap. `f(type, from,
// length)` gets each run in order, offsets counted from the line's start;
// the walk stops as soon as it returns false, and then returns false.
template <class F> bool forEachPlainRun(std::u32string_view before, std::u32string_view after, F&& f) {
    const int64_t n = int64_t(before.size() + after.size());
    auto at = [&](int64_t i) { return i < int64_t(before.size()) ? before[size_t(i)] : after[size_t(i) - before.size()]; };
    int64_t pos = 0;
    for (int64_t i = 0; i < n;) {
        const char32_t c = at(i);
        int type;
        int64_t length = 1;
        if (c == U' ') {
            type = TextSegment::WordSpace;
        } else if (c == U'\t') {
            type = TextSegment::WordTab;
        } else if (c == U'\n') {
            type = TextSegment::WordLineEnd;
        } else if (c == U'\r') {
            type = TextSegment::WordLineEnd;
            if (i + 1 < n && at(i + 1) == U'\n') length = 2;
        } else {
            ++i;
            continue;
        }
        if (i > pos && !f(TextSegment::WordText, pos, i - pos)) return false;
        if (!f(type, i, length)) return false;
        i += length;
        pos = i;
    }
    return pos >= n || f(TextSegment::WordText, pos, n - pos);
}
