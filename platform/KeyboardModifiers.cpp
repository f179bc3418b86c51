/*
 * Answers the held Shift, Control, Alt and Meta keys from Qt's live keyboard state, or from a
 * replacement function once one is installed; installing an empty function restores the live
 * query.
 */
#include "platform/KeyboardModifiers.h"

#include <QGuiApplication>

namespace {
std::function<KeyboardModifiers()>& query() {
    static std::function<KeyboardModifiers()> replacement;
    return replacement;
}
} // namespace

KeyboardModifiers currentKeyboardModifiers() {
    if (query()) return query()();
    const Qt::KeyboardModifiers held = QGuiApplication::queryKeyboardModifiers();
    KeyboardModifiers m;
    m.shift = held.testFlag(Qt::ShiftModifier);
    m.control = held.testFlag(Qt::ControlModifier);
    m.alt = held.testFlag(Qt::AltModifier);
    m.meta = held.testFlag(Qt::MetaModifier);
    return m;
}

void setKeyboardModifiersQuery(std::function<KeyboardModifiers()> replacement) {
    query() = std::move(replacement);
}
