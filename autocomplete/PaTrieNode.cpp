#include "autocomplete/PaTrieNode.h"

#include "autocomplete/PaTrie.h"
#include "platform/CaseFold.h"
#include "platform/Utf.h"
#include "textmodel/EditFieldGlobals.h"

#include <algorithm>

namespace {

// The byte offset just past the first `characters` characters of UTF-8 text.
size_t byteOffsetOf(std::string_view text, int64_t characters) {
    size_t i = 0;
    for (int64_t n = 0; n < characters && i < text.size(); ++n) readUtf8Char(text, i);
    return i;
}

// The first character of a key as the listing orders it: -1 for the empty
// key (listed before its siblings), else the case-folded character.
int64_t sortCharacter(const std::string& key) {
    if (key.empty()) return -1;
    size_t i = 0;
    const char32_t c = readUtf8Char(key, i);
    return int64_t(c <= 0x10FFFF ? foldCase(c) : c);
}

} // namespace

PaTrieNode::PaTrieNode() = default;
PaTrieNode::~PaTrieNode() = default;

PaTrieNode* PaTrieNode::chooseChild(std::string_view text, int64_t& common) const {
    // Siblings never share their first character, so the first child sharing
    // any is the only one and the best.
    for (const auto& child : SubNodes) {
        const int64_t n = EditFieldGlobals::LongestCommonPrefixIndex(std::string_view(child->Key), text);
        if (n > 0) {
            common = n;
            return child.get();
        }
    }
    common = 0;
    return nullptr;
}

PaTrieNode* PaTrieNode::addKey(std::string_view key, std::any data) {
    if (key.empty()) {
        // A word that ends where an edge was split is held by the empty-key
        // child; adding it again goes there, so it is never listed twice.
        for (const auto& child : SubNodes)
            if (child->Key.empty()) return child->addKey(key, std::move(data));
        Data = std::move(data);
        intermediateNode = false;
        return this;
    }
    int64_t n = 0;
    PaTrieNode* child = chooseChild(key, n);
    if (!child) return appendNewNode(key, std::move(data));
    const size_t childKeyBytes = child->Key.size();
    const size_t sharedBytes = byteOffsetOf(child->Key, n);
    if (sharedBytes == childKeyBytes) return child->addKey(key.substr(byteOffsetOf(key, n)), std::move(data));
    return child->splitNode(key, std::move(data), n);
}

PaTrieNode* PaTrieNode::appendNewNode(std::string_view key, std::any data) {
    auto node = std::make_unique<PaTrieNode>();
    node->Key = std::string(key);
    node->Data = std::move(data);
    SubNodes.push_back(std::move(node));
    sortedNodes = false;
    return SubNodes.back().get();
}

PaTrieNode* PaTrieNode::splitNode(std::string_view key, std::any data, int64_t commonLength) {
    const size_t splitAt = byteOffsetOf(Key, commonLength);
    std::vector<std::unique_ptr<PaTrieNode>> children = std::move(SubNodes);
    SubNodes.clear();

    // The old remainder keeps everything that belonged to this node's word.
    PaTrieNode* oldRest = appendNewNode(std::string_view(Key).substr(splitAt), std::move(Data));
    oldRest->SubNodes = std::move(children);
    oldRest->intermediateNode = intermediateNode;
    oldRest->KeyMembers = std::move(KeyMembers);

    PaTrieNode* newRest = appendNewNode(key.substr(byteOffsetOf(key, commonLength)), std::move(data));

    Key.resize(splitAt);
    Data.reset();
    intermediateNode = true;
    return newRest;
}

void PaTrieNode::sortSubNodes() {
    if (sortedNodes) return;
    std::sort(SubNodes.begin(), SubNodes.end(), [](const auto& a, const auto& b) {
        return sortCharacter(a->Key) < sortCharacter(b->Key);
    });
    sortedNodes = true;
}

PaTrieNode* PaTrieNode::findNode(std::string_view prefix, std::string& path) {
    if (prefix.empty()) return this;
    int64_t n = 0;
    PaTrieNode* child = chooseChild(prefix, n);
    if (!child) return nullptr;
    // The prefix must agree with the child's key as far as both reach.
    const size_t sharedBytes = byteOffsetOf(prefix, n);
    if (sharedBytes < prefix.size() && byteOffsetOf(child->Key, n) < child->Key.size()) return nullptr;
    path += Key;
    return child->findNode(prefix.substr(sharedBytes), path);
}

void PaTrieNode::subnodePaths(const std::string& path, std::vector<std::string>& words) {
    std::string scratch = path;
    collectWords(scratch, words);
}

void PaTrieNode::collectWords(std::string& path, std::vector<std::string>& words) {
    sortSubNodes();
    const size_t parentLength = path.size();
    path += Key;
    if (!intermediateNode && !path.empty()) words.push_back(path);
    for (const auto& child : SubNodes) child->collectWords(path, words);
    path.resize(parentLength);
}
