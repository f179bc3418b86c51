// Folding commands and the block outlined while the mouse is over the
// fold-marker column. The commands take the lines lock: the background
// highlighter folds and unfolds through the same line table.

#include "editor/CodeEditField.h"

#include "textmodel/LineManager.h"
#include "textmodel/LinesLock.h"
#include "textmodel/TextLine.h"

// Asks the line table for an earlier block start first. Only when that finds none (a negative
// result) does a block opening on the line itself count, and -1 means neither was found.
int64_t CodeEditField::OpeningBlockLineForLine(int64_t lineIndex) {
    LinesLock lock(this);
    const std::shared_ptr<LineManager> table = lines();
    const int64_t enclosing = table->previousBlockStartLine(lineIndex, true);
    if (enclosing >= 0) return enclosing; // a block opening at line 0 is a block too
    const std::shared_ptr<TextLine> line = table->getLine(lineIndex);
    if (line && line->isBlockStart(nullptr)) return lineIndex;
    return -1;
}

// Collapses the selection to the start of the visible line just before the caret's hidden run, so
// the caret never sits on a folded line.
void CodeEditField::keepCaretOffHiddenLines() {
    LinesLock lock(this);
    const std::shared_ptr<LineManager> table = lines();
    const int64_t caretLine = table->getLineNumberForOffset(CaretPos(), 0);
    const std::shared_ptr<TextLine> line = table->getLine(caretLine);
    if (!line || line->visible) return;
    // The visible line just before a hidden run is the first line of the
    // outermost folded block that hides it.
    const std::shared_ptr<TextLine> start = table->getLine(table->previousVisibleLine(caretLine));
    if (start) changeSelection(start->Offset(), 0, false);
}

void CodeEditField::FoldAllLines() {
    if (!EnableLineFoldings()) return;
    LinesLock lock(this);
    lines()->foldAll();
    // Folding everything can hide the caret's line, so the caret is moved only after the fold.
    keepCaretOffHiddenLines();
}

void CodeEditField::UnfoldAllLines() {
    if (!EnableLineFoldings()) return;
    LinesLock lock(this);
    lines()->unfoldAll();
}

void CodeEditField::FoldBlockAtCaretPos() {
    if (!EnableLineFoldings()) return;
    LinesLock lock(this);
    const int64_t start = OpeningBlockLineForLine(CaretLine());
    // Nothing happens when no block encloses or opens at the caret line.
    if (start >= 0) ToggleLineFold(start);
}

void CodeEditField::ToggleLineFold(int64_t lineIndex) {
    if (!EnableLineFoldings()) return;
    LinesLock lock(this);
    // On a negative toggle result, only this line is repainted and the caret stays put. Otherwise
    // the caret is kept on a visible line and every line repaints.
    if (lines()->toggleLineFolding(lineIndex) < 0) {
        InvalidateLine(lineIndex);
        return;
    }
    keepCaretOffHiddenLines();
    InvalidateAllLines();
}

void CodeEditField::CreateMouseOverBlockHighlight(int64_t lineIndex) {
    LinesLock lock(this);
    const std::shared_ptr<LineManager> table = lines();
    const std::shared_ptr<TextLine> line = table->getLine(lineIndex);
    if (!line) return;
    // A block start line outlines its own block; any other line outlines its enclosing block.
    const int64_t first = line->isBlockStart(nullptr) ? lineIndex : OpeningBlockLineForLine(lineIndex);
    if (first < 0) return;
    const std::shared_ptr<TextLine> firstLine = table->getLine(first);
    if (!firstLine) return;
    double x = 0, yStart = 0, yEnd = 0;
    XYAtCharPos(firstLine->Offset(), first, x, yStart);
    // The outline ends at the next block end after the opening line; with no end, no outline is
    // made.
    const int64_t last = table->nextBlockEndLine(first, false);
    if (last < 0) return;
    const std::shared_ptr<TextLine> lastLine = table->getLine(last);
    if (!lastLine) return;
    XYAtCharPos(lastLine->Offset(), last, x, yEnd);
    const double th = TextHeight();
    // Example: text height 14, yStart 100, yEnd 142 give top 84 and height 60, so the box spans 84
    // to 144.
    const double top = yStart - th - 2;
    const double height = (yEnd - yStart) + th + 4;
    // Only top and height are compared: an unchanged box is neither rebuilt nor redrawn.
    if (MouseOverBlock && MouseOverBlock->y == top && MouseOverBlock->h == height) return;
    auto hover = std::make_shared<BlockHover>();
    hover->startLine = first;
    hover->x = double(LeftMarginOffset() - 3);
    hover->y = top;
    hover->w = double(width() - LineNumOffset() - LeftMarginOffset());
    hover->h = height;
    MouseOverBlock = std::move(hover);
    redrawChanges();
}
