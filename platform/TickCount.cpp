/*
 * Gives ticks of 1/60 second from the steady clock, or from a replacement clock installed under
 * the same mutex.
 */
#include "platform/TickCount.h"

#include <chrono>
#include <mutex>

namespace {
std::mutex clockMutex;
std::function<int64_t()> clockOverride;
} // namespace

int64_t TickCount() {
    {
        std::lock_guard<std::mutex> lock(clockMutex);
        // The replacement runs while the mutex is held, so it must not call setTickClock itself.
        if (clockOverride) return clockOverride();
    }
    using namespace std::chrono;
    auto ns = duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
    // Multiplying before dividing keeps sub-second precision: 1.5 s of nanoseconds gives 90 ticks.
    return ns * 60 / 1000000000;
}

void setTickClock(std::function<int64_t()> clock) {
    std::lock_guard<std::mutex> lock(clockMutex);
    clockOverride = std::move(clock);
}
