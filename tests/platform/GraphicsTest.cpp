/*
 * Checks where a Picture's Graphics context puts its ink: pen strokes, fills, rounded rectangles,
 * ovals and text. It also checks how text is measured, wrapped and clipped, and which font names
 * resolve to fixed-width fonts. Each test draws on a new picture that reads as white until drawn
 * on. It then reads the result back through inkBox, the bounding box of every pixel that is not
 * white, or through single pixels. The text tests load fonts through testsupport and hold
 * StringWidth and CharacterEdges to each other, so the two ways of measuring must agree to within
 * a small tolerance.
 */
#include "platform/Graphics.h"
#include "platform/Picture.h"

#include "support/TestSupport.h"

#include <QFontInfo>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace {

// Compared with each pixel's rgb() value. An untouched picture reads as this everywhere, which the
// checks of unpainted corners and middles rely on.
constexpr uint32_t White = 0xFFFFFF;

// The painted pixels of a picture: the bounding box of everything not white.
struct Box {
    // All four edges stay at -1 until the first inked pixel, so empty() needs to test only left.
    int left = -1, top = -1, right = -1, bottom = -1; // inclusive; -1 when empty
    bool empty() const { return left < 0; }
};
// Scans every pixel row by row, so the cost grows with the picture's area. The first inked pixel
// seeds all four edges, and each later one can only widen the box.
Box inkBox(const Picture& p) {
    Box b;
    for (int y = 0; y < p.Height(); ++y)
        for (int x = 0; x < p.Width(); ++x) {
            if (p.Pixel(x, y).rgb() == White) continue;
            // Without this seed, min with the initial -1 would keep left and top at -1 for ever.
            if (b.empty()) b = {x, y, x, y};
            b.left = std::min(b.left, x);
            b.right = std::max(b.right, x);
            b.top = std::min(b.top, y);
            b.bottom = std::max(b.bottom, y);
        }
    return b;
}

} // namespace

// The expected boxes show the pen covering pen-width pixels right of and below each coordinate. A
// pen of 2 along (3,4)-(8,4) spans x 3..9 and y 4..5. DrawRect(2,3,6,5) stays inside its
// rectangle, x 2..7 and y 3..7. FillRect(1.9,2.99,3.7,2.2) truncates to (1,2,3,2), so it covers x
// 1..3 and y 2..3.
TEST(Graphics, PenDrawsRightOfAndBelowItsCoordinates) {
    struct Case {
        const char* what;
        int pen;
        std::function<void(Graphics&)> draw;
        Box expected;
    } cases[] = {
        {"horizontal line", 2, [](Graphics& g) { g.DrawLine(3, 4, 8, 4); }, {3, 4, 9, 5}},
        {"vertical line", 3, [](Graphics& g) { g.DrawLine(5, 9, 5, 2); }, {5, 2, 7, 11}},
        {"outline", 2, [](Graphics& g) { g.DrawRect(2, 3, 6, 5); }, {2, 3, 7, 7}},
        {"fractions truncate toward zero", 1, [](Graphics& g) { g.FillRect(1.9, 2.99, 3.7, 2.2); }, {1, 2, 3, 3}},
        {"negative fractions too", 1, [](Graphics& g) { g.FillRect(-0.9, -0.5, 2.5, 1.5); }, {0, 0, 1, 0}},
        {"oval inside its rectangle", 1, [](Graphics& g) { g.DrawOval(2, 2, 10, 8); }, {2, 2, 11, 9}},
    };
    for (const auto& c : cases) {
        Picture p(20, 20);
        Graphics& g = p.graphics();
        g.setForeColor(Color(0));
        g.setPenWidth(c.pen);
        c.draw(g);
        Box b = inkBox(p);
        // Tying all four edges compares the whole box at once, and a failure prints every edge.
        EXPECT_EQ(std::tie(b.left, b.top, b.right, b.bottom),
                  std::tie(c.expected.left, c.expected.top, c.expected.right, c.expected.bottom))
            << c.what;
    }
    // A wide outline keeps its inside clear.
    Picture p(20, 20);
    p.graphics().setPenWidth(2);
    p.graphics().setForeColor(Color(0));
    p.graphics().DrawRect(2, 3, 6, 5);
    // Pixel (3,4) lies on the inner ring of the two-pixel outline, and (4,5) lies just inside it.
    EXPECT_EQ(p.Pixel(3, 4).rgb(), 0u);
    EXPECT_EQ(p.Pixel(4, 5).rgb(), White);
}

TEST(Graphics, RoundRectFillsItsMiddleAndLeavesItsCorners) {
    Picture p(30, 20);
    Graphics& g = p.graphics();
    g.setForeColor(Color(0x3040C0));
    // The rectangle covers x 2..27 and y 2..17. Its two corner pixels (2,2) and (27,17), checked
    // below, must stay white because the 16-pixel rounding cuts them off.
    g.FillRoundRect(2, 2, 26, 16, 16, 16);
    EXPECT_EQ(p.Pixel(15, 10).rgb(), 0x3040C0u);
    EXPECT_EQ(p.Pixel(2, 2).rgb(), White);
    EXPECT_EQ(p.Pixel(27, 17).rgb(), White);
    Box b = inkBox(p);
    EXPECT_GE(b.left, 2);
    EXPECT_LE(b.right, 27);
    // The outline stays inside the same rectangle and leaves the middle.
    Picture q(30, 20);
    q.graphics().setForeColor(Color(0));
    q.graphics().DrawRoundRect(2, 2, 26, 16, 16, 16);
    b = inkBox(q);
    // The outline touches every side of the same rectangle exactly, while the middle pixel stays
    // white.
    EXPECT_EQ(std::tie(b.left, b.top, b.right, b.bottom), std::make_tuple(2, 2, 27, 17));
    EXPECT_EQ(q.Pixel(15, 10).rgb(), White);
}

TEST(Graphics, TextSitsOnItsBaselineWithinItsMeasuredWidth) {
    // Gives the loaded font's family name, or an empty string when loading fails, which the
    // assertion turns into a clear message.
    const std::string mono = testsupport::loadTestFont();
    ASSERT_FALSE(mono.empty()) << "DejaVu Sans Mono is missing (scripts/deps installs fonts-dejavu-core)";
    Picture p(200, 60);
    Graphics& g = p.graphics();
    g.setTextFont(mono);
    g.setTextSize(20);
    EXPECT_EQ(g.TextFont(), mono);
    EXPECT_EQ(g.TextSize(), 20);
    EXPECT_GT(g.TextAscent(), 10);
    EXPECT_GT(g.TextHeight(), g.TextAscent());
    const double w = g.StringWidth(U"HHHH");
    // In a fixed-pitch font four H's measure exactly four times one, to within rounding noise.
    EXPECT_NEAR(w, 4 * g.StringWidth(U"H"), 1e-6);
    EXPECT_EQ(g.StringWidth(U""), 0);

    g.setForeColor(Color(0));
    // The origin is fractional. The checks below expect the ink's left at 10 or more and its
    // bottom at 39, the same truncation that rectangles follow.
    g.DrawString(U"HHHH", 10.8, 40.6);
    Box b = inkBox(p);
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(b.bottom, 39); // the H stands on the baseline, y 40
    EXPECT_GE(b.top, 40 - g.TextAscent());
    EXPECT_GE(b.left, 10);
    EXPECT_LE(b.right, 10 + int(w));

    // Size and style change the metrics; returning to the style gives the
    // same measurement again.
    g.setTextSize(40);
    // At size 40 one H should measure about twice one H at size 20, which is w/4, allowing one
    // pixel.
    EXPECT_NEAR(g.StringWidth(U"H"), 2 * w / 4, 1);
    g.setTextSize(20);
    g.setBold(true);
    g.setItalic(true);
    g.setUnderline(true);
    EXPECT_TRUE(g.Bold() && g.Italic() && g.Underline());
    EXPECT_GT(g.StringWidth(U"HHHH"), 0);
    g.setBold(false);
    g.setItalic(false);
    g.setUnderline(false);
    // Exact equality: after the styles are switched off, the measurement must not depend on
    // anything the earlier styles left behind.
    EXPECT_EQ(g.StringWidth(U"HHHH"), w);
}

TEST(Graphics, ShortTextsMeasureInTheStyleAndSizeInForce) {
    // Short texts are measured once per font and kept: each style and size
    // keeps its own, whatever order they are asked in, in every context.
    const std::string sans = testsupport::loadTestFont("DejaVuSans.ttf");
    ASSERT_FALSE(sans.empty());
    Picture p(2, 2), q(2, 2);
    Graphics& g = p.graphics();
    g.setTextFont(sans);
    g.setTextSize(16);
    const double regular = g.StringWidth(U"Wave");
    g.setBold(true);
    const double bold = g.StringWidth(U"Wave");
    g.setBold(false);
    g.setTextSize(32);
    const double large = g.StringWidth(U"Wave");
    EXPECT_GT(bold, regular);
    EXPECT_NEAR(large, 2 * regular, 1);
    // Round 0 asks again in g in a different order (bold, regular, large), and round 1 asks in q's
    // context. Widths kept without their style, size or context would come back wrong here.
    for (int round = 0; round < 2; ++round) {
        Graphics& h = round ? q.graphics() : g;
        h.setTextFont(sans);
        h.setTextSize(16);
        h.setBold(true);
        EXPECT_EQ(h.StringWidth(U"Wave"), bold) << round;
        h.setBold(false);
        EXPECT_EQ(h.StringWidth(U"Wave"), regular) << round;
        h.setTextSize(32);
        EXPECT_EQ(h.StringWidth(U"Wave"), large) << round;
    }
}

TEST(Graphics, ClipLimitsDrawingUntilCleared) {
    Picture p(20, 10);
    Graphics& g = p.graphics();
    g.setForeColor(Color(0));
    // The clip covers x 5..8 only, so the full-width fill inks just those columns.
    g.setClip(5, 0, 4, 10);
    g.FillRect(0, 0, 20, 10);
    Box b = inkBox(p);
    EXPECT_EQ(std::tie(b.left, b.right), std::make_tuple(5, 8));
    // After clearing, drawing reaches (0,0), well outside the old clip.
    g.clearClip();
    g.FillRect(0, 0, 2, 2);
    EXPECT_EQ(p.Pixel(0, 0).rgb(), 0u);
}

TEST(Graphics, CharacterEdgesAreThePrefixWidthsOfTheTextLaidOutOnce) {
    const std::string mono = testsupport::loadTestFont();
    ASSERT_FALSE(mono.empty());
    Picture p(2, 2);
    Graphics& g = p.graphics();
    g.setTextFont(mono);
    g.setTextSize(13);
    for (bool bold : {false, true}) {
        g.setBold(bold);
        const std::u32string text = U"If x <> 10 Then";
        // There is one edge per boundary: n+1 values, edge k being the width of the first k
        // characters, checked against StringWidth for every prefix in both weights.
        const std::vector<double> edges = g.CharacterEdges(text);
        ASSERT_EQ(edges.size(), text.size() + 1) << bold;
        for (size_t k = 0; k <= text.size(); ++k)
            EXPECT_NEAR(edges[k], g.StringWidth(text.substr(0, k)), 0.01) << bold << " " << k;
    }
    // An empty text still has one edge, at 0.
    EXPECT_EQ(g.CharacterEdges(U""), std::vector<double>{0.0});
    // Outside the Basic Multilingual Plane a character is two code units:
    // no edges, the caller measures prefixes.
    EXPECT_TRUE(g.CharacterEdges(U"a\U0001F600b").empty());
}

// Texts of printable ASCII characters in a fixed-pitch font are measured
// without laying them out; the width is still that of the text laid out, in
// every style and at sizes whose advance is not a whole pixel. A
// proportional font keeps its own widths.
TEST(Graphics, FixedPitchAsciiTextsMeasureAsTheirLayout) {
    const std::string mono = testsupport::loadTestFont();
    const std::string sans = testsupport::loadTestFont("DejaVuSans.ttf");
    ASSERT_FALSE(mono.empty());
    ASSERT_FALSE(sans.empty());
    std::u32string code;
    // Forty repetitions make a long line, so a small per-character difference from the laid-out
    // width would add up to more than the 1e-6 tolerance.
    for (int i = 0; i < 40; ++i) code += U"If x%(i) <> \"a\" Then y = y -> 2 ' fi www ";
    // The last text holds accented letters outside ASCII, which must still measure as their
    // layout.
    const std::u32string texts[] = {U"x", U"~", U"If x <> 10 Then", U"=> != :: /* */ && ||", code, U"caf\u00E9 na\u00EFve"};
    Picture p(2, 2);
    Graphics& g = p.graphics();
    g.setTextFont(mono);
    for (double size : {11.0, 13.0, 17.5}) {
        g.setTextSize(size);
        // Bits 1, 2 and 4 of style switch bold, italic and underline, so all eight combinations
        // are measured.
        for (int style = 0; style < 8; ++style) {
            g.setBold(style & 1);
            g.setItalic(style & 2);
            g.setUnderline(style & 4);
            for (const std::u32string& text : texts) {
                const std::vector<double> edges = g.CharacterEdges(text);
                ASSERT_FALSE(edges.empty()) << size << " " << style << " " << text.size();
                EXPECT_NEAR(g.StringWidth(text), edges.back(), 1e-6) << size << " " << style << " " << text.size();
            }
        }
    }
    g.setBold(false);
    g.setItalic(false);
    g.setUnderline(false);
    g.setTextSize(13);
    // Narrow and wide letters measure the same in the fixed-pitch font, while the proportional
    // font keeps them apart; its edges must still end at the text's width.
    EXPECT_EQ(g.StringWidth(U"iiii"), g.StringWidth(U"WWWW"));
    g.setTextFont(sans);
    EXPECT_LT(g.StringWidth(U"iiii"), g.StringWidth(U"WWWW"));
    const std::vector<double> edges = g.CharacterEdges(U"If x <> 10 Then");
    ASSERT_FALSE(edges.empty());
    EXPECT_NEAR(g.StringWidth(U"If x <> 10 Then"), edges.back(), 1e-6);
}

TEST(Graphics, WrappedTextBreaksAtSpacesAndInsideWordsWiderThanTheWidth) {
    const std::string mono = testsupport::loadTestFont();
    ASSERT_FALSE(mono.empty());
    Picture p(400, 200);
    Graphics& g = p.graphics();
    g.setTextFont(mono);
    g.setTextSize(20);
    // The height of a single line, which the wrapped cases below are measured in.
    const double h = g.WrappedTextHeight(U"HH", 1000);
    const double ch = g.StringWidth(U"H");
    EXPECT_GE(h, g.TextHeight() - 1);
    EXPECT_LE(h, g.TextHeight() + 2);
    // Worked: ten H's at 4.5 H widths fit four per line, giving 4, 4 and 2, so three lines. "HH HH
    // HH HH" at 5.5 widths fits "HH HH" (five widths) on each line, so two lines.
    struct Case {
        std::u32string text;
        double width;
        int lines;
    } cases[] = {
        {U"", 100, 0},
        {U"HHHH HHHH", 20 * ch, 1},
        {U"HHHH HHHH", 6 * ch, 2},       // at the space
        {U"HHHHHHHHHH", 4.5 * ch, 3},    // a word wider than the width
        {U"HH HH HH HH", 5.5 * ch, 2},
    };
    for (const auto& c : cases) {
        const int got = g.WrappedTextHeight(c.text, c.width);
        // Allows one pixel of difference per line.
        EXPECT_NEAR(got, c.lines * h, c.lines) << c.width;
    }

    // Drawn: the first baseline at y, every line within the width.
    g.setForeColor(Color(0));
    g.DrawWrappedString(U"HHHHHHHHHH", 10, 40, 4.5 * ch);
    const Box b = inkBox(p);
    ASSERT_FALSE(b.empty());
    EXPECT_GE(b.top, 40 - g.TextAscent());
    EXPECT_LE(b.top, 40);
    EXPECT_GE(b.left, 10);
    EXPECT_LE(b.right, 10 + int(4.5 * ch));
    // The third line's ink must reach below the second baseline at 40 + h.
    EXPECT_GT(b.bottom, 40 + int(h)); // three lines: the last below the second
}

TEST(Graphics, SystemFixedFontIsTheDesktopsFixedWidthFontAndSystemStaysTheGeneralOne) {
    // When the general font is itself fixed-width, the two names could not be told apart by width.
    if (QFontInfo(QGuiApplication::font()).fixedPitch())
        GTEST_SKIP() << "the general font is fixed-width here";
    struct Case {
        const char* family;
        bool fixedWidth;
    } cases[] = {{Graphics::SystemFixedFont, true}, {"System", false}};
    for (const auto& c : cases) {
        for (bool bold : {false, true}) {
            Picture p(2, 2);
            Graphics& g = p.graphics();
            g.setTextFont(c.family);
            g.setTextSize(12);
            g.setBold(bold);
            // A font counts as fixed-width here exactly when "iiii" and "MMMM" measure the same.
            EXPECT_EQ(g.StringWidth(U"iiii") == g.StringWidth(U"MMMM"), c.fixedWidth)
                << c.family << " " << bold;
        }
    }
}
