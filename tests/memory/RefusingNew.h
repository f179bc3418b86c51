#pragma once

// This program's operator new (GiveBackWithoutAThreadTest.cpp) refuses, on
// demand, the thread that asks.

namespace memorytest {
// Whether operator new refuses the calling thread from now on.
void refuseNew(bool refuse);
// Lets the calling thread make `allocations` more, then refuses it every
// one after, until refuseNew(false).
void refuseNewAfter(long allocations);
// The allocations the calling thread has made.
long newsMade();
} // namespace memorytest
