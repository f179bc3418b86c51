#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class ktLogListener;

// Application-wide logging. log() may be called from any thread; it only
// queues the item. Shortly after, on the main thread, every queued item is
// delivered in order to the log window, the system debug log ("sender:text"),
// each listener of logListeners() and, in debug builds when asked, a message box.
namespace mLog {

void log(const std::string& text, const std::string& sender, bool showMessageBoxForDebug = false);

// Listeners receiving every delivered item, in index order. Main thread only.
std::vector<std::shared_ptr<ktLogListener>>& logListeners();

// Also writes each logged item as a line of the log file. Off by default.
extern std::atomic<bool> writeToLogFile;

// Name of the log folder and stem of the log file's name: the executable's
// name without its extension, dots removed and blanks turned into "_".
// Taken once per process (until it is not empty).
std::string writeFolderName();
// The same name for a given display name of the executable.
std::string writeFolderNameFor(const std::string& displayName);

} // namespace mLog
