#pragma once

#include <cstdint>
#include <string>

class XmlNode;

// A kind of document symbol: its type name and the pattern that finds one
// symbol of that kind inside a line.
class SymbolsDefinition {
public:
    virtual ~SymbolsDefinition() = default;

    std::string Type;
    std::string EntryRegex;

    // ---- XML element of a symbol kind (SymbolsDefinitionXml.cpp) ----
    // Appends a symbol element to parent.
    virtual void appendToXMLNode(XmlNode& parent, int64_t level) const;
    // Reads a symbol element: the type attribute and the last entryRegEx
    // child. Throws std::runtime_error for an entryRegEx without text.
    virtual void loadFromXmlNode(const XmlNode& node);
    // Puts a line end and level tabs before the node and, with close, as its last child.
    static void IndentNode(XmlNode& node, int64_t level, bool close);
};
