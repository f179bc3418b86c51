#pragma once

#include <string>

// The user's special folders, as absolute paths without a trailing slash.
// Both are read from the environment on every call, so tests can point them
// at temporary folders. Empty when neither the variable nor HOME is set.

// Preferences: $XDG_CONFIG_HOME, by default ~/.config.
std::string preferencesFolder();

// Application data: $XDG_DATA_HOME, by default ~/.local/share.
std::string applicationDataFolder();
