#pragma once

#include <bitset>
#include <cstddef>
#include <string>
#include <string_view>

// What the matches of a regular expression (the engine's Perl-compatible
// syntax in UTF-8, with Unicode character classes) can start with, read
// from the pattern's text: the characters a match can begin with, as a set
// of the characters below 255 and one member, 255, that stands for every
// character from 255 up.
//
// The reading knows the common part of the syntax (literals, classes,
// groups, alternation, quantifiers, look-arounds, anchors and the usual
// escapes) and gives up on anything else (option settings, back
// references, Unicode properties, \G, \K, ...). The set it gives is never
// too small: it may hold characters that start no match (a class read
// wider than it is, every case variant of a letter), never miss one.
struct PatternStart {
    std::bitset<256> first;
    bool understood = false; // the whole pattern was read
    bool nullable = false;   // a match can be empty, so it can start anywhere
    bool any = false;        // any character can start a match

    // The set tells where matches cannot start.
    bool narrows() const { return understood && !nullable && !any; }
    // Whether a match can start on this character.
    bool mayStart(char32_t c) const { return first.test(c < 255 ? std::size_t(c) : 255); }
    // The first position from `from` on where a match can start (narrowing
    // sets only); ~0 when there is none.
    std::size_t firstPossible(std::u32string_view text, std::size_t from) const {
        for (std::size_t i = from; i < text.size(); ++i)
            if (mayStart(text[i])) return i;
        return ~std::size_t(0);
    }
};

// `caseless`: the pattern is matched ignoring letter case.
PatternStart readPatternStart(std::string_view pattern, bool caseless);

// The body of the look-behind assertion a pattern begins with ("(?<=body)"
// and the rest), as UTF-8: a match of the pattern needs the body to match
// in the text, ending where the match starts. Empty when the pattern begins
// otherwise or is not read whole.
std::string leadingLookbehind(std::string_view pattern);
