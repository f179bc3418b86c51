// The note of a refused paste in the Description box, as a window system
// shows it: popup menus that open and close for real, and the keyboard focus
// leaving the box for a menu and coming back; and the middle button's paste
// of an X selection, one that holds text and one that holds none. This
// program runs on an X server with a window manager and Qt's xcb platform
// (run-under-x starts them); offscreen, menus and focus do not behave like
// this, and there is no X selection.

#include "app/AppFixture.h"
#include "support/FakePlatform.h"
#include "support/TestSupport.h"
#include "underx/UnderX.h"

#include "app/DescriptionBox.h"
#include "app/plugInMenuBar.h"
#include "app/plugin.h"
#include "app/wVovivoZeveviz.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>
#include <QWindow>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

namespace {

const QString kParagraphNote = QStringLiteral("The Description takes at most 10,000 characters in one paragraph");
// Every wait for the window system: long enough for a loaded machine, ended
// as soon as the awaited state comes.
constexpr int kWait = 20000;
// How long the note must stay once the menu is gone and nothing happens.
constexpr int kStay = 1500;

using testsupport::runEventsUntil;

class DescriptionNoteUnderX : public underx::AppTestOnX {
public:
    void SetUp() override {
        AppTestOnX::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        // The pointer away from every place a menu opens: a menu takes a
        // release where the pointer was when it opened for the end of the
        // click that opened it.
        QScreen* screen = QGuiApplication::primaryScreen();
        ASSERT_NE(screen, nullptr);
        QCursor::setPos(screen, screen->geometry().bottomRight() - QPoint(10, 10));
        underx::makeActive(window, kWait);
    }

    void TearDown() override {
        mChooser.reset();
        AppTestOnX::TearDown();
    }

    DescriptionBox* box() const { return window->taPluginDescription(); }
    QWindow* mainWindow() const { return window->windowHandle(); }

    QLabel* note() const { return box()->findChild<QLabel*>(QStringLiteral("descriptionNote")); }
    bool noteShown() const {
        const QLabel* n = note();
        return n && n->isVisible() && n->text() == kParagraphNote;
    }
    // What there is to see, for a failure's message.
    std::string state() const {
        std::string s;
        if (const QLabel* n = note())
            s += std::string("note ") + (n->isVisible() ? "visible" : "hidden") + ": \"" + n->text().toStdString() + "\"";
        else
            s += "no note label";
        if (QToolTip::isVisible()) s += "; tool tip: \"" + QToolTip::text().toStdString() + "\"";
        const QWidget* popup = QApplication::activePopupWidget();
        s += std::string("; popup ") + (popup ? "open" : "none");
        const QWidget* focus = QApplication::focusWidget();
        s += "; focus: " + (focus ? focus->objectName().toStdString() + " (" + focus->metaObject()->className() + ")"
                                  : std::string("none"));
        s += std::string("; main window ") + (window->isActiveWindow() ? "active" : "not active");
        return s;
    }

    // Opens a plug-in whose Description's first paragraph is as long as a
    // paragraph may be, puts "abc" on the clipboard, the focus in the box and
    // the caret at its start: any paste there is refused.
    void prepare() {
        plugin p(10);
        p.pluginName = "Described";
        p.code = "Function run() as string\r\tReturn \"\"\rEnd Function";
        p.description = std::string(DescriptionBox::longestParagraph, 'y') + "\ntail";
        apptest::writeFile(path("long.csp"), p.toXMLString());
        controller().setIsDirty(false);
        ASSERT_TRUE(controller().loadPlugin(path("long.csp")));
        mText = box()->toPlainText();
        ASSERT_TRUE(mText == QString(int(DescriptionBox::longestParagraph), 'y') + "\ntail");

        QGuiApplication::clipboard()->setText(QStringLiteral("abc"));
        ASSERT_TRUE(runEventsUntil([] { return QGuiApplication::clipboard()->text() == "abc"; }, kWait));
        box()->setFocus(Qt::OtherFocusReason);
        QTextCursor caret = box()->textCursor();
        caret.setPosition(0);
        box()->setTextCursor(caret);
        ASSERT_TRUE(runEventsUntil([&] { return window->isActiveWindow() && QApplication::focusWidget() == box(); },
                                   kWait))
            << state();
        ASSERT_FALSE(noteShown()) << state();
        beeps.count = 0;
    }

    // Once a popup menu is open and on screen, finds the item `find` names in
    // it and chooses it with `choose`. It runs from a timer, so it works
    // whether the menu opens beside the caller or runs an event loop of its
    // own inside the call that opens it.
    void whenMenuOpens(std::function<QAction*(QMenu*)> find, std::function<void(QMenu*, QAction*)> choose) {
        mChosen = false;
        mChosenEnabled = false;
        mChooser = std::make_unique<QTimer>();
        mChooser->setInterval(20);
        QObject::connect(mChooser.get(), &QTimer::timeout, [this, find, choose] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu || !menu->isVisible() || !menu->windowHandle() || !menu->windowHandle()->isExposed()) return;
            QAction* item = find(menu);
            if (!item) return;
            mChooser->stop();
            mChosenEnabled = item->isEnabled();
            choose(menu, item);
            mChosen = true;
        });
        mChooser->start();
    }
    void expectChosen() {
        ASSERT_TRUE(runEventsUntil([&] { return mChosen; }, kWait)) << "no menu with the item opened; " << state();
        EXPECT_TRUE(mChosenEnabled);
    }

    static void clickItem(QMenu* menu, QAction* item) { underx::click(menu, menu->actionGeometry(item).center()); }

    // The key a menu's mnemonic names in `caption` ("&Edit" → E), with its
    // modifiers (Alt) as the menu bar takes it.
    static QKeyCombination mnemonicOf(const QString& caption) {
        const QKeySequence sequence = QKeySequence::mnemonic(caption);
        EXPECT_FALSE(sequence.isEmpty()) << caption.toStdString() << " has no mnemonic";
        return sequence.isEmpty() ? QKeyCombination() : sequence[0];
    }

    QMenu* editMenu() const { return window->menuBar()->findChild<QMenu*>(QStringLiteral("EditMenu")); }
    static QAction* pasteItem() { return plugInMenuBar::instance().item("EditPaste"); }

    // The routes to a paste, each from the box holding the focus.
    void pasteByContextMenu() {
        whenMenuOpens([](QMenu* menu) { return menu->findChild<QAction*>(QStringLiteral("edit-paste")); }, clickItem);
        const QPoint at = box()->cursorRect().center();
        QContextMenuEvent e(QContextMenuEvent::Mouse, at, box()->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(box()->viewport(), &e);
        expectChosen();
    }
    void pasteByEditMenuClicks() {
        QMenu* edit = editMenu();
        ASSERT_NE(edit, nullptr);
        whenMenuOpens([edit](QMenu* menu) { return menu == edit ? pasteItem() : nullptr; }, clickItem);
        QMenuBar* bar = window->menuBar();
        underx::click(bar, bar->actionGeometry(edit->menuAction()).center());
        expectChosen();
    }
    void pasteByEditMenuKeys() {
        QMenu* edit = editMenu();
        ASSERT_NE(edit, nullptr);
        ASSERT_NE(pasteItem(), nullptr);
        const QKeyCombination open = mnemonicOf(edit->title());
        const Qt::Key choose = mnemonicOf(pasteItem()->text()).key();
        whenMenuOpens([edit](QMenu* menu) { return menu == edit ? pasteItem() : nullptr; },
                      [choose](QMenu* menu, QAction*) { QTest::keyClick(menu->windowHandle(), choose); });
        QTest::keyClick(mainWindow(), open.key(), open.keyboardModifiers());
        expectChosen();
    }
    void pasteByKey() {
        QTest::keyClick(mainWindow(), Qt::Key_V, Qt::ControlModifier);
    }

    // The refusal: the bell rang `bells` times in all, the text is as it was,
    // and the note shows; once the menus are gone and the focus is back in the
    // box, the note stays while nothing happens.
    void expectRefusedWithNote(int bells = 1) {
        EXPECT_TRUE(runEventsUntil([&] { return beeps.count >= bells; }, kWait));
        EXPECT_EQ(beeps.count, bells);
        EXPECT_TRUE(box()->toPlainText() == mText) << "the text changed";
        ASSERT_TRUE(runEventsUntil(
            [&] {
                return !QApplication::activePopupWidget() && window->isActiveWindow() &&
                       QApplication::focusWidget() == box();
            },
            kWait))
            << "the focus did not come back to the box; " << state();
        EXPECT_TRUE(runEventsUntil([&] { return noteShown(); }, kWait)) << state();
        expectNoteWhole();
        testsupport::runEventsFor(kStay);
        EXPECT_TRUE(noteShown()) << "after " << kStay << " ms: " << state();
        EXPECT_EQ(QApplication::focusWidget(), box()) << state();
    }

    // The note on screen holds all its words, its last one included, in the
    // window system's fonts: wrapped inside its room, which lies under the
    // text and inside the box.
    void expectNoteWhole() {
        const QLabel* n = note();
        ASSERT_NE(n, nullptr);
        const QRect room = n->contentsRect();
        const QRect needed =
            QFontMetrics(n->font()).boundingRect(room, int(n->alignment()) | Qt::TextWordWrap, n->text());
        EXPECT_LE(needed.width(), room.width()) << state();
        EXPECT_LE(needed.height(), room.height()) << state();
        EXPECT_TRUE(room.contains(needed)) << state();
        EXPECT_GT(n->geometry().top(), box()->viewport()->geometry().bottom());
        EXPECT_LE(n->geometry().bottom(), box()->contentsRect().bottom());
        EXPECT_FALSE(n->visibleRegion().isEmpty());
    }

    // The window at its smallest, a paste refused there with the note.
    void refusePasteInTheSmallestWindow() {
        window->resize(1, 1);
        ASSERT_TRUE(runEventsUntil(
            [&] { return window->size() == window->minimumSize().expandedTo(window->minimumSizeHint()); }, kWait))
            << window->width() << "x" << window->height();
        prepare();
        ASSERT_FALSE(HasFatalFailure());
        pasteByKey();
        ASSERT_TRUE(runEventsUntil([&] { return noteShown(); }, kWait)) << state();
    }

    // A click of the middle button at the caret, the pointer there first:
    // the text control pastes the X selection there.
    void middleClickAtTheCaret() {
        QWidget* viewport = box()->viewport();
        const QPoint at = box()->cursorRect().center();
        const QPoint inWindow = viewport->mapTo(window, at);
        QCursor::setPos(viewport->mapToGlobal(at));
        QTest::mouseMove(mainWindow(), inWindow);
        QTest::mouseClick(mainWindow(), Qt::MiddleButton, {}, inWindow);
    }

    // The targets the owner of the X selection offers, as another client
    // (xclip) reads them from the X server; none when nobody owns it. The
    // event loop runs meanwhile, so that this program answers when it is
    // the owner.
    static QStringList selectionTargets() {
        QProcess xclip;
        xclip.start(QStringLiteral("xclip"),
                    {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("primary"),
                     QStringLiteral("-t"), QStringLiteral("TARGETS")});
        EXPECT_TRUE(xclip.waitForStarted(kWait)) << "xclip did not start (scripts/deps installs it)";
        EXPECT_TRUE(runEventsUntil([&] { return xclip.state() == QProcess::NotRunning; }, kWait));
        if (xclip.state() != QProcess::NotRunning) {
            xclip.kill();
            xclip.waitForFinished(kWait);
            return {};
        }
        if (xclip.exitStatus() != QProcess::NormalExit || xclip.exitCode() != 0) return {};
        return QString::fromUtf8(xclip.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    }

    // The next key in the box takes the note away (and does what it does:
    // Right moves the caret).
    void expectKeyTakesNoteAway() {
        const int caret = box()->textCursor().position();
        QTest::keyClick(mainWindow(), Qt::Key_Right);
        EXPECT_TRUE(runEventsUntil([&] { return !noteShown(); }, kWait)) << state();
        EXPECT_EQ(box()->textCursor().position(), caret + 1);
        EXPECT_TRUE(box()->toPlainText() == mText);
    }

    testsupport::FakeBeep beeps;
    QString mText;

private:
    std::unique_ptr<QTimer> mChooser;
    bool mChosen = false;
    bool mChosenEnabled = false;
};

struct Route {
    const char* name;
    void (DescriptionNoteUnderX::*paste)();
};

void PrintTo(const Route& route, std::ostream* out) { *out << route.name; }

class RefusedPasteByMenu : public DescriptionNoteUnderX, public ::testing::WithParamInterface<Route> {};

} // namespace

// A paste chosen in a real menu is refused with the bell and the note; the
// menu closing and the focus coming back to the box leave the note in place,
// and the next key takes it away.
TEST_P(RefusedPasteByMenu, ShowsTheNoteUntilTheNextKey) {
    prepare();
    ASSERT_FALSE(HasFatalFailure());
    (this->*GetParam().paste)();
    ASSERT_FALSE(HasFatalFailure());
    expectRefusedWithNote();
    expectKeyTakesNoteAway();
}

INSTANTIATE_TEST_SUITE_P(Routes, RefusedPasteByMenu,
                         ::testing::Values(Route{"ContextMenuClick", &DescriptionNoteUnderX::pasteByContextMenu},
                                           Route{"EditMenuClicks", &DescriptionNoteUnderX::pasteByEditMenuClicks},
                                           Route{"EditMenuMnemonics", &DescriptionNoteUnderX::pasteByEditMenuKeys}),
                         [](const ::testing::TestParamInfo<Route>& info) { return std::string(info.param.name); });

// Ctrl+V twice: each is refused with the bell; the second key takes the first
// note away and its refusal shows the note again, which then stays.
TEST_F(DescriptionNoteUnderX, RefusedCtrlVTwiceShowsTheNoteAfterEach) {
    prepare();
    ASSERT_FALSE(HasFatalFailure());
    pasteByKey();
    expectRefusedWithNote(1);
    ASSERT_FALSE(HasFatalFailure());
    // The note's hiding and showing again, as the label sees them.
    struct Watch : QObject {
        int hidden = 0, shown = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            hidden += e->type() == QEvent::Hide;
            shown += e->type() == QEvent::Show;
            return false;
        }
    } watch;
    note()->installEventFilter(&watch);
    pasteByKey();
    expectRefusedWithNote(2);
    EXPECT_EQ(watch.hidden, 1) << "the second key took the first note away";
    EXPECT_EQ(watch.shown, 1) << "the second refusal showed the note again";
    note()->removeEventFilter(&watch);
    expectKeyTakesNoteAway();
}

// The pointer leaving the box for another control, by the window system's
// own pointer and by a move event, leaves the note; a click takes it away.
TEST_F(DescriptionNoteUnderX, PointerLeavingTheBoxKeepsTheNote) {
    prepare();
    ASSERT_FALSE(HasFatalFailure());
    pasteByKey();
    expectRefusedWithNote();
    ASSERT_FALSE(HasFatalFailure());

    QWidget* other = window->tfPluginName();
    const QPoint inBox = box()->viewport()->rect().center();
    const QPoint inOther = other->rect().center();
    QCursor::setPos(box()->viewport()->mapToGlobal(inBox));
    ASSERT_TRUE(runEventsUntil([&] { return box()->viewport()->underMouse(); }, kWait)) << state();
    QCursor::setPos(other->mapToGlobal(inOther));
    QTest::mouseMove(mainWindow(), other->mapTo(window, inOther));
    ASSERT_TRUE(runEventsUntil([&] { return other->underMouse() && !box()->viewport()->underMouse(); }, kWait))
        << state();
    testsupport::runEventsFor(kStay);
    EXPECT_TRUE(noteShown()) << "after the pointer left the box: " << state();
    EXPECT_EQ(QApplication::focusWidget(), box());

    // A click in the box: the note goes, the text stays.
    underx::click(box()->viewport(), inBox);
    EXPECT_TRUE(runEventsUntil([&] { return !noteShown(); }, kWait)) << state();
    EXPECT_TRUE(box()->toPlainText() == mText);
}

// The middle button's paste of the X selection, refused the same way: the
// bell and the note, which the next key takes away.
TEST_F(DescriptionNoteUnderX, RefusedMiddleButtonPasteShowsTheNote) {
    prepare();
    ASSERT_FALSE(HasFatalFailure());
    QClipboard* clipboard = QGuiApplication::clipboard();
    ASSERT_TRUE(clipboard->supportsSelection());
    clipboard->setText(QStringLiteral("abc"), QClipboard::Selection);
    ASSERT_TRUE(runEventsUntil([&] { return clipboard->text(QClipboard::Selection) == "abc"; }, kWait));
    middleClickAtTheCaret();
    expectRefusedWithNote();
    expectKeyTakesNoteAway();
}

// The middle button's paste of an X selection that holds no text changes
// nothing: nobody owns the selection (as once the program that selected has
// closed), or this program owns it with an image or HTML alone. No bell, no
// note, the text as it was; and the program goes on: a selection of text
// pasted next is taken up as ever (refused with the note here, the
// paragraph being full).
TEST_F(DescriptionNoteUnderX, MiddleButtonPasteOfASelectionWithoutTextChangesNothing) {
    prepare();
    ASSERT_FALSE(HasFatalFailure());
    QClipboard* clipboard = QGuiApplication::clipboard();
    ASSERT_TRUE(clipboard->supportsSelection());
    struct Selection {
        const char* what;
        std::function<void()> set;
        bool ours; // this program owns it
    };
    const Selection selections[] = {
        {"nobody owns the selection", [clipboard] { clipboard->clear(QClipboard::Selection); }, false},
        {"an image alone",
         [clipboard] {
             QImage image(8, 8, QImage::Format_RGB32);
             image.fill(Qt::red);
             auto* data = new QMimeData;
             data->setImageData(image);
             clipboard->setMimeData(data, QClipboard::Selection);
         },
         true},
        {"HTML alone",
         [clipboard] {
             auto* data = new QMimeData;
             data->setHtml(QStringLiteral("<b>bold</b> words"));
             clipboard->setMimeData(data, QClipboard::Selection);
         },
         true},
    };
    // The middle button's release, where the text control pastes.
    struct Releases : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            count += e->type() == QEvent::MouseButtonRelease &&
                     static_cast<QMouseEvent*>(e)->button() == Qt::MiddleButton;
            return false;
        }
    } releases;
    box()->viewport()->installEventFilter(&releases);
    for (const Selection& selection : selections) {
        SCOPED_TRACE(selection.what);
        selection.set();
        // As the X server sees it: no owner, or this program offering no
        // text among its targets.
        ASSERT_TRUE(runEventsUntil([&] { return clipboard->ownsSelection() == selection.ours; }, kWait));
        const QStringList targets = selectionTargets();
        if (selection.ours) {
            EXPECT_FALSE(targets.isEmpty()) << "no targets offered";
            for (const char* text : {"UTF8_STRING", "STRING", "TEXT", "COMPOUND_TEXT", "text/plain",
                                     "text/plain;charset=utf-8"})
                EXPECT_FALSE(targets.contains(QLatin1String(text))) << text << " offered";
        } else {
            EXPECT_TRUE(targets.isEmpty()) << targets.join(u' ').toStdString();
        }
        beeps.count = 0;
        const int before = releases.count;
        middleClickAtTheCaret();
        ASSERT_TRUE(runEventsUntil([&] { return releases.count > before; }, kWait)) << state();
        QCoreApplication::processEvents();
        EXPECT_TRUE(box()->toPlainText() == mText) << "the text changed";
        EXPECT_FALSE(box()->document()->isUndoAvailable());
        EXPECT_EQ(beeps.count, 0);
        EXPECT_FALSE(noteShown()) << state();
    }
    box()->viewport()->removeEventFilter(&releases);
    clipboard->setText(QStringLiteral("abc"), QClipboard::Selection);
    ASSERT_TRUE(runEventsUntil([&] { return clipboard->text(QClipboard::Selection) == "abc"; }, kWait));
    middleClickAtTheCaret();
    expectRefusedWithNote();
    expectKeyTakesNoteAway();
}

// With the desktop's font at 30 pt and the window at its smallest, the note
// would fill the box: it shows outside it instead, under the box on the
// screen, every word of it, while the text stays in view with the caret and
// the keys stay with the box. It follows the window when the window moves,
// and the next key takes it away.
TEST_F(DescriptionNoteUnderX, AtALargeFontTheNoteShowsOutsideTheBox) {
    const apptest::ApplicationFontAt large(30);
    refusePasteInTheSmallestWindow();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(beeps.count, 1);
    const QLabel* n = note();
    const auto onScreen = [](const QWidget* w, const QRect& r) { return QRect(w->mapToGlobal(r.topLeft()), r.size()); };
    const auto expectOutside = [&] {
        EXPECT_TRUE(n->isWindow()) << "the note is inside the box";
        const QRect room = n->contentsRect();
        const QRect needed =
            QFontMetrics(n->font()).boundingRect(room, int(n->alignment()) | Qt::TextWordWrap, n->text());
        EXPECT_TRUE(room.contains(needed)) << state();
        const QRect text = onScreen(box()->viewport(), box()->viewport()->rect());
        EXPECT_FALSE(onScreen(n, n->rect()).intersects(text)) << "the note covers the text";
        EXPECT_TRUE(n->screen()->availableGeometry().contains(onScreen(n, n->rect()))) << "the note leaves the screen";
        EXPECT_GE(box()->viewport()->height(), 3 * box()->fontMetrics().lineSpacing());
        EXPECT_TRUE(box()->viewport()->rect().contains(box()->cursorRect()));
    };
    expectOutside();
    // The keys stay with the box, and the note stays while nothing happens.
    testsupport::runEventsFor(kStay);
    EXPECT_TRUE(noteShown()) << state();
    EXPECT_TRUE(window->isActiveWindow());
    EXPECT_EQ(QApplication::focusWidget(), box());
    // The window moves: the note goes along, under the box (or above it),
    // once the window system has placed the window.
    const QPoint before = n->pos();
    window->move(window->pos() + QPoint(-40, -30));
    const auto alongTheBox = [&] {
        const QRect box_ = onScreen(box(), box()->rect());
        const QRect note_ = onScreen(n, n->rect());
        return note_.top() == box_.bottom() + 1 || note_.bottom() == box_.top() - 1;
    };
    EXPECT_TRUE(runEventsUntil([&] { return n->pos() != before && alongTheBox(); }, kWait))
        << "the note stayed behind";
    expectOutside();
    expectKeyTakesNoteAway();
}

// Shown outside the box at 30 pt, the note is a window over every other: it
// goes once another window becomes active, and does not come back over it.
TEST_F(DescriptionNoteUnderX, TheNoteOutsideGoesWhenAnotherWindowBecomesActive) {
    const apptest::ApplicationFontAt large(30);
    refusePasteInTheSmallestWindow();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(note()->isWindow()) << "the note is inside the box";

    // Another window, over the place the note takes.
    QWidget other;
    other.setWindowTitle(QStringLiteral("Another window"));
    const QRect noteOnScreen(note()->mapToGlobal(QPoint(0, 0)), note()->size());
    other.setGeometry(QRect(noteOnScreen.topLeft() - QPoint(20, 20), QSize(400, 200)));
    other.show();
    underx::makeActive(&other, kWait);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(runEventsUntil([&] { return !note()->isVisible(); }, kWait)) << "the note stayed over the window";
    testsupport::runEventsFor(kStay);
    EXPECT_FALSE(note()->isVisible()) << state();
    EXPECT_EQ(box()->toPlainText(), mText);
}
