/*
 * Checks how UndoManager groups recorded actions by event ID, replays them, keeps the redo history
 * and the clean point, behaves when disabled or when an action throws, and hands out event IDs.
 * LoggedAction writes each Undo and Redo into a shared log so a test can compare replay order, and
 * Recorded pairs that log with a manager. The later tests replay real text edits through
 * FakeUndoTarget and check that removed lines get their attribute objects back without objects
 * being made for other lines. The last test checks TextEdit's inverse.
 */
#include "FakeUndoTarget.h"

#include "editor/TextEdit.h"
#include "editor/UndoManager.h"
#include "editor/UndoableAction.h"
#include "textmodel/TextLine.h"
#include "textmodel/TextLineAttributes.h"

#include "support/FakePlatform.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// An action that only logs; its id is given.
class LoggedAction : public UndoableAction {
public:
    // The log is held by reference, so it must outlive the action.
    LoggedAction(std::vector<std::string>& log, std::string name, int64_t id) : log(log), name(std::move(name)) {
        setEventID(id);
    }
    int64_t EventID() const override { return id; }
    void setEventID(int64_t value) override { id = value; }
    void Undo() override {
        log.push_back("undo " + name);
        // onUndo lets a test push or throw in the middle of a replay. Redo never calls it.
        if (onUndo) onUndo();
    }
    void Redo() override { log.push_back("redo " + name); }

    std::vector<std::string>& log;
    std::string name;
    int64_t id = 0;
    std::function<void()> onUndo;
};

// log is declared before mgr, so the manager and the actions it holds are destroyed while the log
// they point at still exists.
struct Recorded {
    std::vector<std::string> log;
    UndoManager mgr;
    std::shared_ptr<LoggedAction> push(const std::string& name, int64_t id) {
        auto a = std::make_shared<LoggedAction>(log, name, id);
        mgr.Push(a);
        return a;
    }
};

} // namespace

// One Undo takes back the run of actions at the top that share its ID. With a 4, b 5 and c 5, only
// c and b go. ID 0 never groups, so only the newer of two such actions is undone. With a 1, b 2
// and c 1, only c goes, since b breaks the run.
TEST(UndoManager, UndoTakesBackTheRunOfTheTopIdNewestFirst) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, int64_t>> pushes;
        std::vector<std::string> firstUndo;
        int64_t undoLeft;
    } cases[] = {
        {"one group", {{"a", 5}, {"b", 5}, {"c", 5}}, {"undo c", "undo b", "undo a"}, 0},
        {"two groups", {{"a", 4}, {"b", 5}, {"c", 5}}, {"undo c", "undo b"}, 1},
        {"id 0 stands alone", {{"a", 0}, {"b", 0}}, {"undo b"}, 1},
        {"one id split by another group", {{"a", 1}, {"b", 2}, {"c", 1}}, {"undo c"}, 2},
    };
    for (const auto& c : cases) {
        Recorded r;
        for (const auto& [name, id] : c.pushes) r.push(name, id);
        r.mgr.Undo();
        EXPECT_EQ(r.log, c.firstUndo) << c.what;
        EXPECT_EQ(r.mgr.undoCount(), c.undoLeft) << c.what;
        // Redo replays the group in its recorded order.
        r.log.clear();
        r.mgr.Redo();
        std::vector<std::string> redone;
        // The expected redo log is the undo log reversed, with each four-character undo prefix
        // changed to redo.
        for (auto it = c.firstUndo.rbegin(); it != c.firstUndo.rend(); ++it) {
            std::string step = *it;
            step.replace(0, 4, "redo");
            redone.push_back(step);
        }
        EXPECT_EQ(r.log, redone) << c.what;
        EXPECT_FALSE(r.mgr.CanRedo()) << c.what;
    }
}

TEST(UndoManager, UndoOfAnotherIdChangesNothingButRefreshesTheMenus) {
    testsupport::FakeMenuRefresh menus;
    Recorded r;
    r.push("a", 7);
    EXPECT_EQ(menus.count, 1); // every recorded action refreshes once
    // ID 8 does not match the top action's ID 7. Nothing is undone, but the menus are still
    // refreshed.
    r.mgr.Undo(8);
    EXPECT_TRUE(r.log.empty());
    EXPECT_EQ(r.mgr.undoCount(), 1);
    EXPECT_EQ(menus.count, 2);

    // With nothing to undo, nothing happens at all.
    UndoManager empty;
    const int before = menus.count;
    empty.Undo();
    empty.Redo();
    empty.Undo(3);
    EXPECT_EQ(menus.count, before);
}

TEST(UndoManager, AGroupReplayRefreshesTheMenusOnceAndResetOnce) {
    testsupport::FakeMenuRefresh menus;
    Recorded r;
    for (const char* n : {"a", "b", "c"}) r.push(n, 9);
    // Each push refreshed once, so the count restarts here. From now on it counts one refresh per
    // command, however many actions the group holds.
    menus.count = 0;
    r.mgr.Undo();
    EXPECT_EQ(menus.count, 1);
    r.mgr.Redo();
    EXPECT_EQ(menus.count, 2);
    r.mgr.Reset();
    EXPECT_EQ(menus.count, 3);
    EXPECT_FALSE(r.mgr.CanUndo());
    EXPECT_FALSE(r.mgr.CanRedo());
    EXPECT_FALSE(r.mgr.IsDirty());
}

TEST(UndoManager, RecordingAfterAnUndoEmptiesTheRedoHistory) {
    Recorded r;
    r.push("a", 1);
    r.push("b", 2);
    r.mgr.Undo();
    EXPECT_TRUE(r.mgr.CanRedo());
    // Recording after the undo drops b's redo entry, leaving a and c on the undo stack.
    r.push("c", 3);
    EXPECT_FALSE(r.mgr.CanRedo());
    EXPECT_EQ(r.mgr.undoCount(), 2);
}

TEST(UndoManager, NothingIsRecordedWhileReplayingOrForNull) {
    Recorded r;
    auto a = r.push("a", 1);
    // The push made during Undo is ignored, so after the replay the undo stack is empty and the
    // redo stack holds only a.
    a->onUndo = [&] { r.push("pushed while undoing", 2); };
    r.mgr.Push(nullptr);
    EXPECT_EQ(r.mgr.undoCount(), 1);
    r.mgr.Undo();
    EXPECT_EQ(r.mgr.undoCount(), 0);
    EXPECT_EQ(r.mgr.redoCount(), 1);
    EXPECT_FALSE(r.mgr.IsUndoing());
}

// The dirty state after a sequence of steps: e = record an edit, s = save
// (ResetDirtyFlag), u = Undo, r = Redo, R = Reset.
TEST(UndoManager, IsDirtyFollowsTheCleanPoint) {
    struct Case {
        const char* steps;
        bool dirty;
    } cases[] = {
        {"", false},
        {"e", true},
        {"es", false},
        {"esu", true},
        {"esur", false},
        {"eesuu", true},
        {"eesuurr", false},
        {"eu", false},   // back at the loaded text
        {"eur", true},
        {"esue", true},  // the clean point went with the redo history
        {"esuee", true},
        {"esueu", true}, // and no undo brings it back
        {"esues", false},
        {"esueR", false},
        {"eseu", false},  // the saved state is the one before the edit
        {"eseue", true},
        {"eseueu", false}, // the redo history thrown away did not hold it
        {"eseeuu", false},
    };
    for (const auto& c : cases) {
        Recorded r;
        // n gives every edit its own ID, so each e is a group of one and each u or r moves by one
        // edit. For example, in esur the save marks the state after the edit, the undo leaves that
        // state and the redo returns to it.
        int n = 0;
        for (const char* p = c.steps; *p; ++p) {
            switch (*p) {
            case 'e':
                ++n;
                r.push("edit", n);
                break;
            case 's': r.mgr.ResetDirtyFlag(); break;
            case 'u': r.mgr.Undo(); break;
            case 'r': r.mgr.Redo(); break;
            case 'R': r.mgr.Reset(); break;
            }
        }
        EXPECT_EQ(r.mgr.IsDirty(), c.dirty) << c.steps;
    }
}

TEST(UndoManager, DisabledRecordsNothingAndKeepsTheStacks) {
    Recorded r;
    r.push("a", 1);
    r.push("b", 2);
    r.mgr.Undo();
    // Disabling hides both stacks from CanUndo and CanRedo and makes Undo and Redo do nothing, yet
    // one action stays on each stack.
    r.mgr.setEnabled(false);
    EXPECT_FALSE(r.mgr.CanUndo());
    EXPECT_FALSE(r.mgr.CanRedo());
    r.mgr.Undo();
    r.mgr.Redo();
    EXPECT_EQ(r.log, std::vector<std::string>{"undo b"});
    EXPECT_EQ(r.mgr.undoCount(), 1);
    EXPECT_EQ(r.mgr.redoCount(), 1);

    // Switched on again with nothing dropped meanwhile: the history stands.
    r.mgr.setEnabled(true);
    EXPECT_TRUE(r.mgr.CanUndo());
    EXPECT_TRUE(r.mgr.CanRedo());
}

TEST(UndoManager, EnablingAfterDroppedEditsEmptiesTheHistoryAndStaysDirtyUntilSaved) {
    Recorded r;
    r.push("a", 1);
    r.mgr.ResetDirtyFlag();
    r.mgr.setEnabled(false);
    r.push("dropped", 2);
    EXPECT_EQ(r.mgr.undoCount(), 1);
    // Re-enabling after an edit was dropped clears both stacks, and the document stays dirty until
    // the next save.
    r.mgr.setEnabled(true);
    EXPECT_FALSE(r.mgr.CanUndo());
    EXPECT_FALSE(r.mgr.CanRedo());
    EXPECT_TRUE(r.mgr.IsDirty());
    r.mgr.ResetDirtyFlag();
    EXPECT_FALSE(r.mgr.IsDirty());
}

TEST(UndoManager, AFailingActionHasMovedAndTheReplayFlagIsCleared) {
    Recorded r;
    r.push("a", 1);
    auto b = r.push("b", 1);
    // b is undone first, as the newest action of the ID 1 group, and it throws.
    b->onUndo = [] { throw std::runtime_error("boom"); };
    EXPECT_THROW(r.mgr.Undo(), std::runtime_error);
    EXPECT_FALSE(r.mgr.IsUndoing());
    // b has already moved to the redo stack, and a, next in the group, is never undone.
    EXPECT_EQ(r.mgr.undoCount(), 1);
    EXPECT_EQ(r.mgr.redoCount(), 1);
    EXPECT_EQ(r.mgr.dirtyCounter(), 1);
    // Recording works again afterwards.
    r.push("c", 2);
    EXPECT_EQ(r.mgr.undoCount(), 2);
}

TEST(UndoManager, NewEventIDsIncreaseAndAreNeverZero) {
    testsupport::FakeClock clock(0);
    UndoManager mgr;
    // Each expected ID is at least the clock's tick and above every earlier ID. Ticks 0, 0, 100,
    // 100 and 50 give 1, 2, 100, 101 and 102.
    EXPECT_EQ(mgr.NewEventID(), 1); // tick 0 would mean "no group"
    EXPECT_EQ(mgr.NewEventID(), 2); // same tick: still a new group
    clock.advance(100);
    EXPECT_EQ(mgr.NewEventID(), 100);
    EXPECT_EQ(mgr.NewEventID(), 101);
    clock.now = 50; // a clock that goes back never reuses an id
    EXPECT_EQ(mgr.NewEventID(), 102);
    // Nor does a group begun with a raw tick count.
    std::vector<std::string> log;
    // A pushed action's ID of 500 also counts as used, so the next ID is 501.
    mgr.Push(std::make_shared<LoggedAction>(log, "typed", 500));
    EXPECT_EQ(mgr.NewEventID(), 501);
}

// ---- the two action kinds over a text ----

TEST(UndoableActions, TypingBurstIsUndoneAndRedoneAsOneGroup) {
    UndoManager mgr;
    FakeUndoTarget t(mgr, "xy");
    t.caret = 1;
    t.currentEventID = 42;
    for (const char32_t* c : {U"a", U"b", U"c"}) t.type(c);
    EXPECT_EQ(t.text(), "xabcy");
    mgr.Undo();
    EXPECT_EQ(t.text(), "xy");
    EXPECT_EQ(t.caret, 1); // the oldest action's caret is applied last
    mgr.Redo();
    EXPECT_EQ(t.text(), "xabcy");
    EXPECT_EQ(t.caret, 4);
    EXPECT_TRUE(mgr.IsDirty());
}

TEST(UndoableActions, RedoOfARemovalLeavesTheCaretAtItsOffset) {
    struct Case {
        const char* what;
        int64_t caretBefore; // where the key was pressed
        int64_t offset;
    } cases[] = {
        {"backspace", 3, 2},
        {"forward delete", 2, 2},
        {"backspace at the end", 5, 4},
        {"forward delete at the start", 0, 0},
    };
    for (const auto& c : cases) {
        UndoManager mgr;
        FakeUndoTarget t(mgr, "abcde");
        t.caret = c.caretBefore;
        // The flag is true for a backspace, where the caret stood past the removed character.
        // Either way the caret ends at offset. Undo puts it back where the key was pressed, and
        // redo returns it to offset.
        t.private_remove(c.offset, 1, c.caretBefore > c.offset);
        EXPECT_EQ(t.caret, c.offset) << c.what;
        mgr.Undo();
        EXPECT_EQ(t.text(), "abcde") << c.what;
        EXPECT_EQ(t.caret, c.caretBefore) << c.what;
        mgr.Redo();
        EXPECT_EQ(t.text().size(), 4u) << c.what;
        EXPECT_EQ(t.caret, c.offset) << c.what;
    }
}

TEST(UndoableActions, ReplayIsVerbatimInAMixedBreakDocument) {
    UndoManager mgr;
    // b sits at offset 3 and c at 5. The six-character replacement is inserted with its own breaks
    // untouched, and the redo leaves the caret at 3 + 6 = 9.
    FakeUndoTarget t(mgr, "a\r\nb\rc\nd");
    // Replace "b\rc" (3 characters) by a text with its own breaks.
    t.private_replace(3, 3, U"X\nY\r\nZ", true, -1, false, false);
    EXPECT_EQ(t.text(), "a\r\nX\nY\r\nZ\nd");
    mgr.Undo();
    EXPECT_EQ(t.text(), "a\r\nb\rc\nd");
    mgr.Redo();
    EXPECT_EQ(t.text(), "a\r\nX\nY\r\nZ\nd");
    EXPECT_EQ(t.log.back(), "caret 9");
}

TEST(UndoableActions, UndoGivesRemovedLinesTheirAttributeObjectsBack) {
    UndoManager mgr;
    FakeUndoTarget t(mgr, "one\ntwo\nthree\nfour");
    auto icon1 = t.lines->getLine(1)->getAttributes();
    auto icon2 = t.lines->getLine(2)->getAttributes();
    // Remove "two\nthree\n": lines 1 and 2 go away.
    t.private_remove(4, 10, false);
    EXPECT_EQ(t.lines->Count(), 2);
    mgr.Undo();
    ASSERT_EQ(t.lines->Count(), 4);
    // Equal pointers show that the undo gives back the same objects, not copies.
    EXPECT_EQ(t.lines->getLine(1)->existingAttributes(), icon1);
    EXPECT_EQ(t.lines->getLine(2)->existingAttributes(), icon2);
    // Lines that had none have none again.
    EXPECT_EQ(t.lines->getLine(3)->existingAttributes(), nullptr);
}

TEST(UndoableActions, RecordingAttributesMakesNoObjectPerLine) {
    UndoManager mgr;
    FakeUndoTarget t(mgr, "a\nb\nc\nd\ne");
    auto held = t.lines->getLine(2)->getAttributes();
    const auto record = LineAttributesRecord::read(*t.lines, 0, t.buffer->Length());
    EXPECT_EQ(record.lineCount(), 5);
    EXPECT_EQ(record.at(2), held);
    for (int64_t i : {0, 1, 3, 4}) {
        EXPECT_EQ(record.at(i), nullptr);
        EXPECT_EQ(t.lines->lineIfMade(i), nullptr) << "line " << i << " was made to read its attributes";
        EXPECT_EQ(t.lines->getLine(i)->existingAttributes(), nullptr);
    }
}

// Undoing the removal of many lines gives the recorded objects back and
// makes no object for the lines that had none.
TEST(UndoableActions, RestoringAttributesMakesNoObjectForLinesWithout) {
    UndoManager mgr;
    FakeUndoTarget t(mgr, "a\nb\nc\nd\ne\nf");
    auto held = t.lines->getLine(3)->getAttributes();
    t.private_remove(0, t.buffer->Length(), false);
    ASSERT_EQ(t.lines->Count(), 1);
    mgr.Undo();
    ASSERT_EQ(t.lines->Count(), 6);
    EXPECT_EQ(t.lines->getLine(3)->existingAttributes(), held);
    for (int64_t i : {1, 2, 4, 5}) {
        EXPECT_EQ(t.lines->lineIfMade(i), nullptr) << "line " << i << " was made to restore its attributes";
        EXPECT_EQ(t.lines->getLine(i)->existingAttributes(), nullptr);
    }
}

TEST(UndoableActions, AnActionWhoseEditorIsGoneDoesNothingButStillMoves) {
    UndoManager mgr;
    {
        FakeUndoTarget t(mgr, "abc");
        t.type(U"x");
    }
    mgr.Undo(); // must not touch the destroyed target
    // The action still moves to the redo stack, and the dirty counter goes back to 0.
    EXPECT_EQ(mgr.undoCount(), 0);
    EXPECT_EQ(mgr.redoCount(), 1);
    EXPECT_EQ(mgr.dirtyCounter(), 0);
}

TEST(TextEdit, InverseUndoesTheEdit) {
    std::u32string text = U"hello world";
    const TextEdit e{6, U"world", U"there\r\n"};
    // The inverse swaps the old and new text at the same offset, so inverting twice gives the
    // original edit back.
    ASSERT_TRUE(e.applyTo(text));
    EXPECT_EQ(text, U"hello there\r\n");
    EXPECT_FALSE(e.applyTo(text)); // "world" is no longer there
    ASSERT_TRUE(e.inverse().applyTo(text));
    EXPECT_EQ(text, U"hello world");
    EXPECT_EQ(e.inverse().inverse(), e);
}
