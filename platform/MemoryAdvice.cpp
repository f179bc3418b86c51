#include "platform/MemoryAdvice.h"

#include "platform/Cpus.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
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
// resized, by any thread) waits for it, a whole document's pages long. So a
// block handed over has its pages dropped a step of this many bytes at a
// time, which leaves the map to the others between steps (and lets them go
// on meanwhile where the system drops pages under a shared hold of the map),
// and then the emptied block is unmapped, which takes next to no time.
constexpr std::size_t kGiveBackStep = std::size_t(2) << 20;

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
//
// The thread gives back one block at a time. Whoever takes or grows a large
// block first gives back what still waits, and takes the steps of the block
// the thread is on that are left, so that it waits for no thread that is
// not running (on a busy machine the thread may not run for a while), at
// most for the step the thread is taking and the block's unmapping.
class PageReturn {
public:
    // Never destroyed: its thread waits on it until the process ends. Made
    // in place, not on the heap: the first block may be let go when memory
    // has run out, by a destructor that must not fail.
    static PageReturn& instance() noexcept {
        alignas(PageReturn) static unsigned char place[sizeof(PageReturn)];
        static PageReturn* const pages = ::new (place) PageReturn;
        return *pages;
    }

    // Gives `bytes` (whole pages) at `block` back, from the thread where it
    // runs, else here.
    void giveBack(void* block, std::size_t bytes) noexcept {
        if (bytes < kGivenBackInPlace || !handOver(block, bytes)) (void)munmap(block, bytes);
    }

    // Gives back here every block still waiting for the thread, and the
    // rest of the one it is on: the process never holds pages let go
    // beside fresh ones.
    void giveBackWaiting() noexcept {
        Waiting* waiting = nullptr;
        try {
            std::unique_lock<std::mutex> lock(mMutex);
            waiting = std::exchange(mFirst, nullptr);
            // Only the block being given back now is waited for: blocks
            // handed over from here on are not, however many other threads
            // let go meanwhile.
            if (mCurrent.block) {
                const std::uint64_t current = mCurrentNumber;
                takeSteps(lock);
                mGone.wait(lock, [this, current] { return mCurrentNumber != current; });
            }
        } catch (...) {
        }
        while (waiting) {
            Waiting* const next = waiting->next;
            (void)munmap(waiting, waiting->bytes);
            waiting = next;
        }
    }

private:
    struct Waiting {
        Waiting* next;
        std::size_t bytes;
    };
    // The block being given back: the bytes from its start not yet taken
    // in steps, and the steps being taken.
    struct Current {
        char* block = nullptr;
        std::size_t bytes = 0;
        std::size_t left = 0;
        int taking = 0;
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

    // Takes steps of the current block, from its end, until none is left;
    // whoever ends the last step unmaps the block, and only then is the
    // block gone: whoever waits for it needs the room it held. Called and
    // returns with the lock held.
    void takeSteps(std::unique_lock<std::mutex>& lock) noexcept {
        while (mCurrent.block && mCurrent.left > 0) {
            const std::size_t step = std::min(mCurrent.left, kGiveBackStep);
            mCurrent.left -= step;
            char* const at = mCurrent.block + mCurrent.left;
            ++mCurrent.taking;
            lock.unlock();
            (void)madvise(at, step, MADV_DONTNEED);
            lock.lock();
            if (--mCurrent.taking == 0 && mCurrent.left == 0) {
                char* const block = mCurrent.block;
                const std::size_t bytes = mCurrent.bytes;
                lock.unlock();
                (void)munmap(block, bytes);
                lock.lock();
                mCurrent = Current{};
                ++mCurrentNumber;
                mGone.notify_all();
                mWake.notify_one(); // the thread, for the next block
                return;
            }
        }
    }

    void run() noexcept {
        pthread_setname_np(pthread_self(), "cpc-pages");
        std::unique_lock<std::mutex> lock(mMutex);
        for (;;) {
            mWake.wait(lock, [this] { return mFirst && !mCurrent.block; });
            Waiting* const waiting = mFirst;
            mFirst = waiting->next;
            mCurrent.block = reinterpret_cast<char*>(waiting);
            mCurrent.bytes = mCurrent.left = waiting->bytes;
            takeSteps(lock);
        }
    }

    std::mutex mMutex;
    // Told when a block is handed over or the current one is gone.
    std::condition_variable mWake;
    Waiting* mFirst = nullptr;
    bool mRunning = false;
    Current mCurrent;
    // Counts the blocks given back by steps: a waiter tells by it that the
    // block it waited for is gone, whichever block is current by then.
    std::uint64_t mCurrentNumber = 0;
    // Told when the current block is gone.
    std::condition_variable mGone;
};

// Backs the whole pages [block, block + bytes): the system gives each a
// zeroed page of memory. In one call where the system can; else by writing
// a zero to each page, which faults it in.
void backPages(char* block, std::size_t bytes) noexcept {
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
// of it the system zeroing the pages, and that work divides. The block is
// backed in parts of kPartBytes, which the caller and up to kHelpers threads
// (as the CPUs the process may use allow; past that, they only wait for one
// another) take one after another until none is left. The caller waits only
// for parts a helper has taken and is backing: on a busy machine, where a
// helper may not run for a while, the caller backs the rest itself, as it
// would alone. A helper that comes once the block is done finds nothing to
// take and ends.
//
// The helpers allocate nothing (a thread that frees or allocates memory
// gets an allocator's arena of its own, a large reservation of address
// space) and have small stacks. One block is backed in parts at a time; a
// caller that finds another one being backed backs its own alone.
constexpr std::size_t kPartBytes = std::size_t(4) << 20;
constexpr int kHelpers = 3;
constexpr std::size_t kHelperStack = std::size_t(256) << 10;

class PartedBacking {
public:
    // Never destroyed: a helper may come after the process has gone on.
    // Made in place, not on the heap: a block may be taken when memory has
    // run out.
    static PartedBacking& instance() noexcept {
        alignas(PartedBacking) static unsigned char place[sizeof(PartedBacking)];
        static PartedBacking* const backing = ::new (place) PartedBacking;
        return *backing;
    }

    void back(char* block, std::size_t bytes) noexcept {
        const std::size_t parts = (bytes + kPartBytes - 1) / kPartBytes;
        // The CPUs as they are now: the process may have been confined since.
        const int helpers =
            parts > 1 ? int(std::min<std::size_t>(std::size_t(std::clamp(processCpus() - 1, 0, kHelpers)), parts - 1))
                      : 0;
        std::unique_lock<std::mutex> lock(mMutex, std::defer_lock);
        try {
            lock.lock();
        } catch (...) {
            return backPages(block, bytes);
        }
        if (helpers == 0 || mBlock) {
            lock.unlock();
            return backPages(block, bytes);
        }
        mBlock = block;
        mBytes = bytes;
        mParts = parts;
        mNext = 0;
        lock.unlock();
        startHelpers(helpers);
        lock.lock();
        takeParts(lock);
        mDone.wait(lock, [this] { return mBacking == 0; });
        mBlock = nullptr;
    }

private:
    static void startHelpers(int helpers) noexcept {
        pthread_attr_t attributes;
        if (pthread_attr_init(&attributes) != 0) return;
        if (pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) == 0 &&
            pthread_attr_setstacksize(&attributes, kHelperStack) == 0) {
            for (int i = 0; i < helpers; ++i) {
                pthread_t helper;
                if (pthread_create(&helper, &attributes, &PartedBacking::help, nullptr) != 0) break;
            }
        }
        pthread_attr_destroy(&attributes);
    }

    static void* help(void*) noexcept {
        PartedBacking& backing = instance();
        try {
            std::unique_lock<std::mutex> lock(backing.mMutex);
            backing.takeParts(lock);
        } catch (...) {
        }
        return nullptr;
    }

    // Backs parts of the current block until none is left to take. Called
    // and returns with the lock held.
    void takeParts(std::unique_lock<std::mutex>& lock) noexcept {
        while (mBlock && mNext < mParts) {
            const std::size_t from = mNext++ * kPartBytes;
            char* const at = mBlock + from;
            const std::size_t n = std::min(kPartBytes, mBytes - from);
            ++mBacking;
            lock.unlock();
            backPages(at, n);
            lock.lock();
            if (--mBacking == 0 && mNext >= mParts) mDone.notify_all();
        }
    }

    std::mutex mMutex;
    std::condition_variable mDone;
    // The block being backed, its parts, the next part to take and the
    // parts being backed.
    char* mBlock = nullptr;
    std::size_t mBytes = 0;
    std::size_t mParts = 0;
    std::size_t mNext = 0;
    std::size_t mBacking = 0;
};

void backInParts(char* block, std::size_t bytes) noexcept { PartedBacking::instance().back(block, bytes); }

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
        // Pages let go go first, as for a block taken: the room they hold may
        // be the room the growth needs.
        PageReturn::instance().giveBackWaiting();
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
