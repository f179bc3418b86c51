// Reading and writing syntax definitions as XML, and the shipped definition.

#include "highlighting/HighlightDefinition.h"

#include "platform/Xml.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <QTemporaryDir>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Wraps body in an XML declaration and a highlightDefinition root. rootAttributes must start with
// a space, as ' version="1.4"' does.
std::string doc(const std::string& body, const std::string& rootAttributes = "") {
    return "<?xml version=\"1.0\"?>\n<highlightDefinition" + rootAttributes + ">\n" + body + "\n</highlightDefinition>\n";
}

// The whole structure of a definition as text, so that two definitions can be
// compared in one go and a difference shows where it is.
void describeContext(std::ostringstream& out, const HighlightContext& c, int depth) {
    // Two spaces per nesting level.
    const std::string pad(std::size_t(depth) * 2, ' ');
    out << pad << "context '" << c.Name() << "' fg=" << HighlightDefinition::ColorToText(c.HighlightColor());
    if (c.HasBackgroundColor()) out << " bg=" << HighlightDefinition::ColorToText(c.BackgroundColor());
    out << (c.Bold() ? " bold" : "") << (c.Italic() ? " italic" : "") << (c.Underline() ? " underline" : "")
        << (c.Enabled() ? "" : " disabled") << (c.isPlaceholder ? " placeholder" : "") << "\n";
    // The start, end and entry patterns are printed even when empty, so a pattern that moves from
    // one to another shows as a difference.
    out << pad << "  start=" << c.StartRegEx() << " end=" << c.EndRegEx() << " entry=" << c.EntryRegEx() << "\n";
    for (const auto& k : c.keywords) out << pad << "  keyword " << k << "\n";
    for (const auto& r : c.regexes) out << pad << "  regex " << r << "\n";
    // The search pattern is printed as well as the keywords and regexes it is built from.
    out << pad << "  pattern " << c.SearchPattern() << "\n";
    for (const auto& s : c.subContexts) {
        // A placeholder sub-context is printed only as a marker, so the shared placeholder context
        // is described in full just once, at the top.
        if (s->isPlaceholder) out << pad << "  (placeholder)\n";
        else describeContext(out, *s, depth + 1);
    }
}

// Gives the definition's whole state as lines of text: block rules by state with indent and any
// new state, each end with the start it closes, continuations, symbols, the placeholder context,
// the top-level contexts and the combined pattern. For these tests, two definitions are equal when
// these texts are equal.
std::string describe(const HighlightDefinition& d) {
    std::ostringstream out;
    out << "name=" << d.Name() << " default=" << HighlightDefinition::ColorToText(d.DefaultColor())
        << " case=" << d.CaseSensitive() << "\n";
    for (const auto& [state, starts] : d.blockStartDef())
        for (const auto& s : starts)
            out << "start [" << state << "] " << s.pattern->SearchPattern() << " indent=" << s.indent
                << (s.setsState ? " new=" + s.newState : std::string()) << "\n";
    for (const auto& [state, ends] : d.blockEndDef())
        for (const auto& e : ends)
            out << "end [" << state << "] " << e.pattern->SearchPattern() << " closes "
                << e.startPattern->SearchPattern() << (e.setsState ? " new=" + e.newState : std::string()) << "\n";
    for (const auto& [p, indent] : d.lineContinuationDef())
        out << "continuation " << p->SearchPattern() << " indent=" << indent << "\n";
    for (const auto& s : d.Symbols()) out << "symbol " << s->Type << " " << s->EntryRegex << "\n";
    if (d.PlaceholderContextDef) describeContext(out, *d.PlaceholderContextDef, 0);
    for (const auto& c : d.subContexts())
        if (!c->isPlaceholder) describeContext(out, *c, 0);
    out << "combined " << d.ContextPattern() << "\n";
    return out.str();
}

// The contexts read from XML, without the definition's own whitespace context
// and the placeholder context.
std::vector<std::shared_ptr<HighlightContext>> readContexts(const HighlightDefinition& d) {
    // Skips the placeholder context and any context named as the whitespace context, leaving the
    // contexts read from the XML in document order.
    std::vector<std::shared_ptr<HighlightContext>> out;
    for (const auto& c : d.subContexts())
        if (!c->isPlaceholder && c->Name() != HighlightContext::WhitespaceName) out.push_back(c);
    return out;
}

// Rich uses most of what the reader accepts: conditions and new states on block rules, a negative
// indent, a continuation, a symbol with no pattern, a styled placeholder, nested contexts
// including a disabled one, keywords mixed with a regex, and caseSensitive 'yes'. It feeds the
// round-trip and file tests.
const std::string Rich = doc(R"(
<name>Rich</name>
<blockStartMarker indent="1">^\s*Function\b</blockStartMarker>
<blockEndMarker>^\s*End\s+Function\b</blockEndMarker>
<blockStartMarker condition="sel" indent="2" newstate="">^\s*Case\b</blockStartMarker>
<blockEndMarker condition="sel" newstate="outer">^\s*End\s+Select\b</blockEndMarker>
<blockStartMarker indent="-1">^\s*Else\b</blockStartMarker>
<lineContinuationMarker indent="2">_\s*$</lineContinuationMarker>
<symbols>
  <symbol type="function"><entryRegEx>(?&lt;=Function\s)\w+</entryRegEx></symbol>
  <symbol type="empty"/>
</symbols>
<placeholders highlightColor="#102030" backgroundColor="#D6E4FF" bold="true" underline="true">&lt;#([^#]*)#&gt;</placeholders>
<contexts defaultColor="#1E1E1E" caseSensitive="yes">
  <highlightContext name="Block" highlightColor="#00FF00" backgroundColor="#FFFFE0" italic="true">
    <startRegEx>/\*</startRegEx>
    <endRegEx>\*/</endRegEx>
    <highlightContext name="Todo" highlightColor="#FF0000" bold="true">
      <keywords><string>TODO</string><string>FIXME</string></keywords>
      <highlightContext name="Deep" highlightColor="#0000FF" enabled="false">
        <regExes><string>!+</string></regExes>
      </highlightContext>
    </highlightContext>
  </highlightContext>
  <highlightContext name="Keywords" highlightColor="#0033B3" bold="true" italic="true" underline="true">
    <keywords><string>If</string><string>Then</string></keywords>
    <regExes><string>\d+</string></regExes>
  </highlightContext>
  <highlightContext name="Off" highlightColor="#000000" enabled="false">
    <entryRegEx>@\w+</entryRegEx>
  </highlightContext>
</contexts>)",
                             " version=\"1.4\"");

} // namespace

// ---- Reading: documents accepted and rejected ----

TEST(HighlightDefinitionXml, ReaderAcceptsAndRejects) {
    using Check = std::function<void(const HighlightDefinition&)>;
    // Each case gives the XML, the value LoadFromXml must return, and an optional check of what
    // the definition holds afterwards. The check matters most for failures: a failed load keeps
    // what was read before the failing element.
    struct Case {
        const char* what;
        std::string xml;
        bool result;
        Check check; // the state the definition is left in
    };
    // A root with no contexts still leaves the definition's own whitespace context, named
    // 'fieldwhitespace' in small letters.
    const Check onlyWhitespace = [](const HighlightDefinition& d) {
        ASSERT_EQ(d.subContexts().size(), 1u);
        EXPECT_EQ(d.subContexts()[0]->Name(), "fieldwhitespace");
    };
    const Case cases[] = {
        {"an empty root of version 1.4", doc("", " version=\"1.4\""), true, onlyWhitespace},
        {"no version", doc(""), true, onlyWhitespace},
        {"version 1", doc("", " version=\"1\""), true, onlyWhitespace},
        {"a version that is no number", doc("", " version=\"new\""), true, onlyWhitespace},
        {"version 1.5", doc("<name>x</name>", " version=\"1.5\""), false,
         [](const HighlightDefinition& d) { EXPECT_EQ(d.Name(), ""); }},
        {"version 2", doc("", " version=\"2\""), false, nullptr},
        {"a root written in capitals", "<HIGHLIGHTDEFINITION><NAME>Caps</NAME></HIGHLIGHTDEFINITION>", true,
         [](const HighlightDefinition& d) { EXPECT_EQ(d.Name(), "Caps"); }},
        {"a comment before the root", "<!-- x --><highlightDefinition/>", false, nullptr},
        {"a root of another name", "<helperFunctions/>", false, nullptr},
        {"text that is not well-formed", "<highlightDefinition><name>x</highlightDefinition>", false, nullptr},
        {"an empty text", "", false, nullptr},
        {"an entity declaration", "<!DOCTYPE h [<!ENTITY e \"x\">]><highlightDefinition/>", false, nullptr},
        // Contexts are read recursively: the parser refuses such depth first.
        {"contexts nested 100,000 deep", [] {
             // The tags are built as text, all openings then all closings, so the document is
             // well-formed and only its depth is tested.
             std::string nested;
             for (int i = 0; i < 100000; ++i) nested += "<highlightContext>";
             for (int i = 0; i < 100000; ++i) nested += "</highlightContext>";
             return doc("<contexts>" + nested + "</contexts>");
         }(),
         false, nullptr},
        // The parser alone took seconds comparing the attributes.
        {"an element with 50,000 attributes", [] {
             // 50,000 distinct attribute names on one element. The check expects the name to stay
             // empty, so nothing was read at all.
             std::string attributes;
             for (int i = 0; i < 50000; ++i) attributes += " a" + std::to_string(i) + "=\"x\"";
             return doc("<name" + attributes + ">n</name>");
         }(),
         false, [](const HighlightDefinition& d) { EXPECT_EQ(d.Name(), ""); }},
        // Building the tree alone took a quarter of a minute for 100 MB of them.
        {"a name and a million elements", [] {
             // About four million characters of empty elements follow a valid name. The name is
             // still not set, so the whole text is refused before any element is read.
             std::string elements;
             for (int i = 0; i < 1'000'000; ++i) elements += "<e/>";
             return doc("<name>n</name>" + elements);
         }(),
         false, [](const HighlightDefinition& d) { EXPECT_EQ(d.Name(), ""); }},
        {"the last name wins and CDATA is text", doc("<name>a</name><name><![CDATA[b<c]]></name>"), true,
         [](const HighlightDefinition& d) { EXPECT_EQ(d.Name(), "b<c"); }},
        {"an empty name fails and keeps what came before",
         doc("<name>first</name><symbols><symbol type=\"f\"><entryRegEx>x</entryRegEx></symbol></symbols>"
             "<name></name><name>never</name>"),
         false,
         [](const HighlightDefinition& d) {
             // The first name and the symbol are kept, but the name after the empty one is not, so
             // reading stops at the first failing element.
             EXPECT_EQ(d.Name(), "first");
             EXPECT_EQ(d.Symbols().size(), 1u);
         }},
        {"a name of white space only fails", doc("<name>   </name>"), false, nullptr},
        {"unknown elements at the root are passed over", doc("<colour>red</colour><!-- c --><name>n</name>"), true,
         [](const HighlightDefinition& d) { EXPECT_EQ(d.Name(), "n"); }},
        {"start, end, start, end",
         doc("<blockStartMarker indent=\"1\">a</blockStartMarker><blockEndMarker>b</blockEndMarker>"
             "<name>between</name>"
             "<blockStartMarker condition=\"S\" indent=\"2.7\">c</blockStartMarker>"
             "<blockEndMarker condition=\"T\">d</blockEndMarker>"),
         true,
         [](const HighlightDefinition& d) {
             // The two pairs sit under '' and under 's', the folded form of 'S', and the indent
             // '2.7' is read as 2. The end with condition 'T' is still linked to the start read
             // just before it, so an end pairs with the last start, whatever their conditions; a
             // name between the pairs does not matter.
             ASSERT_EQ(d.blockStartDef().at("").size(), 1u);
             ASSERT_EQ(d.blockStartDef().at("s").size(), 1u);
             const auto& s1 = d.blockStartDef().at("")[0];
             const auto& s2 = d.blockStartDef().at("s")[0];
             EXPECT_EQ(s1.indent, 1);
             EXPECT_EQ(s2.indent, 2);
             EXPECT_EQ(d.blockEndDef().at("")[0].startPattern, s1.pattern);
             EXPECT_EQ(d.blockEndDef().at("t")[0].startPattern, s2.pattern);
             EXPECT_EQ(d.blockEndDef().at("t")[0].pattern->SearchPattern(), "d");
         }},
        {"start, start fails after the first start",
         doc("<blockStartMarker>a</blockStartMarker><blockStartMarker>b</blockStartMarker><name>n</name>"), false,
         [](const HighlightDefinition& d) {
             // Only the first start is kept. The second start was refused, and so was everything
             // after it, including the name.
             ASSERT_EQ(d.blockStartDef().at("").size(), 1u);
             EXPECT_EQ(d.blockStartDef().at("")[0].pattern->SearchPattern(), "a");
             EXPECT_EQ(d.Name(), "");
         }},
        {"an end first", doc("<blockEndMarker>a</blockEndMarker>"), false,
         [](const HighlightDefinition& d) { EXPECT_TRUE(d.blockEndDef().empty()); }},
        {"a lone start at the end", doc("<blockStartMarker indent=\"1\">a</blockStartMarker>"), true,
         [](const HighlightDefinition& d) {
             // A start with no end is kept and the load succeeds, but SupportsCodeBlocks stays
             // false.
             EXPECT_EQ(d.blockStartDef().at("").size(), 1u);
             EXPECT_FALSE(d.SupportsCodeBlocks());
         }},
        {"an empty start marker leaves no empty group",
         doc("<blockStartMarker condition=\"x\"></blockStartMarker>"), false,
         [](const HighlightDefinition& d) { EXPECT_TRUE(d.blockStartDef().empty()); }},
        {"newstate present but empty, and absent",
         doc("<blockStartMarker newstate=\"\">a</blockStartMarker><blockEndMarker>b</blockEndMarker>"), true,
         [](const HighlightDefinition& d) {
             // newstate="" sets setsState with an empty state, while a missing attribute leaves
             // setsState false.
             const auto& s = d.blockStartDef().at("")[0];
             EXPECT_TRUE(s.setsState);
             EXPECT_EQ(s.newState, "");
             EXPECT_FALSE(d.blockEndDef().at("")[0].setsState);
         }},
        {"line continuation with its indent", doc("<lineContinuationMarker indent=\"3\">_$</lineContinuationMarker>"),
         true,
         [](const HighlightDefinition& d) {
             // The pattern is kept as written and the indent attribute is read as a number.
             ASSERT_EQ(d.lineContinuationDef().size(), 1u);
             EXPECT_EQ(d.lineContinuationDef()[0].first->SearchPattern(), "_$");
             EXPECT_EQ(d.lineContinuationDef()[0].second, 3);
         }},
        {"symbols: the last entryRegEx wins, other children are skipped",
         doc("<symbols><!-- c --><other type=\"x\"/><symbol type=\"fn\"><entryRegEx>a</entryRegEx>"
             "<ENTRYREGEX>b</ENTRYREGEX></symbol><Symbol/></symbols>"),
         true,
         [](const HighlightDefinition& d) {
             // Other children and comments are skipped, and element names are matched ignoring
             // letter case ('ENTRYREGEX', 'Symbol'). The later entryRegEx replaces the earlier
             // one, and a symbol with no entryRegEx at all is added with an empty pattern. An
             // empty entryRegEx, in the next case, fails instead.
             ASSERT_EQ(d.Symbols().size(), 2u);
             EXPECT_EQ(d.Symbols()[0]->Type, "fn");
             EXPECT_EQ(d.Symbols()[0]->EntryRegex, "b");
             EXPECT_EQ(d.Symbols()[1]->EntryRegex, "");
         }},
        {"a symbol with an empty entryRegEx is not added",
         doc("<symbols><symbol type=\"a\"><entryRegEx>x</entryRegEx></symbol>"
             "<symbol type=\"b\"><entryRegEx/></symbol></symbols>"),
         false, [](const HighlightDefinition& d) { EXPECT_EQ(d.Symbols().size(), 1u); }},
        {"an empty placeholders element adds nothing", doc("<placeholders highlightColor=\"#FF0000\"/>"), false,
         [](const HighlightDefinition& d) {
             // A placeholders element with no text fails and leaves no placeholder context; only
             // the whitespace context remains.
             EXPECT_EQ(d.PlaceholderContextDef, nullptr);
             EXPECT_EQ(d.subContexts().size(), 1u);
         }},
        {"placeholders after contexts",
         doc("<contexts><highlightContext name=\"A\"><entryRegEx>a</entryRegEx></highlightContext></contexts>"
             "<placeholders>&lt;#(.*?)#&gt;</placeholders>"
             "<contexts><highlightContext name=\"B\"><entryRegEx>b</entryRegEx></highlightContext></contexts>"),
         true,
         [](const HighlightDefinition& d) {
             // Top-level contexts follow document order after the whitespace context, with the
             // placeholder context between A and B. Only B, read after it, gets the placeholder
             // context as a sub-context, right after its own whitespace context. The placeholder's
             // pattern is the element's text with entities decoded.
             ASSERT_EQ(d.subContexts().size(), 4u);
             EXPECT_EQ(d.subContexts()[1]->Name(), "A");
             EXPECT_EQ(d.subContexts()[1]->subContexts.size(), 1u); // whitespace only
             EXPECT_TRUE(d.subContexts()[2]->isPlaceholder);
             EXPECT_EQ(d.subContexts()[2]->Name(), "Placeholders");
             EXPECT_EQ(d.subContexts()[2]->EntryRegEx(), "<#(.*?)#>");
             ASSERT_EQ(d.subContexts()[3]->subContexts.size(), 2u);
             EXPECT_EQ(d.subContexts()[3]->subContexts[1], d.PlaceholderContextDef);
         }},
        {"a comment among the contexts is passed over, any element name is a context",
         doc("<contexts><!-- a comment -->stray text<anything name=\"X\"><entryRegEx>x</entryRegEx></anything>"
             "</contexts>"),
         true,
         [](const HighlightDefinition& d) {
             // Stray text and comments between contexts are skipped, and an element of any name is
             // read as a context.
             auto cs = readContexts(d);
             ASSERT_EQ(cs.size(), 1u);
             EXPECT_EQ(cs[0]->Name(), "X");
         }},
        {"inside keywords a comment is skipped and any element is an entry",
         doc("<contexts><highlightContext name=\"K\"><keywords><string>a</string><!-- c --><word>b</word>"
             "</keywords><Keywords><string>c</string></Keywords><other><string>d</string></other>"
             "</highlightContext></contexts>"),
         true,
         [](const HighlightDefinition& d) {
             // Inside keywords any child element is a keyword. A second keywords element written
             // in capitals adds to the list, but strings inside an element of another name add
             // nothing.
             auto cs = readContexts(d);
             ASSERT_EQ(cs.size(), 1u);
             EXPECT_EQ(cs[0]->keywords, (std::vector<std::string>{"a", "b", "c"}));
         }},
        {"an empty keyword fails; the context is not added, the one before stays",
         doc("<contexts><highlightContext name=\"A\"/><highlightContext name=\"B\"><keywords>"
             "<string>x</string><string/></keywords></highlightContext></contexts>"),
         false,
         [](const HighlightDefinition& d) {
             // B failed on its empty keyword and is not added; A, read before it, stays.
             auto cs = readContexts(d);
             ASSERT_EQ(cs.size(), 1u);
             EXPECT_EQ(cs[0]->Name(), "A");
         }},
        {"a keyword of white space only fails",
         doc("<contexts><highlightContext><keywords><string> </string></keywords></highlightContext></contexts>"),
         false, nullptr},
        {"text directly inside keywords fails",
         doc("<contexts><highlightContext><keywords>If</keywords></highlightContext></contexts>"), false, nullptr},
        {"an empty pattern in a nested context fails the whole top-level context",
         doc("<contexts><highlightContext name=\"Top\"><highlightContext name=\"In\"><startRegEx/>"
             "</highlightContext></highlightContext></contexts>"),
         false, [](const HighlightDefinition& d) { EXPECT_TRUE(readContexts(d).empty()); }},
        {"later patterns replace earlier ones, other children are ignored",
         doc("<contexts><highlightContext><entryRegEx>a</entryRegEx><colour/><!-- c -->"
             "<ENTRYREGEX>b</ENTRYREGEX></highlightContext></contexts>"),
         true, [](const HighlightDefinition& d) { EXPECT_EQ(readContexts(d)[0]->EntryRegEx(), "b"); }},
        {"caseSensitive Yes; a nested context keeps it and has its own whitespace context",
         doc("<contexts caseSensitive=\"Yes\"><highlightContext name=\"A\"><highlightContext name=\"B\">"
             "<highlightContext name=\"C\"><keywords><string>If</string></keywords></highlightContext>"
             "</highlightContext></highlightContext></contexts>"),
         true,
         [](const HighlightDefinition& d) {
             // A holds its whitespace context and B, and B holds its own whitespace context and C,
             // so every nested level gets one. With case sensitivity on, 'if' keeps the default
             // colour and 'If' takes C's colour.
             EXPECT_TRUE(d.CaseSensitive());
             auto a = readContexts(d)[0];
             ASSERT_EQ(a->subContexts.size(), 2u);
             auto b = a->subContexts[1];
             ASSERT_EQ(b->subContexts.size(), 2u);
             EXPECT_EQ(b->subContexts[0]->Name(), "fieldwhitespace");
             auto c = b->subContexts[1];
             TextSegmentList segs;
             TextPlaceholderList holders;
             HighlightDefinition& def = const_cast<HighlightDefinition&>(d);
             def.Highlight(U"if If\n", segs, holders, nullptr);
             // Only the keyword in its own letter case is found.
             ASSERT_GE(segs.size(), 3u);
             EXPECT_EQ(segs[0]->TextColor, d.DefaultColor());
             EXPECT_EQ(segs[2]->TextColor, c->HighlightColor());
         }},
        {"no caseSensitive: not case-sensitive", doc("<contexts><highlightContext/></contexts>"), true,
         [](const HighlightDefinition& d) { EXPECT_FALSE(d.CaseSensitive()); }},
    };
    // A fresh definition for each case, so no case sees what another left behind.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HighlightDefinition d;
        EXPECT_EQ(d.LoadFromXml(c.xml), c.result);
        if (c.check) c.check(d);
    }
}

// ---- Reading: attribute values ----

TEST(HighlightDefinitionXml, AttributeValues) {
    // Each set of attributes is tried on a context and on the placeholders element, and both must
    // read them the same way.
    struct Case {
        const char* attributes;
        uint32_t color;
        bool hasBackground;
        uint32_t background;
        bool bold, italic, underline, enabled;
    } cases[] = {
        {"", 0x000000, false, 0, false, false, false, true},
        {"highlightColor=\"FF8000\"", 0xFF8000, false, 0, false, false, false, true},
        {"highlightColor=\"#ff8000\"", 0xFF8000, false, 0, false, false, false, true},
        {"highlightColor=\"#0A0B0C0D\"", 0x0B0C0D, false, 0, false, false, false, true},
        {"highlightColor=\"12zz\"", 0x000012, false, 0, false, false, false, true},
        {"backgroundColor=\"#000000\"", 0, false, 0, false, false, false, true},
        {"backgroundColor=\"\"", 0, false, 0, false, false, false, true},
        {"backgroundColor=\"D6E4FF\"", 0, true, 0xD6E4FF, false, false, false, true},
        {"bold=\"TRUE\" italic=\"true\" underline=\"True\"", 0, false, 0, true, true, true, true},
        {"bold=\"yes\" italic=\"1\" underline=\"\"", 0, false, 0, false, false, false, true},
        {"enabled=\"FALSE\"", 0, false, 0, false, false, false, false},
        {"enabled=\"no\"", 0, false, 0, false, false, false, true},
        {"enabled=\"0\"", 0, false, 0, false, false, false, true},
        {"enabled=\"\"", 0, false, 0, false, false, false, true},
    };
    // The table shows the reading rules. A colour may lack '#'; eight digits keep the last six;
    // reading stops at the first character that is not hex ('12zz' gives 0x12); a black or empty
    // background means none. Bold, italic and underline need 'true' in any letter case, and only
    // 'false' in any letter case disables a context.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attributes);
        for (const bool placeholder : {false, true}) {
            HighlightDefinition d;
            const std::string xml =
                placeholder ? doc(std::string("<placeholders ") + c.attributes + ">x</placeholders>")
                            : doc(std::string("<contexts><highlightContext ") + c.attributes +
                                  "><entryRegEx>x</entryRegEx></highlightContext></contexts>");
            // Every row must load, whatever its attribute values.
            ASSERT_TRUE(d.LoadFromXml(xml));
            // at(0) throws if no context was read, which fails the test instead of reading past
            // the end.
            auto ctx = placeholder ? d.PlaceholderContextDef : readContexts(d).at(0);
            ASSERT_NE(ctx, nullptr);
            EXPECT_EQ(ctx->HighlightColor().rgb(), c.color);
            EXPECT_EQ(ctx->HasBackgroundColor(), c.hasBackground);
            if (c.hasBackground) {
                EXPECT_EQ(ctx->BackgroundColor().rgb(), c.background);
            }
            EXPECT_EQ(ctx->Bold(), c.bold);
            EXPECT_EQ(ctx->Italic(), c.italic);
            EXPECT_EQ(ctx->Underline(), c.underline);
            EXPECT_EQ(ctx->Enabled(), c.enabled);
            if (!placeholder && c.hasBackground) {
                // The whitespace inside the context is drawn on the same background.
                EXPECT_EQ(ctx->subContexts.at(0)->BackgroundColor().rgb(), c.background);
            }
        }
    }
    // The definition's own attributes.
    HighlightDefinition d;
    // defaultColor and caseSensitive sit on the contexts element. caseSensitive takes 'YES' but
    // not 'true', and with no defaultColor the default colour is black.
    ASSERT_TRUE(d.LoadFromXml(doc("<contexts defaultColor=\"#123456\" caseSensitive=\"YES\"/>")));
    EXPECT_EQ(d.DefaultColor().rgb(), 0x123456u);
    EXPECT_TRUE(d.CaseSensitive());
    HighlightDefinition e;
    ASSERT_TRUE(e.LoadFromXml(doc("<contexts caseSensitive=\"true\"/>")));
    EXPECT_EQ(e.DefaultColor().rgb(), 0u);
    EXPECT_FALSE(e.CaseSensitive());
}

// ---- Writing ----

TEST(HighlightDefinitionXml, ValueTexts) {
    // Six upper-case hex digits with no '#'. The fourth argument given to Color::RGB does not
    // appear in the text.
    EXPECT_EQ(HighlightDefinition::ColorToText(Color(0x0000FF)), "0000FF");
    EXPECT_EQ(HighlightDefinition::ColorToText(Color(0x000000)), "000000");
    EXPECT_EQ(HighlightDefinition::ColorToText(Color(0xFFFFFF)), "FFFFFF");
    EXPECT_EQ(HighlightDefinition::ColorToText(Color::RGB(0x12, 0x34, 0x56, 0x80)), "123456");
    // The attribute form reads back through ColorFromText to the same value.
    for (uint32_t v : {0x000000u, 0x0000FFu, 0xFF8000u, 0xFFFFFFu, 0x0A0B0Cu})
        EXPECT_EQ(HighlightDefinition::ColorFromText(HighlightDefinition::ColorAttribute(Color(v))).rgb(), v);
    // bool2YN writes the words YN2Bool reads, and an empty string reads as false.
    EXPECT_EQ(HighlightDefinition::bool2YN(true), "yes");
    EXPECT_EQ(HighlightDefinition::bool2YN(false), "no");
    EXPECT_TRUE(HighlightDefinition::YN2Bool("Yes"));
    EXPECT_FALSE(HighlightDefinition::YN2Bool("no"));
    EXPECT_FALSE(HighlightDefinition::YN2Bool(""));
}

// IndentNode inserts a text node of a newline and tabs before the node. With the last argument
// true it also appends the same text as the node's last child.
TEST(HighlightDefinitionXml, IndentationText) {
    XmlDocument d;
    XmlNode root = d.createElement("r");
    d.appendChild(root);
    XmlNode a = d.createElement("a"), b = d.createElement("b"), c = d.createElement("c");
    root.appendChild(a);
    root.appendChild(b);
    root.appendChild(c);
    HighlightDefinition::IndentNode(a, 25, true);
    HighlightContext::IndentNode(b, 25, false);
    SymbolsDefinition::IndentNode(c, 3, false);
    // root's children are now indent, a, indent, b, indent, c, so the indents sit at 0, 2 and 4.
    // The HighlightDefinition form gives 20 tabs for 25, while the HighlightContext form gives all
    // 25.
    EXPECT_EQ(root.child(0).value(), "\n" + std::string(20, '\t'));
    EXPECT_EQ(a.lastChild().value(), "\n" + std::string(20, '\t'));
    EXPECT_EQ(root.child(2).value(), "\n" + std::string(25, '\t'));
    EXPECT_EQ(b.childCount(), 0u);
    EXPECT_EQ(root.child(4).value(), "\n\t\t\t");
}

// The written text is compared in full: tab indentation, upper-case colours with '#', a symbols
// element even when empty, and the contexts in the order added.
TEST(HighlightDefinitionXml, WriterLayout) {
    HighlightDefinition d;
    d.setName("Tiny");
    auto bare = std::make_shared<HighlightContext>(false, true);
    bare->setName("Bare");
    bare->setHighlightColor(Color(0x0000FF));
    bare->setBackgroundColor(Color(0x000000)); // black is no background
    d.addContext(bare);
    auto kw = std::make_shared<HighlightContext>(false, true);
    kw->setName("K");
    kw->addKeyword("If");
    d.addContext(kw);
    // An explicit empty new state is written as newstate=""; the end rule, which has none, gets no
    // newstate attribute.
    d.addBlockStartRule("a", "", 2, std::string());
    d.addBlockEndRule("b", "");

    // highlightColor is written for every context, black included, while Bare's black background
    // and the unset style flags are left out.
    const std::string expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<highlightDefinition version=\"1.4\">\n"
                                 "\t<name>Tiny</name>\n"
                                 "\t<blockStartMarker indent=\"2\" newstate=\"\">a</blockStartMarker>\n"
                                 "\t<blockEndMarker>b</blockEndMarker>\n"
                                 "\t<symbols>\n"
                                 "\t</symbols>\n"
                                 "\t<contexts defaultColor=\"#000000\" caseSensitive=\"no\">\n"
                                 "\t\t<highlightContext name=\"Bare\" highlightColor=\"#0000FF\">\n"
                                 "\t\t</highlightContext>\n"
                                 "\t\t<highlightContext name=\"K\" highlightColor=\"#000000\">\n"
                                 "\t\t\t<keywords>\n"
                                 "\t\t\t\t<string>If</string>\n"
                                 "\t\t\t</keywords>\n"
                                 "\t\t</highlightContext>\n"
                                 "\t</contexts>\n"
                                 "</highlightDefinition>\n";
    // ToXML returns the whole document as text, declaration included.
    EXPECT_EQ(d.ToXML(), expected);
}

// Builds by hand parts that LoadFromXml would refuse: no name, a placeholder with no pattern,
// empty and blank keywords, a blank regex and start pattern, a blank block start and an empty
// continuation. ToXML must leave them out so that its text loads again.
TEST(HighlightDefinitionXml, WriterLeavesOutWhatItsReaderRejects) {
    HighlightDefinition d; // no name
    auto holder = std::make_shared<HighlightContext>(false, false);
    holder->isPlaceholder = true;
    holder->setName("Placeholders"); // and no pattern
    d.PlaceholderContextDef = holder;
    d.addContext(holder);
    auto c = std::make_shared<HighlightContext>(false, true);
    c->setName("C");
    // Two of the four keywords are empty or blank; only 'If' and 'Then' come back.
    c->keywords = {"", "If", "  ", "Then"};
    c->regexes = {"\t"};
    c->setStartRegEx(" ");
    c->setEntryRegEx("x");
    auto ws = std::make_shared<HighlightContext>(false, true);
    ws->setName("FieldWhiteSpace"); // skipped with its nested contexts, like the built-in one
    auto inner = std::make_shared<HighlightContext>(false, true);
    inner->setName("Inner");
    ws->addSubContext(inner);
    c->addSubContext(ws);
    d.addContext(c);
    auto kind = std::make_shared<SymbolsDefinition>();
    kind->Type = "t";
    d.addSymbol(kind);
    // A pair with a blank start, then a real pair. The first pair is dropped whole, end 'e'
    // included, so only 's' and 'e2' are read back.
    d.addBlockStartRule(" ", "", 1);
    d.addBlockEndRule("e", "");
    d.addBlockStartRule("s", "", 1);
    d.addBlockEndRule("e2", "");
    d.addLineContinuationRule("", 1);

    const std::string xml = d.ToXML();
    // None of the refused parts appears in the output, not even the name of the context nested
    // under the whitespace-named one.
    EXPECT_EQ(xml.find("<name"), std::string::npos);
    EXPECT_EQ(xml.find("<placeholders"), std::string::npos);
    EXPECT_EQ(xml.find("<regExes"), std::string::npos);
    EXPECT_EQ(xml.find("<startRegEx"), std::string::npos);
    EXPECT_EQ(xml.find("Inner"), std::string::npos);
    EXPECT_EQ(xml.find("lineContinuationMarker"), std::string::npos);
    HighlightDefinition back;
    // The written text must load, so nothing the reader refuses got through.
    ASSERT_TRUE(back.LoadFromXml(xml)) << xml;
    auto cs = readContexts(back);
    ASSERT_EQ(cs.size(), 1u);
    EXPECT_EQ(cs[0]->keywords, (std::vector<std::string>{"If", "Then"}));
    EXPECT_EQ(cs[0]->EntryRegEx(), "x");
    ASSERT_EQ(back.blockStartDef().at("").size(), 1u);
    EXPECT_EQ(back.blockStartDef().at("")[0].pattern->SearchPattern(), "s");
    EXPECT_EQ(back.blockEndDef().at("")[0].pattern->SearchPattern(), "e2");
    ASSERT_EQ(back.Symbols().size(), 1u);
    // A symbol with no pattern is written and read back with its type.
    EXPECT_EQ(back.Symbols()[0]->Type, "t");
}

// Reading Rich, writing it and reading it again must give the same description. Writing the second
// definition must reproduce the first text exactly, so the writer's output is stable after one
// pass.
TEST(HighlightDefinitionXml, RoundTripKeepsTheWholeDefinition) {
    HighlightDefinition first;
    ASSERT_TRUE(first.LoadFromXml(Rich));
    const std::string written = first.ToXML();
    HighlightDefinition second;
    ASSERT_TRUE(second.LoadFromXml(written)) << written;
    EXPECT_EQ(describe(second), describe(first));
    EXPECT_EQ(second.ToXML(), written);
    // The description does see colours, styles and nesting.
    const std::string text = describe(first);
    // Spot checks that describe sees what a round trip could lose: background colours, styles, the
    // placeholder's flags, a disabled nested context, an end rule's new state, the definition's
    // defaults and a symbol with an empty pattern.
    for (const char* part : {"fg=00FF00 bg=FFFFE0 italic", "fg=102030 bg=D6E4FF bold underline placeholder",
                             "context 'Deep' fg=0000FF disabled", "new=outer", "default=1E1E1E case=1",
                             "symbol empty \n"})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
}

TEST(HighlightDefinitionXml, FilesInAndOut) {
    HighlightDefinition d;
    // An empty path makes both load and save return false, and so does a path in a missing folder.
    EXPECT_FALSE(d.LoadFromXml(std::filesystem::path()));
    EXPECT_FALSE(d.SaveAsXml(std::filesystem::path()));
    EXPECT_FALSE(d.LoadFromXml(std::filesystem::path("/nonexistent/folder/def.xml")));
    EXPECT_FALSE(d.SaveAsXml(std::filesystem::path("/nonexistent/folder/def.xml")));

    HighlightDefinition rich;
    ASSERT_TRUE(rich.LoadFromXml(Rich));
    // The process id in the file name keeps concurrent runs from sharing one file.
    const auto file = std::filesystem::temp_directory_path() / ("cpc_syntaxdef_" + std::to_string(::getpid()) + ".xml");
    ASSERT_TRUE(rich.SaveAsXml(file));
    HighlightDefinition back;
    EXPECT_TRUE(back.LoadFromXml(file));
    EXPECT_EQ(describe(back), describe(rich));
    std::filesystem::remove(file);
}

namespace {

// A definition whose XML text is a few dozen kilobytes.
std::string bigDefinition() {
    // 3000 keywords make the text far larger than the 4096-byte file-size limit used below, so the
    // save is cut off part-way.
    std::string keywords;
    for (int i = 0; i < 3000; ++i) keywords += "<string>keyword" + std::to_string(i) + "</string>";
    return doc("<name>Big</name><contexts><highlightContext name=\"K\"><keywords>" + keywords +
               "</keywords></highlightContext></contexts>");
}

// Reads the file's bytes unchanged; a file that cannot be opened gives an empty string.
std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

// SaveAsXml must keep a file's permission bits. Given a symbolic link, it must write the file the
// link names and leave the link in place, and no temporary file may remain in the folder.
TEST(HighlightDefinitionXml, SaveKeepsPermissionsAndSymlinks) {
    HighlightDefinition rich;
    ASSERT_TRUE(rich.LoadFromXml(Rich));
    QTemporaryDir dir;
    const std::filesystem::path folder = dir.path().toStdString();

    // A private file stays private.
    const auto privateFile = folder / "private.xml";
    std::ofstream(privateFile) << "old";
    // Owner read and write only, so a save that created the file anew with default permissions
    // would show here.
    std::filesystem::permissions(privateFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    ASSERT_TRUE(rich.SaveAsXml(privateFile));
    // Masking with perms::all compares only the permission bits.
    EXPECT_EQ(std::filesystem::status(privateFile).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(fileText(privateFile), rich.ToXML());

    // Saving through a symbolic link replaces the file it names.
    const auto target = folder / "target.xml";
    const auto link = folder / "link.xml";
    std::ofstream(target) << "old";
    std::filesystem::create_symlink(target, link);
    ASSERT_TRUE(rich.SaveAsXml(link));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    // The link itself stays a link, and the new content is in its target.
    EXPECT_EQ(fileText(target), rich.ToXML());

    // Nothing but the files themselves is left in the folder.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    // Sorted, because directory_iterator gives no fixed order.
    EXPECT_EQ(names, (std::vector<std::string>{"link.xml", "private.xml", "target.xml"}));
}

// A save killed half-way (here by the file-size limit's signal) leaves the old
// file whole and no temporary file beside it.
TEST(HighlightDefinitionXml, KilledSaveLeavesOldFileAndNoTemporary) {
    // This branch runs in the child process started below. It lowers the file-size limit and
    // restores the default action of SIGXFSZ, so the first write past 4096 bytes ends the process
    // in the middle of the save.
    if (testsupport::inChildProcess()) {
        HighlightDefinition big;
        ASSERT_TRUE(big.LoadFromXml(bigDefinition()));
        rlimit small{};
        // Reads the current limits first so that only the soft limit changes and the hard limit
        // stays as it was.
        getrlimit(RLIMIT_FSIZE, &small);
        small.rlim_cur = 4096;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        std::signal(SIGXFSZ, SIG_DFL);
        // The path comes from the environment set by the parent.
        big.SaveAsXml(std::getenv("CPC_TEST_SAVE_PATH"));
        return; // not reached: the write past the limit ends the process
    }
    QTemporaryDir dir;
    const std::filesystem::path file = dir.path().toStdString() + "/def.xml";
    std::ofstream(file) << "old";
    // The parent runs this same test in a child with the file's path in CPC_TEST_SAVE_PATH, and
    // expects the child to finish by crashing.
    const testsupport::ChildResult child = testsupport::runCurrentTestInChild({{"CPC_TEST_SAVE_PATH", file.string()}});
    ASSERT_TRUE(child.finished);
    EXPECT_TRUE(child.crashed) << child.output;
    // The file must still hold 'old' and the folder nothing else, so the cut-off save neither
    // changed the file nor left anything beside it.
    EXPECT_EQ(fileText(file), "old");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"def.xml"});
}

// ---- The shipped definition ----

namespace {

// Returns the colour of the segment covering offset, or a fixed value when no segment covers it.
uint32_t colorAt(const TextSegmentList& segs, int64_t offset) {
    for (const auto& s : segs)
        if (s->Offset() <= offset && offset < s->Offset() + s->Length()) return s->TextColor.rgb();
    return 0xDEADBEEF;
}

} // namespace

// Loads the definition shipped with the test resources. It checks colours at chosen offsets of a
// sample plugin, then its placeholder, block lines, a line continuation and a symbol.
TEST(HighlightDefinitionXml, ShippedDefinitionHighlightsAPlugin) {
    std::ifstream in(std::string(CPC_TEST_RESOURCES) + "/Vormling.txt", std::ios::binary);
    ASSERT_TRUE(in);
    std::stringstream text;
    text << in.rdbuf();
    HighlightDefinition d;
    ASSERT_TRUE(d.LoadFromXml(text.str()));
    EXPECT_EQ(d.Name(), "CastorelScript");
    EXPECT_TRUE(d.SupportsCodeBlocks());

    const uint32_t plain = d.DefaultColor().rgb();
    uint32_t keyword = 0, comment = 0, string = 0, number = 0, constant = 0, type = 0;
    // Colours are taken from the loaded contexts by name, so the expectations follow the file's
    // colours; a name that is not found leaves 0.
    for (const auto& c : readContexts(d)) {
        if (c->Name() == "Keywords") keyword = c->HighlightColor().rgb();
        if (c->Name() == "Comments") comment = c->HighlightColor().rgb();
        if (c->Name() == "Strings") string = c->HighlightColor().rgb();
        if (c->Name() == "Numbers") number = c->HighlightColor().rgb();
        if (c->Name() == "Constants") constant = c->HighlightColor().rgb();
        if (c->Name() == "Types") type = c->HighlightColor().rgb();
    }
    const std::vector<std::u32string> plugin = {
        U"Function run() as string",                        // 0
        U"  Dim count As Integer = &hFF // how many",      // 1
        U"  If count > 3 Then",                            // 2
        U"    Return \"many \"\"items\"\"\" ' done",       // 3
        U"  ElseIf count = 0 Then",                        // 4
        U"    count = 1.5",                                // 5
        U"  End If",                                       // 6
        U"  For i As Integer = 1 To 10 Step 2",            // 7
        U"    count = count + i _",                        // 8
        U"  Next",                                         // 9
        U"  While Not done And ok Or True",                // 10
        U"  Wend",                                         // 11
        U"  Select Case count",                            // 12
        U"  End Select",                                   // 13
        U"  Do",                                           // 14
        U"  Loop",                                         // 15
        U"  If ok Then Return Nil",                        // 16
        U"  Return <#result#>",                            // 17
        U"End Function",                                   // 18
    };
    // Each line is highlighted on its own, with a line feed appended and no open context.
    auto highlight = [&](std::size_t line) {
        TextSegmentList segs;
        TextPlaceholderList holders;
        d.Highlight(plugin[line] + U"\n", segs, holders, nullptr);
        return std::make_pair(segs, holders);
    };
    struct Expect {
        std::size_t line;
        int64_t offset;
        uint32_t color;
    } expectations[] = {
        {0, 0, keyword},  {0, 9, plain},     {0, 15, keyword},  {0, 18, type},     {1, 2, keyword},
        {1, 6, plain},    {1, 12, keyword},  {1, 15, type},     {1, 25, number},   {1, 30, comment},
        {1, 40, comment}, {2, 2, keyword},   {2, 13, number},   {2, 15, keyword},  {3, 4, keyword},
        {3, 11, string},  {3, 18, string},   {3, 28, comment},  {5, 12, number},   {7, 29, keyword},
        {7, 34, number},  {10, 8, keyword},  {10, 17, keyword}, {10, 24, keyword}, {10, 27, constant},
        {12, 2, keyword}, {12, 9, keyword},  {16, 22, constant}, {18, 4, keyword},
    };
    for (const auto& e : expectations) {
        auto [segs, holders] = highlight(e.line);
        EXPECT_EQ(colorAt(segs, e.offset), e.color) << "line " << e.line << " offset " << e.offset;
    }
    auto [segs, holders] = highlight(17);
    ASSERT_EQ(holders.size(), 1u);
    EXPECT_EQ(holders[0]->Offset(), 9);
    EXPECT_EQ(holders[0]->Length(), 10);
    EXPECT_EQ(holders[0]->textRange->Offset(), 11);
    EXPECT_EQ(holders[0]->textRange->Length(), 6);

    // Which lines open and close blocks, and that each end closes its own start.
    std::vector<HighlightDefinition::Rule> open;
    // Each line is checked from the empty state, and the state after the start check is passed to
    // the end check. An end must report the rule of the latest unclosed start, so starts and ends
    // nest like a stack.
    std::vector<std::size_t> starts, ends;
    for (std::size_t i = 0; i < plugin.size(); ++i) {
        std::string state;
        HighlightDefinition::Rule rule;
        if (d.IsBlockStart(plugin[i], "", state, rule) != 0) {
            starts.push_back(i);
            open.push_back(rule);
        }
        HighlightDefinition::Rule endRule;
        if (d.IsBlockEnd(plugin[i], state, state, endRule)) {
            ends.push_back(i);
            ASSERT_FALSE(open.empty()) << "line " << i;
            EXPECT_EQ(endRule, open.back()) << "line " << i;
            open.pop_back();
        }
    }
    EXPECT_EQ(starts, (std::vector<std::size_t>{0, 2, 4, 7, 10, 12, 14}));
    EXPECT_EQ(ends, (std::vector<std::size_t>{4, 6, 9, 11, 13, 15, 18}));
    EXPECT_TRUE(open.empty());

    EXPECT_GT(d.IsLineContinuation(plugin[8]), 0);
    EXPECT_EQ(d.IsLineContinuation(plugin[7]), 0);

    auto symbols = d.ScanSymbols(plugin[0]);
    ASSERT_EQ(symbols.size(), 1u);
    EXPECT_EQ(symbols[0].Name, U"run");
    EXPECT_EQ(symbols[0].Type, "function");
    EXPECT_TRUE(d.ScanSymbols(plugin[18]).empty());
}

// The lines of the shipped definition's blocks: a line that closes one
// part of a construct and opens the next (Else, ElseIf, Case) is both an end
// and a start of the construct's one rule.
TEST(HighlightDefinitionXml, ShippedDefinitionBlockLines) {
    HighlightDefinition d;
    // Loads the same resource through the path form of LoadFromXml.
    ASSERT_TRUE(d.LoadFromXml(std::filesystem::path(std::string(CPC_TEST_RESOURCES) + "/Vormling.txt")));
    struct Case {
        std::u32string line; // as indentation gives it: without leading blanks
        bool starts, ends;
        const char* rule; // the construct: the line that opens it ("" for none)
    } cases[] = {
        {U"If a Then", true, false, "If a Then"},
        {U"If a Then ' note", true, false, "If a Then"},
        {U"If a Then // note", true, false, "If a Then"},
        {U"If a / b Then", true, false, "If a Then"},
        {U"If s = \"it's\" Then", true, false, "If a Then"},
        {U"If s = \"Then\" Then", true, false, "If a Then"},
        {U"if a then", true, false, "If a Then"},
        {U"If a Then b", false, false, ""},
        {U"If a Then b Else c", false, false, ""},
        {U"If a Then Return \"x Then\"", false, false, ""},
        {U"If a Then b ' or Then", false, false, ""},
        {U"If a Then b // Then", false, false, ""},
        {U"If s = \"x Then", false, false, ""},
        {U"Ifs = a Then", false, false, ""},
        {U"ElseIf a Then", true, true, "If a Then"},
        {U"ElseIf a = \"\" Then ' note", true, true, "If a Then"},
        {U"Else", true, true, "If a Then"},
        {U"Else ' otherwise", true, true, "If a Then"},
        {U"else", true, true, "If a Then"},
        {U"Elsewhere = 1", false, false, ""},
        {U"ElseIfs = 1", false, false, ""},
        {U"End If", false, true, "If a Then"},
        {U"EndIf", false, true, "If a Then"},
        {U"Select Case a", true, false, "Select Case a"},
        {U"Case 1, 2", true, true, "Select Case a"},
        {U"Case Else", true, true, "Select Case a"},
        {U"case else", true, true, "Select Case a"},
        {U"Cases = 3", false, false, ""},
        {U"End Select", false, true, "Select Case a"},
    };
    // The rule object of each construct, from the line that opens it.
    auto ruleOf = [&](const std::u32string& line) {
        std::string state;
        HighlightDefinition::Rule rule;
        d.IsBlockStart(line, "", state, rule);
        return rule;
    };
    // The rule of a start or an end must be the very object that the construct's opening line
    // gives through ruleOf, and the state must come back empty in every case.
    for (const Case& c : cases) {
        // Narrows each character for the trace message; every line here is ASCII.
        SCOPED_TRACE(std::string(c.line.begin(), c.line.end()));
        std::string state;
        HighlightDefinition::Rule startRule, endRule;
        // A trailing 'Then' counts only outside strings and comments and only after the whole word
        // 'If'. 'If s = "Then" Then' starts a block; 'If a Then Return "x Then"' and 'Ifs = a
        // Then' do not.
        EXPECT_EQ(d.IsBlockStart(c.line, "", state, startRule) != 0, c.starts);
        EXPECT_EQ(d.IsBlockEnd(c.line, state, state, endRule), c.ends);
        EXPECT_EQ(state, "");
        const std::string opening = c.rule;
        if (opening.empty()) continue;
        // The opening text is ASCII, so widening it char by char gives the same UTF-32 line.
        const auto rule = ruleOf(std::u32string(opening.begin(), opening.end()));
        ASSERT_TRUE(rule);
        if (c.starts) {
            EXPECT_EQ(startRule, rule);
        }
        if (c.ends) {
            EXPECT_EQ(endRule, rule);
        }
    }
}

TEST(HighlightDefinitionXml, ShippedDefinitionContinuationsNumbersAndColours) {
    std::ifstream in(std::string(CPC_TEST_RESOURCES) + "/Vormling.txt", std::ios::binary);
    ASSERT_TRUE(in);
    std::stringstream text;
    text << in.rdbuf();
    HighlightDefinition d;
    ASSERT_TRUE(d.LoadFromXml(text.str()));

    // A continuation is an underscore standing alone as the last token, optionally followed by
    // blanks or a comment. An underscore that ends a word ('y_', 'my_var'), sits inside a comment,
    // or is followed by code is not one.
    const std::vector<std::pair<std::u32string, bool>> continuations = {
        {U"x = y _", true},
        {U"x = y _  ", true},
        {U"x = y _ ' note", true},
        {U"x = y _' note", true},
        {U"x = y _ // note", true},
        {U"_", true},
        {U"x = my_var", false},
        {U"x = y_", false},
        {U"x = y ' note _ more", false},
        {U"x = y _ z", false},
    };
    for (const auto& [line, continues] : continuations)
        EXPECT_EQ(d.IsLineContinuation(line) > 0, continues) << std::string(line.begin(), line.end());

    uint32_t number = 0;
    for (const auto& c : readContexts(d))
        if (c->Name() == "Numbers") number = c->HighlightColor().rgb();
    // On 'x = .5', offsets 4 and 5 are the point and the digit. On 'x = .25e3', offset 8 is the
    // exponent's digit. On 'x = a.b', offset 5 is a point after a name, which must not be a
    // number.
    struct Number {
        std::u32string line;
        int64_t offset;
        bool isNumber;
    } numbers[] = {
        {U"x = .5", 4, true},      {U"x = .5", 5, true},   {U"x = .25e3", 8, true}, {U"x = 1.5", 4, true},
        {U"x = 1.5", 5, true},     {U"x = (.5)", 5, true}, {U"x = a.b", 5, false},  {U"x = a.b5", 6, false},
        {U"x = 12", 5, true},
    };
    for (const auto& n : numbers) {
        TextSegmentList segs;
        TextPlaceholderList holders;
        d.Highlight(n.line + U"\n", segs, holders, nullptr);
        EXPECT_EQ(colorAt(segs, n.offset) == number, n.isNumber)
            << std::string(n.line.begin(), n.line.end()) << " offset " << n.offset;
    }

    // Colours are written as six hexadecimal digits, nothing before them.
    const std::string xml = text.str();
    // Counting the colour attributes keeps a file with none of them from passing without any
    // check; each search restarts one character past the previous hit.
    int colours = 0;
    for (const std::string attribute : {"highlightColor=\"", "backgroundColor=\"", "defaultColor=\""}) {
        for (std::size_t at = xml.find(attribute); at != std::string::npos; at = xml.find(attribute, at + 1)) {
            const std::size_t from = at + attribute.size();
            // If no closing quote follows, find gives npos, substr takes the rest of the text, and
            // the six-digit check fails.
            const std::string value = xml.substr(from, xml.find('"', from) - from);
            EXPECT_TRUE(value.size() == 6 && std::all_of(value.begin(), value.end(), [](unsigned char c) { return std::isxdigit(c) != 0; })) << value;
            ++colours;
        }
    }
    EXPECT_EQ(colours, 9);
    EXPECT_EQ(d.DefaultColor().rgb(), 0x1E1E1Eu);
    EXPECT_EQ(number, 0x0B7A75u);
}

// A 100,000-character string literal must be coloured whole, and highlighting must go on after it.
// This must hold both for the shipped pattern and for a copy without its possessive '+'.
TEST(HighlightDefinitionXml, ALongStringLiteralIsColouredWholeAndWhatFollowsIt) {
    std::ifstream in(std::string(CPC_TEST_RESOURCES) + "/Vormling.txt", std::ios::binary);
    ASSERT_TRUE(in);
    std::stringstream text;
    text << in.rdbuf();
    // The shipped definition, and the same with a string pattern that
    // repeats a group once per character (the engine's stack grows with
    // the string).
    std::string grouped = text.str();
    // The shipped string pattern exactly as it appears in the file; the ASSERT below stops the
    // test if the file no longer holds it.
    const std::string shipped = R"(<entryRegEx>"(?:[^"\r\n]|"")*+"?</entryRegEx>)";
    const std::size_t at = grouped.find(shipped);
    ASSERT_NE(at, std::string::npos);
    // Removes only the possessive '+' after the repetition.
    grouped.replace(at, shipped.size(), R"(<entryRegEx>"(?:[^"\r\n]|"")*"?</entryRegEx>)");

    const std::u32string line = U"x = \"" + std::u32string(100000, U'a') + U"\" + Dim ' done\n";
    // The literal opens at 4 and holds 100,000 characters, so the closing quote is at 4 + 100,001.
    // After it come a blank, '+', a blank, 'Dim' at close + 4, a blank, and the comment at close +
    // 8.
    const int64_t close = 4 + 100001; // the closing quote
    for (const std::string& xml : {text.str(), grouped}) {
        HighlightDefinition d;
        ASSERT_TRUE(d.LoadFromXml(xml));
        uint32_t keyword = 0, comment = 0, string = 0;
        for (const auto& c : readContexts(d)) {
            if (c->Name() == "Keywords") keyword = c->HighlightColor().rgb();
            if (c->Name() == "Comments") comment = c->HighlightColor().rgb();
            if (c->Name() == "Strings") string = c->HighlightColor().rgb();
        }
        TextSegmentList segs;
        TextPlaceholderList holders;
        d.Highlight(line, segs, holders, nullptr);
        for (const int64_t offset : {int64_t(4), int64_t(50000), close})
            EXPECT_EQ(colorAt(segs, offset), string) << offset;
        EXPECT_EQ(colorAt(segs, close + 1), 0u); // the blank
        EXPECT_EQ(colorAt(segs, close + 2), d.DefaultColor().rgb());
        EXPECT_EQ(colorAt(segs, close + 4), keyword);
        EXPECT_EQ(colorAt(segs, close + 8), comment);
        // The last segment must end at the end of the line, so nothing after the long string was
        // dropped.
        EXPECT_EQ(segs.back()->EndOffset(), int64_t(line.size()));
    }
}
