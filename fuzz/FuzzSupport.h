#pragma once

// Shared set-up of the fuzz targets: a core application so that mLog's
// delivery timer has an event loop, a silent debug log, and a drain of the
// log queue after every input so that it never grows.

#include "platform/DebugLog.h"

#include <QCoreApplication>

#include <cstdlib>

inline void fuzzSetUp(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    setDebugLogSink([](const std::string&) {});
}

inline void fuzzDrainLog() { QCoreApplication::processEvents(); }
