// What the program asks of another program that owns the clipboard, as the
// X server carries it. The other program (clipboard-owner) tells of every
// request it gets. The program asks for the clipboard's text only when a
// person pastes, and then once: typing, moving, selecting and opening menus
// ask at most which formats the owner offers. An owner's text can be large,
// the owner slow, or willing to hand its text out once. This program runs
// on an X server with a window manager and Qt's xcb platform (run-under-x
// starts them).

#include "app/AppFixture.h"
#include "support/FakePlatform.h"
#include "support/TestSupport.h"
#include "underx/ClipboardOwner.h"
#include "underx/UnderX.h"

#include "app/DescriptionBox.h"
#include "app/plugInMenuBar.h"
#include "app/wVovivoZeveviz.h"
#include "editor/CodeEditField.h"
#include "editor/EditHelpers.h"
#include "platform/Clipboard.h"
#include "platform/XClipboard.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Every wait for the window system or the other program: long enough for a
// loaded machine, ended as soon as the awaited state comes.
constexpr int kWait = 20000;

using testsupport::runEventsUntil;

using underx::OtherOwner;

class ClipboardRequestsUnderX : public underx::AppTestOnX {
public:
    void SetUp() override {
        AppTestOnX::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        underx::makeActive(window, kWait);
    }
    void TearDown() override {
        QGuiApplication::clipboard()->clear();
        AppTestOnX::TearDown();
    }

    QWindow* mainWindow() const { return window->windowHandle(); }
    QAction* pasteItem() const { return plugInMenuBar::instance().item("EditPaste"); }

    // The places a person types and pastes in: what each holds, and how it
    // is emptied and focused.
    struct Place {
        std::string what;
        QWidget* widget;
        std::function<std::string()> text;
    };
    std::vector<Place> places() const {
        CodeEditField* code = window->taCode();
        DescriptionBox* box = window->taPluginDescription();
        QLineEdit* field = window->tfMenuName();
        return {
            {"the code editor", code, [code] { return code->Text(); }},
            {"the Description", box, [box] { return box->toPlainText().toStdString(); }},
            {"a one-line field", field, [field] { return field->text().toStdString(); }},
        };
    }
    void focusEmpty(const Place& place) {
        if (auto* code = qobject_cast<CodeEditField*>(place.widget))
            code->setText("");
        else if (auto* box = qobject_cast<DescriptionBox*>(place.widget))
            box->setDescription("");
        else if (auto* field = qobject_cast<QLineEdit*>(place.widget))
            field->setText(QString());
        place.widget->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(runEventsUntil(
            [&] { return window->isActiveWindow() && QApplication::focusWidget() == place.widget; }, kWait))
            << place.what << " did not take the focus";
    }

    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(mainWindow(), k, modifiers);
    }
    void type(const char* text) {
        for (const char* c = text; *c; ++c) QTest::keyClick(mainWindow(), *c);
    }

    // Opens the menu bar's Edit menu and closes it again.
    void openEditMenu() {
        QMenu* edit = nullptr;
        for (QAction* a : window->menuBar()->actions())
            if (a->menu() && a->menu()->title().remove(u'&') == QStringLiteral("Edit")) edit = a->menu();
        ASSERT_NE(edit, nullptr);
        edit->popup(window->mapToGlobal(QPoint(20, 20)));
        EXPECT_TRUE(runEventsUntil([&] { return edit->isVisible(); }, kWait)) << "the Edit menu did not show";
        edit->close();
        runEventsUntil([&] { return !edit->isVisible(); }, kWait);
    }

    // Opens the control's own menu; `read` gets it while it shows, then it
    // is closed. Menus that run a loop of their own are read from inside it.
    void openOwnMenu(QWidget* control, const std::function<void(QMenu&)>& read = {}) {
        bool shown = false;
        QTimer reader;
        reader.setInterval(10);
        QObject::connect(&reader, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu || !menu->isVisible()) return;
            reader.stop();
            shown = true;
            if (read) read(*menu);
            menu->close();
        });
        reader.start();
        QWidget* target = control;
        if (auto* box = qobject_cast<QPlainTextEdit*>(control)) target = box->viewport();
        const QPoint at(10, 10);
        QContextMenuEvent e(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
        QCoreApplication::sendEvent(target, &e);
        EXPECT_TRUE(runEventsUntil([&] { return shown; }, kWait)) << "no menu";
        runEventsUntil([] { return QApplication::activePopupWidget() == nullptr; }, kWait);
    }
};

} // namespace

// With another program's text on the clipboard, typing, moving, selecting,
// opening the Edit menu and the controls' own menus ask it for no text, in
// each place; a Ctrl+V then brings the text in each, with one request.
TEST_F(ClipboardRequestsUnderX, TheTextIsAskedForOnlyByAPasteAndOnce) {
    OtherOwner owner;
    ASSERT_TRUE(owner.copies("theirs")) << "the other program did not take the clipboard";
    EXPECT_TRUE(runEventsUntil([&] { return pasteItem()->isEnabled(); }, kWait)) << "no Paste for its text";
    owner.textRequests();
    for (const Place& place : places()) {
        SCOPED_TRACE(place.what);
        focusEmpty(place);
        ASSERT_FALSE(HasFatalFailure());
        type("ab cd");
        key(Qt::Key_Return);
        type("ef");
        key(Qt::Key_Left);
        key(Qt::Key_Home);
        key(Qt::Key_End, Qt::ShiftModifier);
        key(Qt::Key_Right);
        openEditMenu();
        openOwnMenu(place.widget);
        type("g");
        EXPECT_TRUE(pasteItem()->isEnabled()) << "Paste is not offered";
        EXPECT_EQ(owner.textRequests(), std::vector<std::string>{}) << "asked for the text with no paste";

        focusEmpty(place);
        key(Qt::Key_V, Qt::ControlModifier);
        EXPECT_TRUE(runEventsUntil([&] { return place.text() == "theirs"; }, kWait)) << place.text();
        EXPECT_EQ(owner.textRequests(), std::vector<std::string>{"UTF8_STRING"});
    }
}

// An owner that hands its text out once, then gives the clipboard up: the
// first Ctrl+V in each place pastes that text, and Paste then goes.
TEST_F(ClipboardRequestsUnderX, AnOwnerThatServesOnceHasItsTextPastedByTheFirstPaste) {
    for (const Place& place : places()) {
        SCOPED_TRACE(place.what);
        OtherOwner owner(true);
        ASSERT_TRUE(owner.copies("just once")) << "the other program did not take the clipboard";
        focusEmpty(place);
        ASSERT_FALSE(HasFatalFailure());
        type("x");
        EXPECT_TRUE(runEventsUntil([&] { return pasteItem()->isEnabled(); }, kWait)) << "no Paste for its text";
        key(Qt::Key_V, Qt::ControlModifier);
        EXPECT_TRUE(runEventsUntil([&] { return place.text() == "xjust once"; }, kWait)) << place.text();
        EXPECT_TRUE(owner.told("gone"));
        EXPECT_TRUE(runEventsUntil([&] { return !pasteItem()->isEnabled(); }, kWait))
            << "Paste is offered with nobody owning the clipboard";
        EXPECT_EQ(owner.textRequests(), std::vector<std::string>{"UTF8_STRING"});
    }
}

// An owner that changes its text without taking the clipboard again, from an
// empty text to one: Paste stays offered, in the Edit menu and in the code
// editor's own menu, and pastes the new text.
TEST_F(ClipboardRequestsUnderX, AnOwnersNewTextWithoutANewCopyIsOfferedAndPasted) {
    OtherOwner owner;
    ASSERT_TRUE(owner.copies("")) << "the other program did not take the clipboard";
    const Place code = places().front();
    focusEmpty(code);
    ASSERT_FALSE(HasFatalFailure());
    type("x");
    owner.setText("new text");
    type("y");
    EXPECT_TRUE(runEventsUntil([&] { return pasteItem()->isEnabled(); }, kWait)) << "the Edit menu offers no Paste";
    bool offered = false;
    openOwnMenu(code.widget, [&](QMenu& menu) {
        QAction* paste = menu.findChild<QAction*>(QStringLiteral("EditPaste"));
        ASSERT_NE(paste, nullptr);
        offered = paste->isEnabled();
    });
    EXPECT_TRUE(offered) << "the code editor's menu offers no Paste";
    EXPECT_TRUE(plugInMenuBar::instance().dispatch("EditPaste"));
    EXPECT_TRUE(runEventsUntil([&] { return code.text() == "xynew text"; }, kWait)) << code.text();
    owner.setText("newer");
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(runEventsUntil([&] { return code.text() == "xynew textnewer"; }, kWait)) << code.text();
}

// Another program's large text, 1M lines, comes whole into the code editor;
// the Description refuses it whole, with its note.
TEST_F(ClipboardRequestsUnderX, ALargeTextIsPastedWholeOrRefused) {
    QByteArray large;
    const int lines = 1000000;
    large.reserve(lines * 8);
    for (int i = 0; i < lines; ++i) large += "line " + QByteArray::number(i % 100) + "\n";
    // Held here first, so that the other program's taking it shows.
    QGuiApplication::clipboard()->setText(QStringLiteral("ours"));
    ASSERT_TRUE(runEventsUntil([] { return QGuiApplication::clipboard()->ownsClipboard(); }, kWait));
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-quiet"), QStringLiteral("-i"), QStringLiteral("-selection"),
                                          QStringLiteral("clipboard")});
    ASSERT_TRUE(xclip.waitForStarted(kWait)) << "xclip did not start (scripts/deps installs it)";
    xclip.write(large);
    xclip.closeWriteChannel();
    ASSERT_TRUE(runEventsUntil(
        [&] { return xclip.state() == QProcess::Running && !QGuiApplication::clipboard()->ownsClipboard(); }, kWait))
        << "xclip did not take the clipboard";

    const std::vector<Place> all = places();
    const Place& code = all[0];
    focusEmpty(code);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(runEventsUntil([&] { return pasteItem()->isEnabled(); }, kWait)) << "no Paste for its text";
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(runEventsUntil([&] { return !code.text().empty(); }, kWait));
    // The editor holds its line breaks as CR.
    const std::string pasted = withLfLineBreaks(code.text());
    EXPECT_EQ(pasted.size(), std::size_t(large.size()));
    EXPECT_TRUE(pasted == large.toStdString()) << "the text came cut short or changed";

    const Place& description = all[1];
    focusEmpty(description);
    ASSERT_FALSE(HasFatalFailure());
    type("kept");
    testsupport::FakeBeep beeps;
    key(Qt::Key_V, Qt::ControlModifier);
    auto* box = static_cast<DescriptionBox*>(description.widget);
    const auto noteShown = [box] {
        const auto* note = box->findChild<QLabel*>(QStringLiteral("descriptionNote"));
        return note && note->isVisible() && note->text().startsWith(QStringLiteral("The Description takes at most"));
    };
    EXPECT_TRUE(runEventsUntil(noteShown, kWait)) << "no note";
    EXPECT_EQ(description.text(), "kept");
    EXPECT_EQ(beeps.count, 1);

    QGuiApplication::clipboard()->setText(QStringLiteral("ours"));
    if (!runEventsUntil([&] { return xclip.state() == QProcess::NotRunning; }, kWait)) xclip.kill();
    xclip.waitForFinished(kWait);
}

// Paste follows another program's copies while the main window is behind
// another window, as in front: offered once it comes back after a copy,
// and gone once it comes back after that program has ended.
TEST_F(ClipboardRequestsUnderX, PasteFollowsCopiesMadeWhileTheWindowIsBehind) {
    const Place code = places().front();
    focusEmpty(code);
    ASSERT_FALSE(HasFatalFailure());
    QGuiApplication::clipboard()->clear();
    EXPECT_TRUE(runEventsUntil([&] { return !pasteItem()->isEnabled(); }, kWait)) << "Paste with nothing to paste";

    QWidget other;
    other.setWindowTitle(QStringLiteral("Another window"));
    other.resize(300, 200);
    const auto behind = [&] {
        other.show();
        other.raise();
        other.activateWindow();
        ASSERT_TRUE(runEventsUntil([&] { return other.isActiveWindow(); }, kWait)) << "the other window is not active";
    };
    const auto back = [&] {
        other.hide();
        underx::makeActive(window, kWait);
        ASSERT_TRUE(runEventsUntil([&] { return QApplication::focusWidget() == code.widget; }, kWait));
    };
    {
        behind();
        ASSERT_FALSE(HasFatalFailure());
        OtherOwner owner;
        ASSERT_TRUE(owner.copies("copied behind")) << "the other program did not take the clipboard";
        back();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(runEventsUntil([&] { return pasteItem()->isEnabled(); }, kWait)) << "no Paste for its text";
        behind();
        ASSERT_FALSE(HasFatalFailure());
    } // the other program ends, and nobody owns the clipboard
    back();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(runEventsUntil([&] { return !pasteItem()->isEnabled(); }, kWait))
        << "Paste is offered with nobody owning the clipboard";
}

namespace {

// `characters` characters, each `character` (UTF-8) but every hundredth a
// line feed: no paragraph longer than the Description takes.
std::string inLines(const std::string& character, std::size_t characters) {
    std::string text;
    text.reserve(characters * character.size());
    for (std::size_t i = 0; i < characters; ++i) text += i % 100 == 99 ? std::string("\n") : character;
    return text;
}

// The piece, counted from 1, of a text sent in pieces of `piece` bytes that
// holds its character past the first `limit` (the text holds no carriage
// return); 0 when it has no more than that.
int pieceHoldingCharacterPast(const std::string& text, std::size_t limit, std::size_t piece) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && ++characters > limit) return int(i / piece) + 1;
    return 0;
}

} // namespace

// Description pastes of another program's text in pieces. One longer than
// the Description takes is refused with the piece that holds the first
// character past the limit (the owner stops after that piece until told to
// go on), whatever bytes its characters take and however the pieces split
// them: the bell, the note naming the limit, the text as it was; the rest of
// the transfer is let go to its end, and the owner's next paste is served
// at once, while that rest still waits. One of exactly as many characters
// as the Description takes goes in whole.
TEST_F(ClipboardRequestsUnderX, ADescriptionPasteInPiecesIsRefusedWithThePiecePastTheLimit) {
    constexpr std::size_t kLimit = 1'000'000;
    const std::string twoBytes = "\xc3\xa9", threeBytes = "\xe2\x82\xac";
    struct Case {
        const char* what;
        std::string text;
        int piece; // bytes
    };
    const Case cases[] = {
        {"2 MB of ASCII", inLines("x", 2'000'000), 65536},
        {"two-byte characters, split between pieces", inLines(twoBytes, 1'200'000), 65535},
        {"three-byte characters, split between pieces", inLines(threeBytes, 1'100'000), 65536},
        {"as many characters as it takes", inLines(twoBytes, kLimit), 65535},
        {"one character more", inLines(twoBytes, kLimit) + "x", 65535},
    };
    const Place description = places()[1];
    auto* box = static_cast<DescriptionBox*>(description.widget);
    const auto note = [box] {
        const auto* label = box->findChild<QLabel*>(QStringLiteral("descriptionNote"));
        return label && label->isVisible() ? label->text() : QString();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int cutAfter = pieceHoldingCharacterPast(c.text, kLimit, std::size_t(c.piece));
        focusEmpty(description);
        ASSERT_FALSE(HasFatalFailure());
        QGuiApplication::clipboard()->setText(QStringLiteral("ours"));
        ASSERT_TRUE(runEventsUntil([] { return QGuiApplication::clipboard()->ownsClipboard(); }, kWait));
        OtherOwner owner;
        owner.drips(c.piece, 0);
        if (cutAfter > 0) owner.pausesAfter(cutAfter);
        ASSERT_TRUE(owner.copies(QByteArray::fromStdString(c.text))) << "the other program did not take the clipboard";
        testsupport::FakeBeep beeps;
        key(Qt::Key_V, Qt::ControlModifier);
        if (cutAfter == 0) {
            EXPECT_TRUE(runEventsUntil([&] { return !description.text().empty() || beeps.count > 0; }, kWait));
            EXPECT_EQ(beeps.count, 0) << note().toStdString();
            EXPECT_TRUE(description.text() == c.text) << description.text().size() << " bytes pasted";
            continue;
        }
        EXPECT_TRUE(runEventsUntil([&] { return beeps.count > 0; }, kWait)) << "no bell";
        owner.synced();
        EXPECT_EQ(owner.count("piece "), std::size_t(cutAfter)) << "the paste was not refused with the piece past the limit";
        EXPECT_TRUE(note().startsWith(QStringLiteral("The Description takes at most"))) << note().toStdString();
        EXPECT_EQ(description.text(), "");
        EXPECT_EQ(beeps.count, 1);

        owner.sendsWhole();
        owner.setText("next");
        owner.synced();
        key(Qt::Key_V, Qt::ControlModifier);
        EXPECT_TRUE(runEventsUntil([&] { return description.text() == "next" || beeps.count > 1; }, kWait));
        owner.synced();
        EXPECT_EQ(description.text(), "next");
        EXPECT_EQ(owner.count("transfer done"), 0u) << "the next paste waited for the rest of the refused text";
        owner.resumes();
        EXPECT_TRUE(owner.told("transfer done")) << "the rest of the text was not let go\n" << owner.toldLines();
    }
}

// An owner that puts no time in its replies is pasted from, and each paste
// is stopped by Escape, as often as the program keeps windows for answers;
// then another program copies, and the earlier one's late answers all come
// while the paste of the new copy waits: the paste brings the new copy.
TEST_F(ClipboardRequestsUnderX, AnEarlierOwnersLateAnswerIsNeverPasted) {
    const Place code = places()[0];
    focusEmpty(code);
    ASSERT_FALSE(HasFatalFailure());
    type("kept");
    QGuiApplication::clipboard()->setText(QStringLiteral("ours"));
    ASSERT_TRUE(runEventsUntil([] { return QGuiApplication::clipboard()->ownsClipboard(); }, kWait));
    testsupport::FakeBeep beeps;
    OtherOwner earlier;
    earlier.answersWithoutTime();
    earlier.stalls();
    ASSERT_TRUE(earlier.copies("AAA-OLD")) << "the other program did not take the clipboard";
    for (std::size_t i = 0; i < XClipboard::kRequestors; ++i) {
        bool pressed = false;
        setPasteWaitWatcher([&] {
            if (pressed) return;
            pressed = true;
            EXPECT_TRUE(QProcess::startDetached(QStringLiteral("xdotool"),
                                                {QStringLiteral("key"), QStringLiteral("Escape")}))
                << "xdotool did not start (scripts/deps installs it)";
        });
        key(Qt::Key_V, Qt::ControlModifier);
        setPasteWaitWatcher({});
        ASSERT_TRUE(pressed) << "the paste did not wait";
    }
    testsupport::runEventsFor(300);
    EXPECT_EQ(code.text(), "kept");
    EXPECT_EQ(beeps.count, 0) << "a paste was not stopped by Escape";
    EXPECT_EQ(earlier.textRequests().size(), XClipboard::kRequestors) << earlier.toldLines();

    OtherOwner later;
    later.stalls();
    ASSERT_TRUE(later.copies("theirs")) << "the other program did not take the clipboard";
    underx::AnswersInTurn answers(earlier, later, XClipboard::kRequestors);
    setPasteWaitWatcher([&] { answers(); });
    key(Qt::Key_V, Qt::ControlModifier);
    setPasteWaitWatcher({});
    EXPECT_TRUE(answers.done()) << earlier.toldLines();
    EXPECT_TRUE(runEventsUntil([&] { return code.text() != "kept"; }, kWait)) << "nothing was pasted";
    EXPECT_EQ(code.text(), "kepttheirs");
}
