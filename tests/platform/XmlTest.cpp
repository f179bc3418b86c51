#include "platform/Xml.h"

#include "support/FailingXmlGrowth.h"

#include <gtest/gtest.h>

#include <libxml/xmlmemory.h>

#include <iconv.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> childNames(const XmlNode& n) {
    std::vector<std::string> names;
    for (XmlNode c = n.firstChild(); c; c = c.nextSibling()) names.push_back(c.name());
    return names;
}

// ` a0="x" a1="x" ...`: `count` attributes with names from `prefix`.
std::string attributes(int count, const std::string& prefix = "a", const std::string& value = "x") {
    std::string text;
    for (int i = 0; i < count; ++i) text += " " + prefix + std::to_string(i) + "=\"" + value + "\"";
    return text;
}

// ` xmlns:p0="u" ...`: `count` namespace declarations.
std::string namespaces(int count) { return attributes(count, "xmlns:p", "u"); }

std::string repeat(const std::string& s, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += s;
    return out;
}

// `utf8` in another encoding, as another program would store it.
std::string encoded(const std::string& utf8, const char* encoding) {
    iconv_t cd = iconv_open(encoding, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    std::string in = utf8, out(utf8.size() * 4 + 16, '\0');
    char* from = in.data();
    char* to = out.data();
    std::size_t left = in.size(), room = out.size();
    const bool ok = iconv(cd, &from, &left, &to, &room) != static_cast<std::size_t>(-1);
    iconv_close(cd);
    if (!ok) return {};
    out.resize(out.size() - room);
    return out;
}

// The message a parse fails with; empty when the text parses.
std::string refusal(const std::string& text) {
    try {
        XmlDocument::parse(text);
        return {};
    } catch (const XmlParseError& e) {
        return e.what();
    }
}

// While in scope, notes the largest block libxml2 asks for.
class LargestXmlBlock {
public:
    LargestXmlBlock() {
        xmlMemGet(&mFree, &state().malloc, &state().realloc, &mStrdup);
        state().largest = 0;
        xmlMemSetup(mFree, noteMalloc, noteRealloc, mStrdup);
    }
    ~LargestXmlBlock() { xmlMemSetup(mFree, state().malloc, state().realloc, mStrdup); }
    LargestXmlBlock(const LargestXmlBlock&) = delete;
    LargestXmlBlock& operator=(const LargestXmlBlock&) = delete;
    std::size_t largest() const { return state().largest; }

private:
    struct State {
        std::size_t largest = 0;
        xmlMallocFunc malloc = nullptr;
        xmlReallocFunc realloc = nullptr;
    };
    static State& state() {
        static State s;
        return s;
    }
    static void* noteMalloc(std::size_t size) {
        state().largest = std::max(state().largest, size);
        return state().malloc(size);
    }
    static void* noteRealloc(void* p, std::size_t size) {
        state().largest = std::max(state().largest, size);
        return state().realloc(p, size);
    }
    xmlFreeFunc mFree = nullptr;
    xmlStrdupFunc mStrdup = nullptr;
};

} // namespace

TEST(Xml, ParsesTreeAndDropsWhitespaceOnlyText) {
    XmlDocument doc = XmlDocument::parse("<?xml version=\"1.0\"?>\n<!-- head -->\n<root a=\"1\" b=\"x &amp; y\">\n  <one>text</one>\n  <!-- c -->\n  <two> </two>\n</root>");
    ASSERT_EQ(doc.childCount(), 2u);
    EXPECT_TRUE(doc.firstChild().isComment());
    EXPECT_EQ(doc.firstChild().value(), " head ");
    XmlNode root = doc.documentElement();
    EXPECT_EQ(root.name(), "root");
    EXPECT_EQ(childNames(root), (std::vector<std::string>{"one", "#comment", "two"}));
    EXPECT_EQ(root.child(0).firstChild().value(), "text");
    EXPECT_EQ(root.child(2).childCount(), 0u);
    EXPECT_TRUE(root.child(3).isNull());
    EXPECT_EQ(root.child(0).parent(), root);
    EXPECT_EQ(root.ownerDocument(), doc);
    EXPECT_EQ(root.attributeCount(), 2u);
    EXPECT_EQ(root.attributeName(1), "b");
    EXPECT_EQ(root.attributeValue(1), "x & y");
    EXPECT_EQ(root.getAttribute("a"), "1");
    EXPECT_EQ(root.getAttribute("missing"), "");
    EXPECT_FALSE(root.hasAttribute("A"));  // attribute names are exact
}

TEST(Xml, KeepsWhitespaceTextWhenAsked) {
    XmlDocument doc = XmlDocument::parse("<r>\n <a> \t</a></r>", XmlWhitespace::Keep);
    XmlNode r = doc.documentElement();
    ASSERT_EQ(r.childCount(), 2u);
    EXPECT_EQ(r.child(1).firstChild().value(), " \t");
}

TEST(Xml, RejectsMalformedEmptyAndUnsafeInput) {
    const std::vector<std::string> bad = {
        "",
        "<a>",
        "<a></b>",
        "not xml",
        "<a>\x01</a>",
        // Entity declarations are refused whether or not they are used.
        "<!DOCTYPE a [<!ENTITY e \"boom\">]><a>&e;</a>",
        "<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><a>&e;</a>",
        "<!DOCTYPE a [<!ENTITY % p SYSTEM \"http://example.invalid/x\"> %p;]><a/>",
        "<a>&undeclared;</a>",
    };
    for (const std::string& text : bad) EXPECT_THROW(XmlDocument::parse(text), XmlParseError) << text;
}

// A document that declares entities is refused as soon as the first
// declaration has been read, before any reference could expand it: expanded,
// these would take minutes and gigabytes. Nesting is refused at the same
// depth as the library's own limit.
TEST(Xml, RefusesHostileDocumentsBeforeExpandingAnything) {
    std::string laughs = "<!DOCTYPE r [<!ENTITY l0 \"lol\">";
    for (int i = 1; i <= 10; ++i) {
        laughs += "<!ENTITY l" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k) laughs += "&l" + std::to_string(i - 1) + ";";
        laughs += "\">";
    }
    laughs += "]>";
    std::string manyRefs;
    for (int i = 0; i < 50000; ++i) manyRefs += "&a;";
    const std::string quadratic = "<!DOCTYPE r [<!ENTITY a \"" + std::string(50000, 'x') + "\">]>";
    auto nested = [](int depth) {
        std::string t;
        for (int i = 0; i < depth; ++i) t += "<a>";
        for (int i = 0; i < depth; ++i) t += "</a>";
        return t;
    };
    const std::string declared = "line 1: entity declarations are not accepted";
    const std::string deep = "line 1: elements nested deeper than 256 levels";
    const std::string listed = "line 1: attribute-list declarations are not accepted";
    auto ids = [](int count) {
        std::string t = "<!DOCTYPE r [";
        for (int i = 0; i < count; ++i) t += "<!ATTLIST r a" + std::to_string(i) + " ID #IMPLIED>";
        return t + "]><r/>";
    };
    std::string defaults = "<!DOCTYPE r [<!ATTLIST e";
    for (int i = 0; i < 64; ++i) defaults += " a" + std::to_string(i) + " CDATA \"x\"";
    defaults += ">]><r>" + repeat("<e/>", 200000) + "</r>";
    struct Case {
        const char* what;
        std::string text;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"billion laughs in an attribute", laughs + "<r a=\"&l10;\"/>", declared},
        {"billion laughs in content", laughs + "<r>&l10;</r>", declared},
        {"quadratic blow-up in an attribute", quadratic + "<r a=\"" + manyRefs + "\"/>", declared},
        {"quadratic blow-up in content", quadratic + "<r>" + manyRefs + "</r>", declared},
        {"external entity", "<!DOCTYPE r [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><r>&e;</r>", declared},
        {"external parameter entity",
         "<!DOCTYPE r [<!ENTITY % p SYSTEM \"http://example.invalid/x\"> %p;]><r/>", declared},
        {"unparsed entity", "<!DOCTYPE r [<!NOTATION n SYSTEM \"n\"><!ENTITY u SYSTEM \"u\" NDATA n>]><r/>",
         declared},
        {"unused declaration", "<?xml version=\"1.0\"?>\n<!DOCTYPE r [\n<!ENTITY e \"x\">]><r/>",
         "line 3: entity declarations are not accepted"},
        {"deep nesting", nested(100000), deep},
        {"one level too deep", nested(258), deep},
        // Each declaration of an ID is checked against all declarations of its
        // element (610 KB: over a minute); defaults are compared with the
        // attributes of every start tag of their element. 20,000 declarations
        // use more names than a document may.
        {"20,000 ID attributes declared for one element", ids(20000),
         "line 1: more than 10000 different names"},
        {"5,000 ID attributes declared for one element", ids(5000), listed},
        {"64 defaults for each of 200,000 elements", defaults, listed},
        {"a namespace declared by default",
         "<!DOCTYPE r [<!ATTLIST e xmlns:p CDATA \"u\">]><r>" + repeat("<e/>", 100) + "</r>", listed},
        {"a declaration without a default", "<!DOCTYPE r [<!ATTLIST r a CDATA #IMPLIED>]><r a=\"x\"/>",
         listed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            XmlDocument::parse(c.text);
            ADD_FAILURE() << "parsed";
        } catch (const XmlParseError& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
    const XmlDocument deepest = XmlDocument::parse(nested(257));
    EXPECT_EQ(deepest.documentElement().name(), "a");
}

// The library compares each attribute of a start tag with all before it,
// and looks namespaces up among all declarations in scope, before any hook
// of ours runs: the time grows with the square of their number, and one
// element with 50,000 attributes (539 KB) took seconds. Start tags are
// counted before parsing; what only looks like attributes (in values, text,
// comments, CDATA sections, processing instructions and the document type
// declaration) is not counted.
TEST(Xml, RefusesElementsWithTooManyAttributes) {
    const std::string over = "line 1: elements with more than 64 attributes are not accepted";
    const std::string scope = "line 1: more than 64 namespace declarations in scope";
    std::string levels;  // 13 levels of 5 declarations each
    for (int i = 0; i < 13; ++i) levels += "<a" + attributes(5, "xmlns:l" + std::to_string(i), "u") + ">";
    const std::string lookalikes = repeat(" b=\"c\"", 100);
    struct Case {
        const char* what;
        std::string text;
        std::string message;  // empty when the document opens
    };
    const std::vector<Case> cases = {
        {"50,000 attributes", "<r" + attributes(50000) + "/>", over},
        {"one over the bound", "<r" + attributes(65) + "/>", over},
        {"at the bound", "<r" + attributes(64) + "/>", ""},
        {"every element at the bound",
         "<r" + attributes(64) + ">" + repeat("<e" + attributes(64) + "/>", 1000) + "</r>", ""},
        {"over the bound on line 3", "<?xml version=\"1.0\"?>\n<r>\n <e" + attributes(65) + ">x</e></r>",
         "line 3: elements with more than 64 attributes are not accepted"},
        {"the count starts again at each element",
         "<r><e" + attributes(40) + "></e><e" + attributes(65) + "/></r>", over},
        {"namespace declarations are attributes", "<r" + namespaces(65) + "/>", over},
        {"namespace declarations beside attributes", "<r" + namespaces(32) + attributes(33) + "/>", over},
        {"65 declarations in scope", "<r" + namespaces(40) + "><e" + namespaces(25) + "/></r>", scope},
        {"64 declarations in scope", "<r" + namespaces(40) + "><e" + namespaces(24) + "/></r>", ""},
        {"65 declarations over 13 levels", levels, scope},
        {"declarations of closed elements are out of scope",
         "<r>" + repeat("<e" + namespaces(64) + "><f/></e><e" + namespaces(64) + "/>", 10) + "</r>", ""},
        {"default namespace declarations count", "<r" + namespaces(64) + "><e xmlns=\"u\"/></r>", scope},
        {"attributes in a value", "<r v='" + lookalikes + " > />'/>", ""},
        {"attributes in a value in double quotes", "<r v=\"" + repeat(" b='c'", 100) + " >\"/>", ""},
        {"attributes in text", "<r>" + lookalikes + " > /></r>", ""},
        {"attributes in a comment", "<r><!--<e" + attributes(100) + "/>--></r>", ""},
        {"attributes in a CDATA section", "<r><![CDATA[<e" + attributes(100) + "/>]]></r>", ""},
        {"attributes in a processing instruction", "<r><?pi <e" + attributes(100) + "/>?></r>", ""},
        {"attributes in the document type declaration",
         "<!DOCTYPE r SYSTEM 'r.dtd' [<!-- <e" + attributes(100) + "> --><?pi <e" + attributes(100) +
             "?><!ELEMENT r ANY>]><r/>",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(refusal(c.text), c.message);
    }
    const XmlDocument full = XmlDocument::parse("<r" + attributes(64) + "/>");
    EXPECT_EQ(full.documentElement().attributeCount(), 64u);
    EXPECT_EQ(full.documentElement().getAttribute("a63"), "x");
}

// Building the tree takes about a microsecond a node: 100 MB of tiny
// elements kept the reader busy for a quarter of a minute. Every construct
// that makes a node is counted before parsing, and a document that would
// make more than a million is refused; what only looks like markup (in
// comments, CDATA sections, processing instructions, attribute values and
// references that are only text) is not counted. The documents are filled
// up with empty CDATA sections, which the parser reads quickly.
TEST(Xml, RefusesDocumentsWithTooManyNodes) {
    const std::string over = "line 1: more than 1000000 elements, attributes, comments and other nodes";
    const std::string section = "<![CDATA[]]>";
    const std::string most = repeat(section, 999'995);
    const std::string external = "<!DOCTYPE r SYSTEM \"r.dtd\">";  // one node
    struct Case {
        const char* what;
        std::string head;
        int sections;  // empty CDATA sections after the head
        std::string tail;
        std::string message;  // empty when the document opens
    };
    const std::vector<Case> cases = {
        {"a million nodes", "<r>", 999'999, "</r>", ""},
        {"a million and one CDATA sections", "<r>", 1'000'000, "</r>", over},
        {"one more element", "<r>", 999'999, "<e/></r>", over},
        {"one more attribute", "<r a=\"x\">", 999'999, "</r>", over},
        {"one more comment, on line 3", "<r>\n", 999'999, "\n<!----></r>",
         "line 3: more than 1000000 elements, attributes, comments and other nodes"},
        {"one more comment after the root", "<r>", 999'999, "</r><!---->", over},
        {"one more processing instruction", "<r>", 999'999, "<?p?></r>", over},
        {"an unknown entity at the bound", external + "<r>", 999'997, "&y;</r>", ""},
        {"one more unknown entity", external + "<r>", 999'998, "&y;</r>", over},
        {"one more unknown entity in an attribute value", external + "<r a=\"&y;\">", 999'997, "</r>", over},
        {"names in the internal subset at the bound", "<!DOCTYPE r [<!ELEMENT r ANY>]><r>", 999'995, "</r>",
         ""},
        {"one more name in the internal subset", "<!DOCTYPE r [<!ELEMENT r (#PCDATA|e)*>]><r>", 999'995,
         "</r>", over},
        {"one more comment in the internal subset", "<!DOCTYPE r [<!---->]><r>", 999'998, "</r>", over},
        {"markup in a comment, a CDATA section and a processing instruction, and references that are only text",
         "<r>", 999'996,
         "<!-- <e/><e a='x'/><?p?> --><![CDATA[<e/><e/><!---->]]><?p <e/><e/> ?>"
         "&amp;&lt;&gt;&quot;&apos;&#13;&#x41;</r>",
         ""},
        // The value is counted as no markup: the parser refuses it itself.
        {"markup in an attribute value", "<r>", 999'997, "<e a='<e/><e/>'/></r>",
         "line 1: Unescaped '<' not allowed in attributes values"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text;
        text.reserve(c.head.size() + std::size_t(c.sections) * section.size() + c.tail.size());
        text += c.head;
        text += most;
        for (int i = 999'995; i < c.sections; ++i) text += section;
        text += c.tail;
        EXPECT_EQ(refusal(text), c.message);
    }
}

// The library keeps every name in a dictionary whose lookups slow down with
// the number of names in it: 200,000 different element names took a second,
// twice as many four times as long. A document that uses more than 10,000
// different names is refused before parsing; a name used again counts once,
// and what only looks like a name (in text, comments, CDATA sections, the
// content of processing instructions and attribute values) not at all.
TEST(Xml, RefusesDocumentsWithTooManyDifferentNames) {
    const std::string over = "line 1: more than 10000 different names";
    auto numbered = [](const std::string& before, const std::string& after, int count) {
        std::string text;
        for (int i = 0; i < count; ++i) text += before + std::to_string(i) + after;
        return text;
    };
    const std::string lookalikes = "x0=\"v\" <!-- <x1 x2='v'/> --><![CDATA[<x3/>]]><?p <x4/> x5='v' ?>";
    struct Case {
        const char* what;
        std::string text;
        std::string message;  // empty when the document opens
    };
    const std::vector<Case> cases = {
        {"element names at the bound", "<r>" + numbered("<e", "/>", 9'999) + "</r>", ""},
        {"one more element name", "<r>" + numbered("<e", "/>", 10'000) + "</r>", over},
        {"attribute names", "<r" + numbered(" a", "=\"x\"", 60) + ">" + numbered("<e", "/>", 9'940) + "</r>",
         over},
        {"processing-instruction targets", "<r>" + numbered("<?p", "?>", 10'000) + "</r>", over},
        {"entity references", "<!DOCTYPE r SYSTEM \"r.dtd\"><r>" + numbered("&y", ";", 9'999) + "</r>", over},
        {"entity references at the bound",
         "<!DOCTYPE r SYSTEM \"r.dtd\"><r>" + numbered("&y", ";", 9'998) + "</r>", ""},
        {"names namespaces are bound to", "<r>" + numbered("<e xmlns=\"u", "\"/>", 9'998) + "</r>", over},
        {"names in the internal subset",
         "<!DOCTYPE r [" + numbered("<!ELEMENT e", " ANY>", 9'998) + "]><r/>", over},
        {"names used again", "<r>" + repeat(numbered("<e a", "='x'/>", 100), 1'000) + "</r>", ""},
        {"lookalikes", "<r>" + numbered("<e", "/>", 9'998) + lookalikes + "</r>", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(refusal(c.text), c.message);
    }
}

// The parser never reads an external DTD: its declarations would reach the
// document from a file the text only names.
TEST(Xml, ReadsNoExternalDtd) {
    const std::filesystem::path dtd =
        std::filesystem::temp_directory_path() / ("cpc-xml-" + std::to_string(::getpid()) + ".dtd");
    {
        std::ofstream out(dtd);
        out << "<!ELEMENT r ANY><!ATTLIST r a CDATA \"given\"><!ENTITY e \"x\">";
    }
    const XmlDocument doc =
        XmlDocument::parse("<!DOCTYPE r SYSTEM \"" + dtd.string() + "\"><r xml:id=\"i\">&e;</r>");
    std::filesystem::remove(dtd);
    EXPECT_EQ(doc.unresolvedReferences(), (std::vector<std::string>{"e"}));
    EXPECT_FALSE(doc.documentElement().hasAttribute("a"));
}

// A text in another encoding is converted to UTF-8 by the library's own
// converters before it is counted and parsed, so that the parser reads the
// very text that was counted: UTF-7 and EBCDIC spell the markup in other
// bytes than UTF-8 does.
TEST(Xml, CountsTheTextAsTheParserReadsIt) {
    const std::string over = "line 1: elements with more than 64 attributes are not accepted";
    const std::string utf7 = "<?xml version=\"1.0\" encoding=\"UTF-7\"?>";
    const std::string ebcdic = "<?xml version=\"1.0\" encoding=\"IBM037\"?>";
    const std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
    struct Case {
        const char* what;
        std::string text;
        std::string message;  // empty when the document opens
        std::string value;    // the root's attribute "a" when it opens
    };
    const std::vector<Case> cases = {
        {"UTF-7 hiding its markup", utf7 + "+ADw-r" + attributes(65) + "/+AD4-", over, ""},
        {"UTF-7", utf7 + "+ADw-r a=\"+AOk-\"/+AD4-", "", "\xC3\xA9"},
        {"EBCDIC", encoded(ebcdic + "<r" + attributes(65) + "/>", "IBM037"), over, ""},
        {"EBCDIC at the bound", encoded(ebcdic + "<r a=\"\xC3\xA9\"" + attributes(63) + "/>", "IBM037"), "",
         "\xC3\xA9"},
        {"UTF-16", encoded("<r" + attributes(65) + "/>", "UTF-16"), over, ""},
        {"UTF-32 at the bound", encoded("<r a=\"\xC3\xA9\"" + attributes(63) + "/>", "UTF-32"), "",
         "\xC3\xA9"},
        {"ISO-8859-1", latin1 + "<r a=\"\xE9\"/>", "", "\xC3\xA9"},
        {"Shift_JIS",
         encoded("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><r a=\"\xE3\x82\xBD\"/>", "SHIFT_JIS"), "",
         "\xE3\x82\xBD"},
        {"a UTF-8 byte-order mark", "\xEF\xBB\xBF<r a=\"\xC3\xA9\"/>", "", "\xC3\xA9"},
        {"a UTF-8 byte-order mark before another declared encoding",
         "\xEF\xBB\xBF" + latin1 + "<r a=\"\xE9\"/>", "", "\xC3\xA9"},
        {"an unknown encoding", "<?xml version=\"1.0\"\n encoding=\"no-such-code\"?><r/>",
         "line 2: Unsupported encoding no-such-code", ""},
        {"UTF-16 declared for single bytes", "<?xml version=\"1.0\" encoding=\"UTF-16\"?><r/>",
         "line 1: Document labelled UTF-16 but has UTF-8 content", ""},
        {"a byte the declared encoding does not have",
         "<?xml version=\"1.0\" encoding=\"US-ASCII\"?>\n<r>\n\xE9</r>",
         "line 3: the text is not valid US-ASCII", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.text.empty());
        EXPECT_EQ(refusal(c.text), c.message);
        if (c.message.empty()) {
            EXPECT_EQ(XmlDocument::parse(c.text).documentElement().getAttribute("a"), c.value);
        }
    }
}

// The parser is fed nothing past its first error: it would read on through
// the rest without building anything, where a text that is not well-formed
// takes it along other ways than a scan of well-formed text, and compare
// 50,000 attributes no scan counted. Here it holds no more than a few
// kilobytes of the text at once: the attributes would take 2 MB.
TEST(Xml, ReadsNoFurtherThanTheFirstError) {
    const std::string element = "<e" + attributes(50000) + "/>";
    struct Case {
        const char* what;
        std::string text;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"a processing instruction without a name", "<r><? " + element + "</r>",
         "line 1: xmlParsePI : no target name"},
        {"a control character in a comment", "<r><!-- \x01 " + element + " --></r>",
         "line 1: xmlParseComment: invalid xmlChar value 1"},
        {"\"<\" in an attribute value", "<r><x v=\"" + element + "\"/></r>",
         "line 1: Unescaped '<' not allowed in attributes values"},
        {"an XML declaration left open", "<?xml version=\"1.0\" x>" + element + "?>",
         "line 1: parsing XML declaration: '?>' expected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const LargestXmlBlock block;
        EXPECT_EQ(refusal(c.text), c.message);
        EXPECT_LT(block.largest(), std::size_t(256) << 10);
    }
}

// Text, CDATA and attribute values beyond the library's default limit of
// 10,000,000 bytes are read whole, references and line ends included.
TEST(Xml, ReadsLongTextWhole) {
    const std::string line = "If Len(w) > 3 Then total = total & \"\xC3\xA9\"\r";
    std::string lineFeedLine = line;
    lineFeedLine.back() = '\n';
    struct Case {
        const char* what;
        std::string open, stored, close;  // the document: open, stored line repeated, close
        std::string expected;             // what one stored line reads as
        bool attribute;
    };
    const std::vector<Case> cases = {
        {"text as the writer stores it", "<r>",
         "If Len(w) &gt; 3 Then total = total &amp; \"\xC3\xA9\"&#13;", "</r>", line, false},
        {"text with \">\" unescaped", "<r>", "If Len(w) > 3 Then total = total &amp; \"\xC3\xA9\"&#13;", "</r>",
         line, false},
        {"a CDATA section", "<r><![CDATA[", lineFeedLine, "]]></r>", lineFeedLine, false},
        {"an attribute value", "<r a=\"",
         "If Len(w) &gt; 3 Then total = total &amp; &quot;\xC3\xA9&quot;&#13;", "\"/>", line, true},
    };
    const std::size_t repeats = 12'000'000 / line.size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = c.open;
        std::string expected;
        text.reserve(c.stored.size() * repeats + 32);
        expected.reserve(c.expected.size() * repeats);
        for (std::size_t i = 0; i < repeats; ++i) {
            text += c.stored;
            expected += c.expected;
        }
        text += c.close;
        const XmlDocument doc = XmlDocument::parse(text, XmlWhitespace::Keep);
        const XmlNode r = doc.documentElement();
        if (!c.attribute) {
            EXPECT_EQ(r.childCount(), 1u);
        }
        const std::string read = c.attribute ? r.getAttribute("a") : r.firstChild().value();
        ASSERT_EQ(read.size(), expected.size());
        EXPECT_TRUE(read == expected);
    }
}

// A parse that stops before the end of the text without counting the stop
// as fatal (the library runs out of memory while building a text node, and
// keeps the document marked well-formed) fails: the tree would end there.
TEST(Xml, AParseThatStopsHalfwayFails) {
    std::string text = "<r>STOP:";
    for (int line = 0; line < 20000; ++line) text += "If a > 3 Then&#13;";
    text += "</r>";
    ASSERT_NO_THROW(XmlDocument::parse(text));
    FailingXmlGrowth failing("STOP:", 65536);
    try {
        XmlDocument::parse(text);
        ADD_FAILURE() << "parsed";
    } catch (const XmlParseError& e) {
        EXPECT_EQ(std::string(e.what()), "line 1: out of memory");
    }
}

// A reference that only an external DTD could declare parses, but without
// its text; the document names it.
TEST(Xml, NamesReferencesThatCannotBeResolved) {
    const XmlDocument doc = XmlDocument::parse(
        "<!DOCTYPE a SYSTEM \"a.dtd\"><a t=\"x &y; z\">&copy;&y;&amp;&#169;</a>");
    EXPECT_EQ(doc.unresolvedReferences(), (std::vector<std::string>{"y", "copy"}));
    EXPECT_EQ(doc.documentElement().getAttribute("t"), "x  z");
    EXPECT_TRUE(XmlDocument::parse("<!DOCTYPE a SYSTEM \"a.dtd\"><a t=\"&lt;\">&amp;&#169;</a>")
                    .unresolvedReferences()
                    .empty());
    EXPECT_TRUE(XmlDocument().unresolvedReferences().empty());
}

TEST(Xml, CdataAndCharacterReferences) {
    XmlDocument doc = XmlDocument::parse("<a><![CDATA[x<y]]>&#13;&#x1F600;</a>");
    XmlNode a = doc.documentElement();
    ASSERT_EQ(a.childCount(), 2u);
    EXPECT_EQ(a.firstChild().type(), XmlNodeType::CData);
    EXPECT_EQ(a.firstChild().value(), "x<y");
    EXPECT_EQ(a.child(1).value(), "\r\xF0\x9F\x98\x80");
}

TEST(Xml, ElementNamesCompareIgnoringCase) {
    EXPECT_TRUE(xmlNameEquals("pluginRoot", "PLUGINROOT"));
    EXPECT_TRUE(xmlNameEquals("Übung", "üBUNG"));
    EXPECT_FALSE(xmlNameEquals("plugin", "plugins"));
    EXPECT_FALSE(xmlNameEquals("plugin", "pluqin"));
    EXPECT_TRUE(xmlNameEquals("", ""));
}

TEST(Xml, BuildsAndWritesDocuments) {
    XmlDocument doc;
    XmlNode root = doc.appendChild(doc.createElement("root"));
    XmlNode b = root.appendChild(doc.createElement("b"));
    XmlNode a = root.insertBefore(doc.createElement("a"), b);
    a.setAttribute("z", "1");
    a.setAttribute("y", "q\"<&>\t\n\r");
    a.setAttribute("z", "2");  // stays first
    b.appendChild(doc.createTextNode("t1"));
    b.appendChild(doc.createTextNode("t2"));  // not merged into the first
    root.appendChild(doc.createComment("c"));
    EXPECT_EQ(b.childCount(), 2u);
    EXPECT_EQ(childNames(root), (std::vector<std::string>{"a", "b", "#comment"}));
    EXPECT_EQ(a.attributeName(0), "z");
    EXPECT_EQ(a.attributeValue(0), "2");

    EXPECT_EQ(doc.toString(true),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n  <a z=\"2\" y=\"q&quot;&lt;&amp;&gt;&#9;&#10;&#13;\"/>\n"
              "  <b>t1t2</b>\n  <!--c-->\n</root>\n");
    EXPECT_EQ(doc.toString(false),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root><a z=\"2\" y=\"q&quot;&lt;&amp;&gt;&#9;&#10;&#13;\"/><b>t1t2</b><!--c--></root>\n");

    XmlDocument back = XmlDocument::parse(doc.toString(true));
    EXPECT_EQ(back.documentElement().firstChild().getAttribute("y"), "q\"<&>\t\n\r");
}

TEST(Xml, MovesNodesAndRefusesCycles) {
    XmlDocument doc;
    XmlNode root = doc.appendChild(doc.createElement("r"));
    XmlNode a = root.appendChild(doc.createElement("a"));
    XmlNode b = root.appendChild(doc.createElement("b"));
    b.appendChild(a);  // moves a under b
    EXPECT_EQ(root.childCount(), 1u);
    EXPECT_EQ(a.parent(), b);
    EXPECT_THROW(a.appendChild(root), std::logic_error);
    EXPECT_THROW(a.appendChild(a), std::logic_error);
    XmlDocument other;
    EXPECT_THROW(root.appendChild(other.createElement("x")), std::logic_error);
    EXPECT_THROW(root.insertBefore(doc.createElement("x"), doc.createElement("y")), std::logic_error);
    EXPECT_THROW(XmlNode().appendChild(a), std::logic_error);
    EXPECT_THROW(doc.createElement("bad name"), std::invalid_argument);
    // Detached nodes die with their document (checked by the sanitizer build).
    XmlNode loose = doc.createElement("loose");
    loose.appendChild(doc.createTextNode("x"));
}

TEST(Xml, NullNodeAnswersEmpty) {
    XmlNode n;
    EXPECT_TRUE(n.isNull());
    EXPECT_EQ(n.name(), "");
    EXPECT_EQ(n.childCount(), 0u);
    EXPECT_TRUE(n.firstChild().isNull());
    EXPECT_TRUE(n.parent().isNull());
    EXPECT_EQ(n.getAttribute("a"), "");
}

TEST(Xml, HandlesOutliveTheirDocument) {
    XmlNode text;
    {
        XmlDocument doc = XmlDocument::parse("<a>kept</a>");
        text = doc.documentElement().firstChild();
    }
    EXPECT_EQ(text.value(), "kept");
    EXPECT_EQ(text.parent().name(), "a");
}

TEST(Xml, DecodesOnlyWideTextsAndRefusesBrokenOnes) {
    using namespace std::string_literals;
    std::string out = "untouched";
    for (const std::string& narrow : {"<?xml version=\"1.0\"?><a/>"s, "\xEF\xBB\xBF<a/>"s, "<a>\x00</a>"s, ""s}) {
        EXPECT_FALSE(decodeWideXmlText(narrow, out));
        EXPECT_EQ(out, "untouched");
    }
    EXPECT_TRUE(decodeWideXmlText("\xFF\xFE<\0a\0/\0>\0"s, out));
    EXPECT_EQ(out, "<a/>");
    EXPECT_TRUE(decodeWideXmlText("\0<\0?\0x\xD8\x3D\xDE\x00"s, out));
    EXPECT_EQ(out, "<?x\xF0\x9F\x98\x80");
    const std::vector<std::string> broken = {
        "\xFF\xFE<\0a"s + "\0/"s,          // ends inside a character
        "\xFF\xFE<\0\x00\xD8"s,            // high surrogate at the end
        "\xFE\xFF\0<\xDC\x00\0>"s,         // low surrogate alone
        "\xFE\xFF\xD8\x00\0<"s,            // high surrogate without its low half
        "\xFF\xFE\0\0\0\0\x11\0"s,         // above U+10FFFF
    };
    for (const std::string& b : broken) EXPECT_THROW(decodeWideXmlText(b, out), XmlParseError);
}
