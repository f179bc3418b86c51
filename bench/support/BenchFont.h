#pragma once

#include <QFontDatabase>
#include <QStringList>

#include <string>

// The code font the benches draw with, the same on every machine that has
// the DejaVu fonts: registered with the application once.
inline std::string benchFontFamily() {
    static const int id = QFontDatabase::addApplicationFont("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
    return QFontDatabase::applicationFontFamilies(id).value(0).toStdString();
}
