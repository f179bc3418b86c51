/*
 * Converts a plugin between its fields and the XML file form through the platform XML wrapper.
 * toXMLString builds a document and lets toPluginNode add the element; fromXMLString parses the
 * text, finds the elements and hands the plugin element to fromPluginNode. Both readers report
 * failure by returning False through refuse, which records the reason that readFailure shows.
 */
#include "app/plugin.h"

#include "platform/NumberText.h"
#include "services/XMLExtensions.h"
#include "services/mLog.h"

#include <exception>
#include <utility>
#include <vector>

namespace {

// Strips characters XML cannot hold from a copy of the text; whether any were removed is not used
// here.
std::string writable(std::string text) {
    XMLExtensions::wasUnwritableCharsRemoved(text);
    return text;
}

} // namespace

std::string plugin::toXMLString() const {
    try {
        XmlDocument doc;
        XmlNode root = doc.appendChild(doc.createElement("pluginRoot"));
        toPluginNode(root);
        return XMLExtensions::indentToString(doc);
    } catch (const std::exception& e) {
        mLog::log(std::string("Err(") + e.what() + ")", "plugin.toXMLString");
    } catch (...) {
    }
    // Every failure, logged or not, ends in the empty text, which callers take as a failed write.
    return {};
}

void plugin::toPluginNode(XmlNode& parent) const {
    XmlDocument doc = parent.ownerDocument();
    XmlNode element = doc.createElement("plugin");
    // Empty code gives an element without content.
    const std::string text = writable(code);
    if (!text.empty()) element.appendChild(doc.createTextNode(text));
    element.setAttribute("menuName", writable(menuName));
    // Numbers are written as plain decimal text, 10 as "10".
    element.setAttribute("neededAPI", std::to_string(neededAPI));
    element.setAttribute("pluginName", writable(pluginName));
    element.setAttribute("pluginVersion", std::to_string(pluginVersion));
    element.setAttribute("description", writable(description));
    parent.appendChild(element);
}

bool plugin::refuse(std::string why) {
    mReadFailure = std::move(why);
    return false;
}

bool plugin::fromXMLString(const std::string& text) {
    mReadFailure.clear();
    if (text.empty()) return refuse("the file is empty");
    try {
        XmlDocument doc;
        // White-space text is kept so that code made only of blanks reads back.
        XMLExtensions::loadXmlClean(doc, text, XmlWhitespace::Keep);
        XmlNode root;
        for (XmlNode n = doc.firstChild(); n; n = n.nextSibling())
            if (n.isElement() && xmlNameEquals(n.name(), "pluginRoot")) {
                root = n;
                break;
            }
        if (!root) return refuse("no pluginRoot element");
        for (XmlNode n = root.firstChild(); n; n = n.nextSibling())
            if (n.isElement() && xmlNameEquals(n.name(), "plugin")) return fromPluginNode(n);
        return refuse("no plugin element");
    } catch (const std::exception& e) {
        return refuse(e.what());
    } catch (...) {
        return refuse("the file could not be read");
    }
}

bool plugin::fromPluginNode(const XmlNode& node) {
    // Cleared again because this method is also called on its own, not only through fromXMLString.
    mReadFailure.clear();
    if (!node) return refuse("no plugin element");
    try {
        // A reference the parser could not resolve has no text: the code or
        // an attribute would be read cut short, and saved so.
        const std::vector<std::string>& unresolved = node.ownerDocument().unresolvedReferences();
        if (!unresolved.empty()) {
            const std::string why = "Entity '" + unresolved.front() + "' not defined";
            mLog::log("err(" + why + ")", "plugin.fromPluginNode");
            return refuse(why);
        }
        // The code is the element's character content: its text and CDATA
        // children in order, comments and processing instructions skipped,
        // up to its first child element.
        std::string text;
        bool content = false;
        // For children text "a", CDATA "b", a comment and text "c" the code is "abc". An element
        // as the first counted child is refused, and no children at all give the empty code.
        for (XmlNode child = node.firstChild(); child; child = child.nextSibling()) {
            const XmlNodeType type = child.type();
            if (type == XmlNodeType::Comment || type == XmlNodeType::ProcessingInstruction) continue;
            if (type != XmlNodeType::Text && type != XmlNodeType::CData) {
                if (!content) {
                    mLog::log("txtNode is empty", "fromPluginNode");
                    return refuse("the plugin element holds no code");
                }
                break;
            }
            if (content)
                text += child.value();
            else
                text = child.value();  // the usual one text node, taken without a copy
            content = true;
        }
        // The fields are set only past every refusal above, so a refused element leaves this
        // plugin's fields as they were.
        code = std::move(text);
        menuName = node.getAttribute("menuName");
        neededAPI = leadingNumberToInt64(node.getAttribute("neededAPI"));
        pluginName = node.getAttribute("pluginName");
        pluginVersion = leadingNumberToInt64(node.getAttribute("pluginVersion"));
        description = node.getAttribute("description");
        return true;
    } catch (const std::exception& e) {
        mLog::log(std::string("err(") + e.what() + ")", "plugin.fromPluginNode");
        return refuse(e.what());
    } catch (...) {
    }
    // Reached after an exception of an unknown type.
    return refuse("the plugin element could not be read");
}
