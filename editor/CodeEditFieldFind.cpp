// Find: a literal search over the document's cells.

#include "editor/CodeEditField.h"

#include "platform/Beep.h"
#include "platform/RegEx.h"
#include "platform/Utf.h"
#include "textmodel/GapBuffer.h"
#include "textmodel/LineManager.h"
#include "textmodel/LinesLock.h"
#include "textmodel/TextLine.h"

#include <algorithm>
#include <optional>

namespace {

// The scanner of every editor's Find, made on first use (main thread).
RegEx& findScanner() {
    static RegEx scanner;
    return scanner;
}

struct Match {
    int64_t start = 0;
    int64_t length = 0;
};

std::optional<Match> matchIn(RegEx& scanner, std::u32string_view text, int64_t from, int64_t base) {
    if (from > int64_t(text.size()) || !scanner.SearchBorrowed(text, size_t(from))) return std::nullopt;
    const int64_t s = scanner.SubExpressionStart(0);
    return Match{base + s, scanner.SubExpressionEnd(0) - s};
}

// The first match at or after `from` in the text held as two pieces (before
// and after the buffer's gap), searched in place. A literal match is as long
// as its pattern (`patternLength` characters), so one that spans the gap lies
// within the last patternLength - 1 characters of the first piece and the
// first patternLength - 1 of the second: only those are copied.
std::optional<Match> firstMatch(RegEx& scanner, std::u32string_view a, std::u32string_view b, int64_t from,
                                int64_t patternLength) {
    const int64_t aLength = int64_t(a.size());
    if (from < aLength) {
        if (auto m = matchIn(scanner, a, from, 0)) return m;
        if (!b.empty() && patternLength > 1) {
            const int64_t tail = std::min(aLength, patternLength - 1);
            const int64_t head = std::min(int64_t(b.size()), patternLength - 1);
            std::u32string window(a.substr(size_t(aLength - tail)));
            window.append(b.substr(0, size_t(head)));
            const int64_t base = aLength - tail;
            if (auto m = matchIn(scanner, window, std::max<int64_t>(from - base, 0), base)) return m;
        }
    }
    if (b.empty()) return std::nullopt;
    return matchIn(scanner, b, std::max<int64_t>(from - aLength, 0), aLength);
}

} // namespace

int64_t CodeEditField::Find(const std::string& text, bool ignoreCase, bool wrap, bool redraw, int64_t startPos) {
    if (text.empty()) return -1;
    const auto storage = TextStorage();
    const int64_t total = storage->Length();
    if (startPos < 0) startPos = SelStart() + SelLength();
    startPos = std::min(startPos, total);

    std::optional<Match> found;
    // Search text that is not UTF-8 cannot occur in the document.
    if (const auto cells = utf8ToUtf32(text); cells && total > 0) {
        RegEx& scanner = findScanner();
        scanner.setOptions(RegExOptions{.CaseSensitive = !ignoreCase, .DotMatchAll = false, .Literal = true});
        scanner.setSearchPattern(text);
        const auto [a, b] = storage->cellSpans(0, total);
        found = firstMatch(scanner, a, b, startPos, int64_t(cells->size()));
    }

    if (!found) {
        if (!wrap) return -1;
        Beep();
        return Find(text, ignoreCase, false, redraw, 0);
    }

    // Unfold what hides the match's first and last lines, so that the whole
    // match can be selected; the hidden lines are the highlighter's too.
    LinesLock lock(this);
    const auto table = lines();
    const int64_t last = found->start + std::max<int64_t>(found->length - 1, 0);
    for (const int64_t offset : {found->start, last}) {
        const int64_t index = table->getLineNumberForOffset(offset, 0);
        if (const auto line = table->getLine(index); line && !line->visible) table->revealLine(index);
    }
    changeSelection(found->start, found->length, false);
    if (redraw) redrawChanges();
    return SelStart();
}
