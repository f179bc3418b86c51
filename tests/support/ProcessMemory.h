#pragma once

// What the process's own memory holds, read as the system sees it: for tests
// of blocks given back to the system.

#include <chrono>
#include <cstdint>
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

} // namespace testsupport
