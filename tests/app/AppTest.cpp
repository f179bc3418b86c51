/*
 * Tests App's opening, its quit sequence and its opening of documents, using a fixture with fake
 * dialogs, a settings store and a main window. The fake dialogs take queued answers and record the
 * questions and messages they show. RecordingApp and OtherWindow each append a step to the shared
 * steps vector, so a test can check the order of the quit. Other windows must close while the main
 * window is still open, and App.Close must run once it has gone. A cancelled quit leaves steps
 * empty, with every window and the dirty state as they were.
 */
#include "AppFixture.h"

#include "app/App.h"
#include "app/plugInMenuBar.h"
#include "catalogue/helperController.h"
#include "catalogue/wHelperFunctions.h"

#include <QAction>
#include <QCloseEvent>
#include <QLineEdit>

#include <cerrno>
#include <system_error>

using namespace apptest;

namespace {

// Records the order of the quit sequence's steps.
std::vector<std::string> steps;

// Close records whether wVovivoZeveviz::openWindow() is still non-null when it runs; the quit
// tests expect plain "App.Close", so the main window must be closed before it.
class RecordingApp : public App {
public:
    void Close() override {
        steps.push_back(wVovivoZeveviz::openWindow() ? "App.Close with main window open" : "App.Close");
        App::Close();
    }
};

// Accepts its close and records whether the main window was still open then; the expected order is
// "other window closed first".
class OtherWindow : public QWidget {
protected:
    void closeEvent(QCloseEvent* e) override {
        steps.push_back(wVovivoZeveviz::openWindow() ? "other window closed first" : "other window closed late");
        e->accept();
    }
};

class ApplicationTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        // steps lives at namespace scope and is shared by every test and by the local apps of the
        // logout test, so it is emptied before each one.
        steps.clear();
        app.setMenuBar(plugInMenuBar::instance());
        app.registerApplication();
    }
    std::string shownName() { return window->tfPluginName()->text().toStdString(); }
    RecordingApp app;
};

} // namespace

TEST_F(ApplicationTest, OpenLoadsSettingsAndCloseSavesThem) {
    const std::string file = cSettings::instance().getSettingsFile();
    // Settings are stored one "key<:>value" pair per line.
    writeFile(file, "pluginWindowWidth<:>700");
    app.Open();
    EXPECT_EQ(cSettings::instance().get("pluginWindowWidth"), "700");
    cSettings::instance().set("other", "x");
    app.Close();
    // "other" is written ahead of "pluginWindowWidth" though it was set later, so the file does
    // not keep the order of setting.
    EXPECT_EQ(readFile(file), "other<:>x\npluginWindowWidth<:>700");
    EXPECT_TRUE(dialogs->messages.empty());
}

TEST_F(ApplicationTest, OpenWithoutSettingsFileLeavesStoreEmpty) {
    app.Open();
    EXPECT_TRUE(cSettings::instance().getSettingsDic().empty());
    EXPECT_TRUE(dialogs->messages.empty());
}

TEST_F(ApplicationTest, QuitWithUnwritableSettingsTellsOnceAndQuits) {
    // A plain file stands where the settings folder should be, so the settings file under it
    // cannot be created and the system reports ENOTDIR.
    writeFile(xdg.configPath() + "/notAFolder", "x");
    cSettings::instance().settingsFilePath = xdg.configPath() + "/notAFolder";
    // A failed save is reported once and does not stop the quit.
    EXPECT_TRUE(app.quit());
    // The Part's text, then the file and the system's reason on a line of their own.
    EXPECT_EQ(dialogs->messages, std::vector<std::string>{"Unable to save settings\n\n" +
                                                          cSettings::instance().getSettingsFile() + ": " +
                                                          std::system_category().message(ENOTDIR)});
    EXPECT_TRUE(app.isQuitting());
    EXPECT_EQ(wVovivoZeveviz::openWindow(), nullptr);
}

TEST_F(ApplicationTest, QuitClosesOtherWindowsThenMainWindowThenSavesSettings) {
    OtherWindow other;
    other.show();
    window->tfPluginName()->setText("Edited");
    // A single queued answer: DontSave lets the quit go on without writing the edited document.
    dialogs->questionAnswers.push_back(SaveChangesAnswer::DontSave);
    ASSERT_TRUE(app.quit());
    EXPECT_EQ(dialogs->questions.size(), 1u);
    EXPECT_EQ(steps, (std::vector<std::string>{"other window closed first", "App.Close"}));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(cSettings::instance().getSettingsFile())));
    // A second request changes nothing more.
    EXPECT_TRUE(app.quit());
    EXPECT_EQ(steps.size(), 2u);
}

TEST_F(ApplicationTest, QuitStoresTheHiddenCatalogueWindowsGeometry) {
    wHelperFunctions* catalogue = helperController::instance().win;
    ASSERT_NE(catalogue, nullptr);
    // The catalogue window is hidden, yet its height must still reach the settings and the file.
    ASSERT_FALSE(catalogue->isVisible());
    ASSERT_TRUE(app.quit());
    EXPECT_EQ(cSettings::instance().get("HelperFunctionsWindowHeight"), std::to_string(catalogue->height()));
    const std::string file = readFile(cSettings::instance().getSettingsFile());
    EXPECT_NE(file.find("HelperFunctionsWindowHeight<:>"), std::string::npos) << file;
}

TEST_F(ApplicationTest, CancelledQuitKeepsEverything) {
    OtherWindow other;
    other.show();
    window->tfPluginName()->setText("Edited");
    dialogs->questionAnswers.push_back(SaveChangesAnswer::Cancel);
    // Cancel stops the sequence before any window closes or any step is recorded.
    EXPECT_FALSE(app.quit());
    EXPECT_TRUE(steps.empty());
    EXPECT_FALSE(app.isQuitting());
    EXPECT_EQ(wVovivoZeveviz::openWindow(), window);
    EXPECT_TRUE(other.isVisible());
    EXPECT_TRUE(pluginController::instance().isDirty());
}

TEST_F(ApplicationTest, QuitItemRunsTheQuitSequence) {
    plugInMenuBar::instance().item("FileQuit")->trigger();
    EXPECT_TRUE(app.isQuitting());
    EXPECT_EQ(steps, std::vector<std::string>{"App.Close"});
}

TEST_F(ApplicationTest, MainWindowCloseBoxQuitsThroughTheSameSequence) {
    OtherWindow other;
    other.show();
    window->tfPluginName()->setText("Edited");

    dialogs->questionAnswers.push_back(SaveChangesAnswer::Cancel);
    // The close box asks the same question; a cancel makes close() return false and keeps the
    // window shown.
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(app.isQuitting());
    EXPECT_TRUE(steps.empty());

    dialogs->questionAnswers.push_back(SaveChangesAnswer::Save);
    // Save needs a path from the save dialog; the written file must then hold the edited name.
    dialogs->saveAnswers.push_back(path("closing.csp"));
    EXPECT_TRUE(window->close());
    EXPECT_EQ(dialogs->questions.size(), 2u);
    EXPECT_TRUE(app.isQuitting());
    EXPECT_EQ(steps, (std::vector<std::string>{"other window closed first", "App.Close"}));
    plugin saved;
    ASSERT_TRUE(saved.fromXMLString(readFile(path("closing.csp"))));
    EXPECT_EQ(saved.pluginName, "Edited");
}

TEST_F(ApplicationTest, LogoutRequestQuitsThroughTheSameSequence) {
    struct Case {
        const char* what;
        bool allowsInteraction;
        bool dirty;
        SaveChangesAnswer answer;
        bool logoutGoesOn;
        bool quits;
        size_t questions;
    };
    // A case without interaction asks nothing and lets the logout go on, but does not quit
    // although the document is dirty. A clean document quits without asking. Only the dirty case
    // with interaction asks, once.
    const std::vector<Case> cases = {
        {"no interaction allowed", false, true, SaveChangesAnswer::Cancel, true, false, 0},
        {"dirty, Cancel", true, true, SaveChangesAnswer::Cancel, false, false, 1},
        {"dirty, Don't Save", true, true, SaveChangesAnswer::DontSave, true, true, 1},
        {"clean", true, false, SaveChangesAnswer::Cancel, true, true, 0},
    };
    for (const Case& c : cases) {
        // A case that quits closes the main window and leaves quitting set, so the next case
        // clears the flag and reopens the window.
        if (!wVovivoZeveviz::openWindow()) {
            setApplicationQuitting(false);
            window = &wVovivoZeveviz::instance();
        }
        // Each case gets a fresh RecordingApp, which hides the fixture's app.
        RecordingApp app;
        app.setMenuBar(plugInMenuBar::instance());
        app.registerApplication();
        steps.clear();
        dialogs->questions.clear();
        controller().setIsDirty(c.dirty);
        dialogs->questionAnswers.push_back(c.answer);
        EXPECT_EQ(app.logoutRequested(c.allowsInteraction), c.logoutGoesOn) << c.what;
        EXPECT_EQ(app.isQuitting(), c.quits) << c.what;
        EXPECT_EQ(dialogs->questions.size(), c.questions) << c.what;
        EXPECT_EQ(wVovivoZeveviz::openWindow() == nullptr, c.quits) << c.what;
        EXPECT_EQ(steps, c.quits ? std::vector<std::string>{"App.Close"} : std::vector<std::string>{}) << c.what;
        // A second request while quitting asks nothing more.
        if (c.quits) {
            EXPECT_TRUE(app.logoutRequested(true)) << c.what;
        }
        dialogs->questionAnswers.clear();
        // Cleans the document that a case without quitting leaves open, so the next case's dirty
        // state comes only from its own setIsDirty.
        if (wVovivoZeveviz::openWindow()) controller().setIsDirty(false);
    }
}

TEST_F(ApplicationTest, OpenDocumentShowsValidFileClean) {
    writeFile(path("doc.csp"), pluginText("Doc"));
    app.OpenDocument(path("doc.csp"));
    EXPECT_EQ(shownName(), "Doc");
    EXPECT_FALSE(pluginController::instance().isDirty());
    // pluginFolderItem holds the path of the document that was opened.
    EXPECT_EQ(pluginController::instance().pluginFolderItem, path("doc.csp"));
    EXPECT_TRUE(dialogs->messages.empty());
}

TEST_F(ApplicationTest, OpenDocumentThatIsNoPluginIsReportedAndKeepsTheDocument) {
    window->tfPluginName()->setText("Current");
    pluginController::instance().setIsDirty(false);
    writeFile(path("notes.txt"), "plain text");
    app.OpenDocument(path("notes.txt"));
    ASSERT_EQ(dialogs->messages.size(), 1u);
    const std::string text = "Unable to open plug-in file\n\nMake sure it is a valid plugin file you are trying to open\n\n" +
                             path("notes.txt") + ": ";
    // rfind(text, 0) == 0 checks only the prefix; the reason after ": " comes from the failed
    // parse and is not fixed.
    EXPECT_EQ(dialogs->messages[0].rfind(text, 0), 0u) << dialogs->messages[0];
    EXPECT_EQ(shownName(), "Current");
}

TEST_F(ApplicationTest, OpenDocumentAsksBeforeDroppingUnsavedWork) {
    writeFile(path("doc.csp"), pluginText("Doc"));
    window->tfPluginName()->setText("Unsaved");
    dialogs->questionAnswers.push_back(SaveChangesAnswer::Cancel);
    app.OpenDocument(path("doc.csp"));
    EXPECT_EQ(dialogs->questions.size(), 1u);
    // The cancelled question keeps the unsaved text and dirty state; the second request, answered
    // DontSave, replaces them.
    EXPECT_TRUE(dialogs->messages.empty()) << "a cancelled question is no failure";
    EXPECT_EQ(shownName(), "Unsaved");
    EXPECT_TRUE(pluginController::instance().isDirty());

    dialogs->questionAnswers.push_back(SaveChangesAnswer::DontSave);
    app.OpenDocument(path("doc.csp"));
    EXPECT_EQ(shownName(), "Doc");
}

TEST(commandLineDocuments, RelativePathsAgainstTheWorkingFolder) {
    // Relative paths are joined to the working folder and resolved, so "sub/../c.csp" gives
    // "/home/u/work/c.csp". Absolute paths and spaces are kept, and the empty argument is dropped.
    const std::vector<std::string> args = {"a.csp", "/abs/b.csp", "sub/../c.csp", "", "./d e.csp"};
    EXPECT_EQ(commandLineDocuments(args, "/home/u/work"),
              (std::vector<std::string>{"/home/u/work/a.csp", "/abs/b.csp", "/home/u/work/c.csp",
                                        "/home/u/work/d e.csp"}));
}
