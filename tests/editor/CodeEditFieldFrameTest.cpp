// The editor control's frame: defaults, owned objects, opening and closing,
// the repaint count, invalidation from another thread, release without close.

#include "editor/CharSelectionManager.h"
#include "editor/CodeEditField.h"
#include "platform/HighlightColor.h"
#include "textmodel/CharSelection.h"
#include "textmodel/DataRange.h"
#include "textmodel/Message.h"
#include "textmodel/MessageCenter.h"
#include "textmodel/MessageKinds.h"

#include "CodeEditFieldTestHook.h"
#include "app/LogCapture.h"
#include "support/TestSupport.h"

#include <QEvent>

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using testsupport::runEventsFor;
using testsupport::runEventsUntil;

namespace {

// Tests the editor control's frame (defaults, lazily made objects, opening, closing, repaint
// counting, cross-thread redraws, release) and then the selection manager's range rules. A test
// hook reads and sets the control's private state, so most checks look inside rather than at the
// screen. Two helpers render colours as lowercase hex without leading zeros and build line-count
// bus messages that name a given line manager. A paint-counting event filter shows how many paints
// Qt delivers. Most tests are tables whose rows each build a fresh control and stream the row's
// name into every expectation, so a failure names its row.
std::string hex(Color c) {
    std::ostringstream s;
    s << std::hex << c.rgb();
    return s.str();
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    // Tests zero this once the control is idle, so only paints caused by the steps under test are
    // counted.
    int paints = 0;
    // Returning false lets every event, paints included, still reach the widget; the filter only
    // observes.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// Both pointers given to Message are the manager, so the control takes the message as coming from
// its own line manager. Info 1 holds the kind, and info 2 a number that tests vary (99, 2, 1, 3)
// to show that the handler reports the manager's real count, not this value.
std::shared_ptr<Message> lineManagerMessage(LineManager* m, int64_t kind, int64_t info2) {
    auto msg = std::make_shared<Message>(static_cast<const void*>(m), static_cast<const void*>(m));
    msg->AddInfo(1, kind);
    msg->AddInfo(2, info2);
    return msg;
}

} // namespace

TEST(CodeEditFieldFrame, NewControlHasTheCatalogueDefaults) {
    CodeEditField f;
    CodeEditFieldTestHook h(f);
    // Every getter returns a string, so bools, integers, colours and fonts fit one table. The
    // lambdas capture f and h by reference and run only in the loop below, while both are alive.
    struct Case {
        const char* property;
        std::function<std::string()> get;
        std::string expected;
    } cases[] = {
        {"AutoCloseBrackets", [&] { return std::to_string(f.AutoCloseBrackets); }, "0"},
        {"AutocompleteAppliesStandardCase", [&] { return std::to_string(f.AutocompleteAppliesStandardCase); }, "1"},
        {"AutoIndentNewLines", [&] { return std::to_string(f.AutoIndentNewLines); }, "1"},
        {"BackColor", [&] { return hex(f.BackColor()); }, "0"},
        {"Border", [&] { return std::to_string(f.Border()); }, "0"},
        {"BracketHighlightColor", [&] { return hex(f.BracketHighlightColor); }, "ffff00"},
        {"ClearHighlightedRangesOnTextChange", [&] { return std::to_string(f.ClearHighlightedRangesOnTextChange); },
         "1"},
        {"cursorIsIbeam", [&] { return std::to_string(h.cursorIsIbeam()); }, "1"},
        {"DirtyLinesColor", [&] { return hex(f.DirtyLinesColor()); }, "ff9999"},
        {"DisplayLineNumbers", [&] { return std::to_string(f.DisplayLineNumbers()); }, "0"},
        {"EnableLineFoldings", [&] { return std::to_string(f.EnableLineFoldings()); }, "0"},
        {"HighlightMatchingBrackets", [&] { return std::to_string(f.HighlightMatchingBrackets); }, "1"},
        {"HighlightMatchingBracketsMode", [&] { return std::to_string(f.HighlightMatchingBracketsMode); }, "0"},
        {"IgnoreRepaint", [&] { return std::to_string(f.IgnoreRepaint()); }, "1"},
        {"repaint count", [&] { return std::to_string(h.repaintCount()); }, "1"},
        {"IndentPixels", [&] { return std::to_string(f.IndentPixels); }, "16"},
        {"LineNumbersTextFont", [&] { return f.LineNumbersTextFont(); }, "System"},
        {"LineNumbersTextSize", [&] { return std::to_string(f.LineNumbersTextSize()); }, "9"},
        {"RightScrollMargin", [&] { return std::to_string(f.RightScrollMargin); }, "150"},
        {"ScrollPosition", [&] { return std::to_string(f.ScrollPosition()); }, "0"},
        {"TabWidth", [&] { return std::to_string(f.TabWidth()); }, "4"},
        {"TextFont", [&] { return f.TextFont(); }, ""},
        {"TextSelectionColor", [&] { return hex(f.TextSelectionColor()); }, "0"},
        {"TextSize", [&] { return std::to_string(f.TextSize()); }, "0"},
        {"ThickInsertionPoint", [&] { return std::to_string(f.ThickInsertionPoint()); }, "1"},
        {"blockBeginPosX", [&] { return std::to_string(int(h.blockBeginPosX())); }, "0"},
        {"CurrentFocusedField", [&] { return std::to_string(CodeEditField::CurrentFocusedField() != nullptr); }, "0"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.get(), c.expected) << c.property;
    // Nothing is made before it is first read.
    EXPECT_FALSE(h.hasTextStorage());
    EXPECT_FALSE(h.hasLines());
    EXPECT_FALSE(h.hasBlinker());
    EXPECT_FALSE(h.hasInvalidLines());
    EXPECT_FALSE(h.hasBookmarkTable());
    EXPECT_FALSE(h.hasVisibleLineRange());
    EXPECT_FALSE(h.hasHighlightedRanges());
    EXPECT_FALSE(h.hasModifiedLines());
}

TEST(CodeEditFieldFrame, OwnedObjectsAreMadeOnFirstReadAndKept) {
    CodeEditField f;
    CodeEditFieldTestHook h(f);
    // With TabWidth 7 on a fresh control, the line manager gets made here and must carry the width
    // it was given.
    f.setTabWidth(7); // makes the line manager with the width on the way
    ASSERT_TRUE(h.hasLines());
    EXPECT_TRUE(h.hasTextStorage());
    EXPECT_TRUE(h.hasBlinker());
    EXPECT_EQ(h.lines()->TabWidth(), 7);
    EXPECT_EQ(h.blinkerPeriod(), 500);
    EXPECT_EQ(h.blinkerMode(), Timer::Mode::Multiple);
    // Reading each accessor twice and comparing the pointers checks that the object is made once
    // and then kept, not rebuilt on every read.
    EXPECT_EQ(h.lines(), h.lines());
    EXPECT_EQ(h.TextStorage(), h.TextStorage());
    EXPECT_EQ(h.HighlightedRanges(), h.HighlightedRanges());
    EXPECT_EQ(h.modifiedLines(), h.modifiedLines());
    EXPECT_EQ(h.BookmarkTable(), h.BookmarkTable());
    EXPECT_EQ(f.VisibleLineRange(), f.VisibleLineRange());
    EXPECT_EQ(f.VisibleLineRange()->Offset(), 0);
    EXPECT_EQ(f.VisibleLineRange()->Length(), 0);

    // The line manager is registered: its line-count message reaches the
    // owner's LineCountChanged with the manager's count.
    h.loadText("a\rb\rc");
    // The carriage returns split the text into three lines, so the handler must receive 3 even
    // though the message carries 99.
    std::vector<int64_t> counts;
    f.LineCountChanged = [&](int64_t n) { counts.push_back(n); };
    MessageCenter::sendMessage(lineManagerMessage(h.lines().get(), MsgLineCountChanged, 99));
    // The vector is checked straight after sendMessage, so delivery is expected to finish before
    // the call returns.
    EXPECT_EQ(counts, std::vector<int64_t>{3});

    // Assigning null then reading gives a fresh, empty object.
    auto before = h.HighlightedRanges();
    // Adding a selection makes the old object non-empty, so a count of zero below can only come
    // from a new object.
    before->AddSelection(std::make_shared<CharSelection>(0, 1, 0, 0, Color(1)));
    h.setHighlightedRanges(nullptr);
    auto after = h.HighlightedRanges();
    ASSERT_TRUE(after);
    EXPECT_NE(before, after);
    EXPECT_EQ(after->SelectionCount(), 0);
}

TEST(CodeEditFieldFrame, OpeningRunsItsStepsAroundTheOwnersOpenOnce) {
    // ownerOpen runs inside the owner's Open handler. Font and size are the values that must hold
    // once opening ends: when the owner leaves them, the opening fills in System at 12.
    struct Case {
        const char* what;
        std::function<void(CodeEditField&)> ownerOpen;
        std::string font;
        int64_t size;
    } cases[] = {
        {"owner leaves font and size", [](CodeEditField&) {}, "System", 12},
        {"owner sets font and size",
         [](CodeEditField& f) {
             f.setTextFont("Mono");
             f.setTextSize(15);
         },
         "Mono", 15},
        {"owner nests the repaint count",
         [](CodeEditField& f) {
             f.setIgnoreRepaint(true);
             f.setIgnoreRepaint(true);
         },
         "System", 12},
    };
    for (const auto& c : cases) {
        CodeEditField f;
        CodeEditFieldTestHook h(f);
        // Starting from a count of zero lets the check inside Open show that the opening itself
        // raised it to one.
        f.setIgnoreRepaint(false);
        int opens = 0;
        int64_t countInside = -1;
        std::string fontInside = "?";
        // The handler records the count and font as the owner sees them, before the opening
        // applies any default values.
        f.Open = [&] {
            ++opens;
            countInside = h.repaintCount();
            fontInside = f.TextFont();
            c.ownerOpen(f);
        };
        f.Event_Open();
        f.show(); // a later show does not open again
        runEventsFor(10);
        EXPECT_EQ(opens, 1) << c.what;
        EXPECT_EQ(countInside, 1) << c.what;
        EXPECT_EQ(fontInside, "") << c.what;
        EXPECT_EQ(f.TextFont(), c.font) << c.what;
        EXPECT_EQ(f.TextSize(), c.size) << c.what;
        // The opening raises the count by one around Open and lowers it again afterwards. In the
        // nesting row the count goes 0, then 1, then 3 after the owner's two sets, then 2, so 2 is
        // expected; the other rows return to 0.
        EXPECT_EQ(h.repaintCount(), std::string(c.what) == "owner nests the repaint count" ? 2 : 0) << c.what;
        EXPECT_EQ(h.blockBeginPosX(), -1) << c.what;
        EXPECT_TRUE(h.cursorIsIbeam()) << c.what;
        EXPECT_EQ(f.cursor().shape(), Qt::IBeamCursor) << c.what;
        EXPECT_EQ(f.focusPolicy(), Qt::StrongFocus) << c.what;
        EXPECT_TRUE(f.acceptDrops()) << c.what;
        // An unset selection colour is replaced by the platform highlight colour; the next test
        // shows that a colour set in advance is kept.
        EXPECT_EQ(f.TextSelectionColor(), HighlightColor()) << c.what;
        EXPECT_TRUE(f.isOpened()) << c.what;
    }
}

TEST(CodeEditFieldFrame, TheFirstShowOpensAControlNobodyOpened) {
    CodeEditField f;
    int opens = 0;
    f.Open = [&] { ++opens; };
    // This is set before showing, so the opening that the first show triggers must keep it rather
    // than swap in the highlight colour.
    f.setTextSelectionColor(Color(0x123456));
    f.resize(100, 50);
    f.show();
    runEventsFor(10);
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(f.TextSize(), 12);
    EXPECT_EQ(f.TextSelectionColor(), Color(0x123456));
    // Without initial values the count stays where the constructor left it.
    EXPECT_TRUE(f.IgnoreRepaint());
}

TEST(CodeEditFieldFrame, ClosingRunsItsStepsThenRaisesClose) {
    CodeEditField other;
    CodeEditField f;
    CodeEditFieldTestHook h(f);
    h.loadText("x\ry");
    // This copy keeps the manager alive after closing drops the control's own reference, so the
    // message sent inside Close can still name it.
    std::shared_ptr<LineManager> manager = h.lines();
    // Making f the focused field lets the check inside Close show that closing cleared it.
    CodeEditFieldTestHook::setCurrentFocusedField(&f);
    int lineCountEvents = 0;
    f.LineCountChanged = [&](int64_t) { ++lineCountEvents; };

    std::vector<std::string> seenInClose;
    // Close is raised after the closing steps, so each entry records state those steps must
    // already have changed.
    f.Close = [&] {
        seenInClose.push_back(h.hasLines() ? "lines" : "no lines");
        seenInClose.push_back(h.hasBlinker() ? "blinker" : "no blinker");
        seenInClose.push_back(CodeEditField::CurrentFocusedField() ? "focused" : "not focused");
        seenInClose.push_back(f.isClosed() ? "closed" : "open");
        // Already off the bus.
        MessageCenter::sendMessage(lineManagerMessage(manager.get(), MsgLineCountChanged, 2));
        seenInClose.push_back(lineCountEvents == 0 ? "unregistered" : "registered");
    };
    f.Event_Close();
    EXPECT_EQ(seenInClose, (std::vector<std::string>{"no lines", "no blinker", "not focused", "closed", "unregistered"}));
    EXPECT_TRUE(h.hasTextStorage()); // kept until release

    // Closing again does nothing.
    f.Event_Close();
    EXPECT_EQ(seenInClose.size(), 5u);

    // Reading lines after close gives a manager that is not on the bus.
    std::shared_ptr<LineManager> late = h.lines();
    ASSERT_TRUE(late);
    MessageCenter::sendMessage(lineManagerMessage(late.get(), MsgLineCountChanged, 1));
    EXPECT_EQ(lineCountEvents, 0);
    // The stale blink ticks and a late request of the highlighter thread ask
    // for nothing.
    f.setIgnoreRepaint(false);
    f.RedrawCaret();
    EXPECT_FALSE(h.redrawCaret());
    // Redraw on a worker thread takes the background path, which on an open control arms a redraw
    // timer (see the cross-thread test).
    std::thread([&] { f.Redraw(false); }).join();
    EXPECT_FALSE(h.hasRedrawTimer());
}

TEST(CodeEditFieldFrame, ClosingAnUnfocusedControlKeepsTheOtherFocusedOne) {
    CodeEditField focused, f;
    CodeEditFieldTestHook::setCurrentFocusedField(&focused);
    bool closed = false;
    f.Close = [&] { closed = true; };
    f.Event_Close();
    EXPECT_TRUE(closed);
    EXPECT_EQ(CodeEditField::CurrentFocusedField(), &focused);
    // Closing the focused control itself clears the shared focused pointer.
    focused.Event_Close();
    EXPECT_EQ(CodeEditField::CurrentFocusedField(), nullptr);
}

TEST(CodeEditFieldFrame, QtCloseEventClosesTheControl) {
    CodeEditField f;
    int closes = 0;
    f.Close = [&] { ++closes; };
    f.show();
    runEventsFor(5);
    // QWidget::close delivers a close event, which the control must turn into its own closing and
    // raise Close exactly once.
    f.close();
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(f.isClosed());
}

TEST(CodeEditFieldFrame, RepaintCountRules) {
    // Steps: T / F set IgnoreRepaint True / False, R / r Redraw forced / not,
    // H ForceHonorRepaint; the count starts at the given value.
    struct Case {
        int64_t start;
        std::string steps;
        int64_t count;
        bool requested; // a full repaint was asked for
    } cases[] = {
        {1, "r", 1, false},     {1, "R", 0, true},      {0, "r", 0, true},     {2, "Fr", 1, false},
        {2, "FrFr", 0, true},   {3, "H", 0, false},     {3, "HF", 0, false},   {0, "F", 0, false},
        {0, "TTF", 1, false},   {-4, "T", 1, false},    {-4, "F", 0, false},   {2, "R", 1, true},
    };
    // Trace of row {2, "FrFr"}: each F lowers the count, first 2 to 1 and then 1 to 0. The first r
    // is ignored because the count is still 1, and the second, at 0, asks for a full repaint. A
    // forced R lowers the count by one and always asks; T on a negative count gives 1, and F gives
    // 0.
    for (const auto& c : cases) {
        CodeEditField f;
        CodeEditFieldTestHook h(f);
        // Writing the count directly skips the starting value of 1 that the constructor leaves.
        h.setRepaintCount(c.start);
        for (char s : c.steps) {
            switch (s) {
            case 'T': f.setIgnoreRepaint(true); break;
            case 'F': f.setIgnoreRepaint(false); break;
            case 'R': f.Redraw(true); break;
            case 'r': f.Redraw(false); break;
            case 'H': f.ForceHonorRepaint(); break;
            }
        }
        EXPECT_EQ(h.repaintCount(), c.count) << c.start << " " << c.steps;
        EXPECT_EQ(h.redrawEverything(), c.requested) << c.start << " " << c.steps;
        // For every row, IgnoreRepaint reads true exactly when the count is above zero.
        EXPECT_EQ(f.IgnoreRepaint(), c.count > 0) << c.start << " " << c.steps;
    }
}

TEST(CodeEditFieldFrame, InvalidationRecordsLinesAndTheFullRefresh) {
    CodeEditField f;
    CodeEditFieldTestHook h(f);
    // -1 stands for the whole control: it sets the full-refresh flag and is also kept in the set
    // like any other line.
    f.InvalidateLine(-1);
    EXPECT_TRUE(h.fullRefresh());
    f.InvalidateLine(5);
    f.InvalidateLine(1000000); // past the last line: stored, harmless
    EXPECT_TRUE(h.fullRefresh());
    EXPECT_EQ(h.invalidLines(), (std::unordered_set<int64_t>{-1, 5, 1000000}));
}

TEST(CodeEditFieldFrame, RequestsFromAnotherThreadMergeIntoOneMainThreadPaint) {
    CodeEditField f;
    CodeEditFieldTestHook h(f);
    f.setIgnoreRepaint(false);
    f.resize(120, 60);
    PaintCounter counter;
    f.installEventFilter(&counter);
    f.show();
    ASSERT_TRUE(runEventsUntil([&] { return counter.paints > 0; }));
    // Counted from an idle control: what the showing asked for painted, and
    // the blink stopped (each tick repaints the focused control's caret).
    ASSERT_TRUE(settleScreen(h));
    counter.paints = 0;

    // A count of zero means the background requests below are not ignored.
    h.setRepaintCount(0);
    // Two invalidations and three redraws from the worker must all feed the single armed redraw
    // timer rather than cause three paints.
    std::thread worker([&] {
        f.InvalidateLine(3);
        f.InvalidateLine(-1);
        for (int i = 0; i < 3; ++i) f.Redraw(false);
    });
    worker.join();
    EXPECT_TRUE(h.hasRedrawTimer());
    EXPECT_EQ(h.invalidLines(), (std::unordered_set<int64_t>{3, -1}));
    ASSERT_TRUE(runEventsUntil([&] { return counter.paints > 0; }));
    // Everything the requests led to painted, and a while more for a late
    // one.
    ASSERT_TRUE(settleScreen(h));
    runEventsFor(50);
    // A single paint after the extra wait shows that every request from the worker merged into
    // one.
    EXPECT_EQ(counter.paints, 1);
    // The paint consumed the record.
    EXPECT_FALSE(h.fullRefresh());
    EXPECT_TRUE(h.invalidLines().empty());
    EXPECT_FALSE(h.redrawEverything());

    // Off the main thread the count is never written, forced or not.
    h.setRepaintCount(2);
    std::thread([&] {
        f.Redraw(true);
        f.Redraw(false);
    }).join();
    // Both calls left the count untouched, so the forced one did not lower it the way a
    // main-thread forced redraw does.
    EXPECT_EQ(h.repaintCount(), 2);
    runEventsFor(30);
}

TEST(CodeEditFieldFrame, MainThreadRedrawMarksForAPaintThatComesLater) {
    CodeEditField f;
    CodeEditFieldTestHook h(f);
    f.setIgnoreRepaint(false);
    f.resize(80, 40);
    PaintCounter counter;
    f.installEventFilter(&counter);
    f.show();
    ASSERT_TRUE(runEventsUntil([&] { return counter.paints > 0; }));
    ASSERT_TRUE(settleScreen(h)); // idle, the blink stopped
    counter.paints = 0;
    // Two main-thread redraws only mark the control; the single paint that follows shows they
    // merge.
    f.Redraw(false);
    f.Redraw(false);
    EXPECT_EQ(counter.paints, 0); // never painted inside Redraw
    ASSERT_TRUE(runEventsUntil([&] { return counter.paints > 0; }));
    ASSERT_TRUE(settleScreen(h));
    runEventsFor(30);
    EXPECT_EQ(counter.paints, 1);
}

TEST(CodeEditFieldFrame, ReleasedWithoutClosingLeavesNothingBehind) {
    // A queued bus message, an armed background repaint and a running blink
    // timer all outlive the control; none of them may reach it.
    int64_t lineCountEvents = 0;
    {
        auto f = std::make_unique<CodeEditField>();
        CodeEditFieldTestHook h(*f);
        h.loadText("1\r2\r3");
        f->setIgnoreRepaint(false);
        f->LineCountChanged = [&](int64_t) { ++lineCountEvents; };
        // queueMessage posts the message for later, so it is still waiting when the control is
        // destroyed below.
        MessageCenter::queueMessage(lineManagerMessage(h.lines().get(), MsgLineCountChanged, 3));
        std::thread([&] { f->Redraw(false); }).join();
        EXPECT_TRUE(h.hasRedrawTimer());
        bool closeRaised = false;
        f->Close = [&] { closeRaised = true; };
        // Destroying the control without Event_Close must not raise Close, and nothing left behind
        // may call into the freed object afterwards.
        f.reset();
        EXPECT_FALSE(closeRaised);
    }
    // Pumping events gives the queued message, the redraw timer and the blinker a chance to fire
    // after destruction; a count of zero shows none reached the handler.
    runEventsFor(100);
    EXPECT_EQ(lineCountEvents, 0);
}

TEST(CodeEditFieldFrame, ExceptionsStopAtTheHandlerAndAreLogged) {
    CodeEditField f;
    CodeEditFieldTestHook h(f);
    h.loadText("a\rb");
    f.Open = [] { throw std::runtime_error("open failed"); };
    f.LineCountChanged = [](int64_t) { throw std::runtime_error("count failed"); };
    // logLinesOf collects what is logged while the lambda runs, so each handler failure can be
    // found by its exact text in the form class.method:message.
    std::vector<std::string> log = logLinesOf([&] {
        f.show();
        runEventsFor(10);
        // The handler's exception must stop inside the control's message receiver, so sendMessage
        // itself does not throw.
        EXPECT_NO_THROW(MessageCenter::sendMessage(lineManagerMessage(h.lines().get(), MsgLineCountChanged, 2)));
    });
    EXPECT_NE(std::find(log.begin(), log.end(), "CodeEditField.Open:open failed"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "CodeEditField.receiveMessage:count failed"), log.end());
    // The rest of the opening was skipped.
    EXPECT_EQ(f.TextSize(), 0);
}

TEST(CharSelectionManager, AddingMergesSameColourAndCutsOthers) {
    const Color red(0xFF0000), blue(0x0000FF);
    using R = std::tuple<int64_t, int64_t, uint32_t>; // offset, end, colour
    struct Case {
        const char* what;
        std::vector<R> held;
        R added;
        std::vector<R> expected; // in list order
    } cases[] = {
        {"same colour overlapping merges", {{10, 20, red.value}}, {15, 30, red.value}, {{10, 30, red.value}}},
        {"same colour touching stays apart", {{10, 30, red.value}}, {30, 35, red.value},
         {{10, 30, red.value}, {30, 35, red.value}}},
        {"other colour inside splits", {{10, 30, red.value}}, {15, 20, blue.value},
         {{10, 15, red.value}, {20, 30, red.value}, {15, 20, blue.value}}},
        {"other colour over the end cuts back", {{10, 30, red.value}}, {20, 40, blue.value},
         {{10, 20, red.value}, {20, 40, blue.value}}},
        {"other colour over the start cuts front", {{10, 30, red.value}}, {0, 15, blue.value},
         {{15, 30, red.value}, {0, 15, blue.value}}},
        {"other colour covering drops", {{10, 20, red.value}}, {5, 25, blue.value}, {{5, 25, blue.value}}},
        {"other colour same range drops", {{10, 20, red.value}}, {10, 20, blue.value}, {{10, 20, blue.value}}},
        {"same colour spanning two merges both", {{0, 5, red.value}, {10, 15, red.value}}, {3, 12, red.value},
         {{0, 15, red.value}}},
    };
    // Trace of the row "other colour inside splits": red 10 to 30 with blue 15 to 20 added leaves
    // red 10 to 15 and 20 to 30, and blue is appended last, so the list holds three entries in
    // that order.
    for (const auto& c : cases) {
        CharSelectionManager m;
        for (auto [o, e, col] : c.held) m.AddSelection(std::make_shared<CharSelection>(o, e - o, 0, 0, Color(col)));
        auto [o, e, col] = c.added;
        auto added = std::make_shared<CharSelection>(o, e - o, 0, 0, Color(col));
        // AddSelection returns the very pointer it was given, in merging rows too.
        EXPECT_EQ(m.AddSelection(added), added) << c.what;
        std::vector<R> got;
        for (const auto& r : m.SelectionsForLine(0)) got.emplace_back(r->Offset(), r->EndOffset(), r->SelectionColor.value);
        EXPECT_EQ(got, c.expected) << c.what;
        EXPECT_EQ(m.SelectionCount(), int64_t(c.expected.size())) << c.what;
    }
}

TEST(CharSelectionManager, EmptyOrNegativeRangesAndLineQueries) {
    CharSelectionManager m;
    // A zero or negative length is rejected with a null result, and nothing is stored.
    for (int64_t len : {0, -3}) {
        EXPECT_EQ(m.AddSelection(std::make_shared<CharSelection>(4, len, 0, 0, Color(1))), nullptr);
        EXPECT_EQ(m.SelectionCount(), 0);
    }
    m.AddSelection(std::make_shared<CharSelection>(0, 50, 2, 5, Color(1)));
    for (int64_t line : {2, 3, 5}) EXPECT_EQ(m.SelectionsForLine(line).size(), 1u) << line;
    for (int64_t line : {1, 6}) EXPECT_TRUE(m.SelectionsForLine(line).empty()) << line;
    // SelectionsForLine returns a copy, so growing it leaves the manager's count at one.
    auto copy = m.SelectionsForLine(2);
    copy.push_back(copy.front());
    EXPECT_EQ(m.SelectionCount(), 1);
    m.Clear();
    EXPECT_EQ(m.SelectionCount(), 0);
    // Ranges that only touch do not overlap, either way round.
    CharSelection a(0, 5, 0, 0, Color(1)), b(5, 5, 0, 0, Color(1));
    EXPECT_EQ(CharSelectionManager::OverlapsSelection(a, b), 0);
    EXPECT_EQ(CharSelectionManager::OverlapsSelection(b, a), 0);
}
