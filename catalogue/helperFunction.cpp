#include "catalogue/helperFunction.h"

#include "platform/NumberText.h"

#include <algorithm>

namespace {

// Simple case folding of ASCII, Latin-1, Latin Extended-A, Greek and
// Cyrillic capitals.
char32_t foldLetter(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    if (c >= 0x100 && c <= 0x137 && (c % 2) == 0) return c + 1;
    if (c >= 0x139 && c <= 0x148 && (c % 2) == 1) return c + 1;
    if (c >= 0x14A && c <= 0x177 && (c % 2) == 0) return c + 1;
    if (c == 0x178) return 0xFF;
    if (c >= 0x179 && c <= 0x17E && (c % 2) == 1) return c + 1;
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    if (c >= 0x410 && c <= 0x42F) return c + 32;
    return c;
}

// UTF-8 to folded code points; a byte that starts no valid sequence is taken
// as itself.
std::u32string folded(const std::string& s) {
    std::u32string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        auto b = static_cast<unsigned char>(s[i]);
        int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        char32_t c = b;
        bool ok = len >= 1 && i + len <= s.size();
        if (ok && len > 1) {
            c = b & (0x7F >> len);
            for (int k = 1; k < len && ok; ++k) {
                auto cb = static_cast<unsigned char>(s[i + k]);
                ok = (cb & 0xC0) == 0x80;
                c = (c << 6) | (cb & 0x3F);
            }
        }
        if (!ok) {
            c = b;
            len = 1;
        }
        out.push_back(foldLetter(c));
        i += len;
    }
    return out;
}

bool containsIgnoringCase(const std::string& haystack, const std::u32string& needle) {
    return folded(haystack).find(needle) != std::u32string::npos;
}

} // namespace

helperFunction::helperFunction() {
    setFunctionName("New Helper Function");
    requiredeAPI = 10;
    castorelScriptBuildIn = false;
}

void helperFunction::setFunctionName(const std::string& name) {
    mfunctionName = name;
    functionNameShort = name.substr(0, name.find('('));
}

bool helperFunction::textContains(const std::string& searchText) const {
    const std::u32string needle = folded(searchText);
    return containsIgnoringCase(mfunctionName, needle) || containsIgnoringCase(description, needle) ||
           containsIgnoringCase(example, needle);
}

void helperFunction::toXMLNode(XmlNode& parentNode) const {
    XmlDocument doc = parentNode.ownerDocument();
    XmlNode element = parentNode.appendChild(doc.createElement("helperFunction"));
    element.setAttribute("description", description);
    element.setAttribute("example", example);
    element.setAttribute("functionName", mfunctionName);
    element.setAttribute("castorelscriptBuildIn", castorelScriptBuildIn ? "True" : "False");
    element.setAttribute("functionNameShort", functionNameShort);
    element.setAttribute("requiredAPI", std::to_string(requiredeAPI));
}

bool helperFunction::fromXMLNode(const XmlNode& node) {
    if (!node) return false;
    description = node.getAttribute("description");
    example = node.getAttribute("example");
    setFunctionName(node.getAttribute("functionName"));
    functionNameShort = node.getAttribute("functionNameShort");
    castorelScriptBuildIn = xmlNameEquals(node.getAttribute("castorelscriptBuildIn"), "True");
    requiredeAPI = leadingNumberToInt64(node.getAttribute("requiredAPI"));
    return true;
}
