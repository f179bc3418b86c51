/*
 * Keeps the hidden lines of a line table as sorted runs and answers queries on them by bisection.
 * Every lookup starts from firstEndingAfter, the first run whose end lies past a line. SetHidden
 * and RemoveLines rewrite the affected runs in place and then call recountFrom, which refreshes
 * the `before` counts from the first changed run on. InsertLines only shifts runs, recounting just
 * when it cuts one. HiddenThrough and LineOfRow read `before` directly, so they rely on that
 * recount.
 */
#include "textmodel/LineTableHiddenRuns.h"

#include <algorithm>

size_t LineTableHiddenRuns::firstEndingAfter(int64_t line) const {
    // Bisection is valid because run ends strictly increase under the invariant.
    return size_t(std::partition_point(runs.begin(), runs.end(), [line](const Run& r) { return r.end <= line; }) -
                  runs.begin());
}

bool LineTableHiddenRuns::IsHidden(int64_t line) const {
    const size_t i = firstEndingAfter(line);
    // Run i is the first ending past the line, so the line is hidden only if that run also starts
    // at or before it.
    return i < runs.size() && runs[i].start <= line;
}

bool LineTableHiddenRuns::RunAt(int64_t line, int64_t& start, int64_t& end) const {
    const size_t i = firstEndingAfter(line);
    if (i >= runs.size() || runs[i].start > line) return false;
    start = runs[i].start;
    end = runs[i].end;
    return true;
}

int64_t LineTableHiddenRuns::HiddenThrough(int64_t line) const {
    const size_t i = firstEndingAfter(line);
    if (i >= runs.size()) return Total();
    const Run& r = runs[i];
    return r.before + std::max<int64_t>(0, line + 1 - r.start);
}

int64_t LineTableHiddenRuns::LineOfRow(int64_t row) const {
    // Visible lines before run j: start - before, strictly growing with j.
    const auto it = std::partition_point(runs.begin(), runs.end(),
                                         [row](const Run& r) { return r.start - r.before <= row; });
    // No run starts before that row's line, so row and line coincide.
    if (it == runs.begin()) return row;
    const Run& r = *(it - 1);
    return row + r.before + (r.end - r.start);
}

void LineTableHiddenRuns::recountFrom(size_t i) {
    int64_t before = 0;
    // Starts from the running total of the run before i, so the runs ahead of i are left
    // untouched.
    if (i > 0 && i <= runs.size()) before = runs[i - 1].before + runs[i - 1].end - runs[i - 1].start;
    for (; i < runs.size(); ++i) {
        runs[i].before = before;
        before += runs[i].end - runs[i].start;
    }
}

void LineTableHiddenRuns::SetHidden(int64_t first, int64_t last, bool hidden) {
    if (first >= last) return;
    // The runs that overlap or touch [first, last): [lo, hi).
    const size_t lo = firstEndingAfter(first - 1);
    size_t hi = lo;
    while (hi < runs.size() && runs[hi].start <= last) ++hi;
    // The range already lies inside one run, so nothing changes.
    if (hidden && hi == lo + 1 && runs[lo].start <= first && runs[lo].end >= last) return; // already hidden
    std::vector<Run> pieces;
    if (hidden) {
        int64_t s = first, e = last;
        if (lo < hi) {
            s = std::min(s, runs[lo].start);
            e = std::max(e, runs[hi - 1].end);
        }
        pieces.push_back({s, e, 0});
    } else {
        if (lo == hi) return;
        // Keep what lies outside [first, last); runs that merely touch stay whole.
        for (size_t j = lo; j < hi; ++j) {
            const Run& r = runs[j];
            // A run crossing first keeps its head and one crossing last keeps its tail; a run that
            // only touches the range is pushed back whole by one of these.
            if (r.start < first) pieces.push_back({r.start, std::min(r.end, first), 0});
            if (r.end > last) pieces.push_back({std::max(r.start, last), r.end, 0});
        }
    }
    // The same number of runs comes back, so they are overwritten in place rather than erased and
    // reinserted.
    if (pieces.size() == hi - lo) {
        std::copy(pieces.begin(), pieces.end(), runs.begin() + std::ptrdiff_t(lo));
    } else {
        runs.erase(runs.begin() + std::ptrdiff_t(lo), runs.begin() + std::ptrdiff_t(hi));
        runs.insert(runs.begin() + std::ptrdiff_t(lo), pieces.begin(), pieces.end());
    }
    recountFrom(lo);
}

void LineTableHiddenRuns::InsertLines(int64_t index, int64_t count) {
    if (count <= 0) return;
    size_t i = firstEndingAfter(index);
    if (i < runs.size() && runs[i].start < index) {
        // Cut the run around the new lines.
        Run tail{index + count, runs[i].end + count, 0};
        runs[i].end = index;
        runs.insert(runs.begin() + std::ptrdiff_t(i) + 1, tail);
        recountFrom(i + 1);
        // Skips both halves; the tail was already built at its shifted place.
        i += 2;
    }
    for (; i < runs.size(); ++i) {
        runs[i].start += count;
        runs[i].end += count;
    }
}

void LineTableHiddenRuns::RemoveLines(int64_t index, int64_t count) {
    if (count <= 0) return;
    const int64_t stop = index + count;
    const size_t lo = firstEndingAfter(index);
    size_t hi = lo;
    std::vector<Run> kept;
    // Runs overlapping [index, stop) keep their parts outside it.
    for (; hi < runs.size() && runs[hi].start < stop; ++hi) {
        const Run& r = runs[hi];
        if (r.start < index) kept.push_back({r.start, index, 0});
        if (r.end > stop) kept.push_back({stop, r.end, 0});
    }
    runs.erase(runs.begin() + std::ptrdiff_t(lo), runs.begin() + std::ptrdiff_t(hi));
    runs.insert(runs.begin() + std::ptrdiff_t(lo), kept.begin(), kept.end());
    for (size_t j = lo; j < runs.size(); ++j) {
        // Ends equal to stop move as well, so a kept tail [stop, end) starts at index afterwards.
        if (runs[j].start >= stop) runs[j].start -= count;
        if (runs[j].end >= stop) runs[j].end -= count;
    }
    // The runs on both sides of the removed lines may now touch.
    const size_t from = lo > 0 ? lo - 1 : 0;
    // Only runs next to the removed lines can have come to touch, so the merge stops past lo + 1.
    for (size_t j = from; j + 1 < runs.size() && j <= lo + 1;) {
        if (runs[j].end >= runs[j + 1].start) {
            runs[j].end = std::max(runs[j].end, runs[j + 1].end);
            runs.erase(runs.begin() + std::ptrdiff_t(j) + 1);
        } else {
            ++j;
        }
    }
    recountFrom(from);
}

bool LineTableHiddenRuns::Check() const {
    int64_t before = 0, lastEnd = -1;
    for (const Run& r : runs) {
        // Rejects empty runs, runs touching the previous one, and wrong `before` counts.
        if (r.start >= r.end || r.start <= lastEnd || r.before != before) return false;
        before += r.end - r.start;
        lastEnd = r.end;
    }
    return true;
}
