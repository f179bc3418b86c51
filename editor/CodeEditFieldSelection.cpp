// The selection and the caret: every change passes through changeSelection.
#include "editor/CodeEditField.h"

#include "editor/SelectionRules.h"
#include "editor/UndoManager.h"
#include "platform/Beep.h"
#include "platform/Timer.h"
#include "textmodel/GapBuffer.h"
#include "textmodel/LineManager.h"
#include "textmodel/LinesLock.h"
#include "textmodel/TextLine.h"
#include "textmodel/TextPlaceholder.h"

#include <algorithm>
#include <cmath>
#include <utility>

// The requested range is normalised by normaliseSelection and stored. The caret moves to the start
// when it falls outside the new range. SelChanged and PlaceholderSelected are told of the change
// unless an undo is running.
void CodeEditField::changeSelection(int64_t start, int64_t length, bool fromDoubleClick) {
    // After an edit the same offsets may stand on another line, or between
    // a CR and an LF the edit brought together: they are placed again.
    const std::optional<SelectionReport> before = std::exchange(mSelectionBeforeEdit, std::nullopt);
    // The early return happens only when no edit report is pending. After placeSelectionAfterEdit,
    // unchanged offsets still go through the rules.
    if (start == mSelStart && length == mSelLength && !before) return;

    // The rules read the lines, which the highlighter thread rewrites.
    LinesLock lock(this);
    const auto table = lines();
    const SelectionContext context{*table, TextLength(), {mSelStart, mSelLength}, mCaretline, EnableLineFoldings(),
                                   [this](const std::shared_ptr<TextLine>& line) { return offsetForXPos(line, caretDesiredColumn()); }};
    const NormalisedSelection n = normaliseSelection(context, {start, length});
    mSelStart = n.start;
    mSelLength = n.length;

    // The caret stays put only while a non-empty selection contains it. With selection 10..20 a
    // caret at 15 stays at 15, while a caret at 25 moves to 10.
    if (n.length == 0 || mCaretPos < n.start || mCaretPos > n.start + n.length) {
        if (n.lineIndex != mCaretline) {
            InvalidateLine(mCaretline);
            mCaretline = n.lineIndex;
        }
        mCaretPos = n.start;
        // While history is replayed, only the line is scrolled into view. mCaretViewDeferred
        // records that the exact view is still owed.
        if (mReplayingHistory) {
            scrollLineIntoView(mCaretline);
            mCaretViewDeferred = true;
        } else {
            ViewToCharPos(mCaretline, mCaretPos);
        }
    } else if (before) {
        // The caret stays inside the selection; its line follows the text.
        const int64_t caretLine = table->getLineNumberForOffset(mCaretPos, 0);
        if (caretLine != mCaretline) {
            InvalidateLine(mCaretline);
            mCaretline = caretLine;
        }
    }
    // The caret blinks only when nothing is selected.
    enableBlinker(n.length == 0);
    gapFollowsCaret();

    const int64_t lineOffset = n.line ? n.line->Offset() : 0;
    // Without a pre-edit report every call counts as a change. With one, the callbacks fire only
    // if start, length, line or column differ from it.
    const bool changed = !before || *before != SelectionReport{n.start, n.length, n.lineIndex, n.start - lineOffset};
    if (changed && !UndoMgr()->IsUndoing()) {
        // SelChanged receives a 1-based line number and the column within that line.
        if (SelChanged) SelChanged(n.lineIndex + 1, n.start - lineOffset, n.length);
        if (n.selected && PlaceholderSelected) {
            const auto& range = n.selected->textRange;
            const std::string label =
                range ? TextStorage()->getText(lineOffset + range->Offset(), range->Length()) : std::string();
            PlaceholderSelected(label, n.lineIndex, n.line, n.selected, fromDoubleClick);
        }
    }

    // The suggestion is cleared on every caret placement. A new one is asked for only at the end
    // of the line's text, before its delimiter: for offset 100, length 12 and delimiter 1, that is
    // position 111.
    if (n.length == 0 && EnableAutocomplete) {
        trailingSuggestion.clear();
        if (mReplayingHistory)
            mSuggestionDeferred = true;
        else if (n.line && mCaretPos == lineOffset + n.line->Length() - n.line->delimiterLength)
            AutocompleteEOL();
        InvalidateLine(mCaretline);
    }
}

namespace {
// A caret this many characters from the text's gap has it moved there once
// the event loop is idle (about a millisecond of moving text per 4M cells).
constexpr int64_t kGapFollowsFrom = int64_t(1) << 20;

// With the gap at 0, position 1048576 counts as far and 1048575 does not.
bool farFromGap(const GapBuffer& storage, int64_t position) {
    const int64_t gap = storage.GapStart();
    return (position > gap ? position - gap : gap - position) >= kGapFollowsFrom;
}
} // namespace

// The timer is created once, single-shot with period 0. Its mode is set only when it is off, so
// repeated calls leave a waiting move in place.
void CodeEditField::gapFollowsCaret() {
    if (ReadOnly()) return;
    const auto storage = TextStorage();
    if (!storage || !farFromGap(*storage, mCaretPos)) return;
    if (!mGapTimer) {
        mGapTimer = std::make_unique<Timer>();
        mGapTimer->setPeriod(0);
        mGapTimer->Action = [this] {
            LinesLock lock(this);
            const auto text = TextStorage();
            // An edit since may have brought the gap to the caret already.
            if (!text || ReadOnly() || !farFromGap(*text, mCaretPos)) return;
            text->moveGapTo(mCaretPos);
            const auto table = lines();
            // After the gap moves, the line table is prepared for edits at the caret's line.
            table->prepareEditsIn(table->getLineNumberForOffset(mCaretPos, 0));
        };
    }
    if (mGapTimer->mode() == Timer::Mode::Off) mGapTimer->setMode(Timer::Mode::Single);
}

// The column is 0 when no line is found for the selection start.
CodeEditField::SelectionReport CodeEditField::selectionReport() {
    const auto table = lines();
    const int64_t index = table->getLineNumberForOffset(mSelStart, 0);
    const auto line = table->getLine(index);
    return {mSelStart, mSelLength, index, line ? mSelStart - line->Offset() : 0};
}

// Storing the pre-edit report makes changeSelection place even unchanged offsets again and compare
// the result against the report.
void CodeEditField::placeSelectionAfterEdit(int64_t start, int64_t length, const SelectionReport& before) {
    mSelectionBeforeEdit = before;
    changeSelection(start, length, false);
}

// ---- properties over the selection ----

void CodeEditField::setCaretPos(int64_t value) {
    // An equal value does nothing, even when a selection is present.
    if (value != mCaretPos) changeSelection(value, 0, false);
}

void CodeEditField::setSelStart(int64_t value) {
    changeSelection(value, 0, false);
    redrawChanges();
}

void CodeEditField::setSelLength(int64_t value) {
    changeSelection(mSelStart, value, false);
    redrawChanges();
}

int64_t CodeEditField::CaretColumn() {
    LinesLock lock(this);
    const auto line = lines()->getLine(mCaretline);
    return line ? mCaretPos - line->Offset() : 0;
}

int64_t CodeEditField::caretDesiredColumn() {
    // A negative desiredColumnCharPos means the caret's own position is used.
    const int64_t pos = desiredColumnCharPos < 0 ? mCaretPos : desiredColumnCharPos;
    double x = 0, y = 0;
    XYAtCharPos(pos, x, y);
    // The pixel x becomes a column inside the text area by removing the gutter and left margin and
    // adding the horizontal scroll.
    return int64_t(std::trunc(x - LineNumOffset() - LeftMarginOffset() + ScrollPositionX()));
}

void CodeEditField::SelectAll() { changeSelection(0, TextLength(), false); }

void CodeEditField::SelectLine(int64_t index, bool redraw) {
    // Unfolding changes the hidden lines, which the highlighter reads.
    LinesLock lock(this);
    const auto table = lines();
    // An index outside 0..Count()-1 beeps and selects nothing.
    if (index < 0 || index >= table->Count()) {
        Beep();
        return;
    }
    auto line = table->getLine(index);
    if (!line->visible) table->revealLine(index);
    // The line is read again after revealing it. The selection then covers the line's text without
    // its delimiter.
    line = table->getLine(index);
    changeSelection(line->Offset(), line->Length() - line->delimiterLength, false);
    if (redraw) redrawChanges();
}

// ---- line queries ----

std::string CodeEditField::GetLine(int64_t index) {
    LinesLock lock(this);
    const auto line = lines()->getLine(index);
    // The text includes the line's delimiter; a missing line gives an empty string.
    return line ? TextStorage()->getText(line->Offset(), line->Length()) : std::string();
}

int64_t CodeEditField::LineCount() { return lines()->Count(); }

int64_t CodeEditField::LineOffset(int64_t index) {
    LinesLock lock(this);
    const auto line = lines()->getLine(index);
    return line ? line->Offset() : 0;
}

int64_t CodeEditField::LineNumAtCharPos(int64_t pos) { return lines()->getLineNumberForOffset(pos, 0); }

std::string CodeEditField::LineDelimiter() { return lines()->lineEnding; }
