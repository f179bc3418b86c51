// Painting: the text rows, the gutter and the overlays. The paint draws the
// whole control straight into the Graphics it is given, under the lines lock.

#include "editor/CodeEditField.h"

#include "editor/CharSelectionManager.h"
#include "platform/Graphics.h"
#include "platform/Picture.h"
#include "platform/Utf.h"
#include "textmodel/CharSelection.h"
#include "textmodel/DataRange.h"
#include "textmodel/EditFieldGlobals.h"
#include "textmodel/GapBuffer.h"
#include "textmodel/LineManager.h"
#include "textmodel/LinesLock.h"
#include "textmodel/TextLine.h"

#include <algorithm>
#include <cmath>
#include <string>

using EditFieldGlobals::DarkerColor;
using EditFieldGlobals::LighterColor;

namespace {

int64_t trunc64(double v) { return int64_t(std::trunc(v)); }

std::u32string digits(int64_t n) {
    const std::string text = std::to_string(n);
    return std::u32string(text.begin(), text.end());
}

} // namespace

void CodeEditField::drawContents(Graphics& g) {
    LinesLock lock(this);
    updateIndentation();

    // Only a paint that the blink tick alone asked for flips the caret.
    mPaintIsBlinkTick = mRedrawCaret.load() && !mRedrawEverything.load();
    if (!mRedrawEverything.load() && !mRedrawCaret.load()) mRedrawEverything.store(true);
    if (g.Height() <= 0 || g.Width() <= 0) return;
    // No back buffer is kept: every paint measures the scroll ranges again
    // and draws every row.
    if (!mBackBuffer || mBackBuffer->Width() != g.Width() || mBackBuffer->Height() != g.Height()) {
        CalculateMaxHorizontalSB();
        CalculateMaxVerticalSB();
        InvalidateAllLines();
        mRedrawEverything.store(true);
    }

    const int64_t gutterWidth = LineNumOffset();
    if (mDisplayLineNumbers) paintGutterBackground(g, gutterWidth);

    const std::shared_ptr<LineManager> table = lines();
    auto selection = std::make_shared<CharSelection>(-1, -1, -1, -1, mTextselectioncolor);
    if (SelLength() > 0) {
        selection->setOffset(SelStart());
        selection->setLength(SelLength());
        selection->StartLine = table->getLineNumberForOffset(SelStart(), 0);
        selection->EndLine = table->getLineNumberForOffset(SelStart() + SelLength(), 0);
    }

    g.setTextSize(double(mTextSize));
    g.setTextFont(mTextFont);
    const double textX = double(mLeftMarginOffset + gutterWidth - mScrollPositionX);
    const double gth = double(g.TextHeight());
    const double ascent = double(g.TextAscent());
    const double th = TextHeight();
    const int64_t rowHeight = trunc64(th);
    double rowBottom = gth;

    const bool folding = EnableLineFoldings();
    const int64_t first = folding ? table->getNumberOfLinesNeededToView(mscrollPosition) : mscrollPosition;
    const int64_t last =
        folding ? table->Count() - 1 : std::min(table->Count() - 1, mscrollPosition + MaxVisibleLines());
    const GapBuffer& storage = *TextStorage();
    const bool all = fullRefresh();
    int64_t visitedUpTo = first - 1;

    for (int64_t i = first; i <= last; ++i) {
        visitedUpTo = i;
        const std::shared_ptr<TextLine> line = table->getLine(i);
        if (!line) continue;
        if (!line->visible) {
            // Hidden lines take no row: jump over their run.
            const int64_t next = table->nextVisibleLine(i);
            i = next > i ? next - 1 : last;
            visitedUpTo = i;
            continue;
        }
        const int64_t rowTop = trunc64(rowBottom - gth);
        const double baseline = rowBottom - (gth - ascent);
        const bool repaint = all || lineIsInvalid(i) || selection->IsLineIndexInRange(i) ||
                             (previouslyDrawnSelection && previouslyDrawnSelection->IsLineIndexInRange(i));
        if (repaint) {
            Color lineColor = mBackColor;
            if (!(UseBackgroundColorForLine && UseBackgroundColorForLine(i, lineColor))) lineColor = mBackColor;
            g.setForeColor(lineColor);
            g.FillRect(double(gutterWidth), double(rowTop), double(g.Width() - gutterWidth), double(rowHeight));

            paintRowRanges(g, i, line, selection, gutterWidth, rowTop);

            const int64_t eventW = g.Width() - gutterWidth - 1;
            if (PaintBelowLine) PaintBelowLine(i, g, gutterWidth, rowTop, eventW, rowHeight);
            line->Paint(storage, g, textX, baseline, mTextColor, mDisplayInvisibleCharacters, SelStart(), SelLength(),
                        true, IndentVisually());
            if (PaintAboveLine) PaintAboveLine(i, g, gutterWidth, rowTop, eventW, rowHeight);

            if (line->folded) {
                const int64_t end = foldedBlockEnd(i);
                if (const std::shared_ptr<TextLine> endLine = table->getLine(end)) {
                    const std::shared_ptr<Picture> trail = EditFieldGlobals::BlockFoldedTrailImage();
                    const double trailWidth = trail ? double(trail->Width()) : 0.0;
                    endLine->Italic = true;
                    endLine->Paint(storage, g, textX + double(line->TotalWidth()) + trailWidth + 6, baseline,
                                   mTextColor, false, SelStart(), SelLength(), false, IndentVisually());
                    endLine->Italic = false;
                }
            }

            if (SelLength() == 0 && i == CaretLine() && !trailingSuggestion.empty()) {
                double x = AutocompleteSuggestionInsertionX, y = 0;
                // Unset by the owner: the suggestion continues at the caret.
                if (x == 0) XYAtCharPos(CaretPos(), CaretLine(), x, y);
                g.setForeColor(Color(0xAAAAAA));
                g.DrawString(utf8ToUtf32(trailingSuggestion).value_or(std::u32string()), double(trunc64(x)), double(trunc64(baseline)));
            }

            if (mDisplayLineNumbers) paintGutterCell(g, i, line, gutterWidth, rowBottom);
        }
        rowBottom += th;
        if (rowBottom - gth > double(g.Height())) break;
    }

    {
        const std::shared_ptr<DataRange> range = VisibleLineRange();
        range->setOffset(first);
        range->setLength(visitedUpTo - first + 1);
    }

    const double bottom = rowBottom - gth;
    if (double(g.Height()) > bottom) {
        g.setForeColor(mBackColor);
        g.FillRect(double(gutterWidth), double(trunc64(bottom)), double(g.Width() - gutterWidth),
                   double(trunc64(double(g.Height()) - bottom)));
    }

    clearInvalidLines();
    previouslyDrawnSelection = selection;
    if (MatchingBlockHighlight) {
        InvalidateLine(MatchingBlockHighlight->StartLine);
        MatchingBlockHighlight = nullptr;
    }

    if (mDrawFrame) {
        g.setForeColor(mFrameColor);
        g.DrawRect(0, 0, g.Width(), g.Height());
    }
    if (blockBeginPosX >= 0) {
        PaintHighlightedBlock(g);
        blockBeginPosX = -1.0;
        blockBeginPosY = -1.0;
    }
    paintRightMargin(g);
    PaintCaret(DragSource ? DragTextPos : CaretPos(), g, gutterWidth);
    if (PaintOver) PaintOver(g, gutterWidth);
    if (MouseOverBlock) paintBlockHover(g, gutterWidth);

    mRedrawEverything.store(false);
    mRedrawCaret.store(false);
}

int64_t CodeEditField::foldedBlockEnd(int64_t lineIndex) {
    const std::shared_ptr<LineManager> table = lines();
    const std::shared_ptr<TextLine> start = table->getLine(lineIndex);
    if (!start) return -1;
    // The hidden run after a folded visible line ends with the block's end
    // line, unless a fold starting on that end line continues the run.
    const std::shared_ptr<TextLine> after = table->getLine(lineIndex + 1);
    if (after && !after->visible) {
        const int64_t next = table->nextVisibleLine(lineIndex + 1);
        const int64_t end = next > lineIndex + 1 ? next - 1 : table->Count() - 1;
        const std::shared_ptr<TextLine> endLine = table->getLine(end);
        if (endLine && endLine->isBlockEnd(start->BlockStartRule()) && !endLine->folded) return end;
    }
    return table->nextBlockEndLine(lineIndex, false);
}

void CodeEditField::paintRowRanges(Graphics& g, int64_t lineIndex, const std::shared_ptr<TextLine>& line,
                                   const std::shared_ptr<CharSelection>& selection, int64_t gutterWidth,
                                   int64_t rowTop) {
    std::vector<std::shared_ptr<CharSelection>> ranges;
    if (mHighlightedranges) ranges = mHighlightedranges->SelectionsForLine(lineIndex);
    line->AppendHighlightedWords(ranges, lineIndex);
    ranges.push_back(selection);
    if (MatchingBlockHighlight) ranges.push_back(MatchingBlockHighlight);
    const double th = double(trunc64(TextHeight()));
    const double top = double(rowTop);
    const int64_t width = g.Width();
    for (const std::shared_ptr<CharSelection>& r : ranges) {
        if (!r->IsLineIndexInRange(lineIndex)) continue;
        g.setForeColor(hasFocus || !r->LosesFocus ? r->SelectionColor : DarkerColor(mBackColor, 30));
        double x = 0, y = 0;
        if (r->StartLine < lineIndex && lineIndex < r->EndLine) {
            g.FillRect(double(gutterWidth), top, double(width - line->VisualIndent(IndentVisually())), th);
        } else if (lineIndex == r->StartLine && r->EndLine != r->StartLine) {
            XYAtCharPos(r->Offset(), lineIndex, x, y);
            const int64_t xi = trunc64(x);
            if (r->Rounded)
                g.FillRoundRect(double(xi), top, double(width - xi + 10), th, 8, 8);
            else
                g.FillRect(double(xi), top, double(width - xi), th);
        } else if (lineIndex == r->EndLine && r->EndLine != r->StartLine) {
            XYAtCharPos(r->EndOffset(), lineIndex, x, y);
            const int64_t xi = trunc64(x);
            if (r->Rounded)
                g.FillRoundRect(double(gutterWidth - 10), top, double(xi - gutterWidth + 10), th, 8, 8);
            else
                g.FillRect(double(gutterWidth), top, double(xi - gutterWidth), th);
        } else {
            double x2 = 0;
            XYAtCharPos(r->Offset(), lineIndex, x, y);
            XYAtCharPos(r->EndOffset(), lineIndex, x2, y);
            const int64_t x1i = trunc64(x), x2i = trunc64(x2);
            if (r->Rounded)
                g.FillRoundRect(double(x1i), top, double(x2i - x1i), th, 8, 8);
            else
                g.FillRect(double(x1i), top, double(x2i - x1i), th);
        }
    }
}

void CodeEditField::paintGutterBackground(Graphics& g, int64_t gutterWidth) {
    if (!fullRefresh() && lastDrawnTopLine == mscrollPosition) return;
    const int64_t fold = FoldingOffset();
    const double h = double(g.Height());
    g.setForeColor(LighterColor(mGutterBackgroundColor, 10));
    g.FillRect(double(gutterWidth - fold), 0, double(fold), h);
    g.setForeColor(mGutterBackgroundColor);
    g.FillRect(0, 0, double(gutterWidth - fold), h);
    g.setForeColor(mGutterSeparationLineColor);
    g.DrawLine(double(gutterWidth - 1), 0, double(gutterWidth - 1), h);
    lastDrawnTopLine = mscrollPosition;
}

void CodeEditField::paintGutterCell(Graphics& g, int64_t lineIndex, const std::shared_ptr<TextLine>& line,
                                    int64_t gutterWidth, double rowBottom) {
    const int64_t fold = FoldingOffset();
    const bool folding = EnableLineFoldings();
    const double th = TextHeight();
    const double rowHeight = double(trunc64(th));
    const double gth = double(g.TextHeight());
    const double rowTop = double(trunc64(rowBottom - gth));

    if (folding) {
        g.setForeColor(LighterColor(mGutterBackgroundColor, 10));
        g.FillRect(double(gutterWidth - fold - 1), rowTop, double(fold), rowHeight);
    }
    const bool caretRow = lineIndex == CaretLine();
    g.setForeColor(caretRow ? DarkerColor(mGutterBackgroundColor, 20) : mGutterBackgroundColor);
    g.FillRect(0, rowTop, double(gutterWidth - 1 - fold), rowHeight);
    if (caretRow) g.setBold(true);

    if (mDisplaydirtylines && line->isDirty) {
        g.setForeColor(mDirtylinescolor);
        g.FillRect(double(gutterWidth - 4), rowTop, 3, rowHeight);
    }

    if (mBookmarktable && mBookmarktable->count(lineIndex)) {
        std::shared_ptr<Picture> picture = UseBookmarkIconForLine ? UseBookmarkIconForLine(lineIndex) : nullptr;
        if (!picture) picture = BookmarkImage();
        if (picture)
            g.DrawPicture(*picture, 0, double(trunc64((gth - double(picture->Height())) / 2 + (rowBottom - gth))));
    } else if (const std::shared_ptr<Picture> icon = line->icon()) {
        g.DrawPicture(*icon, double(gutterWidth - icon->Width() - 2 - fold),
                      double(trunc64((gth - double(icon->Height())) / 2 + (rowBottom - gth))));
    } else {
        g.setForeColor(mLineNumbersColor);
        g.setTextFont(mLinenumberstextfont);
        g.setTextSize(double(mLinenumberstextsize));
        const std::u32string text = digits(lineIndex + 1);
        const double x = double(trunc64(double(gutterWidth - 2) - g.StringWidth(text) - double(fold)));
        const double baseline = double(trunc64(rowBottom - (th - double(g.TextAscent())) / 2));
        g.DrawString(text, x, baseline);
        g.setTextSize(double(mTextSize));
        g.setTextFont(mTextFont);
    }

    if (folding) {
        std::shared_ptr<Picture> marker;
        if (line->isBlockStart(nullptr))
            marker = line->folded ? BlockFoldedImage() : BlockStartImage();
        else if (line->isBlockEnd(nullptr))
            marker = BlockEndImage();
        if (marker)
            g.DrawPicture(*marker, double(gutterWidth - marker->Width() - 2),
                          double(trunc64((th - double(marker->Height())) / 2 + (rowBottom - th) + 1)));
    }
    g.setBold(false);
}

void CodeEditField::PaintHighlightedBlock(Graphics& g) {
    if (!HighlightMatchingBrackets) return;
    g.setPenWidth(2);
    g.setForeColor(Color(0x4444FF));
    const double w = g.StringWidth(U"(");
    const double h = double(g.TextHeight());
    g.DrawOval(double(trunc64(blockBeginPosX - 2 - w / 2)), double(trunc64(blockBeginPosY - h - 1)), h + 4, h + 4);
    g.setPenWidth(1);
}

void CodeEditField::paintRightMargin(Graphics& g) {
    if (!mDisplayrightmarginmarker) return;
    const int64_t margin = RightMarginAtPixel();
    if (margin <= 0) return;
    const std::shared_ptr<Picture> line = RightMarginLineImage();
    if (!line) return;
    const int64_t x = margin - mScrollPositionX + mLeftMarginOffset + LineNumOffset();
    g.DrawPicture(*line, double(x), 0, 1, double(g.Height()), 0, 0, 1, 1);
}

void CodeEditField::paintBlockHover(Graphics& g, int64_t gutterWidth) {
    // Black over the text area at the coverage of a mask grey of &hAAAAAA,
    // a clear hole over the block and a ring at the coverage of &h888888.
    const double left = double(gutterWidth);
    const double x = left + double(trunc64(MouseOverBlock->x)), y = double(trunc64(MouseOverBlock->y));
    const double w = double(trunc64(MouseOverBlock->w)), h = double(trunc64(MouseOverBlock->h));
    const double opacity = g.Opacity();
    g.setForeColor(Color(0x000000));
    g.setOpacity((255.0 - 0xAA) / 255.0);
    g.FillRectOutsideRoundRect(left, 0, double(width() - gutterWidth), double(height()), x, y, w, h, 10, 10);
    g.setOpacity((255.0 - 0x88) / 255.0);
    g.setPenWidth(2);
    g.DrawRoundRect(x, y, w, h, 10, 10);
    g.setPenWidth(1);
    g.setOpacity(opacity);
}
