#include "platform/MemoryAdvice.h"

#include "platform/Cpus.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

#include <pthread.h>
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

// Below this size pages are given back where they are let go: it takes less
// than handing them over.
constexpr std::size_t kGivenBackInPlace = std::size_t(1) << 20;

// Unmapping a block holds the process's memory map for as long as its pages
// take to go: every other change to the map (a block allocated, freed or
// resized, by any thread) waits for it, a whole document's pages long. So
// the thread first drops the block's pages a step of this many bytes at a
// time, which leaves the map to the others between steps (and lets them go
// on meanwhile where the system drops pages under a shared hold of the map),
// and then unmaps the emptied block, which takes next to no time.
constexpr std::size_t kGiveBackStep = std::size_t(2) << 20;

void giveBackInSteps(void* block, std::size_t bytes) noexcept {
    char* const start = static_cast<char*>(block);
    for (std::size_t left = bytes; left > 0;) {
        const std::size_t step = std::min(left, kGiveBackStep);
        left -= step;
        (void)madvise(start + left, step, MADV_DONTNEED);
    }
    (void)munmap(block, bytes);
}

// The pages of large blocks let go, given back to the system by one thread
// that lives as long as the process. Giving pages back takes time in
// proportion to their number (tens of milliseconds for the text of a large
// document in small pages), which whoever closes or replaces a document
// should not wait for.
//
// A block waiting is kept in a list whose links are written into the block
// itself, so that letting a block go allocates nothing and cannot fail for
// want of memory. Whatever keeps the thread from starting (no memory for its
// state, no room for its stack, the process's limit on threads), the block
// is given back in place, and the next block let go tries again.
class PageReturn {
public:
    // Never destroyed: its thread waits on it until the process ends.
    static PageReturn& instance() {
        static PageReturn* const pages = new PageReturn;
        return *pages;
    }

    // Gives `bytes` (whole pages) at `block` back, from the thread where it
    // runs, else here.
    void giveBack(void* block, std::size_t bytes) noexcept {
        if (bytes < kGivenBackInPlace || !handOver(block, bytes)) (void)munmap(block, bytes);
    }

    // Gives back here every block still waiting for the thread, and waits
    // for the one it is giving back: whoever takes a large block first lets
    // go of what was let go before, so that the process never holds pages
    // let go beside fresh ones.
    void giveBackWaiting() noexcept {
        Waiting* waiting = nullptr;
        try {
            std::unique_lock<std::mutex> lock(mMutex);
            waiting = std::exchange(mFirst, nullptr);
            mGone.wait(lock, [this] { return !mGiving; });
        } catch (...) {
        }
        unmapAll(waiting);
    }

private:
    struct Waiting {
        Waiting* next;
        std::size_t bytes;
    };

    bool handOver(void* block, std::size_t bytes) noexcept {
        try {
            std::unique_lock<std::mutex> lock(mMutex);
            if (!mRunning) {
                std::thread(&PageReturn::run, this).detach();
                mRunning = true;
            }
            auto* waiting = ::new (block) Waiting{mFirst, bytes};
            mFirst = waiting;
            lock.unlock();
            mWake.notify_one();
            return true;
        } catch (...) {
            // No thread could be had (std::system_error) or its state could
            // not be allocated (std::bad_alloc).
            return false;
        }
    }

    static void unmapAll(Waiting* waiting) noexcept {
        while (waiting) {
            Waiting* const next = waiting->next;
            (void)munmap(waiting, waiting->bytes);
            waiting = next;
        }
    }

    // One block at a time, so that a taker of a large block finds the rest
    // still waiting and waits for one block at most (giveBackWaiting).
    void run() noexcept {
        pthread_setname_np(pthread_self(), "cpc-pages");
        std::unique_lock<std::mutex> lock(mMutex);
        for (;;) {
            mWake.wait(lock, [this] { return mFirst != nullptr; });
            Waiting* const waiting = mFirst;
            mFirst = waiting->next;
            const std::size_t bytes = waiting->bytes;
            mGiving = true;
            lock.unlock();
            giveBackInSteps(waiting, bytes);
            lock.lock();
            mGiving = false;
            mGone.notify_all();
        }
    }

    std::mutex mMutex;
    std::condition_variable mWake;
    Waiting* mFirst = nullptr;
    bool mRunning = false;
    // While the thread gives a block back; told when it is done.
    bool mGiving = false;
    std::condition_variable mGone;
};

// Backs the whole pages [block, block + bytes): the system gives each a
// zeroed page of memory. In one call where the system can; else by writing
// a zero to each page, which faults it in.
void back(char* block, std::size_t bytes) noexcept {
#if defined(MADV_POPULATE_WRITE)
    // (Refused for want of memory, the pages are left to fault as written.)
    if (madvise(block, bytes, MADV_POPULATE_WRITE) == 0 || errno != EINVAL) return;
#endif
    const auto page = std::size_t(sysconf(_SC_PAGESIZE));
    for (std::size_t at = 0; at < bytes; at += page)
        reinterpret_cast<volatile char*>(block)[at] = 0;
}

// A large block is backed before it is filled: backing it in one go costs
// less than a fault for each page as it is first written. Even so it takes a
// while in small pages (some 40 ms for the text of a 1M-line document), most
// of it the system zeroing the pages, and that work divides: parts of the
// block of at least kPartBytes are backed side by side, by as many threads
// as the CPUs the process may use allow, no more than kMostParts (past
// that, they only wait for one another). A part for which no thread can be
// had is backed by the caller.
constexpr std::size_t kPartBytes = std::size_t(8) << 20;
constexpr int kMostParts = 4;

void backInParts(char* block, std::size_t bytes) noexcept {
    static const int cpus = processCpus();
    const auto page = std::size_t(sysconf(_SC_PAGESIZE));
    const int parts = int(std::clamp<std::size_t>(bytes / kPartBytes, 1, std::size_t(std::min(cpus, kMostParts))));
    const std::size_t part = (bytes / std::size_t(parts) + page - 1) & ~(page - 1);
    std::thread helpers[kMostParts];
    std::size_t from = part;
    for (int i = 1; i < parts && from < bytes; ++i, from += part) {
        const std::size_t n = std::min(part, bytes - from);
        try {
            helpers[i] = std::thread(back, block + from, n);
        } catch (...) {
            back(block + from, n);
        }
    }
    back(block, std::min(part, bytes));
    for (std::thread& helper : helpers)
        if (helper.joinable()) helper.join();
}

} // namespace
#endif

void* allocateLargeBlock(std::size_t bytes) {
    if (bytes == 0) return nullptr;
#if defined(__linux__)
    bytes = wholePages(bytes);
    PageReturn::instance().giveBackWaiting();
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return nullptr;
    backInParts(static_cast<char*>(block), bytes);
    return block;
#else
    return std::calloc(1, bytes);
#endif
}

void* resizeLargeBlock(void* block, std::size_t oldBytes, std::size_t newBytes) {
    if (!block || newBytes == 0) return nullptr;
#if defined(__linux__)
    const std::size_t oldPages = wholePages(oldBytes), newPages = wholePages(newBytes);
    if (newPages < oldPages) {
        // The pages past the new end go back as a released block's do; the
        // block keeps its place.
        PageReturn::instance().giveBack(static_cast<char*>(block) + newPages, oldPages - newPages);
        return block;
    }
    void* moved = block;
    if (newPages > oldPages) {
        moved = mremap(block, oldPages, newPages, MREMAP_MAYMOVE);
        if (moved == MAP_FAILED) return nullptr;
        // The pages added are written next: backed now, as a new block is.
        backInParts(static_cast<char*>(moved) + oldPages, newPages - oldPages);
    }
    // The rest of a last page that was partly used may hold old bytes.
    if (newBytes > oldBytes) std::memset(static_cast<char*>(moved) + oldBytes, 0, oldPages - oldBytes);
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
    PageReturn::instance().giveBack(block, wholePages(bytes));
#else
    (void)bytes;
    std::free(block);
#endif
}
