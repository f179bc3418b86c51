#include "services/trdLogFileWriter.h"

#include "platform/SaveFile.h"
#include "platform/UserFolders.h"
#include "services/KtMessage.h"
#include "services/KtMessageCenter.h"
#include "services/mLog.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <string_view>

namespace {
// The message about an unwritable log file is posted once per process.
std::atomic<bool> hasRun{false};
} // namespace

namespace {
bool readWholeFile(const std::string& path, std::string& text) {
    QFile in(QString::fromStdString(path));
    if (!in.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = in.readAll();
    if (in.error() != QFileDevice::NoError) return false;
    text = bytes.toStdString();
    return true;
}
} // namespace

trdLogFileWriter::trdLogFileWriter() : readLogFile(readWholeFile) {}

trdLogFileWriter::trdLogFileWriter(std::string logFilePath)
    : readLogFile(readWholeFile), fixedPath(std::move(logFilePath)) {}

trdLogFileWriter::~trdLogFileWriter() {
    {
        std::lock_guard<std::mutex> lock(queueLock);
        stopRequested = true;
    }
    wake.notify_all();
    if (worker.joinable()) worker.join();
    CleanUp();
}

void trdLogFileWriter::handOver(logItem item) {
    {
        std::lock_guard<std::mutex> lock(queueLock);
        if (stopRequested) return;
        logItems.push_back(std::move(item));
        runRequested = true;
        if (!worker.joinable()) worker = std::thread([this] { threadMain(); });
    }
    wake.notify_one();
}

std::size_t trdLogFileWriter::pendingItems() const {
    std::lock_guard<std::mutex> lock(queueLock);
    return logItems.size();
}

bool trdLogFileWriter::isRunning() const {
    std::lock_guard<std::mutex> lock(queueLock);
    return runRequested || runUnderWay;
}

void trdLogFileWriter::threadMain() {
    while (true) {
        {
            std::unique_lock<std::mutex> lock(queueLock);
            wake.wait(lock, [this] { return runRequested || stopRequested; });
            // Items handed over before the stop are still written.
            if (!runRequested) return;
            runRequested = false;
            runUnderWay = true;
        }
        try {
            Event_Run();
        } catch (...) {
            setLastError("Unexpected failure while writing the log file");
        }
        ++mFinishedRuns;
        std::lock_guard<std::mutex> lock(queueLock);
        runUnderWay = false;
    }
}

void trdLogFileWriter::Event_Run() {
    std::lock_guard<std::recursive_mutex> lock(fileLock);
    if (!setLogOutStream()) return;
    if (curLineCount < 1) curLineCount = getLogfileLineCount();
    // Counting may have closed the file and failed to reopen it.
    if (!logFileOutStream.is_open()) return;

    std::deque<logItem> batch;
    {
        std::lock_guard<std::mutex> q(queueLock);
        batch = logItems;
    }
    std::string lines;
    for (const logItem& item : batch) lines.append(item.getLogString()).push_back('\n');
    const std::size_t batchSize = batch.size();
    // Every line written counts, so a burst cannot grow the file past the
    // bound. A run that reaches it writes its lines together with the trim, so
    // the file never shows them before it is back under the bound.
    const int64_t count = curLineCount + static_cast<int64_t>(batchSize);
    const bool written = count >= maxLines ? truncateLogFile(lines) : appendLines(lines);
    if (!written) return;  // the items stay queued for the next run
    if (count < maxLines) curLineCount = count;
    {
        std::lock_guard<std::mutex> q(queueLock);
        logItems.erase(logItems.begin(), logItems.begin() + static_cast<std::ptrdiff_t>(batchSize));
    }
}

bool trdLogFileWriter::appendLines(const std::string& lines) {
    logFileOutStream << lines;
    logFileOutStream.flush();
    if (logFileOutStream) return true;
    setLastError("Unable to write to logFileOutStream");
    CloseLogFile();
    return false;
}

bool trdLogFileWriter::setLogOutStream() {
    std::lock_guard<std::recursive_mutex> lock(fileLock);
    setLastError("");
    if (logFileOutStream.is_open()) return true;
    const std::string path = getLogfileFolderitem();
    if (path.empty()) {
        setLastError("logFolderitem is nil");
        return false;
    }
    logFileOutStream.clear();
    logFileOutStream.open(path, std::ios::out | std::ios::app | std::ios::binary);
    if (logFileOutStream.is_open()) return true;
    setLastError("Unable to create logFileOutStream");
    if (!hasRun.exchange(true)) {
        auto msg = std::make_shared<KtMessage>();
        msg->senderName = "trdLogFileWriter.setLogOutStream";
        msg->setCommand("Unable to write to log file\n\nPerhaps you have too few permissions for the folder or you "
                        "are running more than one instance of Castorel?");
        msg->type = KtMessage::msgTypeMessageBox;
        KtMessageCenter::instance().addMsg(msg, false);
    }
    return false;
}

bool trdLogFileWriter::truncateLogFile(const std::string& newLines) {
    std::lock_guard<std::recursive_mutex> lock(fileLock);
    setLastError("");
    const int64_t newLineCount = std::count(newLines.begin(), newLines.end(), '\n');

    CloseLogFile();
    const std::string path = getLogfileFolderitem();
    std::string text;
    const bool read = !path.empty() && readLogFile(path, text);
    bool written = false;
    int64_t lines = 0;
    if (read) {
        // Keep the newest lines, the new ones included: everything after the
        // line end that leaves linesKeptByTrim line ends behind it.
        text += newLines;
        lines = std::count(text.begin(), text.end(), '\n');
        std::size_t from = 0;
        for (int64_t drop = lines - linesKeptByTrim; drop > 0; --drop) from = text.find('\n', from) + 1;
        // The old file is replaced only once the kept text is safely written.
        written = saveFileReplacing(path, std::string_view(text).substr(from));
    }
    if (written) {
        // The new lines are in the file, whether or not the stream opens again.
        curLineCount = std::min<int64_t>(lines, linesKeptByTrim) + 1;
        setLogOutStream();
        return true;
    }
    // The file stays as it is and takes the new lines at its end; the count
    // stays at or above the bound, so the next run tries again.
    const bool appended = setLogOutStream() && appendLines(newLines);
    if (appended) {
        curLineCount += newLineCount;
        // Reopening clears the last error, so the trim's failure is noted after it.
        setLastError(read ? "Unable to trim the log file" : "Unable to read the log file");
    }
    return appended;
}

int64_t trdLogFileWriter::getLogfileLineCount() {
    std::lock_guard<std::recursive_mutex> lock(fileLock);
    setLastError("");
    const std::string path = getLogfileFolderitem();
    if (path.empty()) {
        setLastError("f is nil");
        return -1;
    }
    QFile file(QString::fromStdString(path));
    if (!file.exists()) {
        setLastError("f does not exist");
        return -1;
    }
    CloseLogFile();
    int64_t count = 0;
    std::string text;
    if (readLogFile(path, text)) count = std::count(text.begin(), text.end(), '\n');
    if (!setLogOutStream()) setLastError("unable to restart logFileOutStream");
    return count;
}

std::string trdLogFileWriter::getLogfileFolderitem() {
    setLastError("");
    if (!fixedPath.empty()) return fixedPath;
    const std::string appData = applicationDataFolder();
    const std::string folderName = mLog::writeFolderName();
    if (appData.empty() || folderName.empty()) {
        setLastError("Unable to get applicationDataFolder");
        return {};
    }
    const QString folder = QString::fromStdString(appData + "/" + folderName);
    if (!QFileInfo(folder).isDir()) QDir().mkpath(folder);
    if (!QFileInfo(folder).isDir()) {
        setLastError("Unable to create appDataFolder");
        return {};
    }
    return folder.toStdString() + "/" + logFileName();
}

std::string trdLogFileWriter::logFileName() { return mLog::writeFolderName() + "_Log.txt"; }

void trdLogFileWriter::ClearLog() {
    std::lock_guard<std::recursive_mutex> lock(fileLock);
    if (!setLogOutStream()) return;
    CloseLogFile();
    if (!saveFileReplacing(getLogfileFolderitem(), {})) setLastError("Unable to clear the log file");
    setLogOutStream();
}

void trdLogFileWriter::CloseLogFile() {
    std::lock_guard<std::recursive_mutex> lock(fileLock);
    if (logFileOutStream.is_open()) logFileOutStream.close();
    logFileOutStream.clear();
}

void trdLogFileWriter::CleanUp() {
    setLastError("");
    CloseLogFile();
}

std::string trdLogFileWriter::lastError() const {
    std::lock_guard<std::mutex> lock(errorLock);
    return mLastError;
}

void trdLogFileWriter::setLastError(const std::string& text) {
    std::lock_guard<std::mutex> lock(errorLock);
    mLastError = text;
}
