/*
 * Numbers segment styles in a table shared by the whole process and packs a line's highlighting
 * runs into one compact block. idOf numbers a style once, under a lock, into a chunk that never
 * moves, so style() can read it without locking. SegmentRuns picks one of three layouts with
 * formatOf, writes it with write, and keeps the run count, the pooled and headed flags and the
 * format together in one word. A packed block starts with an 8-byte head that holds that word and
 * a count of extra holders, and clear() either frees the block, gives it back to its pool, or
 * takes one holder off it. Before append, resize, insert or erase change a block, ownBlock makes
 * it a private malloc block, and SegmentRunBuilder::spill feeds finished runs of a giant line into
 * append.
 */
#include "textmodel/SegmentRuns.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>
#include <unordered_map>

namespace {

// Styles live in chunks that never move; the chunk table is fixed.
constexpr uint32_t kChunkBits = 8;
// With 256 styles a chunk and 65536 chunks, the numbers run from 1 up to 16,777,215.
constexpr uint32_t kChunkSize = 1u << kChunkBits;
constexpr uint32_t kChunks = 1u << 16;

// `ids` maps a key, possibly a probed one, to a style number, and `next` is the number idOf hands
// out next; both are used only under `mutex`, while `chunks` is read by style() without it.
struct Table {
    std::mutex mutex;
    std::unordered_map<uint64_t, uint32_t> ids;
    std::atomic<SegmentStyle*> chunks[kChunks] = {};
    uint32_t next = 1; // 0 is the placeholder number
};

Table& table() {
    // Initialising a function-local static is synchronised in C++11, so concurrent first calls all
    // get the same table.
    static Table* t = new Table(); // lives to the end of the process
    return *t;
}

// The text colour's value fills the low 32 bits and the background's value the high 32; the type
// byte and the three style bits are XORed into bits 53–63, over the background's top bits, so two
// different styles can share a key.
uint64_t keyOf(const SegmentStyle& s) {
    const uint64_t flags = (uint64_t(uint32_t(s.type) & 0xFF) << 56) | (uint64_t(s.bold) << 53) |
                           (uint64_t(s.italic) << 54) | (uint64_t(s.underline) << 55);
    return uint64_t(s.text.value) | ((uint64_t(s.background.value) << 32) ^ flags);
}

bool sameStyle(const SegmentStyle& a, const SegmentStyle& b) {
    return a.type == b.type && a.text == b.text && a.background == b.background && a.bold == b.bold &&
           a.italic == b.italic && a.underline == b.underline;
}

} // namespace

uint32_t SegmentStyles::idOf(const SegmentStyle& s) {
    Table& t = table();
    const uint64_t key = keyOf(s);
    // One lock covers the lookup, the numbering, the chunk allocation and the insertion, so two
    // threads that number the same new style get the same number.
    std::lock_guard<std::mutex> lock(t.mutex);
    // Keys may collide (the packing folds the transparency bytes): the
    // bucket's entry is checked and a collision probes on.
    for (uint64_t k = key;; k = k * 0x9E3779B97F4A7C15ull + 1) {
        auto it = t.ids.find(k);
        if (it == t.ids.end()) {
            const uint32_t id = t.next;
            // Past 2^24 numbers the chunk index would fall outside the fixed table.
            if (id >= kChunks * kChunkSize) throw std::length_error("SegmentStyles: too many styles");
            // A chunk is allocated when the first number in it is handed out and is never freed or
            // moved, so references returned by style() stay valid.
            SegmentStyle* chunk = t.chunks[id >> kChunkBits].load(std::memory_order_acquire);
            if (!chunk) {
                chunk = new SegmentStyle[kChunkSize];
                t.chunks[id >> kChunkBits].store(chunk, std::memory_order_release);
            }
            chunk[id & (kChunkSize - 1)] = s;
            t.ids.emplace(k, id);
            ++t.next;
            return id;
        }
        // A different style under this key is a collision, so the loop probes on.
        if (sameStyle(style(it->second), s)) return it->second;
    }
}

const SegmentStyle& SegmentStyles::style(uint32_t id) {
    // Number 0 never enters the table, because `next` starts at 1, so it maps to this fixed style
    // instead.
    static const SegmentStyle placeholder{TextSegment::WordPlaceholder, Color(0), Color(0), false, false, false};
    if (id == Placeholder) return placeholder;
    // The high bits pick the chunk and the low 8 bits the slot: for example, 300 is chunk 1, slot
    // 44. `id` must be one that idOf handed out.
    return table().chunks[id >> kChunkBits].load(std::memory_order_acquire)[id & (kChunkSize - 1)];
}

uint32_t SegmentStyles::Memo::refresh(const SegmentStyle& s) {
    const uint32_t n = idOf(s);
    // A type outside 0..3 still gets a number but is not remembered, so Memo::get calls refresh
    // every time it is asked for one.
    if (s.type >= 0 && s.type < 4) {
        last[s.type] = s;
        id[s.type] = n;
    }
    return n;
}

// A run that does not start where the previous one ended (the first at 0), or whose length is
// negative, makes the format Full at once; otherwise one length or style number above 255 makes it
// Wide. For example, (0,3),(3,300) is Wide and (0,3),(5,2) is Full.
uint32_t SegmentRuns::formatOf(const std::vector<SegmentRunBuilder::Run>& runs) {
    uint32_t format = Narrow;
    int64_t at = 0;
    for (const auto& r : runs) {
        if (r.offset != at || r.length < 0) return Full;
        if (r.length > 255 || r.style > 255) format = Wide;
        at += r.length;
    }
    // The count is stored in the word's top 28 bits.
    if (runs.size() >= (size_t(1) << 28)) throw std::length_error("SegmentRuns: too many runs");
    return format;
}

// Narrow and Wide drop the offsets, and forEachIn rebuilds them by adding up the lengths from 0.
// `data` must hold bytesFor(n, format) bytes.
void SegmentRuns::write(uint8_t* data, const std::vector<SegmentRunBuilder::Run>& runs, uint32_t format) {
    const size_t n = runs.size();
    if (format == Narrow) {
        for (size_t i = 0; i < n; ++i) {
            data[2 * i] = uint8_t(runs[i].length);
            data[2 * i + 1] = uint8_t(runs[i].style);
        }
    } else if (format == Wide) {
        auto* p = reinterpret_cast<uint32_t*>(data);
        for (size_t i = 0; i < n; ++i) {
            p[2 * i] = uint32_t(runs[i].length);
            p[2 * i + 1] = runs[i].style;
        }
    } else {
        std::memcpy(data, runs.data(), n * sizeof(SegmentRunBuilder::Run));
    }
}

// The size given back is recomputed as bytesFor plus the head, which matches what pack or assign
// took from the pool for the same count and format.
void SegmentRuns::clear(RunPool* pool) {
    if (block) {
        const bool headed = countAndFormat & kHeaded;
        if (shared())
            --sharersOf(block - kHead); // another holder keeps it
        else if (!(countAndFormat & kPooled))
            std::free(block);
        else if (pool)
            pool->give(headed ? block - kHead : block, bytesFor(size(), countAndFormat & 3) + (headed ? kHead : 0));
    }
    block = nullptr;
    countAndFormat = 0;
}

void SegmentRuns::assign(const std::vector<SegmentRunBuilder::Run>& runs, RunPool* pool) {
    const uint32_t format = formatOf(runs);
    const size_t n = runs.size();
    const size_t bytes = bytesFor(n, format);
    // The block is reused only when it has the same byte size and is not shared, and a pooled
    // block also needs a pool; in that case it keeps its pooled and headed flags, because it still
    // belongs where it came from.
    const bool reuse = block && bytes == bytesFor(size(), countAndFormat & 3) &&
                       ((countAndFormat & kPooled) == 0 || pool) && !shared();
    uint32_t kept = countAndFormat & (kPooled | kHeaded);
    if (!reuse) {
        clear(pool);
        kept = 0;
        // No runs leaves `block` null and the word 0.
        if (n == 0) return;
        // The pool is tried first, and malloc is used when it answers null; kept then stays 0,
        // which marks the block for free().
        void* fresh = pool ? pool->take(bytes) : nullptr;
        if (fresh) {
            kept = kPooled;
        } else {
            fresh = std::malloc(bytes);
            if (!fresh) throw std::bad_alloc();
        }
        block = static_cast<uint8_t*>(fresh);
    }
    write(block, runs, format);
    // For example, 5 Narrow runs in a malloc block give 5<<4 = 80, and 3 Wide runs in a pooled
    // block give 48|4|1 = 53.
    countAndFormat = uint32_t(n) << 4 | kept | format;
}

void SegmentRuns::writeHead(uint8_t* head, size_t count, uint32_t format, size_t bytes) {
    // A packed block comes from pool.take, so it is marked pooled and headed; a sharer count of 0
    // means a single holder.
    const uint32_t word = uint32_t(count) << 4 | kHeaded | kPooled | format;
    std::memcpy(head, &word, sizeof word);
    sharersOf(head) = 0;
    // The padding too: the same runs make the same bytes (packedIs).
    std::memset(head + bytes - 8, 0, 8);
}

// The fast path lays out up to 128 non-empty runs in the two-byte form while checking them. For
// example, 3 such runs take 6 bytes, rounded to 8, plus the 8-byte head, making 16.
bool SegmentRuns::pack(const std::vector<SegmentRunBuilder::Run>& given, RunPool& pool, void*& packed) {
    // The runs of most lines follow each other from 0, short and with small
    // style numbers: written two bytes a run as they are checked.
    constexpr size_t kScratchRuns = 128;
    uint8_t scratch[2 * kScratchRuns];
    size_t count = 0;
    int64_t at = 0;
    bool narrow = true;
    for (const SegmentRunBuilder::Run& r : given) {
        if (r.length == 0) continue;
        if (count == kScratchRuns || r.offset != at || r.length < 0 || r.length > 255 || r.style > 255) {
            narrow = false;
            break;
        }
        scratch[2 * count] = uint8_t(r.length);
        scratch[2 * count + 1] = uint8_t(r.style);
        ++count;
        at += r.length;
    }
    const std::vector<SegmentRunBuilder::Run>* runs = nullptr;
    uint32_t format = Narrow;
    if (!narrow) {
        // After the fast path fails, formatOf may still choose Narrow, for example for 200 small
        // runs that overflowed the scratch buffer.
        runs = &nonEmptyRuns(given);
        count = runs->size();
        format = formatOf(*runs);
    }
    // When there are no runs, or all of them have length 0, no block is taken.
    if (count == 0) {
        packed = nullptr;
        return true;
    }
    const size_t bytes = kHead + bytesFor(count, format);
    void* fresh = pool.take(bytes);
    // The pool keeps no block of that size, so nothing changes and the caller keeps its old state.
    if (!fresh) return false;
    auto* head = static_cast<uint8_t*>(fresh);
    writeHead(head, count, format, bytes);
    // `runs` is set only on the fallback path; otherwise the scratch buffer already holds the
    // Narrow bytes.
    if (runs)
        write(head + kHead, *runs, format);
    else
        std::memcpy(head + kHead, scratch, 2 * count);
    packed = fresh;
    return true;
}

// This writes the same head and layout as pack, but into the caller's memory, so packedIs can
// compare against it and packImage can copy it.
size_t SegmentRuns::imageOf(const std::vector<SegmentRunBuilder::Run>& runs, void* image, size_t room) {
    if (runs.empty()) return 0;
    const uint32_t format = formatOf(runs);
    const size_t bytes = kHead + bytesFor(runs.size(), format);
    if (bytes > room) return 0;
    auto* head = static_cast<uint8_t*>(image);
    writeHead(head, runs.size(), format, bytes);
    write(head + kHead, runs, format);
    return bytes;
}

bool SegmentRuns::packImage(const void* image, size_t bytes, RunPool& pool, void*& packed) {
    void* fresh = pool.take(bytes);
    if (!fresh) return false;
    // The image's sharer count is 0, because writeHead cleared it, so the copy starts with one
    // holder.
    std::memcpy(fresh, image, bytes);
    packed = fresh;
    return true;
}

// Each extra holder adds one; clear() on a shared block then takes one off instead of letting the
// block go.
void SegmentRuns::sharePacked(void* packed) { ++sharersOf(static_cast<uint8_t*>(packed)); }

// Bytes 4..7, the sharer count, are skipped because a live block and an image differ there. The
// packed block must be at least image.size() bytes long.
bool SegmentRuns::packedIs(const void* packed, std::span<const uint8_t> image) {
    // The head's word and the runs; the holders are not the runs'.
    const auto* p = static_cast<const uint8_t*>(packed);
    return image.size() >= kHead && std::memcmp(p, image.data(), 4) == 0 &&
           std::memcmp(p + kHead, image.data() + kHead, image.size() - kHead) == 0;
}

void SegmentRuns::readImage(std::span<const uint8_t> image, std::vector<SegmentRunBuilder::Run>& out) {
    out.clear();
    if (image.size() < kHead) return;
    uint32_t word;
    std::memcpy(&word, image.data(), sizeof word);
    out.reserve(word >> 4);
    // The head word's format bits select the decoding, and for Narrow and Wide the offsets are
    // rebuilt from 0.
    forEachIn(word, image.data() + kHead, [&](int64_t offset, int64_t length, uint32_t style) {
        out.push_back(SegmentRunBuilder::Run{offset, int32_t(length), style});
    });
}

void SegmentRuns::releasePacked(void* packed, RunPool& pool) {
    if (!packed) return;
    // A temporary adopts the block, so clear() applies the usual rule: take a holder off if
    // shared, otherwise give it to `pool`.
    SegmentRuns runs;
    runs.adoptPacked(packed, nullptr);
    runs.clear(&pool);
}

void SegmentRuns::adoptPacked(void* packed, RunPool* pool) {
    clear(pool);
    if (!packed) return;
    auto* head = static_cast<uint8_t*>(packed);
    // The copied word carries the headed and pooled flags, and `block` points past the head, so
    // clear() finds the head at block - kHead.
    std::memcpy(&countAndFormat, head, sizeof countAndFormat);
    block = head + kHead;
}

// Requires index < size(); there is no bounds check here.
int64_t SegmentRuns::lengthAt(uint32_t index) const {
    switch (countAndFormat & 3) {
    case Narrow:
        return block[2 * index];
    case Wide:
        return reinterpret_cast<const uint32_t*>(block)[2 * index];
    default:
        return reinterpret_cast<const SegmentRunBuilder::Run*>(block)[index].length;
    }
}

uint32_t SegmentRuns::styleAt(uint32_t index) const {
    switch (countAndFormat & 3) {
    case Narrow:
        return block[2 * index + 1];
    case Wide:
        return reinterpret_cast<const uint32_t*>(block)[2 * index + 1];
    default:
        return reinterpret_cast<const SegmentRunBuilder::Run*>(block)[index].style;
    }
}

bool SegmentRuns::fits(int64_t length, uint32_t style) const {
    switch (countAndFormat & 3) {
    case Narrow:
        return length > 0 && length <= 255 && style <= 255;
    case Wide:
        return length > 0 && length <= int64_t(UINT32_MAX);
    default:
        // Full runs carry their own offsets, so this form is never changed in place.
        return false; // the runs after it would need new places
    }
}

// Callers pass fits() first, so only the Narrow and Wide layouts reach this.
void SegmentRuns::setRun(uint32_t index, int64_t length, uint32_t style) {
    if ((countAndFormat & 3) == Narrow) {
        block[2 * index] = uint8_t(length);
        block[2 * index + 1] = uint8_t(style);
    } else {
        auto* p = reinterpret_cast<uint32_t*>(block);
        p[2 * index] = uint32_t(length);
        p[2 * index + 1] = style;
    }
}

// A malloc block is resized in place, at least 8 bytes. A pooled block is copied into a new
// private one, and clear() then gives it back or, when shared, only takes a holder off, so the
// other lines keep their runs unchanged.
void SegmentRuns::ownBlock(size_t bytes, RunPool* pool) {
    const size_t had = bytesFor(size(), countAndFormat & 3);
    if (!(countAndFormat & kPooled)) {
        if (bytes == had) return;
        void* grown = std::realloc(block, std::max<size_t>(bytes, 8));
        if (!grown) throw std::bad_alloc();
        block = static_cast<uint8_t*>(grown);
        return;
    }
    // Copied out of the pool's block, which goes back to the pool.
    auto* own = static_cast<uint8_t*>(std::malloc(std::max<size_t>(bytes, 8)));
    if (!own) throw std::bad_alloc();
    std::memcpy(own, block, std::min(bytes, had));
    const uint32_t count = size(), format = countAndFormat & 3;
    clear(pool);
    block = own;
    // The word loses the pooled and headed flags, because the block now belongs to these runs
    // alone.
    countAndFormat = count << 4 | format;
}

bool SegmentRuns::resize(uint32_t index, int64_t delta, RunPool* pool) {
    if (index >= size()) return false;
    // For example, a Narrow run of 250 with delta +10 becomes 260, fails fits, and nothing
    // changes.
    const int64_t length = lengthAt(index) + delta;
    const uint32_t style = styleAt(index);
    if (!fits(length, style)) return false;
    ownBlock(bytesFor(size(), countAndFormat & 3), pool);
    setRun(index, length, style);
    return true;
}

bool SegmentRuns::insert(uint32_t index, int64_t length, uint32_t style, RunPool* pool) {
    const uint32_t count = size(), format = countAndFormat & 3;
    // With no runs held there is no layout to insert into; a Full layout is refused by fits.
    if (index > count || count == 0 || !fits(length, style) || count + 1 >= (uint32_t(1) << 28)) return false;
    ownBlock(bytesFor(count + 1, format), pool);
    const size_t per = format == Narrow ? 2 : 8;
    // Runs from `index` on move up one slot; a slot is 2 bytes in Narrow and 8 in Wide.
    std::memmove(block + (index + 1) * per, block + index * per, (count - index) * per);
    countAndFormat = (count + 1) << 4 | (countAndFormat & 15);
    setRun(index, length, style);
    return true;
}

bool SegmentRuns::erase(uint32_t index, RunPool* pool) {
    const uint32_t count = size(), format = countAndFormat & 3;
    if (index >= count || format == Full) return false;
    if (count == 1) {
        // Erasing the only run empties the runs completely.
        clear(pool);
        return true;
    }
    ownBlock(bytesFor(count, format), pool);
    const size_t per = format == Narrow ? 2 : 8;
    std::memmove(block + index * per, block + (index + 1) * per, (count - index - 1) * per);
    // The block keeps its room: it is the runs' own, freed without its size.
    countAndFormat = (count - 1) << 4 | (countAndFormat & 15);
    return true;
}

// The first pass counts the non-empty runs and finds the form they need beside the held ones; the
// form only ever widens. For example, held Narrow runs followed by a run (at, 300, s) starting at
// `at` become Wide.
int64_t SegmentRuns::append(const SegmentRunBuilder::Run* runs, size_t count, int64_t at) {
    const uint32_t had = size();
    // With no runs held, the old format bits are ignored and the form starts as Narrow.
    uint32_t format = had == 0 ? Narrow : countAndFormat & 3;
    // The form the new runs need beside the old ones.
    uint32_t needed = format;
    size_t added = 0;
    int64_t end = at;
    for (size_t i = 0; i < count; ++i) {
        const SegmentRunBuilder::Run& r = runs[i];
        if (r.length == 0) continue;
        ++added;
        if (r.offset != end || r.length < 0) needed = Full;
        else if ((r.length > 255 || r.style > 255) && needed == Narrow) needed = Wide;
        end = r.offset + r.length;
    }
    if (added == 0) return at;
    if (had + added >= (size_t(1) << 28)) throw std::length_error("SegmentRuns: too many runs");
    // A pool block cannot be reallocated, so it becomes private first; a null pool leaves the
    // pooled original to its pool.
    if (had > 0 && (countAndFormat & kPooled)) ownBlock(bytesFor(had, format), nullptr);
    // The held runs are decoded, with offsets, and rewritten in the wider form into a new block
    // sized for old and new runs together; clear(nullptr) then frees the old private block.
    if (needed != format && had > 0) {
        // The runs held so far, unpacked into the wider form.
        std::vector<SegmentRunBuilder::Run> held;
        held.reserve(had);
        forEach([&](int64_t offset, int64_t length, uint32_t style) {
            held.push_back(SegmentRunBuilder::Run{offset, int32_t(length), style});
        });
        auto* wider = static_cast<uint8_t*>(std::malloc(bytesFor(had + added, needed)));
        if (!wider) throw std::bad_alloc();
        write(wider, held, needed);
        clear(nullptr);
        block = wider;
    } else {
        const size_t bytes = bytesFor(had + added, needed);
        void* grown = had == 0 ? std::malloc(bytes) : std::realloc(block, bytes);
        if (!grown) throw std::bad_alloc();
        block = static_cast<uint8_t*>(grown);
    }
    format = needed;
    uint32_t i = had;
    for (size_t k = 0; k < count; ++k) {
        const SegmentRunBuilder::Run& r = runs[k];
        if (r.length == 0) continue;
        // Runs of length 0 are skipped exactly as in the first pass, so `i` ends at had + added.
        if (format == Full)
            std::memcpy(block + size_t(i) * sizeof(SegmentRunBuilder::Run), &r, sizeof r);
        else if (format == Narrow) {
            block[2 * i] = uint8_t(r.length);
            block[2 * i + 1] = uint8_t(r.style);
        } else {
            auto* p = reinterpret_cast<uint32_t*>(block);
            p[2 * i] = uint32_t(r.length);
            p[2 * i + 1] = r.style;
        }
        ++i;
    }
    // The flags are 0 because the block is now a private malloc block.
    countAndFormat = uint32_t(had + added) << 4 | format;
    return end;
}

void SegmentRunBuilder::spillInto(SegmentRuns* into, size_t every) {
    mSpill = into;
    // The threshold is at least 3, so each spill moves at least one run; without a target,
    // SIZE_MAX makes add() never spill.
    mSpillAt = into ? std::max(every, kKeptAtSpill + 1) : SIZE_MAX;
    if (!into) return; // what moved on is still told
    mSpilledEnd = 0;
    mSpilledBackgrounds = false;
}

bool runsWithBackground(const SegmentRunBuilder::Run* runs, size_t count) {
    // Neighbours often share a style: each is looked up once in a row.
    uint32_t seen = SegmentStyles::Placeholder;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t style = runs[i].style;
        // The check skips placeholder runs and any run with the same style as the one just
        // checked, and a non-zero background rgb() counts as a background colour.
        if (style == seen || style == SegmentStyles::Placeholder) continue;
        seen = style;
        if (SegmentStyles::style(style).background.rgb() != 0) return true;
    }
    return false;
}

const std::vector<SegmentRunBuilder::Run>& nonEmptyRuns(const std::vector<SegmentRunBuilder::Run>& runs) {
    if (std::none_of(runs.begin(), runs.end(), [](const SegmentRunBuilder::Run& r) { return r.length == 0; }))
        return runs;
    // The buffer is reused on every call from this thread, so the returned reference must be used
    // before the next call.
    thread_local std::vector<SegmentRunBuilder::Run> kept;
    kept.clear();
    for (const auto& r : runs)
        if (r.length != 0) kept.push_back(r);
    return kept;
}

void SegmentRunBuilder::spill() {
    // For example, with every = 1000, 998 runs move on and the last 2 stay.
    const size_t n = runs.size() - kKeptAtSpill;
    mSpilledBackgrounds = mSpilledBackgrounds || runsWithBackground(runs.data(), n);
    // Each spill continues where the previous one ended, starting from 0 after spillInto.
    mSpilledEnd = mSpill->append(runs.data(), n, mSpilledEnd);
    runs.erase(runs.begin(), runs.begin() + std::ptrdiff_t(n));
}
