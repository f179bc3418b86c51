#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// The hidden lines of a line table as sorted runs of line indexes, so that
// visible rows and line indexes map onto each other by bisection.
//
// Invariant: runs are sorted, non-empty, [start, end) half-open and never
// touch (between two runs stands at least one visible line); `before` of a
// run is the number of hidden lines in the runs ahead of it. `Check()`
// verifies all of it.
//
// Costs: lookups O(log R) for R runs; a change touches the runs from the
// place of the change on (a shift of plain integers), so adding runs in
// line order, as folding all blocks does, costs O(1) each.
class LineTableHiddenRuns {
public:
    struct Run {
        int64_t start, end, before;
    };

    int64_t Total() const { return runs.empty() ? 0 : runs.back().before + runs.back().end - runs.back().start; }
    int64_t RunCount() const { return int64_t(runs.size()); }
    const std::vector<Run>& Runs() const { return runs; }

    bool IsHidden(int64_t line) const;
    // The run holding line as [start, end); false when the line is visible.
    bool RunAt(int64_t line, int64_t& start, int64_t& end) const;
    // The number of hidden lines among 0 .. line (line included).
    int64_t HiddenThrough(int64_t line) const;
    // The visible line with exactly `row` (>= 0) visible lines before it; it
    // may lie past the table when there are not that many visible lines.
    int64_t LineOfRow(int64_t row) const;

    // Hides or shows the lines [first, last).
    void SetHidden(int64_t first, int64_t last, bool hidden);
    // Makes room for `count` visible lines before `index`; a run that holds
    // index strictly inside is cut in two around them.
    void InsertLines(int64_t index, int64_t count);
    // Takes out the lines [index, index + count).
    void RemoveLines(int64_t index, int64_t count);
    void Clear() { runs.clear(); }

    // True when the invariant holds.
    bool Check() const;

private:
    // The first run whose end is after line (may be runs.size()).
    size_t firstEndingAfter(int64_t line) const;
    void recountFrom(size_t i);

    std::vector<Run> runs;
};
