#pragma once

#include "platform/Color.h"

#include <cstdint>
#include <memory>

class DataRange;
class GapBuffer;
class Graphics;
class LineManager;

// Renders a range of an editor's lines onto any drawing surface, block by
// block (a printer page, a picture), with optional line numbers and wrapping.
// It holds the editor's live document: lines printed after an edit show the
// edited text. Made by CodeEditField::CodeEditFieldPrinter. Main thread.
class CodeEditFieldPrinter {
public:
    CodeEditFieldPrinter(Graphics* g, std::shared_ptr<GapBuffer> storage, std::shared_ptr<LineManager> lines,
                         Color defaultColor, bool displayInvisible, bool indentVisually);
    virtual ~CodeEditFieldPrinter() = default;

    // Prints the lines range->Offset() through range->Offset() +
    // range->Length(), both included (a range of length 0 prints one line;
    // null: the whole document), into the block x, y, width, height. Indexes
    // without a line are passed over. Each line is drawn under the lines
    // lock. Returns the index of the last line started in this block: the
    // line after which the block was full, or the range's last index when
    // it all fit; the next block starts at the result + 1. -1 without a
    // graphics, or for the whole of a document without lines. The first line
    // is always drawn; a wrapped line's rows may run below the block.
    virtual int64_t DrawBlock(int64_t x, int64_t y, int64_t width, int64_t height, const DataRange* range, bool wrap,
                              bool lineNumbers);

protected:
    Color defaultColor;
    bool displayInvisible = false;
    Graphics* g = nullptr;
    bool indentVisually = false;
    std::shared_ptr<LineManager> lines;
    std::shared_ptr<GapBuffer> TextStorage;
};
