#pragma once

#include "textmodel/InternedText.h"

#include <cstdint>
#include <string>
#include <vector>

// How far across a long line its pieces lie, as far as it was measured: a
// line too long to be measured whole at every use (TextLine::kLongLine) is
// measured in pieces (each run, and a text run of more than kPiece
// characters in pieces of kPiece), from its start and only as far as a
// caller needs, and marks are kept every kMarkSpacing characters or so. A
// width or a position then costs the pieces from the mark before it. Valid
// for one set of runs and one font, size, line style and invisibles
// setting; the line drops it when its runs or its tab width change.
struct LongLineWidths {
    static constexpr int64_t kPiece = 1024;
    static constexpr int64_t kMarkSpacing = 4096;

    // The start of a piece: its offset in the line, the run it belongs to
    // (index and start), the placeholders before it, and the width of the
    // line before it.
    struct Mark {
        int64_t offset = 0;
        int64_t runStart = 0;
        uint32_t run = 0;
        uint32_t placeholders = 0;
        double x = 0;
    };

    InternedText font;
    double size = 0;
    uint8_t lineStyle = 0; // the line's own bold 1, italic 2, underline 4
    bool showInvisibles = false;
    std::vector<Mark> marks{Mark{}}; // in line order, the first at the line's start
    Mark end;                        // where measuring stopped
    bool complete = false;           // end is the end of the line, end.x its width
    // Measured from the text of a line not split yet, for the runs of its
    // plain split: the split keeps them.
    bool forPlainSplit = false;
};

// How an editor measures its lines: its text font and size and whether it
// shows invisible characters.
struct LineLook {
    std::string font;
    double size = 0;
    bool showInvisibles = false;
};
