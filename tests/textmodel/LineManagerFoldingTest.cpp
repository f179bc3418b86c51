#include "highlighting/HighlightDefinition.h"
#include "textmodel/LineManager.h"
#include "textmodel/LineTableHiddenRuns.h"

#include "LineSplit.h"
#include "TestOwner.h"
#include "tests/support/Vormling.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

namespace {

using Log = std::vector<std::string>;

using testsupport::vormling;

// Block and indentation state of every line, as automatic indentation
// computes it: each line read in the state the line before hands on.
void indentAll(TestOwner& owner) {
    auto lines = owner.lines();
    std::string state;
    for (int64_t i = 0; i < lines->Count(); ++i) {
        auto l = lines->getLine(i);
        std::u32string text = owner.buffer->getCells(l->Offset(), l->Length() - l->delimiterLength);
        text.erase(0, text.find_first_not_of(U" \t"));
        l->UpdateIndentationState(*vormling(), state, text);
        state = l->IndentationStateOut();
    }
}

// The owner with a text whose blocks are known.
void load(TestOwner& owner, const std::string& text) {
    owner.setText(text);
    indentAll(owner);
    owner.takeLog();
}

std::vector<int64_t> hiddenLines(LineManager& lines) {
    std::vector<int64_t> out;
    for (int64_t i = 0; i < lines.Count(); ++i)
        if (!lines.getLine(i)->visible) out.push_back(i);
    return out;
}

// Every mapping agrees with a walk over the lines' flags.
void expectRowsTrue(LineManager& lines, const std::string& what) {
    int64_t hidden = 0;
    std::vector<int64_t> visibleLines;
    for (int64_t i = 0; i < lines.Count(); ++i) {
        if (!lines.getLine(i)->visible) ++hidden;
        else visibleLines.push_back(i);
        ASSERT_EQ(lines.getNumberOfVisibleLinesUpToLine(i), hidden ? i - hidden : i) << what << " line " << i;
    }
    ASSERT_EQ(lines.invisibleLines(), hidden) << what;
    if (hidden == 0) return;
    for (size_t r = 0; r < visibleLines.size(); ++r)
        ASSERT_EQ(lines.getNumberOfLinesNeededToView(int64_t(r)), visibleLines[r]) << what << " row " << r;
    ASSERT_EQ(lines.getNumberOfLinesNeededToView(int64_t(visibleLines.size()) + 5), lines.Count() - 1) << what;
}

const char* kSeven = "Function run\n  a\n  b\n  c\nEnd Function\ny\nz";

} // namespace

TEST(LineManagerFolding, FoldAndUnfoldABlock) {
    TestOwner owner;
    load(owner, kSeven);
    auto lines = owner.lines();
    EXPECT_EQ(lines->nextBlockEndLine(0, false), 4);
    EXPECT_EQ(lines->previousBlockStartLine(4, false), 0);

    EXPECT_EQ(lines->toggleLineFolding(0), 0);
    EXPECT_TRUE(lines->getLine(0)->folded);
    EXPECT_EQ(hiddenLines(*lines), (std::vector<int64_t>{1, 2, 3, 4}));
    EXPECT_EQ(owner.takeLog(), Log{"1:7"});
    EXPECT_EQ(lines->invisibleLines(), 4);
    EXPECT_EQ(lines->getNumberOfLinesNeededToView(1), 5);
    EXPECT_EQ(lines->getNumberOfVisibleLinesUpToLine(3), 0);
    expectRowsTrue(*lines, "folded");

    // From the end line: unfolds the same block.
    EXPECT_EQ(lines->toggleLineFolding(4), 0);
    EXPECT_FALSE(lines->getLine(0)->folded);
    EXPECT_TRUE(hiddenLines(*lines).empty());
    EXPECT_EQ(owner.takeLog(), Log{"1:7"});

    // Lines that start or end nothing, and indexes outside the table.
    for (int64_t i : {1, 5, -1, 7}) EXPECT_EQ(lines->toggleLineFolding(i), -1) << i;
    EXPECT_TRUE(owner.takeLog().empty());
}

TEST(LineManagerFolding, UnfoldingKeepsNestedFoldsOfTheSameRule) {
    TestOwner owner;
    load(owner, "If a Then\nIf b Then\nx\nEnd If\nEnd If\ny\nz");
    auto lines = owner.lines();
    EXPECT_EQ(lines->toggleLineFolding(1), 1);
    EXPECT_EQ(lines->toggleLineFolding(0), 0);
    EXPECT_EQ(hiddenLines(*lines), (std::vector<int64_t>{1, 2, 3, 4}));
    EXPECT_EQ(lines->toggleLineFolding(0), 0);
    EXPECT_EQ(hiddenLines(*lines), (std::vector<int64_t>{2, 3}));
    EXPECT_TRUE(lines->getLine(1)->folded);
    expectRowsTrue(*lines, "inner still folded");
}

TEST(LineManagerFolding, UnfoldingShowsNestedBlocksOfAnotherRule) {
    TestOwner owner;
    load(owner, "Function f\nFor i\nx\nNext\nEnd Function\ny");
    auto lines = owner.lines();
    EXPECT_EQ(lines->toggleLineFolding(1), 1);
    EXPECT_EQ(lines->toggleLineFolding(0), 0);
    EXPECT_EQ(lines->toggleLineFolding(0), 0);
    EXPECT_TRUE(hiddenLines(*lines).empty());
    EXPECT_TRUE(lines->getLine(1)->folded);
}

// Else, ElseIf and Case close one part of their construct and open the
// next: each part folds on its own, fold-all hides the whole construct, and
// a construct nested in a part pairs with its own lines.
TEST(LineManagerFolding, PartsOfIfAndSelectCaseFoldOnTheirOwn) {
    TestOwner owner;
    // 0 If / 1 x / 2 ElseIf / 3 If / 4 y / 5 Else / 6 z / 7 End If / 8 Else /
    // 9 w / 10 End If / 11 Select Case / 12 Case 1 / 13 v / 14 Case Else /
    // 15 u / 16 End Select / 17 t
    load(owner, "If a Then\nx\nElseIf b Then\nIf c Then\ny\nElse\nz\nEnd If\nElse\nw\nEnd If\n"
                "Select Case d\nCase 1\nv\nCase Else\nu\nEnd Select\nt");
    auto lines = owner.lines();
    const struct {
        int64_t line, nextEnd, previousStart;
    } pairs[] = {
        {0, 2, -1},  {2, 8, 0},    {3, 5, -1},   {5, 7, 3},    {7, -1, 5},   {8, 10, 2},
        {10, -1, 8}, {11, 12, -1}, {12, 14, 11}, {14, 16, 12}, {16, -1, 14},
    };
    for (const auto& p : pairs) {
        EXPECT_EQ(lines->nextBlockEndLine(p.line, false), p.nextEnd) << p.line;
        EXPECT_EQ(lines->previousBlockStartLine(p.line, false), p.previousStart) << p.line;
    }

    EXPECT_EQ(lines->toggleLineFolding(8), 8); // the Else part alone
    EXPECT_EQ(hiddenLines(*lines), (std::vector<int64_t>{9, 10}));
    EXPECT_EQ(lines->toggleLineFolding(10), 8); // from its end line: unfolds it
    EXPECT_TRUE(hiddenLines(*lines).empty());

    lines->foldAll();
    std::vector<int64_t> hidden;
    for (int64_t i = 1; i <= 16; ++i)
        if (i != 11) hidden.push_back(i);
    EXPECT_EQ(hiddenLines(*lines), hidden);
    expectRowsTrue(*lines, "all folded");
    // Every fold around the line opens, part by part up to the If line.
    lines->revealLine(9);
    EXPECT_EQ(hiddenLines(*lines), (std::vector<int64_t>{12, 13, 14, 15, 16}));
    expectRowsTrue(*lines, "the If shown");
    lines->unfoldAll();
    EXPECT_TRUE(hiddenLines(*lines).empty());
}

TEST(LineManagerFolding, BlockWithoutEndStaysUnfolded) {
    TestOwner owner;
    load(owner, "If a Then\nx\ny");
    auto lines = owner.lines();
    EXPECT_EQ(lines->toggleLineFolding(0), -1);
    lines->foldAll();
    EXPECT_FALSE(lines->getLine(0)->folded);
    EXPECT_TRUE(owner.takeLog().empty());
}

TEST(LineManagerFolding, FoldAllUnfoldAllAndReveal) {
    TestOwner owner;
    load(owner, "Function f\nIf a Then\nx\nEnd If\nEnd Function\ny\nz\nFor i\nw\nNext");
    auto lines = owner.lines();
    lines->foldAll();
    EXPECT_EQ(owner.takeLog(), (Log{"1:10", "1:10", "1:10"}));
    EXPECT_TRUE(lines->getLine(0)->folded);
    EXPECT_TRUE(lines->getLine(1)->folded);
    EXPECT_TRUE(lines->getLine(7)->folded);
    EXPECT_EQ(hiddenLines(*lines), (std::vector<int64_t>{1, 2, 3, 4, 8, 9}));
    expectRowsTrue(*lines, "all folded");
    EXPECT_EQ(lines->previousVisibleLine(-1), -1);
    EXPECT_EQ(lines->nextVisibleLine(9), 7); // a hidden last line: the nearest above
    EXPECT_EQ(lines->nextVisibleLine(2), 5);
    EXPECT_EQ(lines->previousVisibleLine(3), 0);

    // Line 2 lies two folds deep: inner fold first, then the outer one.
    lines->revealLine(2);
    EXPECT_EQ(owner.takeLog(), (Log{"1:10", "1:10"}));
    EXPECT_EQ(hiddenLines(*lines), (std::vector<int64_t>{8, 9}));

    lines->unfoldAll();
    EXPECT_EQ(owner.takeLog(), Log{"1:10"});
    EXPECT_TRUE(hiddenLines(*lines).empty());
    EXPECT_FALSE(lines->getLine(7)->folded);
    lines->unfoldAll();
    EXPECT_TRUE(owner.takeLog().empty());
}

TEST(LineManagerFolding, MappingsWithNothingHiddenAreTheIdentity) {
    TestOwner owner;
    load(owner, "a\nb\nc\nd\ne\nf\ng\nh\ni\nIf a Then\nEnd If");
    auto lines = owner.lines();
    EXPECT_EQ(lines->getNumberOfLinesNeededToView(1000), 1000);
    EXPECT_EQ(lines->getNumberOfVisibleLinesUpToLine(1000), 1000);
    EXPECT_EQ(lines->nextVisibleLine(-3), -3);
    lines->toggleLineFolding(9);
    EXPECT_EQ(lines->getNumberOfLinesNeededToView(1000), 10);
}

TEST(LineManagerFolding, LineBreakTypedAboveAFoldMovesItsRows) {
    TestOwner owner;
    load(owner, std::string("top\n") + kSeven);
    auto lines = owner.lines();
    lines->toggleLineFolding(1);
    EXPECT_EQ(lines->getNumberOfLinesNeededToView(2), 6);
    owner.buffer->insert(2, "\n");
    lines->insert(2, "\n", true);
    EXPECT_EQ(lines->getNumberOfLinesNeededToView(2), 2);
    EXPECT_EQ(lines->getNumberOfLinesNeededToView(3), 7);
    EXPECT_EQ(hiddenLines(*lines), (std::vector<int64_t>{3, 4, 5, 6}));
    expectRowsTrue(*lines, "after the break");
}

// Rebuilding a folded line opens its fold whatever the edit; typing one
// ordinary character leaves it alone; lines made in place of hidden lines
// stay hidden and counted.
TEST(LineManagerFolding, EditsOfFoldedAndHiddenLines) {
    struct Case {
        const char* what;
        int64_t offset, length;
        std::string text;
        bool stillFolded;
        std::vector<int64_t> hidden;
    } cases[] = {
        {"character typed before the break", 12, 0, "x", true, {1, 2, 3, 4}},
        {"word pasted at the start", 0, 0, "zz ", false, {}},
        {"break typed before the break", 12, 0, "\n", false, {}},
        {"word replaced", 0, 8, "Sub", false, {}},
        // The one-character path joins the first hidden line into the folded
        // one; the fold keeps the rest of its block.
        {"break removed at its end", 12, 1, "", true, {1, 2, 3}},
        {"break typed inside a hidden line", 16, 0, "\n", true, {1, 2, 3, 4, 5}},
        {"lines pasted inside hidden lines", 18, 0, "p\nq\nr", true, {1, 2, 3, 4, 5, 6}},
        {"hidden lines joined", 16, 4, "", true, {1, 2, 3}},
    };
    for (const auto& c : cases) {
        TestOwner owner;
        load(owner, kSeven);
        auto lines = owner.lines();
        lines->toggleLineFolding(0);
        owner.buffer->replace(c.offset, c.length, c.text);
        lines->replace(c.offset, c.length, c.text, true);
        ASSERT_EQ(tableOf(*lines), referenceSplit(owner.buffer->getCells(0, owner.buffer->Length()))) << c.what;
        EXPECT_EQ(lines->getLine(0)->folded, c.stillFolded) << c.what;
        EXPECT_EQ(hiddenLines(*lines), c.hidden) << c.what;
        expectRowsTrue(*lines, c.what);
        // The fold still opens cleanly.
        indentAll(owner);
        lines->unfoldAll();
        EXPECT_TRUE(hiddenLines(*lines).empty()) << c.what;
    }
}

TEST(LineManagerFolding, JoiningAFoldedLineIntoTheLineBeforeOpensItsFold) {
    TestOwner owner;
    load(owner, "a\nIf x Then\n  y\nEnd If\nb");
    auto lines = owner.lines();
    lines->toggleLineFolding(1);
    owner.takeLog();
    owner.buffer->remove(1, 1);
    lines->remove(1, 1);
    EXPECT_TRUE(hiddenLines(*lines).empty());
    EXPECT_EQ(lines->invisibleLines(), 0);
    EXPECT_EQ(owner.takeLog(), (Log{"1:5", "2:0,1", "3:0", "1:4"}));
}

// Many nested and sibling blocks folded and unfolded at random, with lines
// inserted and removed between: the mappings always agree with the flags.
TEST(LineManagerFolding, RandomFoldsAndEditsKeepRowsTrue) {
    std::mt19937 rng(99);
    std::string text;
    for (int b = 0; b < 40; ++b) {
        text += "Function f\n";
        for (int k = 0; k < int(rng() % 3); ++k) text += "  If a Then\n    x\n  End If\n";
        text += "  y\nEnd Function\n";
    }
    TestOwner owner;
    load(owner, text);
    auto lines = owner.lines();
    for (int step = 0; step < 600; ++step) {
        const int64_t n = lines->Count();
        const int op = int(rng() % 4);
        if (op == 0 || op == 1) {
            lines->toggleLineFolding(int64_t(rng() % uint32_t(n)));
        } else {
            // A line typed or removed at the start of a visible line.
            const int64_t ln = lines->nextVisibleLine(int64_t(rng() % uint32_t(n)));
            const int64_t at = lines->getLine(ln)->Offset();
            if (op == 2) {
                owner.buffer->insert(at, "  y\n");
                lines->insert(at, "  y\n", true);
            } else if (lines->getLine(ln)->delimiterLength && !lines->getLine(ln)->isBlockStart(nullptr) &&
                       !lines->getLine(ln)->isBlockEnd(nullptr)) {
                const int64_t len = lines->getLine(ln)->Length();
                owner.buffer->remove(at, len);
                lines->remove(at, len);
            }
        }
        if (step % 50 == 0) lines->revealLine(int64_t(rng() % uint32_t(lines->Count())));
        expectRowsTrue(*lines, "step " + std::to_string(step));
        if (HasFatalFailure()) return;
    }
}

TEST(LineTableHiddenRuns, AgreesWithAPlainListOfFlags) {
    std::mt19937 rng(5);
    LineTableHiddenRuns runs;
    std::vector<bool> hidden(200, false);
    for (int step = 0; step < 5000; ++step) {
        const int64_t size = int64_t(hidden.size());
        const int64_t a = int64_t(rng() % uint32_t(size + 1)), k = int64_t(rng() % 6);
        switch (rng() % 4) {
        case 0:
        case 1: {
            const int64_t b = std::min(size, a + k);
            const bool h = rng() % 2;
            runs.SetHidden(a, b, h);
            for (int64_t i = a; i < b; ++i) hidden[size_t(i)] = h;
            break;
        }
        case 2:
            runs.InsertLines(a, k);
            hidden.insert(hidden.begin() + a, size_t(k), false);
            break;
        default: {
            const int64_t c = std::min(k, size - a);
            runs.RemoveLines(a, c);
            hidden.erase(hidden.begin() + a, hidden.begin() + a + c);
        }
        }
        ASSERT_TRUE(runs.Check()) << step;
        int64_t through = 0, row = 0;
        for (int64_t i = 0; i < int64_t(hidden.size()); ++i) {
            ASSERT_EQ(runs.IsHidden(i), hidden[size_t(i)]) << step << " line " << i;
            if (hidden[size_t(i)]) ++through;
            else ASSERT_EQ(runs.LineOfRow(row++), i) << step;
            ASSERT_EQ(runs.HiddenThrough(i), through) << step << " line " << i;
        }
        ASSERT_EQ(runs.Total(), through) << step;
    }
}
