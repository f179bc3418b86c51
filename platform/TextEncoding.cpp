/*
 * Maps encoding names, ignoring letter case, to one of eight canonical spellings and turns UTF-32
 * text into bytes of that encoding. encode picks its branch from the stored canonical name and
 * checks each character before writing it. It throws UnencodableCharacter at the first character
 * that does not fit, so the caller never receives a partial result.
 */
#include "platform/TextEncoding.h"

#include "platform/CaseFold.h"
#include "platform/Utf.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace {

// The names accepted, in their canonical spelling.
constexpr std::array<std::string_view, 8> knownNames = {"UTF-8",  "UTF-16",   "UTF-16BE", "UTF-16LE",
                                                        "UTF-32", "UTF-32BE", "UTF-32LE", "ISO-8859-1"};

// The code is printed with at least four hex digits, so 0xE9 at offset 3 reads "U+00E9 at offset
// 3".
[[noreturn]] void unencodable(const std::string& encoding, char32_t c, std::size_t offset) {
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", unsigned(c));
    throw UnencodableCharacter("The character " + std::string(code) + " at offset " + std::to_string(offset) +
                                   " cannot be written in " + encoding,
                               c, offset);
}

// Writes the low 16 bits as two bytes, high byte first when big is set.
void put16(std::string& out, uint32_t v, bool big) {
    const char hi = char((v >> 8) & 0xFF), lo = char(v & 0xFF);
    out.push_back(big ? hi : lo);
    out.push_back(big ? lo : hi);
}

void put32(std::string& out, uint32_t v, bool big) {
    // When big is set, byte i takes bits from the top down: 0x1F600 becomes 00 01 F6 00, or 00 F6
    // 01 00 when little-endian.
    for (int i = 0; i < 4; ++i) out.push_back(char((v >> (big ? 24 - 8 * i : 8 * i)) & 0xFF));
}

} // namespace

const TextEncoding& TextEncoding::UTF8() {
    static const TextEncoding encoding("UTF-8");
    return encoding;
}

TextEncoding TextEncoding::named(std::string_view n) {
    for (std::string_view known : knownNames)
        if (equalsIgnoringCase(n, known)) return TextEncoding(std::string(known));
    throw std::invalid_argument("Unknown text encoding: \"" + std::string(n) + "\"");
}

std::string TextEncoding::encode(std::u32string_view text) const {
    std::string out;
    if (name == "UTF-8") {
        for (std::size_t i = 0; i < text.size(); ++i)
            if (!isUnicodeScalar(text[i])) unencodable(name, text[i], i);
        appendUtf8(out, text.data(), text.size());
    } else if (name.starts_with("UTF-16")) {
        // Plain UTF-16 and UTF-16BE both write big-endian; only UTF-16LE swaps the bytes.
        const bool big = name != "UTF-16LE";
        out.reserve(text.size() * 2);
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char32_t c = text[i];
            if (!isUnicodeScalar(c)) unencodable(name, c, i);
            if (c < 0x10000) {
                put16(out, uint32_t(c), big);
            } else {
                // For U+1F600, v is 0xF600, so the high unit is 0xD800 + 0x3D = 0xD83D and the low
                // unit is 0xDC00 + 0x200 = 0xDE00.
                const uint32_t v = uint32_t(c) - 0x10000;
                put16(out, 0xD800 + (v >> 10), big);
                put16(out, 0xDC00 + (v & 0x3FF), big);
            }
        }
    } else if (name.starts_with("UTF-32")) {
        const bool big = name != "UTF-32LE";
        out.reserve(text.size() * 4);
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (!isUnicodeScalar(text[i])) unencodable(name, text[i], i);
            put32(out, uint32_t(text[i]), big);
        }
    } else { // ISO-8859-1
        out.reserve(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            // Only values up to 0xFF fit, and each becomes one byte: U+00E9 writes the byte 0xE9.
            if (text[i] > 0xFF) unencodable(name, text[i], i);
            out.push_back(char(text[i]));
        }
    }
    return out;
}
