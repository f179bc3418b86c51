/*
 * Line breaks are read the same way throughout: CR LF counts as one break, and a lone CR, LF or
 * character 3 counts as one each. needsConversion reports true when some break differs from the
 * ending, which is the case in which convert rewrites it. shiftSelection moves each bound
 * independently.
 */
#include "editor/EditHelpers.h"

#include <algorithm>

namespace {

template <class C> bool isBreak(C c) { return c == C('\r') || c == C('\n') || c == C(3); }

template <class C> bool needsConversion(std::basic_string_view<C> text, std::basic_string_view<C> ending) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (!isBreak(text[i])) continue;
        // A CR directly followed by an LF is one break of two cells. For example, with ending
        // "\n", the text "a\r\nb" compares "\r\n" to "\n" and so needs conversion.
        const size_t n = text[i] == C('\r') && i + 1 < text.size() && text[i + 1] == C('\n') ? 2 : 1;
        if (text.substr(i, n) != ending) return true;
        // Skips the LF of a pair that was already compared.
        i += n - 1;
    }
    return false;
}

template <class C> std::basic_string<C> convert(std::basic_string_view<C> text, std::basic_string_view<C> ending) {
    // Text with no break is returned as a plain copy.
    if (std::none_of(text.begin(), text.end(), isBreak<C>)) return std::basic_string<C>(text);
    std::basic_string<C> out;
    // The extra eighth leaves room for endings longer than the breaks they replace.
    out.reserve(text.size() + text.size() / 8);
    for (size_t i = 0; i < text.size(); ++i) {
        const C c = text[i];
        if (!isBreak(c)) {
            out += c;
            continue;
        }
        if (c == C('\r') && i + 1 < text.size() && text[i + 1] == C('\n')) ++i;
        out += ending;
    }
    return out;
}

} // namespace

bool needsLineBreakConversion(std::u32string_view text, std::u32string_view ending) {
    return needsConversion(text, ending);
}
std::u32string convertLineBreaks(std::u32string_view text, std::u32string_view ending) { return convert(text, ending); }
bool needsLineBreakConversion(std::string_view text, std::string_view ending) { return needsConversion(text, ending); }
std::string convertLineBreaks(std::string_view text, std::string_view ending) { return convert(text, ending); }

std::string withLfLineBreaks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            out += text[i];
            continue;
        }
        // Character 3 is copied unchanged here; only CR and CR LF change.
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        out += '\n';
    }
    return out;
}

SelectionBounds shiftSelection(SelectionBounds selection, int64_t offset, int64_t oldLength, int64_t newLength) {
    if (newLength == oldLength) return selection;
    const int64_t kept = std::min(newLength, oldLength);
    const int64_t delta = newLength - oldLength;
    // Example: offset 10, five cells replaced by two, so kept is 2 and delta is -3. A bound at 20
    // goes to 17. A bound at 12 would fall to 9 and is held at 10. A bound at 11 lies in the kept
    // part and stays.
    if (selection.end >= offset + kept) selection.end = std::max(offset, selection.end + delta);
    if (selection.start >= offset + kept) selection.start = std::max(offset, selection.start + delta);
    return selection;
}
