/*
 * Checks the symbol table that CodeEditField builds from highlighted lines. DocumentSymbols lists
 * every symbol, SymbolCount counts the lines that hold symbols, and SymbolAtLine and CaretSymbol
 * find the symbol that owns a line through its enclosing blocks. highlight() stands in for the
 * background highlighter: it highlights lines, reports each one through LineHighlighted and hands
 * the indentation state from line to line, and only then do the tests query the field. Two
 * definitions are used: one loaded from a resource file, and a small inline one with class symbols
 * and If ... End If blocks.
 */
#include "CodeEditFieldTestHook.h"
#include "support/TestSupport.h"

#include "editor/CodeEditField.h"
#include "highlighting/HighlightContext.h"
#include "highlighting/HighlightDefinition.h"
#include "platform/Utf.h"
#include "textmodel/GapBuffer.h"
#include "textmodel/LineManager.h"
#include "textmodel/TextLine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// Loaded once. A failed load records a test failure, but the definition is still returned.
std::shared_ptr<HighlightDefinition> castorel() {
    static auto def = [] {
        auto d = std::make_shared<HighlightDefinition>();
        EXPECT_TRUE(d->LoadFromXml(std::filesystem::path(std::string(CPC_TEST_RESOURCES) + "/Vormling.txt")));
        return d;
    }();
    return def;
}

// Symbols "Class name" on a line of their own, blocks If ... End If.
std::shared_ptr<HighlightDefinition> classes() {
    static auto def = [] {
        auto d = std::make_shared<HighlightDefinition>();
        // The start marker takes a line that begins with If and ends with Then. The symbol pattern
        // takes the word after Class through a lookbehind, with its < escaped for XML.
        EXPECT_TRUE(d->LoadFromXml(std::string(
            "<highlightDefinition><blockStartMarker indent=\"1\">^\\s*If\\b.*\\bThen\\s*$</blockStartMarker>"
            "<blockEndMarker>^\\s*End\\s*If\\b</blockEndMarker><symbols><symbol type=\"class\">"
            "<entryRegEx>(?&lt;=\\bClass\\s)\\s*\\w+</entryRegEx></symbol></symbols>"
            "<contexts defaultColor=\"000000\"></contexts></highlightDefinition>")));
        return d;
    }();
    return def;
}

// Highlights the lines (symbols, placeholders) and gives them their block
// state, reporting each highlighted line, as the background highlighter
// would.
void highlight(CodeEditField& f, HighlightDefinition& def, int64_t symbolLines = -1) {
    CodeEditFieldTestHook h(f);
    h.asHighlighter([&] {
        auto lines = h.lines();
        // state carries each line's indentation state out into the next line, and context does the
        // same for the highlight context.
        std::string state;
        std::shared_ptr<HighlightContext> context;
        for (int64_t i = 0; i < lines->Count(); ++i) {
            auto l = lines->getLine(i);
            // symbolLines limits highlighting to the first lines, and a negative value means all
            // of them. Block state is still computed for every line.
            if (symbolLines < 0 || i < symbolLines) {
                context = l->Highlight(&def, *h.TextStorage(), context, Color(0));
                h.LineHighlighted(i);
            }
            // The break is left out and leading blanks are stripped before the block markers are
            // matched. An all-blank line becomes empty, since find_first_not_of gives npos.
            std::u32string text = h.TextStorage()->getCells(l->Offset(), l->Length() - l->delimiterLength);
            text.erase(0, text.find_first_not_of(U" \t"));
            l->UpdateIndentationState(def, state, text);
            state = l->IndentationStateOut();
        }
    });
}

// A null symbol prints as (none), so a case can expect no owner.
std::string name(const std::shared_ptr<DocumentSymbol>& s) { return s ? utf32ToUtf8(s->Name) : "(none)"; }

} // namespace

TEST(Symbols, OfASmallPlugIn) {
    const std::string text = "Function Outer() As String\r"  // 0
                             "  If a Then\r"                 // 1
                             "    x = 1\r"                   // 2
                             "  End If\r"                    // 3
                             "End Function\r"                // 4
                             "y = 2\r"                       // 5
                             "Sub Helper()\r"                // 6
                             "  For i = 1 To 3\r"            // 7
                             "    If b Then\r"               // 8
                             "      z = 1\r"                 // 9
                             "    End If\r"                  // 10
                             "  Next\r"                      // 11
                             "End Sub";                      // 12
    CodeEditField f;
    f.setText(text);
    // Before any highlighting there is no table at all, not an empty one.
    EXPECT_FALSE(f.DocumentSymbols().has_value()); // nothing highlighted yet: no table
    EXPECT_EQ(f.SymbolCount(), 0);
    EXPECT_EQ(f.SymbolAtLine(2), nullptr);

    highlight(f, *castorel());
    ASSERT_TRUE(f.DocumentSymbols().has_value());
    const auto all = *f.DocumentSymbols();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(utf32ToUtf8(all[0].Name), "Outer");
    EXPECT_EQ(all[0].Type, "function");
    EXPECT_EQ(all[0].Offset, int64_t(text.find("Outer")));
    EXPECT_EQ(utf32ToUtf8(all[1].Name), "Helper");
    EXPECT_EQ(all[1].Offset, int64_t(text.find("Helper")));
    EXPECT_EQ(f.SymbolCount(), 2);

    struct Case {
        int64_t line;
        const char* owner;
    } cases[] = {{0, "Outer"},  {1, "Outer"},  {2, "Outer"},  {3, "Outer"}, {5, "(none)"},
                 {6, "Helper"}, {7, "Helper"}, {9, "Helper"}, {11, "Helper"}, {-1, "(none)"},
                 {13, "(none)"}};
    for (const auto& c : cases) {
        const auto s = f.SymbolAtLine(c.line);
        EXPECT_EQ(name(s), c.owner) << "line " << c.line;
        if (s) {
            EXPECT_EQ(s->Offset, int64_t(text.find(c.owner))) << "line " << c.line;
        }
    }
    f.setCaretPos(int64_t(text.find("z = 1")));
    EXPECT_EQ(name(f.CaretSymbol()), "Helper");
}

TEST(Symbols, ASymbolOnTheLineAboveABlockOwnsTheBlock) {
    const std::string text = "Class Alpha\r"     // 0
                             "If a Then\r"       // 1
                             "  If b Then\r"     // 2
                             "    x\r"           // 3
                             "  End If\r"        // 4
                             "End If\r"          // 5
                             "Class Beta Class Gamma\r" // 6: two symbols
                             "If c Then\r"       // 7
                             "  y\r"             // 8
                             "End If";           // 9
    CodeEditField f;
    f.setText(text);
    highlight(f, *classes());
    const struct {
        int64_t line;
        const char* owner;
    } cases[] = {{1, "Alpha"}, {3, "Alpha"}, {4, "Alpha"}, {7, "Beta"}, {8, "Beta"}};
    for (const auto& c : cases) EXPECT_EQ(name(f.SymbolAtLine(c.line)), c.owner) << "line " << c.line;

    ASSERT_TRUE(f.DocumentSymbols().has_value());
    const auto all = *f.DocumentSymbols();
    std::vector<std::string> names;
    for (const auto& s : all) names.push_back(utf32ToUtf8(s.Name));
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
    EXPECT_EQ(f.SymbolCount(), 2); // a line with two symbols counts once
    EXPECT_EQ(all[2].Offset, int64_t(text.find("Gamma")));
}

// The symbol table names lines without keeping them: a line that lost its
// symbols stays counted, but the document's lines go when the text is
// replaced (a line kept alive would keep every line of its document).
TEST(Symbols, TheTableDoesNotKeepTheLinesOfALetGoDocument) {
    CodeEditField f;
    f.setText("Class Alpha\rx\rClass Beta");
    highlight(f, *classes());
    CodeEditFieldTestHook h(f);
    std::weak_ptr<TextLine> first = h.lines()->getLine(0);
    h.asHighlighter([&] {
        h.lines()->getLine(0)->Highlight(castorel().get(), *h.TextStorage(), nullptr, Color(0));
        h.LineHighlighted(0);
    });
    ASSERT_EQ(first.lock()->LineSymbols(), nullptr);
    EXPECT_EQ(f.SymbolCount(), 2);
    ASSERT_TRUE(f.DocumentSymbols().has_value());
    EXPECT_EQ(f.DocumentSymbols()->size(), 1u);

    f.setText("y");
    // Replacing the text must free the old line once pending events have run, leaving an empty
    // table.
    EXPECT_TRUE(testsupport::runEventsUntil([&] { return first.expired(); }));
    EXPECT_TRUE(f.DocumentSymbols().has_value());
    EXPECT_TRUE(f.DocumentSymbols()->empty());
}

// Each enclosing block is one step up; a deep nest must not exhaust the
// stack.
TEST(Symbols, ADeepNestIsWalkedWithoutRecursion) {
    const int depth = 60000;
    std::string text = "Class Deep\r";
    for (int i = 0; i < depth; ++i) text += "If a Then\r";
    text += "inner";
    CodeEditField f;
    f.setText(text);
    highlight(f, *classes(), 1);
    EXPECT_EQ(name(f.SymbolAtLine(depth + 1)), "Deep");
}
