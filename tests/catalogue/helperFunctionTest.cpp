/*
 * Tests helperFunction entries and the helperFunctionCatalogue reader. The entry tests cover
 * default values, how the short name is derived, how attributes are read and in what order they
 * are written, and case-blind search. The catalogue tests check which elements count as entries
 * and which oversized or unresolvable input is refused. The last test reads the shipped catalogue
 * from the test resource folder.
 */
#include "catalogue/helperFunction.h"
#include "catalogue/helperFunctionCatalogue.h"
#include "platform/ResourceFolder.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// Parses one element and fills a fresh entry from its root element. A failed read only records a
// test failure, and the entry is still returned, so callers go on to check its fields.
helperFunction readElement(const std::string& element) {
    XmlDocument doc = XmlDocument::parse(element);
    helperFunction h;
    EXPECT_TRUE(h.fromXMLNode(doc.documentElement()));
    return h;
}

} // namespace

TEST(helperFunction, FreshEntry) {
    helperFunction h;
    EXPECT_EQ(h.functionName(), "New Helper Function");
    EXPECT_EQ(h.functionNameShort, "New Helper Function");
    EXPECT_EQ(h.requiredeAPI, 10);
    EXPECT_FALSE(h.castorelScriptBuildIn);
    EXPECT_FALSE(h.hasChanged);
    EXPECT_EQ(h.description, "");
    EXPECT_EQ(h.example, "");
}

// The short name is the text before the first '('. So "Foo (x)" keeps its trailing space, "(x)
// odd" and "" give an empty short name, "A(b(c))" stops at the first '(' and gives "A", and "Now"
// is its own short name.
TEST(helperFunction, ShortNameIsTheTextBeforeTheFirstParenthesis) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Mid(text, start)", "Mid"}, {"Now", "Now"}, {"Foo (x)", "Foo "}, {"(x) odd", ""}, {"", ""}, {"A(b(c))", "A"},
    };
    for (const auto& [name, shortName] : cases) {
        helperFunction h;
        h.setFunctionName(name);
        EXPECT_EQ(h.functionName(), name);
        EXPECT_EQ(h.functionNameShort, shortName) << name;
    }
}

TEST(helperFunction, ReadsAttributes) {
    // A stored short name wins over the derived one; without one it is empty.
    helperFunction stored = readElement("<helperFunction functionName=\"Mid(a)\" functionNameShort=\"M\"/>");
    EXPECT_EQ(stored.functionNameShort, "M");
    helperFunction noShort = readElement("<helperFunction functionName=\"Mid(a)\"/>");
    EXPECT_EQ(noShort.functionName(), "Mid(a)");
    EXPECT_EQ(noShort.functionNameShort, "");
    // Reading replaces the defaults: with no requiredAPI attribute the level is 0, not the fresh
    // entry's 10.
    EXPECT_EQ(noShort.requiredeAPI, 0);
    EXPECT_FALSE(noShort.castorelScriptBuildIn);

    // The attribute is spelled castorelscriptBuildIn, with a lowercase s. It reads as true only
    // for "true" in any letter case with no surrounding spaces, so "1", "yes" and "" are all
    // false.
    const std::vector<std::pair<std::string, bool>> builtIn = {
        {"True", true}, {"TRUE", true}, {"true", true}, {"False", false}, {"1", false}, {"yes", false}, {"", false}, {" True", false},
    };
    for (const auto& [value, expected] : builtIn)
        EXPECT_EQ(readElement("<h castorelscriptBuildIn=\"" + value + "\"/>").castorelScriptBuildIn, expected) << value;

    // The leading number is kept and truncated: "12.9" gives 12 and "7abc" gives 7. No digits
    // gives 0, and a value too large for 64 bits clamps to INT64_MAX.
    const std::vector<std::pair<std::string, std::int64_t>> numbers = {{"12.9", 12}, {"-3", -3}, {"7abc", 7}, {"abc", 0}, {"1e30", INT64_MAX}};
    for (const auto& [value, expected] : numbers)
        EXPECT_EQ(readElement("<h requiredAPI=\"" + value + "\"/>").requiredeAPI, expected) << value;

    // A null node is refused and leaves the entry holding its defaults.
    helperFunction untouched;
    EXPECT_FALSE(untouched.fromXMLNode(XmlNode()));
    EXPECT_EQ(untouched.functionName(), "New Helper Function");
}

TEST(helperFunction, WritesAttributesInOrderAndReadsThemBack) {
    XmlDocument doc;
    XmlNode root = doc.appendChild(doc.createElement("helperFunctions"));
    helperFunction fresh;
    fresh.toXMLNode(root);
    // Attributes come out in a fixed, non-alphabetical order: description, example, functionName,
    // castorelscriptBuildIn, functionNameShort, requiredAPI. The flag is written as "False".
    EXPECT_EQ(doc.toString(false),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<helperFunctions><helperFunction description=\"\" example=\"\" "
              "functionName=\"New Helper Function\" castorelscriptBuildIn=\"False\" functionNameShort=\"New Helper Function\" "
              "requiredAPI=\"10\"/></helperFunctions>\n");

    helperFunction h;
    // The values hold quotes, ampersands, angle brackets, newlines, a tab and a CR LF pair, all of
    // which must survive writeEntries then readEntries unchanged.
    h.setFunctionName("Replace(a, \"b\") & <c>");
    h.functionNameShort = "Repl";
    h.description = "Line 1\nLine 2\t\"quoted\" & <tag>";
    h.example = "x = Replace(y, \"&\", \"<\")\r\n";
    h.castorelScriptBuildIn = true;
    h.requiredeAPI = -4;
    h.hasChanged = true;
    std::vector<helperFunction> back = helperFunctionCatalogue::readEntries(helperFunctionCatalogue::writeEntries({h}));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].functionName(), h.functionName());
    EXPECT_EQ(back[0].functionNameShort, "Repl");
    EXPECT_EQ(back[0].description, h.description);
    EXPECT_EQ(back[0].example, h.example);
    EXPECT_TRUE(back[0].castorelScriptBuildIn);
    EXPECT_EQ(back[0].requiredeAPI, -4);
    // hasChanged is not written, so the entry read back starts unchanged.
    EXPECT_FALSE(back[0].hasChanged);
}

// Search covers the name, the description and the example. It ignores case beyond ASCII too, as
// "äPFEL" finding "Äpfel" shows.
TEST(helperFunction, TextContainsIgnoresCase) {
    helperFunction h;
    h.setFunctionName("Mid(text, start)");
    h.description = "Part of a TEXT";
    h.example = "foo = Mid(\"Äpfel\", 2)";
    EXPECT_TRUE(h.textContains("mid"));
    EXPECT_TRUE(h.textContains("part OF"));
    EXPECT_TRUE(h.textContains("FOO"));
    EXPECT_TRUE(h.textContains("äPFEL"));
    EXPECT_FALSE(h.textContains("bar"));
}

TEST(helperFunctionCatalogue, ReadsOnlyHelperFunctionChildrenOfTheRoot) {
    std::vector<helperFunction> entries = helperFunctionCatalogue::readEntries(
        "<!-- c --><HELPERFUNCTIONS><helperfunction functionName=\"Zeta\"/><!-- x --><other functionName=\"no\"/>"
        "<?helperFunction pi?><helperFunction functionName=\"Zeta\"><helperFunction functionName=\"nested\"/></helperFunction>"
        "</HELPERFUNCTIONS>");
    // The root and entry names match without regard to case, so both "helperfunction" and
    // "helperFunction" are entries, and a duplicate name is kept twice. "other", comments, a
    // processing instruction named helperFunction and the nested helperFunction are not entries.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].functionName(), "Zeta");
    EXPECT_EQ(entries[1].functionName(), "Zeta");
    // A root of another name gives no entries, and empty text gives none rather than an error. An
    // unclosed root throws.
    EXPECT_TRUE(helperFunctionCatalogue::readEntries("<other><helperFunction/></other>").empty());
    EXPECT_TRUE(helperFunctionCatalogue::readEntries("").empty());
    EXPECT_THROW(helperFunctionCatalogue::readEntries("<helperFunctions>"), XmlParseError);
}

// An entry with 50,000 attributes is refused before the parser sees it,
// which alone took seconds comparing them.
TEST(helperFunctionCatalogue, RefusesAnEntryWithTensOfThousandsOfAttributes) {
    std::string attributes;
    for (int i = 0; i < 50000; ++i) attributes += " a" + std::to_string(i) + "=\"x\"";
    try {
        helperFunctionCatalogue::readEntries("<helperFunctions>\n<helperFunction functionName=\"Mid\"" +
                                             attributes + "/>\n</helperFunctions>");
        ADD_FAILURE() << "read";
    } catch (const XmlParseError& e) {
        // The limit is 64 attributes, and the message names the line where the offending element
        // starts.
        EXPECT_EQ(std::string(e.what()), "line 2: elements with more than 64 attributes are not accepted");
    }
}

// A catalogue that would make more than a million nodes is refused before
// the parser builds any: 100 MB of tiny elements took a quarter of a minute.
TEST(helperFunctionCatalogue, RefusesACatalogueOfMoreThanAMillionNodes) {
    std::string entries;
    // Each "<helperFunction/>" is 17 characters, so 1,000,000 of them fill 17,000,000 bytes. With
    // the root, that is more than a million nodes.
    entries.reserve(17'000'000);
    for (int i = 0; i < 1'000'000; ++i) entries += "<helperFunction/>";
    try {
        helperFunctionCatalogue::readEntries("<helperFunctions>\n" + entries + "\n</helperFunctions>");
        ADD_FAILURE() << "read";
    } catch (const XmlParseError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "line 2: more than 1000000 elements, attributes, comments and other nodes");
    }
}

// A reference the parser cannot resolve (its entity would be declared in an
// external DTD, which is never read) has no text: the catalogue is refused
// rather than read with a piece of a name or description missing.
TEST(helperFunctionCatalogue, RefusesReferencesThatCannotBeResolved) {
    // The DOCTYPE names an external DTD that is never read, so its entities stay undefined.
    auto withExternalDtd = [](const std::string& content) {
        return "<!DOCTYPE helperFunctions SYSTEM \"catalogue.dtd\">\n<helperFunctions>" + content +
               "</helperFunctions>";
    };
    struct Case {
        std::string content;
        std::string entity;  // "" when the catalogue reads
    };
    // Only the first unresolved entity is reported: "x" is reported, not the later "y". A
    // reference inside an ignored <other> element still refuses the whole catalogue.
    const std::vector<Case> cases = {
        {"<helperFunction functionName=\"Mid\" description=\"A&passwd;B\"/>", "passwd"},
        {"<helperFunction functionName=\"&x;(a)\"/><helperFunction description=\"&y;\"/>", "x"},
        {"<helperFunction functionName=\"Mid\"/><other>&z;</other>", "z"},
        // Predefined entities and character references read as ever.
        {"<helperFunction functionName=\"Mid\" description=\"A&amp;&#169;B\"/>", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        if (c.entity.empty()) {
            const std::vector<helperFunction> entries =
                helperFunctionCatalogue::readEntries(withExternalDtd(c.content));
            ASSERT_EQ(entries.size(), 1u);
            // &amp; gives "&" and the character reference gives its UTF-8 bytes. The literal is
            // split so that "B" is not read as another hex digit of the escape.
            EXPECT_EQ(entries[0].description, "A&\xC2\xA9" "B");
            continue;
        }
        try {
            helperFunctionCatalogue::readEntries(withExternalDtd(c.content));
            ADD_FAILURE() << "read";
        } catch (const XmlParseError& e) {
            EXPECT_EQ(std::string(e.what()), "Entity '" + c.entity + "' not defined");
        }
    }
}

TEST(helperFunctionCatalogue, ShippedCatalogueParsesWithShortNames) {
    std::string text;
    setResourceFolder(CPC_TEST_RESOURCES);
    const bool read = readResourceText("CastorelPluginHelperFunctions.txt", text);
    // The folder is reset before the assertion, so a failed read cannot leave it set for other
    // tests.
    setResourceFolder("");
    ASSERT_TRUE(read);
    std::vector<helperFunction> entries = helperFunctionCatalogue::readEntries(text);
    // The entry count must lie between 40 and 80.
    EXPECT_GE(entries.size(), 40u);
    EXPECT_LE(entries.size(), 80u);
    std::set<std::string> names;
    int builtIns = 0;
    for (const helperFunction& h : entries) {
        // Every shipped short name is non-empty, contains no space, and is a prefix of the full
        // name.
        EXPECT_FALSE(h.functionNameShort.empty()) << h.functionName();
        EXPECT_EQ(h.functionNameShort.find(' '), std::string::npos) << h.functionName();
        EXPECT_EQ(h.functionName().compare(0, h.functionNameShort.size(), h.functionNameShort), 0) << h.functionName();
        EXPECT_FALSE(h.description.empty()) << h.functionName();
        EXPECT_GE(h.requiredeAPI, 1);
        // Inserting into the set fails on a second entry with the same full name.
        EXPECT_TRUE(names.insert(h.functionName()).second) << "twice: " << h.functionName();
        builtIns += h.castorelScriptBuildIn ? 1 : 0;
    }
    // The catalogue must mix built-in and other entries.
    EXPECT_GT(builtIns, 0);
    EXPECT_LT(builtIns, static_cast<int>(entries.size()));
}
