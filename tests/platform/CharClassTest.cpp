/*
 * Checks isWordCharacter and isWhiteSpaceCharacter against PCRE2's \w and \s in UTF mode with
 * Unicode properties. The check covers every Unicode scalar value, then spot-checks sample
 * characters by name, and finally confirms that surrogates and values beyond U+10FFFF belong to
 * neither class.
 */
#include "platform/CharClass.h"

// The width must be defined before pcre2.h is included, so that the 32-bit API is selected and
// char32_t cells can be passed as subjects directly.
#define PCRE2_CODE_UNIT_WIDTH 32
#include <pcre2.h>

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// One compiled class pattern of the engine, matched against single cells.
class EngineClass {
public:
    explicit EngineClass(const char32_t* pattern) {
        int error = 0;
        PCRE2_SIZE offset = 0;
        // PCRE2_UCP makes \w and \s follow Unicode properties rather than ASCII alone. If
        // compiling fails, mCode stays null and valid() reports false.
        mCode = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED,
                              PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr);
        if (mCode) mData = pcre2_match_data_create_from_pattern(mCode, nullptr);
    }
    ~EngineClass() {
        pcre2_match_data_free(mData);
        pcre2_code_free(mCode);
    }
    EngineClass(const EngineClass&) = delete;
    EngineClass& operator=(const EngineClass&) = delete;

    bool valid() const { return mCode && mData; }
    bool matches(char32_t c) const {
        // The subject is a single cell. A result of zero or more means the class matched it; a
        // negative result covers both no match and an error.
        const PCRE2_UCHAR cell[1] = {c};
        return pcre2_match(mCode, cell, 1, 0, 0, mData, nullptr) >= 0;
    }

private:
    pcre2_code* mCode = nullptr;
    pcre2_match_data* mData = nullptr;
};

} // namespace

TEST(CharClass, AgreesWithTheEngineOnEveryScalarValue) {
    const EngineClass word(U"\\w");
    const EngineClass space(U"\\s");
    ASSERT_TRUE(word.valid());
    ASSERT_TRUE(space.valid());
    int wordMismatches = 0, spaceMismatches = 0;
    // Surrogates are not scalar values, and the engine in UTF mode rejects them as a subject, so
    // they are left to the last test.
    for (char32_t c = 0; c < 0x110000; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        // Only the first five mismatches of each class are reported, but the counters keep
        // counting every one, so the final checks still see the full total.
        if (isWordCharacter(c) != word.matches(c) && ++wordMismatches <= 5)
            ADD_FAILURE() << "\\w differs at U+" << std::hex << uint32_t(c);
        if (isWhiteSpaceCharacter(c) != space.matches(c) && ++spaceMismatches <= 5)
            ADD_FAILURE() << "\\s differs at U+" << std::hex << uint32_t(c);
    }
    EXPECT_EQ(wordMismatches, 0);
    EXPECT_EQ(spaceMismatches, 0);
}

TEST(CharClass, ClassesOfSampleCharacters) {
    struct Case {
        char32_t c;
        bool word, space;
    };
    const Case cases[] = {
        {U'a', true, false},          {U'Z', true, false},       {U'7', true, false},
        {U'_', true, false},          {U'-', false, false},      {U'.', false, false},
        {U'\u00E9', true, false},     // é
        {U'\u0416', true, false},     // Ж
        {U'\u4E2D', true, false},     // CJK ideograph
        {U'\u0663', true, false},     // Arabic-Indic digit three
        {U'\u00B2', true, false},     // superscript two (No)
        {U'\U00010400', true, false}, // Deseret capital long i, outside the BMP
        {U'\u00A0', false, true},     // no-break space
        {U' ', false, true},          {U'\t', false, true},      {U'\n', false, true},
        {U'\v', false, true},         {U'\f', false, true},      {U'\r', false, true},
        {U'\u0085', false, true},  // next line
        {U'\u180E', false, true},  // Mongolian vowel separator: horizontal space
        {U'\u2003', false, true},  // em space
        {U'\u2028', false, true},  // line separator
        {U'\u2029', false, true},  // paragraph separator
        {U'\u3000', false, true},  // ideographic space
        {U'\u200B', false, false}, // zero width space is a format character
        {U'\uFEFF', false, false}, // byte order mark
        {U'\u0000', false, false},    {U'\u0001', false, false}, {U'\u001F', false, false},
        {U'\u007F', false, false},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(isWordCharacter(k.c), k.word) << "U+" << std::hex << uint32_t(k.c);
        EXPECT_EQ(isWhiteSpaceCharacter(k.c), k.space) << "U+" << std::hex << uint32_t(k.c);
    }
}

// Cells that are not characters fall outside both classes rather than being treated as some
// default class.
TEST(CharClass, CellsThatAreNoCharacterBelongToNoClass) {
    for (char32_t c : {char32_t(0xD800), char32_t(0xDBFF), char32_t(0xDFFF), char32_t(0x110000),
                       char32_t(0x7FFFFFFF), char32_t(0xFFFFFFFF)}) {
        EXPECT_FALSE(isWordCharacter(c)) << std::hex << uint32_t(c);
        EXPECT_FALSE(isWhiteSpaceCharacter(c)) << std::hex << uint32_t(c);
    }
}
