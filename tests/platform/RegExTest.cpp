#include "platform/RegEx.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

TEST(RegEx, OffsetsAreCharactersEvenAfterNonBmpText) {
    RegEx re;
    re.setSearchPattern("(b+)(x)?");
    std::u32string text = U"\U0001F600\u00e9abb c";
    ASSERT_TRUE(re.Search(text));
    EXPECT_EQ(re.SubExpressionStart(0), 3);
    EXPECT_EQ(re.SubExpressionString(0), U"bb");
    // group 2 took no part: it is past the last participating group
    EXPECT_EQ(re.SubExpressionCount(), 2);
    EXPECT_EQ(re.SubExpressionString(2), U"");
    EXPECT_EQ(re.SubExpressionStart(2), -1);
    EXPECT_EQ(re.SearchStartPosition(), 5u);
}

TEST(RegEx, UnsetGroupBeforeALaterOneIsEmptyAndMinusOne) {
    RegEx re;
    re.setSearchPattern("(a)|(b)");
    ASSERT_TRUE(re.Search(U"xb"));
    EXPECT_EQ(re.SubExpressionCount(), 3);
    EXPECT_EQ(re.SubExpressionStart(1), -1);
    EXPECT_EQ(re.SubExpressionString(1), U"");
    EXPECT_EQ(re.SubExpressionStart(2), 1);
}

TEST(RegEx, SearchGoesOnFromThePositionAndKeepsTargetWhenPatternChanges) {
    RegEx re;
    re.setSearchPattern("\\d+");
    ASSERT_TRUE(re.Search(U"a12 b345 c6", 0));
    EXPECT_EQ(re.SubExpressionString(0), U"12");
    ASSERT_TRUE(re.Search());
    EXPECT_EQ(re.SubExpressionString(0), U"345");
    re.setSearchPattern("[a-z]");
    EXPECT_EQ(re.SearchStartPosition(), 8u);
    ASSERT_TRUE(re.Search());
    EXPECT_EQ(re.SubExpressionString(0), U"c");
    EXPECT_EQ(re.SubExpressionStart(0), 9);
    EXPECT_FALSE(re.Search());
    EXPECT_FALSE(re.HasMatch());
    EXPECT_FALSE(re.Search(U"abc", 10)); // a start past the end finds nothing
    ASSERT_TRUE(re.Search(U"abc", 2));
    EXPECT_EQ(re.SubExpressionStart(0), 2);
}

TEST(RegEx, Options) {
    struct Case {
        RegExOptions options;
        const char* pattern;
        std::u32string text;
        bool found;
    } cases[] = {
        {{}, "abc", U"xABCx", true}, // default: letter case ignored
        {{true, false}, "abc", U"xABCx", false},
        {{true, false}, "\u00e9", U"\u00c9", false},
        {{false, false}, "\u00e9", U"\u00c9", true},
        {{}, "a.b", U"a\nb", false},
        {{false, true}, "a.b", U"a\nb", true},
        {{}, "^\\w+$", U"\u00e9t\u00e9", true}, // UCP: \w knows letters beyond ASCII
        {{}, "\\bif\\b", U"gif if", true},
    };
    for (const auto& c : cases) {
        RegEx re(c.options);
        re.setSearchPattern(c.pattern);
        EXPECT_EQ(re.Search(c.text), c.found) << c.pattern;
    }
    RegEx re;
    re.setSearchPattern("abc");
    re.setCaseSensitive(true);
    EXPECT_FALSE(re.Search(U"ABC"));
    re.setCaseSensitive(false);
    EXPECT_TRUE(re.Search(U"ABC"));
}

TEST(RegEx, CompileErrorIsATypedExceptionEveryTime) {
    RegEx re;
    re.setSearchPattern("(abc");
    for (int i = 0; i < 2; ++i) {
        try {
            re.Search(U"abc");
            FAIL() << "no exception";
        } catch (const RegExException& e) {
            EXPECT_EQ(e.PatternOffset(), 4);
            EXPECT_NE(std::string(e.what()).find("offset 4"), std::string::npos);
        }
    }
    re.setSearchPattern("(abc)");
    EXPECT_TRUE(re.Search(U"abc"));
    EXPECT_EQ(re.CaptureCount(), 1);
}

TEST(RegEx, CatastrophicBacktrackingHitsTheMatchLimit) {
    RegEx re;
    re.setSearchPattern("(a+)+$");
    std::u32string text(40, U'a');
    text += U"!";
    EXPECT_THROW(re.Search(text), RegExException);
    // The scanner stays usable afterwards.
    re.setSearchPattern("a+!");
    EXPECT_TRUE(re.Search(text));
}

TEST(RegEx, ALongMatchGetsTheStackItNeeds) {
    // A quoted text matched one character per repetition of a group: the
    // engine's stack grows with the text.
    RegEx re(RegExOptions{false, true});
    re.setSearchPattern("\"(?:[^\"\\r\\n]|\"\")*\"?|\\w+");
    const std::u32string text = U"x = \"" + std::u32string(100000, U'a') + U"\"\"b\" + y";
    ASSERT_TRUE(re.Search(text, 1));
    EXPECT_EQ(re.SubExpressionStart(0), 4);
    EXPECT_EQ(re.SubExpressionEnd(0), 4 + 100005);
    // The search goes on after it as ever.
    ASSERT_TRUE(re.Search());
    EXPECT_EQ(re.SubExpressionString(0), U"y");
    ASSERT_TRUE(re.Search(text, 0));
    EXPECT_EQ(re.SubExpressionString(0), U"x");
}

TEST(RegEx, DeepRecursionIsLimitedNotACrash) {
    RegEx re;
    re.setSearchPattern("(?:(a)|b)*c");
    std::u32string text(200000, U'a');
    // Either the engine finds no match or a limit stops it; it never crashes.
    try {
        EXPECT_FALSE(re.Search(text));
    } catch (const RegExException&) {
    }
}

TEST(RegEx, EmptyPatternMatchesEmptyText) {
    RegEx re;
    ASSERT_TRUE(re.Search(U"abc", 1));
    EXPECT_EQ(re.SubExpressionStart(0), 1);
    EXPECT_EQ(re.SubExpressionEnd(0), 1);
    EXPECT_EQ(re.SearchStartPosition(), 1u);
}

TEST(RegEx, ScannersOnSeveralThreadsShareCompiledPatterns) {
    std::atomic<int> found{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&found] {
            RegEx re;
            re.setSearchPattern("\\b(Dim|As|Integer)\\b");
            std::u32string line = U"  Dim x As Integer";
            for (int i = 0; i < 2000; ++i) {
                int n = 0;
                if (re.Search(line))
                    do ++n;
                    while (re.Search());
                if (n == 3) ++found;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(found.load(), 8000);
}

TEST(RegEx, BorrowedTargetsAndSearchesThatCannotMatch) {
    // Patterns whose first characters or least length rule a text out find
    // nothing, and find the same as ever where they can match.
    struct Case {
        const char* pattern;
        std::u32string text;
        std::size_t start;
        std::ptrdiff_t at; // -1: not found
    } cases[] = {
        {"[<>]x", U"abc", 0, -1},        {"[<>]x", U"ab<x", 0, 2},       {"[<>]x", U"<xab", 1, -1},
        {"abc", U"ab", 0, -1},           {"abc", U"xxABC", 2, 2},        {"k", U"\u212A", 0, 0}, // Kelvin sign
        {"\u00e9t", U"\u00c9T", 0, 0}, {"(?<=a)b", U"ab", 1, 1},      {"\\bb", U"ab b", 1, 3},
        {"x?", U"", 0, 0},               {"[\u4e00-\u4e01]", U"ab\u4e01", 0, 2},
    };
    for (const auto& c : cases) {
        RegEx re;
        re.setSearchPattern(c.pattern);
        std::u32string text = c.text;
        EXPECT_EQ(re.SearchBorrowed(text, c.start), c.at >= 0) << c.pattern;
        if (c.at >= 0) {
            EXPECT_EQ(re.SubExpressionStart(0), c.at) << c.pattern;
        }
        EXPECT_EQ(re.Target().data(), text.data()); // not copied
        EXPECT_EQ(re.Search(text, c.start), c.at >= 0) << c.pattern;
        EXPECT_NE(re.Target().data(), text.data()); // copied
    }
    RegEx re;
    re.setSearchPattern("\\d");
    std::u32string text = U"a1b2";
    ASSERT_TRUE(re.SearchBorrowed(text));
    ASSERT_TRUE(re.Search());
    EXPECT_EQ(re.SubExpressionString(0), U"2");
}

TEST(RegEx, ALiteralPatternHasNoSpecialCharacters) {
    RegEx re(RegExOptions{.CaseSensitive = true, .DotMatchAll = true, .Literal = true});
    struct Case {
        const char* pattern;
        std::u32string text;
        std::ptrdiff_t at;
    } cases[] = {
        {"a.c", U"abc a.c", 4},   {"(x)", U"x (x)", 2}, {"\\d", U"1 \\d", 2},
        {"^$", U"a^$", 1},        {"[", U"[", 0},       {"a|b", U"a b a|b", 4},
    };
    for (const auto& c : cases) {
        re.setSearchPattern(c.pattern);
        ASSERT_TRUE(re.Search(c.text)) << c.pattern;
        EXPECT_EQ(re.SubExpressionStart(0), c.at) << c.pattern;
    }
    re.setSearchPattern("\xC3\xA9T");
    EXPECT_FALSE(re.Search(U"\u00C9t"));
    re.setCaseSensitive(false);
    ASSERT_TRUE(re.Search(U"x \u00C9t"));
    EXPECT_EQ(re.SubExpressionStart(0), 2);
    // The same pattern as a regular expression is compiled apart.
    re.setLiteral(false);
    re.setSearchPattern("a.c");
    ASSERT_TRUE(re.Search(U"abc"));
}

TEST(RegEx, FirstPossibleStartNeverPassesAMatch) {
    constexpr std::size_t none = RegEx::NoPosition;
    struct Case {
        const char* pattern;
        bool caseSensitive;
        std::u32string text;
        std::size_t from;
        std::size_t expected; // none: no position can start a match
    };
    const std::vector<Case> cases = {
        {"<#.*?#>", false, U"a b <#x#>", 0, 4},  // one first character
        {"<#.*?#>", false, U"a <b <#", 0, 2},
        {"<#.*?#>", false, U"ab <#x", 0, none},  // too short after the "<" to match
        {"<#.*?#>", false, U"<#x#>", 1, none},
        {"[ \\t]|'", false, U"ab\tc", 0, 2},     // a set of first characters
        {"[ \\t]|'", false, U"abc", 0, none},
        {"[ \\t]|'", false, U"ab", 3, none},     // past the end
        {"k", false, U"a\u212A", 0, 1},          // the Kelvin sign is a k ignoring case
        {"x*", false, U"abc", 1, 1},             // can be empty: every position
        {"\\d+", false, U"ab", 0, 0},            // the engine tells nothing for it
    };
    for (const Case& c : cases) {
        RegEx re(RegExOptions{c.caseSensitive, true});
        re.setSearchPattern(c.pattern);
        const std::size_t at = re.FirstPossibleStart(c.text, c.from);
        EXPECT_EQ(at, c.expected) << c.pattern << " from " << c.from;
        // Whatever it answers, the engine finds no match before it.
        const bool found = re.Search(c.text, c.from);
        if (found) {
            EXPECT_LE(at, std::size_t(re.SubExpressionStart(0))) << c.pattern;
        }
        if (at == none) {
            EXPECT_FALSE(found) << c.pattern;
        }
    }
}

// A pattern anchored at the start answers from a prefix of a text when the
// prefix decides it; otherwise, or unanchored, the prefix leaves it open.
TEST(RegExPrefix, AnAnchoredPatternIsDecidedByThePrefixWhenTheMatchStaysInIt) {
    using A = RegEx::PrefixAnswer;
    struct Case {
        const char* pattern;
        std::u32string prefix;
        A answer;
    } cases[] = {
        {"^\\s*For\\b", U"  For i = 1", A::Found},
        {"^\\s*For\\b", U"x = For", A::NotFound},
        {"^\\s*For\\b", U"  Fo", A::Undecided},        // the prefix ends inside the word
        {"^\\s*For\\b", U"  For", A::Undecided},       // \b reads past it
        {"^\\s*If\\b.*\\bThen\\s*$", U"If a > 1 x", A::Undecided}, // the end of the line decides
        {"^\\s*If\\b.*\\bThen\\s*$", U"Dim a", A::NotFound},
        {"\\bNext\\b", U"Next i", A::Undecided},       // not anchored
        {"\\AEnd If", U"End If ' done", A::Found},
    };
    for (const auto& c : cases) {
        RegEx r;
        r.setSearchPattern(c.pattern);
        EXPECT_EQ(r.SearchPrefix(c.prefix), c.answer) << c.pattern;
    }
}
