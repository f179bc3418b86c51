/*
 * Tests the UTF-8 and UTF-32 helpers: whole-text round trips, long mixed runs, bounded prefix
 * decoding, offsets of invalid sequences, reading one character at a time, and UTF-32 validity.
 */
#include "platform/Utf.h"

#include <gtest/gtest.h>

#include <string>

TEST(Utf, RoundTripsEveryEncodedWidth) {
    // The text holds the first and last code point of each UTF-8 width, plus U+FFFD, U+FFFF and an
    // embedded NUL that must not cut the text short.
    const std::u32string cells = U"a\u007F\u0080\u07FF\u0800\uFFFD\uFFFF\U00010000\U0001F600\U0010FFFF" + std::u32string(1, U'\0') + U"end";
    std::string bytes = utf32ToUtf8(cells);
    // The widths add up to 31 bytes, for example U+007F takes 1 byte, U+0080 takes 2, U+0800 takes
    // 3 and U+10000 takes 4.
    EXPECT_EQ(bytes.size(), 1 + 1 + 2 + 2 + 3 + 3 + 3 + 4 + 4 + 4 + 1 + 3u);
    Utf8Scan scan = scanUtf8(bytes);
    ASSERT_TRUE(scan.valid);
    EXPECT_EQ(scan.characters, cells.size());
    auto back = utf8ToUtf32(bytes);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, cells);
}

TEST(Utf, LongAsciiRunsAndMixedTextDecode) {
    std::string bytes;
    std::u32string expected;
    for (int i = 0; i < 100; ++i) {
        bytes += "Function run() as string\n";
        expected += U"Function run() as string\n";
        if (i % 7 == 0) {
            bytes += "\xC3\xA9\xF0\x9F\x98\x80";
            expected += U"\u00E9\U0001F600";
        }
    }
    EXPECT_EQ(utf8ToUtf32(bytes).value(), expected);
    // A prefix decode stops after the asked number of characters.
    std::u32string prefix(30, U'\0');
    // Asks for 27 characters from a buffer of 30. The NUL still at index 27 shows that nothing was
    // written past the requested count.
    size_t used = decodeValidUtf8Prefix(bytes, prefix.data(), 27);
    EXPECT_EQ(prefix.substr(0, 27), expected.substr(0, 27));
    EXPECT_EQ(prefix[27], U'\0');
    EXPECT_EQ(used, 25u + 2 + 4); // 25 ASCII, then \u00E9 and U+1F600
}

TEST(Utf, RefusesInvalidInputAndReportsWhere) {
    struct Case {
        const char* name;
        std::string bytes;
        size_t errorOffset;
    };
    // Each offset points at the first byte of the bad sequence. The surrogate case, for example,
    // is refused at its lead byte 0xED at offset 8, not at its continuation bytes.
    const Case cases[] = {
        {"lone continuation", "ab\x80", 2},
        {"overlong slash", "\xC0\xAF", 0},
        {"overlong three-byte", "x\xE0\x80\xAF", 1},
        {"surrogate", "abcdefgh\xED\xA0\x80", 8},
        {"above U+10FFFF", "\xF4\x90\x80\x80", 0},
        {"truncated at end", "\xE2\x82", 0},
        {"missing continuation", "\xE2(\xA1", 0},
        {"invalid lead byte", "\xFF", 0},
    };
    for (const auto& c : cases) {
        Utf8Scan scan = scanUtf8(c.bytes);
        EXPECT_FALSE(scan.valid) << c.name;
        EXPECT_EQ(scan.errorOffset, c.errorOffset) << c.name;
        EXPECT_FALSE(utf8ToUtf32(c.bytes).has_value()) << c.name;
    }
}

TEST(Utf, ReadsOneCharacterAtATime) {
    std::string s = "A\xC3\xA9\xFF\xF0\x9F\x98\x80";
    size_t i = 0;
    EXPECT_EQ(readUtf8Char(s, i), U'A');
    EXPECT_EQ(readUtf8Char(s, i), U'\u00E9');
    // An invalid byte comes back as kInvalidUtf8Byte plus the byte's value, and reading continues
    // at the next byte.
    EXPECT_EQ(readUtf8Char(s, i), kInvalidUtf8Byte + 0xFF);
    EXPECT_EQ(readUtf8Char(s, i), U'\U0001F600');
    EXPECT_EQ(i, s.size());
}

TEST(Utf, Utf32Validity) {
    EXPECT_TRUE(isValidUtf32(U"ok\U0010FFFF"));
    EXPECT_FALSE(isValidUtf32(std::u32string(1, char32_t(0xD800))));
    EXPECT_FALSE(isValidUtf32(std::u32string(1, char32_t(0x110000))));
    // An unpaired surrogate is written as U+FFFD, which is EF BF BD in UTF-8, rather than refused.
    EXPECT_EQ(utf32ToUtf8(std::u32string(1, char32_t(0xDFFF))), "\xEF\xBF\xBD");
}
