#pragma once

#include "textmodel/SplitVector.h"

#include <atomic>
#include <cstdint>
#include <vector>

// The start offsets of the lines of a document, in line order, with a
// pending shift: entries from stepIndex on read as their stored value plus
// stepDelta. A change of length inside one line shifts every later start in
// O(1) (the step only moves over the lines between its old and new place);
// reading a start costs one comparison and one addition.
//
// Invariant: value(i) < value(i + 1) for every i (each line but the last has
// at least its line break), so value() is sorted and can be bisected.
class LineStarts {
public:
    int64_t Count() const { return body.Length(); }

    // The start of line i (0 <= i < Count, unchecked).
    int64_t value(int64_t i) const { return body[i] + (i >= stepIndex ? stepDelta : 0); }
    // Assigns the start of line i (0 <= i < Count, unchecked).
    void set(int64_t i, int64_t position) { body[i] = position - (i >= stepIndex ? stepDelta : 0); }

    // Adds delta to the starts of lines first .. Count - 1.
    void addFrom(int64_t first, int64_t delta);

    // Inserts the given starts before line `index` (later starts unchanged).
    void insert(int64_t index, std::vector<int64_t>& starts) { insert(index, starts.data(), int64_t(starts.size())); }
    void insert(int64_t index, const int64_t* starts, int64_t n);
    // Removes the starts of lines index .. index + count - 1.
    void remove(int64_t index, int64_t count);
    void clear();
    void reserve(int64_t count) { body.reserve(count); }
    // Room for exactly `count` starts (at least Count()), see SplitVector::fit.
    void fit(int64_t count) { body.fit(count); }
    void touchGap() { body.TouchGap(); }
    // Moves the storage's gap (where the next insertion costs nothing) to
    // line `index`.
    void placeGap(int64_t index) { body.GapTo(index); }
    // Readies line `index` for edits: the storage's gap goes there, and a
    // pending shift too far from it to be moved cheaply is folded in, so
    // that an edit there moves nothing across the table.
    void prepareEditAt(int64_t index);

    // The last line whose start is at most position; -1 when position is
    // before the first start or there are no lines.
    int64_t lineFromPosition(int64_t position) const;

private:
    // Folds the pending shift into the entries [stepIndex, to) and moves the
    // step to `to`.
    void applyStepTo(int64_t to);
    // Takes the pending shift back out of the entries [to, stepIndex) and
    // moves the step back to `to`.
    void backStepTo(int64_t to);

    // The line the last lookup found: an edit asks for the line at the
    // caret several times, so it, or the line after it, answers most
    // lookups with two reads. Any index is checked before it is trusted, so
    // it needs no care when lines come or go. (Atomic: lookups are reads.)
    struct Hint {
        mutable std::atomic<int64_t> line{0};
        Hint() = default;
        Hint(const Hint&) {}
        Hint& operator=(const Hint&) { return *this; }
    };
    SplitVector<int64_t> body;
    int64_t stepIndex = 0;
    int64_t stepDelta = 0;
    Hint hint;
};
