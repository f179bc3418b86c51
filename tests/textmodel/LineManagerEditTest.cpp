#include "platform/Utf.h"
#include "textmodel/LineManager.h"
#include "textmodel/MessageKinds.h"
#include "platform/Picture.h"
#include "textmodel/TextLineAttributes.h"

#include "LineSplit.h"
#include "TestOwner.h"
#include "support/AddressSpace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include <sys/resource.h>

namespace {

using Log = std::vector<std::string>;

std::u32string textOf(TestOwner& owner) { return owner.buffer->getCells(0, owner.buffer->Length()); }

// The change as the editor makes it: gap buffer first, then the line table.
void edit(TestOwner& owner, int64_t offset, int64_t length, const std::string& text, bool markDirty = true) {
    owner.buffer->replace(offset, length, text);
    owner.lines()->replace(offset, length, text, markDirty);
}

// The table equals a fresh split and the recorded longest line is the first
// of the longest.
void expectInStep(TestOwner& owner, const std::string& what) {
    auto lines = owner.lines();
    ASSERT_EQ(tableOf(*lines), referenceSplit(textOf(owner))) << what;
    int64_t longest = -1, index = -1;
    for (int64_t i = 0; i < lines->Count(); ++i)
        if (lines->getLine(i)->Length() > longest) longest = lines->getLine(i)->Length(), index = i;
    auto record = lines->getLongestLine();
    ASSERT_TRUE(record) << what;
    ASSERT_EQ(record->Length(), longest) << what << " (recorded " << lines->LongestLineIdx() << ", first " << index
                                         << ")";
}

} // namespace

// The edits of "ab LF cd LF ef", line ending LF, markDirty True: what each
// path does to the table and what it announces, in order
// ("kind:info2[,info3]").
TEST(LineManagerEdit, MessagesAndDirtyMarksPerPath) {
    struct Case {
        const char* what;
        int64_t offset, length;
        std::string text;
        Log messages;
        std::vector<Split> table;
        std::vector<bool> dirty;
    } cases[] = {
        {"one character typed", 4, 0, "x", {"2:1,1", "3:1"}, {{0, 3, 1}, {3, 4, 1}, {7, 2, 0}}, {false, true, false}},
        {"line break typed", 4, 0, "\n", {"2:1,2", "1:4"}, {{0, 3, 1}, {3, 2, 1}, {5, 2, 1}, {7, 2, 0}},
         {false, true, false, false}},
        {"line break deleted", 2, 1, "", {"2:0,1", "3:0", "1:2"}, {{0, 5, 1}, {5, 2, 0}}, {true, false}},
        {"break deleted, joined line outgrows the record", 5, 1, "", {"2:1,1", "3:1", "1:2"}, {{0, 3, 1}, {3, 4, 0}},
         {false, true}},
        {"three lines cut", 1, 6, "", {"2:0,1", "3:0", "1:1"}, {{0, 2, 0}}, {false}},
        {"word replaced", 3, 2, "xyz", {"3:1", "2:1,1"}, {{0, 3, 1}, {3, 4, 1}, {7, 2, 0}}, {false, false, false}},
        {"lines pasted", 3, 0, "x\ny\n", {"2:1,3", "1:5"}, {{0, 3, 1}, {3, 2, 1}, {5, 2, 1}, {7, 3, 1}, {10, 2, 0}},
         {false, true, true, false, false}},
        {"everything removed", 0, 8, "", {"2:0,1", "3:0", "1:1"}, {{0, 0, 0}}, {false}},
        {"tab typed", 0, 0, "\t", {"2:0,1", "3:0"}, {{0, 4, 1}, {4, 3, 1}, {7, 2, 0}}, {true, false, false}},
        {"non-BMP character typed", 7, 0, "\U0001F600", {"2:2,1"}, {{0, 3, 1}, {3, 3, 1}, {6, 3, 0}},
         {false, false, true}},
        {"character deleted", 6, 1, "", {"2:2,1"}, {{0, 3, 1}, {3, 3, 1}, {6, 1, 0}}, {false, false, true}},
    };
    for (const auto& c : cases) {
        TestOwner owner;
        owner.setText("ab\ncd\nef");
        auto lines = owner.lines();
        auto line1 = lines->getLine(1);
        auto attributes = line1->getAttributes();
        owner.takeLog();
        edit(owner, c.offset, c.length, c.text);
        EXPECT_EQ(owner.takeLog(), c.messages) << c.what;
        EXPECT_EQ(tableOf(*lines), c.table) << c.what;
        std::vector<bool> dirty;
        for (int64_t i = 0; i < lines->Count(); ++i) dirty.push_back(lines->getLine(i)->isDirty);
        EXPECT_EQ(dirty, c.dirty) << c.what;
        expectInStep(owner, c.what);
        // Whatever replaced line 1 carries its attribute object on.
        if (c.offset >= 3 && c.offset < 6) {
            EXPECT_EQ(lines->getLine(1)->getAttributes(), attributes) << c.what;
        }
    }
}

// A receiver of a changed range reads a table that is already in step with
// the text, the lines behind the changed ones included.
TEST(LineManagerEdit, AChangedRangeIsAnnouncedOnceTheLinesBehindItMoved) {
    const struct {
        const char* what;
        int64_t offset, length;
        std::string text;
    } cases[] = {
        {"lines pasted", 3, 0, "x\ny\nz"},
        {"lines cut", 1, 6, ""},
        {"word replaced", 3, 2, "xyz"},
        {"line break typed", 4, 0, "\n"},
        {"line break deleted", 2, 1, ""},
        {"CR before an LF", 5, 0, "\r"},
    };
    for (const auto& c : cases) {
        TestOwner owner;
        owner.setText("ab\ncd\nef\ngh\nij");
        auto lines = owner.lines();
        for (int64_t i = 0; i < lines->Count(); ++i) (void)lines->getLine(i); // objects too
        int announced = 0;
        owner.onMessage = [&](const Message& msg) {
            if (msg.Info(1).toInteger() != MsgLineChangedRange) return;
            ++announced;
            EXPECT_EQ(tableOf(*lines), referenceSplit(textOf(owner))) << c.what;
        };
        edit(owner, c.offset, c.length, c.text);
        owner.onMessage = nullptr;
        EXPECT_GT(announced, 0) << c.what;
        expectInStep(owner, c.what);
    }
}

TEST(LineManagerEdit, OneCharacterPathsKeepTheLineObject) {
    TestOwner owner;
    owner.setText("ab\ncd\nef");
    auto lines = owner.lines();
    auto line1 = lines->getLine(1);
    for (const char* ch : {"x", " ", "\t", "\x03"}) {
        edit(owner, 4, 0, ch);
        EXPECT_EQ(lines->getLine(1), line1) << int(ch[0]);
        edit(owner, 4, 1, "");
        EXPECT_EQ(lines->getLine(1), line1) << int(ch[0]);
    }
    // The line ending itself is divided again.
    edit(owner, 4, 0, "\n");
    EXPECT_NE(lines->getLine(1), line1);
    expectInStep(owner, "line ending typed");
}

// The object of a line that left the table is made again for a later line
// once nothing holds it, and what the old line kept goes with it; a line
// still held keeps its object and its state.
TEST(LineManagerEdit, ObjectsOfLinesThatLeftAreReusedOnceNothingHoldsThem) {
    TestOwner owner;
    owner.setText("ab\ncd\nef\ngh");
    auto lines = owner.lines();
    const TextLine* gone = nullptr;
    std::weak_ptr<TextLineAttributes> goneAttributes;
    {
        auto line1 = lines->getLine(1);
        line1->setIcon(std::make_shared<Picture>(2, 2));
        gone = line1.get();
        goneAttributes = line1->getAttributes();
    }
    // Deleting the break before line 1 joins it to line 0: it leaves.
    edit(owner, 2, 1, "");
    EXPECT_EQ(lines->indexOfLine(*gone), -1);
    EXPECT_FALSE(goneAttributes.expired()) << "reused while the edit that took it out ran";
    // The next edit makes the object of a line never asked for (line 2,
    // "gh"): the one that left serves.
    edit(owner, 9, 0, "x");
    auto made = lines->getLine(2);
    EXPECT_EQ(made.get(), gone);
    EXPECT_TRUE(goneAttributes.expired()) << "the old line's details outlived it";
    EXPECT_EQ(made->icon(), nullptr);
    EXPECT_EQ(made->Offset(), 8);
    EXPECT_EQ(made->Length(), 3);
    EXPECT_TRUE(made->isDirty);
    expectInStep(owner, "after reuse");

    // Held: the line keeps its object, offset and icon through later edits.
    auto held = lines->getLine(0);
    held->setIcon(std::make_shared<Picture>(2, 2));
    edit(owner, 0, 0, "\n"); // line 0 is divided again: the held object leaves
    ASSERT_EQ(lines->indexOfLine(*held), -1);
    for (int k = 0; k < 3; ++k) {
        edit(owner, 1, 0, "y");
        edit(owner, 1, 0, "\n");
    }
    for (int64_t i = 0; i < lines->Count(); ++i) EXPECT_NE(lines->getLine(i).get(), held.get()) << i;
    EXPECT_EQ(held->Offset(), 0);
    EXPECT_EQ(held->Length(), 5);
    EXPECT_NE(held->icon(), nullptr);
    expectInStep(owner, "while held");
}

// Lines that left the table while a line of it was held (the highlighter's)
// are given back all together by the first edit after the holder let go:
// every object once, with nothing of what its line kept, and the lines made
// next take them all.
TEST(LineManagerEdit, ManyLinesThatLeftWhileALineWasHeldAreGivenBackTogether) {
    constexpr int64_t kLines = 30000;
    std::string text;
    for (int64_t i = 0; i < kLines; ++i) text += (i ? "\nline " : "line ") + std::to_string(i);
    TestOwner owner;
    owner.setText(text);
    auto lines = owner.lines();
    std::vector<const TextLine*> gone;
    std::vector<std::weak_ptr<TextLineAttributes>> goneAttributes;
    for (int64_t i = 1; i < kLines; ++i) {
        auto line = lines->getLine(i);
        gone.push_back(line.get());
        if (i % 100 == 0) {
            line->setIcon(std::make_shared<Picture>(2, 2));
            goneAttributes.push_back(line->getAttributes());
        }
    }
    std::sort(gone.begin(), gone.end());
    {
        auto held = lines->getLine(0);
        // Every line but the first leaves, a thousand in each edit (the
        // break before them goes with them).
        while (lines->Count() > 1) {
            const int64_t from = lines->getLine(1)->Offset() - 1;
            const int64_t n = std::min<int64_t>(1000, lines->Count() - 1);
            const int64_t to =
                n + 1 < lines->Count() ? lines->getLine(n + 1)->Offset() - 1 : owner.buffer->Length();
            edit(owner, from, to - from, "");
        }
        for (const auto& a : goneAttributes) ASSERT_FALSE(a.expired()) << "given back while a line was held";
    }
    expectInStep(owner, "all left");
    // The next edit gives them back, each object once, and the lines made
    // after it take them all (as many again are made).
    edit(owner, 0, 0, "x");
    for (const auto& a : goneAttributes)
        EXPECT_TRUE(a.expired()) << "a given-back object kept its line's details";
    std::string again;
    for (int64_t i = 1; i < 2 * kLines; ++i) again += "\nagain " + std::to_string(i);
    edit(owner, owner.buffer->Length(), 0, again);
    ASSERT_EQ(lines->Count(), 2 * kLines);
    std::vector<const TextLine*> made;
    for (int64_t i = 1; i < lines->Count(); ++i) {
        auto line = lines->getLine(i);
        EXPECT_EQ(line->icon(), nullptr) << i;
        made.push_back(line.get());
    }
    std::sort(made.begin(), made.end());
    EXPECT_EQ(std::adjacent_find(made.begin(), made.end()), made.end()) << "an object made twice";
    EXPECT_TRUE(std::includes(made.begin(), made.end(), gone.begin(), gone.end()))
        << "a given-back object not reused";
    expectInStep(owner, "made again");
}

namespace {

// 200,000 lines leave the table while its first line is held; the edit
// that gives them back runs with the address space limited to a mebibyte
// more than the process holds, too little to list them all, and again
// without the limit when it failed. Then as many lines again are made: 0
// when every object was made once and the table is right.
int giveBackUnderALimit() {
    constexpr int64_t kLines = 200000;
    std::string text;
    for (int64_t i = 0; i < kLines; ++i) text += (i ? "\nline " : "line ") + std::to_string(i);
    TestOwner owner;
    owner.setText(text);
    auto lines = owner.lines();
    for (int64_t i = 1; i < kLines; ++i) (void)lines->getLine(i);
    {
        auto held = lines->getLine(0);
        const int64_t from = lines->getLine(1)->Offset() - 1;
        edit(owner, from, owner.buffer->Length() - from, "");
    }
    owner.buffer->replace(0, 0, "x");
    const size_t used = testsupport::addressSpaceBytes();
    if (used == 0) return 10;
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0) return 11;
    const rlim_t unlimited = limit.rlim_cur;
    limit.rlim_cur = used + (size_t(1) << 20);
    if (setrlimit(RLIMIT_AS, &limit) != 0) return 12;
    bool failed = false;
    try {
        lines->replace(0, 0, std::string_view("x"), true);
    } catch (const std::bad_alloc&) {
        failed = true;
    }
    limit.rlim_cur = unlimited;
    if (setrlimit(RLIMIT_AS, &limit) != 0) return 13;
    if (failed) lines->replace(0, 0, std::string_view("x"), true);
    std::string again;
    for (int64_t i = 1; i < 2 * kLines; ++i) again += "\nagain " + std::to_string(i);
    edit(owner, owner.buffer->Length(), 0, again);
    std::vector<const TextLine*> made;
    for (int64_t i = 0; i < lines->Count(); ++i) made.push_back(lines->getLine(i).get());
    std::sort(made.begin(), made.end());
    if (std::adjacent_find(made.begin(), made.end()) != made.end()) return 1;
    if (tableOf(*lines) != referenceSplit(textOf(owner))) return 2;
    return 0;
}

} // namespace

// Memory refused while lines are given back leaves every one of them to be
// given back later, once: none is listed twice, which would make one object
// serve two lines.
TEST(LineManagerEditDeathTest, AFailureWhileGivingLinesBackLeavesThemAsTheyWere) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' allocators end the process where memory is refused";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(giveBackUnderALimit()), ::testing::ExitedWithCode(0), "");
}

TEST(LineManagerEdit, WithoutMarkDirtyRebuiltLinesAreClean) {
    TestOwner owner;
    owner.setText("ab\ncd\nef");
    edit(owner, 3, 0, "x\ny\n", false);
    for (int64_t i = 0; i < owner.lines()->Count(); ++i) EXPECT_FALSE(owner.lines()->getLine(i)->isDirty) << i;
    // Only markDirty opens the indentation window.
    EXPECT_EQ(owner.lines()->LastLineForIndentation(), -1);
    edit(owner, 4, 0, "z", true);
    EXPECT_EQ(owner.lines()->FirstLineForIndentation(), 0);
    EXPECT_EQ(owner.lines()->LastLineForIndentation(), 1);
}

TEST(LineManagerEdit, RemovingTheFinalBreakJoinsTheEmptyLastLine) {
    TestOwner owner;
    owner.setText("ab\n");
    edit(owner, 2, 1, "");
    EXPECT_EQ(tableOf(*owner.lines()), (std::vector<Split>{{0, 2, 0}}));
}

TEST(LineManagerEdit, EmptyTableAndOffsetsPastTheTableChangeNothing) {
    TestOwner owner;
    auto lines = owner.lines();
    owner.buffer->setText("x");
    lines->replace(0, 0, "x", true);
    EXPECT_EQ(lines->Count(), 0);
    EXPECT_TRUE(owner.takeLog().empty());
}

TEST(LineManagerEdit, RemoveLineSliceCountsFromTheEnd) {
    TestOwner owner;
    owner.setText("a\nb\nc\nd");
    owner.lines()->RemoveLineSlice(-2, 0);
    EXPECT_EQ(owner.lines()->Count(), 2);
    EXPECT_EQ(owner.lines()->getLine(1)->Offset(), 2);
    EXPECT_TRUE(owner.lines()->NeedsLongestRescan() || owner.lines()->LongestLineIdx() < 2);
}

// Changes next to a line break that the one-character paths would miscount:
// each is divided again, so the table equals a fresh split.
TEST(LineManagerEdit, ChangesAtLineBreaksAreDividedAgain) {
    struct Case {
        const char* what;
        std::string text;
        int64_t offset, length;
        std::string inserted;
        std::vector<Split> table;
    } cases[] = {
        {"CR typed into an LF text", "ab\ncd", 1, 0, "\r", {{0, 2, 1}, {2, 2, 1}, {4, 2, 0}}},
        {"LF typed into a CR text", "ab\rcd", 1, 0, "\n", {{0, 2, 1}, {2, 2, 1}, {4, 2, 0}}},
        {"CR typed into a CR LF text", "ab\r\ncd", 1, 0, "\r", {{0, 2, 1}, {2, 3, 2}, {5, 2, 0}}},
        {"character typed inside CR LF", "ab\r\ncd", 3, 0, "x", {{0, 3, 1}, {3, 2, 1}, {5, 2, 0}}},
        {"CR of CR LF deleted", "ab\r\ncd", 2, 1, "", {{0, 3, 1}, {3, 2, 0}}},
        {"LF of CR LF deleted", "ab\r\ncd", 3, 1, "", {{0, 3, 1}, {3, 2, 0}}},
        {"deleting brings CR and LF together", "a\rX\nb", 2, 1, "", {{0, 3, 2}, {3, 1, 0}}},
        {"deleting a line brings CR and LF together", "a\rbc\nd", 2, 2, "", {{0, 3, 2}, {3, 1, 0}}},
        {"text starting with LF after a CR", "a\rb", 2, 0, "\nc", {{0, 3, 2}, {3, 2, 0}}},
        {"LF typed after a CR", "a\rb", 2, 0, "\n", {{0, 3, 2}, {3, 1, 0}}},
        {"text ending with CR before an LF", "a\nb", 1, 0, "x\r", {{0, 4, 2}, {4, 1, 0}}},
        {"LF typed after the CR of the last line", "a\r", 2, 0, "\n", {{0, 3, 2}, {3, 0, 0}}},
    };
    for (const auto& c : cases) {
        TestOwner owner;
        owner.setText(c.text);
        edit(owner, c.offset, c.length, c.inserted);
        EXPECT_EQ(tableOf(*owner.lines()), c.table) << c.what;
        expectInStep(owner, c.what);
    }
}

namespace {

// A seeded sequence of edits over a text of a few hundred lines, checked
// after every step against a fresh split. `convert`: line breaks reach the
// table as the editor gives them (converted to the document's line ending);
// otherwise every kind of break is inserted as it stands.
void randomEdits(bool convert, uint32_t seed, int checkEvery = 1) {
    std::mt19937 rng(seed);
    TestOwner owner;
    std::string initial;
    for (int i = 0; i < 300; ++i) initial += std::string(size_t(rng() % 12), 'a' + char(i % 26)) + "\r\n";
    owner.setText(initial);
    auto lines = owner.lines();
    const char* breaks[] = {"\r", "\n", "\r\n"};
    const char* chars[] = {"x", " ", "\t", "\xC3\xA9", "\xF0\x9F\x98\x80", "\r", "\n"};
    auto converted = [&](std::string t) {
        if (!convert) return t;
        std::string out;
        for (size_t i = 0; i < t.size(); ++i) {
            if (t[i] == '\r' || t[i] == '\n') {
                if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n') ++i;
                out += lines->lineEnding;
            } else {
                out += t[i];
            }
        }
        return out;
    };
    for (int step = 0; step < 10000; ++step) {
        const int64_t length = owner.buffer->Length();
        const int64_t offset = length ? int64_t(rng() % uint32_t(length + 1)) : 0;
        const int kind = int(rng() % 10);
        std::string text;
        int64_t removed = 0;
        if (kind < 4) {
            text = chars[rng() % 7]; // one character, breaks included
        } else if (kind < 7) {
            removed = std::min<int64_t>(1, length - offset);
        } else if (kind == 7) {
            removed = std::min<int64_t>(int64_t(rng() % 40), length - offset);
        } else {
            // A paste of several lines, possibly replacing a range.
            const int n = int(rng() % 4) + 1;
            for (int l = 0; l < n; ++l) text += std::string(size_t(rng() % 5), 'p') + breaks[rng() % 3];
            if (rng() % 2) text += "q";
            if (kind == 9) removed = std::min<int64_t>(int64_t(rng() % 20), length - offset);
        }
        text = converted(text);
        edit(owner, offset, removed, text, rng() % 4 != 0);
        if ((step + 1) % checkEvery == 0 || step == 9999) expectInStep(owner, "step " + std::to_string(step));
        if (::testing::Test::HasFatalFailure()) return;
        // Every offset maps to the line that holds it.
        const int64_t probe = owner.buffer->Length() ? int64_t(rng() % uint32_t(owner.buffer->Length())) : 0;
        const int64_t ln = lines->getLineNumberForOffset(probe, 0);
        auto l = lines->getLine(ln);
        ASSERT_TRUE(l && l->Offset() <= probe && (probe < l->EndOffset() || probe == 0)) << "step " << step;
        // Now and then the table is readied for edits where the caret would
        // stand (its gaps moved there, a far shift folded in): the edits
        // that follow and the checks see the same lines.
        if (step % 7 == 3) lines->prepareEditsIn(ln);
    }
}

} // namespace

// Deleting in the one longest line keeps it recorded (and announced) while it
// stays the longest alone; once an earlier line is as long, the first of the
// longest is recorded.
TEST(LineManagerEdit, ShrinkingTheLongestLineFollowsTheFirstOfTheLongest) {
    TestOwner owner;
    owner.setText("abcd\nxy\nabcdefg\nz");
    auto lines = owner.lines();
    ASSERT_EQ(lines->LongestLineIdx(), 2);
    owner.takeLog();
    const std::string kind = std::to_string(MsgMaxLineLengthChanged) + ":";
    for (int64_t length = 8; length > 6; --length) {
        edit(owner, 9, 1, ""); // a character of "abcdefg"
        EXPECT_EQ(lines->LongestLineIdx(), 2);
        EXPECT_EQ(lines->getLongestLine()->Length(), length - 1);
        const Log log = owner.takeLog();
        EXPECT_NE(std::find(log.begin(), log.end(), kind + "2"), log.end());
    }
    edit(owner, 9, 1, ""); // five characters with its break: as long as line 0
    EXPECT_EQ(lines->LongestLineIdx(), 0);
    expectInStep(owner, "tied");
}

TEST(LineManagerEdit, RandomEditsAsTheEditorMakesThemMatchAFreshSplit) { randomEdits(true, 20240511); }

TEST(LineManagerEdit, RandomEditsWithEveryKindOfBreakMatchAFreshSplit) { randomEdits(false, 7); }

TEST(LineManagerEdit, OnlyALoadSetsTheLineEnding) {
    struct Case {
        const char* what;
        std::string loaded;
        int64_t offset, length;
        std::string inserted;
        std::string ending; // after the edit
    } cases[] = {
        {"LF inserted into a CR document", "a\rb", 0, 0, "x\ny", "\r"},
        {"first break replaced by another kind", "a\r\nb\nc", 1, 2, "\n", "\r\n"},
        {"rebuilt lines start with a different break", "a\nb\r\nc\r\n", 0, 2, "", "\n"},
        {"every break removed", "a\nb", 1, 1, "", "\n"},
        {"break typed into a text without one", "abc", 1, 0, "\r\n", "\r"},
    };
    for (const auto& c : cases) {
        TestOwner owner;
        owner.setText(c.loaded);
        edit(owner, c.offset, c.length, c.inserted);
        EXPECT_EQ(owner.lines()->lineEnding, c.ending) << c.what;
        expectInStep(owner, c.what);
    }
}

TEST(LineManagerEdit, CellsAndUtf8ReplacementsAgree) {
    TestOwner a, b;
    a.setText("one\r\ntwo\nthree");
    b.setText("one\r\ntwo\nthree");
    const std::u32string cells = U"\u00e9\r\nx\U0001F600";
    a.buffer->replaceCells(2, 6, cells);
    a.lines()->replace(2, 6, std::u32string_view(cells), true);
    edit(b, 2, 6, utf32ToUtf8(cells));
    EXPECT_EQ(tableOf(*a.lines()), tableOf(*b.lines()));
    expectInStep(a, "cells");
}

// Checked only now and then, most lines are never asked for between two
// checks, so the edits run on lines that have no object yet.
TEST(LineManagerEdit, RandomEditsOnLinesNeverAskedForMatchAFreshSplit) { randomEdits(false, 31, 997); }
