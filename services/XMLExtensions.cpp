#include "services/XMLExtensions.h"

#include "services/mLog.h"

#include <map>
#include <set>
#include <string_view>

namespace {

enum class ControlAction { Keep, Remove, ToCarriageReturn };

ControlAction controlAction(unsigned char c) {
    if (c == 9 || c == 10 || c == 13 || c >= 0x20) return ControlAction::Keep;
    if (c == 11) return ControlAction::ToCarriageReturn;
    return ControlAction::Remove;
}

// Where the first byte is that the cleaning changes; the size when none is.
std::size_t firstIllegalChar(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        if (controlAction(static_cast<unsigned char>(text[i])) != ControlAction::Keep) return i;
    return text.size();
}

void logRemoved(const std::set<std::uint32_t>& chars, const std::set<unsigned>& bytes, const std::string& sender) {
    for (std::uint32_t c : chars) mLog::log("Removed char(" + std::to_string(c) + ")", sender);
    for (unsigned b : bytes) mLog::log("Removed byte(" + std::to_string(b) + ")", sender);
}

// Length of the valid UTF-8 sequence at s[i] and its code point; 0 when the
// bytes there are not UTF-8. Encoded surrogates count as a sequence, so that
// they can be removed as characters.
std::size_t utf8Sequence(const std::string& s, std::size_t i, std::uint32_t& cp) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    auto cont = [&](std::size_t k) {
        return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    };
    auto at = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(s[i + k]) & 0x3F); };
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    if (b0 >= 0xC2 && b0 <= 0xDF && cont(1)) {
        cp = ((b0 & 0x1Fu) << 6) | at(1);
        return 2;
    }
    if (b0 >= 0xE0 && b0 <= 0xEF && cont(1) && cont(2)) {
        cp = ((b0 & 0x0Fu) << 12) | (at(1) << 6) | at(2);
        return cp >= 0x800 ? 3 : 0;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4 && cont(1) && cont(2) && cont(3)) {
        cp = ((b0 & 0x07u) << 18) | (at(1) << 12) | (at(2) << 6) | at(3);
        return cp >= 0x10000 && cp <= 0x10FFFF ? 4 : 0;
    }
    return 0;
}

} // namespace

namespace XMLExtensions {

void loadXmlClean(XmlDocument& doc, const std::string& text, XmlWhitespace whitespace) {
    // Text stored in UTF-16 or UTF-32 is decoded first: cleaning its bytes
    // would take the zero bytes of its characters for control characters.
    std::string cleaned;
    const bool decoded = decodeWideXmlText(text, cleaned);
    if (decoded) {
        wasIllegalCharsRemoved(cleaned);
    } else if (firstIllegalChar(text) < text.size()) {
        cleaned = text;
        wasIllegalCharsRemoved(cleaned);
    } else {
        // Nothing to clean: parsed as it is, not copied.
        doc = XmlDocument::parse(text, whitespace, XmlEncoding::Detect);
        return;
    }
    doc = XmlDocument::parse(cleaned, whitespace, decoded ? XmlEncoding::Utf8 : XmlEncoding::Detect);
}

std::string indentToString(const XmlDocument& doc) { return doc.toString(true); }

bool wasIllegalCharsRemoved(std::string& text) {
    // Most texts have none: they are read once and left as they are.
    const std::size_t first = firstIllegalChar(text);
    if (first == text.size()) return false;
    std::set<std::uint32_t> removed;
    std::string out;
    out.reserve(text.size());
    out.append(text, 0, first);
    for (char ch : std::string_view(text).substr(first)) {
        const auto c = static_cast<unsigned char>(ch);
        switch (controlAction(c)) {
        case ControlAction::Keep: out.push_back(ch); break;
        case ControlAction::ToCarriageReturn: out.push_back('\r'); break;
        case ControlAction::Remove: removed.insert(c); break;
        }
    }
    text.swap(out);
    logRemoved(removed, {}, "XMLExtensions.wasIllegalCharsRemoved");
    return !removed.empty();
}

bool wasUnwritableCharsRemoved(std::string& text) {
    std::set<std::uint32_t> removed;
    std::set<unsigned> removedBytes;
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::uint32_t cp = 0;
        const std::size_t len = utf8Sequence(text, i, cp);
        if (len == 0) {
            removedBytes.insert(static_cast<unsigned char>(text[i]));
            ++i;
            continue;
        }
        if (len == 1) {
            switch (controlAction(static_cast<unsigned char>(cp))) {
            case ControlAction::Keep: out.push_back(text[i]); break;
            case ControlAction::ToCarriageReturn: out.push_back('\r'); break;
            case ControlAction::Remove: removed.insert(cp); break;
            }
        } else if ((cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF) {
            removed.insert(cp);
        } else {
            out.append(text, i, len);
        }
        i += len;
    }
    text.swap(out);
    logRemoved(removed, removedBytes, "XMLExtensions.wasUnwritableCharsRemoved");
    return !removed.empty() || !removedBytes.empty();
}

} // namespace XMLExtensions
