#include "platform/MemoryAdvice.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

void adviseLargePages(void* block, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::size_t kLarge = std::size_t(2) << 20;
    if (!block || bytes < 2 * kLarge) return;
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const auto begin = (std::uintptr_t(block) + page - 1) & ~(page - 1);
    const auto end = (std::uintptr_t(block) + bytes) & ~(page - 1);
    if (end > begin) (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)block;
    (void)bytes;
#endif
}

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
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return nullptr;
#if defined(MADV_HUGEPAGE)
    (void)madvise(block, bytes, MADV_HUGEPAGE);
#endif
    return block;
#else
    return std::calloc(1, bytes);
#endif
}

void* resizeLargeBlock(void* block, std::size_t oldBytes, std::size_t newBytes) {
    if (!block || newBytes == 0) return nullptr;
#if defined(__linux__)
    // The mapping keeps its advice when it grows or moves.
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
    (void)munmap(block, wholePages(bytes));
#else
    (void)bytes;
    std::free(block);
#endif
}
