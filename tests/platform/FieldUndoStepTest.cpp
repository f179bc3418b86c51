// Ending a text field's undo step: the way follows the toolkit's version; by
// either way an insert between two ends is one step of its own, and ending a
// step leaves the field as it was.
#include "platform/FieldUndoStep.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Sends a single key press, with no release, straight to the field's event handling, so the field
// reacts as it would to typing without any window being shown.
void key(QLineEdit& field, Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, k, modifiers, text);
    QApplication::sendEvent(&field, &press);
}

// Each character becomes a press of the A key that carries the character as its text; the field
// inserts the event's text, so the key code never shows up in the field. Only one-byte characters
// come through as intended.
void type(QLineEdit& field, const char* text) {
    for (const char* c = text; *c; ++c) key(field, Qt::Key_A, Qt::NoModifier, QString(QChar(*c)));
}

// Both ways of ending a step, so that each behaviour test below runs once with each of them.
struct Way {
    const char* what;
    UndoStepEnd way;
} const ways[] = {
    {"line control", UndoStepEnd::LineControl},
    {"public calls", UndoStepEnd::PublicCalls},
};

} // namespace

// The line control only with the very version built with.
TEST(FieldUndoStepTest, TheLineControlIsUsedOnlyWithTheVersionBuiltWith) {
    // The line control is expected only when the two strings are equal. "6.4.20" against "6.4.2",
    // in either order, gives PublicCalls, so a version that merely starts with the other does not
    // count, and an empty running version never matches.
    struct Case {
        const char* running;
        const char* built;
        UndoStepEnd expected;
    } cases[] = {
        {"6.4.2", "6.4.2", UndoStepEnd::LineControl},
        {"6.4.3", "6.4.2", UndoStepEnd::PublicCalls},
        {"6.4.1", "6.4.2", UndoStepEnd::PublicCalls},
        {"6.5.0", "6.4.2", UndoStepEnd::PublicCalls},
        {"6.4.20", "6.4.2", UndoStepEnd::PublicCalls},
        {"6.4.2", "6.4.20", UndoStepEnd::PublicCalls},
        {"", "6.4.2", UndoStepEnd::PublicCalls},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.running) + " run, " + c.built + " built");
        EXPECT_EQ(undoStepEndFor(c.running, c.built), c.expected);
    }
}

// An insert between two ends of the step, right after a removal or typing,
// is undone alone, and typing after it is a step of its own.
TEST(FieldUndoStepTest, AnInsertBetweenTwoEndsIsAStepOfItsOwn) {
    // Each case types into a fresh field, then checks the text after the insert and after each of
    // three undos.
    struct Case {
        const char* what;
        std::function<void(QLineEdit&)> before;
        const char* inserted;   // the text after the insert of "XY"
        const char* undone;     // after one undo of the insert
        const char* undoneMore; // after a second undo
    } cases[] = {
        {"into the field emptied by Select All and Delete",
         [](QLineEdit& f) {
             type(f, "abcd");
             // Ctrl+A selects everything and Delete removes it, so the field is empty but its
             // history holds the typing and the removal.
             key(f, Qt::Key_A, Qt::ControlModifier);
             key(f, Qt::Key_Delete);
         },
         "XY", "", "abcd"},
        {"where a selection was deleted",
         [](QLineEdit& f) {
             type(f, "abcd");
             // From the end of "abcd", Left leaves the cursor at 3, and two Shift+Left presses
             // select "bc" leftwards. Delete leaves "ad" with the cursor at 1, where "XY" then
             // gives "aXYd".
             key(f, Qt::Key_Left);
             key(f, Qt::Key_Left, Qt::ShiftModifier);
             key(f, Qt::Key_Left, Qt::ShiftModifier);
             key(f, Qt::Key_Delete);
         },
         "aXYd", "ad", "abcd"},
        {"at the end of typing", [](QLineEdit& f) { type(f, "abcd"); }, "abcdXY", "abcd", ""},
        {"over a selection made after a deleted one",
         [](QLineEdit& f) {
             type(f, "abcdef");
             // Selects "bc" of "abcdef"; Delete leaves "adef", and the second selection covers
             // "de", which the insert replaces to give "aXYf".
             f.setSelection(1, 2);
             key(f, Qt::Key_Delete);
             f.setSelection(1, 2);
         },
         "aXYf", "adef", "abcdef"},
        {"over a selection made leftwards after a deleted one",
         [](QLineEdit& f) {
             type(f, "abcdef");
             f.setSelection(1, 2);
             key(f, Qt::Key_Delete);
             // Covers the same two characters, 1 and 2, but is made from 3 leftwards, so the
             // cursor sits at the start of the selection.
             f.setSelection(3, -2);
         },
         "aXYf", "adef", "abcdef"},
    };
    // Every case runs under both ways, each in a new field so no history carries over from one run
    // to the next.
    for (const Way& w : ways) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(w.what) + ", " + c.what);
            QLineEdit field;
            c.before(field);
            // The step is ended both before and after the insert, so the insert merges neither
            // with what came before it nor with the typing after it.
            endUndoStep(&field, w.way);
            field.insert(QStringLiteral("XY"));
            endUndoStep(&field, w.way);
            ASSERT_EQ(field.text().toStdString(), c.inserted);
            // The "!" becomes its own step. The first undo removes only it, the second removes the
            // insert alone, and the third undoes what came before. For "at the end of typing" that
            // is "abcdXY", then "abcd", then "".
            type(field, "!");
            field.undo();
            EXPECT_EQ(field.text().toStdString(), c.inserted);
            field.undo();
            EXPECT_EQ(field.text().toStdString(), c.undone);
            field.undo();
            EXPECT_EQ(field.text().toStdString(), c.undoneMore);
        }
    }
}

// Ending the step keeps the text, the cursor, the selection and its
// direction, the modified flag and what can be undone and redone, and tells
// of no change of the text; the line control tells of nothing at all.
TEST(FieldUndoStepTest, EndingTheStepLeavesTheFieldAsItWas) {
    struct Case {
        const char* what;
        std::function<void(QLineEdit&)> before;
    } cases[] = {
        {"empty", [](QLineEdit&) {}},
        {"emptied", [](QLineEdit& f) {
             type(f, "ab");
             // The two Backspaces empty the field by editing, so unlike "empty" there is something
             // to undo.
             key(f, Qt::Key_Backspace);
             key(f, Qt::Key_Backspace);
         }},
        {"emptied by an undo", [](QLineEdit& f) {
             type(f, "ab");
             // The undo empties the field and leaves the typing available for a redo.
             f.undo();
         }},
        {"cursor inside", [](QLineEdit& f) {
             type(f, "abcd");
             f.setCursorPosition(2);
         }},
        {"cursor at the start", [](QLineEdit& f) {
             type(f, "abcd");
             f.setCursorPosition(0);
         }},
        {"cursor at the end, after an undo", [](QLineEdit& f) {
             type(f, "ab");
             // Typing "cd" at the start gives "cdab". The undo takes that back to "ab", and
             // end(false) moves the cursor to the end without selecting.
             f.setCursorPosition(0);
             type(f, "cd");
             f.undo();
             f.end(false);
         }},
        {"selection rightwards", [](QLineEdit& f) {
             type(f, "abcd");
             f.setSelection(0, 4);
         }},
        {"selection leftwards", [](QLineEdit& f) {
             type(f, "abcd");
             f.setSelection(3, -2);
         }},
        {"one character selected leftwards at the start", [](QLineEdit& f) {
             type(f, "abcd");
             // Selects only "a", with the cursor left at 0.
             f.setSelection(1, -1);
         }},
        {"saved", [](QLineEdit& f) {
             type(f, "abcd");
             // Clears the modified flag as a save would, so the test sees whether ending the step
             // sets it again.
             f.setModified(false);
         }},
    };
    for (const Way& w : ways) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(w.what) + ", " + c.what);
            QLineEdit field;
            c.before(field);
            // Everything the test later compares is recorded before the step is ended.
            const QString text = field.text();
            const int cursor = field.cursorPosition(), start = field.selectionStart(),
                      length = field.selectionLength();
            const bool modified = field.isModified(), undo = field.isUndoAvailable(),
                       redo = field.isRedoAvailable();
            int textSignals = 0, otherSignals = 0;
            // Text changes are counted for both ways. Cursor and selection signals are counted
            // separately because only the line control is held to none of them.
            QObject::connect(&field, &QLineEdit::textChanged, [&] { ++textSignals; });
            QObject::connect(&field, &QLineEdit::textEdited, [&] { ++textSignals; });
            QObject::connect(&field, &QLineEdit::cursorPositionChanged, [&] { ++otherSignals; });
            QObject::connect(&field, &QLineEdit::selectionChanged, [&] { ++otherSignals; });
            endUndoStep(&field, w.way);
            EXPECT_EQ(field.text(), text);
            EXPECT_EQ(field.cursorPosition(), cursor);
            EXPECT_EQ(field.selectionStart(), start);
            EXPECT_EQ(field.selectionLength(), length);
            EXPECT_EQ(field.isModified(), modified);
            EXPECT_EQ(field.isUndoAvailable(), undo);
            EXPECT_EQ(field.isRedoAvailable(), redo);
            EXPECT_EQ(textSignals, 0);
            if (w.way == UndoStepEnd::LineControl) {
                EXPECT_EQ(otherSignals, 0);
            }
        }
    }
}
