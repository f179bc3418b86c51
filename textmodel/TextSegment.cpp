/*
 * Every constructor here funnels into the full one, which marks a background only when its colour
 * is not black; clones carry the style and cached measurement, and splitting turns one segment
 * into two adjacent ones.
 */
#include "textmodel/TextSegment.h"

TextSegment::TextSegment() : TextSegment(0, 0, WordText, Color(0), Color(0), false, false, false) {}

TextSegment::TextSegment(int64_t offset, int64_t length)
    : TextSegment(offset, length, WordText, Color(0), Color(0), false, false, false) {}

TextSegment::TextSegment(int64_t offset, int64_t length, int type, Color textColor, Color backgroundColor,
                         bool bold, bool italic, bool underline)
    : DataRange(offset, length), BackgroundColor(backgroundColor), TextColor(textColor), Type(type), Bold(bold),
      HasBackgroundColor(backgroundColor.rgb() != 0), Italic(italic), Underline(underline) {}

std::shared_ptr<TextSegment> TextSegment::Clone() const {
    auto c = std::make_shared<TextSegment>();
    c->BackgroundColor = BackgroundColor;
    c->Bold = Bold;
    c->HasBackgroundColor = HasBackgroundColor;
    c->Italic = Italic;
    c->lastFont = lastFont;
    c->lastSize = lastSize;
    c->TextColor = TextColor;
    c->Type = Type;
    c->Underline = Underline;
    c->Width = Width;
    c->setOffset(Offset());
    c->setLength(Length());
    return c;
}

std::shared_ptr<TextSegment> TextSegment::SplitAtLength(int64_t length) {
    // Clone is virtual, so splitting a placeholder yields a placeholder for the rest.
    std::shared_ptr<TextSegment> rest = Clone();
    // With offset 10, length 8 and a split at 3, the rest starts at 13 with length 5, and this
    // segment keeps length 3.
    rest->setOffset(Offset() + length);
    rest->setLength(Length() - length);
    rest->Width = -1;
    setLength(length);
    Width = -1;
    return rest;
}
