// The symbol element: reading and writing one symbol kind.

#include "highlighting/SymbolsDefinition.h"

#include "highlighting/HighlightDefinition.h"
#include "platform/CaseFold.h"
#include "platform/Xml.h"

#include <algorithm>
#include <string_view>

// The element is appended to parent before IndentNode runs, because IndentNode inserts its indent
// into the node's parent. The entryRegEx child is indented one level deeper than the element and
// gets no closing indent, so its text stays on one line.
void SymbolsDefinition::appendToXMLNode(XmlNode& parent, int64_t level) const {
    XmlDocument doc = parent.ownerDocument();
    XmlNode element = doc.createElement("symbol");
    parent.appendChild(element);
    element.setAttribute("type", Type);
    // An empty or blank pattern would be an entryRegEx the reader rejects.
    if (HighlightDefinition::IsWritableText(EntryRegex)) {
        XmlNode entry = doc.createElement("entryRegEx");
        element.appendChild(entry);
        entry.appendChild(doc.createTextNode(EntryRegex));
        IndentNode(entry, level + 1, false);
    }
    IndentNode(element, level, true);
}

// The entryRegEx child's name is matched ignoring case, and with several such children the last
// one wins. With none, EntryRegex keeps whatever value it held before.
void SymbolsDefinition::loadFromXmlNode(const XmlNode& node) {
    Type = node.getAttribute("type");
    for (XmlNode child = node.firstChild(); !child.isNull(); child = child.nextSibling())
        if (equalsIgnoringCase(child.name(), std::string_view("entryRegEx")))
            EntryRegex = HighlightDefinition::ElementText(child);
}

// Puts a newline and `level` tabs before node, and with close also as node's last child, so the
// closing tag lines up under the opening one; level 2 gives "\n\t\t", and a negative level gives
// no tabs.
void SymbolsDefinition::IndentNode(XmlNode& node, int64_t level, bool close) {
    std::string indent = "\n";
    indent.append(std::size_t(std::max<int64_t>(level, 0)), '\t');
    XmlDocument doc = node.ownerDocument();
    node.parent().insertBefore(doc.createTextNode(indent), node);
    if (close) node.appendChild(doc.createTextNode(indent));
}
