#pragma once

#include "autocomplete/PaTrieNode.h"

#include <any>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// A compressed prefix tree of words with case-insensitive matching: which
// stored words begin with a typed prefix, and the longest text they share.
//
// A key "head.member" stores the member name in a nested trie under the word
// "head"; a prefix "head.mem" then lists the members of head that begin with
// "mem". The trie only grows. Main thread only. Texts are UTF-8; bytes that
// are not valid UTF-8 are kept and compare as themselves.
class PaTrie {
public:
    PaTrie();
    ~PaTrie();
    PaTrie(const PaTrie&) = delete;
    PaTrie& operator=(const PaTrie&) = delete;

    // Stores the key and returns the node holding its data (for a dotted key,
    // the node inside the nested trie). The empty key, and a dotted key with
    // an empty member, store no word and return null (the latter still makes
    // the head a word and gives it a member trie).
    PaTrieNode* addKey(std::string_view key, std::any data = {});

    // A new list of the stored words beginning with `prefix` (letter case
    // ignored), each word before the words that extend it. On a match
    // `commonPrefix` receives the text all of them share, in stored letter
    // case; otherwise it keeps its value. For a dotted prefix the listed words
    // are the member names under the head, without the head and the dot.
    std::vector<std::string> wordsForPrefix(std::string_view prefix, std::string& commonPrefix);

private:
    // The node whose full path is `head` (letter case ignored), or null.
    PaTrieNode* headNode(std::string_view head);

    std::unique_ptr<PaTrieNode> Root;  // empty key; never a word
};
