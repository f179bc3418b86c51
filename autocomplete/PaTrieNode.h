#pragma once

#include <any>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class PaTrie;

// One node of a PaTrie: an edge label and what hangs below it. Keys and
// paths are UTF-8; lengths and positions passed around count characters.
//
// Invariants: no two children begin with the same character when letter case
// is ignored, so at most one child continues any text and at most one child
// has an empty key; a child with an empty key is a leaf that holds the word
// ending at its parent's edge.
class PaTrieNode {
public:
    PaTrieNode();
    ~PaTrieNode();
    PaTrieNode(const PaTrieNode&) = delete;
    PaTrieNode& operator=(const PaTrieNode&) = delete;

    // The characters this node adds to its parent's path, in the letter case
    // in which they were first stored.
    std::string Key;
    // The value stored with the word ending here; carried, never read.
    std::any Data;
    // The children: in insertion order until the next listing sorts them by
    // their first character.
    std::vector<std::unique_ptr<PaTrieNode>> SubNodes;
    // Member names stored under the word this node stands for ("head.member");
    // null until the first member is added.
    std::unique_ptr<PaTrie> KeyMembers;

    // Stores `key` (relative to this node) and returns the node holding its data.
    PaTrieNode* addKey(std::string_view key, std::any data);
    // The node in whose edge `prefix` (relative to this node) ends, or null.
    // `path` is extended by the keys passed on the way down: afterwards it is
    // the full path of the found node's parent.
    PaTrieNode* findNode(std::string_view prefix, std::string& path);
    // Splits this node's edge after its first `commonLength` characters and
    // stores the key's remainder below; returns the remainder's node.
    PaTrieNode* splitNode(std::string_view key, std::any data, int64_t commonLength);
    // Appends every word of this subtree in pre-order, children ordered by
    // their first character ignoring case; `path` is the full path of this
    // node's parent. Member tries are not entered.
    void subnodePaths(const std::string& path, std::vector<std::string>& words);

private:
    friend class PaTrie;

    PaTrieNode* appendNewNode(std::string_view key, std::any data);
    // The child sharing the most leading characters with `text` (at least
    // one), with that count in `common`; null when none shares the first.
    PaTrieNode* chooseChild(std::string_view text, int64_t& common) const;
    void sortSubNodes();
    // Lists into `words` with `path` as a scratch buffer holding the parent's
    // full path; `path` is restored before returning.
    void collectWords(std::string& path, std::vector<std::string>& words);

    bool intermediateNode = false;  // a branch point at which no word ends
    bool sortedNodes = false;       // SubNodes is in listing order
};
