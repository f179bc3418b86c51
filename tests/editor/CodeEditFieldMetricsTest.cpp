// Row height, gutter width, fold column, right margin and the marker pictures,
// measured with a fixed test font.

#include "editor/CodeEditField.h"
#include "platform/Graphics.h"
#include "platform/PageSetup.h"
#include "platform/Picture.h"
#include "platform/ResourceFolder.h"

#include "CodeEditFieldTestHook.h"
#include "app/LogCapture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <memory>
#include <string>

namespace {

// A page setup that reports a fixed printable width and counts how often
// one was made.
struct FakePage : PageSetup {
    // Width() is the printable width the editor reads for its right margin, and PageWidth() is 36
    // pixels wider, so a page of width 500 reports 536.
    explicit FakePage(int w) : w(w) {}
    int Width() const override { return w; }
    int Height() const override { return 700; }
    int PageWidth() const override { return w + 36; }
    int PageHeight() const override { return 736; }
    int w;
};

// Expected values are measured through the platform's own Graphics with the same test font, so the
// checks hold for whatever sizes that font yields rather than for fixed pixel counts.
class CodeEditFieldMetrics : public ::testing::Test {
protected:
    // Marker pictures are cached across editors, so they are reset here and in TearDown; otherwise
    // a picture loaded, or a failed load recorded, in one test would carry into the next.
    void SetUp() override {
        font = testsupport::loadTestFont();
        ASSERT_FALSE(font.empty());
        setResourceFolder(CPC_TEST_RESOURCES);
        CodeEditFieldTestHook::resetMarkerPictures();
    }
    void TearDown() override {
        // Clearing the factory puts PageSetup::create back to the platform's default page, so a
        // fake installed by one test does not reach the next.
        PageSetup::setFactory(nullptr);
        setResourceFolder("");
        CodeEditFieldTestHook::resetMarkerPictures();
    }

    // What the platform measures for the font.
    int textHeight(int size, bool bold = false) {
        // A 2 by 2 picture serves only as a source of a Graphics to measure with; the editor is
        // expected to report this height plus 1.
        Picture p(2, 2);
        p.graphics().setTextFont(font);
        p.graphics().setTextSize(size);
        p.graphics().setBold(bold);
        return p.graphics().TextHeight();
    }
    // The expected number column is the bold width of the widest line number plus 10 pixels; with
    // 100 lines the digits are "100" and the column is their width plus 10.
    int64_t boldWidth(const std::u32string& digits, int size) {
        Picture p(2, 2);
        p.graphics().setTextFont(font);
        p.graphics().setTextSize(size);
        p.graphics().setBold(true);
        return int64_t(p.graphics().StringWidth(digits) + 10);
    }
    // Builds n lines "0" to "n-1" joined by '\r' with no break after the last, so lines(3) is
    // "0\r1\r2" and the editor counts exactly 3 lines.
    std::string lines(int n) {
        std::string t;
        for (int i = 0; i < n; ++i) {
            if (i) t += '\r';
            t += std::to_string(i);
        }
        return t;
    }

    std::string font;
};

} // namespace

TEST_F(CodeEditFieldMetrics, TextHeightIsTheFontHeightPlusOneAndFollowsTheSize) {
    CodeEditField f;
    f.setTextFont(font);
    f.setTextSize(13);
    EXPECT_EQ(f.TextHeight(), textHeight(13) + 1);
    f.setTextSize(20);
    EXPECT_EQ(f.TextHeight(), textHeight(20) + 1);

    // Cases run in order on the same editor, so each zero or negative case starts from a stored
    // height and shows it being dropped; 14.7 is truncated to 14, and 14 plus 1 gives 15.
    struct Case {
        double assigned;
        double read;
    } cases[] = {
        {14.7, 15},                  // an outside value is truncated, plus 1
        {0, textHeight(20) + 1.0},   // 0 empties the cache
        {-3, textHeight(20) + 1.0},  // so does a negative value
        {-0.5, textHeight(20) + 1.0},
    };
    for (const auto& c : cases) {
        f.setTextHeight(c.assigned);
        EXPECT_EQ(f.TextHeight(), c.read) << c.assigned;
    }
}

TEST_F(CodeEditFieldMetrics, MeasuringPictureComesBackPlainInTheTextFont) {
    CodeEditField f;
    // Everything set on the measuring Graphics below is expected to be undone when tmpPicture is
    // fetched again: the same object, back in the editor's font and size, with bold, italic and
    // underline off.
    CodeEditFieldTestHook h(f);
    f.setTextFont(font);
    f.setTextSize(11);
    Graphics& g = h.tmpPicture().graphics();
    g.setBold(true);
    g.setItalic(true);
    g.setUnderline(true);
    g.setTextFont("Other");
    g.setTextSize(30);
    Graphics& again = h.tmpPicture().graphics();
    EXPECT_EQ(&again, &g);
    EXPECT_EQ(again.TextFont(), font);
    EXPECT_EQ(again.TextSize(), 11);
    EXPECT_FALSE(again.Bold());
    EXPECT_FALSE(again.Italic());
    EXPECT_FALSE(again.Underline());
}

TEST_F(CodeEditFieldMetrics, SystemIsTheDesktopsFixedWidthFontForTheCodeAndItsLineNumbers) {
    // With a fixed-width general font, equal widths of "iiii" and "MMMM" would prove nothing about
    // "System", so the test is skipped.
    if (QFontInfo(QGuiApplication::font()).fixedPitch())
        GTEST_SKIP() << "the general font is fixed-width here";
    const std::string fixedFamily =
        QFontDatabase::systemFont(QFontDatabase::FixedFont).family().toStdString();
    auto editor = [](const std::string& lineNumberFont) {
        auto f = std::make_unique<CodeEditField>();
        f->setTextFont("System");
        f->setTextSize(12);
        f->setLineNumbersTextFont(lineNumberFont);
        f->setDisplayLineNumbers(true);
        CodeEditFieldTestHook(*f).loadText(numbered(120) + "\riiii\rMMMM");
        return f;
    };
    auto system = editor("System");
    CodeEditFieldTestHook h(*system);
    // The text: narrow and wide letters take the same room.
    auto narrow = h.lines()->getLine(120), wide = h.lines()->getLine(121);
    // The x after the fourth character is the same on the narrow and the wide line only if both
    // are drawn in a fixed-width font.
    const float iiii = h.XposForOffset(narrow, narrow->Offset() + 4);
    EXPECT_GT(iiii, 0);
    EXPECT_EQ(iiii, h.XposForOffset(wide, wide->Offset() + 4));
    // The line numbers: measured as in the fixed-width font named.
    auto named = editor(fixedFamily);
    // Equal gutter widths show that line numbers set to "System" are measured in the desktop's
    // fixed-width family.
    EXPECT_EQ(system->GutterWidth(), named->GutterWidth());
}

TEST_F(CodeEditFieldMetrics, GutterWidthFollowsTheLineCountDigitsAndTheFoldColumn) {
    CodeEditField f;
    CodeEditFieldTestHook h(f);
    f.setLineNumbersTextFont(font);
    f.setLineNumbersTextSize(10);
    h.loadText(lines(9));
    // LineNumOffset is the whole gutter width, and it stays 0 until line numbers are shown.
    EXPECT_EQ(h.LineNumOffset(), 0) << "no gutter while line numbers are off";
    f.setDisplayLineNumbers(true);
    // With nine lines the widest number is "9", so the gutter is boldWidth of "9" at size 10.
    EXPECT_EQ(h.LineNumOffset(), boldWidth(U"9", 10));
    EXPECT_EQ(f.GutterWidth(), h.LineNumOffset());

    // The tenth line: the line manager's count message empties the cache.
    h.loadText(lines(10));
    EXPECT_EQ(h.LineNumOffset(), boldWidth(U"10", 10));

    h.loadText(lines(100));
    EXPECT_EQ(h.LineNumOffset(), boldWidth(U"100", 10));
    // Any assigned value only empties the cache.
    h.setLineNumOffset(12345);
    EXPECT_EQ(h.LineNumOffset(), boldWidth(U"100", 10));

    const int64_t plain = h.LineNumOffset();
    f.setEnableLineFoldings(true);
    const int64_t markerW = CodeEditFieldTestHook::BlockStartImage()->Width();
    // Folding adds the block-start marker's width plus a 2-pixel gap, so a marker 9 wide gives 11,
    // added on top of the number column.
    EXPECT_EQ(h.FoldingOffset(), markerW + 2);
    EXPECT_EQ(h.LineNumOffset(), plain + markerW + 2);
    f.setEnableLineFoldings(false);
    EXPECT_EQ(h.FoldingOffset(), 0);
    EXPECT_EQ(h.LineNumOffset(), plain);

    f.setEnableLineFoldings(true);
    f.setDisplayLineNumbers(false);
    // Folding alone does not make a gutter: with numbers off the width is 0 even though the fold
    // column is enabled.
    EXPECT_EQ(h.LineNumOffset(), 0);
    EXPECT_EQ(f.GutterWidth(), 0);
}

TEST_F(CodeEditFieldMetrics, RightMarginComesFromThePageSetupUntilSet) {
    int made = 0;
    int width = 500;
    // The factory counts every page made, so the reads below show when the editor caches the page
    // width and when it asks again.
    PageSetup::setFactory([&] {
        ++made;
        return std::make_unique<FakePage>(width);
    });
    CodeEditField f;
    EXPECT_EQ(f.RightMarginAtPixel(), 500);
    EXPECT_EQ(f.RightMarginAtPixel(), 500);
    // Two reads made only one page, so a nonzero width is cached.
    EXPECT_EQ(made, 1);
    f.setRightMarginAtPixel(320);
    EXPECT_EQ(f.RightMarginAtPixel(), 320);
    // Assigning 0 drops the stored margin, and the changed width then shows that the next read
    // comes from a new page.
    f.setRightMarginAtPixel(0);
    width = 610;
    EXPECT_EQ(f.RightMarginAtPixel(), 610);
    EXPECT_EQ(made, 2);

    // A page without printable width is asked again on every read.
    CodeEditField g;
    width = 0;
    made = 0;
    // A width of 0 is not cached, so two reads make two pages.
    EXPECT_EQ(g.RightMarginAtPixel(), 0);
    EXPECT_EQ(g.RightMarginAtPixel(), 0);
    EXPECT_EQ(made, 2);

    // The platform's own default page has a printable width narrower than
    // the page.
    PageSetup::setFactory(nullptr);
    // With no factory set, this is the platform's default page.
    auto page = PageSetup::create();
    EXPECT_GT(page->Width(), 400);
    EXPECT_LT(page->Width(), page->PageWidth());
}

TEST_F(CodeEditFieldMetrics, MarkerPicturesComeFromTheShippedBitmapsThroughTheirMasks) {
    struct Case {
        const char* file;
        std::shared_ptr<Picture> (*get)();
    } cases[] = {
        {"blockStartMarker.bmp", &CodeEditFieldTestHook::BlockStartImage},
        {"blockFoldedMarker.bmp", &CodeEditFieldTestHook::BlockFoldedImage},
        {"blockEndMarker.bmp", &CodeEditFieldTestHook::BlockEndImage},
        {"bookmarksimg.bmp", &CodeEditFieldTestHook::BookmarkImage},
    };
    for (const auto& c : cases) {
        auto bitmap = Picture::Open(resourcePath(c.file));
        ASSERT_TRUE(bitmap) << c.file;
        auto marker = c.get();
        ASSERT_TRUE(marker) << c.file;
        EXPECT_EQ(marker, c.get()) << c.file << ": made once";
        // Each bitmap holds the picture in its left half and the mask in its right half, so a
        // 20-pixel-wide file gives a 10-wide marker whose mask pixel (x, y) is file pixel (x + 10,
        // y).
        const int w = bitmap->Width() / 2;
        EXPECT_EQ(marker->Width(), w) << c.file;
        EXPECT_EQ(marker->Height(), bitmap->Height()) << c.file;
        ASSERT_TRUE(marker->HasMask()) << c.file;
        // The left half is the picture and the right half its mask.
        int transparent = 0;
        for (int y = 0; y < marker->Height(); ++y)
            for (int x = 0; x < w; ++x) {
                EXPECT_EQ(marker->Pixel(x, y), bitmap->Pixel(x, y)) << c.file << " " << x << "," << y;
                EXPECT_EQ(marker->Mask(false)->Pixel(x, y), bitmap->Pixel(x + w, y)) << c.file << " " << x << "," << y;
                // White mask pixels are counted, and each marker must have at least one.
                if (bitmap->Pixel(x + w, y).rgb() == 0xFFFFFF) ++transparent;
            }
        EXPECT_GT(transparent, 0) << c.file << ": a marker is not a full rectangle";
    }
    // Every editor shares them.
    CodeEditField a, b;
    // Repeated calls return the same shared_ptr, so one picture is made and shared.
    EXPECT_EQ(CodeEditFieldTestHook::BlockStartImage(), CodeEditFieldTestHook::BlockStartImage());

    // The right-margin line is a 1 by 1 red picture with a grey mask pixel, also made once.
    auto line = CodeEditFieldTestHook::RightMarginLineImage();
    ASSERT_TRUE(line);
    EXPECT_EQ(line, CodeEditFieldTestHook::RightMarginLineImage());
    EXPECT_EQ(line->Width(), 1);
    EXPECT_EQ(line->Height(), 1);
    EXPECT_EQ(line->Pixel(0, 0), Color(0xFF0000));
    EXPECT_EQ(line->Mask(false)->Pixel(0, 0), Color(0xAAAAAA));
}

TEST_F(CodeEditFieldMetrics, AMissingMarkerCountsAsWidthZeroAndIsLoggedOnce) {
    QTemporaryDir empty;
    // An empty temporary folder holds none of the marker files, so every marker load fails.
    setResourceFolder(empty.path().toStdString());
    CodeEditField f;
    CodeEditFieldTestHook h(f);
    f.setLineNumbersTextFont(font);
    f.setDisplayLineNumbers(true);
    h.loadText(lines(3));
    std::vector<std::string> log = logLinesOf([&] {
        f.setEnableLineFoldings(true);
        for (int i = 0; i < 50; ++i) {
            EXPECT_EQ(CodeEditFieldTestHook::BlockStartImage(), nullptr);
            // With no picture the marker counts as width 0, leaving only the 2-pixel gap.
            EXPECT_EQ(h.FoldingOffset(), 2);
        }
        // The line-number size is not set in this test; the expected width is measured at size 9,
        // plus the 2-pixel fold column.
        EXPECT_EQ(h.LineNumOffset(), boldWidth(U"3", 9) + 2);
    });
    int mentions = 0;
    for (const auto& l : log)
        if (l.find("blockStartMarker.bmp") != std::string::npos) ++mentions;
    // Fifty reads must produce a single log line naming the missing file.
    EXPECT_EQ(mentions, 1);
    // Not tried again even when the file would now be found.
    setResourceFolder(CPC_TEST_RESOURCES);
    // The failed load is remembered, so with the real resources back the marker is still null.
    EXPECT_EQ(CodeEditFieldTestHook::blockStartMarker(), nullptr);
}
