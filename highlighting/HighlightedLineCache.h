#pragma once

#include "highlighting/DocumentSymbol.h"
#include "textmodel/SegmentRuns.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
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
// placeholders are objects of their own), nor lines longer than
// kLongestText characters or of more than kMostRuns pieces.
//
// A fixed number of slots, each holding a text whose hash falls on it, so
// that a cache costs the same whatever the document. A text taken from its
// slot since it was kept has a second chance: the next new text on the slot
// only takes that chance away, the one after replaces it (lines met once
// do not push out the lines that repeat). The texts and pieces live in two
// blocks made on first use and given back whole by clear(). Not
// synchronised: the holder uses it under the lines lock.
class HighlightedLineCache {
public:
    static constexpr std::size_t kSlots = 8192;
    static constexpr std::size_t kLongestText = 128;
    static constexpr std::size_t kMostRuns = 32;

    // The image of a packed block of the runs without those of length 0
    // (SegmentRuns::imageOf), kept beside the runs when it is this small,
    // so that a line table keeps a line's runs by copying it.
    static constexpr std::size_t kImageRoom = 72;

    struct Result {
        std::span<const SegmentRunBuilder::Run> runs; // line-relative, cut at the line's end
        const std::shared_ptr<HighlightContext>* context; // left open at the line's end
        const std::vector<DocumentSymbol>* symbols;
        std::span<const uint8_t> image; // empty when not kept
    };

    // The result kept for the text (the line with its break) highlighted
    // with the definition coming in from `incoming`; none when there is
    // none. A later keep() stores a result under this same key.
    bool lookUp(const HighlightDefinition* definition, std::u32string_view text, const HighlightContext* incoming,
                Result& result);
    // Keeps the result for the key of the last lookUp (nothing when that
    // key has no slot or the result does not fit); answers the image of its
    // runs as kept (empty: none).
    std::span<const uint8_t> keep(const std::vector<SegmentRunBuilder::Run>& runs,
                                  const std::shared_ptr<HighlightContext>& context,
                                  const std::vector<DocumentSymbol>& symbols);
    void clear();

private:
    struct Slot {
        const HighlightDefinition* definition = nullptr;
        const HighlightContext* incoming = nullptr;
        uint32_t textLength = 0;
        uint32_t runCount = 0;
        uint32_t imageBytes = 0;
        bool used = false;
        bool taken = false; // found since it was kept
        std::shared_ptr<HighlightContext> context;
        std::vector<DocumentSymbol> symbols;
    };
    std::u32string_view textOf(std::size_t slot) const {
        return std::u32string_view(mTexts + slot * kLongestText, mSlots[slot].textLength);
    }

    // Pages from the system, so that clear() gives them back.
    struct Pages {
        void* block = nullptr;
        std::size_t bytes = 0;
        Pages() = default;
        Pages(const Pages&) = delete;
        Pages& operator=(const Pages&) = delete;
        ~Pages() { release(); }
        bool make(std::size_t size);
        void release();
    };

    std::vector<Slot> mSlots;   // made on first use
    Pages mTextPages, mRunPages, mImagePages;
    char32_t* mTexts = nullptr;                // kLongestText per slot
    SegmentRunBuilder::Run* mRuns = nullptr;   // kMostRuns per slot
    uint8_t* mImages = nullptr;                // kImageRoom per slot
    // The key of the last lookUp that keep() stores under.
    std::size_t mPending = kSlots;
    const HighlightDefinition* mPendingDefinition = nullptr;
    const HighlightContext* mPendingIncoming = nullptr;
    std::u32string_view mPendingText;
};
