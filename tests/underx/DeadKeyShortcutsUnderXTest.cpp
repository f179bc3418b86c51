// Keys pressed with Ctrl or Alt, and the Cut, Copy and Paste commands, with a
// dead key of the German layout waiting for its next key (pressed alone or
// with Ctrl or Alt held), in every text control of the program: the Description, a one-line field of the main
// window, the find window's field, the catalogue's field and the code
// editor. Alt held on a dead key of the French layout, or on the Compose key,
// and the menu bar's keyboard mode, which Alt pressed and let go alone
// opens. The keys are real ones, sent to the X server (xdotool), so that they
// come through the toolkit's own input method as a person's keys do. This
// program runs on an X server with a window manager and Qt's xcb platform
// (run-under-x starts them).
//
// Each test runs in a process of its own whose locale has a Compose table in
// which a dead circumflex followed by c gives "ĉ", and with the toolkit's own
// Compose-table input method (as without an input-method module chosen): the
// toolkit chooses its input method as it starts, and reads the Compose table
// once, on the first key it composes.

#include "app/AppFixture.h"
#include "support/TestSupport.h"
#include "underx/UnderX.h"

#include "app/plugInMenuBar.h"
#include "app/wSearch.h"
#include "app/wVovivoZeveviz.h"
#include "catalogue/helperController.h"
#include "catalogue/wHelperFunctions.h"
#include "editor/CodeEditField.h"
#include "platform/MenuRefresh.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QTextCursor>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <utility>

namespace {

// Every wait for the window system or another program: long enough for a
// loaded machine, ended as soon as the awaited state comes.
constexpr int kWait = 20000;

using testsupport::runEventsUntil;

// A text control of the program, whichever its kind: a one-line field, the
// Description's box or the code editor.
class Control {
public:
    explicit Control(QWidget* widget) : mWidget(widget) {}
    QWidget* widget() const { return mWidget; }

    QString text() const {
        if (auto* line = qobject_cast<QLineEdit*>(mWidget)) return line->text();
        if (auto* area = qobject_cast<QPlainTextEdit*>(mWidget)) return area->toPlainText();
        return QString::fromStdString(code()->Text());
    }
    // A new text, with nothing to undo.
    void setText(const QString& text) const {
        if (auto* line = qobject_cast<QLineEdit*>(mWidget)) {
            line->setText(text);
        } else if (auto* area = qobject_cast<QPlainTextEdit*>(mWidget)) {
            area->setPlainText(text);
        } else {
            code()->setText(text.toStdString());
        }
    }
    void select(int start, int length) const {
        if (auto* line = qobject_cast<QLineEdit*>(mWidget)) {
            line->setSelection(start, length);
            if (length == 0) line->setCursorPosition(start);
        } else if (auto* area = qobject_cast<QPlainTextEdit*>(mWidget)) {
            QTextCursor cursor = area->textCursor();
            cursor.setPosition(start);
            cursor.setPosition(start + length, QTextCursor::KeepAnchor);
            area->setTextCursor(cursor);
        } else {
            code()->setSelStart(start);
            code()->setSelLength(length);
        }
    }
    QString selected() const {
        if (auto* line = qobject_cast<QLineEdit*>(mWidget)) return line->selectedText();
        if (auto* area = qobject_cast<QPlainTextEdit*>(mWidget)) return area->textCursor().selectedText();
        return QString::fromStdString(code()->SelText());
    }
    // `text` put at the end as an edit of its own, which Undo takes back; the
    // caret after it.
    void append(const QString& text) const {
        const int end = int(this->text().size());
        if (auto* line = qobject_cast<QLineEdit*>(mWidget)) {
            line->setCursorPosition(end);
            line->insert(text);
        } else if (auto* area = qobject_cast<QPlainTextEdit*>(mWidget)) {
            QTextCursor cursor = area->textCursor();
            cursor.movePosition(QTextCursor::End);
            cursor.insertText(text);
            area->setTextCursor(cursor);
        } else {
            select(end, 0);
            code()->setSelText(text.toStdString());
        }
    }

private:
    CodeEditField* code() const { return static_cast<CodeEditField*>(mWidget); }
    QWidget* mWidget;
};

// Counts the key releases the program's windows get: once the release of the
// last key sent has come, every key before it has been handled.
class KeyReleases : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyRelease && watched->isWindowType()) ++count;
        return false;
    }
};

// Where the control is.
enum class Place { Description, PluginName, FindWindow, Catalogue, CodeEditor };

std::string nameOf(Place place) {
    switch (place) {
    case Place::Description:
        return "Description";
    case Place::PluginName:
        return "PluginNameField";
    case Place::FindWindow:
        return "FindWindowField";
    case Place::Catalogue:
        return "CatalogueField";
    case Place::CodeEditor:
        return "CodeEditor";
    }
    return "";
}

void PrintTo(Place place, std::ostream* out) { *out << nameOf(place); }

bool inMainWindow(Place place) { return place != Place::FindWindow && place != Place::Catalogue; }

class DeadKeyUnderX : public underx::AppTestOnX, public ::testing::WithParamInterface<Place> {
public:
    void SetUp() override {
        // The parent only runs the test again in a process of its own.
        if (!testsupport::inChildProcess()) return;
        AppTestOnX::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        qApp->installEventFilter(&mReleases);
        // The pointer away from every place a menu opens: a menu takes a
        // release where the pointer was when it opened for the end of the
        // click that opened it.
        QScreen* screen = QGuiApplication::primaryScreen();
        ASSERT_NE(screen, nullptr);
        QCursor::setPos(screen, screen->geometry().bottomRight() - QPoint(10, 10));
        setLayout("de");
        ASSERT_FALSE(HasFatalFailure());
        mLayoutSet = true;
        // A document with a file, which Save writes without asking.
        apptest::writeFile(path("dead.csp"), apptest::pluginText("Dead"));
        ASSERT_TRUE(controller().loadPlugin(path("dead.csp")));
        controller().setIsDirty(false);
        underx::makeActive(window, kWait);
    }

    void TearDown() override {
        if (!testsupport::inChildProcess()) return;
        mChooser.reset();
        if (wSearch* find = wSearch::openWindow()) find->close();
        helperController::instance().hideWindow();
        qApp->removeEventFilter(&mReleases);
        if (mLayoutSet) setLayout("us");
        AppTestOnX::TearDown();
    }

    // In the parent: runs the current test in a new process, with a locale
    // whose Compose table makes "ĉ" of a dead circumflex and c and with the
    // toolkit's own Compose-table input method, and reports its outcome.
    // True in the parent, which does nothing more.
    static bool ranInChild() {
        if (testsupport::inChildProcess()) return false;
        const testsupport::ChildResult child =
            testsupport::runCurrentTestInChild({{"LC_ALL", "C.UTF-8"}, {"QT_IM_MODULE", "compose"}});
        EXPECT_TRUE(child.finished) << child.output;
        EXPECT_FALSE(child.crashed) << child.output;
        EXPECT_EQ(child.exitCode, 0) << child.output;
        return true;
    }

    // The X server's keyboard layout, with the one option given (setxkbmap's
    // -option: "compose:ralt") or none.
    static void setLayout(const char* layout, const char* option = "") {
        QStringList arguments{QStringLiteral("-layout"), QString::fromLatin1(layout),
                              QStringLiteral("-option"), QString()};
        if (*option) arguments << QStringLiteral("-option") << QString::fromLatin1(option);
        QProcess setxkbmap;
        setxkbmap.start(QStringLiteral("setxkbmap"), arguments);
        ASSERT_TRUE(setxkbmap.waitForStarted(kWait)) << "setxkbmap did not start (scripts/deps installs it)";
        ASSERT_TRUE(setxkbmap.waitForFinished(kWait));
        ASSERT_EQ(setxkbmap.exitCode(), 0) << setxkbmap.readAllStandardError().toStdString();
    }

    // Presses and lets go of each key (xdotool's names: "dead_circumflex",
    // "ctrl+c") as a person does, and waits until the program has handled
    // them all.
    void press(const QStringList& keys) {
        int releases = mReleases.count;
        for (const QString& key : keys) releases += int(key.count(u'+')) + 1;
        QProcess xdotool;
        xdotool.start(QStringLiteral("xdotool"), QStringList{QStringLiteral("key"), QStringLiteral("--delay"),
                                                             QStringLiteral("20")} + keys);
        ASSERT_TRUE(xdotool.waitForStarted(kWait)) << "xdotool did not start (scripts/deps installs it)";
        ASSERT_TRUE(xdotool.waitForFinished(kWait));
        ASSERT_EQ(xdotool.exitCode(), 0) << xdotool.readAllStandardError().toStdString();
        ASSERT_TRUE(runEventsUntil([&] { return mReleases.count >= releases; }, kWait))
            << "the program did not get the keys " << keys.join(u' ').toStdString() << "; " << state();
    }

    // Shows the window of the control at `place`, active, with the focus in
    // the control.
    Control focus(Place place) {
        QWidget* widget = nullptr;
        switch (place) {
        case Place::Description:
            widget = window->taPluginDescription();
            break;
        case Place::PluginName:
            widget = window->tfPluginName();
            break;
        case Place::CodeEditor:
            widget = window->taCode();
            break;
        case Place::FindWindow:
            widget = wSearch::showForFind();
            break;
        case Place::Catalogue:
            helperController::instance().showWindow();
            widget = helperController::instance().win->tfSearch();
            break;
        }
        EXPECT_NE(widget, nullptr);
        if (!widget) return Control(window);
        underx::makeActive(widget->window(), kWait);
        widget->setFocus(Qt::OtherFocusReason);
        EXPECT_TRUE(runEventsUntil(
            [&] { return widget->window()->isActiveWindow() && QApplication::focusWidget() == widget; }, kWait))
            << state();
        return Control(widget);
    }

    // `text` in the control, with `length` characters from `start`
    // selected, nothing to undo and the document unchanged.
    void prepare(const Control& control, const QString& text, int start, int length) {
        control.setText(text);
        control.select(start, length);
        controller().setIsDirty(false);
        RefreshMenus();
    }

    // The clipboard holds `text`, this program's.
    static void putOnClipboard(const QString& text) {
        QGuiApplication::clipboard()->setText(text);
        ASSERT_TRUE(runEventsUntil([&] { return QGuiApplication::clipboard()->text() == text; }, kWait));
    }

    // The program's keyboard layout composes: a dead circumflex followed by
    // e (or the keys given, xdotool's names) types "ê" in the control.
    // Without that no test here could fail.
    void expectComposing(const Control& control,
                         const QStringList& keys = {QStringLiteral("dead_circumflex"), QStringLiteral("e")}) {
        prepare(control, QStringLiteral("ab"), 2, 0);
        press(keys);
        ASSERT_EQ(control.text().toStdString(), "ab\u00EA") << "the keyboard as set up does not compose dead keys";
    }

    std::string state() const {
        std::string s;
        const QWidget* focus = QApplication::focusWidget();
        s += "focus: " + (focus ? focus->objectName().toStdString() + " (" + focus->metaObject()->className() + ")"
                                : std::string("none"));
        const QWidget* active = QApplication::activeWindow();
        s += "; active window: " + (active ? active->objectName().toStdString() : std::string("none"));
        s += std::string("; popup ") + (QApplication::activePopupWidget() ? "open" : "none");
        return s;
    }

    // Once a popup menu is open and on screen, clicks the item `find` names
    // in it. It runs from a timer, so it works whether the menu opens beside
    // the caller or runs an event loop of its own inside the call that opens
    // it.
    void whenMenuOpens(std::function<QAction*(QMenu*)> find) {
        mChosen = false;
        mChooser = std::make_unique<QTimer>();
        mChooser->setInterval(20);
        QObject::connect(mChooser.get(), &QTimer::timeout, [this, find] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu || !menu->isVisible() || !menu->windowHandle() || !menu->windowHandle()->isExposed()) return;
            QAction* item = find(menu);
            if (!item) return;
            mChooser->stop();
            EXPECT_TRUE(item->isEnabled()) << item->objectName().toStdString() << " is not enabled";
            underx::click(menu, menu->actionGeometry(item).center());
            mChosen = true;
        });
        mChooser->start();
    }
    // Waits for the item to be chosen, the menu to close and the focus to
    // come back to `control`.
    void expectChosen(const Control& control) {
        ASSERT_TRUE(runEventsUntil([&] { return mChosen; }, kWait)) << "no menu with the item opened; " << state();
        ASSERT_TRUE(runEventsUntil(
            [&] { return !QApplication::activePopupWidget() && QApplication::focusWidget() == control.widget(); },
            kWait))
            << state();
    }


    // The command's item in the Edit menu, chosen with the pointer.
    void chooseFromEditMenu(const Control& control, const char* item) {
        QMenu* edit = window->menuBar()->findChild<QMenu*>(QStringLiteral("EditMenu"));
        ASSERT_NE(edit, nullptr);
        QAction* action = plugInMenuBar::instance().item(item);
        ASSERT_NE(action, nullptr);
        whenMenuOpens([edit, action](QMenu* menu) { return menu == edit ? action : nullptr; });
        QMenuBar* bar = window->menuBar();
        underx::click(bar, bar->actionGeometry(edit->menuAction()).center());
        expectChosen(control);
    }

    // The command's item (by its name: "edit-copy") in the control's own
    // menu, opened as the right button opens it.
    void chooseFromContextMenu(const Control& control, const char* item) {
        const QString name = QString::fromLatin1(item);
        whenMenuOpens([name](QMenu* menu) { return menu->findChild<QAction*>(name); });
        QWidget* target = control.widget();
        if (auto* area = qobject_cast<QPlainTextEdit*>(target)) target = area->viewport();
        const QPoint at(4, target->height() / 2);
        QContextMenuEvent e(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
        QCoreApplication::sendEvent(target, &e);
        expectChosen(control);
    }

private:
    KeyReleases mReleases;
    bool mLayoutSet = false;
    std::unique_ptr<QTimer> mChooser;
    bool mChosen = false;
};

std::string placeName(const ::testing::TestParamInfo<Place>& info) { return nameOf(info.param); }

// A key pressed with Ctrl or Alt, after a dead key.
struct ShortcutCase {
    const char* what;
    const char* before;    // the keys before it, xdotool's names, the dead key's among them
    const char* key;       // xdotool's name
    int start, length;     // the selection in "Plugin" before the dead key
    bool undoStep;         // "X" typed at the end before, for Undo to take back
    bool dirtyBefore;      // the document has unsaved changes before
    // What it leaves (null: what the key leaves without the keys before it).
    const char* after;     // the text once the key is handled
    const char* letter;    // the text once e is typed after it
    const char* clipboard; // the clipboard then ("before" before)
    const char* selected;  // the selection then, when it is to change
};

// What a case leaves.
struct Outcome {
    std::string after;     // the text once the key is handled
    std::string clipboard; // the clipboard then
    std::string selected;  // the selection then
    bool unsaved = false;  // the document's unsaved mark then
    std::string letter;    // the text once e is typed after it
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

void PrintTo(const Outcome& o, std::ostream* out) {
    *out << "text \"" << o.after << "\", clipboard \"" << o.clipboard << "\", selected \"" << o.selected << "\", "
         << (o.unsaved ? "unsaved" : "saved") << ", then \"" << o.letter << "\"";
}

class DeadKeyShortcuts : public DeadKeyUnderX {
public:
    // Each case, in the control with the focus, which composes.
    void expectCases(const Control& control, std::span<const ShortcutCase> cases) {
        for (const ShortcutCase& c : cases) {
            SCOPED_TRACE(c.what);
            const Outcome outcome = run(control, c, true);
            ASSERT_FALSE(HasFatalFailure());
            if (!c.after) {
                const Outcome without = run(control, c, false);
                ASSERT_FALSE(HasFatalFailure());
                EXPECT_EQ(outcome, without) << "after " << c.before << ", and without";
                continue;
            }
            EXPECT_EQ(outcome.after, c.after);
            EXPECT_EQ(outcome.clipboard, c.clipboard);
            if (c.selected) {
                EXPECT_EQ(outcome.selected, c.selected);
            }
            // Nothing typed leaves an unsaved change; Save leaves none.
            if (!c.undoStep) {
                EXPECT_FALSE(outcome.unsaved);
            }
            EXPECT_EQ(outcome.letter, c.letter);
        }
    }

private:
    // The case from its start: the key, after the keys before it when
    // `before`, then e.
    Outcome run(const Control& control, const ShortcutCase& c, bool before) {
        Outcome outcome;
        prepare(control, QStringLiteral("Plugin"), c.start, c.length);
        if (c.undoStep) control.append(QStringLiteral("X"));
        // Save is on for a document with unsaved changes, and there only in
        // the main window.
        controller().setIsDirty(c.dirtyBefore && inMainWindow(GetParam()));
        RefreshMenus();
        putOnClipboard(QStringLiteral("before"));
        if (HasFatalFailure()) return outcome;
        QStringList keys{QString::fromLatin1(c.key)};
        if (before) keys = QString::fromLatin1(c.before).split(u' ') + keys;
        press(keys);
        if (HasFatalFailure()) return outcome;
        outcome.after = control.text().toStdString();
        outcome.clipboard = QGuiApplication::clipboard()->text().toStdString();
        outcome.selected = control.selected().toStdString();
        outcome.unsaved = controller().isDirty();
        press({QStringLiteral("e")});
        outcome.letter = control.text().toStdString();
        return outcome;
    }
};

} // namespace

// With a dead circumflex waiting, a key pressed with Ctrl or Alt runs its
// command as it does without one, never typing the letter the dead key would
// make of it, and the dead key is forgotten: the letter typed next is the
// letter alone. Ctrl+C copies the selected character (never "ĉ" in its
// place, never an unsaved change), Ctrl+S saves (Save is the main window's;
// elsewhere it types nothing), Ctrl+Z undoes, Ctrl+A selects all, Alt+Z does
// what it does without a dead key.
TEST_P(DeadKeyShortcuts, KeyWithCtrlOrAltRunsItsCommandAndForgetsTheDeadKey) {
    if (ranInChild()) return;
    const Control control = focus(GetParam());
    ASSERT_FALSE(HasFatalFailure());
    expectComposing(control);
    ASSERT_FALSE(HasFatalFailure());

    const ShortcutCase cases[] = {
        {"Ctrl+C", "dead_circumflex", "ctrl+c", 1, 1, false, false, "Plugin", "Peugin", "l", nullptr},
        {"Ctrl+S", "dead_circumflex", "ctrl+s", 1, 1, false, true, "Plugin", "Peugin", "before", nullptr},
        {"Ctrl+Z", "dead_circumflex", "ctrl+z", 6, 0, true, false, "Plugin", "Plugine", "before", nullptr},
        {"Ctrl+A", "dead_circumflex", "ctrl+a", 2, 0, false, false, "Plugin", "e", "before", "Plugin"},
        // What Alt+Z does is the toolkit's: the same with a dead key waiting.
        {"Alt+Z", "dead_circumflex", "alt+z", 1, 1, false, false, nullptr, nullptr, nullptr, nullptr},
    };
    expectCases(control, cases);
}

// A dead key pressed with Ctrl or Alt held waits as one pressed alone does
// (the toolkit's input method composes whatever the modifiers), and the key
// pressed with Ctrl or Alt after it still runs its command and types
// nothing: Ctrl+C copies (never "ĉ"), Ctrl+S saves (never "ŝ"), Ctrl+A
// selects all, the letter typed next is the letter alone. So too after the
// dead key pressed twice with Ctrl, or alone and then with Ctrl, where the
// second starts a sequence of its own.
TEST_P(DeadKeyShortcuts, DeadKeyPressedWithCtrlOrAltHeldGivesWayToTheCommandAfterIt) {
    if (ranInChild()) return;
    const Control control = focus(GetParam());
    ASSERT_FALSE(HasFatalFailure());
    expectComposing(control);
    ASSERT_FALSE(HasFatalFailure());

    const ShortcutCase cases[] = {
        {"Ctrl+dead key, Ctrl+C", "ctrl+dead_circumflex", "ctrl+c", 1, 1, false, false, "Plugin", "Peugin", "l",
         nullptr},
        {"Alt+dead key, Ctrl+C", "alt+dead_circumflex", "ctrl+c", 1, 1, false, false, "Plugin", "Peugin", "l",
         nullptr},
        {"Ctrl+dead key, Ctrl+S", "ctrl+dead_circumflex", "ctrl+s", 1, 1, false, true, "Plugin", "Peugin", "before",
         nullptr},
        {"Ctrl+dead key, Ctrl+A", "ctrl+dead_circumflex", "ctrl+a", 2, 0, false, false, "Plugin", "e", "before",
         "Plugin"},
        {"Alt+dead key, Ctrl+A", "alt+dead_circumflex", "ctrl+a", 2, 0, false, false, "Plugin", "e", "before",
         "Plugin"},
        {"Ctrl+dead key twice, Ctrl+C", "ctrl+dead_circumflex ctrl+dead_circumflex", "ctrl+c", 1, 1, false, false,
         "Plugin", "Peugin", "l", nullptr},
        {"dead key, Ctrl+dead key, Ctrl+C", "dead_circumflex ctrl+dead_circumflex", "ctrl+c", 1, 1, false, false,
         "Plugin", "Peugin", "l", nullptr},
        // What Alt+Z does is the toolkit's: the same after the dead key.
        {"Ctrl+dead key, Alt+Z", "ctrl+dead_circumflex", "alt+z", 1, 1, false, false, nullptr, nullptr, nullptr,
         nullptr},
    };
    expectCases(control, cases);
}

INSTANTIATE_TEST_SUITE_P(EveryControl, DeadKeyShortcuts,
                         ::testing::Values(Place::Description, Place::PluginName, Place::FindWindow,
                                           Place::Catalogue, Place::CodeEditor),
                         placeName);

namespace {

// A keyboard with a key that starts a compose sequence where Alt leaves the
// key as it is (Alt chooses no level), so that Alt held on it gives the
// toolkit's input method a key it takes, and of which no key event comes.
struct Keyboard {
    const char* what;
    const char* layout;
    const char* option;   // setxkbmap's -option ("" for none)
    const char* deadKey;  // xdotool's name of that key
    const char* composeE; // the keys that type "ê" with it
};

const Keyboard kKeyboards[] = {
    {"French layout, dead circumflex", "fr", "", "dead_circumflex", "dead_circumflex e"},
    {"US layout, Compose on the right Alt", "us", "compose:ralt", "Multi_key", "Multi_key asciicircum e"},
};

QStringList keysOf(const char* names) { return QString::fromLatin1(names).split(u' '); }

// xdotool presses Alt, then the key, and lets go of Alt first: the input
// method takes the key, whose release then comes after Alt's.
std::string altOn(const Keyboard& keyboard) { return std::string("alt+") + keyboard.deadKey; }

class AltOnADeadKey : public DeadKeyShortcuts {
public:
    // The keyboard set, and the control composing with it.
    void use(const Keyboard& keyboard, const Control& control) {
        setLayout(keyboard.layout, keyboard.option);
        ASSERT_FALSE(HasFatalFailure());
        expectComposing(control, keysOf(keyboard.composeE));
    }

    // The menu bar in its keyboard mode: the focus in it, on one of its
    // menus, where the keys typed go to it.
    bool inKeyboardMode() const {
        QMenuBar* bar = window->menuBar();
        return QApplication::focusWidget() == bar && bar->activeAction();
    }

    // Each case on its own, from the focus in the control with no menu
    // open: a case that leaves the menu bar in its keyboard mode fails, and
    // leaves nothing for the next one, where it would take the next Alt.
    void expectEachCase(const Control& control, std::span<const ShortcutCase> cases) {
        for (const ShortcutCase& c : cases) {
            expectCases(control, std::span(&c, 1));
            ASSERT_FALSE(HasFatalFailure());
            EXPECT_FALSE(inKeyboardMode()) << c.what << "; " << state();
            // Escape closes a menu the keys opened, then the keyboard mode.
            for (int i = 0; i < 3 && (QApplication::activePopupWidget() || inKeyboardMode()); ++i) {
                press({QStringLiteral("Escape")});
                ASSERT_FALSE(HasFatalFailure());
            }
            ASSERT_EQ(QApplication::focusWidget(), control.widget()) << state();
        }
    }
};

// In the main window, whose menu bar and Edit menu its controls share (the
// find window and the catalogue have neither).
class AltOnADeadKeyInTheMainWindow : public AltOnADeadKey {};

} // namespace

// Alt held on a dead key, or on the Compose key, whose key the toolkit's
// input method takes, and a key pressed with Ctrl or Alt after it: the
// key runs its command as after the dead key alone, types nothing, and
// the letter typed next is the letter, never taken by the menu bar. Ctrl+C
// copies the selected character, Ctrl+A selects all (the letter then
// replaces everything), Alt+Z does what it does without the dead key.
TEST_P(AltOnADeadKey, TheShortcutAfterItRunsAndNoKeyIsLost) {
    if (ranInChild()) return;
    const Control control = focus(GetParam());
    ASSERT_FALSE(HasFatalFailure());
    for (const Keyboard& keyboard : kKeyboards) {
        SCOPED_TRACE(keyboard.what);
        use(keyboard, control);
        ASSERT_FALSE(HasFatalFailure());
        const std::string alt = altOn(keyboard);
        const ShortcutCase cases[] = {
            {"Alt+dead key, Ctrl+C", alt.c_str(), "ctrl+c", 1, 1, false, false, "Plugin", "Peugin", "l", nullptr},
            {"Alt+dead key, Ctrl+A", alt.c_str(), "ctrl+a", 2, 0, false, false, "Plugin", "e", "before", "Plugin"},
            {"Alt+dead key, Alt+Z", alt.c_str(), "alt+z", 1, 1, false, false, nullptr, nullptr, nullptr, nullptr},
        };
        expectEachCase(control, cases);
    }
}

// Right after Alt held on a dead key or the Compose key, the focus is where
// it was and the Edit menu follows it: with a character selected Copy is
// on, and chosen from the menu it copies that character; the dead key is
// forgotten, and the letter typed next is the letter alone.
TEST_P(AltOnADeadKeyInTheMainWindow, TheFocusStaysAndEditCopyIsOn) {
    if (ranInChild()) return;
    const Control control = focus(GetParam());
    ASSERT_FALSE(HasFatalFailure());
    QAction* copy = plugInMenuBar::instance().item("EditCopy");
    ASSERT_NE(copy, nullptr);
    for (const Keyboard& keyboard : kKeyboards) {
        SCOPED_TRACE(keyboard.what);
        use(keyboard, control);
        ASSERT_FALSE(HasFatalFailure());
        prepare(control, QStringLiteral("Plugin"), 1, 1);
        putOnClipboard(QStringLiteral("before"));
        ASSERT_FALSE(HasFatalFailure());

        press({QString::fromStdString(altOn(keyboard))});
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_FALSE(inKeyboardMode()) << state();
        ASSERT_EQ(QApplication::focusWidget(), control.widget()) << state();
        EXPECT_EQ(control.text().toStdString(), "Plugin");
        EXPECT_TRUE(copy->isEnabled());

        chooseFromEditMenu(control, "EditCopy");
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "l");
        press({QStringLiteral("e")});
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(control.text().toStdString(), "Peugin");
    }
}

// Alt pressed and let go alone puts the menu bar in its keyboard mode, and
// Escape gives the focus back to the control: also right after Alt held on
// a dead key or the Compose key and the shortcut that followed it.
TEST_P(AltOnADeadKeyInTheMainWindow, AltAloneOpensTheMenuBarsKeyboardMode) {
    if (ranInChild()) return;
    const Control control = focus(GetParam());
    ASSERT_FALSE(HasFatalFailure());
    for (const Keyboard& keyboard : kKeyboards) {
        SCOPED_TRACE(keyboard.what);
        use(keyboard, control);
        ASSERT_FALSE(HasFatalFailure());
        const std::pair<const char*, QStringList> cases[] = {
            {"Alt alone", {}},
            {"after Alt+dead key, Ctrl+C", {QString::fromStdString(altOn(keyboard)), QStringLiteral("ctrl+c")}},
        };
        for (const auto& [what, before] : cases) {
            SCOPED_TRACE(what);
            prepare(control, QStringLiteral("Plugin"), 1, 1);
            if (!before.isEmpty()) press(before);
            ASSERT_FALSE(HasFatalFailure());
            ASSERT_EQ(QApplication::focusWidget(), control.widget()) << state();

            press({QStringLiteral("alt")});
            ASSERT_FALSE(HasFatalFailure());
            EXPECT_TRUE(inKeyboardMode()) << state();
            press({QStringLiteral("Escape")});
            ASSERT_FALSE(HasFatalFailure());
            EXPECT_FALSE(inKeyboardMode()) << state();
            ASSERT_EQ(QApplication::focusWidget(), control.widget()) << state();
            EXPECT_EQ(control.text().toStdString(), "Plugin");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryControl, AltOnADeadKey,
                         ::testing::Values(Place::Description, Place::PluginName, Place::FindWindow,
                                           Place::Catalogue, Place::CodeEditor),
                         placeName);

INSTANTIATE_TEST_SUITE_P(MainWindowControls, AltOnADeadKeyInTheMainWindow,
                         ::testing::Values(Place::Description, Place::PluginName, Place::CodeEditor),
                         placeName);

namespace {

// Cut, Copy or Paste, chosen from a menu.
struct MenuCommand {
    const char* what;
    const char* editItem;    // its item in the Edit menu
    const char* contextItem; // its item in the control's own menu
    const char* letter;      // "Plugin", "l" selected, once e is typed after it
    const char* clipboard;   // the clipboard afterwards ("Q" before)
};

class DeadKeyMenuCommands : public DeadKeyUnderX {};

} // namespace

// Cut, Copy and Paste chosen from the Edit menu or from the control's own
// menu forget a dead key that waits: the letter typed next is the letter
// alone. (The find window and the catalogue have no Edit menu of their own.)
TEST_P(DeadKeyMenuCommands, CutCopyAndPasteForgetTheDeadKey) {
    if (ranInChild()) return;
    const Place place = GetParam();
    const Control control = focus(place);
    ASSERT_FALSE(HasFatalFailure());
    expectComposing(control);
    ASSERT_FALSE(HasFatalFailure());

    const MenuCommand commands[] = {
        {"Cut", "EditCut", "edit-cut", "Peugin", "l"},
        {"Copy", "EditCopy", "edit-copy", "Peugin", "l"},
        {"Paste", "EditPaste", "edit-paste", "PQeugin", "Q"},
    };
    enum class Menu { Edit, Context };
    for (const MenuCommand& c : commands) {
        for (const Menu menu : {Menu::Edit, Menu::Context}) {
            if (menu == Menu::Edit && !inMainWindow(place)) continue;
            SCOPED_TRACE(std::string(c.what) + (menu == Menu::Edit ? " from the Edit menu" : " from its own menu"));
            prepare(control, QStringLiteral("Plugin"), 1, 1);
            putOnClipboard(QStringLiteral("Q"));
            ASSERT_FALSE(HasFatalFailure());

            press({QStringLiteral("dead_circumflex")});
            ASSERT_FALSE(HasFatalFailure());
            if (menu == Menu::Edit)
                chooseFromEditMenu(control, c.editItem);
            else
                chooseFromContextMenu(control, c.contextItem);
            ASSERT_FALSE(HasFatalFailure());
            EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), c.clipboard);

            press({QStringLiteral("e")});
            ASSERT_FALSE(HasFatalFailure());
            EXPECT_EQ(control.text().toStdString(), c.letter);
        }
    }
}

// The code editor's own menu is the Edit menu's handlers' (its test is
// offscreen, with the editor's own keymap).
INSTANTIATE_TEST_SUITE_P(TextControls, DeadKeyMenuCommands,
                         ::testing::Values(Place::Description, Place::PluginName, Place::FindWindow,
                                           Place::Catalogue),
                         placeName);

namespace {

class DeadKeyAcrossControls : public DeadKeyUnderX {};

} // namespace

// A dead key typed in a text control, then Space in a control that takes no
// input-method text (the code editor, which composes its own keys), then
// back in the first control: Ctrl+C still copies, and the letter typed next
// is the letter alone.
TEST_P(DeadKeyAcrossControls, ACtrlKeyAfterADeadKeyLeftInAnotherControlRunsItsCommand) {
    if (ranInChild()) return;
    const Place place = GetParam();
    Control control = focus(place);
    ASSERT_FALSE(HasFatalFailure());
    expectComposing(control);
    ASSERT_FALSE(HasFatalFailure());
    prepare(control, QStringLiteral("Plugin"), 1, 1);
    putOnClipboard(QStringLiteral("before"));
    ASSERT_FALSE(HasFatalFailure());
    press({QStringLiteral("dead_circumflex")});
    const Control code = focus(Place::CodeEditor);
    ASSERT_FALSE(HasFatalFailure());
    code.setText(QString());
    press({QStringLiteral("space")});
    control = focus(place);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(control.text().toStdString(), "Plugin");
    control.select(1, 1);
    press({QStringLiteral("ctrl+c")});
    EXPECT_EQ(control.text().toStdString(), "Plugin");
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "l");
    press({QStringLiteral("e")});
    EXPECT_EQ(control.text().toStdString(), "Peugin");
}

INSTANTIATE_TEST_SUITE_P(Fields, DeadKeyAcrossControls,
                         ::testing::Values(Place::Description, Place::PluginName), placeName);
