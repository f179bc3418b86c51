#pragma once

#include "textmodel/TextSegment.h"

#include <memory>
#include <vector>

// A placeholder segment: the whole placeholder text is the segment; the range
// of the label shown inside it is kept in textRange (line-relative too).
class TextPlaceholder : public TextSegment {
public:
    static constexpr uint32_t DefaultBubbleColor = 0xE9EFFA;

    // Without a label range (textRange stays null); the system makes
    // placeholders with the label constructor below.
    TextPlaceholder() = default;
    TextPlaceholder(int64_t offset, int64_t length) : TextSegment(offset, length) {}
    TextPlaceholder(int64_t offset, int64_t length, int type, Color textColor, Color backgroundColor, bool bold,
                    bool italic, bool underline)
        : TextSegment(offset, length, type, textColor, backgroundColor, bold, italic, underline) {}
    // A placeholder with its label range; a black background gives the
    // default bubble colour.
    TextPlaceholder(int64_t offset, int64_t length, int64_t textOffset, int64_t textLength, Color textColor,
                    Color backgroundColor, bool bold, bool italic, bool underline);

    // Both ends are outside: a caret at either edge is not inside.
    bool InRange(int64_t position) const override;
    // A placeholder with its own copy of the label range. Raises
    // std::logic_error for a placeholder made without one.
    std::shared_ptr<TextSegment> Clone() const override;

    Color placeholderBackgroundColor;
    std::shared_ptr<DataRange> textRange;
};

using TextPlaceholderList = std::vector<std::shared_ptr<TextPlaceholder>>;
