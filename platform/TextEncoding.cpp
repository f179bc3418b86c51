#include "platform/TextEncoding.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace {

// The names accepted, in their canonical spelling.
constexpr std::array<std::string_view, 8> knownNames = {"UTF-8",  "UTF-16",   "UTF-16BE", "UTF-16LE",
                                                        "UTF-32", "UTF-32BE", "UTF-32LE", "ISO-8859-1"};

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

[[noreturn]] void unencodable(const std::string& encoding, char32_t c, std::size_t offset) {
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", unsigned(c));
    throw UnencodableCharacter("The character " + std::string(code) + " at offset " + std::to_string(offset) +
                                   " cannot be written in " + encoding,
                               c, offset);
}

void put16(std::string& out, uint32_t v, bool big) {
    const char hi = char((v >> 8) & 0xFF), lo = char(v & 0xFF);
    out.push_back(big ? hi : lo);
    out.push_back(big ? lo : hi);
}

void put32(std::string& out, uint32_t v, bool big) {
    for (int i = 0; i < 4; ++i) out.push_back(char((v >> (big ? 24 - 8 * i : 8 * i)) & 0xFF));
}

bool isScalar(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

} // namespace

const TextEncoding& TextEncoding::UTF8() {
    static const TextEncoding encoding("UTF-8");
    return encoding;
}

TextEncoding TextEncoding::named(std::string_view n) {
    for (std::string_view known : knownNames)
        if (sameIgnoringCase(n, known)) return TextEncoding(std::string(known));
    throw std::invalid_argument("Unknown text encoding: \"" + std::string(n) + "\"");
}

std::string TextEncoding::encode(std::u32string_view text) const {
    std::string out;
    if (name == "UTF-8") {
        out.reserve(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char32_t c = text[i];
            if (!isScalar(c)) unencodable(name, c, i);
            if (c < 0x80) {
                out.push_back(char(c));
            } else if (c < 0x800) {
                out.push_back(char(0xC0 | (c >> 6)));
                out.push_back(char(0x80 | (c & 0x3F)));
            } else if (c < 0x10000) {
                out.push_back(char(0xE0 | (c >> 12)));
                out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
                out.push_back(char(0x80 | (c & 0x3F)));
            } else {
                out.push_back(char(0xF0 | (c >> 18)));
                out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
                out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
                out.push_back(char(0x80 | (c & 0x3F)));
            }
        }
    } else if (name.starts_with("UTF-16")) {
        const bool big = name != "UTF-16LE";
        out.reserve(text.size() * 2);
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char32_t c = text[i];
            if (!isScalar(c)) unencodable(name, c, i);
            if (c < 0x10000) {
                put16(out, uint32_t(c), big);
            } else {
                const uint32_t v = uint32_t(c) - 0x10000;
                put16(out, 0xD800 + (v >> 10), big);
                put16(out, 0xDC00 + (v & 0x3FF), big);
            }
        }
    } else if (name.starts_with("UTF-32")) {
        const bool big = name != "UTF-32LE";
        out.reserve(text.size() * 4);
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (!isScalar(text[i])) unencodable(name, text[i], i);
            put32(out, uint32_t(text[i]), big);
        }
    } else { // ISO-8859-1
        out.reserve(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] > 0xFF) unencodable(name, text[i], i);
            out.push_back(char(text[i]));
        }
    }
    return out;
}
