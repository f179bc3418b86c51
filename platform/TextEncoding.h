#pragma once

#include <string>

// A text encoding by name. Text inside the program is UTF-8 (std::string) or
// UTF-32 (std::u32string); this names the encoding where a caller asks for
// one.
class TextEncoding {
public:
    static const TextEncoding& UTF8();

    // The encoding's Internet (IANA) name, e.g. "UTF-8".
    const std::string& InternetName() const { return name; }

    friend bool operator==(const TextEncoding& a, const TextEncoding& b) { return a.name == b.name; }

private:
    explicit TextEncoding(std::string n) : name(std::move(n)) {}
    std::string name;
};
