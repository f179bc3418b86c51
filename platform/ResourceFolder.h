#pragma once

#include <string>

// The folder that holds the application's resource files: "Resources" beside
// the executable's folder (the build tree), else the installed
// share/castorel-plugin-creator/Resources. Tests may point it elsewhere.
std::string resourceFolder();
void setResourceFolder(const std::string& folder);  // "" restores the lookup

// Full path of a resource file by its file name.
std::string resourcePath(const std::string& fileName);

// Reads a resource file whole; false when it cannot be read.
bool readResourceText(const std::string& fileName, std::string& out);
