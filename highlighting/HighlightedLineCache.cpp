#include "highlighting/HighlightedLineCache.h"

#include "highlighting/HighlightContext.h"
#include "platform/MemoryAdvice.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <type_traits>

// Kept in raw pages.
static_assert(std::is_trivially_copyable_v<SegmentRunBuilder::Run> && std::is_trivially_copyable_v<char32_t>);

namespace {

// Spreads texts over the slots: two cells at a time, multiplied and folded.
uint64_t hashOf(std::u32string_view text, const void* incoming) {
    constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
    uint64_t h = uint64_t(reinterpret_cast<uintptr_t>(incoming)) ^ (uint64_t(text.size()) * kMultiplier);
    const char32_t* p = text.data();
    const std::size_t n = text.size();
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2) {
        uint64_t two;
        std::memcpy(&two, p + i, sizeof two);
        h = (h ^ two) * kMultiplier;
        h ^= h >> 29;
    }
    if (i < n) {
        h = (h ^ uint64_t(p[i])) * kMultiplier;
        h ^= h >> 29;
    }
    return h ^ (h >> 32);
}

} // namespace

bool HighlightedLineCache::lookUp(const HighlightDefinition* definition, std::u32string_view text,
                                  const HighlightContext* incoming, Result& result) {
    mPending = kSlots;
    if (text.size() > kLongestText) return false;
    if (mSlots.empty()) {
        // Pages of the blocks are touched only as slots are filled.
        if (!mTextPages.make(kSlots * kLongestText * sizeof(char32_t)) ||
            !mRunPages.make(kSlots * kMostRuns * sizeof(SegmentRunBuilder::Run)) ||
            !mImagePages.make(kSlots * kImageRoom)) {
            clear();
            return false;
        }
        mTexts = static_cast<char32_t*>(mTextPages.block);
        mRuns = static_cast<SegmentRunBuilder::Run*>(mRunPages.block);
        mImages = static_cast<uint8_t*>(mImagePages.block);
        mSlots.resize(kSlots);
    }
    const std::size_t at = std::size_t(hashOf(text, incoming) % kSlots);
    Slot& slot = mSlots[at];
    if (slot.used && slot.definition == definition && slot.incoming == incoming && textOf(at) == text) {
        slot.taken = true;
        result.runs = std::span<const SegmentRunBuilder::Run>(mRuns + at * kMostRuns, slot.runCount);
        result.context = &slot.context;
        result.symbols = &slot.symbols;
        result.image = std::span<const uint8_t>(mImages + at * kImageRoom, slot.imageBytes);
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

std::span<const uint8_t> HighlightedLineCache::keep(const std::vector<SegmentRunBuilder::Run>& runs,
                                                    const std::shared_ptr<HighlightContext>& context,
                                                    const std::vector<DocumentSymbol>& symbols) {
    const std::size_t at = mPending;
    mPending = kSlots;
    if (at >= kSlots || runs.size() > kMostRuns) return {};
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
    // The image leaves out the runs of length 0, as a line table keeps runs.
    uint8_t* image = mImages + at * kImageRoom;
    if (std::none_of(runs.begin(), runs.end(), [](const auto& r) { return r.length == 0; })) {
        slot.imageBytes = uint32_t(SegmentRuns::imageOf(runs, image, kImageRoom));
    } else {
        thread_local std::vector<SegmentRunBuilder::Run> nonEmpty;
        nonEmpty.clear();
        for (const auto& r : runs)
            if (r.length != 0) nonEmpty.push_back(r);
        slot.imageBytes = uint32_t(SegmentRuns::imageOf(nonEmpty, image, kImageRoom));
    }
    return std::span<const uint8_t>(image, slot.imageBytes);
}

void HighlightedLineCache::clear() {
    std::vector<Slot>().swap(mSlots);
    mTextPages.release();
    mRunPages.release();
    mImagePages.release();
    mTexts = nullptr;
    mRuns = nullptr;
    mImages = nullptr;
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
