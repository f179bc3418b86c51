#pragma once

// Character classes of the text scanners, one 32-bit cell at a time. They
// answer exactly as the regular-expression engine's "\w" and "\s" do with
// Unicode properties (PCRE2 with UTF and UCP):
// - a word character is a letter (L), a number (N) or the underscore;
// - white space is a separator (Z), a horizontal space (tab, U+180E, ...) or
//   a vertical space (LF, VT, FF, CR, U+0085, U+2028, U+2029).
// Cells that are not Unicode scalar values (surrogates, values above
// U+10FFFF) belong to neither class. Lookups are table reads: no
// allocation, no regular-expression search.

bool isWordCharacterNonAscii(char32_t c);
bool isWhiteSpaceCharacterNonAscii(char32_t c);

inline bool isWordCharacter(char32_t c) {
    if (c < 0x80)
        return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U'_';
    return isWordCharacterNonAscii(c);
}

inline bool isWhiteSpaceCharacter(char32_t c) {
    if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
    if (c < 0x85) return false;
    return isWhiteSpaceCharacterNonAscii(c);
}
