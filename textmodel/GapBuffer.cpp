#include "textmodel/GapBuffer.h"

#include "platform/Utf.h"
#include "textmodel/MemoryBlockStorageWide.h"
#include "textmodel/TextHasNoEncodingException.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

// Gap sizes. A gap below kMinGap grows to at least kGrowGap cells; a gap
// above the growth size shrinks back to kShrinkGap at the next edit. On large
// texts the growth size is a fraction of the text, so that typing into a
// large document does not copy the whole document every few hundred keys.
constexpr int64_t kMinGap = 32;
constexpr int64_t kGrowGap = 256;
constexpr int64_t kShrinkGap = 32;
constexpr int64_t kLargeTextGapDivisor = 16;

int64_t growthSize(int64_t length) { return std::max(kGrowGap, length / kLargeTextGapDivisor); }

// The gap size above which the gap shrinks. On large texts it is twice the
// growth size, so that a delete after a load or an insert (which leaves the
// gap just above the growth size) never copies the document back and forth.
int64_t shrinkThreshold(int64_t grow) { return grow > kGrowGap ? 2 * grow : grow; }

// The gap a new text starts with, and the room a large insert leaves after
// it: none for ordinary texts; on large texts the growth size, so that the
// first keystroke does not grow the store, but at most a mebibyte of cells:
// the gap is written at the load (see touchGap), and a gap as large as a
// fraction of a large text would cost that much more memory from the start.
constexpr int64_t kMaxInitialGap = int64_t(1) << 18;

int64_t initialGap(int64_t length) {
    int64_t g = length / kLargeTextGapDivisor;
    return g > kGrowGap ? std::min(g, kMaxInitialGap) : 0;
}

} // namespace

GapBuffer::GapBuffer() : buffer(getBufferStorage(0)) {}

GapBuffer::~GapBuffer() = default;

std::unique_ptr<IBufferStorage> GapBuffer::getBufferStorage(int64_t size) const {
    return std::make_unique<MemoryBlockStorageWide>(size);
}

void GapBuffer::setGapEnd(int64_t value) { mgapEnd = std::min(value, buffer->Size()); }

void GapBuffer::throwInvalidIndex(int64_t index) const {
    throw std::out_of_range("Tried to access the buffer at invalid index.\nLogic length = " +
                            std::to_string(Length()) + ", index = " + std::to_string(index));
}

void GapBuffer::checkBounds(int64_t index) const {
    if (index < 0 || index > Length()) throwInvalidIndex(index);
}

void GapBuffer::checkRange(int64_t offset, int64_t length) const {
    checkBounds(offset);
    if (length > Length() - offset) throwInvalidIndex(offset + length);
}

char32_t* GapBuffer::freshStorage(int64_t count) {
    ++mChanges;
    int64_t gap = initialGap(count);
    // A large text set anew into a store that holds one takes over its
    // block: the new text never needs memory beside the old one, and no
    // page is given back or taken for a text of about the same size.
    if (!buffer->resizeForNewContent(count + gap)) buffer = getBufferStorage(count + gap);
    gapStart = count / 2;
    mgapEnd = gapStart + gap;
    touchGap();
    return buffer->Cells();
}

void GapBuffer::touchGap() {
    // A gap that was never written is fresh memory, and the first move of the
    // gap writes there: the first key far from the last edit would fault in
    // the gap's pages one by one.
    if (GapLength() > 0) std::memset(buffer->Cells() + gapStart, 0, size_t(GapLength()) * sizeof(char32_t));
}

void GapBuffer::setText(std::string_view text) {
    Utf8Scan scan = scanUtf8(text);
    if (!scan.valid) throw TextHasNoEncodingException();
    const int64_t n = int64_t(scan.characters);
    char32_t* cells = freshStorage(n);
    size_t used = decodeValidUtf8Prefix(text, cells, size_t(gapStart));
    decodeValidUtf8(text.substr(used), cells + mgapEnd);
}

void GapBuffer::setCells(std::u32string_view text) {
    if (!isValidUtf32(text)) throw TextHasNoEncodingException();
    const int64_t n = int64_t(text.size());
    char32_t* cells = freshStorage(n);
    if (n == 0) return;
    std::memcpy(cells, text.data(), size_t(gapStart) * sizeof(char32_t));
    std::memcpy(cells + mgapEnd, text.data() + gapStart, size_t(n - gapStart) * sizeof(char32_t));
}

std::string GapBuffer::getText(int64_t offset, int64_t length) const {
    std::string out;
    if (length <= 0 || Length() == 0) return out;
    checkRange(offset, length);
    const char32_t* cells = buffer->Cells();
    const int64_t end = offset + length;
    if (end <= gapStart) {
        appendUtf8(out, cells + offset, size_t(length));
    } else if (offset >= gapStart) {
        appendUtf8(out, cells + offset + GapLength(), size_t(length));
    } else {
        appendUtf8(out, cells + offset, size_t(gapStart - offset));
        appendUtf8(out, cells + mgapEnd, size_t(end - gapStart));
    }
    return out;
}

void GapBuffer::copyCells(int64_t offset, int64_t length, char32_t* out) const {
    if (length <= 0) return;
    checkRange(offset, length);
    const char32_t* cells = buffer->Cells();
    const int64_t end = offset + length;
    if (end <= gapStart) {
        std::memcpy(out, cells + offset, size_t(length) * sizeof(char32_t));
    } else if (offset >= gapStart) {
        std::memcpy(out, cells + offset + GapLength(), size_t(length) * sizeof(char32_t));
    } else {
        const int64_t before = gapStart - offset;
        std::memcpy(out, cells + offset, size_t(before) * sizeof(char32_t));
        std::memcpy(out + before, cells + mgapEnd, size_t(end - gapStart) * sizeof(char32_t));
    }
}

std::u32string GapBuffer::getCells(int64_t offset, int64_t length) const {
    std::u32string out;
    if (length <= 0) return out;
    // Appended piece by piece: a large copy is written once, not first
    // zeroed and then written.
    const auto [before, after] = cellSpans(offset, length);
    out.reserve(size_t(length));
    out.append(before).append(after);
    return out;
}

std::string GapBuffer::getCharAt(int64_t index) const {
    std::string out;
    if (index < 0 || index >= Length()) return out;
    char32_t c = cellAt(index);
    appendUtf8(out, &c, 1);
    return out;
}

char32_t* GapBuffer::openForReplace(int64_t offset, int64_t length, int64_t count) {
    ++mChanges;
    checkBounds(offset);
    if (length < 0) throwInvalidIndex(offset + length);
    placeGap(offset);
    ensureBufferSize(count);
    // The replaced characters, just after the gap, join it; the clamp in
    // setGapEnd stops a length running past the end at the end.
    setGapEnd(mgapEnd + std::min(length, buffer->Size() - mgapEnd));
    return buffer->Cells() + gapStart;
}

void GapBuffer::replace(int64_t offset, int64_t length, std::string_view text) {
    // One typed ASCII character: no scan, no decoder.
    if (text.size() == 1 && static_cast<unsigned char>(text[0]) < 0x80) {
        *openForReplace(offset, length, 1) = char32_t(text[0]);
        gapStart += 1;
        return;
    }
    Utf8Scan scan = scanUtf8(text);
    if (!scan.valid) throw TextHasNoEncodingException();
    const int64_t n = int64_t(scan.characters);
    char32_t* at = openForReplace(offset, length, n);
    if (n > 0) decodeValidUtf8(text, at);
    gapStart += n;
}

void GapBuffer::replaceCells(int64_t offset, int64_t length, std::u32string_view text) {
    if (!isValidUtf32(text)) throw TextHasNoEncodingException();
    const int64_t n = int64_t(text.size());
    char32_t* at = openForReplace(offset, length, n);
    if (n > 0) std::memcpy(at, text.data(), size_t(n) * sizeof(char32_t));
    gapStart += n;
}

bool GapBuffer::remove(int64_t offset, int64_t length) {
    if (offset < 0 || offset > Length() || Length() == 0) return false;
    replace(offset, length, std::string_view());
    return true;
}

void GapBuffer::placeGap(int64_t position) {
    if (buffer->Size() == 0 || position == gapStart) return;
    if (position < gapStart) {
        const int64_t d = gapStart - position;
        buffer->Copy(*buffer, position, position + GapLength(), d);
        gapStart -= d;
        mgapEnd -= d;
    } else {
        const int64_t d = position - gapStart;
        buffer->Copy(*buffer, mgapEnd, gapStart, d);
        gapStart += d;
        mgapEnd += d;
    }
}

void GapBuffer::ensureBufferSize(int64_t count) {
    const int64_t g = GapLength();
    const int64_t grow = growthSize(Length());
    // An insert as large as the growth size (a giant paste, an undo that
    // puts a large text back) leaves the room a load of the text would have
    // after it: else the first key after it grows the store.
    const int64_t room = count >= grow ? initialGap(Length() + count) : 0;
    int64_t target;
    if (g < count || g < kMinGap) {
        target = std::max(count + room, grow);
    } else if (g > shrinkThreshold(grow)) {
        target = std::max(count + room, kShrinkGap);
    } else {
        return;
    }
    const int64_t delta = target - g;
    const int64_t oldSize = buffer->Size();
    const int64_t newSize = oldSize + delta;
    const int64_t tail = oldSize - mgapEnd;
    // The block is resized where it is (a large one is remapped, not
    // copied); only the cells after the gap move, to the new end. The cells
    // a growth adds come written, so the whole gap stays backed.
    if (delta > 0) {
        buffer->setSize(newSize);
        buffer->Copy(*buffer, mgapEnd, newSize - tail, tail);
    } else {
        buffer->Copy(*buffer, mgapEnd, newSize - tail, tail);
        buffer->setSize(newSize);
    }
    mgapEnd += delta;
}

std::pair<std::u32string_view, std::u32string_view> GapBuffer::cellSpans(int64_t offset, int64_t length) const {
    if (length <= 0) return {};
    checkRange(offset, length);
    const char32_t* cells = buffer->Cells();
    const int64_t end = offset + length;
    if (end <= gapStart) return {std::u32string_view(cells + offset, size_t(length)), {}};
    if (offset >= gapStart) return {std::u32string_view(cells + offset + GapLength(), size_t(length)), {}};
    return {std::u32string_view(cells + offset, size_t(gapStart - offset)),
            std::u32string_view(cells + mgapEnd, size_t(end - gapStart))};
}
