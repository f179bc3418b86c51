/*
 * Tests normaliseSelection, which turns a requested selection into one the editor can hold: it
 * clamps the selection to the text, turns a negative length around, never leaves a bound between
 * CR and LF, treats a placeholder as one unit, and skips folded lines in the direction of motion.
 * Doc keeps a gap buffer and its line table. Its apply wraps the current selection, the caret line
 * and the folding flag into a SelectionContext. Each test runs its table of cases and compares
 * only start and length through sel.
 */
#include "editor/SelectionRules.h"
#include "support/Placeholders.h"

#include "highlighting/HighlightContext.h"
#include "highlighting/HighlightDefinition.h"
#include "textmodel/GapBuffer.h"
#include "textmodel/LineManager.h"
#include "textmodel/TextLine.h"
#include "textmodel/TextPlaceholder.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

namespace {

// A start and length pair; the defaulted == and the stream operator below let gtest compare cases
// and print any mismatch.
struct Sel {
    int64_t start, length;
    bool operator==(const Sel&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Sel& s) { return os << "(" << s.start << "," << s.length << ")"; }

// A text with its line table, as the editor holds it.
struct Doc {
    // The line table is given only the length, so the buffer must hold the text before it is
    // built.
    explicit Doc(const std::string& text) {
        buffer->setText(text);
        lines.setText(buffer->Length());
    }
    // When no caret line is given, the line holding the current start is used.
    NormalisedSelection apply(Sel current, Sel requested, int64_t caretLine = -1, bool folding = false) {
        if (caretLine < 0) caretLine = lines.getLineNumberForOffset(current.start, 0);
        // The last member maps a line to the offset of its desired column: its start plus one, so
        // column 1.
        SelectionContext c{lines, buffer->Length(), {current.start, current.length}, caretLine, folding,
                           [](const std::shared_ptr<TextLine>& line) { return line->Offset() + 1; }};
        return normaliseSelection(c, {requested.start, requested.length});
    }
    // Declared before lines because members are initialised in declaration order, and lines is
    // built from this buffer.
    std::shared_ptr<GapBuffer> buffer = std::make_shared<GapBuffer>();
    LineManager lines{buffer, 4};
};

// Drops the result's other fields so that a case can compare start and length alone.
Sel sel(const NormalisedSelection& n) { return {n.start, n.length}; }

// Highlights every line with a definition whose placeholders are "<#label#>".
void markPlaceholders(Doc& d) {
    // Static, so the definition is built once for every call.
    static const std::shared_ptr<HighlightDefinition> def = testsupport::placeholderDefinition();
    std::shared_ptr<HighlightContext> context;
    // Each line is highlighted with the context the line before it left, so a state that runs
    // across lines carries on.
    for (int64_t i = 0; i < d.lines.Count(); ++i)
        context = d.lines.getLine(i)->Highlight(def.get(), *d.buffer, context, Color(0));
}

} // namespace

TEST(SelectionRules, NormalisesAndClamps) {
    struct Case {
        const char* what;
        Sel before, requested, after;
    } cases[] = {
        {"negative length", {0, 0}, {10, -4}, {6, 4}},
        {"negative start", {5, 0}, {-3, 2}, {0, 2}},
        {"end past the text", {0, 0}, {15, 10}, {15, 5}},
        {"start past the text", {0, 0}, {25, 0}, {20, 0}},
        {"negative length reaching before 0", {5, 0}, {2, -5}, {0, 5}},
        {"everything", {0, 0}, {0, 20}, {0, 20}},
    };
    // A fresh Doc for each case keeps the cases apart.
    for (const auto& c : cases) {
        Doc d(std::string(20, 'a'));
        EXPECT_EQ(sel(d.apply(c.before, c.requested)), c.after) << c.what;
    }
}

// "ab\r\ncd\r\nef": the CR LF pairs sit at 2-3 and 6-7.
TEST(SelectionRules, NoBoundRestsBetweenCRAndLF) {
    struct Case {
        const char* what;
        Sel before, requested, after;
        // The line index the result is expected to report.
        int64_t line;
    } cases[] = {
        {"caret moving right crosses the pair", {2, 0}, {3, 0}, {4, 0}, 1},
        {"caret moving left stops before the CR", {4, 0}, {3, 0}, {2, 0}, 0},
        {"start extended left keeps the end", {4, 2}, {3, 3}, {2, 4}, 0},
        {"start moved right keeps the end", {0, 6}, {3, 3}, {4, 2}, 1},
        {"end extended right crosses the pair", {0, 2}, {0, 3}, {0, 4}, 0},
        {"end pulled left stops before the CR", {0, 4}, {0, 3}, {0, 2}, 0},
        {"second pair, end extended", {4, 2}, {4, 3}, {4, 4}, 1},
        {"a lone CR is a whole break", {0, 0}, {9, 0}, {9, 0}, 2},
    };
    for (const auto& c : cases) {
        Doc d("ab\r\ncd\r\nef");
        const auto n = d.apply(c.before, c.requested);
        EXPECT_EQ(sel(n), c.after) << c.what;
        EXPECT_EQ(n.lineIndex, c.line) << c.what;
    }
}

// "x <#name#> yyyy": the placeholder covers 2..10.
TEST(SelectionRules, APlaceholderIsOneUnit) {
    struct Case {
        const char* what;
        Sel before, requested, after;
        // True when the step lands inside the placeholder and the whole of it, 2..10 as (2,8), is
        // selected and reported through selected.
        bool selectedWhole;
    } cases[] = {
        {"caret stepping in from the left selects it", {2, 0}, {3, 0}, {2, 8}, true},
        {"caret stepping in from the right selects it", {10, 0}, {9, 0}, {2, 8}, true},
        {"caret jumping into its middle selects it", {0, 0}, {6, 0}, {2, 8}, true},
        {"end extended into it jumps past it", {0, 2}, {0, 3}, {0, 10}, false},
        {"end pulled back into it stops before it", {0, 12}, {0, 9}, {0, 2}, false},
        {"end jumping several characters in", {0, 1}, {0, 6}, {0, 10}, false},
        {"start jumping several characters in keeps the end", {11, 2}, {5, 8}, {2, 11}, false},
        {"start moving right into it keeps the end", {0, 13}, {3, 10}, {10, 3}, false},
        {"start moving right past the selection's end", {1, 5}, {4, 2}, {10, 0}, false},
        {"end at the text's end jumping back into it", {0, 15}, {0, 4}, {0, 2}, false},
    };
    for (const auto& c : cases) {
        Doc d("x <#name#> yyyy");
        markPlaceholders(d);
        // Without found placeholders, every case here would only test plain text.
        ASSERT_TRUE(d.lines.getLine(0)->HasPlaceholders());
        const auto n = d.apply(c.before, c.requested);
        EXPECT_EQ(sel(n), c.after) << c.what;
        EXPECT_EQ(n.selected != nullptr, c.selectedWhole) << c.what;
        // Whatever the case, the length stays non-negative and the end stays within the 15
        // characters.
        EXPECT_GE(n.length, 0) << c.what;
        EXPECT_LE(n.start + n.length, 15) << c.what;
    }
}

// Lines 1 and 2 are hidden in a folded block; the desired column is 1.
TEST(SelectionRules, HiddenLinesAreSkippedInTheDirectionOfMotion) {
    static HighlightDefinition def;
    static bool loaded = def.LoadFromXml(std::string(
        "<highlightDefinition><blockStartMarker indent=\"1\">^\\s*If\\b.*\\bThen\\s*$</blockStartMarker>"
        "<blockEndMarker>^\\s*End\\s*If\\b</blockEndMarker></highlightDefinition>"));
    ASSERT_TRUE(loaded);
    // 0 "If a Then" (0..9), 1 "  x" (10..13), 2 "  y" (14..17), 3 "End If" (18..24), 4 "after" (25..30)
    Doc d("If a Then\n  x\n  y\nEnd If\nafter");
    // Each line takes the indentation state the line before it left, and it is given its cells
    // without the line delimiter.
    std::string state;
    for (int64_t i = 0; i < d.lines.Count(); ++i) {
        auto l = d.lines.getLine(i);
        l->UpdateIndentationState(def, state, d.buffer->getCells(l->Offset(), l->Length() - l->delimiterLength));
        state = l->IndentationStateOut();
    }
    d.lines.toggleLineFolding(0);
    ASSERT_FALSE(d.lines.getLine(1)->visible);
    const int64_t firstVisibleAfter = d.lines.nextVisibleLine(1);
    const int64_t after = d.lines.getLine(firstVisibleAfter)->Offset() + 1;

    struct Case {
        const char* what;
        Sel before, requested, after;
        bool folding;
    } cases[] = {
        {"caret moving down into the fold", {3, 0}, {12, 0}, {after, 0}, true},
        {"caret moving up into the fold", {26, 0}, {16, 0}, {1, 0}, true},
        {"end extended into the fold", {3, 1}, {3, 9}, {3, after - 3}, true},
        {"folding off: hidden flags are not looked at", {3, 0}, {12, 0}, {12, 0}, false},
    };
    for (const auto& c : cases) {
        // A caret line of -1 lets apply take the line from the current start.
        EXPECT_EQ(sel(d.apply(c.before, c.requested, -1, c.folding)), c.after) << c.what;
    }
}
