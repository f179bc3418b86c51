#include "highlighting/HighlightedLineCache.h"

#include "highlighting/HighlightContext.h"

#include <functional>

const HighlightedLineCache::Result* HighlightedLineCache::lookUp(const HighlightDefinition* definition,
                                                                 std::u32string_view text,
                                                                 const HighlightContext* incoming) {
    mPending = nullptr;
    if (text.size() > kLongestText) return nullptr;
    if (mSlots.empty()) mSlots.resize(kSlots);
    const std::size_t hash = std::hash<std::u32string_view>()(text) ^ (std::hash<const void*>()(incoming) * 31);
    Slot& slot = mSlots[hash % kSlots];
    if (slot.used && slot.definition == definition && slot.incoming == incoming && slot.text == text)
        return &slot.result;
    mPending = &slot;
    mPendingDefinition = definition;
    mPendingIncoming = incoming;
    mPendingText = text;
    return nullptr;
}

void HighlightedLineCache::keep(const std::vector<SegmentRunBuilder::Run>& runs,
                                const std::shared_ptr<HighlightContext>& context,
                                const std::vector<DocumentSymbol>& symbols) {
    if (!mPending) return;
    Slot& slot = *mPending;
    mPending = nullptr;
    slot.used = true;
    slot.definition = mPendingDefinition;
    slot.incoming = mPendingIncoming;
    slot.text.assign(mPendingText);
    slot.result.runs.assign(runs.begin(), runs.end());
    slot.result.context = context;
    slot.result.symbols = symbols;
}

void HighlightedLineCache::clear() {
    mSlots.clear();
    mSlots.shrink_to_fit();
    mPending = nullptr;
}
