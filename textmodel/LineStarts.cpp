/*
 * Line starts are stored with one pending shift: entries from stepIndex on read as their stored
 * value plus stepDelta. addFrom merges a new shift into the pending one, moving the step forward
 * by folding the delta into the entries it passes, or back by taking it out again, or folding the
 * whole old shift in when the step is far away. insert and remove move the step past the edited
 * range first, so that surrounding entries keep their values. lineFromPosition tries the cached
 * line and the one after it, then bisects.
 */
#include "textmodel/LineStarts.h"

#include <algorithm>

void LineStarts::applyStepTo(int64_t to) {
    if (stepDelta != 0 && to > stepIndex) {
        const int64_t d = stepDelta;
        body.ForRange(stepIndex, to, [d](int64_t& v) { v += d; });
    }
    stepIndex = to;
    // At the end no entry lies under the step, so the delta is dropped and a later addFrom starts
    // a fresh shift.
    if (stepIndex >= Count()) {
        stepIndex = Count();
        stepDelta = 0;
    }
}

void LineStarts::backStepTo(int64_t to) {
    if (stepDelta != 0 && to < stepIndex) {
        const int64_t d = stepDelta;
        body.ForRange(to, stepIndex, [d](int64_t& v) { v -= d; });
    }
    stepIndex = to;
}

void LineStarts::addFrom(int64_t first, int64_t delta) {
    if (first >= Count() || delta == 0) return;
    if (first < 0) first = 0;
    if (stepDelta == 0) {
        stepIndex = first;
        stepDelta = delta;
    } else if (first >= stepIndex) {
        applyStepTo(first);
        stepDelta += delta;
        if (stepIndex >= Count()) stepDelta = 0;
    } else if (stepIndex - first <= Count() / 10 + 64) {
        backStepTo(first);
        stepDelta += delta;
    } else {
        applyStepTo(Count());
        stepIndex = first;
        stepDelta = delta;
    }
}

void LineStarts::prepareEditAt(int64_t index) {
    index = std::clamp<int64_t>(index, 0, Count());
    const int64_t distance = index > stepIndex ? index - stepIndex : stepIndex - index;
    if (stepDelta != 0 && distance > Count() / 10 + 64) applyStepTo(Count());
    body.GapTo(index);
}

void LineStarts::insert(int64_t index, const int64_t* starts, int64_t n) {
    if (n <= 0) return;
    // New entries are stored raw, so everything before index must already read as stored;
    // stepIndex += n keeps the step on the same old entries.
    if (stepIndex < index) applyStepTo(index);
    // The new entries stand before the step and are stored as they are.
    body.InsertFromRange(index, starts, n);
    stepIndex += n;
    if (stepIndex >= Count()) {
        stepIndex = Count();
        stepDelta = 0;
    }
}

void LineStarts::remove(int64_t index, int64_t count) {
    if (count <= 0) return;
    // Moving the step past the removed entries lets stepIndex -= count land on the first entry
    // that followed them.
    if (stepIndex < index + count) applyStepTo(index + count);
    body.DeleteRange(index, count);
    stepIndex -= count;
    if (stepIndex >= Count()) {
        stepIndex = Count();
        stepDelta = 0;
    }
}

void LineStarts::clear() {
    body.clear();
    stepIndex = 0;
    stepDelta = 0;
}

int64_t LineStarts::lineFromPosition(int64_t position) const {
    int64_t n = Count();
    if (n == 0 || value(0) > position) return -1;
    const int64_t last = hint.line.load(std::memory_order_relaxed);
    for (int64_t h = last; h < std::min(last + 2, n); ++h) {
        if (value(h) > position) break;
        if (h + 1 == n || value(h + 1) > position) return h;
    }
    // The last entry at or before position: a bisection without branches on
    // the data (the step and the gap are conditional moves).
    int64_t lo = 0;
    // Each round halves n, and lo moves to mid only when that start is at or before position.
    while (n > 1) {
        const int64_t half = n / 2;
        const int64_t mid = lo + half;
        const int64_t v = body.At(mid) + (mid >= stepIndex ? stepDelta : 0);
        lo = v <= position ? mid : lo;
        n -= half;
    }
    hint.line.store(lo, std::memory_order_relaxed);
    return lo;
}
