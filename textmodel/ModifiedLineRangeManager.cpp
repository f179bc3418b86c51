#include "textmodel/ModifiedLineRangeManager.h"

#include <algorithm>
#include <iterator>

void ModifiedLineRangeManager::AddRange(int64_t start, int64_t count) {
    if (count < 1) return;
    std::lock_guard<std::recursive_mutex> lock(mLock);
    const int64_t end = start + count;
    for (size_t i = 0; i < mRanges.size(); ++i) {
        DataRange& r = mRanges[i];
        if (end < r.Offset()) {
            mRanges.insert(mRanges.begin() + std::ptrdiff_t(i), DataRange(start, count));
            return;
        }
        if (start > r.EndOffset()) continue;
        // The new lines overlap or touch r: merge them into it.
        size_t next = i + 1;
        while (next < mRanges.size() && mRanges[next].EndOffset() <= end) ++next;
        mRanges.erase(mRanges.begin() + std::ptrdiff_t(i + 1), mRanges.begin() + std::ptrdiff_t(next));
        DataRange& m = mRanges[i];
        if (start < m.Offset()) {
            m.setLength(m.Length() + (m.Offset() - start));
            m.setOffset(start);
        }
        if (m.EndOffset() < end) {
            m.setLength(end - m.Offset());
            if (i + 1 < mRanges.size() && m.EndOffset() >= mRanges[i + 1].Offset()) {
                m.setLength(mRanges[i + 1].EndOffset() - m.Offset());
                mRanges.erase(mRanges.begin() + std::ptrdiff_t(i + 1));
            }
        }
        return;
    }
    mRanges.emplace_back(start, count);
}

bool ModifiedLineRangeManager::RemoveLine(int64_t line) {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    return removeLocked(line);
}

bool ModifiedLineRangeManager::removeLocked(int64_t line) {
    for (size_t i = 0; i < mRanges.size(); ++i) {
        DataRange& r = mRanges[i];
        if (line < r.Offset()) return false;
        if (line >= r.EndOffset()) continue;
        if (line == r.Offset()) {
            r.setLength(r.Length() - 1);
            r.setOffset(line + 1);
        } else if (line == r.EndOffset() - 1) {
            r.setLength(r.Length() - 1);
        } else {
            const int64_t end = r.EndOffset();
            r.setLength(line - r.Offset());
            mRanges.insert(mRanges.begin() + std::ptrdiff_t(i + 1), DataRange(line + 1, end - (line + 1)));
            return true;
        }
        if (mRanges[i].Length() == 0) mRanges.erase(mRanges.begin() + std::ptrdiff_t(i));
        return true;
    }
    return false;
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
    std::vector<DataRange> moved;
    for (const DataRange& r : old) {
        if (r.Offset() < keepEnd) {
            const int64_t end = std::min(r.EndOffset(), keepEnd);
            mRanges.emplace_back(r.Offset(), end - r.Offset());
        }
        if (r.EndOffset() > from) {
            const int64_t start = std::max(r.Offset(), from);
            moved.emplace_back(start + delta, r.EndOffset() - start);
        }
    }
    // Both lists are sorted and the moved lines lie after the kept ones;
    // AddRange joins a pair that now meets.
    for (const DataRange& r : moved) AddRange(r.Offset(), r.Length());
}

int64_t ModifiedLineRangeManager::RangeCount() const {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    return int64_t(mRanges.size());
}

std::vector<DataRange> ModifiedLineRangeManager::Ranges() const {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    return mRanges;
}
