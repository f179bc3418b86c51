#pragma once

#include <string>

// A kind of document symbol: its type name and the pattern that finds one
// symbol of that kind inside a line.
class SymbolsDefinition {
public:
    std::string Type;
    std::string EntryRegex;
};
