#include "highlighting/HighlightedLineCache.h"

#include "highlighting/HighlightContext.h"
#include "platform/MemoryAdvice.h"

#include <algorithm>
#include <functional>
#include <type_traits>

// Kept in raw pages.
static_assert(std::is_trivially_copyable_v<SegmentRunBuilder::Run> && std::is_trivially_copyable_v<char32_t>);

bool HighlightedLineCache::lookUp(const HighlightDefinition* definition, std::u32string_view text,
                                  const HighlightContext* incoming, Result& result) {
    mPending = kSlots;
    if (text.size() > kLongestText) return false;
    if (mSlots.empty()) {
        // Pages of the blocks are touched only as slots are filled.
        if (!mTextPages.make(kSlots * kLongestText * sizeof(char32_t)) ||
            !mRunPages.make(kSlots * kMostRuns * sizeof(SegmentRunBuilder::Run))) {
            clear();
            return false;
        }
        mTexts = static_cast<char32_t*>(mTextPages.block);
        mRuns = static_cast<SegmentRunBuilder::Run*>(mRunPages.block);
        mSlots.resize(kSlots);
    }
    const std::size_t hash = std::hash<std::u32string_view>()(text) ^ (std::hash<const void*>()(incoming) * 31);
    const std::size_t at = hash % kSlots;
    Slot& slot = mSlots[at];
    if (slot.used && slot.definition == definition && slot.incoming == incoming && textOf(at) == text) {
        slot.taken = true;
        result.runs = std::span<const SegmentRunBuilder::Run>(mRuns + at * kMostRuns, slot.runCount);
        result.context = &slot.context;
        result.symbols = &slot.symbols;
        return true;
    }
    if (slot.taken) {
        slot.taken = false;
        return false;
    }
    mPending = at;
    mPendingDefinition = definition;
    mPendingIncoming = incoming;
    mPendingText = text;
    return false;
}

void HighlightedLineCache::keep(const std::vector<SegmentRunBuilder::Run>& runs,
                                const std::shared_ptr<HighlightContext>& context,
                                const std::vector<DocumentSymbol>& symbols) {
    const std::size_t at = mPending;
    mPending = kSlots;
    if (at >= kSlots || runs.size() > kMostRuns) return;
    Slot& slot = mSlots[at];
    slot.used = true;
    slot.taken = false;
    slot.definition = mPendingDefinition;
    slot.incoming = mPendingIncoming;
    slot.textLength = uint32_t(mPendingText.size());
    std::copy(mPendingText.begin(), mPendingText.end(), mTexts + at * kLongestText);
    slot.runCount = uint32_t(runs.size());
    std::copy(runs.begin(), runs.end(), mRuns + at * kMostRuns);
    slot.context = context;
    slot.symbols = symbols;
}

void HighlightedLineCache::clear() {
    std::vector<Slot>().swap(mSlots);
    mTextPages.release();
    mRunPages.release();
    mTexts = nullptr;
    mRuns = nullptr;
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
