// Minimal bodies of operations that other parts of the control provide in
// full (mapping and scrolling, marks and highlighted ranges, the background
// highlighter, the completion hooks). Each does the least
// the edit core needs and is replaced, with this file, when its part is
// built.

#include "editor/CodeEditField.h"

#include "editor/CharSelectionManager.h"
#include "platform/Utf.h"
#include "textmodel/LineManager.h"
#include "textmodel/TextLine.h"

void CodeEditField::ClearDirtyLines() {
    lines()->clearDirtyLines();
    InvalidateAllLines();
    Redraw(false);
}

void CodeEditField::ClearHighlightedCharacterRanges() {
    if (!mHighlightedranges || mHighlightedranges->SelectionCount() == 0) return;
    mHighlightedranges->Clear();
    InvalidateAllLines();
}

// The background highlighter: the request is only counted.
void CodeEditField::Highlight() { ++mHighlightRequests; }

// Completion hooks: no inline suggestion yet.
void CodeEditField::AutocompleteEOL() {}
