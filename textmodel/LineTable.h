#pragma once

#include "textmodel/LineStarts.h"
#include "textmodel/LineTableHiddenRuns.h"
#include "textmodel/SegmentRuns.h"
#include "textmodel/SplitVector.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <unordered_map>
#include <vector>

class HighlightContext;
class RunPool;
class TextLine;

// The storage of a line manager. Every line has a compact record: its start
// offset in a LineStarts (a change of length shifts all later starts in
// O(1)), and 32 bits holding its length, the length of its break and its
// dirty mark. The TextLine object of a line is made the first time line()
// asks for it and from then on is that line's object until the line leaves
// the table, so a loaded document of a million lines costs 12 bytes a line
// until its lines are used. Objects made here live in one arena per table
// generation, handed out as shared pointers that share the arena's count: a
// line held elsewhere keeps its arena alive, and the arena goes in one piece.
// The objects of lines that left the table are made again for later lines
// once no line is held elsewhere, so that editing does not grow the arena.
//
// A line that has an object keeps its own state there (its length mirrored
// in the record for the length queries); a line without one has the default
// state of a new line apart from its dirty mark: visible unless the hidden
// runs say otherwise, indent 0, no continuation, and no segments unless it
// was highlighted without an object (keepRuns): such a line keeps its
// segments here, packed in one block, until its object is made and takes
// them over, so that highlighting a whole document makes no objects for
// lines that hold nothing but segments.
//
// The line objects read their offsets from here; each remembers where it
// stood last, so that finding it again costs nothing unless lines were
// inserted or removed before it, and then as many steps as lines moved.
// Callers keep the starts consistent with the lengths (start(i + 1) =
// start(i) + length(i)). Indexes are unchecked here; the line manager checks
// them.
class LineTable {
public:
    // A line without object for insertRecords.
    struct Record {
        int64_t start;
        int64_t length;
        int64_t delimiter;
    };

    LineTable();
    ~LineTable();
    LineTable(const LineTable&) = delete;
    LineTable& operator=(const LineTable&) = delete;

    int64_t Count() const { return info.Length(); }
    // The line at index, its object made on first use; it remembers the
    // index, so that its Offset() finds it at once.
    std::shared_ptr<TextLine> line(int64_t index) const;
    // The line's object when it has one, else null (nothing is made).
    TextLine* lineIfMade(int64_t index) const { return slots.Length() ? objectIn(slots[index]) : nullptr; }
    int64_t start(int64_t index) const { return starts.value(index); }
    void setStart(int64_t index, int64_t position) { starts.set(index, position); }
    // Adds delta to the starts of lines first .. Count - 1, lazily.
    void shiftStarts(int64_t first, int64_t delta) { starts.addFrom(first, delta); }
    // The last line starting at or before position; -1 when none.
    int64_t lineFromPosition(int64_t position) const { return starts.lineFromPosition(position); }

    // A line's length, break length and dirty mark, from its object when it
    // has one.
    int64_t length(int64_t index) const;
    int64_t delimiterLength(int64_t index) const;
    bool isDirty(int64_t index) const;
    void setDirty(int64_t index, bool dirty);
    // Clears every dirty mark.
    void clearDirty();

    // Inserts lines that belong to no table before `index`, in one step; each
    // keeps the offset it was made with and its visibility. Later starts do
    // not change.
    void insert(int64_t index, std::vector<std::shared_ptr<TextLine>>& lines);
    // Inserts n lines without objects before `index`, each with the given
    // dirty mark. Later starts do not change.
    void insertRecords(int64_t index, const Record* records, int64_t n, bool dirty);
    // Takes lines index .. index + count - 1 out; each object keeps its
    // current offset. Objects this table made are reused later (see
    // reuseLeftLines), unless a holder puts them back into the table.
    void remove(int64_t index, int64_t count);
    // The objects of lines that left the table become free for the lines
    // made next, with their details, once no line of the arena is held
    // outside the table: nothing can reach them any more. (A line held
    // anywhere holds the whole arena, so any holder defers this.) Called
    // between edits, on the thread that edits.
    void reuseLeftLines();
    void clear();
    // Whether a line object of the table is held outside it.
    bool heldElsewhere() const { return (arena && arena.use_count() > 1) || !adopted.empty(); }
    // Hands a table whose lines are held elsewhere over to those lines: it
    // goes on answering their offsets, unchanged, and goes away with the
    // last of them. (Objects inserted from outside are let go as clear()
    // does.)
    static void retire(std::unique_ptr<LineTable> table);
    void reserve(int64_t count);
    // Leaves room for an eighth more lines, no more, and puts the storage's
    // gap in the middle, where an edit is no farther from it than half the
    // table; the gap's memory is backed from then on.
    void settle();
    // Readies line `index` for edits: the gaps of the table's storage go
    // there (see LineStarts::prepareEditAt). Nothing read changes.
    void prepareEditAt(int64_t index);

    // The tab width given to the objects made from now on, and to those made.
    void setTabWidth(int64_t width);

    // Visibility. The objects' `visible` flags and the hidden runs change
    // together here (and in insert, which takes over the flags of the lines
    // it inserts); nothing else assigns `visible` to a line in a table.
    void setVisible(int64_t first, int64_t last, bool visible);
    const LineTableHiddenRuns& hiddenRuns() const { return hidden; }

    // Where the line stands; -1 when it is not in this table.
    int64_t indexOf(const TextLine& line) const;

    // How many lines have each length, kept as lines come, go and change
    // length, so that the longest length and whether one line alone has it
    // are known without a scan. -1 / 0 for an empty table.
    int64_t maxLength() const;
    int64_t countOfLength(int64_t length) const;
    // The first line of the given length, -1 when none: one pass over the
    // 32-bit records, no line object is touched.
    int64_t firstLineOfLength(int64_t length) const;
    // Called by a line of this table when its length changed.
    void lengthChanged(int64_t oldLength, int64_t newLength);

    // Segments of a highlighted line that has no object (and needs none:
    // no placeholder, symbol or open context, coming in from no context):
    // kept for it, marked highlighted or not, and read by the object once
    // it is made. False, nothing changed, when they do not fit a pool
    // block. The line must have no object.
    bool keepRuns(int64_t index, const std::vector<SegmentRunBuilder::Run>& runs, bool highlighted);
    // The same for runs given as the image of their packed block
    // (SegmentRuns::imageOf, the runs of length 0 left out): a block lately
    // kept here for the same runs is shared, else the image is copied.
    bool keepPacked(int64_t index, std::span<const uint8_t> image, bool highlighted);
    // Drops the segments kept for a line without object.
    void dropRuns(int64_t index);
    // Whether the line was last highlighted coming in from `incoming`
    // (TextLine::HighlightedWithIncoming), whether it has an object or not.
    bool highlightedWithIncoming(int64_t index, const HighlightContext* incoming) const;
    // Forgets which context every line was highlighted coming in from, and
    // the contexts the lines leave open (TextLine::ForgetContexts).
    void forgetContexts();

    // The number of lines listed as holding document symbols.
    int64_t linesWithSymbols() const { return int64_t(symbolList.size()); }
    // Those lines, in no particular order, so that the lines of the whole
    // table that hold symbols are known without a walk over every line. A
    // line is listed when it is given symbols and stays listed until it
    // leaves the table or forgetSymbols() empties the list: one that lost
    // its symbols on being highlighted again is still here (the editor's
    // document-symbol table counts it), so a reader asks each for its
    // symbols.
    const std::vector<TextLine*>& symbolLines() const { return symbolList; }
    // Every line drops its document symbols (they came from a definition
    // the lines are no longer highlighted with).
    void forgetSymbols();
    // A holder of a line object of this table, as line() hands it out.
    std::shared_ptr<TextLine> handle(TextLine& line) const;
    // The number of lines whose objects hold placeholders.
    int64_t linesWithPlaceholders() const { return placeholderLines; }

    // Calls f(index, TextLine&) for every line in [first, last) that has an
    // object, in order.
    template <class F>
    void forEachMade(int64_t first, int64_t last, F f) const {
        if (slots.Length() == 0 || first >= last) return;
        // The slots in place, as at most two plain arrays.
        const auto pieces = slots.Pieces(first, last);
        int64_t index = first;
        for (const auto& [p, n] : {pieces.first, pieces.second}) {
            for (int64_t k = 0; k < n; ++k)
                if (TextLine* l = objectIn(p[k])) f(index + k, *l);
            index += n;
        }
    }

private:
    friend class TextLine;
    struct Arena;

    // The 32 bits of a record.
    static constexpr uint32_t kLengthMask = (1u << 29) - 1; // a longer line always has an object
    static constexpr uint32_t kDelimiterShift = 29;
    static constexpr uint32_t kDirtyBit = 1u << 31;
    static uint32_t pack(int64_t length, int64_t delimiter, bool dirty) {
        return uint32_t(std::min<int64_t>(length, kLengthMask)) | (uint32_t(delimiter & 3) << kDelimiterShift) |
               (dirty ? kDirtyBit : 0);
    }

    // A slot holds a line's object, or the segments kept for a line
    // without one (a packed block, null for none, with the marks below in
    // its low bits), or nothing (0).
    static constexpr uintptr_t kKept = 1;        // the slot keeps segments, no object
    static constexpr uintptr_t kHighlighted = 2; // they are a highlighting with a definition
    static constexpr uintptr_t kFromNone = 4;    // it came in from no context
    static constexpr uintptr_t kMarks = 7;
    static TextLine* objectIn(uintptr_t slot) {
        return (slot & kKept) ? nullptr : reinterpret_cast<TextLine*>(slot);
    }
    static uintptr_t slotOf(const TextLine* line) { return reinterpret_cast<uintptr_t>(line); }
    // Gives the block of a slot that keeps segments back to the pool.
    void releaseKept(uintptr_t slot);

    TextLine* make(int64_t index) const;
    void detach(TextLine& line, int64_t index);
    void countLength(int64_t length, int64_t delta);
    // Called by a line of this table.
    void lineLengthChanged(const TextLine& line, int64_t oldLength, int64_t newLength);
    // The line gained (has) or lost its symbols.
    void symbolsChanged(TextLine& line, bool has);
    void placeholdersChanged(int64_t delta) { placeholderLines += delta; }
    // Where a line of this table takes its run blocks from: its arena when
    // it lives there, else null (malloc).
    RunPool* runPoolFor(const TextLine& line) const;
    void ensureSlots() const;
    // Counts a line whose segments were kept (see keptSinceSlots).
    void noteKept();
    // Lets go of the objects waiting for reuse: they go with the arena.
    void forgetLeftLines();

    LineStarts starts;
    SplitVector<uint32_t> info;
    mutable SplitVector<uintptr_t> slots; // empty until the first object is made or segments kept
    // Segments kept since the slots were made; -1 once the gap of the slots
    // was written.
    mutable int64_t keptSinceSlots = 0;
    mutable std::shared_ptr<Arena> arena;
    // Blocks of the arena lately made by keepPacked, by a hash of their
    // runs, each held here too (empty until the first one).
    static constexpr size_t kSharedRuns = 4096;
    std::vector<void*> sharedRuns;
    // A block of the arena with the runs of the image, held for the caller
    // (shared or new); null when the pool keeps no block of that size.
    void* sharedRunsFor(std::span<const uint8_t> image);
    // Objects are made on first read, which may come from the highlighter
    // thread and the main thread at once: making one is serialised.
    mutable std::mutex makeMutex;
    // Objects made here whose lines left the table, waiting to be reused.
    std::vector<TextLine*> left;
    // Objects made elsewhere and inserted: the table holds them while they
    // are in it.
    std::unordered_map<const TextLine*, std::shared_ptr<TextLine>> adopted;
    LineTableHiddenRuns hidden;
    int64_t tabWidth = 0;
    std::vector<TextLine*> symbolList; // each listed line knows its place here (mSymbolSlot)
    int64_t placeholderLines = 0;

    // Lines per length: short lengths in a plain array, the rest in a map.
    static constexpr int64_t kDense = 1 << 16;
    std::vector<int64_t> denseCounts;
    int64_t denseMax = -1;
    std::map<int64_t, int64_t> longCounts;
};
