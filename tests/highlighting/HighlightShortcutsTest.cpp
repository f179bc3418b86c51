// The shortcuts of highlighting (keyword contexts looked up by word, lines
// that cannot hold a symbol not scanned) give what the whole patterns give.
#include "highlighting/HighlightDefinition.h"
#include "highlighting/PatternStart.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

std::u32string utf32(const std::string& s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        char32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
        for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + std::size_t(k)]) & 0x3F);
        out.push_back(cp);
        i += std::size_t(extra) + 1;
    }
    return out;
}

// Symbol kinds whose patterns all begin with a look-behind.
const char* const kLookbehindSymbols =
    R"(<symbol type="function"><entryRegEx>(?&lt;=Function\s|Sub\s)\s*[A-Za-z_]\w*</entryRegEx></symbol>
		<symbol type="variable"><entryRegEx>(?&lt;=\bDim\s)\w+</entryRegEx></symbol>)";

// A definition with keyword contexts around pattern contexts that can
// match at the same places, a keyword in two lists, keywords beyond ASCII,
// a block comment, a nested keyword context, placeholders and symbols.
std::string testDefinition(bool caseSensitive, const std::string& early = "Do\\w+",
                           const std::string& symbols = kLookbehindSymbols) {
    return std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<highlightDefinition version="1.4">
	<name>Shortcuts</name>
	<symbols>
		)") + symbols + R"(
	</symbols>
	<placeholders highlightColor="1E1E1E" backgroundColor="D6E4FF">&lt;#([^\r\n]*?)#&gt;</placeholders>
	<contexts defaultColor="111111" caseSensitive=")" +
           (caseSensitive ? "yes" : "no") + R"(">
		<highlightContext name="Comments" highlightColor="008000"><entryRegEx>'[^\r\n]*</entryRegEx></highlightContext>
		<highlightContext name="Block" highlightColor="008001"><startRegEx>/\*</startRegEx><endRegEx>\*/</endRegEx></highlightContext>
		<highlightContext name="Strings" highlightColor="C00000"><entryRegEx>"[^"\r\n]*"</entryRegEx></highlightContext>
		<highlightContext name="Early" highlightColor="000001"><regExes><string>)" + early + R"(</string></regExes></highlightContext>
		<highlightContext name="Keywords" highlightColor="0000C0" bold="true">
			<keywords><string>Dim</string><string>As</string><string>If</string><string>Then</string><string>Else</string>
			<string>ElseIf</string><string>End</string><string>Sub</string><string>Function</string><string>Do</string>
			<string>K9</string><string>_x</string><string>Call</string><string>Done</string></keywords>
		</highlightContext>
		<highlightContext name="Types" highlightColor="267F99">
			<keywords><string>Integer</string><string>String</string><string>Dim</string><string>Int</string></keywords>
		</highlightContext>
		<highlightContext name="Late" highlightColor="000002"><regExes><string>[A-Za-z]+[0-9]</string><string>&amp;h[0-9a-f]+</string><string>\b\d+(?:\.\d+)?</string></regExes></highlightContext>
		<highlightContext name="Beyond" highlightColor="000003"><keywords><string>café</string><string>Über</string></keywords></highlightContext>
		<highlightContext name="Call" highlightColor="000004">
			<entryRegEx>\bInvoke\s+\w+</entryRegEx>
			<highlightContext name="Inner" highlightColor="000005"><keywords><string>Invoke</string><string>Dim</string></keywords></highlightContext>
		</highlightContext>
		<highlightContext name="Glued" highlightColor="000006">
			<entryRegEx>\bGlue\w+</entryRegEx>
			<highlightContext name="GluedInner" highlightColor="000007"><entryRegEx>Dim</entryRegEx></highlightContext>
		</highlightContext>
	</contexts>
</highlightDefinition>
)";
}

// A context found by `first`, then one found by "z", then keywords: the
// keywords' group comes after the groups that `first` holds.
std::string threeContexts(const std::string& first) {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<highlightDefinition version="1.4">
	<contexts defaultColor="111111">
		<highlightContext name="R" highlightColor="000001"><entryRegEx>)" +
           first + R"(</entryRegEx></highlightContext>
		<highlightContext name="B" highlightColor="000002"><entryRegEx>z</entryRegEx></highlightContext>
		<highlightContext name="K" highlightColor="000003"><keywords><string>Dim</string></keywords></highlightContext>
	</contexts>
</highlightDefinition>
)";
}

const std::vector<std::string>& lines() {
    static const std::vector<std::string> l = {
        "Dim x As Integer = 5",
        "dim X as INTEGER, DIM y AS string",
        "Dimension = xDim + Dim_x + Dim2 + _Dim + _x + _X + x_",
        "If a Then b Else c End If ElseIf Elsewhere",
        "Double DoIt Do Done do DO",
        "Int8 Int K9 k9 K99 int8 ab1Dim Int8If",
        "' Dim in a comment",
        "s = \"Dim As If\" + Dim",
        "\xC3\xA9" "Dim Dim\xC3\xA9 caf\xC3\xA9 Caf\xC3\xA9 CAF\xC3\x89 \xC3\x9C" "ber \xC3\xBC" "ber",
        "\xC5\xBF" "ub Sub \xC5\xBF" "UB",                  // long s folds to s
        "\xE2\x84\xAA" "9 K9 \xE2\x84\xAA",                 // Kelvin sign folds to k
        "Dim\xCC\x81 Dim\xC2\xB7" "As Dim\xD9\xA3 Dim\xC2\xB2", // a combining mark, a middle dot, digits beyond ASCII
        "x = /* Dim */ Dim /* open",
        "still Dim inside",
        "end */ Dim As",
        "Function Foo(a As Integer)",
        "Sub  bar",
        "  Private Sub Baz_1 ' Sub Qux",
        "Function Sub x", // the second symbol's look-behind starts inside the first one
        "Sub Sub Sub y",
        "&hFF .5 1.5 Dim.5 x.Dim Dim.x",
        "<#label#> Dim<#x#>Dim",
        "\tDim\tAs\t",
        "/* a\r\nb\rc\nd\t<#e#> */ Dim\r\nAs", // line ends inside a text, as a caller may give them
        "Invoke Dim As",
        "GlueDim Glue_Dim_x GlueAs Glue", // a word match with a match inside
        "",
        "Dim",
        "As_",
        "Dim\xE2\x86\x92" "As",
        "x ab Dim ac Dim",
        "abc",
        "Sub abc",
        "[ Dim",
        "[x] Dim",
        "Dim z #x",
        "Dim z #y z1",
    };
    return l;
}

struct Result {
    std::vector<SegmentRunBuilder::Run> runs;
    std::vector<std::vector<int64_t>> holders;
    HighlightContext* context = nullptr;
    std::vector<DocumentSymbol> symbols;
};

Result highlight(HighlightDefinition& def, const std::u32string& line, const std::shared_ptr<HighlightContext>& in,
                 std::shared_ptr<HighlightContext>& out) {
    Result r;
    SegmentRunBuilder b;
    out = def.Highlight(line + U"\r", b, in);
    r.runs = b.runs;
    for (const auto& p : b.placeholders)
        r.holders.push_back({p->Offset(), p->Length(), p->textRange->Offset(), p->textRange->Length()});
    r.context = out.get();
    r.symbols = def.ScanSymbols(line);
    return r;
}

// Every line of the document, in order with the context carried, with and
// without the shortcuts.
void expectSameWithAndWithoutShortcuts(HighlightDefinition& def, const std::vector<std::string>& text) {
    std::shared_ptr<HighlightContext> carried;
    for (const std::string& l : text) {
        SCOPED_TRACE(l);
        const std::u32string line = utf32(l);
        std::shared_ptr<HighlightContext> plainOut, quickOut;
        def.setShortcuts(false);
        const Result plain = highlight(def, line, carried, plainOut);
        def.setShortcuts(true);
        const Result quick = highlight(def, line, carried, quickOut);
        ASSERT_EQ(plain.runs.size(), quick.runs.size());
        for (std::size_t i = 0; i < plain.runs.size(); ++i) {
            EXPECT_EQ(plain.runs[i].offset, quick.runs[i].offset) << "run " << i;
            EXPECT_EQ(plain.runs[i].length, quick.runs[i].length) << "run " << i;
            EXPECT_EQ(plain.runs[i].style, quick.runs[i].style) << "run " << i;
        }
        EXPECT_EQ(plain.holders, quick.holders);
        EXPECT_EQ(plain.context, quick.context);
        ASSERT_EQ(plain.symbols.size(), quick.symbols.size());
        for (std::size_t i = 0; i < plain.symbols.size(); ++i) {
            EXPECT_EQ(plain.symbols[i].Name, quick.symbols[i].Name);
            EXPECT_EQ(plain.symbols[i].Offset, quick.symbols[i].Offset);
            EXPECT_EQ(plain.symbols[i].Type, quick.symbols[i].Type);
        }
        carried = plainOut;
    }
}

TEST(HighlightShortcuts, SameResultsAsTheWholePatterns) {
    struct Case {
        const char* name;
        std::string xml; // empty: the shipped definition
    };
    const Case cases[] = {
        {"shipped", ""},
        {"ignoring case", testDefinition(false)},
        {"minding case", testDefinition(true)},
        // A pattern that can stop the whole search: found only through the
        // whole pattern.
        {"backtracking control", testDefinition(false, "a(*COMMIT)b|Do\\w+")},
        // The same behind quoted text that looks like the start of a class.
        {"backtracking control after quoted text", testDefinition(false, "\\Q[\\E(*COMMIT)x]|Do\\w+")},
        // Groups numbered as the engine numbers them: a branch reset, and
        // groups that do not capture.
        {"branch reset", threeContexts("(?|(#)x|(#)y)")},
        {"no automatic capture", threeContexts("(?n)(#)x|(#)y")},
        // A look-behind that a quantifier makes optional finds symbols on
        // lines without its text.
        {"optional look-behind", testDefinition(false, "Do\\w+",
                                                R"(<symbol type="s"><entryRegEx>(?&lt;=Sub\s)?\w+</entryRegEx></symbol>)")},
        {"look-behind repeated no times", testDefinition(false, "Do\\w+",
                                                         R"(<symbol type="s"><entryRegEx>(?&lt;=Sub\s){0}\w+</entryRegEx></symbol>)")},
        {"look-behind repeated any times", testDefinition(false, "Do\\w+",
                                                          R"(<symbol type="s"><entryRegEx>(?&lt;=Sub\s)*\w+</entryRegEx></symbol>)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HighlightDefinition def;
        if (c.xml.empty())
            ASSERT_TRUE(def.LoadFromXml(std::filesystem::path(std::string(CPC_TEST_RESOURCES) + "/Vormling.txt")));
        else
            ASSERT_TRUE(def.LoadFromXml(c.xml));
        expectSameWithAndWithoutShortcuts(def, lines());
    }
}

// The cases above must exercise what they compare: keywords found by word,
// with the pattern contexts around them winning where they come first.
TEST(HighlightShortcuts, KeywordsAndPatternsAtTheSamePlace) {
    HighlightDefinition def;
    ASSERT_TRUE(def.LoadFromXml(testDefinition(false)));
    struct Case {
        const char* line;
        int64_t offset, length;
        uint32_t color;
    };
    const Case cases[] = {
        {"Do x", 0, 2, 0x0000C0},       // "Do\w+" fails, the keyword follows
        {"Double", 0, 6, 0x000001},     // the earlier pattern context
        {"Done", 0, 4, 0x000001},       // a keyword too: the earlier pattern context wins
        {"K9", 0, 2, 0x0000C0},         // the keyword context comes before "[A-Za-z]+[0-9]"
        {"Int8", 0, 4, 0x000002},       // not a whole keyword: the later pattern
        {"x Dim", 2, 3, 0x0000C0},      // in two lists: the first
        {"caf\xC3\xA9", 0, 4, 0x000003}, // keywords beyond ASCII
        {"xDim", 0, 4, 0x111111},       // inside a word: plain text
        {"ab1Dim", 3, 3, 0x111111},     // after a match that ends inside a word too
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        SegmentRunBuilder b;
        def.Highlight(utf32(c.line) + U"\r", b, nullptr);
        bool found = false;
        for (const auto& r : b.runs)
            if (r.offset == c.offset && r.length == c.length) {
                found = true;
                EXPECT_EQ(SegmentStyles::style(r.style).text.rgb(), c.color);
            }
        EXPECT_TRUE(found);
    }
}

TEST(PatternStart, CharactersAMatchCanStartWith) {
    struct Case {
        const char* pattern;
        bool caseless;
        bool narrows;
        const char32_t* may;    // characters that can start a match
        const char32_t* cannot; // characters that cannot
    };
    const Case cases[] = {
        {"abc|d", false, true, U"ad", U"AbD "},
        {"abc|d", true, true, U"aAdD\u212A", U"bc "},
        {"\\b\\d+|(?<![\\w.])\\.\\d+", true, true, U"09.\u0663", U"a_ "},
        {"(?:'|//)[^\\r\\n]*", false, true, U"'/", U"a\r"},
        {"[^a]x", false, false, U"", U""},     // a negated class: any character
        {"x*y", false, true, U"xy", U"z"},
        {"x*", false, false, U"", U""},        // can be empty
        {"(?i)x", false, false, U"", U""},     // option settings are not read
        {"\\p{L}x", false, false, U"", U""},   // nor Unicode properties
        {"\\Q[\\E(*COMMIT)x]", false, false, U"", U""}, // nor quoted text
        {"[]a]b", false, true, U"]a", U"b"},
        {"\\s*[A-Za-z_]", false, true, U" \tAz_", U"0."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        const PatternStart s = readPatternStart(c.pattern, c.caseless);
        EXPECT_EQ(s.narrows(), c.narrows);
        if (!s.narrows()) continue;
        for (const char32_t* m = c.may; *m; ++m) EXPECT_TRUE(s.mayStart(*m)) << uint32_t(*m);
        for (const char32_t* m = c.cannot; *m; ++m) EXPECT_FALSE(s.mayStart(*m)) << uint32_t(*m);
    }
}

TEST(PatternStart, LeadingLookbehindBody) {
    struct Case {
        const char* pattern;
        const char* body;
    };
    const Case cases[] = {
        {"(?<=Function\\s|Sub\\s)(?<=\\bFunction\\s)\\s*\\w+", "Function\\s|Sub\\s"},
        {"(?<=a)b|c", ""},     // the second alternative needs no look-behind
        {"x(?<=a)b", ""},      // not first
        {"(?<!a)b", ""},       // negative
        {"(?<=a(b)b", ""},     // not read whole
        {"(?<=a)?b", ""},      // optional
        {"(?<=a){0}b", ""},
        {"(?<=a)*b", ""},
        {"(?<=a){0,1}b", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(leadingLookbehind(c.pattern), c.body) << c.pattern;
}

} // namespace
