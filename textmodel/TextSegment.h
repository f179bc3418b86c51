#pragma once

#include "platform/Color.h"
#include "textmodel/DataRange.h"
#include "textmodel/InternedText.h"

#include <memory>
#include <string>
#include <vector>

// One styled piece of one line; offsets are relative to the line.
class TextSegment : public DataRange {
public:
    // Segment type codes.
    static constexpr int WordText = 0;
    static constexpr int WordSpace = 1;
    static constexpr int WordTab = 2;
    static constexpr int WordLineEnd = 3;
    static constexpr int WordPlaceholder = 4;

    // An empty black text segment at 0, without background or styles.
    TextSegment();
    TextSegment(int64_t offset, int64_t length);
    TextSegment(int64_t offset, int64_t length, int type, Color textColor, Color backgroundColor, bool bold,
                bool italic, bool underline);

    // A copy with the same style and width cache (not the ID).
    virtual std::shared_ptr<TextSegment> Clone() const;
    // Keeps the first `length` characters and returns a clone holding the rest;
    // both pieces are unmeasured afterwards.
    std::shared_ptr<TextSegment> SplitAtLength(int64_t length);

    // (Declared in an order that packs them: a text line is a segment too,
    // and a document can hold a million lines.)
    Color BackgroundColor;
    Color TextColor;
    int Type = WordText;
    bool Bold = false;
    bool HasBackgroundColor = false;
    bool Italic = false;
    bool Underline = false;
    double Width = -1; // painted width when last measured; -1 when not measured
    InternedText ID;   // a free tag; kept once per distinct text

protected:
    friend class TextLine; // its painters keep the caches of its segments
    InternedText lastFont; // font and size Width was measured with
    int32_t lastSize = 0; // (narrow: a text line is a segment too)
};

using TextSegmentList = std::vector<std::shared_ptr<TextSegment>>;
