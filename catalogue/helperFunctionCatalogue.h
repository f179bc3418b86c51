#pragma once

#include "catalogue/helperFunction.h"
#include "platform/Xml.h"

#include <string>
#include <vector>

// The catalogue document: a `helperFunctions` root holding one empty
// `helperFunction` element per entry.
namespace helperFunctionCatalogue {

// The entries of a parsed catalogue, in document order. The root is the first
// top-level node named `helperFunctions` (letter case ignored); a document
// without one gives no entries. Other children of the root are skipped. A
// document holding a reference the parser could not resolve throws
// XmlParseError naming the entity.
std::vector<helperFunction> readEntries(const XmlDocument& doc);

// Parses catalogue text and reads its entries. The empty text gives no
// entries; text that does not parse, or holds a reference that cannot be
// resolved, throws XmlParseError.
std::vector<helperFunction> readEntries(const std::string& xml);

// The catalogue as UTF-8 text, written without indentation.
std::string writeEntries(const std::vector<helperFunction>& entries);

} // namespace helperFunctionCatalogue
