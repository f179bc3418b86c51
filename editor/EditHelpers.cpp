#include "editor/EditHelpers.h"

#include <algorithm>

namespace {
bool isBreak(char32_t c) { return c == U'\r' || c == U'\n' || c == 3; }
} // namespace

bool needsLineBreakConversion(std::u32string_view text, std::u32string_view ending) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (!isBreak(text[i])) continue;
        const size_t n = text[i] == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n' ? 2 : 1;
        if (text.substr(i, n) != ending) return true;
        i += n - 1;
    }
    return false;
}

std::u32string convertLineBreaks(std::u32string_view text, std::u32string_view ending) {
    if (std::none_of(text.begin(), text.end(), isBreak)) return std::u32string(text);
    std::u32string out;
    out.reserve(text.size() + text.size() / 8);
    for (size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        if (!isBreak(c)) {
            out += c;
            continue;
        }
        if (c == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n') ++i;
        out += ending;
    }
    return out;
}

std::string withLfLineBreaks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            out += text[i];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        out += '\n';
    }
    return out;
}

SelectionBounds shiftSelection(SelectionBounds selection, int64_t offset, int64_t oldLength, int64_t newLength) {
    if (newLength == oldLength) return selection;
    const int64_t kept = std::min(newLength, oldLength);
    const int64_t delta = newLength - oldLength;
    if (selection.end >= offset + kept) selection.end = std::max(offset, selection.end + delta);
    if (selection.start >= offset + kept) selection.start = std::max(offset, selection.start + delta);
    return selection;
}
