// Display setters, coordinate mapping, scrolling and scroll bars, and the
// caret's phase, with a fixed test font.

#include "editor/CodeEditField.h"
#include "support/Placeholders.h"
#include "highlighting/HighlightContext.h"
#include "highlighting/HighlightDefinition.h"
#include "highlighting/LineHighlighter.h"
#include "platform/Graphics.h"
#include "platform/HighlightColor.h"
#include "platform/MainThread.h"
#include "platform/Picture.h"
#include "platform/ScrollBar.h"
#include "textmodel/DataRange.h"
#include "textmodel/Message.h"
#include "textmodel/MessageCenter.h"
#include "textmodel/MessageKinds.h"
#include "textmodel/TextLine.h"
#include "textmodel/TextPlaceholder.h"

#include "CodeEditFieldTestHook.h"
#include "support/FakePlatform.h"
#include "support/TestSupport.h"
#include "tests/support/Vormling.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using testsupport::runEventsFor;
using testsupport::runEventsUntil;

namespace {

using testsupport::vormling;

using testsupport::placeholderDefinition;

class CodeEditFieldView : public ::testing::Test {
protected:
    void SetUp() override {
        font = testsupport::loadTestFont();
        ASSERT_FALSE(font.empty());
        f = std::make_unique<CodeEditField>();
        h = std::make_unique<CodeEditFieldTestHook>(*f);
        useTestFont(*f, font);
        f->setBackColor(Color(0xFFFFFF));
        th = int(f->TextHeight());
    }

    // Sizes the control to show exactly `rows` whole rows (plus a few pixels).
    void showRows(int rows, int width = 400) { f->resize(width, rows * th + th / 2); }

    // Block flags of every line from the script definition, as the
    // automatic indentation computes them.
    void markBlocks() { h->markBlocks(*vormling()); }

    // The mapping as a walk over every boundary of the line, measured with
    // a graphics of our own.
    int64_t walk(const std::shared_ptr<TextLine>& line, int64_t x) {
        Picture p(2, 2);
        Graphics& g = p.graphics();
        g.setTextFont(font);
        g.setTextSize(13);
        const int64_t u = std::max<int64_t>(0, x);
        for (int64_t i = 0; i <= line->Length(); ++i) {
            const int64_t gi = int64_t(line->TextWidth(*h->TextStorage(), g, false, i));
            if (u > gi) continue;
            g.setBold(false);
            const int64_t cw =
                int64_t(g.StringWidth(line->CharToDisplayAt(*h->TextStorage(), std::max<int64_t>(i - 1, 0), false)));
            const int64_t r = double(gi) - double(cw) / 2 > double(u) ? std::max<int64_t>(i - 1, 0) : i;
            return line->Offset() + std::min(r, line->Length() - line->delimiterLength);
        }
        return line->Offset() + line->Length() - line->delimiterLength;
    }

    std::string font;
    std::unique_ptr<CodeEditField> f;
    std::unique_ptr<CodeEditFieldTestHook> h;
    int th = 0;
};

} // namespace

// ---------------------------------------------------------------------------
// Display setters

TEST_F(CodeEditFieldView, DisplaySettersMakeTheirChangeVisible) {
    h->loadText("abc\rdef");
    f->setDisplayLineNumbers(true);
    struct Case {
        const char* setter;
        std::function<void()> set;
        bool invalidates, redraws, desiredColumn, gutterCache;
    } cases[] = {
        {"BackColor", [&] { f->setBackColor(f->BackColor()); }, true, true, false, false},
        {"Border", [&] { f->setBorder(true); }, true, true, false, false},
        {"BorderColor", [&] { f->setBorderColor(Color(1)); }, false, true, false, false},
        {"CaretColor", [&] { f->setCaretColor(Color(1)); }, false, true, false, false},
        {"DirtyLinesColor", [&] { f->setDirtyLinesColor(Color(1)); }, true, true, false, false},
        {"DisplayDirtyLines", [&] { f->setDisplayDirtyLines(true); }, true, true, false, false},
        {"DisplayInvisibleCharacters", [&] { f->setDisplayInvisibleCharacters(false); }, true, true, true, false},
        {"DisplayLineNumbers", [&] { f->setDisplayLineNumbers(true); }, true, true, true, false},
        {"DisplayRightMarginMarker", [&] { f->setDisplayRightMarginMarker(true); }, false, true, false, false},
        {"EnableLineFoldings", [&] { f->setEnableLineFoldings(false); }, true, true, true, true},
        {"GutterBackgroundColor", [&] { f->setGutterBackgroundColor(Color(1)); }, true, true, false, false},
        {"GutterSeparationLineColor", [&] { f->setGutterSeparationLineColor(Color(1)); }, true, true, false, false},
        {"LeftMarginOffset", [&] { f->setLeftMarginOffset(4); }, true, true, false, false},
        {"LineNumbersColor", [&] { f->setLineNumbersColor(Color(1)); }, true, true, false, false},
        {"LineNumbersTextFont", [&] { f->setLineNumbersTextFont(font); }, true, true, false, true},
        {"LineNumbersTextSize", [&] { f->setLineNumbersTextSize(30); }, true, true, false, true},
        {"RightMarginAtPixel", [&] { f->setRightMarginAtPixel(300); }, false, true, false, false},
        {"TabWidth", [&] { f->setTabWidth(4); }, true, true, true, false},
        {"TextColor", [&] { f->setTextColor(Color(1)); }, true, true, false, false},
        {"TextFont other", [&] { f->setTextFont("DejaVu Sans"); }, true, true, false, false},
        {"TextFont same, other case", [&] { f->setTextFont("dejavu sans"); }, false, false, false, false},
        {"TextSize other", [&] { f->setTextSize(15); }, true, true, false, false},
        {"TextSize same", [&] { f->setTextSize(15); }, false, false, false, false},
        {"TextSelectionColor", [&] { f->setTextSelectionColor(Color(0x00FF00)); }, false, false, false, false},
        {"ThickInsertionPoint", [&] { f->setThickInsertionPoint(false); }, false, false, false, false},
    };
    for (const auto& c : cases) {
        h->setCaret(5, 1);
        h->setDesiredColumnCharPos(0);
        h->LineNumOffset(); // fills the gutter cache
        h->clearRecord();
        c.set();
        EXPECT_EQ(h->invalidLines().count(-1) == 1, c.invalidates) << c.setter;
        EXPECT_EQ(h->redrawEverything(), c.redraws) << c.setter;
        EXPECT_EQ(h->desiredColumnCharPos() == 5, c.desiredColumn) << c.setter;
        EXPECT_EQ(h->cachedGutterWidth() == 0, c.gutterCache) << c.setter;
    }
}

TEST_F(CodeEditFieldView, SetterValuesAreAdjustedWhereTheControlNeedsIt) {
    for (int64_t w : {0, -5}) {
        f->setTabWidth(w);
        EXPECT_EQ(f->TabWidth(), 1) << w;
        EXPECT_EQ(h->lines()->TabWidth(), 1) << w;
    }
    f->setTextSelectionColor(Color(0));
    EXPECT_EQ(f->TextSelectionColor(), HighlightColor());
    f->setLineNumbersTextSize(40); // larger than the text: kept
    EXPECT_EQ(f->LineNumbersTextSize(), 40);

    // A new text size measures the longest line again.
    h->loadText("short\rthe longest line of all\rmid");
    std::vector<float> widths;
    f->MaxLineLengthChanged = [&](float w) { widths.push_back(w); };
    f->setTextSize(20);
    ASSERT_EQ(widths.size(), 1u);
    EXPECT_GT(widths[0], 0);
    EXPECT_EQ(h->lastLongestLinePixels(), widths[0]);
}

TEST_F(CodeEditFieldView, SwitchingFoldingOffShowsEveryLineFirst) {
    h->loadText("Function a()\r  x = 1\rEnd Function\ry = 2");
    markBlocks();
    f->setEnableLineFoldings(true);
    ASSERT_EQ(h->lines()->toggleLineFolding(0), 0);
    ASSERT_EQ(h->lines()->invisibleLines(), 2);
    f->setEnableLineFoldings(true); // on again: nothing unfolds
    EXPECT_EQ(h->lines()->invisibleLines(), 2);
    f->setEnableLineFoldings(false);
    EXPECT_EQ(h->lines()->invisibleLines(), 0);
    EXPECT_FALSE(h->lines()->getLine(0)->folded);
}

// ---------------------------------------------------------------------------
// Mapping

TEST_F(CodeEditFieldView, XMapsToTheNearestBoundaryLikeAWalkOverEveryBoundary) {
    h->loadText("abc def\r\tx\ty\rWW.ii\r" + std::string(30, 'W') + std::string(20, 'i') + "\r");
    showRows(10);
    for (int64_t li = 0; li < 4; ++li) {
        auto line = h->lines()->getLine(li);
        const int64_t width = int64_t(line->TextWidth(*h->TextStorage(), h->tmpPicture().graphics(), false, -1));
        for (int64_t x = -3; x <= width + 12; ++x)
            ASSERT_EQ(h->offsetForXPos(line, x), walk(line, x)) << "line " << li << " x " << x;
    }
    // The boundary before a character is taken only strictly left of its
    // middle.
    auto line = h->lines()->getLine(0);
    Graphics& g = h->tmpPicture().graphics();
    const int64_t left = int64_t(line->TextWidth(*h->TextStorage(), g, false, 1));
    const int64_t right = int64_t(line->TextWidth(*h->TextStorage(), g, false, 2));
    const int64_t cw = int64_t(g.StringWidth(U"b"));
    for (int64_t x = left; x <= right; ++x)
        EXPECT_EQ(h->offsetForXPos(line, x), double(right) - double(cw) / 2 > double(x) ? 1 : 2) << x;
}

TEST_F(CodeEditFieldView, ControlPointsMapToLinesAndOffsets) {
    h->loadText("abc\rdefgh\r\rxyz\ra\rb");
    f->setLeftMarginOffset(4);
    f->setDisplayLineNumbers(true);
    showRows(3);
    const int64_t text = h->LineNumOffset() + 4; // x of a line's first character
    const int64_t wide = text + 1000;
    struct Case {
        const char* what;
        int64_t scroll, x, y, offset;
    } cases[] = {
        {"first character", 0, text, 1, 0},
        {"in the gutter: start of the line", 0, 2, th + 1, 4},
        {"beyond the end: before the delimiter", 0, wide, th + 1, 9},
        {"empty line", 0, wide, 2 * th + 1, 10},
        {"below the last line: the last line", 0, wide, 50 * th, 18},
        {"above the control: the row above", 2, text, -1, 4},
        {"far above: row 0", 2, text, -10 * th, 0},
    };
    for (const auto& c : cases) {
        h->changeScrollValues(0, c.scroll);
        ASSERT_EQ(f->ScrollPosition(), c.scroll) << c.what;
        EXPECT_EQ(f->CharPosAtXY(c.x, c.y), c.offset) << c.what;
    }
    EXPECT_EQ(f->CharPosAtLineNum(1), 4);
    for (int64_t bad : {-1, 6}) EXPECT_EQ(f->CharPosAtLineNum(bad), -1) << bad;

    // A new control holds one empty line, so every point maps to its start.
    CodeEditField empty;
    EXPECT_EQ(empty.CharPosAtXY(10, 10), 0);
}

TEST_F(CodeEditFieldView, OffsetsMapToTheLeftEdgeAndTheRowBottom) {
    h->loadText("abc\rdefgh\r\rxyz\r");
    f->setLeftMarginOffset(4);
    f->setDisplayLineNumbers(true);
    showRows(3);
    h->changeScrollValues(0, 1);
    const double text = double(h->LineNumOffset() + 4);
    Graphics& g = h->tmpPicture().graphics();
    struct Case {
        int64_t offset;
        double x, y;
    } cases[] = {
        {0, text, 0},                                      // row 0, above the view
        {2, text + std::trunc(g.StringWidth(U"ab")), 0},
        {6, text + std::trunc(g.StringWidth(U"de")), double(th)},
        {9, text + std::trunc(g.StringWidth(U"defgh")), double(th)},
        {10, text, 2.0 * th},
        {15, text, 4.0 * th}, // just past the last break: the line after it
    };
    for (const auto& c : cases) {
        double x = -7, y = -7;
        f->XYAtCharPos(c.offset, x, y);
        EXPECT_EQ(x, c.x) << c.offset;
        EXPECT_EQ(y, c.y) << c.offset;
    }
    // No such line: x and y stay as they were.
    double x = -7, y = -7;
    h->XYAtCharPos(0, 99, x, y);
    EXPECT_EQ(x, -7);
    EXPECT_EQ(y, -7);
    // An offset outside its line is clamped to the line.
    auto line = h->lines()->getLine(1);
    EXPECT_EQ(h->XposForOffset(line, 0), 0);
    EXPECT_EQ(h->XposForOffset(line, 500), line->TextWidth(*h->TextStorage(), g, false, line->Length()));
}

TEST_F(CodeEditFieldView, APlaceholderActsAsOneUnit) {
    h->loadText("ab<#xy#>cd");
    auto line = h->lines()->getLine(0);
    line->Highlight(placeholderDefinition().get(), *h->TextStorage(), nullptr, Color(0));
    std::shared_ptr<TextSegment> holder;
    for (const auto& w : line->words())
        if (std::dynamic_pointer_cast<TextPlaceholder>(w)) holder = w;
    ASSERT_TRUE(holder);
    ASSERT_EQ(holder->Offset(), 2);
    ASSERT_EQ(holder->Length(), 6);
    Graphics& g = h->tmpPicture().graphics();
    h->offsetForXPos(line, 0); // measures the segments
    const int64_t left = int64_t(line->TextWidth(*h->TextStorage(), g, false, 2));
    const double middle = double(left) + holder->Width / 2;
    const int64_t inside = left + 1, rightHalf = int64_t(std::ceil(middle)) + 1;
    EXPECT_EQ(h->offsetForXPos(line, inside), 5) << "a click lands inside";
    EXPECT_EQ(h->offsetForXPos(line, rightHalf), 5);
    h->setDragging(true);
    EXPECT_EQ(h->offsetForXPos(line, inside), 2) << "dragging: left half gives the start";
    EXPECT_EQ(h->offsetForXPos(line, rightHalf), 8) << "dragging: right half gives the end";
}

TEST_F(CodeEditFieldView, ALongLineMapsOffsetsAndXAsItsShortCopyDoes) {
    // Line 0 holds the unit once and is measured whole; line 1 repeats it
    // past TextLine::kLongLine and is measured in pieces. Its boundaries
    // lie where the unit's boundaries, repeated, lie.
    const std::string unit = "abc def\tx ";
    std::string text;
    for (int i = 0; i < 600; ++i) text += unit;
    h->loadText(unit + "\r" + text + "\rend");
    showRows(10);
    auto shortLine = h->lines()->getLine(0), line = h->lines()->getLine(1);
    ASSERT_FALSE(shortLine->MeasuredInPieces());
    ASSERT_TRUE(line->MeasuredInPieces());
    Graphics& g = h->tmpPicture().graphics();
    const GapBuffer& storage = *h->TextStorage();
    const int64_t n = int64_t(unit.size());
    const double unitWidth = shortLine->TextWidth(storage, g, false, n);
    auto xOf = [&](int64_t column) {
        return double(column / n) * unitWidth + shortLine->TextWidth(storage, g, false, column % n);
    };
    // The nearest boundary, as the walk over every boundary finds it.
    auto offsetAt = [&](int64_t u) {
        for (int64_t i = 0; i <= line->Length(); ++i) {
            const int64_t gi = int64_t(float(xOf(i)));
            if (u > gi) continue;
            g.setBold(false);
            const int64_t cw = int64_t(g.StringWidth(line->CharToDisplayAt(storage, std::max<int64_t>(i - 1, 0), false)));
            return line->Offset() + (double(gi) - double(cw) / 2 > double(u) ? std::max<int64_t>(i - 1, 0) : i);
        }
        return line->Offset() + line->Length() - line->delimiterLength;
    };
    for (int64_t column : {int64_t(3), int64_t(4097), int64_t(5002), line->Length() - 1}) {
        EXPECT_NEAR(h->XposForOffset(line, line->Offset() + column), xOf(column), 1e-3) << column;
        const int64_t x = int64_t(xOf(column));
        for (int64_t dx : {-4, -1, 0, 2, 5})
            EXPECT_EQ(h->offsetForXPos(line, x + dx), offsetAt(x + dx)) << column << " " << dx;
    }
    EXPECT_EQ(h->offsetForXPos(line, int64_t(xOf(line->Length())) + 40), line->Offset() + line->Length() - 1);
}

TEST_F(CodeEditFieldView, EndAndTypingOnALongLineLeaveTheCaretWhereAWholeMeasurePutsIt) {
    // Lines longer than the highlighter takes under the lines lock: it
    // highlights and measures them on its thread. After End, after a typed
    // key and after the key's highlighting the caret's x is what measuring
    // the line anew gives (the text size changed and back).
    std::string code;
    while (int64_t(code.size()) < LineHighlighter::kUnlockedLine + 3000) code += "If n > 7 Then s = s + \"x\" ";
    struct Case {
        const char* what;
        std::string line;
    } cases[] = {
        {"a line of code", code},
        {"one character over and over", std::string(size_t(LineHighlighter::kUnlockedLine + 3000), 'a')},
    };
    auto press = [&](Qt::Key key, const QString& text = {}) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(f.get(), &event);
    };
    auto idle = [&] { return runEventsUntil([&] { return !f->HighLighterTaskBusy(); }, 60000); };
    for (const Case& c : cases) {
        f->setSyntaxDefinition(vormling());
        showRows(5);
        f->setText("first\r" + c.line);
        ASSERT_TRUE(idle()) << c.what;
        f->setSelStart(6);
        auto line = [&] { return h->lines()->getLine(1); };
        auto caretX = [&] { return h->XposForOffset(line(), f->CaretPos()); };
        auto measuredAnew = [&] {
            f->setTextSize(14);
            f->setTextSize(13);
            return caretX();
        };
        press(Qt::Key_End);
        EXPECT_EQ(f->CaretPos(), int64_t(6 + c.line.size())) << c.what;
        const float atEnd = caretX();
        EXPECT_GT(atEnd, 1000.f) << c.what;
        EXPECT_EQ(atEnd, measuredAnew()) << c.what << ", after End";
        press(Qt::Key_X, "x");
        EXPECT_EQ(f->Text(), "first\r" + c.line + "x") << c.what;
        EXPECT_EQ(f->CaretPos(), int64_t(7 + c.line.size())) << c.what;
        const float typed = caretX();
        EXPECT_GT(typed, atEnd) << c.what;
        EXPECT_EQ(typed, measuredAnew()) << c.what << ", after the key";
        ASSERT_TRUE(idle()) << c.what;
        EXPECT_EQ(caretX(), typed) << c.what << ", after its highlighting";
        EXPECT_EQ(caretX(), measuredAnew()) << c.what << ", after its highlighting";
    }
}

TEST_F(CodeEditFieldView, FoldedRowsMapToTheLinesShownThere) {
    h->loadText("Function a()\r  x = 1\rEnd Function\ry = 2\rz");
    markBlocks();
    f->setEnableLineFoldings(true);
    showRows(10);
    ASSERT_EQ(h->lines()->toggleLineFolding(0), 0);
    const int64_t text = h->LineNumOffset();
    auto line3 = h->lines()->getLine(3);
    EXPECT_EQ(f->CharPosAtXY(text, th + 1), line3->Offset());
    EXPECT_EQ(f->CharPosAtXY(text, 2 * th + 1), h->lines()->getLine(4)->Offset());
    double x = 0, y = 0;
    f->XYAtCharPos(line3->Offset(), x, y);
    EXPECT_EQ(y, 2.0 * th);
    EXPECT_EQ(f->MaxVisibleLines(), 5); // at most the line count
    EXPECT_EQ(h->visibleAndHiddenLines(), 7);
}

// ---------------------------------------------------------------------------
// Scrolling

TEST_F(CodeEditFieldView, PageAndEndScrollingStayWithinTheLargestTopRow) {
    h->loadText(numbered(100));
    showRows(30);
    ASSERT_EQ(f->MaxVisibleLines(), 30);
    struct Case {
        const char* what;
        int64_t from;
        std::function<void()> op;
        int64_t to;
    } cases[] = {
        {"ScrollEnd", 0, [&] { h->ScrollEnd(); }, 70},
        {"PageDown near the end", 60, [&] { h->PageDown(); }, 70},
        {"PageDown", 10, [&] { h->PageDown(); }, 40},
        {"PageUp near the top", 10, [&] { h->PageUp(); }, 0},
        {"PageUp", 50, [&] { h->PageUp(); }, 20},
        {"ScrollHome", 50, [&] { h->ScrollHome(); }, 0},
        {"past the end", 0, [&] { f->setScrollPosition(500); }, 70},
        {"negative", 5, [&] { f->setScrollPosition(-3); }, 0},
    };
    for (const auto& c : cases) {
        h->changeScrollValues(0, c.from);
        ASSERT_EQ(f->ScrollPosition(), c.from) << c.what;
        c.op();
        EXPECT_EQ(f->ScrollPosition(), c.to) << c.what;
    }
    // A document that fits cannot scroll.
    h->loadText(numbered(10));
    f->setScrollPosition(5);
    EXPECT_EQ(f->ScrollPosition(), 0);
}

TEST_F(CodeEditFieldView, ScrollRequestsRaiseTheirEventsInOrder) {
    h->loadText(numbered(100) + "\r" + std::string(300, 'w'));
    showRows(20, 300);
    h->MaxLineLengthChangedHandler(100);
    ASSERT_GT(h->lastLongestLinePixels(), 300);
    std::string events;
    f->HorizontalScrollValueChanged = [&] { events += "H"; };
    f->VerticalScrollValueChanged = [&] { events += "V"; };
    f->ScrollValuesChanged = [&] { events += "S"; };
    struct Case {
        const char* what;
        int64_t fromX, fromY, x, y;
        std::string events;
        int64_t toX, toY;
        bool invalidates, redraws;
    } cases[] = {
        {"nothing asked", 10, 10, 10, 10, "", 10, 10, false, false},
        {"vertical", 0, 0, 0, 5, "VS", 0, 5, true, true},
        {"both", 0, 0, 20, 5, "HVS", 20, 5, true, true},
        {"clamped back to the current value", 0, 81, 0, 500, "VS", 0, 81, false, true},
        {"horizontal below 0", 10, 0, -40, 0, "HS", 0, 0, true, true},
    };
    for (const auto& c : cases) {
        h->changeScrollValues(c.fromX, c.fromY);
        ASSERT_EQ(f->ScrollPositionX(), c.fromX) << c.what;
        ASSERT_EQ(f->ScrollPosition(), c.fromY) << c.what;
        events.clear();
        h->clearRecord();
        h->changeScrollValues(c.x, c.y);
        EXPECT_EQ(events, c.events) << c.what;
        EXPECT_EQ(f->ScrollPositionX(), c.toX) << c.what;
        EXPECT_EQ(f->ScrollPosition(), c.toY) << c.what;
        EXPECT_EQ(h->invalidLines().count(-1) == 1, c.invalidates) << c.what;
        EXPECT_EQ(h->redrawEverything(), c.redraws) << c.what;
    }

    // With a bar attached the bar gets the value and the owner repaints.
    QScrollBar bar(Qt::Vertical);
    bar.setMaximum(1000);
    f->SetScrollbars(nullptr, std::make_shared<ScrollBar>(&bar));
    h->changeScrollValues(0, 0);
    h->clearRecord();
    h->changeScrollValues(0, 7);
    EXPECT_EQ(bar.value(), 7);
    EXPECT_FALSE(h->redrawEverything());
}

TEST_F(CodeEditFieldView, ScrollBarRangesFollowTheDocument) {
    h->loadText(numbered(100));
    showRows(30, 300);
    QScrollBar vbar(Qt::Vertical), hbar(Qt::Horizontal);
    vbar.setSingleStep(1);
    f->SetScrollbars(std::make_shared<ScrollBar>(&hbar), std::make_shared<ScrollBar>(&vbar));
    h->CalculateMaxVerticalSB();
    EXPECT_EQ(vbar.maximum(), 70);
    EXPECT_EQ(vbar.pageStep(), 29);
    EXPECT_EQ(vbar.singleStep(), 1);

    // Short lines: the horizontal bar cannot scroll.
    h->MaxLineLengthChangedHandler(99);
    h->CalculateMaxHorizontalSB();
    EXPECT_FALSE(hbar.isEnabled());
    EXPECT_EQ(hbar.maximum(), 0);
    EXPECT_EQ(hbar.pageStep(), 0);
    // A long line: range past the control by the margin.
    h->setLastLongestLinePixels(1000);
    h->CalculateMaxHorizontalSB();
    EXPECT_TRUE(hbar.isEnabled());
    EXPECT_EQ(hbar.maximum(), 1000 + f->RightScrollMargin - 300);
    EXPECT_EQ(hbar.pageStep(), 300);
    EXPECT_EQ(hbar.singleStep(), 8);

    // Many hidden lines would give a negative maximum: it stays 0.
    std::string text = "Function a()";
    for (int i = 0; i < 40; ++i) text += "\r  x = 1";
    text += "\rEnd Function\ry";
    h->loadText(text);
    markBlocks();
    f->setEnableLineFoldings(true);
    showRows(10);
    ASSERT_EQ(h->lines()->toggleLineFolding(0), 0);
    h->CalculateMaxVerticalSB();
    EXPECT_EQ(vbar.maximum(), 0);
    EXPECT_EQ(vbar.minimum(), 0);
}

TEST_F(CodeEditFieldView, AShortLongestLineIsMeasuredAgainAtEveryChange) {
    // Lengths with delimiters: 41, 42, 44.
    h->loadText(std::string(40, 'a') + "\r" + std::string(41, 'a') + "\r" + std::string(44, 'a'));
    h->setLastLongestLine(0, 0);
    std::vector<float> widths;
    f->MaxLineLengthChanged = [&](float w) { widths.push_back(w); };
    h->MaxLineLengthChangedHandler(2);
    ASSERT_EQ(widths.size(), 1u);
    EXPECT_EQ(h->lastLongestLineLength(), 44);
    h->MaxLineLengthChangedHandler(1); // two shorter
    ASSERT_EQ(widths.size(), 2u);
    EXPECT_LT(widths[1], widths[0]);
    h->MaxLineLengthChangedHandler(0); // one shorter: measured too
    ASSERT_EQ(widths.size(), 3u);
    EXPECT_LT(widths[2], widths[1]);
    EXPECT_EQ(h->lastLongestLineLength(), 41);
    EXPECT_FALSE(f->LongestLineWidthPending());
    h->MaxLineLengthChangedHandler(-1);
    h->MaxLineLengthChangedHandler(7);
    EXPECT_EQ(widths.size(), 3u);
}

// Runs the event loop until the longest line's width is no longer waiting
// (a generous deadline); false when it still waits then.
bool waitForLongestLineWidth(CodeEditField& field) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (field.LongestLineWidthPending() && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return !field.LongestLineWidthPending();
}

TEST_F(CodeEditFieldView, TheHorizontalRangeFollowsEditsInALongLineOnceIdle) {
    // A long line (measured in pieces) between shorter ones; keys typed or
    // deleted at its start or in its middle; the second line overtakes the
    // first when it grows past it.
    const std::string longLine = std::string(6000, 'i') + " " + std::string(6000, 'i');
    const std::string otherLine = std::string(11990, 'm');
    struct Case {
        const char* what;
        int64_t line;   // the line edited
        int64_t column; // where in it
        const char* typed; // typed there, or
        int deleted;       // characters deleted forward there
    };
    const Case cases[] = {
        {"one wide character typed at the start", 0, 0, "W", 0},
        {"one character typed in the middle", 0, 6000, "W", 0},
        {"two wide characters typed in the middle", 0, 3000, "WW", 0},
        {"one character deleted at the start: narrower", 0, 0, "", 1},
        {"three deleted in the middle: narrower", 0, 6000, "", 3},
        {"another line grows past it", 1, 5, "WWWWWWWWWWWWWWW", 0},
    };
    for (const Case& c : cases) {
        const std::string text = "short\r" + longLine + "\r" + otherLine + "\rend";
        h->loadText(text);
        h->MaxLineLengthChangedHandler(h->lines()->LongestLineIdx());
        ASSERT_TRUE(waitForLongestLineWidth(*f)) << c.what;
        const float before = h->lastLongestLinePixels();
        ASSERT_GT(before, 0) << c.what;
        const int64_t at = h->lines()->getLine(c.line + 1)->Offset() + c.column;
        h->changeSelection(at, 0);
        for (const char* k = c.typed; *k; ++k) h->HandleKeyDown(std::string(1, *k));
        for (int i = 0; i < c.deleted; ++i) h->HandleKeyDown(std::string(1, char(127)));
        ASSERT_TRUE(waitForLongestLineWidth(*f)) << c.what;

        // The width a field that opens the edited text measures.
        CodeEditField fresh;
        fresh.setTextFont(f->TextFont());
        fresh.setTextSize(f->TextSize());
        CodeEditFieldTestHook fh(fresh);
        fh.loadText(f->Text());
        fh.MaxLineLengthChangedHandler(fh.lines()->LongestLineIdx());
        ASSERT_TRUE(waitForLongestLineWidth(fresh)) << c.what;
        EXPECT_NE(fh.lastLongestLinePixels(), before) << c.what;
        EXPECT_EQ(h->lastLongestLinePixels(), fh.lastLongestLinePixels()) << c.what;
    }
}

TEST_F(CodeEditFieldView, TheRangeFollowsAGiantLineTypedIntoWhileTheHighlighterIsStuckAndItsColoursOnceIdle) {
    // A line the highlighter highlights and measures on its thread, in a
    // font whose bold letters are wider, starting with a keyword. Keys are
    // typed after the keyword for longer than the measure waits for the
    // highlighter, which is stuck meanwhile (the lines lock is held here):
    // the range follows the line as its kept segments measure it, the
    // typed letters bold as the keyword. Then the highlighter, let go,
    // colours the letters and the keyword as one plain word: the range
    // follows that once the control is idle, also after a paint.
    const std::string sans = testsupport::loadTestFont("DejaVuSans.ttf");
    ASSERT_FALSE(sans.empty());
    useTestFont(*f, sans);
    testsupport::FakeClock clock;
    std::string giant = "Dim";
    while (int64_t(giant.size()) < LineHighlighter::kUnlockedLine + 3000) giant += " value = helper.count(7, \"x\")";
    auto idle = [](CodeEditField& field) {
        auto settled = [&] { return !field.HighLighterTaskBusy() && !field.LongestLineWidthPending(); };
        if (!runEventsUntil(settled, 120000)) return false;
        // What the highlighter posted as it ended (the longest line's width).
        QCoreApplication::processEvents();
        return runEventsUntil(settled, 120000);
    };
    f->setSyntaxDefinition(vormling());
    f->setText("first\r" + giant);
    ASSERT_TRUE(idle(*f));
    h->changeSelection(6 + 3, 0);
    float stuck = 0;
    {
        LinesLock lock(f.get());
        for (int k = 0; k < 4; ++k) {
            h->HandleKeyDown("x");
            clock.advance(60);
        }
        ASSERT_TRUE(runEventsUntil([&] { return !f->LongestLineWidthPending(); }, 120000));
        ASSERT_TRUE(f->HighLighterTaskBusy()) << "the highlighter is stuck";
        stuck = h->lastLongestLinePixels();
        auto line = h->lines()->getLine(1);
        line->setTabWidth(line->TabWidth()); // its widths dropped: measured at once
        EXPECT_EQ(stuck, line->TextWidth(*h->TextStorage(), h->tmpPicture().graphics(), false, -1));
        Picture shot(400, 100);
        h->paint(shot.graphics());
    }
    ASSERT_TRUE(idle(*f));

    // The width a control that opens the edited text measures.
    CodeEditField fresh;
    useTestFont(fresh, sans);
    CodeEditFieldTestHook fh(fresh);
    fresh.setSyntaxDefinition(vormling());
    fresh.setText(f->Text());
    ASSERT_TRUE(idle(fresh));
    ASSERT_NE(stuck, fh.lastLongestLinePixels()) << "the colours change the line's width";
    EXPECT_EQ(h->lastLongestLinePixels(), fh.lastLongestLinePixels());
}

TEST_F(CodeEditFieldView, ViewToCharPosBringsTheCharacterIntoView) {
    h->loadText(numbered(100) + "\r" + std::string(200, 'w'));
    showRows(20, 400);
    h->MaxLineLengthChangedHandler(100);
    auto offsetOf = [&](int64_t line, int64_t column) { return h->lines()->getLine(line)->Offset() + column; };
    // Vertically.
    h->changeScrollValues(0, 10);
    h->ViewToCharPos(offsetOf(30, 0)); // just below the last whole row
    EXPECT_EQ(f->ScrollPosition(), 11);
    h->ViewToCharPos(offsetOf(3, 0));
    EXPECT_EQ(f->ScrollPosition(), 3);
    h->ViewToCharPos(offsetOf(10, 0)); // already shown
    EXPECT_EQ(f->ScrollPosition(), 3);

    // Horizontally: the character's left edge goes RightScrollMargin from
    // the right edge.
    h->changeScrollValues(0, 90);
    const int64_t target = offsetOf(100, 150);
    h->ViewToCharPos(target);
    double x = 0, y = 0;
    f->XYAtCharPos(target, x, y);
    EXPECT_EQ(int64_t(x), 400 - f->RightScrollMargin);
    // Back to a character under the left edge: scrolled right again, to 0
    // when that would be negative.
    h->ViewToCharPos(offsetOf(100, 2));
    EXPECT_EQ(f->ScrollPositionX(), 0);

    // In a control too low for two whole rows it never scrolls down.
    showRows(1);
    h->changeScrollValues(0, 5);
    h->ViewToCharPos(offsetOf(50, 0));
    EXPECT_EQ(f->ScrollPosition(), 5);
}

TEST_F(CodeEditFieldView, ViewToCharPosInANarrowControlKeepsTheCharacterRightOfTheGutter) {
    f->setDisplayLineNumbers(true);
    h->loadText(std::string(300, 'w'));
    showRows(5, 100); // narrower than RightScrollMargin
    h->MaxLineLengthChangedHandler(0);
    const int64_t gutter = h->LineNumOffset();
    ASSERT_LT(100, f->RightScrollMargin + gutter);
    h->ViewToCharPos(0, 120);
    double x = 0, y = 0;
    f->XYAtCharPos(120, x, y);
    EXPECT_EQ(int64_t(x), gutter);
}

TEST_F(CodeEditFieldView, ViewToCharPosWithFoldingComparesRows) {
    std::string text = "Function a()";
    for (int i = 0; i < 30; ++i) text += "\r  x = 1";
    text += "\rEnd Function";
    for (int i = 0; i < 30; ++i) text += "\ry";
    h->loadText(text);
    markBlocks();
    f->setEnableLineFoldings(true);
    showRows(10);
    ASSERT_EQ(h->lines()->toggleLineFolding(0), 0); // lines 1..31 hidden
    // Line 40 is row 9: the tenth row, already shown from the top.
    h->ViewToCharPos(40, h->lines()->getLine(40)->Offset());
    EXPECT_EQ(f->ScrollPosition(), 0);
    // Line 45 is row 14: scrolled so it is the last whole row.
    h->ViewToCharPos(45, h->lines()->getLine(45)->Offset());
    EXPECT_EQ(f->ScrollPosition(), 5);
    double x = 0, y = 0;
    f->XYAtCharPos(h->lines()->getLine(45)->Offset(), x, y);
    EXPECT_EQ(y, 10.0 * th);
}

TEST_F(CodeEditFieldView, LineCountFromAnotherThreadIsHandledOnTheMainThread) {
    // Folds made on another thread under the lines lock, as the
    // highlighter's fold fix-up makes them.
    h->loadText("Function a()\r  If x Then\r    y = 1\r  End If\rEnd Function");
    markBlocks();
    f->setDisplayLineNumbers(true);
    h->LineNumOffset();
    std::vector<std::pair<int64_t, bool>> seen;
    f->LineCountChanged = [&](int64_t n) { seen.emplace_back(n, isMainThread()); };
    auto manager = h->lines();
    auto onAnotherThread = [&](const std::vector<int64_t>& toggled) {
        std::thread([&] {
            LinesLock lock(f.get());
            for (const int64_t line : toggled) ASSERT_GE(manager->toggleLineFolding(line), 0);
        }).join();
    };
    onAnotherThread({0, 0, 0}); // folded, unfolded, folded again
    EXPECT_TRUE(seen.empty());
    EXPECT_NE(h->cachedGutterWidth(), 0) << "the gutter is reset on the main thread";
    ASSERT_TRUE(runEventsUntil([&] { return !seen.empty(); }));
    runEventsFor(30);
    ASSERT_EQ(seen.size(), 1u) << "posts merge";
    EXPECT_EQ(seen[0], std::make_pair(int64_t(5), true));
    EXPECT_EQ(h->cachedGutterWidth(), 0);

    // A fold inside the folded block hides no line that was shown: nothing
    // is carried to the main thread. The outer block's unfolding is.
    h->LineNumOffset();
    onAnotherThread({1});
    runEventsFor(30);
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_NE(h->cachedGutterWidth(), 0);
    onAnotherThread({0});
    ASSERT_TRUE(runEventsUntil([&] { return seen.size() == 2; }));

    // A post still on its way when the control goes does nothing.
    onAnotherThread({0});
    h.reset();
    f.reset();
    runEventsFor(30);
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(CodeEditFieldView, ResettingTheBlinkerWhenThereIsNoneDoesNothing) {
    CodeEditField fresh;
    CodeEditFieldTestHook fh(fresh);
    fh.changeScrollValues(0, 0); // before the text store exists
    EXPECT_FALSE(fh.hasBlinker());
    fh.enableBlinker(true);
    EXPECT_FALSE(fh.CaretState());
    fresh.Event_Close();
    fh.changeScrollValues(5, 5); // after close
    fh.enableBlinker(true);
    EXPECT_FALSE(fh.hasBlinker());
}

// ---------------------------------------------------------------------------
// Caret

TEST_F(CodeEditFieldView, CaretLineHasThePartsGeometry) {
    h->loadText("abc");
    f->setLeftMarginOffset(100);
    h->setHasFocus(true);
    h->setCaret(0, 0);
    for (bool thick : {true, false}) {
        f->setThickInsertionPoint(thick);
        h->enableBlinker(true);
        Picture p(200, 3 * th);
        h->paint(p.graphics());
        // From the bottom pixel of the row up to one below its top.
        for (int y = 1; y <= th - 1; ++y) EXPECT_EQ(p.Pixel(99, y).rgb(), 0u) << thick << " y " << y;
        EXPECT_EQ(p.Pixel(99, 0).rgb(), 0xFFFFFFu) << thick;
        // A pen draws below its end point too: the thick pen one pixel more.
        EXPECT_EQ(p.Pixel(99, th).rgb(), thick ? 0u : 0xFFFFFFu) << thick;
        EXPECT_EQ(p.Pixel(99, th + 1).rgb(), 0xFFFFFFu) << thick;
        EXPECT_EQ(p.Pixel(100, th / 2).rgb(), thick ? 0u : 0xFFFFFFu) << thick;
        EXPECT_EQ(p.Pixel(98, th / 2).rgb(), 0xFFFFFFu) << thick;
        EXPECT_EQ(p.graphics().PenWidth(), 1) << thick;
    }
}

TEST_F(CodeEditFieldView, CaretPhaseFlipsOnlyOnPaintsTheBlinkTickAskedFor) {
    h->loadText("abc");
    f->setLeftMarginOffset(10);
    h->setHasFocus(true);
    h->setCaret(1, 0);
    double cx = 0, cy = 0;
    f->XYAtCharPos(1, cx, cy);
    // The selection is painted: in a colour the caret probe tells apart.
    f->setTextSelectionColor(Color(0xCCCCFF));
    // Steps: P a paint the system or an edit asked for, T a blink tick and
    // its paint, E the blinker switched on (a caret move), S a selection
    // shown, s the selection gone, U focus lost, F focus back, R read-only.
    struct Case {
        std::string steps;
        std::string shown; // after each step that paints: 1 caret drawn, 0 not
    } cases[] = {
        {"EP", "1"},
        {"EPPP", "111"},
        {"ETTT", "010"},
        {"ETPPT", "0001"},
        {"ETEP", "01"},
        {"ESPsP", "01"},
        {"ESTsP", "01"}, // a tick under a selection leaves the phase alone
        {"EUPFP", "01"},
        {"ERP", "0"},
    };
    for (const auto& c : cases) {
        h->setSelLength(0);
        h->setHasFocus(true);
        h->setReadOnlyRaw(false);
        h->enableBlinker(false);
        std::string shown;
        for (char s : c.steps) {
            if (s == 'E') h->enableBlinker(true);
            if (s == 'S') h->setSelLength(2);
            if (s == 's') h->setSelLength(0);
            if (s == 'U') h->setHasFocus(false);
            if (s == 'F') h->setHasFocus(true);
            if (s == 'R') h->setReadOnlyRaw(true);
            if (s != 'P' && s != 'T') continue;
            h->clearRecord();
            if (s == 'T') {
                f->RedrawCaret();
                ASSERT_TRUE(h->redrawCaret()) << c.steps;
            } else {
                f->Redraw(false);
            }
            Picture p(100, 2 * th);
            h->paint(p.graphics());
            shown += p.Pixel(int(cx) - 1, int(cy) - 2).rgb() == 0 ? '1' : '0';
        }
        EXPECT_EQ(shown, c.shown) << c.steps;
    }
}

TEST_F(CodeEditFieldView, BlinkTicksAskForAPaintOnlyWhileTheCaretLineIsShown) {
    h->loadText(numbered(50));
    showRows(10);
    f->VisibleLineRange()->setLength(10);
    struct Case {
        int64_t top, caretLine;
        bool asks;
    } cases[] = {{0, 0, true}, {5, 4, false}, {5, 15, true}, {5, 16, false}};
    for (const auto& c : cases) {
        h->changeScrollValues(0, c.top);
        h->setCaret(0, c.caretLine);
        h->clearRecord();
        f->RedrawCaret();
        EXPECT_EQ(h->redrawCaret(), c.asks) << c.top << " " << c.caretLine;
    }
    f->setIgnoreRepaint(true);
    h->clearRecord();
    h->setCaret(0, 6);
    f->RedrawCaret();
    EXPECT_FALSE(h->redrawCaret());
}
