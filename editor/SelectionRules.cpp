#include "editor/SelectionRules.h"

#include "textmodel/LineManager.h"
#include "textmodel/TextLine.h"
#include "textmodel/TextPlaceholder.h"

#include <algorithm>

namespace {

// The offset right after a line's content (before its break).
int64_t contentEnd(const TextLine& line) { return line.Offset() + line.Length() - line.delimiterLength; }

} // namespace

NormalisedSelection normaliseSelection(const SelectionContext& c, SelectionState requested) {
    const LineManager& lines = c.lines;
    const int64_t s0 = c.current.start;
    const int64_t l0 = c.current.length;
    int64_t start = requested.start;
    int64_t length = requested.length;

    // Kept inside the text after every adjustment below; a length that an
    // adjustment would make negative becomes 0, so the bounds never cross.
    auto clamp = [&] {
        length = std::max<int64_t>(0, length);
        start = std::clamp<int64_t>(start, 0, c.textLength);
        if (start + length > c.textLength) length = c.textLength - start;
    };
    if (length < 0) {
        start += length;
        length = -length;
    }
    clamp();

    NormalisedSelection out;
    auto takeLine = [&](int64_t offset) {
        out.lineIndex = lines.getLineNumberForOffset(offset, 0);
        out.line = lines.getLine(out.lineIndex);
    };
    takeLine(start);

    // Hidden lines: a bound that lands on a folded line moves to the nearest
    // visible line in the direction of motion, at the desired column; when
    // the start moves, the end of a selection stays.
    if (c.folding) {
        bool startMoved = false;
        if (start != s0 && out.lineIndex != c.caretLine && out.line && !out.line->visible) {
            const int64_t target =
                start > s0 ? lines.nextVisibleLine(out.lineIndex) : lines.previousVisibleLine(out.lineIndex);
            if (const auto visible = lines.getLine(target)) {
                const int64_t end = s0 + l0;
                start = c.offsetAtDesiredColumn(visible);
                if (length > 0) length = end - start;
                startMoved = true;
            }
        }
        if (!startMoved && length >= 1 && length != l0) {
            const int64_t endIndex = lines.getLineNumberForOffset(start + length, 0);
            const auto endLine = lines.getLine(endIndex);
            if (endLine && !endLine->visible) {
                const int64_t target =
                    length > l0 ? lines.nextVisibleLine(endIndex) : lines.previousVisibleLine(endIndex);
                if (const auto visible = lines.getLine(target)) length = c.offsetAtDesiredColumn(visible) - start;
            }
        }
        clamp();
        takeLine(start);
    }

    // Breaks: no bound rests between the CR and the LF of a break; it crosses
    // the pair in the direction it moved. When the start moves, the end of a
    // selection stays where it was.
    if (out.line && start > contentEnd(*out.line)) {
        const int64_t end = start + length;
        start = start > s0 ? out.line->Offset() + out.line->Length() : contentEnd(*out.line);
        if (length > 0) length = end - start;
        clamp();
        takeLine(start);
    } else if (start == s0 && length > 0 && length != l0) {
        const int64_t end = start + length;
        const auto endLine = lines.getLine(lines.getLineNumberForOffset(end, 0));
        if (endLine && end > contentEnd(*endLine)) {
            length = (length > l0 ? endLine->Offset() + endLine->Length() : contentEnd(*endLine)) - start;
            clamp();
        }
    }

    // Placeholders are one unit: a bound that moves into one snaps to its
    // boundary in the direction of motion and the other end stays; an empty
    // selection that moves into one selects it whole.
    if (out.line) {
        if (start != s0) {
            if (auto p = out.line->PlaceholderForOffset(start)) {
                const int64_t pStart = out.line->Offset() + p->Offset();
                if (length == 0) {
                    start = pStart;
                    length = p->Length();
                    out.selected = std::move(p);
                } else {
                    const int64_t end = start + length;
                    start = start > s0 ? pStart + p->Length() : pStart;
                    length = end - start;
                }
            }
        } else if (length != l0) {
            const int64_t end = start + length;
            const auto endLine = lines.getLine(lines.getLineNumberForOffset(end, 0));
            if (auto p = endLine ? endLine->PlaceholderForOffset(end) : nullptr) {
                const int64_t pStart = endLine->Offset() + p->Offset();
                length = (length < l0 ? pStart : pStart + p->Length()) - start;
            }
        }
        clamp();
        takeLine(start);
    }

    out.start = start;
    out.length = length;
    return out;
}
