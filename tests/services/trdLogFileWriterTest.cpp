/*
 * Tests trdLogFileWriter, which takes log items through handOver and writes them in runs to a log
 * file. It keeps the file below maxLines by trimming it to the newest lines. finishedRuns,
 * pendingItems, isRunning and lastError let the tests wait for runs and see their outcome.
 * readLogFile can be replaced to watch or fail the reads that a trim makes. The tests cover
 * trimming a 399-line fixture, keeping items while the file cannot be opened, the default path
 * under the data folder, writing on destruction, large bursts, and several senders at once.
 */
#include "services/trdLogFileWriter.h"

#include "FakeDialogs.h"
#include "platform/ExecutableFile.h"
#include "services/mLog.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

using testsupport::runEventsUntil;

namespace {

std::vector<std::string> readLines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Hands one item over and waits for the run it asks for.
void writeOne(trdLogFileWriter& writer, const std::string& text) {
    // Waiting until finishedRuns passes the count taken before handOver means a run after the
    // handover has completed.
    const int64_t runs = writer.finishedRuns();
    writer.handOver(logItem(text, "Test", false));
    ASSERT_TRUE(runEventsUntil([&] { return writer.finishedRuns() > runs; }));
}

// Numbered texts let a line's position be checked against the number of the item it holds.
std::string itemText(int n) { return std::string("item ").append(std::to_string(n)); }

} // namespace

TEST(trdLogFileWriter, TrimsAFullFileToItsNewestLines) {
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/log.txt";
    ASSERT_TRUE(QFile::copy(testsupport::fixturePath("log399.txt").c_str(), QString::fromStdString(path)));
    trdLogFileWriter writer(path);

    // 399 lines counted, this run makes 400: the oldest lines go.
    writeOne(writer, "first");
    auto lines = readLines(path);
    ASSERT_EQ(lines.size(), 349u);
    EXPECT_EQ(lines.front(), "line 52");
    EXPECT_EQ(lines[347], "line 399");
    EXPECT_TRUE(endsWith(lines.back(), "[Test] : first"));
    // No items are left waiting after a successful run.
    EXPECT_EQ(writer.pendingItems(), 0u);

    // The count restarts at 350: 49 more runs append, the 50th trims again.
    for (int i = 0; i < 49; ++i) writeOne(writer, std::string("n").append(std::to_string(i)));
    // 349 + 49 = 398 lines, still below the bound.
    EXPECT_EQ(readLines(path).size(), 398u);
    writeOne(writer, "trim");
    lines = readLines(path);
    ASSERT_EQ(lines.size(), 349u);
    EXPECT_EQ(lines[0], "line 102");
    EXPECT_TRUE(endsWith(lines.back(), "[Test] : trim"));
}

TEST(trdLogFileWriter, UnopenableFileKeepsItemsAndReportsOnce) {
    FakeDialogsScope dialogs;
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/later";
    const std::string path = folder + "/log.txt";
    trdLogFileWriter writer(path);

    // The folder "later" does not exist yet, so each run fails to open the file and keeps its
    // item.
    writeOne(writer, "older");
    writeOne(writer, "old");
    EXPECT_EQ(writer.pendingItems(), 2u);
    EXPECT_EQ(writer.lastError(), "Unable to create logFileOutStream");
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path)));
    // Two runs failed, yet one message is expected; the extra wait gives a second message the
    // chance to appear if one would.
    ASSERT_TRUE(runEventsUntil([&] { return !dialogs->messages.empty(); }));
    testsupport::runEventsFor(20);
    EXPECT_EQ(dialogs->messages,
              (std::vector<std::string>{"Unable to write to log file\n\nPerhaps you have too few permissions for the "
                                        "folder or you are running more than one instance of Castorel?"}));

    // Once the folder exists, the next run writes the kept items first, in their order, then the
    // new one.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    writeOne(writer, "new");
    const auto lines = readLines(path);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(endsWith(lines[0], " : older"));
    EXPECT_TRUE(endsWith(lines[1], " : old"));
    EXPECT_TRUE(endsWith(lines[2], " : new"));
    EXPECT_EQ(writer.pendingItems(), 0u);
}

TEST(trdLogFileWriter, FirstRunCreatesFolderAndFileInApplicationData) {
    QTemporaryDir dir;
    setenv("XDG_DATA_HOME", dir.path().toUtf8().constData(), 1);
    setExecutableFileName("a.b c.app");
    {
        // The default constructor places the log at the data folder, then writeFolderName(), then
        // writeFolderName() followed by "_Log.txt".
        trdLogFileWriter writer;
        const std::string expected = dir.path().toStdString() + "/" + mLog::writeFolderName() + "/" +
                                     mLog::writeFolderName() + "_Log.txt";
        EXPECT_EQ(writer.getLogfileFolderitem(), expected);
        writeOne(writer, "hello");
        EXPECT_EQ(readLines(expected).size(), 1u);

        // ClearLog empties the file, and the next run then leaves it with just one line.
        writer.ClearLog();
        EXPECT_EQ(readAll(expected), "");
        writeOne(writer, "again");
        EXPECT_EQ(readLines(expected).size(), 1u);
    }
    setExecutableFileName("");
    unsetenv("XDG_DATA_HOME");
}

TEST(trdLogFileWriter, ItemsHandedOverBeforeDestructionAreWritten) {
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/log.txt";
    {
        trdLogFileWriter writer(path);
        // Items are handed over without waiting, so leaving the scope must write all 20 before the
        // writer goes away.
        for (int i = 0; i < 20; ++i) writer.handOver(logItem(std::string("i").append(std::to_string(i)), "T", false));
    }
    const auto lines = readLines(path);
    ASSERT_EQ(lines.size(), 20u);
    EXPECT_TRUE(endsWith(lines.front(), " : i0"));
    EXPECT_TRUE(endsWith(lines.back(), " : i19"));
}

TEST(trdLogFileWriter, BurstsOfItemsKeepTheFileBelowTheBound) {
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/log.txt";
    trdLogFileWriter writer(path);
    int next = 0;
    // The bursts include some larger than the bound, a single item and some smaller ones, so
    // trimming is checked at different sizes.
    for (const int burst : {1000, 1, 390, 2000, 60}) {
        for (int i = 0; i < burst; ++i, ++next) writer.handOver(logItem(itemText(next), "B", false));
        // Waiting for the writer to go idle means every item of the burst has been handled.
        ASSERT_TRUE(runEventsUntil([&] { return !writer.isRunning(); }));
        const auto lines = readLines(path);
        SCOPED_TRACE(std::string("after a burst of ").append(std::to_string(burst)));
        EXPECT_LT(lines.size(), static_cast<std::size_t>(trdLogFileWriter::maxLines));
        ASSERT_FALSE(lines.empty());
        // The newest items are kept, in order, ending with the last one.
        EXPECT_TRUE(endsWith(lines.back(), " : " + itemText(next - 1)));
        // The file holds the newest items in order, so after next items in total the first kept
        // item is number next - lines.size(). For example, 1000 items with 349 lines kept would
        // start at item 651.
        const std::size_t firstKept = static_cast<std::size_t>(next) - lines.size();
        EXPECT_TRUE(endsWith(lines.front(), " : " + itemText(static_cast<int>(firstKept))));
    }
}

TEST(trdLogFileWriter, UnreadableFileIsNotEmptiedByTheTrim) {
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/log.txt";
    ASSERT_TRUE(QFile::copy(testsupport::fixturePath("log399.txt").c_str(), QString::fromStdString(path)));
    trdLogFileWriter writer(path);
    std::atomic<bool> readable{true};
    // The wrapper calls the original reader only while readable is true, so the test can make
    // reads fail on demand.
    writer.readLogFile = [&, read = writer.readLogFile](const std::string& p, std::string& text) {
        return readable && read(p, text);
    };
    // The first run counts the file's 399 lines; reading fails from then on.
    writeOne(writer, "counted");
    ASSERT_EQ(readLines(path).size(), 349u);
    for (int i = 0; i < 49; ++i) writeOne(writer, std::string("n").append(std::to_string(i)));
    ASSERT_EQ(readLines(path).size(), 398u);
    readable = false;
    writeOne(writer, "trim fails");
    auto lines = readLines(path);
    ASSERT_EQ(lines.size(), 399u);
    EXPECT_EQ(lines.front(), "line 52");
    EXPECT_TRUE(endsWith(lines.back(), " : trim fails"));
    // lastError records that the read failed.
    EXPECT_EQ(writer.lastError(), "Unable to read the log file");
    // Once the file reads again the next run trims it.
    readable = true;
    writeOne(writer, "trimmed");
    lines = readLines(path);
    // The trim cuts the file back to 349 lines, with "trimmed" as the last.
    ASSERT_EQ(lines.size(), 349u);
    EXPECT_TRUE(endsWith(lines.back(), " : trimmed"));
}

// Bursts handed over from several threads at once. Each round ends with one
// closing item; once it shows as the log's last line, and again once the
// writer is idle, the folder holds the log alone and the log stays within the
// bound. Every trim reads the file as other readers see it at that moment: it
// must never hold the bound's worth of lines either (the lines of a run that
// reaches the bound appear only together with the trim).
TEST(trdLogFileWriter, BurstsFromSeveralThreadsLeaveTheLogAloneAndWithinTheBound) {
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/log.txt";
    trdLogFileWriter writer(path);
    std::atomic<int64_t> mostLinesRead{0};
    // Records the most lines any trim read, counted as line feed characters.
    writer.readLogFile = [&, read = writer.readLogFile](const std::string& p, std::string& text) {
        if (!read(p, text)) return false;
        const int64_t lines = std::count(text.begin(), text.end(), '\n');
        // The compare-exchange loop raises mostLinesRead to lines unless another call already
        // stored a larger value; a failed exchange reloads seen and tries again.
        for (int64_t seen = mostLinesRead; lines > seen && !mostLinesRead.compare_exchange_weak(seen, lines);) {
        }
        return true;
    };
    // No other file, hidden ones included, may remain beside log.txt.
    const auto folderHoldsTheLogAlone = [&] {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot) ==
               QStringList{"log.txt"};
    };
    const auto expectLinesInOrderWithinTheBound = [&](const std::vector<std::string>& lines) {
        EXPECT_LT(lines.size(), static_cast<std::size_t>(trdLogFileWriter::maxLines));
        // Each thread's items keep their order, and none is written twice.
        std::map<std::string, int> lastOfThread;
        for (const std::string& line : lines) {
            // Sender items end in " : tKrR N", so the text after " : " splits into the tag and the
            // item number; other lines are skipped.
            const std::size_t at = line.rfind(" : t");
            if (at == std::string::npos) continue;
            std::istringstream fields(line.substr(at + 3));
            std::string thread;
            int n = -1;
            fields >> thread >> n;
            auto [it, first] = lastOfThread.emplace(thread, n);
            if (!first) {
                // Numbers for one tag must rise strictly, so no item is reordered or written
                // twice.
                EXPECT_GT(n, it->second) << line;
                it->second = n;
            }
        }
    };

    constexpr int threads = 4;
    constexpr int itemsPerThread = 250;
    // Each round hands over 4 x 250 = 1000 items from the threads.
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(std::string("round ").append(std::to_string(round)));
        std::vector<std::thread> senders;
        for (int t = 0; t < threads; ++t)
            senders.emplace_back([&writer, t, round] {
                const std::string tag =
                    std::string("t").append(std::to_string(t)).append("r").append(std::to_string(round)).append(" ");
                for (int i = 0; i < itemsPerThread; ++i) writer.handOver(logItem(tag + std::to_string(i), "S", false));
            });
        for (std::thread& s : senders) s.join();
        const std::string closingText = std::string("end of round ").append(std::to_string(round));
        const std::string closing = " : " + closingText;
        // The closing item is handed over after every sender has joined, so once written it must
        // be the last line.
        writer.handOver(logItem(closingText, "S", false));

        std::vector<std::string> lines;
        ASSERT_TRUE(runEventsUntil(
            [&] {
                lines = readLines(path);
                return !lines.empty() && endsWith(lines.back(), closing);
            },
            60000));
        EXPECT_TRUE(folderHoldsTheLogAlone()) << dir.path().toStdString();
        expectLinesInOrderWithinTheBound(lines);

        // Checking again once the writer is idle covers anything a run still in progress does
        // after the closing line first appears.
        ASSERT_TRUE(runEventsUntil([&] { return !writer.isRunning(); }, 60000));
        EXPECT_TRUE(folderHoldsTheLogAlone());
        lines = readLines(path);
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(endsWith(lines.back(), closing));
        expectLinesInOrderWithinTheBound(lines);
        EXPECT_EQ(writer.pendingItems(), 0u);
    }
    // At least one trim read the file, and no trim read the bound's worth of lines.
    EXPECT_GT(mostLinesRead.load(), 0);
    EXPECT_LT(mostLinesRead.load(), trdLogFileWriter::maxLines);
}
