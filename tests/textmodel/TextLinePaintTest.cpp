#include "highlighting/HighlightContext.h"
#include "highlighting/HighlightDefinition.h"
#include "platform/Graphics.h"
#include "support/Placeholders.h"
#include "platform/HighlightColor.h"
#include "platform/Picture.h"
#include "platform/ResourceFolder.h"
#include "textmodel/CharSelection.h"
#include "textmodel/EditFieldGlobals.h"
#include "textmodel/GapBuffer.h"
#include "textmodel/TextLine.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <thread>

namespace {

constexpr uint32_t White = 0xFFFFFF, Bubble = 0xE9EFFA, Marked = 0xFFFF00;
constexpr int PH = TextSegment::WordPlaceholder, Tab = TextSegment::WordTab;

// Reads protected state.
struct Peek : TextLine {
    static const std::string& fontOf(const TextSegment& s) { return static_cast<const Peek&>(s).lastFont; }
    static bool showInvisibleOf(const TextLine& l) { return static_cast<const Peek&>(l).showInvisible; }
};

// Placeholders "<#label#>" and the keyword "todo" on a yellow background.
std::unique_ptr<HighlightDefinition> makeDefinition() {
    auto def = std::make_unique<HighlightDefinition>();
    def->setDefaultColor(Color(0));
    testsupport::addPlaceholders(*def);
    auto marked = std::make_shared<HighlightContext>(false, true);
    marked->setName("Marked");
    marked->addKeyword("todo");
    marked->setHighlightColor(Color(0));
    marked->setBackgroundColor(Color(Marked));
    marked->setEnabled(true);
    def->addContext(marked);
    return def;
}

class LinePaint : public ::testing::Test {
protected:
    static void SetUpTestSuite() { mono = testsupport::loadTestFont(); }

    void SetUp() override {
        ASSERT_FALSE(mono.empty()) << "DejaVu Sans Mono is missing (scripts/deps installs fonts-dejavu-core)";
        useFont(g());
    }
    void TearDown() override { setResourceFolder(""); }

    void useFont(Graphics& gr, double size = 16) {
        gr.setTextFont(mono);
        gr.setTextSize(size);
    }
    Graphics& g() { return pic->graphics(); }
    // A fresh white picture of the given size, in the test font.
    void newPicture(int w, int h, double size = 16) {
        pic = std::make_unique<Picture>(w, h);
        useFont(g(), size);
    }

    TextLine& setLine(const std::string& text, int64_t tabWidth = 4) {
        buffer.setText(text);
        int64_t delimiter = 0;
        if (text.size() >= 2 && text.substr(text.size() - 2) == "\r\n") delimiter = 2;
        else if (!text.empty() && (text.back() == '\n' || text.back() == '\r')) delimiter = 1;
        line = std::make_unique<TextLine>(0, buffer.Length(), delimiter, tabWidth, 0, -1);
        return *line;
    }
    void highlight(HighlightDefinition& def) { line->Highlight(&def, buffer, nullptr, Color(0)); }

    void paint(double x, double y, Color textColor = Color(0), bool invisibles = false, int64_t selStart = 0,
               int64_t selLength = 0, bool leading = true, bool addIndent = false) {
        line->Paint(buffer, g(), x, y, textColor, invisibles, selStart, selLength, leading, addIndent);
    }
    int64_t print(double x, double y, int64_t maxWidth, bool wrap, bool invisibles = false, bool addIndent = false) {
        return line->PrinterPaint(buffer, g(), x, y, maxWidth, Color(0), invisibles, wrap, addIndent);
    }

    // The first and last painted column within columns [x0, x1) and rows
    // [y0, y1); -1, -1 when nothing is painted there.
    std::pair<int, int> ink(int x0, int x1, int y0 = 0, int y1 = -1) const {
        if (y1 < 0) y1 = pic->Height();
        int first = -1, last = -1;
        for (int x = std::max(0, x0); x < std::min(x1, pic->Width()); ++x)
            for (int y = std::max(0, y0); y < std::min(y1, pic->Height()); ++y)
                if (pic->Pixel(x, y).rgb() != White) {
                    if (first < 0) first = x;
                    last = x;
                    break;
                }
        return {first, last};
    }
    bool hasPixel(int x0, int x1, uint32_t rgb) const {
        for (int x = std::max(0, x0); x < std::min(x1, pic->Width()); ++x)
            for (int y = 0; y < pic->Height(); ++y)
                if (pic->Pixel(x, y).rgb() == rgb) return true;
        return false;
    }
    double widthBefore(size_t index) const {
        double w = 0;
        for (size_t i = 0; i < index; ++i) w += line->words()[i]->Width;
        return w;
    }
    size_t indexOfType(int type) const {
        for (size_t i = 0; i < line->words().size(); ++i)
            if (line->words()[i]->Type == type) return i;
        ADD_FAILURE() << "no segment of type " << type;
        return 0;
    }

    static inline std::string mono;
    GapBuffer buffer;
    std::unique_ptr<TextLine> line;
    std::unique_ptr<Picture> pic = std::make_unique<Picture>(400, 60);
};

} // namespace

TEST_F(LinePaint, TextPixelsLandWhereTextWidthSays) {
    setLine("abc defg\n");
    const double x = 10.5, y = 30;
    paint(x, y, Color(0xFF0000));
    const double w3 = line->TextWidth(buffer, g(), false, 3);
    const double w4 = line->TextWidth(buffer, g(), false, 4);
    EXPECT_NEAR(w3, g().StringWidth(U"abc"), 1e-3);
    EXPECT_NEAR(w4, g().StringWidth(U"abc "), 1e-3);

    auto [first, last] = ink(0, pic->Width());
    EXPECT_GE(first, 10);
    EXPECT_LE(last, int(x + line->Width));
    // Nothing in the middle of the space, the next word right after it.
    EXPECT_EQ(ink(int(x + w3) + 2, int(x + w4) - 2).first, -1);
    EXPECT_GE(ink(int(x + w4), pic->Width()).first, int(x + w4));
    EXPECT_LE(ink(int(x + w4), pic->Width()).first, int(x + w4) + 3);

    // Every pixel is the text colour blended on white.
    for (int px = 0; px < pic->Width(); ++px)
        for (int py = 0; py < pic->Height(); ++py) {
            Color c = pic->Pixel(px, py);
            ASSERT_EQ(c.Red(), 255);
            ASSERT_EQ(c.Green(), c.Blue());
        }

    // The line's width is the sum of its laid-out segments; the whole-line
    // answer comes from it as a whole number.
    double sum = 0;
    for (const auto& w : line->words()) sum += w->Width;
    EXPECT_NEAR(line->Width, sum, 1e-9);
    EXPECT_EQ(line->TextWidth(buffer, g(), false, -1), float(int64_t(line->Width)));
    EXPECT_EQ(line->TotalWidth(), int64_t(line->Width));
}

TEST_F(LinePaint, PlaceholderBubbleIsSelectedOnlyWhenWhollyCovered) {
    auto def = makeDefinition();
    struct Case {
        int64_t selStart, selLength;
        bool selected;
    } cases[] = {{2, 8, true}, {0, 12, true}, {2, 0, false}, {3, 7, false}, {2, 7, false}, {10, 2, false}};
    for (const auto& c : cases) {
        newPicture(400, 60);
        setLine("x <#name#> y");
        highlight(*def);
        paint(10, 30, Color(0), false, c.selStart, c.selLength);
        const size_t i = indexOfType(PH);
        const auto& holder = line->words()[i];
        EXPECT_EQ(holder->Length(), 8);
        EXPECT_NEAR(holder->Width, g().StringWidth(U"  name  "), 1e-3);
        // A point in the bubble's left padding, halfway down.
        const int px = int(10 + widthBefore(i)) + 4;
        const int py = 30 - g().TextAscent() + (g().TextHeight() + 1) / 2;
        const uint32_t expected = c.selected ? EditFieldGlobals::DarkerColor(Color(Bubble), 50).rgb() : Bubble;
        EXPECT_EQ(pic->Pixel(px, py).rgb(), expected) << c.selStart << "," << c.selLength;
        // The label is drawn over the bubble.
        const int labelX = int(10 + widthBefore(i) + g().StringWidth(U"  "));
        EXPECT_TRUE(ink(labelX, labelX + int(g().StringWidth(U"name"))).first >= 0);
        bool labelInk = false;
        for (int x = labelX; x < labelX + int(g().StringWidth(U"name")); ++x)
            for (int y = 0; y < pic->Height(); ++y) {
                const uint32_t rgb = pic->Pixel(x, y).rgb();
                if (rgb != Bubble && rgb != expected) labelInk = true;
            }
        EXPECT_TRUE(labelInk);
    }
}

TEST_F(LinePaint, InvisibleCharactersAreDrawnOnlyWhenShownAndKeepTheirRoom) {
    const uint32_t invis = EditFieldGlobals::DarkerColor(HighlightColor(), 50).rgb();
    double bAt[2], endWidth[2];
    for (bool shown : {true, false}) {
        newPicture(500, 60, 28);
        setLine("a \tb\n");
        paint(10, 40, Color(0), shown);
        EXPECT_EQ(Peek::showInvisibleOf(*line), shown);
        const auto& w = line->words();
        ASSERT_EQ(w.size(), 5u);
        const int spaceAt = int(10 + widthBefore(1)), tabAt = int(10 + widthBefore(2)),
                  endAt = int(10 + widthBefore(4));
        bAt[shown] = widthBefore(3);
        endWidth[shown] = w[4]->Width;
        EXPECT_NEAR(w[2]->Width, g().StringWidth(U"    "), 1e-3) << "a tab measures as the tab width in spaces";
        if (shown) {
            EXPECT_TRUE(hasPixel(spaceAt, tabAt, invis)) << "space mark";
            EXPECT_GE(ink(tabAt, int(10 + widthBefore(3))).first, 0) << "tab mark";
            EXPECT_TRUE(hasPixel(endAt, endAt + int(w[4]->Width) + 1, invis)) << "line-end mark";
        } else {
            EXPECT_EQ(ink(spaceAt + 1, int(10 + widthBefore(3)) - 1).first, -1);
            EXPECT_EQ(ink(endAt + 2, pic->Width()).first, -1);
        }
    }
    // Spaces and tabs take their room either way; a hidden line end none.
    EXPECT_EQ(bAt[0], bAt[1]);
    EXPECT_EQ(endWidth[0], 0);
    EXPECT_NEAR(endWidth[1], g().StringWidth(U"\u00B6"), 1e-3);
}

TEST_F(LinePaint, LeadingWhitespaceCanBeLeftOut) {
    setLine("ab");
    paint(10, 30);
    const auto plain = ink(0, pic->Width());
    const double plainWidth = line->Width;

    newPicture(400, 60);
    setLine("    \tab c");
    paint(10, 30, Color(0), true, 0, 0, false);
    const auto words = line->words();
    ASSERT_EQ(words.size(), 8u);
    const auto drawn = ink(0, int(10 + plainWidth) + 1);
    EXPECT_EQ(drawn, plain) << "the text starts at x";
    // The space after the first word is drawn and counted.
    EXPECT_NEAR(line->Width, plainWidth + words[6]->Width + words[7]->Width, 1e-9);
    EXPECT_GE(ink(int(10 + plainWidth), int(10 + plainWidth + words[6]->Width)).first, 0);
}

TEST_F(LinePaint, SegmentWidthsAreCachedUntilTabWidthFontOrSettingChange) {
    setLine("if\tx then y\n");
    paint(0, 30);
    const double tab4 = line->words()[indexOfType(Tab)]->Width;
    auto mark = [&] {
        for (const auto& w : line->words()) w->Width = 7;
    };
    auto allSeven = [&] {
        for (const auto& w : line->words())
            if (w->Width != 7) return false;
        return true;
    };
    // The same font (its name in other letter case): nothing is measured.
    mark();
    std::string upper = mono;
    for (auto& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    g().setTextFont(upper);
    paint(0, 30);
    EXPECT_TRUE(allSeven());
    EXPECT_EQ(line->Width, 7.0 * double(line->words().size()));
    EXPECT_EQ(Peek::fontOf(*line->words()[0]), upper);
    g().setTextFont(mono);

    // A new tab width unmeasures every segment; the tab grows.
    line->setTabWidth(8);
    for (const auto& w : line->words()) EXPECT_EQ(w->Width, -1);
    paint(0, 30);
    EXPECT_NEAR(line->words()[indexOfType(Tab)]->Width, 2 * tab4, 1e-3);

    // Another size, the show-invisibles switch and a fractional size (whose
    // truncated record never matches) each measure again.
    const std::function<void()> changes[] = {
        [&] { g().setTextSize(20); },
        [&] { line->Paint(buffer, g(), 0, 30, Color(0), true, 0, 0, true, false); },
        [&] { g().setTextSize(16.5); },
        [&] { /* 16.5 again */ },
    };
    for (size_t i = 0; i < std::size(changes); ++i) {
        mark();
        changes[i]();
        if (i != 1) paint(0, 30);
        EXPECT_FALSE(allSeven()) << "change " << i;
    }
    // A whole size repaints from the cache again.
    g().setTextSize(16);
    paint(0, 30);
    mark();
    paint(0, 30);
    EXPECT_TRUE(allSeven());
}

TEST_F(LinePaint, TextWidthMeasuresPrefixesPlaceholdersAndStoredNulAsPainted) {
    setLine("abcdef ghi\n");
    EXPECT_EQ(line->TextWidth(buffer, g(), false, 0), 0);
    EXPECT_NEAR(line->TextWidth(buffer, g(), false, 3), g().StringWidth(U"abc"), 1e-3);
    EXPECT_NEAR(line->TextWidth(buffer, g(), false, 8), g().StringWidth(U"abcdef g"), 1e-3);
    // Before any paint the whole line is measured (the line end as nothing).
    EXPECT_NEAR(line->TextWidth(buffer, g(), false, -1), g().StringWidth(U"abcdef ghi"), 1e-3);
    EXPECT_NEAR(line->TextWidth(buffer, g(), true, -1), g().StringWidth(U"abcdef ghi "), 1e-3);

    auto def = makeDefinition();
    setLine("x <#name#>");
    highlight(*def);
    EXPECT_NEAR(line->TextWidth(buffer, g(), false, 4), g().StringWidth(U"x   name  "), 1e-3)
        << "a placeholder counts whole";

    // A stored NUL (code 1) is painted as the NUL mark, and measured so:
    // the measurement agrees with the painted width. (The DejaVu fonts have
    // neither glyph, so here both show the same missing-glyph box.)
    setLine(std::string("a\x01") + "b\n");
    const float measured = line->TextWidth(buffer, g(), false, -1);
    EXPECT_NEAR(measured, g().StringWidth(U"a\u2400b"), 1e-3);
    EXPECT_NEAR(line->TextWidth(buffer, g(), false, 2), g().StringWidth(U"a\u2400"), 1e-3);
    paint(0, 30);
    EXPECT_NEAR(measured, line->Width, 1e-3);
}

// The widths TextWidth keeps for the paint are those the paint would
// measure: not for a line drawn in a style of its own, nor for the line end
// (drawn as a mark, measured by TextWidth as a space). A proportional font
// shows a difference either way.
TEST_F(LinePaint, WidthsTextWidthKeepsAreThoseThePaintMeasures) {
    g().setTextFont("DejaVu Sans");
    for (bool lineBold : {false, true}) {
        SCOPED_TRACE(lineBold ? "bold line" : "plain line");
        // Painted with the line end shown, then made into new segments (as
        // an edit does), measured and painted again.
        setLine("Wide mm text\tend\n").Bold = lineBold;
        paint(0, 30, Color(0), true);
        const double alone = line->Width;
        line->InvalidateWords();
        (void)line->TextWidth(buffer, g(), true, 6);
        (void)line->TextWidth(buffer, g(), true, line->Length());
        paint(0, 30, Color(0), true);
        EXPECT_NEAR(line->Width, alone, 1e-6);
    }
}

TEST_F(LinePaint, MappingXToSegmentsAndCharactersToDisplay) {
    setLine("");
    EXPECT_EQ(line->LocalSegmentForXPos(0), nullptr);

    setLine("ab cd\r\n");
    paint(0, 30);
    const auto words = line->words();
    ASSERT_EQ(words.size(), 4u);
    for (const auto& w : words) w->Width = 10;
    struct Case {
        int64_t x;
        size_t index;
    } cases[] = {{0, 0}, {10, 0}, {11, 1}, {20, 1}, {25, 2}, {-5, 3}, {1000, 3}};
    for (const auto& c : cases) EXPECT_EQ(line->LocalSegmentForXPos(c.x), words[c.index]) << c.x;

    setLine("a\tb\r\n");
    EXPECT_EQ(line->CharToDisplayAt(buffer, 0, false), U"a");
    EXPECT_EQ(line->CharToDisplayAt(buffer, 1, false), U"    ");
    EXPECT_EQ(line->CharToDisplayAt(buffer, 3, true), U"\u00B6");
    EXPECT_EQ(line->CharToDisplayAt(buffer, 4, true), U"\u00B6");
    EXPECT_EQ(line->CharToDisplayAt(buffer, 4, false), U"");
    EXPECT_EQ(line->CharToDisplayAt(buffer, 5, true), U"");
}

TEST_F(LinePaint, FoldedLineDrawsItsTrailMarkerBehindTheText) {
    setResourceFolder(CPC_TEST_RESOURCES);
    ASSERT_NE(EditFieldGlobals::BlockFoldedTrailImage(), nullptr);
    setLine("ab\n");
    line->folded = true;
    paint(10, 30);
    const int after = int(10 + line->Width);
    EXPECT_GE(ink(after + 3, pic->Width()).first, after + 3);
    EXPECT_EQ(ink(after + 1, after + 3).first, -1);

    newPicture(400, 60);
    line->folded = false;
    paint(10, 30);
    EXPECT_EQ(ink(after + 1, pic->Width()).first, -1);
}

TEST_F(LinePaint, FoldedLineWithoutMarkerBitmapPaintsItsText) {
    const auto dir = std::filesystem::temp_directory_path() / "cpc-no-markers";
    std::filesystem::create_directories(dir);
    setResourceFolder(dir.string());
    if (EditFieldGlobals::BlockFoldedTrailImage())
        GTEST_SKIP() << "the marker was loaded earlier in this process";
    setLine("ab\n");
    line->folded = true;
    paint(10, 30);
    EXPECT_GE(ink(0, pic->Width()).first, 10);
    EXPECT_EQ(ink(int(10 + line->Width) + 1, pic->Width()).first, -1);
}

TEST_F(LinePaint, PrintingALineThatFitsKeepsTheLinesOwnCaches) {
    auto def = makeDefinition();
    setLine("x todo <#name#> y\n");
    highlight(*def);
    paint(0, 30);
    std::vector<double> before;
    for (const auto& w : line->words()) before.push_back(w->Width);

    newPicture(600, 60, 20);
    line->folded = true;
    setResourceFolder(CPC_TEST_RESOURCES);
    EXPECT_EQ(print(5, 30, 590, true), 1);
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(line->words()[i]->Width, before[i]);
    EXPECT_NEAR(line->Width, g().StringWidth(U"x todo   name   y"), 1e-3);
    // No trail marker behind a printed line.
    EXPECT_EQ(ink(int(5 + line->Width) + 1, pic->Width()).first, -1);
    // The keyword's background is filled, at the top of the row, where the
    // screen painter fills nothing.
    const int todoAt = int(std::ceil(5 + g().StringWidth(U"x ")));
    const int top = 30 - g().TextAscent();
    EXPECT_EQ(pic->Pixel(todoAt + 2, top).rgb(), Marked);
    newPicture(600, 60, 20);
    paint(5, 30);
    EXPECT_EQ(pic->Pixel(todoAt + 2, top).rgb(), White);
}

TEST_F(LinePaint, PrintingWrapsALongLineAndCutsAnOverlongWord) {
    const double cw = g().StringWidth(U"a");
    const int th = g().TextHeight(), asc = g().TextAscent();
    auto rowInk = [&](int row, double y) {
        const int base = int(y) + row * th;
        return ink(0, pic->Width(), base - asc, base - asc + th);
    };
    struct Case {
        std::string text;
        int64_t maxWidth;
        bool wrap;
        int64_t rows;
        std::vector<int> rowChars; // characters on each row, for the ink check
    } cases[] = {
        {"aaaa bbbb cccc dddd", int64_t(cw * 10) + 1, true, 2, {9, 9}},
        {"aaaa bbbb cccc dddd", int64_t(cw * 10) + 1, false, 1, {9, 0}},
        {"abcdefgh", int64_t(cw * 3.5), true, 3, {3, 3, 2}},
        {"abcdefgh", int64_t(cw * 3.5), false, 1, {3, 0}},
        {"ab abcdefgh", int64_t(cw * 3.5), true, 4, {2, 3, 3, 2}},
    };
    for (const auto& c : cases) {
        newPicture(300, 140);
        setLine(c.text);
        const double x = 5.7, y = 20;
        EXPECT_EQ(print(x, y, c.maxWidth, c.wrap), c.rows) << c.text << " wrap " << c.wrap;
        for (size_t r = 0; r < c.rowChars.size(); ++r) {
            const auto [first, last] = rowInk(int(r), y);
            if (c.rowChars[r] == 0) {
                EXPECT_EQ(first, -1) << c.text << " row " << r;
                continue;
            }
            // Each row starts at the truncated x and stays inside the width.
            EXPECT_GE(first, 5) << c.text << " row " << r;
            EXPECT_LE(first, 5 + int(cw)) << c.text << " row " << r;
            EXPECT_LT(last, 5 + c.maxWidth) << c.text << " row " << r;
            EXPECT_GT(last, 5 + int(cw * (c.rowChars[r] - 1))) << c.text << " row " << r;
        }
    }
}

TEST_F(LinePaint, PrintingAnItemThatCannotBeCutEndsWithTheItemAloneAndClipped) {
    auto def = makeDefinition();
    const double cw = g().StringWidth(U"a");
    struct Case {
        std::string text;
        int64_t maxWidth;
        bool wrap, highlight;
        int64_t rows;
    } cases[] = {
        {"abc", 3, true, false, 3},            // every character wider than a row
        {"abc", 3, false, false, 1},
        {"a\tb", int64_t(cw * 4), true, false, 3}, // a tab of 8 spaces
        {"a <#longer label#> b", int64_t(cw * 4), true, true, 3}, // "a ", the bubble, " b"
        {"<#longer label#> b", int64_t(cw * 4), false, true, 1},
    };
    for (const auto& c : cases) {
        newPicture(300, 140);
        setLine(c.text, 8);
        if (c.highlight) highlight(*def);
        EXPECT_EQ(print(5, 20, c.maxWidth, c.wrap, true), c.rows) << c.text << " wrap " << c.wrap;
        EXPECT_LT(ink(0, pic->Width()).second, 5 + c.maxWidth) << c.text << ": clipped to the row";
        EXPECT_TRUE(Peek::showInvisibleOf(*line) || !c.wrap) << c.text;
    }
}

TEST_F(LinePaint, PrintingWithIndentShiftsWhatIsDrawn) {
    setLine("ab");
    line->setIndent(20);
    EXPECT_EQ(print(5, 30, 200, true), 1);
    const auto plain = ink(0, pic->Width());
    newPicture(400, 60);
    EXPECT_EQ(print(5, 30, 200, true, false, true), 1);
    const auto shifted = ink(0, pic->Width());
    EXPECT_EQ(shifted.first, plain.first + 20);
    EXPECT_EQ(shifted.second, plain.second + 20);
}

// A stored NUL (code 1) is measured as the mark "␀" it is painted as, not as
// the raw character. FreeSerif (fonts-freefont-ttf) has a glyph for the mark
// that is wider than the missing-glyph box the raw character gets, so the two
// measurements differ.
TEST_F(LinePaint, StoredNulIsMeasuredAsItsMarkNotAsTheRawCharacter) {
    const std::string serif = testsupport::loadFontFile("/usr/share/fonts/truetype/freefont/FreeSerif.ttf");
    ASSERT_FALSE(serif.empty()) << "FreeSerif is missing (scripts/deps installs fonts-freefont-ttf)";
    g().setTextFont(serif);
    g().setTextSize(16);
    const double asMark = g().StringWidth(U"a\u2400b");
    const double asRaw = g().StringWidth(std::u32string{U'a', char32_t(1), U'b'});
    ASSERT_GT(std::abs(asMark - asRaw), 1.0) << "the font must tell the mark from the raw character";

    setLine(std::string("a\x01") + "b\n");
    EXPECT_NEAR(line->TextWidth(buffer, g(), false, -1), asMark, 1e-3);
    EXPECT_NEAR(line->TextWidth(buffer, g(), false, 2), g().StringWidth(U"a\u2400"), 1e-3);
    paint(0, 30);
    EXPECT_NEAR(line->Width, asMark, 1e-3);
    EXPECT_NEAR(line->TextWidth(buffer, g(), false, 2), g().StringWidth(U"a\u2400"), 1e-3);
}

// ---------------------------------------------------------------------------
// Lines longer than TextLine::kLongLine, measured and painted in pieces

namespace {

std::string repeated(const std::string& unit, size_t times) {
    std::string s;
    s.reserve(unit.size() * times);
    for (size_t i = 0; i < times; ++i) s += unit;
    return s;
}

// The width of the first upTo characters as the painter of ordinary lines
// measures them: every space, tab and text segment whole (a stored NUL as
// its mark), the text segment at upTo up to upTo, a hidden line end as
// nothing.
double segmentWidths(Graphics& g, const std::string& text, int64_t upTo, int64_t tabWidth = 4) {
    double w = 0;
    const size_t end = size_t(upTo);
    for (size_t i = 0; i < end;) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n') {
            if (c != '\n') w += g.StringWidth(c == ' ' ? U" " : std::u32string(size_t(tabWidth), U' '));
            ++i;
            continue;
        }
        size_t e = i;
        while (e < text.size() && text[e] != ' ' && text[e] != '\t' && text[e] != '\n') ++e;
        std::u32string seg;
        for (size_t k = i; k < std::min(e, end); ++k) seg += text[k] == '\x01' ? U'\u2400' : char32_t(text[k]);
        w += g.StringWidth(seg);
        i = e;
    }
    return w;
}

} // namespace

TEST_F(LinePaint, ALongLineMeasuresAsItsSegmentsDo) {
    const std::string sans = testsupport::loadTestFont("DejaVuSans.ttf");
    ASSERT_FALSE(sans.empty());
    const std::string words = "Dim To\tAVA Wave, a\x01" "b ";
    struct Case {
        std::string font;
        std::string text;
    } cases[] = {
        // A text run longer than a piece: in a monospaced font, which
        // neither kerns nor joins, its pieces add up to the whole.
        {mono, repeated(words, 250) + std::string(3000, 'w') + " " + repeated(words, 100) + "\n"},
        // Kerning pairs inside words: each word is measured whole.
        {sans, repeated(words, 500) + "\n"},
    };
    for (const auto& c : cases) {
        g().setTextFont(c.font);
        setLine(c.text);
        ASSERT_TRUE(line->MeasuredInPieces());
        const int64_t n = line->Length();
        // Far first, then back: widths measured out of order agree.
        for (int64_t upTo : {n, int64_t(1), int64_t(7), int64_t(4095), int64_t(4096), int64_t(4097),
                             int64_t(4200 + 1500), int64_t(8191), n - 2, n - 1})
            EXPECT_NEAR(line->TextWidth(buffer, g(), false, upTo), segmentWidths(g(), c.text, upTo), 1e-6)
                << c.font << " " << upTo;
        EXPECT_EQ(line->TextWidth(buffer, g(), false, 0), 0);
        EXPECT_NEAR(line->TextWidth(buffer, g(), false, -1), segmentWidths(g(), c.text, n), 1e-6) << c.font;
    }
}

TEST_F(LinePaint, ALongLinesWidthsFollowItsTabWidthSizeAndText) {
    std::string text = repeated("ab\tcd ", 1000);
    setLine(text);
    int64_t tabWidth = 4;
    const std::function<void()> changes[] = {
        [&] { line->setTabWidth(tabWidth = 8); },
        [&] { g().setTextSize(21); },
        [&] {
            // New text of the same length; the line's segments are rebuilt.
            text = repeated("abcd\tef ", 750);
            buffer.setText(text);
            line->InvalidateWords();
        },
    };
    for (size_t i = 0; i < std::size(changes); ++i) {
        const int64_t n = line->Length();
        EXPECT_NEAR(line->TextWidth(buffer, g(), false, n), segmentWidths(g(), text, n, tabWidth), 1e-6);
        changes[i]();
        EXPECT_NEAR(line->TextWidth(buffer, g(), false, 5000), segmentWidths(g(), text, 5000, tabWidth), 1e-6)
            << "after change " << i;
        EXPECT_NEAR(line->TextWidth(buffer, g(), false, n), segmentWidths(g(), text, n, tabWidth), 1e-6)
            << "after change " << i;
    }
}

TEST_F(LinePaint, APaintedLongLineShowsWhatTheSameTextShowsInAShortLine) {
    auto def = std::make_unique<HighlightDefinition>();
    def->setDefaultColor(Color(0));
    testsupport::addPlaceholders(*def);
    auto keyword = std::make_shared<HighlightContext>(false, true);
    keyword->setName("Keywords");
    keyword->addKeyword("todo");
    keyword->setHighlightColor(Color(0xCC0000));
    keyword->setEnabled(true);
    def->addContext(keyword);

    // Scrolled to the unit `first` of the long line; the short line starts
    // with that unit. The placeholder of the unit after it is selected.
    const std::string unit = "x = todo(<#arg#>)\tab ";
    auto shown = [&](size_t units, size_t first) {
        newPicture(400, 60);
        setLine(repeated(unit, units));
        highlight(*def);
        const int64_t at = int64_t((first + 1) * unit.size() + 9);
        const double left = line->TextWidth(buffer, g(), false, int64_t(first * unit.size()));
        paint(-left, 30, Color(0), true, at, 7);
        std::vector<uint32_t> pixels;
        for (int y = 0; y < pic->Height(); ++y)
            for (int x = 0; x < pic->Width(); ++x) pixels.push_back(pic->Pixel(x, y).rgb());
        return pixels;
    };
    const auto fromShort = shown(20, 0);
    ASSERT_FALSE(line->MeasuredInPieces());
    const auto fromLong = shown(600, 400);
    ASSERT_TRUE(line->MeasuredInPieces());
    EXPECT_TRUE(hasPixel(0, pic->Width(), 0xCC0000)) << "keywords in their colour";
    EXPECT_TRUE(hasPixel(0, pic->Width(), EditFieldGlobals::DarkerColor(Color(Bubble), 50).rgb()))
        << "the selected bubble";
    EXPECT_EQ(fromLong, fromShort);
}

TEST_F(LinePaint, ALongLineNotSplitYetPaintsAsItsSplit) {
    // Painted from its text first, then from the segments a measurement
    // makes: the same picture, marks of invisibles included.
    const std::string text = repeated("ab\tcd  efg ", 800) + "\n";
    std::vector<uint32_t> shots[2];
    for (int round = 0; round < 2; ++round) {
        if (round == 1) line->TextWidth(buffer, g(), true, 10);
        else setLine(text);
        ASSERT_TRUE(line->MeasuredInPieces());
        newPicture(400, 60);
        paint(-37, 30, Color(0x0000CC), true);
        for (int y = 0; y < pic->Height(); ++y)
            for (int x = 0; x < pic->Width(); ++x) shots[round].push_back(pic->Pixel(x, y).rgb());
    }
    EXPECT_TRUE(hasPixel(0, pic->Width(), 0x0000CC));
    EXPECT_EQ(shots[0], shots[1]);
}

TEST_F(LinePaint, ALongLineMapsXToTheRunThereAsShortLinesDo) {
    setLine(repeated("ab cd ", 1000) + "<#name#> tail");
    highlight(*makeDefinition());
    ASSERT_TRUE(line->MeasuredInPieces());
    const double ab = g().StringWidth(U"ab"), space = g().StringWidth(U" ");
    const double far = line->TextWidth(buffer, g(), false, 4500);
    const double holder = line->TextWidth(buffer, g(), false, 6000);
    const double total = line->TextWidth(buffer, g(), false, -1);
    struct Case {
        double x;
        int64_t offset, length;
    } cases[] = {
        {1, 0, 2},
        {ab, 0, 2},                 // on a boundary: the earlier run
        {ab + 1, 2, 1},             // the space after it
        {far + 1, 4500, 2},         // far in
        {far + ab + space / 2, 4502, 1},
        {holder + 3, 6000, 8},      // the placeholder
        {total + 50, 6009, 4},      // beyond the end: the last run
        {-5, 6009, 4},              // below 0: the last run too
    };
    for (const auto& c : cases) {
        auto seg = line->SegmentForXPos(buffer, g(), false, int64_t(c.x));
        ASSERT_TRUE(seg) << c.x;
        EXPECT_EQ(seg->Offset(), c.offset) << c.x;
        EXPECT_EQ(seg->Length(), c.length) << c.x;
    }
    EXPECT_EQ(line->SegmentForXPos(buffer, g(), false, int64_t(holder + 3)), line->placeholders().front())
        << "the line's own placeholder";
}

TEST_F(LinePaint, ALongLineLeavesOutLeadingWhitespaceAndEndsInItsFoldMarker) {
    setResourceFolder(CPC_TEST_RESOURCES);
    ASSERT_NE(EditFieldGlobals::BlockFoldedTrailImage(), nullptr);
    setLine("ab");
    paint(10, 30);
    const auto plain = ink(0, pic->Width());

    const std::string text = "    \tab " + repeated("cd ", 2000);
    newPicture(400, 60);
    setLine(text);
    ASSERT_TRUE(line->MeasuredInPieces());
    paint(10, 30, Color(0), false, 0, 0, false);
    EXPECT_EQ(ink(0, int(10 + g().StringWidth(U"ab"))), plain) << "the text starts at x";

    // Folded, it is measured to its end, and its marker drawn there.
    newPicture(400, 60);
    line->folded = true;
    const double whole = segmentWidths(g(), text, line->Length());
    paint(300 - whole, 30);
    EXPECT_NEAR(line->Width, whole, 1e-6);
    const int after = int(300 - whole + line->Width);
    EXPECT_GE(ink(after + 3, pic->Width()).first, after + 3);
    EXPECT_EQ(ink(after + 1, after + 3).first, -1);
}

namespace {

// What a measure of the whole line from nothing gives for the first upTo
// characters (the line's widths dropped first: its tab width set again).
float measuredAfresh(TextLine& line, const GapBuffer& buffer, Graphics& g, int64_t upTo) {
    line.setTabWidth(line.TabWidth());
    return line.TextWidth(buffer, g, false, upTo);
}

int64_t coveredLength(const TextLine& line) {
    int64_t n = 0;
    for (const auto& w : line.words()) n += w->Length();
    return n;
}

} // namespace

TEST_F(LinePaint, ATypedOrDeletedCharacterKeepsALongLinesSegmentsWhichMeasureAsAfresh) {
    // Offsets in the unit: "todo" 0-3, space 4, "ab" 5-6, tab 7, "cd" 8-9,
    // space 10. Unit 400 starts at 4400.
    const std::string unit = "todo ab\tcd ";
    const std::string text = repeated(unit, 600);
    const int64_t u = 400 * int64_t(unit.size());
    const auto def = makeDefinition();
    constexpr int Text = TextSegment::WordText, Space = TextSegment::WordSpace;
    struct Case {
        const char* what;
        int64_t at;
        char typed; // 0: the character at `at` is deleted
        int moreSegments;
        int type;       // of the segment holding `at` afterwards
        int64_t length; // its length
    } cases[] = {
        {"a letter inside a word joins it", u + 6, 'x', 0, Text, 3},
        {"a letter after a word joins it", u + 7, 'x', 0, Text, 3},
        {"a letter before a word joins it", u + 5, 'x', 0, Text, 3},
        {"a space inside a word joins it", u + 6, ' ', 0, Text, 3},
        {"a space between words stands alone", u + 11, ' ', 1, Space, 1},
        {"a tab between words stands alone", u + 5, '\t', 1, Tab, 1},
        {"a letter at the line's start", 0, 'x', 0, Text, 5},
        {"a letter after the last space", int64_t(text.size()), 'x', 1, Text, 1},
        {"a deleted letter", u + 6, 0, 0, Text, 1},
        {"a deleted space", u + 4, 0, -1, Text, 4},
    };
    for (const Case& c : cases) {
        setLine(text);
        highlight(*def);
        const size_t segments = line->words().size();
        const int64_t far = line->Length() - 100;
        const float prefix = line->TextWidth(buffer, g(), false, c.at);
        line->TextWidth(buffer, g(), false, -1); // measured to its end
        if (c.typed) {
            buffer.replace(c.at, 0, std::string(1, c.typed));
            line->setLength(line->Length() + 1);
            ASSERT_TRUE(line->KeepWordsAfterTyping(c.at, char32_t(c.typed))) << c.what;
        } else {
            buffer.remove(c.at, 1);
            line->setLength(line->Length() - 1);
            ASSERT_TRUE(line->KeepWordsAfterDeleting(c.at)) << c.what;
        }
        EXPECT_EQ(coveredLength(*line), line->Length()) << c.what;
        EXPECT_EQ(int64_t(line->words().size()), int64_t(segments) + c.moreSegments) << c.what;
        const int64_t holding = c.typed ? c.at : std::max<int64_t>(0, c.at - 1);
        for (const auto& w : line->words())
            if (w->Offset() <= holding && holding < w->EndOffset()) {
                EXPECT_EQ(w->Type, c.type) << c.what;
                EXPECT_EQ(w->Length(), c.length) << c.what;
            }
        EXPECT_EQ(line->TextWidth(buffer, g(), false, c.at), prefix) << c.what << ": the part before it";
        const int64_t n = line->Length();
        std::vector<float> kept;
        for (int64_t upTo : {c.at + 1, far, n}) kept.push_back(line->TextWidth(buffer, g(), false, upTo));
        size_t k = 0;
        for (int64_t upTo : {c.at + 1, far, n})
            EXPECT_EQ(kept[k++], measuredAfresh(*line, buffer, g(), upTo)) << c.what << " up to " << upTo;
    }
    // Lines whose segments cannot follow: they are dropped.
    for (const std::string& other : {std::string("todo ab"), repeated("ab <#p#> ", 600)}) {
        setLine(other);
        highlight(*def);
        buffer.replace(2, 0, "x");
        line->setLength(line->Length() + 1);
        EXPECT_FALSE(line->KeepWordsAfterTyping(2, U'x')) << other.size();
    }
}

TEST_F(LinePaint, ALongLineMeasuredInStepsComesToTheWidthMeasuredAtOnce) {
    // In a font that kerns, with words longer than a piece (a step may stop
    // inside one); the typed key leaves the buffer's gap inside the line.
    // Each step stops at its first question; the widths of the whole line
    // and of its parts are then those a measure from nothing gives.
    const std::string sans = testsupport::loadTestFont("DejaVuSans.ttf");
    ASSERT_FALSE(sans.empty());
    g().setTextFont(sans);
    const std::string text = repeated("Dim AVA\tWave, a\x01" "b  ", 300) + repeated("AV", 5000) + " " +
                             repeated("To Wa ", 700) + repeated("VA", 3000) + "\n";
    const int64_t middle = int64_t(text.size()) / 2;
    const auto def = makeDefinition();
    const auto nothing = [] {};
    struct Case {
        const char* what;
        std::function<void()> before; // after the line is set
        std::function<void()> after;  // after the steps
        int64_t from = 0;             // where measuring starts, at most
    } cases[] = {
        {"a line not split yet", nothing, nothing},
        {"a line not split yet, split after the steps (which it keeps)", nothing,
         [&] { line->SegmentForXPos(buffer, g(), false, 5); }},
        {"a line split plainly", [&] { line->Highlight(nullptr, buffer, nullptr, Color(0)); }, nothing},
        {"a highlighted line", [&] { highlight(*def); }, nothing},
        {"a line measured whole, then typed into: on from the key",
         [&] {
             highlight(*def);
             line->TextWidth(buffer, g(), false, -1);
             buffer.replace(middle, 0, "W");
             line->setLength(line->Length() + 1);
             ASSERT_TRUE(line->KeepWordsAfterTyping(middle, U'W'));
         },
         nothing, middle},
    };
    for (const Case& c : cases) {
        setLine(text);
        c.before();
        ASSERT_TRUE(line->MeasuredInPieces()) << c.what;
        ASSERT_FALSE(line->WidthKnown(g(), false)) << c.what;
        const bool split = !line->words().empty();
        int64_t steps = 1;
        while (!line->MeasureWidth(buffer, g(), false, [] { return false; })) ++steps;
        EXPECT_TRUE(line->WidthKnown(g(), false)) << c.what;
        EXPECT_EQ(line->words().empty(), !split) << c.what << ": the steps split nothing";
        c.after();
        const int64_t n = line->Length();
        // A step measures fewer than kPiecesPerAsk pieces, the last one at
        // the latest the piece that reaches kCharactersPerAsk characters.
        EXPECT_GE(steps, (n - c.from) / (TextLine::kCharactersPerAsk + LongLineWidths::kPiece)) << c.what;
        std::vector<float> widths;
        const int64_t parts[] = {n, int64_t(9), middle, middle + 4097, n - 3};
        for (int64_t upTo : parts) widths.push_back(line->TextWidth(buffer, g(), false, upTo));
        size_t k = 0;
        for (int64_t upTo : parts)
            EXPECT_EQ(widths[k++], measuredAfresh(*line, buffer, g(), upTo)) << c.what << " up to " << upTo;
    }
}

TEST_F(LinePaint, EqualLongPiecesShareAWidthOthersAreMeasured) {
    // One word longer than four pieces in a font whose letters differ in
    // width: the pieces that hold the W are not those of i alone.
    const std::string sans = testsupport::loadTestFont("DejaVuSans.ttf");
    ASSERT_FALSE(sans.empty());
    g().setTextFont(sans);
    const size_t kPiece = size_t(LongLineWidths::kPiece);
    const std::string text = std::string(3 * kPiece + 10, 'i') + "W" + std::string(kPiece, 'i') + "WW";
    setLine(text);
    ASSERT_TRUE(line->MeasuredInPieces());
    double pieces = 0;
    for (size_t at = 0; at < text.size(); at += kPiece) {
        std::u32string piece;
        for (char c : text.substr(at, kPiece)) piece += char32_t(c);
        pieces += g().StringWidth(piece);
    }
    EXPECT_NEAR(line->TextWidth(buffer, g(), false, -1), pieces, 1e-3);
}

TEST_F(LinePaint, AHighlightingPreparedAwayFromTheLineMeasuresAsTheLineDoes) {
    // Measured on another thread, in a picture and fonts of its own.
    const std::string text = repeated("x = todo(<#arg#>)\tab  ", 400);
    const auto def = makeDefinition();
    std::u32string cells(text.begin(), text.end());
    cells += U'\r';
    const LineLook look{mono, 16, false};
    struct Case {
        const char* what;
        int64_t tabWidth; // of the line when the prepared highlighting reaches it
        bool italic;
        bool kept;
    } cases[] = {
        {"the line as it was", 4, false, true},
        {"a line with another tab width", 8, false, false},
        {"a line in its own italics", 4, true, false},
    };
    for (const Case& c : cases) {
        TextLine::Highlighting computed;
        ASSERT_TRUE(TextLine::Compute(*def, cells, nullptr, computed));
        std::unique_ptr<TextLine::Prepared> prepared;
        std::thread([&] {
            Picture own(2, 2);
            prepared = TextLine::Prepare(computed, cells, 4, 0, look, own.graphics());
        }).join();
        ASSERT_TRUE(prepared) << c.what;
        setLine(text);
        line->setTabWidth(c.tabWidth);
        line->Italic = c.italic;
        line->Highlight(computed, *prepared);
        ASSERT_EQ(coveredLength(*line), line->Length()) << c.what;
        ASSERT_TRUE(line->HasPlaceholders()) << c.what;
        const int64_t n = line->Length();
        std::vector<float> widths;
        for (int64_t upTo : {int64_t(7), n / 2, n}) widths.push_back(line->TextWidth(buffer, g(), false, upTo));
        size_t k = 0;
        for (int64_t upTo : {int64_t(7), n / 2, n})
            EXPECT_EQ(widths[k++], measuredAfresh(*line, buffer, g(), upTo)) << c.what << " up to " << upTo;
    }
}

TEST_F(LinePaint, ALongLineNotSplitYetPaintsFarInFromItsMeasure) {
    // Measured whole as its split will be (the longest line is), the line
    // is painted far from its start without being split, as its split is.
    const std::string text = repeated("ab\tcd  efg ", 12000);
    setLine(text);
    const float whole = line->TextWidth(buffer, g(), true, -1);
    ASSERT_GT(whole, 200000.f) << "far past what is painted from its start";
    const double x = -(double(whole) - 300);
    std::vector<uint32_t> shots[2];
    for (int round = 0; round < 2; ++round) {
        if (round == 1) line->Highlight(nullptr, buffer, nullptr, Color(0x0000CC)); // the split
        newPicture(400, 60);
        paint(x, 30, Color(0x0000CC), true);
        if (round == 0) {
            EXPECT_TRUE(line->words().empty()) << "painted without its split";
        }
        for (int y = 0; y < pic->Height(); ++y)
            for (int px = 0; px < pic->Width(); ++px) shots[round].push_back(pic->Pixel(px, y).rgb());
    }
    EXPECT_TRUE(hasPixel(0, pic->Width(), 0x0000CC));
    EXPECT_EQ(shots[0], shots[1]);
}

TEST_F(LinePaint, AGiantLinesSegmentsArePackedAsTheyAreMadeAndReadAsMade) {
    // Past a million characters the highlighting packs its runs as it goes;
    // the line gets all of them: the first and the last keyword keep their
    // background, and the line measures as its segments do.
    const std::string text = "todo " + repeated("ab cd ", 180000) + "todo";
    setLine(text);
    highlight(*makeDefinition());
    std::vector<std::shared_ptr<CharSelection>> ranges;
    line->AppendHighlightedWords(ranges, 0);
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0]->Offset(), 0);
    EXPECT_EQ(ranges[1]->Offset(), int64_t(text.size()) - 4);
    EXPECT_EQ(ranges[1]->Length(), 4);
    // (A width is a float: at ten million pixels its step is 1.)
    EXPECT_NEAR(line->TextWidth(buffer, g(), false, -1), segmentWidths(g(), text, int64_t(text.size())), 1.0);
}
