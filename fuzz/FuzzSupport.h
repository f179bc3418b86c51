#pragma once

// Shared set-up of the fuzz targets: an application on the offscreen
// platform so that mLog's delivery timer has an event loop and its log window
// can be made, a silent debug log, and a drain of the
// log queue after every input so that it never grows.

#include "platform/DebugLog.h"

#include <QApplication>

#include <cstdlib>

inline void fuzzSetUp(int* argc, char*** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication app(*argc, *argv);
    setDebugLogSink([](const std::string&) {});
}

inline void fuzzDrainLog() { QCoreApplication::processEvents(); }
