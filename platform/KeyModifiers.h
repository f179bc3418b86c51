#pragma once

#include <functional>

// The modifier keys held down on the keyboard at the moment of asking (not
// the state recorded with an input event). Main thread only.
struct KeyModifiers {
    bool control = false;
    bool alt = false;  // the Option key
    bool shift = false;
};

KeyModifiers currentKeyModifiers();

// Replaces the keyboard query (tests); an empty function restores it.
void setKeyModifiersSource(std::function<KeyModifiers()> source);
