#pragma once

#include <functional>

// Sounds the system beep. Main thread only.
void beep();

// Replaces what beep() does (tests count beeps); an empty function restores
// the system beep.
void setBeepSink(std::function<void()> sink);
