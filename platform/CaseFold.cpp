/*
 * Case folding and case-ignoring comparison for code points, UTF-32 and UTF-8 text, with non-ASCII
 * folding taken from Qt's simple case folding. The UTF-8 paths fold ASCII bytes inline and decode
 * everything else with readUtf8Char. Any value it reports at or above kInvalidUtf8Byte is an
 * invalid byte, which is kept or compared unfolded.
 */
#include "platform/CaseFold.h"

#include "platform/Utf.h"

#include <QChar>

#include <cstdint>

char32_t foldCaseNonAscii(char32_t c) { return QChar::toCaseFolded(c); }

std::u32string foldCase(std::u32string_view text) {
    std::u32string out(text);
    for (char32_t& c : out) c = foldCase(c);
    return out;
}

namespace {

// Invalid-byte values are left as they are, so they never fold into a real character.
inline char32_t foldAny(char32_t c) { return c >= kInvalidUtf8Byte ? c : foldCase(c); }

inline char32_t foldAscii(unsigned char b) { return (b >= 'A' && b <= 'Z') ? b + 32 : b; }

} // namespace

std::string foldCase(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    size_t i = 0, n = utf8.size();
    while (i < n) {
        if (p[i] < 0x80) {
            out.push_back(char(foldAscii(p[i])));
            ++i;
            continue;
        }
        // The start is kept because readUtf8Char moves i, and an invalid byte is copied raw from
        // that start.
        size_t at = i;
        char32_t c = readUtf8Char(utf8, i);
        if (c >= kInvalidUtf8Byte) {
            out.push_back(char(p[at]));
        } else {
            char32_t f = foldCase(c);
            appendUtf8(out, &f, 1);
        }
    }
    return out;
}

bool equalsIgnoringCase(std::u32string_view a, std::u32string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && foldCase(a[i]) != foldCase(b[i])) return false;
    return true;
}

int compareIgnoringCase(std::u32string_view a, std::u32string_view b) {
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        if (a[i] == b[i]) continue;
        char32_t x = foldCase(a[i]), y = foldCase(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    // With an equal folded prefix the shorter text sorts first: "ab" against "ABC" gives -1.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int compareIgnoringCase(std::string_view a, std::string_view b) {
    const auto* p = reinterpret_cast<const unsigned char*>(a.data());
    const auto* q = reinterpret_cast<const unsigned char*>(b.data());
    size_t i = 0, j = 0, n = a.size(), m = b.size();
    while (i < n && j < m) {
        if (p[i] < 0x80 && q[j] < 0x80) {
            char32_t x = foldAscii(p[i]), y = foldAscii(q[j]);
            if (x != y) return x < y ? -1 : 1;
            ++i;
            ++j;
            continue;
        }
        char32_t x = foldAny(readUtf8Char(a, i));
        char32_t y = foldAny(readUtf8Char(b, j));
        if (x != y) return x < y ? -1 : 1;
    }
    // Each text may end at a different byte count, since folded characters of different UTF-8
    // lengths can compare equal.
    if (i == n && j == m) return 0;
    return i == n ? -1 : 1;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // The byte-equal shortcut skips decoding. Unequal sizes still go on to the full comparison,
    // because the Kelvin sign U+212A (three bytes) folds to 'k' (one byte).
    if (a.size() == b.size() && a == b) return true;
    return compareIgnoringCase(a, b) == 0;
}
