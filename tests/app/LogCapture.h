#pragma once

// Collects what mLog delivers to the system debug log while a piece of code runs.

#include "platform/DebugLog.h"
#include "services/mLog.h"

#include "support/TestSupport.h"

#include <functional>
#include <string>
#include <vector>

inline std::vector<std::string> logLinesOf(const std::function<void()>& action) {
    std::vector<std::string> lines;
    bool done = false;
    setDebugLogSink([&](const std::string& line) {
        if (line == "test:end")
            done = true;
        else if (!done)
            lines.push_back(line);
    });
    action();
    mLog::log("end", "test");
    testsupport::runEventsUntil([&] { return done; });
    setDebugLogSink(nullptr);
    return lines;
}
