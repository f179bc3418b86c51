#pragma once

// A keyboard whose modifier keys the test sets; installed with
// setKeyboardState for the life of the object.
#include "platform/KeyboardState.h"

#include <memory>

namespace testsupport {

class FakeKeyboardState final : public KeyboardState {
public:
    KeyModifiers held;
    KeyModifiers modifiers() override { return held; }
};

class ScopedFakeKeyboard {
public:
    ScopedFakeKeyboard() : mState(std::make_shared<FakeKeyboardState>()) { setKeyboardState(mState); }
    ~ScopedFakeKeyboard() { setKeyboardState(nullptr); }
    ScopedFakeKeyboard(const ScopedFakeKeyboard&) = delete;
    ScopedFakeKeyboard& operator=(const ScopedFakeKeyboard&) = delete;
    KeyModifiers& held() { return mState->held; }

private:
    std::shared_ptr<FakeKeyboardState> mState;
};

} // namespace testsupport
