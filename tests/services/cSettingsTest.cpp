/*
 * Tests cSettings, which keeps a string dictionary and stores it as one "key<:>value" line per
 * entry. The file is named after the executable and sits in a preferences folder. The tests point
 * settingsFilePath at a temporary folder and check how loadSettings parses lines and merges them,
 * and how saveSettings writes sorted entries without a trailing line end and reports failures
 * through saveFailure. They also check which keys and values set refuses, and that a failed write
 * leaves the old file in place.
 */
#include "services/cSettings.h"

#include "platform/DebugLog.h"
#include "platform/ExecutableFile.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>
#include <sys/resource.h>

namespace {

// Reads the whole file in binary mode, so line ends are compared exactly.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& text) {
    // Truncating drops any earlier content, so each case starts from exactly the given text.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Each test gets its own temporary folder, so files from one test never reach another.
        settings.settingsFilePath = dir.path().toStdString();
    }
    std::string file() { return settings.getSettingsFile(); }

    QTemporaryDir dir;
    cSettings settings;
};

} // namespace

TEST(cSettingsNaming, FileInPreferencesFolderNamedAfterExecutable) {
    QTemporaryDir dir;
    // The default folder follows XDG_CONFIG_HOME, so pointing that variable at a temporary folder
    // fixes the expected path.
    setenv("XDG_CONFIG_HOME", dir.path().toUtf8().constData(), 1);
    setExecutableFileName("castorel-plugin-creator");
    cSettings s;
    EXPECT_EQ(s.settingsFilePath, dir.path().toStdString());
    EXPECT_EQ(s.getSettingsFileName(), "com.vantor.castorel-plugin-creator");
    EXPECT_EQ(s.getSettingsFile(), dir.path().toStdString() + "/com.vantor.castorel-plugin-creator");
    // Restoring the name and the environment keeps later tests from seeing this test's file name.
    setExecutableFileName("");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(&cSettings::instance(), &cSettings::instance());
}

TEST_F(SettingsFile, LoadTable) {
    struct Case {
        const char* name;
        std::string content;
        bool result;
        cSettings::Dictionary entries;
    };
    const std::vector<Case> cases = {
        {"empty file", "", true, {}},
        {"one entry", "pluginWindowTop<:>120", true, {{"pluginWindowTop", "120"}}},
        {"empty value", "pluginWindowTop<:>", true, {{"pluginWindowTop", ""}}},
        {"empty key", "<:>5", true, {{"", "5"}}},
        {"later duplicate wins", "a<:>1\nb<:>2\na<:>3", true, {{"a", "3"}, {"b", "2"}}},
        {"line without separator", "a<:>1\nnonsense\nb<:>2", false, {{"a", "1"}, {"b", "2"}}},
        {"trailing line break", "a<:>1\nb<:>2\n", false, {{"a", "1"}, {"b", "2"}}},
        {"value holding the separator", "k<:>x<:>y", true, {{"k", "x<:>y"}}},
        {"utf-8", "wSearch.left<:>\xc3\xa9t\xc3\xa9", true, {{"wSearch.left", "\xc3\xa9t\xc3\xa9"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing first matters because loading merges into the existing entries rather than
        // replacing them.
        settings.getSettingsDic().clear();
        writeFile(file(), c.content);
        // A line without "<:>", including the empty last line after a trailing break, makes load
        // return false while the good lines are still kept. The first separator splits key from
        // value, so "k<:>x<:>y" keeps "x<:>y" as the value.
        EXPECT_EQ(settings.loadSettings(), c.result);
        EXPECT_EQ(settings.getSettingsDic(), c.entries);
        // What was read is written back the same way and reads back alike.
        ASSERT_TRUE(settings.saveSettings());
        // A second object reading the saved file checks that save wrote a form that load accepts
        // cleanly.
        cSettings again;
        again.settingsFilePath = settings.settingsFilePath;
        EXPECT_TRUE(again.loadSettings());
        EXPECT_EQ(again.getSettingsDic(), c.entries);
    }
}

TEST_F(SettingsFile, SaveWritesOneLinePerEntryWithoutTrailingLineEnd) {
    settings.set("pluginWindowTop", 120);
    settings.set("pluginWindowLeft", int64_t{-7});
    // An empty key is not stored.
    settings.set("", "ignored");
    ASSERT_TRUE(settings.saveSettings());
    // Entries come out in key order, so "pluginWindowLeft" comes before "pluginWindowTop", and
    // integers are stored as decimal text.
    EXPECT_EQ(readFile(file()), "pluginWindowLeft<:>-7\npluginWindowTop<:>120");
    EXPECT_EQ(settings.get("pluginWindowTop"), "120");
    EXPECT_FALSE(settings.hasSetting(""));

    settings.getSettingsDic().clear();
    ASSERT_TRUE(settings.saveSettings());
    // An empty dictionary still saves, as an empty file.
    EXPECT_EQ(readFile(file()), "");
}

TEST_F(SettingsFile, MissingOrUnreadableFileLoadsNothing) {
    EXPECT_FALSE(settings.loadSettings());
    EXPECT_FALSE(settings.hasSetting("pluginWindowTop"));
    // get on a key that is missing returns an empty string.
    EXPECT_EQ(settings.get("pluginWindowTop"), "");
    // A folder where the file should be cannot be read: like a missing file.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QString::fromStdString(settings.getSettingsFileName())));
    EXPECT_FALSE(settings.loadSettings());
    EXPECT_TRUE(settings.getSettingsDic().empty());
}

TEST_F(SettingsFile, EntriesNotInFileStayAndUnknownKeysSurviveSave) {
    settings.set("mine", 1);
    writeFile(file(), "fromOtherVersion<:>x");
    // Load adds the file's key and keeps "mine", which existed only in memory.
    EXPECT_TRUE(settings.loadSettings());
    EXPECT_EQ(settings.get("mine"), "1");
    ASSERT_TRUE(settings.saveSettings());
    // Save then writes both entries, sorted by key.
    EXPECT_EQ(readFile(file()), "fromOtherVersion<:>x\nmine<:>1");
}

TEST_F(SettingsFile, SetRefusesWhatTheFileCannotHold) {
    std::vector<std::string> logged;
    setDebugLogSink([&](const std::string& l) { logged.push_back(l); });
    // Keys holding the separator, a line feed or a carriage return, and values holding a line
    // feed, are refused and each one is logged, since they would break the one-line-per-entry
    // form. A value holding the separator is accepted.
    settings.set("a<:>b", "1");
    settings.set("a\nb", "1");
    settings.set("a\rb", "1");
    settings.set("key", "1\n2");
    settings.set("key", "x<:>y");
    EXPECT_EQ(settings.getSettingsDic(), (cSettings::Dictionary{{"key", "x<:>y"}}));
    // The log lines arrive asynchronously, so the test waits for all four before checking their
    // prefix.
    ASSERT_TRUE(testsupport::runEventsUntil([&] { return logged.size() >= 4; }));
    setDebugLogSink(nullptr);
    // rfind at position 0 checks that each line starts with "cSettings.set:".
    for (const std::string& l : logged) EXPECT_EQ(l.rfind("cSettings.set:", 0), 0u) << l;
}

TEST_F(SettingsFile, DeleteSettingsFile) {
    setExecutableFileName("cpc-settings-test");
    // Deleting a file that has not been written yet returns false.
    EXPECT_FALSE(settings.deleteSettingsFile());
    settings.set("a", 1);
    ASSERT_TRUE(settings.saveSettings());
    EXPECT_TRUE(settings.deleteSettingsFile());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(file())));
    // Deleting the file keeps the entries in memory, so the next save writes them again.
    EXPECT_EQ(settings.get("a"), "1");
    ASSERT_TRUE(settings.saveSettings());
    EXPECT_EQ(readFile(file()), "a<:>1");
    setExecutableFileName("");
}

TEST_F(SettingsFile, SaveCreatesAMissingPreferencesFolder) {
    // The path points into folders that do not exist yet, and save must create them.
    settings.settingsFilePath = dir.path().toStdString() + "/fresh/.config";
    settings.set("pluginWindowTop", 120);
    ASSERT_TRUE(settings.saveSettings());
    EXPECT_EQ(readFile(file()), "pluginWindowTop<:>120");
    cSettings again;
    again.settingsFilePath = settings.settingsFilePath;
    EXPECT_TRUE(again.loadSettings());
    EXPECT_EQ(again.get("pluginWindowTop"), "120");
}

TEST_F(SettingsFile, UnwritableFolderFailsSave) {
    // A regular file standing where the folder should be: no user can write there.
    writeFile(dir.path().toStdString() + "/notAFolder", "x");
    settings.settingsFilePath = dir.path().toStdString() + "/notAFolder";
    settings.set("a", 1);
    EXPECT_FALSE(settings.saveSettings());
    // The user is told which file could not be written, and why.
    EXPECT_EQ(settings.saveFailure(), file() + ": " + std::system_category().message(ENOTDIR));
    EXPECT_FALSE(settings.loadSettings());
    settings.settingsFilePath.clear();
    EXPECT_FALSE(settings.saveSettings());
    // With no folder there is no path to report, so the failure text stays empty.
    EXPECT_EQ(settings.saveFailure(), "") << "no file to name";
    EXPECT_FALSE(settings.loadSettings());
    EXPECT_FALSE(settings.deleteSettingsFile());
}

TEST_F(SettingsFile, FailedWriteKeepsOldFile) {
    writeFile(file(), "old<:>1");
    settings.set("big", std::string(64 * 1024, 'x'));
    // Let writes beyond a small size fail (works even for root).
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 1024;
    // Only writes past 1024 bytes fail, so the 64 KiB value cannot be saved.
    setrlimit(RLIMIT_FSIZE, &small);
    const bool saved_ok = settings.saveSettings();
    // The limit and the signal handler are restored before any assertion, so a failing check
    // cannot leave them in place.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(saved_ok);
    EXPECT_EQ(settings.saveFailure(), file() + ": " + std::system_category().message(EFBIG));
    EXPECT_EQ(readFile(file()), "old<:>1");
    // A single file in the folder shows that no partial file is left beside the old one.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
    // A save that works leaves no reason behind.
    ASSERT_TRUE(settings.saveSettings());
    EXPECT_EQ(settings.saveFailure(), "");
}
