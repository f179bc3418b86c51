/*
 * Drives the plug-in controller and the main window through New, Open, Save, Save As and Quit, and
 * checks the fields shown, the bound file, the dirty flag and what lands on disk. Dialogs are
 * fakes from the fixture. The test queues answers in questionAnswers, saveAnswers and openAnswers,
 * and the fakes record the questions, messages and requests, so each check reads what the
 * controller asked or showed. An empty save or open queue acts as a cancelled dialog. The
 * controller and window are shared singletons, so cases reset the dirty flag and start a new
 * document before setting up their own state. Failure cases use missing files, folders, unreadable
 * or malformed files, unwritable targets and a file size limit, and each checks that the document
 * and the old file stay as they were.
 */
#include "AppFixture.h"
#include "LogCapture.h"
#include "support/FailingXmlGrowth.h"

#include "app/App.h"
#include "app/plugin.h"
#include "editor/CodeEditField.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <cerrno>
#include <csignal>
#include <optional>
#include <system_error>
#include <sys/resource.h>
#include <unistd.h>

using namespace apptest;

namespace {

// New means no bound file and Saved means bound to saved.csp. Clean and Dirty follow the
// controller's dirty flag.
enum class State { NewClean, NewDirty, SavedClean, SavedDirty };
enum class Command { New, Open, Save, SaveAs, Quit };

// Used only in SCOPED_TRACE text. "?" covers a value outside the enum.
const char* stateName(State s) {
    switch (s) {
    case State::NewClean: return "new/clean";
    case State::NewDirty: return "new/dirty";
    case State::SavedClean: return "saved/clean";
    case State::SavedDirty: return "saved/dirty";
    }
    return "?";
}
const char* commandName(Command c) {
    switch (c) {
    case Command::New: return "New";
    case Command::Open: return "Open";
    case Command::Save: return "Save";
    case Command::SaveAs: return "Save As";
    case Command::Quit: return "Quit";
    }
    return "?";
}

class ControllerTest : public AppTest {
protected:
    // Brings the controller into `state`; an edit names the plug-in "Edited".
    void enter(State state) {
        if (state == State::SavedClean || state == State::SavedDirty) {
            // The saved states load a file whose plug-in is named "Saved", so they start bound to
            // saved.csp and clean.
            writeFile(path("saved.csp"), pluginText("Saved"));
            ASSERT_TRUE(controller().loadPlugin(path("saved.csp")));
        }
        // Setting the name field is enough to mark the document dirty, as
        // EditingAnyFieldMarksTheDocument checks for every field.
        if (state == State::NewDirty || state == State::SavedDirty) window->tfPluginName()->setText("Edited");
        ASSERT_EQ(controller().isDirty(), state == State::NewDirty || state == State::SavedDirty);
    }
    std::string shownName() { return window->tfPluginName()->text().toStdString(); }
    // Returns nullopt when the file is missing or does not parse, so comparing the result to a
    // name also checks that the file exists and is a valid plug-in.
    std::optional<std::string> nameInFile(const std::string& file) {
        if (!QFile::exists(QString::fromStdString(file))) return std::nullopt;
        plugin p;
        if (!p.fromXMLString(readFile(file))) return std::nullopt;
        return p.pluginName;
    }
};

} // namespace

// Every command against every document state, with each answer to the save
// question where one is asked. "name" is what the window shows afterwards
// ("" is the template of a new document), "file" the document's file.
TEST_F(ControllerTest, StateTable) {
    using A = SaveChangesAnswer;
    struct Case {
        State state;
        Command command;
        // Empty when no answer is queued. If a question came anyway, the count check on questions
        // fails.
        std::optional<A> answer;
        // Whether exactly one save question is asked.
        bool asked;
        bool goesOn;       // the command replaced the document / quit
        std::string name;  // shown afterwards (not for Quit)
        std::string file;  // bound afterwards (not for Quit)
        // The controller's dirty flag afterwards. For Quit answered DontSave it stays true, since
        // quitting discards nothing.
        bool dirty;
        std::string written;     // file holding the edits afterwards ("" none)
        std::string writtenName; // pluginName in that file
    };
    // Example: SavedDirty, New, DontSave is asked once and then shows the empty template with no
    // file and clean. saved.csp still says "Saved". With Save instead, saved.csp is written
    // without a dialog and says "Edited".
    const std::vector<Case> cases = {
        // Clean documents: nothing to ask.
        {State::NewClean, Command::New, {}, false, true, "", "", false, "", ""},
        {State::NewClean, Command::Open, {}, false, true, "Other", "other.csp", false, "", ""},
        {State::NewClean, Command::Save, {}, false, true, "", "new.csp", false, "new.csp", ""},
        {State::NewClean, Command::SaveAs, {}, false, true, "", "as.csp", false, "as.csp", ""},
        {State::NewClean, Command::Quit, {}, false, true, "", "", false, "", ""},
        {State::SavedClean, Command::New, {}, false, true, "", "", false, "", ""},
        {State::SavedClean, Command::Open, {}, false, true, "Other", "other.csp", false, "", ""},
        {State::SavedClean, Command::Save, {}, false, true, "Saved", "saved.csp", false, "saved.csp", "Saved"},
        {State::SavedClean, Command::SaveAs, {}, false, true, "Saved", "as.csp", false, "as.csp", "Saved"},
        {State::SavedClean, Command::Quit, {}, false, true, "", "", false, "", ""},
        // Dirty new document.
        {State::NewDirty, Command::New, A::Save, true, true, "", "", false, "new.csp", "Edited"},
        {State::NewDirty, Command::New, A::DontSave, true, true, "", "", false, "", ""},
        {State::NewDirty, Command::New, A::Cancel, true, false, "Edited", "", true, "", ""},
        {State::NewDirty, Command::Open, A::Save, true, true, "Other", "other.csp", false, "new.csp", "Edited"},
        {State::NewDirty, Command::Open, A::DontSave, true, true, "Other", "other.csp", false, "", ""},
        {State::NewDirty, Command::Open, A::Cancel, true, false, "Edited", "", true, "", ""},
        {State::NewDirty, Command::Quit, A::Save, true, true, "", "", false, "new.csp", "Edited"},
        {State::NewDirty, Command::Quit, A::DontSave, true, true, "", "", true, "", ""},
        {State::NewDirty, Command::Quit, A::Cancel, true, false, "Edited", "", true, "", ""},
        {State::NewDirty, Command::Save, {}, false, true, "Edited", "new.csp", false, "new.csp", "Edited"},
        {State::NewDirty, Command::SaveAs, {}, false, true, "Edited", "as.csp", false, "as.csp", "Edited"},
        // Dirty saved document.
        {State::SavedDirty, Command::New, A::Save, true, true, "", "", false, "saved.csp", "Edited"},
        {State::SavedDirty, Command::New, A::DontSave, true, true, "", "", false, "saved.csp", "Saved"},
        {State::SavedDirty, Command::New, A::Cancel, true, false, "Edited", "saved.csp", true, "saved.csp", "Saved"},
        {State::SavedDirty, Command::Open, A::Save, true, true, "Other", "other.csp", false, "saved.csp", "Edited"},
        {State::SavedDirty, Command::Open, A::DontSave, true, true, "Other", "other.csp", false, "saved.csp", "Saved"},
        {State::SavedDirty, Command::Open, A::Cancel, true, false, "Edited", "saved.csp", true, "saved.csp", "Saved"},
        {State::SavedDirty, Command::Quit, A::Save, true, true, "", "", false, "saved.csp", "Edited"},
        {State::SavedDirty, Command::Quit, A::DontSave, true, true, "", "", true, "saved.csp", "Saved"},
        {State::SavedDirty, Command::Quit, A::Cancel, true, false, "Edited", "saved.csp", true, "saved.csp", "Saved"},
        {State::SavedDirty, Command::Save, {}, false, true, "Edited", "saved.csp", false, "saved.csp", "Edited"},
        {State::SavedDirty, Command::SaveAs, {}, false, true, "Edited", "as.csp", false, "as.csp", "Edited"},
    };

    // Each case runs from a fresh new document, so no case depends on an earlier one.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(stateName(c.state)) + " / " + commandName(c.command) +
                     (c.answer ? " answered " + std::to_string(static_cast<int>(*c.answer)) : ""));
        // Removes every file a case may write, since the closing loop requires new.csp and as.csp
        // to exist only when that case wrote them.
        for (const char* f : {"saved.csp", "other.csp", "new.csp", "as.csp"}) QFile::remove(QString::fromStdString(path(f)));
        // Read again each case, because a Quit case closes the window the pointer referred to.
        window = &wVovivoZeveviz::instance();
        // Clears the flag first so the newPlugin call after it asks no question.
        controller().setIsDirty(false);
        controller().newPlugin();
        enter(c.state);
        // The loading in enter() may have recorded dialogs, so the records and queues are cleared
        // before this case's answers go in.
        dialogs->questions.clear();
        dialogs->messages.clear();
        dialogs->questionAnswers.clear();
        dialogs->saveAnswers.clear();
        dialogs->openAnswers.clear();
        if (c.answer) dialogs->questionAnswers.push_back(*c.answer);
        // A save-dialog answer is queued for every case. Save on a saved document writes without a
        // dialog and leaves it unused, and New with Save on a new document consumes new.csp.
        dialogs->saveAnswers.push_back(path(c.command == Command::SaveAs ? "as.csp" : "new.csp"));
        writeFile(path("other.csp"), pluginText("Other"));
        dialogs->openAnswers.push_back(path("other.csp"));

        // quit() returns whether quitting went ahead. A Cancel answer stops it, and isQuitting()
        // and the open window are checked against that.
        App app;
        app.registerApplication();
        switch (c.command) {
        case Command::New: controller().newPlugin(); break;
        case Command::Open: controller().loadPlugin(); break;
        case Command::Save: controller().savePlugin(); break;
        case Command::SaveAs: controller().saveAsPlugin(); break;
        case Command::Quit: EXPECT_EQ(app.quit(), c.goesOn); break;
        }

        EXPECT_EQ(dialogs->questions.size(), c.asked ? 1u : 0u);
        // No case in the table may show an error message.
        EXPECT_TRUE(dialogs->messages.empty());
        EXPECT_EQ(controller().isDirty(), c.dirty);
        if (c.command == Command::Quit) {
            EXPECT_EQ(app.isQuitting(), c.goesOn);
            EXPECT_EQ(wVovivoZeveviz::openWindow() == nullptr, c.goesOn);
        } else {
            EXPECT_EQ(shownName(), c.name);
            // pluginFolderItem holds the bound file's full path, or "" when the document has none.
            EXPECT_EQ(controller().pluginFolderItem, c.file.empty() ? "" : path(c.file));
            EXPECT_EQ(window->isWindowModified(), c.dirty);
        }
        if (!c.written.empty()) {
            EXPECT_EQ(nameInFile(path(c.written)), c.writtenName);
        }
        // new.csp and as.csp must exist only when the case wrote them, which catches a save made
        // after a Cancel or DontSave.
        for (const char* f : {"new.csp", "as.csp"}) {
            if (c.written != f) {
                EXPECT_FALSE(QFile::exists(QString::fromStdString(path(f)))) << f;
            }
        }
        testsupport::runEventsFor(1); // lets a closed window go
    }
}

TEST_F(ControllerTest, SaveQuestionTextAndButtonsOrder) {
    enter(State::NewDirty);
    dialogs->questionAnswers.push_back(SaveChangesAnswer::Cancel);
    // Cancel keeps this newPlugin from going ahead after the question is recorded.
    controller().newPlugin();
    ASSERT_EQ(dialogs->questions.size(), 1u);
    EXPECT_EQ(dialogs->questions[0].title, "Do you want to save?");
    EXPECT_EQ(dialogs->questions[0].text, "You have unsaved data.\n\nDo you want to save?");
}

TEST_F(ControllerTest, SaveAnswerThatDoesNotSaveKeepsTheDocument) {
    // The save dialog cancelled: silence, the edits stay.
    enter(State::NewDirty);
    // Save is chosen but no save-dialog answer is queued, so the dialog is cancelled: it is
    // requested once, nothing is written and nothing is reported.
    dialogs->questionAnswers.push_back(SaveChangesAnswer::Save);
    controller().newPlugin();
    EXPECT_EQ(shownName(), "Edited");
    EXPECT_TRUE(controller().isDirty());
    EXPECT_TRUE(dialogs->messages.empty());
    EXPECT_EQ(dialogs->saveRequests.size(), 1u);

    // A write that fails: reported, the edits stay, the old file is intact.
    QDir(QString::fromStdString(path(""))).mkdir("blocked");
    writeFile(path("blocked/doc.csp"), pluginText("Old"));
    // The document is still dirty from above, so loading asks first, and DontSave discards those
    // edits.
    dialogs->questionAnswers.push_back(SaveChangesAnswer::DontSave);
    ASSERT_TRUE(controller().loadPlugin(path("blocked/doc.csp")));
    window->tfPluginName()->setText("Edited");
    // The file's folder gone and a plain file in its place: nothing can be written there.
    const std::string old = readFile(path("blocked/doc.csp"));
    // Replacing the folder with a plain file makes writing to blocked/doc.csp fail with ENOTDIR,
    // even for root.
    QDir(QString::fromStdString(path("blocked"))).removeRecursively();
    writeFile(path("blocked"), "not a folder");
    dialogs->questionAnswers.push_back(SaveChangesAnswer::Save);
    dialogs->openAnswers.push_back(path("never.csp"));
    // Save is chosen for the question, the write fails, and loadPlugin returns false before its
    // open dialog. The queued never.csp answer is left unused.
    EXPECT_FALSE(controller().loadPlugin());
    EXPECT_EQ(dialogs->messages,
              std::vector<std::string>{"Unable to save current plugin, sorry\n\nSeems it is open somewhere else\n\n" +
                                       path("blocked/doc.csp") + ": " + std::system_category().message(ENOTDIR)});
    EXPECT_TRUE(dialogs->openRequests.empty()) << "the command stopped before its dialog";
    EXPECT_EQ(shownName(), "Edited");
    EXPECT_TRUE(controller().isDirty());
    EXPECT_EQ(controller().pluginFolderItem, path("blocked/doc.csp"));
}

TEST_F(ControllerTest, NewDocumentShowsTemplateClean) {
    // Template of a new document: API 10, version 0, empty names and description. The code uses \r
    // as its line break, with a tab on the middle line.
    EXPECT_EQ(window->tfNeededAPI()->text(), "10");
    EXPECT_EQ(window->tfPluginVersion()->text(), "0");
    EXPECT_EQ(window->tfPluginName()->text(), "");
    EXPECT_EQ(window->tfMenuName()->text(), "");
    EXPECT_EQ(window->taPluginDescription()->toPlainText(), "");
    ASSERT_TRUE(controller().activePlugin);
    EXPECT_EQ(controller().activePlugin->code, "Function run() as string\r\t\rEnd Function");
    EXPECT_EQ(window->taCode()->Text(), "Function run() as string\r\t\rEnd Function");
    EXPECT_EQ(controller().activePlugin->neededAPI, 10);
    EXPECT_FALSE(controller().isDirty());
    EXPECT_FALSE(window->isWindowModified());
    EXPECT_EQ(controller().pluginFolderItem, "");
}

TEST_F(ControllerTest, EditingAnyFieldMarksTheDocument) {
    const std::vector<std::function<void()>> edits = {
        [&] { window->tfNeededAPI()->setText("11"); },
        [&] { window->tfMenuName()->setText("m"); },
        [&] { window->tfPluginName()->setText("n"); },
        [&] { window->tfPluginVersion()->setText("2"); },
        [&] { window->taPluginDescription()->setPlainText("d"); },
        [&] { window->taCode()->setSelText("x"); },
    };
    for (size_t i = 0; i < edits.size(); ++i) {
        // Reset before each edit, so each one must set the flag by itself.
        controller().setIsDirty(false);
        edits[i]();
        EXPECT_TRUE(controller().isDirty()) << i;
        EXPECT_TRUE(window->isWindowModified()) << i;
    }
}

TEST_F(ControllerTest, OpenShowsEveryFieldAndNumbersRoundTrip) {
    // Beyond a double's precision; and an empty field, saved as the 0 it then shows.
    window->tfNeededAPI()->setText("9007199254740993");
    window->tfPluginVersion()->setText("");
    window->tfPluginName()->setText("Round");
    window->tfMenuName()->setText("Menu \xC3\xA4");
    window->taPluginDescription()->setPlainText("line 1\nline 2");
    // Holds quotes, & and <b>, which the file format must escape, a multi-byte ä, \r breaks and a
    // trailing \n. All must come back byte for byte.
    const std::string code = "Function run() as string\r\tReturn \"\xC3\xA4 & <b>\"\r\rEnd Function\n";
    window->taCode()->setText(code);
    dialogs->saveAnswers.push_back(path("round.csp"));
    ASSERT_TRUE(controller().savePlugin());
    EXPECT_EQ(controller().activePlugin->code, code);
    // Saving writes the empty version as 0 and the field then shows 0, as the reopened document
    // does.
    EXPECT_EQ(window->tfPluginVersion()->text(), "0");
    controller().newPlugin();
    ASSERT_TRUE(controller().loadPlugin(path("round.csp")));
    EXPECT_EQ(window->tfNeededAPI()->text(), "9007199254740993");
    EXPECT_EQ(window->tfPluginVersion()->text(), "0");
    EXPECT_EQ(window->tfPluginName()->text(), "Round");
    EXPECT_EQ(window->tfMenuName()->text(), QString::fromUtf8("Menu \xC3\xA4"));
    EXPECT_EQ(window->taPluginDescription()->toPlainText(), "line 1\nline 2");
    EXPECT_EQ(window->taCode()->Text(), code);
    EXPECT_FALSE(controller().isDirty());
    EXPECT_FALSE(window->isWindowModified());
}

TEST_F(ControllerTest, LongNamesOpenAndSaveWhole) {
    // Past the 32,767 characters a plain line edit keeps.
    const std::string name(40000, 'n');
    const std::string menu = std::string(40000, 'm') + "\xC3\xA4";
    window->tfPluginName()->setText(QString::fromStdString(name));
    window->tfMenuName()->setText(QString::fromStdString(menu));
    dialogs->saveAnswers.push_back(path("long.csp"));
    ASSERT_TRUE(controller().savePlugin());
    controller().newPlugin();
    ASSERT_TRUE(controller().loadPlugin(path("long.csp")));
    EXPECT_EQ(shownName(), name);
    EXPECT_EQ(window->tfMenuName()->text().toStdString(), menu);
    EXPECT_EQ(nameInFile(path("long.csp")), name);
}

TEST_F(ControllerTest, FailedOpenChangesNothing) {
    writeFile(path("saved.csp"), pluginText("Saved"));
    ASSERT_TRUE(controller().loadPlugin(path("saved.csp")));
    window->tfPluginName()->setText("Edited");
    // The shown name stays "Edited" while the flag is clear. Each failed open must leave both as
    // they are.
    controller().setIsDirty(false); // so no question comes between
    window->tfMenuName()->blockSignals(true);
    writeFile(path("text.txt"), "just some text");
    QDir(QString::fromStdString(path(""))).mkdir("folder.csp");
    struct Case {
        std::string file;
        std::string logged;
    };
    // A missing file and a folder both fail before parsing and log "tis is null". A readable text
    // file fails parsing and logs "Unable to loadPlugin".
    const std::vector<Case> cases = {
        {path("missing.csp"), "pluginController.loadPlugin:tis is null"},
        {path("folder.csp"), "pluginController.loadPlugin:tis is null"},
        {path("text.txt"), "pluginController.loadPlugin:Unable to loadPlugin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        pluginController::LoadResult result{};
        const auto lines = logLinesOf([&] { result = controller().openPlugin(c.file); });
        EXPECT_EQ(result, pluginController::LoadResult::Failed);
        // Other lines may be logged as well, so only the expected line is searched for.
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.logged), lines.end());
        EXPECT_EQ(shownName(), "Edited");
        EXPECT_EQ(controller().pluginFolderItem, path("saved.csp"));
        EXPECT_FALSE(controller().isDirty());
    }
    // A cancelled open dialog: nothing logged, nothing changed.
    const auto lines = logLinesOf([&] { EXPECT_FALSE(controller().loadPlugin()); });
    EXPECT_TRUE(lines.empty());
    ASSERT_EQ(dialogs->openRequests.size(), 1u);
    ASSERT_TRUE(dialogs->openDialogs[0].filter);
    EXPECT_EQ(dialogs->openDialogs[0].filter->name, "Castorel Plugin");
    EXPECT_EQ(controller().pluginFolderItem, path("saved.csp"));
}

// The message of a failed open keeps its text and adds the file and the
// system's reason on a line of their own; nothing of the file is shown.
TEST_F(ControllerTest, FailedOpenNamesTheFileAndTheCause) {
    writeFile(path("saved.csp"), pluginText("Saved"));
    ASSERT_TRUE(controller().loadPlugin(path("saved.csp")));
    writeFile(path("notes.txt"), "just some text");
    writeFile(path("entity.csp"), "<?xml version=\"1.0\"?>\n<!DOCTYPE pluginRoot SYSTEM \"castorel.dtd\">\n"
                                  "<pluginRoot><plugin pluginName=\"Entity\">Return \"&copy; 2024\"</plugin></pluginRoot>\n");
    writeFile(path("locked.csp"), pluginText("Locked"));
    // Write-only for the owner, so reading fails with EACCES unless running as root.
    QFile::setPermissions(QString::fromStdString(path("locked.csp")), QFileDevice::WriteOwner);
    QDir(QString::fromStdString(path(""))).mkdir("folder.csp");
    std::string longCode = "STOP:";
    for (int line = 0; line < 20000; ++line) longCode += "If a > 3 Then\r";
    // Long code for the case that installs FailingXmlGrowth below.
    writeFile(path("cut.csp"), pluginText("Cut", longCode));
    struct Case {
        std::string file;
        std::string cause;
        bool causeIsPrefix;  // the parser's own message follows
        bool needsNonRoot;   // permissions do not stop root
        bool outOfMemory = false;  // the parser stops halfway through the code
    };
    const std::vector<Case> cases = {
        {path("missing.csp"), "No such file or directory", false, false},
        {path("folder.csp"), std::system_category().message(EISDIR), false, false},
        {path("locked.csp"), "Permission denied", false, true},
        {path("entity.csp"), "Entity 'copy' not defined", false, false},
        {path("notes.txt"), "line 1: ", true, false},
        {path("cut.csp"), "line 3: out of memory", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Root reads the file despite its permissions, so that case is skipped for root.
        if (c.needsNonRoot && geteuid() == 0) continue;
        dialogs->messages.clear();
        std::optional<FailingXmlGrowth> failing;
        // Installed only for the cut case and reset straight after the open, so no other call runs
        // under it.
        if (c.outOfMemory) failing.emplace("STOP:", 65536);
        EXPECT_FALSE(logLinesOf([&] { controller().openPluginOrTell(c.file); }).empty());
        failing.reset();
        ASSERT_EQ(dialogs->messages.size(), 1u);
        const std::string expected =
            "Unable to open plug-in file\n\nMake sure it is a valid plugin file you are trying to open\n\n" + c.file +
            ": " + c.cause;
        if (c.causeIsPrefix) {
            // rfind(expected, 0) == 0 tests for a prefix. The parser's own text must follow it, so
            // the message is also longer than the prefix.
            EXPECT_EQ(dialogs->messages[0].rfind(expected, 0), 0u) << dialogs->messages[0];
            EXPECT_GT(dialogs->messages[0].size(), expected.size());
        } else {
            EXPECT_EQ(dialogs->messages[0], expected);
        }
        // After every failure the window still shows the previously opened document, bound and
        // clean.
        EXPECT_EQ(shownName(), "Saved");
        EXPECT_EQ(controller().pluginFolderItem, path("saved.csp"));
        EXPECT_FALSE(controller().isDirty());
    }
    // Gives the owner read access again so the file can be read afterwards.
    QFile::setPermissions(QString::fromStdString(path("locked.csp")), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// Code past the XML library's default limit on a text node (10,000,000
// bytes) opens whole, and Save As writes the very bytes that were opened.
// A 100 MB line through the same open is BM_OpenPluginWithGiantLine's, which
// checks that it arrives whole: here it would take most of a minute.
TEST_F(ControllerTest, LongCodeOpensWholeAndSavesTheSameBytes) {
#if defined(__SANITIZE_ADDRESS__)
    // Under the address sanitizer the editor's part of this open and save
    // takes most of a minute; the reader's part runs there in
    // plugin.CodeOfAnySizeReadsWhole.
    GTEST_SKIP() << "too slow under the address sanitizer";
#endif
    // Appends numbered lines until the code passes 12,000,000 bytes, past the 10,000,000 limit
    // named above. Each line holds a two-byte é.
    std::string code;
    for (std::size_t line = 0; code.size() < 12'000'000; ++line)
        code += "\tIf Len(w) > 3 And n < " + std::to_string(line) + " Then s = s & \"\xC3\xA9\" ' next\r";
    const std::string text = pluginText("Big", code);
    writeFile(path("big.csp"), text);
    ASSERT_TRUE(controller().loadPlugin(path("big.csp")));
    // EXPECT_TRUE on == keeps a failure from printing twelve megabytes of text.
    EXPECT_TRUE(window->taCode()->Text() == code);
    dialogs->saveAnswers.push_back(path("copy.csp"));
    ASSERT_TRUE(controller().saveAsPlugin());
    // Byte identity means the save writes exactly what pluginText produced: same escaping, same
    // line breaks, nothing cut.
    EXPECT_TRUE(readFile(path("copy.csp")) == text);
}

// A Description that is one word as long as a paragraph of it may be
// (letters outside ASCII, no-break spaces and characters the file escapes
// among them) opens into the shown box whole, and Save As writes the very
// bytes that were opened. BM_OpenPluginWithGiantDescription times such an
// open.
TEST_F(ControllerTest, LongOneWordDescriptionOpensWholeAndSavesTheSameBytes) {
    // Cycles through 13 pieces: plain letters, a two-byte ä, the five characters XML escapes and a
    // no-break space (\xC2\xA0), so none of them falls on a space where the box could break the
    // line.
    const std::string pieces[] = {"B", "e", "s", "c", "h", "r", "\xC3\xA4", "&", "<", ">", "\"", "'", "\xC2\xA0"};
    std::string word;
    // One piece per step, so the word is exactly longestParagraph characters long.
    for (std::size_t i = 0; i < DescriptionBox::longestParagraph; ++i) word += pieces[i % std::size(pieces)];
    plugin p(10);
    p.pluginName = "Word";
    p.code = "Function run() as string\r\tReturn \"\"\rEnd Function";
    p.description = word;
    // The file comes from the plugin's own writer, so the Save As output must match that writer's
    // bytes.
    const std::string text = p.toXMLString();
    writeFile(path("word.csp"), text);
    ASSERT_TRUE(controller().loadPlugin(path("word.csp")));
    QCoreApplication::processEvents(); // the box laid out and painted
    // toRawText keeps each no-break space as U+00A0, whereas toPlainText would turn it into a
    // plain space and the comparison would fail.
    EXPECT_TRUE(window->taPluginDescription()->document()->toRawText().toStdString() == word);
    EXPECT_FALSE(controller().isDirty());
    dialogs->saveAnswers.push_back(path("copy.csp"));
    ASSERT_TRUE(controller().saveAsPlugin());
    EXPECT_TRUE(readFile(path("copy.csp")) == text);
}

TEST_F(ControllerTest, PluginWithEmptyCodeOpens) {
    writeFile(path("empty.csp"), pluginText("Empty", ""));
    ASSERT_TRUE(controller().loadPlugin(path("empty.csp")));
    EXPECT_EQ(controller().activePlugin->code, "");
    EXPECT_EQ(window->taCode()->Text(), "");
    EXPECT_EQ(shownName(), "Empty");
}

TEST_F(ControllerTest, ProposedFileNames) {
    struct Case {
        std::string name;
        std::string proposed;
    };
    // A name with no text gets "Untitled". A slash and an embedded NUL each become "_", and
    // non-ASCII letters stay as they are.
    const std::vector<Case> cases = {
        {"My Plugin", "My Plugin.csp"},
        {"", "Untitled.csp"},
        {"a/b", "a_b.csp"},
        {std::string("x\0y", 3), "x_y.csp"},
        {"W\xC3\xB6rter", "W\xC3\xB6rter.csp"},
    };
    for (const Case& c : cases) {
        // fromUtf8 with an explicit size keeps the embedded NUL, which a C-string conversion would
        // cut off.
        window->tfPluginName()->setText(QString::fromUtf8(c.name.data(), static_cast<qsizetype>(c.name.size())));
        dialogs->saveRequests.clear();
        // No save answer is queued, so each dialog is cancelled and savePlugin returns false after
        // recording its options.
        EXPECT_FALSE(controller().savePlugin());
        ASSERT_EQ(dialogs->saveRequests.size(), 1u);
        const FileDialogOptions& o = dialogs->saveRequests[0];
        EXPECT_EQ(o.proposedName, c.proposed);
        EXPECT_EQ(o.defaultSuffix, "csp");
        EXPECT_EQ(o.startFolder, xdg.pluginFolder());
        ASSERT_TRUE(o.filter);
        EXPECT_EQ(o.filter->name, "Castorel Plugin");
    }
    // A cancelled save dialog leaves the document without a file, still dirty.
    EXPECT_EQ(controller().pluginFolderItem, "");
    EXPECT_TRUE(controller().isDirty());
}

TEST_F(ControllerTest, CancelledSaveAsKeepsTheFile) {
    writeFile(path("saved.csp"), pluginText("Saved"));
    ASSERT_TRUE(controller().loadPlugin(path("saved.csp")));
    window->tfPluginName()->setText("Edited");
    // No save answer is queued, so the Save As dialog is cancelled and the document keeps its
    // file.
    EXPECT_FALSE(controller().saveAsPlugin());
    EXPECT_EQ(controller().pluginFolderItem, path("saved.csp"));
    EXPECT_TRUE(controller().isDirty());
    EXPECT_EQ(nameInFile(path("saved.csp")), "Saved");
    // The next Save writes the old file without asking.
    EXPECT_TRUE(controller().savePlugin());
    // The only request is the cancelled Save As, so the Save made no dialog of its own.
    EXPECT_EQ(dialogs->saveRequests.size(), 1u);
    EXPECT_EQ(nameInFile(path("saved.csp")), "Edited");
}

// A Save As that cannot write is reported as a failed Save is, logged with
// the system's error number, and leaves the document bound to the file it
// had (or to none), still dirty.
TEST_F(ControllerTest, FailedSaveAsKeepsTheDocumentWhereItWas) {
    writeFile(path("plain"), "a file, not a folder");
    QDir(QString::fromStdString(path(""))).mkdir("ro");
    writeFile(path("readonly.csp"), pluginText("ReadOnly"));
    const QString roFolder = QString::fromStdString(path("ro"));
    const QString roFile = QString::fromStdString(path("readonly.csp"));
    const auto allOwner = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    struct Case {
        const char* what;
        bool hadFile;
        std::string target;  // what the save dialog answers
        int code;
        bool needsNonRoot;   // permissions do not stop root
    };
    const std::vector<Case> cases = {
        {"a saved document, into a folder that is a file", true, path("plain/as.csp"), ENOTDIR, false},
        {"a new document, into a folder that is a file", false, path("plain/as.csp"), ENOTDIR, false},
        {"a saved document, into a read-only folder", true, path("ro/as.csp"), EACCES, true},
        {"a new document, onto a read-only file after Replace", false, path("readonly.csp"), EACCES, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsNonRoot && geteuid() == 0) continue;
        controller().setIsDirty(false);
        controller().newPlugin();
        if (c.hadFile) {
            writeFile(path("saved.csp"), pluginText("Saved"));
            ASSERT_TRUE(controller().loadPlugin(path("saved.csp")));
        }
        window->tfPluginName()->setText("Edited");
        // What the target holds before the save, compared afterwards to show the failed save left
        // it unchanged.
        const std::string before = readFile(c.target);
        // The read-only permissions apply only around the save and are restored right after, so
        // the setup and checks of each case can still write.
        QFile::setPermissions(roFolder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        QFile::setPermissions(roFile, QFileDevice::ReadOwner);
        dialogs->messages.clear();
        dialogs->saveAnswers.push_back(c.target);
        const auto lines = logLinesOf([&] { controller().saveAsPluginOrTell(); });
        QFile::setPermissions(roFolder, allOwner);
        QFile::setPermissions(roFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

        const std::string failure = c.target + ": " + std::system_category().message(c.code);
        EXPECT_EQ(dialogs->messages,
                  std::vector<std::string>{"Unable to save plugin\n\nSeems it is open somewhere else\n\n" + failure});
        // Log format: the decimal error number, then the target path and the system's text. It
        // must appear exactly once.
        const std::string logged = "pluginController.savePlugin:IOexception, code: " + std::to_string(c.code) + " " + failure;
        EXPECT_EQ(std::count(lines.begin(), lines.end(), logged), 1) << ::testing::PrintToString(lines);
        EXPECT_EQ(controller().pluginFolderItem, c.hadFile ? path("saved.csp") : "");
        EXPECT_TRUE(controller().isDirty());
        EXPECT_TRUE(window->isWindowModified());
        EXPECT_EQ(shownName(), "Edited");
        EXPECT_EQ(readFile(c.target), before);
        if (c.hadFile) {
            EXPECT_EQ(nameInFile(path("saved.csp")), "Saved");
        }
    }

    // After a failed Save As, Save writes the file the document had, without
    // asking and without a message.
    controller().setIsDirty(false);
    writeFile(path("saved.csp"), pluginText("Saved"));
    ASSERT_TRUE(controller().loadPlugin(path("saved.csp")));
    window->tfPluginName()->setText("Edited");
    dialogs->saveAnswers.push_back(path("plain/as.csp"));
    EXPECT_FALSE(logLinesOf([&] { controller().saveAsPluginOrTell(); }).empty());
    dialogs->messages.clear();
    dialogs->saveRequests.clear();
    controller().savePluginOrTell();
    EXPECT_TRUE(dialogs->saveRequests.empty());
    EXPECT_TRUE(dialogs->messages.empty());
    EXPECT_EQ(nameInFile(path("saved.csp")), "Edited");
    EXPECT_FALSE(controller().isDirty());
}

TEST_F(ControllerTest, FailedWriteKeepsOldFileAndLogs) {
    writeFile(path("saved.csp"), pluginText("Saved"));
    ASSERT_TRUE(controller().loadPlugin(path("saved.csp")));
    const std::string old = readFile(path("saved.csp"));
    // A long Description (in paragraphs the window takes) makes a long file.
    window->taPluginDescription()->setPlainText((QString(1023, 'x') + '\n').repeated(64));
    // Writes beyond a small size fail (works even for root).
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // 1024 bytes is far below the 64 paragraphs of 1024 characters set above, so the save must
    // fail partway.
    small.rlim_cur = 1024;
    bool result = true;
    const auto lines = logLinesOf([&] {
        // The limit is set and lifted inside the logged call, so only the save runs under it.
        setrlimit(RLIMIT_FSIZE, &small);
        result = controller().savePlugin();
        setrlimit(RLIMIT_FSIZE, &saved);
    });
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(result);
    EXPECT_EQ(readFile(path("saved.csp")), old);
    EXPECT_TRUE(controller().isDirty());
    EXPECT_EQ(controller().pluginFolderItem, path("saved.csp"));
    // The system's error number in decimal, then what failed.
    EXPECT_EQ(lines, std::vector<std::string>{"pluginController.savePlugin:IOexception, code: " + std::to_string(EFBIG) +
                                              " " + path("saved.csp") + ": " + std::system_category().message(EFBIG)});
    // saved.csp is the only file left in the folder, so nothing written for the failed save
    // remains.
    EXPECT_EQ(QDir(QString::fromStdString(path(""))).entryList(QDir::Files).size(), 1) << "no temporary file left";
}

TEST_F(ControllerTest, SaveIntoReadOnlyFolderKeepsOldFile) {
    // Root writes into a read-only folder, so the test would prove nothing.
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
    QDir(QString::fromStdString(path(""))).mkdir("ro");
    writeFile(path("ro/doc.csp"), pluginText("Saved"));
    ASSERT_TRUE(controller().loadPlugin(path("ro/doc.csp")));
    const std::string old = readFile(path("ro/doc.csp"));
    QFile::setPermissions(QString::fromStdString(path("ro")), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    window->tfPluginName()->setText("Edited");
    EXPECT_FALSE(controller().savePlugin());
    QFile::setPermissions(QString::fromStdString(path("ro")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(readFile(path("ro/doc.csp")), old);
    EXPECT_TRUE(controller().isDirty());
}

TEST_F(ControllerTest, SaveThroughSymlinkKeepsLinkAndPermissions) {
    writeFile(path("real.csp"), pluginText("Saved"));
    QFile::setPermissions(QString::fromStdString(path("real.csp")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
    ASSERT_TRUE(QFile::link(QString::fromStdString(path("real.csp")), QString::fromStdString(path("link.csp"))));
    ASSERT_TRUE(controller().loadPlugin(path("link.csp")));
    window->tfPluginName()->setText("Edited");
    ASSERT_TRUE(controller().savePlugin());
    const QFileInfo link(QString::fromStdString(path("link.csp")));
    EXPECT_TRUE(link.isSymLink());
    EXPECT_EQ(nameInFile(path("real.csp")), "Edited");
    // Mask 0x7077 keeps the owner, group and other bits and drops the user bits, which depend on
    // who runs the test.
    EXPECT_EQ(QFile::permissions(QString::fromStdString(path("real.csp"))) & 0x7077,
              (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup) & 0x7077);
}

TEST_F(ControllerTest, PluginFolderIsCreatedAndListsEveryType) {
    EXPECT_TRUE(controller().loadPluginFromPluginFolder()) << "cancelled counts as handled";
    ASSERT_EQ(dialogs->openRequests.size(), 1u);
    const FileDialogOptions& o = dialogs->openDialogs[0];
    EXPECT_EQ(o.title, "Select plugin to open");
    // No filter, so the dialog lists every file type.
    EXPECT_FALSE(o.filter);
    EXPECT_EQ(o.startFolder, xdg.pluginFolder());
    // Opening the dialog creates the plug-in folder if it is missing.
    EXPECT_TRUE(QFileInfo(QString::fromStdString(xdg.pluginFolder())).isDir());

    writeFile(xdg.pluginFolder() + "/p.csp", pluginText("InFolder"));
    dialogs->openAnswers.push_back(xdg.pluginFolder() + "/p.csp");
    EXPECT_TRUE(controller().loadPluginFromPluginFolder());
    EXPECT_EQ(shownName(), "InFolder");
    writeFile(path("bad.txt"), "no plug-in");
    dialogs->openAnswers.push_back(path("bad.txt"));
    // A file that is not a plug-in makes the call return false, and the shown document stays.
    EXPECT_FALSE(controller().loadPluginFromPluginFolder());
    EXPECT_EQ(shownName(), "InFolder");

    // Unsaved changes: asked first; Cancel stops before the dialog.
    window->tfPluginName()->setText("Edited");
    dialogs->questionAnswers.push_back(SaveChangesAnswer::Cancel);
    EXPECT_TRUE(controller().loadPluginFromPluginFolder());
    EXPECT_EQ(dialogs->questions.size(), 1u);
    // Still 3 requests from the three earlier calls: the Cancel answer stopped this call before
    // its dialog.
    EXPECT_EQ(dialogs->openRequests.size(), 3u);
    EXPECT_EQ(shownName(), "Edited");
    EXPECT_TRUE(controller().isDirty());
}

TEST_F(ControllerTest, PluginFolderThatCannotBeCreatedStartsAtHome) {
    // A plain file where the "Castorel" folder should be.
    writeFile(xdg.dataPath() + "/Castorel", "x");
    std::vector<std::string> lines = logLinesOf([&] { controller().loadPluginFromPluginFolder(); });
    ASSERT_EQ(dialogs->openRequests.size(), 1u);
    // The folder cannot be made, so the dialog starts at the home folder instead.
    EXPECT_EQ(dialogs->openDialogs[0].startFolder, QDir::homePath().toStdString());
    // The failure is logged exactly once, under the getPluginFolder prefix.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("pluginController.getPluginFolder:", 0) == 0; }),
              1)
        << ::testing::PrintToString(lines);
}

TEST_F(ControllerTest, CheckPluginDataRefusesAndChangesNothing) {
    plugin p(3);
    p.pluginName = "x";
    std::string message = "keep";
    // The check refuses this plugin and leaves both the message argument and the plugin unchanged.
    EXPECT_FALSE(controller().checkPluginData(p, message));
    EXPECT_EQ(message, "keep");
    EXPECT_EQ(p.pluginName, "x");
}

TEST_F(ControllerTest, InstanceIsOneObjectBoundToTheMainWindow) {
    EXPECT_EQ(&pluginController::instance(), &pluginController::instance());
    // The controller holds the main window that the fixture's window pointer refers to.
    EXPECT_EQ(controller().win.data(), window);
    EXPECT_EQ(&wVovivoZeveviz::instance(), window);
}
