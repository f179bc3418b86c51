/*
 * Checks that CachedResourceText reads its file from the current resource folder once and keeps
 * that answer, even when the answer is empty. TempResources points the resource folder at a
 * temporary directory for the length of one test.
 */
#include "services/CachedResourceText.h"

#include "platform/ResourceFolder.h"
#include "services/ResourceTexts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

struct TempResources {
    fs::path dir;
    TempResources() {
        // The process id keeps test runs in separate processes from sharing one directory.
        dir = fs::temp_directory_path() / ("cpc-res-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        setResourceFolder(dir.string());
    }
    ~TempResources() {
        // The folder is cleared before the directory is deleted, so nothing later resolves names
        // against a removed path.
        setResourceFolder("");
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    void write(const std::string& name, const std::string& text) { std::ofstream(dir / name, std::ios::binary) << text; }
};

} // namespace

TEST(CachedResourceText, ReadsOnceAndKeepsTheAnswer) {
    TempResources res;
    const std::string text = "<?xml version=\"1.0\"?><x>\xC3\xA9\xF0\x9F\x98\x80</x>";
    res.write("a.txt", text);
    CachedResourceText cached("a.txt");
    EXPECT_EQ(cached.text(), text);
    // Deleting the file after the first read shows that the second text() returns the kept copy
    // and does not read again.
    fs::remove(res.dir / "a.txt");
    EXPECT_EQ(cached.text(), text);
}

TEST(CachedResourceText, MissingFileStaysEmpty) {
    TempResources res;
    CachedResourceText cached("missing.txt");
    EXPECT_EQ(cached.text(), "");
    // A file that appears after the first read is not picked up, so a missing file's empty result
    // is kept too.
    res.write("missing.txt", "now here");
    EXPECT_EQ(cached.text(), "");
}

TEST(ResourceTexts, ShippedCatalogueIsFound) {
    setResourceFolder(CPC_TEST_RESOURCES);
    EXPECT_NE(_x_CastorelPluginHelperFunctions::CastorelPluginHelperFunctions().find("<helperFunctions"), std::string::npos);
    setResourceFolder("");
}
