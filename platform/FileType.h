#pragma once

#include <string>

// A document type the application registers and that open and save dialogs
// take as their filter (by its name).
struct FileType {
    std::string name;
    std::string extensions;  // each with its leading dot, separated by ";"
    std::string macType;
    std::string macCreator;
    std::string mimeType;
    bool imported = false;
    std::string conformsTo;
    std::string uniformTypeIdentifier;
};
