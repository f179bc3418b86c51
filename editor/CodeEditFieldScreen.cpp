// What the screen shows and what a repaint request covers.
//
// The widget's pixels stay between paints. After every paint of the widget
// mShown records what the screen shows; the editor's own repaint requests ask
// the platform to repaint the rows that differ from it (Redraw, the request of
// owners and display setters, covers the whole control). Pixels that only move
// (the lines below a line typed or removed, a vertical scroll of at most a
// page) are moved by the platform. Before pixels move, every region still
// waiting to be repainted is handed to the platform, which moves pending
// regions along with the pixels, and the shown items are forgotten: the next
// request then covers their rows wherever they are now.

#include "editor/CodeEditField.h"

#include "textmodel/LineManager.h"
#include "textmodel/TextLine.h"

#include <QMetaObject>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// The rows a screen of this height shows, the partly shown last one included.
int64_t rowsOn(int height, int64_t rowHeight) {
    return rowHeight > 0 ? height / rowHeight + 1 : 0;
}

} // namespace

QRect CodeEditField::screenRow(int64_t row) const {
    const int64_t th = mShown.rowHeight;
    return QRect(0, int(row * th), width(), int(th));
}

bool CodeEditField::screenRetained() {
    if (!mShown.valid || mScreenStale || mRedrawWholeControl.load() || !isVisible()) return false;
    if (mShown.width != width() || mShown.height != height()) return false;
    if (mShown.top != mscrollPosition || mShown.scrollX != mScrollPositionX) return false;
    if (EnableLineFoldings() || IndentVisually() || MouseOverBlock || mShown.hover) return false;
    if (mShown.rowHeight != int64_t(TextHeight()) || mShown.gutterWidth != LineNumOffset()) return false;
    if (mShown.border != mDrawFrame || (mDrawFrame && mShown.borderColor != mFrameColor.rgb())) return false;
    const int64_t margin = mDisplayrightmarginmarker && RightMarginAtPixel() > 0 ? RightMarginAtPixel() : -1;
    if (margin != mShown.marginX) return false;
    return !fullRefresh();
}

bool CodeEditField::caretShows(bool anyPhase) {
    if (mReadOnly || (!hasFocus && !DragSource)) return false;
    if (SelLength() > 0 && !DragTextSelection) return false;
    return anyPhase || CaretState;
}

QRect CodeEditField::caretScreenRect(bool anyPhase) {
    if (!caretShows(anyPhase)) return QRect();
    // Where PaintCaret draws: the line from the row's bottom pixel up to one
    // below its top, its pen right of and below it.
    const int64_t pos = DragSource ? DragTextPos : CaretPos();
    double x = 0, y = 0;
    if (pos == CaretPos())
        XYAtCharPos(pos, CaretLine(), x, y);
    else
        XYAtCharPos(pos, x, y);
    if (double(LineNumOffset()) > x || y < 0) return QRect();
    const double th = TextHeight();
    const int pen = mThickInsertionPoint ? 2 : 1;
    const int left = int(std::trunc(x - 1)), bottom = int(std::trunc(y - 1)),
              top = int(std::trunc(y - th + 1));
    return QRect(left, std::min(top, bottom), pen, std::abs(bottom - top) + pen);
}

QRegion CodeEditField::screenDamage() {
    if (!isVisible()) return QRegion();
    if (!screenRetained()) return QRegion(rect());
    QRegion damage;
    // A rect inside the one rect the damage has so far adds nothing (the
    // caret inside its typed row): no union is made for it.
    auto add = [&damage](const QRect& r) {
        if (r.isEmpty() || (damage.rectCount() == 1 && damage.boundingRect().contains(r))) return;
        damage += r;
    };
    const int64_t top = mscrollPosition;
    const int64_t rows = rowsOn(height(), mShown.rowHeight);
    auto addRow = [&](int64_t row) {
        if (row >= 0 && row <= rows) add(screenRow(row));
    };
    // A line's row, without its gutter cell when that stands.
    const int gutter = int(mShown.gutterWidth);
    auto addLine = [&](int64_t line) {
        if (line < 0) return;
        const int64_t row = line - top;
        if (row < 0 || row > rows) return;
        if (gutterCellStands(row, line))
            add(QRect(gutter, int(row * mShown.rowHeight), width() - gutter, int(mShown.rowHeight)));
        else
            addRow(row);
    };
    auto addLines = [&](int64_t first, int64_t last) {
        for (int64_t line = std::max(first, top); line <= std::min(last, top + rows); ++line)
            addLine(line);
    };
    auto gutterCell = [&](int64_t row) {
        return row >= 0 && row <= rows
                   ? QRect(0, int(row * mShown.rowHeight), int(mShown.gutterWidth), int(mShown.rowHeight))
                   : QRect();
    };

    {
        // The marked lines: by the set, or by the rows when the set is the
        // larger (a long highlighting run marks every line it colours).
        std::lock_guard<std::mutex> lock(mInvalidLinesMutex);
        if (mInvalidlines && int64_t(mInvalidlines->size()) <= rows + 1) {
            for (int64_t line : *mInvalidlines)
                addLine(line);
        } else if (mInvalidlines) {
            for (int64_t row = 0; row <= rows; ++row)
                if (mInvalidlines->count(top + row)) addLine(top + row);
        }
    }

    // The caret: where it was drawn and where it is drawn now (a blink tick
    // shows or hides it where it is).
    // (Measured once: the blink phase only decides whether it shows.)
    const QRect anyPhase = caretScreenRect(true);
    const QRect caret = caretShows(false) ? anyPhase : QRect();
    if (caret != mShown.caret || (!caret.isEmpty() && mCaretColor.rgb() != mShown.caretColor)) {
        add(mShown.caret);
        add(caret);
    }
    if (mRedrawCaret.load()) add(anyPhase);
    const int64_t cellRow = mDisplayLineNumbers ? CaretLine() - top : -1;
    if (cellRow != mShown.caretCellRow) {
        add(gutterCell(mShown.caretCellRow));
        add(gutterCell(cellRow));
    }

    // The selection, when it differs from the one shown.
    if (SelLength() > 0 || mShown.selStartLine >= 0) {
        int64_t startLine = -1, endLine = -1;
        if (SelLength() > 0) {
            startLine = lines()->getLineNumberForOffset(SelStart(), 0);
            endLine = lines()->getLineNumberForOffset(SelStart() + SelLength(), 0);
        }
        const uint32_t color = (hasFocus ? mTextselectioncolor : unfocusedSelectionColor()).rgb();
        if (startLine != mShown.selStartLine || endLine != mShown.selEndLine ||
            SelStart() != mShown.selStart || SelLength() != mShown.selLength || color != mShown.selColor) {
            if (mShown.selStartLine >= 0) addLines(mShown.selStartLine, mShown.selEndLine);
            if (startLine >= 0) addLines(startLine, endLine);
        }
    }

    // The inline suggestion's line.
    addLine(mShown.suggestionLine);
    if (!trailingSuggestion.empty() && SelLength() == 0) addLine(CaretLine());

    // Rows whose line came or went: their gutter cells and the area below
    // the last line.
    const int64_t count = lines()->Count();
    if (count != mShown.lineCount)
        addLines(std::min(count, mShown.lineCount), std::max(count, mShown.lineCount) - 1);

    add(mShown.circle);
    if (blockBeginPosX >= 0 && HighlightMatchingBrackets)
        add(bracketCircleRect().adjusted(-1, -1, 1, 1));
    return damage;
}

void CodeEditField::requestScreenRepaint() {
    const QRegion damage = screenDamage();
    if (damage.isEmpty()) return;
    if (!mPaintingScreen) {
        update(damage);
        return;
    }
    queueRepaint(damage);
}

void CodeEditField::queueRepaint(const QRegion& region) {
    if (region.isEmpty()) return;
    mQueuedRepaint += region;
    if (mRepaintQueued) return;
    mRepaintQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            mRepaintQueued = false;
            update(mQueuedRepaint);
            mQueuedRepaint = QRegion();
        },
        Qt::QueuedConnection);
}

void CodeEditField::handOverShownItems() {
    QRegion pending = mQueuedRepaint;
    mQueuedRepaint = QRegion();
    const int64_t top = mscrollPosition;
    const int64_t rows = rowsOn(height(), mShown.rowHeight);
    auto addRow = [&](int64_t row) {
        if (row >= 0 && row <= rows) pending += screenRow(row);
    };
    auto addLines = [&](int64_t first, int64_t last) {
        if (first < 0) return;
        for (int64_t line = std::max(first, top); line <= std::min(last, top + rows); ++line)
            addRow(line - top);
    };
    {
        std::lock_guard<std::mutex> lock(mInvalidLinesMutex);
        if (mInvalidlines)
            for (int64_t row = 0; row <= rows; ++row)
                if (mInvalidlines->count(top + row)) addRow(row);
    }
    pending += mShown.caret;
    addRow(mShown.caretCellRow);
    addLines(mShown.selStartLine, mShown.selEndLine);
    addLines(mShown.suggestionLine, mShown.suggestionLine);
    pending += mShown.circle;
    update(pending);
    mShown.caret = QRect();
    mShown.caretCellRow = -1;
    mShown.selStartLine = mShown.selEndLine = -1;
    mShown.selStart = mShown.selLength = 0;
    mShown.suggestionLine = -1;
    mShown.circle = QRect();
}

void CodeEditField::screenLinesChanged(int64_t first, int64_t count) {
    if (!screenRetained()) return;
    const int64_t top = mscrollPosition;
    const int64_t last = std::min(first + count - 1, top + rowsOn(height(), mShown.rowHeight));
    for (int64_t line = std::max(first, top); line <= last; ++line)
        InvalidateLine(line);
}

void CodeEditField::screenLinesMoved(int64_t from, int64_t delta) {
    if (delta == 0 || !screenRetained()) return;
    if (mPaintingScreen) {
        // Pixels are not moved under a paint: the whole screen is redone.
        mScreenStale = true;
        return;
    }
    const int64_t th = mShown.rowHeight;
    const int64_t firstRow = std::max<int64_t>(from - mscrollPosition, 0);
    if (firstRow > rowsOn(height(), th)) return; // nothing on the screen moves
    handOverShownItems();
    // The text area from the first moved row down, with the separator
    // column (text scrolled to the left draws over it) and without the
    // frame. The line numbers stay: each row keeps its number.
    const int left = int(std::max<int64_t>(mShown.gutterWidth - 1, 0));
    QRect area(left, int(firstRow * th), width() - left, height() - int(firstRow * th));
    if (mDrawFrame) area &= rect().adjusted(1, 1, -1, -1);
    if (area.isEmpty()) return;
    if (std::llabs(delta) > rowsOn(height(), th)) {
        update(area); // everything there is new
        return;
    }
    scroll(0, int(delta * th), area);
    // Dirty marks and icons belong to lines: their cells change with them.
    if (mDisplaydirtylines || mLineIconsSet) update(QRect(0, area.top(), left, area.height()));
}

bool CodeEditField::screenScrolled(int64_t from, int64_t to) {
    if (from != mShown.top || !screenRetained()) return false;
    if (mPaintingScreen) {
        mScreenStale = true;
        return true;
    }
    const int64_t delta = to - from;
    if (std::llabs(delta) > MaxVisibleLines()) return false; // more than a page: all of it is new
    handOverShownItems();
    QRect area = rect();
    if (mDrawFrame) area.adjust(1, 1, -1, -1);
    scroll(0, int(-delta * mShown.rowHeight), area);
    mShown.top = to;
    // The cells moved with the rows.
    mShown.cells.clear();
    return true;
}

CodeEditField::ScreenShown::GutterCell CodeEditField::gutterCellOf(int64_t lineIndex, const TextLine* line) {
    ScreenShown::GutterCell cell;
    if (!line) return cell;
    cell.line = lineIndex;
    cell.caret = lineIndex == CaretLine();
    cell.dirty = mDisplaydirtylines && line->isDirty;
    cell.bookmark = mBookmarktable && mBookmarktable->count(lineIndex);
    cell.icon = line->icon().get();
    return cell;
}

bool CodeEditField::gutterCellStands(int64_t row, int64_t line) {
    // Text scrolled to the left reaches into the gutter.
    if (!mDisplayLineNumbers || mShown.scrollX != 0 || row < 0 || row >= int64_t(mShown.cells.size())) return false;
    const ScreenShown::GutterCell& shown = mShown.cells[size_t(row)];
    if (shown.line < 0) return false;
    const std::shared_ptr<TextLine> l = lines()->getLine(line);
    return shown == gutterCellOf(line, l.get());
}

void CodeEditField::recordGutterCell(int64_t row, const ScreenShown::GutterCell& cell, bool whole) {
    if (row < 0) return;
    if (size_t(row) >= mShown.cells.size()) mShown.cells.resize(size_t(row) + 1);
    mShown.cells[size_t(row)] = whole ? cell : ScreenShown::GutterCell();
}

void CodeEditField::requestWhatThisPaintMisses() {
    // A whole repaint asked for is this paint and what it misses of the
    // control.
    const bool whole = mRedrawWholeControl.exchange(false);
    const QRegion missed = (whole ? QRegion(rect()) : screenDamage()) - mPaintRegion;
    if (!missed.isEmpty()) queueRepaint(missed);
}

void CodeEditField::recordShownScreen(const QRect& circle) {
    ScreenShown& s = mShown;
    // What this paint did not cover has been asked for again: with that the
    // screen stands, unless pixels had to move during the paint.
    if (mScreenStale) {
        mScreenStale = false;
        queueRepaint(QRegion(rect()));
    }
    s.valid = true;
    s.width = width();
    s.height = height();
    s.top = mscrollPosition;
    s.scrollX = mScrollPositionX;
    s.gutterWidth = LineNumOffset();
    s.rowHeight = int64_t(TextHeight());
    s.lineCount = lines()->Count();
    s.border = mDrawFrame;
    s.borderColor = mFrameColor.rgb();
    s.marginX = mDisplayrightmarginmarker && RightMarginAtPixel() > 0 ? RightMarginAtPixel() : -1;
    s.hover = MouseOverBlock != nullptr;
    s.caretCellRow = mDisplayLineNumbers ? CaretLine() - mscrollPosition : -1;
    s.caret = caretScreenRect(false);
    s.caretColor = mCaretColor.rgb();
    s.selStart = SelStart();
    s.selLength = SelLength();
    s.selStartLine = s.selEndLine = -1;
    if (SelLength() > 0) {
        s.selStartLine = lines()->getLineNumberForOffset(SelStart(), 0);
        s.selEndLine = lines()->getLineNumberForOffset(SelStart() + SelLength(), 0);
    }
    s.selColor = (hasFocus ? mTextselectioncolor : unfocusedSelectionColor()).rgb();
    s.suggestionLine = !trailingSuggestion.empty() && SelLength() == 0 ? CaretLine() : -1;
    s.circle = circle;
}
