// Minimal bodies of operations that other parts of the control provide in
// full (marks and highlighted ranges, the completion hooks). Each does the
// least the edit core needs and is replaced, with this file, when its part is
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


// Completion hooks: no inline suggestion yet.
void CodeEditField::AutocompleteEOL() {}
