/*
 * Tests simple case folding of single characters and of whole texts, and case-blind equality and
 * ordering of UTF-32 and UTF-8 texts. Folding maps each character to exactly one character, so
 * texts keep their length in characters.
 */
#include "platform/CaseFold.h"

#include <gtest/gtest.h>

TEST(CaseFold, SimpleFoldingOfCharacters) {
    struct Case {
        char32_t in, out;
    };
    // Capital and final sigma both fold to σ, so words that differ only in sigma forms compare
    // equal; the Deseret pair checks that folding is not limited to the BMP.
    const Case cases[] = {
        {U'A', U'a'},         {U'z', U'z'},         {U'@', U'@'},         {U'[', U'['},
        {U'\u00C9', U'\u00E9'}, // É
        {U'\u03A3', U'\u03C3'}, // Σ
        {U'\u03C2', U'\u03C3'}, // final ς folds to σ
        {U'\u0416', U'\u0436'}, // Ж
        {U'\u00DF', U'\u00DF'}, // ß stays (simple folding is one to one)
        {U'\u1E9E', U'\u00DF'}, // capital sharp s
        {U'\U00010400', U'\U00010428'}, // Deseret, outside the BMP
        {U'\u4E2D', U'\u4E2D'},
    };
    for (const auto& c : cases) EXPECT_EQ(foldCase(c.in), c.out) << std::hex << uint32_t(c.in);
}

TEST(CaseFold, ComparesUtf32AndUtf8Texts) {
    EXPECT_TRUE(equalsIgnoringCase(std::u32string_view(U"PrInT"), U"print"));
    EXPECT_FALSE(equalsIgnoringCase(std::u32string_view(U"print"), U"prints"));
    EXPECT_TRUE(equalsIgnoringCase(std::u32string_view(U"\u03A3\u0391\U00010400"), U"\u03C3\u03B1\U00010428"));
    EXPECT_LT(compareIgnoringCase(std::u32string_view(U"apple"), U"BANANA"), 0);
    EXPECT_GT(compareIgnoringCase(std::u32string_view(U"Zeta"), U"alpha"), 0);
    // "ab" folds to a prefix of "abc", so the shorter text orders first.
    EXPECT_LT(compareIgnoringCase(std::u32string_view(U"ab"), U"ABC"), 0);

    EXPECT_TRUE(equalsIgnoringCase(std::string_view("HighlightDefinition"), "highlightdefinition"));
    // Multibyte UTF-8 sequences are folded as whole characters, not byte by byte.
    EXPECT_TRUE(equalsIgnoringCase(std::string_view("\xC3\x89t\xC3\xA9"), "\xC3\xA9T\xC3\x89")); // Été
    EXPECT_FALSE(equalsIgnoringCase(std::string_view("abc"), "abd"));
    EXPECT_EQ(compareIgnoringCase(std::string_view("Yes"), "yES"), 0);
    EXPECT_LT(compareIgnoringCase(std::string_view("yes"), "yesterday"), 0);
    // Invalid bytes equal only themselves.
    EXPECT_TRUE(equalsIgnoringCase(std::string_view("a\xFF"), "A\xFF"));
    // A truncated sequence or a lone non-ASCII byte is not read as a character, so it never equals
    // the complete two-byte sequence.
    EXPECT_FALSE(equalsIgnoringCase(std::string_view("\xC3"), "\xC3\xA9"));
    EXPECT_FALSE(equalsIgnoringCase(std::string_view("\xE9"), "\xC3\xA9"));
}

TEST(CaseFold, FoldsWholeTexts) {
    EXPECT_EQ(foldCase(std::u32string_view(U"ABC\u00C9")), U"abc\u00E9");
    // The invalid byte 0xFF passes through unchanged, while the letters on either side of it still
    // fold.
    EXPECT_EQ(foldCase(std::string_view("ABC\xC3\x89\xFFZ")), "abc\xC3\xA9\xFFz");
}
