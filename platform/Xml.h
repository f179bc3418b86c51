#pragma once

// A small XML document model over libxml2.
//
// XmlDocument owns a tree; XmlNode is a cheap handle to one node of it that
// keeps the tree alive. A default-constructed XmlNode is the null node: every
// query on it answers an empty value (no name, no children, no attributes)
// and every change on it throws std::logic_error.
//
// Parsing never touches the network, expands no entities, loads no external
// DTD and rejects documents that declare entities or attribute lists (before
// reading past the declaration), nest elements more than 256 levels below
// the root, give one element more than 64 attributes, have more than 64
// namespace declarations in scope at once, make more than 1,000,000
// elements, attributes, comments and other nodes or use more than 10,000
// different names (before parsing anything). Text is
// read whole at any length; a parse that reports a fatal error or stops
// before the end of the text fails, so no tree holds only part of its
// document, and reads nothing past its first error. Text in an encoding
// other than UTF-8 is converted to UTF-8 before it is parsed. A reference to
// an entity that only an external DTD could declare is accepted by the
// parser but has no text (in content it stays a node without text, in an
// attribute value it is left out); the document names such references.
// Unless asked to keep them, text nodes holding only white space are dropped
// after parsing, so the layout between elements never reaches the reader as
// nodes.

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

struct XmlTree;

// A text that does not parse as a well-formed, safe XML document.
class XmlParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class XmlNodeType { Null, Document, Element, Text, CData, Comment, ProcessingInstruction, Other };

// Whether white-space-only text nodes survive parsing.
enum class XmlWhitespace { Drop, Keep };

// How the parser finds the text's encoding: from its byte-order mark and
// declaration (Detect), or UTF-8 whatever the declaration says (Utf8, for
// text that was decoded beforehand).
enum class XmlEncoding { Detect, Utf8 };

// Decodes the text of an XML document stored in UTF-16 or UTF-32 (told by
// its byte-order mark or, without one, by how its first characters "<?" are
// stored) into `utf8`, without the mark, and returns true. Returns false and
// leaves `utf8` alone for any other text (UTF-8 and the other encodings that
// keep ASCII as it is). Throws XmlParseError when the text is not valid in
// the encoding found.
bool decodeWideXmlText(const std::string& bytes, std::string& utf8);

class XmlDocument;

class XmlNode {
public:
    XmlNode() = default;

    bool isNull() const { return node_ == nullptr; }
    explicit operator bool() const { return node_ != nullptr; }
    XmlNodeType type() const;
    bool isElement() const { return type() == XmlNodeType::Element; }
    bool isText() const { return type() == XmlNodeType::Text; }
    bool isComment() const { return type() == XmlNodeType::Comment; }

    // Element and processing-instruction names as written; "#text",
    // "#cdata-section", "#comment", "#document" for the others.
    std::string name() const;
    // The content of a text, CDATA, comment or processing-instruction node;
    // the empty text for elements and documents.
    std::string value() const;

    XmlDocument ownerDocument() const;
    XmlNode parent() const;

    std::size_t childCount() const;
    XmlNode child(std::size_t index) const;  // null when out of range
    XmlNode firstChild() const;
    XmlNode lastChild() const;
    XmlNode nextSibling() const;
    XmlNode previousSibling() const;

    // Appends `child` (made by the same document) as the last child, moving it
    // from where it was. Throws std::logic_error for a null node, a node of
    // another document, or a node that would become its own ancestor.
    XmlNode appendChild(const XmlNode& child);
    // Inserts `child` directly before `before`, which must be a child of this node.
    XmlNode insertBefore(const XmlNode& child, const XmlNode& before);

    // Attributes of an element (other nodes have none). Reading an absent
    // attribute gives the empty text. Setting keeps an existing attribute in
    // its place and appends a new one after the others.
    std::string getAttribute(const std::string& name) const;
    bool hasAttribute(const std::string& name) const;
    void setAttribute(const std::string& name, const std::string& value);
    std::size_t attributeCount() const;
    std::string attributeName(std::size_t index) const;   // "" when out of range
    std::string attributeValue(std::size_t index) const;  // "" when out of range

    // Same node of the same tree.
    bool operator==(const XmlNode& other) const { return node_ == other.node_; }

private:
    friend class XmlDocument;
    XmlNode(std::shared_ptr<XmlTree> tree, void* node) : tree_(std::move(tree)), node_(node) {}
    void requireUsable(const char* operation) const;

    std::shared_ptr<XmlTree> tree_;
    void* node_ = nullptr;  // an xmlNode of tree_
};

class XmlDocument {
public:
    // A new, empty document.
    XmlDocument();

    // Parses UTF-8 (or self-declared) XML text. Throws XmlParseError.
    static XmlDocument parse(const std::string& text, XmlWhitespace whitespace = XmlWhitespace::Drop,
                             XmlEncoding encoding = XmlEncoding::Detect);

    // The document itself as a node: its children are the top-level nodes.
    XmlNode node() const;
    // The first top-level element; null when there is none.
    XmlNode documentElement() const;
    // The names of the entity references parsing met and could not resolve,
    // each once, in the order met; empty for a document made in memory.
    const std::vector<std::string>& unresolvedReferences() const;

    XmlNode createElement(const std::string& name);
    XmlNode createTextNode(const std::string& text);
    XmlNode createComment(const std::string& text);

    // Shorthands for node().appendChild / childCount / child / firstChild.
    XmlNode appendChild(const XmlNode& child) { return node().appendChild(child); }
    std::size_t childCount() const { return node().childCount(); }
    XmlNode child(std::size_t index) const { return node().child(index); }
    XmlNode firstChild() const { return node().firstChild(); }

    // The document as UTF-8 text with an XML declaration. Indented output puts
    // each element of element-only content on its own indented line; text is
    // never changed. Throws std::runtime_error when serialising fails.
    std::string toString(bool indented) const;

    bool operator==(const XmlDocument& other) const { return tree_ == other.tree_; }

private:
    friend class XmlNode;
    explicit XmlDocument(std::shared_ptr<XmlTree> tree) : tree_(std::move(tree)) {}
    std::shared_ptr<XmlTree> tree_;
};

// Compares XML names ignoring letter case.
bool xmlNameEquals(const std::string& a, const std::string& b);
