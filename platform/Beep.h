#pragma once

#include <functional>

// The system alert sound, played when a request is refused.
void Beep();

// Replaces the sound (tests count beeps); an empty function restores the real
// one.
void setBeepHandler(std::function<void()> handler);
