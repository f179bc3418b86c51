#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

// Raised when a pattern does not compile or a search fails (match limit,
// depth limit, memory). Compile errors carry the offending pattern offset.
class RegExException : public std::runtime_error {
public:
    RegExException(const std::string& message, int code, std::ptrdiff_t patternOffset = -1)
        : std::runtime_error(message), mCode(code), mPatternOffset(patternOffset) {}
    int ErrorCode() const { return mCode; }
    std::ptrdiff_t PatternOffset() const { return mPatternOffset; }

private:
    int mCode;
    std::ptrdiff_t mPatternOffset;
};

// Options of a scanner. The defaults are the engine's defaults here: letters
// match without regard to case and a dot does not match line ends. Literal
// takes the pattern as plain text, no character special; a literal pattern
// ignores DotMatchAll and its case folding is by single characters.
struct RegExOptions {
    bool CaseSensitive = false;
    bool DotMatchAll = false;
    bool Literal = false;
    friend bool operator==(const RegExOptions&, const RegExOptions&) = default;
};

// A Perl-compatible regular-expression scanner over 32-bit text (one cell per
// character, so every position is a character offset). It keeps a pattern,
// its options, a target text and a search position:
// - assigning a pattern or an option keeps the target and the position;
// - Search(target, start) searches a copy of a new target from `start`;
//   SearchBorrowed(target, start) searches the caller's text itself, which
//   must then stay alive and unchanged while the scanner goes on in it or
//   hands out group texts; Search() goes on in the last target from the
//   search position;
// - after a match the search position is just after the match (at the match
//   for an empty one: the caller decides how to move on).
// Patterns are compiled once per pattern and options and shared process-wide
// (JIT-compiled where possible); each search runs under match, depth and heap
// limits so that no pattern can hang or exhaust memory. A match that needs
// more stack than usual (a long text matched through a repeated group) is
// given it, up to a bound, for that match alone. A scanner is used by
// one thread at a time; distinct scanners may run on distinct threads.
class RegEx {
public:
    RegEx();
    explicit RegEx(RegExOptions options);
    ~RegEx();
    RegEx(const RegEx&) = delete;
    RegEx& operator=(const RegEx&) = delete;

    // The pattern as UTF-8 text; compiled on the first search after a change.
    const std::string& SearchPattern() const;
    void setSearchPattern(const std::string& pattern);
    // How many times the pattern changed: a holder that set it can tell
    // whether it still holds without comparing the texts.
    uint64_t PatternChanges() const { return mPatternChanges; }

    const RegExOptions& Options() const;
    void setOptions(RegExOptions options);
    void setCaseSensitive(bool on);
    void setDotMatchAll(bool on);
    void setLiteral(bool on);

    // Compiles the pattern now (normally done by the first search); raises
    // RegExException when it does not compile.
    void Compile();
    // The number of capturing groups of the compiled pattern.
    int CaptureCount();
    // How many characters before a match position the pattern's longest
    // look-behind reads (0 without one). Compiles the pattern.
    std::size_t MaxLookbehind();
    // The number of capturing groups of a pattern as the engine numbers
    // them, whatever the options; -1 when it does not compile on its own.
    static int CaptureCountOf(const std::string& pattern);

    // The first position from `from` on at which a match can start, as far
    // as the compiled pattern tells the characters its matches begin with:
    // `from` when it tells none, NoPosition when no position of `text` can
    // start one. Compiles the pattern (RegExException when it does not).
    static constexpr std::size_t NoPosition = ~std::size_t(0);
    std::size_t FirstPossibleStart(std::u32string_view text, std::size_t from);
    // Whether the compiled pattern tells that no match starts on an ASCII
    // letter, digit or underscore: FirstPossibleStart finds no position in
    // a text of those alone. Compiles the pattern.
    bool NoMatchStartsOnAWordCharacter();

    // Search a new target from `start` (a start past the end finds nothing).
    bool Search(std::u32string_view target, std::size_t start = 0);
    // Search the caller's text without copying it (see above).
    bool SearchBorrowed(std::u32string_view target, std::size_t start = 0);
    // Search on in the last target from the search position.
    bool Search();
    // For a pattern anchored at the text's start (every alternative begins
    // with ^ or \A): whether it matches in a text that begins with `prefix`,
    // as far as the prefix decides it. Undecided when the match would read
    // past the prefix (or test its end), and for a pattern not anchored so.
    // Neither the target nor the last match change. RegExException as for
    // a search.
    enum class PrefixAnswer { NotFound, Found, Undecided };
    PrefixAnswer SearchPrefix(std::u32string_view prefix);

    std::size_t SearchStartPosition() const;
    void setSearchStartPosition(std::size_t position);
    std::u32string_view Target() const;

    // The last match. SubExpressionCount counts group 0 (the whole match) and
    // every group up to the last one that took part; 0 when nothing matched.
    bool HasMatch() const { return mGroupCount > 0; }
    int SubExpressionCount() const { return mGroupCount; }
    // Group i's text: empty for a group that took no part or is out of range.
    std::u32string_view SubExpressionString(int i) const;
    // Group i's start and end in the target; -1 for a group that took no part.
    std::ptrdiff_t SubExpressionStart(int i) const { return offsetAt(2 * i, i); }
    std::ptrdiff_t SubExpressionEnd(int i) const { return offsetAt(2 * i + 1, i); }

    // Limits applied to every search.
    static constexpr uint32_t MatchLimit = 2'000'000;
    static constexpr uint32_t DepthLimit = 10'000;
    static constexpr uint32_t HeapLimitKiB = 32 * 1024;

private:
    std::ptrdiff_t offsetAt(int slot, int group) const {
        if (group < 0 || group >= mGroupCount) return -1;
        std::size_t v = mOvector[slot];
        return v == ~std::size_t(0) ? -1 : std::ptrdiff_t(v);
    }

    struct Impl;
    std::unique_ptr<Impl> d;
    // The last match's offsets (pairs per group), valid while mGroupCount > 0.
    const std::size_t* mOvector = nullptr;
    int mGroupCount = 0;
    uint64_t mPatternChanges = 0;
};
