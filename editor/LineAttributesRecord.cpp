#include "editor/LineAttributesRecord.h"

#include "textmodel/LineManager.h"
#include "textmodel/TextLine.h"
#include "textmodel/TextLineAttributes.h"

#include <algorithm>

std::pair<int64_t, int64_t> LineAttributesRecord::lineSpan(const LineManager& lines, int64_t offset,
                                                           int64_t length) {
    const int64_t count = lines.Count();
    const int64_t first = lines.getLineNumberForOffset(offset, length);
    if (first < 0 || first >= count) return {0, 0};
    // Lines start in increasing order, so those starting at or before the end
    // run up to the line that holds the end.
    const int64_t last = std::clamp<int64_t>(lines.getLineNumberForOffset(offset + length, 0), first, count - 1);
    return {first, last + 1};
}

LineAttributesRecord LineAttributesRecord::read(const LineManager& lines, int64_t offset, int64_t length) {
    LineAttributesRecord record;
    const auto [first, stop] = lineSpan(lines, offset, length);
    record.mLineCount = stop - first;
    // A line without an object has no attribute object either: only the
    // lines already made are looked at, none is made here.
    for (int64_t i = first; i < stop; ++i) {
        const TextLine* line = lines.lineIfMade(i);
        if (!line) continue;
        if (auto attributes = line->existingAttributes()) record.mHeld.emplace_back(i - first, std::move(attributes));
    }
    return record;
}

void LineAttributesRecord::restore(LineManager& lines, int64_t offset, int64_t length) const {
    const auto [first, stop] = lineSpan(lines, offset, length);
    const int64_t n = std::min(stop - first, mLineCount);
    auto held = mHeld.begin();
    for (int64_t k = 0; k < n; ++k) {
        std::shared_ptr<TextLineAttributes> wanted;
        if (held != mHeld.end() && held->first == k) wanted = (held++)->second;
        // A line without an object has none, which is what a recorded "none"
        // asks for: such a line is only made when it gets an object.
        TextLine* line = lines.lineIfMade(first + k);
        if (!line) {
            if (wanted) lines.getLine(first + k)->setAttributes(std::move(wanted));
            continue;
        }
        if (line->existingAttributes() != wanted) line->setAttributes(std::move(wanted));
    }
}

std::shared_ptr<TextLineAttributes> LineAttributesRecord::at(int64_t index) const {
    auto it = std::lower_bound(mHeld.begin(), mHeld.end(), index,
                               [](const auto& entry, int64_t i) { return entry.first < i; });
    return it != mHeld.end() && it->first == index ? it->second : nullptr;
}
