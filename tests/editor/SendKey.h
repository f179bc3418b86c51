#pragma once

// A key press sent to a widget as the window system delivers it.

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

namespace editortest {

// Sends a key press and answers whether it was accepted. The application
// keeps the modifiers of the last key press as the live keyboard state: a
// press with none, sent elsewhere, sets them back.
inline bool sendKey(QWidget& w, QKeyEvent press) {
    press.setAccepted(false);
    QCoreApplication::sendEvent(&w, &press);
    QWidget elsewhere;
    QKeyEvent none(QEvent::KeyPress, 0, Qt::NoModifier);
    QCoreApplication::sendEvent(&elsewhere, &none);
    return press.isAccepted();
}

} // namespace editortest
