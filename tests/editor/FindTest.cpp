/*
 * Tests CodeEditField::Find. The search text is matched literally, with optional case folding and
 * wrapping, and offsets count characters rather than bytes. A hit selects the match and returns
 * its start; a miss returns -1 and leaves the selection alone. A hit inside folded blocks unfolds
 * every line it covers, while a miss leaves folds as they are. markBlocks gives an editor If ...
 * End If block markers so that its lines can be folded.
 */
#include "CodeEditFieldTestHook.h"

#include "editor/CodeEditField.h"
#include "highlighting/HighlightDefinition.h"
#include "textmodel/LineManager.h"
#include "textmodel/TextLine.h"

#include "support/FakePlatform.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Sel {
    int64_t start, length;
    // Comparable and printable, so gtest can show expected and actual selections.
    bool operator==(const Sel&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Sel& s) { return os << "(" << s.start << "," << s.length << ")"; }

// Marks the If ... End If blocks, so that they can be folded.
void markBlocks(CodeEditField& f) {
    // Static, so the definition is loaded once and shared by every call. ASSERT_TRUE returns only
    // from markBlocks, not from the calling test.
    static HighlightDefinition def;
    static bool loaded = def.LoadFromXml(std::string(
        "<highlightDefinition><blockStartMarker indent=\"1\">^\\s*If\\b.*\\bThen\\s*$</blockStartMarker>"
        "<blockEndMarker>^\\s*End\\s*If\\b</blockEndMarker></highlightDefinition>"));
    ASSERT_TRUE(loaded);
    CodeEditFieldTestHook(f).markBlocks(def);
}

} // namespace

// Wrapping back to the start beeps once, and so does a miss with wrap; a miss without wrap is
// silent. An empty search returns -1 without a beep even with wrap, but an empty document with
// wrap beeps. In "ééé abc"-style text, three two- or three-byte characters and a space put "abc"
// at 4. A start of 99 is treated as the end.
TEST(Find, FindsTheTextLiterally) {
    struct Case {
        const char* what;
        std::string text, search;
        bool ignoreCase, wrap;
        int64_t startPos;
        int64_t result;
        Sel selection; // expected afterwards
        int beeps;
    } cases[] = {
        {"a dot is a dot", "aXb a.b", "a.b", false, false, 0, 4, {4, 3}, 0},
        {"parentheses and brackets", "f(x) [y] {z}", "[y] {z", false, false, 0, 5, {5, 6}, 0},
        {"a backslash and a letter", "a\\d 1", "\\d", false, false, 0, 1, {1, 2}, 0},
        {"every special character", "x ?*+|^$\\()[]{}. y", "?*+|^$\\()[]{}.", false, false, 0, 2, {2, 14}, 0},
        {"capitals find small letters ignoring case", "dim Foo", "FOO", true, false, 0, 4, {4, 3}, 0},
        {"capitals miss small letters by case", "dim Foo", "FOO", false, false, 0, -1, {0, 0}, 0},
        {"case folding beyond ASCII", "x \xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89", true, false, 0, 2, {2, 3}, 0},
        {"offsets count characters, not bytes", "\xC3\xA9\xC3\xA9\xE2\x82\xAC abc", "abc", false, false, 0, 4,
         {4, 3}, 0},
        {"start after the only occurrence, no wrap", "abc abc", "abc", false, false, 5, -1, {0, 0}, 0},
        {"start after the only occurrence, wrap", "abc xyz", "abc", false, true, 2, 0, {0, 3}, 1},
        {"absent with wrap beeps once", "abc", "zzz", false, true, 0, -1, {0, 0}, 1},
        {"start past the end is the end", "abc", "abc", false, false, 99, -1, {0, 0}, 0},
        {"the next occurrence after the start", "ab ab ab", "ab", false, false, 1, 3, {3, 2}, 0},
        {"a match right at the end", "xx end", "end", false, false, 3, 3, {3, 3}, 0},
        {"an empty search text", "abc", "", false, true, 0, -1, {0, 0}, 0},
        {"an empty document", "", "a", false, true, 0, -1, {0, 0}, 1},
    };
    for (const auto& c : cases) {
        testsupport::FakeBeep beep;
        CodeEditField f;
        f.setText(c.text);
        EXPECT_EQ(f.Find(c.search, c.ignoreCase, c.wrap, false, c.startPos), c.result) << c.what;
        EXPECT_EQ((Sel{f.SelStart(), f.SelLength()}), c.selection) << c.what;
        EXPECT_EQ(beep.count.load(), c.beeps) << c.what;
    }
}

TEST(Find, ANegativeStartBeginsAtTheEndOfTheSelection) {
    CodeEditField f;
    f.setText("ab ab ab");
    CodeEditFieldTestHook(f).changeSelection(3, 2);
    // A start of -1 begins at the selection's end: with the selection at 3..5 the next "ab" is at
    // 6, and the second call starts at 8 and misses.
    EXPECT_EQ(f.Find("ab", false, false, true, -1), 6);
    EXPECT_EQ(f.Find("ab", false, false, true, -1), -1);
    EXPECT_EQ((Sel{f.SelStart(), f.SelLength()}), (Sel{6, 2})); // a miss leaves the selection alone
}

// The document's cells lie on both sides of the buffer's gap after an edit
// in the middle; a match may span it.
TEST(Find, FindsMatchesOnEitherSideOfAnEditAndAcrossIt) {
    // For every offset 0 to 12, "#" is inserted there and each search must agree with
    // std::string::find on the same text, including matches that span the gap.
    for (int64_t at = 0; at <= 12; ++at) {
        CodeEditField f;
        f.setText("one two three");
        f.Insert(at, "");   // no change
        f.Replace(at, 0, "", false);
        f.Insert(at, "#");  // the gap now sits right after the '#'
        const std::string text = f.Text();
        for (const char* search : {"one", "two", "three", "o t", "#", "e t"}) {
            const auto expected = text.find(search);
            EXPECT_EQ(f.Find(search, false, false, false, 0),
                      expected == std::string::npos ? -1 : int64_t(expected))
                << "edit at " << at << ", search " << search << " in " << text;
        }
    }
}

TEST(Find, UnfoldsTheBlocksThatHideTheMatch) {
    // 0 "If a Then" (0..9), 1 "  If b Then" (10..21), 2 "    needle" (22..32), 3 "  End If" (33..41),
    // 4 "End If" (42..48), 5 "after"
    const std::string text = "If a Then\n  If b Then\n    needle\n  End If\nEnd If\nafter";
    struct Case {
        const char* what;
        const char* search;
        Sel selection;
    } cases[] = {
        {"inside nested folded blocks", "needle", {26, 6}},
        {"starting on a shown line, ending in a hidden one", "Then\n  If", {5, 9}},
    };
    for (const auto& c : cases) {
        CodeEditField f;
        f.setText(text);
        markBlocks(f);
        f.setEnableLineFoldings(true);
        auto lines = CodeEditFieldTestHook(f).lines();
        ASSERT_EQ(lines->toggleLineFolding(1), 1);
        ASSERT_EQ(lines->toggleLineFolding(0), 0);
        ASSERT_FALSE(lines->getLine(1)->visible);
        ASSERT_FALSE(lines->getLine(2)->visible);

        EXPECT_EQ(f.Find(c.search, false, false, true, 0), c.selection.start) << c.what;
        EXPECT_EQ((Sel{f.SelStart(), f.SelLength()}), c.selection) << c.what;
        const int64_t first = lines->getLineNumberForOffset(c.selection.start, 0);
        // The -1 makes last the line of the match's last character, not the one after it.
        const int64_t last = lines->getLineNumberForOffset(c.selection.start + c.selection.length - 1, 0);
        for (int64_t i = first; i <= last; ++i) EXPECT_TRUE(lines->getLine(i)->visible) << c.what << " line " << i;
    }
}

TEST(Find, AMissLeavesTheFoldsAlone) {
    testsupport::FakeBeep beep;
    CodeEditField f;
    f.setText("If a Then\n  x\nEnd If\nafter");
    markBlocks(f);
    f.setEnableLineFoldings(true);
    auto lines = CodeEditFieldTestHook(f).lines();
    ASSERT_EQ(lines->toggleLineFolding(0), 0);
    const int64_t hidden = lines->invisibleLines();
    EXPECT_EQ(f.Find("absent", false, true, true, 0), -1);
    // The miss with wrap beeps once and leaves the count of hidden lines as it was.
    EXPECT_EQ(lines->invisibleLines(), hidden);
    EXPECT_EQ(beep.count.load(), 1);
}
