#pragma once

// What the process's own memory holds, read as the system sees it: for tests
// of blocks given back to the system.

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace testsupport {

// The eight bytes at `p` as the process's memory file reads them (where
// nothing is mapped any more, the read fails and this is zero). Another
// mapping may take a place given back, but it does not hold what the test
// wrote there.
inline std::uint64_t wordAt(const void* p) {
    std::uint64_t word = 0;
    const int fd = open("/proc/self/mem", O_RDONLY);
    if (fd < 0) return 0;
    if (pread(fd, &word, sizeof word, off_t(reinterpret_cast<std::uintptr_t>(p))) != ssize_t(sizeof word)) word = 0;
    close(fd);
    return word;
}

// Waits, at most a generous while, until the eight bytes at `p` no longer
// read `word` (the page that held them was given back); whether they did.
// Reads again after `pause`, or at once for none.
inline bool wordGoes(const void* p, std::uint64_t word,
                     std::chrono::microseconds pause = std::chrono::milliseconds(1)) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (wordAt(p) == word && std::chrono::steady_clock::now() < giveUp)
        if (pause.count() > 0) std::this_thread::sleep_for(pause);
    return wordAt(p) != word;
}

// Whether every page of the `bytes` at `p` (whole pages) is backed by memory.
inline bool backed(void* p, std::size_t bytes) {
    const auto page = std::size_t(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> resident((bytes + page - 1) / page);
    if (mincore(p, bytes, resident.data()) != 0) return false;
    for (unsigned char r : resident)
        if (!(r & 1)) return false;
    return true;
}

// Whether no page of the `bytes` at `p` (whole pages) is mapped any more:
// its first, middle and last page are checked.
inline bool unmapped(const void* p, std::size_t bytes) {
    const auto page = std::size_t(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(p) & ~(page - 1);
    const std::size_t pages = (bytes + page - 1) / page;
    for (const std::size_t i : {std::size_t(0), pages / 2, pages - 1}) {
        unsigned char resident = 0;
        if (mincore(reinterpret_cast<void*>(start + i * page), page, &resident) == 0 || errno != ENOMEM)
            return false;
    }
    return true;
}

// Waits, at most a generous while, until no page of the `bytes` at `p` is
// mapped; whether none is. (Nothing else may map memory meanwhile: it could
// take the place.)
inline bool mappingGoes(const void* p, std::size_t bytes) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!unmapped(p, bytes) && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return unmapped(p, bytes);
}

// The process's threads that bear the name `name`.
inline int threadsNamed(const std::string& name) {
    int count = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name) ++count;
    }
    return count;
}

} // namespace testsupport
