#pragma once

#include <string>
#include <string_view>

// Comparison that ignores letter case: every place in the program that
// compares text "ignoring case" goes through these helpers. Case is removed
// with Unicode simple case folding (one character to one character), so
// lengths and offsets are preserved. ASCII is handled inline.

char32_t foldCaseNonAscii(char32_t c);

inline char32_t foldCase(char32_t c) {
    if (c < 0x80) return (c >= U'A' && c <= U'Z') ? c + 32 : c;
    return foldCaseNonAscii(c);
}

std::u32string foldCase(std::u32string_view text);
// UTF-8 in and out; bytes that are not valid UTF-8 are kept as they are.
std::string foldCase(std::string_view utf8);

bool equalsIgnoringCase(std::u32string_view a, std::u32string_view b);
// Orders by folded code points: negative, 0 or positive like strcmp.
int compareIgnoringCase(std::u32string_view a, std::u32string_view b);

// The same for UTF-8 text. Invalid bytes compare as themselves (after every
// valid character), never as equal to a character.
bool equalsIgnoringCase(std::string_view a, std::string_view b);
int compareIgnoringCase(std::string_view a, std::string_view b);
