#pragma once

#include <memory>

class QInputEvent;

// The modifier keys as the editor sees them. Command is the Ctrl key and
// Option the Alt key of a PC keyboard.
struct KeyModifiers {
    bool shift = false;
    bool option = false;
    bool command = false;
    friend bool operator==(const KeyModifiers&, const KeyModifiers&) = default;
};

// The live state of the modifier keys. The Qt implementation asks the window
// system; tests install a fake with setKeyboardState.
class KeyboardState {
public:
    virtual ~KeyboardState() = default;
    virtual KeyModifiers modifiers() = 0;
};

// Installs a replacement for the live state (tests); nullptr restores Qt's.
void setKeyboardState(std::shared_ptr<KeyboardState> replacement);

// The modifier keys for the input being handled: those of the event in the
// innermost EventModifiersScope, otherwise the live state. Handlers of key
// and mouse events open a scope, so that synthetic events and events that
// waited in the queue carry their own modifiers.
KeyModifiers currentModifiers();

// While alive, currentModifiers() answers `modifiers`. Scopes nest; each
// restores the previous answer when it ends. Main thread only.
class EventModifiersScope {
public:
    explicit EventModifiersScope(KeyModifiers modifiers);
    // The modifiers of a Qt key or mouse event (Qt-side callers).
    explicit EventModifiersScope(const QInputEvent& event);
    ~EventModifiersScope();
    EventModifiersScope(const EventModifiersScope&) = delete;
    EventModifiersScope& operator=(const EventModifiersScope&) = delete;

private:
    const EventModifiersScope* mOuter;
    KeyModifiers mModifiers;
    friend KeyModifiers currentModifiers();
};

// The modifiers a Qt key or mouse event carries.
KeyModifiers modifiersOfEvent(const QInputEvent& event);
