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
