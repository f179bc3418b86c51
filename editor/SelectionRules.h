#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class LineManager;
class TextLine;
class TextPlaceholder;

// The rules that turn a requested selection into one the editor can hold:
// normalised and kept inside the text, off hidden lines, never with a bound
// between the CR and the LF of a break, and with a placeholder as one unit.

struct SelectionState {
    int64_t start = 0;
    int64_t length = 0;
};

struct NormalisedSelection {
    int64_t start = 0;
    int64_t length = 0;
    int64_t lineIndex = 0;                     // the line holding start
    std::shared_ptr<TextLine> line;            // that line (null: none)
    std::shared_ptr<TextPlaceholder> selected; // a placeholder now selected whole
};

struct SelectionContext {
    const LineManager& lines;
    int64_t textLength;
    SelectionState current;  // the selection before the change
    int64_t caretLine;       // the line of the caret before the change
    bool folding;            // hidden lines exist only while folding is on
    // The offset on a line at the column that vertical moves keep.
    std::function<int64_t(const std::shared_ptr<TextLine>&)> offsetAtDesiredColumn;
};

// After it: 0 <= start <= textLength, length >= 0, start + length <=
// textLength.
NormalisedSelection normaliseSelection(const SelectionContext& context, SelectionState requested);
