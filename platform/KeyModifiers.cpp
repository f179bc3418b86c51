/*
 * Answers the held Control, Alt and Shift keys from Qt's live keyboard state, or from an installed
 * replacement function when one is set.
 */
#include "platform/KeyModifiers.h"

#include <QGuiApplication>

namespace {
std::function<KeyModifiers()>& source() {
    static std::function<KeyModifiers()> s;
    return s;
}
} // namespace

KeyModifiers currentKeyModifiers() {
    if (source()) return source()();
    KeyModifiers keys;
    // Without an application object every key reads as released.
    if (!QGuiApplication::instance()) return keys;
    const Qt::KeyboardModifiers held = QGuiApplication::queryKeyboardModifiers();
    keys.control = held.testFlag(Qt::ControlModifier);
    keys.alt = held.testFlag(Qt::AltModifier);
    keys.shift = held.testFlag(Qt::ShiftModifier);
    return keys;
}

void setKeyModifiersSource(std::function<KeyModifiers()> s) { source() = std::move(s); }
