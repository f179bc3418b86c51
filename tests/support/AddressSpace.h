#pragma once

#include <cstddef>
#include <fstream>
#include <string>

namespace testsupport {

// The address space of this process, in bytes (VmSize); 0 when unknown.
inline size_t addressSpaceBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0) return size_t(std::stoull(line.substr(7))) * 1024;
    return 0;
}

} // namespace testsupport
