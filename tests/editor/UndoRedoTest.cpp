#include "CodeEditFieldTestHook.h"

#include "editor/CodeEditField.h"
#include "editor/UndoManager.h"
#include "textmodel/LineManager.h"
#include "textmodel/TextLine.h"
#include "textmodel/TextLineAttributes.h"

#include "support/FakePlatform.h"

#include <gtest/gtest.h>

#include <string>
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
