// Caret movement: the operations behind the four arrow keys. Every change
// of the selection goes through changeSelection, which keeps offsets off
// hidden lines, out of CR LF pairs and takes placeholders as one unit.
#include "editor/CodeEditField.h"

#include "platform/KeyboardState.h"
#include "textmodel/DataRange.h"
#include "textmodel/GapBuffer.h"
#include "textmodel/LineManager.h"
#include "textmodel/LinesLock.h"
#include "textmodel/TextLine.h"

#include <algorithm>

namespace {

constexpr std::u32string_view kClosingBrackets = U")]}";

struct LineBounds {
    int64_t index = 0;
    int64_t start = 0;   // the first character
    int64_t textEnd = 0; // before the line break
    int64_t end = 0;     // after the line break
};

LineBounds boundsOfLine(const LineManager& table, int64_t index) {
    const auto line = table.getLine(index);
    if (!line) return {index, 0, 0, 0};
    const int64_t start = line->Offset();
    return {index, start, start + line->Length() - line->delimiterLength, start + line->Length()};
}

} // namespace

// Marks the partner of the bracket at offset, when there is one there.
static void matchBracketAt(CodeEditField& field, int64_t offset, const std::shared_ptr<GapBuffer>& storage) {
    if (offset < 0 || offset >= storage->Length()) return;
    const char32_t c = storage->cellAt(offset);
    const std::u32string_view text(&c, 1);
    if (!CodeEditField::IsBlockChar(text)) return;
    if (kClosingBrackets.find(c) != std::u32string_view::npos)
        field.HighlightOpeningBlock(text, offset);
    else
        field.HighlightClosingBlock(text, offset);
}

void CodeEditField::moveCaretLeft(bool command) {
    LinesLock lock(this);
    const KeyModifiers keys = currentModifiers();
    const auto table = lines();
    if (!keys.shift) {
        if (SelLength() >= 1) {
            changeSelection(SelStart(), 0, false);
        } else {
            int64_t d = 1;
            if (command)
                d = SelStart() - boundsOfLine(*table, LineNumAtCharPos(SelStart())).start;
            else if (keys.option)
                d = SelStart() - previousNonAlpha(SelStart());
            changeSelection(SelStart() - d, 0, false);
            ViewToCharPos(CaretLine(), CaretPos());
            matchBracketAt(*this, CaretPos(), TextStorage());
        }
    } else if (CaretPos() < SelStart() + SelLength()) {
        // The end moves.
        const int64_t end = SelStart() + SelLength();
        if (command) {
            const LineBounds l = boundsOfLine(*table, LineNumAtCharPos(end));
            if (l.start < end) changeSelection(l.start, CaretPos() - l.start, false);
            ViewToCharPos(l.index, SelStart() + SelLength());
        } else if (keys.option) {
            const int64_t p = previousNonAlpha(end);
            changeSelection(p, CaretPos() - p, false);
            ViewToCharPos(p);
        } else {
            changeSelection(SelStart(), SelLength() - 1, false);
            ViewToCharPos(SelStart() + SelLength());
        }
    } else {
        // The start moves.
        if (command) {
            const LineBounds l = boundsOfLine(*table, LineNumAtCharPos(SelStart()));
            if (l.start < SelStart()) changeSelection(l.start, CaretPos() - l.start, false);
            ViewToCharPos(l.index, SelStart());
        } else if (keys.option) {
            const int64_t p = previousNonAlpha(SelStart());
            changeSelection(p, CaretPos() - p, false);
            ViewToCharPos(SelStart());
        } else {
            if (SelStart() > 0) changeSelection(SelStart() - 1, SelLength() + 1, false);
            ViewToCharPos(SelStart());
        }
    }
    // Under Shift the caret stays at the anchor, which a step remembers; a
    // move to the line's edge (Home) remembers where the moved end went.
    updateDesiredColumn(command ? movedEnd() : CaretPos());
}

void CodeEditField::moveCaretRight(bool command) {
    LinesLock lock(this);
    const KeyModifiers keys = currentModifiers();
    const auto table = lines();
    if (!keys.shift) {
        if (SelLength() >= 1) {
            changeSelection(SelStart() + SelLength(), 0, false);
        } else {
            int64_t d = 1;
            if (command)
                d = boundsOfLine(*table, LineNumAtCharPos(SelStart())).textEnd - SelStart();
            else if (keys.option)
                d = nextNonAlpha(SelStart()) - SelStart();
            matchBracketAt(*this, SelStart(), TextStorage());
            changeSelection(SelStart() + d, 0, false);
            ViewToCharPos(CaretLine(), CaretPos());
        }
    } else if (CaretPos() > SelStart()) {
        // The start moves.
        if (command) {
            const LineBounds l = boundsOfLine(*table, LineNumAtCharPos(SelStart()));
            if (SelStart() < l.end) changeSelection(l.textEnd, CaretPos() - l.textEnd, false);
            ViewToCharPos(l.index, SelStart());
        } else if (keys.option) {
            const int64_t p = nextNonAlpha(SelStart());
            changeSelection(p, CaretPos() - p, false);
            ViewToCharPos(p);
        } else {
            changeSelection(SelStart() + 1, SelLength() - 1, false);
            ViewToCharPos(SelStart());
        }
    } else {
        // The end moves.
        const int64_t end = SelStart() + SelLength();
        if (command) {
            const LineBounds l = boundsOfLine(*table, LineNumAtCharPos(end));
            if (end < l.end) changeSelection(SelStart(), l.textEnd - SelStart(), false);
            ViewToCharPos(l.index, SelStart() + SelLength());
        } else if (keys.option) {
            const int64_t p = nextNonAlpha(end);
            changeSelection(p, CaretPos() - p, false);
            ViewToCharPos(p);
        } else {
            changeSelection(SelStart(), SelLength() + 1, false);
            ViewToCharPos(SelStart() + SelLength());
        }
    }
    // As for Left; the line's edge is End's.
    updateDesiredColumn(command ? movedEnd() : CaretPos());
}

int64_t CodeEditField::freeEndForward() const {
    return mSelStart < mCaretPos ? mSelStart : mSelStart + mSelLength;
}

int64_t CodeEditField::movedEnd() const {
    if (mSelLength == 0) return mCaretPos;
    return mCaretPos == mSelStart ? mSelStart + mSelLength : mSelStart;
}

// Up and Down: the desired column is kept; Option moves by a screenful less
// one line. Command goes to the ends of the text (Ctrl+Home and Ctrl+End): a
// move to the line's edge, which remembers its column as Home and End do,
// where the moved end stands (under Shift the caret stays at the anchor).
void CodeEditField::moveCaretUp(bool option, bool command) {
    LinesLock lock(this);
    const KeyModifiers keys = currentModifiers();
    if (!keys.shift && SelLength() > 0) {
        changeSelection(SelStart(), 0, false);
        return;
    }
    const auto table = lines();
    const int64_t from = LineNumAtCharPos(freeEndForward());
    const int64_t n = option ? std::max<int64_t>(1, MaxVisibleLines() - 1) : 1;
    int64_t target = command ? 0 : from - n;
    int64_t q = 0;
    if (command || target < 0) {
        target = 0;
        q = 0;
    } else {
        q = offsetForXPos(table->getLine(target), caretDesiredColumn());
    }
    if (!keys.shift)
        changeSelection(q, 0, false);
    else
        changeSelection(std::min(CaretPos(), q), std::abs(CaretPos() - q), false);
    if (target < ScrollPosition()) changeScrollValues(ScrollPositionX(), target);
    if (command) updateDesiredColumn(movedEnd());
}

void CodeEditField::moveCaretDown(bool option, bool command) {
    LinesLock lock(this);
    const KeyModifiers keys = currentModifiers();
    if (!keys.shift && SelLength() > 0) {
        changeSelection(SelStart() + SelLength(), 0, false);
        return;
    }
    const auto table = lines();
    const int64_t count = table->Count();
    const int64_t from = LineNumAtCharPos(freeEndForward());
    const int64_t n = option ? std::max<int64_t>(1, MaxVisibleLines() - 1) : 1;
    int64_t target = from + n;
    int64_t q = 0;
    if (command) {
        target = count - 1;
        q = TextLength();
    } else if (target >= count) {
        target = count - 1;
        q = boundsOfLine(*table, target).textEnd;
    } else {
        q = offsetForXPos(table->getLine(target), caretDesiredColumn());
    }
    if (!keys.shift)
        changeSelection(q, 0, false);
    else
        changeSelection(std::min(CaretPos(), q), std::abs(CaretPos() - q), false);
    // Before the first paint the painted range is unknown: a screenful.
    int64_t rows = VisibleLineRange()->Length();
    if (rows < 0) rows = MaxVisibleLines();
    if (target > ScrollPosition() + rows - 2) changeScrollValues(ScrollPositionX(), target - rows + 2);
    if (command) updateDesiredColumn(movedEnd());
}
