#include "textmodel/LineTable.h"

#include "textmodel/ByteHash.h"
#include "textmodel/TextLine.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <stdexcept>

// The line objects of one table generation, made in slabs and destroyed all
// together when the last holder of the arena lets go: the table, or a line
// handed out (every handed-out line shares the arena's count).
//
// The run blocks of those lines (their highlighting) come from here too, in
// sizes of 8 bytes up to kLargestRuns, each size with its list of blocks
// given back for reuse.
struct LineTable::Arena final : RunPool {
    // The first slabs are small, so that a short document costs little; a
    // document that goes on making lines gets large slabs.
    static constexpr size_t kSmallSlabs = 4;
    static constexpr size_t kSmallPerSlab = 1024;
    static constexpr size_t kLargeSlabBytes = size_t(4) << 20;
    static constexpr size_t kLargePerSlab = kLargeSlabBytes / sizeof(TextLine);
    static constexpr size_t kRunSlab = size_t(64) << 10;
    static constexpr size_t kLargestRuns = 512;
    struct Slab {
        TextLine* objects;
        size_t capacity;
    };
    std::vector<Slab> slabs;
    size_t used = 0; // objects made in the last slab
    std::vector<TextLine*> spare; // objects given back: blank lines, made again first
    std::vector<std::pair<char*, size_t>> runSlabs; // (block, bytes)
    size_t runUsed = 0; // bytes used of the last run slab
    std::vector<void*> given[kLargestRuns / 8 + 1];
    // The table these lines were last in, once it was replaced.
    std::unique_ptr<LineTable> retired;

    // Makes room for `more` elements after the last of `list`, growing it by
    // at least half each time: room for one more each time would copy the
    // whole list on every element added.
    template <class T> static void roomFor(std::vector<T>& list, size_t more) {
        const size_t needed = list.size() + more;
        if (needed > list.capacity()) list.reserve(std::max(needed, list.capacity() + list.capacity() / 2));
    }

    Arena() = default;
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
    ~Arena() {
        retired.reset(); // before the lines it points to
        for (size_t s = 0; s < slabs.size(); ++s) {
            const size_t n = s + 1 == slabs.size() ? used : slabs[s].capacity;
            for (size_t k = 0; k < n; ++k) slabs[s].objects[k].~TextLine();
            release(slabs[s].objects);
        }
        for (const auto& slab : runSlabs) release(slab.first);
    }

    // A block of `bytes`, aligned for lines.
    static void* acquire(size_t bytes) { return ::operator new(bytes, std::align_val_t(alignof(TextLine))); }
    static void release(void* block) { ::operator delete(block, std::align_val_t(alignof(TextLine))); }

    void* take(size_t bytes) override {
        if (bytes == 0 || bytes > kLargestRuns || bytes % 8) return nullptr;
        auto& list = given[bytes / 8];
        if (!list.empty()) {
            void* p = list.back();
            list.pop_back();
            return p;
        }
        if (runSlabs.empty() || runUsed + bytes > runSlabs.back().second) {
            const size_t size = runSlabs.size() < kSmallSlabs ? kRunSlab : kLargeSlabBytes;
            roomFor(runSlabs, 1); // before the block is taken, which would be lost
            runSlabs.emplace_back(static_cast<char*>(acquire(size)), size);
            runUsed = 0;
        }
        void* p = runSlabs.back().first + runUsed;
        runUsed += bytes;
        return p;
    }

    void give(void* block, size_t bytes) override {
        if (bytes == 0 || bytes > kLargestRuns) return;
        try {
            given[bytes / 8].push_back(block);
        } catch (const std::bad_alloc&) {
            // Not reused; it goes with the arena.
        }
    }

    TextLine* create(int64_t offset, int64_t length, int64_t delimiter, int64_t tab) {
        if (!spare.empty()) {
            TextLine* l = spare.back();
            l->~TextLine();
            new (l) TextLine(offset, length, delimiter, tab, 0, -1);
            l->mInArena = true;
            spare.pop_back();
            return l;
        }
        if (slabs.empty() || used == slabs.back().capacity) {
            const size_t capacity = slabs.size() < kSmallSlabs ? kSmallPerSlab : kLargePerSlab;
            roomFor(slabs, 1); // before the block is taken, which would be lost
            slabs.push_back({static_cast<TextLine*>(acquire(capacity * sizeof(TextLine))), capacity});
            used = 0;
        }
        TextLine* l = new (slabs.back().objects + used) TextLine(offset, length, delimiter, tab, 0, -1);
        l->mInArena = true;
        ++used;
        return l;
    }

    // Takes objects back: what they held goes now, a blank line stays in
    // the place of each (every object of a slab is a constructed line) until
    // the object is made again. The room for them all is made first, so that
    // a failure leaves every one as it was.
    void giveBack(const std::vector<TextLine*>& lines) {
        roomFor(spare, lines.size());
        for (TextLine* l : lines) {
            l->releaseDetails(*this);
            l->~TextLine();
            new (l) TextLine(0, 0, 0, 0, 0, -1);
            l->mInArena = true;
            spare.push_back(l);
        }
    }
};

LineTable::LineTable() = default;

LineTable::~LineTable() { clear(); }

void LineTable::ensureSlots() const {
    if (slots.Length() == Count()) return;
    const int64_t n = Count();
    slots.AssignZeroed(n, n + n / 8 + 16);
    keptSinceSlots = 0;
}

void LineTable::noteKept() {
    // The gap of the slots of a table whose lines are highlighted at large is
    // written now, not by the first edit that moves it. (A table that has
    // only its first screen highlighted leaves it unwritten: it costs no
    // memory until then.)
    if (keptSinceSlots < 0 || ++keptSinceSlots < std::max<int64_t>(Count() / 8, 4096)) return;
    keptSinceSlots = -1;
    slots.TouchGap();
}

TextLine* LineTable::make(int64_t index) const {
    std::lock_guard<std::mutex> guard(makeMutex);
    ensureSlots();
    const uintptr_t slot = slots[index];
    if (TextLine* made = objectIn(slot)) return made; // made meanwhile by another thread
    if (!arena) arena = std::make_shared<Arena>();
    const uint32_t v = info[index];
    TextLine* l = arena->create(starts.value(index), int64_t(v & kLengthMask), int64_t((v >> kDelimiterShift) & 3),
                                tabWidth);
    l->isDirty = (v & kDirtyBit) != 0;
    l->visible = hidden.RunCount() == 0 || !hidden.IsHidden(index);
    l->mTable = const_cast<LineTable*>(this);
    l->mIndex.store(int32_t(index), std::memory_order_relaxed);
    if (slot & kKept) {
        // The segments kept for the line are the object's now (the block
        // came from this arena's pool, like the object's own blocks).
        l->mRuns.adoptPacked(reinterpret_cast<void*>(slot & ~kMarks), nullptr);
        l->highlighted = (slot & kHighlighted) != 0;
        l->mIncomingKnown = (slot & kFromNone) != 0;
    }
    slots[index] = slotOf(l);
    return l;
}

bool LineTable::keepRuns(int64_t index, const std::vector<SegmentRunBuilder::Run>& runs, bool highlighted) {
    std::lock_guard<std::mutex> guard(makeMutex);
    ensureSlots();
    const uintptr_t old = slots[index];
    if (objectIn(old)) throw std::logic_error("LineTable.keepRuns: the line has an object");
    if (!arena) arena = std::make_shared<Arena>();
    // (Pieces of length 0 are left out: they are no segments, as TextLine
    // keeps them.)
    void* packed = nullptr;
    if (!SegmentRuns::pack(runs, *arena, packed)) return false;
    releaseKept(old);
    slots[index] = reinterpret_cast<uintptr_t>(packed) | kKept | kFromNone | (highlighted ? kHighlighted : 0);
    noteKept();
    return true;
}

bool LineTable::keepPacked(int64_t index, std::span<const uint8_t> image, bool highlighted) {
    std::lock_guard<std::mutex> guard(makeMutex);
    ensureSlots();
    const uintptr_t old = slots[index];
    if (objectIn(old)) throw std::logic_error("LineTable.keepPacked: the line has an object");
    if (!arena) arena = std::make_shared<Arena>();
    void* packed = nullptr;
    if (!image.empty() && !(packed = sharedRunsFor(image))) return false;
    releaseKept(old);
    slots[index] = reinterpret_cast<uintptr_t>(packed) | kKept | kFromNone | (highlighted ? kHighlighted : 0);
    noteKept();
    return true;
}

void* LineTable::sharedRunsFor(std::span<const uint8_t> image) {
    // Code repeats whole lines, and the images come from the highlighter's
    // cache of them: a block recently made for the same runs is held once
    // more, else a new one takes its place here.
    if (sharedRuns.empty()) sharedRuns.assign(kSharedRuns, nullptr);
    void*& known = sharedRuns[hashBytes(image.data(), image.size(), 0) & (kSharedRuns - 1)];
    if (known && SegmentRuns::packedIs(known, image)) {
        SegmentRuns::sharePacked(known);
        return known;
    }
    void* packed = nullptr;
    if (!SegmentRuns::packImage(image.data(), image.size(), *arena, packed)) return nullptr;
    if (known) SegmentRuns::releasePacked(known, *arena);
    known = packed;
    SegmentRuns::sharePacked(packed);
    return packed;
}

void LineTable::dropRuns(int64_t index) {
    std::lock_guard<std::mutex> guard(makeMutex);
    if (slots.Length() == 0 || objectIn(slots[index])) return;
    releaseKept(slots[index]);
    slots[index] = 0;
}

void LineTable::releaseKept(uintptr_t slot) {
    if (!(slot & kKept) || !arena) return;
    SegmentRuns::releasePacked(reinterpret_cast<void*>(slot & ~kMarks), *arena);
}

bool LineTable::highlightedWithIncoming(int64_t index, const HighlightContext* incoming) const {
    if (slots.Length() == 0) return false;
    const uintptr_t slot = slots[index];
    if (const TextLine* l = objectIn(slot)) return l->HighlightedWithIncoming(incoming);
    return (slot & kFromNone) && !incoming;
}

void LineTable::forgetContexts() {
    std::lock_guard<std::mutex> guard(makeMutex);
    slots.ForRange(0, slots.Length(), [](uintptr_t& slot) {
        if (TextLine* l = objectIn(slot)) l->ForgetContexts();
        else slot &= ~kFromNone;
    });
}

RunPool* LineTable::runPoolFor(const TextLine& line) const {
    if (!line.mInArena || line.mTable != this || !arena) return nullptr;
    if (!adopted.empty() && adopted.count(&line)) return nullptr; // from another table's arena
    return arena.get();
}

std::shared_ptr<TextLine> LineTable::line(int64_t index) const {
    TextLine* l = lineIfMade(index);
    if (!l) l = make(index);
    l->mIndex.store(int32_t(index), std::memory_order_relaxed);
    return handle(*l);
}

std::shared_ptr<TextLine> LineTable::handle(TextLine& line) const {
    if (!adopted.empty()) {
        auto it = adopted.find(&line);
        if (it != adopted.end()) return it->second;
    }
    return std::shared_ptr<TextLine>(arena, &line);
}

void LineTable::symbolsChanged(TextLine& line, bool has) {
    if (has == (line.mSymbolSlot >= 0)) return;
    if (has) {
        line.mSymbolSlot = int32_t(symbolList.size());
        symbolList.push_back(&line);
        return;
    }
    // The last entry takes the leaving one's place.
    TextLine* last = symbolList.back();
    symbolList[size_t(line.mSymbolSlot)] = last;
    last->mSymbolSlot = line.mSymbolSlot;
    symbolList.pop_back();
    line.mSymbolSlot = -1;
}

void LineTable::forgetSymbols() {
    std::vector<TextLine*> listed;
    listed.swap(symbolList);
    for (TextLine* l : listed) {
        l->mSymbolSlot = -1;
        l->dropSymbols();
    }
}

int64_t LineTable::length(int64_t index) const {
    if (const TextLine* l = lineIfMade(index)) return l->Length();
    return int64_t(info[index] & kLengthMask);
}

int64_t LineTable::delimiterLength(int64_t index) const {
    if (const TextLine* l = lineIfMade(index)) return l->delimiterLength;
    return int64_t((info[index] >> kDelimiterShift) & 3);
}

bool LineTable::isDirty(int64_t index) const {
    if (const TextLine* l = lineIfMade(index)) return l->isDirty;
    return (info[index] & kDirtyBit) != 0;
}

void LineTable::setDirty(int64_t index, bool dirty) {
    if (TextLine* l = lineIfMade(index)) l->isDirty = dirty;
    else info[index] = dirty ? (info[index] | kDirtyBit) : (info[index] & ~kDirtyBit);
}

void LineTable::clearDirty() {
    info.ForRange(0, Count(), [](uint32_t& v) { v &= ~kDirtyBit; });
    forEachMade(0, Count(), [](int64_t, TextLine& l) { l.isDirty = false; });
}

void LineTable::detach(TextLine& line, int64_t index) {
    line.setStoredOffset(starts.value(index));
    line.mTable = nullptr;
}

void LineTable::insert(int64_t index, std::vector<std::shared_ptr<TextLine>>& lines) {
    if (index < 0 || index > Count()) throw std::out_of_range("LineTable.insert: index out of range");
    if (lines.empty()) return;
    const int64_t n = int64_t(lines.size());
    for (const auto& l : lines)
        if (l->mTable) throw std::logic_error("LineTable.insert: the line belongs to a table");
    ensureSlots();
    // A line of this table that comes back is no longer free for reuse.
    for (const auto& l : lines) {
        if (!l->mLeft) continue;
        std::lock_guard<std::mutex> guard(makeMutex);
        auto it = std::find(left.begin(), left.end(), l.get());
        if (it != left.end()) left.erase(it);
        l->mLeft = false;
    }
    std::vector<int64_t> positions;
    std::vector<uint32_t> packed;
    std::vector<uintptr_t> objects;
    positions.reserve(size_t(n));
    packed.reserve(size_t(n));
    objects.reserve(size_t(n));
    for (int64_t i = 0; i < n; ++i) {
        TextLine& l = *lines[size_t(i)];
        positions.push_back(l.storedOffset());
        packed.push_back(pack(l.Length(), l.delimiterLength, l.isDirty));
        objects.push_back(slotOf(&l));
        countLength(l.Length(), +1);
        if (l.LineSymbols()) symbolsChanged(l, true);
        if (l.HasPlaceholders()) ++placeholderLines;
        l.mTable = this;
        l.mIndex.store(int32_t(index + i), std::memory_order_relaxed);
        adopted[&l] = lines[size_t(i)];
    }
    starts.insert(index, positions.data(), n);
    info.InsertFromRange(index, packed.data(), n);
    slots.InsertFromRange(index, objects.data(), n);
    hidden.InsertLines(index, n);
    for (int64_t i = 0; i < n;) {
        if (lines[size_t(i)]->visible) {
            ++i;
            continue;
        }
        int64_t j = i + 1;
        while (j < n && !lines[size_t(j)]->visible) ++j;
        hidden.SetHidden(index + i, index + j, true);
        i = j;
    }
    lines.clear();
}

void LineTable::insertRecords(int64_t index, const Record* records, int64_t n, bool dirty) {
    if (index < 0 || index > Count()) throw std::out_of_range("LineTable.insert: index out of range");
    if (n <= 0) return;
    constexpr int64_t kBatch = 1024;
    int64_t positions[kBatch];
    uint32_t packed[kBatch];
    bool tooLong = false;
    for (int64_t done = 0; done < n; done += kBatch) {
        const int64_t m = std::min(kBatch, n - done);
        for (int64_t k = 0; k < m; ++k) {
            const Record& r = records[done + k];
            positions[k] = r.start;
            packed[k] = pack(r.length, r.delimiter, dirty);
            countLength(r.length, +1);
            tooLong |= r.length >= int64_t(kLengthMask);
        }
        starts.insert(index + done, positions, m);
        info.InsertFromRange(index + done, packed, m);
        if (slots.Length()) slots.InsertValue(index + done, m, 0);
    }
    hidden.InsertLines(index, n);
    if (!tooLong) return;
    // A line too long for its record gets its object now, which keeps the length.
    for (int64_t k = 0; k < n; ++k) {
        if (records[k].length < int64_t(kLengthMask)) continue;
        TextLine* l = make(index + k);
        l->setStoredLength(records[k].length);
    }
}

void LineTable::remove(int64_t index, int64_t count) {
    if (index < 0 || count < 0 || count > Count() - index)
        throw std::out_of_range("LineTable.remove: index out of range");
    if (count == 0) return;
    std::vector<std::shared_ptr<TextLine>> released; // let go of after the table is consistent again
    for (int64_t i = index; i < index + count; ++i) {
        countLength(length(i), -1);
        TextLine* l = lineIfMade(i);
        if (!l) {
            if (slots.Length()) releaseKept(slots[i]);
            continue;
        }
        symbolsChanged(*l, false);
        if (l->HasPlaceholders()) --placeholderLines;
        // Its highlight runs go back to the pool for the lines made next; a
        // line that left the table is never drawn.
        l->InvalidateWords();
        detach(*l, i);
        auto it = adopted.empty() ? adopted.end() : adopted.find(l);
        if (it != adopted.end()) {
            released.push_back(std::move(it->second));
            adopted.erase(it);
        } else if (l->mInArena) {
            // Made here: its object is reused once nothing holds it.
            std::lock_guard<std::mutex> guard(makeMutex);
            left.push_back(l);
            l->mLeft = true;
        }
    }
    starts.remove(index, count);
    info.DeleteRange(index, count);
    if (slots.Length()) slots.DeleteRange(index, count);
    hidden.RemoveLines(index, count);
}

void LineTable::reuseLeftLines() {
    if (left.empty() || !arena) return;
    // Only the table holds the arena: no line of it is held anywhere else,
    // and a line that left the table cannot be reached again. (The count
    // is read after its holders let go: their changes to the lines are seen.)
    if (arena.use_count() != 1) return;
#if !defined(__SANITIZE_THREAD__)
    std::atomic_thread_fence(std::memory_order_acquire);
#else
    // The thread sanitizer models no fences (and the compiler refuses one
    // under it); there the lines lock, which the caller holds and under
    // which the highlighter thread works with lines, gives the order.
#endif
    std::lock_guard<std::mutex> guard(makeMutex);
    arena->giveBack(left);
    left.clear();
}

void LineTable::forgetLeftLines() {
    std::lock_guard<std::mutex> guard(makeMutex);
    for (TextLine* l : left) l->mLeft = false;
    left.clear();
}

void LineTable::retire(std::unique_ptr<LineTable> table) {
    if (!table) return;
    std::shared_ptr<Arena> owner = std::move(table->arena);
    table->arena.reset();
    std::vector<void*>().swap(table->sharedRuns); // they go with the arena
    table->forgetLeftLines(); // they go with the arena
    if (!table->adopted.empty()) {
        // Objects from outside may outlive the arena: they get their offsets now.
        for (auto& [line, holder] : table->adopted) {
            const int64_t i = table->indexOf(*line);
            if (i < 0) continue;
            table->symbolsChanged(*holder, false);
            table->detach(*holder, i);
            table->slots[i] = 0;
        }
        table->adopted.clear();
    }
    if (owner) owner->retired = std::move(table);
    // else: nothing of the arena is held, and `table` goes here.
}

void LineTable::clear() {
    // (While the lines still exist.)
    for (TextLine* l : symbolList) l->mSymbolSlot = -1;
    symbolList.clear();
    symbolList.shrink_to_fit();
    // Lines held elsewhere keep the offset they have now; when nothing else
    // holds any line, the objects simply go with the arena.
    if ((arena && arena.use_count() > 1) || !adopted.empty())
        forEachMade(0, Count(), [this](int64_t i, TextLine& l) { detach(l, i); });
    else
        forEachMade(0, Count(), [](int64_t, TextLine& l) { l.mTable = nullptr; });
    adopted.clear();
    forgetLeftLines(); // they go with the arena
    std::vector<void*>().swap(sharedRuns);
    arena.reset();
    slots.clear();
    starts.clear();
    info.clear();
    hidden.Clear();
    denseCounts.clear();
    denseCounts.shrink_to_fit();
    denseMax = -1;
    longCounts.clear();
    placeholderLines = 0;
}

void LineTable::reserve(int64_t count) {
    starts.reserve(count);
    info.reserve(count);
    if (slots.Length()) slots.reserve(count);
}

void LineTable::settle() {
    const int64_t n = Count();
    // The room a load reserved for a text of short lines goes back; what is
    // left is all gap, and moved to the middle it lies where lines stood, in
    // memory already backed: the first edit far from the middle moves lines
    // across it without faulting in fresh pages.
    const int64_t room = n + n / 8 + 16;
    starts.fit(room);
    info.fit(room);
    if (slots.Length()) slots.fit(room);
    starts.placeGap(n / 2);
    info.GapTo(n / 2);
    if (slots.Length()) slots.GapTo(n / 2);
    starts.touchGap();
    info.TouchGap();
    if (slots.Length()) slots.TouchGap();
}

void LineTable::prepareEditAt(int64_t index) {
    index = std::clamp<int64_t>(index, 0, Count());
    starts.prepareEditAt(index);
    info.GapTo(index);
    if (slots.Length()) slots.GapTo(index);
}

void LineTable::setTabWidth(int64_t width) {
    tabWidth = width;
    forEachMade(0, Count(), [width](int64_t, TextLine& l) { l.setTabWidth(width); });
}

void LineTable::setVisible(int64_t first, int64_t last, bool visible) {
    first = std::max<int64_t>(first, 0);
    last = std::min(last, Count());
    if (first >= last) return;
    if (visible) {
        // Only hidden lines change: walk the runs inside the range.
        for (const auto& r : hidden.Runs()) {
            if (r.end <= first) continue;
            if (r.start >= last) break;
            forEachMade(std::max(r.start, first), std::min(r.end, last), [](int64_t, TextLine& l) { l.visible = true; });
        }
    } else {
        forEachMade(first, last, [](int64_t, TextLine& l) { l.visible = false; });
    }
    hidden.SetHidden(first, last, !visible);
}

int64_t LineTable::indexOf(const TextLine& line) const {
    if (line.mTable != this || slots.Length() == 0) return -1;
    const int64_t n = Count();
    const int64_t hint = std::min<int64_t>(line.mIndex.load(std::memory_order_relaxed), n - 1);
    const uintptr_t wanted = slotOf(&line);
    if (hint >= 0 && slots[hint] == wanted) return hint;
    // Lines were inserted or removed before it: look outwards from where it
    // stood, which finds it after as many steps as it moved.
    for (int64_t d = 1; hint - d >= 0 || hint + d < n; ++d) {
        if (hint + d < n && slots[hint + d] == wanted) {
            line.mIndex.store(int32_t(hint + d), std::memory_order_relaxed);
            return hint + d;
        }
        if (hint - d >= 0 && slots[hint - d] == wanted) {
            line.mIndex.store(int32_t(hint - d), std::memory_order_relaxed);
            return hint - d;
        }
    }
    return -1;
}

void LineTable::countLength(int64_t length, int64_t delta) {
    if (length >= 0 && length < kDense) {
        if (int64_t(denseCounts.size()) <= length)
            denseCounts.resize(size_t(std::min<int64_t>(kDense, std::max<int64_t>(length + 1, 2 * denseCounts.size()))));
        int64_t& c = denseCounts[size_t(length)];
        c += delta;
        if (delta > 0 && length > denseMax) denseMax = length;
        if (c == 0 && length == denseMax) {
            while (denseMax >= 0 && denseCounts[size_t(denseMax)] == 0) --denseMax;
        }
        return;
    }
    auto it = longCounts.try_emplace(length, 0).first;
    it->second += delta;
    if (it->second == 0) longCounts.erase(it);
}

int64_t LineTable::maxLength() const { return longCounts.empty() ? denseMax : longCounts.rbegin()->first; }

int64_t LineTable::countOfLength(int64_t length) const {
    if (length >= 0 && length < kDense) return length < int64_t(denseCounts.size()) ? denseCounts[size_t(length)] : 0;
    auto it = longCounts.find(length);
    return it == longCounts.end() ? 0 : it->second;
}

int64_t LineTable::firstLineOfLength(int64_t length) const {
    if (length < 0 || countOfLength(length) == 0) return -1;
    const uint32_t want = uint32_t(std::min<int64_t>(length, kLengthMask));
    const auto pieces = info.Pieces(0, Count());
    int64_t base = 0;
    for (const auto& [p, n] : {pieces.first, pieces.second}) {
        int64_t k = 0;
        // Sixteen records at a time while none has the length.
        for (; k + 16 <= n; k += 16) {
            uint32_t hit = 0;
            for (int j = 0; j < 16; ++j) hit |= uint32_t((p[k + j] & kLengthMask) == want);
            if (hit) break;
        }
        for (; k < n; ++k) {
            if ((p[k] & kLengthMask) != want) continue;
            if (want < kLengthMask || this->length(base + k) == length) return base + k;
        }
        base += n;
    }
    return -1;
}

void LineTable::lengthChanged(int64_t oldLength, int64_t newLength) {
    // The new length first: when the longest line shrinks, the search for
    // the next greatest length then stops at once at its new length.
    countLength(newLength, +1);
    countLength(oldLength, -1);
}

void LineTable::lineLengthChanged(const TextLine& line, int64_t oldLength, int64_t newLength) {
    lengthChanged(oldLength, newLength);
    const int64_t i = indexOf(line);
    if (i >= 0) info[i] = (info[i] & ~kLengthMask) | uint32_t(std::min<int64_t>(newLength, kLengthMask));
}
