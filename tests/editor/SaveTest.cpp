/*
 * Tests CodeEditField::Save against real files in a temporary folder that is made fresh for each
 * test. Each test writes an old file, calls Save with an optional encoding, reads the bytes back
 * and checks the dirty state through IsDirty and through each line's isDirty flag, read under
 * LinesLock. The failure cases expect a std::runtime_error that names the target. They also check
 * that the old file is unchanged and that no ".tmp" entry is left in the folder.
 */
#include "CodeEditFieldTestHook.h"

#include "editor/CodeEditField.h"
#include "editor/UndoManager.h"
#include "platform/TextEncoding.h"
#include "textmodel/LineManager.h"
#include "textmodel/LinesLock.h"
#include "textmodel/TextLine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class Save : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id plus a random number keeps parallel runs and repeated fixtures from
        // sharing a folder.
        dir = fs::temp_directory_path() / ("cpc-save-" + std::to_string(::getpid()) + "-" +
                                           std::to_string(std::random_device{}()));
        fs::create_directories(dir);
    }
    void TearDown() override {
        std::error_code ec;
        // Owner rights are added back before removal because AReadOnlyFolderRefusesTheSave leaves
        // the folder without write permission, and remove_all could not empty it otherwise. The
        // error_code overloads keep TearDown from throwing.
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir, ec);
    }
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        // Binary mode keeps CR and code-1 bytes exact. A file that cannot be opened reads as an
        // empty string.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void write(const fs::path& p, const std::string& bytes) {
        std::ofstream out(p, std::ios::binary);
        out << bytes;
    }
    fs::path dir;
};

} // namespace

TEST_F(Save, WritesTheTextInEachEncoding) {
    // With no suffix, UTF-16 and UTF-32 expect big-endian code units and no byte order mark. The
    // two UTF-8 bytes C3 A9 become the single code unit 0xE9.
    struct Case {
        const char* encoding; // nullptr: no encoding given
        std::string bytes;
    } cases[] = {
        {nullptr, "a\xC3\xA9\r\x01"},
        {"UTF-8", "a\xC3\xA9\r\x01"},
        {"utf-8", "a\xC3\xA9\r\x01"},
        {"UTF-16", std::string("\0a\0\xE9\0\r\0\x01", 8)},
        {"UTF-16BE", std::string("\0a\0\xE9\0\r\0\x01", 8)},
        {"UTF-16LE", std::string("a\0\xE9\0\r\0\x01\0", 8)},
        {"UTF-32", std::string("\0\0\0a\0\0\0\xE9\0\0\0\r\0\0\0\x01", 16)},
        {"UTF-32LE", std::string("a\0\0\0\xE9\0\0\0\r\0\0\0\x01\0\0\0", 16)},
        {"ISO-8859-1", "a\xE9\r\x01"},
    };
    for (const auto& c : cases) {
        CodeEditField f;
        f.setText("a\xC3\xA9\r\x01"); // a NUL is held as code 1
        const fs::path target = dir / "out.txt";
        // The old file is 100 bytes, longer than any expected output (4 to 16 bytes), so any
        // unreplaced tail would fail the comparison.
        write(target, std::string(100, 'x')); // a longer old file leaves nothing behind
        std::optional<TextEncoding> enc;
        if (c.encoding) enc = TextEncoding::named(c.encoding);
        // A missing encoding is passed as nullptr, and the expected bytes for that case are the
        // UTF-8 ones.
        ASSERT_TRUE(f.Save(target, enc ? &*enc : nullptr)) << (c.encoding ? c.encoding : "none");
        EXPECT_EQ(read(target), c.bytes) << (c.encoding ? c.encoding : "none");
    }
}

TEST_F(Save, CharactersOutsideTheBasicPlaneBecomeSurrogatePairs) {
    CodeEditField f;
    f.setText("\xF0\x9F\x98\x80"); // U+1F600
    const fs::path target = dir / "pair.txt";
    const TextEncoding le = TextEncoding::named("UTF-16LE");
    ASSERT_TRUE(f.Save(target, &le));
    // 0x1F600 - 0x10000 = 0xF600. The high unit is 0xD800 + (0xF600 >> 10) = 0xD83D and the low
    // unit is 0xDC00 + (0xF600 & 0x3FF) = 0xDE00. Little-endian order writes them as 3D D8 00 DE.
    EXPECT_EQ(read(target), std::string("\x3D\xD8\x00\xDE", 4));
}

TEST_F(Save, MakesACleanPointAndClearsDirtyLines) {
    CodeEditField f;
    f.setText("one\rtwo");
    f.Insert(0, "x");
    ASSERT_TRUE(f.IsDirty());
    auto lines = CodeEditFieldTestHook(f).lines();
    {
        LinesLock lock(&f); // the highlighter may be at work on the lines
        ASSERT_TRUE(lines->getLine(0)->isDirty);
    }

    const fs::path target = dir / "new.txt"; // missing: created
    ASSERT_TRUE(f.Save(target, "Text", nullptr));
    EXPECT_EQ(read(target), "xone\rtwo");
    EXPECT_FALSE(f.IsDirty());
    {
        LinesLock lock(&f);
        for (int64_t i = 0; i < lines->Count(); ++i) EXPECT_FALSE(lines->getLine(i)->isDirty) << i;
    }
    // Undo moves away from the clean point that Save recorded, and Redo returns to it, so
    // dirtiness follows the undo position.
    f.Undo();
    EXPECT_TRUE(f.IsDirty());
    f.Redo();
    EXPECT_FALSE(f.IsDirty());
}

TEST_F(Save, EmptyTextLeavesAnEmptyFile) {
    CodeEditField f;
    const fs::path target = dir / "empty.txt";
    write(target, "old content");
    // The field never received text, yet Save must still shrink the 11-byte old file to zero
    // bytes.
    ASSERT_TRUE(f.Save(target, nullptr));
    EXPECT_TRUE(fs::exists(target));
    EXPECT_EQ(fs::file_size(target), 0u);
}

TEST_F(Save, AnEmptyPathIsRefusedAndChangesNothing) {
    CodeEditField f;
    f.setText("abc");
    f.Insert(0, "x");
    // An empty path returns false rather than throwing, and the edit stays unsaved.
    EXPECT_FALSE(f.Save(fs::path(), nullptr));
    EXPECT_TRUE(f.IsDirty());
}

TEST_F(Save, KeepsThePermissionsOfTheOldFile) {
    CodeEditField f;
    f.setText("abc");
    const fs::path target = dir / "script.sh";
    write(target, "old");
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::owner_exec);
    ASSERT_TRUE(f.Save(target, nullptr));
    // The mask with perms::all compares only the permission bits, which should still be 0700 after
    // the save.
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::owner_exec);
}

// Every failure raises an error that names the file, keeps the old file
// intact and leaves the clean point and the dirty marks alone.
TEST_F(Save, FailuresRaiseAndKeepTheOldFile) {
    struct Case {
        const char* what;
        std::string text;
        const char* encoding;
        std::string targetName;
        bool targetIsFolder;
        const char* reasonPart;
    } cases[] = {
        {"a character Latin-1 cannot hold", "a\xE2\x82\xAC" "b", "ISO-8859-1", "latin.txt", false, "U+20AC"},
        {"the target is a folder", "abc", "UTF-8", "folder", true, ""},
        {"the folder is missing", "abc", "UTF-8", "missing/sub.txt", false, ""},
    };
    for (const auto& c : cases) {
        CodeEditField f;
        f.setText(c.text);
        f.Insert(0, "x");
        const fs::path target = dir / c.targetName;
        if (c.targetIsFolder) fs::create_directories(target);
        else if (fs::exists(target.parent_path())) write(target, "old file");
        const TextEncoding enc = TextEncoding::named(c.encoding);
        try {
            // Save's return value is ignored here: returning normally counts as a failure because
            // an exception is expected.
            f.Save(target, &enc);
            ADD_FAILURE() << c.what << ": no error raised";
        } catch (const std::runtime_error& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(target.string()), std::string::npos) << c.what << ": " << message;
            EXPECT_NE(message.find(c.reasonPart), std::string::npos) << c.what << ": " << message;
        }
        if (!c.targetIsFolder && fs::exists(target.parent_path())) {
            EXPECT_EQ(read(target), "old file") << c.what;
        }
        EXPECT_TRUE(f.IsDirty()) << c.what;
        {
            LinesLock lock(&f);
            EXPECT_TRUE(CodeEditFieldTestHook(f).lines()->getLine(0)->isDirty) << c.what;
        }
        std::error_code ec;
        // The error_code form keeps a failed directory listing from throwing. Any entry whose name
        // contains ".tmp" fails the case.
        for (const auto& entry : fs::directory_iterator(dir, ec))
            EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos)
                << c.what << ": temporary file left: " << entry.path();
    }
}

TEST_F(Save, AReadOnlyFolderRefusesTheSave) {
    // The superuser bypasses permission bits, so the save could succeed and the test would not
    // mean anything.
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    CodeEditField f;
    f.setText("new");
    const fs::path target = dir / "locked.txt";
    write(target, "old file");
    // A folder with only read and execute rights lets no entry be created, renamed or removed in
    // it. The target itself is also read-only. TearDown restores the rights.
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    fs::permissions(target, fs::perms::owner_read);
    EXPECT_THROW(f.Save(target, nullptr), std::runtime_error);
    EXPECT_EQ(read(target), "old file");
}
