// Mouse input on a shown offscreen editor: clicks, double and triple clicks,
// selection drags over the text and the gutter, fold markers, the cursor,
// the hover block, auto-scroll and the wheel. Presses, moves and releases go
// through the widget's Qt events; the tick clock, the modifier keys and the
// double-click interval are fakes.

#include "editor/CodeEditField.h"
#include "highlighting/HighlightDefinition.h"
#include "platform/DoubleClickInterval.h"
#include "textmodel/TextLine.h"

#include "CodeEditFieldTestHook.h"
#include "support/FakeKeyboardState.h"
#include "support/FakePlatform.h"
#include "support/TestSupport.h"
#include "tests/support/Vormling.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using testsupport::FakeClock;

namespace {

struct Sel {
    int64_t start, length;
    bool operator==(const Sel&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Sel& s) { return os << "(" << s.start << "," << s.length << ")"; }

// The desktop's double-click interval, as the test sets it.
class FakeDoubleClickInterval {
public:
    explicit FakeDoubleClickInterval(int64_t ticks) : ticks(ticks) {
        setDoubleClickIntervalSource([this] { return this->ticks; });
    }
    ~FakeDoubleClickInterval() { setDoubleClickIntervalSource({}); }
    int64_t ticks;
};

using testsupport::vormling;

class MouseInput : public ::testing::Test {
protected:
    void SetUp() override {
        font = testsupport::loadTestFont();
        ASSERT_FALSE(font.empty());
        make();
    }

    // A new shown editor of 400 x 10 rows.
    void make() {
        f = std::make_unique<CodeEditField>();
        h = std::make_unique<CodeEditFieldTestHook>(*f);
        useTestFont(*f, font);
        th = int(f->TextHeight());
        f->resize(400, 10 * th);
        f->show();
    }

    // Block flags from the script definition, as the indentation sets them.
    void markBlocks() {
        h->markBlocks(*vormling());
    }

    // The control point of a text offset, in the middle of its row.
    QPoint at(int64_t offset) {
        double x = 0, y = 0;
        f->XYAtCharPos(offset, x, y);
        return QPoint(int(x), int(y) - th / 2);
    }
    // A point in the gutter on a row.
    QPoint gutter(int64_t row) { return QPoint(2, int(row * th + th / 2)); }

    void send(QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QMouseEvent e(type, QPointF(p), QPointF(f->mapToGlobal(p)), button, buttons, modifiers);
        QApplication::sendEvent(f.get(), &e);
    }
    void press(QPoint p, Qt::KeyboardModifiers m = Qt::NoModifier, Qt::MouseButton b = Qt::LeftButton) {
        send(QEvent::MouseButtonPress, p, b, b, m);
    }
    void drag(QPoint p) { send(QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton); }
    void hover(QPoint p) { send(QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton); }
    void release(QPoint p, Qt::MouseButton b = Qt::LeftButton) { send(QEvent::MouseButtonRelease, p, b, Qt::NoButton); }
    void click(QPoint p) {
        press(p);
        release(p);
    }
    void wheel(QPoint angle, QPoint pixels = QPoint()) {
        QWheelEvent e(QPointF(100, 10), QPointF(f->mapToGlobal(QPoint(100, 10))), pixels, angle, Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(f.get(), &e);
    }

    Sel selection() const { return {f->SelStart(), f->SelLength()}; }

    std::string font;
    std::unique_ptr<CodeEditField> f;
    std::unique_ptr<CodeEditFieldTestHook> h;
    int th = 0;
    FakeClock clock{1000};
    testsupport::ScopedFakeKeyboard keyboard;
};

} // namespace

// ---------------------------------------------------------------------------
// Clicks

TEST_F(MouseInput, ClickSequencesSelectByCharacterWordAndLine) {
    // 0         1         2            3         4
    // 0123456789012345678901234 5678901234567890 1
    // foo bar   baz(qux) [x + y\rsecond line here
    const std::string text = "foo bar   baz(qux) [x + y\rsecond line here";
    const int64_t end = int64_t(text.size());
    struct Click {
        int64_t offset;
        int64_t ticksBefore = 1; // since the click before
        int dx = 0, dy = 0;      // pixels away from the offset's point
    };
    struct Case {
        const char* name;
        std::vector<Click> clicks;
        Sel expected;
        int64_t interval = 30;
    } cases[] = {
        {"one click places the caret", {{5}}, {5, 0}},
        {"double click inside a word", {{5}, {5}}, {4, 3}},
        {"double click right before a word after a space", {{4}, {4}}, {4, 3}},
        {"double click right after a word a space follows", {{7}, {7}}, {4, 3}},
        {"double click between spaces: the white-space run", {{9}, {9}}, {7, 3}},
        {"double click on other characters: their run", {{22}, {22}}, {21, 3}},
        {"double click before an opening bracket: the contents", {{13}, {13}}, {14, 3}},
        {"double click right after a closing bracket: the contents", {{18}, {18}}, {14, 3}},
        {"double click before a closing bracket: the contents", {{17}, {17}}, {14, 3}},
        {"double click on a bracket without partner: the bracket", {{19}, {19}}, {19, 1}},
        {"double click at the very end: the word before", {{end}, {end}}, {38, 4}},
        {"second release after the interval: a click", {{5}, {5, 31}}, {5, 0}},
        {"second release at the interval's end: double", {{5}, {5, 30}}, {4, 3}},
        {"second release 4 pixels away on both axes: double", {{5}, {5, 1, 4, 4}}, {4, 3}},
        {"second release 5 pixels away: a click", {{5}, {5, 1, 0, 5}}, {5, 0}},
        {"an interval of 0 counts as 20 ticks", {{5}, {5, 20}}, {4, 3}, 0},
        {"an interval of 0: 21 ticks is too late", {{5}, {5, 21}}, {5, 0}, 0},
        {"triple click: the line without its break", {{5}, {5}, {5}}, {0, 25}},
        {"fourth release within the second's interval: the word again", {{5}, {5}, {5}, {5}}, {4, 3}},
        {"third release far away within the interval: double at its point",
         {{5}, {5}, {27, 1}},
         {26, 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make();
        FakeDoubleClickInterval interval(c.interval);
        f->setText(text);
        for (const Click& k : c.clicks) {
            clock.advance(k.ticksBefore);
            click(at(k.offset) + QPoint(k.dx, k.dy));
        }
        EXPECT_EQ(selection(), c.expected);
    }
}

TEST_F(MouseInput, DoubleAndTripleClicksRaiseNoMouseUp) {
    FakeDoubleClickInterval interval(30);
    f->setText("alpha beta");
    int ups = 0;
    f->MouseUp = [&](int64_t, int64_t) { ++ups; };
    click(at(2));
    EXPECT_EQ(ups, 1);
    click(at(2));
    EXPECT_TRUE(h->isDoubleClick());
    click(at(2));
    EXPECT_FALSE(h->isDoubleClick());
    EXPECT_EQ(ups, 1);
    clock.advance(100);
    click(at(2));
    EXPECT_EQ(ups, 2);
}

TEST_F(MouseInput, ShiftPressSelectsFromTheCaretWhateverEndTheSelectionWasMadeFrom) {
    f->setText("0123456789abcdef");
    struct Case {
        Sel before;
        int64_t pressAt;
        Sel expected;
    } cases[] = {
        {{3, 0}, 8, {3, 5}},
        {{8, 0}, 3, {3, 5}},
        {{3, 4}, 12, {3, 9}}, // caret at the selection's start
    };
    for (const auto& c : cases) {
        h->changeSelection(c.before.start, c.before.length);
        keyboard.held().shift = true;
        press(at(c.pressAt), Qt::ShiftModifier);
        release(at(c.pressAt));
        keyboard.held().shift = false;
        EXPECT_EQ(selection(), c.expected) << c.pressAt;
        clock.advance(100);
    }
}

TEST_F(MouseInput, ContextualClickAndTheOwnersMouseDownChangeNothing) {
    f->setText("0123456789");
    h->changeSelection(2, 3);
    // The secondary button: the editor does not take the press.
    press(at(7), Qt::NoModifier, Qt::RightButton);
    release(at(7), Qt::RightButton);
    EXPECT_EQ(selection(), (Sel{2, 3}));
    h->setPressIsContextual(true);
    EXPECT_FALSE(f->Event_MouseDown(at(7).x(), at(7).y()));
    h->setPressIsContextual(false);
    EXPECT_EQ(selection(), (Sel{2, 3}));
    // Ctrl with the primary button is an ordinary click on Linux.
    press(at(7), Qt::ControlModifier);
    release(at(7));
    EXPECT_EQ(selection(), (Sel{7, 0}));

    std::vector<std::string> log;
    f->MouseDown = [&](int64_t x, int64_t y) {
        log.push_back("down " + std::to_string(x) + "," + std::to_string(y));
        return true;
    };
    EXPECT_TRUE(f->Event_MouseDown(at(1).x(), at(1).y()));
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(selection(), (Sel{7, 0}));
}

TEST_F(MouseInput, APressInsideTheSelectionAndAReleaseWithoutDragPlacesTheCaret) {
    f->setText("0123456789abcdef");
    for (int64_t pressAt : {4, 6, 9}) { // both ends count as inside
        clock.advance(100);
        h->changeSelection(4, 5);
        press(at(pressAt));
        EXPECT_TRUE(h->DragTextOnDrag()) << pressAt;
        EXPECT_EQ(selection(), (Sel{4, 5}));
        release(at(pressAt));
        EXPECT_FALSE(h->DragTextOnDrag());
        EXPECT_EQ(selection(), (Sel{pressAt, 0}));
    }
}

// ---------------------------------------------------------------------------
// Drags

TEST_F(MouseInput, ADragStartsFourPixelsFromThePress) {
    f->setText("0123456789abcdefghij");
    struct Case {
        int dx, dy;
        bool drags;
    } cases[] = {{3, 3, false}, {-3, 0, false}, {4, 0, true}, {0, -4, true}, {0, 4, true}};
    for (const auto& c : cases) {
        clock.advance(100);
        h->changeSelection(0, 0); // no press inside a selection
        const QPoint p = at(5);
        press(p);
        drag(p + QPoint(c.dx, c.dy));
        EXPECT_EQ(h->Dragging(), c.drags) << c.dx << "," << c.dy;
        if (!c.drags) {
            EXPECT_EQ(selection(), (Sel{5, 0}));
        }
        release(p);
        EXPECT_FALSE(h->Dragging());
    }
}

TEST_F(MouseInput, DragSelectionFollowsTheMouseFromThePressPoint) {
    f->setText("0123456789abcdefghij\rsecond");
    press(at(5));
    drag(at(12));
    EXPECT_EQ(selection(), (Sel{5, 7}));
    drag(at(2));
    EXPECT_EQ(selection(), (Sel{2, 3}));
    drag(at(24)); // into the next line
    EXPECT_EQ(selection(), (Sel{5, 19}));
    release(at(24));
    EXPECT_EQ(selection(), (Sel{5, 19}));
}

TEST_F(MouseInput, GutterPressesAndDragsSelectWholeLines) {
    f->setDisplayLineNumbers(true);
    f->setText(numbered(6)); // "line 0" .. "line 5", 7 characters a line with CR
    std::vector<std::vector<int64_t>> clicked;
    f->GutterClicked = [&](int64_t line, int64_t x, int64_t y) { clicked.push_back({line, x, y}); };
    press(gutter(1));
    EXPECT_EQ(selection(), (Sel{7, 6}));
    ASSERT_EQ(clicked.size(), 1u);
    EXPECT_EQ(clicked[0], (std::vector<int64_t>{1, 2, gutter(1).y()}));
    EXPECT_EQ(h->selectedLine(), 1);
    drag(gutter(3));
    EXPECT_EQ(selection(), (Sel{7, 20}));
    drag(gutter(0)); // above the anchor line
    EXPECT_EQ(selection(), (Sel{0, 13}));
    // Into the text: from the caret (the start of the anchor line).
    drag(at(30));
    EXPECT_EQ(selection(), (Sel{7, 23}));
    release(at(30));

    // A press in the text forgets the anchor line.
    clock.advance(100);
    click(at(2));
    EXPECT_EQ(h->selectedLine(), -1);
}

TEST_F(MouseInput, ADragOverTheGutterWithoutAGutterPressSelectsFromTheCaret) {
    // Before any press in the gutter there is no anchor line: a drag that
    // started with a Shift-press in the text and moves over the gutter
    // selects from the caret, not whole lines from line 0.
    f->setDisplayLineNumbers(true);
    f->setText(numbered(6));
    EXPECT_EQ(h->selectedLine(), -1);
    h->changeSelection(16, 0);
    keyboard.held().shift = true;
    press(at(18), Qt::ShiftModifier);
    keyboard.held().shift = false;
    drag(gutter(3));
    EXPECT_EQ(selection(), (Sel{16, 5}));
}

TEST_F(MouseInput, FoldMarkerPressesToggleTheFoldAndRaiseNoGutterEvent) {
    f->setDisplayLineNumbers(true);
    f->setEnableLineFoldings(true);
    h->loadText("x = 0\rFunction a()\r  y = 1\rEnd Function\rz");
    markBlocks();
    int clicked = 0;
    f->GutterClicked = [&](int64_t, int64_t, int64_t) { ++clicked; };
    const int markerX = int(h->LineNumOffset()) - 3;
    press(QPoint(markerX, gutter(1).y()));
    release(QPoint(markerX, gutter(1).y()));
    EXPECT_FALSE(h->lines()->getLine(2)->visible);
    EXPECT_EQ(clicked, 0);
    clock.advance(100);
    press(QPoint(markerX, gutter(1).y()));
    release(QPoint(markerX, gutter(1).y()));
    EXPECT_TRUE(h->lines()->getLine(2)->visible);
    // Left of the marker column: the line is selected and announced.
    press(gutter(1));
    EXPECT_EQ(clicked, 1);
    EXPECT_EQ(selection(), (Sel{6, 12}));
}

TEST_F(MouseInput, VerticalAutoScrollStepsByWholeRowsAtMostEverySixTicks) {
    f->setText(numbered(100));
    const int height = f->height();
    h->setLastDragTicks(0);
    // Below by two rows and a bit: two rows down.
    h->HandleVerticalMouseDrag(0, height + 2 * th + 3);
    EXPECT_EQ(f->ScrollPosition(), 2);
    const int64_t last = h->lastDragTicks();
    // Again within 5 ticks: no step.
    clock.advance(5);
    h->HandleVerticalMouseDrag(0, height + 2 * th + 3);
    EXPECT_EQ(f->ScrollPosition(), 2);
    EXPECT_EQ(h->lastDragTicks(), last);
    // After 6: the next step.
    clock.advance(1);
    h->HandleVerticalMouseDrag(0, height + th);
    EXPECT_EQ(f->ScrollPosition(), 3);
    // One pixel above: 0 rows, but the wait restarts.
    clock.advance(6);
    h->HandleVerticalMouseDrag(0, -1);
    EXPECT_EQ(f->ScrollPosition(), 3);
    EXPECT_EQ(h->lastDragTicks(), clock.now.load());
    // A row height above: one row up.
    clock.advance(6);
    h->HandleVerticalMouseDrag(0, -th);
    EXPECT_EQ(f->ScrollPosition(), 2);
}

TEST_F(MouseInput, HorizontalAutoScrollFollowsThePixelsOutsideTheTextArea) {
    f->setDisplayLineNumbers(true);
    f->setText(std::string(300, 'x'));
    h->MaxLineLengthChangedHandler(0);
    const int gutterWidth = int(h->LineNumOffset());
    h->HandleHorizontalMouseDrag(f->width() + 30, 0);
    EXPECT_EQ(f->ScrollPositionX(), 30);
    h->HandleHorizontalMouseDrag(f->width(), 0); // at the edge: nothing
    EXPECT_EQ(f->ScrollPositionX(), 30);
    h->HandleHorizontalMouseDrag(gutterWidth - 10, 0);
    EXPECT_EQ(f->ScrollPositionX(), 20);
    h->HandleHorizontalMouseDrag(gutterWidth - 50, 0); // clamped at 0
    EXPECT_EQ(f->ScrollPositionX(), 0);
}

TEST_F(MouseInput, TheAutoScrollTimerRefeedsTheLastDragPointWhileTheButtonIsDown) {
    setTickClock({}); // real ticks: the timer runs in real time
    f->setText(numbered(200));
    press(at(0));
    drag(QPoint(50, f->height() + 3 * th)); // three rows below
    const int64_t first = f->ScrollPosition();
    EXPECT_EQ(first, 3);
    ASSERT_TRUE(testsupport::runEventsUntil([&] { return f->ScrollPosition() > first; }));
    // The selection grows with the scrolled view.
    EXPECT_GT(f->SelLength(), 0);
    release(QPoint(50, f->height() + 3 * th));
    const int64_t stopped = f->ScrollPosition();
    testsupport::runEventsFor(300);
    EXPECT_EQ(f->ScrollPosition(), stopped);
}

// ---------------------------------------------------------------------------
// Movement without a button, leaving, the wheel

TEST_F(MouseInput, TheCursorIsAnIBeamOverTheTextAndAnArrowOverTheGutter) {
    f->setDisplayLineNumbers(true);
    f->setText(numbered(3));
    std::vector<std::pair<int64_t, int64_t>> moves;
    f->MouseMove = [&](int64_t x, int64_t y) { moves.push_back({x, y}); };
    hover(gutter(0));
    EXPECT_EQ(f->cursor().shape(), Qt::ArrowCursor);
    EXPECT_FALSE(h->cursorIsIbeam());
    hover(at(3));
    EXPECT_EQ(f->cursor().shape(), Qt::IBeamCursor);
    EXPECT_TRUE(h->cursorIsIbeam());
    // A release at exactly the gutter's edge is a gutter release; a press
    // there is a text press.
    const int edge = int(h->LineNumOffset());
    int ups = 0;
    f->MouseUp = [&](int64_t, int64_t) { ++ups; };
    press(QPoint(edge, gutter(1).y()));
    EXPECT_EQ(selection(), (Sel{7, 0}));
    release(QPoint(edge, gutter(1).y()));
    EXPECT_EQ(ups, 0);
    EXPECT_EQ(moves.size(), 2u);
}

TEST_F(MouseInput, TheHoverBlockFollowsTheFoldColumnAndGoesWhenTheMouseLeaves) {
    f->setDisplayLineNumbers(true);
    f->setEnableLineFoldings(true);
    f->HighlightBlocksOnMouseOverGutter = true;
    h->loadText("x = 0\rFunction a()\r  y = 1\rEnd Function\rz");
    markBlocks();
    int exits = 0;
    f->MouseExit = [&] { ++exits; };
    const int markerX = int(h->LineNumOffset()) - 3;
    hover(QPoint(markerX, gutter(2).y()));
    ASSERT_TRUE(f->MouseOverBlock);
    EXPECT_EQ(f->MouseOverBlock->startLine, 1);
    hover(at(2)); // over the text
    EXPECT_FALSE(f->MouseOverBlock);
    hover(QPoint(markerX, gutter(2).y()));
    ASSERT_TRUE(f->MouseOverBlock);
    hover(gutter(2)); // the line-number column
    EXPECT_FALSE(f->MouseOverBlock);
    hover(QPoint(markerX, gutter(2).y()));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(f.get(), &leave);
    EXPECT_FALSE(f->MouseOverBlock);
    EXPECT_EQ(exits, 1);
    // Without HighlightBlocksOnMouseOverGutter no block is made.
    f->HighlightBlocksOnMouseOverGutter = false;
    hover(QPoint(markerX, gutter(2).y()));
    EXPECT_FALSE(f->MouseOverBlock);
}

TEST_F(MouseInput, TheWheelScrollsByNotchesAndTouchpadPixelsKeepingRemainders) {
    f->setText(numbered(200));
    const int lines = QApplication::wheelScrollLines();
    f->MouseOverBlock = std::make_shared<CodeEditField::BlockHover>();
    wheel(QPoint(0, -120));
    EXPECT_EQ(f->ScrollPosition(), lines);
    EXPECT_FALSE(f->MouseOverBlock);
    wheel(QPoint(0, -60)); // half a notch: kept
    EXPECT_EQ(f->ScrollPosition(), lines);
    wheel(QPoint(0, -60));
    EXPECT_EQ(f->ScrollPosition(), 2 * lines);
    wheel(QPoint(0, 120));
    EXPECT_EQ(f->ScrollPosition(), lines);
    // A touchpad: whole rows, the rest kept.
    wheel(QPoint(0, 0), QPoint(0, -(th + th / 2)));
    EXPECT_EQ(f->ScrollPosition(), lines + 1);
    wheel(QPoint(0, 0), QPoint(0, -(th / 2 + 1)));
    EXPECT_EQ(f->ScrollPosition(), lines + 2);
    EXPECT_FALSE(f->Event_MouseWheel(0, 0, 0, 1));
}
