/*
 * Prints an editor's lines onto a Graphics surface, one block at a time.
 * CodeEditField::CodeEditFieldPrinter sets the surface's font and style from the editor's
 * settings. It then builds a printer that shares the editor's text storage and line manager.
 * DrawBlock walks the line indexes, and each TextLine paints itself under the lines lock.
 * DrawBlock then draws the line number and a gutter rule, and moves the baseline down by the rows
 * the line used. It stops once the baseline passes the block's bottom or the surface's height.
 */
#include "editor/CodeEditFieldPrinter.h"

#include "editor/CodeEditField.h"
#include "platform/Graphics.h"
#include "textmodel/DataRange.h"
#include "textmodel/GapBuffer.h"
#include "textmodel/LineManager.h"
#include "textmodel/LinesLock.h"
#include "textmodel/TextLine.h"

#include <cmath>
#include <mutex>
#include <string>
#include <thread>

namespace {

// Widens each byte into one char32_t, which only suits ASCII text such as the digits and dot drawn
// here.
std::u32string cells(const std::string& ascii) { return std::u32string(ascii.begin(), ascii.end()); }

} // namespace

CodeEditFieldPrinter::CodeEditFieldPrinter(Graphics* g, std::shared_ptr<GapBuffer> storage,
                                           std::shared_ptr<LineManager> lines, Color defaultColor,
                                           bool displayInvisible, bool indentVisually)
    : defaultColor(defaultColor), displayInvisible(displayInvisible), g(g), indentVisually(indentVisually),
      lines(std::move(lines)), TextStorage(std::move(storage)) {}

int64_t CodeEditFieldPrinter::DrawBlock(int64_t x, int64_t y, int64_t width, int64_t height, const DataRange* range,
                                        bool wrap, bool lineNumbers) {
    if (!g) return -1;
    int64_t first = 0, last = 0;
    if (range) {
        first = range->Offset();
        last = range->Offset() + range->Length();
    } else {
        first = 0;
        last = lines->Count() - 1;
        if (last < 0) return -1;
    }
    // The first baseline sits one ascent below y, so the first line's top lands on y.
    double baseline = double(y + g->TextAscent());
    // Wide enough for the last number printed (last + 1), so "10" fits
    // after "9".
    const int64_t numberWidth = lineNumbers ? int64_t(g->StringWidth(cells(std::to_string(last + 1) + ".")) + 4) : 0;
    const int64_t textLeft = x + numberWidth;
    for (int64_t i = first; i <= last; ++i) {
        int64_t rows = 0;
        {
            // The highlighter rewrites segments under the same lock.
            const std::shared_ptr<std::recursive_mutex> entered = lines->enterLinesLock();
            // With adopt_lock the guard does not lock; it only unlocks, so enterLinesLock must
            // return the mutex already held, and the guard releases it at scope end, on continue
            // too.
            std::lock_guard<std::recursive_mutex> lock(*entered, std::adopt_lock);
            const std::shared_ptr<TextLine> line = lines->getLine(i);
            // A missing line draws no number and does not move the baseline, so it takes no space.
            if (!line) continue;
            rows = line->PrinterPaint(*TextStorage, *g, double(textLeft), baseline, width - numberWidth, defaultColor,
                                      displayInvisible, wrap, indentVisually);
        }
        if (lineNumbers) {
            const std::u32string number = cells(std::to_string(i + 1));
            g->setForeColor(Color(0x888888));
            // Right-aligns the number, e.g. textLeft 40 and a width of 18 for "12." gives x 20,
            // leaving room for a dot that is not drawn.
            const double numberX = std::trunc(double(textLeft) - g->StringWidth(number + U".") - 2);
            g->DrawString(number, numberX, baseline);
            g->setForeColor(Color(0xCCCCCC));
            const double ruleX = double(textLeft - 2);
            const double top = baseline - double(g->TextAscent());
            g->DrawLine(ruleX, top, ruleX, top + double(rows) * double(g->TextHeight()));
        }
        baseline += double(rows) * double(g->TextHeight());
        if (double(y + height) < baseline || double(g->Height()) < baseline) return i;
        // Yields between lines so other threads waiting on the lines lock can run.
        std::this_thread::yield();
    }
    return last;
}

// Font and style are set here because the printer never sets them itself; with a null g the
// printer is still made, and its DrawBlock returns -1.
std::shared_ptr<CodeEditFieldPrinter> CodeEditField::CodeEditFieldPrinter(Graphics* g) {
    if (g) {
        g->setTextFont(drawingFont(mTextFont));
        g->setTextSize(double(mTextSize));
        g->setBold(false);
        g->setItalic(false);
        g->setUnderline(false);
    }
    // The leading :: names the class, which this member function's own name hides inside
    // CodeEditField.
    return std::make_shared<::CodeEditFieldPrinter>(g, TextStorage(), lines(), mTextColor, mDisplayInvisibleCharacters,
                                                    IndentVisually());
}
