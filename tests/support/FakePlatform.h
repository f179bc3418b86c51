#pragma once

// Fakes for the platform hooks that the editor calls: the alert sound, the
// menu-enabling pass and the tick clock. Each installs itself for its
// lifetime and restores the real hook when it goes away.

#include "platform/Beep.h"
#include "platform/MenuRefresh.h"
#include "platform/TickCount.h"

#include <atomic>
#include <cstdint>

namespace testsupport {

class FakeBeep {
public:
    FakeBeep() {
        setBeepHandler([this] { ++count; });
    }
    ~FakeBeep() { setBeepHandler({}); }
    FakeBeep(const FakeBeep&) = delete;
    FakeBeep& operator=(const FakeBeep&) = delete;
    std::atomic<int> count{0};
};

class FakeMenuRefresh {
public:
    FakeMenuRefresh() {
        setMenuRefreshHandler([this] { ++count; });
    }
    ~FakeMenuRefresh() { setMenuRefreshHandler({}); }
    FakeMenuRefresh(const FakeMenuRefresh&) = delete;
    FakeMenuRefresh& operator=(const FakeMenuRefresh&) = delete;
    int count = 0;
};

// A tick clock that moves only when told to.
class FakeClock {
public:
    explicit FakeClock(int64_t start = 1000) : now(start) {
        setTickClock([this] { return now.load(); });
    }
    ~FakeClock() { setTickClock({}); }
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;
    void advance(int64_t ticks) { now += ticks; }
    std::atomic<int64_t> now;
};

} // namespace testsupport
