#pragma once

#include <functional>

// True on the thread that runs the application's event loop.
bool isMainThread();

// Queues `fn` to run on the main thread's event loop, from any thread. Runs it
// at once when there is no application object (plain tools and some tests).
// Exceptions thrown by `fn` are caught and reported on the debug log.
void runOnMainThread(std::function<void()> fn);
