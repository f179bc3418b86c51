#pragma once

#include "highlighting/DocumentSymbol.h"
#include "textmodel/SegmentRuns.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <type_traits>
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
// kLongestText characters or with a character above U+00FF, nor results
// whose runs take more than kImageRoom bytes packed.
//
// A fixed number of slots, each holding a text whose hash falls on it, so
// that a cache costs the same whatever the document. A text is kept from
// the second time it is met: most texts of a document are met once, and
// writing them would cost without paying back (a slot marks the last text
// met on it). A text taken from its slot since it was kept has a second
// chance: the next new text on the slot only takes that chance away, the one
// after replaces it (lines met once do not push out the lines that repeat).
// A slot is one record in a block made on first use and given back whole by
// clear(): its key (with the text's hash), then the runs as the image of
// the packed block a line table keeps for them (SegmentRuns::imageOf, the
// pieces of length 0 left out) and right behind them the text, a byte a
// character, so that looking a common line up reads the first two cache
// lines of the record and nothing else; and that only when the slot's
// head, kept apart in a small table with the mark of the text last met on
// the slot, holds a short tag of the same hash. The context and symbols of
// a result that has any are kept apart. Not synchronised: the holder uses
// it under the lines lock.
class HighlightedLineCache {
public:
    static constexpr std::size_t kSlots = 8192;
    static constexpr std::size_t kLongestText = 128;
    static constexpr std::size_t kImageRoom = 152;

    struct Result {
        std::span<const uint8_t> image; // the runs: line-relative, cut at the line's end
        const std::shared_ptr<HighlightContext>* context; // left open at the line's end
        const std::vector<DocumentSymbol>* symbols;
    };

    // The result kept for the text (the line with its break) highlighted
    // with the definition coming in from `incoming`; none when there is
    // none. A later keep() stores a result under this same key.
    bool lookUp(const HighlightDefinition* definition, std::u32string_view text, const HighlightContext* incoming,
                Result& result);
    // Keeps the result for the key of the last lookUp (nothing when that
    // key is not kept: it has no slot, it was met for the first time, or the
    // result does not fit); answers the image of its runs as kept (empty:
    // not kept).
    std::span<const uint8_t> keep(const std::vector<SegmentRunBuilder::Run>& runs,
                                  const std::shared_ptr<HighlightContext>& context,
                                  const std::vector<DocumentSymbol>& symbols);
    void clear();

private:
    // What a look-up reads of every slot: the tag of what the slot keeps
    // and the mark of the text last met there, in one place.
    struct Head {
        uint16_t tag = 0;   // of the hash of the text kept; 0: none kept
        bool taken = false; // found since it was kept
        uint32_t seen = 0;  // of the hash of the last text met here and not found; 0: none
    };
    // One slot's result, in raw memory: the image, then the text.
    struct alignas(64) Record {
        uint64_t hash;
        const HighlightDefinition* definition;
        const HighlightContext* incoming;
        uint16_t textLength;
        uint16_t imageBytes;
        bool plain; // no context left open, no symbols
        alignas(8) uint8_t data[kImageRoom + kLongestText];
        const uint8_t* image() const { return data; }
        const uint8_t* text() const { return data + imageBytes; }
    };
    static_assert(std::is_trivially_copyable_v<Record> && sizeof(Record) <= 320);
    // The context and symbols of a slot whose result has any.
    struct Extra {
        std::shared_ptr<HighlightContext> context;
        std::vector<DocumentSymbol> symbols;
    };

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

    Pages mPages;
    Record* mRecords = nullptr; // kSlots of them, made on first use
    std::vector<Head> mHeads;
    std::vector<Extra> mExtras;
    // The key of the last lookUp that keep() stores under.
    std::size_t mPending = kSlots;
    uint64_t mPendingHash = 0;
    const HighlightDefinition* mPendingDefinition = nullptr;
    const HighlightContext* mPendingIncoming = nullptr;
    // The text of the last lookUp, a byte a character.
    std::size_t mTextLength = 0;
    alignas(8) uint8_t mText[kLongestText];
};
