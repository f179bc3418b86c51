#pragma once

#include <cstdint>
#include <functional>

// Ticks of 1/60 s since an arbitrary start, from a monotonic clock.
int64_t TickCount();

// Replaces the clock (tests); an empty function restores the real one.
void setTickClock(std::function<int64_t()> clock);
