// The clipboard commands, the Edit menu's enabling pass, the contextual
// menu and the desktop's Cut, Copy and Paste keys, with an in-process
// clipboard and menu items the tests register.

#include "editor/CodeEditField.h"
#include "highlighting/LineHighlighter.h"
#include "platform/Clipboard.h"
#include "platform/KeyTranslator.h"
#include "platform/MenuRegistry.h"
#include "platform/Utf.h"
#include "textmodel/GapBuffer.h"
#include "textmodel/TextHasNoEncodingException.h"

#include "CodeEditFieldTestHook.h"
#include "SendKey.h"
#include "support/FakePlatform.h"
#include "support/TestSupport.h"
#include "tests/support/Vormling.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QKeySequence>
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

// A paste that brings no text, from a clipboard without text or with an
// empty one, changes nothing: the selection stays with its text, no undo
// step, no TextChanged, the document not dirty.
TEST_F(ClipboardAndMenus, PasteWithNoTextOnTheClipboardDoesNothing) {
    struct Case {
        const char* name;
        std::optional<std::string> clipboard;
        int64_t selStart, selLength;
    } cases[] = {
        {"no text, over a selection", std::nullopt, 0, 2},
        {"an empty text, over a selection", "", 0, 2},
        {"an empty text, at the caret", "", 1, 0},
        {"an empty text, over the whole text", "", 0, 3},
    };
    for (const auto& c : cases) {
        for (bool command : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (command ? ", Edit > Paste" : ", Paste"));
            f->setText("abc");
            h->changeSelection(c.selStart, c.selLength);
            board->content = c.clipboard;
            textChanges = 0;
            if (command)
                EXPECT_TRUE(f->_EditPaste_Action());
            else
                f->Paste();
            EXPECT_EQ(f->Text(), "abc");
            EXPECT_EQ(f->SelStart(), c.selStart);
            EXPECT_EQ(f->SelLength(), c.selLength);
            EXPECT_EQ(textChanges, 0);
            EXPECT_FALSE(f->CanUndo());
            EXPECT_FALSE(f->IsDirty());
        }
    }
}

// The paste reads the clipboard as it is, not as the enabling pass last saw
// it: a text put there since is pasted, and a text emptied since is not.
TEST_F(ClipboardAndMenus, APasteReadsTheClipboardAsItIsNow) {
    class StaleClipboard final : public Clipboard {
    public:
        bool hasText() override { return said; }
        std::string text() override { return content; }
        void setText(const std::string& text) override { content = text; }
        bool said = false;
        std::string content;
    };
    const auto stale = std::make_shared<StaleClipboard>();
    setClipboard(stale);
    struct Case {
        bool said;
        std::string content;
        std::string after;
    } cases[] = {{false, "xy", "axyd"}, {true, "", "abcd"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        f->setText("abcd");
        h->changeSelection(1, 2);
        stale->said = c.said;
        stale->content = c.content;
        EXPECT_TRUE(f->_EditPaste_Action());
        EXPECT_EQ(f->Text(), c.after);
        EXPECT_EQ(f->CanUndo(), c.after != "abcd");
    }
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

// Paste is offered for a clipboard that offers text, even an empty one (the
// menus never read the text); not for a clipboard without text.
TEST_F(ClipboardAndMenus, TheEnablingPassFollowsSelectionTextAndClipboard) {
    // Order of the states: Cut, Copy, Paste, Delete, Select All.
    struct Case {
        const char* name;
        std::string text;
        int64_t selLength;
        std::optional<std::string> clipboard;
        std::string expected;
    } cases[] = {
        {"empty text, nothing on the clipboard", "", 0, std::nullopt, "00000"},
        {"text, no selection, clipboard text", "abc", 0, "t", "00101"},
        {"a selection", "abc", 2, std::nullopt, "11011"},
        {"a selection and an empty clipboard text", "abc", 2, "", "11111"},
        {"text, no selection, an empty clipboard text", "abc", 0, "", "00101"},
        {"a selection and clipboard text", "abc", 3, "t", "11111"},
        {"a selection and a clipboard text of a NUL alone", "abc", 3, std::string(1, '\0'), "11111"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Stale states: each item the other way round.
        for (size_t i = 0; i < std::size(kItemNames); ++i)
            items[kItemNames[i]]->setEnabled(c.expected[i] == '0');
        f->setText(c.text);
        h->changeSelection(0, c.selLength);
        board->content = c.clipboard;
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
    // Paste is offered where the clipboard offers text.
    struct Case {
        const char* name;
        std::optional<std::string> clipboard;
        std::string states;
    } cases[] = {
        {"nothing on the clipboard", std::nullopt, "11011"},
        {"an empty text", "", "11111"},
        {"a text", "t", "11111"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        h->changeSelection(0, 2);
        board->content = c.clipboard;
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
        EXPECT_EQ(shown, (std::vector<std::string>{"EditCut", "EditCopy", "EditPaste", "EditClear", "-",
                                                   "EditSelectAll"}));
        EXPECT_EQ(states, c.states);
        EXPECT_EQ(enabled(), "11111"); // the items' own states come back
        EXPECT_EQ(f->SelStart(), 0);
        EXPECT_EQ(f->SelLength(), 2);
    }
}

// ---------------------------------------------------------------------------
// The desktop's Cut, Copy and Paste keys

namespace {

// A text with its caret "|" or its selection "[...]".
struct Marked {
    std::string text;
    int64_t start = 0, length = 0;
};

Marked parseMarked(const std::string& marked) {
    Marked m;
    for (const char c : marked) {
        if (c == '|' || c == '[')
            m.start = int64_t(m.text.size());
        else if (c == ']')
            m.length = int64_t(m.text.size()) - m.start;
        else
            m.text += c;
    }
    return m;
}

std::string marked(CodeEditField& f) {
    std::string text = f.Text();
    if (f.SelLength() == 0) return text.insert(size_t(f.CaretPos()), "|");
    text.insert(size_t(f.SelStart() + f.SelLength()), "]");
    return text.insert(size_t(f.SelStart()), "[");
}

// The one-key bindings of a standard key on this desktop.
std::vector<QKeyCombination> bindingsOf(QKeySequence::StandardKey key) {
    std::vector<QKeyCombination> out;
    for (const QKeySequence& sequence : QKeySequence::keyBindings(key))
        if (sequence.count() == 1) out.push_back(sequence[0]);
    return out;
}

std::string nameOf(QKeyCombination key) { return QKeySequence(key).toString().toStdString(); }

// Sends the key's press and answers whether the editor took it.
bool pressKey(QWidget& w, QKeyCombination key, uint32_t scanCode = 0, const QString& text = {}) {
    return editortest::sendKey(w, QKeyEvent(QEvent::KeyPress, key.key(), key.keyboardModifiers(), scanCode, 0, 0, text));
}

struct ClipboardCommand {
    const char* item;
    QKeySequence::StandardKey key;
};

const ClipboardCommand kClipboardCommands[] = {
    {"EditCut", QKeySequence::Cut},
    {"EditCopy", QKeySequence::Copy},
    {"EditPaste", QKeySequence::Paste},
};

} // namespace

// Each of the desktop's bindings of Cut, Copy and Paste (on X11 Ctrl+X,
// Shift+Delete, Ctrl+C, Ctrl+Insert, Ctrl+V, Shift+Insert and the like), sent
// to the editor as a key press, does what the Edit menu's command does
// there: the same text, selection and clipboard, one undo step that one Undo
// takes back, and the same refusals: a Cut or Copy of nothing selected, a
// Paste with no text or an empty one on the clipboard, change nothing.
TEST_F(ClipboardAndMenus, TheDesktopsCutCopyAndPasteKeysDoWhatTheEditMenuDoes) {
    struct Case {
        const char* what;
        const char* item;
        std::string before; // marked
        std::optional<std::string> clipboard;
        std::string after; // marked
        std::optional<std::string> clipboardAfter;
    } cases[] = {
        {"cut of a selection", "EditCut", "a[b\rc]d", "old", "a|d", "b\nc"},
        {"cut of nothing", "EditCut", "ab|cd", "old", "ab|cd", "old"},
        {"copy of a selection", "EditCopy", "a[b\rc]d", "old", "a[b\rc]d", "b\nc"},
        {"copy of nothing", "EditCopy", "ab|cd", std::nullopt, "ab|cd", std::nullopt},
        {"paste over a selection", "EditPaste", "a[bc]d", "P\nQ", "aP\rQ|d", "P\nQ"},
        {"paste at the caret", "EditPaste", "ab|cd", "P", "abP|cd", "P"},
        {"paste of an empty text", "EditPaste", "a[bc]d", "", "a[bc]d", ""},
        {"paste with no text", "EditPaste", "a[bc]d", std::nullopt, "a[bc]d", std::nullopt},
    };
    struct Outcome {
        std::string text; // marked
        std::optional<std::string> clipboard;
        int textChanges = 0;
        bool dirty = false;
        bool undoable = false;
        std::string undone; // marked, after one Undo
        bool operator==(const Outcome&) const = default;
    };
    f->Event_Open();
    const auto run = [&](const Case& c, const std::function<bool()>& act) {
        const Marked before = parseMarked(c.before);
        f->setText(before.text);
        clock.advance(10);
        h->changeSelection(before.start, before.length);
        board->content = c.clipboard;
        textChanges = 0;
        EXPECT_TRUE(act());
        Outcome o;
        o.text = marked(*f);
        o.clipboard = board->content;
        o.textChanges = textChanges;
        o.dirty = f->IsDirty();
        o.undoable = f->CanUndo();
        if (o.undoable) {
            f->Undo();
            o.undone = marked(*f);
            EXPECT_EQ(f->Text(), before.text) << "one Undo";
        }
        return o;
    };
    for (const ClipboardCommand& command : kClipboardCommands) {
        const std::vector<QKeyCombination> bindings = bindingsOf(command.key);
        ASSERT_FALSE(bindings.empty()) << command.item;
        for (const Case& c : cases) {
            if (std::string(c.item) != command.item) continue;
            SCOPED_TRACE(c.what);
            const Outcome menu = run(c, [&] { return runBoundMenuHandler(f.get(), command.item) == 1; });
            EXPECT_EQ(menu.text, c.after);
            EXPECT_EQ(menu.clipboard, c.clipboardAfter);
            EXPECT_EQ(menu.undoable, parseMarked(c.after).text != parseMarked(c.before).text);
            for (const QKeyCombination key : bindings) {
                SCOPED_TRACE(nameOf(key));
                const Outcome pressed = run(c, [&] { return pressKey(*f, key); });
                EXPECT_TRUE(pressed == menu) << pressed.text << " beside " << menu.text;
            }
        }
    }
}

// The keys end a waiting dead key, as every editing key does: the letter
// typed next is the letter alone.
TEST_F(ClipboardAndMenus, TheCutCopyAndPasteKeysForgetAWaitingDeadKey) {
    KeymapNames german;
    german.layout = "de";
    std::shared_ptr<KeyTranslator> translator = makeXkbKeyTranslator(german, "en_US.UTF-8");
    ASSERT_TRUE(translator);
    setKeyTranslator(translator);
    // The dead circumflex and the E of the German layout (xkb keycodes).
    constexpr uint32_t kDeadCircumflex = 49, kE = 26;
    for (const ClipboardCommand& command : kClipboardCommands) {
        for (const QKeyCombination key : bindingsOf(command.key)) {
            SCOPED_TRACE(nameOf(key));
            f->setText("abcd");
            h->changeSelection(1, 2);
            board->content = "P";
            EXPECT_TRUE(pressKey(*f, QKeyCombination(Qt::Key_Dead_Circumflex), kDeadCircumflex));
            EXPECT_TRUE(pressKey(*f, key));
            const std::string text = f->Text();
            const int64_t at = f->SelStart() + f->SelLength();
            h->changeSelection(at, 0);
            EXPECT_TRUE(pressKey(*f, QKeyCombination(Qt::Key_E), kE, "e"));
            EXPECT_EQ(f->Text(), text.substr(0, size_t(at)) + "e" + text.substr(size_t(at)));
        }
    }
    setKeyTranslator(nullptr);
}
