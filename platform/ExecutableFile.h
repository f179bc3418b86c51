#pragma once

#include <string>

// The file name (no folder) of the program's executable, as the file system
// shows it to the user. On Linux the extension, if any, is part of it.
std::string executableFileName();

// Replaces the reported name (tests); "" restores the real one.
void setExecutableFileName(const std::string& name);
