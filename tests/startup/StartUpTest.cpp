// The whole start-up in a fresh process: it runs once per process, like the
// program's own.
#include "app/App.h"
#include "app/filetypePlugin.h"
#include "app/plugInMenuBar.h"
#include "app/pluginController.h"
#include "app/wVovivoZeveviz.h"
#include "platform/Dialogs.h"
#include "services/FakeDialogs.h"
#include "services/FileTypesTxt.h"
#include "services/cSettings.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMenuBar>
#include <QTemporaryDir>

#include <cstdlib>
#include <fstream>

namespace {
// Opened in binary mode with truncation, so the file holds exactly `text` and nothing left from
// before.
void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}
} // namespace

TEST(StartUp, TypesAppSettingsWindowThenCommandLineDocumentsInOrder) {
    QTemporaryDir config, data, work;
    // The configuration and data folders point into temporary folders, so start-up reads and
    // writes nothing of the user's.
    setenv("XDG_CONFIG_HOME", config.path().toUtf8().constData(), 1);
    setenv("XDG_DATA_HOME", data.path().toUtf8().constData(), 1);
    cSettings::instance().settingsFilePath = config.path().toStdString();
    // A setting is stored ahead of start-up; reading it back afterwards shows that start-up loaded
    // the settings file.
    writeFile(cSettings::instance().getSettingsFile(), "remembered<:>yes");
    // Dialogs are recorded in `messages` and not shown, so the failed open can be checked without
    // blocking.
    FakeDialogsScope dialogs;

    const std::string workPath = work.path().toStdString();
    writeFile(workPath + "/first.csp", [] {
        plugin p(10);
        p.pluginName = "First";
        return p.toXMLString();
    }());
    // This file is not a plug-in, so opening it must fail with exactly one message while the
    // others still open.
    writeFile(workPath + "/notes.txt", "not a plug-in");
    writeFile(workPath + "/last.csp", [] {
        plugin p(12);
        p.pluginName = "Last";
        return p.toXMLString();
    }());

    // These checks depend on nothing having started yet, which holds because this test has a
    // process to itself.
    ASSERT_FALSE(filetypePlugin::castorelPlugin());
    ASSERT_EQ(applicationDisplayName(), "");
    ASSERT_EQ(App::instance(), nullptr);
    // Relative names resolve against workPath, so "./last.csp" becomes workPath + "/last.csp".
    std::unique_ptr<App> app =
        startApplication(commandLineDocuments({"first.csp", "notes.txt", "./last.csp"}, workPath));

    // Before the event loop runs: types, application, settings, window.
    EXPECT_EQ(applicationDisplayName(), "Castorel Plugin Creator");
    ASSERT_TRUE(filetypePlugin::castorelPlugin());
    ASSERT_TRUE(FileTypesTxt::Text());
    EXPECT_EQ(App::instance(), app.get());
    EXPECT_EQ(app->menuBar(), &plugInMenuBar::instance());
    EXPECT_EQ(cSettings::instance().get("remembered"), "yes");
    wVovivoZeveviz* window = wVovivoZeveviz::openWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->menuBar()->actions().size(), 4);
    EXPECT_EQ(pluginController::instance().win.data(), window);
    // The command-line documents have not been opened yet, so the window shows its new, empty
    // document.
    EXPECT_EQ(window->tfNeededAPI()->text(), "10") << "the window opened with a new document";
    EXPECT_EQ(window->tfPluginName()->text(), "");

    // The documents arrive through the event loop, each on its own, in order.
    testsupport::runEventsUntil([&] { return window->tfPluginName()->text() == "Last"; });
    EXPECT_EQ(window->tfPluginName()->text(), "Last");
    ASSERT_EQ(dialogs->messages.size(), 1u);
    // rfind at position 0 tests for a prefix, since the message ends with error detail after the
    // path.
    EXPECT_EQ(dialogs->messages[0].rfind("Unable to open plug-in file\n\nMake sure it is a valid plugin file you are "
                                         "trying to open\n\n" + workPath + "/notes.txt: ",
                                         0),
              0u)
        << dialogs->messages[0];
    // The last document opened becomes the current one, so its path is kept.
    EXPECT_EQ(pluginController::instance().pluginFolderItem, workPath + "/last.csp");
    EXPECT_FALSE(pluginController::instance().isDirty());
    EXPECT_FALSE(window->isWindowModified());

    // Quitting writes the settings file.
    QFile::remove(QString::fromStdString(cSettings::instance().getSettingsFile()));
    EXPECT_TRUE(app->quit());
    EXPECT_TRUE(QFile::exists(QString::fromStdString(cSettings::instance().getSettingsFile())));
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DATA_HOME");
}
