/*
 * Validates, decodes and encodes UTF-8 against UTF-32 cells, with an 8-byte ASCII fast path.
 * scanUtf8 checks and counts first, and the decoders then assume valid input and write into a
 * buffer sized from that count, as utf8ToUtf32 does. Encoding sums the byte widths before it
 * writes, and replaces non-scalar cells with U+FFFD.
 */
#include "platform/Utf.h"

#include <cstdint>
#include <cstring>

namespace {

// A word ANDed with this mask is zero only when all eight bytes are below 0x80.
constexpr uint64_t kHighBits = 0x8080808080808080ull;

inline bool asciiBlock(const unsigned char* p) {
    uint64_t w;
    // memcpy allows unaligned reads; callers first check that eight bytes remain.
    std::memcpy(&w, p, 8);
    return (w & kHighBits) == 0;
}

// Length of the valid sequence starting at p (at most `left` bytes), or 0.
inline size_t validSequence(const unsigned char* p, size_t left) {
    unsigned char b = p[0];
    if (b < 0x80) return 1;
    // 0x80–0xBF are continuation bytes, and 0xC0/0xC1 could only start overlong two-byte forms.
    if (b < 0xC2) return 0;
    auto cont = [](unsigned char c) { return (c & 0xC0) == 0x80; };
    if (b < 0xE0) return (left >= 2 && cont(p[1])) ? 2 : 0;
    if (b < 0xF0) {
        if (left < 3) return 0;
        unsigned char lo = 0x80, hi = 0xBF;
        // A lead of E0 needs a second byte of at least A0 to rule out overlong forms; ED stops at
        // 9F to rule out surrogates.
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
        return (p[1] >= lo && p[1] <= hi && cont(p[2])) ? 3 : 0;
    }
    if (b < 0xF5) {
        if (left < 4) return 0;
        unsigned char lo = 0x80, hi = 0xBF;
        // F0 needs at least 90 to rule out overlong forms, and F4 stops at 8F to cap at U+10FFFF;
        // leads F5 and above fall through to 0.
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
        return (p[1] >= lo && p[1] <= hi && cont(p[2]) && cont(p[3])) ? 4 : 0;
    }
    return 0;
}

inline size_t utf8Width(char32_t c) {
    if (c < 0x80) return 1;
    if (c < 0x800) return 2;
    if (c < 0x10000) return 3; // surrogates become U+FFFD, also 3 bytes
    // This must match the branches in appendUtf8, where a value above U+10FFFF becomes the 3-byte
    // U+FFFD.
    return c <= 0x10FFFF ? 4 : 3; // invalid cells become U+FFFD (3 bytes)
}

} // namespace

Utf8Scan scanUtf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t i = 0, chars = 0;
    while (i < n) {
        if (i + 8 <= n && asciiBlock(p + i)) {
            i += 8;
            chars += 8;
            continue;
        }
        size_t len = validSequence(p + i, n - i);
        // errorOffset is the lead byte of the failing sequence, e.g. "ab\xC3" gives 2 because the
        // two-byte lead has only one byte left.
        if (len == 0) return Utf8Scan{false, 0, i};
        i += len;
        ++chars;
    }
    return Utf8Scan{true, chars, 0};
}

namespace {

// Decodes valid UTF-8 into out, stopping after maxChars characters; returns
// the bytes used and sets `written` to the cells written.
size_t decodeLimited(std::string_view bytes, char32_t* out, size_t maxChars, size_t& written) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    char32_t* o = out;
    char32_t* const end = out + maxChars;
    size_t i = 0;
    while (i < n && o < end) {
        // The fast path also needs eight free output cells, so a prefix stops at exactly maxChars.
        if (i + 8 <= n && end - o >= 8 && asciiBlock(p + i)) {
            for (int k = 0; k < 8; ++k) o[k] = p[i + k];
            o += 8;
            i += 8;
            continue;
        }
        // The lead byte alone picks the length here, because validity was already checked.
        unsigned char b = p[i];
        if (b < 0x80) {
            *o++ = b;
            i += 1;
        } else if (b < 0xE0) {
            *o++ = (char32_t(b & 0x1F) << 6) | (p[i + 1] & 0x3F);
            i += 2;
        } else if (b < 0xF0) {
            *o++ = (char32_t(b & 0x0F) << 12) | (char32_t(p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F);
            i += 3;
        } else {
            *o++ = (char32_t(b & 0x07) << 18) | (char32_t(p[i + 1] & 0x3F) << 12) |
                   (char32_t(p[i + 2] & 0x3F) << 6) | (p[i + 3] & 0x3F);
            i += 4;
        }
    }
    written = size_t(o - out);
    return i;
}

} // namespace

size_t decodeValidUtf8(std::string_view bytes, char32_t* out) {
    size_t written = 0;
    // The byte count bounds the character count, since each character takes at least one byte.
    decodeLimited(bytes, out, bytes.size(), written);
    return written;
}

size_t decodeValidUtf8Prefix(std::string_view bytes, char32_t* out, size_t maxCharacters) {
    size_t written = 0;
    // The result is the bytes consumed, e.g. "aé" with a limit of 1 returns 1.
    return decodeLimited(bytes, out, maxCharacters, written);
}

std::optional<std::u32string> utf8ToUtf32(std::string_view bytes) {
    Utf8Scan scan = scanUtf8(bytes);
    if (!scan.valid) return std::nullopt;
    std::u32string out(scan.characters, U'\0');
    decodeValidUtf8(bytes, out.data());
    return out;
}

bool isValidUtf32(std::u32string_view cells) {
    for (char32_t c : cells)
        if (!isUnicodeScalar(c)) return false;
    return true;
}

void appendUtf8(std::string& out, const char32_t* cells, size_t count) {
    size_t bytes = 0;
    // The first pass sizes the output once, e.g. {U+41, U+E9, U+D800} needs 1+2+3 = 6 bytes.
    for (size_t i = 0; i < count; ++i) bytes += utf8Width(cells[i]);
    size_t at = out.size();
    out.resize(at + bytes);
    auto* o = reinterpret_cast<unsigned char*>(out.data() + at);
    for (size_t i = 0; i < count; ++i) {
        char32_t c = cells[i];
        if (c < 0x80) {
            *o++ = static_cast<unsigned char>(c);
            continue;
        }
        // Replacing before the branches sends a surrogate to the 3-byte case, as utf8Width counted
        // it.
        if (!isUnicodeScalar(c)) c = 0xFFFD;
        if (c < 0x800) {
            *o++ = static_cast<unsigned char>(0xC0 | (c >> 6));
            *o++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *o++ = static_cast<unsigned char>(0xE0 | (c >> 12));
            *o++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            *o++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
        } else {
            *o++ = static_cast<unsigned char>(0xF0 | (c >> 18));
            *o++ = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
            *o++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            *o++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
        }
    }
}

std::string utf32ToUtf8(std::u32string_view cells) {
    std::string out;
    appendUtf8(out, cells.data(), cells.size());
    return out;
}

char32_t readUtf8Char(std::string_view bytes, size_t& i) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + i;
    if (p[0] < 0x80) {
        ++i;
        return p[0];
    }
    size_t len = validSequence(p, bytes.size() - i);
    if (len == 0) {
        ++i;
        // Values from 0x110000 up are never characters, e.g. byte 0xFF yields 0x1100FF.
        return kInvalidUtf8Byte + p[0];
    }
    char32_t c;
    size_t written;
    // Only the len bytes just validated are decoded, into a single cell.
    decodeLimited(std::string_view(reinterpret_cast<const char*>(p), len), &c, 1, written);
    i += len;
    return c;
}
