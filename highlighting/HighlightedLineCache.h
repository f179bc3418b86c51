#pragma once

#include "highlighting/DocumentSymbol.h"
#include "textmodel/SegmentRuns.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class HighlightContext;
class HighlightDefinition;

// The results of highlighting line texts, kept so that the next line with
// the same text, coming in from the same context, takes the result instead
// of being highlighted again: code repeats whole lines (blank lines, block
// ends, common statements). Highlighting a text is a function of the text,
// the incoming context and the definition as it stands; the holder keeps a
// cache only while its definition does not change (the background
// highlighter: one run). Lines that hold placeholders are not kept (their
// placeholders are objects of their own).
//
// A fixed number of slots, each holding the last text whose hash falls on
// it, so that a cache costs the same whatever the document. Not
// synchronised: the holder uses it under the lines lock.
class HighlightedLineCache {
public:
    struct Result {
        std::vector<SegmentRunBuilder::Run> runs; // line-relative, cut at the line's end
        std::shared_ptr<HighlightContext> context; // left open at the line's end
        std::vector<DocumentSymbol> symbols;
    };

    static constexpr std::size_t kSlots = 4096;
    static constexpr std::size_t kLongestText = 256;

    // The result kept for the text (the line with its break) highlighted
    // with the definition coming in from `incoming`; null when there is
    // none. A later keep() stores a result under this same key.
    const Result* lookUp(const HighlightDefinition* definition, std::u32string_view text,
                         const HighlightContext* incoming);
    // Keeps the result for the key of the last lookUp (nothing when that
    // text was too long to be kept).
    void keep(const std::vector<SegmentRunBuilder::Run>& runs, const std::shared_ptr<HighlightContext>& context,
              const std::vector<DocumentSymbol>& symbols);
    void clear();

private:
    struct Slot {
        bool used = false;
        const HighlightDefinition* definition = nullptr;
        const HighlightContext* incoming = nullptr;
        std::u32string text;
        Result result;
    };
    std::vector<Slot> mSlots; // made on first use
    // The key of the last lookUp that keep() stores under.
    Slot* mPending = nullptr;
    const HighlightDefinition* mPendingDefinition = nullptr;
    const HighlightContext* mPendingIncoming = nullptr;
    std::u32string_view mPendingText;
};
