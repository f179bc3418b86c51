#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class LineManager;
class TextLineAttributes;

// The attribute objects (gutter icons) of the lines that a text range
// touches, in line order, as an undo action keeps them. Only the lines that
// have an attribute object are held, so recording a range of a million lines
// makes no object per line; a line without one counts as having an empty one.
class LineAttributesRecord {
public:
    LineAttributesRecord() = default;

    // Reads the lines that the range touches: the line holding `offset` and
    // every later line starting at or before offset + length.
    static LineAttributesRecord read(const LineManager& lines, int64_t offset, int64_t length);

    // Gives the lines that the range now touches the recorded objects, line by
    // line, as far as both lists reach: later lines keep theirs, surplus
    // records are ignored. A recorded "none" takes an object away.
    void restore(LineManager& lines, int64_t offset, int64_t length) const;

    // The number of lines read, and the object recorded for each (null: none).
    int64_t lineCount() const { return mLineCount; }
    std::shared_ptr<TextLineAttributes> at(int64_t index) const;

private:
    static std::pair<int64_t, int64_t> lineSpan(const LineManager& lines, int64_t offset, int64_t length);

    int64_t mLineCount = 0;
    // (index within the range, object), by index.
    std::vector<std::pair<int64_t, std::shared_ptr<TextLineAttributes>>> mHeld;
};
