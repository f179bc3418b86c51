/*
 * Reports the double-click interval in ticks: an installed override function answers first,
 * otherwise the toolkit's style hints do. The mutex guards only the override.
 */
#include "platform/DoubleClickInterval.h"

#include <QGuiApplication>
#include <QStyleHints>

#include <mutex>

namespace {
std::mutex sourceMutex;
std::function<int64_t()> sourceOverride;
} // namespace

int64_t DoubleClickIntervalTicks() {
    {
        std::lock_guard<std::mutex> lock(sourceMutex);
        if (sourceOverride) return sourceOverride();
    }
    if (!QGuiApplication::instance()) return 0;
    const int ms = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    // Milliseconds become ticks by truncating division, so 400 ms gives 400 * 60 / 1000 = 24.
    return ms <= 0 ? 0 : int64_t(ms) * 60 / 1000;
}

void setDoubleClickIntervalSource(std::function<int64_t()> source) {
    std::lock_guard<std::mutex> lock(sourceMutex);
    sourceOverride = std::move(source);
}
