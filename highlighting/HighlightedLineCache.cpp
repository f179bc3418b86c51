#include "highlighting/HighlightedLineCache.h"

#include "highlighting/HighlightContext.h"
#include "platform/MemoryAdvice.h"
#include "textmodel/ByteHash.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

// Kept in raw pages, which come zeroed.
static_assert(std::is_trivially_copyable_v<SegmentRunBuilder::Run>);

namespace {

// The text a byte a character into `out`; false (out partly written) when
// a character does not fit a byte. One pass the compiler can vectorise.
bool narrowed(std::u32string_view text, uint8_t* out) {
    char32_t all = 0;
    const char32_t* p = text.data();
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        all |= p[i];
        out[i] = uint8_t(p[i]);
    }
    return all < 0x100;
}

// A slot's tag of a hash: never 0, which marks a slot that keeps nothing.
uint16_t tagOf(uint64_t hash) { return uint16_t(hash >> 48) | 1; }
// The mark of a text met: never 0, which marks none.
uint32_t markOf(uint64_t hash) { return uint32_t(hash >> 13) | 1; }

const std::shared_ptr<HighlightContext> kNoContext;
const std::vector<DocumentSymbol> kNoSymbols;

} // namespace

bool HighlightedLineCache::lookUp(const HighlightDefinition* definition, std::u32string_view text,
                                  const HighlightContext* incoming, Result& result) {
    mPending = kSlots;
    if (text.size() > kLongestText || !narrowed(text, mText)) return false;
    mTextLength = text.size();
    if (!mRecords) {
        // Pages of the block are touched only as slots are filled.
        if (!mPages.make(kSlots * sizeof(Record))) return false;
        mRecords = static_cast<Record*>(mPages.block);
        mHeads.resize(kSlots);
        mExtras.resize(kSlots);
    }
    const uint64_t hash = hashBytes(mText, mTextLength, uint64_t(reinterpret_cast<uintptr_t>(incoming)));
    const std::size_t at = std::size_t(hash % kSlots);
    Head& head = mHeads[at];
    if (head.tag == tagOf(hash)) {
        const Record& r = mRecords[at];
        if (r.hash == hash && r.definition == definition && r.incoming == incoming && r.textLength == mTextLength &&
            std::memcmp(r.text(), mText, mTextLength) == 0) {
            head.taken = true;
            result.image = std::span<const uint8_t>(r.image(), r.imageBytes);
            result.context = r.plain ? &kNoContext : &mExtras[at].context;
            result.symbols = r.plain ? &kNoSymbols : &mExtras[at].symbols;
            return true;
        }
    }
    if (head.taken) {
        head.taken = false;
        return false;
    }
    // Kept from the second time on.
    const uint32_t seen = markOf(hash);
    if (head.seen != seen) {
        head.seen = seen;
        return false;
    }
    mPending = at;
    mPendingHash = hash;
    mPendingDefinition = definition;
    mPendingIncoming = incoming;
    return false;
}

std::span<const uint8_t> HighlightedLineCache::keep(const std::vector<SegmentRunBuilder::Run>& runs,
                                                    const std::shared_ptr<HighlightContext>& context,
                                                    const std::vector<DocumentSymbol>& symbols) {
    const std::size_t at = mPending;
    mPending = kSlots;
    if (at >= kSlots) return {};
    Head& head = mHeads[at];
    Record& r = mRecords[at];
    // The image leaves out the runs of length 0, as a line table keeps runs.
    const size_t bytes = SegmentRuns::imageOf(nonEmptyRuns(runs), r.data, kImageRoom);
    head.tag = bytes > 0 ? tagOf(mPendingHash) : 0;
    head.taken = false;
    if (bytes == 0) return {};
    r.hash = mPendingHash;
    r.definition = mPendingDefinition;
    r.incoming = mPendingIncoming;
    r.textLength = uint16_t(mTextLength);
    r.imageBytes = uint16_t(bytes);
    std::memcpy(r.data + bytes, mText, mTextLength);
    r.plain = !context && symbols.empty();
    Extra& extra = mExtras[at];
    if (r.plain) {
        extra.context.reset();
        extra.symbols.clear();
    } else {
        extra.context = context;
        extra.symbols = symbols;
    }
    return std::span<const uint8_t>(r.image(), bytes);
}

void HighlightedLineCache::clear() {
    std::vector<Head>().swap(mHeads);
    std::vector<Extra>().swap(mExtras);
    mPages.release();
    mRecords = nullptr;
    mPending = kSlots;
}

bool HighlightedLineCache::Pages::make(std::size_t size) {
    release();
    block = allocatePages(size);
    bytes = block ? size : 0;
    return block != nullptr;
}

void HighlightedLineCache::Pages::release() {
    releasePages(block, bytes);
    block = nullptr;
    bytes = 0;
}
