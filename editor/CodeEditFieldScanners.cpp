// Text scanners: where a run of characters of one class ends, read from the
// cells of the character store without copying the text.
#include "editor/CodeEditField.h"

#include "platform/CharClass.h"
#include "platform/RegEx.h"
#include "textmodel/GapBuffer.h"
#include "textmodel/LineManager.h"

#include <algorithm>

namespace {

// Forward: the first i in pos + 1 .. limit - 1 whose cell qualifies, else
// limit. The cells are read in place, in at most two contiguous pieces.
template <typename Test>
int64_t scanForward(const GapBuffer& storage, int64_t pos, int64_t limit, Test qualifies) {
    const int64_t from = std::max<int64_t>(pos + 1, 0);
    if (from >= limit) return limit;
    const auto [first, second] = storage.cellSpans(from, limit - from);
    int64_t i = from;
    for (const std::u32string_view piece : {first, second})
        for (const char32_t c : piece) {
            if (qualifies(c)) return i;
            ++i;
        }
    return limit;
}

// Backward: the offset after the first cell in pos - 2 .. 0 that qualifies,
// else 0.
template <typename Test>
int64_t scanBackward(const GapBuffer& storage, int64_t pos, Test qualifies) {
    const int64_t before = std::min(pos - 1, storage.Length());
    if (before < 1) return 0;
    const auto [first, second] = storage.cellSpans(0, before);
    int64_t i = before;
    for (const std::u32string_view piece : {second, first})
        for (auto it = piece.rbegin(); it != piece.rend(); ++it) {
            if (qualifies(*it)) return i;
            --i;
        }
    return 0;
}

RegEx& sharedCharacterTest() {
    static RegEx regex;
    return regex;
}

} // namespace

bool CodeEditField::matchesRegex(const std::string& pattern, std::u32string_view text) {
    RegEx& regex = sharedCharacterTest();
    regex.setSearchPattern(pattern);
    return regex.Search(text, 0);
}

bool CodeEditField::IsAlpha(std::u32string_view text) {
    return std::any_of(text.begin(), text.end(), isWordCharacter);
}

bool CodeEditField::IsWhitespace(std::u32string_view text) {
    return std::any_of(text.begin(), text.end(), isWhiteSpaceCharacter);
}

int64_t CodeEditField::nextAlpha(int64_t pos) {
    const auto storage = TextStorage();
    return scanForward(*storage, pos, storage->Length(), isWordCharacter);
}

int64_t CodeEditField::nextNonAlpha(int64_t pos) {
    const auto storage = TextStorage();
    return scanForward(*storage, pos, storage->Length(), [](char32_t c) { return !isWordCharacter(c); });
}

int64_t CodeEditField::nextNonWhitespace(int64_t pos, int64_t limit) {
    const auto storage = TextStorage();
    if (limit < 0) limit = storage->Length();
    limit = std::min(limit, storage->Length());
    return scanForward(*storage, pos, limit, [](char32_t c) { return !isWhiteSpaceCharacter(c); });
}

int64_t CodeEditField::previousAlpha(int64_t pos) {
    return scanBackward(*TextStorage(), pos, isWordCharacter);
}

int64_t CodeEditField::previousNonAlpha(int64_t pos) {
    return scanBackward(*TextStorage(), pos, [](char32_t c) { return !isWordCharacter(c); });
}

int64_t CodeEditField::previousNonWhitespace(int64_t pos) {
    return scanBackward(*TextStorage(), pos, [](char32_t c) { return !isWhiteSpaceCharacter(c); });
}

int64_t CodeEditField::previousLineDelimiter(int64_t pos) {
    // A two-character ending is found by its last character, so the answer
    // is a line start for CR LF too.
    const std::string ending = LineDelimiter();
    if (ending.empty()) return 0;
    const char32_t last = char32_t(static_cast<unsigned char>(ending.back()));
    return scanBackward(*TextStorage(), pos, [last](char32_t c) { return c == last; });
}

namespace {

// As "[^\w\.]" answers (the store holds Unicode scalar values only).
bool endsDottedWord(char32_t c) { return c != U'.' && !isWordCharacter(c); }

} // namespace

int64_t CodeEditField::nextWordStop(int64_t pos) {
    const auto storage = TextStorage();
    return scanForward(*storage, pos, storage->Length(), endsDottedWord);
}

int64_t CodeEditField::previousWordStop(int64_t pos) { return scanBackward(*TextStorage(), pos, endsDottedWord); }

int64_t CodeEditField::nextCharInSet(int64_t pos, const std::string& set) {
    const auto storage = TextStorage();
    return scanForward(*storage, pos, storage->Length(),
                       [&set](char32_t c) { return matchesRegex(set, std::u32string_view(&c, 1)); });
}

int64_t CodeEditField::previousCharInSet(int64_t pos, const std::string& set) {
    return scanBackward(*TextStorage(), pos,
                        [&set](char32_t c) { return matchesRegex(set, std::u32string_view(&c, 1)); });
}
