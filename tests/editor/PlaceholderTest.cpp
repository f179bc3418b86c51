#include "CodeEditFieldTestHook.h"
#include "support/Placeholders.h"

#include "editor/CodeEditField.h"
#include "highlighting/HighlightContext.h"
#include "highlighting/HighlightDefinition.h"
#include "textmodel/GapBuffer.h"
#include "textmodel/LineManager.h"
#include "textmodel/TextLine.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct Sel {
    int64_t start, length;
    bool operator==(const Sel&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Sel& s) { return os << "(" << s.start << "," << s.length << ")"; }

// Gives every line its placeholders ("<#label#>") and its If ... End If
// blocks, as highlighting would.
void highlight(CodeEditField& f) {
    static std::shared_ptr<HighlightDefinition> def = [] {
        auto d = std::make_shared<HighlightDefinition>();
        EXPECT_TRUE(d->LoadFromXml(std::string(
            "<highlightDefinition><blockStartMarker indent=\"1\">^\\s*If\\b.*\\bThen\\s*$</blockStartMarker>"
            "<blockEndMarker>^\\s*End\\s*If\\b</blockEndMarker></highlightDefinition>")));
        d->setDefaultColor(Color(0));
        testsupport::addPlaceholders(*d);
        return d;
    }();
    CodeEditFieldTestHook h(f);
    h.asHighlighter([&] {
        auto lines = h.lines();
        for (int64_t i = 0; i < lines->Count(); ++i)
            lines->getLine(i)->Highlight(def.get(), *h.TextStorage(), nullptr, Color(0));
        h.markBlocks(*def);
    });
}

// The offset of the n-th occurrence of s in text.
int64_t nth(const std::string& text, const std::string& s, int n = 1) {
    size_t at = std::string::npos;
    for (int i = 0; i < n; ++i) at = text.find(s, at == std::string::npos ? 0 : at + 1);
    return int64_t(at);
}

} // namespace

TEST(Placeholders, StepsThroughTheTextAndWrapsAround) {
    // Line 3 holds two placeholders, line 7 one at its very start.
    const std::string text = "zero\rone\rtwo\rx <#a#> y <#bb#>\rfour\rfive\rsix\r<#c#> end\reight";
    CodeEditField f;
    f.setText(text);
    highlight(f);
    std::vector<std::string> labels;
    f.PlaceholderSelected = [&](const std::string& label, int64_t, const std::shared_ptr<TextLine>&,
                                const std::shared_ptr<TextPlaceholder>&, bool) { labels.push_back(label); };
    f.setCaretPos(6); // line 1
    const Sel expected[] = {{nth(text, "<#a"), 5}, {nth(text, "<#bb"), 6}, {nth(text, "<#c"), 5}, {nth(text, "<#a"), 5}};
    for (const Sel& e : expected) {
        f.SelectNextPlaceholder();
        EXPECT_EQ((Sel{f.SelStart(), f.SelLength()}), e);
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"a", "bb", "c", "a"}));
    EXPECT_TRUE(f.HasPlaceholders());
}

TEST(Placeholders, EdgeCasesOfStepping) {
    struct Case {
        const char* what;
        std::string text;
        int64_t caret;
        Sel after;
    } cases[] = {
        {"a placeholder at offset 0 is reached by wrapping", "<#a#> x\ry", 9, {0, 5}},
        {"the only placeholder, already selected, is selected again", "x <#a#> y", 2, {2, 5}},
        {"a placeholder before the caret on its line comes last", "<#a#> x <#b#>", 13, {0, 5}},
        {"without placeholders nothing changes", "abc\rdef", 5, {5, 0}},
        {"an empty text", "", 0, {0, 0}},
    };
    for (const auto& c : cases) {
        CodeEditField f;
        f.setText(c.text);
        highlight(f);
        f.setCaretPos(c.caret);
        int selChanges = 0;
        f.SelChanged = [&](int64_t, int64_t, int64_t) { ++selChanges; };
        f.SelectNextPlaceholder();
        EXPECT_EQ((Sel{f.SelStart(), f.SelLength()}), c.after) << c.what;
        if (c.after == Sel{c.caret, 0}) {
            EXPECT_EQ(selChanges, 0) << c.what;
        }
    }
}

TEST(Placeholders, LinesHiddenInAFoldAreSkipped) {
    // 0 "If a Then", 1 "  <#hidden#>", 2 "End If", 3 "<#shown#>"
    const std::string text = "If a Then\r  <#hidden#>\rEnd If\r<#shown#>";
    CodeEditField f;
    f.setText(text);
    highlight(f);
    f.setEnableLineFoldings(true);
    auto lines = CodeEditFieldTestHook(f).lines();
    ASSERT_EQ(lines->toggleLineFolding(0), 0);
    ASSERT_FALSE(lines->getLine(1)->visible);
    f.SelectNextPlaceholder();
    EXPECT_EQ((Sel{f.SelStart(), f.SelLength()}), (Sel{nth(text, "<#shown"), 9}));
    f.SelectNextPlaceholder(); // wraps: still only the shown one
    EXPECT_EQ((Sel{f.SelStart(), f.SelLength()}), (Sel{nth(text, "<#shown"), 9}));
    EXPECT_FALSE(lines->getLine(1)->visible);
}

TEST(Placeholders, HasPlaceholdersFollowsHighlighting) {
    CodeEditField f;
    f.setText("a\rb <#x#>");
    EXPECT_FALSE(f.HasPlaceholders()); // not highlighted yet
    highlight(f);
    EXPECT_TRUE(f.HasPlaceholders());
    f.setText("a\rb");
    highlight(f);
    EXPECT_FALSE(f.HasPlaceholders());
}

// The editor answers from a count of the lines holding placeholders: lines
// that leave the table, come back through Undo or lose their placeholder on
// highlighting take their part of the count with them.
TEST(Placeholders, HasPlaceholdersFollowsLinesComingAndGoing) {
    const std::string text = "a\rb <#x#>\rc <#y#>";
    CodeEditField f;
    f.setText(text);
    highlight(f);
    ASSERT_TRUE(f.HasPlaceholders());

    // The first placeholder's line goes, and the line after it is made
    // again from the joined text: nothing is left until it is highlighted.
    f.private_remove(2, 8, false); // "b <#x#>\r"
    ASSERT_EQ(f.Text(), "a\rc <#y#>");
    EXPECT_FALSE(f.HasPlaceholders());
    highlight(f);
    EXPECT_TRUE(f.HasPlaceholders());
    f.setCaretPos(0);
    f.SelectNextPlaceholder();
    EXPECT_EQ((Sel{f.SelStart(), f.SelLength()}), (Sel{4, 5}));

    // The second one is broken up; until it is highlighted again the line
    // keeps what it had, afterwards nothing is left.
    f.private_remove(7, 1, false); // "c <#y>"
    highlight(f);
    EXPECT_FALSE(f.HasPlaceholders());
    f.setCaretPos(0);
    f.SelectNextPlaceholder();
    EXPECT_EQ((Sel{f.SelStart(), f.SelLength()}), (Sel{0, 0}));

    // Undo brings the text back in new lines; highlighting finds both again.
    f.Undo();
    f.Undo();
    ASSERT_EQ(f.Text(), text);
    highlight(f);
    EXPECT_TRUE(f.HasPlaceholders());
    f.setCaretPos(0);
    f.SelectNextPlaceholder();
    EXPECT_EQ((Sel{f.SelStart(), f.SelLength()}), (Sel{nth(text, "<#x"), 5}));
}
