#pragma once

#include <functional>
#include <string>

// Writes one item to the system debug log (standard error), one line per item.
// Safe from any thread.
void systemDebugLog(const std::string& line);

// Replaces the sink (tests); an empty function restores standard error.
void setDebugLogSink(std::function<void(const std::string&)> sink);
