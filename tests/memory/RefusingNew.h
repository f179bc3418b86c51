#pragma once

// This program's operator new (GiveBackWithoutAThreadTest.cpp) refuses, on
// demand, the thread that asks.

namespace memorytest {
// Whether operator new refuses the calling thread from now on.
void refuseNew(bool refuse);
} // namespace memorytest
