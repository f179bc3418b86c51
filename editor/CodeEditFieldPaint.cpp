// Painting: the text rows, the gutter and the overlays. The paint draws
// straight into the Graphics it is given, under the lines lock: into a
// picture the whole control, on the screen the rows its region touches.

#include "editor/CodeEditField.h"

#include "editor/CharSelectionManager.h"
#include "highlighting/LineHighlighter.h"
#include "platform/Graphics.h"
#include "platform/Picture.h"
#include "platform/Utf.h"
#include "textmodel/CharSelection.h"
#include "textmodel/DataRange.h"
#include "textmodel/EditFieldGlobals.h"
#include "textmodel/GapBuffer.h"
#include "textmodel/LineManager.h"
#include "textmodel/LinesLock.h"
#include "textmodel/ModifiedLineRangeManager.h"
#include "textmodel/TextLine.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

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
    // A paint of the widget draws the rows its region touches; the pixels
    // outside it stay as the last paints left them. A paint into anything
    // else draws every row.
    const bool onScreen = mPaintingScreen;
    if (onScreen) requestWhatThisPaintMisses();
    const bool retained =
        onScreen && mShown.valid && mShown.width == g.Width() && mShown.height == g.Height();
    CalculateMaxHorizontalSB();
    CalculateMaxVerticalSB();
    if (!retained) {
        InvalidateAllLines();
        mRedrawEverything.store(true);
    }

    const int64_t gutterWidth = LineNumOffset();
    if (mDisplayLineNumbers) paintGutterBackground(g, gutterWidth, onScreen);
    // The cells this paint reaches are drawn again below, or left without
    // a line (the rows below the last line).
    const int64_t cellHeight = trunc64(TextHeight());
    auto cellRect = [&](int64_t row) { return QRect(0, int(row * cellHeight), int(gutterWidth), int(cellHeight)); };
    if (onScreen)
        for (size_t row = 0; row < mShown.cells.size(); ++row)
            if (mPaintRegion.intersects(cellRect(int64_t(row)))) mShown.cells[row] = ScreenShown::GutterCell();

    const std::shared_ptr<LineManager> table = lines();
    auto selection = std::make_shared<CharSelection>(-1, -1, -1, -1, mTextselectioncolor);
    if (SelLength() > 0) {
        selection->setOffset(SelStart());
        selection->setLength(SelLength());
        selection->StartLine = table->getLineNumberForOffset(SelStart(), 0);
        selection->EndLine = table->getLineNumberForOffset(SelStart() + SelLength(), 0);
    }

    const std::string textFont = drawingFont(mTextFont);
    g.setTextSize(double(mTextSize));
    g.setTextFont(textFont);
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
    // While folding: the lines the rows show (with the end lines drawn
    // beside folded ones), and the line of the last row.
    std::vector<int64_t> shown;
    int64_t lastShown = first - 1;
    highlightUnseenLines(first, last);

    for (int64_t i = first; i <= last; ++i) {
        visitedUpTo = i;
        const int64_t rowTop = trunc64(rowBottom - gth);
        bool repaint;
        std::shared_ptr<TextLine> line;
        int64_t foldEnd = -2; // the end line drawn beside a folded line, once found
        if (onScreen && !folding) {
            // The row is drawn when the paint's region touches it.
            repaint = mPaintRegion.intersects(QRect(0, int(rowTop), g.Width(), int(rowHeight)));
            if (repaint && !(line = table->getLine(i))) continue;
        } else {
            line = table->getLine(i);
            if (!line) continue;
            if (!line->visible) {
                // Hidden lines take no row: jump over their run.
                const int64_t next = table->nextVisibleLine(i);
                i = next > i ? next - 1 : last;
                visitedUpTo = i;
                continue;
            }
            if (folding) {
                shown.push_back(i);
                lastShown = i;
                if (line->folded) shown.push_back(foldEnd = foldedBlockEnd(i));
            }
            repaint = onScreen
                          ? mPaintRegion.intersects(QRect(0, int(rowTop), g.Width(), int(rowHeight)))
                          : all || lineIsInvalid(i) || selection->IsLineIndexInRange(i) ||
                                (previouslyDrawnSelection && previouslyDrawnSelection->IsLineIndexInRange(i));
        }
        const double baseline = rowBottom - (gth - ascent);
        if (repaint && onScreen) {
            // The row's drawing skips what lies outside the part the region
            // covers.
            const QRect bounds =
                (mPaintRegion & QRect(0, int(rowTop), g.Width(), int(rowHeight))).boundingRect();
            g.setPaintBounds(bounds.x(), bounds.y(), bounds.width(), bounds.height());
        }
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
                const int64_t end = foldEnd != -2 ? foldEnd : foldedBlockEnd(i);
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

            if (mDisplayLineNumbers && g.Reaches(0, double(rowTop), double(gutterWidth), double(rowHeight))) {
                paintGutterCell(g, i, line, gutterWidth, rowBottom, textFont);
                if (onScreen && !folding) {
                    const QRect cell = cellRect(i - mscrollPosition);
                    recordGutterCell(i - mscrollPosition, gutterCellOf(i, line.get()),
                                     (QRegion(cell) - mPaintRegion).isEmpty() && cell.top() == int(rowTop));
                }
            }
            g.clearPaintBounds();
        }
        rowBottom += th;
        if (rowBottom - gth > double(g.Height())) break;
    }

    {
        // While folding, the range ends at the last row's line: the hidden
        // lines after it are not shown. Those between rows are inside the
        // range, and the runs of shown lines leave them out.
        const int64_t length = (folding ? lastShown : visitedUpTo) - first + 1;
        const std::shared_ptr<DataRange> range = VisibleLineRange();
        range->setOffset(first);
        range->setLength(length);
        std::vector<DataRange> runs;
        std::sort(shown.begin(), shown.end());
        for (const int64_t line : shown) {
            if (line < 0) continue;
            if (!runs.empty() && line < runs.back().EndOffset()) continue;
            if (!runs.empty() && line == runs.back().EndOffset())
                runs.back().setLength(runs.back().Length() + 1);
            else
                runs.emplace_back(line, 1);
        }
        std::lock_guard<std::mutex> guard(mLinesMutex);
        mShownLines.first = first;
        mShownLines.length = length;
        mShownLines.runs = std::move(runs);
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
    QRect circle;
    if (blockBeginPosX >= 0) {
        // Antialiased edges may reach one pixel out.
        if (HighlightMatchingBrackets) circle = bracketCircleRect().adjusted(-1, -1, 1, 1);
        PaintHighlightedBlock(g);
        // Shown, also when switched off: the next repaint request of the
        // main thread drops it.
        mCircleShown = true;
    }
    paintRightMargin(g);
    PaintCaret(DragSource ? DragTextPos : CaretPos(), g, gutterWidth);
    if (PaintOver) PaintOver(g, gutterWidth);
    if (MouseOverBlock) paintBlockHover(g, gutterWidth);
    if (onScreen) recordShownScreen(circle);

    mRedrawEverything.store(false);
    mRedrawCaret.store(false);
}

void CodeEditField::highlightUnseenLines(int64_t first, int64_t last) {
    // The thread takes the visible lines first, but the paint that follows
    // a load may come before it: lines that were never highlighted and are
    // still waiting are highlighted here (by the load, for the lines its
    // first paint shows, and by a paint), top down, each from the context
    // the line above left. The thread carries any later change of that
    // context into them.
    if (!mSyntaxDefinition || !mHighlighter || EnableLineFoldings()) return;
    const std::shared_ptr<LineManager> table = lines();
    const std::shared_ptr<ModifiedLineRangeManager> pending = modifiedLines();
    if (pending->RangeCount() == 0) return;
    auto contextAbove = [&](int64_t i) -> const HighlightContext* {
        const TextLine* above = i > 0 ? table->lineIfMade(i - 1) : nullptr;
        return above ? above->Context().get() : nullptr;
    };
    last = std::min(last, table->Count() - 1);
    for (int64_t i = std::max<int64_t>(first, 0); i <= last; ++i) {
        // A line is seen once it was highlighted from some context; a line
        // never made was never highlighted.
        const TextLine* made = table->lineIfMade(i);
        if (made &&
            (made->HighlightedWithIncoming(nullptr) || made->HighlightedWithIncoming(contextAbove(i))))
            continue;
        if (!pending->RemoveLine(i)) continue;
        mHighlighter->HighlightLine(i);
    }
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
        g.setForeColor(hasFocus || !r->LosesFocus ? r->SelectionColor : unfocusedSelectionColor());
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

void CodeEditField::paintGutterBackground(Graphics& g, int64_t gutterWidth, bool onScreen) {
    // A paint of the screen redraws whatever its region covers, the
    // background below the last line and the separator included.
    if (!onScreen && !fullRefresh() && lastDrawnTopLine == mscrollPosition) return;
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
                                    int64_t gutterWidth, double rowBottom, const std::string& textFont) {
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
    // The number's own style, whatever the row's text left set: bold on the
    // caret's row only.
    g.setBold(caretRow);
    g.setItalic(false);
    g.setUnderline(false);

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
        g.setTextFont(drawingFont(mLinenumberstextfont));
        g.setTextSize(double(mLinenumberstextsize));
        const std::u32string text = digits(lineIndex + 1);
        const double x = double(trunc64(double(gutterWidth - 2) - g.StringWidth(text) - double(fold)));
        const double baseline = double(trunc64(rowBottom - (th - double(g.TextAscent())) / 2));
        g.DrawString(text, x, baseline);
        g.setTextSize(double(mTextSize));
        g.setTextFont(textFont);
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

QRect CodeEditField::bracketCircleRect() {
    // A circle of the text height + 4 around the bracket's cell: centred on
    // the cell's middle and on the middle of its row.
    Graphics& m = tmpPicture().graphics();
    const double d = double(m.TextHeight()) + 4;
    const double w = blockBeginCellWidth >= 0 ? blockBeginCellWidth : m.StringWidth(U"(");
    const double cx = blockBeginPosX + w / 2;
    const double cy = blockBeginPosY - TextHeight() / 2;
    return QRect(int(trunc64(cx - d / 2)), int(trunc64(cy - d / 2)), int(d), int(d));
}

void CodeEditField::circleBracketAt(int64_t offset) {
    mCircleShown = false;
    XYAtCharPos(offset, blockBeginPosX, blockBeginPosY);
    double right = 0, y = 0;
    XYAtCharPos(offset + 1, lines()->getLineNumberForOffset(offset, 0), right, y);
    blockBeginCellWidth = right > blockBeginPosX ? right - blockBeginPosX : -1;
}

void CodeEditField::PaintHighlightedBlock(Graphics& g) {
    if (!HighlightMatchingBrackets) return;
    const QRect r = bracketCircleRect();
    g.setPenWidth(2);
    g.setForeColor(Color(0x4444FF));
    g.DrawOval(r.x(), r.y(), r.width(), r.height());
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
