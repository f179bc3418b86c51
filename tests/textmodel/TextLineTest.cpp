#include "highlighting/HighlightContext.h"
#include "highlighting/HighlightDefinition.h"
#include "textmodel/CharSelection.h"
#include "textmodel/TextLine.h"
#include "textmodel/TextLineAttributes.h"

#include "TestOwner.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

constexpr int T = TextSegment::WordText, S = TextSegment::WordSpace, Tab = TextSegment::WordTab,
              E = TextSegment::WordLineEnd, PH = TextSegment::WordPlaceholder;

struct Seg {
    int64_t offset, length;
    int type;
    bool operator==(const Seg&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Seg& s) {
    return os << "{" << s.offset << "," << s.length << ",t" << s.type << "}";
}
std::vector<Seg> segs(const TextLine& l) {
    std::vector<Seg> out;
    for (const auto& w : l.words()) out.push_back({w->Offset(), w->Length(), w->Type});
    return out;
}

// Reads protected state.
struct Peek : TextLine {
    static bool highlightedOf(const TextLine& l) { return static_cast<const Peek&>(l).highlighted; }
    static std::string tabOf(const TextLine& l) { return static_cast<const Peek&>(l).TABCHAR(); }
};

constexpr uint32_t Plain = 0x111111, Comment = 0x008000, Holder = 0x0000FF, Marked = 0xFFFF00;

// A small definition: a block comment, a placeholder whose label may run to
// the end of the line, a marked word with a background, a symbol kind and
// Function/End Function blocks that switch state.
std::unique_ptr<HighlightDefinition> makeDefinition() {
    auto def = std::make_unique<HighlightDefinition>();
    def->setDefaultColor(Color(Plain));
    auto holder = std::make_shared<HighlightContext>(false, false);
    holder->setEntryRegEx("<#([^#]*)#?>?");
    holder->isPlaceholder = true;
    holder->setName("Placeholders");
    holder->setHighlightColor(Color(Holder));
    holder->setEnabled(true);
    def->PlaceholderContextDef = holder;
    def->addContext(holder);
    auto block = std::make_shared<HighlightContext>(false, false);
    block->setName("BlockComment");
    block->setStartRegEx("/\\*");
    block->setEndRegEx("\\*/");
    block->setHighlightColor(Color(Comment));
    block->setEnabled(true);
    def->addContext(block);
    auto marked = std::make_shared<HighlightContext>(false, true);
    marked->setName("Marked");
    marked->addKeyword("todo");
    marked->setHighlightColor(Color(Plain));
    marked->setBackgroundColor(Color(Marked));
    marked->setEnabled(true);
    def->addContext(marked);
    auto kind = std::make_shared<SymbolsDefinition>();
    kind->Type = "function";
    kind->EntryRegex = "(?<=Function )\\w+";
    def->addSymbol(kind);
    def->addBlockStartRule("^Function\\b", "", 2, std::string("inFunction"));
    def->addBlockEndRule("^End Function\\b", "inFunction", std::string(""));
    return def;
}

// Every character of the line lies in exactly one segment, in order.
void expectCovered(const TextLine& l, const std::string& what) {
    int64_t at = 0;
    for (const auto& w : l.words()) {
        EXPECT_EQ(w->Offset(), at) << what;
        EXPECT_GT(w->Length(), 0) << what;
        at = w->EndOffset();
    }
    EXPECT_EQ(at, l.Length()) << what;
}

} // namespace

TEST(TextLine, PlainSplitWithoutDefinition) {
    struct Case {
        std::string text;
        std::vector<Seg> line0;
    } cases[] = {
        {"a  b\r\n", {{0, 1, T}, {1, 1, S}, {2, 1, S}, {3, 1, T}, {4, 2, E}}},
        {"\t\t", {{0, 1, Tab}, {1, 1, Tab}}},
        {"abc", {{0, 3, T}}},
        {"x\ry", {{0, 1, T}, {1, 1, E}}},
    };
    for (const auto& c : cases) {
        TestOwner owner;
        owner.setText(c.text);
        auto line = owner.lines()->getLine(0);
        EXPECT_EQ(line->Highlight(nullptr, *owner.buffer, nullptr, Color(0x123456)), nullptr);
        EXPECT_EQ(segs(*line), c.line0) << c.text;
        EXPECT_FALSE(Peek::highlightedOf(*line));
        for (const auto& w : line->words()) {
            EXPECT_EQ(w->TextColor.rgb(), 0x123456u);
            EXPECT_EQ(w->Width, -1);
        }
    }
    // The empty last line gets no segments.
    TestOwner owner;
    owner.setText("a\n");
    auto last = owner.lines()->getLine(1);
    last->Highlight(nullptr, *owner.buffer, nullptr, Color(0));
    EXPECT_TRUE(last->words().empty());
}

TEST(TextLine, HighlightCoversEveryCharacterAndTrimsTheAddedLineEndByPosition) {
    auto def = makeDefinition();
    TestOwner owner;
    // Line 0 opens a block comment that the appended line end would close
    // into the same piece; line 1 continues it; line 2 has no break; line 3
    // holds a placeholder whose match takes the appended line end.
    owner.setText("x /* open\r\nstill open\r\nend */ y <#lab");
    auto lines = owner.lines();
    std::shared_ptr<HighlightContext> ctx;
    for (int64_t i = 0; i < lines->Count(); ++i) {
        auto line = lines->getLine(i);
        ctx = line->Highlight(def.get(), *owner.buffer, ctx, Color(0));
        expectCovered(*line, "line " + std::to_string(i));
        EXPECT_TRUE(Peek::highlightedOf(*line));
    }
    // The comment's piece on line 1 ends with the line's own break, cut
    // short rather than dropped.
    auto l1 = lines->getLine(1);
    ASSERT_FALSE(l1->words().empty());
    EXPECT_EQ(l1->words().back()->TextColor.rgb(), Comment);
    EXPECT_EQ(l1->Context(), lines->getLine(0)->Context());
    EXPECT_NE(l1->Context(), nullptr);

    // The placeholder that reached past the line is clipped to it, its label too.
    auto l2 = lines->getLine(2);
    EXPECT_EQ(l2->Context(), nullptr);
    ASSERT_TRUE(l2->HasPlaceholders());
    auto ph = l2->placeholders().back();
    EXPECT_EQ(ph->Type, PH);
    EXPECT_EQ(ph->EndOffset(), l2->Length());
    EXPECT_EQ(ph->textRange->EndOffset(), l2->Length());
    EXPECT_EQ(ph, l2->words().back());
}

// A line keeps its highlighting compactly and makes the segment objects when
// they are read: they are the definition's own pieces (less the one for the
// added line end), styles included, and stay the same objects until the line
// is highlighted again.
TEST(TextLine, SegmentsReadBackAsTheDefinitionMadeThem) {
    auto def = makeDefinition();
    TestOwner owner;
    const std::string text = "a todo  /* x\t" + std::string(300, 'y') + " */ <#lab#> b\r\n\tTODO\r\n";
    owner.setText(text);
    auto line = owner.lines()->getLine(0);
    line->Highlight(def.get(), *owner.buffer, nullptr, Color(0));
    TextSegmentList expected;
    TextPlaceholderList holders;
    std::u32string cells = owner.buffer->getCells(line->Offset(), line->Length());
    def->Highlight(cells + U"\r", expected, holders, nullptr);
    expected.pop_back();
    ASSERT_EQ(line->words().size(), expected.size());
    const auto first = line->words()[0];
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto& w = line->words()[i];
        const auto& e = expected[i];
        EXPECT_EQ(std::make_tuple(w->Offset(), w->Length(), w->Type), std::make_tuple(e->Offset(), e->Length(), e->Type)) << i;
        EXPECT_EQ(w->TextColor, e->TextColor) << i;
        EXPECT_EQ(w->BackgroundColor, e->BackgroundColor) << i;
        EXPECT_EQ(std::tie(w->Bold, w->Italic, w->Underline, w->HasBackgroundColor),
                  std::tie(e->Bold, e->Italic, e->Underline, e->HasBackgroundColor))
            << i;
    }
    EXPECT_EQ(line->words()[0], first);
    ASSERT_EQ(line->placeholders().size(), 1u);
    EXPECT_EQ(line->placeholders()[0]->textRange->Length(), 3);
}

TEST(TextLine, HighlightEdgeCases) {
    auto def = makeDefinition();
    TestOwner owner;
    owner.setText("Function run\rabc\r\r");
    auto lines = owner.lines();
    auto f = lines->getLine(0);
    f->Highlight(def.get(), *owner.buffer, nullptr, Color(0));
    ASSERT_NE(f->LineSymbols(), nullptr);
    EXPECT_EQ((*f->LineSymbols())[0].Name, U"run");
    EXPECT_EQ((*f->LineSymbols())[0].Offset, 9);

    // Symbols go when the line no longer has any.
    owner.buffer->replace(0, 8, "Dim xxxx");
    f->Highlight(def.get(), *owner.buffer, nullptr, Color(0));
    EXPECT_EQ(f->LineSymbols(), nullptr);

    // "abc" CR is highlighted as letters, CR, CR: only the added CR goes.
    auto l1 = lines->getLine(1);
    l1->Highlight(def.get(), *owner.buffer, nullptr, Color(0));
    EXPECT_EQ(segs(*l1), (std::vector<Seg>{{0, 3, T}, {3, 1, E}}));

    // The empty last line: no segments, null, its context kept.
    auto last = lines->getLine(3);
    ASSERT_EQ(last->Length(), 0);
    auto open = std::make_shared<HighlightContext>(false, false);
    last->setContext(open);
    EXPECT_EQ(last->Highlight(def.get(), *owner.buffer, nullptr, Color(0)), nullptr);
    EXPECT_TRUE(last->words().empty());
    EXPECT_EQ(last->Context(), open);
}

TEST(TextLine, IndentationStateFollowsBlockRules) {
    auto def = makeDefinition();
    TestOwner owner;
    owner.setText("Function run\nx\nEnd Function\n");
    auto lines = owner.lines();
    auto start = lines->getLine(0);
    EXPECT_TRUE(start->ChangedIndentStateAndReset()); // a new line
    start->UpdateIndentationState(*def, "", U"Function run");
    EXPECT_EQ(start->blockIndentation(), 2);
    EXPECT_TRUE(start->isBlockStart(nullptr));
    EXPECT_TRUE(start->isBlockStart(start->BlockStartRule()));
    EXPECT_FALSE(start->isBlockStart(std::make_shared<RegEx>()));
    EXPECT_EQ(start->IndentationStateOut(), "inFunction");
    EXPECT_TRUE(start->ChangedIndentStateAndReset());
    EXPECT_FALSE(start->ChangedIndentStateAndReset());

    // Again with the same state: nothing changes; a state differing only in
    // letter case is the same state.
    start->UpdateIndentationState(*def, "", U"Function run");
    start->UpdateIndentationState(*def, "", U"Function run");
    EXPECT_FALSE(start->ChangedIndentStateAndReset());

    auto end = lines->getLine(2);
    end->UpdateIndentationState(*def, "INFUNCTION", U"End Function");
    EXPECT_TRUE(end->isBlockEnd(nullptr));
    EXPECT_EQ(end->BlockEndRule(), start->BlockStartRule()); // the same rule object pairs them
    EXPECT_EQ(end->IndentationStateOut(), "");
    EXPECT_TRUE(end->ChangedIndentStateAndReset());
    end->UpdateIndentationState(*def, "inFunction", U"End Function");
    EXPECT_EQ(end->IndentationStateIn(), "INFUNCTION"); // the same state: kept as it was

    // No longer a start: the query says no, the old rule object stays.
    auto rule = start->BlockStartRule();
    start->UpdateIndentationState(*def, "", U"Dim x");
    EXPECT_FALSE(start->isBlockStart(nullptr));
    EXPECT_EQ(start->BlockStartRule(), rule);

    // The empty last line forgets its block state without asking the rules.
    auto last = lines->getLine(3);
    last->UpdateIndentationState(*def, "inFunction", U"");
    EXPECT_EQ(last->IndentationStateOut(), "inFunction");
    EXPECT_EQ(last->BlockStartRule(), nullptr);

    start->NeedsIndentation = true;
    start->setIndent(start->indent());
    EXPECT_FALSE(start->NeedsIndentation);
    start->setIndent(3);
    EXPECT_EQ(start->VisualIndent(true), 3);
    EXPECT_EQ(start->VisualIndent(false), 0);
}

TEST(TextLine, LineStateAndQueries) {
    auto def = makeDefinition();
    TestOwner owner;
    owner.setText(std::string(100, 'a') + "\rab todo <#x#> <#y#>");
    auto lines = owner.lines();
    auto line = lines->getLine(1);
    ASSERT_EQ(line->Offset(), 101);
    EXPECT_EQ(line->TotalWidth(), 0);
    EXPECT_FALSE(line->isDirty);
    line->setLength(line->Length());
    EXPECT_FALSE(line->isDirty);

    line->Highlight(def.get(), *owner.buffer, nullptr, Color(0));
    // The marked word (line offset 3, length 4) becomes a document range.
    std::vector<std::shared_ptr<CharSelection>> ranges;
    line->AppendHighlightedWords(ranges, 1);
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(ranges[0]->Offset(), 104);
    EXPECT_EQ(ranges[0]->Length(), 4);
    EXPECT_EQ(ranges[0]->StartLine, 1);
    EXPECT_EQ(ranges[0]->SelectionColor.rgb(), Marked);
    EXPECT_TRUE(ranges[0]->LosesFocus);

    // Placeholders at line offsets 8 (length 5) and 14 (length 5).
    ASSERT_EQ(line->placeholders().size(), 2u);
    auto first = line->placeholders()[0], second = line->placeholders()[1];
    EXPECT_EQ(line->NextPlaceholderFromOffset(101 + 8), second); // starting exactly there: skipped
    EXPECT_EQ(line->NextPlaceholderFromOffset(101 + 7), first);
    EXPECT_EQ(line->PlaceholderForOffset(101 + 8), nullptr); // its first character: not inside
    EXPECT_EQ(line->PlaceholderForOffset(101 + 9), first);
    EXPECT_EQ(line->PlaceholderForOffset(101 + 13), nullptr); // just behind it

    line->setTabWidth(0);
    EXPECT_EQ(Peek::tabOf(*line), "");
    line->setTabWidth(3);
    EXPECT_EQ(Peek::tabOf(*line), "   ");
    for (const auto& w : line->words()) EXPECT_EQ(w->Width, -1);

    line->setLength(line->Length() + 1);
    EXPECT_TRUE(line->isDirty);

    // Adopting shares the attribute object: an icon set through one line is
    // seen through the other.
    auto heir = std::make_shared<TextLine>(0, 3, 1, 4, 0, -1);
    heir->AdoptLine(*line);
    EXPECT_EQ(heir->getAttributes(), line->getAttributes());
    heir->setIcon(std::shared_ptr<Picture>(reinterpret_cast<Picture*>(0x10), [](Picture*) {}));
    EXPECT_EQ(line->icon(), heir->icon());
    EXPECT_NE(line->icon(), nullptr);
}

TEST(TextLine, OffsetFollowsTheTableAndStaysWithATakenOutLine) {
    TestOwner owner;
    owner.setText("a\nbb\nccc\n");
    auto lines = owner.lines();
    auto held = lines->getLine(2);
    ASSERT_EQ(held->Offset(), 5);
    // Lines made in front of it push it further down the text.
    owner.buffer->insert(0, "x\ny\n");
    lines->createLines(0, 0, 4, 0, -1, false);
    EXPECT_EQ(lines->getLine(4), held);
    // (The offsets behind an edit are renumbered by the edit; here by hand.)
    for (int64_t i = 2; i < lines->Count(); ++i)
        lines->getLine(i)->setOffset(lines->getLine(i - 1)->Offset() + lines->getLine(i - 1)->Length());
    EXPECT_EQ(held->Offset(), 9);
    EXPECT_EQ(held->EndOffset(), 13);
    EXPECT_TRUE(held->InRange(9));
    lines->takeOutLines(4, 1);
    EXPECT_EQ(held->Offset(), 9);
    owner.setText("");
    EXPECT_EQ(held->Offset(), 9);
}
