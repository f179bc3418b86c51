#include "services/XMLExtensions.h"

#include "services/mLog.h"

#include <array>
#include <map>
#include <set>

namespace {

enum class ControlAction { Keep, Remove, ToCarriageReturn };

constexpr ControlAction controlAction(unsigned char c) {
    if (c == 9 || c == 10 || c == 13 || c >= 0x20) return ControlAction::Keep;
    if (c == 11) return ControlAction::ToCarriageReturn;
    return ControlAction::Remove;
}

// The bytes that the cleaning keeps as they are, looked up while scanning.
constexpr std::array<bool, 256> keptBytes = [] {
    std::array<bool, 256> kept{};
    for (unsigned c = 0; c < kept.size(); ++c)
        kept[c] = controlAction(static_cast<unsigned char>(c)) == ControlAction::Keep;
    return kept;
}();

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

// Whether a well-formed character still cannot stand in an XML 1.0 document.
bool isUnwritableCharacter(std::uint32_t cp) {
    return (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF;
}

// The first position at or after `i` that parsing cannot take as it is (a
// control character); the text's size when there is none.
std::size_t nextIllegal(const std::string& text, std::size_t i) {
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* p = begin + i;
    while (p != end && keptBytes[static_cast<unsigned char>(*p)]) ++p;
    return static_cast<std::size_t>(p - begin);
}

// The first position at or after `i` that writing cannot keep as it is (a
// control character, a character XML cannot hold, a byte that is not
// UTF-8); the text's size when there is none.
std::size_t nextUnwritable(const std::string& text, std::size_t i) {
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            if (!keptBytes[b]) return i;
            ++i;
            continue;
        }
        std::uint32_t cp = 0;
        const std::size_t len = utf8Sequence(text, i, cp);
        if (len == 0 || isUnwritableCharacter(cp)) return i;
        i += len;
    }
    return i;
}

} // namespace

namespace XMLExtensions {

void loadXmlClean(XmlDocument& doc, const std::string& text, XmlWhitespace whitespace) {
    // Text stored in UTF-16 or UTF-32 is decoded first: cleaning its bytes
    // would take the zero bytes of its characters for control characters.
    std::string decoded;
    const bool wide = decodeWideXmlText(text, decoded);
    const std::string& source = wide ? decoded : text;
    const XmlEncoding encoding = wide ? XmlEncoding::Utf8 : XmlEncoding::Detect;
    // Clean text, the usual case, is parsed without a copy.
    if (nextIllegal(source, 0) == source.size()) {
        doc = XmlDocument::parse(source, whitespace, encoding);
        return;
    }
    std::string cleaned = source;
    wasIllegalCharsRemoved(cleaned);
    doc = XmlDocument::parse(cleaned, whitespace, encoding);
}

std::string indentToString(const XmlDocument& doc) { return doc.toString(true); }

bool wasIllegalCharsRemoved(std::string& text) {
    std::size_t at = nextIllegal(text, 0);
    if (at == text.size()) return false;
    std::set<std::uint32_t> removed;
    std::string out;
    out.reserve(text.size());
    std::size_t kept = 0;  // where the run of characters kept as they are starts
    while (at < text.size()) {
        out.append(text, kept, at - kept);
        const auto c = static_cast<unsigned char>(text[at]);
        if (controlAction(c) == ControlAction::ToCarriageReturn)
            out.push_back('\r');
        else
            removed.insert(c);
        kept = ++at;
        at = nextIllegal(text, at);
    }
    out.append(text, kept);
    text.swap(out);
    logRemoved(removed, {}, "XMLExtensions.wasIllegalCharsRemoved");
    return !removed.empty();
}

bool wasUnwritableCharsRemoved(std::string& text) {
    std::size_t at = nextUnwritable(text, 0);
    if (at == text.size()) return false;
    std::set<std::uint32_t> removed;
    std::set<unsigned> removedBytes;
    std::string out;
    out.reserve(text.size());
    std::size_t kept = 0;  // where the run of characters kept as they are starts
    while (at < text.size()) {
        out.append(text, kept, at - kept);
        std::uint32_t cp = 0;
        const std::size_t len = utf8Sequence(text, at, cp);
        if (len == 0) {
            removedBytes.insert(static_cast<unsigned char>(text[at]));
            ++at;
        } else {
            if (len == 1 && controlAction(static_cast<unsigned char>(cp)) == ControlAction::ToCarriageReturn)
                out.push_back('\r');
            else
                removed.insert(cp);
            at += len;
        }
        kept = at;
        at = nextUnwritable(text, at);
    }
    out.append(text, kept);
    text.swap(out);
    logRemoved(removed, removedBytes, "XMLExtensions.wasUnwritableCharsRemoved");
    return !removed.empty() || !removedBytes.empty();
}

} // namespace XMLExtensions
