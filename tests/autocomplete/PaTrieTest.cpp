#include "autocomplete/PaTrie.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <cctype>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using Words = std::vector<std::string>;

struct Listing {
    Words words;
    std::string common;
};

// Lists a prefix with the by-reference text preset, so that "left unchanged"
// shows as the preset value.
Listing list(PaTrie& trie, const std::string& prefix, const std::string& preset = "<unset>") {
    Listing l;
    l.common = preset;
    l.words = trie.wordsForPrefix(prefix, l.common);
    return l;
}

std::unique_ptr<PaTrie> trieOf(const Words& keys) {
    auto trie = std::make_unique<PaTrie>();
    for (const std::string& k : keys) trie->addKey(k);
    return trie;
}

struct Case {
    std::string prefix;
    Words words;
    std::string common;
};

void expectListings(PaTrie& trie, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        const Listing l = list(trie, c.prefix);
        EXPECT_EQ(l.words, c.words) << "prefix '" << c.prefix << "'";
        EXPECT_EQ(l.common, c.common) << "prefix '" << c.prefix << "'";
    }
}

} // namespace

TEST(PaTrie, ListsWordsOfAPrefixIgnoringCaseInStoredCase) {
    // "al" is added after longer words that begin with it; characters keep
    // the case in which they were first stored ("Alpine" contributes "ine").
    const auto owned = trieOf({"alpha", "Alpine", "beta", "al"});
    PaTrie& trie = *owned;
    expectListings(trie, {
        {"AL", {"al", "alpha", "alpine"}, "al"},
        {"al", {"al", "alpha", "alpine"}, "al"},
        {"alpi", {"alpine"}, "alpine"},  // the common prefix runs to the edge's end
        {"ALPH", {"alpha"}, "alpha"},
        {"", {"al", "alpha", "alpine", "beta"}, ""},
        {"b", {"beta"}, "beta"},
        {"beta", {"beta"}, "beta"},
        {"alx", {}, "<unset>"},     // leaves the stored paths inside an edge
        {"alphas", {}, "<unset>"},  // runs past a leaf
        {"c", {}, "<unset>"},
        {"x.y", {}, "<unset>"},     // head not stored
    });
}

TEST(PaTrie, RepeatedWordsAreStoredOnce) {
    // Each row: keys in order, then the listing of the empty prefix.
    const std::vector<std::pair<Words, Words>> cases = {
        {{"alpha", "ALPHA"}, {"alpha"}},
        {{"alpha", "Alpine", "beta", "al", "ALPHA", "AL"}, {"al", "alpha", "alpine", "beta"}},
        // A word held where an edge was split, added again.
        {{"headline", "head", "head"}, {"head", "headline"}},
        {{"headline", "head", "HEAD", "headline"}, {"head", "headline"}},
        {{"head", "headline", "head"}, {"head", "headline"}},
        // A word that is also the head of members, in every order.
        {{"headline", "head.x", "head"}, {"head", "headline"}},
        {{"headline", "head", "head.x"}, {"head", "headline"}},
        {{"head.x", "head", "headline"}, {"head", "headline"}},
        {{"head", "head.x", "headline", "head.y", "head"}, {"head", "headline"}},
    };
    for (const auto& [keys, expected] : cases) {
        const auto owned = trieOf(keys);
        PaTrie& trie = *owned;
        std::string common;
        EXPECT_EQ(trie.wordsForPrefix("", common), expected) << "keys starting " << keys.front();
        EXPECT_EQ(trie.wordsForPrefix("hea", common).size(), expected.front() == "head" ? 2u : 0u);
    }
}

TEST(PaTrie, RepeatedWordTakesTheNewData) {
    PaTrie trie;
    trie.addKey("headline");
    PaTrieNode* first = trie.addKey("head", 1);
    PaTrieNode* again = trie.addKey("HEAD", 2);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, again);
    EXPECT_EQ(std::any_cast<int>(again->Data), 2);
    PaTrieNode* plain = trie.addKey("beta", std::string("b"));
    EXPECT_EQ(std::any_cast<std::string>(plain->Data), "b");
    EXPECT_EQ(plain->Key, "beta");
}

TEST(PaTrie, ListingOrdersByFirstCharacterIgnoringCase) {
    const auto owned = trieOf({"zeta", "Beta", "alpha", "Gamma", "b2", "_x", "1st", "delta"});
    PaTrie& trie = *owned;
    const Listing l = list(trie, "");
    // "b2" shares its first letter with "Beta", stored first as "B".
    EXPECT_EQ(l.words, (Words{"1st", "_x", "alpha", "B2", "Beta", "delta", "Gamma", "zeta"}));
    // Adding after a listing sorts the new child in on the next listing.
    trie.addKey("Carl");
    trie.addKey("bx");
    EXPECT_EQ(list(trie, "").words, (Words{"1st", "_x", "alpha", "B2", "Beta", "Bx", "Carl", "delta", "Gamma", "zeta"}));
    EXPECT_EQ(list(trie, "b").common, "B");
}

TEST(PaTrie, DottedKeysListMembersOfTheirHead) {
    const auto owned = trieOf({"str.len", "str.left", "str.Mid.x"});
    PaTrie& trie = *owned;
    expectListings(trie, {
        {"str", {"str"}, "str"},
        {"st", {"str"}, "str"},
        {"str.le", {"left", "len"}, "le"},
        {"STR.LE", {"left", "len"}, "le"},
        {"str.", {"left", "len", "Mid"}, ""},
        {"str.mid.", {"x"}, ""},  // the empty rest matches the nested root
        {"str.x", {}, "<unset>"},
        {"st.l", {}, "<unset>"},     // the head ends inside an edge
        {"strx.l", {}, "<unset>"},
        {"len", {}, "<unset>"},     // members are not words of the outer trie
    });
}

TEST(PaTrie, DottedKeySplitsAStoredEdgeForItsHead) {
    const auto owned = trieOf({"headline", "head.x"});
    PaTrie& trie = *owned;
    expectListings(trie, {
        {"he", {"head", "headline"}, "head"},
        {"head.", {"x"}, ""},
        {"headline.", {}, "<unset>"},
    });
}

TEST(PaTrie, EmptyKeysAndEmptyMembers) {
    PaTrie trie;
    EXPECT_EQ(trie.addKey(""), nullptr);
    EXPECT_TRUE(list(trie, "").words.empty());
    EXPECT_EQ(list(trie, "").common, "");  // the empty prefix matches the root

    EXPECT_EQ(trie.addKey("a."), nullptr);
    expectListings(trie, {
        {"", {"a"}, ""},
        {"a.", {}, ""},  // the member trie exists (empty); its root matches
        {"b.", {}, "<unset>"},
    });
    trie.addKey("a.b");
    EXPECT_EQ(list(trie, "a.").words, Words{"b"});

    // A key starting with "." hangs its member under the root.
    trie.addKey(".top");
    expectListings(trie, {
        {".t", {"top"}, "top"},
        {"", {"a"}, ""},
    });
}

TEST(PaTrie, AddKeyReturnsTheNodeHoldingTheData) {
    PaTrie trie;
    PaTrieNode* member = trie.addKey("obj.Name", 7);
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(member->Key, "Name");
    EXPECT_EQ(std::any_cast<int>(member->Data), 7);
    EXPECT_EQ(trie.addKey("OBJ.name", 8), member);
    EXPECT_EQ(std::any_cast<int>(member->Data), 8);
    // A word ending at a split point is held by a child with an empty key.
    trie.addKey("alphabet");
    PaTrieNode* alpha = trie.addKey("alpha", 1);
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(alpha->Key, "");
    EXPECT_EQ(std::any_cast<int>(alpha->Data), 1);
}

TEST(PaTrie, CountsCharactersNotBytes) {
    // Multi-byte characters share a prefix and fold case like ASCII ones.
    const auto owned = trieOf({"Ärger", "ärgern", "Öl", "Straße", "Σίσυφος"});
    PaTrie& trie = *owned;
    expectListings(trie, {
        {"ä", {"Ärger", "Ärgern"}, "Ärger"},
        {"ÄRG", {"Ärger", "Ärgern"}, "Ärger"},
        {"str", {"Straße"}, "Straße"},
        {"σί", {"Σίσυφος"}, "Σίσυφος"},
        {"ö", {"Öl"}, "Öl"},
        {"", {"Straße", "Ärger", "Ärgern", "Öl", "Σίσυφος"}, ""},  // by code point
    });
}

TEST(PaTrie, ListingsAreNewArrays) {
    const auto owned = trieOf({"one", "two"});
    PaTrie& trie = *owned;
    std::string common;
    Words first = trie.wordsForPrefix("o", common);
    first.push_back("extra");
    EXPECT_EQ(trie.wordsForPrefix("o", common), Words{"one"});
}

TEST(PaTrie, ManyWordsAgainstAPlainFilter) {
    // Seeded words over a small alphabet make deep shared prefixes and many
    // splits; every listing must equal a sorted, case-insensitive filter.
    std::vector<std::string> keys;
    uint32_t seed = 12345;
    auto next = [&seed] { seed = seed * 1103515245u + 12345u; return (seed >> 16) & 0x7fff; };
    const std::string alphabet = "abAB_1";
    for (int i = 0; i < 2000; ++i) {
        std::string w;
        const int len = 1 + int(next() % 7);
        for (int j = 0; j < len; ++j) w += alphabet[next() % alphabet.size()];
        keys.push_back(w);
    }
    const auto owned = trieOf(keys);
    PaTrie& trie = *owned;
    auto lower = [](std::string s) {
        for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    for (const std::string prefix : {"", "a", "B", "ab", "a_1", "bBa", "1", "_a1b"}) {
        // Expected: distinct words (first spelling wins per character, so
        // compare folded), each beginning with the prefix.
        std::vector<std::string> expected;
        for (const std::string& k : keys)
            if (lower(k).rfind(lower(prefix), 0) == 0) expected.push_back(lower(k));
        std::sort(expected.begin(), expected.end());
        expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        std::string common;
        Words got = trie.wordsForPrefix(prefix, common);
        for (std::string& w : got) w = lower(w);
        // Pre-order with children by first character is the sorted order.
        EXPECT_EQ(got, expected) << "prefix '" << prefix << "'";
        if (!expected.empty()) {
            size_t shared = expected.front().size();
            for (const std::string& w : expected) {
                size_t i = 0;
                while (i < shared && i < w.size() && w[i] == expected.front()[i]) ++i;
                shared = i;
            }
            EXPECT_EQ(lower(common), expected.front().substr(0, shared)) << "prefix '" << prefix << "'";
        }
    }
}
