/*
 * Reads a regular expression, decoded from UTF-8, far enough to tell which characters a match can
 * begin with. The answer is a 256-place set in which place 255 stands for every character from 255
 * up, plus whether the pattern can match empty text and whether its start may be any character at
 * all. A recursive reader goes from alternation to concatenation to quantified item to atom, and
 * each level merges the Parts of the level below. Any construct it does not know sets failed, and
 * the caller then answers a result that is not understood. The same reader notes when the first
 * item is a positive look-behind, whose body leadingLookbehind cuts from the original bytes by the
 * offsets decode records.
 */
#include "highlighting/PatternStart.h"

#include <cstdint>
#include <vector>

namespace {

using Set = std::bitset<256>;
constexpr char32_t kHigh = 255; // stands for every character from 255 up

bool isAsciiLetter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
bool isAsciiDigit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool isAsciiAlnum(char32_t c) { return isAsciiLetter(c) || isAsciiDigit(c); }

// Answers -1 for a character that is not a hex digit, which is what stops the \x readings below.
int hexValue(char32_t c) {
    if (isAsciiDigit(c)) return int(c - U'0');
    if (c >= U'a' && c <= U'f') return int(c - U'a') + 10;
    if (c >= U'A' && c <= U'F') return int(c - U'A') + 10;
    return -1;
}

// The classes the escapes stand for, with Unicode semantics: the ASCII
// members, and from 128 up as much as may belong (all of it for \w).
Set range(char32_t from, char32_t to) {
    // Both ends are included: range(9, 13) sets places 9 through 13.
    Set s;
    for (char32_t c = from; c <= to; ++c) s.set(c);
    return s;
}
Set digits() { return range(U'0', U'9') | range(kHigh, kHigh); }
Set wordCharacters() { return range(U'a', U'z') | range(U'A', U'Z') | digits() | range(U'_', U'_') | range(128, kHigh); }
Set spaces() { return range(9, 13) | range(32, 32) | range(0x85, 0x85) | range(0xA0, 0xA0) | range(kHigh, kHigh); }
Set horizontalSpaces() { return range(9, 9) | range(32, 32) | range(0xA0, 0xA0) | range(kHigh, kHigh); }
Set verticalSpaces() { return range(10, 13) | range(0x85, 0x85) | range(kHigh, kHigh); }

// first holds the characters a match of this piece can begin with, nullable says the piece can
// match empty text (so what follows may start the match too), and any says it may begin with a
// character that first does not list. The default Part, nullable with an empty first, is what
// zero-width items answer.
struct Part {
    Set first;
    bool nullable = true;
    bool any = false;
};

// The pattern's characters with the byte offset of each (and one past the
// end), or nothing for text that is not valid UTF-8.
bool decode(std::string_view s, std::u32string& out, std::vector<size_t>& offsets) {
    // The lead byte's high bits give the count of continuation bytes. For 0xC3 0xA9, extra is 1
    // and cp starts as 0x03, then becomes (0x03 << 6) | 0x29 = 0xE9.
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        const int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        // A lead byte whose continuation bytes would run past the end makes the text invalid.
        if (extra < 0 || (extra > 0 && i + size_t(extra) >= s.size())) return false;
        char32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
        for (int k = 1; k <= extra; ++k) {
            const auto b = static_cast<unsigned char>(s[i + size_t(k)]);
            if ((b & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (b & 0x3F);
        }
        // offsets[k] is the byte where character k starts, and the final entry lets an end index
        // map as well.
        offsets.push_back(i);
        out.push_back(cp);
        i += size_t(extra) + 1;
    }
    offsets.push_back(s.size());
    return true;
}

// at only moves forward through p; once failed is set, every loop stops and the Parts answered no
// longer count.
class Reader {
public:
    Reader(std::u32string text, bool caseless) : p(std::move(text)), caseless(caseless) {}

    // Reads alternatives until a ")" or the end.
    Part alternation() {
        Part result = concatenation();
        while (!failed && at < p.size() && p[at] == U'|') {
            ++at;
            // Only alternatives outside any group count here, because a leading look-behind would
            // then begin just one of them.
            if (depth == 0) topLevelAlternatives = true;
            const Part next = concatenation();
            result.first |= next.first;
            result.nullable = result.nullable || next.nullable;
            result.any = result.any || next.any;
        }
        return result;
    }

    bool atEnd() const { return at == p.size(); }
    bool failed = false;
    size_t at = 0;

    // The body of the first item when it is a positive look-behind:
    // [lookbehindStart, lookbehindEnd).
    size_t lookbehindStart = 0, lookbehindEnd = 0;
    bool firstItemIsLookbehind = false;
    bool topLevelAlternatives = false; // the pattern is an alternation at its top


private:
    Part fail() {
        failed = true;
        return Part{};
    }

    // Items after the first one that cannot match empty text can never start a match, so they only
    // add while the result so far is nullable. For "a?bc", first is {a, b} and the whole is not
    // nullable. An empty sequence, as in "(|a)", answers the nullable default.
    Part concatenation() {
        Part result;
        while (!failed && at < p.size() && p[at] != U'|' && p[at] != U')') {
            const Part item = quantified();
            if (failed) break;
            if (result.nullable) {
                result.first |= item.first;
                result.any = result.any || item.any;
                result.nullable = item.nullable;
            }
        }
        return result;
    }

    Part quantified() {
        // Whether this item begins the pattern, which decides whether a quantifier clears the
        // look-behind mark.
        const size_t start = at;
        Part a = atom();
        if (failed || at >= p.size()) return a;
        const char32_t c = p[at];
        // A quantified first item may be matched no times (or once, for an
        // assertion, whatever the count): a match does not need it.
        if (start == 0 && (c == U'?' || c == U'*' || c == U'+' || c == U'{')) firstItemIsLookbehind = false;
        if (c == U'?' || c == U'*') {
            ++at;
            a.nullable = true;
        } else if (c == U'+') {
            ++at;
        } else if (c == U'{') {
            ++at;
            // Only the least count matters, and {0} or {0,3} makes the item nullable. The upper
            // bound's digits are skipped unread, and "a{,3}" fails because no digit comes before
            // the comma.
            size_t least = 0, digitsRead = 0;
            while (at < p.size() && isAsciiDigit(p[at])) {
                least = least * 10 + size_t(p[at] - U'0');
                ++at;
                ++digitsRead;
            }
            if (digitsRead == 0 || digitsRead > 5) return fail();
            if (at < p.size() && p[at] == U',') {
                ++at;
                while (at < p.size() && isAsciiDigit(p[at])) ++at;
            }
            if (at >= p.size() || p[at] != U'}') return fail();
            ++at;
            if (least == 0) a.nullable = true;
        } else {
            return a;
        }
        // Lazy or possessive.
        if (at < p.size() && (p[at] == U'?' || p[at] == U'+')) ++at;
        return a;
    }

    Part atom() {
        // The caller's loop ensures at < p.size(). A quantifier where an atom belongs fails, as
        // the second '*' of "a**" does.
        const char32_t c = p[at];
        switch (c) {
        case U'(':
            return group();
        case U'[':
            return characterClass();
        case U'\\':
            return escape();
        case U'.': {
            ++at;
            Part any;
            any.nullable = false;
            any.any = true;
            return any;
        }
        // Anchors are zero width, so the next item decides the start.
        case U'^':
        case U'$':
            ++at;
            return Part{};
        case U'*':
        case U'+':
        case U'?':
        case U'{':
            return fail();
        default:
            ++at;
            return literal(c);
        }
    }

    Part literal(char32_t c) {
        Part part;
        part.nullable = false;
        addLiteral(part.first, c);
        return part;
    }

    // A character that the pattern names, with its other cases when the
    // pattern ignores case (letters beyond ASCII only roughly: all of 128
    // up, and ASCII letters that fold with characters from 255 up).
    void addLiteral(Set& s, char32_t c) const {
        if (!caseless) {
            // Case-sensitive: a character from 255 up lands on the shared place.
            s.set(c < kHigh ? c : kHigh);
            return;
        }
        if (c < 128) {
            s.set(c);
            if (isAsciiLetter(c)) {
                // c ^ 0x20 flips an ASCII letter's case ('a' 0x61 and 'A' 0x41). The high place is
                // set because characters from 255 up may fold to the letter.
                s.set(c ^ 0x20);
                s.set(kHigh);
            }
        } else if (c < kHigh) {
            s |= range(128, kHigh);
        } else {
            // A character from 255 up may fold to an ASCII letter, so all ASCII letters are added
            // as well.
            s |= range(128, kHigh) | range(U'a', U'z') | range(U'A', U'Z');
        }
    }

    bool readName(char32_t close) {
        const size_t start = at;
        while (at < p.size() && (isAsciiAlnum(p[at]) || p[at] == U'_')) ++at;
        // The name needs at least one character, must not start with a digit, and must end with
        // the expected closing character, which is consumed.
        if (at == start || isAsciiDigit(p[start]) || at >= p.size() || p[at] != close) return false;
        ++at;
        return true;
    }

    Part closeGroup(Part inner) {
        --depth;
        // depth drops even on failure, and a missing ')' makes the whole read fail.
        if (failed || at >= p.size() || p[at] != U')') return fail();
        ++at;
        return inner;
    }

    // A group's body is read between the parentheses at depth + 1.
    Part group() {
        const size_t open = at;
        ++at;
        ++depth;
        // "(*...)" verbs and a '(' at the end fail.
        if (at >= p.size() || p[at] == U'*') return fail();
        if (p[at] != U'?') return closeGroup(alternation());
        ++at;
        if (at >= p.size()) return fail();
        const char32_t c = p[at];
        // "(?:", "(?>" and "(?|" are read like plain groups. Inline flags such as "(?i)" reach the
        // final fail.
        if (c == U':' || c == U'>' || c == U'|') {
            ++at;
            return closeGroup(alternation());
        }
        if (c == U'=' || c == U'!') {
            ++at;
            // A look-ahead's body is read only so its syntax is checked; its set is dropped, and
            // the zero width lets what follows decide.
            alternation();
            closeGroup(Part{});
            return Part{}; // zero width
        }
        if (c == U'<' && at + 1 < p.size() && (p[at + 1] == U'=' || p[at + 1] == U'!')) {
            const bool positive = p[at + 1] == U'=';
            at += 2;
            const size_t bodyStart = at;
            alternation();
            const size_t bodyEnd = at;
            closeGroup(Part{});
            // Recorded only for a positive look-behind at the very start of the pattern. bodyEnd
            // is the index of its ')'.
            if (!failed && positive && open == 0) {
                firstItemIsLookbehind = true;
                lookbehindStart = bodyStart;
                lookbehindEnd = bodyEnd;
            }
            return Part{}; // zero width
        }
        if (c == U'<' || c == U'\'') {
            ++at;
            if (!readName(c == U'<' ? U'>' : U'\'')) return fail();
            return closeGroup(alternation());
        }
        if (c == U'P' && at + 1 < p.size() && p[at + 1] == U'<') {
            at += 2;
            if (!readName(U'>')) return fail();
            return closeGroup(alternation());
        }
        return fail();
    }

    // The character of a literal escape (after the backslash), or -1 for
    // one that is not a single character the reading knows.
    int32_t literalEscape(bool inClass) {
        if (at >= p.size()) return -1;
        const char32_t e = p[at++];
        switch (e) {
        case U't':
            return 9;
        case U'n':
            return 10;
        case U'r':
            return 13;
        case U'f':
            return 12;
        case U'e':
            return 27;
        case U'a':
            return 7;
        case U'b':
            return inClass ? 8 : -1;
        case U'x': {
            uint32_t value = 0;
            if (at < p.size() && p[at] == U'{') {
                ++at;
                size_t n = 0;
                while (at < p.size() && hexValue(p[at]) >= 0 && n < 8) {
                    value = value * 16 + uint32_t(hexValue(p[at]));
                    ++at;
                    ++n;
                }
                // Up to 8 hex digits in braces, and a value past 0x10FFFF fails. "\x41" answers
                // 65, while a bare "\x" answers 0.
                if (n == 0 || at >= p.size() || p[at] != U'}' || value > 0x10FFFF) return -1;
                ++at;
            } else {
                for (int n = 0; n < 2 && at < p.size() && hexValue(p[at]) >= 0; ++n, ++at)
                    value = value * 16 + uint32_t(hexValue(p[at]));
            }
            return int32_t(value);
        }
        default:
            // Any character but a letter or digit stands for itself.
            if (e < 128 && isAsciiAlnum(e)) return -1;
            return int32_t(e);
        }
    }

    // The class an escape stands for (after the backslash): true with the
    // set, false when it is none of \d \w \s \h \v (nothing is consumed).
    bool classEscape(Set& s) {
        // Nothing is consumed unless the letter names a class.
        if (at >= p.size()) return false;
        switch (p[at]) {
        case U'd':
            s |= digits();
            break;
        case U'w':
            s |= wordCharacters();
            break;
        case U's':
            s |= spaces();
            break;
        case U'h':
            s |= horizontalSpaces();
            break;
        case U'v':
            s |= verticalSpaces();
            break;
        default:
            return false;
        }
        ++at;
        return true;
    }

    Part escape() {
        ++at; // the backslash
        if (at >= p.size()) return fail();
        Part part;
        part.nullable = false;
        if (classEscape(part.first)) return part;
        switch (p[at]) {
        case U'R':
            ++at;
            // \R, a line break, begins with one of the vertical spaces.
            part.first = verticalSpaces();
            return part;
        case U'b':
        case U'B':
        case U'A':
        case U'Z':
        case U'z':
            // Boundaries and anchors are zero width. Other letters, such as \G or \K, fail in
            // literalEscape.
            ++at;
            return Part{}; // zero width
        default:
            break;
        }
        const int32_t c = literalEscape(false);
        if (c < 0) return fail();
        return literal(char32_t(c));
    }

    Part characterClass() {
        ++at; // [
        // A negated class is read through, and taken as any character.
        const bool negated = at < p.size() && p[at] == U'^';
        if (negated) ++at;
        Part part;
        part.nullable = false;
        bool firstItem = true;
        for (;;) {
            if (at >= p.size()) return fail();
            const char32_t c = p[at];
            // A ']' right after "[" or "[^" is a member, so "[]a]" holds ']' and 'a'.
            if (c == U']' && !firstItem) {
                ++at;
                if (negated) {
                    // A negated class can match characters it does not list, so only any is kept.
                    part.first.reset();
                    part.any = true;
                }
                return part;
            }
            firstItem = false;
            int32_t low;
            // POSIX forms such as "[:alpha:]" fail.
            if (c == U'[' && at + 1 < p.size() && (p[at + 1] == U':' || p[at + 1] == U'.' || p[at + 1] == U'='))
                return fail();
            if (c == U'\\') {
                ++at;
                if (classEscape(part.first)) continue;
                low = literalEscape(true);
                if (low < 0) return fail();
            } else {
                low = int32_t(c);
                ++at;
            }
            // A '-' before ']' is a member, as in "[a-]". A class escape as high end, as in
            // "[a-\d]", answers -1 and so fails the high < low test.
            if (at + 1 < p.size() && p[at] == U'-' && p[at + 1] != U']') {
                ++at;
                int32_t high;
                if (p[at] == U'\\') {
                    ++at;
                    high = literalEscape(true);
                } else if (p[at] == U'[') {
                    return fail();
                } else {
                    high = int32_t(p[at++]);
                }
                if (high < low) return fail();
                addRange(part.first, char32_t(low), char32_t(high));
            } else {
                addLiteral(part.first, char32_t(low));
            }
        }
    }

    // Each character goes through addLiteral, so caseless folding applies: caseless "[a-c]" sets a
    // to c, A to C and the high place. When high reaches 255 or more, one character from 0x10000
    // stands for the rest.
    void addRange(Set& s, char32_t low, char32_t high) const {
        for (char32_t c = low; c <= high && c < kHigh; ++c) addLiteral(s, c);
        if (high >= kHigh) addLiteral(s, 0x10000);
    }

    std::u32string p;
    bool caseless;
    int depth = 0;
};

} // namespace

// Invalid UTF-8, an unknown construct, or a stray ')' that stops the read before the end answers
// the default result, not understood. "(ab|c)d" gives first {a, c}, not nullable.
PatternStart readPatternStart(std::string_view pattern, bool caseless) {
    PatternStart result;
    std::u32string text;
    std::vector<size_t> offsets;
    if (!decode(pattern, text, offsets)) return result;
    Reader reader(std::move(text), caseless);
    const Part part = reader.alternation();
    if (reader.failed || !reader.atEnd()) return result;
    result.understood = true;
    result.first = part.first;
    result.nullable = part.nullable;
    result.any = part.any;
    return result;
}

// For "(?<=ab)c", the body spans characters 4 to 6 and so bytes 4 to 6, giving "ab". Empty when
// the first item is no positive look-behind or the pattern has alternatives at its top.
std::string leadingLookbehind(std::string_view pattern) {
    std::u32string text;
    std::vector<size_t> offsets;
    if (!decode(pattern, text, offsets)) return {};
    Reader reader(std::move(text), false);
    reader.alternation();
    if (reader.failed || !reader.atEnd() || !reader.firstItemIsLookbehind || reader.topLevelAlternatives) return {};
    const size_t from = offsets[reader.lookbehindStart], to = offsets[reader.lookbehindEnd];
    return std::string(pattern.substr(from, to - from));
}
