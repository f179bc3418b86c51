#include "CodeEditFieldTestHook.h"

#include "editor/CodeEditField.h"
#include "editor/UndoManager.h"
#include "textmodel/LineManager.h"
#include "textmodel/TextLine.h"
#include "textmodel/TextLineAttributes.h"

#include "support/FakePlatform.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using Log = std::vector<std::string>;

void recordEvents(CodeEditField& f, Log& log) {
    f.TextChanged = [&log] { log.push_back("changed"); };
    f.TextRemoved = [&log](int64_t offset, const std::string& text) {
        log.push_back("removed " + std::to_string(offset) + " \"" + text + "\"");
    };
    f.TextInserted = [&log](int64_t offset, const std::string& text) {
        log.push_back("inserted " + std::to_string(offset) + " \"" + text + "\"");
    };
    f.SelChanged = [&log](int64_t line, int64_t column, int64_t length) {
        log.push_back("sel " + std::to_string(line) + ":" + std::to_string(column) + "+" + std::to_string(length));
    };
}

// Types one character at the caret, as a key does.
void type(CodeEditField& f, const std::u32string& c) {
    f.private_replace(f.CaretPos(), 0, c, true, -1, false, false);
}

} // namespace

TEST(UndoRedo, ATypingBurstIsOneStep) {
    testsupport::FakeClock clock;
    CodeEditField f;
    f.setText("xy");
    f.setSelStart(1);
    CodeEditFieldTestHook(f).setCurrentEventID(clock.now);
    for (const char32_t* c : {U"a", U"b", U"c"}) type(f, c);
    EXPECT_EQ(f.Text(), "xabcy");
    f.Undo();
    EXPECT_EQ(f.Text(), "xy");
    EXPECT_EQ(f.CaretPos(), 1);
    EXPECT_FALSE(f.CanUndo());
    f.Redo();
    EXPECT_EQ(f.Text(), "xabcy");
    EXPECT_EQ(f.CaretPos(), 4);
}

TEST(UndoRedo, ReplayedEditsRaiseTheirEventsOnlyFromTheCommand) {
    CodeEditField f;
    f.setText("abcd");
    f.setSelStart(2);
    f.private_remove(1, 1, true); // backspace: "acd", caret 1
    type(f, U"x");                 // "axcd", caret 2
    Log log;
    recordEvents(f, log);
    f.Undo(); // the typed x
    EXPECT_EQ(log, (Log{"sel 1:1+0", "changed"}));
    log.clear();
    f.Undo(); // the removal
    EXPECT_EQ(log, (Log{"sel 1:2+0", "changed"}));
    log.clear();
    // Redoing a removal replays it through the removal, which reports it.
    f.Redo();
    EXPECT_EQ(log, (Log{"removed 1 \"b\"", "changed", "sel 1:1+0", "changed"}));
    EXPECT_EQ(f.Text(), "acd");
}

TEST(UndoRedo, AnEmptyHistoryStillReportsAndClearsDirtyMarks) {
    testsupport::FakeMenuRefresh menus;
    CodeEditField f;
    f.setText("ab\ncd");
    CodeEditFieldTestHook(f).lines()->getLine(1)->isDirty = true;
    Log log;
    recordEvents(f, log);
    const int refreshes = menus.count;
    f.Undo();
    EXPECT_EQ(log, (Log{"sel 1:0+0", "changed"}));
    EXPECT_EQ(menus.count, refreshes);
    EXPECT_FALSE(CodeEditFieldTestHook(f).lines()->getLine(1)->isDirty);
}

TEST(UndoRedo, DirtyMarksFollowTheCleanPoint) {
    CodeEditField f;
    f.setText("ab\ncd");
    f.Insert(4, "x");
    auto line1 = [&] { return CodeEditFieldTestHook(f).lines()->getLine(1); };
    EXPECT_TRUE(line1()->isDirty);
    f.ResetUndoDirtyFlag();
    EXPECT_FALSE(f.IsDirty());
    EXPECT_TRUE(line1()->isDirty); // the marks stay after a save
    f.Undo();
    EXPECT_TRUE(f.IsDirty());
    f.Redo();
    EXPECT_FALSE(f.IsDirty());
    EXPECT_FALSE(line1()->isDirty); // back at the clean point: marks cleared
    f.Insert(0, "y");
    f.ResetUndo();
    EXPECT_FALSE(f.CanUndo());
    EXPECT_FALSE(CodeEditFieldTestHook(f).lines()->getLine(0)->isDirty);
}

TEST(UndoRedo, TheCleanPointLostWithTheRedoHistoryStaysLost) {
    CodeEditField f;
    f.setText("abc");
    f.Insert(3, "d");
    f.ResetUndoDirtyFlag(); // saved "abcd"
    f.Undo();
    f.setSelStart(0);
    f.setSelText("x"); // "xabc": "abcd" can no longer be reached
    EXPECT_TRUE(f.IsDirty());
    f.Undo();
    EXPECT_EQ(f.Text(), "abc");
    EXPECT_TRUE(f.IsDirty());
    f.ResetUndoDirtyFlag();
    EXPECT_FALSE(f.IsDirty());
}

TEST(UndoRedo, RedoOfAForwardDeleteLeavesTheCaretAtTheRemoval) {
    CodeEditField f;
    f.setText("abcdef");
    f.setSelStart(2);
    f.private_remove(2, 1, false); // forward delete: the caret stays at 2
    EXPECT_EQ(f.CaretPos(), 2);
    f.Undo();
    EXPECT_EQ(f.CaretPos(), 2);
    f.Redo();
    EXPECT_EQ(f.Text(), "abdef");
    EXPECT_EQ(f.CaretPos(), 2);
}

TEST(UndoRedo, UndoingARemovalGivesLinesTheirIconsBack) {
    CodeEditField f;
    f.setText("one\ntwo\nthree\nfour");
    auto lines = [&] { return CodeEditFieldTestHook(f).lines(); };
    const auto attrs = lines()->getLine(2)->getAttributes();
    f.private_remove(4, 10, false);
    f.Undo();
    EXPECT_EQ(lines()->getLine(2)->existingAttributes(), attrs);
}

TEST(UndoRedo, RemovalBeforeTheCaretWithoutMovingItKeepsItInsideTheText) {
    CodeEditField f;
    f.setText("abcdef");
    f.setSelStart(6);
    f.private_remove(0, 3, false);
    EXPECT_EQ(f.Text(), "def");
    EXPECT_EQ(f.CaretPos(), 3);
    EXPECT_LE(f.SelStart() + f.SelLength(), f.TextLength());
}

TEST(UndoRedo, AHandlerThatThrowsDuringARedoLeavesTheSelectionInsideTheText) {
    CodeEditField f;
    f.setText("abc");
    f.setSelStart(3);
    f.private_remove(2, 1, true); // Backspace
    f.Undo();
    bool throwOnce = true;
    f.TextRemoved = [&](int64_t, const std::string&) {
        if (std::exchange(throwOnce, false)) throw std::runtime_error("handler");
    };
    EXPECT_THROW(f.Redo(), std::runtime_error);
    EXPECT_EQ(f.Text(), "ab");
    EXPECT_EQ(f.SelStart(), 2);
    EXPECT_EQ(f.CaretPos(), 2);
    EXPECT_EQ(f.SelLength(), 0);
    // The next key types where the caret stands.
    type(f, U"x");
    EXPECT_EQ(f.Text(), "abx");
}

TEST(UndoRedo, DisabledHandlingRecordsNothing) {
    CodeEditField f;
    f.setText("abc");
    f.Insert(0, "x");
    f.DisableUndoHandling();
    f.Insert(0, "y");
    EXPECT_FALSE(f.CanUndo());
    f.Undo();
    EXPECT_EQ(f.Text(), "yxabc");
}

// Undo and Redo bring the caret into view as the single steps would: the
// rows follow every step of a group, the caret's x is settled for where the
// group leaves it.
TEST(UndoRedo, ReplayEndsWithTheCaretInViewAsTheStepsLeaveIt) {
    const std::string font = testsupport::loadTestFont();
    ASSERT_FALSE(font.empty());
    const std::string text = numbered(100) + "\r" + std::string(300, 'w');
    // A control showing ten rows, 400 pixels wide, and one like it that
    // places its caret directly: where it scrolls is where the replay must.
    auto make = [&](CodeEditField& f) {
        useTestFont(f, font);
        f.setText(text);
        f.resize(400, int(f.TextHeight()) * 10 + int(f.TextHeight()) / 2);
    };
    CodeEditField f, twin;
    make(f);
    make(twin);
    CodeEditFieldTestHook h(f), th(twin);
    const int64_t longLine = f.LineOffset(100);
    testsupport::FakeClock clock;

    struct Case {
        const char* what;
        std::function<void()> edit; // recorded as one group
        int64_t scrollX, scrollY;   // where the view stands before Undo
        int64_t caret;              // the caret after Undo
        int64_t rowAfterUndo;       // -1: as the twin's direct caret placement
    } cases[] = {
        // Line 80 is undone first and scrolls down, then line 5 scrolls back
        // up to show it at the top: row 5, though line 5 was in view before.
        {"a group on two distant lines", [&] {
             f.setSelStart(f.LineOffset(5) + 2);
             type(f, U"a");
             f.setSelStart(f.LineOffset(80) + 2);
             type(f, U"b");
         }, 0, 0, f.LineOffset(5) + 2, 5},
        {"a burst in view", [&] {
             f.setSelStart(f.LineOffset(3) + 4);
             for (int i = 0; i < 20; ++i) type(f, U"c");
         }, 0, 0, f.LineOffset(3) + 4, 0},
        {"a burst far right on the long line, viewed from the left", [&] {
             f.setSelStart(longLine + 250);
             for (int i = 0; i < 5; ++i) type(f, U"d");
         }, 0, 20, longLine + 250, -1},
        {"a burst at the start of the long line, viewed from the right", [&] {
             f.setSelStart(longLine + 1);
             for (int i = 0; i < 5; ++i) type(f, U"e");
         }, 1000, 95, longLine + 1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        f.ResetUndo();
        h.setCurrentEventID(clock.now);
        c.edit();
        const int64_t caretAfterEdit = f.CaretPos();
        h.changeScrollValues(c.scrollX, c.scrollY);
        f.Undo();
        EXPECT_EQ(f.Text(), text);
        EXPECT_EQ(f.CaretPos(), c.caret);
        EXPECT_EQ(f.SelLength(), 0);
        th.changeScrollValues(c.scrollX, c.scrollY);
        twin.setSelStart(c.caret);
        if (c.rowAfterUndo >= 0) {
            EXPECT_EQ(f.ScrollPosition(), c.rowAfterUndo);
        } else {
            EXPECT_EQ(f.ScrollPosition(), twin.ScrollPosition());
        }
        EXPECT_EQ(f.ScrollPositionX(), twin.ScrollPositionX());
        if (c.rowAfterUndo < 0) {
            EXPECT_NE(f.ScrollPositionX(), c.scrollX) << "the case does not scroll sideways";
        }

        // Redo leaves the caret after the group's last step, brought into
        // view from where the view stood.
        h.changeScrollValues(c.scrollX, c.scrollY);
        f.Redo();
        EXPECT_EQ(f.CaretPos(), caretAfterEdit);
        th.changeScrollValues(c.scrollX, c.scrollY);
        twin.setSelStart(f.CaretPos());
        EXPECT_EQ(f.ScrollPositionX(), twin.ScrollPositionX());
        EXPECT_EQ(f.ScrollPosition(), twin.ScrollPosition());
        f.Undo();
    }
}
