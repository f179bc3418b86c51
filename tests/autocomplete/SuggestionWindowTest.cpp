/*
 * Drives a SuggestionWindow through a FakeEditor that registers with MessageCenter for the
 * window's messages and plays the editor's part. The fake answers each request for options from
 * its word list and the text typed so far, adds printable keys to that text, and lets go of its
 * shared pointer when the window reports a choice or a cancel. Each test opens a window and feeds
 * it keys, clicks or focus changes, either as Qt events or through the handler methods. It then
 * checks the recorded messages, the list rows and the geometry. A window must finally be deleted
 * through deferred deletion, which windowGone observes through a QPointer.
 */
#include "autocomplete/SuggestionWindow.h"

#include "app/LogCapture.h"
#include "autocomplete/AutocompleteOptions.h"
#include "platform/Graphics.h"
#include "platform/Picture.h"
#include "platform/CaseFold.h"
#include "support/TestSupport.h"
#include "textmodel/Message.h"
#include "textmodel/MessageCenter.h"
#include "textmodel/MessageKinds.h"
#include "textmodel/MessageReceiver.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

using testsupport::runEventsUntil;

namespace {

// One message as the editor received it: the kind and info 2 as text.
struct Received {
    // Taken from info 1 of the message; the MsgSuggestion kinds decide how the fake answers.
    int64_t kind;
    // Info 2 as text: the key, the chosen word, "true" or "false" for a cancel, and empty for a
    // request for options.
    std::string info;
    // Defaulted equality lets EXPECT_EQ compare whole vectors of messages; the stream operator
    // below lets gtest print them when a comparison fails.
    friend bool operator==(const Received&, const Received&) = default;
};

// Prints as {kind, info} so a failing vector comparison shows each message.
std::ostream& operator<<(std::ostream& os, const Received& r) { return os << "{" << r.kind << ", " << r.info << "}"; }

// Stands in for the editor: keeps the word typed so far, answers every
// request for options with the words that begin with it (none when nothing
// matches), types the printable keys it is handed, and lets go of the window
// when it reports a choice or a dismissal, as the editor does.
class FakeEditor : public MessageReceiver {
public:
    // Searched by matches() in this order, so row order in the window follows it.
    std::vector<std::string> words;
    // Grows with every printable key, so each later request for options is answered with a
    // narrower list.
    std::string typed;
    // Every message from the window in arrival order, kept even after the fake has let go of it.
    std::vector<Received> received;
    // Answer requests for options with an empty record instead of none, or
    // with nothing at all.
    bool answerEmptyRecord = false;
    // Leaves info 3 unset even when words match, so the window sees no options at all.
    bool answerNothing = false;
    // Let go of the window while handling a key.
    bool dropOnKey = false;
    // The throw comes after the choice is recorded but before detach, so the window stays owned
    // until the test detaches.
    bool throwOnChoice = false;

    // The owning pointer; resetting it in detach is how the editor lets go of the window.
    std::shared_ptr<SuggestionWindow> popup;
    // Becomes null once the widget is deleted, so tests can watch the deletion after popup has
    // been reset.
    QPointer<SuggestionWindow> window;

    // Unregisters before the receiver is destroyed, so MessageCenter never delivers to a dead
    // object.
    ~FakeEditor() override { detach(); }

    // Registers before show() because show sends the first request for options synchronously, and
    // the first test expects that request to be recorded.
    void open(const std::string& word, int x, int y) {
        typed = word;
        popup = SuggestionWindow::create();
        window = popup.get();
        MessageCenter::registerForMessage(this, popup.get());
        popup->show(x, y);
    }

    // The guard makes repeated calls harmless: receiveMessage, TearDown and the destructor can all
    // call it for the same window.
    void detach() {
        if (!popup) return;
        MessageCenter::unregisterForMessage(this, popup.get());
        popup.reset();
    }

    // Case-insensitive prefix match in word order; with "m" over someWords it gives MsgBox,
    // MsgBoxEx, Mid and msgLog and skips Left. The size check keeps words shorter than the prefix
    // out.
    std::vector<std::string> matches() const {
        std::vector<std::string> out;
        for (const std::string& w : words)
            if (w.size() >= typed.size() && compareIgnoringCase(w.substr(0, typed.size()), typed) == 0)
                out.push_back(w);
        return out;
    }

    void receiveMessage(const std::shared_ptr<Message>& msg) override {
        // Once detached, popup is null and every further message is ignored, so reports from a
        // window the editor let go of are never recorded.
        if (!popup || msg->Sender() != static_cast<const void*>(popup.get())) return;
        const int64_t kind = msg->Info(1).toInteger();
        switch (kind) {
        case MsgSuggestionCancelled:
            received.push_back({kind, msg->Info(2).toBool() ? "true" : "false"});
            detach();
            break;
        case MsgSuggestionOptionsWanted: {
            received.push_back({kind, ""});
            if (answerNothing) break;
            auto options = std::make_shared<AutocompleteOptions>();
            options->Prefix = typed;
            options->Options = matches();
            // Three ways to give no options: no record (answerNothing or no match), or an empty
            // record when answerEmptyRecord is set.
            if (!options->Options.empty() || answerEmptyRecord) msg->AddInfo(3, options);
            break;
        }
        case MsgSuggestionKey: {
            const std::string key = msg->Info(2).toString();
            received.push_back({kind, key});
            // Only keys whose first byte is at least 0x20 are typed; control text such as "\x01"
            // is recorded but leaves typed unchanged, so the next request repeats the same prefix.
            if (!key.empty() && static_cast<unsigned char>(key[0]) >= 0x20) typed += key;
            // Letting go inside the key handler checks that the window then skips its follow-up
            // request for options.
            if (dropOnKey) detach();
            break;
        }
        case MsgSuggestionChosen:
            received.push_back({kind, msg->Info(2).toString()});
            if (throwOnChoice) throw std::runtime_error("editor failed");
            detach();
            break;
        default:
            break;
        }
    }
};

// Left is the only word not starting with "m" ignoring case, so prefix "m" yields four rows; the
// lower-case "msgLog" shows that matching ignores case.
const std::vector<std::string> someWords = {"MsgBox", "MsgBoxEx", "Mid", "Left", "msgLog"};

// "w" followed by the number (built without a concatenation GCC 12 warns about).
std::string numberedWord(int i) {
    std::string w = "w";
    w += std::to_string(i);
    return w;
}

// The primary screen's full geometry, against which the placement tests compute the bottom edge
// and the height cap.
QRect screenArea() { return QGuiApplication::primaryScreen()->geometry(); }

// Runs the event loop until the window has closed and gone.
bool windowGone(const QPointer<SuggestionWindow>& w) {
    // Posted deferred-delete events are sent explicitly on each poll, so the deletion does not
    // depend on the loop level at which deleteLater was called; the tests expect the result to be
    // true.
    return runEventsUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return w.isNull();
    });
}

// Both events are sent synchronously, so every handler has run by the time this returns; the text
// argument is what the window reads as the key.
void pressKey(QWidget* target, int key, const QString& text, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QCoreApplication::sendEvent(target, &release);
}

// Sends only a press, which is enough for choosing a row and for a click outside the popup.
void pressMouse(QWidget* target, QPoint local) {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(local), QPointF(target->mapToGlobal(local)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
}

// Measures with the same Graphics StringWidth on a 1x1 32-bit picture, after converting to UTF-32,
// so tests can predict the width the window widens to.
int measuredWidth(const std::string& text) {
    Picture p(1, 1, 32);
    return int(p.graphics().StringWidth(QString::fromStdString(text).toStdU32String()));
}

class SuggestionWindowTest : public ::testing::Test {
protected:
    // Clears registrations left by an earlier test so stale receivers get no messages.
    void SetUp() override {
        MessageCenter::resetForTests();
        editor.words = someWords;
    }
    // The QPointer is copied before detach; afterwards the test expects the window to be deleted
    // from the event loop.
    void TearDown() override {
        QPointer<SuggestionWindow> w = editor.window;
        editor.detach();
        EXPECT_TRUE(windowGone(w));
        MessageCenter::resetForTests();
    }
    // The fixture's editor; tests that need different answers build their own FakeEditor locally.
    FakeEditor editor;
};

} // namespace

// Opening with "m" gives the four matching rows in word order, with the first row selected and
// focused.
TEST_F(SuggestionWindowTest, ShowListsTheOptionsAtThePositionWithTheFirstRowSelected) {
    editor.open("m", 100, 120);
    SuggestionWindow* w = editor.window;
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(editor.received, (std::vector<Received>{{MsgSuggestionOptionsWanted, ""}}));
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->windowFlags().testFlag(Qt::Popup));
    EXPECT_EQ(w->pos(), QPoint(100, 120));
    QListWidget* list = w->optionList();
    ASSERT_EQ(list->count(), 4);
    const char* rows[] = {"MsgBox", "MsgBoxEx", "Mid", "msgLog"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(list->item(i)->text().toStdString(), rows[i]);
    ASSERT_EQ(list->selectedItems().size(), 1);
    EXPECT_EQ(list->row(list->selectedItems().first()), 0);
    // Four rows give a height of 4 * rowHeight + 4; the width stays initialWidth because no option
    // needs more.
    EXPECT_EQ(w->size(), QSize(SuggestionWindow::initialWidth, 4 * SuggestionWindow::rowHeight + 4));
    EXPECT_EQ(QApplication::focusWidget(), list);
    // Every row shows without scrolling.
    EXPECT_EQ(list->verticalScrollBar()->maximum(), 0);
}

// Every case leaves the window without options: it must report a cancel with info 2 true at once
// and never become visible.
TEST_F(SuggestionWindowTest, ShowWithoutOptionsReportsACancelByTheUserAndNeverAppears) {
    struct Case {
        const char* name;
        bool nothing, emptyRecord;
        std::string typed;
    };
    // "zz" matches no word; "m" matches but the fake sends no record.
    const Case cases[] = {
        {"no answer", true, false, "m"},
        {"a record without options", false, true, "zz"},
        {"no record", false, false, "zz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeEditor fake;
        fake.words = someWords;
        fake.answerNothing = c.nothing;
        fake.answerEmptyRecord = c.emptyRecord;
        fake.open(c.typed, 10, 10);
        QPointer<SuggestionWindow> w = fake.window;
        EXPECT_EQ(fake.received,
                  (std::vector<Received>{{MsgSuggestionOptionsWanted, ""}, {MsgSuggestionCancelled, "true"}}));
        ASSERT_FALSE(w.isNull());
        EXPECT_FALSE(w->isVisible());
        // The cancel made the fake let go; the window must then be deleted with no further
        // message.
        EXPECT_TRUE(windowGone(w));
        EXPECT_EQ(fake.received.size(), 2u);
    }
}

// Each deciding key reports exactly once, either a cancel or the selected first row "MsgBox", and
// leaves editor.typed unchanged.
TEST_F(SuggestionWindowTest, DecidingKeysReportOnceAndTheWindowClosesFromTheEventLoop) {
    struct Case {
        std::string key;
        Received report;
    };
    // The first three keys cancel; the others choose the selected row.
    const Case cases[] = {
        {"\x1b", {MsgSuggestionCancelled, "true"}}, {"\b", {MsgSuggestionCancelled, "true"}},
        {"\x7f", {MsgSuggestionCancelled, "true"}}, {"\t", {MsgSuggestionChosen, "MsgBox"}},
        {"\r", {MsgSuggestionChosen, "MsgBox"}},    {"\x03", {MsgSuggestionChosen, "MsgBox"}},
        {" ", {MsgSuggestionChosen, "MsgBox"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.key[0]));
        FakeEditor fake;
        fake.words = someWords;
        fake.open("m", 50, 50);
        QPointer<SuggestionWindow> w = fake.window;
        ASSERT_FALSE(w.isNull());
        // The handler reports the key as handled; the report has already reached the editor when
        // it returns.
        EXPECT_TRUE(w->optionList_KeyDown(c.key));
        EXPECT_EQ(fake.received, (std::vector<Received>{{MsgSuggestionOptionsWanted, ""}, c.report}));
        EXPECT_EQ(fake.typed, "m"); // the key was not typed into the editor
        // Not closed inside its own handler; later keys and clicks say nothing.
        ASSERT_FALSE(w.isNull());
        EXPECT_TRUE(w->isVisible());
        // After the decision, keys are still taken but produce no message, and a cell click
        // returns false.
        EXPECT_TRUE(w->optionList_KeyDown("a"));
        EXPECT_TRUE(w->optionList_KeyDown("\r"));
        EXPECT_FALSE(w->optionList_CellClick(1, 0, 0, 0));
        EXPECT_TRUE(windowGone(w));
        EXPECT_EQ(fake.received.size(), 2u);
    }
}

// Real key events sent to the list must reach the same handlers that the direct calls use.
TEST_F(SuggestionWindowTest, KeyEventsOfTheListReachTheHandlers) {
    editor.open("m", 50, 50);
    QListWidget* list = editor.window->optionList();
    // Down is the list's own: it moves the selection; Return chooses.
    pressKey(list, Qt::Key_Down, "");
    EXPECT_EQ(list->currentRow(), 1);
    pressKey(list, Qt::Key_S, "s");
    EXPECT_EQ(editor.received[1], (Received{MsgSuggestionKey, "s"}));
    // "s" makes typed "ms", which leaves MsgBox, MsgBoxEx and msgLog.
    EXPECT_EQ(list->count(), 3);
    // The refill reset the current row to 0, so Down moves to MsgBoxEx and the keypad Enter with
    // "\r" chooses it.
    pressKey(list, Qt::Key_Down, "");
    pressKey(list, Qt::Key_Enter, "\r", Qt::KeypadModifier);
    EXPECT_EQ(editor.received.back(), (Received{MsgSuggestionChosen, "MsgBoxEx"}));

    // Text an input method commits is handed on like a typed key.
    FakeEditor composed;
    // After the committed text, typed matches only the first word, so the list holds one row.
    composed.words = {"m\u00e9tier", "mer"};
    composed.open("m", 50, 50);
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromUtf8("\u00e9"));
    QCoreApplication::sendEvent(composed.window->optionList(), &commit);
    // The key is at index 1 and the follow-up request for options is the last message.
    EXPECT_EQ(composed.received.back(), (Received{MsgSuggestionOptionsWanted, ""}));
    EXPECT_EQ(composed.received[1], (Received{MsgSuggestionKey, "\u00e9"}));
    EXPECT_EQ(composed.window->optionList()->count(), 1);

    FakeEditor other;
    other.words = someWords;
    other.open("m", 50, 50);
    QPointer<SuggestionWindow> w = other.window;
    // A real Escape press cancels with info 2 true, after which the fake lets go and the window is
    // deleted.
    pressKey(w->optionList(), Qt::Key_Escape, "\x1b");
    EXPECT_EQ(other.received.back(), (Received{MsgSuggestionCancelled, "true"}));
    EXPECT_TRUE(windowGone(w));
}

// Each typed key goes to the editor first, then the window asks again and refills its list without
// moving.
TEST_F(SuggestionWindowTest, TypedKeysGoToTheEditorAndNarrowTheListInPlace) {
    editor.open("m", 80, 90);
    SuggestionWindow* w = editor.window;
    QListWidget* list = w->optionList();
    ASSERT_EQ(list->count(), 4);

    EXPECT_TRUE(w->optionList_KeyDown("s"));
    EXPECT_EQ(editor.typed, "ms");
    ASSERT_EQ(list->count(), 3);
    // A refill always selects row 0 again.
    EXPECT_EQ(list->currentRow(), 0);
    // Three rows shrink the height to 3 * rowHeight + 4 while the top-left stays at (80, 90).
    EXPECT_EQ(w->height(), 3 * SuggestionWindow::rowHeight + 4);
    EXPECT_EQ(w->pos(), QPoint(80, 90));

    // Moving to row 2 checks that the next refill resets the selection to row 0 and keeps exactly
    // one row selected.
    list->setCurrentRow(2);
    EXPECT_TRUE(w->optionList_KeyDown("g"));
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_EQ(list->selectedItems().size(), 1);

    // "msgB" leaves MsgBox and MsgBoxEx.
    EXPECT_TRUE(w->optionList_KeyDown("B"));
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(1)->text(), "MsgBoxEx");

    // A key that leaves nothing is typed and then dismisses the window.
    EXPECT_TRUE(w->optionList_KeyDown("q"));
    // "msgBq" matches nothing, so the fake sends no record and the window cancels with info 2 true
    // after the key and one more request.
    EXPECT_EQ(editor.typed, "msgBq");
    const std::vector<Received> expected = {
        {MsgSuggestionOptionsWanted, ""}, {MsgSuggestionKey, "s"},        {MsgSuggestionOptionsWanted, ""},
        {MsgSuggestionKey, "g"},          {MsgSuggestionOptionsWanted, ""}, {MsgSuggestionKey, "B"},
        {MsgSuggestionOptionsWanted, ""}, {MsgSuggestionKey, "q"},        {MsgSuggestionOptionsWanted, ""},
        {MsgSuggestionCancelled, "true"},
    };
    EXPECT_EQ(editor.received, expected);
}

// The empty-record answer is switched on only after open, so the first fill still has options and
// only the refill after "x" comes back empty.
TEST_F(SuggestionWindowTest, AnAnswerWithoutOptionsWhileTypingDismisses) {
    editor.open("m", 10, 10);
    editor.answerEmptyRecord = true;
    EXPECT_TRUE(editor.window->optionList_KeyDown("x"));
    EXPECT_EQ(editor.received.back(), (Received{MsgSuggestionCancelled, "true"}));
}

// A press on the third row's centre chooses "Mid"; the later click and Return add nothing.
TEST_F(SuggestionWindowTest, ClickOnARowChoosesItOnce) {
    editor.open("m", 10, 10);
    QPointer<SuggestionWindow> w = editor.window;
    QListWidget* list = w->optionList();
    const QPoint third = list->visualItemRect(list->item(2)).center();
    pressMouse(list->viewport(), third);
    EXPECT_EQ(editor.received.back(), (Received{MsgSuggestionChosen, "Mid"}));
    pressMouse(list->viewport(), list->visualItemRect(list->item(0)).center());
    pressKey(list, Qt::Key_Return, "\r");
    EXPECT_EQ(editor.received.size(), 2u);
}

// Closing by close(), by a click outside or by the list losing focus each reports one cancel with
// info 2 false, unlike a cancel key, which gives true.
TEST_F(SuggestionWindowTest, AnyCloseTheTimerDidNotCauseCountsAsLosingTheFocus) {
    const std::vector<std::pair<const char*, std::function<void(SuggestionWindow*)>>> closes = {
        {"close()", [](SuggestionWindow* w) { w->close(); }},
        {"click outside", [](SuggestionWindow* w) { pressMouse(w, QPoint(-20, w->height() + 20)); }},
        {"list loses the focus",
         [](SuggestionWindow* w) {
             QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
             QCoreApplication::sendEvent(w->optionList(), &out);
         }},
    };
    for (const auto& [name, closeIt] : closes) {
        SCOPED_TRACE(name);
        FakeEditor fake;
        fake.words = someWords;
        fake.open("m", 30, 30);
        QPointer<SuggestionWindow> w = fake.window;
        closeIt(w);
        EXPECT_EQ(fake.received,
                  (std::vector<Received>{{MsgSuggestionOptionsWanted, ""}, {MsgSuggestionCancelled, "false"}}));
        EXPECT_TRUE(windowGone(w));
        EXPECT_EQ(fake.received.size(), 2u);
    }
}

// Opened ten pixels above the screen bottom, a window taller than ten pixels would end below it,
// so its top is moved to bottom - h while x stays.
TEST_F(SuggestionWindowTest, NearTheBottomOfTheScreenTheWindowEndsAtItsBottom) {
    const QRect area = screenArea();
    const int bottom = area.y() + area.height();
    const int x = area.x() + area.width() - 30; // near the right edge: not moved
    editor.open("m", x, bottom - 10);
    SuggestionWindow* w = editor.window;
    const int h = 4 * SuggestionWindow::rowHeight + 4;
    EXPECT_EQ(w->geometry(), QRect(x, bottom - h, SuggestionWindow::initialWidth, h));

    // A refill that makes the window taller leaves it where it is.
    editor.words = {"m1", "m2", "m3", "m4", "m5", "m6"};
    EXPECT_TRUE(w->optionList_KeyDown("\x01")); // Home: handed to the editor, types nothing
    EXPECT_EQ(w->optionList()->count(), 6);
    EXPECT_EQ(w->height(), 6 * SuggestionWindow::rowHeight + 4);
    EXPECT_EQ(w->pos(), QPoint(x, bottom - h));
}

// A window whose bottom lands exactly on the screen bottom keeps the requested position.
TEST_F(SuggestionWindowTest, AWindowThatFitsIsNotMoved) {
    const QRect area = screenArea();
    const int h = 4 * SuggestionWindow::rowHeight + 4;
    const int bottom = area.y() + area.height();
    editor.open("m", area.x() + 5, bottom - h);
    EXPECT_EQ(editor.window->pos(), QPoint(area.x() + 5, bottom - h));
}

// 500 rows would be far taller than the screen, so the height is capped at half the screen height
// and the list scrolls.
TEST_F(SuggestionWindowTest, ManyOptionsAreCappedAtHalfTheScreenAndScroll) {
    editor.words.clear();
    for (int i = 0; i < 500; ++i) editor.words.push_back(numberedWord(i));
    editor.open("w", 0, 0);
    SuggestionWindow* w = editor.window;
    EXPECT_EQ(w->optionList()->count(), 500);
    EXPECT_EQ(w->height(), screenArea().height() / 2);
    EXPECT_GT(w->optionList()->verticalScrollBar()->maximum(), 0);
}

// Each option wider than the window widens it to its measured width + 10; options processed later
// can only widen it further.
TEST_F(SuggestionWindowTest, LongOptionsWidenTheWindowWhichNeverNarrows) {
    const std::string longWord = "wLongOptionThatNeedsMoreRoomThanTheWindowHas";
    const std::string longer = longWord + "AndSomeMore";
    const int longW = measuredWidth(longWord), longerW = measuredWidth(longer);
    ASSERT_GT(longW, SuggestionWindow::initialWidth);
    ASSERT_GT(longerW, longW + 10);
    editor.words = {"wa", longWord, "wb", longer};
    editor.open("w", 0, 0);
    SuggestionWindow* w = editor.window;
    // In order: the long one widens to its width + 10, then the longer one.
    EXPECT_EQ(w->width(), longerW + 10);
    EXPECT_TRUE(w->optionList_KeyDown("a"));
    EXPECT_EQ(w->optionList()->count(), 1);
    // After "a" only "wa" remains, yet the width stays at longerW + 10.
    EXPECT_EQ(w->width(), longerW + 10);

    FakeEditor narrow;
    narrow.words = {"wa", "wab"};
    narrow.open("w", 0, 0);
    EXPECT_EQ(narrow.window->width(), SuggestionWindow::initialWidth);
}

// Widths are measured once per distinct option text and reused on later refills.
TEST_F(SuggestionWindowTest, OptionsSeenBeforeAreNotMeasuredAgain) {
    editor.words.clear();
    for (int i = 0; i < 300; ++i) editor.words.push_back(numberedWord(i));
    editor.open("w", 0, 0);
    SuggestionWindow* w = editor.window;
    EXPECT_EQ(w->measuredOptionCount(), 300);
    EXPECT_TRUE(w->optionList_KeyDown("\x01")); // the same options again
    EXPECT_EQ(w->measuredOptionCount(), 300);
    EXPECT_TRUE(w->optionList_KeyDown("1")); // a subset
    // "w1" matches w1, w10 to w19 and w100 to w199: 1 + 10 + 100 = 111 rows, all measured before.
    EXPECT_EQ(w->optionList()->count(), 111);
    EXPECT_EQ(w->measuredOptionCount(), 300);
    editor.words.push_back("w1new");
    editor.words.push_back("w1other");
    EXPECT_TRUE(w->optionList_KeyDown("\x01"));
    EXPECT_EQ(w->optionList()->count(), 113);
    // The two added words make 113 rows, and only they are newly measured: 300 + 2 = 302.
    EXPECT_EQ(w->measuredOptionCount(), 302);
}

// Letting go of the window deletes it without any message from it.
TEST_F(SuggestionWindowTest, AWindowItsOwnerLetsGoOfClosesWithoutAWord) {
    editor.open("m", 10, 10);
    QPointer<SuggestionWindow> w = editor.window;
    editor.detach();
    ASSERT_FALSE(w.isNull());
    EXPECT_TRUE(windowGone(w));
    EXPECT_EQ(editor.received, (std::vector<Received>{{MsgSuggestionOptionsWanted, ""}}));

    // Let go while handling a typed key: no request for options follows.
    FakeEditor fake;
    fake.words = someWords;
    fake.dropOnKey = true;
    fake.open("m", 10, 10);
    QPointer<SuggestionWindow> w2 = fake.window;
    // The key is recorded, then the fake lets go inside its handler, so no request for options
    // follows.
    EXPECT_TRUE(w2->optionList_KeyDown("s"));
    EXPECT_EQ(fake.received,
              (std::vector<Received>{{MsgSuggestionOptionsWanted, ""}, {MsgSuggestionKey, "s"}}));
    EXPECT_TRUE(windowGone(w2));
    EXPECT_EQ(fake.received.size(), 2u);
}

// The exception from the receiver is logged under the handler's name, and the window stays until
// the editor lets go.
TEST_F(SuggestionWindowTest, AFailingReceiverIsLoggedAndTheWindowStillCloses) {
    editor.throwOnChoice = true;
    editor.open("m", 10, 10);
    QPointer<SuggestionWindow> w = editor.window;
    const std::vector<std::string> lines = logLinesOf([&] { pressKey(w->optionList(), Qt::Key_Return, "\r"); });
    EXPECT_EQ(lines, (std::vector<std::string>{"SuggestionWindow.optionList_KeyDown:editor failed"}));
    EXPECT_EQ(editor.received.back(), (Received{MsgSuggestionChosen, "MsgBox"}));
    editor.detach();
    EXPECT_TRUE(windowGone(w));
}
