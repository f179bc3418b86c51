#include "platform/HighlightColor.h"

#include <QGuiApplication>
#include <QPalette>

Color HighlightColor() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return FallbackHighlightColor;
    const QColor c = QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight);
    if (!c.isValid()) return FallbackHighlightColor;
    return Color::RGB(c.red(), c.green(), c.blue());
}
