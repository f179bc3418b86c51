/*
 * Names the running executable: a non-empty name set by setExecutableFileName wins, otherwise the
 * last component of the real path is returned.
 */
#include "platform/ExecutableFile.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <mutex>

namespace {
std::mutex nameMutex;
std::string nameOverride;
} // namespace

std::string executableFileName() {
    {
        std::lock_guard<std::mutex> lock(nameMutex);
        if (!nameOverride.empty()) return nameOverride;
    }
    // Before the application object exists, the path is read from the /proc/self/exe link.
    QString path = QCoreApplication::instance() ? QCoreApplication::applicationFilePath()
                                                : QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    return QFileInfo(path).fileName().toStdString();
}

void setExecutableFileName(const std::string& name) {
    std::lock_guard<std::mutex> lock(nameMutex);
    nameOverride = name;
}
