#pragma once

// A fresh, independent split of a text into lines, and the table of a line
// manager in the same form, for comparing the two.

#include "textmodel/LineManager.h"
#include "textmodel/TextLine.h"

#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

struct Split {
    int64_t offset, length, delimiter;
    bool operator==(const Split&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Split& s) {
    return os << "{" << s.offset << "," << s.length << "," << s.delimiter << "}";
}

inline std::vector<Split> referenceSplit(const std::u32string& t) {
    std::vector<Split> out;
    int64_t start = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] == U'\r' && i + 1 < t.size() && t[i + 1] == U'\n') {
            out.push_back({start, int64_t(i) + 2 - start, 2});
            start = int64_t(++i) + 1;
        } else if (t[i] == U'\r' || t[i] == U'\n') {
            out.push_back({start, int64_t(i) + 1 - start, 1});
            start = int64_t(i) + 1;
        }
    }
    out.push_back({start, int64_t(t.size()) - start, 0});
    return out;
}

// Read under the lines lock: a highlighter may be at work on the lines.
inline std::vector<Split> tableOf(LineManager& lines) {
    const auto entered = lines.enterLinesLock();
    std::lock_guard<std::recursive_mutex> held(*entered, std::adopt_lock);
    std::vector<Split> out;
    for (int64_t i = 0; i < lines.Count(); ++i) {
        auto l = lines.getLine(i);
        out.push_back({l->Offset(), l->Length(), l->delimiterLength});
    }
    return out;
}
