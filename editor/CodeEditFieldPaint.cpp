// Painting: the text rows, the gutter and the overlays.

#include "editor/CodeEditField.h"

#include "platform/Graphics.h"

void CodeEditField::drawContents(Graphics& g) {
    // Only a paint that the blink tick alone asked for flips the caret.
    mPaintIsBlinkTick = mRedrawCaret.load() && !mRedrawEverything.load();
    // A paint the system asked for (uncovered, resized) redraws everything.
    if (!mRedrawEverything.load() && !mRedrawCaret.load()) mRedrawEverything.store(true);
    CalculateMaxVerticalSB();
    CalculateMaxHorizontalSB();
    InvalidateAllLines();

    g.setForeColor(mBackColor);
    g.FillRect(0, 0, g.Width(), g.Height());

    clearInvalidLines();

    PaintCaret(DragSource ? DragTextPos : CaretPos(), g, LineNumOffset());

    mRedrawEverything.store(false);
    mRedrawCaret.store(false);
}
