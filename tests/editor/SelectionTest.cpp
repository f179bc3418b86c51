/*
 * Checks how CodeEditField answers selection and caret requests: when SelChanged and
 * PlaceholderSelected fire, where the caret settles around CR LF pairs and placeholders, and what
 * the line and text queries return. Each test builds its own field and drives it through
 * CodeEditFieldTestHook::changeSelection or the public setters. Handlers are installed after
 * setup, so the setup's own changes go unlogged.
 */
#include "CodeEditFieldTestHook.h"
#include "support/Placeholders.h"

#include "editor/CodeEditField.h"
#include "highlighting/HighlightContext.h"
#include "highlighting/HighlightDefinition.h"
#include "textmodel/GapBuffer.h"
#include "textmodel/LineManager.h"
#include "textmodel/TextLine.h"

#include "support/FakePlatform.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// Defaulted equality lets EXPECT_EQ compare whole selections, and the stream operator prints them
// when a check fails.
struct Sel {
    int64_t start, length;
    bool operator==(const Sel&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Sel& s) { return os << "(" << s.start << "," << s.length << ")"; }

Sel selectionOf(CodeEditField& f) { return {f.SelStart(), f.SelLength()}; }

// Gives every line its placeholders ("<#label#>") as highlighting would.
void markPlaceholders(CodeEditField& f) {
    static std::shared_ptr<HighlightDefinition> def = testsupport::placeholderDefinition();
    CodeEditFieldTestHook h(f);
    // A null context for each line keeps highlight state from carrying over from one line to the
    // next.
    h.asHighlighter([&] {
        auto lines = h.lines();
        for (int64_t i = 0; i < lines->Count(); ++i)
            lines->getLine(i)->Highlight(def.get(), *h.TextStorage(), nullptr, Color(0));
    });
}

} // namespace

// Only the repeated request, or a caret set to its own position, could log here.
TEST(Selection, AnUnchangedRequestDoesNothing) {
    CodeEditField f;
    f.setText("abcdef");
    CodeEditFieldTestHook(f).changeSelection(2, 3);
    Log log;
    f.SelChanged = [&](int64_t, int64_t, int64_t) { log.push_back("sel"); };
    CodeEditFieldTestHook(f).changeSelection(2, 3);
    f.setCaretPos(f.CaretPos());
    EXPECT_TRUE(log.empty());
}

// Offset 4 is the d on the second line, which starts at 3. SelChanged gets that line one-based as
// 2, with column 1 and length 3, while CaretLine is zero-based.
TEST(Selection, SelChangedGivesTheOneBasedLineAndTheColumn) {
    CodeEditField f;
    f.setText("ab\ncde\nf");
    std::vector<int64_t> seen;
    f.SelChanged = [&](int64_t line, int64_t column, int64_t length) { seen = {line, column, length}; };
    CodeEditFieldTestHook(f).changeSelection(4, 3);
    EXPECT_EQ(seen, (std::vector<int64_t>{2, 1, 3}));
    EXPECT_EQ(f.CaretLine(), 1);
    EXPECT_EQ(f.CaretColumn(), 1);
}

TEST(Selection, TheCaretNeverRestsBetweenCRAndLF) {
    CodeEditField f;
    f.setText("ab\r\ncd");
    f.setSelStart(2);
    f.setCaretPos(3); // a move to the right
    EXPECT_EQ(f.CaretPos(), 4);
    EXPECT_EQ(f.CaretLine(), 1);
    f.setCaretPos(3); // a move to the left
    EXPECT_EQ(f.CaretPos(), 2);
    EXPECT_EQ(f.CaretLine(), 0);
}

// "x <#name#> yyyy": the placeholder covers 2..10, its label 4..8.
TEST(Selection, SelectingAPlaceholderWholeAnnouncesItsLabel) {
    struct Case {
        const char* what;
        Sel before, requested, after;
        bool announced;
    } cases[] = {
        {"caret stepping in from the left selects it", {2, 0}, {3, 0}, {2, 8}, true},
        {"caret stepping in from the right selects it", {10, 0}, {9, 0}, {2, 8}, true},
        {"end extended into it jumps past it", {0, 2}, {0, 3}, {0, 10}, false},
    };
    for (const auto& c : cases) {
        CodeEditField f;
        f.setText("x <#name#> yyyy");
        markPlaceholders(f);
        CodeEditFieldTestHook(f).changeSelection(c.before.start, c.before.length);
        Log log;
        f.SelChanged = [&](int64_t, int64_t, int64_t) { log.push_back("sel"); };
        f.PlaceholderSelected = [&](const std::string& label, int64_t line, std::shared_ptr<TextLine>,
                                    std::shared_ptr<TextPlaceholder>, bool) {
            log.push_back("placeholder " + label + " " + std::to_string(line));
        };
        CodeEditFieldTestHook(f).changeSelection(c.requested.start, c.requested.length);
        // Stepping the caret to 3 or 9 selects the whole placeholder as (2,8). Moving only the end
        // from 2 to 3 carries it past the placeholder to 10, and nothing is announced.
        EXPECT_EQ(selectionOf(f), c.after) << c.what;
        EXPECT_GE(f.SelLength(), 0) << c.what;
        EXPECT_LE(f.SelStart() + f.SelLength(), f.TextLength()) << c.what;
        Log expected{"sel"};
        if (c.announced) expected.push_back("placeholder name 0");
        EXPECT_EQ(log, expected) << c.what;
    }
}

// The caret at 20 stays while 10..20 and then 10..25 still reach it. The selection 30..35 leaves
// it outside, so it moves to the new start.
TEST(Selection, TheCaretMovesOnlyWhenItLeavesTheSelection) {
    CodeEditField f;
    f.setText(std::string(40, 'a'));
    CodeEditFieldTestHook(f).changeSelection(20, 0);
    CodeEditFieldTestHook(f).changeSelection(10, 10);
    EXPECT_EQ(f.CaretPos(), 20);
    CodeEditFieldTestHook(f).changeSelection(10, 15);
    EXPECT_EQ(f.CaretPos(), 20);
    CodeEditFieldTestHook(f).changeSelection(30, 5);
    EXPECT_EQ(f.CaretPos(), 30);
}

TEST(Selection, SelectLineSelectsTheTextWithoutItsBreakAndBeepsOutside) {
    testsupport::FakeBeep beeps;
    CodeEditField f;
    f.setText("ab\r\ncd\r\nef");
    f.SelectLine(1, false);
    EXPECT_EQ(selectionOf(f), (Sel{4, 2}));
    f.SelectLine(-1, false);
    f.SelectLine(3, false);
    EXPECT_EQ(beeps.count, 2);
    EXPECT_EQ(selectionOf(f), (Sel{4, 2}));
    f.SelectAll();
    EXPECT_EQ(selectionOf(f), (Sel{0, 10}));
}

TEST(Selection, LineQueries) {
    CodeEditField f;
    f.setText("ab\rcd\r\nef");
    EXPECT_EQ(f.GetLine(0), "ab\r");
    EXPECT_EQ(f.GetLine(1), "cd\r\n");
    EXPECT_EQ(f.GetLine(2), "ef");
    EXPECT_EQ(f.GetLine(3), "");
    EXPECT_EQ(f.LineCount(), 3);
    EXPECT_EQ(f.LineOffset(1), 3);
    EXPECT_EQ(f.LineOffset(f.LineCount()), 0);
    EXPECT_EQ(f.LineNumAtCharPos(7), 2);
    EXPECT_EQ(f.LineDelimiter(), "\r");
    EXPECT_EQ(f.Text(-1, 5), "");
    EXPECT_EQ(f.Text(3, 0), "");
    EXPECT_EQ(f.Text(3, 2), "cd");
    f.setSelStart(4);
    f.setSelLength(3);
    EXPECT_EQ(f.SelText(), "d\r\n");
}

// A negative value takes the caret's column, 2. The value 5 is kept as given, though the line has
// only three characters.
TEST(Selection, DesiredColumnFollowsTheCaretWhenNegative) {
    CodeEditField f;
    f.setText("abc\ndef");
    f.setSelStart(2);
    CodeEditFieldTestHook(f).updateDesiredColumn(-1);
    EXPECT_EQ(CodeEditFieldTestHook(f).desiredColumnCharPos(), 2);
    CodeEditFieldTestHook(f).updateDesiredColumn(5);
    EXPECT_EQ(CodeEditFieldTestHook(f).desiredColumnCharPos(), 5);
}
