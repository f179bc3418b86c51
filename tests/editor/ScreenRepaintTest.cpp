// The control on the screen repaints only what changed and moves pixels for
// lines that move and for short scrolls: after every step of a session of
// edits, caret moves, selections and scrolls, the pixels it shows equal a
// full repaint of the control in the same state.

#include "CodeEditFieldTestHook.h"

#include "editor/CodeEditField.h"
#include "highlighting/LineHighlighter.h"
#include "platform/Graphics.h"
#include "platform/Picture.h"
#include "textmodel/LineManager.h"

#include "support/TestSupport.h"
#include "tests/support/Vormling.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPaintEvent>
#include <QPixmap>
#include <QRegion>
#include <QScreen>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using testsupport::runEventsUntil;
using testsupport::vormling;

// Keeps the share of the control that each paint of the screen covered.
class ScreenField : public CodeEditField {
public:
    using CodeEditField::HandleKeyDown;

    std::vector<double> coverage; // per paint, 0..1
    std::vector<QRegion> regions; // per paint

    // The control's highlighter thread may still be calling into it: stop it
    // before this layer of the object goes.
    ~ScreenField() override { Event_Close(); }

protected:
    void paintEvent(QPaintEvent* e) override {
        double area = 0;
        for (const QRect& r : e->region())
            area += double(r.width()) * double(r.height());
        coverage.push_back(area / (double(width()) * double(height())));
        regions.push_back(e->region());
        CodeEditField::paintEvent(e);
    }
};

// A script of `functions` functions of five lines each.
std::string script(int functions) {
    std::string t;
    for (int i = 0; i < functions; ++i) {
        t += "Function f" + std::to_string(i) + "(a As Integer) As String\r";
        t += "\t' comment " + std::to_string(i) + "\r";
        t += "\tDim s As String = \"v" + std::to_string(i) + "\" + Str(a * " + std::to_string(i) + ")\r";
        t += "\tReturn s\r";
        t += "End Function\r";
    }
    return t;
}

class ScreenRepaint : public ::testing::Test {
protected:
    void SetUp() override {
        font = testsupport::loadTestFont();
        ASSERT_FALSE(font.empty());
        f = std::make_unique<ScreenField>();
        h = std::make_unique<CodeEditFieldTestHook>(*f);
        useTestFont(*f, font);
        // The main window's look.
        f->setBackColor(Color(0xFFFFFF));
        f->setBorder(true);
        f->setBorderColor(Color(0x888888));
        f->setDisplayLineNumbers(true);
        f->setGutterBackgroundColor(Color(0xEEEEEE));
        f->setGutterSeparationLineColor(Color(0x888888));
        f->setLineNumbersColor(Color(0x888888));
        f->setLeftMarginOffset(4);
        f->setTextSelectionColor(Color(0x99BBFF));
        f->setSyntaxDefinition(vormling());
        f->resize(420, 300);
        f->show();
        f->activateWindow();
        f->setFocus();
        ASSERT_TRUE(runEventsUntil([&] { return !f->coverage.empty(); }));
        settle();
    }

    // Until the highlighter is idle and every repaint asked for is painted;
    // the blink is stopped, so no tick comes (a key or a caret move starts it
    // again).
    void settle() { ASSERT_TRUE(settleScreen(*h)); }

    // The pixels the screen shows now, and a full repaint of the control in
    // the same state.
    void expectScreenIsAFullPaint(const std::string& step) {
        settle();
        const QImage shown =
            f->screen()->grabWindow(f->winId()).toImage().convertToFormat(QImage::Format_RGB32);
        const QImage full = f->grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shown.size(), full.size()) << step;
        int differing = 0, firstX = -1, firstY = -1;
        for (int y = 0; y < full.height(); ++y)
            for (int x = 0; x < full.width(); ++x)
                if (shown.pixel(x, y) != full.pixel(x, y)) {
                    if (differing++ == 0) {
                        firstX = x;
                        firstY = y;
                    }
                }
        EXPECT_EQ(differing, 0) << step << ": first at " << firstX << "," << firstY << " shown " << std::hex
                                << (firstX >= 0 ? shown.pixel(firstX, firstY) : 0u) << " full "
                                << (firstX >= 0 ? full.pixel(firstX, firstY) : 0u);
        h->enableBlinker(f->SelLength() == 0);
    }

    void key(const char* text) { f->HandleKeyDown(text); }
    void type(const std::string& text) {
        for (char c : text)
            f->HandleKeyDown(std::string(1, c));
    }

    std::string font;
    std::unique_ptr<ScreenField> f;
    std::unique_ptr<CodeEditFieldTestHook> h;
};

} // namespace

TEST_F(ScreenRepaint, PartialRepaintsShowTheSamePictureAsAFullRepaint) {
    f->setText(script(40));
    const std::string down = "\x1F", up = "\x1E", right = "\x1D", left = "\x1C";
    struct Step {
        const char* what;
        std::function<void()> act;
    } steps[] = {
        {"loaded", [] {}},
        {"caret down three lines",
         [&] {
             for (int i = 0; i < 3; ++i)
                 key(down.c_str());
         }},
        {"typed on a line", [&] { type("x + 1"); }},
        {"Return splits the line", [&] { key("\r"); }},
        {"typed on the new line", [&] { type("Dim y"); }},
        {"Backspace joins lines",
         [&] {
             key(left.c_str());
             for (int i = 0; i < 6; ++i)
                 key("\b");
         }},
        {"a bracket's partner circled until the next paint",
         [&] {
             type("(1)");
             settle();
             key(right.c_str());
         }},
        {"selection over lines",
         [&] {
             f->setSelStart(f->LineOffset(2) + 3);
             f->setSelLength(40);
         }},
        {"selection shrinks", [&] { f->setSelLength(5); }},
        {"focus lost with a selection", [&] { f->loseFocus(); }},
        {"focus back",
         [&] {
             f->setFocus();
             f->Event_GotFocus();
         }},
        {"typing over the selection", [&] { type("q"); }},
        {"caret below the screen scrolls a row at a time",
         [&] {
             for (int i = 0; i < 25; ++i)
                 key(down.c_str());
         }},
        {"Return near the bottom", [&] { key("\r"); }},
        {"scroll up within a page", [&] { f->setScrollPosition(f->ScrollPosition() - 5); }},
        {"scroll down within a page", [&] { f->setScrollPosition(f->ScrollPosition() + 3); }},
        {"scroll by more than a page", [&] { f->setScrollPosition(f->ScrollPosition() + 60); }},
        {"lines inserted above the screen", [&] { f->Insert(0, "' one\r' two\r"); }},
        {"lines removed above the screen", [&] { f->Replace(0, 12, "", true); }},
        {"scroll to the end", [&] { f->setScrollPosition(f->LineCount()); }},
        {"text below the last line grows",
         [&] {
             f->setSelStart(f->TextLength());
             type("\rx\ry\rz");
         }},
        {"and shrinks",
         [&] {
             for (int i = 0; i < 4; ++i)
                 key("\b");
         }},
        {"undo of several lines", [&] { f->Undo(); }},
        {"horizontal scroll", [&] { f->setScrollPositionX(30); }},
        {"Return while scrolled to the right", [&] { key("\r"); }},
        {"back to the left", [&] { f->setScrollPositionX(0); }},
        {"dirty marks shown", [&] { f->setDisplayDirtyLines(true); }},
        {"Return moves the dirty marks",
         [&] {
             f->setScrollPosition(0);
             f->setSelStart(f->LineOffset(3));
             key("\r");
         }},
        // A line's gutter cell is drawn again when a change of the line
        // changes it (the caret's cell aside, which is drawn again anyway).
        {"the dirty marks cleared, the caret on a clean line",
         [&] {
             f->ClearDirtyLines();
             f->setSelStart(f->LineOffset(9));
         }},
        {"a key there shows its dirty mark", [&] { type("k"); }},
        {"the caret to the next line", [&] { f->setSelStart(f->LineOffset(10)); }},
        {"a bookmark added, and a key on its line",
         [&] {
             f->AddBookmark(10);
             type("b");
         }},
        {"the bookmark cleared, and a key on its line",
         [&] {
             f->ClearBookmark(10);
             type("c");
         }},
        {"an icon set on the next line, the caret there",
         [&] {
             auto icon = std::make_shared<Picture>(8, 8);
             icon->graphics().setForeColor(Color(0xCC0000));
             icon->graphics().FillRect(0, 0, 8, 8);
             f->setLineIcon(11, icon);
             f->setSelStart(f->LineOffset(11));
         }},
        {"the icons cleared, and a key on the line",
         [&] {
             f->ClearLineIcons();
             type("j");
         }},
        {"a range highlighted",
         [&] {
             f->HighlightCharacterRange(f->LineOffset(6), 30, Color(0xFFCC00), true);
             f->Redraw(false);
         }},
        {"resized", [&] { f->resize(380, 260); }},
        {"typed after the resize", [&] { type("zz"); }},
        {"lines ending bold, italic and plain that fill the view exactly, the last one bold",
         [&] {
             const char* kinds[] = {"Dim a As Integer", "If a Then", "\tx = a ' note", "y = 2", "End If"};
             const int rows = int(double(f->height()) / f->TextHeight());
             std::string t;
             for (int i = 0; i < rows; ++i)
                 t += std::string(i ? "\r" : "") + kinds[i == rows - 1 ? 4 : i % 4];
             f->setText(t);
             // The gutter's pixels stay when lines move.
             f->setDisplayDirtyLines(false);
         }},
        {"Return at the end of the twelfth line",
         [&] {
             f->setSelStart(f->LineOffset(12) - 1);
             key("\r");
         }},
    };
    for (const Step& s : steps) {
        s.act();
        expectScreenIsAFullPaint(s.what);
    }
}

TEST_F(ScreenRepaint, ATypedKeyRepaintsItsRowNotTheControl) {
    f->setText(script(40));
    f->setSelStart(f->LineOffset(5));
    settle();
    const size_t before = f->coverage.size();
    type("abc");
    // The keys' paints and the highlighter's that follows them.
    ASSERT_TRUE(runEventsUntil([&] { return f->coverage.size() > before; }));
    settle();
    const double rowShare = f->TextHeight() / double(f->height());
    // The line's gutter cell is drawn as it was: the paints stay right of it.
    const QRect gutter(0, 0, int(f->GutterWidth()), f->height());
    for (size_t i = before; i < f->coverage.size(); ++i) {
        EXPECT_LE(f->coverage[i], 2 * rowShare + 1e-9) << "paint " << i - before;
        EXPECT_FALSE(f->regions[i].intersects(gutter)) << "paint " << i - before;
    }
    expectScreenIsAFullPaint("typed");
}

// A key's highlighter start waits for the key's paint and then for one more
// pass of the event loop, so that waking the thread never delays the paint;
// then it starts without any further event.
TEST_F(ScreenRepaint, AKeyStartsTheHighlighterOnThePassAfterItsPaint) {
    f->setText(script(40));
    f->setSelStart(f->LineOffset(5));
    settle();
    // Held: the thread counts as busy but has not been woken.
    auto held = [&] {
        const bool running = h->highLighterTask(false)->Busy();
        return f->HighLighterTaskBusy() && !running;
    };
    for (const char* k : {"x", "\r", "\b"}) {
        SCOPED_TRACE(k);
        // The order shows only when the pass comes before the start's own
        // deadline, the wait for a paint that does not come: a pass that a
        // busy machine held back that long proves nothing, and the key is
        // pressed again.
        for (int attempt = 0;; ++attempt) {
            ASSERT_LT(attempt, 50) << "no pass of the event loop came in time";
            const size_t before = f->coverage.size();
            QElapsedTimer sinceKey;
            sinceKey.start();
            key(k);
            EXPECT_TRUE(held());
            QCoreApplication::processEvents();
            if (sinceKey.elapsed() >= CodeEditFieldTestHook::heldHighlightWait()) {
                settle();
                continue;
            }
            ASSERT_EQ(f->coverage.size(), before + 1) << "the key's paint";
            EXPECT_TRUE(held()) << "started in the paint's pass";
            QCoreApplication::processEvents();
            EXPECT_FALSE(held()) << "not started on the next pass";
            settle();
            break;
        }
    }
    expectScreenIsAFullPaint("keys");
    // A key whose paint never comes (the control hidden before the event
    // loop ran) starts it all the same, a moment later. (Shown and tried
    // again when the pass came only after that moment.)
    for (int attempt = 0;; ++attempt) {
        ASSERT_LT(attempt, 50) << "no pass of the event loop came in time";
        QElapsedTimer sinceKey;
        sinceKey.start();
        key("y");
        f->hide();
        QCoreApplication::processEvents();
        if (sinceKey.elapsed() < CodeEditFieldTestHook::heldHighlightWait()) {
            EXPECT_TRUE(held());
            break;
        }
        ASSERT_TRUE(runEventsUntil([&] { return !held(); }));
        f->show();
        settle();
    }
    EXPECT_TRUE(runEventsUntil([&] { return !held(); }));
}

// Redraw, as owners call it, repaints every row: the owner's paint events
// draw what the owner decides, which the control cannot know has changed.
TEST_F(ScreenRepaint, AnOwnersRedrawShowsWhatItsPaintEventsDrawNow) {
    f->setText(script(4));
    f->AddBookmark(2);
    Color colour(0xFF0000);
    auto square = [&](Graphics& g, int64_t x, int64_t y) {
        g.setForeColor(colour);
        g.FillRect(double(x + 40), double(y + 2), 8, 8);
    };
    struct Event {
        const char* what;
        std::function<void()> attach;
    } events[] = {
        {"PaintAboveLine",
         [&] {
             f->PaintAboveLine = [&](int64_t i, Graphics& g, int64_t x, int64_t y, int64_t, int64_t) {
                 if (i == 3) square(g, x, y);
             };
         }},
        {"PaintBelowLine",
         [&] {
             f->PaintBelowLine = [&](int64_t i, Graphics& g, int64_t x, int64_t y, int64_t, int64_t) {
                 if (i == 5) square(g, x + 100, y);
             };
         }},
        {"UseBackgroundColorForLine",
         [&] {
             f->UseBackgroundColorForLine = [&](int64_t i, Color& c) {
                 c = colour;
                 return i == 7;
             };
         }},
        {"UseBookmarkIconForLine",
         [&] {
             f->UseBookmarkIconForLine = [&](int64_t) {
                 auto icon = std::make_shared<Picture>(8, 8, 32);
                 icon->graphics().setForeColor(colour);
                 icon->graphics().FillRect(0, 0, 8, 8);
                 return icon;
             };
         }},
    };
    for (const Event& e : events) {
        colour = Color(0xFF0000);
        e.attach();
        f->Redraw(false);
        expectScreenIsAFullPaint(std::string(e.what) + " attached");
        colour = Color(0x00C000);
        f->Redraw(false);
        expectScreenIsAFullPaint(std::string(e.what) + " draws anew");
    }
}

// The display setters repaint the whole control also when given the value
// they hold; so does a scroll request that clamps back to where the view
// stands, without a scroll bar that would report it to the owner.
TEST_F(ScreenRepaint, SettersAndAClampedScrollRepaintTheWholeControl) {
    f->setText(script(40));
    f->setScrollPosition(f->LineCount());
    const Color white(0xFFFFFF), grey(0x888888), gutter(0xEEEEEE), black(0);
    struct Case {
        const char* what;
        std::function<void()> act;
    } cases[] = {
        {"BackColor", [&] { f->setBackColor(white); }},
        {"Border", [&] { f->setBorder(true); }},
        {"BorderColor", [&] { f->setBorderColor(grey); }},
        {"CaretColor", [&] { f->setCaretColor(f->CaretColor()); }},
        {"DirtyLinesColor", [&] { f->setDirtyLinesColor(f->DirtyLinesColor()); }},
        {"DisplayDirtyLines", [&] { f->setDisplayDirtyLines(false); }},
        {"DisplayInvisibleCharacters", [&] { f->setDisplayInvisibleCharacters(false); }},
        {"DisplayLineNumbers", [&] { f->setDisplayLineNumbers(true); }},
        {"DisplayRightMarginMarker", [&] { f->setDisplayRightMarginMarker(false); }},
        {"EnableLineFoldings", [&] { f->setEnableLineFoldings(false); }},
        {"GutterBackgroundColor", [&] { f->setGutterBackgroundColor(gutter); }},
        {"GutterSeparationLineColor", [&] { f->setGutterSeparationLineColor(grey); }},
        {"LeftMarginOffset", [&] { f->setLeftMarginOffset(4); }},
        {"LineNumbersColor", [&] { f->setLineNumbersColor(grey); }},
        {"LineNumbersTextFont", [&] { f->setLineNumbersTextFont(f->LineNumbersTextFont()); }},
        {"LineNumbersTextSize", [&] { f->setLineNumbersTextSize(f->LineNumbersTextSize()); }},
        {"RightMarginAtPixel", [&] { f->setRightMarginAtPixel(f->RightMarginAtPixel()); }},
        {"TabWidth", [&] { f->setTabWidth(f->TabWidth()); }},
        {"TextColor", [&] { f->setTextColor(black); }},
        {"a scroll below the last top row", [&] { h->changeScrollValues(0, f->ScrollPosition() + 5); }},
        {"a scroll left of the left edge", [&] { h->changeScrollValues(-20, f->ScrollPosition()); }},
    };
    for (const Case& c : cases) {
        settle(); // what the case before asked for is painted
        const size_t before = f->coverage.size();
        c.act();
        EXPECT_TRUE(runEventsUntil(
            [&] {
                double widest = 0;
                for (size_t i = before; i < f->coverage.size(); ++i)
                    widest = std::max(widest, f->coverage[i]);
                return widest > 0.999;
            }))
            << c.what;
    }
}

// The circle around a bracket's partner shows until the caret's next blink,
// after a typed closing bracket as after an arrow key that passes one: the
// repaint that follows the highlighting of the typed line draws it again.
TEST_F(ScreenRepaint, TheBracketCircleShowsUntilTheNextBlinkAfterTypingAsAfterAnArrow) {
    f->setText("x = f(a + b\ry = 2");
    f->setSelStart(11);
    settle();
    // The circle's blue; nothing else on the screen is that blue.
    auto circlePixels = [&] {
        const QImage shown = f->screen()->grabWindow(f->winId()).toImage();
        int n = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                const QColor c = shown.pixelColor(x, y);
                n += c.blue() - c.red() >= 60 && c.blue() - c.green() >= 60;
            }
        return n;
    };
    const std::string left = "\x1C";
    struct Case {
        const char* what;
        std::function<void()> act;
        bool highlighted; // the key changed the line: the highlighter repaints it
    } cases[] = {
        {"\")\" typed", [&] { type(")"); }, true},
        {"Left over \")\"", [&] { key(left.c_str()); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = f->coverage.size();
        c.act();
        h->stopBlinking();
        settle();
        EXPECT_GT(circlePixels(), 0);
        expectScreenIsAFullPaint(std::string(c.what) + ", the circle shown");
        h->stopBlinking();
        if (c.highlighted) {
            EXPECT_GE(f->coverage.size(), before + 2) << "the key's repaint and the highlighter's";
        }
        f->RedrawCaret(); // the blink tick
        settle();
        EXPECT_EQ(circlePixels(), 0);
        expectScreenIsAFullPaint(std::string(c.what) + ", the circle gone");
    }
}
