// Bookmarks, line icons, dirty marks, highlighted character ranges and the
// folding commands of the editor control.

#include "editor/CharSelectionManager.h"
#include "editor/CodeEditField.h"
#include "highlighting/HighlightDefinition.h"
#include "platform/Picture.h"
#include "textmodel/CharSelection.h"
#include "textmodel/LineManager.h"
#include "textmodel/TextLine.h"

#include "CodeEditFieldTestHook.h"
#include "support/TestSupport.h"
#include "tests/support/Vormling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::vormling;

// Each test gets a fresh control drawn with the test font and sized 400 by 300; the hook gives it
// its text and reads back which lines were marked for repainting and whether a redraw was asked
// for.
class EditorMarks : public ::testing::Test {
protected:
    void SetUp() override {
        font = testsupport::loadTestFont();
        // A font that did not load would make every measured height and width meaningless, so the
        // fixture stops here.
        ASSERT_FALSE(font.empty());
        f = std::make_unique<CodeEditField>();
        h = std::make_unique<CodeEditFieldTestHook>(*f);
        useTestFont(*f, font);
        // The 400-pixel width is what the hover rectangle's expected width is derived from.
        f->resize(400, 300);
    }

    // Unlike a bare loadText, this also marks block starts and ends with the vormling definition,
    // which the folding tests need.
    void load(const std::string& text) {
        h->loadText(text);
        h->markBlocks(*vormling());
    }

    std::vector<std::string> ranges() {
        std::vector<std::string> out;
        for (int64_t line = 0; line < 10; ++line)
            for (auto& r : h->HighlightedRanges()->SelectionsForLine(line)) {
                std::string s = std::to_string(r->Offset()) + "-" + std::to_string(r->EndOffset()) + "/" +
                                std::to_string(r->StartLine) + ":" + std::to_string(r->EndLine);
                // A range spanning several lines is listed under each of them, so it is kept only
                // once.
                if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
            }
        return out;
    }

    std::string font;
    std::unique_ptr<CodeEditField> f;
    std::unique_ptr<CodeEditFieldTestHook> h;
};

} // namespace

TEST_F(EditorMarks, BookmarksAreSortedIndexesWithTheirRepaints) {
    h->loadText("a\rb\rc\rd\re\rf\rg\rh");
    EXPECT_TRUE(f->BookmarkList().empty());
    EXPECT_FALSE(f->LineHasBookmark(0));
    for (int64_t i : {7, 2, 7}) f->AddBookmark(i);
    EXPECT_EQ(f->BookmarkList(), (std::vector<int64_t>{2, 7}));
    EXPECT_TRUE(f->LineHasBookmark(7));

    h->clearRecord();
    f->ClearBookmark(3); // not bookmarked: nothing at all
    EXPECT_TRUE(h->invalidLines().empty());
    EXPECT_FALSE(h->redrawEverything());
    f->ClearBookmark(2);
    EXPECT_EQ(h->invalidLines(), (std::unordered_set<int64_t>{2}));
    EXPECT_TRUE(h->redrawEverything());

    // A bookmark stays on its index through edits.
    f->Insert(0, "x\ry\rz\r");
    EXPECT_EQ(f->BookmarkList(), (std::vector<int64_t>{7}));

    f->ClearBookmarks();
    h->clearRecord();
    f->ClearBookmarks(); // already empty: still marks everything and asks
    EXPECT_TRUE(h->fullRefresh());
    EXPECT_TRUE(h->redrawEverything());

    h->clearRecord();
    // A negative index is not rejected: it is stored as it is and forces a full refresh.
    f->AddBookmark(-1); // a negative index marks every line and is listed
    EXPECT_TRUE(h->fullRefresh());
    EXPECT_EQ(f->BookmarkList(), (std::vector<int64_t>{-1}));
}

TEST_F(EditorMarks, LineIconsBelongToExistingLines) {
    h->loadText("a\rb\rc");
    auto pic = std::make_shared<Picture>(4, 4);
    h->clearRecord();
    f->setLineIcon(1, pic);
    EXPECT_EQ(f->LineIcon(1), pic);
    EXPECT_EQ(h->invalidLines(), (std::unordered_set<int64_t>{1}));
    EXPECT_TRUE(h->redrawEverything());

    h->clearRecord();
    // With three lines, the valid indexes are 0 to 2, so 3 is out of range and leaves no icon and
    // no mark.
    f->setLineIcon(3, pic); // index == line count: nothing
    EXPECT_EQ(f->LineIcon(3), nullptr);
    EXPECT_TRUE(h->invalidLines().empty());
    EXPECT_FALSE(h->redrawEverything());

    f->ClearLineIcons();
    EXPECT_EQ(f->LineIcon(1), nullptr);
    EXPECT_TRUE(h->fullRefresh());
    // Clearing icons marks every line but leaves the redraw request to its caller, unlike clearing
    // bookmarks.
    EXPECT_FALSE(h->redrawEverything()) << "the caller asks for the paint";
}

TEST_F(EditorMarks, ClearingDirtyLinesRepaintsEverything) {
    h->loadText("a\rb");
    f->Insert(0, "x");
    ASSERT_TRUE(h->lines()->getLine(0)->isDirty);
    h->clearRecord();
    f->ClearDirtyLines();
    EXPECT_FALSE(h->lines()->getLine(0)->isDirty);
    EXPECT_TRUE(h->fullRefresh());
    EXPECT_TRUE(h->redrawEverything());
}

// The text is laid out so that line k starts at offset 10k: nine letters and a break each, with
// the last line ending in x for 50 characters in all.
TEST_F(EditorMarks, HighlightedRangesAreCheckedMergedAndCut) {
    // 50 characters on 5 lines of 10 (9 letters and a break).
    std::string text;
    for (int i = 0; i < 5; ++i) text += std::string(9, char('a' + i)) + (i < 4 ? "\r" : "x");
    const Color red(0xFF0000), blue(0x0000FF);
    struct Call {
        int64_t offset, length;
        Color color;
    };
    struct Case {
        std::string name;
        std::vector<Call> calls;
        std::vector<std::string> held;
        // Only the last call counts here, because the record is cleared before each call.
        std::unordered_set<int64_t> marked; // by the last call
    } cases[] = {
        {"length 0", {{10, 0, red}}, {}, {}},
        {"negative length", {{10, -3, red}}, {}, {}},
        {"negative offset", {{-5, 10, red}}, {}, {}},
        {"offset at the end", {{50, 1, red}}, {}, {}},
        {"cut to the end", {{10, 1000, red}}, {"10-50/1:4"}, {1, 2, 3, 4}},
        {"ending with a break reaches the next line", {{12, 8, red}}, {"12-20/1:2"}, {1, 2}},
        {"same colour merges", {{10, 10, red}, {15, 15, red}}, {"10-30/1:3"}, {1, 2, 3}},
        {"touching stays apart", {{10, 10, red}, {20, 5, red}}, {"10-20/1:2", "20-25/2:2"}, {2}},
        {"other colour splits", {{10, 20, red}, {15, 5, blue}}, {"10-15/1:1", "15-20/1:2", "20-30/2:3"}, {1, 2}},
    };
    for (const auto& c : cases) {
        // Each case starts with no ranges and the text loaded again, so the cases do not build on
        // one another.
        f->ClearHighlightedCharacterRanges();
        h->loadText(text);
        for (const auto& call : c.calls) {
            h->clearRecord();
            f->HighlightCharacterRange(call.offset, call.length, call.color, false);
        }
        EXPECT_EQ(ranges(), c.held) << c.name;
        EXPECT_EQ(h->invalidLines(), c.marked) << c.name;
        EXPECT_FALSE(h->redrawEverything()) << c.name;
        for (auto& r : h->HighlightedRanges()->SelectionsForLine(1)) {
            EXPECT_GT(r->Length(), 0) << c.name;
            if (r->SelectionColor == red) {
                EXPECT_FALSE(r->LosesFocus) << c.name;
            }
        }
    }
    h->clearRecord();
    f->ClearHighlightedCharacterRanges();
    f->ClearHighlightedCharacterRanges();
    h->clearRecord();
    // Only a clear that actually removes ranges asks for a full refresh.
    f->ClearHighlightedCharacterRanges(); // none held: marks nothing
    EXPECT_FALSE(h->fullRefresh());
}

// ---------------------------------------------------------------------------
// Folding

namespace {
// 0 x = 0 / 1 Function a() / 2 If b Then / 3 y = 1 / 4 End If /
// 5 End Function / 6 z
const char* kBlocks = "x = 0\rFunction a()\r  If b Then\r    y = 1\r  End If\rEnd Function\rz";
} // namespace

// A line inside a block answers its innermost opening line, a nested block start answers the
// enclosing one, and the last line, Sub c(), opens its own block.
TEST_F(EditorMarks, OpeningBlockLineForLine) {
    load("Function a()\r  x = 1\r  If b Then\r    y\r  End If\rEnd Function\rz\rSub c()");
    struct Case {
        int64_t line, expected;
    } cases[] = {
        {1, 0},  // inside a block opened at line 0
        {3, 2},  // inside a block opened at line 2
        {2, 0},  // a block start nested in the block at line 0: the enclosing one
        {0, 0},  // a block start outside every block: itself
        {6, -1}, // outside every block
        {7, 7},
    };
    for (const auto& c : cases) EXPECT_EQ(h->OpeningBlockLineForLine(c.line), c.expected) << c.line;
}

TEST_F(EditorMarks, FoldingCommandsMoveACaretOffHiddenLines) {
    struct Case {
        std::string name;
        int64_t caretLine;
        std::function<void(CodeEditField&)> command;
        int64_t expectedCaretLine; // -1: the caret stays
        std::vector<bool> visible;
    } cases[] = {
        {"toggle on the last line folds", 3, [](CodeEditField& e) { e.ToggleLineFold(4); }, 2,
         {1, 1, 1, 0, 0, 1, 1}},
        {"caret on the first line stays", 2, [](CodeEditField& e) { e.ToggleLineFold(2); }, -1,
         {1, 1, 1, 0, 0, 1, 1}},
        {"caret outside stays", 6, [](CodeEditField& e) { e.ToggleLineFold(1); }, -1, {1, 1, 0, 0, 0, 0, 1}},
        {"caret on a last line", 5, [](CodeEditField& e) { e.ToggleLineFold(1); }, 1, {1, 1, 0, 0, 0, 0, 1}},
        {"fold all: to the outermost block", 3, [](CodeEditField& e) { e.FoldAllLines(); }, 1,
         {1, 1, 0, 0, 0, 0, 1}},
        {"at the caret: the enclosing block", 3, [](CodeEditField& e) { e.FoldBlockAtCaretPos(); }, 2,
         {1, 1, 1, 0, 0, 1, 1}},
        {"at the caret outside blocks: nothing", 6, [](CodeEditField& e) { e.FoldBlockAtCaretPos(); }, -1,
         {1, 1, 1, 1, 1, 1, 1}},
        {"a line in no block only repaints", 3, [](CodeEditField& e) { e.ToggleLineFold(3); }, -1,
         {1, 1, 1, 1, 1, 1, 1}},
    };
    for (const auto& c : cases) {
        // Switching folding off and on again starts every case with no fold left from the one
        // before, which the all-visible cases rely on.
        f->setEnableLineFoldings(false);
        f->setEnableLineFoldings(true);
        load(kBlocks);
        // The caret is put one character into its line so that a caret left alone can be told
        // apart from one moved to a line start.
        const int64_t caret = h->lines()->getLine(c.caretLine)->Offset() + 1;
        f->setCaretPos(caret);
        h->clearRecord();
        c.command(*f);
        const int64_t expected =
            c.expectedCaretLine < 0 ? caret : h->lines()->getLine(c.expectedCaretLine)->Offset();
        EXPECT_EQ(f->CaretPos(), expected) << c.name;
        EXPECT_EQ(f->SelLength(), 0) << c.name;
        for (int64_t i = 0; i < 7; ++i) EXPECT_EQ(h->lines()->getLine(i)->visible, c.visible[size_t(i)]) << c.name;
        // The folding commands mark lines themselves but do not ask for a whole redraw.
        EXPECT_FALSE(h->redrawEverything()) << c.name;
    }
    // Unfolding never moves the caret; a second toggle unfolds.
    f->setCaretPos(h->lines()->getLine(3)->Offset());
    f->ToggleLineFold(2);
    ASSERT_FALSE(h->lines()->getLine(3)->visible);
    // UnfoldAllLines is checked against wherever the fold left the caret, not against the offset
    // it was set to.
    const int64_t caret = f->CaretPos();
    f->UnfoldAllLines();
    EXPECT_TRUE(h->lines()->getLine(3)->visible);
    EXPECT_EQ(f->CaretPos(), caret);
}

TEST_F(EditorMarks, FoldingCommandsDoNothingWhileFoldingIsOff) {
    load(kBlocks);
    f->setCaretPos(h->lines()->getLine(3)->Offset());
    // Each command is tried with folding never switched on: no line is hidden and no line is
    // marked.
    for (auto command : std::vector<std::function<void()>>{[&] { f->FoldAllLines(); },
                                                            [&] { f->ToggleLineFold(1); },
                                                            [&] { f->FoldBlockAtCaretPos(); }}) {
        h->clearRecord();
        command();
        EXPECT_EQ(h->lines()->invisibleLines(), 0);
        EXPECT_TRUE(h->invalidLines().empty());
    }
}

TEST_F(EditorMarks, AFoldByTheHighlighterMovesTheCaretOffItsHiddenLine) {
    f->setEnableLineFoldings(true);
    load(kBlocks);
    f->setCaretPos(h->lines()->getLine(3)->Offset() + 2);
    // The highlighter folds on its own thread; the line-count news reach
    // the control on the main thread.
    std::thread([&] { h->lines()->toggleLineFolding(1); }).join();
    ASSERT_TRUE(testsupport::runEventsUntil([&] { return f->CaretPos() == h->lines()->getLine(1)->Offset(); }));
    EXPECT_EQ(f->SelLength(), 0);
}

TEST_F(EditorMarks, BlockHoverRectangle) {
    f->setEnableLineFoldings(true);
    f->setLeftMarginOffset(4);
    load(kBlocks);
    const double th = f->TextHeight();
    const int64_t gw = h->LineNumOffset();
    f->CreateMouseOverBlockHighlight(3);
    ASSERT_TRUE(f->MouseOverBlock);
    EXPECT_EQ(f->MouseOverBlock->startLine, 2);
    EXPECT_EQ(f->MouseOverBlock->x, 1);
    EXPECT_EQ(f->MouseOverBlock->y, 2 * th - 2);
    EXPECT_EQ(f->MouseOverBlock->w, 400 - gw - 4);
    EXPECT_EQ(f->MouseOverBlock->h, 2 * th + th + 4);

    // Another line of the same block: nothing rebuilt, no paint.
    auto before = f->MouseOverBlock;
    h->clearRecord();
    // Pointer equality shows the rectangle object was kept, not rebuilt.
    f->CreateMouseOverBlockHighlight(4);
    EXPECT_EQ(f->MouseOverBlock, before);
    EXPECT_FALSE(h->redrawEverything());
    // A line in no block, or no line: the rectangle stays.
    f->CreateMouseOverBlockHighlight(6);
    f->CreateMouseOverBlockHighlight(60);
    EXPECT_EQ(f->MouseOverBlock, before);

    // A folded block covers its first row only.
    f->ToggleLineFold(2);
    f->CreateMouseOverBlockHighlight(2);
    // Folded, the block shows one row, so its height is one text height plus the same 4 pixels.
    EXPECT_EQ(f->MouseOverBlock->h, th + 4);
    EXPECT_TRUE(h->redrawEverything());
}
