#pragma once

#include "services/logItem.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// Appends log items to the log file on a thread of its own and keeps the file
// short. handOver() never waits for the file: items pass to the thread through
// a guarded queue, and an item is dropped from the queue only once written.
// The thread is started by the first hand-over, stopped by a flag and joined
// when the writer goes away.
class trdLogFileWriter {
public:
    // The log file "<writeFolderName>_Log.txt" in the folder writeFolderName
    // of the user's application-data folder.
    trdLogFileWriter();
    // A log file at a given path (tests).
    explicit trdLogFileWriter(std::string logFilePath);
    ~trdLogFileWriter();
    trdLogFileWriter(const trdLogFileWriter&) = delete;
    trdLogFileWriter& operator=(const trdLogFileWriter&) = delete;

    // Queues a copy of the item and asks the thread for a run.
    void handOver(logItem item);

    // Items handed over and not written yet (a run that cannot open the file
    // keeps them for the next run).
    std::size_t pendingItems() const;
    // Runs finished (written or not), for callers that wait for the thread.
    int64_t finishedRuns() const { return mFinishedRuns.load(); }
    // True while a run is asked for or under way.
    bool isRunning() const;

    // Full path of the log file (it need not exist); empty when there is none.
    std::string getLogfileFolderitem();
    // Empties the log file; the running line count stays.
    void ClearLog();
    void CloseLogFile();

    // The reason of the last failure.
    std::string lastError() const;

    // Reads the whole log file into `text`; false when it cannot be read.
    // Replaceable (tests), but only before the first hand-over.
    std::function<bool(const std::string& path, std::string& text)> readLogFile;

    // A run whose lines bring the running line count to this trims the file
    // as it writes them...
    static constexpr int64_t maxLines = 400;
    // ...keeping this many of its newest lines, the run's own included.
    static constexpr int64_t linesKeptByTrim = 349;

private:
    void threadMain();
    void Event_Run();
    bool setLogOutStream();
    // Replaces the file by its newest lines with `newLines` at their end; when
    // that cannot be done, appends them. False when they were not written.
    bool truncateLogFile(const std::string& newLines);
    bool appendLines(const std::string& lines);
    int64_t getLogfileLineCount();
    std::string logFileName();
    void CleanUp();
    void setLastError(const std::string& text);

    // Hand-over queue and thread control.
    mutable std::mutex queueLock;
    std::condition_variable wake;
    std::deque<logItem> logItems;
    bool runRequested = false;
    bool stopRequested = false;
    std::thread worker;
    bool runUnderWay = false;
    std::atomic<int64_t> mFinishedRuns{0};

    // The file; guarded by fileLock.
    std::recursive_mutex fileLock;
    std::ofstream logFileOutStream;
    std::string fixedPath;
    // Running count of the file's lines: taken from the file when below 1,
    // raised by the lines each run writes, and set one above the lines kept
    // by a trim.
    int64_t curLineCount = 0;

    mutable std::mutex errorLock;
    std::string mLastError;
};
