// The editor's side of the background highlighter: the bus dispatch, the
// caret-line rule, the definition setter, the document-symbol table and
// closing while a run is under way.

#include "editor/CodeEditField.h"
#include "editor/UndoManager.h"
#include "highlighting/LineHighlighter.h"
#include "platform/Picture.h"
#include "textmodel/DataRange.h"
#include "textmodel/Message.h"
#include "textmodel/MessageCenter.h"
#include "textmodel/MessageKinds.h"
#include "textmodel/ModifiedLineRangeManager.h"

#include "CodeEditFieldTestHook.h"
#include "highlighting/HighlighterHarness.h"

#include <gtest/gtest.h>

#include <thread>

using testsupport::runEventsUntil;

namespace {

class CodeEditFieldHighlighting : public ::testing::Test {
protected:
    void SetUp() override {
        MessageCenter::resetForTests();
        f = std::make_unique<CodeEditField>();
        h = std::make_unique<CodeEditFieldTestHook>(*f);
        f->HighlightingComplete = [this] { ++completed; };
    }
    void TearDown() override {
        f->Event_Close();
        h.reset();
        f.reset();
        MessageCenter::resetForTests();
    }

    // Text loaded as the text setter will: store, line table, Highlight.
    void load(const std::string& text) {
        {
            LinesLock lock(f.get());
            h->modifiedLines()->Clear();
            h->loadText(text);
        }
        h->Highlight();
    }
    bool waitComplete(int before) {
        return runEventsUntil([&] { return completed > before; });
    }
    std::vector<std::string> describeAll() {
        LinesLock lock(f.get());
        std::vector<std::string> out;
        for (int64_t i = 0; i < h->lines()->Count(); ++i)
            out.push_back(harness::describeLine(*h->lines()->getLine(i)));
        return out;
    }
    std::string contextOf(int64_t line) {
        LinesLock lock(f.get());
        auto c = h->lines()->getLine(line)->Context();
        return c ? c->Name() : "-";
    }
    std::shared_ptr<Message> message(const void* sender, int64_t kind, int64_t info2) {
        auto msg = std::make_shared<Message>(sender, sender);
        msg->AddInfo(1, kind);
        msg->AddInfo(2, info2);
        return msg;
    }

    std::unique_ptr<CodeEditField> f;
    std::unique_ptr<CodeEditFieldTestHook> h;
    int completed = 0;
};

std::string functions(int count) {
    std::string s;
    for (int i = 0; i < count; ++i)
        s += "Function f" + std::to_string(i) + "\n  x = 1 ' note\nEnd Function\n";
    return s;
}

} // namespace

TEST_F(CodeEditFieldHighlighting, LoadedTextIsHighlightedLikeAFreshLoadAndKeepsItsSymbolLines) {
    f->setSyntaxDefinition(harness::blockCommentDefinition());
    EXPECT_EQ(completed, 0);
    EXPECT_EQ(h->highLighterTask(false), nullptr); // nothing queued before a thread exists
    const std::string text = functions(50);
    load(text);
    ASSERT_TRUE(waitComplete(0));
    EXPECT_EQ(completed, 1);
    EXPECT_FALSE(f->HighLighterTaskBusy());
    EXPECT_EQ(describeAll(), harness::freshHighlight(text, *harness::blockCommentDefinition()));
    EXPECT_EQ(h->CurrentDocumentSymbols().size(), 50u);

    // Lines leaving the document leave the table (the message is queued
    // for several lines).
    {
        LinesLock lock(f.get());
        const int64_t end = h->lines()->getLine(30)->Offset();
        h->TextStorage()->replace(0, end, "");
        h->lines()->replace(0, end, "", true);
    }
    h->Highlight();
    ASSERT_TRUE(waitComplete(1));
    ASSERT_TRUE(runEventsUntil([&] { return h->CurrentDocumentSymbols().size() == 40u; }));
}

TEST_F(CodeEditFieldHighlighting, MessagesAreToldApartBySender) {
    f->setSyntaxDefinition(harness::blockCommentDefinition());
    h->loadText("a\nb\nc");
    auto thread = h->highLighterTask(true);
    ASSERT_NE(thread, nullptr);
    int other = 0;
    struct Case {
        const void* sender;
        int64_t kind;
        bool completes, invalidates;
    } cases[] = {
        {thread.get(), MsgHighlightingDone, true, false},
        {thread.get(), MsgLineHighlighted, false, true},
        {thread.get(), 7, false, false},
        {&other, MsgHighlightingDone, false, false},
        {&other, MsgLineHighlighted, false, false},
    };
    for (const auto& c : cases) {
        h->clearInvalidLines();
        const int before = completed;
        f->receiveMessage(message(c.sender, c.kind, 2));
        EXPECT_EQ(completed > before, c.completes) << c.kind;
        EXPECT_EQ(h->invalidLines().count(2) == 1, c.invalidates) << c.kind;
    }
}

TEST_F(CodeEditFieldHighlighting, OnlyLinesAPaintCanShowAreMarkedWhenHighlighted) {
    // Ten rows shown from line 100: the window of the highlighter's visible
    // pass is lines 100 to 111. A line off it is drawn whole when it comes
    // into view, so highlighting a whole document leaves no mark per line.
    f->setSyntaxDefinition(harness::blockCommentDefinition());
    h->loadText(functions(400));
    f->resize(300, 10 * int(f->TextHeight()));
    ASSERT_EQ(f->MaxVisibleLines(), 10);
    f->VisibleLineRange()->setOffset(100);
    f->VisibleLineRange()->setLength(10);
    auto thread = h->highLighterTask(true);
    h->clearInvalidLines();
    for (int64_t line : {0, 99, 100, 105, 111, 112, 1199})
        f->receiveMessage(message(thread.get(), MsgLineHighlighted, line));
    EXPECT_EQ(h->invalidLines(), (std::unordered_set<int64_t>{100, 105, 111}));
    // Scrolling shows the other lines whole.
    h->changeScrollValues(0, 1150);
    EXPECT_EQ(h->invalidLines().count(-1), 1u);
}

TEST_F(CodeEditFieldHighlighting, CaretLineIsHighlightedAtOnceOnlyWhileTheThreadIsBusy) {
    f->setSyntaxDefinition(harness::blockCommentDefinition());
    load("a\nb\nc\nd");
    ASSERT_TRUE(waitComplete(0));
    h->setCaretLine(1);
    {
        // Idle: the edit only records the line; the run it starts waits for
        // this lock.
        LinesLock lock(f.get());
        h->edit(2, 0, "/*");
        EXPECT_TRUE(h->modifiedLines()->Contains(1));
        EXPECT_EQ(contextOf(1), "-");
    }
    ASSERT_TRUE(waitComplete(1));
    EXPECT_EQ(contextOf(1), "BlockComment");

    const std::string big = functions(20000);
    load(big);
    {
        // Busy (waiting for this lock): the caret line is coloured before
        // the edit returns, and still recorded.
        LinesLock lock(f.get());
        ASSERT_TRUE(f->HighLighterTaskBusy());
        h->setCaretLine(1);
        const int64_t at = h->lines()->getLine(1)->Offset();
        h->edit(at, 0, "/*");
        EXPECT_EQ(contextOf(1), "BlockComment");
        EXPECT_TRUE(h->modifiedLines()->Contains(1));
    }
    ASSERT_TRUE(waitComplete(2));
    std::string expected = big;
    expected.insert(expected.find('\n') + 1, "/*");
    EXPECT_EQ(describeAll(), harness::freshHighlight(expected, *harness::blockCommentDefinition()));
}

TEST_F(CodeEditFieldHighlighting, ACaretLineChangedOutsideTheEditCoreIsHighlightedAtOnceToo) {
    f->setSyntaxDefinition(harness::blockCommentDefinition());
    const std::string big = functions(20000);
    load(big);
    {
        LinesLock lock(f.get());
        ASSERT_TRUE(f->HighLighterTaskBusy());
        h->setCaretLine(1);
        const int64_t at = h->lines()->getLine(1)->Offset();
        // The store and the line table only: nobody asks for highlighting.
        h->TextStorage()->replace(at, 0, "/*");
        h->lines()->replace(at, 0, "/*", true);
        EXPECT_EQ(contextOf(1), "BlockComment");
        EXPECT_TRUE(h->modifiedLines()->Contains(1));
    }
    ASSERT_TRUE(waitComplete(0));
}

TEST_F(CodeEditFieldHighlighting, DefinitionSetter) {
    auto first = harness::blockCommentDefinition();
    f->setSyntaxDefinition(first);
    const std::string text = functions(20000);
    load(text);
    ASSERT_TRUE(waitComplete(0));

    // The same definition again changes nothing.
    h->clearInvalidLines();
    f->setSyntaxDefinition(first);
    EXPECT_TRUE(h->invalidLines().empty());
    EXPECT_FALSE(f->HighLighterTaskBusy());
    EXPECT_EQ(completed, 1);

    f->ReHighlight();
    ASSERT_TRUE(f->HighLighterTaskBusy());
    // Another one during the run: everything comes out as with it alone, with
    // no symbol line and no fold left from the first.
    {
        LinesLock lock(f.get());
        f->setEnableLineFoldings(true);
        std::string state;
        for (int64_t i = 0; i < 3; ++i) {
            auto l = h->lines()->getLine(i);
            std::u32string t = h->TextStorage()->getCells(l->Offset(), l->Length() - l->delimiterLength);
            t.erase(0, t.find_first_not_of(U" \t"));
            l->UpdateIndentationState(*first, state, t);
            state = l->IndentationStateOut();
        }
        ASSERT_GE(h->lines()->toggleLineFolding(0), 0);
    }
    const int before = completed;
    {
        // Under the lock the restarted run waits: the setter has already
        // unfolded and emptied the symbol table.
        LinesLock lock(f.get());
        f->setSyntaxDefinition(harness::vormling());
        EXPECT_EQ(h->lines()->invisibleLines(), 0);
        EXPECT_TRUE(h->CurrentDocumentSymbols().empty());
        EXPECT_TRUE(f->HighLighterTaskBusy());
    }
    ASSERT_TRUE(waitComplete(before));
    EXPECT_EQ(describeAll(), harness::freshHighlight(text, *harness::vormling()));
    EXPECT_EQ(h->CurrentDocumentSymbols().size(), 20000u);

    // None: HighlightingComplete at once, and again when the restarted run
    // has split every line plainly.
    const int beforeNone = completed;
    f->setSyntaxDefinition(nullptr);
    EXPECT_EQ(completed, beforeNone + 1);
    ASSERT_TRUE(waitComplete(beforeNone + 1));
    EXPECT_EQ(contextOf(0), "-");
    EXPECT_EQ(h->lines()->getLine(0)->words().front()->TextColor.rgb(), 0u);
}

TEST_F(CodeEditFieldHighlighting, LineCountFromTheThreadIsHandledOnTheMainThread) {
    h->loadText("Function f\nx\nEnd Function\ny");
    h->markBlocks(*harness::blockCommentDefinition());
    std::thread::id handledOn;
    int raised = 0;
    f->LineCountChanged = [&](int64_t) {
        ++raised;
        handledOn = std::this_thread::get_id();
    };
    // A fold as the thread's fold fix-up makes it: under the lines lock,
    // announced on that thread.
    std::thread worker([&] {
        LinesLock lock(f.get());
        h->lines()->toggleLineFolding(0);
    });
    worker.join();
    EXPECT_EQ(raised, 0);
    ASSERT_TRUE(runEventsUntil([&] { return raised == 1; }));
    EXPECT_EQ(handledOn, std::this_thread::get_id());
}

TEST_F(CodeEditFieldHighlighting, ClosingDuringARunStopsAndJoinsTheThread) {
    f->setSyntaxDefinition(harness::blockCommentDefinition());
    load(functions(30000));
    ASSERT_TRUE(f->HighLighterTaskBusy());
    f->Event_Close();
    EXPECT_FALSE(f->HighLighterTaskBusy());
    EXPECT_EQ(h->highLighterTask(true), nullptr); // a closed control makes none
    testsupport::runEventsFor(30);
    EXPECT_EQ(completed, 0);
}

// DocumentSymbols and SymbolCount answer from the table the highlighter's
// reports fill: nothing before it exists, an empty list once a definition
// change emptied it, and never a line that has left the document.
TEST_F(CodeEditFieldHighlighting, DocumentSymbolsReadTheTableTheHighlighterFills) {
    EXPECT_FALSE(f->DocumentSymbols().has_value());
    EXPECT_EQ(f->SymbolCount(), 0);
    f->setSyntaxDefinition(harness::blockCommentDefinition());
    const std::string text = functions(5);
    load(text);
    ASSERT_TRUE(waitComplete(0));
    auto all = f->DocumentSymbols();
    ASSERT_TRUE(all.has_value());
    ASSERT_EQ(all->size(), 5u);
    for (size_t i = 0; i < all->size(); ++i) {
        std::string name = "f";
        name += std::to_string(i);
        std::string line = "Function ";
        line += name;
        EXPECT_EQ((*all)[i].Name, std::u32string(name.begin(), name.end())) << i;
        EXPECT_EQ((*all)[i].Offset, int64_t(text.find(line) + 9)) << i;
    }
    EXPECT_EQ(f->SymbolCount(), 5);

    // The first function leaves the document, and the line after it is made
    // again: before that is reported both lines are still in the table, but
    // neither is among the symbols.
    {
        LinesLock lock(f.get());
        const int64_t end = h->lines()->getLine(3)->Offset();
        h->TextStorage()->replace(0, end, "");
        h->lines()->replace(0, end, "", true);
        all = f->DocumentSymbols();
        ASSERT_TRUE(all.has_value());
        ASSERT_EQ(all->size(), 3u);
        EXPECT_EQ((*all)[0].Name, U"f2");
    }
    // Highlighted again, the remade line is back.
    h->Highlight();
    ASSERT_TRUE(waitComplete(1));
    ASSERT_TRUE(runEventsUntil([&] { return f->SymbolCount() == 4; }));
    all = f->DocumentSymbols();
    ASSERT_TRUE(all.has_value());
    ASSERT_EQ(all->size(), 4u);
    EXPECT_EQ((*all)[0].Name, U"f1");
    EXPECT_EQ((*all)[0].Offset, 9);

    // Without a definition the lines hold no symbols: the emptied table
    // gives an empty list.
    f->setSyntaxDefinition(nullptr);
    h->Highlight();
    ASSERT_TRUE(runEventsUntil([&] { return !f->HighLighterTaskBusy(); }));
    all = f->DocumentSymbols();
    ASSERT_TRUE(all.has_value());
    EXPECT_TRUE(all->empty());
    EXPECT_EQ(f->SymbolCount(), 0);
}

// Undo and Redo ask for highlighting once, at the end of the group: the
// lines they changed end with the colours of a fresh load.
TEST_F(CodeEditFieldHighlighting, UndoAndRedoOfAGroupAreHighlighted) {
    f->setSyntaxDefinition(harness::blockCommentDefinition());
    const std::string text = functions(20);
    load(text);
    ASSERT_TRUE(waitComplete(0));
    // One group: a comment opened on line 1, which colours all lines below.
    h->setCurrentEventID(f->UndoMgr()->NewEventID());
    f->setSelStart(f->LineOffset(1) + 2);
    for (const char32_t* c : {U"/", U"*"}) f->private_replace(f->CaretPos(), 0, c, true, -1, false, false);
    const std::string edited = f->Text();
    ASSERT_TRUE(runEventsUntil([&] { return completed > 1 && !f->HighLighterTaskBusy(); }));
    ASSERT_EQ(describeAll(), harness::freshHighlight(edited, *harness::blockCommentDefinition()));

    int before = completed;
    f->Undo();
    ASSERT_EQ(f->Text(), text);
    ASSERT_TRUE(runEventsUntil([&] { return completed > before && !f->HighLighterTaskBusy(); }));
    EXPECT_EQ(describeAll(), harness::freshHighlight(text, *harness::blockCommentDefinition()));

    before = completed;
    f->Redo();
    ASSERT_EQ(f->Text(), edited);
    ASSERT_TRUE(runEventsUntil([&] { return completed > before && !f->HighLighterTaskBusy(); }));
    EXPECT_EQ(describeAll(), harness::freshHighlight(edited, *harness::blockCommentDefinition()));
}

TEST_F(CodeEditFieldHighlighting, TheLinesAPaintShowsAreHighlightedBeforeItEvenWhileTheThreadWaits) {
    // The thread is kept out (this thread holds the lines lock): the load
    // highlights the rows its first paint shows, and a paint of rows never
    // highlighted does so for its own, each line from the context the line
    // above leaves, and no other lines.
    f->setIgnoreRepaint(false);
    f->resize(300, 10 * int(f->TextHeight()));
    f->setSyntaxDefinition(harness::blockCommentDefinition());
    std::string text = "/* a comment\ncontinued */\n" + functions(200);
    Picture picture(300, f->height());
    auto highlighted = [&](int64_t i) {
        auto lines = h->lines();
        auto above = i > 0 ? lines->getLine(i - 1)->Context() : nullptr;
        return lines->getLine(i)->HighlightedWithIncoming(above.get());
    };
    {
        // A document shorter than the screen: every line.
        LinesLock lock(f.get());
        f->setText("/* a\nb */\nc");
        for (int64_t i = 0; i < 3; ++i)
            EXPECT_TRUE(highlighted(i)) << "short, line " << i;
    }
    ASSERT_TRUE(waitComplete(0));
    {
        LinesLock lock(f.get());
        f->setText(text);
        const int64_t rows = f->MaxVisibleLines();
        ASSERT_EQ(rows, 10);
        for (int64_t i = 0; i < 40; ++i)
            EXPECT_EQ(highlighted(i), i <= rows) << "line " << i;
        EXPECT_EQ(contextOf(0), "BlockComment");

        f->setScrollPosition(300);
        h->paint(picture.graphics());
        const int64_t first = f->VisibleLineRange()->Offset(), shown = f->VisibleLineRange()->Length();
        EXPECT_EQ(first, 300);
        for (int64_t i = first - 5; i < first + shown + 5; ++i)
            EXPECT_EQ(highlighted(i), i >= first && i < first + shown) << "line " << i;
    }
    ASSERT_TRUE(waitComplete(1));
    EXPECT_EQ(describeAll(), harness::freshHighlight(text, *harness::blockCommentDefinition()));
}

TEST_F(CodeEditFieldHighlighting, AKeyColoursTheLinesItChangedForItsRepaintAndStartsTheThreadAfterIt) {
    struct Case {
        const char* what;
        std::vector<std::string> keys;
        std::string expected; // the text after the keys
    } cases[] = {
        {"a typed character", {"y"}, "Function f0\ny  x = 1 ' note\nEnd Function\n"},
        {"a comment opened by two keys", {"/", "*"}, "Function f0\n/*  x = 1 ' note\nEnd Function\n"},
        {"Return splits the line", {"\r"}, "Function f0\n\n  x = 1 ' note\nEnd Function\n"},
        {"Backspace joins two lines", {"\b"}, "Function f0  x = 1 ' note\nEnd Function\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        f->setSyntaxDefinition(harness::blockCommentDefinition());
        f->AutoIndentNewLines = false;
        const std::string text = functions(300);
        const int loaded = completed;
        load(text);
        ASSERT_TRUE(waitComplete(loaded));
        ASSERT_TRUE(runEventsUntil([&] { return !f->HighLighterTaskBusy(); }));
        const int before = completed;
        const int64_t at = [&] {
            LinesLock lock(f.get());
            return h->lines()->getLine(1)->Offset();
        }();
        f->setSelStart(at);
        const std::string expected = c.expected + text.substr(text.find("End Function\n") + 13);
        const std::vector<std::string> fresh = harness::freshHighlight(expected, *harness::blockCommentDefinition());
        for (const std::string& key : c.keys) {
            ASSERT_TRUE(h->HandleKeyDown(key));
            // Before any event: the thread waits for the key's repaint, and
            // the lines the key changed are coloured already.
            EXPECT_TRUE(f->HighLighterTaskBusy());
            EXPECT_FALSE(h->highLighterTask(false)->Busy());
        }
        ASSERT_EQ(f->Text(), expected);
        {
            LinesLock lock(f.get());
            for (int64_t line = std::min<int64_t>(1, f->CaretLine()); line <= f->CaretLine(); ++line)
                EXPECT_EQ(harness::describeLine(*h->lines()->getLine(line)), fresh[size_t(line)]) << line;
        }
        // The thread's run follows and leaves the document as a fresh load.
        ASSERT_TRUE(runEventsUntil([&] { return completed > before && !f->HighLighterTaskBusy(); }));
        EXPECT_EQ(describeAll(), fresh);
    }
    // Closed with a start still waiting: no thread is busy or made later.
    ASSERT_TRUE(h->HandleKeyDown("z"));
    ASSERT_TRUE(f->HighLighterTaskBusy());
    f->Event_Close();
    EXPECT_FALSE(f->HighLighterTaskBusy());
    testsupport::runEventsFor(30);
    EXPECT_EQ(h->highLighterTask(false), nullptr);
}
