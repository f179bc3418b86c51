/*
 * Finds the user's preferences and data folders from the environment. An absolute XDG variable
 * wins, with its trailing slashes trimmed. Otherwise the folder is HOME plus a relative default,
 * and the result is empty when HOME is unset or relative.
 */
#include "platform/UserFolders.h"

#include <cstdlib>

namespace {

std::string fromEnvironment(const char* variable, const char* homeRelative) {
    const char* value = std::getenv(variable);
    // The XDG rules ignore relative paths in these variables.
    if (value && value[0] == '/') {
        std::string path(value);
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        return path;
    }
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') return {};
    // The trim stops at one character, so a HOME of "/" is kept and gives "//.config".
    std::string path(home);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path + "/" + homeRelative;
}

} // namespace

std::string preferencesFolder() { return fromEnvironment("XDG_CONFIG_HOME", ".config"); }

std::string applicationDataFolder() { return fromEnvironment("XDG_DATA_HOME", ".local/share"); }
