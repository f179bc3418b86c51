#pragma once

#include "textmodel/IBufferStorage.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

// The characters of one document: one 32-bit cell per character with a
// movable gap of free cells at the place of the last edit, so that typing at
// one place moves nothing. Offsets and lengths count characters.
//
// Invariant: 0 <= gapStart <= gapEnd <= buffer->Size(). The text is cells
// [0, gapStart) followed by [gapEnd, Size); cells inside the gap are stale.
//
// Text passes in and out as UTF-8; scanning code reads and writes cells
// directly (cellAt, copyCells, getCells, setCells, replaceCells). Input that
// is not valid UTF-8 (or cells that are not scalar values) is refused with
// TextHasNoEncodingException before anything changes. An offset outside
// 0..Length, a negative length in a write, or a read running past the end
// raises std::out_of_range ("Tried to access the buffer at invalid index.").
//
// Not synchronised: writers and the highlighter's reads hold the lines lock.
class GapBuffer {
public:
    GapBuffer();
    virtual ~GapBuffer();
    GapBuffer(const GapBuffer&) = delete;
    GapBuffer& operator=(const GapBuffer&) = delete;

    // Replaces the whole content.
    void setText(std::string_view text);
    void setCells(std::u32string_view cells);

    // The characters offset .. offset + length - 1 as UTF-8; "" when length
    // <= 0 or the buffer is empty.
    std::string getText(int64_t offset, int64_t length) const;
    // The character at index as UTF-8; "" outside 0 .. Length - 1.
    std::string getCharAt(int64_t index) const;

    // Replaces `length` characters at `offset` by `text`; a length running
    // past the end removes up to the end.
    void replace(int64_t offset, int64_t length, std::string_view text);
    void replaceCells(int64_t offset, int64_t length, std::u32string_view cells);
    void insert(int64_t offset, std::string_view text) { replace(offset, 0, text); }
    // False, changing nothing, for an offset outside 0..Length or an empty
    // buffer; else replace(offset, length, "") and true.
    bool remove(int64_t offset, int64_t length);
    // Counts the changes of the content (every setText, setCells, replace,
    // replaceCells and remove), so that a reader can tell that nothing
    // changed since it last looked.
    uint64_t Changes() const { return mChanges; }

    // Cell access for scanners: the same bounds as getText, but a read on an
    // empty buffer or past the end raises std::out_of_range.
    char32_t cellAt(int64_t index) const {
        if (index < 0 || index >= Length()) throwInvalidIndex(index);
        const char32_t* cells = buffer->Cells();
        return index < gapStart ? cells[index] : cells[index + GapLength()];
    }
    void copyCells(int64_t offset, int64_t length, char32_t* out) const;
    std::u32string getCells(int64_t offset, int64_t length) const;
    // The cells offset .. offset + length - 1 in place, as at most two
    // contiguous pieces (before and after the gap; either may be empty), for
    // scanners that must not copy the text. Valid until the next change.
    // Raises std::out_of_range like getCells.
    std::pair<std::u32string_view, std::u32string_view> cellSpans(int64_t offset, int64_t length) const;

    int64_t Length() const { return buffer->Size() - GapLength(); }
    int64_t GapLength() const { return mgapEnd - gapStart; }
    // Where the gap stands: an edit there moves no text.
    int64_t GapStart() const { return gapStart; }
    // Moves the gap to `position` (clamped to the text) ahead of edits
    // there; the text is unchanged.
    void moveGapTo(int64_t position) { placeGap(std::clamp<int64_t>(position, 0, Length())); }

protected:
    void checkBounds(int64_t index) const;
    void placeGap(int64_t position);
    void ensureBufferSize(int64_t count);
    virtual std::unique_ptr<IBufferStorage> getBufferStorage(int64_t size) const;

    int64_t gapEnd() const { return mgapEnd; }
    void setGapEnd(int64_t value);

    std::unique_ptr<IBufferStorage> buffer;
    int64_t gapStart = 0;

private:
    [[noreturn]] void throwInvalidIndex(int64_t index) const;
    // Checks a read of `length` cells at `offset` (length > 0).
    void checkRange(int64_t offset, int64_t length) const;
    // The common part of replace: bounds, gap placement and sizing; returns
    // the cells where the `count` new characters go.
    char32_t* openForReplace(int64_t offset, int64_t length, int64_t count);
    // Makes the storage hold `count` characters with the gap in the middle,
    // their cells to be written anew: the store's own block where it takes
    // them (see IBufferStorage::resizeForNewContent), else a fresh storage;
    // returns its cells.
    char32_t* freshStorage(int64_t count);
    // Writes the gap's cells once, so that its memory is backed.
    void touchGap();

    int64_t mgapEnd = 0;
    uint64_t mChanges = 0;
};
