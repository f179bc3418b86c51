#include "platform/MemoryAdvice.h"

#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

void* allocatePages(std::size_t bytes) {
    if (bytes == 0) return nullptr;
#if defined(__linux__)
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
#else
    return std::calloc(1, bytes);
#endif
}

void releasePages(void* block, std::size_t bytes) {
    if (!block) return;
#if defined(__linux__)
    (void)munmap(block, bytes);
#else
    (void)bytes;
    std::free(block);
#endif
}

#if defined(__linux__)
namespace {

std::size_t wholePages(std::size_t bytes) {
    const auto page = std::size_t(sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) & ~(page - 1);
}

} // namespace
#endif

void* allocateLargeBlock(std::size_t bytes) {
    if (bytes == 0) return nullptr;
#if defined(__linux__)
    bytes = wholePages(bytes);
    // Backed in one go: the block is filled right away, and a fault for each
    // of its pages as it is first written costs more.
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
#else
    return std::calloc(1, bytes);
#endif
}

void* resizeLargeBlock(void* block, std::size_t oldBytes, std::size_t newBytes) {
    if (!block || newBytes == 0) return nullptr;
#if defined(__linux__)
    void* moved = mremap(block, wholePages(oldBytes), wholePages(newBytes), MREMAP_MAYMOVE);
    if (moved == MAP_FAILED) return nullptr;
    // The rest of a last page that was partly used may hold old bytes.
    if (newBytes > oldBytes)
        std::memset(static_cast<char*>(moved) + oldBytes, 0, wholePages(oldBytes) - oldBytes);
    return moved;
#else
    void* resized = std::realloc(block, newBytes);
    if (resized && newBytes > oldBytes)
        std::memset(static_cast<char*>(resized) + oldBytes, 0, newBytes - oldBytes);
    return resized;
#endif
}

void releaseLargeBlock(void* block, std::size_t bytes) {
    if (!block) return;
#if defined(__linux__)
    // Giving the pages back takes time in proportion to their number: tens
    // of milliseconds for the text of a large document in small pages. A
    // thread of its own does it, so that whoever closes or replaces the
    // document does not wait for it; where no thread can be had, it is done
    // here.
    const std::size_t whole = wholePages(bytes);
    try {
        std::thread([block, whole] { (void)munmap(block, whole); }).detach();
    } catch (const std::system_error&) {
        (void)munmap(block, whole);
    }
#else
    (void)bytes;
    std::free(block);
#endif
}
