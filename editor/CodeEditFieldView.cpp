// Display properties, coordinate mapping, scrolling and scroll bars, caret.

#include "editor/CodeEditField.h"

#include "editor/CaretBlinker.h"
#include "editor/SelectionColors.h"
#include "highlighting/HighlightContext.h"
#include "highlighting/HighlightDefinition.h"
#include "highlighting/LineHighlighter.h"
#include "platform/CaseFold.h"
#include "platform/Graphics.h"
#include "platform/HighlightColor.h"
#include "platform/MainThread.h"
#include "platform/Picture.h"
#include "platform/ScrollBar.h"
#include "platform/TickCount.h"
#include "textmodel/EditFieldGlobals.h"
#include "textmodel/GapBuffer.h"
#include "textmodel/LineManager.h"
#include "textmodel/LinesLock.h"
#include "textmodel/TextLine.h"
#include "textmodel/TextPlaceholder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>

// ---------------------------------------------------------------------------
// Display properties: each setter makes its change visible.

void CodeEditField::setBackColor(Color c) {
    mBackColor = c;
    InvalidateAllLines();
    Redraw(false);
}

void CodeEditField::setBorder(bool on) {
    mDrawFrame = on;
    InvalidateAllLines();
    Redraw(false);
}

void CodeEditField::setBorderColor(Color c) {
    mFrameColor = c;
    Redraw(false);
}

void CodeEditField::setCaretColor(Color c) {
    mCaretColor = c;
    Redraw(false);
}

void CodeEditField::setDirtyLinesColor(Color c) {
    mDirtylinescolor = c;
    InvalidateAllLines();
    Redraw(false);
}

void CodeEditField::setDisplayDirtyLines(bool on) {
    mDisplaydirtylines = on;
    InvalidateAllLines();
    Redraw(false);
}

void CodeEditField::setDisplayInvisibleCharacters(bool on) {
    mDisplayInvisibleCharacters = on;
    updateDesiredColumn(-1);
    InvalidateAllLines();
    Redraw(false);
}

void CodeEditField::setDisplayLineNumbers(bool on) {
    mDisplayLineNumbers = on;
    updateDesiredColumn(-1);
    InvalidateAllLines();
    Redraw(false);
}

void CodeEditField::setDisplayRightMarginMarker(bool on) {
    mDisplayrightmarginmarker = on;
    Redraw(false);
}

void CodeEditField::setEnableLineFoldings(bool on) {
    if (mEnablelinefoldings.load() && !on) {
        // The highlighter folds and unfolds under the lines lock too.
        LinesLock lock(this);
        lines()->unfoldAll();
    }
    mEnablelinefoldings.store(on);
    setLineNumOffset(0);
    updateDesiredColumn(-1);
    InvalidateAllLines();
    Redraw(false);
}

void CodeEditField::setGutterBackgroundColor(Color c) {
    mGutterBackgroundColor = c;
    InvalidateAllLines();
    Redraw(false);
}

void CodeEditField::setGutterSeparationLineColor(Color c) {
    mGutterSeparationLineColor = c;
    InvalidateAllLines();
    Redraw(false);
}

void CodeEditField::setLeftMarginOffset(int64_t px) {
    mLeftMarginOffset = px;
    InvalidateAllLines();
    Redraw(false);
}

void CodeEditField::setLineNumbersColor(Color c) {
    mLineNumbersColor = c;
    InvalidateAllLines();
    Redraw(false);
}

void CodeEditField::setLineNumbersTextFont(const std::string& font) {
    mLinenumberstextfont = font;
    setLineNumOffset(0);
    InvalidateAllLines();
    Redraw(false);
}

void CodeEditField::setLineNumbersTextSize(int64_t size) {
    mLinenumberstextsize = size;
    setLineNumOffset(0);
    InvalidateAllLines();
    Redraw(false);
}

void CodeEditField::setTabWidth(int64_t width) {
    if (width < 1) width = 1;
    mTabwidth = width;
    lines()->setTabWidth(width);
    updateDesiredColumn(-1);
    InvalidateAllLines();
    Redraw(false);
}

void CodeEditField::setTextColor(Color c) {
    mTextColor = c;
    if (mSelectionColorIsSystem) deriveSelectionColors();
    InvalidateAllLines();
    Redraw(false);
}

void CodeEditField::setTextFont(const std::string& font) {
    if (equalsIgnoringCase(font, mTextFont)) return;
    mTextFont = font;
    setTextHeight(0);
    InvalidateAllLines();
    CalculateMaxHorizontalSB();
    CalculateMaxVerticalSB();
    Redraw(false);
}

void CodeEditField::setTextSelectionColor(Color c) {
    // Black cannot be the selection colour: it stands for the system's.
    mSelectionColorIsSystem = c.rgb() == 0;
    if (mSelectionColorIsSystem)
        deriveSelectionColors();
    else
        mTextselectioncolor = c;
}

void CodeEditField::deriveSelectionColors() {
    // The text colours: TextColor and every colour of the syntax definition
    // (placeholder labels sit on their own bubbles).
    std::vector<Color> text{mTextColor};
    if (mSyntaxDefinition) {
        text.push_back(mSyntaxDefinition->DefaultColor());
        const HighlightContext* placeholder = mSyntaxDefinition->PlaceholderContextDef.get();
        std::vector<std::shared_ptr<HighlightContext>> todo = mSyntaxDefinition->Contexts();
        std::set<const HighlightContext*> seen;
        while (!todo.empty()) {
            const std::shared_ptr<HighlightContext> c = todo.back();
            todo.pop_back();
            if (!c || c.get() == placeholder || !seen.insert(c.get()).second) continue;
            text.push_back(c->HighlightColor());
            for (const auto& sub : c->Contexts())
                todo.push_back(sub);
        }
    }
    const SelectionColors colors = SelectionColors::derive(HighlightColor(), BaseColor(), text);
    mTextselectioncolor = colors.focused;
    mUnfocusedSelectionColor = colors.unfocused;
}

Color CodeEditField::unfocusedSelectionColor() const {
    return mSelectionColorIsSystem ? mUnfocusedSelectionColor : EditFieldGlobals::DarkerColor(mBackColor, 30);
}

void CodeEditField::setTextSize(int64_t size) {
    if (size == mTextSize) return;
    mTextSize = size;
    setTextHeight(0);
    lastLongestLineLength = 0;
    lastLongestLinePixels = 0;
    MaxLineLengthChangedHandler(lines()->LongestLineIdx());
    CalculateMaxHorizontalSB();
    CalculateMaxVerticalSB();
    InvalidateAllLines();
    Redraw(false);
}

void CodeEditField::setThickInsertionPoint(bool on) { mThickInsertionPoint = on; }

void CodeEditField::updateDesiredColumn(int64_t pos) {
    if (lines()->Count() == 0) return;
    desiredColumnCharPos = pos < 0 ? CaretPos() : pos;
}

// ---------------------------------------------------------------------------
// Mapping

int64_t CodeEditField::MaxVisibleLines() {
    if (!isMainThread()) return mMaxVisibleLines.load();
    const double fit = double(height()) / TextHeight();
    const int64_t count = lines()->Count();
    const int64_t value = int64_t(std::trunc(std::min(fit, double(count))));
    mMaxVisibleLines.store(value);
    return value;
}

int64_t CodeEditField::visibleAndHiddenLines() {
    LinesLock lock(this);
    int64_t n = MaxVisibleLines();
    if (EnableLineFoldings()) n += lines()->invisibleLines();
    return n;
}

int64_t CodeEditField::CharPosAtLineNum(int64_t line) {
    LinesLock lock(this);
    std::shared_ptr<TextLine> l = lines()->getLine(line);
    return l ? l->Offset() : -1;
}

int64_t CodeEditField::CharPosAtXY(int64_t x, int64_t y) {
    LinesLock lock(this);
    const double th = TextHeight();
    double row = std::floor((double(y) + double(mscrollPosition) * th) / th);
    row = std::max(0.0, row);
    row = std::min(double(lines()->Count() - 1), row);
    int64_t index = int64_t(row);
    if (EnableLineFoldings() && index >= 0) index = lines()->getNumberOfLinesNeededToView(index);
    std::shared_ptr<TextLine> line = lines()->getLine(index);
    if (!line) return -1;
    return offsetForXPos(line, x - mLeftMarginOffset - LineNumOffset() + mScrollPositionX);
}

void CodeEditField::measureSegments(const std::shared_ptr<TextLine>& line) {
    for (const auto& w : line->words()) {
        if (w->Width >= 0) continue;
        // A paint far above the measuring picture lays the line out and
        // keeps each segment's width, drawing nothing.
        line->Paint(*TextStorage(), tmpPicture().graphics(), 0, -100000, mTextColor, mDisplayInvisibleCharacters, 0, 0,
                    true, false);
        return;
    }
}

int64_t CodeEditField::offsetForXPos(const std::shared_ptr<TextLine>& line, int64_t x) {
    // The segments are rebuilt by the highlighter thread under this lock.
    LinesLock lock(this);
    const GapBuffer& storage = *TextStorage();
    const bool invisibles = mDisplayInvisibleCharacters;
    const int64_t u = std::max<int64_t>(0, x - line->VisualIndent(IndentVisually()));
    const int64_t length = line->Length();
    int64_t result = length;
    Graphics& g = tmpPicture().graphics();
    std::shared_ptr<TextSegment> seg;
    if (line->MeasuredInPieces()) {
        // Measured as far as x, not laid out whole.
        seg = line->SegmentForXPos(storage, g, invisibles, u);
    } else {
        measureSegments(line);
        seg = line->LocalSegmentForXPos(u);
    }
    const int64_t start = seg ? seg->Offset() : 0;
    auto edge = [&](int64_t i) { return int64_t(std::trunc(line->TextWidth(storage, g, invisibles, i))); };

    if (seg && std::dynamic_pointer_cast<TextPlaceholder>(seg)) {
        // A placeholder acts as one unit.
        const int64_t w0 = edge(start);
        if (Dragging)
            result = double(u) >= double(w0) + seg->Width / 2 ? seg->Offset() + seg->Length() : seg->Offset();
        else
            result = seg->Offset() + seg->Length() / 2;
    } else if (start <= length && u <= edge(length)) {
        // Inside a plain text segment the boundaries come from one layout of
        // the segment, so a long segment is not measured prefix by prefix.
        const std::vector<double>* edges = nullptr;
        double base = 0;
        int64_t segEnd = -1;
        if (seg && seg->Type == TextSegment::WordText &&
            (!line->MeasuredInPieces() || seg->Length() <= LongLineWidths::kPiece)) {
            edges = segmentEdges(line, *seg, g);
            if (edges) {
                base = line->TextWidth(storage, g, invisibles, start);
                segEnd = start + seg->Length();
            }
        }
        auto edgeAt = [&](int64_t i) {
            if (edges && i >= start && i <= segEnd) return int64_t(std::trunc(float(base + (*edges)[size_t(i - start)])));
            return edge(i);
        };
        // The first boundary at or right of u: prefix widths only grow, so
        // bisect them.
        int64_t lo = start, hi = length;
        while (lo < hi) {
            const int64_t mid = lo + (hi - lo) / 2;
            if (u > edgeAt(mid))
                lo = mid + 1;
            else
                hi = mid;
        }
        const int64_t i = lo;
        const int64_t gi = edgeAt(i);
        const std::u32string before = line->CharToDisplayAt(storage, std::max<int64_t>(i - 1, 0), invisibles);
        if (seg) {
            g.setBold(seg->Bold);
            g.setItalic(seg->Italic);
            g.setUnderline(seg->Underline);
        }
        const int64_t cw = int64_t(std::trunc(g.StringWidth(before)));
        // Strictly left of the character's middle: the boundary before it.
        result = double(gi) - double(cw) / 2 > double(u) ? std::max<int64_t>(i - 1, 0) : i;
    }
    result = std::min(result, length - line->delimiterLength);
    return line->Offset() + result;
}

struct CodeEditField::SegmentEdges {
    std::u32string text;
    std::string font;
    double size = 0;
    bool bold = false, italic = false, underline = false;
    std::vector<double> edges; // empty: the layout could not give them
};

const std::vector<double>* CodeEditField::segmentEdges(const std::shared_ptr<TextLine>& line, const TextSegment& seg,
                                                       Graphics& g) {
    if (seg.Length() <= 0) return nullptr;
    std::u32string text = TextStorage()->getCells(line->Offset() + seg.Offset(), seg.Length());
    // Control characters are shown as marks of their own width.
    for (char32_t c : text)
        if (c < 0x20 || c == 0x7F) return nullptr;
    g.setBold(seg.Bold);
    g.setItalic(seg.Italic);
    g.setUnderline(seg.Underline);
    SegmentEdges* c = mSegmentEdges.get();
    if (!c || c->text != text || c->font != g.TextFont() || c->size != g.TextSize() || c->bold != seg.Bold ||
        c->italic != seg.Italic || c->underline != seg.Underline) {
        auto made = std::make_shared<SegmentEdges>();
        made->edges = g.CharacterEdges(text);
        made->text = std::move(text);
        made->font = g.TextFont();
        made->size = g.TextSize();
        made->bold = seg.Bold;
        made->italic = seg.Italic;
        made->underline = seg.Underline;
        mSegmentEdges = made;
        c = made.get();
    }
    return c->edges.empty() ? nullptr : &c->edges;
}

float CodeEditField::XposForOffset(const std::shared_ptr<TextLine>& line, int64_t offset) {
    // The segments are rebuilt by the highlighter thread under this lock.
    LinesLock lock(this);
    const int64_t local = std::clamp<int64_t>(offset - line->Offset(), 0, line->Length());
    const float w =
        local == 0 ? 0.0f : line->TextWidth(*TextStorage(), tmpPicture().graphics(), mDisplayInvisibleCharacters, local);
    return w + float(line->VisualIndent(IndentVisually()));
}

void CodeEditField::XYAtCharPos(int64_t offset, int64_t line, double& x, double& y) {
    // Rows count the hidden lines, which the highlighter's fold fix-up changes.
    LinesLock lock(this);
    const int64_t row = EnableLineFoldings() ? lines()->getNumberOfVisibleLinesUpToLine(line) : line;
    const double th = TextHeight();
    const int64_t top = int64_t(std::trunc(double(row - mscrollPosition) * th));
    std::shared_ptr<TextLine> l = lines()->getLine(line);
    if (!l) return;
    x = std::trunc(double(mLeftMarginOffset + LineNumOffset() - mScrollPositionX) + double(XposForOffset(l, offset)));
    y = double(top) + th;
}

void CodeEditField::XYAtCharPos(int64_t offset, double& x, double& y) {
    XYAtCharPos(offset, lines()->getLineNumberForOffset(offset, 0), x, y);
}

// ---------------------------------------------------------------------------
// Scroll bars

void CodeEditField::SetScrollbars(std::shared_ptr<ScrollBar> horizontal, std::shared_ptr<ScrollBar> vertical) {
    horizontalSB = std::move(horizontal);
    verticalSB = std::move(vertical);
}

void CodeEditField::CalculateMaxHorizontalSB() {
    if (!horizontalSB) return;
    const int64_t extent =
        int64_t(std::trunc(double(lastLongestLinePixels) + double(LineNumOffset()) + double(RightScrollMargin)));
    const int64_t over = extent - width();
    const int64_t maximum = over > 0 ? over : 0;
    const int64_t page = over > 0 ? width() : 0;
    horizontalSB->setEnabled(maximum > 0);
    horizontalSB->setMaximum(maximum);
    horizontalSB->setPageStep(page);
    horizontalSB->setLineStep(8);
}

void CodeEditField::CalculateMaxVerticalSB() {
    if (!verticalSB) return;
    LinesLock lock(this);
    int64_t largest = lines()->Count() - MaxVisibleLines();
    if (EnableLineFoldings()) largest -= lines()->invisibleLines();
    // With many hidden lines the difference goes below 0: the bar cannot
    // scroll then.
    verticalSB->setMaximum(std::max<int64_t>(largest, 0));
    verticalSB->setPageStep(MaxVisibleLines() - 1);
}

// ---------------------------------------------------------------------------
// Scrolling

int64_t CodeEditField::largestTopRow() {
    LinesLock lock(this);
    int64_t largest = lines()->Count() - MaxVisibleLines();
    if (EnableLineFoldings()) largest -= lines()->invisibleLines();
    return largest;
}

void CodeEditField::changeScrollValues(int64_t x, int64_t y) {
    if (caretBlinker) caretBlinker->Reset();
    // Without an attached bar the control repaints itself: what the scroll
    // changed, or the whole control when a request clamped back to where
    // the view stands (nothing moved, and the caller asked for a repaint).
    bool changed = false, needsRedraw = false, clampedBack = false;
    if (x != mScrollPositionX) {
        const double widest =
            double(lastLongestLinePixels) - double(width()) + double(LineNumOffset()) + double(RightScrollMargin);
        x = int64_t(std::trunc(std::max(std::min(double(x), widest), 0.0)));
        if (x != mScrollPositionX) InvalidateAllLines();
        const bool moved = x != mScrollPositionX;
        mScrollPositionX = x;
        if (horizontalSB)
            horizontalSB->setValue(x);
        else if (moved)
            needsRedraw = true;
        else
            clampedBack = true;
        changed = true;
        if (HorizontalScrollValueChanged) HorizontalScrollValueChanged();
    }
    if (y != mscrollPosition) {
        y = std::max<int64_t>(std::min(y, largestTopRow()), 0);
        // Within a page the pixels on the screen move; the rows that come
        // into view are painted.
        if (y != mscrollPosition && !screenScrolled(mscrollPosition, y)) InvalidateAllLines();
        const bool moved = y != mscrollPosition;
        mscrollPosition = y;
        if (verticalSB)
            verticalSB->setValue(y);
        else if (moved)
            needsRedraw = true;
        else
            clampedBack = true;
        changed = true;
        if (VerticalScrollValueChanged) VerticalScrollValueChanged();
    }
    if (changed && ScrollValuesChanged) ScrollValuesChanged();
    if (clampedBack)
        Redraw(false);
    else if (needsRedraw)
        redrawChanges();
}

void CodeEditField::setScrollPosition(int64_t row) {
    changeScrollValues(mScrollPositionX, row);
    redrawChanges();
}

void CodeEditField::setScrollPositionX(int64_t px) {
    changeScrollValues(px, mscrollPosition);
    redrawChanges();
}

void CodeEditField::ViewToCharPos(int64_t offset) { ViewToCharPos(lines()->getLineNumberForOffset(offset, 0), offset); }

int64_t CodeEditField::scrollRowFor(int64_t line) {
    LinesLock lock(this);
    // Rows are compared with rows: with folding a line's row counts only the
    // lines shown above it.
    const int64_t row = EnableLineFoldings() ? lines()->getNumberOfVisibleLinesUpToLine(line) : line;
    if (row < mscrollPosition) return row;
    const int64_t span = MaxVisibleLines() - 1;
    if (span > 0 && mscrollPosition < row - span) return row - span;
    return mscrollPosition;
}

void CodeEditField::scrollLineIntoView(int64_t line) {
    const int64_t newY = scrollRowFor(line);
    if (newY != mscrollPosition) changeScrollValues(mScrollPositionX, newY);
}

void CodeEditField::ViewToCharPos(int64_t line, int64_t offset) {
    const int64_t newY = scrollRowFor(line);
    int64_t newX = mScrollPositionX;
    double px = 0, py = 0;
    XYAtCharPos(offset, line, px, py);
    const int64_t gutter = LineNumOffset();
    if (px < double(gutter) || px >= double(width())) {
        // The character's left edge goes RightScrollMargin pixels left of
        // the right edge, or just right of the gutter in a control too
        // narrow for that.
        const int64_t target = std::max<int64_t>(gutter, width() - RightScrollMargin);
        newX = int64_t(std::trunc(double(mScrollPositionX) + px - double(target)));
    }
    changeScrollValues(newX, newY);
}

void CodeEditField::PageUp() { setScrollPosition(std::max<int64_t>(mscrollPosition - MaxVisibleLines(), 0)); }

void CodeEditField::PageDown() {
    setScrollPosition(std::min<int64_t>(mscrollPosition + MaxVisibleLines(), lines()->Count()));
}

void CodeEditField::ScrollHome() { setScrollPosition(0); }

void CodeEditField::ScrollEnd() { setScrollPosition(lines()->Count()); }

// ---------------------------------------------------------------------------
// Line manager announcements. They may come from the highlighter thread
// (its fold fix-up); everything they do happens on the main thread.

void CodeEditField::LineCountChangedHandler(int64_t count) {
    if (!isMainThread()) {
        // The highlighter's fold fix-up, under the lines lock. A fold that
        // hides or shows no line (a block inside a folded one: the
        // highlighter folds each one it meets) leaves the line count, the
        // scroll range and the caret's line as they were: nothing to carry.
        {
            const std::shared_ptr<LineManager> table = lines();
            const int64_t shown = table->Count() - table->invisibleLines();
            if (mShownLineCount.exchange(shown) == shown) return;
        }
        postOnce(&CodeEditField::mLineCountPosted, "CodeEditField.LineCountChanged", [](CodeEditField& self) {
            self.LineCountChangedHandler(0);
            // A fold the highlighter made may have hidden the caret's line.
            self.keepCaretOffHiddenLines();
        });
        return;
    }
    (void)count; // the handler reads the count from the line manager
    {
        LinesLock lock(this);
        const std::shared_ptr<LineManager> table = lines();
        mShownLineCount.store(table->Count() - table->invisibleLines());
    }
    setLineNumOffset(0);
    if (LineCountChanged) LineCountChanged(lines()->Count());
    CalculateMaxVerticalSB();
    // What the screen shows moved with the lines (a new gutter width
    // repaints it all).
    if (!screenRetained()) InvalidateAllLines();
}

void CodeEditField::MaxLineLengthChangedHandler(int64_t longest) {
    // A giant line that a document brings is measured once the load is
    // done: the highlighter thread copies it first and highlights it while
    // the main thread measures it, rather than after.
    const bool giantWhileLoading = loadingDocument && mSyntaxDefinition && longest >= 0 &&
                                   longest < lines()->Count() &&
                                   lines()->lineLength(longest) > LineHighlighter::kUnlockedLine;
    if (!isMainThread() || giantWhileLoading) {
        mPostedLongestLine.store(longest);
        postOnce(&CodeEditField::mLongestLinePosted, "CodeEditField.MaxLineLengthChanged", [](CodeEditField& self) {
            self.MaxLineLengthChangedHandler(self.mPostedLongestLine.load());
        });
        return;
    }
    if (longest < 0) return;
    LinesLock lock(this);
    std::shared_ptr<TextLine> line = lines()->getLine(longest);
    if (!line) return;
    // A long line just edited is measured from the edit to its end: that
    // waits until the keys stop (each one starts the wait again).
    if (!line->WidthKnown(tmpPicture().graphics(), mDisplayInvisibleCharacters)) {
        if (!mLongestLineMeasure.isActive()) mLongestLineWaitSince = TickCount();
        mLongestLineMeasure.start(kLongestLineWait, this);
        return;
    }
    mLongestLineMeasure.stop();
    takeLongestLineWidth(*line);
}

void CodeEditField::longestLineHighlighted() {
    // The longest line as it is then: lines may have come or gone since.
    postOnce(&CodeEditField::mLongestLineHighlightedPosted, "CodeEditField.MaxLineLengthChanged",
             [](CodeEditField& self) { self.MaxLineLengthChangedHandler(self.lines()->LongestLineIdx()); });
}

void CodeEditField::postOnce(std::atomic<bool> CodeEditField::*posted, const char* what,
                             void (*handle)(CodeEditField&)) {
    if ((this->*posted).exchange(true)) return; // one post carries them all
    std::shared_ptr<std::atomic<CodeEditField*>> alive = mAlive;
    runOnMainThread([alive, posted, what, handle] {
        CodeEditField* self = alive->load();
        if (!self) return;
        (self->*posted).store(false);
        self->guarded(what, [self, handle] { handle(*self); });
    });
}

void CodeEditField::measureLongestLine() {
    LinesLock lock(this);
    std::shared_ptr<TextLine> line = lines()->getLine(lines()->LongestLineIdx());
    if (!line) {
        mLongestLineMeasure.stop();
        return;
    }
    Graphics& g = tmpPicture().graphics();
    // The highlighter measures a giant line it highlights (on its thread):
    // the width comes with the line's colours. Not waited for without end:
    // a highlighter kept busy (or stuck) leaves the measure to this thread.
    if (mSyntaxDefinition && line->Length() > LineHighlighter::kUnlockedLine && HighLighterTaskBusy() &&
        TickCount() - mLongestLineWaitSince < kLongestLineMostWaitTicks &&
        !line->WidthKnown(g, mDisplayInvisibleCharacters))
        return; // the timer fires again
    // Measured here a step at a time, each well within a frame, so that
    // keys and paints go on between the steps (the timer, due at once,
    // takes the next one; one that waits for the lines lock, the
    // highlighter's copying, ends a step early). A key that changes the
    // line puts the next step off by kLongestLineWait; the pieces before
    // the key stay measured.
    const auto until = std::chrono::steady_clock::now() + kLongestLineStep;
    const std::shared_ptr<LineManager> table = lines();
    if (!line->MeasureWidth(*TextStorage(), g, mDisplayInvisibleCharacters, [until, &table] {
            return table->linesLockWaiters() == 0 && std::chrono::steady_clock::now() < until;
        })) {
        mLongestLineMeasure.start(0, this);
        return;
    }
    mLongestLineMeasure.stop();
    takeLongestLineWidth(*line);
}

void CodeEditField::takeLongestLineWidth(TextLine& line) {
    lastLongestLineLength = line.Length();
    const float w = line.TextWidth(*TextStorage(), tmpPicture().graphics(), mDisplayInvisibleCharacters, -1);
    if (w == lastLongestLinePixels) return;
    lastLongestLinePixels = w;
    if (MaxLineLengthChanged) MaxLineLengthChanged(w);
    CalculateMaxHorizontalSB();
}

// ---------------------------------------------------------------------------
// Caret

void CodeEditField::enableBlinker(bool on) {
    if (!caretBlinker) return;
    if (on && !mReadOnly) {
        caretBlinker->setMode(Timer::Mode::Multiple);
        CaretState = true;
    } else {
        caretBlinker->setMode(Timer::Mode::Off);
        CaretState = false;
    }
}

void CodeEditField::PaintCaret(int64_t pos, Graphics& g, int64_t leftLimit) {
    if (mReadOnly) return;
    if (!hasFocus && !DragSource) return;
    if (SelLength() > 0 && !DragTextSelection) return;
    if (mPaintIsBlinkTick) CaretState = !CaretState;
    if (!CaretState) return;
    double x = 0, y = 0;
    if (pos == CaretPos())
        XYAtCharPos(pos, CaretLine(), x, y);
    else
        XYAtCharPos(pos, x, y);
    if (double(leftLimit) > x || y < 0) return;
    const double th = TextHeight();
    g.setForeColor(mCaretColor);
    if (mThickInsertionPoint) g.setPenWidth(2);
    g.DrawLine(std::trunc(x - 1), std::trunc(y - 1), std::trunc(x - 1), std::trunc(y - th + 1));
    g.setPenWidth(1);
}
