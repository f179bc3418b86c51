/*
 * Converts between catalogue text and entry lists. readEntries(string) parses and passes the
 * document to readEntries(document), which rejects unresolved references, finds the root and
 * collects an entry from each helperFunction child. writeEntries builds a fresh document with one
 * element per entry through toXMLNode, in the shape readEntries expects.
 */
#include "catalogue/helperFunctionCatalogue.h"

namespace helperFunctionCatalogue {

std::vector<helperFunction> readEntries(const XmlDocument& doc) {
    // A reference the parser could not resolve has no text: a name or a
    // description would be read with a piece missing.
    if (!doc.unresolvedReferences().empty())
        throw XmlParseError("Entity '" + doc.unresolvedReferences().front() + "' not defined");
    std::vector<helperFunction> entries;
    XmlNode root;
    // Only the first matching top-level element is used; with none, root stays a default node and
    // the loop below adds nothing.
    for (XmlNode n = doc.firstChild(); n; n = n.nextSibling())
        if (n.isElement() && xmlNameEquals(n.name(), "helperFunctions")) {
            root = n;
            break;
        }
    for (XmlNode n = root.firstChild(); n; n = n.nextSibling()) {
        if (!n.isElement() || !xmlNameEquals(n.name(), "helperFunction")) continue;
        helperFunction entry;
        if (entry.fromXMLNode(n)) entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<helperFunction> readEntries(const std::string& xml) {
    // Checked before parsing, so empty text is an empty catalogue rather than a parse error.
    if (xml.empty()) return {};
    return readEntries(XmlDocument::parse(xml));
}

std::string writeEntries(const std::vector<helperFunction>& entries) {
    XmlDocument doc;
    XmlNode root = doc.appendChild(doc.createElement("helperFunctions"));
    for (const helperFunction& entry : entries) entry.toXMLNode(root);
    return doc.toString(false);
}

} // namespace helperFunctionCatalogue
