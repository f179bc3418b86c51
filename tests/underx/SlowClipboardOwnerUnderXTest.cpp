// Another program that holds the clipboard and is slow to answer, or never
// answers, and others that offer their text only in a format of their own,
// as the X server carries them. The other program (clipboard-owner) tells
// of every request it gets and of every answer it sends. The program's
// window goes on answering while such an owner takes the clipboard; a paste
// from it waits once, with the busy cursor, and then tells that nothing
// came; an answer that comes too late is never taken for a later paste's.
// This program runs on an X server with a window manager and Qt's xcb
// platform (run-under-x starts them).

#include "app/AppFixture.h"
#include "support/FakePlatform.h"
#include "support/TestSupport.h"
#include "underx/ClipboardOwner.h"
#include "underx/UnderX.h"

#include "app/DescriptionBox.h"
#include "app/plugInMenuBar.h"
#include "app/wSearch.h"
#include "app/wVovivoZeveviz.h"
#include "catalogue/helperController.h"
#include "catalogue/wHelperFunctions.h"
#include "editor/CodeEditField.h"
#include "platform/Clipboard.h"
#include "platform/MenuRefresh.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Every wait for the window system or the other program: long enough for a
// loaded machine, ended as soon as the awaited state comes.
constexpr int kWait = underx::OtherOwner::kWait;
// The longest the window may go without running its timers while another
// program holds the clipboard without answering.
constexpr qint64 kLongestHold = 1000;
// How long the window is watched after such a program takes the clipboard:
// longer than a wait for an answer from it may last.
constexpr int kWatched = 7000;
// How long a paste from a program that does not answer may take: one wait
// for it, with room for a loaded machine, well under the two waits a second
// request would add.
constexpr qint64 kOneWait = 6500;
// How late the slow owner answers each request, in seconds: later than a
// paste waits (5 s), and so that the answer to one paste comes while a
// second paste, made as soon as the first has given up, is still waiting.
constexpr int kLate = 7;
const QString kNoAnswerNote = QStringLiteral("The program holding the clipboard did not answer");

using testsupport::runEventsUntil;
using underx::OtherOwner;

// The longest time the main thread's event loop left a 10 ms timer waiting,
// from its making on.
class HoldWatch {
public:
    HoldWatch() {
        mTimer.setInterval(10);
        QObject::connect(&mTimer, &QTimer::timeout, [this] { mLongest = std::max(mLongest, mSince.restart()); });
        mSince.start();
        mTimer.start();
    }
    qint64 longest() const { return std::max(mLongest, mSince.elapsed()); }

private:
    QTimer mTimer;
    QElapsedTimer mSince;
    qint64 mLongest = 0;
};

// The override cursor at each call of the paste's wait watcher, while it
// lives: Qt::BitmapCursor stands for none.
class WaitCursorWatch {
public:
    WaitCursorWatch() {
        setPasteWaitWatcher([this] {
            const QCursor* cursor = QGuiApplication::overrideCursor();
            shapes.push_back(cursor ? cursor->shape() : Qt::BitmapCursor);
        });
    }
    ~WaitCursorWatch() { setPasteWaitWatcher({}); }
    WaitCursorWatch(const WaitCursorWatch&) = delete;
    WaitCursorWatch& operator=(const WaitCursorWatch&) = delete;
    std::vector<Qt::CursorShape> shapes;
};

class SlowClipboardOwnerUnderX : public underx::AppTestOnX {
public:
    void SetUp() override {
        AppTestOnX::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        underx::makeActive(window, kWait);
    }
    void TearDown() override {
        if (wSearch* find = wSearch::openWindow()) find->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QGuiApplication::clipboard()->clear();
        AppTestOnX::TearDown();
    }

    QWindow* mainWindow() const { return window->windowHandle(); }
    static QAction* pasteItem() { return plugInMenuBar::instance().item("EditPaste"); }

    // A place a person types and pastes in: what it holds, its undo history,
    // and the name of the Paste item of its own menu.
    struct Place {
        std::string what;
        QWidget* widget;
        std::function<std::string()> text;
        std::function<void(const std::string&)> set; // unedited, the caret at the end
        std::function<bool()> canUndo;
        const char* pasteItemName;
    };
    Place code() const {
        CodeEditField* c = window->taCode();
        return {"the code editor", c, [c] { return c->Text(); },
                [c](const std::string& text) {
                    c->setText(text);
                    c->setSelStart(int64_t(text.size()));
                },
                [c] { return c->CanUndo(); }, "EditPaste"};
    }
    Place description() const {
        DescriptionBox* b = window->taPluginDescription();
        return {"the Description", b, [b] { return b->toPlainText().toStdString(); },
                [b](const std::string& text) {
                    b->setDescription(text);
                    b->moveCursor(QTextCursor::End);
                },
                [b] { return b->document()->isUndoAvailable(); }, "edit-paste"};
    }
    static Place field(const std::string& what, QLineEdit* f) {
        return {what, f, [f] { return f->text().toStdString(); },
                [f](const std::string& text) { f->setText(QString::fromStdString(text)); },
                [f] { return f->isUndoAvailable(); }, "edit-paste"};
    }
    Place oneLineField() const { return field("the Menu Name field", window->tfMenuName()); }

    // The place holds `text`, unedited, with the focus, and the document has
    // no unsaved change.
    void prepare(const Place& place, const std::string& text) {
        place.set(text);
        controller().setIsDirty(false);
        QWidget* top = place.widget->window();
        top->raise();
        top->activateWindow();
        place.widget->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(runEventsUntil(
            [&] { return top->isActiveWindow() && QApplication::focusWidget() == place.widget; }, kWait))
            << place.what << " did not take the focus";
        ASSERT_FALSE(place.canUndo());
    }

    // This program holds the clipboard, so that the other program's taking
    // it is a change.
    static void holdClipboard() {
        QGuiApplication::clipboard()->setText(QStringLiteral("ours"));
        ASSERT_TRUE(runEventsUntil([] { return QGuiApplication::clipboard()->ownsClipboard(); }, kWait));
    }

    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWindow* active = QGuiApplication::focusWindow();
        QTest::keyClick(active ? active : mainWindow(), k, modifiers);
    }
    void paste() { key(Qt::Key_V, Qt::ControlModifier); }

    // The note the Description shows, "" when none shows.
    QString descriptionNote() const {
        const auto* note = window->taPluginDescription()->findChild<QLabel*>(QStringLiteral("descriptionNote"));
        return note && note->isVisible() ? note->text() : QString();
    }

    // A paste made by `act` in `place` (which holds "kept", unedited), from
    // an owner that never answers: one wait, with the busy cursor all along,
    // then the bell; the text, the undo history and the document's unsaved
    // mark as they were; the Description tells why with `note`; one request
    // for the text went out.
    void pasteGivesUpOnce(const Place& place, const std::function<void()>& act, OtherOwner& owner,
                          const QString& note) {
        testsupport::FakeBeep beeps;
        WaitCursorWatch cursors;
        QElapsedTimer took;
        took.start();
        act();
        EXPECT_TRUE(runEventsUntil([&] { return beeps.count > 0; }, kWait)) << "no bell";
        const qint64 waited = took.elapsed();
        EXPECT_LE(waited, kOneWait) << "the paste took " << waited << " ms";
        EXPECT_FALSE(cursors.shapes.empty()) << "the paste did not wait";
        EXPECT_EQ(std::count(cursors.shapes.begin(), cursors.shapes.end(), Qt::WaitCursor),
                  std::ptrdiff_t(cursors.shapes.size()))
            << "the busy cursor was not shown all along the wait";
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the busy cursor stayed";
        QCoreApplication::processEvents();
        EXPECT_EQ(beeps.count, 1);
        EXPECT_EQ(place.text(), "kept");
        EXPECT_FALSE(place.canUndo());
        EXPECT_FALSE(controller().isDirty());
        if (place.widget == window->taPluginDescription()) {
            EXPECT_EQ(descriptionNote().toStdString(), note.toStdString());
        }
        EXPECT_EQ(owner.textRequests().size(), 1u) << owner.toldLines();
    }

    // The start of the place's text: the widget that takes its clicks, and
    // the point there.
    static std::pair<QWidget*, QPoint> startOfText(const Place& place) {
        QWidget* target = place.widget;
        QPoint at(1, target->height() / 2);
        if (auto* box = qobject_cast<QPlainTextEdit*>(target)) {
            target = box->viewport();
            at = box->cursorRect(QTextCursor(box->document())).center();
        }
        return {target, at};
    }

    // Opens the menu bar's Edit menu and closes it again.
    void openEditMenu() {
        QMenu* edit = window->menuBar()->findChild<QMenu*>(QStringLiteral("EditMenu"));
        ASSERT_NE(edit, nullptr);
        edit->popup(window->mapToGlobal(QPoint(20, 20)));
        EXPECT_TRUE(runEventsUntil([&] { return edit->isVisible(); }, kWait)) << "the Edit menu did not show";
        edit->close();
        runEventsUntil([&] { return !edit->isVisible(); }, kWait);
    }

    // Whether the place's own menu offers Paste: the menu is opened, read
    // while it shows (from inside its own loop when it runs one), and closed.
    bool ownMenuOffersPaste(const Place& place) {
        bool shown = false, offered = false;
        QTimer reader;
        reader.setInterval(10);
        QObject::connect(&reader, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu || !menu->isVisible()) return;
            reader.stop();
            shown = true;
            const QAction* item = menu->findChild<QAction*>(QLatin1String(place.pasteItemName));
            EXPECT_NE(item, nullptr) << "no " << place.pasteItemName << " in the menu";
            offered = item && item->isEnabled();
            menu->close();
        });
        reader.start();
        QWidget* target = place.widget;
        if (auto* box = qobject_cast<QPlainTextEdit*>(target)) target = box->viewport();
        const QPoint at(10, 10);
        QContextMenuEvent e(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
        QCoreApplication::sendEvent(target, &e);
        EXPECT_TRUE(runEventsUntil([&] { return shown; }, kWait)) << "no menu";
        runEventsUntil([] { return QApplication::activePopupWidget() == nullptr; }, kWait);
        return offered;
    }
};

} // namespace

// A program that never answers takes the clipboard while the focus is in
// each place a person types in: the window goes on answering all along,
// as the menus are brought up to date and the Edit menu is opened.
TEST_F(SlowClipboardOwnerUnderX, AnOwnerThatNeverAnswersDoesNotHoldTheWindow) {
    QLineEdit* findField = wSearch::showForFind();
    ASSERT_NE(findField, nullptr);
    // Shown and made active before the main window takes the focus back.
    underx::makeActive(findField->window(), kWait);
    ASSERT_FALSE(HasFatalFailure());
    const Place places[] = {code(), description(), field("the Plugin Name field", window->tfPluginName()),
                            field("the find window's field", findField)};
    for (const Place& place : places) {
        SCOPED_TRACE(place.what);
        prepare(place, "kept");
        ASSERT_FALSE(HasFatalFailure());
        holdClipboard();
        ASSERT_FALSE(HasFatalFailure());
        OtherOwner owner;
        owner.hangs();
        QTimer refresher;
        refresher.setInterval(100);
        QObject::connect(&refresher, &QTimer::timeout, [] { RefreshMenus(); });
        refresher.start();
        HoldWatch watch;
        QElapsedTimer since;
        since.start();
        ASSERT_TRUE(owner.copies("theirs")) << "the other program did not take the clipboard";
        testsupport::runEventsFor(1000);
        openEditMenu();
        // Once the menu has gone, the focus comes back to the place.
        EXPECT_TRUE(runEventsUntil([&] { return QApplication::focusWidget() == place.widget; }, kWait));
        testsupport::runEventsFor(int(std::max<qint64>(0, kWatched - since.elapsed())));
        EXPECT_LT(watch.longest(), kLongestHold) << "the window was held for " << watch.longest() << " ms";
        EXPECT_EQ(place.text(), "kept");
        EXPECT_GT(owner.count("request TARGETS"), 0u) << "its formats were not asked for\n" << owner.toldLines();
    }
}

// Ctrl+V with the clipboard held by a program that never answers, in each
// place: one wait, with the busy cursor, then the bell; the text, the undo
// history and the document's unsaved mark as they were; the Description
// tells why.
TEST_F(SlowClipboardOwnerUnderX, APasteFromAnOwnerThatNeverAnswersWaitsOnceAndTellsSo) {
    const Place places[] = {code(), description(), oneLineField()};
    for (const Place& place : places) {
        SCOPED_TRACE(place.what);
        holdClipboard();
        ASSERT_FALSE(HasFatalFailure());
        OtherOwner owner;
        owner.hangs();
        ASSERT_TRUE(owner.copies("theirs")) << "the other program did not take the clipboard";
        prepare(place, "kept");
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(runEventsUntil([] { return pasteItem()->isEnabled(); }, kWait)) << "Paste is not offered";

        pasteGivesUpOnce(place, [this] { paste(); }, owner, kNoAnswerNote);
    }
}

// A program that answers every request late: a paste gives up. The
// program then stops answering new requests, and a second paste is made at
// once, while the answer to the first comes: that answer shows the program
// alive, so the second paste waits on, but never takes it, and gives up in
// turn. Once every late answer has come, the program answers at once, with
// another text: a third paste brings exactly that text. No paste takes an
// answer meant for an earlier request (the first text, or the list of
// formats).
TEST_F(SlowClipboardOwnerUnderX, ALateAnswerIsNeverTakenForALaterPaste) {
    const Place places[] = {code(), oneLineField(), description()};
    for (const Place& place : places) {
        SCOPED_TRACE(place.what);
        holdClipboard();
        ASSERT_FALSE(HasFatalFailure());
        OtherOwner owner;
        owner.answersLate(kLate);
        ASSERT_TRUE(owner.copies("first")) << "the other program did not take the clipboard";
        prepare(place, "kept");
        ASSERT_FALSE(HasFatalFailure());
        // Its formats are known: the first paste hears nothing from it
        // before its own answer, which comes too late.
        ASSERT_TRUE(owner.answeredAll(kLate * 1000 + kWait)) << owner.toldLines();
        testsupport::runEventsFor(500);

        testsupport::FakeBeep beeps;
        paste();
        EXPECT_TRUE(runEventsUntil([&] { return beeps.count >= 1; }, kWait)) << "the first paste did not give up";
        EXPECT_EQ(place.text(), "kept");
        owner.hangs();
        owner.synced();
        {
            SCOPED_TRACE("the paste made while the first one's answer comes");
            paste();
            EXPECT_TRUE(runEventsUntil([&] { return beeps.count >= 2; }, kWait)) << "the paste did not give up";
            EXPECT_EQ(place.text(), "kept");
            EXPECT_FALSE(place.canUndo());
        }
        owner.synced();
        EXPECT_EQ(owner.count("answered UTF8_STRING"), 1u)
            << "the first paste's answer did not come during the second paste\n"
            << owner.toldLines();

        owner.setText("second");
        owner.answersAtOnce();
        owner.textRequests(); // once it has taken both commands
        paste();
        EXPECT_TRUE(runEventsUntil([&] { return place.text() != "kept"; }, kWait)) << "the last paste brought nothing";
        EXPECT_EQ(place.text(), "keptsecond");
        // Nothing else comes after it.
        testsupport::runEventsFor(500);
        EXPECT_EQ(place.text(), "keptsecond") << owner.toldLines();
        EXPECT_EQ(beeps.count, 2);
    }
}

// Owners that offer their text in one format other than UTF8_STRING: a list
// of file addresses (text/uri-list, as a file manager copies files), and
// text/plain;charset=utf-8. Paste is offered, in the Edit menu and in each
// place's own menu, and each desktop Paste key pastes in each place the
// text Qt's own reading of the clipboard gives (one address: the address
// as shown, its %20 a space, no line break after it): what offers Paste
// is what a paste takes.
TEST_F(SlowClipboardOwnerUnderX, TextOfferedInAnotherFormatIsOfferedAndPasted) {
    struct Offer {
        const char* target;
        QByteArray sent;
        QString pasted;
    };
    const Offer offers[] = {
        {"text/uri-list", "file:///tmp/a%20b.txt\r\n", QUrl(QStringLiteral("file:///tmp/a%20b.txt")).toDisplayString()},
        {"text/plain;charset=utf-8", "plain t\xc3\xa9xt", QStringLiteral(u"plain t\u00e9xt")},
    };
    struct Road {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    const Road roads[] = {{"Ctrl+V", Qt::Key_V, Qt::ControlModifier}, {"Shift+Insert", Qt::Key_Insert, Qt::ShiftModifier}};
    const Place places[] = {code(), description(), oneLineField()};
    for (const Offer& offer : offers) {
        SCOPED_TRACE(offer.target);
        holdClipboard();
        ASSERT_FALSE(HasFatalFailure());
        OtherOwner owner;
        owner.offers({QString::fromLatin1(offer.target)});
        ASSERT_TRUE(owner.copies(offer.sent)) << "the other program did not take the clipboard";
        EXPECT_TRUE(runEventsUntil([] { return clipboard().hasText() && pasteItem()->isEnabled(); }, kWait))
            << "Paste is not offered";
        const std::string expected = offer.pasted.toStdString();
        for (const Place& place : places) {
            SCOPED_TRACE(place.what);
            prepare(place, "");
            ASSERT_FALSE(HasFatalFailure());
            EXPECT_TRUE(ownMenuOffersPaste(place)) << "its own menu offers no Paste";
            for (const Road& road : roads) {
                SCOPED_TRACE(road.what);
                prepare(place, "");
                ASSERT_FALSE(HasFatalFailure());
                key(road.key, road.modifiers);
                EXPECT_TRUE(runEventsUntil([&] { return !place.text().empty(); }, kWait)) << "nothing was pasted";
                EXPECT_EQ(place.text(), expected);
            }
        }
    }
}

// The middle button's paste of the primary selection, held by another
// program, in the Description and a field. An owner that answers has its
// text put where the button went down, asked for once. One that never
// answers is waited for once, with the busy cursor, then the bell, nothing
// changed, and the Description tells why. Neither is asked for its formats
// (the toolkit's own reading asks for them first, and waits for them too).
TEST_F(SlowClipboardOwnerUnderX, AMiddleButtonPasteFromAnotherProgramIsAskedOnce) {
    const QString noAnswerFromSelection = QStringLiteral("The program holding the selection did not answer");
    const Place places[] = {description(), oneLineField()};
    for (const Place& place : places) {
        SCOPED_TRACE(place.what);
        const auto [target, at] = startOfText(place);
        const auto middleClick = [target, at] { QTest::mouseClick(target, Qt::MiddleButton, {}, at); };
        {
            OtherOwner owner(false, QClipboard::Selection);
            ASSERT_TRUE(owner.copies("theirs")) << "the other program did not take the selection";
            prepare(place, "kept");
            ASSERT_FALSE(HasFatalFailure());
            middleClick();
            EXPECT_TRUE(runEventsUntil([&] { return place.text() != "kept"; }, kWait)) << "nothing was pasted";
            EXPECT_EQ(place.text(), "theirskept");
            EXPECT_EQ(owner.textRequests().size(), 1u) << owner.toldLines();
            EXPECT_EQ(owner.count("request TARGETS"), 0u) << owner.toldLines();
        }

        OtherOwner owner(false, QClipboard::Selection);
        owner.hangs();
        ASSERT_TRUE(owner.copies("theirs")) << "the other program did not take the selection";
        prepare(place, "kept");
        ASSERT_FALSE(HasFatalFailure());
        pasteGivesUpOnce(place, middleClick, owner, noAnswerFromSelection);
        EXPECT_EQ(owner.count("request TARGETS"), 0u) << owner.toldLines();
    }
}

namespace {

// The person's side of a paste's wait for another program: owners that are
// slow but answer, that send a long text slowly, or that go away, and the
// keys pressed meanwhile. The keys during a wait are real ones, sent to the
// X server (xdotool) while the main thread waits, as a person's are.
class PasteWaitUnderX : public SlowClipboardOwnerUnderX {
public:
    // Sends `keys` (xdotool's names) to the window with the focus, from
    // another process, without waiting for it.
    static void pressLater(const QString& keys) {
        ASSERT_TRUE(QProcess::startDetached(QStringLiteral("xdotool"), {QStringLiteral("key"), keys}))
            << "xdotool did not start (scripts/deps installs it)";
    }

    // Ctrl+V in `place`, with `duringWait` called about every 50 ms while
    // the paste waits; the time it took.
    qint64 pasteWatched(const std::function<void()>& duringWait) {
        setPasteWaitWatcher(duringWait);
        QElapsedTimer took;
        took.start();
        paste();
        const qint64 waited = took.elapsed();
        setPasteWaitWatcher({});
        return waited;
    }

    // `owner` takes the clipboard with 1 MB that it sends slowly, in pieces,
    // and `place` holds "kept"; then Ctrl+V there, with `onFirstPiece`
    // called once while the paste waits, as soon as the first piece has
    // been sent.
    void pasteWhileTextComes(const Place& place, OtherOwner& owner, const std::function<void()>& onFirstPiece) {
        holdClipboard();
        ASSERT_FALSE(HasFatalFailure());
        owner.drips(64 * 1024, 0.5);
        ASSERT_TRUE(owner.copies(QByteArray(1024 * 1024, 'x'))) << "the other program did not take the clipboard";
        prepare(place, "kept");
        ASSERT_FALSE(HasFatalFailure());
        bool called = false;
        pasteWatched([&] {
            owner.poll();
            if (called || owner.count("piece 1") == 0) return;
            called = true;
            onFirstPiece();
        });
        ASSERT_TRUE(called) << "the text did not start coming\n" << owner.toldLines();
    }
};

// Counts the Escape keys `widget` gets, while it lives.
class EscapeCount : public QObject {
public:
    explicit EscapeCount(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) ++count;
        return false;
    }
};

} // namespace

// A program that answers one request at a time, 3 s each, as a busy program
// does, pasted from as soon as it has taken the clipboard, while the
// program still waits for its list of formats: the paste waits behind that
// answer and brings the text, in each place.
TEST_F(PasteWaitUnderX, AnOwnerThatAnswersInTurnIsPasted) {
    const Place places[] = {code(), description(), oneLineField()};
    for (const Place& place : places) {
        SCOPED_TRACE(place.what);
        prepare(place, "kept");
        ASSERT_FALSE(HasFatalFailure());
        holdClipboard();
        ASSERT_FALSE(HasFatalFailure());
        OtherOwner owner;
        owner.answersInTurn(3);
        ASSERT_TRUE(owner.copies("theirs")) << "the other program did not take the clipboard";
        testsupport::FakeBeep beeps;
        paste();
        EXPECT_TRUE(runEventsUntil([&] { return place.text() != "kept" || beeps.count > 0; }, kWait));
        EXPECT_EQ(place.text(), "kepttheirs") << owner.toldLines();
        EXPECT_EQ(beeps.count, 0);
        if (place.widget == window->taPluginDescription()) {
            EXPECT_EQ(descriptionNote().toStdString(), "");
        }
    }
}

// Escape pressed while a long text comes slowly, in pieces: the paste stops
// at once, with no bell and no note, the text and its history as they were;
// the Escape does nothing else. The rest of the transfer is let go, so the
// program finishes it, and a paste from another program then brings its
// text.
TEST_F(PasteWaitUnderX, EscapeStopsAPasteAndTheTransferIsLetGo) {
    const Place places[] = {code(), description(), oneLineField()};
    for (const Place& place : places) {
        SCOPED_TRACE(place.what);
        OtherOwner slow;
        testsupport::FakeBeep beeps;
        EscapeCount escapes(place.widget);
        pasteWhileTextComes(place, slow, [] { pressLater(QStringLiteral("Escape")); });
        ASSERT_FALSE(HasFatalFailure());
        slow.poll();
        EXPECT_EQ(slow.count("transfer done"), 0u) << "the paste was not stopped while the text came";
        testsupport::runEventsFor(500);
        EXPECT_EQ(beeps.count, 0);
        EXPECT_EQ(escapes.count, 0) << "the Escape that stopped the paste went on";
        EXPECT_EQ(place.text(), "kept");
        EXPECT_FALSE(place.canUndo());
        if (place.widget == window->taPluginDescription()) {
            EXPECT_EQ(descriptionNote().toStdString(), "");
        }
        EXPECT_TRUE(slow.told("transfer done")) << "the other program was left with its transfer\n" << slow.toldLines();

        OtherOwner other;
        ASSERT_TRUE(other.copies("next")) << "the other program did not take the clipboard";
        paste();
        EXPECT_TRUE(runEventsUntil([&] { return place.text() != "kept"; }, kWait)) << "nothing was pasted";
        EXPECT_EQ(place.text(), "keptnext");
    }
}

// Ctrl+V pressed again while a paste waits for a program that does not
// answer: it asks for the paste under way and starts no second wait.
TEST_F(PasteWaitUnderX, APasteKeyPressedWhileAPasteWaitsStartsNoOther) {
    const Place places[] = {code(), oneLineField()};
    for (const Place& place : places) {
        SCOPED_TRACE(place.what);
        holdClipboard();
        ASSERT_FALSE(HasFatalFailure());
        OtherOwner owner;
        owner.hangs();
        ASSERT_TRUE(owner.copies("theirs")) << "the other program did not take the clipboard";
        prepare(place, "kept");
        ASSERT_FALSE(HasFatalFailure());
        testsupport::FakeBeep beeps;
        bool pressed = false;
        const qint64 waited = pasteWatched([&] {
            if (pressed) return;
            pressed = true;
            pressLater(QStringLiteral("ctrl+v"));
        });
        EXPECT_LE(waited, kOneWait);
        // Whatever the keys brought has come by now.
        testsupport::runEventsFor(1500);
        EXPECT_EQ(beeps.count, 1);
        EXPECT_EQ(place.text(), "kept");
        EXPECT_EQ(owner.textRequests().size(), 1u) << owner.toldLines();
    }
}

// The program holding the clipboard ends while its text comes: the paste
// ends at once, with the bell, nothing changed, and the Description says
// the program went away.
TEST_F(PasteWaitUnderX, AnOwnerThatGoesAwayEndsThePaste) {
    const Place places[] = {code(), description(), oneLineField()};
    for (const Place& place : places) {
        SCOPED_TRACE(place.what);
        OtherOwner owner;
        testsupport::FakeBeep beeps;
        QElapsedTimer sinceDeath;
        pasteWhileTextComes(place, owner, [&] {
            owner.dies();
            sinceDeath.start();
        });
        ASSERT_FALSE(HasFatalFailure());
        // At once: well within the half second a person may wait for it,
        // with room for a loaded machine.
        EXPECT_LT(sinceDeath.elapsed(), 1500);
        EXPECT_TRUE(runEventsUntil([&] { return beeps.count > 0; }, kWait)) << "no bell";
        EXPECT_EQ(place.text(), "kept");
        EXPECT_FALSE(place.canUndo());
        if (place.widget == window->taPluginDescription()) {
            EXPECT_EQ(descriptionNote().toStdString(), "The program holding the clipboard went away");
        }
    }
}

namespace {

// Runs xdotool with `arguments` to its end; true when it did its work.
bool xdotool(const QStringList& arguments) {
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    return tool.waitForFinished(kWait) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

// Sends `keys` (xdotool's names, a space between two) to the window with the
// focus, from another process, without waiting for it. xdotool waits half
// of `delay` ms after each press and each release it sends (a chord's
// Ctrl among them).
void typeLater(const QString& keys, int delay = 12) {
    QStringList arguments{QStringLiteral("key"), QStringLiteral("--delay"), QString::number(delay)};
    arguments += keys.split(u' ');
    ASSERT_TRUE(QProcess::startDetached(QStringLiteral("xdotool"), arguments))
        << "xdotool did not start (scripts/deps installs it)";
}

// The pointer goes to `at`, a point of the screen, and `button` (1 the left
// one, 2 the middle one, 3 the right one) goes down and up there, as a
// person clicks. (The server moves the pointer before it takes the button;
// xdotool's --sync would wait for ever for a move to where the pointer is.)
QStringList clickArguments(QPoint at, int button) {
    return {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
            QString::number(button)};
}
bool clickAt(QPoint at, int button) { return xdotool(clickArguments(at, button)); }
// Presses and lets go of `keys` (xdotool's name), to its end.
bool press(const char* keys) { return xdotool({QStringLiteral("key"), QString::fromLatin1(keys)}); }

// `text` as a failure's message shows it: a long one by its start and its
// length.
std::string shortened(const std::string& text) {
    if (text.size() <= 80) return text;
    return text.substr(0, 40) + "... (" + std::to_string(text.size()) + " bytes)";
}

// A menu shown on the screen, its window there to take the pointer.
bool shown(const QMenu* menu) {
    return menu && menu->isVisible() && menu->windowHandle() && menu->windowHandle()->isExposed();
}
QPoint centreOf(QMenu* menu, QAction* item) { return menu->mapToGlobal(menu->actionGeometry(item).center()); }

// How a person pastes.
enum class Road {
    EditMenuByMouse, // the menu bar's Edit menu, opened and chosen from by clicks
    EditMenuByKeys,  // Alt+E, then P
    OwnMenu,         // the place's own menu, opened by the right button, Paste clicked
    ShiftInsert,     // the desktop's other Paste key
    MiddleButton,    // a middle click at the end of the text: the primary selection
};

// Pastes made by each road a person takes, real clicks and keys sent
// through the X server: from the menus (after which the toolkit names no
// window with the focus for a while), the keys and the middle button.
class PasteRoadsUnderX : public PasteWaitUnderX {
public:
    void TearDown() override {
        helperController::instance().hideWindow();
        PasteWaitUnderX::TearDown();
    }

    Place findField() { return field("the find window's field", wSearch::showForFind()); }
    Place catalogueField() {
        helperController::instance().showWindow();
        return field("the catalogue's search field", helperController::instance().win->tfSearch());
    }

    // The steps that paste by `road` in `place`, which has the focus.
    std::vector<underx::Steps::Step> pasting(Road road, const Place& place) const {
        QMenuBar* bar = window->menuBar();
        QMenu* edit = bar->findChild<QMenu*>(QStringLiteral("EditMenu"));
        EXPECT_NE(edit, nullptr);
        if (!edit) return {};
        const auto offered = [] { return pasteItem()->isEnabled(); };
        switch (road) {
        case Road::EditMenuByMouse:
            return {{"a click on the Edit menu's title", offered,
                     [bar, edit] {
                         return clickAt(bar->mapToGlobal(bar->actionGeometry(edit->menuAction()).center()), 1);
                     }},
                    {"a click on Paste", [edit] { return shown(edit); },
                     [edit] { return clickAt(centreOf(edit, pasteItem()), 1); }}};
        case Road::EditMenuByKeys:
            return {{"Alt+E", offered, [] { return press("alt+e"); }},
                    {"P", [edit] { return shown(edit); }, [] { return press("p"); }}};
        case Road::OwnMenu: {
            QWidget* target = place.widget;
            if (auto* box = qobject_cast<QPlainTextEdit*>(target)) target = box->viewport();
            const QPoint inside = target->mapToGlobal(QPoint(target->width() / 2, target->height() / 2));
            const QString itemName = QLatin1String(place.pasteItemName);
            const auto ownPaste = [itemName]() -> std::pair<QMenu*, QAction*> {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                QAction* item = shown(menu) ? menu->findChild<QAction*>(itemName) : nullptr;
                return {menu, item && item->isEnabled() ? item : nullptr};
            };
            return {{"a right click in the place", [] { return clipboard().hasText(); },
                     [inside] { return clickAt(inside, 3); }},
                    {"a click on its menu's Paste", [ownPaste] { return ownPaste().second != nullptr; },
                     [ownPaste] {
                         const auto [menu, item] = ownPaste();
                         return clickAt(centreOf(menu, item), 1);
                     }}};
        }
        case Road::ShiftInsert:
            return {{"Shift+Insert", {}, [] { return press("shift+Insert"); }}};
        case Road::MiddleButton: {
            // Past the end of the text's last line: the caret goes to its end.
            QWidget* target = place.widget;
            int y = target->height() / 2;
            if (auto* box = qobject_cast<QPlainTextEdit*>(target)) {
                target = box->viewport();
                QTextCursor end(box->document());
                end.movePosition(QTextCursor::End);
                y = box->cursorRect(end).center().y();
            }
            const QPoint end = target->mapToGlobal(QPoint(target->width() - 8, y));
            return {{"a middle click at the end of the text", {}, [end] { return clickAt(end, 2); }}};
        }
        }
        return {};
    }
};

} // namespace

// Escape pressed while a paste waits for a long text that comes slowly, in
// pieces, whatever started the paste, in each place a person pastes in:
// Edit > Paste from the menu bar, by clicks and by keys, the place's own
// menu's Paste (in the find window and the catalogue's window as well),
// Shift+Insert, and the middle button. The paste stops at once, with no
// bell and no note, and changes nothing. The keys typed around the Escape
// arrive in order; the Escape itself reaches no control (the find window
// stays open). A Paste key pressed before it asked for the clipboard's paste
// it stopped, and goes; during the middle button's paste it asks for the
// clipboard, this program's own here, and pastes that after it. The rest of
// the transfer is let go, so the program finishes it.
TEST_F(PasteRoadsUnderX, EscapeStopsAPasteWhateverStartedIt) {
    struct Case {
        Road road;
        const char* what;
        Place place;
    };
    std::vector<Case> cases;
    const Place pluginName = field("the Plugin Name field", window->tfPluginName());
    for (const Place& place : {code(), description(), pluginName}) {
        cases.push_back({Road::EditMenuByMouse, "Edit > Paste by clicks", place});
        cases.push_back({Road::EditMenuByKeys, "Edit > Paste by Alt+E, P", place});
        cases.push_back({Road::OwnMenu, "its own menu's Paste", place});
    }
    cases.push_back({Road::ShiftInsert, "Shift+Insert", code()});
    cases.push_back({Road::MiddleButton, "the middle button", description()});
    cases.push_back({Road::MiddleButton, "the middle button", pluginName});
    cases.push_back({Road::OwnMenu, "its own menu's Paste", catalogueField()});
    cases.push_back({Road::OwnMenu, "its own menu's Paste", findField()});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " in " + c.place.what);
        // The middle button pastes the primary selection: the clipboard
        // stays this program's, so that a Paste key that went on would
        // show.
        const bool selection = c.road == Road::MiddleButton;
        holdClipboard();
        ASSERT_FALSE(HasFatalFailure());
        OtherOwner slow(false, selection ? QClipboard::Selection : QClipboard::Clipboard);
        // 1 MB in 16 pieces, over more than 6 s: time enough for the Escape
        // to come on a loaded machine.
        slow.drips(64 * 1024, 0.4);
        ASSERT_TRUE(slow.copies(QByteArray(1024 * 1024, 'x'))) << "the other program did not take the clipboard";
        prepare(c.place, "kept");
        ASSERT_FALSE(HasFatalFailure());
        const QPointer<QWidget> placeWindow = c.place.widget->window();
        testsupport::FakeBeep beeps;
        EscapeCount escapes(c.place.widget), escapesInWindow(placeWindow);
        bool waited = false, pressed = false;
        setPasteWaitWatcher([&] {
            waited = true;
            slow.poll();
            if (pressed || slow.count("piece 1") == 0) return;
            pressed = true;
            typeLater(QStringLiteral("x ctrl+v Escape y"));
        });
        underx::Steps steps(pasting(c.road, c.place));
        const bool ended =
            runEventsUntil([&] { return steps.done() && waited && !QGuiApplication::overrideCursor(); }, kWait);
        slow.poll();
        setPasteWaitWatcher({});
        ASSERT_TRUE(ended) << "the paste did not end; " << steps.state() << "\n" << slow.toldLines();
        ASSERT_TRUE(pressed) << "the text did not start coming\n" << slow.toldLines();
        EXPECT_EQ(slow.count("transfer done"), 0u) << "the paste was not stopped while the text came";
        const std::string expected = selection ? "keptxoursy" : "keptxy";
        runEventsUntil([&] { return !placeWindow || c.place.text() == expected; }, kWait);
        testsupport::runEventsFor(300);
        ASSERT_TRUE(placeWindow && placeWindow->isVisible()) << "the Escape closed the window";
        EXPECT_EQ(shortened(c.place.text()), expected) << "the keys typed meanwhile did not arrive, or not in order";
        EXPECT_EQ(beeps.count, 0);
        EXPECT_EQ(escapes.count + escapesInWindow.count, 0) << "the Escape that stopped the paste went on";
        if (c.place.widget == window->taPluginDescription()) {
            EXPECT_EQ(descriptionNote().toStdString(), "");
        }
        EXPECT_TRUE(slow.told("transfer done")) << "the other program was left with its transfer\n" << slow.toldLines();
        EXPECT_EQ(slow.textRequests().size(), 1u) << slow.toldLines();
    }
}

// Paste keys pressed quickly, one after the other, from a program that
// answers each request in 0.3 s: the first paste waits for its text, and a
// Paste key pressed meanwhile pastes again after it, in order with the keys
// typed between them. Ctrl+V twice, 150 ms apart, pastes twice in each
// place; Ctrl+V, Tab, Ctrl+V, 60 ms apart, from the Menu Name field fills
// it and the field after it.
TEST_F(PasteWaitUnderX, APasteKeyPressedWhileAPasteBringsItsTextPastesAgain) {
    QLineEdit* next = window->tfPluginName();
    struct Case {
        Place place;
        const char* keys; // xdotool's names
        int delay;        // xdotool's: it waits half of it after each press and release
        std::string expected;
        std::string expectedNext; // in the field after Menu Name, empty before
    };
    const Case cases[] = {
        {code(), "ctrl+v ctrl+v", 75, "kepttheirstheirs", ""},
        {description(), "ctrl+v ctrl+v", 75, "kepttheirstheirs", ""},
        {oneLineField(), "ctrl+v ctrl+v", 75, "kepttheirstheirs", ""},
        {oneLineField(), "ctrl+v Tab ctrl+v", 40, "kepttheirs", "theirs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.place.what + ", " + c.keys);
        holdClipboard();
        ASSERT_FALSE(HasFatalFailure());
        OtherOwner owner;
        owner.answersLate(0.3);
        ASSERT_TRUE(owner.copies("theirs")) << "the other program did not take the clipboard";
        // Its formats are known: each paste asks for the text alone.
        ASSERT_TRUE(owner.answeredAll(kWait)) << owner.toldLines();
        owner.textRequests();
        next->clear();
        prepare(c.place, "kept");
        ASSERT_FALSE(HasFatalFailure());
        testsupport::FakeBeep beeps;
        typeLater(QString::fromLatin1(c.keys), c.delay);
        EXPECT_TRUE(runEventsUntil(
            [&] { return c.place.text() == c.expected && next->text().toStdString() == c.expectedNext; }, kWait))
            << owner.toldLines();
        // Nothing else comes after them.
        testsupport::runEventsFor(500);
        EXPECT_EQ(c.place.text(), c.expected);
        EXPECT_EQ(next->text().toStdString(), c.expectedNext);
        EXPECT_EQ(owner.textRequests().size(), 2u) << owner.toldLines();
        EXPECT_EQ(beeps.count, 0);
    }
}

// A middle click made while the middle button's paste waits for the
// program holding the selection, in the Description and a field. When the
// wait ends without the text (the program never answers), the click asked
// for the paste under way, and starts no other: one request, one bell, the
// text as it was. When the wait brings the text, the click pastes it again,
// where it was made.
TEST_F(PasteWaitUnderX, AMiddleClickWhileAPasteWaitsPastesAgainOnlyAfterTheText) {
    const Place places[] = {description(), oneLineField()};
    for (const Place& place : places) {
        for (const bool answers : {false, true}) {
            SCOPED_TRACE(place.what + (answers ? ", the program answers in 1 s" : ", the program never answers"));
            OtherOwner owner(false, QClipboard::Selection);
            if (answers)
                owner.answersLate(1);
            else
                owner.hangs();
            ASSERT_TRUE(owner.copies("theirs")) << "the other program did not take the selection";
            prepare(place, "kept");
            ASSERT_FALSE(HasFatalFailure());
            const auto [target, at] = startOfText(place);
            const QPoint onScreen = target->mapToGlobal(at);
            testsupport::FakeBeep beeps;
            bool clicked = false;
            setPasteWaitWatcher([&] {
                if (clicked) return;
                clicked = true;
                ASSERT_TRUE(QProcess::startDetached(QStringLiteral("xdotool"), clickArguments(onScreen, 2)));
            });
            ASSERT_TRUE(clickAt(onScreen, 2));
            const std::string expected = answers ? "theirstheirskept" : "kept";
            EXPECT_TRUE(runEventsUntil([&] { return answers ? place.text() == expected : beeps.count > 0; }, kWait));
            // Whatever the clicks brought has come by now.
            testsupport::runEventsFor(1500);
            setPasteWaitWatcher({});
            EXPECT_TRUE(clicked) << "the paste did not wait";
            EXPECT_EQ(place.text(), expected);
            EXPECT_EQ(beeps.count, answers ? 0 : 1);
            EXPECT_EQ(owner.textRequests().size(), answers ? 2u : 1u) << owner.toldLines();
        }
    }
}

namespace {

// What follows a paste's wait for another program: the next paste from the
// same owner, once a transfer of its own was stopped or stalled, and the
// pastes and keys made while a paste waited. (A fixture of its own, so that
// its tests run beside the other waits'.)
class PasteAfterAWaitUnderX : public PasteWaitUnderX {};

} // namespace

// The person's keys sent as the X server carries them: a paste made after
// an owner's transfer in pieces stalled (the owner lives on, and answers a
// later request at once) is asked of it and pasted at once, in each place.
TEST_F(PasteAfterAWaitUnderX, APasteAfterATransferThatStalledIsAskedAndPasted) {
    const Place places[] = {code(), description(), oneLineField()};
    for (const Place& place : places) {
        SCOPED_TRACE(place.what);
        holdClipboard();
        ASSERT_FALSE(HasFatalFailure());
        OtherOwner owner;
        owner.drips(64 * 1024, 0);
        owner.pausesAfter(2);
        ASSERT_TRUE(owner.copies(QByteArray(1024 * 1024, 'x'))) << "the other program did not take the clipboard";
        prepare(place, "kept");
        ASSERT_FALSE(HasFatalFailure());
        testsupport::FakeBeep beeps;
        typeLater(QStringLiteral("ctrl+v"));
        EXPECT_TRUE(runEventsUntil([&] { return beeps.count > 0; }, kWait)) << "the first paste did not give up";
        EXPECT_EQ(place.text(), "kept");
        owner.sendsWhole();
        owner.setText("next");
        owner.textRequests(); // once it has taken the commands
        QElapsedTimer took;
        took.start();
        typeLater(QStringLiteral("ctrl+v"));
        EXPECT_TRUE(runEventsUntil([&] { return place.text() != "kept" || beeps.count > 1; }, kWait));
        EXPECT_EQ(place.text(), "keptnext") << owner.toldLines();
        EXPECT_LT(took.elapsed(), 3000) << "the paste waited";
        EXPECT_EQ(beeps.count, 1);
        EXPECT_EQ(owner.textRequests(), std::vector<std::string>{"UTF8_STRING"}) << owner.toldLines();
    }
}

// Ctrl+V, Escape while the text comes slowly in pieces, then Ctrl+V again
// for a short text: an owner that serves a later request at once has it
// pasted at once, while the rest of the first text, let go, has not come
// (it waits here until told to go on); an owner that serves one request at
// a time, as xclip does, leaves the request made during its transfer
// unanswered, and is asked again once that transfer has ended, then
// pasted. No bell, no note.
TEST_F(PasteAfterAWaitUnderX, APasteAfterEscapeIsPastedAsSoonAsItsOwnerAnswers) {
    for (const bool oneAtATime : {false, true}) {
        const Place places[] = {code(), description()};
        for (const Place& place : places) {
            SCOPED_TRACE(place.what + (oneAtATime ? ", an owner that serves one request at a time"
                                                  : ", an owner that serves several at once"));
            holdClipboard();
            ASSERT_FALSE(HasFatalFailure());
            OtherOwner owner;
            if (oneAtATime) owner.servesOneAtATime();
            owner.drips(64 * 1024, oneAtATime ? 0.15 : 0.3);
            if (!oneAtATime) owner.pausesAfter(3);
            ASSERT_TRUE(owner.copies(QByteArray(1024 * 1024, 'x'))) << "the other program did not take the clipboard";
            prepare(place, "kept");
            ASSERT_FALSE(HasFatalFailure());
            testsupport::FakeBeep beeps;
            bool pressed = false;
            setPasteWaitWatcher([&] {
                owner.poll();
                if (pressed || owner.count("piece 1") == 0) return;
                pressed = true;
                typeLater(QStringLiteral("Escape"));
            });
            typeLater(QStringLiteral("ctrl+v"));
            const bool stopped = runEventsUntil([&] { return pressed && !QGuiApplication::overrideCursor(); }, kWait);
            setPasteWaitWatcher({});
            ASSERT_TRUE(stopped) << "the first paste did not wait, or did not end\n" << owner.toldLines();
            EXPECT_EQ(place.text(), "kept");
            owner.sendsWhole();
            owner.setText("next");
            owner.textRequests(); // once it has taken the commands
            typeLater(QStringLiteral("ctrl+v"));
            EXPECT_TRUE(runEventsUntil([&] { return place.text() != "kept" || beeps.count > 0; }, kWait));
            owner.synced();
            EXPECT_EQ(place.text(), "keptnext") << owner.toldLines();
            EXPECT_EQ(beeps.count, 0);
            if (place.widget == window->taPluginDescription()) {
                EXPECT_EQ(descriptionNote().toStdString(), "");
            }
            const std::string told = owner.toldLines();
            if (oneAtATime) {
                EXPECT_EQ(owner.count("dropped UTF8_STRING"), 1u) << told;
                EXPECT_LT(told.find("transfer done"), told.rfind("answered UTF8_STRING")) << told;
            } else {
                EXPECT_EQ(owner.count("transfer done"), 0u) << "the paste waited for the rest of the first text\n"
                                                           << told;
                EXPECT_EQ(owner.textRequests(), std::vector<std::string>{"UTF8_STRING"}) << told;
                owner.resumes();
            }
            EXPECT_TRUE(owner.told("transfer done")) << "the first text was not let go\n" << owner.toldLines();
        }
    }
}

// A paste of the other selection made while a paste waits in vain goes on
// after the wait, where it was made: a middle click during a Ctrl+V from a
// program that never answers pastes the primary selection (held by another
// program); Ctrl+V during a middle button's paste from a program that never
// answers pastes the clipboard, where the click put the caret. One wait,
// one bell, and each program asked once.
TEST_F(PasteAfterAWaitUnderX, APasteOfTheOtherSelectionMadeWhileAPasteWaitsInVainGoesOn) {
    const Place places[] = {field("the Plugin Name field", window->tfPluginName()), description()};
    for (const Place& place : places) {
        for (const bool middleWaits : {false, true}) {
            SCOPED_TRACE(place.what + (middleWaits ? ", Ctrl+V while the middle button's paste waits"
                                                   : ", a middle click while Ctrl+V waits"));
            OtherOwner clip, selection(false, QClipboard::Selection);
            (middleWaits ? selection : clip).hangs();
            ASSERT_TRUE(clip.copies("clip")) << "the other program did not take the clipboard";
            ASSERT_TRUE(selection.copies("sel")) << "the other program did not take the selection";
            prepare(place, "kept");
            ASSERT_FALSE(HasFatalFailure());
            const auto [target, at] = startOfText(place);
            const QPoint start = target->mapToGlobal(at);
            testsupport::FakeBeep beeps;
            bool madeTheOther = false;
            setPasteWaitWatcher([&] {
                if (madeTheOther) return;
                madeTheOther = true;
                if (middleWaits)
                    typeLater(QStringLiteral("ctrl+v"));
                else
                    ASSERT_TRUE(QProcess::startDetached(QStringLiteral("xdotool"), clickArguments(start, 2)));
            });
            if (middleWaits)
                ASSERT_TRUE(clickAt(start, 2));
            else
                typeLater(QStringLiteral("ctrl+v"));
            const std::string expected = middleWaits ? "clipkept" : "selkept";
            EXPECT_TRUE(runEventsUntil([&] { return place.text() == expected; }, kWait)) << place.text();
            // Whatever else the keys and clicks brought has come by now.
            testsupport::runEventsFor(1500);
            setPasteWaitWatcher({});
            EXPECT_TRUE(madeTheOther) << "the paste did not wait";
            EXPECT_EQ(place.text(), expected);
            EXPECT_EQ(beeps.count, 1);
            EXPECT_EQ(clip.textRequests().size(), 1u) << clip.toldLines();
            EXPECT_EQ(selection.textRequests().size(), 1u) << selection.toldLines();
        }
    }
}

// Paste keys pressed quickly while a paste waits for an owner that answers
// it and stops answering then: the first pastes its text, the second waits
// in vain, and the third asks nothing (one wait, one bell). And paste keys
// pressed while the owner refuses the text it was asked for: nothing more
// is asked.
TEST_F(PasteAfterAWaitUnderX, PasteKeysMadeDuringAWaitAskNoMoreOfAnOwnerThatStopped) {
    const Place places[] = {code(), oneLineField()};
    for (const Place& place : places) {
        for (const bool refuses : {false, true}) {
            SCOPED_TRACE(place.what + (refuses ? ", an owner that refuses its text" : ", an owner that answers once"));
            holdClipboard();
            ASSERT_FALSE(HasFatalFailure());
            OtherOwner owner;
            ASSERT_TRUE(owner.copies("theirs")) << "the other program did not take the clipboard";
            // Its formats are known: each paste asks for the text alone.
            ASSERT_TRUE(owner.answeredAll(kWait)) << owner.toldLines();
            owner.answersLate(0.5);
            if (refuses)
                owner.offers({}); // without taking the clipboard again: the text is refused
            else
                owner.hangsAfter(1);
            owner.textRequests();
            prepare(place, "kept");
            ASSERT_FALSE(HasFatalFailure());
            testsupport::FakeBeep beeps;
            QElapsedTimer took;
            took.start();
            typeLater(QStringLiteral("ctrl+v ctrl+v ctrl+v"), 40);
            if (refuses) {
                EXPECT_TRUE(owner.told("answered UTF8_STRING")) << owner.toldLines();
            } else {
                EXPECT_TRUE(runEventsUntil([&] { return beeps.count > 0; }, kWait)) << "no bell";
                EXPECT_LT(took.elapsed(), 0.5 * 1000 + kOneWait) << "more than one wait";
            }
            // Whatever the keys brought has come by now.
            testsupport::runEventsFor(1500);
            EXPECT_EQ(place.text(), refuses ? "kept" : "kepttheirs");
            EXPECT_EQ(beeps.count, refuses ? 0 : 1);
            EXPECT_EQ(owner.textRequests().size(), refuses ? 1u : 2u) << owner.toldLines();
        }
    }
}

// Escape pressed in another window of the program, brought to the front
// while a paste into the main window waits for a program that never
// answers: the paste stops at once, with no bell, nothing changed, and the
// Escape does nothing else (the find window stays open).
TEST_F(PasteAfterAWaitUnderX, EscapeInAnotherWindowOfTheProgramStopsThePaste) {
    QLineEdit* findField = wSearch::showForFind();
    ASSERT_NE(findField, nullptr);
    underx::makeActive(findField->window(), kWait);
    ASSERT_FALSE(HasFatalFailure());
    const QPointer<QWidget> findWindow = findField->window();
    const QString findId = QString::number(findWindow->winId());
    const Place place = code();
    holdClipboard();
    ASSERT_FALSE(HasFatalFailure());
    OtherOwner owner;
    owner.hangs();
    ASSERT_TRUE(owner.copies("theirs")) << "the other program did not take the clipboard";
    prepare(place, "kept");
    ASSERT_FALSE(HasFatalFailure());
    testsupport::FakeBeep beeps;
    EscapeCount escapes(findWindow);
    bool pressed = false;
    QElapsedTimer took;
    took.start();
    const qint64 waited = pasteWatched([&] {
        if (pressed) return;
        pressed = true;
        ASSERT_TRUE(QProcess::startDetached(
            QStringLiteral("xdotool"),
            {QStringLiteral("windowactivate"), QStringLiteral("--sync"), findId, QStringLiteral("key"), QStringLiteral("Escape")}))
            << "xdotool did not start (scripts/deps installs it)";
    });
    ASSERT_TRUE(pressed) << "the paste did not wait";
    EXPECT_LT(waited, 3000) << "the paste was not stopped";
    testsupport::runEventsFor(500);
    EXPECT_EQ(beeps.count, 0);
    EXPECT_EQ(place.text(), "kept");
    EXPECT_FALSE(place.canUndo());
    ASSERT_TRUE(findWindow && findWindow->isVisible()) << "the Escape closed the find window";
    EXPECT_EQ(escapes.count, 0) << "the Escape that stopped the paste went on";
    EXPECT_EQ(owner.textRequests().size(), 1u) << owner.toldLines();
}
