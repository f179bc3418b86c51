// Drags into and out of the Description box as a window system makes them:
// the real pointer moved and its button pressed through the X server's test
// extension (xdotool), the drag carried by XDND, between two processes or
// inside this one. This program runs on an X server with a window manager
// and Qt's xcb platform (run-under-x starts them); the offscreen platform
// runs no drag at all.

#include "app/AppFixture.h"
#include "support/FakePlatform.h"
#include "support/TestSupport.h"
#include "underx/UnderX.h"

#include "app/DescriptionBox.h"
#include "app/wVovivoZeveviz.h"

#include <QApplication>
#include <QCursor>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Every wait for the window system or the other program: long enough for a
// loaded machine, ended as soon as the awaited state comes.
constexpr int kWait = 30000;
const QString kParagraphNote = QStringLiteral("The Description takes at most 10,000 characters in one paragraph");

using testsupport::runEventsUntil;

// Runs xdotool with `arguments` to its end.
bool xdotool(const QStringList& arguments) {
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    return tool.waitForFinished(kWait) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

QStringList pointerTo(QPoint at) {
    return {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())};
}
bool pointerAt(QPoint at) { return QCursor::pos() == at; }

// Steps of the pointer and keys (xdotool's), each taken once its condition
// holds, so that they go on while a drag runs an event loop of its own
// inside the call that started it.
class InputScript {
public:
    struct Step {
        const char* what;
        std::function<bool()> ready;
        QStringList xdotool;
    };
    explicit InputScript(std::vector<Step> steps) : mSteps(taken(std::move(steps))) {}
    bool done() const { return mSteps.done(); }
    std::string state() const { return mSteps.state(); }

private:
    static std::vector<underx::Steps::Step> taken(std::vector<Step> steps) {
        std::vector<underx::Steps::Step> out;
        for (Step& step : steps)
            out.push_back({step.what, std::move(step.ready), [arguments = std::move(step.xdotool)] {
                               return xdotool(arguments);
                           }});
        return out;
    }
    underx::Steps mSteps;
};

// Counts the drag and mouse events objects receive.
class EventCount : public QObject {
public:
    int of(const QObject* object, QEvent::Type type) const {
        const auto found = mCounts.find({object, type});
        return found == mCounts.end() ? 0 : found->second;
    }
    void clear() { mCounts.clear(); }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        ++mCounts[{watched, e->type()}];
        return false;
    }

private:
    std::map<std::pair<const QObject*, QEvent::Type>, int> mCounts;
};

// Another program: a plain Qt text box holding `text`, `selected`
// characters from `from` selected, the window's top left at `at`; with
// `moveOnly`, its drags offer a move alone.
class DragSource {
public:
    DragSource(const QString& text, int from, int selected, QPoint at, bool moveOnly = false) {
        const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/text-drag-source");
        QObject::connect(&mProcess, &QProcess::readyReadStandardOutput, [this] {
            while (mProcess.canReadLine()) {
                const QString line = QString::fromUtf8(mProcess.readLine()).chopped(1);
                if (line.startsWith(QStringLiteral("ready "))) {
                    const QStringList xy = line.mid(6).split(u' ');
                    mPoint = QPoint(xy.value(0).toInt(), xy.value(1).toInt());
                    mReady = true;
                } else if (line.startsWith(QStringLiteral("text "))) {
                    mText = line.mid(5);
                } else if (line == QStringLiteral("drag ended")) {
                    ++mDragsEnded;
                }
            }
        });
        mProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        mText = text;
        QStringList arguments = {text, QString::number(from), QString::number(selected), QString::number(at.x()),
                                 QString::number(at.y())};
        if (moveOnly) arguments << QStringLiteral("move-only");
        mProcess.start(program, arguments);
    }
    ~DragSource() {
        mProcess.closeWriteChannel();
        if (!mProcess.waitForFinished(kWait)) mProcess.kill();
        mProcess.waitForFinished(kWait);
    }
    DragSource(const DragSource&) = delete;
    DragSource& operator=(const DragSource&) = delete;

    bool ready() const { return mReady; }
    // The middle of the selection, on the screen.
    QPoint selection() const { return mPoint; }
    const QString& text() const { return mText; }
    int dragsEnded() const { return mDragsEnded; }

private:
    QProcess mProcess;
    bool mReady = false;
    QPoint mPoint;
    QString mText;
    int mDragsEnded = 0;
};

class DescriptionDragUnderX : public underx::AppTestOnX {
public:
    void SetUp() override {
        AppTestOnX::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            << "xdotool is missing (scripts/deps installs it)";
        underx::makeActive(window, kWait);
        ASSERT_FALSE(HasFatalFailure());
        box()->viewport()->installEventFilter(&events);
    }

    void TearDown() override {
        // The button up whatever a failed step left.
        xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl"), QStringLiteral("mouseup"), QStringLiteral("1")});
        // No note for the next test to find.
        hideNote();
        AppTestOnX::TearDown();
    }

    wVovivoZeveviz* mainWindow() const { return window; }
    DescriptionBox* box() const { return window->taPluginDescription(); }
    QWidget* viewport() const { return box()->viewport(); }

    // Opens `description` with [from, to) selected.
    void open(const std::string& description, int from, int to) {
        box()->setDescription(description);
        QTextCursor selection(box()->document());
        selection.setPosition(from);
        selection.setPosition(to, QTextCursor::KeepAnchor);
        box()->setTextCursor(selection);
        box()->setFocus(Qt::OtherFocusReason);
        box()->ensureCursorVisible();
        hideNote();
        QCoreApplication::processEvents();
        ASSERT_FALSE(noteShown());
    }
    // The point, on the screen, on the caret's place at `position`.
    QPoint pointAt(int position) const {
        QTextCursor at(box()->document());
        at.setPosition(position);
        return viewport()->mapToGlobal(box()->cursorRect(at).center());
    }

    // Takes away a note an earlier test left: the next key anywhere does.
    void hideNote() {
        QKeyEvent shift(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
        QCoreApplication::sendEvent(box(), &shift);
    }
    bool noteShown() const {
        const auto* note = box()->findChild<QLabel*>(QStringLiteral("descriptionNote"));
        return note && note->isVisible() && note->text() == kParagraphNote;
    }

    testsupport::FakeBeep beeps;
    EventCount events;
};

// Where text dragged in from another program is let go.
struct CrossCase {
    const char* name;
    std::string description;
    bool refused;
};

void PrintTo(const CrossCase& c, std::ostream* out) { *out << c.name; }

class DropFromAnotherProgram : public DescriptionDragUnderX, public ::testing::WithParamInterface<CrossCase> {};

// Out of a plain text box in another program: select "beta" in "alpha beta
// gamma" and drag it, without modifiers, onto the start of the Description.
// Where the drop is refused the bell rings, the note shows, the Description
// stays as it was and the other program keeps its word; where it fits, the
// word moves.
TEST_P(DropFromAnotherProgram, MovesTheWordOnlyWhereItFits) {
    const CrossCase& c = GetParam();
    open(c.description, 0, 0);
    ASSERT_FALSE(HasFatalFailure());
    const QString before = box()->toPlainText();
    // The other window below the main one, away from the box.
    const QRect frame = window->frameGeometry();
    DragSource source(QStringLiteral("alpha beta gamma"), 6, 4, QPoint(frame.left() + 20, frame.bottom() + 40));
    ASSERT_TRUE(runEventsUntil([&] { return source.ready(); }, kWait)) << "the other program did not show";
    const QPoint from = source.selection();
    const QPoint to = pointAt(0);
    ASSERT_FALSE(frame.contains(from)) << "the other program's window lies over the main window";

    InputScript script({
        {"the pointer onto the word", {}, pointerTo(from)},
        {"the button down", [&] { return pointerAt(from); }, {QStringLiteral("mousedown"), QStringLiteral("1")}},
        {"a move that starts the drag", [&] { return pointerAt(from); }, pointerTo(from + QPoint(0, 20))},
        {"the pointer onto the box", [&] { return pointerAt(from + QPoint(0, 20)); }, pointerTo(to)},
        {"a last move at the drop's place",
         [&] { return events.of(viewport(), QEvent::DragMove) > 0; },
         pointerTo(to + QPoint(0, 1))},
        {"the button up",
         [&] { return events.of(viewport(), QEvent::DragMove) > 1; },
         {QStringLiteral("mouseup"), QStringLiteral("1")}},
    });
    ASSERT_TRUE(runEventsUntil([&] { return script.done() && source.dragsEnded() > 0; }, kWait))
        << script.state() << "; drag moves over the box: " << events.of(viewport(), QEvent::DragMove);

    if (c.refused) {
        EXPECT_TRUE(runEventsUntil([&] { return noteShown(); }, kWait)) << "no note";
        EXPECT_EQ(beeps.count, 1);
        EXPECT_TRUE(box()->toPlainText() == before) << "the Description changed";
        EXPECT_EQ(source.text().toStdString(), "alpha beta gamma");
    } else {
        // The source goes by the last answer it got and removes its word as
        // it sends the drop, before the box has the drop in hand.
        EXPECT_TRUE(runEventsUntil([&] { return box()->toPlainText() == QStringLiteral("beta") + before; }, kWait))
            << box()->toPlainText().left(40).toStdString();
        EXPECT_EQ(source.text().toStdString(), "alpha  gamma");
        EXPECT_EQ(beeps.count, 0);
        EXPECT_FALSE(noteShown());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Places, DropFromAnotherProgram,
    ::testing::Values(CrossCase{"Refused", std::string(DescriptionBox::longestParagraph, 'y') + "\ntail", true},
                      CrossCase{"Fits", "short\ntail", false}),
    [](const ::testing::TestParamInfo<CrossCase>& info) { return std::string(info.param.name); });

// Where the box's own copy-only drag is let go.
struct CopyOnlyCase {
    const char* name;
    bool ctrl;                                       // Ctrl held while the drag runs
    std::function<QPoint(DescriptionDragUnderX&)> to; // the drop's place
    std::string name_field;                          // the Plugin Name field afterwards
    std::string description;                         // the Description afterwards
    int bells;
    bool note;
};

void PrintTo(const CopyOnlyCase& c, std::ostream* out) { *out << c.name; }

class CopyOnlyDrag : public DescriptionDragUnderX, public ::testing::WithParamInterface<CopyOnlyCase> {};

const std::string kYs(DescriptionBox::longestParagraph, 'y');
const std::string kCopyOnlyText = "move me\n" + kYs;

// "me", the line break and a "y" selected in "move me", a line break, a
// paragraph as long as a paragraph may be: removing them would join a
// paragraph of 10,004 characters, so a drag of them offers a copy only, with
// one bell as it starts. Let go in another control, the copy goes there with
// no other bell; let go in the box where the copy fits (the end of "move
// me"), it goes in as in a plain text box; where it does not fit (the start
// of the long paragraph), the bell and the note.
TEST_P(CopyOnlyDrag, RingsOnceAsItStartsAndCopies) {
    const CopyOnlyCase& c = GetParam();
    open(kCopyOnlyText, 5, 9);
    ASSERT_FALSE(HasFatalFailure());
    window->tfPluginName()->clear();
    const QPoint from = pointAt(6);
    const QPoint to = c.to(*this);
    beeps.count = 0;
    auto dragRuns = [&] { return events.of(viewport(), QEvent::DragEnter) > 0; };
    const QPoint away = window->frameGeometry().bottomRight() + QPoint(40, 40);
    std::vector<InputScript::Step> steps = {
        {"the pointer onto the selection", {}, pointerTo(from)},
        {"the button down", [&] { return pointerAt(from); }, {QStringLiteral("mousedown"), QStringLiteral("1")}},
        {"a move that starts the drag",
         [&] { return events.of(viewport(), QEvent::MouseButtonPress) > 0; },
         pointerTo(from + QPoint(0, 30))},
    };
    if (c.ctrl) steps.push_back({"Ctrl down", dragRuns, {QStringLiteral("keydown"), QStringLiteral("ctrl")}});
    steps.insert(steps.end(),
                 {
                     {"the pointer to the drop's place", dragRuns, pointerTo(to)},
                     {"a last move there", [&] { return pointerAt(to); }, pointerTo(to + QPoint(1, 0))},
                     {"the button up",
                      [&] { return pointerAt(to + QPoint(1, 0)); },
                      {QStringLiteral("mouseup"), QStringLiteral("1")}},
                 });
    if (c.ctrl) steps.push_back({"Ctrl up", {}, {QStringLiteral("keyup"), QStringLiteral("ctrl")}});
    steps.push_back({"the pointer away", {}, pointerTo(away)});
    InputScript script(std::move(steps));
    // The script's last step is taken once the drag is over and this loop
    // runs again; the pointer away is the last thing to come.
    ASSERT_TRUE(runEventsUntil([&] { return script.done() && pointerAt(away); }, kWait)) << script.state();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();

    EXPECT_GT(events.of(viewport(), QEvent::DragEnter), 0) << "no drag started";
    EXPECT_EQ(beeps.count, c.bells);
    EXPECT_EQ(noteShown(), c.note);
    EXPECT_EQ(window->tfPluginName()->text().toStdString(), c.name_field);
    EXPECT_TRUE(box()->description() == c.description) << box()->description().substr(0, 40);
    EXPECT_FALSE(box()->isReadOnly());
}

INSTANTIATE_TEST_SUITE_P(
    Places, CopyOnlyDrag,
    ::testing::Values(
        CopyOnlyCase{"ToThePluginNameField", false,
                     [](DescriptionDragUnderX& t) {
                         QLineEdit* name = t.mainWindow()->tfPluginName();
                         return name->mapToGlobal(name->rect().center());
                     },
                     "me\ny", kCopyOnlyText, 1, false},
        CopyOnlyCase{"ToTheNeededApiLabel", false,
                     [](DescriptionDragUnderX& t) {
                         QLabel* label = t.mainWindow()->stNeededAPI();
                         return label->mapToGlobal(label->rect().center());
                     },
                     "", kCopyOnlyText, 1, false},
        CopyOnlyCase{"WithCtrlIntoTheBoxWhereItFits", true, [](DescriptionDragUnderX& t) { return t.pointAt(7); },
                     "", "move meme\ny\n" + kYs, 1, false},
        CopyOnlyCase{"IntoTheBoxWhereItDoesNotFit", false, [](DescriptionDragUnderX& t) { return t.pointAt(8); }, "",
                     kCopyOnlyText, 2, true}),
    [](const ::testing::TestParamInfo<CopyOnlyCase>& info) { return std::string(info.param.name); });

// The box's own selection dragged with the real pointer, without modifiers,
// to a place in the box where it fits: it moves there in one step (the box
// inserts its drops itself, taking the selection away in the same step),
// with the caret after it and no bell; one Ctrl+Z puts it back.
TEST_F(DescriptionDragUnderX, OwnSelectionMovesWhereItFits) {
    const std::string text = "move me to the end\nsecond";
    struct Move {
        const char* what;
        int from, to; // the selection
        int at;       // the drop's place
        std::string moved;
        int caret;
    };
    const std::vector<Move> moves = {
        {"forward in its paragraph", 5, 7, 18, "move  to the endme\nsecond", 18},
        {"into the next paragraph", 5, 7, 19, "move  to the end\nmesecond", 19},
        {"backward to the start", 15, 18, 0, "endmove me to the \nsecond", 3},
    };
    for (const Move& m : moves) {
        SCOPED_TRACE(m.what);
        open(text, m.from, m.to);
        ASSERT_FALSE(HasFatalFailure());
        beeps.count = 0;
        events.clear();
        const QPoint from = pointAt((m.from + m.to) / 2);
        const QPoint to = pointAt(m.at);
        const QPoint away = window->frameGeometry().bottomRight() + QPoint(40, 40);
        auto dragRuns = [&] { return events.of(viewport(), QEvent::DragEnter) > 0; };
        InputScript script({
            {"the pointer onto the selection", {}, pointerTo(from)},
            {"the button down", [&] { return pointerAt(from); }, {QStringLiteral("mousedown"), QStringLiteral("1")}},
            {"a move that starts the drag",
             [&] { return events.of(viewport(), QEvent::MouseButtonPress) > 0; },
             pointerTo(from + QPoint(0, 30))},
            {"the pointer to the drop's place", dragRuns, pointerTo(to)},
            {"a last move there", [&] { return pointerAt(to); }, pointerTo(to + QPoint(1, 0))},
            {"the button up", [&] { return pointerAt(to + QPoint(1, 0)); }, {QStringLiteral("mouseup"), QStringLiteral("1")}},
            {"the pointer away", {}, pointerTo(away)},
        });
        ASSERT_TRUE(runEventsUntil([&] { return script.done() && pointerAt(away); }, kWait)) << script.state();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        EXPECT_GT(events.of(viewport(), QEvent::Drop), 0) << "no drop";
        EXPECT_EQ(box()->description(), m.moved);
        EXPECT_EQ(box()->textCursor().position(), m.caret);
        EXPECT_FALSE(box()->textCursor().hasSelection());
        EXPECT_EQ(beeps.count, 0);
        QTest::keyClick(window->windowHandle(), Qt::Key_Z, Qt::ControlModifier);
        EXPECT_TRUE(runEventsUntil([&] { return box()->description() == text; }, kWait)) << box()->description();
    }
}

// Selecting by mouse across the break of a Description, a selection whose
// removal would join a paragraph past the limit, starts no drag and rings
// nothing: only a drag the control starts is copy-only, whatever else the
// control does while it handles the moves.
TEST_F(DescriptionDragUnderX, SelectingByMouseRingsNothing) {
    open(kCopyOnlyText, 0, 0);
    ASSERT_FALSE(HasFatalFailure());
    beeps.count = 0;
    const QPoint from = pointAt(5);
    const QPoint over = pointAt(10);
    const QPoint to = pointAt(12);
    InputScript script({
        {"the pointer before \"me\"", {}, pointerTo(from)},
        {"the button down", [&] { return pointerAt(from); }, {QStringLiteral("mousedown"), QStringLiteral("1")}},
        {"a move across the break",
         [&] { return events.of(viewport(), QEvent::MouseButtonPress) > 0; },
         pointerTo(over)},
        {"a move on", [&] { return pointerAt(over); }, pointerTo(to)},
        {"the button up",
         [&] { return pointerAt(to) && box()->textCursor().position() == 12; },
         {QStringLiteral("mouseup"), QStringLiteral("1")}},
    });
    ASSERT_TRUE(runEventsUntil([&] { return script.done() && !(QGuiApplication::mouseButtons() & Qt::LeftButton); },
                               kWait))
        << script.state() << "; caret at " << box()->textCursor().position();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(box()->textCursor().selectionStart(), 5);
    EXPECT_EQ(box()->textCursor().selectionEnd(), 12);
    EXPECT_FALSE(box()->allowsRemovingSelection());
    EXPECT_EQ(events.of(viewport(), QEvent::DragEnter), 0) << "a drag started";
    EXPECT_EQ(beeps.count, 0);
    EXPECT_TRUE(box()->textInteractionFlags() & Qt::TextEditable);
    EXPECT_TRUE(box()->description() == kCopyOnlyText);
}

// ---------------------------------------------------------------------------
// Drags held still at the bottom edge of the box. The text control scrolls
// while a drag's pointer rests within min(h/3, 20) px of an edge of the
// viewport, from a timer, with no new drag move: the place under a pointer
// held still changes, while the drag's source goes by the answer it got for
// the place where the pointer came to rest.

// "s0" to "s<count - 1>" (with `prefix` for "s"), one a line.
std::string lines(const char* prefix, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (i > 0) text.push_back('\n');
        text.append(prefix).append(std::to_string(i));
    }
    return text;
}

// Thirty short lines, a paragraph as long as a paragraph may be (a drop
// into it is refused), thirty short lines.
constexpr int kLongParagraph = 30;
const std::string kHeldText = lines("s", kLongParagraph) + "\n" + kYs + "\n" + lines("t", 30);

// How long a pointer is held still in the band: many times what the scroll
// takes to bring the place with the other answer under it.
constexpr int kHold = 5000;

// What the viewport sees of a drag: the actions its source offers, and the
// block under its drop as the box has it when the drop comes.
class DragWatch : public QObject {
public:
    explicit DragWatch(QPlainTextEdit* box) : mBox(box) { box->viewport()->installEventFilter(this); }
    Qt::DropActions offered;
    int dropBlock = -1;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::DragEnter || e->type() == QEvent::DragMove || e->type() == QEvent::Drop) {
            const auto* drag = static_cast<QDropEvent*>(e);
            offered = drag->possibleActions();
            if (e->type() == QEvent::Drop) dropBlock = mBox->cursorForPosition(drag->position().toPoint()).blockNumber();
        }
        return false;
    }

private:
    QPlainTextEdit* mBox;
};

class HeldDrag : public DescriptionDragUnderX {
public:
    QScrollBar* bar() const { return box()->verticalScrollBar(); }
    // A point in the viewport's bottom band, where the control scrolls
    // down, away from the side bands.
    QPoint band() const { return QPoint(30, viewport()->height() - 8); }
    int blockAt(QPoint inViewport) const { return box()->cursorForPosition(inViewport).blockNumber(); }
    int line() const { return box()->fontMetrics().lineSpacing(); }

    // Opens kHeldText with the caret at the end of its long paragraph and
    // scrolls the view so that the bottom band lies on the paragraph,
    // `linesAbove` lines above its end. The control lays a paragraph out
    // once it comes into view, and only then does the scroll bar's range
    // count its lines.
    void openWithBandOnParagraphEnd(int linesAbove) {
        const int end = int(lines("s", kLongParagraph).size() + 1 + kYs.size());
        open(kHeldText, end, end);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(runEventsUntil([&] { return bar()->maximum() > 2 * kLongParagraph + 60; }, kWait))
            << "the scroll bar's range does not hold the long paragraph: " << bar()->maximum();
        int value = bar()->maximum();
        for (; value > 0; --value) {
            bar()->setValue(value);
            if (blockAt(band()) == kLongParagraph) break;
        }
        bar()->setValue(value - linesAbove);
        QCoreApplication::processEvents();
    }

    // The other program, its window below the main one.
    std::unique_ptr<DragSource> startSource(bool moveOnly = false) {
        const QRect frame = window->frameGeometry();
        auto source = std::make_unique<DragSource>(QStringLiteral("alpha beta gamma"), 6, 4,
                                                   QPoint(frame.left() + 20, frame.bottom() + 40), moveOnly);
        EXPECT_TRUE(runEventsUntil([&] { return source->ready(); }, kWait)) << "the other program did not show";
        EXPECT_FALSE(frame.contains(source->selection())) << "the other program's window lies over the main window";
        return source;
    }

    // Drags "beta" out of the other program, without modifiers, to `to` in
    // the viewport, holds the pointer still there until `release` (given
    // the time since the box took the drag move at `to`) says, and lets go
    // (or, given `cancel`, presses Escape); returns once the drag is over for
    // both programs (the box took the drop, or saw the drag leave).
    // `release` is asked until it says yes and bounds the hold itself.
    void dragAndHold(DragSource& source, QPoint to, const std::function<bool(const QElapsedTimer&)>& release,
                     bool cancel = false) {
        const QPoint from = source.selection();
        const QPoint at = viewport()->mapToGlobal(to);
        QElapsedTimer held;
        InputScript script({
            {"the pointer onto the word", {}, pointerTo(from)},
            {"the button down", [&] { return pointerAt(from); }, {QStringLiteral("mousedown"), QStringLiteral("1")}},
            {"a move that starts the drag", [&] { return pointerAt(from); }, pointerTo(from + QPoint(0, 20))},
            // Above the band first: the text does not scroll before the
            // pointer comes to rest.
            {"the pointer onto the box", [&] { return pointerAt(from + QPoint(0, 20)); }, pointerTo(at - QPoint(0, 30))},
            {"the pointer to its place of rest",
             [&] { return events.of(viewport(), QEvent::DragMove) > 0; },
             pointerTo(at)},
            {"the button up",
             [&] {
                 if (!held.isValid()) {
                     if (events.of(viewport(), QEvent::DragMove) < 2 || !pointerAt(at)) return false;
                     held.start();
                 }
                 return release(held);
             },
             cancel ? QStringList{QStringLiteral("key"), QStringLiteral("Escape")}
                    : QStringList{QStringLiteral("mouseup"), QStringLiteral("1")}},
        });
        ASSERT_TRUE(runEventsUntil(
            [&] {
                return script.done() && source.dragsEnded() > 0 &&
                       events.of(viewport(), QEvent::Drop) + events.of(viewport(), QEvent::DragLeave) > 0;
            },
            kWait + kHold + kWait))
            << script.state() << "; drag moves over the box: " << events.of(viewport(), QEvent::DragMove)
            << "; drags the other program ended: " << source.dragsEnded();
    }
};

// Where the pointer comes to rest, in the bottom band.
struct HeldCase {
    const char* name;
    bool restsOnRefused; // on the long paragraph (else on a short line)
};

void PrintTo(const HeldCase& c, std::ostream* out) { *out << c.name; }

class HeldAtTheEdge : public HeldDrag, public ::testing::WithParamInterface<HeldCase> {};

// "beta" dragged, without modifiers, from another program into the bottom
// band of the box and held still there, where the scroll would bring a
// place with the other answer under the pointer (the long paragraph under a
// pointer that came to rest on a short line, a short line under one that
// came to rest on the paragraph), then let go. The answer the drag got where
// it came to rest is the one its drop keeps to. Come to rest on a short
// line (answered as a move): the word moves into the box, or stays where it
// was with the box unchanged; never is it gone from both, and no refusal
// comes with a move. Come to rest on the paragraph (answered as a copy):
// the drop is refused with the bell and the note, both texts unchanged.
TEST_P(HeldAtTheEdge, TheDropKeepsToTheAnswerAtRest) {
    const HeldCase& c = GetParam();
    if (c.restsOnRefused)
        openWithBandOnParagraphEnd(3);
    else
        open(kHeldText, 0, 0);
    ASSERT_FALSE(HasFatalFailure());
    const QString before = box()->toPlainText();
    const int start = bar()->value();
    ASSERT_EQ(blockAt(band()) == kLongParagraph, c.restsOnRefused) << "block under the band: " << blockAt(band());
    ASSERT_LT(start, bar()->maximum());
    const auto source = startSource();
    ASSERT_FALSE(HasFailure());

    // The place of the other answer under the pointer, and under the line
    // two above it: the old box's scroll went past the boundary.
    auto refusedAt = [&](QPoint p) { return blockAt(p) == kLongParagraph; };
    auto crossed = [&] {
        return refusedAt(band()) != c.restsOnRefused && refusedAt(band() - QPoint(0, 2 * line())) != c.restsOnRefused;
    };
    int scrolledTo = -1;
    bool crossedAtRelease = false;
    dragAndHold(*source, band(), [&](const QElapsedTimer& held) {
        crossedAtRelease = crossed();
        scrolledTo = bar()->value();
        return crossedAtRelease || held.elapsed() > kHold;
    });
    ASSERT_FALSE(HasFatalFailure());
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();

    EXPECT_GT(scrolledTo, start) << "the view did not scroll while the pointer was held in the band";
    const std::string where = std::string("; scrolled from ") + std::to_string(start) + " to " +
                              std::to_string(scrolledTo) + (crossedAtRelease ? ", past" : ", not past") +
                              " the boundary of the answers";
    const QString after = box()->toPlainText();
    if (c.restsOnRefused) {
        EXPECT_EQ(source->text().toStdString(), "alpha beta gamma") << where;
        EXPECT_TRUE(after == before) << "the Description changed: "
                                     << after.mid(after.indexOf(QStringLiteral("beta")) - 10, 24).toStdString()
                                     << where;
        EXPECT_EQ(beeps.count, 1) << where;
        EXPECT_TRUE(noteShown()) << "no note" << where;
    } else if (source->text() == QStringLiteral("alpha beta gamma")) {
        EXPECT_TRUE(after == before) << "the word was copied, not moved" << where;
    } else {
        EXPECT_EQ(source->text().toStdString(), "alpha  gamma") << where;
        EXPECT_EQ(after.count(QStringLiteral("beta")), 1) << "the word is gone from both programs" << where;
        QString without = after;
        if (const qsizetype at = without.indexOf(QStringLiteral("beta")); at >= 0) without.remove(at, 4);
        EXPECT_TRUE(without == before) << "the Description changed otherwise";
        EXPECT_EQ(DescriptionBox::refusalOf(box()->description()), "");
        EXPECT_EQ(beeps.count, 0) << "a bell with a move" << where;
        EXPECT_FALSE(noteShown()) << "a note with a move" << where;
    }
}

INSTANTIATE_TEST_SUITE_P(Places, HeldAtTheEdge,
                         ::testing::Values(HeldCase{"RestsOnAShortLine", false},
                                           HeldCase{"RestsOnTheLongParagraph", true}),
                         [](const ::testing::TestParamInfo<HeldCase>& info) { return std::string(info.param.name); });

// Where every place answers alike, a drag held in the bottom band scrolls
// the text on, and its drop goes where the pointer is as it is let go: a
// person reaches a line that was out of view.
TEST_F(HeldDrag, ScrollsOnWhereEveryPlaceAnswersAlike) {
    open(lines("s", 80), 0, 0);
    ASSERT_FALSE(HasFatalFailure());
    const QString before = box()->toPlainText();
    const int start = bar()->value();
    const int lastInView = blockAt(QPoint(band().x(), viewport()->height() - 1));
    ASSERT_LT(lastInView, 60);
    const auto source = startSource();
    ASSERT_FALSE(HasFailure());
    DragWatch drag(box());

    int scrolledTo = -1;
    dragAndHold(*source, band(), [&](const QElapsedTimer& held) {
        scrolledTo = bar()->value();
        return scrolledTo >= start + 10 || held.elapsed() > kWait;
    });
    ASSERT_FALSE(HasFatalFailure());

    EXPECT_GE(scrolledTo, start + 10) << "the view did not scroll on";
    EXPECT_TRUE(runEventsUntil([&] { return box()->toPlainText().contains(QStringLiteral("beta")); }, kWait));
    EXPECT_EQ(source->text().toStdString(), "alpha  gamma");
    EXPECT_GT(drag.dropBlock, lastInView) << "the drop went to a line in view at the start";
    const QString line = box()->document()->findBlockByNumber(drag.dropBlock).text();
    EXPECT_TRUE(line.contains(QStringLiteral("beta"))) << "the line under the drop: " << line.toStdString();
    QString without = box()->toPlainText();
    if (const qsizetype at = without.indexOf(QStringLiteral("beta")); at >= 0) without.remove(at, 4);
    EXPECT_TRUE(without == before) << "the Description changed otherwise";
    EXPECT_EQ(beeps.count, 0);
    EXPECT_FALSE(noteShown());
}

// A drag that offers a move alone, over a place where its drop would be
// refused, is turned away: the person is told why while it hovers there,
// and once it is let go nothing is lost on either side.
TEST_F(HeldDrag, MoveOnlyTurnedAwayShowsWhy) {
    open(kYs + "\ntail", 0, 0);
    ASSERT_FALSE(HasFatalFailure());
    const QString before = box()->toPlainText();
    const QPoint middle = viewport()->rect().center();
    ASSERT_EQ(blockAt(middle), 0);
    const auto source = startSource(true);
    ASSERT_FALSE(HasFailure());
    DragWatch drag(box());

    bool noteWhileHovering = false;
    dragAndHold(*source, middle, [&](const QElapsedTimer& held) {
        noteWhileHovering = noteShown();
        return noteWhileHovering || held.elapsed() > kHold;
    });
    ASSERT_FALSE(HasFatalFailure());
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();

    EXPECT_EQ(drag.offered, Qt::DropActions(Qt::MoveAction)) << "the drag offered more than a move";
    EXPECT_TRUE(noteWhileHovering) << "no note while the drag hovered over the long paragraph";
    EXPECT_EQ(source->text().toStdString(), "alpha beta gamma");
    EXPECT_TRUE(box()->toPlainText() == before) << "the Description changed";
}

// The same drag cancelled with Escape while it hovers: its note goes with
// it, though nothing was dropped.
TEST_F(HeldDrag, MoveOnlyCancelledTakesItsNoteAlong) {
    open(kYs + "\ntail", 0, 0);
    ASSERT_FALSE(HasFatalFailure());
    const QString before = box()->toPlainText();
    const auto source = startSource(true);
    ASSERT_FALSE(HasFailure());

    bool noteWhileHovering = false;
    dragAndHold(
        *source, viewport()->rect().center(),
        [&](const QElapsedTimer& held) {
            noteWhileHovering = noteShown();
            return noteWhileHovering || held.elapsed() > kHold;
        },
        true);
    ASSERT_FALSE(HasFatalFailure());

    EXPECT_TRUE(noteWhileHovering) << "no note while the drag hovered over the long paragraph";
    EXPECT_EQ(events.of(viewport(), QEvent::Drop), 0);
    EXPECT_TRUE(runEventsUntil([&] { return !noteShown(); }, kWait)) << "the note stayed after the drag";
    EXPECT_EQ(source->text().toStdString(), "alpha beta gamma");
    EXPECT_TRUE(box()->toPlainText() == before) << "the Description changed";
}

// "beta" dragged from another program onto a short line and held still
// there, away from the edges: answered as a move. While it rests, this
// program puts the caret in the long paragraph and makes it visible (as an
// assistive tool or a program's edit may), which brings the paragraph under
// the pointer. Let go, the word the other program removes goes into the
// box once, where the answer was given, with no bell.
TEST_F(HeldDrag, ADropKeepsToItsAnswerWhenAProgramMovesTheView) {
    open(kHeldText, 0, 0);
    ASSERT_FALSE(HasFatalFailure());
    const QString before = box()->toPlainText();
    QTextCursor s5(box()->document());
    s5.setPosition(box()->document()->findBlockByNumber(5).position() + 1);
    const QPoint at = box()->cursorRect(s5).center();
    ASSERT_EQ(blockAt(at), 5);
    const auto source = startSource();
    ASSERT_FALSE(HasFailure());

    bool moved = false;
    bool paragraphUnderThePointer = false;
    dragAndHold(*source, at, [&](const QElapsedTimer& held) {
        if (!moved) {
            moved = true;
            QTextCursor caret(box()->document());
            caret.setPosition(box()->document()->findBlockByNumber(kLongParagraph).position() + int(kYs.size()) / 2);
            box()->setTextCursor(caret);
            box()->ensureCursorVisible();
        }
        paragraphUnderThePointer = blockAt(at) == kLongParagraph;
        return (paragraphUnderThePointer && held.elapsed() > 500) || held.elapsed() > kHold;
    });
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(paragraphUnderThePointer) << "the view did not bring the long paragraph under the pointer";

    EXPECT_TRUE(runEventsUntil([&] { return source->text() == QStringLiteral("alpha  gamma"); }, kWait))
        << "the other program kept its word: " << source->text().toStdString();
    const QString after = box()->toPlainText();
    EXPECT_EQ(after.count(QStringLiteral("beta")), 1) << "the word is gone from both programs";
    EXPECT_EQ(box()->document()->findBlockByNumber(5).text().toStdString(), "sbeta5");
    EXPECT_EQ(beeps.count, 0);
    EXPECT_FALSE(noteShown());
}

} // namespace
