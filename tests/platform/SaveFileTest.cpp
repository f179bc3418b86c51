/*
 * Tests saveFileReplacing against real files in a fresh QTemporaryDir for each test. The tests
 * check that a save writes every byte, that it replaces the old text, that each failure reports
 * the system's error and leaves the old file unchanged, and that links and permissions are kept.
 * The fixture's teardown gives owner rights back so the folder can be removed afterwards.
 * withSmallFileLimit lowers the process file-size limit around a single call to provoke EFBIG.
 */
#include "platform/SaveFile.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class SaveFile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(work.isValid()); }
    // The read-only cases take rights away from "locked" and "readonly.txt", which could stop the
    // temporary folder from being removed. Owner rights are added back to every entry beneath it,
    // and errors are collected in ec rather than thrown.
    void TearDown() override {
        std::error_code ec;
        for (const auto& entry : fs::recursive_directory_iterator(dir(), ec))
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::path dir() const { return fs::path(work.path().toStdString()); }
    static void write(const fs::path& p, const std::string& text) {
        std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
    }
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Counts direct entries only, dot-named ones included, so a temporary file left beside the
    // target raises the count.
    std::size_t entriesIn(const fs::path& folder) const {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++n;
        return n;
    }

    QTemporaryDir work;
};

// Runs `action` while files may not grow beyond 16 bytes; works for root too.
void withSmallFileLimit(const std::function<void()>& action) {
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of the signal's
    // default action ending the test process.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // Sixteen bytes is below the 64-byte text that the EFBIG case writes, so that save cannot
    // complete.
    small.rlim_cur = 16;
    setrlimit(RLIMIT_FSIZE, &small);
    action();
    // Restores the limit before the handler, so a later write past 16 bytes can never meet an
    // ignored-signal gap in reverse.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
}

} // namespace

TEST_F(SaveFile, WritesTheWholeTextAndReplacesTheOldFile) {
    const fs::path target = dir() / "doc.txt";
    write(target, "an older and longer text");
    SaveFileError error;
    // The length 8 keeps the embedded NUL; a write that stopped at the NUL would leave only "new".
    ASSERT_TRUE(saveFileReplacing(target.string(), std::string("new\0text", 8), &error)) << error.text;
    EXPECT_EQ(read(target), std::string("new\0text", 8));
    // An empty text must still replace the file, leaving it zero bytes long.
    ASSERT_TRUE(saveFileReplacing(target.string(), "", &error));
    EXPECT_EQ(read(target), "");
    EXPECT_EQ(entriesIn(dir()), 1u) << "no temporary file left";
}

// Every failure reports the system's error number and text, leaves an old
// file as it was and leaves no temporary file behind.
TEST_F(SaveFile, FailuresGiveTheSystemsErrorAndKeepTheOldFile) {
    write(dir() / "plain", "a file, not a folder");
    fs::create_directory(dir() / "folder");
    fs::create_directory(dir() / "locked");
    write(dir() / "locked/old.txt", "old text");
    write(dir() / "readonly.txt", "old text");
    write(dir() / "big.txt", "old text");
    // Only an effective user id of 0 skips the permission cases.
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* what;
        std::string path;
        int code;
        bool needsNonRoot;
        std::function<void()> prepare;
        bool smallLimit;
    };
    const Case cases[] = {
        {"a folder in the path is a file", (dir() / "plain/doc.txt").string(), ENOTDIR, false, {}, false},
        {"a missing folder", (dir() / "missing/doc.txt").string(), ENOENT, false, {}, false},
        {"the target is a folder", (dir() / "folder").string(), EISDIR, false, {}, false},
        {"no name", "", ENOENT, false, {}, false},
        {"the disk takes no more", (dir() / "big.txt").string(), EFBIG, false, {}, true},
        {"a read-only folder", (dir() / "locked/old.txt").string(), EACCES, true,
         [&] { fs::permissions(dir() / "locked", fs::perms::owner_read | fs::perms::owner_exec); }, false},
        {"a read-only file", (dir() / "readonly.txt").string(), EACCES, true,
         [&] { fs::permissions(dir() / "readonly.txt", fs::perms::owner_read); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsNonRoot && root) continue; // permissions do not stop root
        if (c.prepare) c.prepare();
        // Checked after prepare so the read-only cases still see their old file.
        const bool existed = fs::is_regular_file(c.path);
        const std::string old = existed ? read(c.path) : "";
        SaveFileError error;
        bool saved = true;
        // Sixty-four bytes is larger than any old text here and larger than the 16-byte limit.
        const std::string text(64, 'x');
        if (c.smallLimit)
            withSmallFileLimit([&] { saved = saveFileReplacing(c.path, text, &error); });
        else
            saved = saveFileReplacing(c.path, text, &error);
        EXPECT_FALSE(saved);
        EXPECT_EQ(error.code, c.code) << error.text;
        EXPECT_FALSE(error.text.empty());
        if (existed) {
            EXPECT_EQ(read(c.path), old);
        }
        // Temporary files are recognised only by a leading dot. Cases with an empty path or a
        // missing folder skip this check; for "the target is a folder" the folder searched is
        // dir().
        if (!c.path.empty() && fs::is_directory(fs::path(c.path).parent_path())) {
            std::error_code ec;
            for (const auto& entry : fs::directory_iterator(fs::path(c.path).parent_path(), ec))
                EXPECT_NE(entry.path().filename().string()[0], '.') << "temporary file left: " << entry.path();
        }
    }
    // The text form gives the same reason.
    std::string reason;
    // The std::string overload must carry the same message that std::system_category() gives for
    // the error number.
    EXPECT_FALSE(saveFileReplacing((dir() / "plain/doc.txt").string(), "x", &reason));
    EXPECT_EQ(reason, std::system_category().message(ENOTDIR));
}

TEST_F(SaveFile, KeepsPermissionsAndWritesThroughLinks) {
    const fs::path real = dir() / "real.sh";
    write(real, "old");
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::owner_exec |
                              fs::perms::group_read);
    // The relative target "real.sh" resolves against the link's own folder.
    fs::create_symlink("real.sh", dir() / "link.sh");
    // A link to a file that does not exist yet creates that file.
    fs::create_symlink("later.txt", dir() / "dangling");
    ASSERT_TRUE(saveFileReplacing((dir() / "link.sh").string(), "new"));
    ASSERT_TRUE(saveFileReplacing((dir() / "dangling").string(), "made"));
    EXPECT_TRUE(fs::is_symlink(dir() / "link.sh"));
    EXPECT_EQ(read(real), "new");
    EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::owner_exec | fs::perms::group_read);
    EXPECT_TRUE(fs::is_symlink(dir() / "dangling"));
    EXPECT_EQ(read(dir() / "later.txt"), "made");
    // Four entries are expected: real.sh, link.sh, dangling and later.txt. That means no temporary
    // file remains and neither link was replaced by a regular file.
    EXPECT_EQ(entriesIn(dir()), 4u);
}
