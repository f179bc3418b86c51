#pragma once

#include "platform/Color.h"
#include "textmodel/TextPlaceholder.h"
#include "textmodel/TextSegment.h"

#include <cstdint>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <span>
#include <utility>
#include <vector>

// The look of a segment without its place: type code, colours and styles.
struct SegmentStyle {
    int type = TextSegment::WordText;
    Color text;
    Color background;
    bool bold = false;
    bool italic = false;
    bool underline = false;
};

// Every segment style in use, each kept once for the life of the process
// under a small number, so that a line stores its highlighting as runs of
// (length, style number). Numbering takes a lock; reading a style never does
// (a style, once numbered, never moves).
class SegmentStyles {
public:
    // The number of a run that stands for the line's next placeholder.
    static constexpr uint32_t Placeholder = 0;

    static uint32_t idOf(const SegmentStyle& style);
    static uint32_t idOf(int type, Color text, Color background, bool bold, bool italic, bool underline) {
        return idOf(SegmentStyle{type, text, background, bold, italic, underline});
    }
    // The style of a number handed out by idOf; for Placeholder, an
    // unstyled placeholder.
    static const SegmentStyle& style(uint32_t id);

    // A context's or definition's memo of the numbers of the four piece
    // types it styles (text, space, tab, line end), refreshed whenever the
    // style asked for differs from the one remembered.
    struct Memo {
        SegmentStyle last[4];
        uint32_t id[4] = {0, 0, 0, 0}; // 0: nothing remembered
        uint32_t get(int type, Color text, Color background, bool bold, bool italic, bool underline) {
            if (type >= 0 && type < 4) {
                const SegmentStyle& l = last[type];
                if (id[type] != 0 && l.text == text && l.background == background && l.bold == bold &&
                    l.italic == italic && l.underline == underline)
                    return id[type];
            }
            return refresh(SegmentStyle{type, text, background, bold, italic, underline});
        }
        uint32_t refresh(const SegmentStyle& style);
    };
};

class SegmentRuns;

// What highlighting produces for one line: runs in line order, each a
// line-relative range and a style number, and the placeholders, one for each
// run numbered Placeholder, in the same order.
class SegmentRunBuilder {
public:
    // Sixteen bytes: a giant line is highlighted into tens of millions of
    // runs before they are packed (a piece is shorter than 2G characters).
    struct Run {
        int64_t offset;
        int32_t length;
        uint32_t style;
        int64_t end() const { return offset + int64_t(length); }
    };

    void clear() {
        runs.clear();
        placeholders.clear();
    }
    void add(int64_t offset, int64_t length, uint32_t style) {
        runs.push_back(Run{offset, int32_t(length), style});
        if (runs.size() >= mSpillAt) spill();
    }
    void addPlaceholder(std::shared_ptr<TextPlaceholder> placeholder) {
        runs.push_back(Run{placeholder->Offset(), int32_t(placeholder->Length()), SegmentStyles::Placeholder});
        placeholders.push_back(std::move(placeholder));
        if (runs.size() >= mSpillAt) spill();
    }
    bool empty() const { return runs.empty(); }

    // For a giant line: whenever `runs` holds `every` runs, all but the last
    // few (which the end of the line may still change) move on into `into`,
    // packed, so that the line's runs are never all held at sixteen bytes
    // each. Then `runs` holds only the last ones made. Null stops it (what
    // moved on is still told below).
    void spillInto(SegmentRuns* into, size_t every);
    // Whether a run that moved on has a background colour; where they end.
    bool spilledBackgrounds() const { return mSpilledBackgrounds; }
    int64_t spilledEnd() const { return mSpilledEnd; }

    std::vector<Run> runs;
    TextPlaceholderList placeholders;

private:
    static constexpr size_t kKeptAtSpill = 2;
    void spill();
    SegmentRuns* mSpill = nullptr;
    size_t mSpillAt = SIZE_MAX;
    int64_t mSpilledEnd = 0; // where the runs that moved on end
    bool mSpilledBackgrounds = false;
};

// Whether one of the runs (of length 0 or not) has a background colour.
bool runsWithBackground(const SegmentRunBuilder::Run* runs, size_t count);
// The runs without those of length 0, which are no segments: `runs` itself
// when it has none, else a copy in a buffer of the calling thread, valid
// until the thread's next call.
const std::vector<SegmentRunBuilder::Run>& nonEmptyRuns(const std::vector<SegmentRunBuilder::Run>& runs);

// Where a line's run blocks come from when it lives in a line table's
// arena: blocks of a few sizes, handed back for reuse and freed with the
// arena. take() may answer null (a size it does not keep): malloc then.
class RunPool {
public:
    virtual void* take(size_t bytes) = 0;
    virtual void give(void* block, size_t bytes) = 0;

protected:
    ~RunPool() = default;
};

// A line's runs in as few bytes as they fit: two bytes a run when the runs
// follow each other from 0 with lengths up to 255 and style numbers below
// 256, eight when they follow each other, else the full run. One block, from
// a pool or from malloc, sized to the runs (rounded up to 8 bytes) and
// reused by the next assignment of the same size.
class SegmentRuns {
public:
    SegmentRuns() = default;
    // A block from a pool goes with the pool.
    ~SegmentRuns() {
        if (!(countAndFormat & kPooled)) std::free(block);
    }
    SegmentRuns(const SegmentRuns&) = delete;
    SegmentRuns& operator=(const SegmentRuns&) = delete;

    uint32_t size() const { return countAndFormat >> 4; }
    // Exchanges the runs of two lines (a pooled block goes with its runs).
    void swap(SegmentRuns& other) noexcept {
        std::swap(block, other.block);
        std::swap(countAndFormat, other.countAndFormat);
    }
    bool empty() const { return size() == 0; }
    // Forgets the runs and lets the block go: back to `pool` when it came
    // from there (a pooled block without its pool is left to the pool).
    void clear(RunPool* pool);
    void assign(const std::vector<SegmentRunBuilder::Run>& runs, RunPool* pool);

    // Runs kept without a SegmentRuns (by a line table, for a line that has
    // no object): one block from a pool, an 8-byte head (their count and
    // format) and then the runs as assign() lays them out, those of length
    // 0 left out (they are no segments). pack() answers false, changing
    // nothing, when the pool keeps no block of that size; `packed` is null
    // for no runs.
    static bool pack(const std::vector<SegmentRunBuilder::Run>& runs, RunPool& pool, void*& packed);
    // The bytes of a packed block for the runs, written to `image` when they
    // fit in `room` bytes; 0 (nothing written) when they do not, or when
    // there are no runs. pack() of the same runs makes a block of these
    // bytes, and packImage() makes one from them.
    static size_t imageOf(const std::vector<SegmentRunBuilder::Run>& runs, void* image, size_t room);
    static bool packImage(const void* image, size_t bytes, RunPool& pool, void*& packed);
    // One more holder of a packed block: lines with the same runs share
    // one block, which nobody changes in place while it is shared and which
    // goes back to its pool when its last holder lets go.
    static void sharePacked(void* packed);
    // Whether the packed block holds the runs of the image, as packImage()
    // would make it.
    static bool packedIs(const void* packed, std::span<const uint8_t> image);
    // The runs of an image, into `out` (cleared first).
    static void readImage(std::span<const uint8_t> image, std::vector<SegmentRunBuilder::Run>& out);
    // Gives a packed block back to its pool.
    static void releasePacked(void* packed, RunPool& pool);
    // Takes over a packed block, nothing copied: its runs become these, and
    // the block goes back to its pool when they are cleared or replaced.
    // The runs held before are cleared with `pool`.
    void adoptPacked(void* packed, RunPool* pool);

    // Appends runs that come after those held (the first of them where
    // those end, `at`), packed as assign() packs them; runs of length 0 are
    // left out. The block is the runs' own (from no pool). Answers where the
    // runs now end.
    int64_t append(const SegmentRunBuilder::Run* runs, size_t count, int64_t at);
    // One run changed in place, for an edit of one character in a long
    // line: run `index` longer by `delta` (staying longer than 0), a new
    // run put before run `index` (index size() appends), or run `index`
    // taken out. The runs behind it move with it. False, changing nothing,
    // where the runs' packing cannot take the change: a length or style
    // number past the two-byte form, or runs with places of their own (the
    // full form). A block from `pool` becomes the runs' own first.
    bool resize(uint32_t index, int64_t delta, RunPool* pool);
    bool insert(uint32_t index, int64_t length, uint32_t style, RunPool* pool);
    bool erase(uint32_t index, RunPool* pool);
    // The length and style number of run `index`.
    int64_t lengthAt(uint32_t index) const;
    uint32_t styleAt(uint32_t index) const;

    // Calls f(offset, length, style) for every run in order.
    template <class F> void forEach(F f) const { forEachIn(countAndFormat, block, f); }

    // Calls f(index, offset, length, style) for the runs from run `first`
    // on, which starts at `offset` (as forEach gave it), until f answers
    // false.
    template <class F> void forEachFrom(uint32_t first, int64_t offset, F f) const {
        const uint32_t count = size();
        const uint8_t* data = block;
        switch (countAndFormat & 3) {
        case Narrow:
            for (uint32_t i = first; i < count; ++i) {
                const int64_t len = data[2 * i];
                if (!f(i, offset, len, uint32_t(data[2 * i + 1]))) return;
                offset += len;
            }
            break;
        case Wide: {
            const auto* p = reinterpret_cast<const uint32_t*>(data);
            for (uint32_t i = first; i < count; ++i) {
                const int64_t len = p[2 * i];
                if (!f(i, offset, len, p[2 * i + 1])) return;
                offset += len;
            }
            break;
        }
        default: {
            const auto* p = reinterpret_cast<const SegmentRunBuilder::Run*>(data);
            for (uint32_t i = first; i < count; ++i)
                if (!f(i, p[i].offset, p[i].length, p[i].style)) return;
            break;
        }
        }
    }

private:
    enum Format : uint32_t { Narrow = 0, Wide = 1, Full = 2 };
    // forEach over runs laid out as `countAndFormat` says, at `data`.
    template <class F> static void forEachIn(uint32_t countAndFormat, const uint8_t* data, F f) {
        const uint32_t count = countAndFormat >> 4;
        if (count == 0) return;
        switch (countAndFormat & 3) {
        case Narrow: {
            int64_t at = 0;
            for (uint32_t i = 0; i < count; ++i) {
                const int64_t len = data[2 * i];
                f(at, len, uint32_t(data[2 * i + 1]));
                at += len;
            }
            break;
        }
        case Wide: {
            int64_t at = 0;
            const auto* p = reinterpret_cast<const uint32_t*>(data);
            for (uint32_t i = 0; i < count; ++i) {
                const int64_t len = p[2 * i];
                f(at, len, p[2 * i + 1]);
                at += len;
            }
            break;
        }
        default: {
            const auto* p = reinterpret_cast<const SegmentRunBuilder::Run*>(data);
            for (uint32_t i = 0; i < count; ++i)
                f(p[i].offset, p[i].length, p[i].style);
            break;
        }
        }
    }
    static constexpr uint32_t kPooled = 4;
    static constexpr uint32_t kHeaded = 8; // the block is a packed one's runs: its head lies before it
    // A packed block's head: the count and format word, then the number
    // of holders beside the first (sharePacked), 0 in an image.
    static constexpr size_t kHead = 8;
    static uint32_t& sharersOf(uint8_t* packed) { return *reinterpret_cast<uint32_t*>(packed + 4); }
    bool shared() const { return (countAndFormat & kHeaded) && sharersOf(block - kHead) > 0; }
    // The head of a packed block of `bytes` for `count` runs, no other
    // holder, and its last eight bytes cleared before the runs go in.
    static void writeHead(uint8_t* head, size_t count, uint32_t format, size_t bytes);
    static size_t bytesFor(size_t count, uint32_t format) {
        const size_t per = format == Narrow ? 2 : format == Wide ? 8 : sizeof(SegmentRunBuilder::Run);
        return (count * per + 7) & ~size_t(7);
    }
    static uint32_t formatOf(const std::vector<SegmentRunBuilder::Run>& runs);
    // Whether a run of that length and style number fits the runs' form.
    bool fits(int64_t length, uint32_t style) const;
    // Makes the block the runs' own (not a pool's) and `bytes` long.
    void ownBlock(size_t bytes, RunPool* pool);
    void setRun(uint32_t index, int64_t length, uint32_t style);
    static void write(uint8_t* data, const std::vector<SegmentRunBuilder::Run>& runs, uint32_t format);
    uint8_t* block = nullptr;
    uint32_t countAndFormat = 0; // count << 4 | headed | pooled | format
};
