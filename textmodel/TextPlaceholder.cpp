/*
 * Builds placeholder segments whose label range is held apart from the segment's own range, and
 * copies them together with that range.
 */
#include "textmodel/TextPlaceholder.h"

#include <stdexcept>

TextPlaceholder::TextPlaceholder(int64_t offset, int64_t length, int64_t textOffset, int64_t textLength,
                                 Color textColor, Color backgroundColor, bool bold, bool italic, bool underline)
    : TextSegment(offset, length, WordPlaceholder, textColor, Color(0), bold, italic, underline),
      placeholderBackgroundColor(backgroundColor.rgb() == 0 ? Color(DefaultBubbleColor) : backgroundColor),
      textRange(std::make_shared<DataRange>(textOffset, textLength)) {}

bool TextPlaceholder::InRange(int64_t position) const { return Offset() < position && position < EndOffset(); }

std::shared_ptr<TextSegment> TextPlaceholder::Clone() const {
    if (!textRange) throw std::logic_error("TextPlaceholder.Clone: placeholder without label range");
    auto c = std::make_shared<TextPlaceholder>(Offset(), Length(), textRange->Offset(), textRange->Length(),
                                               TextColor, BackgroundColor, Bold, Italic, Underline);
    c->lastFont = lastFont;
    c->lastSize = lastSize;
    // The constructor always sets WordPlaceholder, so a changed Type is restored here.
    c->Type = Type;
    c->Width = Width;
    // Without this, the bubble would be taken from BackgroundColor, which the label constructor
    // leaves black, so any custom bubble colour would become the default.
    c->placeholderBackgroundColor = placeholderBackgroundColor;
    return c;
}
