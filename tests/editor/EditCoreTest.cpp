/*
 * Drives the edit core of CodeEditField through its public calls and a test hook. The tests cover
 * insertion with line-ending conversion, range checks and length clamping, the order of text and
 * selection events, refusal while read-only, loads and what they do to the undo history, and
 * recovery when an event handler throws. Each table case builds its own editor, so no case depends
 * on another's text. The fixture's FakeBeep counts every beep in the test, so a case reads its own
 * beeps as a difference.
 */
#include "CodeEditFieldTestHook.h"

#include "editor/CodeEditField.h"
#include "editor/UndoManager.h"
#include "platform/Utf.h"
#include "textmodel/LineManager.h"
#include "textmodel/LinesLock.h"
#include "textmodel/TextHasNoEncodingException.h"
#include "textmodel/TextLine.h"
#include "textmodel/TextLineAttributes.h"

#include "support/FakePlatform.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// Records the text events of an editor in order.
void recordEvents(CodeEditField& f, Log& log) {
    // The handlers capture log by reference, so the log must outlive every edit made on f. Entries
    // follow the order in which the editor raises the events, and the ordering tests compare
    // exactly that order.
    f.TextChanged = [&log] { log.push_back("changed"); };
    f.TextRemoved = [&log](int64_t offset, const std::string& text) {
        log.push_back("removed " + std::to_string(offset) + " \"" + text + "\"");
    };
    f.TextInserted = [&log](int64_t offset, const std::string& text) {
        log.push_back("inserted " + std::to_string(offset) + " \"" + text + "\"");
    };
    f.SelChanged = [&log](int64_t line, int64_t column, int64_t length) {
        // The tests show the line as 1-based and the column as 0-based: a caret at offset 2 of
        // "axbcd" is logged as "sel 1:2+0".
        log.push_back("sel " + std::to_string(line) + ":" + std::to_string(column) + "+" + std::to_string(length));
    };
}

// beeps is declared before f, so the counter is built before the editor and destroyed after it,
// and it sees every beep the editor makes.
class EditCore : public ::testing::Test {
protected:
    testsupport::FakeBeep beeps;
    CodeEditField f;
    Log log;
};

} // namespace

// Every inserted break, whatever its kind, takes the ending of the loaded document. With nothing
// loaded the ending is CR, so "a\nb" becomes "a\rb". In the LF case the two adjacent literals join
// into "a\nb\ncx\ny".
TEST_F(EditCore, InsertedBreaksTakeTheDocumentsLineEnding) {
    struct Case {
        const char* what;
        std::string loaded;
        std::string inserted;
        std::string expected;
    } cases[] = {
        {"CR document", "x\ry", "a\r\nb", "a\rbx\ry"},
        {"Enter character", "x\ry", "\x03", "\rx\ry"},
        {"LF document", "x\ny", "a\rb\r\nc", "a\nb\nc" "x\ny"},
        {"CR LF document", "x\r\ny", "a\nb", "a\r\nbx\r\ny"},
        {"no text loaded yet: CR", "", "a\nb", "a\rb"},
    };
    for (const auto& c : cases) {
        CodeEditField e;
        // An empty loaded string skips setText, so the last case edits an editor that has never
        // loaded text.
        if (!c.loaded.empty()) e.setText(c.loaded);
        e.Insert(0, c.inserted);
        EXPECT_EQ(e.Text(), c.expected) << c.what;
    }
}

TEST_F(EditCore, EditsBeforeAnyLoadWork) {
    f.Insert(0, "ab");
    f.AppendText("c");
    EXPECT_EQ(f.Text(), "abc");
    EXPECT_EQ(f.LineCount(), 1);
    // AppendText also moves the caret: it ends after "abc", at 3.
    EXPECT_EQ(f.CaretPos(), 3);
}

TEST_F(EditCore, InsertLeavesTheCaretAfterTheNewText) {
    f.setText("0123456789");
    f.Insert(5, "abc");
    EXPECT_EQ(f.SelStart(), 8);
    EXPECT_EQ(f.SelLength(), 0);
    // Insert(5, "abc") leaves the caret at 5 + 3 = 8 with an empty selection.
    EXPECT_EQ(f.CaretPos(), 8);
}

// With the argument pattern passed to private_replace here, a selection of start 10 and length 10
// (so end 20) is kept and shifted. One character inserted at 4 moves both ends by one, giving 11
// and 10. Removing 5 from offset 8 cuts the two cells 8 and 9 before the start, so start goes to 8
// and the end to 15, a length of 7.
TEST_F(EditCore, KeptSelectionShiftsWithTheChange) {
    struct Case {
        const char* what;
        int64_t offset, length;
        std::string text;
        int64_t start, selLength;
    } cases[] = {
        {"one character before", 4, 0, "x", 11, 10},
        {"equal length", 12, 3, "abc", 10, 10},
        {"five removed across the start", 8, 5, "", 8, 7},
    };
    for (const auto& c : cases) {
        CodeEditField e;
        e.setText(std::string(40, 'a'));
        CodeEditFieldTestHook(e).changeSelection(10, 10);
        e.private_replace(c.offset, c.length, utf8ToUtf32(c.text).value(), false, -1, true, true);
        EXPECT_EQ(e.SelStart(), c.start) << c.what;
        EXPECT_EQ(e.SelLength(), c.selLength) << c.what;
    }
}

// Only an edit that inserts a single bracket reports a match. Inserting ")" at 2 of "x(y)z" gives
// "x()y)z", with the pair at 1 and 2. Inserting "(" at 4 of "x(y)z)" gives a pair at 4 and 6. A
// closing bracket without a partner beeps, while an opening one stays silent. Two characters, a
// deletion, a non-bracket, the suppressed argument pattern, or HighlightMatchingBrackets off all
// report nothing.
TEST_F(EditCore, ASingleInsertedBracketStartsMatching) {
    struct Case {
        const char* what;
        const char* text;
        std::function<void(CodeEditField&)> edit;
        std::vector<std::string> outcome;
    } cases[] = {
        {"closing", "x(y)z", [](CodeEditField& e) { e.Insert(2, ")"); }, {"matched ( 1 ) 2"}},
        {"opening", "x(y)z)", [](CodeEditField& e) { e.Insert(4, "("); }, {"matched ( 4 ) 6"}},
        {"closing without partner", "x(y)z", [](CodeEditField& e) { e.Insert(0, "]"); }, {"beep"}},
        {"opening without partner", "x(y)z", [](CodeEditField& e) { e.Insert(5, "("); }, {}},
        {"two characters", "x(y)z", [](CodeEditField& e) { e.setSelText("()"); }, {}},
        {"a deletion", "x(y)z", [](CodeEditField& e) { e.Replace(0, 1, "", true); }, {}},
        {"not a bracket", "x(y)z", [](CodeEditField& e) { e.Insert(0, "x"); }, {}},
        {"suppressed", "x(y)z", [](CodeEditField& e) { e.private_replace(2, 0, U")", true, -1, false, true); }, {}},
        {"switched off", "x(y)z",
         [](CodeEditField& e) {
             e.HighlightMatchingBrackets = false;
             e.Insert(2, ")");
         },
         {}},
    };
    for (const auto& c : cases) {
        // The fixture's counter runs over all cases, so each case takes its beeps as the count
        // after the edit minus this value.
        const int beepsBefore = beeps.count;
        CodeEditField e;
        e.setText(c.text);
        std::vector<std::string> outcome;
        e.BlockCharsMatched = [&](const std::string& open, int64_t openPos, const std::string& close,
                                  int64_t closePos) {
            outcome.push_back("matched " + open + " " + std::to_string(openPos) + " " + close + " " +
                              std::to_string(closePos));
        };
        c.edit(e);
        for (int i = beepsBefore; i < beeps.count; ++i) outcome.push_back("beep");
        EXPECT_EQ(outcome, c.outcome) << c.what;
    }
}

TEST_F(EditCore, ReadOnlyRefusesEditsWithOneBeepEach) {
    f.setText("abc");
    f.Insert(3, "d");
    recordEvents(f, log);
    f.setReadOnly(true);
    // Edits made before the switch stay on the undo stack, and the refused calls must neither add
    // to it nor drop from it.
    const int64_t undoable = f.UndoMgr()->undoCount();
    f.Insert(0, "x");
    f.private_remove(0, 1, true);
    f.private_remove(0, 0, true); // a length of 0 beeps too
    f.setSelText("y");
    f.Undo();
    f.Redo();
    // Six refused calls give six beeps: Insert, both removals, setSelText, Undo and Redo.
    EXPECT_EQ(beeps.count, 6);
    EXPECT_EQ(f.Text(), "abcd");
    EXPECT_EQ(f.UndoMgr()->undoCount(), undoable);
    EXPECT_EQ(f.UndoMgr()->redoCount(), 0);
    EXPECT_TRUE(log.empty());
    // A load still works.
    f.setText("new");
    // Loading is not refused while read-only, unlike edits.
    EXPECT_EQ(f.Text(), "new");
}

// The text is 6 cells long, so any offset outside 0..6 (here 7 and -1) throws out_of_range. The
// throw comes before an undo step, an event or a beep.
TEST_F(EditCore, OffsetsOutsideTheTextAreRefusedBeforeAnythingIsRecorded) {
    f.setText("abcdef");
    recordEvents(f, log);
    EXPECT_THROW(f.Insert(7, "x"), std::out_of_range);
    EXPECT_THROW(f.Insert(-1, "x"), std::out_of_range);
    EXPECT_THROW(f.private_remove(-1, 2, false), std::out_of_range);
    EXPECT_THROW(f.private_remove(7, 1, false), std::out_of_range);
    EXPECT_EQ(f.Text(), "abcdef");
    EXPECT_FALSE(f.CanUndo());
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(beeps.count, 0);
}

// A length is clamped to between 0 and what remains after the offset before the undo step is made,
// so undo and redo replay the clamped change. Replace(3, 100, "x") replaces "def". A negative
// length counts as 0, so that removal changes nothing and that replacement becomes a plain insert.
TEST_F(EditCore, LengthsAreClampedToTheTextAndRecordedClamped) {
    struct Case {
        const char* what;
        std::function<void(CodeEditField&)> edit;
        std::string after;
    } cases[] = {
        {"replace past the end", [](CodeEditField& e) { e.Replace(3, 100, "x", true); }, "abcx"},
        {"remove past the end", [](CodeEditField& e) { e.private_remove(4, 100, false); }, "abcd"},
        {"negative removal", [](CodeEditField& e) { e.private_remove(2, -3, false); }, "abcdef"},
        {"negative replacement length", [](CodeEditField& e) { e.Replace(2, -3, "x", true); }, "abxcdef"},
    };
    for (const auto& c : cases) {
        CodeEditField e;
        e.setText("abcdef");
        c.edit(e);
        EXPECT_EQ(e.Text(), c.after) << c.what;
        EXPECT_EQ(e.LineCount(), 1) << c.what;
        EXPECT_EQ(e.GetLine(0), c.after) << c.what;
        e.Undo();
        EXPECT_EQ(e.Text(), "abcdef") << c.what;
        e.Redo();
        EXPECT_EQ(e.Text(), c.after) << c.what;
    }
}

// ---- events ----

TEST_F(EditCore, EventsOfAnEditComeInOrder) {
    // A replacement raises the selection event first, then changed, then removed and inserted with
    // the old and new text; an empty insertion is still announced. A removal that moves the caret
    // announces removed, then the caret move, then changed. The backspace case also logs its
    // setSelStart(3), because the handlers are installed before the edit runs.
    struct Case {
        const char* what;
        std::function<void(CodeEditField&)> edit;
        Log expected;
    } cases[] = {
        {"typing", [](CodeEditField& e) { e.Insert(1, "x"); }, {"sel 1:2+0", "changed", "inserted 1 \"x\""}},
        {"replacing a selection by nothing",
         [](CodeEditField& e) { e.Replace(1, 2, "", true); },
         {"sel 1:1+0", "changed", "removed 1 \"bc\"", "inserted 1 \"\""}},
        {"replacing",
         [](CodeEditField& e) { e.Replace(0, 1, "xy", true); },
         {"sel 1:2+0", "changed", "removed 0 \"a\"", "inserted 0 \"xy\""}},
        {"removing (backspace)",
         [](CodeEditField& e) {
             e.setSelStart(3);
             e.private_remove(2, 1, true);
         },
         {"sel 1:3+0", "removed 2 \"c\"", "sel 1:2+0", "changed"}},
    };
    for (const auto& c : cases) {
        CodeEditField e;
        e.setText("abcd");
        Log events;
        recordEvents(e, events);
        c.edit(e);
        EXPECT_EQ(events, c.expected) << c.what;
    }
}

TEST_F(EditCore, AfterAnEditTheCaretLineFollowsTheCaretAndNoCaretSplitsABreak) {
    struct Case {
        const char* what;
        std::string text;
        int64_t caret;
        std::function<void(CodeEditField&)> edit;
        std::string after;
        int64_t caretPos, caretLine;
        Log events;
        std::string typed; // after typing "y" at the caret
    } cases[] = {
        {"breaks inserted right before the caret's new place", "abcde", 5,
         [](CodeEditField& e) { e.Insert(2, "\r\r\r"); }, "ab\r\r\rcde", 5, 3,
         {"sel 4:0+0", "changed", "inserted 2 \"\r\r\r\""}, "ab\r\r\rycde"},
        {"a forward delete that brings a CR and an LF together", "a\rx\nb", 2,
         [](CodeEditField& e) { e.private_remove(2, 1, false); }, "a\r\nb", 1, 0,
         {"removed 2 \"x\"", "sel 1:1+0", "changed"}, "ay\r\nb"},
        {"a forward delete that moves nothing reports nothing", "abc\rdef", 1,
         [](CodeEditField& e) { e.private_remove(1, 1, false); }, "ac\rdef", 1, 0, {"removed 1 \"b\"", "changed"},
         "ayc\rdef"},
        {"a removal before the caret's line", "ab\rcd\ref", 7,
         [](CodeEditField& e) { e.private_remove(0, 3, false); }, "cd\ref", 4, 1,
         {"removed 0 \"ab\r\"", "sel 2:1+0", "changed"}, "cd\reyf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CodeEditField e;
        e.setText(c.text);
        e.setSelStart(c.caret);
        Log events;
        recordEvents(e, events);
        c.edit(e);
        EXPECT_EQ(e.Text(), c.after);
        EXPECT_EQ(e.CaretPos(), c.caretPos);
        EXPECT_EQ(e.CaretLine(), c.caretLine);
        EXPECT_EQ(events, c.events);
        // Typing at the caret shows that the caret's offset and the text agree after the edit.
        e.Insert(e.CaretPos(), "y");
        EXPECT_EQ(e.Text(), c.typed);
    }
}

// TextRemoved fires only after the line table is updated: inside the handler "two\n" is already
// gone, so there are 2 lines and the last one is "three".
TEST_F(EditCore, ARemovalIsAnnouncedWithTheLineTableInStep) {
    f.setText("one\ntwo\nthree");
    int64_t linesSeen = -1;
    std::string lastLine;
    f.TextRemoved = [&](int64_t, const std::string&) {
        linesSeen = f.LineCount();
        lastLine = f.GetLine(f.LineCount() - 1);
    };
    f.private_remove(4, 4, false); // "two\n"
    EXPECT_EQ(linesSeen, 2);
    EXPECT_EQ(lastLine, "three");
}

TEST_F(EditCore, ALoadRaisesOneTextChangedAndStartsAClearHistory) {
    f.Insert(0, "old");
    f.setSelStart(2);
    recordEvents(f, log);
    f.setText("a\nb\nc");
    // A load moves the caret to 0 and raises one selection event and one changed, with no removed
    // or inserted event.
    EXPECT_EQ(log, (Log{"sel 1:0+0", "changed"}));
    EXPECT_FALSE(f.CanUndo());
    EXPECT_FALSE(f.CanRedo());
    EXPECT_FALSE(f.IsDirty());
    EXPECT_EQ(f.SelStart(), 0);
    EXPECT_EQ(f.CaretLine(), 0);
    // Nothing waits for automatic indentation after a load.
    auto lines = CodeEditFieldTestHook(f).lines();
    // An indentation range whose first line lies after its last line is empty.
    EXPECT_GT(lines->FirstLineForIndentation(), lines->LastLineForIndentation());
}

// With disableReset set, the load becomes an undoable step and the flag is cleared. The Insert
// runs under the clock's event ID, apart from the load. So the first undo takes back the load and
// restores "first!", and the second takes back the "!".
TEST_F(EditCore, ALoadWithDisableResetIsOneUndoableStepInItsOwnGroup) {
    testsupport::FakeClock clock;
    f.setText("first");
    CodeEditFieldTestHook(f).setCurrentEventID(clock.now);
    f.Insert(5, "!");
    f.disableReset = true;
    f.setText("second");
    EXPECT_FALSE(f.disableReset);
    f.Undo();
    EXPECT_EQ(f.Text(), "first!");
    f.Undo();
    EXPECT_EQ(f.Text(), "first");
}

// Folding is switched off above 15000 lines, while enableLineFoldingSetting keeps the requested
// value. A string of n copies of "x\n" has n + 1 lines, the last one empty, so 15000 lines turns
// folding back on.
TEST_F(EditCore, FoldingIsSwitchedOffForLargeTextsAndOnAgainAfter) {
    f.setEnableLineFoldings(true);
    std::string big, small;
    for (int i = 0; i < 15000; ++i) big += "x\n"; // 15001 lines
    for (int i = 0; i < 14999; ++i) small += "x\n"; // 15000 lines
    f.setText(big);
    EXPECT_FALSE(f.EnableLineFoldings());
    EXPECT_TRUE(f.enableLineFoldingSetting);
    f.setText(small);
    EXPECT_TRUE(f.EnableLineFoldings());
}

// The rejected load throws before anything changes: the text, the undo history, the loading flag
// and the repaint count all stay as they were.
TEST_F(EditCore, TextThatIsNotUtf8IsRefusedBeforeTheHistoryIsTouched) {
    f.setText("keep");
    f.Insert(4, "!");
    const int64_t repaintCount = CodeEditFieldTestHook(f).repaintCount();
    EXPECT_THROW(f.setText(std::string("bad \xC3\x28")), TextHasNoEncodingException);
    EXPECT_EQ(f.Text(), "keep!");
    EXPECT_TRUE(f.CanUndo());
    EXPECT_FALSE(CodeEditFieldTestHook(f).loadingDocument());
    EXPECT_EQ(CodeEditFieldTestHook(f).repaintCount(), repaintCount);
}

// A TextChanged handler that throws escapes from Insert, setText and Undo. Each of them must still
// unwind: the loading flag is cleared, there is no extra repaint, IsUndoing is false and the lines
// lock is released.
TEST_F(EditCore, StateSurvivesAHandlerThatThrows) {
    f.setText("abc");
    const int64_t repaintCount = CodeEditFieldTestHook(f).repaintCount();
    f.TextChanged = [] { throw std::runtime_error("handler"); };
    EXPECT_THROW(f.Insert(0, "x"), std::runtime_error);
    EXPECT_THROW(f.setText("load"), std::runtime_error);
    EXPECT_FALSE(CodeEditFieldTestHook(f).loadingDocument());
    EXPECT_EQ(CodeEditFieldTestHook(f).repaintCount(), repaintCount);
    EXPECT_THROW(f.Undo(), std::runtime_error);
    EXPECT_EQ(CodeEditFieldTestHook(f).repaintCount(), repaintCount);
    EXPECT_FALSE(f.IsUndoing());
    // The lines lock is free for another thread.
    std::atomic<bool> locked{false};
    // The test only finishes if the lock can be taken on another thread.
    std::thread([&] {
        LinesLock lock(&f);
        locked = true;
    }).join();
    EXPECT_TRUE(locked);
}

TEST_F(EditCore, EachEditRequestsHighlighting) {
    f.setText("abc");
    const int64_t before = CodeEditFieldTestHook(f).highlightRequests();
    f.Insert(0, "x");
    f.private_remove(0, 1, false);
    // Each edit adds one highlight request: one insert and one removal add 2.
    EXPECT_EQ(CodeEditFieldTestHook(f).highlightRequests(), before + 2);
}

// The blinker runs only when the editor is editable, focused and has no selection. Leaving
// read-only turns it on only when all three conditions hold.
TEST_F(EditCore, ReadOnlyStopsAndRestartsTheBlinker) {
    f.setText("abc");
    f.setReadOnly(true);
    EXPECT_EQ(CodeEditFieldTestHook(f).blinkerMode(), Timer::Mode::Off);
    f.setReadOnly(false);
    // Not focused: the blinker stays off.
    EXPECT_EQ(CodeEditFieldTestHook(f).blinkerMode(), Timer::Mode::Off);
    CodeEditFieldTestHook(f).setHasFocus(true);
    f.setReadOnly(true);
    EXPECT_EQ(CodeEditFieldTestHook(f).blinkerMode(), Timer::Mode::Off);
    f.setReadOnly(false);
    EXPECT_EQ(CodeEditFieldTestHook(f).blinkerMode(), Timer::Mode::Multiple);
    // With a selection the caret does not blink.
    f.setReadOnly(true);
    f.SelectAll();
    f.setReadOnly(false);
    EXPECT_EQ(CodeEditFieldTestHook(f).blinkerMode(), Timer::Mode::Off);
}

// A caret put far from the text's gap has the gap follow it once the event
// loop runs, the lines unchanged; the key typed there lands where it should.
// A read-only editor, which takes no keys, leaves its gap where it is.
TEST_F(EditCore, TheGapFollowsACaretFarFromIt) {
    // 120000 lines make the text long, so an offset near the far end is far from the gap.
    std::string text;
    for (int i = 0; i < 120000; ++i) text += "line " + std::to_string(i) + " of the text\r";
    for (const bool readOnly : {false, true}) {
        CodeEditField e;
        e.setText(text);
        e.setReadOnly(readOnly);
        testsupport::runEventsFor(20);
        CodeEditFieldTestHook hook(e);
        const auto storage = hook.TextStorage();
        // Takes an offset 7 cells from whichever end lies farther from the gap: near the end if
        // the gap sits in the first half, otherwise near the start.
        const int64_t far = storage->GapStart() < storage->Length() / 2 ? storage->Length() - 7 : 7;
        e.setSelStart(far);
        ASSERT_EQ(e.SelStart(), far);
        if (readOnly) {
            testsupport::runEventsFor(20);
            // A read-only editor leaves its gap where it is, even after the event loop has run.
            EXPECT_NE(storage->GapStart(), far) << "read-only";
        } else {
            EXPECT_TRUE(testsupport::runEventsUntil([&] { return storage->GapStart() == far; })) << "editable";
        }
        EXPECT_EQ(e.Text(), text);
        // The read-only editor is only checked for unchanged text, never edited.
        if (readOnly) continue;
        // Inserting "x\r" at far splits that line, so the text from far + 2 lies on the next line,
        // which starts at far + 2, and the line count grows by one.
        const int64_t line = hook.lines()->getLineNumberForOffset(far, 0);
        const int64_t lines = e.LineCount();
        e.Insert(far, "x\r");
        EXPECT_EQ(e.Text(), text.substr(0, size_t(far)) + "x\r" + text.substr(size_t(far)));
        EXPECT_EQ(e.LineCount(), lines + 1);
        EXPECT_EQ(hook.lines()->getLineNumberForOffset(far + 2, 0), line + 1);
        EXPECT_EQ(e.LineOffset(line + 1), far + 2);
    }
}
