/*
 * Decides which modifier keys the editor sees: those of the innermost EventModifiersScope, else an
 * installed replacement KeyboardState, else Qt's live keyboard state. Scopes form a stack linked
 * through mOuter, pushed by the constructor and popped by the destructor, so they must end in
 * reverse order of opening.
 */
#include "platform/KeyboardState.h"

#include <QGuiApplication>
#include <QInputEvent>

#include <mutex>

namespace {

// Alt becomes option and Control becomes command; Meta is not carried.
KeyModifiers fromQt(Qt::KeyboardModifiers m) {
    KeyModifiers k;
    k.shift = m.testFlag(Qt::ShiftModifier);
    k.option = m.testFlag(Qt::AltModifier);
    k.command = m.testFlag(Qt::ControlModifier);
    return k;
}

class QtKeyboardState final : public KeyboardState {
public:
    KeyModifiers modifiers() override { return fromQt(QGuiApplication::queryKeyboardModifiers()); }
};

std::mutex replacementMutex;
std::shared_ptr<KeyboardState> replacement;

// The innermost open scope (main thread only, like the events themselves).
const EventModifiersScope* innermostScope = nullptr;

} // namespace

void setKeyboardState(std::shared_ptr<KeyboardState> r) {
    std::lock_guard<std::mutex> lock(replacementMutex);
    replacement = std::move(r);
}

KeyModifiers modifiersOfEvent(const QInputEvent& event) {
    return fromQt(event.modifiers());
}

EventModifiersScope::EventModifiersScope(KeyModifiers modifiers)
    : mOuter(innermostScope), mModifiers(modifiers) {
    innermostScope = this;
}

EventModifiersScope::EventModifiersScope(const QInputEvent& event)
    : EventModifiersScope(modifiersOfEvent(event)) {}

EventModifiersScope::~EventModifiersScope() {
    innermostScope = mOuter;
}

KeyModifiers currentModifiers() {
    if (innermostScope) return innermostScope->mModifiers;
    std::shared_ptr<KeyboardState> state;
    {
        std::lock_guard<std::mutex> lock(replacementMutex);
        // The shared_ptr is copied under the lock, so a concurrent setKeyboardState cannot destroy
        // the state while modifiers() runs.
        state = replacement;
    }
    if (state) return state->modifiers();
    static QtKeyboardState qtState;
    return qtState.modifiers();
}
