#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// A gap buffer of plain values: the elements are [0, gapStart) followed by
// [gapStart + gapLength, capacity); the cells inside the gap are stale.
// Inserting or deleting at the gap moves nothing; elsewhere it first moves
// the gap there, which moves only the elements between the old and the new
// place.
//
// The storage is one block from malloc, grown with realloc (which remaps a
// large block instead of copying it) and never written before it is used, so
// reserved room costs address space, not memory, until elements land there
// (or TouchGap writes it).
//
// Indexes are checked by the public operations (std::out_of_range); the
// unchecked operator[] is for loops that have checked their bounds.
template <class T>
class SplitVector {
    static_assert(std::is_trivially_copyable_v<T>, "SplitVector holds plain values");

public:
    SplitVector() = default;
    ~SplitVector() { std::free(body); }
    SplitVector(const SplitVector&) = delete;
    SplitVector& operator=(const SplitVector&) = delete;

    int64_t Length() const { return capacity - gapLength; }

    const T& operator[](int64_t index) const { return body[index < gapStart ? index : index + gapLength]; }
    T& operator[](int64_t index) { return body[index < gapStart ? index : index + gapLength]; }

    // The same as operator[], written so that the compiler picks a
    // conditional move over a branch (for bisections).
    const T& At(int64_t index) const {
        const int64_t skip = index >= gapStart ? gapLength : 0;
        return body[index + skip];
    }

    const T& ValueAt(int64_t index) const {
        check(index, index >= 0 && index < Length());
        return (*this)[index];
    }

    // Makes room for `count` elements in total without moving the gap more
    // than needed.
    void reserve(int64_t count) {
        if (count > capacity) growTo(count);
    }
    // Makes the room exactly `count` elements (at least Length()), the gap
    // where it is: room reserved beyond that is given back.
    void fit(int64_t count) {
        count = std::max(count, Length());
        if (count >= capacity) {
            reserve(count);
            return;
        }
        if (count == 0) {
            clear();
            return;
        }
        const int64_t length = Length();
        const int64_t tail = length - gapStart;
        // The elements after the gap move to the new end first.
        if (tail > 0) std::memmove(body + count - tail, body + gapStart + gapLength, size_t(tail) * sizeof(T));
        // A refused shrink keeps the larger block, which serves as well.
        if (T* fitted = static_cast<T*>(std::realloc(body, size_t(count) * sizeof(T)))) body = fitted;
        capacity = count;
        gapLength = count - length;
    }
    // Writes the gap once, so that the system backs it now. Room that was
    // never written is fresh memory, and the first move of the gap across
    // the elements writes there: in the middle of an edit, page by page.
    void TouchGap() {
        if (gapLength > 0) std::memset(static_cast<void*>(body + gapStart), 0, size_t(gapLength) * sizeof(T));
    }

    void Insert(int64_t position, T value) { InsertFromRange(position, &value, 1); }

    // Inserts `n` elements read from `values` at `position`.
    void InsertFromRange(int64_t position, const T* values, int64_t n) {
        check(position, position >= 0 && position <= Length());
        if (n <= 0) return;
        openGap(position, n);
        std::memcpy(body + gapStart, values, size_t(n) * sizeof(T));
        gapStart += n;
        gapLength -= n;
    }
    void InsertFromRange(int64_t position, std::vector<T>& values) {
        InsertFromRange(position, values.data(), int64_t(values.size()));
    }
    // Inserts `n` copies of value.
    void InsertValue(int64_t position, int64_t n, T value) {
        check(position, position >= 0 && position <= Length());
        if (n <= 0) return;
        openGap(position, n);
        std::fill(body + gapStart, body + gapStart + n, value);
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
        gapLength += count;
    }

    // Replaces the content by `length` zero elements with room for
    // `capacity` (at least length), the gap in the middle. The zeros come
    // from calloc, so a large block costs no memory before it is written.
    void AssignZeroed(int64_t length, int64_t room) {
        room = std::max(room, length);
        T* fresh = static_cast<T*>(std::calloc(size_t(std::max<int64_t>(room, 1)), sizeof(T)));
        if (!fresh) throw std::bad_alloc();
        std::free(body);
        body = fresh;
        capacity = room;
        gapStart = length / 2;
        gapLength = room - length;
    }

    void clear() {
        std::free(body);
        body = nullptr;
        capacity = 0;
        gapStart = 0;
        gapLength = 0;
    }

    // Calls f(T&) for the elements [first, last), a contiguous run at a time.
    template <class F>
    void ForRange(int64_t first, int64_t last, F f) {
        for (int64_t i = first; i < std::min(last, gapStart); ++i) f(body[i]);
        for (int64_t i = std::max(first, gapStart); i < last; ++i) f(body[i + gapLength]);
    }
    // The elements [first, last) as at most two contiguous pieces, each a
    // pointer and a count (the second is empty when the range does not
    // cross the gap).
    std::pair<std::pair<const T*, int64_t>, std::pair<const T*, int64_t>> Pieces(int64_t first, int64_t last) const {
        const int64_t a = std::min(last, gapStart);
        const int64_t b = std::max(first, gapStart);
        std::pair<const T*, int64_t> p1{body + first, std::max<int64_t>(0, a - first)};
        std::pair<const T*, int64_t> p2{body + b + gapLength, std::max<int64_t>(0, last - b)};
        return {p1, p2};
    }

    // Moves the gap to `position`.
    void GapTo(int64_t position) {
        if (position == gapStart) return;
        if (gapLength > 0) {
            if (position < gapStart) {
                std::memmove(body + position + gapLength, body + position, size_t(gapStart - position) * sizeof(T));
            } else {
                std::memmove(body + gapStart, body + gapStart + gapLength, size_t(position - gapStart) * sizeof(T));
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
        const int64_t tail = length - gapStart;
        T* grown = static_cast<T*>(std::realloc(body, size_t(size) * sizeof(T)));
        if (!grown) throw std::bad_alloc();
        body = grown;
        // The elements after the gap move to the new end.
        if (tail > 0) std::memmove(body + size - tail, body + gapStart + gapLength, size_t(tail) * sizeof(T));
        capacity = size;
        gapLength = size - length;
    }

    T* body = nullptr;
    int64_t capacity = 0;
    int64_t gapStart = 0;
    int64_t gapLength = 0;
};
