/*
 * Tests folder lookup from the XDG variables with a fallback to HOME, and replacing the Dialogs
 * implementation. EnvScope lets each test change the environment without leaking those changes to
 * later tests.
 */
#include "platform/Dialogs.h"
#include "platform/UserFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {
// Sets a variable, or unsets it when value is null, for its lifetime. On destruction it restores
// the earlier value or its absence; nested scopes undo in reverse order.
struct EnvScope {
    EnvScope(const char* name, const char* value) : name(name) {
        if (const char* old = std::getenv(name)) saved = old, had = true;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~EnvScope() {
        if (had) setenv(name, saved.c_str(), 1);
        else unsetenv(name);
    }
    const char* name;
    std::string saved;
    bool had = false;
};
} // namespace

TEST(UserFolders, FromXdgVariablesElseHomeDefaults) {
    EnvScope home("HOME", "/home/someone/");
    {
        EnvScope config("XDG_CONFIG_HOME", "/tmp/cfg/");
        EnvScope data("XDG_DATA_HOME", "/tmp/data");
        // The trailing slash of "/tmp/cfg/" is dropped from the result.
        EXPECT_EQ(preferencesFolder(), "/tmp/cfg");
        EXPECT_EQ(applicationDataFolder(), "/tmp/data");
    }
    {
        EnvScope config("XDG_CONFIG_HOME", nullptr);
        // A relative XDG_DATA_HOME is ignored, so the data folder falls back to HOME plus
        // ".local/share" without doubling HOME's trailing slash.
        EnvScope data("XDG_DATA_HOME", "relative/ignored");
        EXPECT_EQ(preferencesFolder(), "/home/someone/.config");
        EXPECT_EQ(applicationDataFolder(), "/home/someone/.local/share");
    }
    EnvScope noHome("HOME", nullptr);
    EnvScope config("XDG_CONFIG_HOME", nullptr);
    // With neither HOME nor XDG_CONFIG_HOME set, the result is empty rather than a relative path.
    EXPECT_EQ(preferencesFolder(), "");
}

TEST(Dialogs, ReplacementReceivesMessageBoxes) {
    struct Recorder : Dialogs {
        std::string last;
        void messageBox(const std::string& text) override { last = text; }
    };
    auto fake = std::make_shared<Recorder>();
    setDialogs(fake);
    dialogs().messageBox("Unable to save settings");
    setDialogs(nullptr);
    EXPECT_EQ(fake->last, "Unable to save settings");
    // After setDialogs(nullptr), dialogs() no longer returns the recorder.
    EXPECT_NE(&dialogs(), fake.get());
}
