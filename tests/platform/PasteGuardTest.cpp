// A text field's paste and own menu: the clipboard's text is read by a
// paste alone, once, and goes in as one step of the field's undo history;
// a paste without text changes nothing; the menu offers Paste from the
// clipboard's answer without reading the text.
#include "platform/PasteGuard.h"
#include "platform/Clipboard.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace {

class CountingClipboard final : public Clipboard {
public:
    bool hasText() override { return content.has_value(); }
    std::string text() override {
        ++reads;
        return content.value_or("");
    }
    void setText(const std::string& text) override { content = text; }
    std::optional<std::string> content;
    int reads = 0;
};

class PasteGuardTest : public ::testing::Test {
protected:
    void SetUp() override {
        setClipboard(board);
        PasteGuard::attach(&field);
    }
    void TearDown() override { setClipboard(nullptr); }
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
        QKeyEvent press(QEvent::KeyPress, k, modifiers, text);
        QApplication::sendEvent(&field, &press);
    }
    void type(const char* text) {
        for (const char* c = text; *c; ++c) key(Qt::Key_A, Qt::NoModifier, QString(QChar(*c)));
    }
    std::shared_ptr<CountingClipboard> board = std::make_shared<CountingClipboard>();
    QLineEdit field;
};

} // namespace

// Ctrl+V reads once and pastes in place of the selection, as a step of its
// own between the typing before and after it.
TEST_F(PasteGuardTest, APasteReadsOnceAndIsOneUndoStep) {
    struct Case {
        const char* what;
        int selStart, selLength; // -1: no selection
        const char* pasted;
        const char* typedAfter;
    } cases[] = {
        {"at the end", -1, 0, "abcdXYef", "abcdXY"},
        {"over a selection", 1, 2, "aXYefd", "aXYd"},
        {"over a selection made leftwards", 3, -2, "aXYefd", "aXYd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        field.clear();
        type("abcd");
        if (c.selStart >= 0) field.setSelection(c.selStart, c.selLength);
        board->content = "XY";
        board->reads = 0;
        key(Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(board->reads, 1);
        type("ef");
        EXPECT_EQ(field.text().toStdString(), c.pasted);
        field.undo();
        EXPECT_EQ(field.text().toStdString(), c.typedAfter);
        field.undo();
        EXPECT_EQ(field.text().toStdString(), "abcd");
    }
}

// A paste into a field that a removal of all its text has just emptied is a
// step of its own: one Undo gives the empty field back, a second the text.
TEST_F(PasteGuardTest, APasteAfterEmptyingTheFieldIsAStepOfItsOwn) {
    struct Removal {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } removals[] = {
        {"Delete", Qt::Key_Delete, Qt::NoModifier},
        {"Backspace", Qt::Key_Backspace, Qt::NoModifier},
        {"Ctrl+X", Qt::Key_X, Qt::ControlModifier},
    };
    for (const Removal& r : removals) {
        SCOPED_TRACE(r.what);
        field.setText(QString());
        type("abcd");
        key(Qt::Key_A, Qt::ControlModifier);
        ASSERT_EQ(field.selectedText().toStdString(), "abcd");
        key(r.key, r.modifiers);
        ASSERT_EQ(field.text().toStdString(), "");
        board->content = "XY";
        key(Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(field.text().toStdString(), "XY");
        field.undo();
        EXPECT_EQ(field.text().toStdString(), "");
        field.undo();
        EXPECT_EQ(field.text().toStdString(), "abcd");
    }
}

// With no text, or an empty one, the selection stays and nothing is undone
// later than the typing.
TEST_F(PasteGuardTest, APasteWithoutTextChangesNothing) {
    for (const std::optional<std::string>& content : {std::optional<std::string>{}, std::optional<std::string>("")}) {
        field.clear();
        type("abcd");
        field.setSelection(1, 2);
        board->content = content;
        key(Qt::Key_V, Qt::ControlModifier);
        PasteGuard::paste(&field);
        EXPECT_EQ(field.text().toStdString(), "abcd");
        EXPECT_EQ(field.selectedText().toStdString(), "bc");
        EXPECT_FALSE(field.isRedoAvailable());
    }
}

// The field's own menu: its items in its order; Paste offered as the
// clipboard answers, without a read, and pasting once when chosen; a
// read-only field has Copy and Select All only.
TEST_F(PasteGuardTest, TheFieldsMenuOffersPasteWithoutReadingTheText) {
    type("abcd");
    field.setSelection(0, 2);
    const auto names = [](QMenu& menu) {
        std::string out;
        for (QAction* a : menu.actions())
            out += a->isSeparator() ? std::string("| ") : a->objectName().toStdString() + (a->isEnabled() ? "+ " : "- ");
        return out;
    };
    for (const bool offered : {false, true}) {
        SCOPED_TRACE(offered);
        board->content = offered ? std::optional<std::string>("XY") : std::nullopt;
        board->reads = 0;
        std::unique_ptr<QMenu> menu(PasteGuard::contextMenu(&field));
        EXPECT_EQ(names(*menu), std::string("edit-undo+ edit-redo- | edit-cut+ edit-copy+ edit-paste") +
                                    (offered ? "+" : "-") + " edit-delete+ | edit-select-all+ ");
        EXPECT_EQ(board->reads, 0);
        if (offered) {
            menu->findChild<QAction*>("edit-paste")->trigger();
            EXPECT_EQ(board->reads, 1);
            EXPECT_EQ(field.text().toStdString(), "XYcd");
        }
    }
    field.setReadOnly(true);
    std::unique_ptr<QMenu> menu(PasteGuard::contextMenu(&field));
    EXPECT_EQ(names(*menu), "edit-copy- | edit-select-all+ ");
    board->reads = 0;
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(board->reads, 0);
}
