#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Conversion between UTF-8 (files, XML, the user interface) and UTF-32 (one
// cell per character inside the editor). The decoder is strict: overlong
// forms, surrogates, values above U+10FFFF and truncated sequences are
// invalid. Runs of ASCII take a fast path.

// The result of checking a byte string: whether it is valid UTF-8, how many
// characters it holds (when valid) and where the first invalid byte is (when
// not).
struct Utf8Scan {
    bool valid = true;
    size_t characters = 0;
    size_t errorOffset = 0;
};

Utf8Scan scanUtf8(std::string_view bytes);

// Decodes bytes that scanUtf8 found valid into `out`, which has room for
// scan.characters cells; returns the number of cells written. Invalid input
// here is a programming error (the output stays within the counted cells).
size_t decodeValidUtf8(std::string_view bytes, char32_t* out);
// Decodes at most `maxCharacters` characters of valid bytes into `out`;
// returns the number of bytes they took.
size_t decodeValidUtf8Prefix(std::string_view bytes, char32_t* out, size_t maxCharacters);

// Reads the character of UTF-8 text starting at byte i and advances i past
// it. A byte that does not start a valid sequence is returned as
// kInvalidUtf8Byte + the byte (never a character) and i advances by one.
constexpr char32_t kInvalidUtf8Byte = 0x110000;
char32_t readUtf8Char(std::string_view bytes, size_t& i);

// Checked conversion: nothing when the bytes are not valid UTF-8.
std::optional<std::u32string> utf8ToUtf32(std::string_view bytes);

// True for a Unicode scalar value (not a surrogate, at most U+10FFFF).
constexpr bool isUnicodeScalar(char32_t c) { return c < 0xD800 || (c > 0xDFFF && c <= 0x10FFFF); }
bool isValidUtf32(std::u32string_view cells);

// Appends the UTF-8 form of `count` cells; cells that are not scalar values
// are written as U+FFFD.
void appendUtf8(std::string& out, const char32_t* cells, size_t count);
std::string utf32ToUtf8(std::u32string_view cells);
