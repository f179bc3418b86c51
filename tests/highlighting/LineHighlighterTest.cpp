#include "HighlighterHarness.h"

#include "highlighting/LineHighlighter.h"
#include "textmodel/MessageReceiver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using harness::Editor;

namespace {

class LineHighlighterTest : public ::testing::Test {
protected:
    void SetUp() override { MessageCenter::resetForTests(); }
    void TearDown() override { MessageCenter::resetForTests(); }
};

std::string numberedLines(int count, const std::string& stem = "line") {
    std::string s;
    for (int i = 0; i < count; ++i)
        s += stem + " " + std::to_string(i) + (i + 1 < count ? "\n" : "");
    return s;
}

std::vector<std::string> lineMessages(int64_t from, int64_t to) {
    std::vector<std::string> out;
    for (int64_t i = from; i <= to; ++i)
        out.push_back("line " + std::to_string(i));
    return out;
}

std::string contextOf(Editor& e, int64_t index) {
    LinesLock lock(&e);
    auto c = e.lines->getLine(index)->Context();
    return c ? c->Name() : "-";
}

} // namespace

TEST_F(LineHighlighterTest, SmallRunReportsEachLineThenTheScreenThenDone) {
    Editor e(harness::blockCommentDefinition());
    e.setVisible(0, 3);
    e.load("Function a\n  x = 1\nEnd Function");
    ASSERT_TRUE(e.finish());
    const std::vector<std::string> expected{"line 0", "line 1", "line 2", "screen", "done"};
    EXPECT_EQ(e.takeLog(), expected);
    // Kinds 1 and 2 come on the highlighter's thread, kind 0 through the queue.
    EXPECT_EQ(e.onMainThread, 0);
    EXPECT_EQ(e.doneCount(), 1);
    EXPECT_FALSE(e.highlighter->Busy());
    EXPECT_EQ(harness::describeAll(e), harness::freshHighlight("Function a\n  x = 1\nEnd Function",
                                                               *harness::blockCommentDefinition()));
}

TEST_F(LineHighlighterTest, VisibleLinesComeFirst) {
    // Scrolled to line 500 with 40 lines on screen: the pass visits 500 to 541.
    Editor e(harness::blockCommentDefinition());
    e.setVisible(500, 40);
    e.maxVisible = 40;
    e.load(numberedLines(600));
    ASSERT_TRUE(e.finish());
    const auto log = e.takeLog();
    ASSERT_EQ(log.size(), 600u + 2);
    std::vector<std::string> head(log.begin(), log.begin() + 43);
    auto expected = lineMessages(500, 541);
    expected.push_back("screen");
    EXPECT_EQ(head, expected);
    auto rest = lineMessages(0, 499);
    auto after = lineMessages(542, 599);
    rest.insert(rest.end(), after.begin(), after.end());
    rest.push_back("done");
    EXPECT_EQ(std::vector<std::string>(log.begin() + 43, log.end()), rest);
}

TEST_F(LineHighlighterTest, WithFoldsTheShownLinesComeFirstAndNoHiddenOne) {
    // The paint covered lines 500 to 5001 but showed 500 to 502 and 5000 to
    // 5001 (folds hid those between): the pass visits those five only.
    Editor e(harness::blockCommentDefinition());
    e.setVisible(500, 4502);
    e.setShown({DataRange(500, 3), DataRange(5000, 2)});
    e.maxVisible = 40;
    e.load(numberedLines(6000));
    ASSERT_TRUE(e.finish());
    const auto log = e.takeLog();
    ASSERT_EQ(log.size(), 6000u + 2);
    auto expected = lineMessages(500, 502);
    for (const auto& line : lineMessages(5000, 5001)) expected.push_back(line);
    expected.push_back("screen");
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 6), expected);
    auto rest = lineMessages(0, 499);
    for (const auto& part : {lineMessages(503, 4999), lineMessages(5002, 5999)})
        rest.insert(rest.end(), part.begin(), part.end());
    rest.push_back("done");
    EXPECT_EQ(std::vector<std::string>(log.begin() + 6, log.end()), rest);
}

TEST_F(LineHighlighterTest, RunWithNothingPendingOnlyQueuesDoneAndTwoRunsQueueOne) {
    Editor e(harness::blockCommentDefinition());
    e.load("a\nb");
    ASSERT_TRUE(e.finish());
    e.takeLog();
    const int64_t before = e.doneCount();
    // Two runs end before the queue delivers the first message.
    ASSERT_TRUE(e.highlighter->Run());
    ASSERT_TRUE(e.waitIdle());
    ASSERT_TRUE(e.highlighter->Run());
    ASSERT_TRUE(e.waitIdle());
    ASSERT_TRUE(testsupport::runEventsUntil([&] { return e.doneCount() > before; }));
    testsupport::runEventsFor(50); // room for a second report
    EXPECT_EQ(e.takeLog(), std::vector<std::string>{"done"});
    EXPECT_EQ(e.doneCount(), before + 1);
}

TEST_F(LineHighlighterTest, OpeningAndClosingACommentCarriesItDown) {
    Editor e(harness::blockCommentDefinition());
    e.setVisible(0, 6);
    e.load("a\nb\nc\nd\ne */ f\ng");
    ASSERT_TRUE(e.finish());
    e.takeLog();

    // "/*" typed on line 1: lines 1 to 4 are highlighted again, 4 closes it.
    e.edit(2, 0, "/*");
    ASSERT_TRUE(e.finish());
    std::vector<std::string> expected = lineMessages(1, 4);
    expected.push_back("screen");
    expected.push_back("done");
    EXPECT_EQ(e.takeLog(), expected);
    for (int64_t i : {1, 2, 3})
        EXPECT_EQ(contextOf(e, i), "BlockComment") << i;
    EXPECT_EQ(contextOf(e, 4), "-");
    EXPECT_EQ(harness::describeAll(e),
              harness::freshHighlight("a\n/*b\nc\nd\ne */ f\ng", *harness::blockCommentDefinition()));

    // Deleted again: the lines that were inside go back to plain text.
    e.edit(2, 2, "");
    ASSERT_TRUE(e.finish());
    EXPECT_EQ(e.takeLog(), expected);
    for (int64_t i : {1, 2, 3, 4})
        EXPECT_EQ(contextOf(e, i), "-") << i;
    EXPECT_EQ(harness::describeAll(e),
              harness::freshHighlight("a\nb\nc\nd\ne */ f\ng", *harness::blockCommentDefinition()));
}

TEST_F(LineHighlighterTest, LineEndingInTheCarriedContextIsStillRedoneWhenItCameInFromAnother) {
    // Line 2 ends inside a comment either way, but its first word is a
    // comment only when the comment comes in from line 1.
    const std::string before = "a\nb\nFunction x */ For /* c\nd */\ne";
    const std::string after = "a\n/*b\nFunction x */ For /* c\nd */\ne";
    Editor e(harness::blockCommentDefinition());
    e.setVisible(0, 5);
    e.load(before);
    ASSERT_TRUE(e.finish());
    ASSERT_EQ(contextOf(e, 2), "BlockComment");
    e.edit(2, 0, "/*");
    ASSERT_TRUE(e.finish());
    EXPECT_EQ(harness::describeAll(e), harness::freshHighlight(after, *harness::blockCommentDefinition()));
}

TEST_F(LineHighlighterTest, PendingLineThatRecoloursVisibleLinesAsksForARepaint) {
    Editor e(harness::blockCommentDefinition());
    e.setVisible(6, 10);
    e.maxVisible = 10;
    // Line 8 closes a comment: what line 5 opens is carried over three lines
    // only, well inside the pass's time (a carry cut short by it would leave
    // the rest to the visible pass).
    std::string text = numberedLines(30);
    text.insert(text.find("line 8") + 6, " */");
    e.load(text);
    ASSERT_TRUE(e.finish());
    e.takeLog();
    const int64_t before = e.redraws.load();
    // Line 5 is above the screen: the pending pass takes it, and the comment
    // it opens runs down over the screen.
    int64_t at;
    {
        LinesLock lock(&e);
        at = e.lines->getLine(5)->Offset();
    }
    e.edit(at, 0, "/*");
    ASSERT_TRUE(e.finish());
    const auto log = e.takeLog();
    EXPECT_EQ(log.front(), "line 5");
    // Normally the pending pass carries the comment down over the screen and
    // asks for the repaint itself. On a loaded machine its batch time may
    // end the carry inside the screen: then the visible pass finishes the
    // screen lines and its report (which the editor answers with a repaint)
    // stands for the request.
    if (std::count(log.begin(), log.end(), "screen") == 0)
        EXPECT_EQ(e.redraws.load(), before + 1);
    else
        EXPECT_EQ(std::count(log.begin(), log.end(), "screen"), 1);
    EXPECT_EQ(contextOf(e, 7), "BlockComment");
    EXPECT_EQ(contextOf(e, 8), "-");
}

TEST_F(LineHighlighterTest, CaretLineOnTheMainThreadCarriesOnlyOverTheVisibleLines) {
    Editor e(harness::blockCommentDefinition());
    e.setVisible(0, 20);
    e.maxVisible = 20;
    e.load(numberedLines(1000));
    ASSERT_TRUE(e.finish());
    e.takeLog();
    {
        LinesLock lock(&e);
        e.buffer->replace(0, 0, "/*");
        e.lines->replace(0, 0, "/*", true);
        e.modified->Clear();
        e.highlighter->HighlightLine(0);
    }
    // Lines 0 to 21 (the screen and the line past it) now, the rest queued.
    EXPECT_EQ(e.takeLog(), lineMessages(0, 21));
    EXPECT_EQ(e.onMainThread, 22);
    EXPECT_EQ(contextOf(e, 21), "BlockComment");
    EXPECT_TRUE(e.modified->Contains(22));
    EXPECT_EQ(contextOf(e, 22), "-");
    e.highlighter->Run();
    ASSERT_TRUE(e.finish());
    EXPECT_EQ(contextOf(e, 999), "BlockComment");
    std::string text = "/*" + numberedLines(1000);
    EXPECT_EQ(harness::describeAll(e), harness::freshHighlight(text, *harness::blockCommentDefinition()));
}

namespace {

// Whenever line 1 is reported highlighted, checks on the spot that its
// symbols stand where their names are in the text it has at that moment (a
// result made for another text would not).
struct SymbolCheck : MessageReceiver {
    explicit SymbolCheck(Editor& editor) : e(editor) { MessageCenter::registerForMessage(this, e.highlighter.get()); }
    void receiveMessage(const std::shared_ptr<Message>& msg) override {
        if (msg->Info(1).toInteger() != MsgLineHighlighted || msg->Info(2).toInteger() != 1) return;
        ++reports;
        auto line = e.lines->getLine(1);
        if (const auto* symbols = line->LineSymbols())
            for (const auto& sym : *symbols)
                if (e.buffer->getCells(line->Offset() + sym.Offset, int64_t(sym.Name.size())) != sym.Name) ++misplaced;
    }
    Editor& e;
    std::atomic<int> reports{0}, misplaced{0};
};

} // namespace

TEST_F(LineHighlighterTest, ALongLineIsHighlightedWithoutTheLockAndRedoneWhenItChangedMeanwhile) {
    // Line 1 is longer than LineHighlighter::kUnlockedLine, and copied in
    // several parts. While the thread copies or highlights it, the lock is
    // free (between the parts, and after them): the main thread takes it,
    // finds the line taken out of the pending set but not highlighted yet,
    // and changes it (an edit, a stop, or both). However the two meet, the
    // lines end as a fresh highlighting of the final text colours them.
    std::string giant;
    while (int64_t(giant.size()) < 3 * LineHighlighter::kCopyPart) giant += "Function f ' x /* y */ z ";
    const std::string text = "a\n" + giant + "\nb\nc";
    enum class Change { Edit, Stop, StopAndEdit };
    for (Change change : {Change::Edit, Change::Stop, Change::StopAndEdit}) {
        Editor e(harness::blockCommentDefinition());
        SymbolCheck check(e);
        e.setVisible(0, 10);
        e.load(text);
        bool met = false;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!met && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            LinesLock lock(&e);
            auto line = e.lines->getLine(1);
            met = !e.modified->Contains(1) && !line->HighlightedWithIncoming(e.lines->getLine(0)->Context().get());
            if (!met) continue;
            if (change != Change::Edit) e.highlighter->Stop();
            if (change != Change::Stop) {
                // One character: the line stays the same object.
                const int64_t at = line->Offset();
                e.buffer->replace(at, 0, "x");
                e.lines->replace(at, 0, "x", true);
            }
        }
        EXPECT_TRUE(met) << "the thread was never found highlighting the long line";
        e.highlighter->Run();
        ASSERT_TRUE(e.finish());
        EXPECT_EQ(e.modified->RangeCount(), 0);
        const std::string finalText = e.buffer->getText(0, e.buffer->Length());
        EXPECT_EQ(harness::describeAll(e), harness::freshHighlight(finalText, *harness::blockCommentDefinition()))
            << int(change);
        EXPECT_GT(check.reports.load(), 0);
        EXPECT_EQ(check.misplaced.load(), 0) << int(change);
    }

    // The caret-line rule leaves the long line to the thread.
    Editor e(harness::blockCommentDefinition());
    e.setVisible(0, 10);
    e.load(text);
    ASSERT_TRUE(e.finish());
    e.takeLog();
    {
        LinesLock lock(&e);
        e.buffer->replace(2, 0, "x");
        e.lines->replace(2, 0, "x", true);
        e.modified->Clear();
        e.highlighter->HighlightLine(1);
        EXPECT_TRUE(e.modified->Contains(1));
    }
    EXPECT_TRUE(e.takeLog().empty());
    e.highlighter->Run();
    ASSERT_TRUE(e.finish());
    EXPECT_EQ(harness::describeAll(e),
              harness::freshHighlight(e.buffer->getText(0, e.buffer->Length()), *harness::blockCommentDefinition()));
}

TEST_F(LineHighlighterTest, RandomEditsDuringRunsEndLikeAFreshLoad) {
    std::mt19937 rng(1616);
    const char* pieces[] = {"/*",           "*/",  "\n",   "x",  " ",  "'", "Function f",
                            "End Function", "For", "Next", "\t", "ab", "*", "/"};
    Editor e(harness::blockCommentDefinition());
    e.setVisible(0, 40);
    std::string text;
    for (int i = 0; i < 400; ++i)
        text += (i % 7 == 0 ? "/* c " : "word ") + std::to_string(i) + (i % 11 ? "\n" : " */\n");
    e.load(text);
    for (int step = 0; step < 1000; ++step) {
        const int64_t length = e.buffer->Length();
        const int64_t offset = int64_t(rng() % uint64_t(length + 1));
        if (rng() % 3 == 0 && length > 0) {
            e.edit(offset, std::min<int64_t>(int64_t(rng() % 4) + 1, length - offset), "");
        } else {
            e.edit(offset, 0, pieces[rng() % (sizeof(pieces) / sizeof(pieces[0]))]);
        }
        if (step % 50 == 0) e.setVisible(int64_t(rng() % 300), 40);
        if (rng() % 5 == 0) std::this_thread::sleep_for(std::chrono::microseconds(rng() % 300));
    }
    ASSERT_TRUE(e.finish());
    EXPECT_EQ(e.modified->RangeCount(), 0);
    const std::string finalText = e.buffer->getText(0, e.buffer->Length());
    EXPECT_EQ(harness::joinLines(harness::describeAll(e)),
              harness::joinLines(harness::freshHighlight(finalText, *harness::blockCommentDefinition())));
}

TEST_F(LineHighlighterTest, NoRangeIsLostWhenARunEndsAsItIsAdded) {
    Editor e(harness::blockCommentDefinition());
    e.load(numberedLines(50));
    ASSERT_TRUE(e.finish());
    std::mt19937 rng(7);
    for (int i = 0; i < 3000; ++i) {
        e.modified->AddRange(int64_t(rng() % 50), 1);
        e.highlighter->Run();
        if (i % 3 == 0) std::this_thread::sleep_for(std::chrono::microseconds(rng() % 40));
    }
    ASSERT_TRUE(e.waitIdle());
    EXPECT_EQ(e.modified->RangeCount(), 0);
}

// Pending lines past the end of the table (left by lines that went) are
// passed over; the lines before them are highlighted.
TEST_F(LineHighlighterTest, PendingLinesPastTheEndArePassedOver) {
    Editor e(harness::blockCommentDefinition());
    e.load(numberedLines(5));
    ASSERT_TRUE(e.finish());
    e.takeLog();
    e.modified->AddRange(3, 40);
    e.highlighter->Run();
    ASSERT_TRUE(e.waitIdle());
    EXPECT_EQ(e.modified->RangeCount(), 0);
    const std::vector<std::string> log = e.takeLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "line 4"), log.end());
    EXPECT_EQ(std::find(log.begin(), log.end(), "line 5"), log.end());
}

TEST_F(LineHighlighterTest, StopAndRestartWhileTheMainThreadHoldsTheLock) {
    Editor e(harness::blockCommentDefinition());
    const std::string text = numberedLines(20000, "/* x */ y");
    {
        LinesLock lock(&e);
        e.modified->Clear();
        e.buffer->setText(text);
        e.lines->setText(e.buffer->Length());
        // The thread waits for the lock; stopping does not wait for it.
        e.highlighter->Run();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(e.highlighter->Busy());
        e.highlighter->Stop();
        EXPECT_FALSE(e.highlighter->Busy());
        EXPECT_TRUE(e.highlighter->Run());
        e.highlighter->Stop();
        EXPECT_TRUE(e.highlighter->Run());
    }
    ASSERT_TRUE(e.finish());
    EXPECT_EQ(e.modified->RangeCount(), 0);
    EXPECT_EQ(harness::describeAll(e), harness::freshHighlight(text, *harness::blockCommentDefinition()));
}

TEST_F(LineHighlighterTest, StopReturnsBetweenBatchesAndNothingIsHighlightedAfterIt) {
    Editor e(harness::blockCommentDefinition());
    e.load(numberedLines(60000, "Function /* x */ y"));
    // Let the run get going, then stop it from a thread without the lock.
    // The log is taken at each look, so count what has come so far: a slow
    // machine may deliver fewer than a hundred lines between two looks.
    size_t reported = 0;
    while (reported < 100) {
        reported += e.takeLog().size();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    e.highlighter->Stop();
    EXPECT_FALSE(e.highlighter->Busy());
    e.takeLog();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_TRUE(e.takeLog().empty());
    EXPECT_GT(e.modified->RangeCount(), 0);
    // Run again: it goes on with what is pending and ends.
    e.highlighter->Run();
    ASSERT_TRUE(e.finish());
    EXPECT_EQ(e.modified->RangeCount(), 0);
    EXPECT_EQ(e.doneCount(), 1);
}

TEST_F(LineHighlighterTest, DefinitionChangedDuringARun) {
    auto first = harness::blockCommentDefinition();
    auto second = harness::vormling();
    Editor e(first);
    std::string text;
    for (int i = 0; i < 30000; ++i)
        text += "Function f" + std::to_string(i) + " /* 'x\n";
    e.load(text);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // What the editor's definition setter does.
    e.highlighter->Stop();
    {
        LinesLock lock(&e);
        e.lines->unfoldAll();
        e.modified->Clear();
        for (int64_t i = 0; i < e.lines->Count(); ++i)
            e.lines->getLine(i)->ForgetContexts();
        e.highlighter->setDefinition(second);
        e.lines->MarkAllLinesAsChanged();
    }
    e.highlighter->Run();
    ASSERT_TRUE(e.finish());
    EXPECT_EQ(harness::describeAll(e), harness::freshHighlight(text, *harness::vormling()));
}

TEST_F(LineHighlighterTest, RepeatedLinesEndAsWhenEachIsHighlightedOnItsOwn) {
    // A run takes the result of a text it met before: only from the same
    // incoming context (the same text inside and outside a comment), never
    // for placeholders (objects of each line), with the symbols of the text.
    struct Case {
        std::shared_ptr<HighlightDefinition> (*definition)();
        std::string unit;
    } cases[] = {
        {harness::blockCommentDefinition, "Function f\n  x = 1 ' note\n/* open\n  x = 1 ' note\nFunction f\nclose */\n"},
        {harness::vormling, "Function f(a As <#arg#>)\n  x = \"s\" ' note\n\nEnd Function\n"},
    };
    for (const auto& c : cases) {
        std::string text;
        for (int i = 0; i < 300; ++i) text += c.unit;
        Editor e(c.definition());
        e.setVisible(0, 10);
        e.load(text);
        ASSERT_TRUE(e.finish());
        auto fresh = c.definition();
        auto buffer = std::make_shared<GapBuffer>();
        buffer->setText(text);
        LineManager alone(buffer, 4);
        alone.setText(buffer->Length());
        std::shared_ptr<HighlightContext> open;
        LinesLock lock(&e);
        ASSERT_EQ(e.lines->Count(), alone.Count());
        for (int64_t i = 0; i < alone.Count(); ++i) {
            auto line = alone.getLine(i);
            open = line->Highlight(fresh.get(), *buffer, open, Color(0x000000));
            // Contexts of two definitions compare by name.
            ASSERT_EQ(harness::describeWhole(*e.lines->getLine(i)), harness::describeWhole(*line))
                << "line " << i;
        }
    }
}

TEST_F(LineHighlighterTest, RunWithoutAnOwnerEndsQuietly) {
    Editor e(harness::blockCommentDefinition());
    e.link->reset();
    e.load("a\nb");
    ASSERT_TRUE(e.finish());
    EXPECT_TRUE(e.takeLog().empty());
    EXPECT_EQ(e.modified->RangeCount(), 1);
}

TEST_F(LineHighlighterTest, DroppedWithoutShutdownEndsItsThread) {
    // Dropped at once after Run, and dropped while its thread is in the
    // middle of a run: either way nothing is highlighted after the drop.
    for (const bool midRun : {false, true}) {
        auto buffer = std::make_shared<GapBuffer>();
        auto lines = std::make_shared<LineManager>(buffer, 4);
        auto modified = std::make_shared<ModifiedLineRangeManager>();
        buffer->setText(numberedLines(midRun ? 100000 : 5000));
        lines->setText(buffer->Length());
        modified->AddRange(0, lines->Count());
        struct Owner : LineHighlighterOwner {
            std::atomic<bool> batchStarted{false};
            DataRange VisibleLineRange() override {
                batchStarted = true;
                return DataRange(0, 10);
            }
            int64_t MaxVisibleLines() override { return 10; }
            bool EnableLineFoldings() override { return false; }
            void InvalidateLine(int64_t) override {}
            void Redraw(bool) override {}
        } owner;
        auto link = std::make_shared<LineHighlighterOwnerLink>(&owner);
        auto h = LineHighlighter::create(link, harness::blockCommentDefinition(), modified, buffer, lines);
        h->Run();
        while (midRun && !owner.batchStarted) std::this_thread::sleep_for(std::chrono::microseconds(50));
        h.reset(); // stops and joins the thread
        auto pending = [&] {
            int64_t n = 0;
            for (const auto& r : modified->Ranges())
                n += r.Length();
            return n;
        };
        const int64_t left = pending();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(pending(), left) << (midRun ? "dropped during a run" : "dropped at once");
    }
}

// ---- fold fix-up ----

namespace {

// Block state of every line, as the automatic indentation sets it.
void indentAll(Editor& e, HighlightDefinition& def) {
    LinesLock lock(&e);
    std::string state;
    for (int64_t i = 0; i < e.lines->Count(); ++i) {
        auto l = e.lines->getLine(i);
        std::u32string text = e.buffer->getCells(l->Offset(), l->Length() - l->delimiterLength);
        text.erase(0, text.find_first_not_of(U" \t"));
        l->UpdateIndentationState(def, state, text);
        state = l->IndentationStateOut();
    }
}

std::string foldState(Editor& e) {
    LinesLock lock(&e);
    std::string s;
    for (int64_t i = 0; i < e.lines->Count(); ++i) {
        auto l = e.lines->getLine(i);
        s += l->folded ? 'F' : l->visible ? '.' : 'h';
    }
    return s;
}

} // namespace

TEST_F(LineHighlighterTest, FoldFixUp) {
    const std::string text = "Function a\n  For i\n  x\n  Next\nEnd Function\ny";
    struct Case {
        const char* name;
        std::vector<int64_t> folds; // folded through the line manager first, in order
        int64_t flagLine;           // then its flag is flipped by hand (-1: none)
        int64_t stateLine;          // then its block state is read from stateText (-1: none),
        const char32_t* stateText;  // as after a one-character edit
        int64_t highlightLine;
        const char* expected; // per line: F folded, h hidden, . shown
    };
    const Case cases[] = {
        {"unfolded start with hidden end is folded", {0}, 0, -1, U"", 0, "Fhhhh."},
        {"folded start with shown end is unfolded", {}, 0, -1, U"", 0, "......"},
        {"folded start in step stays", {1}, -1, -1, U"", 1, ".Fhh.."},
        {"folded line that stops starting a block shows its lines", {1}, -1, 1, U"or i", 1, "......"},
        {"folded line that now ends the outer block leaves it alone",
         {1},
         -1,
         1,
         U"End Function",
         1,
         "......"},
        {"inner fold stays when the outer line stops starting a block", {1, 0}, -1, 0, U"x", 0, ".Fhh.."},
        {"line inside a folded block only loses its flag", {1, 0}, -1, 1, U"or i", 1, "Fhhhh."},
    };
    for (const auto& c : cases) {
        MessageCenter::resetForTests();
        auto def = harness::blockCommentDefinition();
        Editor e(def);
        e.folding = true;
        e.load(text);
        ASSERT_TRUE(e.finish()) << c.name;
        indentAll(e, *def);
        {
            LinesLock lock(&e);
            for (int64_t f : c.folds)
                ASSERT_GE(e.lines->toggleLineFolding(f), 0) << c.name;
            if (c.flagLine >= 0) e.lines->getLine(c.flagLine)->folded = !e.lines->getLine(c.flagLine)->folded;
            if (c.stateLine >= 0) {
                auto above = c.stateLine > 0 ? e.lines->getLine(c.stateLine - 1)->IndentationStateOut() : "";
                e.lines->getLine(c.stateLine)->UpdateIndentationState(*def, above, c.stateText);
            }
        }
        e.highlighter->HighlightLine(c.highlightLine);
        EXPECT_EQ(foldState(e), c.expected) << c.name;
    }
}
