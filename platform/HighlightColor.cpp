/*
 * Reads the highlight and base colours of the running Qt GUI application's active palette, with
 * fixed fallbacks when there is no GUI application or the colour is invalid.
 */
#include "platform/HighlightColor.h"

#include <QGuiApplication>
#include <QPalette>

Color HighlightColor() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return FallbackHighlightColor;
    const QColor c = QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight);
    if (!c.isValid()) return FallbackHighlightColor;
    // Alpha is dropped, so the result is opaque.
    return Color::RGB(c.red(), c.green(), c.blue());
}

Color BaseColor() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return Color(0xFFFFFF);
    const QColor c = QGuiApplication::palette().color(QPalette::Active, QPalette::Base);
    if (!c.isValid()) return Color(0xFFFFFF);
    return Color::RGB(c.red(), c.green(), c.blue());
}
