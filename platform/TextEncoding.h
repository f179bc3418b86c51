#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

// A text encoding by name. Text inside the program is UTF-8 (std::string) or
// UTF-32 (std::u32string); this names the encoding where a caller asks for
// one.
class TextEncoding {
public:
    static const TextEncoding& UTF8();

    // The encoding with an Internet (IANA) name, letter case ignored: UTF-8,
    // UTF-16 (big-endian), UTF-16BE, UTF-16LE, UTF-32 (big-endian), UTF-32BE,
    // UTF-32LE, ISO-8859-1. Raises std::invalid_argument for any other name.
    static TextEncoding named(std::string_view name);

    // The encoding's Internet (IANA) name, e.g. "UTF-8".
    const std::string& InternetName() const { return name; }

    // The characters as bytes of this encoding, without a byte-order mark.
    // Raises UnencodableCharacter for the first character the encoding cannot
    // hold.
    std::string encode(std::u32string_view text) const;

    friend bool operator==(const TextEncoding& a, const TextEncoding& b) { return a.name == b.name; }

private:
    explicit TextEncoding(std::string n) : name(std::move(n)) {}
    std::string name;
};

// A character that the chosen encoding cannot hold.
class UnencodableCharacter : public std::runtime_error {
public:
    UnencodableCharacter(const std::string& message, char32_t character, std::size_t offset)
        : std::runtime_error(message), Character(character), Offset(offset) {}
    char32_t Character;
    std::size_t Offset; // of the character within the text
};
