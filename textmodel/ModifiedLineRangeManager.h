#pragma once

#include "textmodel/DataRange.h"

#include <cstdint>
#include <mutex>
#include <vector>

// The lines waiting for (re-)highlighting, as ranges of line indices
// (Offset: first line, Length: number of lines).
//
// Invariants: the ranges are sorted by Offset; of two neighbours A before B,
// A.EndOffset < B.Offset (they neither overlap nor touch); none is empty.
//
// Every operation takes the set's own re-entrant lock, so the editor may add
// and clear while the highlighter thread takes lines out. Lock order: a
// caller holding both takes the lines lock first.
class ModifiedLineRangeManager {
public:
    ModifiedLineRangeManager() = default;
    ModifiedLineRangeManager(const ModifiedLineRangeManager&) = delete;
    ModifiedLineRangeManager& operator=(const ModifiedLineRangeManager&) = delete;

    // Adds lines start .. start + count - 1; a count below 1 adds nothing.
    void AddRange(int64_t start, int64_t count);
    // Removes one line; true when it was pending.
    bool RemoveLine(int64_t line);
    // Takes out the lowest pending line into `line`; false (line unchanged)
    // when none is pending. `nextPending`, when given, is set to whether the
    // line after it is known to be pending still (its range goes on).
    bool RemoveNextLine(int64_t& line, bool* nextPending = nullptr);
    // Takes out the lowest pending line and those right after it in its
    // range, at most `most` of them: `line` gets the first, `count` how many;
    // false (both unchanged) when none is pending. `nextPending`, when
    // given, is set to whether the line after the last one taken is still
    // pending (its range goes on).
    bool RemoveNextLines(int64_t most, int64_t& line, int64_t& count, bool* nextPending = nullptr);
    void Clear();
    // Whether the line is pending.
    bool Contains(int64_t line) const;
    // Keeps the pending lines with their lines when lines were inserted or
    // removed: the lines from `from` on move by delta; with delta < 0 the
    // lines from + delta .. from - 1 were removed and leave the set.
    void ShiftLines(int64_t from, int64_t delta);
    int64_t RangeCount() const;
    // How many lines from `line` on are pending one after another (0 when
    // `line` is not pending).
    int64_t PendingFrom(int64_t line) const;
    // The length of the longest range (0 when none is pending).
    int64_t LongestRange() const;
    // A copy of the ranges, in order.
    std::vector<DataRange> Ranges() const;

private:
    // RemoveLine with mLock held.
    bool removeLocked(int64_t line);

    mutable std::recursive_mutex mLock;
    std::vector<DataRange> mRanges;
};
