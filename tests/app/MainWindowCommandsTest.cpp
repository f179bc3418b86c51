// The main window's menu commands: bindings, actions, the enabling of the
// items, the Insert snippets, the window's geometry in the settings, and a
// paste from a clipboard without text in each control that takes a paste.
#include "AppFixture.h"
#include "ClipboardsWithoutText.h"

#include "app/plugInMenuBar.h"
#include "app/wSearch.h"
#include "catalogue/helperController.h"
#include "catalogue/wHelperFunctions.h"
#include "editor/CodeEditField.h"
#include "platform/UrlOpener.h"
#include "services/WebAddresses.h"
#include "support/FakePlatform.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextCursor>
#include <QTimer>

#include <functional>
#include <memory>

using namespace apptest;

namespace {

const char* const geometryKeys[] = {"pluginWindowTop", "pluginWindowLeft", "pluginWindowWidth",
                                    "pluginWindowHeight"};

class MainWindowCommands : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        setUrlOpener([this](const std::string& url) {
            openedUrls.push_back(url);
            return true;
        });
        window->activateWindow();
        ASSERT_TRUE(testsupport::runEventsUntil([&] { return window->isActiveWindow(); }));
        layoutGeometry = window->geometry();
    }
    void TearDown() override {
        if (wVovivoZeveviz::openWindow()) window->setGeometry(layoutGeometry);
        setUrlOpener(nullptr);
        wVovivoZeveviz::setFindWindowShower(nullptr);
        QGuiApplication::clipboard()->clear();
        AppTest::TearDown();
    }
    void focusOn(QWidget* w) {
        w->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(testsupport::runEventsUntil([&] { return w->hasFocus(); }))
            << w->objectName().toStdString();
    }
    static bool dispatch(const char* name) { return plugInMenuBar::instance().dispatch(name); }
    void setCode(const std::string& text) {
        window->taCode()->setText(text);
        controller().setIsDirty(false);
    }

    std::vector<std::string> openedUrls;
    QRect layoutGeometry;
};

} // namespace

TEST_F(MainWindowCommands, ThirteenItemsAreBoundToTheWindowAndReturnTrue) {
    auto search = std::make_unique<QLineEdit>();
    wVovivoZeveviz::setFindWindowShower([&] { return search.get(); });
    focusOn(window->taCode());
    // Dialogs answer Cancel; each command runs to its end.
    const std::vector<const char*> items = {"FileNewPlugin",  "FileSave",      "FileOpen",
                                            "InsertFunction", "InsertForNext", "InsertIfEndIf",
                                            "FileSaveAs",     "HelpFunctions", "EditUndo",
                                            "EditRedo",       "HelpHelp",      "FileOpenPluginfolder",
                                            "EditFind"};
    for (const char* name : items)
        EXPECT_TRUE(dispatch(name)) << name;
    // Close belongs to the find window only.
    EXPECT_FALSE(dispatch("FileClose"));
    helperController::instance().hideWindow();
}

TEST_F(MainWindowCommands, HelpFunctionsAndFindShowTheirWindows) {
    EXPECT_TRUE(window->_HelpHelp_Action());
    ASSERT_EQ(openedUrls.size(), 1u);
    EXPECT_EQ(openedUrls[0], WebAddresses::helpManual);
    EXPECT_EQ(openedUrls[0].substr(openedUrls[0].find("/manuals")),
              "/manuals/index.php/Castorel_Plugin_Creator");
    EXPECT_TRUE(dialogs->messages.empty());

    // Without a browser the address is shown on a line of its own, to be copied.
    setUrlOpener([](const std::string&) { return false; });
    EXPECT_TRUE(dispatch("HelpHelp"));
    ASSERT_EQ(dialogs->messages.size(), 1u);
    const std::string& message = dialogs->messages[0];
    EXPECT_NE(message.find(std::string("\n") + WebAddresses::helpManual), std::string::npos) << message;
    EXPECT_EQ(message.substr(message.size() - std::string(WebAddresses::helpManual).size()), WebAddresses::helpManual);

    EXPECT_TRUE(window->_HelpFunctions_Action());
    ASSERT_TRUE(helperController::instance().win);
    EXPECT_TRUE(helperController::instance().win->isVisible());
    helperController::instance().hideWindow();

    // Find shows the find window with its whole previous search selected.
    EXPECT_TRUE(window->_EditFind_Action()); // none installed: nothing to show
    QLineEdit search;
    search.setText("old search");
    search.setCursorPosition(3);
    int shown = 0;
    wVovivoZeveviz::setFindWindowShower([&] {
        ++shown;
        return &search;
    });
    EXPECT_TRUE(window->_EditFind_Action());
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(search.selectedText(), "old search");
    EXPECT_EQ(search.selectionStart(), 0);
}

TEST_F(MainWindowCommands, SnippetsReplaceTheSelectionAndSelectTheirPlaceholder) {
    struct Case {
        const char* how;
        std::function<bool(wVovivoZeveviz*)> command;
        std::string code;
        int64_t selStart, selLength;
        std::string expected;
        int64_t placeholderStart, placeholderLength;
    };
    const std::vector<Case> cases = {
        {"Insert > If / End If", [](wVovivoZeveviz*) { return dispatch("InsertIfEndIf"); },
         "0123456789abcdefg", 10, 3, "0123456789If value then\r\t\rEnd Ifdefg", 13, 5},
        {"Insert > For / Next", [](wVovivoZeveviz*) { return dispatch("InsertForNext"); }, "x", 0, 0,
         "For i = 0 to ub\r\t\rNext ix", 13, 2},
        {"Insert > Function", [](wVovivoZeveviz* w) { return w->_InsertFunction_Action(); }, "abc", 3, 0,
         "abcFunction run() as string\r\t\rEnd Function", 12, 3},
        {"Function button",
         [](wVovivoZeveviz* w) {
             w->btnFunction()->click();
             return true;
         },
         "", 0, 0, "Function run() as string\r\t\rEnd Function", 9, 3},
        {"If button",
         [](wVovivoZeveviz* w) {
             w->btnIfEndif()->click();
             return true;
         },
         "a\r\tb", 2, 2, "a\rIf value then\r\t\rEnd If", 5, 5},
        // Offsets count characters, not bytes.
        {"For/Next button",
         [](wVovivoZeveviz* w) {
             w->btnForNext()->click();
             return true;
         },
         "\xC3\xA4\xE2\x82\xACz", 2, 0,
         "\xC3\xA4\xE2\x82\xAC"
         "For i = 0 to ub\r\t\rNext iz",
         15, 2},
    };
    CodeEditField* code = window->taCode();
    // The focus stays in a metadata field: the snippet still goes into the code.
    for (const Case& c : cases) {
        focusOn(window->tfPluginName());
        setCode(c.code);
        code->setSelStart(c.selStart);
        code->setSelLength(c.selLength);
        EXPECT_TRUE(c.command(window)) << c.how;
        EXPECT_EQ(code->Text(), c.expected) << c.how;
        EXPECT_EQ(code->SelStart(), c.placeholderStart) << c.how;
        EXPECT_EQ(code->SelLength(), c.placeholderLength) << c.how;
        EXPECT_TRUE(window->tfPluginName()->hasFocus()) << c.how;
        EXPECT_TRUE(controller().isDirty()) << c.how;

        // One Undo of the code takes the whole snippet back; Redo brings it again.
        focusOn(code);
        EXPECT_TRUE(window->_EditUndo_Action());
        EXPECT_EQ(code->Text(), c.code) << c.how;
        EXPECT_FALSE(code->CanUndo()) << c.how;
        EXPECT_TRUE(window->_EditRedo_Action());
        EXPECT_EQ(code->Text(), c.expected) << c.how;
    }
}

TEST_F(MainWindowCommands, UndoAndRedoFollowTheFocusedField) {
    CodeEditField* code = window->taCode();
    QLineEdit* field = window->tfPluginName();
    QPlainTextEdit* area = window->taPluginDescription();
    // Each of the three has one edit to undo.
    auto editAll = [&] {
        setCode("abc");
        code->setCaretPos(3);
        code->setSelText("d");
        field->setText("name");
        field->insert("+");
        area->setPlainText("about");
        area->moveCursor(QTextCursor::End);
        area->insertPlainText("+");
    };
    using Texts = std::tuple<std::string, std::string, std::string>; // code, field, area
    auto texts = [&] {
        return Texts{code->Text(), field->text().toStdString(), area->toPlainText().toStdString()};
    };
    const Texts edited{"abcd", "name+", "about+"};
    struct Case {
        const char* focus;
        QWidget* widget;
        bool menuKeys; // the menu bar worked from the keyboard takes the focus
        Texts undone;  // after Undo; Redo brings back `edited`
    };
    const std::vector<Case> cases = {
        {"code editor", code, false, {"abc", "name+", "about+"}},
        {"text field", field, false, {"abcd", "name", "about+"}},
        {"text area", area, false, {"abcd", "name+", "about"}},
        {"scroll bar", window->scrCode(), false, edited},
        {"text field, menu keys", field, true, {"abcd", "name", "about+"}},
        {"code editor, menu keys", code, true, {"abc", "name+", "about+"}},
    };
    for (const Case& c : cases) {
        editAll();
        focusOn(c.widget);
        if (c.menuKeys) focusOn(window->menuBar());
        QCoreApplication::processEvents();
        const bool handles = c.undone != edited;
        EXPECT_EQ(window->EditUndo()->isEnabled(), handles) << c.focus;
        EXPECT_FALSE(window->EditRedo()->isEnabled()) << c.focus;

        EXPECT_EQ(dispatch("EditUndo"), handles) << c.focus;
        QCoreApplication::processEvents();
        EXPECT_EQ(texts(), c.undone) << c.focus;
        EXPECT_FALSE(window->EditUndo()->isEnabled()) << c.focus;
        EXPECT_EQ(window->EditRedo()->isEnabled(), handles) << c.focus;

        EXPECT_EQ(dispatch("EditRedo"), handles) << c.focus;
        QCoreApplication::processEvents();
        EXPECT_EQ(texts(), edited) << c.focus;
        EXPECT_EQ(window->EditUndo()->isEnabled(), handles) << c.focus;
    }
}

namespace {

// A plain text field as the Edit commands see it.
struct PlainField {
    const char* name;
    std::function<QWidget*(wVovivoZeveviz*)> widget;
    std::function<std::string(QWidget*)> text;
    std::function<void(QWidget*, const std::string&)> setText;
    std::function<std::string(QWidget*)> selected;
    std::function<void(QWidget*, int, int)> select;
};

const std::vector<PlainField> plainFields = {
    {"line field", [](wVovivoZeveviz* w) -> QWidget* { return w->tfMenuName(); },
     [](QWidget* f) { return static_cast<QLineEdit*>(f)->text().toStdString(); },
     [](QWidget* f, const std::string& t) { static_cast<QLineEdit*>(f)->setText(QString::fromStdString(t)); },
     [](QWidget* f) { return static_cast<QLineEdit*>(f)->selectedText().toStdString(); },
     [](QWidget* f, int start, int length) { static_cast<QLineEdit*>(f)->setSelection(start, length); }},
    {"text area", [](wVovivoZeveviz* w) -> QWidget* { return w->taPluginDescription(); },
     [](QWidget* f) { return static_cast<QPlainTextEdit*>(f)->toPlainText().toStdString(); },
     [](QWidget* f, const std::string& t) {
         static_cast<QPlainTextEdit*>(f)->setPlainText(QString::fromStdString(t));
     },
     [](QWidget* f) { return static_cast<QPlainTextEdit*>(f)->textCursor().selectedText().toStdString(); },
     [](QWidget* f, int start, int length) {
         auto* area = static_cast<QPlainTextEdit*>(f);
         QTextCursor c = area->textCursor();
         c.setPosition(start);
         c.setPosition(start + length, QTextCursor::KeepAnchor);
         area->setTextCursor(c);
     }},
};

} // namespace

TEST_F(MainWindowCommands, ClipboardItemsActOnTheFocusedPlainField) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    for (const PlainField& f : plainFields) {
        QWidget* field = f.widget(window);
        focusOn(field);
        f.setText(field, "hello world");
        f.select(field, 0, 11);
        EXPECT_TRUE(dispatch("EditCopy")) << f.name;
        EXPECT_EQ(clipboard->text().toStdString(), "hello world") << f.name;
        EXPECT_EQ(f.text(field), "hello world") << f.name;

        f.select(field, 6, 5);
        EXPECT_TRUE(dispatch("EditCut")) << f.name;
        EXPECT_EQ(f.text(field), "hello ") << f.name;
        EXPECT_EQ(clipboard->text().toStdString(), "world") << f.name;

        f.select(field, 0, 5);
        EXPECT_TRUE(dispatch("EditPaste")) << f.name;
        EXPECT_EQ(f.text(field), "world ") << f.name;

        f.select(field, 5, 1);
        EXPECT_TRUE(dispatch("EditClear")) << f.name;
        EXPECT_EQ(f.text(field), "world") << f.name;

        EXPECT_TRUE(dispatch("EditSelectAll")) << f.name;
        EXPECT_EQ(f.selected(field), "world") << f.name;
    }

    // With the code editor focused the items are the editor's own: the
    // fields stay untouched.
    QLineEdit* field = window->tfMenuName();
    field->setText("untouched");
    field->deselect();
    focusOn(window->taCode());
    dispatch("EditSelectAll");
    dispatch("EditClear");
    EXPECT_EQ(field->text(), "untouched");
    EXPECT_FALSE(field->hasSelectedText());

    // Focused elsewhere, nothing handles them.
    focusOn(window->scrCode());
    EXPECT_FALSE(dispatch("EditSelectAll"));
}

TEST_F(MainWindowCommands, EnabledStatesFollowEveryChange) {
    CodeEditField* code = window->taCode();
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText("clip");
    const std::vector<QAction*> items = {window->FileSave(),  window->FileSaveAs(), window->EditUndo(),
                                         window->EditRedo(),  window->EditCut(),    window->EditCopy(),
                                         window->EditPaste(), window->EditClear(),  window->EditSelectAll()};
    auto states = [&](const std::string& wanted) {
        std::string got;
        for (size_t i = 0; i < items.size(); ++i)
            got += wanted[i] == '-' ? '-' : items[i]->isEnabled() ? '1' : '0';
        return got;
    };
    // Each step changes one input; nothing asks for the enabling explicitly.
    // Order: Save, Save As, Undo, Redo, Cut, Copy, Paste, Delete, Select All
    // ("-": not compared).
    struct Step {
        const char* what;
        std::function<void()> change;
        std::string enabled;
    };
    const std::vector<Step> steps = {
        {"new document, editor focused", [&] { focusOn(code); }, "010000101"},
        {"typing into the code", [&] { code->setSelText("x"); }, "111000101"},
        {"selecting in the code",
         [&] {
             code->setSelStart(0);
             code->setSelLength(1);
         },
         "111011111"},
        {"undo", [&] { code->Undo(); }, "110100101"},
        {"empty field focused", [&] { focusOn(window->tfPluginName()); }, "110000100"},
        {"text selected in the field",
         [&] {
             window->tfPluginName()->setText("abc");
             window->tfPluginName()->selectAll();
         },
         "110011111"},
        // The field loses its selection as the menu bar takes the focus; its
        // other items stay.
        {"menu bar worked from the keyboard", [&] { focusOn(window->menuBar()); }, "110000101"},
        {"selection gone", [&] { window->tfPluginName()->deselect(); }, "110000101"},
        {"typing into the field", [&] { window->tfPluginName()->insert("d"); }, "111000101"},
        {"the field's undo", [&] { window->tfPluginName()->undo(); }, "1101--1-1"},
        {"clipboard emptied", [&] { clipboard->clear(); }, "1101--0-1"},
        {"text area focused, empty", [&] { focusOn(window->taPluginDescription()); }, "110000000"},
        {"text area with selected text",
         [&] {
             window->taPluginDescription()->setPlainText("about");
             window->taPluginDescription()->selectAll();
         },
         "110011011"},
        {"typing into the text area", [&] { window->taPluginDescription()->insertPlainText("x"); }, "111000001"},
        {"scroll bar focused", [&] { focusOn(window->scrCode()); }, "110000000"},
        {"saved",
         [&] {
             dialogs->saveAnswers.push_back(path("saved.csp"));
             ASSERT_TRUE(controller().savePlugin());
         },
         "010000000"},
        {"edited again", [&] { window->tfMenuName()->setText("m"); }, "110000000"},
        {"new document",
         [&] {
             dialogs->questionAnswers.push_back(SaveChangesAnswer::DontSave);
             controller().newPlugin();
         },
         "010000000"},
        {"editor focused again", [&] { focusOn(code); }, "010000001"},
    };
    for (const Step& s : steps) {
        s.change();
        QCoreApplication::processEvents();
        EXPECT_EQ(states(s.enabled), s.enabled) << s.what;
    }

    // Before a menu opens the states are brought up to date as well.
    window->FileSaveAs()->setEnabled(false);
    QMenu* fileMenu = nullptr;
    for (QMenu* m : window->menuBar()->findChildren<QMenu*>())
        if (m->objectName() == "FileMenu") fileMenu = m;
    ASSERT_NE(fileMenu, nullptr);
    Q_EMIT fileMenu->aboutToShow();
    EXPECT_TRUE(window->FileSaveAs()->isEnabled());
}

// A paste with no text on the clipboard (empty, as it is once the program
// that copied has closed; an image alone; HTML alone; a plain text that is
// empty) changes no control that takes a paste: the code editor, the Menu
// Name field and the whole-number Needed API field, the find window's search
// field and the catalogue's, each with a selection (which a line field would
// otherwise take away, as for a paste of nothing). The text stays, with the
// selection where it was and the undo history as it was, and no bell rings.
// Where the Edit menu serves the control it offers no Paste, nor does the
// code editor's own menu, but for an empty text, which they cannot tell from
// a text without reading it; their command, run all the same (as when
// chosen before the menu caught up with the clipboard), does nothing.
TEST_F(MainWindowCommands, APasteWithoutPlainTextChangesNoControl) {
    bool offered = false; // whether the clipboard of the case offers text
    struct Control {
        const char* what;
        std::function<QWidget*()> widget;
        // Puts text in the control with a step to undo, and the caret or a
        // selection in it.
        std::function<void(QWidget*)> prepare;
        // The text, the caret or selection, and whether there is a step to undo.
        std::function<std::string(QWidget*)> state;
        bool keys;     // takes Ctrl+V and Shift+Insert itself
        bool editMenu; // the main window's Edit menu serves it
        bool ownMenu;  // its own menu holds copies of the Edit menu's items
    };
    const auto lineEdit = [](const char* text) {
        return [text](QWidget* w) {
            auto* field = static_cast<QLineEdit*>(w);
            field->setText(QString::fromLatin1(text).left(2));
            field->end(false);
            field->insert(QString::fromLatin1(text).mid(2));
            field->setSelection(1, 2);
        };
    };
    const auto lineState = [](QWidget* w) {
        const auto* field = static_cast<QLineEdit*>(w);
        return field->text().toStdString() + " caret " + std::to_string(field->cursorPosition()) + " selected " +
               field->selectedText().toStdString() + (field->isUndoAvailable() ? " undo" : "");
    };
    const std::vector<Control> controls = {
        {"the Menu Name field", [&]() -> QWidget* { return window->tfMenuName(); }, lineEdit("Menu name"), lineState,
         true, true, false},
        {"the Needed API field", [&]() -> QWidget* { return window->tfNeededAPI(); }, lineEdit("1234"), lineState,
         true, true, false},
        {"the find window's search field", [&]() -> QWidget* { return wSearch::showForFind(); },
         lineEdit("needle"), lineState, true, false, false},
        {"the catalogue's search field",
         [&]() -> QWidget* {
             helperController::instance().showWindow();
             wHelperFunctions* catalogue = helperController::instance().win;
             return catalogue ? catalogue->tfSearch() : nullptr;
         },
         lineEdit("Str"), lineState, true, false, false},
        // Last: its menu runs an event loop of its own, which deletes the
        // windows earlier tests of this process closed (the catalogue's,
        // closed by a quit, among them).
        {"the code editor", [&]() -> QWidget* { return window->taCode(); },
         [](QWidget* w) {
             auto* code = static_cast<CodeEditField*>(w);
             code->SelectAll();
             code->setSelText("Sub main()");
             code->setSelStart(4);
             code->setSelLength(4);
         },
         [](QWidget* w) {
             auto* code = static_cast<CodeEditField*>(w);
             return code->Text() + " selected " + std::to_string(code->SelStart()) + "+" +
                    std::to_string(code->SelLength()) + (code->CanUndo() ? " undo" : "");
         },
         true, true, true},
    };
    enum class By { Key, EditMenu, OwnMenu };
    struct Road {
        const char* what;
        By by;
        std::function<void(QWidget*)> paste;
    };
    const auto press = [](QWidget* w, Qt::Key key, Qt::KeyboardModifiers modifiers) {
        QKeyEvent down(QEvent::KeyPress, key, modifiers);
        QCoreApplication::sendEvent(w, &down);
        QKeyEvent up(QEvent::KeyRelease, key, modifiers);
        QCoreApplication::sendEvent(w, &up);
    };
    const std::vector<Road> roads = {
        {"Ctrl+V", By::Key, [&](QWidget* w) { press(w, Qt::Key_V, Qt::ControlModifier); }},
        {"Shift+Insert", By::Key, [&](QWidget* w) { press(w, Qt::Key_Insert, Qt::ShiftModifier); }},
        {"Edit > Paste", By::EditMenu,
         [&](QWidget*) {
             EXPECT_EQ(window->EditPaste()->isEnabled(), offered) << "the Edit menu's Paste";
             EXPECT_TRUE(dispatch("EditPaste"));
         }},
        {"the control's menu", By::OwnMenu,
         [&](QWidget* w) {
             // The menu runs a loop of its own: it is read, its Paste chosen
             // and closed from inside that loop.
             bool shown = false;
             QTimer reader;
             reader.setInterval(0);
             QObject::connect(&reader, &QTimer::timeout, [&] {
                 auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                 if (!menu) return;
                 reader.stop();
                 shown = true;
                 QAction* item = menu->findChild<QAction*>("EditPaste");
                 EXPECT_NE(item, nullptr);
                 if (item) {
                     EXPECT_EQ(item->isEnabled(), offered) << "the control's menu's Paste";
                     item->trigger();
                 }
                 menu->close();
             });
             reader.start();
             const QPoint at(10, 10);
             QContextMenuEvent e(QContextMenuEvent::Mouse, at, w->mapToGlobal(at));
             QCoreApplication::sendEvent(w, &e);
             reader.stop();
             EXPECT_TRUE(shown) << "no menu";
         }},
    };
    testsupport::FakeBeep beeps;
    for (const Control& c : controls) {
        for (const Road& road : roads) {
            if (!(road.by == By::Key ? c.keys : road.by == By::EditMenu ? c.editMenu : c.ownMenu)) continue;
            for (const ClipboardWithoutText& clipboard : clipboardsWithoutText()) {
                SCOPED_TRACE(std::string(c.what) + ", " + road.what + ", " + clipboard.what);
                offered = clipboard.offersText;
                QWidget* control = c.widget();
                ASSERT_NE(control, nullptr);
                if (c.editMenu) {
                    window->activateWindow();
                    ASSERT_TRUE(testsupport::runEventsUntil([&] { return window->isActiveWindow(); }));
                }
                focusOn(control);
                c.prepare(control);
                const std::string before = c.state(control);
                clipboard.fill();
                QCoreApplication::processEvents();
                beeps.count = 0;
                road.paste(control);
                QCoreApplication::processEvents();
                EXPECT_EQ(c.state(control), before);
                EXPECT_EQ(beeps.count, 0);
            }
        }
    }
    if (wSearch* w = wSearch::openWindow()) w->close();
    helperController::instance().hideWindow();
}

TEST_F(MainWindowCommands, GeometryRoundTripThroughTheSettings) {
    cSettings& settings = cSettings::instance();
    const QRect stored(30, 40, 1000, 700);
    window->setGeometry(stored);
    window->saveWindowSettings();
    EXPECT_EQ(settings.get("pluginWindowTop"), "40");
    EXPECT_EQ(settings.get("pluginWindowLeft"), "30");
    EXPECT_EQ(settings.get("pluginWindowWidth"), "1000");
    EXPECT_EQ(settings.get("pluginWindowHeight"), "700");

    window->setGeometry(QRect(10, 10, 1100, 720));
    window->loadWindowSettings();
    EXPECT_EQ(window->geometry(), stored);
    // The same again: no creeping by the frame.
    window->saveWindowSettings();
    window->loadWindowSettings();
    EXPECT_EQ(window->geometry(), stored);
}

TEST_F(MainWindowCommands, GeometryRestoresOnlyUsableValues) {
    cSettings& settings = cSettings::instance();
    const QRect start(50, 60, 1000, 700);
    struct Case {
        const char* what;
        std::vector<const char*> values; // top, left, width, height; nullptr = not stored
        QRect expected;
    };
    const std::vector<Case> cases = {
        {"nothing stored", {nullptr, nullptr, nullptr, nullptr}, start},
        {"only the width", {nullptr, nullptr, "1040", nullptr}, QRect(50, 60, 1040, 700)},
        {"all four", {"70", "80", "960", "650"}, QRect(80, 70, 960, 650)},
        {"signed and negative", {"+5", "-100", "960", "650"}, QRect(-100, 5, 960, 650)},
        {"not whole decimal numbers", {"12abc", "1.5", " 640", ""}, start},
        {"out of range", {"99999999999", nullptr, "0x40", nullptr}, start},
        {"below the minimum size", {nullptr, nullptr, "10", "-3"}, QRect(QPoint(50, 60), window->minimumSize())},
    };
    for (const Case& c : cases) {
        for (const char* key : geometryKeys)
            settings.getSettingsDic().erase(key);
        for (size_t i = 0; i < 4; ++i)
            if (c.values[i]) settings.set(geometryKeys[i], std::string(c.values[i]));
        window->setGeometry(start);
        window->loadWindowSettings();
        EXPECT_EQ(window->geometry(), c.expected) << c.what;
    }
}

TEST_F(MainWindowCommands, WindowOffEveryScreenComesBackWithItsSize) {
    cSettings& settings = cSettings::instance();
    QScreen* primary = QGuiApplication::primaryScreen();
    ASSERT_NE(primary, nullptr);
    const QRect area = primary->availableGeometry();
    struct Case {
        const char* top;
        const char* left;
    };
    for (const Case& c : std::vector<Case>{{"-20000", "-30000"}, {"20000", "40"}, {"40", "50000"}}) {
        settings.set("pluginWindowTop", std::string(c.top));
        settings.set("pluginWindowLeft", std::string(c.left));
        settings.set("pluginWindowWidth", std::string("960"));
        settings.set("pluginWindowHeight", std::string("650"));
        window->loadWindowSettings();
        const QRect frame = window->frameGeometry();
        EXPECT_EQ(window->geometry().size(), QSize(960, 650)) << c.top << "," << c.left;
        EXPECT_TRUE(area.contains(frame.topLeft())) << c.top << "," << c.left;
        // As much of it on the screen as fits there.
        EXPECT_EQ(frame.intersected(area).size(), frame.size().boundedTo(area.size())) << c.top << "," << c.left;
    }
    // A window still partly on a screen stays where it was put.
    settings.set("pluginWindowTop", std::string("10"));
    settings.set("pluginWindowLeft", std::string("-200"));
    window->loadWindowSettings();
    EXPECT_EQ(window->geometry().topLeft(), QPoint(-200, 10));
}

TEST_F(MainWindowCommands, ClosingStoresTheGeometryAndTheNextWindowOpensThere) {
    const QRect placed(60, 70, 1000, 700);
    window->setGeometry(placed);
    ASSERT_TRUE(window->close());
    ASSERT_TRUE(testsupport::runEventsUntil([] { return wVovivoZeveviz::openWindow() == nullptr; }));
    EXPECT_EQ(cSettings::instance().get("pluginWindowLeft"), "60");
    EXPECT_EQ(cSettings::instance().get("pluginWindowHeight"), "700");

    window = &wVovivoZeveviz::instance();
    EXPECT_EQ(window->geometry(), placed);
    EXPECT_FALSE(controller().isDirty());
}
