/*
 * Checks a plugin record's XML form in both directions. toXMLString writes a fixed declaration, a
 * pluginRoot element and one plugin element; its attributes hold the name, menu name, description,
 * version and needed API, and its character content is the code. fromXMLString reads such a
 * document back and, when it refuses one, gives the reason through readFailure. The cases fix the
 * exact bytes written, round trips of awkward text, number parsing, the characters dropped and
 * logged on each side, the limits enforced before parsing, and UTF-16 and UTF-32 input. logLinesOf
 * captures log output, so each case can require exactly the lines it expects, or none.
 */
#include "app/filetypePlugin.h"
#include "app/plugin.h"
#include "services/FileTypesTxt.h"
#include "services/XMLExtensions.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QStringEncoder>

#include <algorithm>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Lines are separated by carriage returns. The writer must store each one as a character
// reference, or the parser's line-end normalization would turn it into a newline.
const std::string templateCode = "Function run() as string\r\t\rEnd Function";

// Compares every field the XML form carries, so a write followed by a read proves nothing was
// lost.
void expectSame(const plugin& a, const plugin& b) {
    EXPECT_EQ(a.code, b.code);
    EXPECT_EQ(a.pluginName, b.pluginName);
    EXPECT_EQ(a.pluginVersion, b.pluginVersion);
    EXPECT_EQ(a.neededAPI, b.neededAPI);
    EXPECT_EQ(a.menuName, b.menuName);
    EXPECT_EQ(a.description, b.description);
}

std::string file(const std::string& pluginElement) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<pluginRoot>\n  " + pluginElement + "\n</pluginRoot>\n";
}

} // namespace

// Attributes are written in a fixed order, menuName, neededAPI, pluginName, pluginVersion,
// description, not the order they were set. Carriage returns become &#13; while the tab stays
// literal.
TEST(plugin, NewPluginTemplateIsWrittenInAttributeOrder) {
    plugin p(10);
    p.code = templateCode;
    EXPECT_EQ(p.toXMLString(),
              file("<plugin menuName=\"\" neededAPI=\"10\" pluginName=\"\" pluginVersion=\"0\" description=\"\">"
                   "Function run() as string&#13;\t&#13;End Function</plugin>"));
    plugin back;
    ASSERT_TRUE(back.fromXMLString(p.toXMLString()));
    expectSame(back, p);
}

TEST(plugin, RoundTripsEveryField) {
    struct Case {
        const char* what;
        std::string code;
        std::string text;  // used for name, menu name and description
    };
    // Each case puts the same text into three attributes and adds a newline to the description.
    // This checks that line ends in attribute values are escaped, since an XML parser turns
    // literal ones into spaces.
    const std::vector<Case> cases = {
        {"template", templateCode, "plain"},
        {"markup characters", "If a < b And c > d Then s = \"x\" & 'y'\r\n]]>", "\"quoted\" & <b> 'it'"},
        {"line ends and tabs", "\r\n\r\t\tx\n\r", "line 1\nline 2\r\n\tline 3"},
        {"non-BMP", "s = \"\xF0\x9F\x98\x80 \xE4\xB8\xAD\"", "\xF0\x90\x8D\x88"},
        {"empty code", "", ""},
        {"blank code", " \t\r\n ", "  "},
        {"newline only", "\n", "\n"},
    };
    for (const Case& c : cases) {
        plugin p;
        p.code = c.code;
        p.pluginName = c.text;
        p.menuName = c.text + "m";
        p.description = c.text + "\nsecond line";
        // A negative version and the largest 64-bit value must both read back exactly equal.
        p.pluginVersion = -7;
        p.neededAPI = std::numeric_limits<std::int64_t>::max();
        const std::string xml = p.toXMLString();
        ASSERT_FALSE(xml.empty()) << c.what;
        plugin back;
        ASSERT_TRUE(back.fromXMLString(xml)) << c.what << "\n" << xml;
        // The trace is added only after the asserts, which carry the case name themselves, so that
        // expectSame's failures are labelled as well.
        SCOPED_TRACE(c.what);
        expectSame(back, p);
    }
}

TEST(plugin, EmptyCodeIsAnEmptyElementThatReadsBack) {
    plugin p(3);
    const std::string xml = p.toXMLString();
    // Empty code is written as a self-closing element. Reading it back replaces "old" with empty
    // code and logs nothing, so an empty element is not treated as missing text.
    EXPECT_EQ(xml, file("<plugin menuName=\"\" neededAPI=\"3\" pluginName=\"\" pluginVersion=\"0\" description=\"\"/>"));
    plugin back;
    back.code = "old";
    std::vector<std::string> lines = logLinesOf([&] { EXPECT_TRUE(back.fromXMLString(xml)); });
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(back.code, "");
    EXPECT_EQ(back.neededAPI, 3);
}

TEST(plugin, ForbiddenCharactersAreLeftOutWhenWritingAndLogged) {
    plugin p;
    // Mixes control characters, NUL, a vertical tab and byte sequences the writer cannot put into
    // XML. Only the letters and the vertical tab survive.
    p.code = std::string("a\x01") + '\0' + "b\x0B" + "c\xEF\xBF\xBE" + "d\xED\xA0\x80" + "e\xFF" + "f\x1F\x01";
    p.pluginName = std::string("n") + '\0';
    std::string xml;
    std::vector<std::string> lines = logLinesOf([&] { xml = p.toXMLString(); });
    // Each distinct removed value is logged once per field, in ascending order, with bytes that
    // did not decode after the characters. The code's two char(1) give one line, and the final
    // char(0) line comes from the name.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "XMLExtensions.wasUnwritableCharsRemoved:Removed char(0)",
                         "XMLExtensions.wasUnwritableCharsRemoved:Removed char(1)",
                         "XMLExtensions.wasUnwritableCharsRemoved:Removed char(31)",
                         "XMLExtensions.wasUnwritableCharsRemoved:Removed char(55296)",
                         "XMLExtensions.wasUnwritableCharsRemoved:Removed char(65534)",
                         "XMLExtensions.wasUnwritableCharsRemoved:Removed byte(255)",
                         "XMLExtensions.wasUnwritableCharsRemoved:Removed char(0)",
                     }));
    plugin back;
    ASSERT_TRUE(back.fromXMLString(xml)) << xml;
    // The vertical tab is kept as a carriage return, which is stored as a reference, so \x0B reads
    // back as \r.
    EXPECT_EQ(back.code, "ab\rcdef");
    EXPECT_EQ(back.pluginName, "n");
}

// Both numeric attributes are parsed the same way. The leading decimal number is taken, any
// fraction is truncated toward zero, and values outside 64 bits clamp to the nearer limit. Text
// without leading digits, including inf, NaN and hex, reads as 0, and so does an absent attribute.
// For example, "-3.9" gives -3 and "2.5e2x" gives 250 from its prefix.
TEST(plugin, ReadsNumbersAsTruncatedSaturatedValues) {
    struct Case {
        const char* attribute;  // nullptr: absent
        std::int64_t expected;
    };
    const std::int64_t maxi = std::numeric_limits<std::int64_t>::max();
    const std::int64_t mini = std::numeric_limits<std::int64_t>::min();
    const std::vector<Case> cases = {
        {"12.9", 12}, {"-3", -3}, {"-3.9", -3}, {"7abc", 7}, {"abc", 0}, {nullptr, 0}, {"", 0},
        {"1e30", maxi}, {"-1e30", mini}, {"1e999", maxi}, {"9223372036854775807", maxi},
        {"-9223372036854775808", mini}, {"inf", 0}, {"NaN", 0}, {" 42", 42}, {"+5", 5}, {".5", 0},
        {"2.5e2x", 250}, {"1e", 1}, {"1e-999", 0}, {"0x10", 0},
    };
    for (const Case& c : cases) {
        const std::string attr = c.attribute ? std::string(" neededAPI=\"") + c.attribute + "\" pluginVersion=\"" + c.attribute + "\"" : "";
        plugin p;
        // Starting from 99 shows that an absent or unparsable attribute sets the field to 0 rather
        // than leaving the old value.
        p.neededAPI = 99;
        p.pluginVersion = 99;
        ASSERT_TRUE(p.fromXMLString(file("<plugin" + attr + ">x</plugin>"))) << attr;
        EXPECT_EQ(p.neededAPI, c.expected) << attr;
        EXPECT_EQ(p.pluginVersion, c.expected) << attr;
    }
}

// Code past the XML library's default limit on a text node (10,000,000
// bytes) reads whole: lines as the writer stores them, with carriage
// returns and markup characters as references.
TEST(plugin, CodeOfAnySizeReadsWhole) {
    const std::string line = "\tIf Len(w) > 3 And n < 10 Then s = s & \"\xC3\xA9\" ' next\r";
    // The same line as the file must hold it: markup characters escaped and the carriage return
    // written as a reference.
    const std::string stored = "\tIf Len(w) &gt; 3 And n &lt; 10 Then s = s &amp; \"\xC3\xA9\" ' next&#13;";
    for (const std::size_t megabytes : {12, 100}) {
        SCOPED_TRACE(megabytes);
#if defined(__SANITIZE_ADDRESS__)
        // Under the address sanitizer the largest size takes most of a
        // minute; 12 MB is past the limit all the same.
        if (megabytes > 12) continue;
#endif
        // The line is 51 bytes, so 12 MB gives 235,294 lines and 11,999,994 bytes of code. The
        // stored text is longer still because of the escapes.
        const std::size_t lines = megabytes * 1'000'000 / line.size();
        std::string code;
        code.reserve(line.size() * lines);
        std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<pluginRoot>\n  <plugin menuName=\"\" "
                           "neededAPI=\"10\" pluginName=\"Big\" pluginVersion=\"1\" description=\"\">";
        text.reserve(text.size() + stored.size() * lines + 32);
        for (std::size_t i = 0; i < lines; ++i) {
            code += line;
            text += stored;
        }
        text += "</plugin>\n</pluginRoot>\n";
        plugin back;
        ASSERT_TRUE(back.fromXMLString(text)) << back.readFailure();
        ASSERT_EQ(back.code.size(), code.size());
        // Compared with EXPECT_TRUE so that a mismatch does not print two strings many megabytes
        // long.
        EXPECT_TRUE(back.code == code);
        EXPECT_EQ(back.pluginName, "Big");
    }
}

TEST(plugin, FindsElementsInAnyLetterCase) {
    plugin p;
    // Root and plugin names match in any letter case. The first plugin element is used, unknown
    // attributes and sibling elements are ignored, and the code stops at the child element.
    ASSERT_TRUE(p.fromXMLString("<PLUGINROOT><other/><Plugin menuName=\"m\" extra=\"e\">code<x/>more</Plugin><plugin>second</plugin></PLUGINROOT>"));
    EXPECT_EQ(p.code, "code");
    EXPECT_EQ(p.menuName, "m");
}

TEST(plugin, RejectsDocumentsWithoutAPlugin) {
    // Each text lacks a plugin element inside a pluginRoot, is not well-formed, or declares an
    // internal entity. A refusal must log nothing, leave the record untouched and give a non-empty
    // readFailure.
    const std::vector<std::string> texts = {
        "",
        "<root><plugin>x</plugin></root>",
        "<pluginRoot/>",
        "<pluginRoot><other>x</other></pluginRoot>",
        "<pluginRoot><plugin>x</plugin>",  // not well-formed
        "<pluginRoot><?plugin x?></pluginRoot>",
        "<!DOCTYPE pluginRoot [<!ENTITY e \"big\">]><pluginRoot><plugin>&e;</plugin></pluginRoot>",
    };
    for (const std::string& t : texts) {
        plugin p;
        p.code = "unchanged";
        std::vector<std::string> lines = logLinesOf([&] { EXPECT_FALSE(p.fromXMLString(t)) << t; });
        EXPECT_TRUE(lines.empty()) << t;
        EXPECT_EQ(p.code, "unchanged");
        EXPECT_FALSE(p.readFailure().empty()) << t;
    }
}

// A plug-in element with 50,000 attributes is refused before the parser
// sees it, which alone took seconds comparing them.
TEST(plugin, RefusesAnElementWithTensOfThousandsOfAttributes) {
    std::string attributes;
    // Builds attributes a0 to a49999, far past the 64 accepted.
    for (int i = 0; i < 50000; ++i) attributes += " a" + std::to_string(i) + "=\"x\"";
    plugin p;
    p.code = "unchanged";
    const std::string text = file("<plugin" + attributes + ">code</plugin>");
    const auto lines = logLinesOf([&] { EXPECT_FALSE(p.fromXMLString(text)); });
    EXPECT_EQ(p.readFailure(), "line 3: elements with more than 64 attributes are not accepted");
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(p.code, "unchanged");
}

// A plug-in that would make more than a million nodes is refused before
// the parser builds any: 100 MB of tiny elements took a quarter of a minute.
TEST(plugin, RefusesAPlugInOfMoreThanAMillionNodes) {
    std::string elements;
    elements.reserve(4'000'000);
    // One million empty elements plus the text node take the count past the 1,000,000 limit.
    for (int i = 0; i < 1'000'000; ++i) elements += "<e/>";
    plugin p;
    p.code = "unchanged";
    const std::string text = file("<plugin>code" + elements + "</plugin>");
    const auto lines = logLinesOf([&] { EXPECT_FALSE(p.fromXMLString(text)); });
    EXPECT_EQ(p.readFailure(), "line 3: more than 1000000 elements, attributes, comments and other nodes");
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(p.code, "unchanged");
}

// A reference the parser cannot resolve (its entity would be declared in an
// external DTD, which is never read) has no text; reading on would cut the
// code or an attribute short, and a later save would write it so.
TEST(plugin, RefusesReferencesThatCannotBeResolved) {
    // The DOCTYPE names an external DTD that is never loaded, so any entity other than the
    // predefined ones has no definition.
    auto withExternalDtd = [](const std::string& element) {
        return "<?xml version=\"1.0\"?>\n<!DOCTYPE pluginRoot SYSTEM \"castorel.dtd\">\n<pluginRoot>" + element +
               "</pluginRoot>\n";
    };
    struct Case {
        std::string element;
        std::string entity;  // "" when the document reads
    };
    const std::vector<Case> cases = {
        {"<plugin>Return \"&copy; 2024\"</plugin>", "copy"},
        {"<plugin>a<!-- c -->b&nbsp;c</plugin>", "nbsp"},
        {"<plugin description=\"&copy; 2024\">code</plugin>", "copy"},
        {"<plugin pluginName=\"&x;\">&y;</plugin>", "x"},
        // Predefined entities, character references, comments and
        // processing instructions are read as ever.
        {"<plugin description=\"&lt;&#169;\">a &amp; &#169;<!-- c -->b<?pi x?>c</plugin>", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        plugin p;
        p.code = "unchanged";
        p.description = "unchanged";
        bool read = false;
        const auto lines = logLinesOf([&] { read = p.fromXMLString(withExternalDtd(c.element)); });
        if (c.entity.empty()) {
            EXPECT_TRUE(read);
            EXPECT_EQ(p.code, "a & \xC2\xA9" "bc");
            EXPECT_EQ(p.description, "<\xC2\xA9");
            EXPECT_TRUE(lines.empty());
            continue;
        }
        EXPECT_FALSE(read);
        // An unresolved entity is reported by name in one log line and in readFailure, and no
        // field changes. With two of them, the message names x, the first in the document.
        const std::string why = "Entity '" + c.entity + "' not defined";
        EXPECT_EQ(lines, std::vector<std::string>{"plugin.fromPluginNode:err(" + why + ")"});
        EXPECT_EQ(p.readFailure(), why);
        EXPECT_EQ(p.code, "unchanged");
        EXPECT_EQ(p.description, "unchanged");
    }
}

TEST(plugin, CodeIsTheCharacterContentOfThePluginElement) {
    struct Case {
        std::string content;
        std::string code;
    };
    // Comments and processing instructions are skipped, CDATA sections are taken literally, and
    // the pieces between them are joined. The code ends at the first child element.
    const std::vector<Case> cases = {
        {"Dim a = 1<!-- c -->&#13;Return a", "Dim a = 1\rReturn a"},
        {"<![CDATA[If a < b Then]]>", "If a < b Then"},
        {"<!-- c -->code", "code"},
        {"a<![CDATA[ <b> & ]]>c<?pi x?>d", "a <b> & cd"},
        {"x<!-- c -->\n<![CDATA[y]]>\n", "x\ny\n"},
        {"<!-- only a comment -->", ""},
        {"code<x/>more", "code"},  // a child element ends the code
    };
    for (const Case& c : cases) {
        plugin p;
        p.code = "old";
        std::vector<std::string> lines;
        lines = logLinesOf([&] { EXPECT_TRUE(p.fromXMLString(file("<plugin menuName=\"m\">" + c.content + "</plugin>"))) << c.content; });
        EXPECT_EQ(p.code, c.code) << c.content;
        EXPECT_EQ(p.menuName, "m") << c.content;
        EXPECT_TRUE(lines.empty()) << c.content;
    }
    // What the reader takes is written back whole.
    plugin p;
    // The comment is dropped on reading, so the written form carries only the joined text and the
    // reference.
    ASSERT_TRUE(p.fromXMLString(file("<plugin>Dim a = 1<!-- c -->&#13;Return a</plugin>")));
    plugin back;
    ASSERT_TRUE(back.fromXMLString(p.toXMLString()));
    EXPECT_EQ(back.code, "Dim a = 1\rReturn a");
}

TEST(plugin, ChildElementBeforeAnyTextIsNoCode) {
    // A body holding only a comment gives empty code and succeeds. By contrast, a child element
    // before any text makes the read fail, logs this single line and leaves even the attributes as
    // they were.
    for (const std::string& content : {std::string("<b/>code"), std::string("<!-- c --><b>code</b>")}) {
        plugin p;
        p.menuName = "kept";
        std::vector<std::string> lines = logLinesOf([&] {
            EXPECT_FALSE(p.fromXMLString(file("<plugin menuName=\"new\">" + content + "</plugin>"))) << content;
        });
        EXPECT_EQ(lines, std::vector<std::string>{"fromPluginNode:txtNode is empty"});
        EXPECT_EQ(p.menuName, "kept");
    }
}

TEST(plugin, ReadsFilesStoredInUtf16AndUtf32) {
    // A control character inside the text is still cleaned away, after decoding.
    const std::string declared = "<?xml version=\"1.0\" encoding=\"%1\"?>\n<pluginRoot>\n  <plugin menuName=\"Men\xC3\xBC\" "
                                 "neededAPI=\"10\">s = \"\xE4\xB8\xAD\xF0\x9F\x98\x80\"\x01&#13;Return s</plugin>\n</pluginRoot>\n";
    struct Case {
        const char* name;
        QStringConverter::Encoding encoding;
        bool mark;
    };
    const std::vector<Case> cases = {
        {"UTF-16", QStringConverter::Utf16LE, true},
        {"UTF-16", QStringConverter::Utf16BE, true},
        {"UTF-16LE", QStringConverter::Utf16LE, false},
        {"UTF-16BE", QStringConverter::Utf16BE, false},
        {"UTF-32", QStringConverter::Utf32LE, true},
        {"UTF-32", QStringConverter::Utf32BE, false},
    };
    for (const Case& c : cases) {
        // %1 is replaced by the encoding name so the declaration matches the bytes. Both the cases
        // with a byte order mark and those relying on the named byte order must decode.
        const QString text = QString::fromUtf8(declared.c_str()).arg(c.name);
        QStringEncoder encoder(c.encoding, c.mark ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
        const QByteArray bytes = encoder.encode(text);
        const std::string what = std::string(c.name) + (c.mark ? " with mark" : " without mark");
        plugin p;
        std::vector<std::string> lines;
        lines = logLinesOf([&] { EXPECT_TRUE(p.fromXMLString(bytes.toStdString())) << what; });
        EXPECT_EQ(p.code, "s = \"\xE4\xB8\xAD\xF0\x9F\x98\x80\"\rReturn s") << what;
        EXPECT_EQ(p.menuName, "Men\xC3\xBC") << what;
        EXPECT_EQ(p.neededAPI, 10) << what;
        // Cleaning runs after decoding, so the 0x01, although stored as several bytes, is still
        // found and logged once.
        EXPECT_EQ(lines, std::vector<std::string>{"XMLExtensions.wasIllegalCharsRemoved:Removed char(1)"}) << what;
    }
}

TEST(plugin, ReaderCleansControlCharactersAndNul) {
    plugin p;
    // Raw bytes are cleaned before parsing. The vertical tab becomes a carriage return, which XML
    // line-end normalization then reads as \n, unlike &#13;, which stays \r.
    std::string text = file(std::string("<plugin>a\x01\x01\x0B\x1F") + '\0' + "b\x01\x1F\t</plugin>");
    std::vector<std::string> lines = logLinesOf([&] { ASSERT_TRUE(p.fromXMLString(text)); });
    EXPECT_EQ(p.code, "a\nb\t");  // the vertical tab became a line end
    // Repeated values are logged once, in ascending order, whatever their order in the text.
    EXPECT_EQ(lines, (std::vector<std::string>{"XMLExtensions.wasIllegalCharsRemoved:Removed char(0)",
                                               "XMLExtensions.wasIllegalCharsRemoved:Removed char(1)",
                                               "XMLExtensions.wasIllegalCharsRemoved:Removed char(31)"}));
}

TEST(XMLExtensions, CleaningTable) {
    struct Case {
        std::string in, out;
        bool result;
        std::vector<std::string> logged;  // the numbers, in order
    };
    // wasIllegalCharsRemoved returns true only when something was dropped. Turning a vertical tab
    // into a carriage return does not count as a removal, and tab, newline, carriage return, DEL
    // and multibyte text pass through unchanged. For example, "\x0C\x08\x0E" logs 8, 12, 14.
    const std::vector<Case> cases = {
        {"\x01x\x01y\x01\x1F\x1F", "xy", true, {"1", "31"}},
        {"a\x0B\x0B" "b", "a\r\rb", false, {}},
        {"\t\n\r plain \x7F\xC3\xA9", "\t\n\r plain \x7F\xC3\xA9", false, {}},
        {"\x0C\x08\x0E", "", true, {"8", "12", "14"}},
        {std::string("a") + '\0', "a", true, {"0"}},
    };
    for (const Case& c : cases) {
        std::string text = c.in;
        bool result = false;
        std::vector<std::string> lines = logLinesOf([&] { result = XMLExtensions::wasIllegalCharsRemoved(text); });
        EXPECT_EQ(text, c.out);
        EXPECT_EQ(result, c.result);
        std::vector<std::string> expected;
        for (const std::string& n : c.logged) expected.push_back("XMLExtensions.wasIllegalCharsRemoved:Removed char(" + n + ")");
        EXPECT_EQ(lines, expected);
    }
}

TEST(FileTypes, RecordsAfterInit) {
    // Both registries are initialised first so the accessors below have records to return.
    filetypePlugin::init();
    FileTypesTxt::init();
    ASSERT_TRUE(filetypePlugin::castorelPlugin().has_value());
    ASSERT_TRUE(FileTypesTxt::Text().has_value());
    const FileType csp = *filetypePlugin::castorelPlugin();
    const FileType txt = *FileTypesTxt::Text();
    EXPECT_EQ(csp.name, "Castorel Plugin");
    EXPECT_EQ(csp.extensions, ".csp");
    EXPECT_EQ(csp.macType, "cspl");
    EXPECT_TRUE(csp.imported);
    EXPECT_EQ(txt.name, "text/plain");
    EXPECT_EQ(txt.macType, "TEXT");
    // The extensions are one ';'-separated string, so 16 separators mean 17 extensions.
    EXPECT_EQ(std::count(txt.extensions.begin(), txt.extensions.end(), ';') + 1, 17);
    EXPECT_EQ(csp.macCreator, "CaSt");
    EXPECT_EQ(txt.macCreator, "CaSt");
}

TEST(plugin, ReadsAFileWrittenElsewhere) {
    // Read in binary so the bytes are compared exactly as stored. Writing the record back must
    // reproduce the file byte for byte, which fixes the writer's whole layout.
    std::ifstream in(testsupport::fixturePath("WordCount.csp"), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    plugin p;
    ASSERT_TRUE(p.fromXMLString(ss.str()));
    EXPECT_EQ(p.pluginName, "Word count");
    EXPECT_EQ(p.menuName, "Count words");
    EXPECT_EQ(p.pluginVersion, 3);
    EXPECT_EQ(p.neededAPI, 10);
    EXPECT_EQ(p.description, "Counts the words\nof the selection.");
    EXPECT_EQ(p.code, "Function run() as string\r\tReturn Str(CountWords(GetSelectedText())) + \" words\"\rEnd Function");
    EXPECT_EQ(p.toXMLString(), ss.str());  // written back byte for byte
}
