// The Edit menu's Cut, Copy and Paste in the main window's code editor, by
// their shortcuts and by their items, with a dead key of the keyboard
// layout waiting.
#include "AppFixture.h"

#include "app/plugInMenuBar.h"
#include "editor/CodeEditField.h"
#include "platform/Clipboard.h"
#include "platform/KeyTranslator.h"
#include "platform/MenuRefresh.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWindow>

#include <memory>
#include <string>

using namespace apptest;

namespace {

// A clipboard of the test's own: no window system's is needed.
class TestClipboard final : public Clipboard {
public:
    bool hasText() override { return !content.empty(); }
    std::string text() override { return content; }
    void setText(const std::string& text) override { content = text; }
    std::string content;
};

// The main window active, as the menus' shortcuts need it.
class CodeEditorEditMenu : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        window->activateWindow();
        ASSERT_TRUE(testsupport::runEventsUntil([&] { return window->isActiveWindow(); }));
    }
    void focusOn(QWidget* w) {
        w->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(testsupport::runEventsUntil([&] { return w->hasFocus(); }));
    }
    void setCode(const std::string& text) {
        window->taCode()->setText(text);
        controller().setIsDirty(false);
    }
};

} // namespace

// Ctrl+X, Ctrl+C and Ctrl+V in the code editor are taken by the Edit menu's
// shortcuts and never reach the editor as keys; a dead key that waits for
// its next key is forgotten by them all the same, as by the desktop's other
// Cut, Copy and Paste keys and by the menu's items: the letter typed next is
// the letter alone (after the pasted text for a Paste), not the letter the
// dead key would make of it.
TEST_F(CodeEditorEditMenu, CutCopyAndPasteForgetAWaitingDeadKey) {
    KeymapNames german;
    german.layout = "de";
    std::shared_ptr<KeyTranslator> translator = makeXkbKeyTranslator(german, "en_US.UTF-8");
    ASSERT_TRUE(translator);
    const auto board = std::make_shared<TestClipboard>();
    struct Restore {
        ~Restore() {
            setKeyTranslator(nullptr);
            setClipboard(nullptr);
        }
    } restore;
    setKeyTranslator(translator);
    setClipboard(board);

    CodeEditField* code = window->taCode();
    QWindow* handle = window->windowHandle();
    ASSERT_NE(handle, nullptr);
    // A key of the German layout, by its keycode, as the window system hands
    // it to the window; the toolkit's text is the keymap's to replace.
    const auto type = [&](uint32_t scanCode, Qt::Key key, const QString& text) {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, scanCode, 0, 0, text);
        QCoreApplication::sendEvent(handle, &down);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, scanCode, 0, 0, text);
        QCoreApplication::sendEvent(handle, &up);
    };
    struct Command {
        const char* item;
        Qt::Key key;           // with Ctrl, the menu's shortcut
        std::string after;     // the code once e is typed
        std::string clipboard; // the clipboard afterwards
    };
    const Command commands[] = {
        {"EditCut", Qt::Key_X, "Sub e()", "main"},
        {"EditCopy", Qt::Key_C, "Sub e()", "main"},
        {"EditPaste", Qt::Key_V, "Sub rune()", "run"},
    };
    enum class Road { Shortcut, Item };
    for (const Command& c : commands) {
        for (const Road road : {Road::Shortcut, Road::Item}) {
            SCOPED_TRACE(std::string(c.item) + (road == Road::Shortcut ? ", its shortcut" : ", the item"));
            focusOn(code);
            setCode("Sub main()");
            code->setSelStart(4);
            code->setSelLength(4);
            board->content = "run";
            RefreshMenus();
            QAction* item = plugInMenuBar::instance().item(c.item);
            ASSERT_NE(item, nullptr);
            // The shortcut takes the key only while its item is enabled.
            ASSERT_TRUE(item->isEnabled());

            type(49, Qt::Key_Dead_Circumflex, QString());
            if (road == Road::Shortcut) {
                int triggered = 0;
                const QMetaObject::Connection counting =
                    QObject::connect(item, &QAction::triggered, [&] { ++triggered; });
                const QString control(QChar(char16_t(c.key - Qt::Key_A + 1)));
                // As the window system delivers them: the application's
                // shortcuts, the menus' among them, take their keys before
                // the window's focus widget sees them.
                QTest::sendKeyEvent(QTest::Press, handle, c.key, control, Qt::ControlModifier);
                QTest::sendKeyEvent(QTest::Release, handle, c.key, control, Qt::ControlModifier);
                QObject::disconnect(counting);
                EXPECT_EQ(triggered, 1) << "the Edit menu's shortcut did not take the key";
            } else {
                EXPECT_TRUE(plugInMenuBar::instance().dispatch(c.item));
            }
            type(26, Qt::Key_E, QStringLiteral("e"));
            QCoreApplication::processEvents();

            EXPECT_EQ(code->Text(), c.after);
            EXPECT_EQ(board->content, c.clipboard);
        }
    }
}
