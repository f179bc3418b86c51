#pragma once

#include <string>
#include <string_view>

// A text value kept once per distinct text for the life of the process, so
// that a field holding it costs one pointer. Meant for small sets of texts
// repeated on many objects (indentation-state names, font names, tags).
// Copying is a pointer copy; equality compares the texts exactly (an
// interned text is unique, so that is a pointer comparison).
//
// Interning takes a process-wide lock; reading never does.
class InternedText {
public:
    InternedText() : text(&emptyText()) {}
    InternedText(std::string_view value) : text(value.empty() ? &emptyText() : &intern(value)) {}
    InternedText(const std::string& value) : InternedText(std::string_view(value)) {}
    InternedText(const char* value) : InternedText(std::string_view(value ? value : "")) {}

    const std::string& str() const { return *text; }
    operator const std::string&() const { return *text; }
    bool empty() const { return text->empty(); }

    friend bool operator==(const InternedText& a, const InternedText& b) { return a.text == b.text; }
    friend bool operator==(const InternedText& a, std::string_view b) { return *a.text == b; }

private:
    static const std::string& emptyText();
    static const std::string& intern(std::string_view value);

    const std::string* text;
};
