// Bracket matching: the partner of a typed bracket, or of one the caret
// passes over, found by walking the cells outward from the bracket and
// counting the nesting of its own kind.
#include "editor/CodeEditField.h"

#include "editor/CharSelectionManager.h"
#include "platform/Beep.h"
#include "platform/Utf.h"
#include "textmodel/CharSelection.h"
#include "textmodel/GapBuffer.h"
#include "textmodel/LineManager.h"
#include "textmodel/LinesLock.h"

#include <algorithm>

namespace {

// kOpening and kClosing are parallel: a bracket's index in one names its partner in the other, so
// '[' at index 1 pairs with ']' at index 1.
constexpr std::u32string_view kOpening = U"([{";
constexpr std::u32string_view kClosing = U")]}";

// Walks the cells from `from` to the end (or from `before` - 1 down to 0) in
// place, in at most two contiguous pieces; answers the offset of the first
// cell for which step answers true, or -1.
template <typename Step>
int64_t walkForward(const GapBuffer& storage, int64_t from, Step step) {
    const int64_t length = storage.Length() - from;
    // A negative start, or one at or past the end, answers -1 before cellSpans is asked for any
    // range.
    if (from < 0 || length <= 0) return -1;
    const auto [first, second] = storage.cellSpans(from, length);
    int64_t offset = from;
    // The pieces are walked first then second, in text order, so offset names each cell once; from
    // 8 in a text of length 10 tests cells 8 and 9.
    for (const std::u32string_view piece : {first, second})
        for (const char32_t c : piece) {
            if (step(c)) return offset;
            ++offset;
        }
    return -1;
}

template <typename Step>
int64_t walkBackward(const GapBuffer& storage, int64_t before, Step step) {
    // A bound past the end is clamped, so the walk starts at the last cell; the cell at `before`
    // itself is never tested.
    before = std::min(before, storage.Length());
    if (before <= 0) return -1;
    const auto [first, second] = storage.cellSpans(0, before);
    int64_t offset = before;
    // The pieces are taken in reverse and read back to front, so the cell nearest `before` comes
    // first.
    for (const std::u32string_view piece : {second, first})
        for (auto it = piece.rbegin(); it != piece.rend(); ++it) {
            // The offset drops before the test, so it names the cell just read: a bound of 5 tests
            // cell 4 first.
            --offset;
            if (step(*it)) return offset;
        }
    return -1;
}

} // namespace

// True when any character of the text is one of the six brackets; empty text gives false.
bool CodeEditField::IsBlockChar(std::u32string_view text) {
    return std::any_of(text.begin(), text.end(), [](char32_t c) {
        return kOpening.find(c) != std::u32string_view::npos || kClosing.find(c) != std::u32string_view::npos;
    });
}

std::u32string CodeEditField::Reverse(std::u32string_view text) { return std::u32string(text.rbegin(), text.rend()); }

// Only a text of exactly one opening bracket is matched; anything else leaves close empty and
// answers -1. Brackets of other kinds are not counted, so in "(a(b)c)" from 0, the '(' at 2 raises
// depth to 1, the ')' at 4 lowers it to 0, and the ')' at 6 is answered.
int64_t CodeEditField::NextBlockChar(std::u32string_view open, int64_t pos, std::u32string& close) {
    close.clear();
    const size_t kind = open.size() == 1 ? kOpening.find(open[0]) : std::u32string_view::npos;
    if (kind == std::u32string_view::npos) return -1;
    const char32_t o = kOpening[kind];
    const char32_t c = kClosing[kind];
    close = std::u32string(1, c);
    int64_t depth = 0;
    return walkForward(*TextStorage(), pos + 1, [&](char32_t cell) {
        if (cell == c) {
            if (depth == 0) return true;
            --depth;
        } else if (cell == o) {
            ++depth;
        }
        return false;
    });
}

// The mirror of NextBlockChar: the walk begins at pos - 1, so the closing bracket at pos is not
// counted against itself.
int64_t CodeEditField::PreviousBlockChar(std::u32string_view close, int64_t pos, std::u32string& open) {
    open.clear();
    const size_t kind = close.size() == 1 ? kClosing.find(close[0]) : std::u32string_view::npos;
    if (kind == std::u32string_view::npos) return -1;
    const char32_t o = kOpening[kind];
    const char32_t c = kClosing[kind];
    open = std::u32string(1, o);
    int64_t depth = 0;
    return walkBackward(*TextStorage(), pos, [&](char32_t cell) {
        if (cell == o) {
            if (depth == 0) return true;
            --depth;
        } else if (cell == c) {
            ++depth;
        }
        return false;
    });
}

void CodeEditField::HighlightClosingBlock(std::u32string_view opening, int64_t offset) {
    std::u32string closing;
    const int64_t m = NextBlockChar(opening, offset, closing);
    // With no partner the closing side stays silent; the opening side beeps.
    if (m < 0) return;
    // Mode 0 circles the partner; any other mode stores a one-cell selection on the partner's line
    // and repaints just that line.
    if (HighlightMatchingBracketsMode == 0) {
        circleBracketAt(m);
    } else {
        const int64_t line = LineNumAtCharPos(m);
        MatchingBlockHighlight = std::make_shared<CharSelection>(m, 1, line, line, BracketHighlightColor);
        InvalidateLine(line);
    }
    if (BlockCharsMatched) BlockCharsMatched(utf32ToUtf8(opening), offset, utf32ToUtf8(closing), m);
}

void CodeEditField::HighlightOpeningBlock(std::u32string_view closing, int64_t offset) {
    std::u32string opening;
    const int64_t m = PreviousBlockChar(closing, offset, opening);
    if (m < 0) {
        Beep();
        return;
    }
    if (HighlightMatchingBracketsMode == 0) {
        circleBracketAt(m);
    } else {
        const int64_t line = LineNumAtCharPos(m);
        MatchingBlockHighlight = std::make_shared<CharSelection>(m, 1, line, line, BracketHighlightColor);
        InvalidateLine(line);
    }
    // The callback takes the opening bracket and its offset first, whichever side was typed.
    if (BlockCharsMatched) BlockCharsMatched(utf32ToUtf8(opening), m, utf32ToUtf8(closing), offset);
}

void CodeEditField::insertTypedText(std::u32string_view key) {
    LinesLock lock(this);
    std::u32string text(key);
    bool appended = false;
    // A partner is added only at a caret with no selection and for a single opening bracket.
    if (SelLength() == 0 && AutoCloseBrackets && key.size() == 1) {
        const size_t kind = kOpening.find(key[0]);
        if (kind != std::u32string_view::npos) {
            text += kClosing[kind];
            appended = true;
        }
    }
    // Over a selection the typed text replaces it, and no caret step follows.
    if (SelLength() > 0) {
        private_replace(SelStart(), SelLength(), text, true, -1, false, false);
        return;
    }
    // The length before is kept so the caret steps back by one only when both brackets went in,
    // leaving it between the pair.
    const int64_t before = TextLength();
    private_replace(SelStart(), 0, text, true, -1, false, false);
    // A refused insertion (read-only) left the caret where it was.
    if (appended && TextLength() == before + int64_t(text.size())) setCaretPos(CaretPos() - 1);
}
