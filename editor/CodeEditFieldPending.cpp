// Minimal bodies of operations that other parts of the control provide in
// full (mapping and scrolling, marks and highlighted ranges, the background
// highlighter, bracket matching, the completion hooks). Each does the least
// the edit core needs and is replaced, with this file, when its part is
// built.

#include "editor/CodeEditField.h"

#include "editor/CharSelectionManager.h"
#include "platform/Utf.h"
#include "textmodel/LineManager.h"
#include "textmodel/TextLine.h"

// Mapping and scrolling: no scrolling yet.
void CodeEditField::ViewToCharPos(int64_t, int64_t) {}

// Mapping: without measuring, the start of the line.
int64_t CodeEditField::offsetForXPos(const TextLine& line, int64_t) { return line.Offset(); }

// Mapping: without measuring, the left edge of the text area.
void CodeEditField::XYAtCharPos(int64_t, double& x, double& y) {
    x = double(LineNumOffset() + LeftMarginOffset() - ScrollPositionX());
    y = 0;
}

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

// Bracket matching: the six brackets are recognised; the matching itself is
// only recorded.
bool CodeEditField::IsBlockChar(std::u32string_view text) {
    return text.size() == 1 && std::u32string_view(U"()[]{}").find(text[0]) != std::u32string_view::npos;
}

void CodeEditField::HighlightOpeningBlock(std::u32string_view closing, int64_t offset) {
    mBracketMatchRequests.push_back("opening " + utf32ToUtf8(closing) + " " + std::to_string(offset));
}

void CodeEditField::HighlightClosingBlock(std::u32string_view opening, int64_t offset) {
    mBracketMatchRequests.push_back("closing " + utf32ToUtf8(opening) + " " + std::to_string(offset));
}

// Completion hooks: no inline suggestion yet.
void CodeEditField::AutocompleteEOL() {}
