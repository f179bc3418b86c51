#pragma once

#include <cstdint>
#include <string>

// One replacement of document text as a value: at `offset`, `removed` gave
// way to `inserted`. Its inverse puts `removed` back in place of `inserted`,
// so applying an edit and then its inverse gives back the text before it.
// Texts are kept verbatim (one cell per character): replaying an edit never
// converts its line breaks.
struct TextEdit {
    int64_t offset = 0;
    std::u32string removed;
    std::u32string inserted;

    TextEdit inverse() const { return TextEdit{offset, inserted, removed}; }
    int64_t removedLength() const { return int64_t(removed.size()); }
    int64_t insertedLength() const { return int64_t(inserted.size()); }

    // Applies the edit to a plain text (a reference model); false, changing
    // nothing, when the text at `offset` is not `removed`.
    bool applyTo(std::u32string& text) const {
        if (offset < 0 || size_t(offset) > text.size()) return false;
        if (text.compare(size_t(offset), removed.size(), removed) != 0) return false;
        text.replace(size_t(offset), removed.size(), inserted);
        return true;
    }

    bool operator==(const TextEdit&) const = default;
};
