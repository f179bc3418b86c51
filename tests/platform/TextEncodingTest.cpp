/*
 * Tests looking up encodings by name, where case is ignored but the spelling must be exact, and
 * encode's refusal of characters an encoding cannot represent.
 */
#include "platform/TextEncoding.h"

#include <gtest/gtest.h>

TEST(TextEncoding, NamesAreCanonicalAndUnknownNamesRaise) {
    EXPECT_EQ(TextEncoding::named("utf-16le").InternetName(), "UTF-16LE");
    EXPECT_EQ(TextEncoding::named("iso-8859-1").InternetName(), "ISO-8859-1");
    EXPECT_EQ(TextEncoding::named("UTF-8"), TextEncoding::UTF8());
    // "UTF8" without its hyphen and "UTF-16 " with a trailing space are refused rather than
    // matched loosely.
    for (const char* bad : {"", "UTF8", "latin-9", "UTF-16 "})
        EXPECT_THROW(TextEncoding::named(bad), std::invalid_argument) << bad;
}

TEST(TextEncoding, RefusesWhatAnEncodingCannotHold) {
    struct Case {
        const char* encoding;
        std::u32string text;
        size_t offset;
    } cases[] = {
        {"ISO-8859-1", U"ab\u0100", 2},
        {"UTF-8", std::u32string(U"a") + char32_t(0xD800), 1},
        {"UTF-16", std::u32string(1, char32_t(0x110000)), 0},
        {"UTF-32LE", std::u32string(U"xy") + char32_t(0xDFFF), 2},
    };
    for (const auto& c : cases) {
        try {
            TextEncoding::named(c.encoding).encode(c.text);
            ADD_FAILURE() << c.encoding;
        } catch (const UnencodableCharacter& e) {
            EXPECT_EQ(e.Offset, c.offset) << c.encoding;
        }
    }
    // U+00FF, the highest code point ISO-8859-1 holds, becomes one byte.
    EXPECT_EQ(TextEncoding::named("ISO-8859-1").encode(U"\u00FF"), "\xFF");
}
