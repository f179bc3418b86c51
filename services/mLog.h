#pragma once

#include <string>

// Application-wide logging. Items are queued from any thread and delivered in
// order on the main thread shortly after.
namespace mLog {

void log(const std::string& text, const std::string& sender, bool showMessageBoxForDebug = false);

} // namespace mLog
