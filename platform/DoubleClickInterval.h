#pragma once

#include <cstdint>
#include <functional>

// The desktop's double-click interval in ticks (1/60 s), as the system
// reports it (0 when it reports none).
int64_t DoubleClickIntervalTicks();

// Replaces the system's answer (tests); an empty function restores it.
void setDoubleClickIntervalSource(std::function<int64_t()> source);
