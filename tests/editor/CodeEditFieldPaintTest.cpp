// The editor's paint checked in pixels with the fixed test font: rows and
// ranges, the gutter, the overlays, the owner's paint events; and the line
// printer.

#include "editor/CodeEditField.h"
#include "editor/CodeEditFieldPrinter.h"
#include "highlighting/HighlightDefinition.h"
#include "platform/Graphics.h"
#include "platform/Picture.h"
#include "textmodel/CharSelection.h"
#include "textmodel/DataRange.h"
#include "textmodel/EditFieldGlobals.h"
#include "textmodel/GapBuffer.h"
#include "textmodel/LineManager.h"
#include "textmodel/TextLine.h"

#include "CodeEditFieldTestHook.h"
#include "support/TestSupport.h"
#include "tests/support/Vormling.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::vormling;

std::shared_ptr<Picture> solid(int w, int h, Color c) {
    auto p = std::make_shared<Picture>(w, h);
    p->graphics().setForeColor(c);
    p->graphics().FillRect(0, 0, w, h);
    return p;
}

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kGutter = 0xEEEEEE;

class EditorPaint : public ::testing::Test {
protected:
    void SetUp() override {
        font = testsupport::loadTestFont();
        ASSERT_FALSE(font.empty());
        f = std::make_unique<CodeEditField>();
        h = std::make_unique<CodeEditFieldTestHook>(*f);
        useTestFont(*f, font);
        f->setBackColor(Color(kWhite));
        f->setTextColor(Color(0));
        f->setGutterBackgroundColor(Color(kGutter));
        f->setGutterSeparationLineColor(Color(0x999999));
        f->setTextSelectionColor(Color(0x3366FF));
        f->setLeftMarginOffset(6);
        f->resize(300, 200);
        h->setBlockBeginPos(-1, -1); // as Open leaves it
        th = int(f->TextHeight());
    }

    void markBlocks() {
        h->markBlocks(*vormling());
    }

    std::unique_ptr<Picture> paint() {
        auto p = std::make_unique<Picture>(300, 200);
        h->paint(p->graphics());
        return p;
    }

    // Whether any pixel of the rectangle has the colour (or, with
    // notColour, any other colour).
    static bool any(const Picture& p, int x0, int y0, int x1, int y1, uint32_t c, bool notColour = false) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if ((p.Pixel(x, y).rgb() == c) != notColour) return true;
        return false;
    }

    std::string font;
    std::unique_ptr<CodeEditField> f;
    std::unique_ptr<CodeEditFieldTestHook> h;
    int th = 0;
};

} // namespace

TEST_F(EditorPaint, GutterCells) {
    h->loadText("a\rb\rc\rd\re");
    f->setDisplayLineNumbers(true);
    f->setDisplayDirtyLines(true);
    f->setDirtyLinesColor(Color(0xFF0000));
    h->lines()->getLine(1)->isDirty = true;
    h->lines()->getLine(3)->isDirty = true;
    f->AddBookmark(2);
    f->setLineIcon(2, solid(4, 4, Color(0x00FF00))); // the bookmark wins
    f->setLineIcon(3, solid(4, 4, Color(0x00FF00)));
    f->UseBookmarkIconForLine = [](int64_t) { return solid(4, 4, Color(0xFF00FF)); };
    h->setCaret(h->lines()->getLine(1)->Offset(), 1);
    const int gw = int(h->LineNumOffset());
    auto p = paint();
    const uint32_t caretCell = EditFieldGlobals::DarkerColor(Color(kGutter), 20).rgb();
    // Number cells: the caret row darker; the separator; the text area.
    EXPECT_EQ(p->Pixel(0, 1).rgb(), kGutter);
    EXPECT_EQ(p->Pixel(0, th + 1).rgb(), caretCell);
    EXPECT_EQ(p->Pixel(gw - 1, 1).rgb(), 0x999999u);
    EXPECT_EQ(p->Pixel(gw + 1, 1).rgb(), kWhite);
    // Dirty bar: 3 pixels ending one left of the separator, over the caret cell too.
    for (int x : {gw - 4, gw - 2}) EXPECT_EQ(p->Pixel(x, th + th / 2).rgb(), 0xFF0000u) << x;
    EXPECT_NE(p->Pixel(gw - 5, th + th / 2).rgb(), 0xFF0000u);
    EXPECT_EQ(p->Pixel(gw - 2, 3 * th + th / 2).rgb(), 0xFF0000u);
    // Bookmark (the owner's picture) at x 0, and no icon or number there.
    EXPECT_TRUE(any(*p, 0, 2 * th, 4, 3 * th, 0xFF00FF));
    EXPECT_FALSE(any(*p, 0, 2 * th, gw, 3 * th, 0x00FF00));
    EXPECT_FALSE(any(*p, 5, 2 * th, gw - 1, 3 * th, 0x000000));
    // Icon right-aligned where the numbers end, instead of the number.
    EXPECT_TRUE(any(*p, gw - 6, 3 * th, gw - 2, 4 * th, 0x00FF00));
    // Numbers on the other rows; the caret's number is bold (more ink).
    auto ink = [&](int row) {
        int n = 0;
        for (int y = row * th; y < (row + 1) * th; ++y)
            for (int x = 0; x < gw - 5; ++x) n += p->Pixel(x, y).rgb() < 0x808080;
        return n;
    };
    EXPECT_GT(ink(0), 0);
    EXPECT_GT(ink(1), ink(4) * 11 / 10) << "bold caret number";
    // The gutter below the last line keeps its background.
    EXPECT_EQ(p->Pixel(1, 195).rgb(), kGutter);
    EXPECT_EQ(p->Pixel(gw + 1, 195).rgb(), kWhite);
}

TEST_F(EditorPaint, LineNumbersKeepTheirOwnStyleWhateverTheRowsTextEndsIn) {
    f->setDisplayLineNumbers(true);
    // The number cell of the second and last row, its line highlighted (no
    // line break after it, whose segment would be plain) and the caret on
    // the first line.
    auto numberCell = [&](const std::string& second) {
        h->loadText("x\r" + second);
        h->asHighlighter([&] {
            for (int64_t i = 0; i < h->lines()->Count(); ++i)
                h->lines()->getLine(i)->Highlight(vormling().get(), *h->TextStorage(), nullptr, Color(0));
        });
        h->setCaret(0, 0);
        auto p = paint();
        std::vector<uint32_t> px;
        for (int y = th; y < 2 * th; ++y)
            for (int x = 0; x < int(h->LineNumOffset()) - 1; ++x)
                px.push_back(p->Pixel(x, y).rgb());
        return px;
    };
    const std::vector<uint32_t> plain = numberCell("abc");
    const struct {
        const char* what;
        std::string line;
    } cases[] = {{"a bold keyword", "End If"}, {"an italic comment", "x = 1 ' note"}};
    for (const auto& c : cases) {
        const std::vector<uint32_t> cell = numberCell(c.line);
        ASSERT_EQ(cell.size(), plain.size());
        int differing = 0;
        for (size_t i = 0; i < cell.size(); ++i)
            differing += cell[i] != plain[i];
        EXPECT_EQ(differing, 0) << "after " << c.what;
    }
}

TEST_F(EditorPaint, SelectionAndHighlightedRangesAcrossLines) {
    h->loadText("abc\rdef\rghi\rjkl");
    h->setHasFocus(true);
    f->HighlightCharacterRange(12, 2, Color(0xFF0000), false); // "jk"
    h->changeSelection(1, 8);                                  // "bc\rdef\rg"
    const int right = 298;
    double x1 = 0, y = 0, x2 = 0;
    f->XYAtCharPos(9, x2, y);
    auto p = paint();
    EXPECT_EQ(p->Pixel(right, th / 2).rgb(), 0x3366FFu);
    EXPECT_EQ(p->Pixel(1, th / 2).rgb(), kWhite) << "left of the first character";
    EXPECT_EQ(p->Pixel(1, th + th / 2).rgb(), 0x3366FFu) << "an inner line is full";
    EXPECT_EQ(p->Pixel(1, 2 * th + th / 2).rgb(), 0x3366FFu) << "the last line up to the end";
    EXPECT_EQ(p->Pixel(int(x2) + 2, 2 * th + 1).rgb(), kWhite);
    f->XYAtCharPos(12, x1, y);
    EXPECT_EQ(p->Pixel(int(x1), 3 * th + 1).rgb(), 0xFF0000u);
    EXPECT_EQ(p->Pixel(right, 3 * th + 1).rgb(), kWhite);

    // Unfocused: the selection in the darker background, the range in its own colour.
    h->setHasFocus(false);
    p = paint();
    EXPECT_EQ(p->Pixel(right, th / 2).rgb(), EditFieldGlobals::DarkerColor(Color(kWhite), 30).rgb());
    EXPECT_EQ(p->Pixel(int(x1), 3 * th + 1).rgb(), 0xFF0000u);

    // The selection paints over a highlighted range; the matching block over both, once.
    h->setHasFocus(true);
    f->HighlightCharacterRange(4, 2, Color(0xFF0000), false); // "de", inside the selection
    auto match = std::make_shared<CharSelection>(5, 1, 1, 1, Color(0x00FF00));
    h->setMatchingBlockHighlight(match);
    double mx = 0;
    f->XYAtCharPos(5, mx, y);
    h->clearRecord();
    p = paint();
    EXPECT_EQ(p->Pixel(int(mx) - 2, th + 1).rgb(), 0x3366FFu);
    EXPECT_EQ(p->Pixel(int(mx) + 1, th + 1).rgb(), 0x00FF00u);
    EXPECT_FALSE(h->hasMatchingBlockHighlight());
    EXPECT_EQ(h->invalidLines(), (std::unordered_set<int64_t>{1}));
    p = paint();
    EXPECT_EQ(p->Pixel(int(mx) + 1, th + 1).rgb(), 0x3366FFu);
}

TEST_F(EditorPaint, OwnerEventsRunAroundEachVisibleRow) {
    h->loadText("Function a()\r  x = 1\rEnd Function\ry");
    markBlocks();
    f->setEnableLineFoldings(true);
    f->ToggleLineFold(0);
    std::string order;
    f->PaintBelowLine = [&](int64_t i, Graphics&, int64_t x, int64_t y, int64_t w, int64_t hh) {
        order += 'B';
        order += std::to_string(i);
        EXPECT_EQ(x, 0);
        EXPECT_EQ(w, 300 - 1);
        EXPECT_EQ(hh, th);
        EXPECT_EQ(y, (i == 0 ? 0 : 1) * th);
    };
    f->PaintAboveLine = [&](int64_t i, Graphics&, int64_t, int64_t, int64_t, int64_t) {
        order += 'A';
        order += std::to_string(i);
    };
    f->PaintOver = [&](Graphics&, int64_t gutter) { order += 'O';
        order += std::to_string(gutter); };
    f->UseBackgroundColorForLine = [](int64_t i, Color& c) {
        c = Color(i == 3 ? 0xFFFF00 : 0x00FFFF);
        return i == 3; // only line 3 takes its colour
    };
    auto p = paint();
    EXPECT_EQ(order, "B0A0B3A3O0");
    EXPECT_EQ(p->Pixel(250, 1).rgb(), kWhite);
    EXPECT_EQ(p->Pixel(250, th + 1).rgb(), 0xFFFF00u);
    // From the first row's line to the last row's, the hidden ones between
    // counted.
    EXPECT_EQ(f->VisibleLineRange()->Offset(), 0);
    EXPECT_EQ(f->VisibleLineRange()->Length(), 4);
}

TEST_F(EditorPaint, AFoldedPaintGivesTheHighlighterTheLinesItShowsAndMarksOnlyThose) {
    // Rows: line 0 folded (its end line 2 drawn beside it), line 3, line 4
    // folded (end line 7 beside it); lines 5 to 7 hidden after the last row.
    h->loadText("Function a()\r  x = 1\rEnd Function\ry\rFunction b()\r  z = 2\r  z = 3\rEnd Function");
    markBlocks();
    f->setEnableLineFoldings(true);
    f->ToggleLineFold(0);
    f->ToggleLineFold(4);
    paint();
    EXPECT_EQ(f->VisibleLineRange()->Offset(), 0);
    EXPECT_EQ(f->VisibleLineRange()->Length(), 5) << "the range ends at the last row's line";
    auto linesOf = [](const std::vector<DataRange>& runs) {
        std::vector<int64_t> out;
        for (const DataRange& r : runs)
            for (int64_t i = r.Offset(); i < r.EndOffset(); ++i) out.push_back(i);
        return out;
    };
    EXPECT_EQ(linesOf(h->highlighterWindow()), (std::vector<int64_t>{0, 2, 3, 4, 7}));
    // A highlighted line marks its row only when shown.
    h->clearInvalidLines();
    for (int64_t line = 0; line < 8; ++line) h->LineHighlighted(line);
    EXPECT_EQ(h->invalidLines(), (std::unordered_set<int64_t>{0, 2, 3, 4, 7}));
    // Unfolded, the next paint shows every line.
    f->UnfoldAllLines();
    paint();
    EXPECT_EQ(f->VisibleLineRange()->Length(), 8);
    EXPECT_EQ(linesOf(h->highlighterWindow()), (std::vector<int64_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    // A range set by hand is not the one the runs came with.
    f->ToggleLineFold(0);
    paint();
    f->VisibleLineRange()->setLength(-1);
    EXPECT_EQ(linesOf(h->highlighterWindow()).size(), size_t(f->MaxVisibleLines() + 2));
}

TEST_F(EditorPaint, FoldedBlockShowsItsEndLineAndMarkers) {
    h->loadText("Function a()\r  x = 1\rEnd Function\ry");
    markBlocks();
    f->setEnableLineFoldings(true);
    f->setDisplayLineNumbers(true);
    const int gw = int(h->LineNumOffset());
    auto unfolded = paint();
    f->ToggleLineFold(0);
    auto p = paint();
    // The end line's text follows the folded line's text and trail on its row.
    auto line0 = h->lines()->getLine(0);
    auto trail = EditFieldGlobals::BlockFoldedTrailImage();
    const int after = gw + 6 + int(line0->TotalWidth()) + (trail ? trail->Width() : 0) + 6;
    EXPECT_TRUE(any(*p, after, 0, after + 40, th, kWhite, true));
    EXPECT_FALSE(any(*unfolded, after, 0, after + 40, th, kWhite, true));
    EXPECT_EQ(h->lines()->getLine(2)->Italic, false);
    // The second row shows line 3 ("y") and its number 4.
    EXPECT_TRUE(any(*p, gw + 6, th, gw + 20, 2 * th, kWhite, true));
    // The fold markers differ between the folded and the unfolded start.
    auto marker = [&](const Picture& pic) {
        std::vector<uint32_t> px;
        for (int y = 0; y < th; ++y)
            for (int x = gw - 12; x < gw - 1; ++x) px.push_back(pic.Pixel(x, y).rgb());
        return px;
    };
    EXPECT_NE(marker(*p), marker(*unfolded));
}

TEST_F(EditorPaint, TheBracketCircleSurroundsTheBracketItMarks) {
    // In a fixed-width and a proportional font, at several sizes: the
    // circle's ink is centred on the bracket's cell and on its row.
    const std::string proportional = testsupport::loadTestFont("DejaVuSans.ttf");
    ASSERT_FALSE(proportional.empty());
    h->loadText("x\rDim s = Str(a + b) + t");
    const int64_t open = h->lines()->getLine(1)->Offset() + 11; // the "(" after Str
    const int64_t close = open + 6;
    for (const std::string& family : {font, proportional}) {
        for (int size : {9, 13, 20, 28}) {
            f->setTextFont(family);
            f->setTextSize(size);
            f->HighlightOpeningBlock(U")", close);
            ASSERT_GE(h->blockBeginPosX(), 0) << family << " " << size;
            double left = 0, right = 0, bottom = 0;
            h->XYAtCharPos(open, 1, left, bottom);
            h->XYAtCharPos(open + 1, 1, right, bottom);
            auto p = paint();
            // The circle's ink: blue well above red and green (text is black).
            int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;
            for (int y = 0; y < p->Height(); ++y)
                for (int x = 0; x < p->Width(); ++x) {
                    const Color c = p->Pixel(x, y);
                    if (c.Blue() - c.Red() < 60 || c.Blue() - c.Green() < 60) continue;
                    x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
                }
            ASSERT_GE(x1, 0) << family << " " << size;
            const double rowHeight = f->TextHeight();
            EXPECT_NEAR((x0 + x1 + 1) / 2.0, (left + right) / 2, 1.0) << family << " " << size;
            EXPECT_NEAR((y0 + y1 + 1) / 2.0, bottom - rowHeight / 2, 1.0) << family << " " << size;
            // It surrounds the bracket: wider and higher than the cell.
            EXPECT_LE(x0, int(left)) << family << " " << size;
            EXPECT_GE(x1, int(right)) << family << " " << size;
        }
    }
}

TEST_F(EditorPaint, OverlaysBracketMarginAndHover) {
    h->loadText("(a)\rb\rc");
    // Bracket circle: drawn by every paint until a repaint request of the
    // main thread after one of them (a blink, a key, an owner's Redraw).
    h->setBlockBeginPos(100, th);
    f->Redraw(false); // before any paint showed it: it stays
    auto p = paint();
    EXPECT_TRUE(any(*p, 90, 0, 120, th + 6, 0x4444FF));
    p = paint();
    EXPECT_TRUE(any(*p, 90, 0, 120, th + 6, 0x4444FF));
    f->Redraw(false);
    EXPECT_EQ(h->blockBeginPosX(), -1.0);
    EXPECT_EQ(h->blockBeginPosY(), -1.0);
    p = paint();
    EXPECT_FALSE(any(*p, 90, 0, 120, th + 6, 0x4444FF));
    f->HighlightMatchingBrackets = false;
    h->setBlockBeginPos(100, th);
    p = paint();
    EXPECT_FALSE(any(*p, 90, 0, 120, th + 6, 0x4444FF));
    f->RedrawCaret(); // the blink drops it too, drawn or not
    EXPECT_EQ(h->blockBeginPosX(), -1.0);

    // Right-margin line, measured from the left margin; none at 0.
    f->setDisplayRightMarginMarker(true);
    f->setRightMarginAtPixel(150);
    p = paint();
    const Color margin = p->Pixel(156, 150);
    EXPECT_EQ(margin.Red(), 255);
    EXPECT_LT(margin.Green(), 255);
    EXPECT_EQ(p->Pixel(157, 150).rgb(), kWhite);

    // Hover: the text area dimmed, the block clear, a darker ring; the gutter untouched.
    f->setDisplayRightMarginMarker(false);
    f->setDisplayLineNumbers(true);
    const int gw = int(h->LineNumOffset());
    f->MouseOverBlock = std::make_shared<CodeEditField::BlockHover>(CodeEditField::BlockHover{0, 3, 20, 120, 40});
    p = paint();
    EXPECT_EQ(p->Pixel(gw + 200, 5).rgb(), 0xAAAAAAu);
    EXPECT_EQ(p->Pixel(gw + 100, 150).rgb(), 0xAAAAAAu);
    EXPECT_EQ(p->Pixel(gw + 100, 40).rgb(), kWhite);
    EXPECT_EQ(p->Pixel(gw + 60, 20).rgb(), 0x888888u);
    EXPECT_EQ(p->Pixel(1, 150).rgb(), kGutter);
}

TEST_F(EditorPaint, InlineSuggestionAndBottomFill) {
    h->loadText("abc\rx");
    h->setHasFocus(false);
    h->setCaret(3, 0);
    h->setTrailingSuggestion("def");
    double cx = 0, cy = 0;
    f->XYAtCharPos(3, cx, cy);
    auto p = paint();
    // At the caret's x when the owner set none; grey, not black.
    EXPECT_TRUE(any(*p, int(cx), 0, int(cx) + 30, th, kWhite, true));
    EXPECT_FALSE(any(*p, int(cx), 0, int(cx) + 30, th, 0));
    // Not while something is selected.
    h->setSelLength(1);
    p = paint();
    EXPECT_FALSE(any(*p, int(cx) + 1, 0, int(cx) + 30, th, kWhite, true));
    h->setSelLength(0);
    // An owner-set x wins.
    h->setSuggestionX(200);
    p = paint();
    EXPECT_TRUE(any(*p, 200, 0, 230, th, kWhite, true));

    // Below the last row the text area is filled with the background.
    Picture q(300, 200);
    q.graphics().setForeColor(Color(0xFF0000));
    q.graphics().FillRect(0, 0, 300, 200);
    h->paint(q.graphics());
    EXPECT_EQ(q.Pixel(150, 190).rgb(), kWhite);
    EXPECT_EQ(q.Pixel(1, 190).rgb(), kWhite);
}

// ---------------------------------------------------------------------------
// The printer

TEST_F(EditorPaint, PrinterBlocks) {
    std::string text;
    for (int i = 0; i < 20; ++i) {
        if (i) text += '\r';
        text += "line ";
        text += std::to_string(i);
    }
    h->loadText(text);
    Picture page(300, 2000);
    Graphics& g = page.graphics();
    auto printer = f->CodeEditFieldPrinter(&g);
    const int gth = g.TextHeight();
    struct Case {
        std::string name;
        std::shared_ptr<DataRange> range;
        int64_t height, expected;
    } cases[] = {
        {"whole document", nullptr, 2000, 19},
        {"one line", std::make_shared<DataRange>(10, 0), 2000, 10},
        {"past the end", std::make_shared<DataRange>(15, 10), 2000, 25},
        {"height 0 draws the first line", std::make_shared<DataRange>(3, 5), 0, 3},
        {"two rows", std::make_shared<DataRange>(3, 5), 2 * gth, 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(printer->DrawBlock(0, 0, 300, c.height, c.range.get(), false, false), c.expected) << c.name;

    EXPECT_EQ(f->CodeEditFieldPrinter(nullptr)->DrawBlock(0, 0, 100, 100, nullptr, false, false), -1);
    auto storage = std::make_shared<GapBuffer>();
    auto empty = std::make_shared<LineManager>(storage, 4);
    CodeEditFieldPrinter none(&g, storage, empty, Color(0), false, false);
    EXPECT_EQ(none.DrawBlock(0, 0, 100, 100, nullptr, false, true), -1);
}

TEST_F(EditorPaint, PrinterNumberColumnFitsTheLastNumber) {
    std::string text;
    for (int i = 0; i < 12; ++i) text += i ? "\rx" : "x";
    h->loadText(text);
    Picture page(300, 400);
    Graphics& g = page.graphics();
    auto printer = f->CodeEditFieldPrinter(&g);
    DataRange range(0, 9); // indexes 0..9, numbers 1..10
    EXPECT_EQ(printer->DrawBlock(0, 0, 300, 400, &range, false, true), 9);
    const int column = int(g.StringWidth(U"10.") + 4);
    // The rule two pixels left of the text, the full height of the rows.
    EXPECT_EQ(page.Pixel(column - 2, 2).rgb(), 0xCCCCCCu);
    EXPECT_EQ(page.Pixel(column - 2, 10 * g.TextHeight() - 2).rgb(), 0xCCCCCCu);
    EXPECT_EQ(page.Pixel(column - 2, 10 * g.TextHeight() + 3).rgb(), kWhite);
    // "10" starts inside the block: nothing drawn left of a block at x 50.
    Picture shifted(300, 400);
    f->CodeEditFieldPrinter(&shifted.graphics())->DrawBlock(50, 0, 250, 400, &range, false, true);
    EXPECT_TRUE(any(shifted, 50, 9 * g.TextHeight(), 50 + column, 10 * g.TextHeight(), kWhite, true));
    EXPECT_FALSE(any(shifted, 0, 0, 50, 400, kWhite, true));
}

TEST_F(EditorPaint, PrinterWrapsWithinTheWidth) {
    h->loadText("aaaa bbbb cccc dddd eeee ffff gggg\rz");
    Picture page(300, 400);
    Graphics& g = page.graphics();
    auto printer = f->CodeEditFieldPrinter(&g);
    const int width = int(g.StringWidth(U"aaaa bbbb "));
    const int gth = g.TextHeight();
    EXPECT_EQ(printer->DrawBlock(0, 0, width, 400, nullptr, false, false), 1);
    // Cut: "z" on the second row.
    EXPECT_TRUE(any(page, 0, gth, width, 2 * gth, kWhite, true));
    Picture wrapped(300, 400);
    auto printer2 = f->CodeEditFieldPrinter(&wrapped.graphics());
    EXPECT_EQ(printer2->DrawBlock(0, 0, width, 400, nullptr, true, false), 1);
    // Wrapped: several rows, "z" below them, nothing past the width.
    EXPECT_TRUE(any(wrapped, 0, 3 * gth, width, 4 * gth, kWhite, true));
    EXPECT_FALSE(any(wrapped, width + 1, 0, 300, 400, kWhite, true));
}

TEST_F(EditorPaint, PrinterWaitsForTheLinesLock) {
    h->loadText("a\rb");
    auto lines = h->lines();
    std::atomic<bool> held{false}, release{false}, printed{false};
    std::thread holder([&] {
        auto m = lines->enterLinesLock();
        held = true;
        while (!release) std::this_thread::yield();
        m->unlock();
    });
    while (!held) std::this_thread::yield();
    std::thread printerThread([&] {
        Picture page(100, 100);
        CodeEditFieldPrinter p(&page.graphics(), h->TextStorage(), lines, Color(0), false, false);
        p.DrawBlock(0, 0, 100, 100, nullptr, false, false);
        printed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(printed.load());
    release = true;
    holder.join();
    printerThread.join();
    EXPECT_TRUE(printed.load());
}
