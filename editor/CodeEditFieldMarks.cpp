// Gutter marks (bookmarks, line icons, dirty lines) and highlighted character
// ranges.

#include "editor/CodeEditField.h"

#include "editor/CharSelectionManager.h"
#include "platform/Picture.h"
#include "textmodel/CharSelection.h"
#include "textmodel/LineManager.h"
#include "textmodel/LinesLock.h"
#include "textmodel/TextLine.h"

// The line is repainted even when it already held a bookmark, since the insert's result is not
// checked.
void CodeEditField::AddBookmark(int64_t lineIndex) {
    BookmarkTable()->insert(lineIndex);
    InvalidateLine(lineIndex);
    Redraw(false);
}

void CodeEditField::ClearBookmark(int64_t lineIndex) {
    // erase returns how many entries it removed, so zero means the line had no bookmark and
    // nothing needs repainting.
    if (BookmarkTable()->erase(lineIndex) == 0) return;
    InvalidateLine(lineIndex);
    Redraw(false);
}

// Every line is invalidated because the cleared bookmarks could have been on any line.
void CodeEditField::ClearBookmarks() {
    BookmarkTable()->clear();
    InvalidateAllLines();
    Redraw(false);
}

bool CodeEditField::LineHasBookmark(int64_t lineIndex) { return BookmarkTable()->count(lineIndex) != 0; }

std::vector<int64_t> CodeEditField::BookmarkList() {
    const auto table = BookmarkTable();
    return std::vector<int64_t>(table->begin(), table->end()); // a set keeps them ascending
}

std::shared_ptr<Picture> CodeEditField::LineIcon(int64_t lineIndex) {
    LinesLock lock(this);
    std::shared_ptr<TextLine> line = lines()->getLine(lineIndex);
    return line ? line->icon() : nullptr;
}

void CodeEditField::setLineIcon(int64_t lineIndex, std::shared_ptr<Picture> picture) {
    LinesLock lock(this);
    std::shared_ptr<TextLine> line = lines()->getLine(lineIndex);
    if (!line) return;
    // Only a non-null picture sets mLineIconsSet; setting one line's icon to null leaves the flag
    // on, and only ClearLineIcons turns it off.
    if (picture) mLineIconsSet = true;
    line->setIcon(std::move(picture));
    InvalidateLine(lineIndex);
    Redraw(false);
}

void CodeEditField::ClearLineIcons() {
    LinesLock lock(this);
    const std::shared_ptr<LineManager> table = lines();
    // A line never made has no icon.
    for (int64_t i = 0; i < table->Count(); ++i)
        if (TextLine* line = table->lineIfMade(i); line && line->existingAttributes()) line->setIcon(nullptr);
    mLineIconsSet = false;
    // Unlike setLineIcon, this invalidates the lines but calls no Redraw.
    InvalidateAllLines();
}

void CodeEditField::ClearDirtyLines() {
    lines()->clearDirtyLines();
    InvalidateAllLines();
    Redraw(false);
}

void CodeEditField::HighlightCharacterRange(int64_t offset, int64_t length, Color color, bool rounded) {
    const int64_t textLength = TextLength();
    // Every held range keeps a positive length inside the text.
    if (offset < 0 || length <= 0 || offset >= textLength) return;
    // The length is clamped to the end of the text, so offset 10 with length 50 in a 40-character
    // text gives length 30.
    if (length >= textLength - offset) length = textLength - offset;
    const std::shared_ptr<LineManager> table = lines();
    // The end line is looked up at offset + length, the first position after the range.
    auto range = std::make_shared<CharSelection>(offset, length, table->getLineNumberForOffset(offset, 0),
                                                 table->getLineNumberForOffset(offset + length, 0), color);
    range->Rounded = rounded;
    range->LosesFocus = false;
    // AddSelection can return null, and then nothing is invalidated; otherwise the lines
    // invalidated are those of the range it returns.
    const std::shared_ptr<CharSelection> held = HighlightedRanges()->AddSelection(range);
    if (!held) return;
    for (int64_t i = held->StartLine; i <= held->EndLine; ++i) InvalidateLine(i);
}

void CodeEditField::ClearHighlightedCharacterRanges() {
    // When no ranges are held, no lines are invalidated.
    if (HighlightedRanges()->SelectionCount() == 0) return;
    mHighlightedranges->Clear();
    InvalidateAllLines();
}
