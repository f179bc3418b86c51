#pragma once

#include <functional>

// The modifier keys held down. Option is Alt; Command is Control on Linux.
struct KeyboardModifiers {
    bool shift = false;
    bool control = false;
    bool alt = false;
    bool meta = false;
};

// The keyboard's modifier state at the moment of asking (not the state
// recorded with the event being handled). Main thread only.
KeyboardModifiers currentKeyboardModifiers();

// Replaces the query (tests); an empty function restores the live state.
void setKeyboardModifiersQuery(std::function<KeyboardModifiers()> query);
