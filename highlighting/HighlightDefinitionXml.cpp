// Reading and writing a syntax definition as an XML document.

#include "highlighting/HighlightDefinition.h"

#include "platform/CaseFold.h"
#include "platform/NumberText.h"
#include "platform/SaveFile.h"
#include "platform/Xml.h"
#include "services/mLog.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace {

// LoadFromXml refuses a document whose version attribute reads as a number above this. ToXML
// writes "1.4", so its own output always passes the check.
constexpr double HighestVersion = 1.4;

// An absent attribute gives no value, so the rule it is passed to can tell "state left alone" from
// a state that was given.
std::optional<std::string> newStateOf(const XmlNode& marker) {
    if (!marker.hasAttribute("newstate")) return std::nullopt;
    return marker.getAttribute("newstate");
}

// Appends <name>text</name> to parent and indents it at level.
XmlNode appendTextElement(XmlNode& parent, const std::string& name, const std::string& text, int64_t level) {
    // The element is appended before IndentNode is called because IndentNode inserts its indent
    // text before the element in the element's parent, so the element must already have one.
    XmlDocument doc = parent.ownerDocument();
    XmlNode element = doc.createElement(name);
    parent.appendChild(element);
    element.appendChild(doc.createTextNode(text));
    HighlightDefinition::IndentNode(element, level, false);
    return element;
}

// Element names and the values "true" and "false" are compared without regard to case, so
// "Bold="TRUE"" or "<NAME>" are accepted.
bool equalsName(const std::string& a, const char* b) { return equalsIgnoringCase(a, std::string_view(b)); }

} // namespace

// ---- Value texts ----

std::string HighlightDefinition::ColorToText(Color c) {
    char digits[16];
    // Prints the value in uppercase hex, puts zeros in front and keeps the last six digits. For
    // example, 0xFF gives "0000000FF", which becomes "0000FF". Bits above the low 24 are dropped.
    std::snprintf(digits, sizeof digits, "%X", unsigned(c.value));
    std::string text = "0000000";
    text += digits;
    return text.substr(text.size() - 6);
}

std::string HighlightDefinition::ColorAttribute(Color c) {
    std::string text = "#";
    text += ColorToText(c);
    return text;
}

// Skips one optional '#' and reads hex digits in either case until the first other character. Text
// with no digits gives 0. For example, "#1a2B3c" gives 0x1A2B3C.
Color HighlightDefinition::ColorFromText(const std::string& text) {
    std::size_t i = 0;
    if (i < text.size() && text[i] == '#') ++i;
    uint32_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        uint32_t digit;
        if (c >= '0' && c <= '9') digit = uint32_t(c - '0');
        else if (c >= 'a' && c <= 'f') digit = uint32_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') digit = uint32_t(c - 'A' + 10);
        else break;
        value = (value << 4) | digit; // only the low 24 bits are kept
    }
    // Only the last six digits read survive. For example, "12345678" gives 0x345678.
    return Color(value & 0xFFFFFFu);
}

// The first child is taken as the text. An element with no child throws, and LoadFromXml catches
// that and fails the whole load. For this reason ToXML never writes an element whose text could
// come back empty.
std::string HighlightDefinition::ElementText(const XmlNode& element) {
    const XmlNode first = element.firstChild();
    if (first.isNull()) throw std::runtime_error("the element " + element.name() + " holds no text");
    return first.value();
}

// True when at least one character is not space, tab, CR or LF. ToXML uses it to leave out every
// element that would be read back without a text child.
bool HighlightDefinition::IsWritableText(const std::string& text) {
    // The white space that parsing drops from text-only nodes.
    return text.find_first_not_of(" \t\r\n") != std::string::npos;
}

void HighlightDefinition::IndentNode(XmlNode& node, int64_t level, bool close) {
    // Writes a text node of a newline and level tabs before node. With close set, it appends the
    // same text inside node, so the end tag lands on its own line.
    static const std::string ss = std::string("\n").append(20, '\t');
    // level + 1 characters are taken, clamped to 0..21. For example, level 2 gives "\n\t\t", while
    // level -1 gives an empty indent.
    const std::size_t length = std::size_t(std::clamp<int64_t>(level + 1, 0, int64_t(ss.size())));
    const std::string indent = ss.substr(0, length);
    XmlDocument doc = node.ownerDocument();
    node.parent().insertBefore(doc.createTextNode(indent), node);
    if (close) node.appendChild(doc.createTextNode(indent));
}

// ---- Reading ----

bool HighlightDefinition::LoadFromXml(const std::filesystem::path& file) {
    // An empty path or a file that cannot be opened returns false without logging. A read error
    // throws out of this overload, since the try is in the string overload.
    if (file.empty()) return false;
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) throw std::runtime_error("could not read " + file.string());
    return LoadFromXml(text.str());
}

bool HighlightDefinition::LoadFromXml(const std::string& xml) {
    const char* const sender = "HighlightDefinition.LoadFromXml";
    // No definition at all (the resource is missing) is no fault to report.
    if (xml.empty()) return false;
    // Any exception from parsing, from ElementText or from a nested loader is logged under sender
    // and turns into false. Rules and contexts added from earlier elements stay added.
    try {
        const XmlDocument doc = XmlDocument::parse(xml);
        const XmlNode root = doc.firstChild();
        if (!equalsName(root.name(), "highlightDefinition")) {
            mLog::log("the document is no syntax definition", sender);
            return false;
        }
        if (leadingNumberToDouble(root.getAttribute("version")) > HighestVersion) {
            mLog::log("unsupported version " + root.getAttribute("version"), sender);
            return false;
        }
        // Elements with other names are skipped without a message.
        for (XmlNode node = root.firstChild(); !node.isNull(); node = node.nextSibling()) {
            const std::string name = node.name();
            if (equalsName(name, "name")) {
                setName(ElementText(node));
            } else if (equalsName(name, "blockStartMarker")) {
                // At most one start may be open at a time. A second start before an end fails the
                // load, and so does an end with no open start. ToXML writes its markers in pairs
                // for this reason.
                if (mStartWaitingForEnd) {
                    mLog::log("a blockStartMarker follows a blockStartMarker", sender);
                    return false;
                }
                // The text is read before the rule is added, so an element without text throws
                // before anything is added.
                const std::string pattern = ElementText(node);
                addBlockStartRule(pattern, node.getAttribute("condition"),
                                  leadingNumberToInt64(node.getAttribute("indent")), newStateOf(node));
            } else if (equalsName(name, "blockEndMarker")) {
                if (!mStartWaitingForEnd) {
                    mLog::log("a blockEndMarker without a blockStartMarker", sender);
                    return false;
                }
                const std::string pattern = ElementText(node);
                addBlockEndRule(pattern, node.getAttribute("condition"), newStateOf(node));
            } else if (equalsName(name, "lineContinuationMarker")) {
                const std::string pattern = ElementText(node);
                addLineContinuationRule(pattern, leadingNumberToInt64(node.getAttribute("indent")));
            } else if (equalsName(name, "symbols")) {
                for (XmlNode s = node.firstChild(); !s.isNull(); s = s.nextSibling()) {
                    // Only <symbol> children are loaded; any other child is ignored.
                    if (!equalsName(s.name(), "symbol")) continue;
                    auto kind = std::make_shared<SymbolsDefinition>();
                    kind->loadFromXmlNode(s);
                    addSymbol(kind);
                }
            } else if (equalsName(name, "placeholders")) {
                // The text first, so that an unreadable element leaves nothing behind.
                const std::string pattern = ElementText(node);
                auto placeholder = std::make_shared<HighlightContext>(false, false);
                placeholder->setEntryRegEx(pattern);
                placeholder->isPlaceholder = true;
                placeholder->setName("Placeholders");
                const std::string highlight = node.getAttribute("highlightColor");
                // A colour attribute that is left out keeps the context's own colour.
                if (!highlight.empty()) placeholder->setHighlightColor(ColorFromText(highlight));
                const std::string background = node.getAttribute("backgroundColor");
                if (!background.empty()) placeholder->setBackgroundColor(ColorFromText(background));
                const std::string bold = node.getAttribute("bold");
                // Any value other than "true" (in any case) turns the style off, while a missing
                // attribute leaves it as it was.
                if (!bold.empty()) placeholder->setBold(equalsName(bold, "true"));
                const std::string italic = node.getAttribute("italic");
                if (!italic.empty()) placeholder->setItalic(equalsName(italic, "true"));
                const std::string underline = node.getAttribute("underline");
                if (!underline.empty()) placeholder->setUnderline(equalsName(underline, "true"));
                // Enabled unless the attribute says "false". So an element with no enabled
                // attribute is enabled, which is why ToXML writes the attribute only for disabled
                // placeholders.
                placeholder->setEnabled(!equalsName(node.getAttribute("enabled"), "false"));
                // A second placeholders element replaces PlaceholderContextDef, but both contexts
                // are added.
                PlaceholderContextDef = placeholder;
                addContext(placeholder);
            } else if (equalsName(name, "contexts")) {
                // Case sensitivity is set before the children are read because each context is
                // built with CaseSensitive(). If the order were swapped, the contexts would get
                // the previous setting.
                setDefaultColor(ColorFromText(node.getAttribute("defaultColor")));
                setCaseSensitive(YN2Bool(node.getAttribute("caseSensitive")));
                for (XmlNode c = node.firstChild(); !c.isNull(); c = c.nextSibling()) {
                    // Comments and stray text among the contexts are no contexts.
                    if (!c.isElement()) continue;
                    auto context = std::make_shared<HighlightContext>(CaseSensitive(), true);
                    context->LoadFromXmlNode(c);
                    addContext(context);
                }
            }
        }
        return true;
    } catch (const std::exception& e) {
        mLog::log(e.what(), sender);
        return false;
    }
}

// ---- Writing ----

std::string HighlightDefinition::ToXML() const {
    // The version written matches HighestVersion, so the reader takes the document back.
    XmlDocument doc;
    XmlNode root = doc.createElement("highlightDefinition");
    doc.appendChild(root);
    root.setAttribute("version", "1.4");

    // An empty name would be an element the reader rejects: left out.
    if (IsWritableText(Name())) appendTextElement(root, "name", Name(), 1);

    // Block markers pair by pair: each start directly followed by the end
    // that closes it. A pair with a pattern the reader could not take back is
    // left out whole, since a lone end or a second open start fails the reading.
    auto writeMarker = [&](const char* element, const std::string& condition, const Rule& pattern,
                           const int64_t* indent, bool setsState, const std::string& newState) {
        // condition is written only when non-empty and indent only when a pointer is given
        // (starts, not ends). newstate is written only when setsState is set, so newStateOf reads
        // back no value exactly when the rule had no state.
        XmlNode marker = doc.createElement(element);
        root.appendChild(marker);
        if (!condition.empty()) marker.setAttribute("condition", condition);
        if (indent) marker.setAttribute("indent", std::to_string(*indent));
        if (setsState) marker.setAttribute("newstate", newState);
        marker.appendChild(doc.createTextNode(pattern->SearchPattern()));
        IndentNode(marker, 1, false);
    };
    // Points into mBlockStartDef, which ToXML does not change, so the pointers hold until the end
    // of the method.
    struct Pending {
        const std::string* condition;
        const BlockStartRule* rule;
    };
    std::vector<Pending> unpaired;
    // For each start, the first end found over all conditions whose startPattern equals the
    // start's pattern is taken as its partner.
    for (const auto& [condition, starts] : mBlockStartDef) {
        for (const BlockStartRule& start : starts) {
            const std::string* endCondition = nullptr;
            const BlockEndRule* end = nullptr;
            for (const auto& [key, ends] : mBlockEndDef) {
                for (const BlockEndRule& e : ends)
                    if (e.startPattern == start.pattern) {
                        endCondition = &key;
                        end = &e;
                        break;
                    }
                if (end) break;
            }
            // A start without writable text is dropped together with any end it has.
            if (!IsWritableText(start.pattern->SearchPattern())) continue;
            if (!end) {
                unpaired.push_back({&condition, &start});
                continue;
            }
            // An end without writable text drops its start too; otherwise the start would be left
            // open in the middle of the document.
            if (!IsWritableText(end->pattern->SearchPattern())) continue;
            writeMarker("blockStartMarker", condition, start.pattern, &start.indent, start.setsState, start.newState);
            writeMarker("blockEndMarker", *endCondition, end->pattern, nullptr, end->setsState, end->newState);
        }
    }
    // At most one start can stay open at the end of a document.
    if (!unpaired.empty()) {
        // Only the first unpaired start is written, and it comes after all the pairs so that it
        // stays open at the end. For example, with unpaired starts A and B, only A is written.
        const Pending& p = unpaired.front();
        writeMarker("blockStartMarker", *p.condition, p.rule->pattern, &p.rule->indent, p.rule->setsState,
                    p.rule->newState);
    }

    for (const auto& [pattern, indent] : mLineContinuationDef) {
        if (!IsWritableText(pattern->SearchPattern())) continue;
        XmlNode marker = doc.createElement("lineContinuationMarker");
        root.appendChild(marker);
        // The indent is always written for continuation markers, since the reader parses it for
        // each one.
        marker.setAttribute("indent", std::to_string(indent));
        marker.appendChild(doc.createTextNode(pattern->SearchPattern()));
        IndentNode(marker, 1, false);
    }

    // The symbols element is always written, even with no symbols. Passing true to IndentNode puts
    // its end tag on its own line.
    XmlNode symbols = doc.createElement("symbols");
    root.appendChild(symbols);
    for (const auto& kind : mSymbols) kind->appendToXMLNode(symbols, 2);
    IndentNode(symbols, 1, true);

    // A placeholder context without a pattern would be rejected: left out.
    if (PlaceholderContextDef && IsWritableText(PlaceholderContextDef->EntryRegEx())) {
        const HighlightContext& p = *PlaceholderContextDef;
        XmlNode placeholders = doc.createElement("placeholders");
        root.appendChild(placeholders);
        // The highlight colour is always written. The other attributes appear only when they
        // differ from what the reader leaves in place when they are absent.
        placeholders.setAttribute("highlightColor", ColorAttribute(p.HighlightColor()));
        if (p.HasBackgroundColor()) placeholders.setAttribute("backgroundColor", ColorAttribute(p.BackgroundColor()));
        if (p.Bold()) placeholders.setAttribute("bold", "true");
        if (p.Italic()) placeholders.setAttribute("italic", "true");
        if (p.Underline()) placeholders.setAttribute("underline", "true");
        if (!p.Enabled()) placeholders.setAttribute("enabled", "false");
        placeholders.appendChild(doc.createTextNode(p.EntryRegEx()));
        IndentNode(placeholders, 1, false);
    }

    XmlNode contexts = doc.createElement("contexts");
    root.appendChild(contexts);
    contexts.setAttribute("defaultColor", ColorAttribute(DefaultColor()));
    contexts.setAttribute("caseSensitive", bool2YN(CaseSensitive()));
    for (const auto& c : mSubContexts) {
        // The placeholder context is written under placeholders rather than here, and the
        // whitespace context, found by name, is not written at all.
        if (c->isPlaceholder || equalsName(c->Name(), HighlightContext::WhitespaceName)) continue;
        c->appendToXMLNode(contexts, 2);
    }
    IndentNode(contexts, 1, true);
    // The root's end tag on a line of its own; nothing is put before the
    // root, where the serialiser already starts a new line.
    root.appendChild(doc.createTextNode("\n"));
    return doc.toString(false);
}

bool HighlightDefinition::SaveAsXml(const std::filesystem::path& file) const {
    if (file.empty()) return false;
    try {
        // Exceptions from writing the text or the file are logged and turn into false.
        return saveFileReplacing(file.string(), ToXML());
    } catch (const std::exception& e) {
        mLog::log(e.what(), "HighlightDefinition.SaveAsXml");
        return false;
    }
}
