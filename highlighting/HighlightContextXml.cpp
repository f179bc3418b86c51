// The highlightContext element: reading and writing one context.

#include "highlighting/HighlightContext.h"

#include "highlighting/HighlightDefinition.h"
#include "platform/CaseFold.h"
#include "platform/Xml.h"

#include <string_view>

namespace {

// Element and attribute names and the "true"/"false" values are matched without regard to letter
// case, so "True" or "BOLD" count too.
bool equalsName(const std::string& a, const char* b) { return equalsIgnoringCase(a, std::string_view(b)); }

// A list of keyword or pattern entries: every child but comments is one entry.
template <typename Add>
void readEntries(const XmlNode& list, Add add) {
    // Each child that is not a comment adds one entry, in document order; duplicates are added
    // again.
    for (XmlNode entry = list.firstChild(); !entry.isNull(); entry = entry.nextSibling()) {
        if (entry.isComment()) continue;
        add(HighlightDefinition::ElementText(entry));
    }
}

} // namespace

void HighlightContext::LoadFromXmlNode(const XmlNode& node) {
    setName(node.getAttribute("name"));
    setHighlightColor(HighlightDefinition::ColorFromText(node.getAttribute("highlightColor")));
    const std::string background = node.getAttribute("backgroundColor");
    // An absent or empty attribute leaves the background as it was; only a non-empty one calls
    // setBackgroundColor.
    if (!background.empty()) setBackgroundColor(HighlightDefinition::ColorFromText(background));
    const std::string bold = node.getAttribute("bold");
    // Any non-empty value other than "true" turns the style off, while an empty one keeps the
    // current setting; italic and underline follow the same rule.
    if (!bold.empty()) setBold(equalsName(bold, "true"));
    const std::string italic = node.getAttribute("italic");
    if (!italic.empty()) setItalic(equalsName(italic, "true"));
    const std::string underline = node.getAttribute("underline");
    if (!underline.empty()) setUnderline(equalsName(underline, "true"));
    // A missing or empty attribute counts as enabled; only "false" disables the context.
    setEnabled(!equalsName(node.getAttribute("enabled"), "false"));

    // Children with other names are skipped, and a repeated startRegEx, endRegEx or entryRegEx
    // replaces the one read before it.
    for (XmlNode child = node.firstChild(); !child.isNull(); child = child.nextSibling()) {
        const std::string name = child.name();
        if (equalsName(name, "startRegEx")) {
            setStartRegEx(HighlightDefinition::ElementText(child));
        } else if (equalsName(name, "endRegEx")) {
            setEndRegEx(HighlightDefinition::ElementText(child));
        } else if (equalsName(name, "entryRegEx")) {
            setEntryRegEx(HighlightDefinition::ElementText(child));
        } else if (equalsName(name, "keywords")) {
            readEntries(child, [this](const std::string& k) { addKeyword(k); });
        } else if (equalsName(name, "regExes")) {
            readEntries(child, [this](const std::string& p) { addRegEx(p); });
        } else if (equalsName(name, "highlightContext")) {
            // The nested context is built with its own whitespace sub-context; if its load throws,
            // the exception leaves this method before addSubContext, so the nested context is
            // never added.
            auto nested = std::make_shared<HighlightContext>(mScannerOptions.CaseSensitive, true);
            nested->LoadFromXmlNode(child);
            addSubContext(nested);
        }
    }
}

void HighlightContext::appendToXMLNode(XmlNode& parent, int64_t level) const {
    XmlDocument doc = parent.ownerDocument();
    XmlNode element = doc.createElement("highlightContext");
    parent.appendChild(element);
    element.setAttribute("name", Name());
    // highlightColor is always written, but bold, italic, underline and enabled are written only
    // when they differ from what the reader assumes when the attribute is missing.
    element.setAttribute("highlightColor", HighlightDefinition::ColorAttribute(HighlightColor()));
    if (HasBackgroundColor())
        element.setAttribute("backgroundColor", HighlightDefinition::ColorAttribute(BackgroundColor()));
    if (Bold()) element.setAttribute("bold", "true");
    if (Italic()) element.setAttribute("italic", "true");
    if (Underline()) element.setAttribute("underline", "true");
    if (!Enabled()) element.setAttribute("enabled", "false");

    // A text the reader could not take back (empty, or white space that
    // parsing drops) is left out with its element.
    auto appendText = [&](XmlNode& to, const char* name, const std::string& text, int64_t depth) {
        XmlNode e = doc.createElement(name);
        to.appendChild(e);
        e.appendChild(doc.createTextNode(text));
        IndentNode(e, depth, false);
    };
    if (HighlightDefinition::IsWritableText(StartRegEx())) appendText(element, "startRegEx", StartRegEx(), level + 1);
    if (HighlightDefinition::IsWritableText(EndRegEx())) appendText(element, "endRegEx", EndRegEx(), level + 1);
    if (HighlightDefinition::IsWritableText(EntryRegEx())) appendText(element, "entryRegEx", EntryRegEx(), level + 1);

    // The list element is created only at the first writable entry, so a list with none writes no
    // element at all.
    auto appendList = [&](const char* name, const std::vector<std::string>& entries) {
        XmlNode list;
        for (const std::string& entry : entries) {
            if (!HighlightDefinition::IsWritableText(entry)) continue;
            if (list.isNull()) {
                list = doc.createElement(name);
                element.appendChild(list);
            }
            appendText(list, "string", entry, level + 2);
        }
        if (!list.isNull()) IndentNode(list, level + 1, true);
    };
    appendList("keywords", keywords);
    appendList("regExes", regexes);

    for (const auto& sub : subContexts) {
        // These two are skipped because the reader adds them on its own: the constructor adds the
        // whitespace context, and the placeholder is added when the definition is assigned.
        if (sub->isPlaceholder || equalsName(sub->Name(), WhitespaceName)) continue;
        sub->appendToXMLNode(element, level + 1);
    }
    // The closing indent comes after all children, so the end tag lines up with the start tag.
    IndentNode(element, level, true);
}

void HighlightContext::IndentNode(XmlNode& node, int64_t level, bool close) {
    std::string indent = "\n";
    // A negative level is clamped to zero tabs; for example, level 2 gives "\n\t\t".
    indent.append(std::size_t(std::max<int64_t>(level, 0)), '\t');
    XmlDocument doc = node.ownerDocument();
    // The node must already have a parent, which is why appendText appends the element before
    // indenting it.
    node.parent().insertBefore(doc.createTextNode(indent), node);
    if (close) node.appendChild(doc.createTextNode(indent));
}
