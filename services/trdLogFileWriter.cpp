#include "services/trdLogFileWriter.h"

#include "platform/UserFolders.h"
#include "services/KtMessage.h"
#include "services/KtMessageCenter.h"
#include "services/mLog.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QString>

#include <algorithm>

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
    for (const logItem& item : batch) logFileOutStream << item.getLogString() << '\n';
    logFileOutStream.flush();
    if (!logFileOutStream) {
        // Keep the items for the next run.
        setLastError("Unable to write to logFileOutStream");
        CloseLogFile();
        return;
    }
    {
        std::lock_guard<std::mutex> q(queueLock);
        logItems.erase(logItems.begin(), logItems.begin() + static_cast<std::ptrdiff_t>(batch.size()));
    }
    // Every line written counts, so a burst cannot grow the file past the bound.
    curLineCount += static_cast<int64_t>(batch.size());
    truncateLogFile();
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

void trdLogFileWriter::truncateLogFile() {
    std::lock_guard<std::recursive_mutex> lock(fileLock);
    setLastError("");
    if (curLineCount < maxLines) return;

    CloseLogFile();
    const std::string path = getLogfileFolderitem();
    std::string text;
    if (path.empty() || !readLogFile(path, text)) {
        // An unreadable file is left as it is; the next run tries again.
        setLogOutStream();
        setLastError("Unable to read the log file");
        return;
    }
    // Keep the newest lines: everything after the line end that leaves
    // linesKeptByTrim line ends behind it.
    const int64_t lines = std::count(text.begin(), text.end(), '\n');
    std::size_t from = 0;
    for (int64_t drop = lines - linesKeptByTrim; drop > 0; --drop) from = text.find('\n', from) + 1;
    const QByteArray kept = QByteArray::fromStdString(text.substr(from));

    // The old file is replaced only once the kept text is safely written.
    QSaveFile out(QString::fromStdString(path));
    const bool written = out.open(QIODevice::WriteOnly) && out.write(kept) == kept.size() && out.commit();
    // Reopening clears the last error, so the trim's failure is noted after it.
    if (setLogOutStream() && written) curLineCount = std::min<int64_t>(lines, linesKeptByTrim) + 1;
    if (!written) setLastError("Unable to trim the log file");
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
    QSaveFile empty(QString::fromStdString(getLogfileFolderitem()));
    if (!(empty.open(QIODevice::WriteOnly) && empty.commit())) setLastError("Unable to clear the log file");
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
