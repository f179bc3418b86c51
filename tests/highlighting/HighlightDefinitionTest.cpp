/*
 * Tests HighlightDefinition through its in-memory API. A small definition is built by hand, lines
 * are highlighted into TextSegment lists, and each list is turned into comparable Seg records so a
 * case can be checked against an exact expected list. Other tests cover block comments carried
 * across lines through the returned open context, switching contexts on and off by name, patterns
 * that can match empty text, regex failures that go to the debug log, symbol scanning, block rules
 * with states, capture-group counting, and letter-case folding of names and states. Each test
 * builds its own definition; the only shared state is the debug log sink, which one test sets and
 * then resets.
 */
#include "highlighting/HighlightDefinition.h"

#include "platform/CaseFold.h"
#include "platform/DebugLog.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <memory>
#include <string>
#include <vector>

namespace {

// Each constant is a distinct colour, so a segment's colour shows which context produced it. Plain
// is the definition's default colour, given to text that no context claims.
constexpr uint32_t Plain = 0x111111, Keyword = 0x0000C0, Number = 0x800080, Str = 0xC00000, Comment = 0x008000,
                   Holder = 0x0000FF;
// Short aliases for the segment kinds keep each expected table on one line. In the tables,
// whitespace and line-end segments are always expected with colour 0.
constexpr int T = TextSegment::WordText, S = TextSegment::WordSpace, E = TextSegment::WordLineEnd,
              PH = TextSegment::WordPlaceholder;

// A flat copy of one TextSegment that can be compared and printed. Offsets and lengths count
// UTF-32 characters of the line, not bytes.
struct Seg {
    int64_t offset, length;
    int type;
    uint32_t color;
    bool bold = false, italic = false;
    int64_t labelOffset = -1, labelLength = -1; // placeholders only
};

// gtest prints this form when a vector comparison fails. The colour is shown in hexadecimal, and
// the b and i flags appear only when set, so a mismatching entry is easy to find.
std::ostream& operator<<(std::ostream& os, const Seg& s) {
    os << "{" << s.offset << "," << s.length << ",t" << s.type << ",#" << std::hex << s.color << std::dec
       << (s.bold ? ",b" : "") << (s.italic ? ",i" : "");
    if (s.labelOffset >= 0) os << ",label " << s.labelOffset << "+" << s.labelLength;
    return os << "}";
}
// Compares every field, including the label range. A placeholder with the wrong label therefore
// differs from the expected one even when its offset, length and colour agree.
bool operator==(const Seg& a, const Seg& b) {
    return a.offset == b.offset && a.length == b.length && a.type == b.type && a.color == b.color &&
           a.bold == b.bold && a.italic == b.italic && a.labelOffset == b.labelOffset &&
           a.labelLength == b.labelLength;
}

// Keeps the order of the highlighter's list. A segment that is a TextPlaceholder gets its label
// range from textRange; every other segment keeps -1 in both label fields.
std::vector<Seg> describe(const TextSegmentList& segs) {
    std::vector<Seg> out;
    for (const auto& s : segs) {
        Seg d{s->Offset(), s->Length(), s->Type, s->TextColor.rgb(), s->Bold, s->Italic};
        if (auto p = std::dynamic_pointer_cast<TextPlaceholder>(s)) {
            d.labelOffset = p->textRange->Offset();
            d.labelLength = p->textRange->Length();
        }
        out.push_back(d);
    }
    return out;
}

// Builds a named, coloured context. The whitespace flag is passed as the constructor's second
// argument and is true unless a caller passes false.
std::shared_ptr<HighlightContext> context(const std::string& name, uint32_t color, bool whitespace = true) {
    auto c = std::make_shared<HighlightContext>(false, whitespace);
    c->setName(name);
    c->setHighlightColor(Color(color));
    return c;
}

// A small BASIC-like definition built as the reader would build it.
std::unique_ptr<HighlightDefinition> makeDefinition() {
    // The definition starts with its own whitespace context. The five contexts added below follow
    // it, with the placeholder context first; Contexts() is later expected to count five.
    auto def = std::make_unique<HighlightDefinition>();
    def->setDefaultColor(Color(Plain));
    // The placeholder context is set as PlaceholderContextDef and also added as an ordinary
    // top-level context. The String case below shows a placeholder found inside another context as
    // well.
    auto holder = std::make_shared<HighlightContext>(false, false);
    // Group 1 is the type and the optional group 2 is a label. A placeholder's label is the last
    // group that took part in the match: <#name#> labels 'name' and <#type:label#> labels 'label',
    // as the cases below expect.
    holder->setEntryRegEx("<#(\\w+)(?::(\\w+))?#>");
    holder->isPlaceholder = true;
    holder->setName("Placeholders");
    holder->setHighlightColor(Color(Holder));
    def->PlaceholderContextDef = holder;
    def->addContext(holder);

    // BlockComment uses start and end patterns instead of an entry pattern, so it can stay open
    // past a line end. Because it is built without the whitespace flag, its spaces are expected
    // inside one comment segment, not as space segments.
    auto block = context("BlockComment", Comment, false);
    block->setStartRegEx("/\\*");
    block->setEndRegEx("\\*/");
    block->setItalic(true);
    def->addContext(block);
    auto str = context("String", Str);
    // A string is one quoted run on a single line. The class excludes quotes and line breaks, so a
    // quote with no closing quote on the same line is not a string.
    str->setEntryRegEx("\"[^\"\\r\\n]*\"");
    def->addContext(str);
    auto kw = context("Keywords", Keyword);
    kw->setBold(true);
    // Keywords match only whole words and, since the definition is not case-sensitive, in any
    // letter case. The cases expect 'dIM' to be a keyword but 'Dimension', 'x_As' and 'MyEnd' to
    // stay plain.
    for (const char* k : {"Dim", "As", "If", "Then", "End", "Function"}) kw->addKeyword(k);
    def->addContext(kw);
    auto num = context("Numbers", Number);
    // One or more digits. The '5' in 'Dim x = 5' becomes a Number segment at offset 8.
    num->addRegEx("\\d+");
    def->addContext(num);
    return def;
}

} // namespace

// Each case highlights one line with no open context, expects nothing to be left open, and
// compares the whole segment list. The expected segments follow each other with no gaps.
TEST(HighlightDefinition, LinesBecomeSegmentsAndPlaceholders) {
    // Trace of the non-BMP case: the quoted text with its two non-ASCII characters covers offsets
    // 4 to 7 because each code point counts as one. The placeholder <#name#> therefore starts at 9
    // and is 8 long, and its label starts at 11 and is 4 long.
    struct Case {
        const char* what;
        std::u32string text;
        // Inside the String context a space is a text segment of colour 0, not a space segment.
        // 'éé' with no line end gives one plain segment and no line-end segment, and empty text
        // gives no segments at all.
        std::vector<Seg> expected;
    } cases[] = {
        {"keywords, spaces, numbers, line end",
         U"Dim x = 5\r",
         {{0, 3, T, Keyword, true}, {3, 1, S, 0}, {4, 1, T, Plain}, {5, 1, S, 0}, {6, 1, T, Plain},
          {7, 1, S, 0}, {8, 1, T, Number}, {9, 1, E, 0}}},
        {"keywords inside identifiers stay plain",
         U"Dimension x_As MyEnd\r",
         {{0, 9, T, Plain}, {9, 1, S, 0}, {10, 4, T, Plain}, {14, 1, S, 0}, {15, 5, T, Plain}, {20, 1, E, 0}}},
        {"keywords ignore letter case", U"dIM\r", {{0, 3, T, Keyword, true}, {3, 1, E, 0}}},
        {"offsets count characters after non-BMP text",
         U"s = \"\U0001F600\u00e9\" <#name#>\r",
         {{0, 1, T, Plain}, {1, 1, S, 0}, {2, 1, T, Plain}, {3, 1, S, 0}, {4, 4, T, Str}, {8, 1, S, 0},
          {9, 8, PH, Holder, false, false, 11, 4}, {17, 1, E, 0}}},
        {"the label is the last group that took part",
         U"<#type:label#>\r",
         {{0, 14, PH, Holder, false, false, 7, 5}, {14, 1, E, 0}}},
        {"placeholder and whitespace inside a string",
         U"\"a <#b#>\"\r",
         {{0, 2, T, Str}, {2, 1, T, 0}, {3, 5, PH, Holder, false, false, 5, 1}, {8, 1, T, Str}, {9, 1, E, 0}}},
        {"block comment closed on its own line",
         U"1/*x*/2\r",
         {{0, 1, T, Number}, {1, 5, T, Comment, false, true}, {6, 1, T, Number}, {7, 1, E, 0}}},
        {"nothing matches", U"\u00e9\u00e9", {{0, 2, T, Plain}}},
        {"empty text", U"", {}},
    };
    // All cases share one definition. Each call passes nullptr as the open context, so every line
    // starts at the top level.
    auto def = makeDefinition();
    for (const auto& c : cases) {
        TextSegmentList segs;
        TextPlaceholderList holders;
        // Highlight fills segs and holders and returns the context still open at the end of the
        // line, or nullptr.
        auto open = def->Highlight(c.text, segs, holders, nullptr);
        EXPECT_EQ(open, nullptr) << c.what;
        EXPECT_EQ(describe(segs), c.expected) << c.what;
        // Each placeholder is in both lists, once, as the same object.
        std::size_t inSegments = 0;
        for (const auto& s : segs)
            if (s->Type == PH) ++inSegments;
        // The counts must match before the identity check below. That check compares shared
        // pointers, so an equal copy of a placeholder would not count.
        ASSERT_EQ(holders.size(), inSegments) << c.what;
        for (const auto& h : holders)
            EXPECT_EQ(std::count(segs.begin(), segs.end(), std::static_pointer_cast<TextSegment>(h)), 1);
    }
}

// Each line's returned context is passed in as the next line's open context, the way an editor
// carries state down the lines. The comment opens on the first line and closes on the fourth.
TEST(HighlightDefinition, BlockCommentOpenOverSeveralLines) {
    struct Line {
        std::u32string text;
        bool openAfter;
        std::vector<Seg> expected;
    } lines[] = {
        {U"x /* start\r", true, {{0, 1, T, Plain}, {1, 1, S, 0}, {2, 9, T, Comment, false, true}}},
        {U"middle <#p#>\r",
         true,
         {{0, 7, T, Comment, false, true}, {7, 5, PH, Holder, false, false, 9, 1}, {12, 1, T, Comment, false, true}}},
        {U"still\r", true, {{0, 6, T, Comment, false, true}}},
        {U"end */ Dim\r",
         false,
         {{0, 6, T, Comment, false, true}, {6, 1, S, 0}, {7, 3, T, Keyword, true}, {10, 1, E, 0}}},
    };
    auto def = makeDefinition();
    // Starts empty, so the first line is highlighted from the top level.
    std::shared_ptr<HighlightContext> open;
    for (const auto& l : lines) {
        TextSegmentList segs;
        TextPlaceholderList holders;
        // The returned context replaces open. When the fourth line closes the comment, open
        // becomes nullptr and 'Dim' after it is a keyword again.
        open = def->Highlight(l.text, segs, holders, open);
        EXPECT_EQ(describe(segs), l.expected);
        EXPECT_EQ(open != nullptr, l.openAfter);
        if (open) {
            // In this definition only the block comment can stay open.
            EXPECT_EQ(open->Name(), "BlockComment");
        }
    }
}

// A disabled context must not change which context a match is credited to. B's pattern holds two
// capture groups of its own and C follows it, so a miscount of groups before C would give 'baz'
// the wrong colour.
TEST(HighlightDefinition, DisabledContextBeforeEnabledOneKeepsMatchesOnTheRightContext) {
    HighlightDefinition def;
    def.setDefaultColor(Color(Plain));
    auto a = context("A", 0xAA0000);
    a->addKeyword("foo");
    a->setEnabled(false);
    def.addContext(a);
    auto b = context("B", 0x00BB00);
    b->addRegEx("b(a)(r)");
    def.addContext(b);
    auto c = context("C", 0x0000CC);
    c->addKeyword("baz");
    def.addContext(c);

    // Collects the colours of text segments only, in order, so the three values stand for foo, bar
    // and baz.
    auto run = [&] {
        TextSegmentList segs;
        TextPlaceholderList holders;
        def.Highlight(U"foo bar baz\r", segs, holders, nullptr);
        std::vector<uint32_t> colors;
        for (const auto& s : segs)
            if (s->Type == T) colors.push_back(s->TextColor.rgb());
        return colors;
    };
    EXPECT_EQ(run(), (std::vector<uint32_t>{Plain, 0x00BB00, 0x0000CC}));
    // Context names are matched ignoring letter case, so 'a' enables the context named A.
    def.setContextEnabled("a", true);
    EXPECT_TRUE(def.ContextEnabled("A"));
    EXPECT_EQ(run(), (std::vector<uint32_t>{0xAA0000, 0x00BB00, 0x0000CC}));
    def.setContextEnabled("B", false);
    EXPECT_EQ(run(), (std::vector<uint32_t>{0xAA0000, Plain, 0x0000CC}));
    // Three contexts were added and B is now disabled; Contexts() is expected to return two.
    EXPECT_EQ(def.Contexts().size(), 2u);
}

// Neither a context with no pattern nor one whose pattern 'x*' can match nothing may stall the
// scan. 'ab\r' must still come out as one plain segment followed by the line end.
TEST(HighlightDefinition, PatternsThatMatchEmptyTextNeverLoop) {
    HighlightDefinition def;
    def.setDefaultColor(Color(Plain));
    def.addContext(context("Nothing", 0x123456, false)); // no pattern at all: the alternative "()"
    auto stars = context("Stars", 0x654321, false);
    stars->addRegEx("x*");
    def.addContext(stars);
    TextSegmentList segs;
    TextPlaceholderList holders;
    def.Highlight(U"ab\r", segs, holders, nullptr);
    EXPECT_EQ(describe(segs), (std::vector<Seg>{{0, 2, T, Plain}, {2, 1, E, 0}}));

    // Inside a context, an empty-matching sub-context moves on too.
    HighlightDefinition def2;
    // Outer has no whitespace sub-context. Its inner pattern 'y*' can match empty text at every
    // position.
    auto outer = context("Outer", 0x0000AA, false);
    auto inner = context("Inner", 0x00AA00, false);
    inner->addRegEx("y*");
    outer->addSubContext(inner);
    outer->setStartRegEx("<");
    outer->setEndRegEx(">");
    def2.addContext(outer);
    segs.clear();
    // '<ayy>\r' has six characters, so the segments must be contiguous from 0 to 6.
    def2.Highlight(U"<ayy>\r", segs, holders, nullptr);
    ASSERT_FALSE(segs.empty());
    int64_t end = 0;
    for (const auto& s : segs) {
        EXPECT_EQ(s->Offset(), end);
        end = s->EndOffset();
    }
    EXPECT_EQ(end, 6);

    // A symbol pattern that can match empty text must give no symbols for 'abc' and must not loop.
    auto kind = std::make_shared<SymbolsDefinition>();
    kind->Type = "Nothing";
    kind->EntryRegex = "z*";
    def.addSymbol(kind);
    EXPECT_TRUE(def.ScanSymbols(U"abc").empty());
}

// A regex failure must not stop highlighting: the line stays fully covered and the failure is
// reported through the debug log sink collected here.
TEST(HighlightDefinition, RegexErrorsAreLoggedAndTheLineStaysCovered) {
    std::vector<std::string> logged;
    // The lambda holds a reference to a local vector, so the sink is reset to nullptr before the
    // test returns.
    setDebugLogSink([&](const std::string& l) { logged.push_back(l); });
    HighlightDefinition def;
    def.setDefaultColor(Color(Plain));
    auto bad = context("Pathological", 0x111, false);
    // Nested quantifiers on 40 'a' followed by '!' make the engine backtrack heavily. The line
    // must still end exactly at its last segment, and the first logged message is expected to come
    // from Highlight.
    bad->addRegEx("(a+)+$");
    def.addContext(bad);
    std::u32string line(40, U'a');
    line += U"!\r";
    TextSegmentList segs;
    TextPlaceholderList holders;
    EXPECT_EQ(def.Highlight(line, segs, holders, nullptr), nullptr);
    ASSERT_FALSE(segs.empty());
    EXPECT_EQ(segs.back()->EndOffset(), int64_t(line.size()));

    auto broken = context("Broken", 0x222, false);
    // A pattern that does not compile. With it present, 'x y\r' becomes one plain segment of four
    // characters; not even the whitespace is split out.
    broken->addRegEx("(unclosed");
    def.addContext(broken);
    segs.clear();
    def.Highlight(U"x y\r", segs, holders, nullptr);
    EXPECT_EQ(describe(segs), (std::vector<Seg>{{0, 4, T, Plain}}));

    std::string dummyState;
    HighlightDefinition::Rule rule;
    // The same unclosed parenthesis as a block start pattern. IsBlockStart must return 0, and its
    // message is expected third in the log.
    def.addBlockStartRule("(", "", 1);
    EXPECT_EQ(def.IsBlockStart(U"(", "", dummyState, rule), 0);

    // Waits through the test event loop until three messages have arrived, instead of checking the
    // log at once.
    ASSERT_TRUE(testsupport::runEventsUntil([&] { return logged.size() >= 3; }));
    setDebugLogSink(nullptr);
    // rfind(prefix, 0) returns 0 only when the message starts with the prefix.
    EXPECT_EQ(logged[0].rfind("HighlightDefinition.Highlight:", 0), 0u) << logged[0];
    EXPECT_EQ(logged[2].rfind("HighlightDefinition.IsBlockStart:", 0), 0u) << logged[2];
}

TEST(HighlightDefinition, SymbolsHaveTrimmedNamesAndCharacterOffsets) {
    HighlightDefinition def;
    // With no symbol kinds, nothing is found.
    EXPECT_TRUE(def.ScanSymbols(U"Function f()").empty());
    auto fn = std::make_shared<SymbolsDefinition>();
    fn->Type = "Function";
    fn->EntryRegex = "\\s\\w+(?=\\()";
    def.addSymbol(fn);
    auto var = std::make_shared<SymbolsDefinition>();
    var->Type = "Variable";
    var->EntryRegex = "Dim\\s+(\\w+)";
    def.addSymbol(var);
    // One index per symbol kind, in the order the kinds were added.
    EXPECT_EQ(def.symbolIndex(), (std::vector<int64_t>{1, 2}));

    struct Case {
        std::u32string line;
        std::vector<std::tuple<std::u32string, int64_t, std::string>> expected;
    } cases[] = {
        {U"\U0001F600 f(1) Dim bar Dim BAR",
         {{U"f", 1, "Function"}, {U"Dim BAR", 15, "Variable"}}},
        {U"nothing here", {}},
        {U"\u00e9 Function  go()", {{U"go", 11, "Function"}}},
    };
    // The name is trimmed of the blank the function pattern takes, but Offset stays at the start
    // of the match: ' f' gives 'f' at 1, and ' go' after two blanks gives 'go' at 11. 'Dim bar' at
    // 7 and 'Dim BAR' at 15 are one name when case is ignored, so only the later one is kept. The
    // whole match is the name, not its capture group.
    for (const auto& c : cases) {
        std::vector<std::tuple<std::u32string, int64_t, std::string>> got;
        for (const auto& s : def.ScanSymbols(c.line)) got.emplace_back(s.Name, s.Offset, s.Type);
        EXPECT_EQ(got, c.expected);
    }
}

TEST(HighlightDefinition, ALookbehindMadeOptionalNeedsNoTextBeforeTheSymbol) {
    // The lookbehind is made optional in three ways: '?', '{0}' and '*'. 'abc' has no 'Sub '
    // before it and must still yield one symbol at 0.
    for (const char* pattern : {"(?<=Sub\\s)?\\w+", "(?<=Sub\\s){0}\\w+", "(?<=Sub\\s)*\\w+"}) {
        HighlightDefinition def;
        auto kind = std::make_shared<SymbolsDefinition>();
        kind->Type = "Name";
        kind->EntryRegex = pattern;
        def.addSymbol(kind);
        for (const bool shortcuts : {false, true}) {
            // Shortcuts are switched on the same definition, and both settings must give the same
            // result.
            def.setShortcuts(shortcuts);
            const auto found = def.ScanSymbols(U"abc");
            ASSERT_EQ(found.size(), 1u) << pattern << (shortcuts ? " with shortcuts" : "");
            EXPECT_EQ(found[0].Name, U"abc");
            EXPECT_EQ(found[0].Offset, 0);
        }
    }
}

TEST(HighlightDefinition, BlockRulesWithStatesAndConditions) {
    HighlightDefinition def;
    // An end rule is refused while no start is waiting for one.
    EXPECT_FALSE(def.addBlockEndRule("x", ""));
    ASSERT_TRUE(def.addBlockStartRule("^\\s*Function\\b", "", 1));
    EXPECT_FALSE(def.SupportsCodeBlocks());
    // A second start is refused while the first still has no end; SupportsCodeBlocks turns true
    // only once a start has its end.
    EXPECT_FALSE(def.addBlockStartRule("^\\s*If\\b", "", 1));
    ASSERT_TRUE(def.addBlockEndRule("^\\s*End\\s+Function\\b", ""));
    EXPECT_TRUE(def.SupportsCodeBlocks());
    ASSERT_TRUE(def.addBlockStartRule("^\\s*Select\\b", "", 2, "select"));
    // The end's condition 'SELECT' and the start's new state 'select' meet in one folded state.
    // The last argument is the state this end sets.
    ASSERT_TRUE(def.addBlockEndRule("^\\s*End\\s+Select\\b", "SELECT", ""));
    ASSERT_TRUE(def.addBlockStartRule("^\\s*If\\b.*\\bThen\\s*$", "", 1));
    ASSERT_TRUE(def.addBlockEndRule("\\bEnd\\s+If\\b", ""));
    // The Case start has a condition and indent 0. Being last, it needs no end to be accepted.
    ASSERT_TRUE(def.addBlockStartRule("^\\s*Case\\b", "Select", 0, "select"));
    def.addLineContinuationRule("_\\s*$", 3);
    // blockStartDef is keyed by the folded condition. The unconditional rules sit under '' in the
    // order added; the Case rule sits under 'select'.
    auto fn = def.blockStartDef().at("").at(0).pattern;
    auto sel = def.blockStartDef().at("").at(1).pattern;
    auto ifr = def.blockStartDef().at("").at(2).pattern;
    auto caseRule = def.blockStartDef().at("select").at(0).pattern;

    struct Case {
        std::u32string line;
        std::string stateIn;
        int64_t indent;
        std::string afterStart;
        HighlightDefinition::Rule startRule;
        bool isEnd;
        std::string afterEnd;
        HighlightDefinition::Rule endRule;
    } cases[] = {
        {U"function run() as string", "", 1, "", fn, false, "", nullptr},
        {U"End Function", "", 0, "", nullptr, true, "", fn},
        {U"Select Case x", "", 2, "select", sel, false, "select", nullptr},
        {U"Case 1", "SELECT", 0, "select", caseRule, false, "select", nullptr},
        {U"End Select", "Select", 0, "Select", nullptr, true, "", sel},
        {U"If a Then b End If", "", 0, "", nullptr, true, "", ifr}, // one-line If: no block start
        {U"If a Then", "", 1, "", ifr, false, "", nullptr},
        {U"x = 1", "unknown", 0, "unknown", nullptr, false, "unknown", nullptr},
    };
    for (const auto& c : cases) {
        std::string state;
        HighlightDefinition::Rule rule;
        // Returns the matched rule's indent, which can be 0 for a match, as 'Case 1' shows; the
        // rule out-parameter separates a match from no match. With no match the state stays the
        // one passed in, as 'unknown' shows.
        EXPECT_EQ(def.IsBlockStart(c.line, c.stateIn, state, rule), c.indent);
        EXPECT_EQ(state, c.afterStart);
        EXPECT_EQ(rule, c.startRule);
        HighlightDefinition::Rule endRule;
        // state is both input and output. The rule reported is the start pattern that the end
        // closes, so 'End Select' gives sel and the one-line If gives ifr.
        EXPECT_EQ(def.IsBlockEnd(c.line, state, state, endRule), c.isEnd);
        EXPECT_EQ(state, c.afterEnd);
        EXPECT_EQ(endRule, c.endRule);
    }
    // Returns the rule's indent, 3, or 0 when no rule matches. LineContinuationIndent is expected
    // to stay 1, separate from the rule's indent.
    EXPECT_EQ(def.IsLineContinuation(U"a = b + _"), 3);
    EXPECT_EQ(def.IsLineContinuation(U"a = b"), 0);
    EXPECT_EQ(def.LineContinuationIndent(), 1);
}

// Case sensitivity switched on after the definition is built applies to the next Highlight: 'dim'
// is plain and 'Dim' is a keyword.
TEST(HighlightDefinition, PropertiesAndCaseSensitivity) {
    auto def = makeDefinition();
    EXPECT_FALSE(def->CaseSensitive());
    def->setName("CastorelScript");
    EXPECT_EQ(def->Name(), "CastorelScript");
    // YN2Bool accepts 'yes' in any letter case and nothing else, so 'true' gives false.
    EXPECT_TRUE(HighlightDefinition::YN2Bool("YES"));
    EXPECT_FALSE(HighlightDefinition::YN2Bool("true"));
    def->setCaseSensitive(true);
    TextSegmentList segs;
    TextPlaceholderList holders;
    def->Highlight(U"dim Dim", segs, holders, nullptr);
    EXPECT_EQ(segs.front()->TextColor.rgb(), Plain);
    EXPECT_EQ(segs.back()->TextColor.rgb(), Keyword);
    // 'As' is expected first although 'Dim' was added before it.
    EXPECT_EQ(def->Keywords().front(), "As");
    EXPECT_EQ(def->Contexts().size(), 5u); // placeholder context included
}

// CountCapturingGroups must agree with the regex engine. Non-capturing groups, lookarounds, and
// bracketed or escaped parentheses do not count; named groups do; a branch reset counts its widest
// branch; (?n) stops numbering until (?-n).
TEST(HighlightContext, GroupCounting) {
    struct Case {
        const char* pattern;
        int64_t groups;
    } cases[] = {
        {"(?:a)(b)", 1}, {"[(]", 0}, {"[]()]", 0}, {"\\(", 0}, {"\\\\(", 1}, {"[\\](]", 0},
        {"(a(b))", 2},   {"a(", 1},  {"[^]](x)", 1}, {"(?<n>x)", 1}, {"(?'n'x)", 1}, {"(?P<n>x)", 1},
        {"(?<=a)(?<!b)x", 0},
        // As the engine numbers them.
        {"(?|(a)|(b))", 1}, {"(?|(a)(c)|(b))", 2}, {"(?n)(a)(?-n)(b)", 1}, {"\\Q(\\E(a)", 1}, {"(?#(x)(a)", 1},
        // Counted from the text when the engine does not take the pattern on its own.
        {"\\Q(\\E(a", 1}, {"(?#(x)(a", 1}, {"\\Q(a", 0},
    };
    // Each pattern is counted alone, and the pattern is printed next to any mismatch.
    for (const auto& c : cases) EXPECT_EQ(HighlightContext::CountCapturingGroups(c.pattern), c.groups) << c.pattern;
}

// A match goes to the context that made it, whatever groups the patterns
// before it hold: groups are numbered as the engine numbers them.
TEST(HighlightDefinition, GroupsNumberedAsTheEngineNumbersThem) {
    // R, B and K are three distinct colours, so a match credited to the wrong context shows up as
    // the wrong one of them.
    constexpr uint32_t R = 0x000001, B = 0x000002, K = 0x000003;
    // In each of these patterns, counting parentheses naively gives a different group count than
    // the engine does. A miscount would shift the groups of B and K, which come after.
    const char* const first[] = {
        "(?|(#)x|(#)y)",     // a branch reset: one group
        "(?n)(#)x|(#)y",     // no automatic capture: none
        "\\Q(\\E#x|#y",      // a quoted parenthesis: none
        "(?<a>#)x|(?<b>#)y", // named groups count
    };
    for (const char* pattern : first) {
        HighlightDefinition def;
        def.setDefaultColor(Color(Plain));
        auto r = context("R", R);
        r->setEntryRegEx(pattern);
        def.addContext(r);
        auto b = context("B", B);
        b->setEntryRegEx("z");
        def.addContext(b);
        auto k = context("K", K);
        k->addKeyword("Dim");
        def.addContext(k);
        for (const bool shortcuts : {false, true}) {
            SCOPED_TRACE(std::string(pattern) + (shortcuts ? " with shortcuts" : " without shortcuts"));
            def.setShortcuts(shortcuts);
            TextSegmentList segs;
            TextPlaceholderList holders;
            // '#y' can only come from R, 'z' only from B and 'Dim' only from K. The expected list
            // is the same for every pattern and for both shortcut settings.
            def.Highlight(U"Dim z #y\r", segs, holders, nullptr);
            EXPECT_EQ(describe(segs), (std::vector<Seg>{{0, 3, T, K}, {3, 1, S, 0}, {4, 1, T, B}, {5, 1, S, 0},
                                                        {6, 2, T, R}, {8, 1, E, 0}}));
        }
    }
}

TEST(HighlightContext, SubContextNumberingAndPlaceholderHandOver) {
    // A context built with the whitespace flag starts with a whitespace sub-context, which
    // Contexts() does not list.
    auto c = std::make_shared<HighlightContext>(false, true);
    EXPECT_TRUE(c->Contexts().empty());
    auto kw = std::make_shared<HighlightContext>(false, false);
    kw->addKeyword("a");
    kw->addKeyword("");
    kw->addKeyword("b");
    auto re = std::make_shared<HighlightContext>(false, false);
    re->addRegEx("x");
    c->addSubContext(kw);
    c->addSubContext(re);
    // Three entries for the whitespace, keyword and regex sub-contexts, in that order.
    EXPECT_EQ(c->SubExpressionIndex(), (std::vector<int64_t>{1, 3, 5}));
    EXPECT_EQ(c->SubExpressionCount(), 6);
    auto holder = std::make_shared<HighlightContext>(false, false);
    holder->isPlaceholder = true;
    // The first placeholder context is appended to this context and to its whitespace sub-context.
    // The second call has no effect, so the count stays at four.
    c->setPlaceholderContextDef(holder);
    c->setPlaceholderContextDef(std::make_shared<HighlightContext>(false, false)); // ignored
    EXPECT_EQ(c->subContexts.back(), holder);
    EXPECT_EQ(c->subContexts.front()->subContexts.back(), holder); // whitespace got it too
    EXPECT_EQ(c->subContexts.size(), 4u);
    // The background colour also reaches the whitespace sub-context, so spaces inside the context
    // are drawn on it.
    c->setBackgroundColor(Color(0x334455));
    EXPECT_TRUE(c->HasBackgroundColor());
    EXPECT_EQ(c->subContexts.front()->BackgroundColor().rgb(), 0x334455u);
    c->setEndRegEx("x");
    // An empty end pattern clears the one set before.
    c->setEndRegEx("");
    EXPECT_EQ(c->EndRegEx(), "");
}

TEST(HighlightDefinition, WhitespaceAndLineEndsWhateverLeadsThePattern) {
    // Spaces, tabs and line ends are found through the leading whitespace
    // context; with it disabled or no longer leading they are plain text or
    // belong to the context that now claims them.
    constexpr int Tab = TextSegment::WordTab;
    struct Case {
        const char* setup;
        std::u32string line;
        std::vector<Seg> expected;
    } cases[] = {
        {"", U"\t a\r\n", {{0, 1, Tab, 0}, {1, 1, S, 0}, {2, 1, T, Plain}, {3, 2, E, 0}}},
        {"", U"\r\r\n\n", {{0, 1, E, 0}, {1, 2, E, 0}, {3, 1, E, 0}}},
        {"", U" <#p#> ", {{0, 1, S, 0}, {1, 5, PH, Holder, false, false, 3, 1}, {6, 1, S, 0}}},
        {"off", U"\t a\r\n", {{0, 5, T, Plain}}},
        {"off", U"If\t1\r", {{0, 2, T, Keyword, true}, {2, 1, T, Plain}, {3, 1, T, Number}, {4, 1, T, Plain}}},
        // inside a context the whitespace sub-context holds the placeholder
        // context, so its pieces are plain text there
        {"tabs", U"\t \t\r", {{0, 1, Tab, 0x00AA00}, {1, 1, T, 0}, {2, 1, Tab, 0x00AA00}, {3, 1, T, 0}}},
    };
    // Each case gets a fresh definition, because the setups change it. '\r\n' forms one line end
    // of length 2, while lone '\r' and '\n' are one each.
    for (const auto& c : cases) {
        auto def = makeDefinition();
        // 'FieldWhitespace' names the definition's own whitespace context. With it disabled, '\t
        // a\r\n' is one plain segment of five characters, and 'If\t1\r' is split only by the
        // remaining contexts.
        if (std::string(c.setup) == "off") def->setContextEnabled("FieldWhitespace", false);
        if (std::string(c.setup) == "tabs") {
            // The whitespace context now claims only tabs; spaces and line
            // ends go to a context added last.
            auto ws = def->subContexts().front();
            // The whitespace context now claims only tabs.
            ws->setEntryRegEx("\\t");
            ws->setHighlightColor(Color(0x00AA00));
            // refreshSearchString is called so the combined pattern picks up the changed entry
            // pattern.
            def->refreshSearchString();
            auto rest = context("Rest", 0);
            rest->setEntryRegEx("[ \\r\\n]");
            def->addContext(rest);
        }
        TextSegmentList segs;
        TextPlaceholderList holders;
        EXPECT_EQ(def->Highlight(c.line, segs, holders, nullptr), nullptr);
        // Prints the setup and the line length next to a mismatch, since the lines hold control
        // characters.
        EXPECT_EQ(describe(segs), c.expected) << c.setup << " " << c.line.size();
    }
}

// Context names, block states and symbol names are compared after full Unicode case folding, not
// ASCII only.
TEST(HighlightDefinition, NamesAndStatesIgnoreLetterCaseBeyondAscii) {
    auto def = makeDefinition();
    EXPECT_TRUE(def->ContextEnabled("KEYWORDS"));
    def->setContextEnabled("keyWORDS", false);
    EXPECT_FALSE(def->ContextEnabled("Keywords"));
    // Armenian and Cherokee capitals fold like any others.
    ASSERT_TRUE(def->addBlockStartRule("^begin", "\u0531\u0532", 1, "\u13A0"));
    ASSERT_TRUE(def->addBlockEndRule("^end", "\u0561\u0562"));
    std::string state;
    HighlightDefinition::Rule rule;
    // The new state comes back as written in the rule, not folded.
    EXPECT_EQ(def->IsBlockStart(U"begin", "\u0561\u0562", state, rule), 1);
    EXPECT_EQ(state, "\u13A0");
    // The end rule was given small letters and is checked here with a mixed form.
    EXPECT_TRUE(def->IsBlockEnd(U"end", "\u0531\u0562", state, rule));
    // The map key is the folded form of the condition.
    EXPECT_EQ(def->blockStartDef().count(foldCase(std::string_view("\u0531\u0532"))), 1u);

    auto sym = std::make_shared<SymbolsDefinition>();
    sym->Type = "Name";
    sym->EntryRegex = "\\w+";
    def->addSymbol(sym);
    // The name at 0 and the one at 3 differ only in letter case.
    auto found = def->ScanSymbols(U"\u0531b \u0561B");
    ASSERT_EQ(found.size(), 1u); // one name: equal ignoring letter case, the later wins
    EXPECT_EQ(found[0].Offset, 3);
}
