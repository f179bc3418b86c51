/*
 * Implements PaTrie on top of PaTrieNode: a key without a dot goes straight into the root node,
 * and a dotted key is cut at its first dot. The head is found by a case-insensitive match on its
 * full path, and is stored as a word first when it is missing. The member goes into the head
 * node's nested trie, which is made on first use.
 */
#include "autocomplete/PaTrie.h"

#include "platform/CaseFold.h"

PaTrie::PaTrie() : Root(std::make_unique<PaTrieNode>()) {}
PaTrie::~PaTrie() = default;

PaTrieNode* PaTrie::headNode(std::string_view head) {
    std::string path;
    PaTrieNode* node = Root->findNode(head, path);
    if (!node) return nullptr;
    // findNode may stop inside a longer edge, so the full path must equal head: with only "abc"
    // stored, head "ab" reaches the "abc" node, and "abc" ≠ "ab" gives null.
    path += node->Key;
    return equalsIgnoringCase(std::string_view(path), head) ? node : nullptr;
}

PaTrieNode* PaTrie::addKey(std::string_view key, std::any data) {
    if (key.empty()) return nullptr;
    // Only the first dot splits here; "a.b.c" hands "b.c" to a's member trie, which splits it
    // again.
    const size_t dot = key.find('.');
    if (dot == std::string_view::npos) return Root->addKey(key, std::move(data));

    const std::string_view head = key.substr(0, dot);
    const std::string_view member = key.substr(dot + 1);
    PaTrieNode* node = head.empty() ? Root.get() : headNode(head);
    if (!node) {
        // The head becomes a word (splitting an edge where it ends inside one).
        Root->addKey(head, {});
        node = headNode(head);
        if (!node) return nullptr;  // cannot happen: the head's path was just stored
    }
    if (!node->KeyMembers) node->KeyMembers = std::make_unique<PaTrie>();
    return node->KeyMembers->addKey(member, std::move(data));
}

std::vector<std::string> PaTrie::wordsForPrefix(std::string_view prefix, std::string& commonPrefix) {
    std::vector<std::string> words;
    const size_t dot = prefix.find('.');
    if (dot == std::string_view::npos) {
        std::string path;
        PaTrieNode* node = Root->findNode(prefix, path);
        if (!node) return words;
        // With "apple" and "apply" stored, prefix "ap" reaches the node "appl", so commonPrefix is
        // "appl".
        commonPrefix = path + node->Key;
        node->subnodePaths(path, words);
        return words;
    }
    PaTrieNode* node = headNode(prefix.substr(0, dot));
    if (!node || !node->KeyMembers) return words;
    return node->KeyMembers->wordsForPrefix(prefix.substr(dot + 1), commonPrefix);
}
