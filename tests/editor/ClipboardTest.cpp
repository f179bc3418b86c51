// The clipboard commands, the Edit menu's enabling pass and the contextual
// menu, with an in-process clipboard and menu items the tests register.

#include "editor/CodeEditField.h"
#include "highlighting/LineHighlighter.h"
#include "platform/Clipboard.h"
#include "platform/MenuRegistry.h"
#include "platform/Utf.h"
#include "textmodel/GapBuffer.h"
#include "textmodel/TextHasNoEncodingException.h"

#include "CodeEditFieldTestHook.h"
#include "support/FakePlatform.h"
#include "support/TestSupport.h"
#include "tests/support/Vormling.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

class FakeClipboard final : public Clipboard {
public:
    bool hasText() override { return content.has_value(); }
    std::string text() override { return content.value_or(""); }
    void setText(const std::string& text) override { content = text; }
    std::optional<std::string> content;
};

const char* const kItemNames[] = {"EditCut", "EditCopy", "EditPaste", "EditClear", "EditSelectAll"};

class ClipboardAndMenus : public ::testing::Test {
protected:
    void SetUp() override {
        setClipboard(board);
        registerItems({"EditCut", "EditCopy", "EditPaste", "EditClear", "EditSelectAll"});
        f = std::make_unique<CodeEditField>();
        h = std::make_unique<CodeEditFieldTestHook>(*f);
        f->setIgnoreRepaint(false);
        f->TextChanged = [this] { ++textChanges; };
    }
    void TearDown() override {
        f.reset();
        clearMenuItems();
        setClipboard(nullptr);
    }

    // Registers an action for each name (the application's Edit items).
    void registerItems(const std::vector<std::string>& names) {
        clearMenuItems();
        items.clear();
        for (const auto& name : names) {
            auto action = std::make_unique<QAction>(QString::fromStdString(name + " text"));
            action->setObjectName(QString::fromStdString(name));
            registerMenuItem(name, action.get());
            items[name] = std::move(action);
        }
    }
    std::string enabled() {
        std::string out;
        for (const char* name : kItemNames) out += items.count(name) && items[name]->isEnabled() ? '1' : '0';
        return out;
    }
    static std::vector<std::string> menuNames(QMenu& menu) {
        std::vector<std::string> out;
        for (QAction* a : menu.actions()) out.push_back(a->isSeparator() ? "-" : a->objectName().toStdString());
        return out;
    }

    std::shared_ptr<FakeClipboard> board = std::make_shared<FakeClipboard>();
    std::map<std::string, std::unique_ptr<QAction>> items;
    std::unique_ptr<CodeEditField> f;
    std::unique_ptr<CodeEditFieldTestHook> h;
    int textChanges = 0;
    testsupport::FakeBeep beep;
    testsupport::FakeClock clock;
};

} // namespace

// ---------------------------------------------------------------------------
// Round trips

TEST_F(ClipboardAndMenus, CopyAndPasteRoundTripsLineEndingsAndTheNulCharacter) {
    struct Case {
        const char* name;
        std::string document;    // loaded first (its first break is the line ending)
        std::string pasted;      // put on the clipboard and pasted at the end
        std::string afterPaste;  // the document after the paste
        std::string copiedBack;  // the clipboard after copying the pasted text (LF breaks)
    } cases[] = {
        {"CR LF into a CR document", "a\rb", "x\r\ny", "a\rbx\ry", "x\ny"},
        {"CR into a CR LF document", "a\r\nb", "x\ry\r", "a\r\nbx\r\ny\r\n", "x\ny\n"},
        {"LF into an LF document", "a\nb", "x\r\ny\rz", "a\nbx\ny\nz", "x\ny\nz"},
        {"breaks that already are the document's", "a\nb", "x\ny\n", "a\nbx\ny\n", "x\ny\n"},
        {"NUL is held as code 1", "ab", std::string("x\0y", 3), "abx\x01y", std::string("x\0y", 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        f->setText(c.document);
        f->setCaretPos(f->TextLength());
        board->content = c.pasted;
        const int64_t start = f->TextLength();
        EXPECT_TRUE(f->_EditPaste_Action());
        EXPECT_EQ(f->Text(), c.afterPaste);
        EXPECT_EQ(f->CaretPos(), f->TextLength());
        board->content.reset();
        h->changeSelection(start, f->TextLength() - start);
        EXPECT_TRUE(f->_EditCopy_Action());
        EXPECT_EQ(board->content, c.copiedBack);
    }
}

TEST_F(ClipboardAndMenus, TheSystemClipboardKeepsTheNulCharacter) {
    setClipboard(nullptr); // Qt's clipboard, in process on the offscreen platform
    const std::string text("a\0b\r\nc\xC3\xA9", 8);
    clipboard().setText(text);
    EXPECT_TRUE(clipboard().hasText());
    EXPECT_EQ(clipboard().text(), text);
}

TEST_F(ClipboardAndMenus, CopyAndCutWithAnEmptySelectionLeaveTheClipboard) {
    f->setText("abc");
    board->content = "kept";
    f->_EditCopy_Action();
    f->_EditCut_Action();
    EXPECT_EQ(board->content, "kept");
}

TEST_F(ClipboardAndMenus, CutAndDeleteWithAnEmptySelectionChangeNothing) {
    for (auto command : {&CodeEditField::_EditCut_Action, &CodeEditField::_EditClear_Action}) {
        f->setText("abc");
        f->setCaretPos(1);
        textChanges = 0;
        EXPECT_TRUE((f.get()->*command)());
        EXPECT_EQ(f->Text(), "abc");
        EXPECT_EQ(textChanges, 0);
        EXPECT_FALSE(f->CanUndo());
        EXPECT_FALSE(f->IsDirty());
    }
}

TEST_F(ClipboardAndMenus, CutPasteAndDeleteAreEachUndoneByOneUndo) {
    struct Case {
        const char* name;
        bool (CodeEditField::*command)();
        std::string after;
    } cases[] = {
        {"cut", &CodeEditField::_EditCut_Action, "aef"},
        {"paste", &CodeEditField::_EditPaste_Action, "aP\rQef"},
        {"delete", &CodeEditField::_EditClear_Action, "aef"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        f->setText("abc\rdef");
        clock.advance(10);
        h->changeSelection(1, 4);
        board->content = "P\nQ";
        (f.get()->*c.command)();
        EXPECT_EQ(f->Text(), c.after);
        f->Undo();
        EXPECT_EQ(f->Text(), "abc\rdef");
        EXPECT_FALSE(f->CanUndo());
    }
}

TEST_F(ClipboardAndMenus, APastedGiantLineArrivesWholeAndGoesWhole) {
    // Longer than a line the highlighter takes without the lines lock: it
    // is highlighted and measured on the thread meanwhile.
    std::string giant;
    while (int64_t(giant.size()) < LineHighlighter::kUnlockedLine + 4000)
        giant += "result = helper.count(7, \"x\") + total ";
    f->setSyntaxDefinition(testsupport::vormling());
    f->setText("ab\ncd");
    h->changeSelection(1, 0);
    board->content = giant;
    EXPECT_TRUE(f->_EditPaste_Action());
    const std::string pasted = "a" + giant + "b\ncd";
    EXPECT_EQ(f->Text(), pasted);
    EXPECT_EQ(f->CaretPos(), int64_t(1 + giant.size()));
    ASSERT_TRUE(testsupport::runEventsUntil([&] { return !f->HighLighterTaskBusy(); }, 60000));
    EXPECT_EQ(f->Text(), pasted);
    f->Undo();
    EXPECT_EQ(f->Text(), "ab\ncd");
    f->Redo();
    EXPECT_EQ(f->Text(), pasted);
}

// A paste of a megabyte or more goes straight into the text and its undo
// record reads it back from there when it is undone: the same text, breaks
// and events as any paste, also when later changes were undone first.
TEST_F(ClipboardAndMenus, AGiantPasteIsUndoneAndRedoneWhole) {
    std::string pasted;
    while (pasted.size() < (size_t(1) << 20)) pasted += "caf\xC3\xA9 = x(\"\xF0\x9F\x98\x80\")\r\n  ' note\r";
    std::string stored = pasted; // with the document's breaks (CR)
    for (size_t at = 0; (at = stored.find("\r\n", at)) != std::string::npos;) stored.erase(at + 1, 1);
    std::vector<std::string> events;
    f->TextInserted = [&](int64_t offset, const std::string& text) {
        events.push_back("+" + std::to_string(offset) + " " + std::to_string(text.size()) + (text == stored ? " same" : ""));
    };
    f->TextRemoved = [&](int64_t offset, const std::string& text) { events.push_back("-" + std::to_string(offset) + " " + text); };
    f->setText("ab\rcd");
    clock.advance(10);
    h->changeSelection(1, 2);
    board->content = pasted;
    EXPECT_TRUE(f->_EditPaste_Action());
    const std::string after = "a" + stored + "cd";
    EXPECT_TRUE(f->Text() == after);
    EXPECT_EQ(f->CaretPos(), int64_t(1 + scanUtf8(stored).characters));
    EXPECT_EQ(events, (std::vector<std::string>{"-1 b\r", "+1 " + std::to_string(stored.size()) + " same"}));
    // A change after it, undone first.
    clock.advance(10);
    h->changeSelection(0, 0);
    f->setSelText("zz");
    f->Undo();
    EXPECT_TRUE(f->Text() == after);
    for (int round = 0; round < 2; ++round) {
        f->Undo();
        EXPECT_EQ(f->Text(), "ab\rcd") << round;
        EXPECT_FALSE(f->CanUndo());
        f->Redo();
        EXPECT_TRUE(f->Text() == after) << round;
    }
    // Text that is not UTF-8 changes nothing.
    board->content = std::string(size_t(1) << 20, 'x') + "\xFF";
    h->changeSelection(0, 1);
    EXPECT_THROW(f->_EditPaste_Action(), TextHasNoEncodingException);
    EXPECT_TRUE(f->Text() == after);
    f->Undo();
    EXPECT_EQ(f->Text(), "ab\rcd");
}

// After a large text arrives in the document (a paste of a megabyte, which
// goes straight into the store, a smaller one, or an undo that puts a large
// deleted text back), the keys typed after it find room in the store: none
// of them grows it, which would move the whole text.
TEST_F(ClipboardAndMenus, KeysAfterALargeTextArrivesDoNotGrowTheStore) {
    std::string line;
    while (line.size() < (size_t(1) << 20))
        line += "result = helper.count(7, \"x\") + total ";
    struct Case {
        const char* name;
        size_t bytes;
        bool undoneDelete;
    };
    // A key on a megabyte line takes a quarter of a second in the
    // sanitizers' unoptimised builds: fewer keys there (the first already
    // grows a store left without room).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const int keys = 20;
#else
    const int keys = 200;
#endif
    const Case cases[] = {
        {"giant paste", line.size(), false},
        {"paste under a megabyte", size_t(600) << 10, false},
        {"undo of a giant delete", line.size(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = line.substr(0, c.bytes);
        board->content = text;
        if (c.undoneDelete) {
            f->setText("ab" + text + "\ncd");
            h->changeSelection(2, int64_t(text.size()));
            EXPECT_TRUE(f->_EditClear_Action());
            ASSERT_EQ(f->Text(), "ab\ncd");
            f->Undo();
        } else {
            f->setText("ab\ncd");
            h->changeSelection(2, 0);
            EXPECT_TRUE(f->_EditPaste_Action());
        }
        const std::string arrived = "ab" + text + "\ncd";
        ASSERT_TRUE(f->Text() == arrived);
        h->changeSelection(int64_t(2 + text.size()), 0);
        const auto store = h->TextStorage();
        int64_t capacity = store->Length() + store->GapLength();
        int resized = 0;
        for (int i = 0; i < keys; ++i) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Y, Qt::NoModifier, "y");
            QCoreApplication::sendEvent(f.get(), &press);
            if (const int64_t now = store->Length() + store->GapLength(); now != capacity) {
                ++resized;
                capacity = now;
            }
        }
        EXPECT_EQ(resized, 0);
        EXPECT_TRUE(f->Text() == "ab" + text + std::string(size_t(keys), 'y') + "\ncd");
        EXPECT_EQ(f->CaretPos(), int64_t(2 + text.size() + keys));
    }
}

TEST_F(ClipboardAndMenus, PasteWithNoTextOnTheClipboardDoesNothing) {
    f->setText("abc");
    h->changeSelection(0, 2);
    board->content.reset();
    textChanges = 0;
    f->Paste();
    EXPECT_EQ(f->Text(), "abc");
    EXPECT_EQ(textChanges, 0);
    // An empty text over an empty selection is no change either.
    h->changeSelection(1, 0);
    board->content = "";
    f->Paste();
    EXPECT_EQ(textChanges, 0);
    EXPECT_FALSE(f->CanUndo());
}

TEST_F(ClipboardAndMenus, AReadOnlyEditorStillCopiesButRefusesTheChange) {
    f->setText("abcdef");
    h->changeSelection(1, 3);
    f->setReadOnly(true);
    f->_EditCut_Action();
    EXPECT_EQ(board->content, "bcd");
    EXPECT_EQ(f->Text(), "abcdef");
    EXPECT_EQ(beep.count.load(), 1);
    board->content = "x";
    f->_EditPaste_Action();
    f->_EditClear_Action();
    EXPECT_EQ(f->Text(), "abcdef");
    EXPECT_EQ(beep.count.load(), 3);
}

TEST_F(ClipboardAndMenus, PastingWithVisualIndentationLeftTrimsEveryLine) {
    f->setText("");
    f->setIndentVisually(true);
    board->content = "  first\n\tsecond\r\n \t third";
    f->Paste();
    EXPECT_EQ(f->Text(), "first\rsecond\rthird");
    f->setText("");
    f->setIndentVisually(false);
    f->Paste();
    EXPECT_EQ(f->Text(), "  first\r\tsecond\r \t third");
}

TEST_F(ClipboardAndMenus, LTrimLines) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"  a", "a"},
        {"\t a b ", "a b "},
        {"a\r\n  b\r", "a\nb\n"},
        {"\n\n  \n", "\n\n\n"},
        {"\xC2\xA0x", "\xC2\xA0x"}, // only spaces and tabs are trimmed
    };
    for (const auto& c : cases) EXPECT_EQ(CodeEditField::LTrimLines(c.in), c.out) << c.in;
}

// ---------------------------------------------------------------------------
// Enabling pass

TEST_F(ClipboardAndMenus, TheEnablingPassFollowsSelectionTextAndClipboard) {
    // Order of the states: Cut, Copy, Paste, Delete, Select All.
    struct Case {
        const char* name;
        std::string text;
        int64_t selLength;
        bool clipboardText;
        std::string expected;
    } cases[] = {
        {"empty text, nothing on the clipboard", "", 0, false, "00000"},
        {"text, no selection, clipboard text", "abc", 0, true, "00101"},
        {"a selection", "abc", 2, false, "11011"},
        {"a selection and clipboard text", "abc", 3, true, "11111"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (auto& [name, item] : items) item->setEnabled(!c.clipboardText); // stale states
        f->setText(c.text);
        h->changeSelection(0, c.selLength);
        if (c.clipboardText)
            board->content = "";
        else
            board->content.reset();
        int raised = 0;
        f->EnableMenuItems = [&] {
            ++raised;
            EXPECT_EQ(enabled(), c.expected); // raised after the items are set
        };
        f->Event_EnableMenuItems();
        EXPECT_EQ(enabled(), c.expected);
        EXPECT_EQ(raised, 1);
    }
    f->EnableMenuItems = nullptr;
    // A read-only editor is not looked at.
    f->setText("abc");
    h->changeSelection(0, 1);
    f->setReadOnly(true);
    f->Event_EnableMenuItems();
    EXPECT_EQ(enabled(), "11111");
}

TEST_F(ClipboardAndMenus, ItemsMissingFromTheRegistryAreSkipped) {
    registerItems({"EditCopy", "EditSelectAll"});
    f->setText("abc");
    h->changeSelection(0, 1);
    f->Event_EnableMenuItems();
    EXPECT_EQ(enabled(), "01001");

    QMenu menu;
    EXPECT_TRUE(f->Event_ConstructContextualMenu(&menu, 0, 0));
    EXPECT_EQ(menuNames(menu), (std::vector<std::string>{"EditCopy", "-", "EditSelectAll"}));
    registerItems({});
    QMenu none;
    EXPECT_TRUE(f->Event_ConstructContextualMenu(&none, 0, 0));
    EXPECT_TRUE(none.actions().isEmpty());
}

TEST_F(ClipboardAndMenus, APassAroundAMenuEnablesItsItemsAgainAfterwards) {
    f->Event_Open();
    f->setText("");
    for (auto& [name, item] : items) item->setEnabled(true);
    runMenuEnablingPass([&] { f->Event_EnableMenuItems(); });
    board->content.reset();
    EXPECT_EQ(enabled().substr(0, 2), "00");
    endMenuEnablingPass();
    EXPECT_EQ(enabled(), "11111"); // the shortcuts work again
}

// ---------------------------------------------------------------------------
// Contextual menu and the handlers bound by name

TEST_F(ClipboardAndMenus, TheContextualMenuHoldsCopiesOfTheEditItems) {
    f->setText("abc def");
    h->changeSelection(4, 3);
    f->Event_EnableMenuItems();

    QMenu empty;
    EXPECT_TRUE(f->Event_ConstructContextualMenu(&empty, 5, 6));
    EXPECT_EQ(menuNames(empty), (std::vector<std::string>{"EditCut", "EditCopy", "EditPaste", "EditClear", "-",
                                                          "EditSelectAll"}));
    EXPECT_EQ(empty.actions()[0]->text().toStdString(), "EditCut text");
    EXPECT_EQ(empty.actions()[2]->isEnabled(), items["EditPaste"]->isEnabled());

    QMenu base;
    base.addAction("Owner's item");
    f->Event_ConstructContextualMenu(&base, 5, 6);
    EXPECT_EQ(menuNames(base).size(), 8u);
    EXPECT_EQ(menuNames(base)[1], "-");

    // A chosen copy runs this editor's handler of the item's name.
    empty.actions()[1]->trigger();
    EXPECT_EQ(board->content, "def");
    empty.actions()[5]->trigger();
    EXPECT_EQ(f->SelLength(), 7);
}

TEST_F(ClipboardAndMenus, TheOwnerCanBuildTheContextualMenu) {
    std::vector<int64_t> seen;
    f->ConstructContextualMenu = [&](QMenu* base, int64_t x, int64_t y) {
        base->addAction("mine");
        seen = {x, y};
        return true;
    };
    QMenu menu;
    EXPECT_TRUE(f->Event_ConstructContextualMenu(&menu, 3, 4));
    EXPECT_EQ(menu.actions().size(), 1);
    EXPECT_EQ(seen, (std::vector<int64_t>{3, 4}));
}

TEST_F(ClipboardAndMenus, TheOpenedEditorAnswersTheItemNamesAndItsPass) {
    f->Event_Open();
    f->setText("abc");
    EXPECT_EQ(runBoundMenuHandler(f.get(), "EditSelectAll"), 1);
    EXPECT_EQ(f->SelLength(), 3);
    EXPECT_EQ(runBoundMenuHandler(f.get(), "EditCopy"), 1);
    EXPECT_EQ(board->content, "abc");
    EXPECT_EQ(runBoundMenuHandler(f.get(), "FileSave"), -1);
    // Its handlers go with it.
    CodeEditField* gone = f.get();
    f.reset();
    EXPECT_EQ(runBoundMenuHandler(gone, "EditCopy"), -1);
}

TEST_F(ClipboardAndMenus, TheContextMenuEventShowsTheCopiesAfterTheEnablingPass) {
    f->resize(200, 100);
    f->show();
    f->setText("abc");
    h->changeSelection(0, 2);
    board->content.reset();
    for (auto& [name, item] : items) item->setEnabled(true);
    std::vector<std::string> shown;
    std::string states;
    // Reads the menu while it shows, then closes it.
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        shown = menuNames(*menu);
        for (QAction* a : menu->actions())
            if (!a->isSeparator()) states += a->isEnabled() ? '1' : '0';
        menu->close();
    });
    closer.start();
    // The Menu key, or the secondary button.
    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(5, 5), f->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(f.get(), &event);
    closer.stop();
    EXPECT_EQ(shown, (std::vector<std::string>{"EditCut", "EditCopy", "EditPaste", "EditClear", "-", "EditSelectAll"}));
    EXPECT_EQ(states, "11011"); // nothing on the clipboard: Paste off
    EXPECT_EQ(enabled(), "11111"); // the items' own states come back
    EXPECT_EQ(f->SelStart(), 0);
    EXPECT_EQ(f->SelLength(), 2);
}
