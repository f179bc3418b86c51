#pragma once

// Plug-in code of a given size as the editor holds it: lines ended by
// carriage returns, with tabs, markup characters, quotes and a non-ASCII
// letter, so that writing it uses every kind of reference.

#include <cstddef>
#include <string>

inline std::string bigPluginCode(std::size_t bytes) {
    std::string code;
    code.reserve(bytes + 80);
    for (std::size_t line = 0; code.size() < bytes; ++line)
        code += "\tIf Len(w) > 3 And n < " + std::to_string(line) + " Then s = s & \"\xC3\xA9\" ' next\r";
    return code;
}
