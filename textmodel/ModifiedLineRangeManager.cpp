#include "textmodel/ModifiedLineRangeManager.h"

#include <algorithm>
#include <iterator>

namespace {

// The first range that ends at or after `line` (ends are in order too: the
// ranges neither overlap nor touch).
std::vector<DataRange>::iterator firstEndingFrom(std::vector<DataRange>& ranges, int64_t line) {
    return std::lower_bound(ranges.begin(), ranges.end(), line,
                            [](const DataRange& r, int64_t l) { return r.EndOffset() < l; });
}

} // namespace

void ModifiedLineRangeManager::AddRange(int64_t start, int64_t count) {
    if (count < 1) return;
    std::lock_guard<std::recursive_mutex> lock(mLock);
    const int64_t end = start + count;
    // The ranges that overlap or touch the new lines lie one after another
    // from the first one ending at or after its start: they join into it.
    const auto first = firstEndingFrom(mRanges, start);
    auto last = first;
    while (last != mRanges.end() && last->Offset() <= end) ++last;
    if (first == last) {
        mRanges.insert(first, DataRange(start, count));
        return;
    }
    const int64_t joinedStart = std::min(start, first->Offset());
    const int64_t joinedEnd = std::max(end, std::prev(last)->EndOffset());
    first->setOffset(joinedStart);
    first->setLength(joinedEnd - joinedStart);
    mRanges.erase(first + 1, last);
}

bool ModifiedLineRangeManager::RemoveLine(int64_t line) {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    return removeLocked(line);
}

bool ModifiedLineRangeManager::removeLocked(int64_t line) {
    const auto it = firstEndingFrom(mRanges, line + 1);
    if (it == mRanges.end() || !it->InRange(line)) return false;
    DataRange& r = *it;
    if (line == r.Offset()) {
        r.setLength(r.Length() - 1);
        r.setOffset(line + 1);
    } else if (line == r.EndOffset() - 1) {
        r.setLength(r.Length() - 1);
    } else {
        const int64_t end = r.EndOffset();
        r.setLength(line - r.Offset());
        mRanges.insert(it + 1, DataRange(line + 1, end - (line + 1)));
        return true;
    }
    if (r.Length() == 0) mRanges.erase(it);
    return true;
}

bool ModifiedLineRangeManager::RemoveNextLine(int64_t& line, bool* nextPending) {
    int64_t count = 0;
    return RemoveNextLines(1, line, count, nextPending);
}

bool ModifiedLineRangeManager::RemoveNextLines(int64_t most, int64_t& line, int64_t& count, bool* nextPending) {
    // The test and the taking out are one step: the set cannot be emptied
    // in between.
    std::lock_guard<std::recursive_mutex> lock(mLock);
    if (mRanges.empty() || most < 1) return false;
    DataRange& front = mRanges.front();
    line = front.Offset();
    count = std::min(most, front.Length());
    if (count == front.Length()) {
        mRanges.erase(mRanges.begin());
    } else {
        front.setLength(front.Length() - count);
        front.setOffset(line + count);
    }
    // Ranges do not touch: only the rest of the same range can follow at once.
    if (nextPending) *nextPending = !mRanges.empty() && mRanges.front().Offset() == line + count;
    return true;
}

void ModifiedLineRangeManager::Clear() {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    mRanges.clear();
}

bool ModifiedLineRangeManager::Contains(int64_t line) const {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    // The last range starting at or before the line is the only candidate.
    auto it = std::upper_bound(mRanges.begin(), mRanges.end(), line,
                               [](int64_t l, const DataRange& r) { return l < r.Offset(); });
    return it != mRanges.begin() && std::prev(it)->InRange(line);
}

int64_t ModifiedLineRangeManager::PendingFrom(int64_t line) const {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    auto it = std::upper_bound(mRanges.begin(), mRanges.end(), line,
                               [](int64_t l, const DataRange& r) { return l < r.Offset(); });
    if (it == mRanges.begin() || !std::prev(it)->InRange(line)) return 0;
    return std::prev(it)->EndOffset() - line;
}

int64_t ModifiedLineRangeManager::LongestRange() const {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    int64_t longest = 0;
    for (const DataRange& r : mRanges) longest = std::max(longest, r.Length());
    return longest;
}

void ModifiedLineRangeManager::ShiftLines(int64_t from, int64_t delta) {
    if (delta == 0) return;
    std::lock_guard<std::recursive_mutex> lock(mLock);
    const int64_t keepEnd = delta < 0 ? from + delta : from; // lines before it stay
    std::vector<DataRange> old;
    old.swap(mRanges);
    mRanges.reserve(old.size() + 1);
    // The kept parts end at or before keepEnd and the moved ones start at or
    // after it, each list in order: only the last kept part and the first
    // moved one can meet (when removed lines lay between them), and they
    // join.
    for (const DataRange& r : old)
        if (r.Offset() < keepEnd) mRanges.emplace_back(r.Offset(), std::min(r.EndOffset(), keepEnd) - r.Offset());
    bool first = true;
    for (const DataRange& r : old) {
        if (r.EndOffset() <= from) continue;
        const int64_t start = std::max(r.Offset(), from) + delta;
        const int64_t end = r.EndOffset() + delta;
        if (first && !mRanges.empty() && mRanges.back().EndOffset() >= start)
            mRanges.back().setLength(end - mRanges.back().Offset());
        else
            mRanges.emplace_back(start, end - start);
        first = false;
    }
}

int64_t ModifiedLineRangeManager::RangeCount() const {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    return int64_t(mRanges.size());
}

std::vector<DataRange> ModifiedLineRangeManager::Ranges() const {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    return mRanges;
}
