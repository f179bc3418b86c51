/*
 * Implements one catalogue entry: its default state, the short name derived from the full name, a
 * letter-case-free text search, and the conversion to and from an XML element with one attribute
 * per field. fromXMLNode sets the full name first and then overwrites the derived short name with
 * the stored one, so an entry read back keeps the short name that was written.
 */
#include "catalogue/helperFunction.h"

#include "platform/CaseFold.h"
#include "platform/NumberText.h"
#include "services/XMLExtensions.h"

#include <algorithm>

namespace {

// The needle arrives already folded, so textContains folds the search text once for all three
// fields and only each haystack is folded here.
bool containsIgnoringCase(const std::string& haystack, const std::string& foldedNeedle) {
    return foldCase(std::string_view(haystack)).find(foldedNeedle) != std::string::npos;
}

// The text without what an XML document cannot hold (control characters,
// bytes that are not UTF-8), so that a written catalogue always reads back.
// What is removed is logged.
std::string writable(std::string text) {
    XMLExtensions::wasUnwritableCharsRemoved(text);
    return text;
}

} // namespace

helperFunction::helperFunction() {
    setFunctionName("New Helper Function");
    requiredeAPI = 10;
    castorelScriptBuildIn = false;
}

void helperFunction::setFunctionName(const std::string& name) {
    mfunctionName = name;
    // Worked example: "Foo(a, b)" gives "Foo", "Foo (a)" gives "Foo " with its trailing blank, and
    // "Bar" has no "(" so find returns npos and substr keeps all of "Bar".
    functionNameShort = name.substr(0, name.find('('));
}

bool helperFunction::textContains(const std::string& searchText) const {
    const std::string needle = foldCase(std::string_view(searchText));
    return containsIgnoringCase(mfunctionName, needle) || containsIgnoringCase(description, needle) ||
           containsIgnoringCase(example, needle);
}

void helperFunction::toXMLNode(XmlNode& parentNode) const {
    XmlDocument doc = parentNode.ownerDocument();
    XmlNode element = parentNode.appendChild(doc.createElement("helperFunction"));
    element.setAttribute("description", writable(description));
    element.setAttribute("example", writable(example));
    element.setAttribute("functionName", writable(mfunctionName));
    // Written as the literal words "True" and "False", the form fromXMLNode compares against.
    element.setAttribute("castorelscriptBuildIn", castorelScriptBuildIn ? "True" : "False");
    element.setAttribute("functionNameShort", writable(functionNameShort));
    element.setAttribute("requiredAPI", std::to_string(requiredeAPI));
}

bool helperFunction::fromXMLNode(const XmlNode& node) {
    if (!node) return false;
    description = node.getAttribute("description");
    example = node.getAttribute("example");
    setFunctionName(node.getAttribute("functionName"));
    // Replaces the short name setFunctionName just derived, so the stored value wins even when it
    // disagrees with the full name.
    functionNameShort = node.getAttribute("functionNameShort");
    // Any value other than "True" reads as False; xmlNameEquals ignores letter case, so "true"
    // also counts.
    castorelScriptBuildIn = xmlNameEquals(node.getAttribute("castorelscriptBuildIn"), "True");
    requiredeAPI = leadingNumberToInt64(node.getAttribute("requiredAPI"));
    return true;
}
