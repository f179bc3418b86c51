#include "platform/Xml.h"

#include "platform/CaseFold.h"
#include "platform/Utf.h"

#include <libxml/SAX2.h>
#include <libxml/encoding.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/valid.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

// The tree behind a document and all its node handles. Nodes created but
// never linked into the tree are remembered so they can be freed with it.
struct XmlTree {
    xmlDocPtr doc = nullptr;
    std::vector<xmlNodePtr> created;
    std::vector<std::string> unresolved;

    ~XmlTree() {
        // Roots of detached subtrees are the created nodes without a parent;
        // collect them all before freeing anything.
        std::vector<xmlNodePtr> detached;
        for (xmlNodePtr n : created)
            if (!n->parent) detached.push_back(n);
        for (xmlNodePtr n : detached) xmlFreeNode(n);
        if (doc) xmlFreeDoc(doc);
    }
};

namespace {

void silentGenericError(void*, const char*, ...) {}

// libxml2 reports some conversion and output errors through its generic
// error handler, which prints to standard error; the handler is per thread.
// Our callers get failures as results, so those prints are switched off.
void initLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
    thread_local bool silenced = false;
    if (!silenced) {
        xmlSetGenericErrorFunc(nullptr, silentGenericError);
        silenced = true;
    }
}

xmlNodePtr raw(void* p) { return static_cast<xmlNodePtr>(p); }
const xmlChar* xc(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }
std::string str(const xmlChar* s) { return s ? std::string(reinterpret_cast<const char*>(s)) : std::string(); }

std::string takeString(xmlChar* s) {
    std::string out = str(s);
    xmlFree(s);
    return out;
}

bool isXmlSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool isWhitespaceOnly(const xmlChar* s) {
    if (!s) return true;
    for (; *s; ++s)
        if (!isXmlSpace(*s)) return false;
    return true;
}

// Removes every text node that holds only white space; walks the tree
// without recursion.
void dropWhitespaceText(xmlNodePtr top) {
    xmlNodePtr n = top->children;
    while (n && n != top) {
        if (n->type == XML_TEXT_NODE && isWhitespaceOnly(n->content)) {
            xmlNodePtr next = n->next;
            xmlNodePtr up = n->parent;
            xmlUnlinkNode(n);
            xmlFreeNode(n);
            if (next) {
                n = next;
                continue;
            }
            // Climb until a sibling follows.
            n = up;
            while (n && n != top && !n->next) n = n->parent;
            if (!n || n == top) break;
            n = n->next;
            continue;
        }
        if (n->type == XML_ELEMENT_NODE && n->children) {
            n = n->children;
            continue;
        }
        while (n && n != top && !n->next) n = n->parent;
        if (!n || n == top) break;
        n = n->next;
    }
}

// What one parse notes beside the tree, reached through the parser
// context's private pointer.
struct ParseNotes {
    // The names of the entity references the parser could not resolve, in
    // the order met, and the same names to look them up.
    std::vector<std::string> unresolved;
    std::unordered_set<std::string> unresolvedNames;
    // Why our own hooks stopped the parser; empty when they did not.
    std::string refusal;
    // The first fatal error the parser reported; empty when there was none.
    std::string firstFatal;
    // Whether the parser reported a fatal error: it is fed no more text.
    bool fatal = false;
};

ParseNotes& notesOf(void* context) {
    return *static_cast<ParseNotes*>(static_cast<xmlParserCtxtPtr>(context)->_private);
}

std::string errorText(const xmlError& error) {
    // The library names the function that ran out of memory, not the cause.
    std::string message = error.code == XML_ERR_NO_MEMORY ? "out of memory"
                          : error.message                 ? error.message
                                                          : "not well-formed";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    return "line " + std::to_string(error.line) + ": " + message;
}

// Notes the first fatal error. The parser keeps only its last error, and
// some errors stop the parse without counting as fatal (running out of
// memory while building the tree among them): the stop itself is read after
// the parse.
void noteError(void* context, xmlErrorPtr error) {
    if (!error || error->level != XML_ERR_FATAL) return;
    notesOf(context).fatal = true;
    try {
        ParseNotes& notes = notesOf(context);
        if (notes.firstFatal.empty()) notes.firstFatal = errorText(*error);
    } catch (...) {
        // Out of memory while noting it: the parse fails all the same.
    }
}

// Stops the parse from inside one of its callbacks: nothing after the point
// reached is read.
void refuse(void* context, const std::string& why) {
    try {
        ParseNotes& notes = notesOf(context);
        if (notes.refusal.empty())
            notes.refusal = "line " + std::to_string(xmlSAX2GetLineNumber(context)) + ": " + why;
    } catch (...) {
    }
    xmlStopParser(static_cast<xmlParserCtxtPtr>(context));
}

// An entity declaration ends the parse the moment it has been read: it is
// never stored, so no reference can expand it. This keeps entity expansion
// out while the size limits are lifted, which lifts the library's own checks
// against expansion too.
void refuseEntityDeclaration(void* context, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) {
    refuse(context, "entity declarations are not accepted");
}

void refuseUnparsedEntityDeclaration(void* context, const xmlChar*, const xmlChar*, const xmlChar*,
                                     const xmlChar*) {
    refuse(context, "entity declarations are not accepted");
}

// An attribute-list declaration ends the parse the moment it has been read,
// before it is stored. Its defaults would be compared with the attributes of
// every start tag of its element (the tree never receives them), the library
// checks each declaration of an ID against all declarations of its element,
// and a declared type other than CDATA changes the values read.
void refuseAttributeListDeclaration(void* context, const xmlChar*, const xmlChar*, int, int, const xmlChar*,
                                    xmlEnumerationPtr values) {
    if (values) xmlFreeEnumeration(values);
    refuse(context, "attribute-list declarations are not accepted");
}

// The tree builder's start of an element, refusing elements nested deeper
// than the library's own depth limit, which is lifted with the size limits.
// Readers walk nested elements recursively; this keeps their walks shallow.
void startElementWithinDepth(void* context, const xmlChar* localname, const xmlChar* prefix,
                             const xmlChar* uri, int namespaceCount, const xmlChar** namespaces,
                             int attributeCount, int defaultedCount, const xmlChar** attributes) {
    if (static_cast<unsigned>(static_cast<xmlParserCtxtPtr>(context)->nameNr) > xmlParserMaxDepth) {
        refuse(context, "elements nested deeper than " + std::to_string(xmlParserMaxDepth) + " levels");
        return;
    }
    xmlSAX2StartElementNs(context, localname, prefix, uri, namespaceCount, namespaces, attributeCount,
                          defaultedCount, attributes);
}

// The tree builder's start of the document, after which the library keeps
// no table of the values of xml:id attributes: nothing here looks elements
// up by them, and adding to the table slows down as it fills (half a
// million values took seconds). The mark is set here because the parser
// sets it anew from its options before it starts. The mark would also have
// the parser read an external DTD, but the hook that reads one is left out.
void startDocumentWithoutIds(void* context) {
    xmlSAX2StartDocument(context);
    static_cast<xmlParserCtxtPtr>(context)->loadsubset |= XML_SKIP_IDS;
}

// The parser's entity lookup, noting the names it cannot resolve. The
// predefined entities never get here unresolved.
xmlEntityPtr lookUpEntityNotingMisses(void* context, const xmlChar* name) {
    xmlEntityPtr found = xmlSAX2GetEntity(context, name);
    if (!found) {
        try {
            ParseNotes& notes = notesOf(context);
            std::string n = str(name);
            if (notes.unresolvedNames.insert(n).second) notes.unresolved.push_back(std::move(n));
        } catch (...) {
            // Out of memory inside the parser's callback: the name goes unnoted.
        }
    }
    return found;
}

// The text the parser reads, handed over in the pieces it asks for. After
// the parser's first fatal error it gets no more: the document is refused
// whatever follows, and the parser would read on through the rest (without
// building anything) in ways a well-formed text never takes it, past the
// bounds checked before parsing.
struct Feed {
    std::string_view text;
    const ParseNotes* notes;
};

int readFeed(void* context, char* buffer, int length) {
    Feed& feed = *static_cast<Feed*>(context);
    if (feed.notes->fatal || length <= 0) return 0;
    const std::size_t n = std::min(feed.text.size(), static_cast<std::size_t>(length));
    std::memcpy(buffer, feed.text.data(), n);
    feed.text.remove_prefix(n);
    return static_cast<int>(n);
}

// Links `child` (already unlinked) as the last child of `parent` without
// merging adjacent text nodes, so every handle stays valid.
void linkLast(xmlNodePtr parent, xmlNodePtr child) {
    child->parent = parent;
    child->next = nullptr;
    child->prev = parent->last;
    if (parent->last)
        parent->last->next = child;
    else
        parent->children = child;
    parent->last = child;
}

void linkBefore(xmlNodePtr before, xmlNodePtr child) {
    xmlNodePtr parent = before->parent;
    child->parent = parent;
    child->next = before;
    child->prev = before->prev;
    if (before->prev)
        before->prev->next = child;
    else
        parent->children = child;
    before->prev = child;
}

bool isAncestorOrSelf(xmlNodePtr candidate, xmlNodePtr node) {
    for (xmlNodePtr n = node; n; n = n->parent)
        if (n == candidate) return true;
    return false;
}

void checkName(const std::string& name, const char* what) {
    if (name.empty() || xmlValidateName(xc(name), 0) != 0)
        throw std::invalid_argument(std::string("invalid XML ") + what + " name: " + name);
}

} // namespace

bool xmlNameEquals(const std::string& a, const std::string& b) { return equalsIgnoringCase(a, b); }

// ---- XmlNode ----

XmlNodeType XmlNode::type() const {
    if (!node_) return XmlNodeType::Null;
    switch (raw(node_)->type) {
    case XML_DOCUMENT_NODE: return XmlNodeType::Document;
    case XML_ELEMENT_NODE: return XmlNodeType::Element;
    case XML_TEXT_NODE: return XmlNodeType::Text;
    case XML_CDATA_SECTION_NODE: return XmlNodeType::CData;
    case XML_COMMENT_NODE: return XmlNodeType::Comment;
    case XML_PI_NODE: return XmlNodeType::ProcessingInstruction;
    default: return XmlNodeType::Other;
    }
}

std::string XmlNode::name() const {
    switch (type()) {
    case XmlNodeType::Null: return {};
    case XmlNodeType::Document: return "#document";
    case XmlNodeType::Text: return "#text";
    case XmlNodeType::CData: return "#cdata-section";
    case XmlNodeType::Comment: return "#comment";
    default:
        return raw(node_)->type == XML_DTD_NODE ? std::string("#doctype") : str(raw(node_)->name);
    }
}

std::string XmlNode::value() const {
    switch (type()) {
    case XmlNodeType::Text:
    case XmlNodeType::CData:
    case XmlNodeType::Comment:
    case XmlNodeType::ProcessingInstruction: return str(raw(node_)->content);
    default: return {};
    }
}

XmlDocument XmlNode::ownerDocument() const {
    if (!tree_) throw std::logic_error("ownerDocument of a null XML node");
    return XmlDocument(tree_);
}

XmlNode XmlNode::parent() const {
    if (!node_ || !raw(node_)->parent) return {};
    return XmlNode(tree_, raw(node_)->parent);
}

std::size_t XmlNode::childCount() const {
    if (!node_) return 0;
    std::size_t n = 0;
    for (xmlNodePtr c = raw(node_)->children; c; c = c->next) ++n;
    return n;
}

XmlNode XmlNode::child(std::size_t index) const {
    if (!node_) return {};
    xmlNodePtr c = raw(node_)->children;
    for (; c && index > 0; --index) c = c->next;
    return c ? XmlNode(tree_, c) : XmlNode();
}

XmlNode XmlNode::firstChild() const { return node_ && raw(node_)->children ? XmlNode(tree_, raw(node_)->children) : XmlNode(); }
XmlNode XmlNode::lastChild() const { return node_ && raw(node_)->last ? XmlNode(tree_, raw(node_)->last) : XmlNode(); }
XmlNode XmlNode::nextSibling() const { return node_ && raw(node_)->next ? XmlNode(tree_, raw(node_)->next) : XmlNode(); }
XmlNode XmlNode::previousSibling() const { return node_ && raw(node_)->prev ? XmlNode(tree_, raw(node_)->prev) : XmlNode(); }

void XmlNode::requireUsable(const char* operation) const {
    if (!node_) throw std::logic_error(std::string(operation) + " on a null XML node");
}

XmlNode XmlNode::appendChild(const XmlNode& child) {
    requireUsable("appendChild");
    if (!child.node_ || child.tree_ != tree_) throw std::logic_error("appendChild: node of another document");
    xmlNodePtr c = raw(child.node_);
    if (c->type == XML_DOCUMENT_NODE || isAncestorOrSelf(c, raw(node_)))
        throw std::logic_error("appendChild: a node cannot contain itself");
    xmlUnlinkNode(c);
    linkLast(raw(node_), c);
    return child;
}

XmlNode XmlNode::insertBefore(const XmlNode& child, const XmlNode& before) {
    requireUsable("insertBefore");
    if (!child.node_ || child.tree_ != tree_) throw std::logic_error("insertBefore: node of another document");
    if (!before.node_ || raw(before.node_)->parent != raw(node_))
        throw std::logic_error("insertBefore: reference node is not a child");
    xmlNodePtr c = raw(child.node_);
    if (c == raw(before.node_)) return child;
    if (c->type == XML_DOCUMENT_NODE || isAncestorOrSelf(c, raw(node_)))
        throw std::logic_error("insertBefore: a node cannot contain itself");
    xmlUnlinkNode(c);
    linkBefore(raw(before.node_), c);
    return child;
}

std::string XmlNode::getAttribute(const std::string& name) const {
    if (type() != XmlNodeType::Element) return {};
    xmlAttrPtr a = xmlHasProp(raw(node_), xc(name));
    if (!a || a->type != XML_ATTRIBUTE_NODE) return {};
    return takeString(xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(a)));
}

bool XmlNode::hasAttribute(const std::string& name) const {
    if (type() != XmlNodeType::Element) return false;
    xmlAttrPtr a = xmlHasProp(raw(node_), xc(name));
    return a && a->type == XML_ATTRIBUTE_NODE;
}

void XmlNode::setAttribute(const std::string& name, const std::string& value) {
    requireUsable("setAttribute");
    if (type() != XmlNodeType::Element) throw std::logic_error("setAttribute on a node that is no element");
    checkName(name, "attribute");
    if (!xmlSetProp(raw(node_), xc(name), xc(value))) throw std::runtime_error("setAttribute failed");
}

std::size_t XmlNode::attributeCount() const {
    if (type() != XmlNodeType::Element) return 0;
    std::size_t n = 0;
    for (xmlAttrPtr a = raw(node_)->properties; a; a = a->next) ++n;
    return n;
}

namespace {
xmlAttrPtr attributeAt(void* node, std::size_t index) {
    xmlAttrPtr a = raw(node)->properties;
    for (; a && index > 0; --index) a = a->next;
    return a;
}
} // namespace

std::string XmlNode::attributeName(std::size_t index) const {
    if (type() != XmlNodeType::Element) return {};
    xmlAttrPtr a = attributeAt(node_, index);
    return a ? str(a->name) : std::string();
}

std::string XmlNode::attributeValue(std::size_t index) const {
    if (type() != XmlNodeType::Element) return {};
    xmlAttrPtr a = attributeAt(node_, index);
    return a ? takeString(xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(a))) : std::string();
}

// ---- Wide encodings ----

namespace {

enum class WideForm { None, Utf16LE, Utf16BE, Utf32LE, Utf32BE };

// The same byte patterns the XML parser itself recognises.
WideForm detectWideForm(const std::string& b, std::size_t& markLength) {
    auto starts = [&](std::initializer_list<unsigned char> bytes) {
        if (b.size() < bytes.size()) return false;
        std::size_t i = 0;
        for (unsigned char x : bytes)
            if (static_cast<unsigned char>(b[i++]) != x) return false;
        return true;
    };
    markLength = 0;
    if (starts({0x00, 0x00, 0xFE, 0xFF})) return markLength = 4, WideForm::Utf32BE;
    if (starts({0xFF, 0xFE, 0x00, 0x00})) return markLength = 4, WideForm::Utf32LE;
    if (starts({0xFE, 0xFF})) return markLength = 2, WideForm::Utf16BE;
    if (starts({0xFF, 0xFE})) return markLength = 2, WideForm::Utf16LE;
    if (starts({0x00, 0x00, 0x00, 0x3C})) return WideForm::Utf32BE;
    if (starts({0x3C, 0x00, 0x00, 0x00})) return WideForm::Utf32LE;
    if (starts({0x00, 0x3C, 0x00, 0x3F})) return WideForm::Utf16BE;
    if (starts({0x3C, 0x00, 0x3F, 0x00})) return WideForm::Utf16LE;
    return WideForm::None;
}

} // namespace

bool decodeWideXmlText(const std::string& bytes, std::string& utf8) {
    std::size_t i = 0;
    const WideForm form = detectWideForm(bytes, i);
    if (form == WideForm::None) return false;
    const bool big = form == WideForm::Utf16BE || form == WideForm::Utf32BE;
    const std::size_t unit = form == WideForm::Utf16LE || form == WideForm::Utf16BE ? 2 : 4;
    if ((bytes.size() - i) % unit != 0) throw XmlParseError("text ends inside a character");
    auto byteAt = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(bytes[k])); };
    auto unitAt = [&](std::size_t k) {
        char32_t v = 0;
        for (std::size_t n = 0; n < unit; ++n) v = (v << 8) | byteAt(big ? k + n : k + unit - 1 - n);
        return v;
    };
    std::u32string cells;
    cells.reserve((bytes.size() - i) / unit);
    for (; i < bytes.size(); i += unit) {
        char32_t c = unitAt(i);
        if (unit == 2 && c >= 0xD800 && c <= 0xDBFF && i + 2 < bytes.size()) {
            const char32_t low = unitAt(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        if (!isUnicodeScalar(c)) throw XmlParseError("text holds an invalid character at byte " + std::to_string(i));
        cells.push_back(c);
    }
    utf8.clear();
    appendUtf8(utf8, cells.data(), cells.size());
    return true;
}

// ---- The text the parser reads ----

namespace {

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

std::string lineAt(std::string_view text, std::size_t at) {
    const auto lineEnds = std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n');
    return "line " + std::to_string(1 + lineEnds);
}

struct DeclaredEncoding {
    std::string name;    // empty when the text declares none
    std::size_t at = 0;  // where the name starts
};

// The encoding named by the XML declaration at the start of `t`, read as the
// parser reads it.
DeclaredEncoding declaredEncoding(std::string_view t) {
    std::size_t i = 0;
    auto blanks = [&] {
        const std::size_t from = i;
        while (i < t.size() && isXmlSpace(static_cast<unsigned char>(t[i]))) ++i;
        return i > from;
    };
    auto word = [&](std::string_view w) {
        if (t.substr(i, w.size()) != w) return false;
        i += w.size();
        return true;
    };
    // "=" and the opening quote of a value.
    auto equalsQuote = [&] {
        blanks();
        if (!word("=")) return false;
        blanks();
        return i < t.size() && (t[i] == '"' || t[i] == '\'');
    };
    if (!word("<?xml") || !blanks()) return {};
    if (word("version")) {
        if (!equalsQuote()) return {};
        const std::size_t close = t.find(t[i], i + 1);
        if (close == std::string_view::npos) return {};
        i = close + 1;
        if (!blanks()) return {};
    }
    if (!word("encoding") || !equalsQuote()) return {};
    const char quote = t[i++];
    const std::size_t start = i;
    if (i >= t.size() || !isAsciiLetter(t[i])) return {};
    auto inName = [](char c) {
        return isAsciiLetter(c) || isAsciiDigit(c) || c == '.' || c == '_' || c == '-';
    };
    while (i < t.size() && inName(t[i])) ++i;
    if (i >= t.size() || t[i] != quote) return {};
    return {std::string(t.substr(start, i - start)), start};
}

struct CloseHandler {
    void operator()(xmlCharEncodingHandler* h) const { xmlCharEncCloseFunc(h); }
};
using EncodingHandler = std::unique_ptr<xmlCharEncodingHandler, CloseHandler>;

struct FreeBuffer {
    void operator()(xmlBuffer* b) const { xmlBufferFree(b); }
};

// `bytes` converted to UTF-8 by the library's converter from `name`. With
// `whole`, throws XmlParseError when they are not valid in that encoding;
// without, converts what it can (the beginning of a text, to read its
// declaration).
std::string convertToUtf8(std::string_view bytes, xmlCharEncodingHandler* handler, const std::string& name,
                          bool whole) {
    const std::unique_ptr<xmlBuffer, FreeBuffer> in(xmlBufferCreate()), out(xmlBufferCreate());
    if (!in || !out) throw std::bad_alloc();
    constexpr std::size_t piece = std::size_t(1) << 20;
    std::string utf8;
    utf8.reserve(bytes.size());
    std::size_t fed = 0;
    for (;;) {
        if (fed < bytes.size()) {
            const std::size_t n = std::min(piece, bytes.size() - fed);
            const auto* from = reinterpret_cast<const xmlChar*>(bytes.data() + fed);
            if (xmlBufferAdd(in.get(), from, static_cast<int>(n)) != 0) throw std::bad_alloc();
            fed += n;
        }
        const int before = xmlBufferLength(in.get());
        if (before == 0) break;
        xmlCharEncInFunc(handler, out.get(), in.get());
        utf8.append(reinterpret_cast<const char*>(xmlBufferContent(out.get())),
                    static_cast<std::size_t>(xmlBufferLength(out.get())));
        xmlBufferEmpty(out.get());
        if (xmlBufferLength(in.get()) == before) {
            // Nothing converted, with the next piece there to finish a
            // character cut at the end of the last one (or none left): the
            // text is not valid in the encoding.
            if (!whole) break;
            throw XmlParseError(lineAt(utf8, utf8.size()) + ": the text is not valid " + name);
        }
    }
    return utf8;
}

EncodingHandler handlerFor(const std::string& name, const std::string& line) {
    EncodingHandler handler(xmlFindCharEncodingHandler(name.c_str()));
    if (!handler) throw XmlParseError(line + ": Unsupported encoding " + name);
    return handler;
}

// The text as UTF-8, the form both the scan below and the parser read: text
// stored in UTF-16 or UTF-32 is decoded, text that declares another encoding
// is converted by the library's own converter for it, and a byte-order mark
// is left out. The parser is told the text is UTF-8 and to pass over its
// declaration, so that it reads the very bytes that were scanned: an
// encoding such as UTF-7 or EBCDIC spells the markup in other bytes.
std::string_view asUtf8(const std::string& text, std::string& converted) {
    if (decodeWideXmlText(text, converted)) return converted;
    std::string_view t = text;
    if (t.substr(0, 4) == std::string_view("\x4C\x6F\xA7\x94", 4)) {
        // EBCDIC: the declaration is read in the code page whose characters
        // for it all variants share, the text in the one it names.
        const EncodingHandler common(xmlGetCharEncodingHandler(XML_CHAR_ENCODING_EBCDIC));
        if (!common) throw XmlParseError("line 1: Unsupported encoding EBCDIC");
        const std::string head = convertToUtf8(t.substr(0, 200), common.get(), "EBCDIC", false);
        const DeclaredEncoding declared = declaredEncoding(head);
        if (declared.name.empty()) {
            converted = convertToUtf8(t, common.get(), "EBCDIC", true);
        } else {
            const EncodingHandler named = handlerFor(declared.name, lineAt(head, declared.at));
            converted = convertToUtf8(t, named.get(), declared.name, true);
        }
        return converted;
    }
    if (t.substr(0, 3) == "\xEF\xBB\xBF") t.remove_prefix(3);
    const DeclaredEncoding declared = declaredEncoding(t);
    if (declared.name.empty() || equalsIgnoringCase(declared.name, "UTF-8") ||
        equalsIgnoringCase(declared.name, "UTF8"))
        return t;
    const std::string line = lineAt(t, declared.at);
    if (equalsIgnoringCase(declared.name, "UTF-16") || equalsIgnoringCase(declared.name, "UTF16"))
        throw XmlParseError(line + ": Document labelled UTF-16 but has UTF-8 content");
    const EncodingHandler handler = handlerFor(declared.name, line);
    converted = convertToUtf8(t, handler.get(), declared.name, true);
    return converted;
}

// The most attributes one element may carry, and the most namespace
// declarations in scope at once. Before any hook of ours runs, the library
// compares each attribute of a start tag with all before it (one element
// with 50,000 attributes took seconds, four times as long with twice as
// many), and looks the namespace of every element and prefixed attribute up
// among all declarations in scope (every element of a large document paid
// for each declaration of its ancestors). The formats read here carry a
// handful of attributes per element and no namespaces; at these bounds
// 100 MB of elements reads about as fast as with one attribute each.
constexpr std::size_t kMostAttributes = 64;
constexpr std::size_t kMostNamespacesInScope = 64;

// The most nodes a document may make: elements, attributes, comments,
// processing instructions, CDATA sections, references to entities other
// than the predefined ones, and the names of its document type declaration
// (each makes a node or a declaration of its own). Text makes at most one
// node between two of these. Building the tree takes about a microsecond a
// node and some hundred bytes, so 100 MB of tiny elements (25 million of
// them) took a quarter of a minute and gigabytes; at this bound a document
// reads within a second or two. The formats read here make about a hundred
// nodes (a catalogue a user exports, some thousands).
constexpr std::size_t kMostNodes = 1'000'000;

// The most different names a document may use: of elements, attributes,
// processing-instruction targets, entity references, namespaces (the names
// they are bound to included) and in its document type declaration. The
// library keeps each name once in a dictionary whose lookups slow down with
// the number of names in it: 200,000 different names took a second, twice
// as many four times as long, and a million nodes that take turns among
// 50,000 names read half as fast again as with one. The formats read here
// use a few dozen.
constexpr std::size_t kMostNames = 10'000;

bool startsWith(const char* p, const char* end, std::string_view s) {
    return static_cast<std::size_t>(end - p) >= s.size() && std::memcmp(p, s.data(), s.size()) == 0;
}

// Just past the first `terminator` at or after `p`; `end` when there is none.
const char* pastNext(const char* p, const char* end, std::string_view terminator) {
    const std::size_t at = std::string_view(p, static_cast<std::size_t>(end - p)).find(terminator);
    return at == std::string_view::npos ? end : p + at + terminator.size();
}

// Just past the quoted literal that starts at `p`.
const char* pastLiteral(const char* p, const char* end) {
    const void* close = std::memchr(p + 1, *p, static_cast<std::size_t>(end - p - 1));
    return close ? static_cast<const char*>(close) + 1 : end;
}

bool isSpaceChar(char c) { return isXmlSpace(static_cast<unsigned char>(c)); }

// Whether `c` may stand in a name as the scan reads names: it takes in more
// than the grammar allows, never less.
bool isNameChar(char c) {
    return isAsciiLetter(c) || isAsciiDigit(c) || c == '_' || c == ':' || c == '.' || c == '-' ||
           static_cast<unsigned char>(c) >= 0x80;
}

bool isPredefinedEntity(std::string_view name) {
    return name == "lt" || name == "gt" || name == "amp" || name == "quot" || name == "apos";
}

// What the markup of a document would make, counted before the library sees
// the text; throws XmlParseError at the first construct over a bound.
class MarkupCount {
public:
    explicit MarkupCount(std::string_view text) : text_(text) {}

    // A node made by the construct at `at`.
    void node(const char* at) {
        if (++nodes_ > kMostNodes)
            throw XmlParseError(lineOf(at) + ": more than " + std::to_string(kMostNodes) +
                                " elements, attributes, comments and other nodes");
    }

    // A name used by the construct at `at`.
    void name(std::string_view name, const char* at) {
        if (name.empty() || !names_.insert(name).second) return;
        if (names_.size() > kMostNames)
            throw XmlParseError(lineOf(at) + ": more than " + std::to_string(kMostNames) +
                                " different names");
    }

    // The entity references in text or an attribute value from `p` to `end`.
    // A reference to a predefined entity and a character reference are only
    // text (a plug-in's code holds one in every line).
    void references(const char* p, const char* end) {
        for (;;) {
            const void* const found = std::memchr(p, '&', static_cast<std::size_t>(end - p));
            if (!found) return;
            const char* const reference = static_cast<const char*>(found);
            p = reference + 1;
            if (p < end && *p == '#') continue;
            while (p < end && isNameChar(*p)) ++p;
            const std::string_view entity(reference + 1, static_cast<std::size_t>(p - reference - 1));
            if (entity.empty() || isPredefinedEntity(entity)) continue;
            node(reference);
            name(entity, reference);
        }
    }

private:
    std::string lineOf(const char* at) const {
        return lineAt(text_, static_cast<std::size_t>(at - text_.data()));
    }

    std::string_view text_;
    std::size_t nodes_ = 0;
    std::unordered_set<std::string_view> names_;
};

// Just past a processing instruction whose target starts at `p`.
const char* pastProcessingInstruction(const char* p, const char* end, MarkupCount& count) {
    const char* const target = p;
    while (p < end && isNameChar(*p)) ++p;
    count.node(target);
    count.name(std::string_view(target, static_cast<std::size_t>(p - target)), target);
    return pastNext(p, end, "?>");
}

// Just past a document type declaration whose name starts at `p`: its
// literals may hold any character, its internal subset comments,
// processing instructions and literals too. Every name in the subset counts
// as a node: each declaration makes one, each name in a content model
// another.
const char* pastDoctype(const char* p, const char* end, MarkupCount& count) {
    bool subset = false;
    while (p < end) {
        const char c = *p;
        if (c == '"' || c == '\'') {
            p = pastLiteral(p, end);
        } else if (subset && startsWith(p, end, "<!--")) {
            count.node(p);
            p = pastNext(p + 4, end, "-->");
        } else if (subset && startsWith(p, end, "<?")) {
            p = pastProcessingInstruction(p + 2, end, count);
        } else if (c == '>' && !subset) {
            return p + 1;
        } else if (isNameChar(c)) {
            const char* const name = p;
            while (p < end && isNameChar(*p)) ++p;
            if (subset) count.node(name);
            count.name(std::string_view(name, static_cast<std::size_t>(p - name)), name);
        } else {
            if (c == '[') subset = true;
            if (c == ']') subset = false;
            ++p;
        }
    }
    return end;
}

// Counts, before the library sees the text, the nodes and names of the
// document, the attributes of every start tag and the namespace
// declarations in scope, and throws XmlParseError for the first construct
// over a bound. Comments, CDATA sections, processing instructions, the
// document type declaration and attribute values are passed over whole
// (their content makes no markup). The scan follows the grammar of
// well-formed text: where the text is not, the parser stops at the first
// error (it is fed no more), so nothing the scan may misread after it is
// parsed.
void checkMarkup(std::string_view text) {
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    MarkupCount count(text);
    std::size_t depth = 0;    // elements open
    std::size_t inScope = 0;  // namespace declarations of the open elements
    // The depth and the declarations of each open element that makes some.
    std::vector<std::pair<std::size_t, std::size_t>> declaring;
    const char* p = begin;
    while (p < end) {
        const void* const found = std::memchr(p, '<', static_cast<std::size_t>(end - p));
        const char* const tag = found ? static_cast<const char*>(found) : end;
        count.references(p, tag);
        if (tag == end) return;
        p = tag + 1;
        if (p == end) return;
        if (*p == '?') {
            p = pastProcessingInstruction(p + 1, end, count);
            continue;
        }
        if (*p == '!') {
            if (startsWith(p, end, "!--")) {
                count.node(tag);
                p = pastNext(p + 3, end, "-->");
            } else if (startsWith(p, end, "![CDATA[")) {
                count.node(tag);
                p = pastNext(p + 8, end, "]]>");
            } else if (startsWith(p, end, "!DOCTYPE")) {
                count.node(tag);
                p = pastDoctype(p + 8, end, count);
            }
            continue;
        }
        if (*p == '/') {
            p = pastNext(p, end, ">");
            if (depth > 0) {
                if (!declaring.empty() && declaring.back().first == depth) {
                    inScope -= declaring.back().second;
                    declaring.pop_back();
                }
                --depth;
            }
            continue;
        }
        // A start tag: its name, then attributes until ">" or "/>".
        auto endsName = [](char c) {
            return isSpaceChar(c) || c == '=' || c == '>' || c == '/' || c == '<' || c == '"' || c == '\'';
        };
        while (p < end && !endsName(*p)) ++p;
        count.node(tag);
        count.name(std::string_view(tag + 1, static_cast<std::size_t>(p - tag - 1)), tag);
        std::size_t attributes = 0;
        std::size_t declarations = 0;
        bool empty = false;
        while (p < end) {
            const char c = *p;
            if (isSpaceChar(c)) {
                ++p;
            } else if (c == '>') {
                ++p;
                break;
            } else if (c == '/' && p + 1 < end && p[1] == '>') {
                p += 2;
                empty = true;
                break;
            } else if (c == '<') {
                break;
            } else if (c == '"' || c == '\'') {
                p = pastLiteral(p, end);
            } else if (c == '=' || c == '/') {
                ++p;
            } else {
                const char* const name = p;
                while (p < end && !endsName(*p)) ++p;
                const std::string_view attribute(name, static_cast<std::size_t>(p - name));
                while (p < end && isSpaceChar(*p)) ++p;
                if (p == end || *p != '=') continue;
                ++p;
                while (p < end && isSpaceChar(*p)) ++p;
                if (p == end || (*p != '"' && *p != '\'')) continue;
                const char* const value = p + 1;
                const void* const close = std::memchr(value, *p, static_cast<std::size_t>(end - value));
                const char* const valueEnd = close ? static_cast<const char*>(close) : end;
                p = close ? valueEnd + 1 : end;
                if (++attributes > kMostAttributes)
                    throw XmlParseError(lineAt(text, static_cast<std::size_t>(tag - begin)) +
                                        ": elements with more than " + std::to_string(kMostAttributes) +
                                        " attributes are not accepted");
                count.node(name);
                count.name(attribute, name);
                if (attribute == "xmlns" || attribute.substr(0, 6) == "xmlns:") {
                    ++declarations;
                    // The library keeps the namespace's name in its dictionary too.
                    count.name(std::string_view(value, static_cast<std::size_t>(valueEnd - value)), name);
                } else {
                    count.references(value, valueEnd);
                }
            }
        }
        if (inScope + declarations > kMostNamespacesInScope)
            throw XmlParseError(lineAt(text, static_cast<std::size_t>(tag - begin)) + ": more than " +
                                std::to_string(kMostNamespacesInScope) + " namespace declarations in scope");
        if (!empty) {
            ++depth;
            if (declarations > 0) {
                declaring.emplace_back(depth, declarations);
                inScope += declarations;
            }
        }
    }
}

} // namespace

// ---- XmlDocument ----

XmlDocument::XmlDocument() : tree_(std::make_shared<XmlTree>()) {
    initLibrary();
    tree_->doc = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
    if (!tree_->doc) throw std::bad_alloc();
}

XmlDocument XmlDocument::parse(const std::string& text, XmlWhitespace whitespace, XmlEncoding encoding) {
    initLibrary();
    if (text.empty()) throw XmlParseError("empty document");
    if (text.size() > static_cast<std::size_t>(INT_MAX)) throw XmlParseError("document too large");
    std::string converted;
    std::string_view utf8 = text;
    if (encoding == XmlEncoding::Detect)
        utf8 = asUtf8(text, converted);
    else if (utf8.substr(0, 3) == "\xEF\xBB\xBF")
        utf8.remove_prefix(3);
    checkMarkup(utf8);

    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt) throw std::bad_alloc();
    ParseNotes notes;
    ctxt->_private = &notes;
    ctxt->sax->getEntity = lookUpEntityNotingMisses;
    ctxt->sax->entityDecl = refuseEntityDeclaration;
    ctxt->sax->unparsedEntityDecl = refuseUnparsedEntityDeclaration;
    ctxt->sax->attributeDecl = refuseAttributeListDeclaration;
    ctxt->sax->startElementNs = startElementWithinDepth;
    ctxt->sax->serror = noteError;
    ctxt->sax->externalSubset = nullptr;
    ctxt->sax->startDocument = startDocumentWithoutIds;
    // No network, no entity substitution, no external DTD, no default
    // attributes from a DTD; errors are collected, not printed. The size
    // limits are lifted: a text node would otherwise stop at 10,000,000
    // bytes. That lifts the limits on name length, the name dictionary and
    // nesting depth, and the checks against entity expansion, too. Names are
    // bounded in number before parsing (see checkMarkup); depth and entities
    // are held by the hooks above. The tree gets its names and texts as
    // copies, not from the parser's dictionary: the library would put every
    // text of up to three bytes and every blank text into the dictionary
    // too, and half a million different ones took seconds. The text is UTF-8
    // whatever its declaration says (see asUtf8).
    const int options =
        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE | XML_PARSE_IGNORE_ENC |
        XML_PARSE_NODICT;
    Feed feed{utf8, &notes};
    xmlDocPtr doc = xmlCtxtReadIO(ctxt, readFeed, nullptr, &feed, nullptr, "UTF-8", options);
    // Every fatal error fails the parse, and so does any stop before the end
    // of the text, whatever stopped it: the tree would hold only what was
    // read until then.
    std::string message;
    if (!notes.refusal.empty()) {
        message = notes.refusal;
    } else if (!notes.firstFatal.empty()) {
        message = notes.firstFatal;
    } else if (!doc || !ctxt->wellFormed || ctxt->disableSAX) {
        const xmlError* err = xmlCtxtGetLastError(ctxt);
        message = err && err->code != XML_ERR_OK ? errorText(*err) : std::string("not well-formed");
    }
    xmlFreeParserCtxt(ctxt);
    if (!message.empty()) {
        if (doc) xmlFreeDoc(doc);
        throw XmlParseError(message);
    }
    auto tree = std::make_shared<XmlTree>();
    tree->doc = doc;
    tree->unresolved = std::move(notes.unresolved);
    if (whitespace == XmlWhitespace::Drop) dropWhitespaceText(reinterpret_cast<xmlNodePtr>(doc));
    return XmlDocument(tree);
}

XmlNode XmlDocument::node() const { return XmlNode(tree_, tree_->doc); }

const std::vector<std::string>& XmlDocument::unresolvedReferences() const { return tree_->unresolved; }

XmlNode XmlDocument::documentElement() const {
    xmlNodePtr root = xmlDocGetRootElement(tree_->doc);
    return root ? XmlNode(tree_, root) : XmlNode();
}

XmlNode XmlDocument::createElement(const std::string& name) {
    checkName(name, "element");
    xmlNodePtr n = xmlNewDocNode(tree_->doc, nullptr, xc(name), nullptr);
    if (!n) throw std::bad_alloc();
    tree_->created.push_back(n);
    return XmlNode(tree_, n);
}

XmlNode XmlDocument::createTextNode(const std::string& text) {
    xmlNodePtr n = xmlNewDocTextLen(tree_->doc, xc(text), static_cast<int>(text.size()));
    if (!n) throw std::bad_alloc();
    tree_->created.push_back(n);
    return XmlNode(tree_, n);
}

XmlNode XmlDocument::createComment(const std::string& text) {
    xmlNodePtr n = xmlNewDocComment(tree_->doc, xc(text));
    if (!n) throw std::bad_alloc();
    tree_->created.push_back(n);
    return XmlNode(tree_, n);
}

std::string XmlDocument::toString(bool indented) const {
    xmlChar* mem = nullptr;
    int size = 0;
    xmlDocDumpFormatMemoryEnc(tree_->doc, &mem, &size, "UTF-8", indented ? 1 : 0);
    if (!mem) throw std::runtime_error("XML document could not be written");
    std::string out(reinterpret_cast<const char*>(mem), static_cast<std::size_t>(size));
    xmlFree(mem);
    return out;
}
