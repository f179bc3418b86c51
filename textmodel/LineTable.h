#pragma once

#include "textmodel/LineStarts.h"
#include "textmodel/LineTableHiddenRuns.h"
#include "textmodel/SplitVector.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class TextLine;

// The storage of a line manager: the lines in document order in a gap buffer
// of shared pointers (inserting or removing lines moves only the pointers
// between the gap and the edit), and their start offsets in a LineStarts
// (a change of length shifts all later starts in O(1)). The line objects
// read their offsets from here; each remembers where it stood last, so that
// finding it again costs nothing unless lines were inserted or removed before
// it, and then as many steps as lines moved.
//
// Lines keep their own lengths; the table keeps only starts. Callers keep
// the starts consistent with the lengths (start(i + 1) = start(i) +
// length(i)). Indexes are unchecked here; the line manager checks them.
class LineTable {
public:
    LineTable() = default;
    ~LineTable();
    LineTable(const LineTable&) = delete;
    LineTable& operator=(const LineTable&) = delete;

    int64_t Count() const { return slots.Length(); }
    // The line at index; it remembers the index, so that its Offset() finds
    // it at once.
    const std::shared_ptr<TextLine>& line(int64_t index) const;
    int64_t start(int64_t index) const { return starts.value(index); }
    void setStart(int64_t index, int64_t position) { starts.set(index, position); }
    // Adds delta to the starts of lines first .. Count - 1, lazily.
    void shiftStarts(int64_t first, int64_t delta) { starts.addFrom(first, delta); }
    // The last line starting at or before position; -1 when none.
    int64_t lineFromPosition(int64_t position) const { return starts.lineFromPosition(position); }

    // Inserts lines that belong to no table before `index`, in one step; each
    // keeps the offset it was made with and its visibility. Later starts do
    // not change.
    void insert(int64_t index, std::vector<std::shared_ptr<TextLine>>& lines);
    // Takes lines index .. index + count - 1 out; each keeps its current offset.
    void remove(int64_t index, int64_t count);
    void clear();
    void reserve(int64_t count);

    // Visibility. The lines' `visible` flags and the hidden runs change
    // together here (and in insert, which takes over the flags of the lines
    // it inserts); nothing else assigns `visible` to a line in a table.
    void setVisible(int64_t first, int64_t last, bool visible);
    const LineTableHiddenRuns& hiddenRuns() const { return hidden; }

    // Where the line stands; -1 when it is not in this table.
    int64_t indexOf(const TextLine& line) const;

    // How many lines have each length, kept as lines come, go and change
    // length, so that the longest length and whether one line alone has it
    // are known without a scan. -1 / 0 for an empty table.
    int64_t maxLength() const { return lengthCounts.empty() ? -1 : lengthCounts.rbegin()->first; }
    int64_t countOfLength(int64_t length) const;
    // Called by a line of this table when its length changed.
    void lengthChanged(int64_t oldLength, int64_t newLength);

private:
    void detach(TextLine& line, int64_t index);

    SplitVector<std::shared_ptr<TextLine>> slots;
    LineStarts starts;
    LineTableHiddenRuns hidden;
    std::map<int64_t, int64_t> lengthCounts; // length -> number of lines, no zero counts

    void countLength(int64_t length, int64_t delta);
};
