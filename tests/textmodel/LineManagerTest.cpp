#include "highlighting/HighlightDefinition.h"
#include "platform/Utf.h"
#include "textmodel/LineManager.h"
#include "textmodel/LineTable.h"
#include "textmodel/LinesLock.h"
#include "textmodel/MessageKinds.h"
#include "textmodel/TextLineAttributes.h"

#include "LineSplit.h"
#include "TestOwner.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <random>
#include <stdexcept>
#include <thread>


TEST(LineManager, SplitsEveryKindOfLineEnding) {
    struct Case {
        const char* what;
        std::string text;
        std::string ending;
    } cases[] = {
        {"empty text", "", "\r"},
        {"no break", "abc", "\r"},
        {"LF", "a\nbb\nccc", "\n"},
        {"CR", "a\rbb\rccc", "\r"},
        {"CR LF", "a\r\nbb\r\nccc", "\r\n"},
        {"mixed, CR LF first", "a\r\nb\rc\n", "\r\n"},
        {"CR CR LF", "\r\r\n", "\r"},
        {"LF CR", "\n\r", "\n"},
        {"trailing break", "abc\n", "\n"},
        {"only breaks", "\n\n\r\n\r", "\n"},
        {"non-BMP text", "\U0001F600\n\u00e9\r\n", "\n"},
    };
    for (const auto& c : cases) {
        // Once with the gap where setText leaves it, once with the gap moved
        // to every position, so that a CR LF split by the gap is covered.
        const std::u32string cells = *utf8ToUtf32(c.text);
        for (int64_t gap = -1; gap <= int64_t(cells.size()); ++gap) {
            TestOwner owner;
            owner.buffer->setText(c.text);
            if (gap >= 0) {
                owner.buffer->insert(gap, "x");
                owner.buffer->remove(gap, 1);
            }
            owner.lines()->setText(owner.buffer->Length());
            EXPECT_EQ(tableOf(*owner.lines()), referenceSplit(cells)) << c.what << " gap " << gap;
            EXPECT_EQ(owner.lines()->lineEnding, c.ending) << c.what;
        }
    }
}

TEST(LineManager, LoadAnnouncesRangeCountAndLongestLineInOrder) {
    struct Case {
        std::string text;
        std::vector<std::string> messages; // kind:info2[,info3]
        int64_t longest;
    } cases[] = {
        {"", {"2:0,1", "1:1", "3:-1"}, -1},
        {"abc", {"3:0", "2:0,1", "1:1", "3:0"}, 0},
        {"ab\nabcd\nabcd\n", {"3:0", "3:1", "2:0,4", "1:4", "3:1"}, 1},
        {"\n\n", {"3:0", "2:0,3", "1:3", "3:0"}, 0},
    };
    for (const auto& c : cases) {
        TestOwner owner;
        owner.setText(c.text);
        EXPECT_EQ(owner.takeLog(), c.messages) << c.text;
        EXPECT_EQ(owner.lines()->LongestLineIdx(), c.longest) << c.text;
    }
}

TEST(LineManager, LongestLineRecordAndRescan) {
    TestOwner owner;
    owner.setText("abc\nabcd\nabcd");
    EXPECT_EQ(owner.lines()->LongestLineIdx(), 1);
    EXPECT_EQ(owner.lines()->getLongestLine()->Length(), 5);

    // A table of empty lines records nothing when loaded; the rescan takes line 0.
    owner.setText("");
    EXPECT_EQ(owner.lines()->LongestLineIdx(), -1);
    EXPECT_EQ(owner.lines()->getLongestLine(), nullptr);
    owner.takeLog();
    owner.lines()->rescanLengths();
    EXPECT_EQ(owner.lines()->LongestLineIdx(), 0);
    EXPECT_EQ(owner.takeLog(), std::vector<std::string>{"3:0"});
}

TEST(LineManager, LongestLineRecordMovesWithLinesInsertedOrRemovedBeforeIt) {
    TestOwner owner;
    owner.setText("a\nlongest line\nb\nc");
    auto lines = owner.lines();
    ASSERT_EQ(lines->LongestLineIdx(), 1);
    auto record = lines->getLongestLine();

    // Lines made in front of it (a short one) push it down.
    owner.buffer->insert(0, "x\n");
    owner.takeLog();
    lines->createLines(0, 0, 2, 0, -1, false);
    EXPECT_EQ(lines->LongestLineIdx(), 2);
    EXPECT_EQ(lines->getLongestLine(), record);
    EXPECT_EQ(owner.takeLog(), std::vector<std::string>{"2:0,1"});

    // A longer line inserted before it becomes the record, announced once.
    auto longer = std::make_shared<TextLine>(0, 40, 1, 4, 0, -1);
    lines->insertLine(1, longer);
    EXPECT_EQ(lines->LongestLineIdx(), 1);
    EXPECT_EQ(owner.takeLog(), std::vector<std::string>{"3:1"});
    lines->takeOutLines(1, 1);
    EXPECT_TRUE(lines->NeedsLongestRescan());

    // Taking out lines before the record moves it up.
    lines->rescanLengths();
    ASSERT_EQ(lines->getLongestLine(), record);
    lines->takeOutLines(0, 1);
    EXPECT_EQ(lines->getLongestLine(), record);
    EXPECT_FALSE(lines->NeedsLongestRescan());
}

TEST(LineManager, OffsetLookups) {
    TestOwner owner;
    owner.setText("ab\r\ncd\nef"); // lines at 0, 4, 7
    auto lines = owner.lines();
    struct Case {
        int64_t offset, adjust, line;
    } cases[] = {
        {0, 0, 0}, {0, 5, 0}, {1, 0, 0},  {3, 0, 0}, // between CR and LF: the line they end
        {4, 0, 1}, {6, 0, 1}, {7, 0, 2},  {9, 0, 2}, // the end of the text
        {7, 2, 2}, {-1, 0, -1}, {50, 0, 2},          // past the end: the last line
    };
    for (const auto& c : cases)
        EXPECT_EQ(lines->getLineNumberForOffset(c.offset, c.adjust), c.line) << c.offset << "/" << c.adjust;

    // A text ending with a break: its end is on the empty last line.
    owner.setText("ab\n");
    EXPECT_EQ(lines->getLineNumberForOffset(3, 0), 1);

    // Before any text: offset 0 and the end give 0, anything else -1.
    TestOwner fresh;
    EXPECT_EQ(fresh.lines()->getLineNumberForOffset(0, 0), 0);
    EXPECT_EQ(fresh.lines()->findLineNumberForOffset(0), -1);
    EXPECT_EQ(fresh.lines()->getLineNumberForOffset(5, 0), -1);
}

TEST(LineManager, AttributesOfTheLinesARangeTouches) {
    TestOwner owner;
    owner.setText("a\nbb\nccc\ndddd\ne");
    auto lines = owner.lines();
    auto line2 = lines->getLine(2);
    // The range of line 2 ends where line 3 starts, so line 3 is included.
    auto attrs = lines->getAttributesOfLinesInRange(line2->Offset(), line2->Length());
    ASSERT_EQ(attrs.size(), 2u);
    EXPECT_EQ(attrs[0], lines->getLine(2)->getAttributes());
    EXPECT_EQ(attrs[1], lines->getLine(3)->getAttributes());
    // An empty range gives the line of its offset alone.
    EXPECT_EQ(lines->getAttributesOfLinesInRange(3, 0).size(), 1u);

    // Putting back fewer objects than lines changes only as many lines.
    auto a = std::make_shared<TextLineAttributes>();
    lines->setAttributesOfLinesInRange(0, 5, {a});
    EXPECT_EQ(lines->getLine(0)->getAttributes(), a);
    EXPECT_NE(lines->getLine(1)->getAttributes(), a);
}

TEST(LineManager, IndentationWindow) {
    TestOwner owner;
    owner.setText("a\nb\nc\nd\ne");
    auto lines = owner.lines();
    EXPECT_EQ(lines->FirstLineForIndentation(), 0);
    EXPECT_EQ(lines->LastLineForIndentation(), -1);
    lines->LineNeedsIndentation(3);
    EXPECT_EQ(lines->LastLineForIndentation(), 3);
    EXPECT_TRUE(lines->getLine(3)->NeedsIndentation);
    lines->LineNeedsIndentation(9); // outside: nothing
    lines->LineNeedsIndentation(-1);
    EXPECT_EQ(lines->LastLineForIndentation(), 3);
    lines->LineIsIndented(2); // not the first: nothing
    EXPECT_EQ(lines->FirstLineForIndentation(), 0);
    lines->LineIsIndented(0);
    EXPECT_EQ(lines->FirstLineForIndentation(), 1);
    lines->IndentationFinished();
    EXPECT_EQ(lines->FirstLineForIndentation(), 5);
    EXPECT_EQ(lines->LastLineForIndentation(), -1);
}

TEST(LineManager, BadIndexesAreRefused) {
    TestOwner owner;
    owner.setText("a\nb");
    auto lines = owner.lines();
    EXPECT_EQ(lines->getLine(-1), nullptr);
    EXPECT_EQ(lines->getLine(2), nullptr);
    EXPECT_THROW(lines->setText(-1), std::out_of_range);
    EXPECT_THROW(lines->setText(4), std::out_of_range);
    EXPECT_EQ(lines->Count(), 2); // nothing changed
    EXPECT_THROW(lines->insertLine(3, std::make_shared<TextLine>(0, 0, 0, 4, 0, -1)), std::out_of_range);
    EXPECT_THROW(lines->createLines(5, 0, 1, 0, -1, false), std::out_of_range);
    EXPECT_THROW(lines->createLines(0, 2, 9, 0, -1, false), std::out_of_range);
    EXPECT_THROW(lines->takeOutLines(1, 2), std::out_of_range);
    EXPECT_EQ(lines->Count(), 2);
    EXPECT_THROW(LineManager(nullptr, 4), std::invalid_argument);
}

TEST(LineManager, TabWidthReachesEveryLineAndDirtyMarksClear) {
    TestOwner owner;
    owner.setText("a\nb\nc");
    auto lines = owner.lines();
    lines->getLine(1)->setLength(5);
    EXPECT_TRUE(lines->getLine(1)->isDirty);
    lines->clearDirtyLines();
    EXPECT_FALSE(lines->getLine(1)->isDirty);
    lines->setTabWidth(8);
    EXPECT_EQ(lines->TabWidth(), 8);
    owner.takeLog();
    lines->MarkAllLinesAsChanged();
    EXPECT_EQ(owner.takeLog(), std::vector<std::string>{"2:0,3"});
}

TEST(LineManager, UnguardedCallsWaitForTheLinesLock) {
    TestOwner owner;
    owner.setText("a\nb");
    auto lines = owner.lines();
    std::atomic<bool> held{false}, release{false};
    std::thread highlighter([&] {
        LinesLock guard(&owner);
        held = true;
        while (!release) std::this_thread::yield();
    });
    while (!held) std::this_thread::yield();
    std::atomic<int> done{0};
    std::thread editor([&] {
        lines->setTabWidth(2);
        ++done;
        lines->clearDirtyLines();
        ++done;
        lines->MarkAllLinesAsChanged();
        ++done;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(done.load(), 0);
    release = true;
    highlighter.join();
    editor.join();
    EXPECT_EQ(done.load(), 3);
    EXPECT_EQ(lines->TabWidth(), 2);
}

// A symbol kind "s" that finds "sym" anywhere in a line.
static void addSymSymbols(HighlightDefinition& def) {
    auto kind = std::make_shared<SymbolsDefinition>();
    kind->Type = std::string(1, 's');
    kind->EntryRegex = "sym";
    def.addSymbol(kind);
}

TEST(LineManager, SymbolRemovalIsSentAtOnceForUpToThreeLinesElseQueued) {
    // Lines carrying symbols come from highlighting; here a symbol kind
    // finds "sym" anywhere.
    TestOwner owner;
    owner.setText("a\nb\nc\nsym\nd\ne\nf");
    HighlightDefinition def;
    addSymSymbols(def);
    auto lines = owner.lines();
    for (int64_t i = 0; i < lines->Count(); ++i) lines->getLine(i)->Highlight(&def, *owner.buffer, nullptr, Color(0));
    ASSERT_NE(lines->getLine(3)->LineSymbols(), nullptr);
    owner.takeLog();

    lines->RemoveLineSymbols(2, 4);
    ASSERT_EQ(owner.received.size(), 1u);
    auto removed = owner.received[0]->Info(2).toObject<TextLineList>();
    ASSERT_TRUE(removed);
    ASSERT_EQ(removed->size(), 1u);
    EXPECT_EQ((*removed)[0], lines->getLine(3));
    owner.takeLog();
    lines->RemoveLineSymbols(2, 5); // four lines: queued, not sent now
    EXPECT_TRUE(owner.takeLog().empty());
    EXPECT_TRUE(MessageCenter::isMessageInQueue(lines.get(), 1, MsgLineSymbolsRemoved));
    lines->RemoveLineSymbols(4, 6); // no symbols there: nothing at all
    EXPECT_TRUE(owner.takeLog().empty());
}

// The table lists its lines with symbols for the editor's symbol table: a
// line that lost its symbols on re-highlighting stays listed, a line that
// leaves the table does not, and forgetSymbols() drops them all.
TEST(LineManager, ALineThatLostItsSymbolsStaysListedUntilItLeavesOrTheListIsEmptied) {
    MessageCenter::resetForTests();
    TestOwner owner;
    owner.setText("sym a\nb\nsym c\nsym d");
    HighlightDefinition def;
    addSymSymbols(def);
    auto lines = owner.lines();
    auto highlight = [&](int64_t i) { lines->getLine(i)->Highlight(&def, *owner.buffer, nullptr, Color(0)); };
    for (int64_t i = 0; i < lines->Count(); ++i) highlight(i);
    EXPECT_EQ(lines->symbolLineCount(), 3);

    owner.buffer->replace(9, 0, "x"); // "sym c" becomes "sxym c"
    lines->replace(9, 0, "x", true);
    highlight(2);
    ASSERT_EQ(lines->getLine(2)->LineSymbols(), nullptr);
    EXPECT_EQ(lines->symbolLineCount(), 3);
    const auto listed = lines->linesWithSymbols();
    EXPECT_NE(std::find(listed.begin(), listed.end(), lines->getLine(2)), listed.end());

    const int64_t end = lines->getLine(1)->Offset();
    owner.buffer->replace(0, end, "");
    lines->replace(0, end, "", true);
    EXPECT_EQ(lines->symbolLineCount(), 2);

    lines->forgetSymbols();
    EXPECT_EQ(lines->symbolLineCount(), 0);
    EXPECT_EQ(lines->getLine(2)->LineSymbols(), nullptr); // "sym d"
    owner.takeLog();
    lines->RemoveLineSymbols(0, lines->Count() - 1);
    EXPECT_TRUE(owner.takeLog().empty());
    highlight(2);
    EXPECT_NE(lines->getLine(2)->LineSymbols(), nullptr);
    EXPECT_EQ(lines->symbolLineCount(), 1);
}

// A new text announces, in one message, exactly the lines that hold symbols
// at that moment: not those that lost them on re-highlighting, not those that
// left the table, and not a line twice.
TEST(LineManager, ANewTextAnnouncesExactlyTheLinesHoldingSymbols) {
    MessageCenter::resetForTests(); // no message queued by an earlier test
    TestOwner owner;
    owner.setText("sym a\nb\nsym c\nd\nsym e\nf\nsym g\nh");
    HighlightDefinition def;
    addSymSymbols(def);
    auto lines = owner.lines();
    auto highlight = [&](int64_t i) { lines->getLine(i)->Highlight(&def, *owner.buffer, nullptr, Color(0)); };
    for (int64_t i = 0; i < lines->Count(); ++i) highlight(i);
    // Line 2 loses its symbol ("sym c" becomes "sxym c"), keeping its object.
    const TextLine* typedIn = lines->getLine(2).get();
    owner.buffer->replace(9, 0, "x");
    lines->replace(9, 0, "x", true);
    ASSERT_EQ(lines->getLine(2).get(), typedIn);
    highlight(2);
    ASSERT_EQ(lines->getLine(2)->LineSymbols(), nullptr);
    // Line 4 ("sym e") leaves the table with its break.
    const std::shared_ptr<TextLine> left = lines->getLine(4);
    owner.buffer->replace(left->Offset(), left->Length(), "");
    lines->replace(left->Offset(), left->Length(), "", true);
    // Line 5 (was 6, "sym g") is highlighted again and keeps its symbol.
    highlight(5);
    const std::vector<std::shared_ptr<TextLine>> expected = {lines->getLine(0), lines->getLine(5)};
    ASSERT_NE(expected[0]->LineSymbols(), nullptr);
    ASSERT_NE(expected[1]->LineSymbols(), nullptr);
    owner.takeLog();

    owner.setText("x");
    std::vector<std::shared_ptr<Message>> announced; // the symbol messages, queued for a range this long
    ASSERT_TRUE(testsupport::runEventsUntil([&] {
        std::lock_guard<std::mutex> lock(owner.m);
        announced.clear();
        for (const auto& msg : owner.received)
            if (msg->Info(1).toInteger() == MsgLineSymbolsRemoved) announced.push_back(msg);
        return !announced.empty();
    }));
    ASSERT_EQ(announced.size(), 1u);
    auto removed = *announced[0]->Info(2).toObject<TextLineList>();
    auto byAddress = [](const auto& a, const auto& b) { return a.get() < b.get(); };
    std::sort(removed.begin(), removed.end(), byAddress);
    auto want = expected;
    std::sort(want.begin(), want.end(), byAddress);
    EXPECT_EQ(removed, want);
}

namespace {

// Symbols after "Function", a comment context that spans lines, keywords.
const char* kHighlightingXml = R"(<highlightDefinition>
  <symbols><symbol type="function"><entryRegEx>(?&lt;=\bFunction\s)\s*\w+</entryRegEx></symbol></symbols>
  <contexts defaultColor="#111111">
    <highlightContext name="BlockComment" highlightColor="#7F7F7F" italic="true">
      <startRegEx>/\*</startRegEx><endRegEx>\*/</endRegEx>
    </highlightContext>
    <highlightContext name="Keywords" highlightColor="#0000C0" bold="true">
      <keywords><string>Function</string><string>Dim</string></keywords>
    </highlightContext>
  </contexts>
</highlightDefinition>)";

// Reads protected state.
struct Peek : TextLine {
    static bool highlightedOf(const TextLine& l) { return static_cast<const Peek&>(l).highlighted; }
};

std::string describe(const TextLine& line) {
    std::string s = Peek::highlightedOf(line) ? "highlighted " : "";
    for (const auto& w : line.words())
        s += std::to_string(w->Offset()) + "+" + std::to_string(w->Length()) + ":" + std::to_string(w->Type) + ":" +
             std::to_string(w->TextColor.rgb()) + (w->Bold ? "b" : "") + (w->Italic ? "i" : "") + " ";
    s += line.Context() ? "| open" : "| -";
    s += line.LineSymbols() ? " sym" : "";
    return s;
}

} // namespace

// Highlighting through the line table gives every line what TextLine's own
// Highlight gives it, but a line that ends up holding nothing but segments
// (no symbol, no open context, not coming in from one) gets no object: its
// object, made when asked for, finds the segments.
TEST(LineManager, HighlightedLinesThatHoldOnlySegmentsGetNoObject) {
    HighlightDefinition def;
    ASSERT_TRUE(def.LoadFromXml(std::string(kHighlightingXml)));
    const std::string text = "Function f\n"   // 0: a symbol
                             "  Dim x\n"      // 1
                             "/* open\n"      // 2: leaves the comment open
                             "still */ y\n"   // 3: comes in from it
                             "\n"             // 4
                             "Dim last";      // 5
    const bool needsObject[] = {true, false, true, true, false, false};
    for (HighlightDefinition* definition : {&def, static_cast<HighlightDefinition*>(nullptr)}) {
        TestOwner owner, reference;
        owner.setText(text);
        reference.setText(text);
        auto lines = owner.lines();
        auto expected = reference.lines();
        std::shared_ptr<HighlightContext> open;
        for (int64_t i = 0; i < expected->Count(); ++i) {
            auto line = expected->getLine(i);
            open = line->Highlight(definition, *reference.buffer, open, Color(0));
            line->setContext(open);
        }
        auto highlightAll = [&] {
            for (int64_t i = 0; i < lines->Count(); ++i) {
                auto carried = lines->highlightLine(i, definition, *owner.buffer, lines->contextAt(i - 1), Color(0));
                EXPECT_EQ(carried, expected->contextAt(i)) << i;
            }
        };
        auto cameInAsExpected = [&](int64_t i) {
            return lines->highlightedWithIncoming(i, expected->contextAt(i - 1).get());
        };
        highlightAll();
        for (int64_t i = 0; i < lines->Count(); ++i) {
            EXPECT_EQ(lines->lineIfMade(i) != nullptr, definition && needsObject[i]) << i;
            EXPECT_TRUE(cameInAsExpected(i)) << i;
        }
        if (definition) {
            EXPECT_FALSE(lines->highlightedWithIncoming(1, expected->contextAt(2).get()));
        }
        // Another definition's contexts mean nothing: every line forgets.
        lines->forgetContexts();
        for (int64_t i = 0; i < lines->Count(); ++i) EXPECT_FALSE(cameInAsExpected(i)) << i;
        highlightAll();
        // The objects made now take over what the table kept.
        for (int64_t i = 0; i < lines->Count(); ++i) {
            EXPECT_EQ(describe(*lines->getLine(i)), describe(*expected->getLine(i))) << i;
            EXPECT_TRUE(cameInAsExpected(i)) << i;
        }
    }
}

// A line's object is made when it is first asked for and stays that line's
// object while the line is in the table, wherever edits move it; lines never
// asked for answer lookups and edits all the same.
TEST(LineManager, LineObjectsAreMadeOnFirstUseAndKeepTheirIdentity) {
    TestOwner owner;
    owner.setText("a\nbb\nccc\ndddd\neeeee");
    auto lines = owner.lines();
    auto held = lines->getLine(3);
    EXPECT_EQ(lines->getLine(3), held);
    owner.buffer->replace(0, 0, "x\ny\n");
    lines->replace(0, 0, "x\ny\n", true);
    EXPECT_EQ(lines->getLine(5), held);
    EXPECT_EQ(held->Offset(), 13);
    EXPECT_EQ(lines->getLineNumberForOffset(14, 0), 5);
    // Lines first asked for after the edit: the new ones dirty but the last
    // of them, the old ones as loaded.
    const bool dirty[] = {true, true, false, false, false, false, false};
    for (int64_t i = 0; i < lines->Count(); ++i) {
        auto l = lines->getLine(i);
        EXPECT_EQ(l->isDirty, dirty[i]) << i;
        EXPECT_TRUE(l->visible);
        EXPECT_EQ(l->indent(), 0);
        EXPECT_EQ(l->isContinuedFromLine, -1);
    }
    // Replacing the text lets the held line go with the offset it had.
    owner.setText("z");
    EXPECT_EQ(held->Offset(), 13);
    EXPECT_EQ(lines->getLine(0)->Length(), 1);
}

// The table's storage: lazily shifted starts must read exactly as an eager
// renumbering would, through any mix of shifts, insertions and removals, and
// lines must find their offsets after lines moved around them; the count of
// lines per length follows insertions, removals and length changes.
// Segments kept for a line without object: an empty piece is no segment
// (as on a line object), the object made later takes them, a removed line
// takes them along; a line with an object keeps its segments there.
TEST(LineTable, SegmentsKeptWithoutAnObject) {
    LineTable table;
    const LineTable::Record records[] = {{0, 4, 1}, {4, 3, 1}, {7, 2, 0}};
    table.insertRecords(0, records, 3, false);
    const uint32_t style = SegmentStyles::idOf(TextSegment::WordText, Color(0x123456), Color(0), true, false, false);
    ASSERT_TRUE(table.keepRuns(0, {{0, 2, style}, {2, 0, style}, {2, 2, style}}, true));
    ASSERT_TRUE(table.keepRuns(1, {{0, 3, style}}, false));
    EXPECT_EQ(table.lineIfMade(0), nullptr);
    EXPECT_TRUE(table.highlightedWithIncoming(0, nullptr));
    EXPECT_FALSE(table.highlightedWithIncoming(2, nullptr));
    auto line = table.line(0);
    ASSERT_EQ(line->words().size(), 2u);
    EXPECT_EQ(line->words()[1]->Offset(), 2);
    EXPECT_EQ(line->words()[1]->Length(), 2);
    EXPECT_EQ(line->words()[1]->TextColor, Color(0x123456));
    EXPECT_TRUE(line->words()[1]->Bold);
    EXPECT_THROW(table.keepRuns(0, {{0, 4, style}}, true), std::logic_error);
    table.remove(1, 1);
    EXPECT_EQ(table.lineIfMade(1), nullptr);
    EXPECT_TRUE(table.line(1)->words().empty());
}

// Lines kept with the same runs share one block: whatever happens to one of
// them (removed, dropped, kept again, given an object that is highlighted
// again with runs of the same size) the others keep their runs.
TEST(LineTable, LinesKeptWithTheSameRunsKeepThemWhateverHappensToOne) {
    using Piece = SegmentRunBuilder::Run;
    LineTable table;
    const LineTable::Record records[] = {{0, 4, 1}, {4, 4, 1}, {8, 4, 1}, {12, 4, 1}, {16, 4, 0}};
    table.insertRecords(0, records, 5, false);
    const uint32_t s1 = SegmentStyles::idOf(TextSegment::WordText, Color(0x112233), Color(0), true, false, false);
    const uint32_t s2 = SegmentStyles::idOf(TextSegment::WordText, Color(0x445566), Color(0), false, true, false);
    const std::vector<Piece> common = {{0, 2, s1}, {2, 2, s2}};
    const std::vector<Piece> other = {{0, 1, s2}, {1, 3, s1}};
    alignas(8) uint8_t commonImage[64], otherImage[64];
    const size_t commonBytes = SegmentRuns::imageOf(common, commonImage, sizeof commonImage);
    const size_t otherBytes = SegmentRuns::imageOf(other, otherImage, sizeof otherImage);
    for (int64_t i = 0; i < 4; ++i) ASSERT_TRUE(table.keepPacked(i, {commonImage, commonBytes}, true));
    ASSERT_TRUE(table.keepPacked(4, {otherImage, otherBytes}, true));

    auto runsOf = [&](int64_t index) {
        std::vector<std::pair<int64_t, Color>> out;
        for (const auto& w : table.line(index)->words()) out.emplace_back(w->Length(), w->TextColor);
        return out;
    };
    const std::vector<std::pair<int64_t, Color>> commonRuns = {{2, Color(0x112233)}, {2, Color(0x445566)}};
    const std::vector<std::pair<int64_t, Color>> otherRuns = {{1, Color(0x445566)}, {3, Color(0x112233)}};

    table.remove(0, 1); // lines 1..4 are 0..3 now
    table.dropRuns(0);
    ASSERT_TRUE(table.keepPacked(0, {otherImage, otherBytes}, true));
    // An object made for a line that shares the block, highlighted again.
    auto line = table.line(1);
    TextLine::Highlighting again;
    again.pieces.runs = other;
    again.withDefinition = true;
    line->Highlight(again);
    EXPECT_EQ(runsOf(1), otherRuns);
    EXPECT_EQ(runsOf(0), otherRuns);
    EXPECT_EQ(runsOf(2), commonRuns);
    EXPECT_EQ(runsOf(3), otherRuns);
}

TEST(LineTable, StartsAndLineOffsetsStayExactUnderLazyShifts) {
    std::mt19937 rng(20240611);
    LineTable table;
    std::vector<int64_t> model; // eager starts
    std::vector<std::shared_ptr<TextLine>> lines;
    auto make = [](int64_t at) { return std::make_shared<TextLine>(at, 1, 1, 4, 0, -1); };
    for (int step = 0; step < 4000; ++step) {
        const int op = int(rng() % 5);
        const int64_t n = int64_t(model.size());
        if (op == 0 || n == 0) { // insert a few lines
            const int64_t at = n == 0 ? 0 : int64_t(rng() % uint32_t(n + 1));
            const int64_t k = 1 + int64_t(rng() % 3);
            std::vector<std::shared_ptr<TextLine>> fresh;
            for (int64_t i = 0; i < k; ++i) {
                const int64_t pos = int64_t(rng() % 1000000);
                fresh.push_back(make(pos));
                model.insert(model.begin() + at + i, pos);
                lines.insert(lines.begin() + at + i, fresh.back());
            }
            table.insert(at, fresh);
        } else if (op == 1) { // remove some
            const int64_t at = int64_t(rng() % uint32_t(n));
            const int64_t k = std::min<int64_t>(1 + int64_t(rng() % 3), n - at);
            std::vector<std::pair<std::shared_ptr<TextLine>, int64_t>> gone;
            for (int64_t i = 0; i < k; ++i) gone.emplace_back(lines[size_t(at + i)], model[size_t(at + i)]);
            table.remove(at, k);
            model.erase(model.begin() + at, model.begin() + at + k);
            lines.erase(lines.begin() + at, lines.begin() + at + k);
            for (auto& [l, start] : gone) EXPECT_EQ(l->Offset(), start); // kept as it was
        } else if (op == 2) { // shift all from a line
            const int64_t at = int64_t(rng() % uint32_t(n));
            const int64_t d = int64_t(rng() % 21) - 10;
            table.shiftStarts(at, d);
            for (int64_t i = at; i < n; ++i) model[size_t(i)] += d;
        } else if (op == 3) { // assign one start through its line
            const int64_t at = int64_t(rng() % uint32_t(n));
            const int64_t pos = int64_t(rng() % 1000000);
            lines[size_t(at)]->setOffset(pos);
            model[size_t(at)] = pos;
        } else { // change one line's length
            lines[size_t(rng() % uint32_t(n))]->setLength(int64_t(rng() % 12));
        }
        ASSERT_EQ(table.Count(), int64_t(model.size()));
        if (step % 16 == 0 || step > 3900) {
            for (size_t i = 0; i < model.size(); ++i) {
                ASSERT_EQ(table.start(int64_t(i)), model[i]) << "step " << step << " line " << i;
                ASSERT_EQ(lines[i]->Offset(), model[i]) << "step " << step << " line " << i;
                ASSERT_EQ(table.indexOf(*lines[i]), int64_t(i));
            }
            std::map<int64_t, int64_t> counts;
            for (const auto& l : lines) ++counts[l->Length()];
            ASSERT_EQ(table.maxLength(), counts.empty() ? -1 : counts.rbegin()->first) << "step " << step;
            for (const auto& [len, c] : counts) ASSERT_EQ(table.countOfLength(len), c) << "step " << step;
        }
    }
}

TEST(LineTable, LineForPositionBisectsShiftedStarts) {
    std::mt19937 rng(99);
    LineTable table;
    std::vector<int64_t> model;
    std::vector<std::shared_ptr<TextLine>> fresh;
    for (int64_t i = 0; i < 3000; ++i) {
        const int64_t at = i * 5;
        model.push_back(at);
        fresh.push_back(std::make_shared<TextLine>(at, 5, 1, 4, 0, -1));
    }
    table.insert(0, fresh);
    for (int step = 0; step < 300; ++step) {
        // Lines grow and shrink (never below one character) as typing does.
        const int64_t line = int64_t(rng() % 2999);
        const int64_t room = model[size_t(line) + 1] - model[size_t(line)] - 1;
        const int64_t d = int64_t(rng() % 7) - std::min<int64_t>(3, room);
        table.shiftStarts(line + 1, d);
        for (size_t i = size_t(line) + 1; i < model.size(); ++i) model[i] += d;
        auto check = [&](int64_t pos) {
            const int64_t expected = int64_t(std::upper_bound(model.begin(), model.end(), pos) - model.begin()) - 1;
            EXPECT_EQ(table.lineFromPosition(pos), expected) << "step " << step << " pos " << pos;
            return expected;
        };
        for (int probe = 0; probe < 50; ++probe) {
            const int64_t pos = int64_t(rng() % uint32_t(model.back() + 10)) - 5;
            const int64_t found = check(pos);
            // Lookups next to the last one (answered from the line it found):
            // in the same line, at the edges of the next ones, before it.
            if (found < 0 || size_t(found) + 2 >= model.size()) continue;
            for (int64_t near : {pos, pos + 1, model[size_t(found) + 1] - 1, model[size_t(found) + 1],
                                 model[size_t(found) + 2] - 1, model[size_t(found) + 2], model[size_t(found)] - 1})
                check(near);
            check(pos);
        }
        // Around a changed line, as an edit asks.
        check(model[size_t(line) + 1]);
        check(model[size_t(line) + 1] - 1);
    }
}
