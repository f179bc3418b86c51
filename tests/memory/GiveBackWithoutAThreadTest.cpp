// Large blocks let go while no thread can be had to give them back: the
// process goes on, and the block goes back to the system in place. Each case
// runs in a process of its own, started anew, in which no block was let go
// before (the thread that gives blocks back starts with the first).
//
// This program's operator new refuses, on demand, the thread that asks: a
// std::thread's state is allocated with it.

#include "memory/RefusingNew.h"
#include "platform/MemoryAdvice.h"
#include "support/ProcessMemory.h"
#include "textmodel/GapBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include <pthread.h>

namespace {

thread_local bool refuseNew = false;
// Allocations the thread may still make before new refuses it; none is
// counted while negative.
thread_local long allowedNews = -1;
thread_local long newsMade = 0;

} // namespace

void memorytest::refuseNew(bool refuse) {
    ::refuseNew = refuse;
    allowedNews = -1;
}

void memorytest::refuseNewAfter(long allocations) { allowedNews = allocations; }

long memorytest::newsMade() { return ::newsMade; }

void* operator new(std::size_t bytes) {
    if (refuseNew) throw std::bad_alloc();
    if (allowedNews == 0) {
        refuseNew = true;
        throw std::bad_alloc();
    }
    if (allowedNews > 0) --allowedNews;
    ++newsMade;
    if (void* p = std::malloc(bytes ? bytes : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using testsupport::wordAt;

// How a child's case ends: Held when everything held.
enum Outcome : int { Held = 0, SetUpFailed = 2, KeptInPlace = 3, NextNeverGivenBack = 4 };

// Something that holds a large block: a place in the block, the eight bytes
// it holds there, and how it lets the block go.
struct Holder {
    const void* at;
    std::uint64_t word;
    std::function<void()> letGo;
};

constexpr std::size_t kBytes = std::size_t(16) << 20;

Holder aBlock() {
    constexpr std::uint64_t mark = 0x5eedc0de5eedc0deull;
    auto* block = static_cast<unsigned char*>(allocateLargeBlock(kBytes));
    if (!block) return {nullptr, 0, {}};
    std::memcpy(block + kBytes / 2, &mark, sizeof mark);
    return {block + kBytes / 2, mark, [block] { releaseLargeBlock(block, kBytes); }};
}

// A text store holding a large text; destroying it lets its block go.
Holder aTextStore() {
    auto store = std::make_shared<GapBuffer>();
    store->setText(std::string(std::size_t(4) << 20, 'z'));
    const char32_t* cells = store->cellSpans(0, store->Length()).first.data();
    return {cells + 1000, (std::uint64_t('z') << 32) | 'z', [store]() mutable { store.reset(); }};
}

// Once a thread can be had again, the next block let go is given back by it.
bool nextBlockGoesBack() {
    const Holder next = aBlock();
    if (!next.at) return false;
    next.letGo();
    return testsupport::wordGoes(next.at, next.word);
}

// The ways no thread can be had: each keeps any thread from starting (true
// when it does) and has an undoing.
struct Reason {
    const char* what;
    bool (*keepThreadsFromStarting)();
    void (*undo)();
};

bool refuseNewHere() {
    refuseNew = true;
    return true;
}
void allowNewHere() { refuseNew = false; }

// Threads start with a stack larger than the address space, which no
// system gives; the refusal shows where the program looks for it.
bool noRoomForAStack() {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    const bool set = pthread_attr_setstacksize(&attributes, std::size_t(1) << 50) == 0 &&
                     pthread_setattr_default_np(&attributes) == 0;
    pthread_attr_destroy(&attributes);
    if (!set) return false;
    try {
        std::thread([] {}).join();
        return false;
    } catch (const std::system_error&) {
        return true;
    }
}
void stacksAsBefore() {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, std::size_t(8) << 20);
    pthread_setattr_default_np(&attributes);
    pthread_attr_destroy(&attributes);
}

const Reason kReasons[] = {
    {"no memory for the thread's state", refuseNewHere, allowNewHere},
    {"no room for the thread's stack", noRoomForAStack, stacksAsBefore},
};

const std::pair<const char*, Holder (*)()> kHolders[] = {
    {"a large block", aBlock},
    {"a text store's destructor", aTextStore},
};

// The block is gone as the letting go returns (given back in place), and
// the next block, once threads can start again, is given back by the thread.
Outcome letGoWithout(const Reason& reason, Holder (*make)()) {
    const Holder holder = make();
    if (!holder.at || wordAt(holder.at) != holder.word) return SetUpFailed;
    if (!reason.keepThreadsFromStarting()) return SetUpFailed;
    holder.letGo();
    reason.undo();
    if (wordAt(holder.at) == holder.word) return KeptInPlace;
    return nextBlockGoesBack() ? Held : NextNeverGivenBack;
}

} // namespace

TEST(GiveBackWithoutAThreadDeathTest, TheBlockGoesBackInPlaceAndTheProcessGoesOn) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const Reason& reason : kReasons) {
        for (const auto& [what, make] : kHolders) {
            SCOPED_TRACE(std::string(what) + ", " + reason.what);
            EXPECT_EXIT(std::_Exit(letGoWithout(reason, make)), ::testing::ExitedWithCode(Held), "");
        }
    }
}
