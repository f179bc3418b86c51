// The text scanners over the editor's cells: word characters and white space
// as the regular-expression classes with Unicode properties, line starts,
// character sets.
#include "CodeEditFieldTestHook.h"

#include "editor/CodeEditField.h"
#include "platform/Utf.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using Scan = std::function<int64_t(CodeEditField&)>;

} // namespace

// Offsets count code points: two letters above U+FFFF end at 2. Backward scans return the index
// just after the stop, so previousNonAlpha(7) in "foo bar" stops at the space at 3 and returns 4.
// Forward scans that find nothing return the text length, even from 9, and backward scans that
// find nothing return 0. A limit of -1 means unbounded, while nextNonWhitespace(2, 3) stops at 3.
TEST(Scanners, FindTheEndsOfRunsOfOneClass) {
    struct Case {
        const char* what;
        std::string text;
        Scan scan;
        int64_t expected;
    } cases[] = {
        {"word end", "foo bar", [](CodeEditField& f) { return f.nextNonAlpha(0); }, 3},
        {"the space next to pos is not tested", "foo bar", [](CodeEditField& f) { return f.nextNonAlpha(3); }, 7},
        {"word start", "foo bar", [](CodeEditField& f) { return f.previousNonAlpha(7); }, 4},
        {"back over the space", "foo bar", [](CodeEditField& f) { return f.previousNonAlpha(4); }, 0},
        {"back from the space", "foo bar", [](CodeEditField& f) { return f.previousNonAlpha(3); }, 0},
        {"two spaces: one step", "a  b", [](CodeEditField& f) { return f.previousNonAlpha(3); }, 2},
        {"letters of several scripts, digit, underscore", "Žluť_9 мир",
         [](CodeEditField& f) { return f.nextNonAlpha(0); }, 6},
        {"Cyrillic word start", "Žluť_9 мир", [](CodeEditField& f) { return f.previousNonAlpha(10); }, 7},
        {"CJK and a tab", "日本語\tx", [](CodeEditField& f) { return f.nextNonAlpha(0); }, 3},
        {"a letter outside the BMP is one offset", "\U0001D400\U0001D401 c",
         [](CodeEditField& f) { return f.nextNonAlpha(0); }, 2},
        {"punctuation is no word character", "a+-*b", [](CodeEditField& f) { return f.nextAlpha(0); }, 4},
        {"previous word character", "a+-*b", [](CodeEditField& f) { return f.previousAlpha(4); }, 1},
        {"no word character ahead", "a+-*", [](CodeEditField& f) { return f.nextAlpha(0); }, 4},
        {"white space across CR LF", "a \t\r\nb", [](CodeEditField& f) { return f.nextNonWhitespace(0, -1); }, 5},
        {"white space bounded by the limit", "a \t\r\nb", [](CodeEditField& f) { return f.nextNonWhitespace(0, 3); },
         3},
        {"no-break space is white space", "a\u00A0\u2003b", [](CodeEditField& f) { return f.nextNonWhitespace(0, -1); },
         3},
        {"previous non-white", "ab \t\r\n", [](CodeEditField& f) { return f.previousNonWhitespace(6); }, 2},
        {"forward from the last character", "abc", [](CodeEditField& f) { return f.nextNonAlpha(2); }, 3},
        {"forward from past the end", "abc", [](CodeEditField& f) { return f.nextAlpha(9); }, 3},
        {"forward at limit - 1", "a   b", [](CodeEditField& f) { return f.nextNonWhitespace(2, 3); }, 3},
        {"backward from 1", "  ", [](CodeEditField& f) { return f.previousNonAlpha(1); }, 0},
        {"backward from 0", "", [](CodeEditField& f) { return f.previousNonWhitespace(0); }, 0},
        {"character set forward", "abc.def", [](CodeEditField& f) { return f.nextCharInSet(0, "[.(]"); }, 3},
        {"character set backward", "a(bc.def", [](CodeEditField& f) { return f.previousCharInSet(8, "[.(]"); }, 5},
        {"character set not found", "abc", [](CodeEditField& f) { return f.previousCharInSet(3, "[.(]"); }, 0},
    };
    // Each case gets a new field, so no text or caret carries over between cases.
    for (const auto& c : cases) {
        CodeEditField f;
        f.setText(c.text);
        EXPECT_EQ(c.scan(f), c.expected) << c.what;
    }
}

// CR, LF and CR LF all end a line. From 7 in "ab\r\ncd\r\nef" the LF at 3 is found and 4 is
// returned, so a CR LF pair yields the offset after its LF.
TEST(Scanners, PreviousLineDelimiterFindsTheLineStartForEveryEnding) {
    struct Case {
        const char* text;
        int64_t pos;
        int64_t expected;
    } cases[] = {
        {"ab\rcd", 5, 3},
        {"ab\rcd", 3, 0}, // the break just before the line start is not tested
        {"ab\ncd\nef", 8, 6},
        {"ab\r\ncd", 6, 4},
        {"ab\r\ncd\r\nef", 7, 4},
        {"abc", 3, 0},
    };
    // The break just before pos is skipped, which is why starting exactly at a line start reaches
    // the previous one.
    for (const auto& c : cases) {
        CodeEditField f;
        f.setText(c.text);
        EXPECT_EQ(f.previousLineDelimiter(c.pos), c.expected) << c.text << " from " << c.pos;
    }
}

// A string counts as alpha if any of its characters is a word character, so "-a" is true. The
// empty string is neither alpha nor white space, and the emoji is neither as well.
TEST(Scanners, CharacterClassTests) {
    struct Case {
        std::u32string text;
        bool alpha, white;
    } cases[] = {
        {U"", false, false},     {U"a", true, false},      {U"7", true, false},   {U"_", true, false},
        {U"ß", true, false},     {U"\u0663", true, false}, {U" ", false, true},   {U"\t", false, true},
        {U"\r", false, true},    {U"\u2028", false, true}, {U"-", false, false},  {U"\U0001F600", false, false},
        {U"-a", true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CodeEditField::IsAlpha(c.text), c.alpha) << utf32ToUtf8(c.text);
        EXPECT_EQ(CodeEditField::IsWhitespace(c.text), c.white) << utf32ToUtf8(c.text);
    }
    // matchesRegex searches within the text rather than requiring the whole text to match: "b" is
    // found inside "abc".
    EXPECT_TRUE(CodeEditField::matchesRegex("\\w", U"x"));
    EXPECT_FALSE(CodeEditField::matchesRegex("\\w", U""));
    EXPECT_TRUE(CodeEditField::matchesRegex("b", U"abc"));
}

// The word at the caret ends where "[^\w.]" matches; the table-driven stops
// answer as that pattern does.
TEST(Scanners, WordStopsAnswerAsTheDottedWordPattern) {
    // The cells mix ASCII letters, digits, punctuation, white space and code points from several
    // Unicode ranges, including ones above U+FFFF and the value 1.
    const char32_t cells[] = {U'a', U'Z', U'0', U'_', U'.', U' ', U'\t', U'\r', U'(', U'+', U'"', 0x00E9, 0x0416,
                              0x65E5, 0x00A0, 0x2028, 0x1D400, 0x0661, 0x00B2, 0x2044, 0x10FFFD, 1};
    for (const char32_t c : cells) {
        CodeEditField f;
        CodeEditFieldTestHook h(f);
        const std::u32string text = {U'a', c, U'b'};
        // The cells are stored directly, so each value reaches the scanners as given. The line
        // manager is then handed the new storage length.
        h.TextStorage()->setCells(text);
        h.lines()->setText(h.TextStorage()->Length());
        const std::string pattern = "[^\\w\\.]";
        // The text is a, c, b. Forward gives 1 if c stops the word and 3 otherwise; backward from
        // 3 gives 2 or 0 in the same way.
        EXPECT_EQ(f.nextWordStop(0), f.nextCharInSet(0, pattern)) << std::hex << uint32_t(c);
        EXPECT_EQ(f.previousWordStop(3), f.previousCharInSet(3, pattern)) << std::hex << uint32_t(c);
    }
}
