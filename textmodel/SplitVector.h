#pragma once

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

// A gap buffer of T: the elements are [0, gapStart) followed by
// [gapStart + gapLength, storage size); the cells inside the gap hold
// default (moved-from) values. Inserting or deleting at the gap moves
// nothing; elsewhere it first moves the gap there, which moves only the
// elements between the old and the new place.
//
// Indexes are checked by the public operations (std::out_of_range); the
// unchecked operator[] is for loops that have checked their bounds.
template <class T>
class SplitVector {
public:
    SplitVector() = default;
    SplitVector(const SplitVector&) = delete;
    SplitVector& operator=(const SplitVector&) = delete;

    int64_t Length() const { return int64_t(body.size()) - gapLength; }

    const T& operator[](int64_t index) const { return index < gapStart ? body[size_t(index)] : body[size_t(index + gapLength)]; }
    T& operator[](int64_t index) { return index < gapStart ? body[size_t(index)] : body[size_t(index + gapLength)]; }

    // The same as operator[], written so that the compiler picks a
    // conditional move over a branch (for bisections).
    const T& At(int64_t index) const {
        const int64_t skip = index >= gapStart ? gapLength : 0;
        return body[size_t(index + skip)];
    }

    const T& ValueAt(int64_t index) const {
        check(index, index < Length());
        return (*this)[index];
    }

    // Makes room for `count` elements in total without moving the gap more
    // than needed.
    void reserve(int64_t count) {
        if (count > int64_t(body.size())) growTo(count);
    }

    void Insert(int64_t position, T value) {
        check(position, position <= Length());
        openGap(position, 1);
        body[size_t(gapStart)] = std::move(value);
        ++gapStart;
        --gapLength;
    }

    // Inserts the elements of `values` at `position`, moving them in.
    void InsertFromRange(int64_t position, std::vector<T>& values) {
        check(position, position <= Length());
        const int64_t n = int64_t(values.size());
        if (n == 0) return;
        openGap(position, n);
        std::move(values.begin(), values.end(), body.begin() + gapStart);
        gapStart += n;
        gapLength -= n;
    }

    // Removes `count` elements at `position`.
    void DeleteRange(int64_t position, int64_t count) {
        check(position, position >= 0 && count >= 0 && count <= Length() - position);
        if (count == 0) return;
        if (position == 0 && count == Length()) {
            clear();
            return;
        }
        GapTo(position);
        for (int64_t i = 0; i < count; ++i) body[size_t(gapStart + gapLength + i)] = T();
        gapLength += count;
    }

    void clear() {
        body.clear();
        body.shrink_to_fit();
        gapStart = 0;
        gapLength = 0;
    }

    // Calls f(T&) for the elements [first, last), a contiguous run at a time.
    template <class F>
    void ForRange(int64_t first, int64_t last, F f) {
        for (int64_t i = first; i < std::min(last, gapStart); ++i) f(body[size_t(i)]);
        for (int64_t i = std::max(first, gapStart); i < last; ++i) f(body[size_t(i + gapLength)]);
    }

    // Moves the gap to `position`. Moved-from cells stay in the gap.
    void GapTo(int64_t position) {
        if (position == gapStart) return;
        if (gapLength > 0) {
            if (position < gapStart) {
                std::move_backward(body.begin() + position, body.begin() + gapStart,
                                   body.begin() + gapStart + gapLength);
            } else {
                std::move(body.begin() + gapStart + gapLength, body.begin() + position + gapLength,
                          body.begin() + gapStart);
            }
        }
        gapStart = position;
    }

private:
    static void check(int64_t index, bool ok) {
        if (!ok) throw std::out_of_range("SplitVector: index " + std::to_string(index) + " out of range");
    }

    // Ensures a gap of at least `count` cells at `position`.
    void openGap(int64_t position, int64_t count) {
        if (gapLength < count) {
            const int64_t length = Length();
            growTo(length + std::max(count, std::max<int64_t>(8, length / 8)));
        }
        GapTo(position);
    }

    void growTo(int64_t size) {
        const int64_t length = Length();
        std::vector<T> fresh(static_cast<size_t>(size));
        std::move(body.begin(), body.begin() + gapStart, fresh.begin());
        std::move(body.begin() + gapStart + gapLength, body.end(), fresh.begin() + size - (length - gapStart));
        body.swap(fresh);
        gapLength = size - length;
    }

    std::vector<T> body;
    int64_t gapStart = 0;
    int64_t gapLength = 0;
};
