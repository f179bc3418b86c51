#pragma once

#include <cstdint>
#include <string>

// A symbol found in the text: its name (the match without surrounding white
// space), the offset of the untrimmed match (line-relative as the scan makes
// it) and its kind.
class DocumentSymbol {
public:
    DocumentSymbol() = default;
    DocumentSymbol(std::u32string name, int64_t offset, std::string type)
        : Name(std::move(name)), Offset(offset), Type(std::move(type)) {}

    std::u32string Name;
    int64_t Offset = 0;
    std::string Type;
};
