#pragma once

#include "platform/Color.h"
#include "textmodel/DataRange.h"

#include <cstdint>

// A coloured range of document characters that the editor draws behind the
// text: Offset and Length are document offsets, StartLine and EndLine the
// lines it covers.
class CharSelection : public DataRange {
public:
    CharSelection(int64_t offset, int64_t length, int64_t startLine, int64_t endLine, Color color)
        : DataRange(offset, length), StartLine(startLine), EndLine(endLine), SelectionColor(color) {}

    // StartLine <= index <= EndLine.
    bool IsLineIndexInRange(int64_t index) const { return StartLine <= index && index <= EndLine; }

    int64_t StartLine = 0;
    int64_t EndLine = 0;
    Color SelectionColor;
    bool LosesFocus = true;
    bool Rounded = false;
};
