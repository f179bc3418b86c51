/*
 * Sends debug lines to a sink that can be swapped at run time, or else to standard error; one
 * mutex serialises both.
 */
#include "platform/DebugLog.h"

#include <cstdio>
#include <mutex>

namespace {
std::mutex sinkMutex;
std::function<void(const std::string&)> sinkOverride;
} // namespace

void systemDebugLog(const std::string& line) {
    std::lock_guard<std::mutex> lock(sinkMutex);
    // The sink runs with the lock held, so calling back into either function would deadlock.
    if (sinkOverride) {
        sinkOverride(line);
        return;
    }
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

void setDebugLogSink(std::function<void(const std::string&)> sink) {
    std::lock_guard<std::mutex> lock(sinkMutex);
    sinkOverride = std::move(sink);
}
