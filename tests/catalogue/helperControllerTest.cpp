/*
 * Tests helperController, which loads the helper-function catalogue from a text source, keeps its
 * entries sorted by name ignoring case, and fills a wHelperFunctions window whose table, search
 * field and detail fields the tests read and drive. The Catalogue fixture discards the singleton,
 * points its source at the fixture's own text and clears stored window geometry. FakeDialogsScope
 * hands out queued file paths and records save requests, open requests and messages.
 * EditableCatalogue switches on editing, where hiding the window exports changes through the save
 * dialog. Those tests check files in a temporary folder, failures under folder permissions and
 * file-size limits, and the characters the export drops.
 */
#include "catalogue/helperController.h"
#include "catalogue/helperFunctionCatalogue.h"
#include "catalogue/wHelperFunctions.h"
#include "platform/ApplicationQuitting.h"
#include "platform/KeyboardState.h"
#include "tests/support/FakeKeyboardState.h"
#include "services/cSettings.h"

#include "app/LogCapture.h"
#include "services/FakeDialogs.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QToolButton>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

using Rows = std::vector<std::string>;

// Read in the order Zeta, alpha, Beta, Abs, beta: the two betas compare
// equal ignoring case and must keep this order.
const char* const smallCatalogue = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<helperFunctions>
  <helperFunction functionName="Zeta(x)" functionNameShort="Zeta" description="Last letter." example="Zeta(1)" castorelscriptBuildIn="False" requiredAPI="7"/>
  <helperFunction functionName="alpha" functionNameShort="alpha" description="First AB letter" example="" castorelscriptBuildIn="True" requiredAPI="10"/>
  <helperFunction functionName="Beta(a, b)" functionNameShort="" description="" example="x = ab" requiredAPI="3"/>
  <helperFunction functionName="Abs(v)" functionNameShort="Abs" description="Absolute value." castorelscriptBuildIn="true" requiredAPI="1"/>
  <comment>skipped</comment>
  <helperFunction functionName="beta(a, b)" functionNameShort="beta2" description="second beta" requiredAPI="4"/>
</helperFunctions>
)xml";

// Case-insensitive order; "Beta(a, b)" comes before "beta(a, b)" only because the sort keeps
// document order for equal names.
const Rows sortedNames = {"Abs(v)", "alpha", "Beta(a, b)", "beta(a, b)", "Zeta(x)"};

// Order is height, width, left, top; the geometry cases index their values in this same order.
const char* const geometryKeys[] = {"HelperFunctionsWindowHeight", "HelperFunctionsWindowWidth",
                                    "HelperFunctionsWindowLeft", "HelperFunctionsWindowTop"};

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string text(const QString& s) { return s.toStdString(); }

// Every test starts from a fresh controller built on demand by instance().
class Catalogue : public ::testing::Test {
protected:
    // The lambda reads source each time it is called, so a test can assign source, discard the
    // instance, and have the next instance() load the new text.
    void SetUp() override {
        clearGeometrySettings();
        helperController::discardInstance();
        helperController::setCatalogueSource([this] { return source; });
    }
    // Resets every global hook a test may have set, so no test leaks quitting state, keyboard
    // state or stored geometry into the next one.
    void TearDown() override {
        helperController::discardInstance();
        helperController::setCatalogueSource(nullptr);
        helperController::setMainWindowContentGeometry(nullptr);
        setKeyboardState(nullptr);
        setApplicationQuitting(false);
        clearGeometrySettings();
    }
    // Without erasing these, a window size or position saved by one test would shape the window
    // built in the next.
    static void clearGeometrySettings() {
        for (const char* key : geometryKeys) cSettings::instance().getSettingsDic().erase(key);
    }

    helperController& controller() { return helperController::instance(); }
    // Valid only while the window exists; after quitting win becomes null.
    wHelperFunctions& window() { return *controller().win; }
    QTableWidget& list() { return *window().lbFunctions(); }

    // Reads column 0 of every table row in display order.
    Rows rows() {
        Rows r;
        for (int i = 0; i < list().rowCount(); ++i) r.push_back(text(list().item(i, 0)->text()));
        return r;
    }
    // First row whose name matches exactly, with case; -1 when none does.
    int rowOf(const std::string& name) {
        for (int i = 0; i < list().rowCount(); ++i)
            if (text(list().item(i, 0)->text()) == name) return i;
        return -1;
    }
    // The ASSERT returns only from this helper, so the calling test goes on after a missing name.
    void select(const std::string& name) {
        const int row = rowOf(name);
        ASSERT_GE(row, 0) << name;
        list().selectRow(row);
    }

    struct Details {
        std::string description;
        std::string api;
        bool buildIn;
    };
    // buildIn is read from whether the built-in label is shown.
    Details details() {
        return {text(window().taDescription()->toPlainText()), text(window().stRequiredAPIVersion()->text()),
                !window().stBuildInLabel()->isHidden()};
    }
    // The what text names the step in any failure message.
    void expectDetails(const Details& expected, const std::string& what) {
        const Details d = details();
        EXPECT_EQ(d.description, expected.description) << what;
        EXPECT_EQ(d.api, expected.api) << what;
        EXPECT_EQ(d.buildIn, expected.buildIn) << what;
    }

    // Each test may replace this text before the first instance() or before a reload.
    std::string source = smallCatalogue;
    FakeDialogsScope dialogs;
};

// Looks up by full name ignoring case; null when nothing matches.
const helperFunction* entryNamed(helperController& c, const std::string& name) {
    return c.getHelperFunctionFromName(name);
}

} // namespace

// Building the controller reads the catalogue but leaves the table empty until it is filled or
// shown.
TEST_F(Catalogue, LoadsSortedStablyIntoAHiddenWindow) {
    EXPECT_TRUE(window().isHidden());
    EXPECT_EQ(text(window().windowTitle()), "Functions Overview");
    EXPECT_EQ(window().size(), QSize(360, 559));
    EXPECT_FALSE(controller().updateable);
    EXPECT_TRUE(window().taDescription()->isReadOnly());
    EXPECT_TRUE(window().PushButton1()->isHidden());
    EXPECT_TRUE(rows().empty());  // filled when first shown
    controller().fillListboxWithHelperFunctions();
    EXPECT_EQ(rows(), sortedNames);
    // Equal names keep document order: the first "beta" read is found first.
    EXPECT_EQ(entryNamed(controller(), "BETA(a, b)")->requiredeAPI, 3);
}

TEST_F(Catalogue, LooksUpNamesIgnoringCase) {
    // -1 expects no entry: the lookup uses full names only, so the short name "Zeta", the empty
    // name and a trailing blank all miss.
    const std::vector<std::pair<std::string, int>> cases = {
        {"alpha", 10}, {"ALPHA", 10}, {"zeta(X)", 7}, {"abs(v)", 1}, {"Zeta", -1}, {"", -1}, {"alpha ", -1},
    };
    for (const auto& [name, api] : cases) {
        const helperFunction* entry = entryNamed(controller(), name);
        if (api < 0) {
            EXPECT_EQ(entry, nullptr) << name;
        } else {
            ASSERT_NE(entry, nullptr) << name;
            EXPECT_EQ(entry->requiredeAPI, api) << name;
        }
    }
}

// The second beta contributes its own short name "beta2", in sorted list order.
TEST_F(Catalogue, ShortNamesInListOrderEachFollowedByABlank) {
    // "Beta(a, b)" has an empty stored short name and adds nothing.
    EXPECT_EQ(controller().getFunctionNameShorts(), "Abs alpha beta2 Zeta ");
}

// A null source makes the controller read the catalogue it ships with; no empty short name may
// leave a double blank.
TEST_F(Catalogue, ShortNamesOfTheShippedCatalogue) {
    helperController::setCatalogueSource(nullptr);
    const std::string shorts = controller().getFunctionNameShorts();
    ASSERT_FALSE(shorts.empty());
    EXPECT_EQ(shorts.back(), ' ');
    std::istringstream words(shorts);
    std::vector<std::string> list;
    for (std::string w; words >> w;) list.push_back(w);
    EXPECT_EQ(list.size(), 78u);
    EXPECT_EQ(list.front(), "Abs");
    EXPECT_NE(std::find(list.begin(), list.end(), "AskYesNo"), list.end());
    EXPECT_EQ(shorts.find("  "), std::string::npos);
}

// An empty text or a wrong root element loads nothing without a log line; a truncated text,
// non-XML text or an undefined entity logs exactly one line. Every case leaves an empty catalogue
// and blank details.
TEST_F(Catalogue, EmptyOrDamagedCatalogueStartsEmpty) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"<other><helperFunction functionName=\"x\"/></other>", ""},
        {"<helperFunctions><helperFunction functionName=\"x\"", "helperController.loadHelperFunctions:"},
        {"not xml at all", "helperController.loadHelperFunctions:"},
        {"<!DOCTYPE helperFunctions SYSTEM \"c.dtd\"><helperFunctions><helperFunction functionName=\"x\" "
         "description=\"A&passwd;B\"/></helperFunctions>",
         "helperController.loadHelperFunctions:Unable to read the helper-function catalogue: "
         "Entity 'passwd' not defined"},
    };
    for (const auto& [catalogue, logPrefix] : cases) {
        helperController::discardInstance();
        source = catalogue;
        // Building the controller must not throw; read errors are logged instead.
        const std::vector<std::string> lines = logLinesOf([&] { EXPECT_NO_THROW(controller()); });
        if (logPrefix.empty()) {
            EXPECT_TRUE(lines.empty()) << catalogue;
        } else {
            ASSERT_EQ(lines.size(), 1u) << catalogue;
            EXPECT_EQ(lines[0].rfind(logPrefix, 0), 0u) << lines[0];
        }
        EXPECT_EQ(controller().getFunctionNameShorts(), "") << catalogue;
        EXPECT_EQ(entryNamed(controller(), "x"), nullptr);
        controller().showWindow();
        EXPECT_TRUE(rows().empty());
        // Blank details show an empty description, "Required API: 0" and a hidden built-in label.
        expectDetails({"", "Required API: 0", false}, catalogue);
    }
}

// A catalogue text that cannot be read whole leaves the catalogue in memory
// as it was.
TEST_F(Catalogue, UnreadableCatalogueLeavesTheLoadedOneAsItWas) {
    // The loaded small catalogue gives the baseline; each damaged text is rejected as a whole and
    // the entries stay as they were.
    const std::string before = controller().getFunctionNameShorts();
    ASSERT_FALSE(before.empty());
    for (const std::string& damaged :
         {std::string("<helperFunctions><helperFunction functionName=\"x\""),
          std::string("<!DOCTYPE helperFunctions SYSTEM \"c.dtd\"><helperFunctions>"
                      "<helperFunction functionName=\"x\" description=\"A&passwd;B\"/></helperFunctions>")}) {
        source = damaged;
        const std::vector<std::string> lines = logLinesOf([&] { controller().loadHelperFunctions(); });
        ASSERT_EQ(lines.size(), 1u) << damaged;
        EXPECT_EQ(lines[0].rfind("helperController.loadHelperFunctions:Unable to read", 0), 0u) << lines[0];
        EXPECT_EQ(controller().getFunctionNameShorts(), before) << damaged;
        EXPECT_EQ(entryNamed(controller(), "x"), nullptr);
    }
}

// Search ignores case and matches any of name, description and example.
TEST_F(Catalogue, SearchFiltersNamesDescriptionsAndExamples) {
    const std::vector<std::pair<std::string, Rows>> cases = {
        {"ab", {"Abs(v)", "alpha", "Beta(a, b)"}},  // name; description "AB"; example "ab"
        {"BETA", {"Beta(a, b)", "beta(a, b)"}},
        {"zeta(1)", {"Zeta(x)"}},  // the example alone
        {"nothing", {}},
        {"", sortedNames},
    };
    // Showing fills the table, so each search filters a filled list.
    controller().showWindow();
    for (const auto& [search, expected] : cases) {
        window().tfSearch()->setText(QString::fromStdString(search));
        EXPECT_EQ(rows(), expected) << search;
    }
}

// A selection shows its entry's details and is kept while the filter still lists it.
TEST_F(Catalogue, SelectionShowsDetailsAndSurvivesTheFilter) {
    controller().showWindow();
    select("alpha");
    expectDetails({"First AB letter", "Required API: 10", true}, "alpha");
    select("Zeta(x)");
    expectDetails({"Last letter.", "Required API: 7", false}, "Zeta");

    // Still listed: still selected, details refilled.
    window().tfSearch()->setText("e");
    EXPECT_EQ(text(window().selectedFunctionName()), "Zeta(x)");
    expectDetails({"Last letter.", "Required API: 7", false}, "Zeta after filter");
    // Filtered away: no selection, blank details.
    window().tfSearch()->setText("ab");
    // Once the selected row is filtered away, no name is selected and the details are blanked.
    EXPECT_EQ(text(window().selectedFunctionName()), "");
    expectDetails({"", "Required API: 0", false}, "filtered away");

    // "X" empties the search field and lists everything again.
    window().BevelButton1()->click();
    EXPECT_EQ(text(window().tfSearch()->text()), "");
    EXPECT_EQ(rows(), sortedNames);

    // Clearing the selection keeps the last details.
    select("Abs(v)");
    list().clearSelection();
    expectDetails({"Absolute value.", "Required API: 1", true}, "cleared selection");
}

// Each show puts the window's right edge at the screen's right edge; its top is the available top,
// or the main window's content top when that is known.
TEST_F(Catalogue, ShowWindowPlacesItAtTheScreenEdgeLevelWithTheMainWindow) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const int screenRight = screen.x() + screen.width();

    controller().showWindow();  // no main window known: the screen's available top
    EXPECT_TRUE(window().isVisible());
    EXPECT_EQ(window().geometry(), QRect(screenRight - 360, QGuiApplication::primaryScreen()->availableGeometry().top(), 360, 559));

    helperController::setMainWindowContentGeometry([] { return QRect(50, 120, 700, 500); });
    window().setGeometry(10, 20, 500, 600);  // the user moves and resizes it
    controller().showWindow();
    // The user's size 500x600 is kept, so x becomes screenRight - 500, and the top follows the
    // main window's content top of 120.
    EXPECT_EQ(window().geometry(), QRect(screenRight - 500, 120, 500, 600));
    window().move(30, 40);
    controller().showWindow();
    // Moving the window is undone by the next show, which places it again.
    EXPECT_EQ(window().geometry(), QRect(screenRight - 500, 120, 500, 600));
}

// Closing while the application is not quitting only hides the window; it stores width, height and
// top and keeps search, selection and details.
TEST_F(Catalogue, CloseBoxHidesAndKeepsSearchAndSelection) {
    helperController::setMainWindowContentGeometry([] { return QRect(0, 90, 700, 500); });
    controller().showWindow();
    window().tfSearch()->setText("ab");
    select("alpha");
    window().resize(420, 580);

    EXPECT_FALSE(window().close());  // refused: only hidden
    ASSERT_NE(controller().win, nullptr);
    EXPECT_TRUE(window().isHidden());
    cSettings& settings = cSettings::instance();
    EXPECT_EQ(settings.get("HelperFunctionsWindowWidth"), "420");
    EXPECT_EQ(settings.get("HelperFunctionsWindowHeight"), "580");
    // The top stored is the one set at show from the main window's content top of 90.
    EXPECT_EQ(settings.get("HelperFunctionsWindowTop"), "90");
    // No save dialog opens, because a read-only catalogue has no changes to export.
    EXPECT_TRUE(dialogs->saveRequests.empty());

    controller().showWindow();
    EXPECT_EQ(text(window().tfSearch()->text()), "ab");
    EXPECT_EQ(text(window().selectedFunctionName()), "alpha");
    expectDetails({"First AB letter", "Required API: 10", true}, "shown again");
}

// While quitting, close is accepted, the window is deleted from the event loop, and its left and
// top are stored.
TEST_F(Catalogue, QuittingClosesForGoodAndStoresTheGeometry) {
    controller().showWindow();
    window().setGeometry(5, 6, 400, 600);
    setApplicationQuitting(true);
    EXPECT_TRUE(window().close());
    testsupport::runEventsUntil([&] { return controller().win.isNull(); });
    EXPECT_TRUE(controller().win.isNull());
    EXPECT_EQ(cSettings::instance().get("HelperFunctionsWindowLeft"), "5");
    EXPECT_EQ(cSettings::instance().get("HelperFunctionsWindowTop"), "6");
    // Later calls find no window and do nothing.
    controller().showWindow();
    controller().hideWindow();
    controller().fillListboxWithHelperFunctions();
    EXPECT_EQ(controller().getFunctionNameShorts(), "Abs alpha beta2 Zeta ");
}

// Stored values are read leniently: leading digits count, text without digits reads as 0, a width
// of 99999 ends at 32000, and a size below the layout minimum gives way to 360x559.
TEST_F(Catalogue, RestoresStoredGeometryWhenBuilt) {
    struct Case {
        std::vector<std::string> values;  // height, width, left, top; "-" = absent
        QRect expected;
    };
    const std::vector<Case> cases = {
        {{"600", "500", "10", "20"}, QRect(10, 20, 500, 600)},
        {{"-", "400", "-", "-"}, QRect(-1, -1, 400, 559)},  // -1: wherever the window system put it
        {{"12.9", "99999", "7abc", "x"}, QRect(7, 0, 32000, 559)},  // no smaller than the layout
        {{"100", "-5", "-", "-"}, QRect(-1, -1, 360, 559)},
    };
    for (const Case& c : cases) {
        helperController::discardInstance();
        clearGeometrySettings();
        // "-" leaves the key unset, so the window's default takes its place.
        for (size_t i = 0; i < 4; ++i)
            if (c.values[i] != "-") cSettings::instance().set(geometryKeys[i], c.values[i]);
        const QRect g = window().geometry();
        EXPECT_EQ(g.size(), c.expected.size()) << c.values[0] << " " << c.values[1];
        // An expected x of -1 leaves the position to the window system, so it is not checked.
        if (c.expected.x() >= 0) {
            EXPECT_EQ(g.topLeft(), c.expected.topLeft()) << c.values[2] << " " << c.values[3];
        }
    }
}

// The minimum size equals the designed 360x559, so shrinking further changes neither the window
// nor any of its 10 direct children.
TEST_F(Catalogue, WindowIsNoSmallerThanItsLayout) {
    controller().showWindow();
    EXPECT_EQ(window().minimumSize(), QSize(360, 559));
    window().resize(360, 559);
    const QList<QWidget*> controls = window().findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(controls.size(), 10);
    std::vector<QRect> designed;
    for (QWidget* c : controls) designed.push_back(c->geometry());
    // Shrunk as far as it goes, every control keeps its designed place, so
    // the bottom lines never slide over the description or the list.
    window().resize(100, 100);
    EXPECT_EQ(window().size(), QSize(360, 559));
    for (int i = 0; i < controls.size(); ++i)
        EXPECT_EQ(controls[i]->geometry(), designed[size_t(i)]) << controls[i]->objectName().toStdString();
}

// With editing off, a Command-click removes nothing and returns false, a double click adds
// nothing, a description edit is ignored and hiding asks for no file.
TEST_F(Catalogue, ReadOnlyWindowOffersNoEditing) {
    controller().showWindow();
    auto keyboard = std::make_shared<testsupport::FakeKeyboardState>();
    keyboard->held.command = true;
    setKeyboardState(keyboard);
    EXPECT_FALSE(window().lbFunctions_CellClick(rowOf("alpha"), 0, 1, 1));
    window().lbFunctions_DoubleClick();
    select("Zeta(x)");
    window().taDescription()->setPlainText("changed");
    window().taDescription_LostFocus();
    EXPECT_EQ(rows(), sortedNames);
    EXPECT_EQ(entryNamed(controller(), "Zeta(x)")->description, "Last letter.");
    EXPECT_FALSE(controller().HasHelperFunctionsChanged());
    EXPECT_EQ(list().editTriggers(), QAbstractItemView::NoEditTriggers);
    controller().hideWindow();
    EXPECT_TRUE(dialogs->saveRequests.empty());
    EXPECT_TRUE(dialogs->messages.empty());
}

// ---- Editing, switched on for these tests ----

class EditableCatalogue : public Catalogue {
protected:
    // updateable is switched on before lbFunctions_Open and before the first show, after which the
    // table accepts in-place edits.
    void SetUp() override {
        Catalogue::SetUp();
        controller().updateable = true;
        window().lbFunctions_Open();
        controller().showWindow();
        ASSERT_TRUE(dir.isValid());
    }
    // Paths inside the temporary folder, which is removed with the fixture.
    std::string path(const std::string& name) { return dir.filePath(QString::fromStdString(name)).toStdString(); }
    QTemporaryDir dir;
};

// A rename through cell focus changes the entry's name and derives its short name from the part
// before "(", without sorting the list again.
TEST_F(EditableCatalogue, RenameInTheListExportsOnHide) {
    EXPECT_NE(list().editTriggers(), QAbstractItemView::NoEditTriggers);
    const int row = rowOf("alpha");
    window().lbFunctions_CellGotFocus(row, 0);
    list().item(row, 0)->setText("gamma(x)");
    window().lbFunctions_CellLostFocus(row, 0);
    ASSERT_NE(entryNamed(controller(), "gamma(x)"), nullptr);
    EXPECT_EQ(entryNamed(controller(), "alpha"), nullptr);
    EXPECT_EQ(controller().getFunctionNameShorts(), "Abs gamma beta2 Zeta ");  // not re-sorted
    EXPECT_TRUE(controller().HasHelperFunctionsChanged());

    // The same through the list's own in-place editor, ended with Return.
    QTableWidgetItem* abs = list().item(rowOf("Abs(v)"), 0);
    // The list's own editor commits on Return only from its event queue, so the test polls until
    // the new name is found.
    list().editItem(abs);
    auto* editor = list().viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText("Abs2(v)");
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(editor, &enter);  // the list ends the edit from its event queue
    EXPECT_TRUE(testsupport::runEventsUntil([&] { return entryNamed(controller(), "Abs2(v)") != nullptr; }));
    EXPECT_EQ(controller().getFunctionNameShorts(), "Abs2 gamma beta2 Zeta ");

    // Cancelled: nothing written, asked again on the next hide.
    controller().hideWindow();
    controller().hideWindow();
    // Each hide with changes asks for a file; both dialogs were cancelled because no path was
    // queued.
    ASSERT_EQ(dialogs->saveRequests.size(), 2u);
    EXPECT_EQ(dialogs->saveRequests[0].typeName, "text/plain");
    EXPECT_EQ(dialogs->saveRequests[0].proposedName, "CastorelPluginHelperFunctions.txt");
    EXPECT_TRUE(controller().HasHelperFunctionsChanged());

    // The queued path answers the third request, so this hide writes the export.
    const std::string file = path("export.txt");
    dialogs->filePaths.push_back(file);
    controller().hideWindow();
    const std::vector<helperFunction> saved = helperFunctionCatalogue::readEntries(readFile(file));
    // All five entries come back in list order, with the renames and the unchanged API version of
    // Zeta.
    ASSERT_EQ(saved.size(), 5u);
    EXPECT_EQ(saved[0].functionName(), "Abs2(v)");
    EXPECT_EQ(saved[1].functionName(), "gamma(x)");
    EXPECT_EQ(saved[1].functionNameShort, "gamma");
    EXPECT_EQ(saved[4].requiredeAPI, 7);
    EXPECT_EQ(readFile(file).find("\n  <"), std::string::npos);  // no indentation
    EXPECT_FALSE(controller().HasHelperFunctionsChanged());
    // After a successful export the change flag is clear, so this hide asks for no file and the
    // count stays at 3.
    controller().hideWindow();
    EXPECT_EQ(dialogs->saveRequests.size(), 3u);
}

// The export is written as plug-ins are: beside the file and renamed over
// it. A failure keeps the old file and the change flag, and is logged with
// the system's error number and shown with its cause.
TEST_F(EditableCatalogue, FailedExportKeepsTheOldFileAndTellsWhy) {
    // One rename gives the catalogue a change, so every hide below tries to export.
    controller().renameFunction("alpha", "gamma");
    QDir(dir.path()).mkdir("ro");
    QDir(dir.path()).mkdir("small");
    struct Case {
        std::string file;
        int code;
        bool readOnlyFolder;  // permissions do not stop root
        // Writes past a file-size limit fail even for root, unlike folder permissions.
        rlim_t sizeLimit;     // 0: none; writes past it fail, for root too
    };
    const std::vector<Case> cases = {
        {path("missing-folder/export.txt"), ENOENT, false, 0},
        {path("ro/export.txt"), EACCES, true, 0},
        {path("small/export.txt"), EFBIG, false, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Root ignores the read-only folder, so that case would not fail and is skipped.
        if (c.readOnlyFolder && geteuid() == 0) continue;
        // A missing folder cannot hold an old file; the other two cases write "old" first, to
        // check it survives.
        const bool hasOld = c.code != ENOENT;
        if (hasOld) std::ofstream(c.file) << "old";
        const QString folder = QFileInfo(QString::fromStdString(c.file)).absolutePath();
        if (c.readOnlyFolder) QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        // With SIGXFSZ ignored, a write past the size limit fails with EFBIG instead of ending the
        // test process.
        auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit limited = saved;
        if (c.sizeLimit) limited.rlim_cur = c.sizeLimit;
        dialogs->messages.clear();
        dialogs->filePaths.push_back(c.file);
        const std::vector<std::string> lines = logLinesOf([&] {
            // The limit applies only during the hide, so the logging and checks outside run
            // without it.
            setrlimit(RLIMIT_FSIZE, &limited);
            controller().hideWindow();
            setrlimit(RLIMIT_FSIZE, &saved);
        });
        std::signal(SIGXFSZ, oldHandler);
        if (c.readOnlyFolder)
            QFile::setPermissions(folder,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        // The cause is the path followed by the system's message for the expected error number.
        const std::string cause = c.file + ": " + std::system_category().message(c.code);
        EXPECT_EQ(lines, std::vector<std::string>{"helperController.saveHelperFunctions:IOexception, code: " +
                                                  std::to_string(c.code) + " " + cause});
        EXPECT_EQ(dialogs->messages,
                  std::vector<std::string>{"Unable to save the helper functions\n\n" + cause});
        EXPECT_TRUE(controller().HasHelperFunctionsChanged());
        if (hasOld) {
            EXPECT_EQ(readFile(c.file), "old");
            // Exactly one file in the folder means the old file remains and no temporary file from
            // the write is left beside it.
            EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 1)
                << "no temporary file left";
        }
    }

    // Written through a link into the file it names, which keeps its permissions.
    const std::string real = path("real.txt");
    std::ofstream(real) << "old";
    QFile::setPermissions(QString::fromStdString(real),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
    ASSERT_TRUE(QFile::link(QString::fromStdString(real), QString::fromStdString(path("link.txt"))));
    dialogs->messages.clear();
    dialogs->filePaths.push_back(path("link.txt"));
    controller().hideWindow();
    EXPECT_TRUE(dialogs->messages.empty());
    EXPECT_FALSE(controller().HasHelperFunctionsChanged());
    EXPECT_TRUE(QFileInfo(QString::fromStdString(path("link.txt"))).isSymLink());
    EXPECT_NE(readFile(real).find("gamma"), std::string::npos);
    // Owner and group read bits set on the real file must survive the write through the link.
    EXPECT_EQ(QFile::permissions(QString::fromStdString(real)) & 0x7077,
              (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup) & 0x7077);
}

// Texts from an import file or an edit may hold what XML 1.0 cannot: the
// export leaves it out and says so, and the file reads back.
TEST_F(EditableCatalogue, ExportLeavesOutWhatXmlCannotHold) {
    // The name and short name carry characters that XML 1.0 cannot hold; the next lines add more
    // to description and example.
    controller().renameFunction("alpha", "al\x01pha\xFF(x)");
    helperFunction* edited = controller().getHelperFunctionFromName("al\x01pha\xFF(x)");
    ASSERT_NE(edited, nullptr);
    edited->description = "tab\there\x1F, line\r\nend \xC3";
    edited->example = "G\xC3\xB6\x02\xEF\xBF\xBEx";  // U+FFFE is no XML character either
    const std::string file = path("export.txt");
    dialogs->filePaths.push_back(file);
    const std::vector<std::string> lines = logLinesOf([&] { controller().hideWindow(); });
    EXPECT_FALSE(controller().HasHelperFunctionsChanged());

    std::vector<helperFunction> saved;
    ASSERT_NO_THROW(saved = helperFunctionCatalogue::readEntries(readFile(file)));
    ASSERT_EQ(saved.size(), 5u);
    EXPECT_EQ(saved[1].functionName(), "alpha(x)");
    EXPECT_EQ(saved[1].functionNameShort, "alpha");
    // Tab, carriage return and line feed are kept; only the characters reported in the log are
    // dropped.
    EXPECT_EQ(saved[1].description, "tab\there, line\r\nend ");
    EXPECT_EQ(saved[1].example, "G\xC3\xB6x");
    EXPECT_EQ(saved[0].functionName(), "Abs(v)");  // clean entries are written as they are
    EXPECT_EQ(saved[0].description, "Absolute value.");

    const std::string sender = "XMLExtensions.wasUnwritableCharsRemoved:";
    // One log line per removed character, field by field in the order description, example, name
    // and short name.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         sender + "Removed char(31)", sender + "Removed byte(195)",        // description
                         sender + "Removed char(2)", sender + "Removed char(65534)",       // example
                         sender + "Removed char(1)", sender + "Removed byte(255)",         // name
                         sender + "Removed char(1)", sender + "Removed byte(255)",         // short name
                     }));
}

TEST_F(EditableCatalogue, RenameFailuresAreLoggedAndChangeNothing) {
    const std::vector<std::pair<std::pair<std::string, std::string>, std::string>> cases = {
        {{"", "x"}, "helperController.renameFunction:len(oldName) = 0"},
        {{"alpha", ""}, "helperController.renameFunction:len(newName) = 0"},
        {{"nope", "x"}, "helperController.renameFunction:Unable to find helperFunction named(nope)"},
    };
    for (const auto& [names, logLine] : cases) {
        // The structured bindings reach the lambda through an init-capture of names.
        const auto lines = logLinesOf([&, &n = names] { controller().renameFunction(n.first, n.second); });
        EXPECT_EQ(lines, std::vector<std::string>{logLine});
    }
    // None of the failed renames set the change flag or reorder the list.
    EXPECT_FALSE(controller().HasHelperFunctionsChanged());
    controller().fillListboxWithHelperFunctions();
    EXPECT_EQ(rows(), sortedNames);
}

// Editing the description changes only that field; the required API version stays at 7.
TEST_F(EditableCatalogue, DescriptionEditKeepsTheApiVersion) {
    select("Zeta(x)");
    window().taDescription()->setPlainText("Now with more detail.");
    window().taDescription_LostFocus();
    const helperFunction* zeta = entryNamed(controller(), "Zeta(x)");
    EXPECT_EQ(zeta->description, "Now with more detail.");
    EXPECT_EQ(zeta->requiredeAPI, 7);
    EXPECT_TRUE(controller().HasHelperFunctionsChanged());

    list().clearSelection();
    // With nothing selected there is no entry to update, so a message is shown instead.
    window().taDescription_LostFocus();
    EXPECT_EQ(dialogs->messages, std::vector<std::string>{"Unable to update"});
}

// A double click adds one "New Helper Function" with API 10 and selects it; adding alone does not
// set the change flag.
TEST_F(EditableCatalogue, DoubleClickAddsOneNewEntry) {
    window().lbFunctions_DoubleClick();
    EXPECT_EQ(rows().size(), 6u);
    EXPECT_EQ(text(window().selectedFunctionName()), "New Helper Function");
    const helperFunction* added = entryNamed(controller(), "New Helper Function");
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->requiredeAPI, 10);
    EXPECT_FALSE(controller().HasHelperFunctionsChanged());  // adding alone is no change

    select("alpha");
    window().lbFunctions_DoubleClick();
    EXPECT_EQ(rows().size(), 6u);
    EXPECT_EQ(text(window().selectedFunctionName()), "New Helper Function");
    // While the new entry exists, another double click adds nothing and says so, even with another
    // row selected.
    EXPECT_EQ(dialogs->messages, std::vector<std::string>{"Already a new helper function available"});
    controller().hideWindow();
    EXPECT_TRUE(dialogs->saveRequests.empty());
}

// A real double click on a row: the list's own handling of it must not
// select the clicked row again once the new entry is listed and selected.
TEST_F(EditableCatalogue, DoubleClickOnARowKeepsTheNewEntrySelected) {
    const QPointF at(list().visualRect(list().model()->index(0, 0)).center());
    const QPointF global = list().viewport()->mapToGlobal(at);
    // Press, release, press, double-click, release is the sequence a real double click delivers.
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonPress,
                              QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, global, Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(list().viewport(), &event);
    }
    ASSERT_TRUE(testsupport::runEventsUntil([&] { return rows().size() == 6u; }));
    // Letting queued events run a little longer would show it if the list selected the clicked row
    // again after the new entry.
    testsupport::runEventsFor(20);
    EXPECT_EQ(text(window().selectedFunctionName()), "New Helper Function");
    EXPECT_EQ(details().api, "Required API: 10");
}

// Whether a click removes a row depends only on the Command key as the fake keyboard state reports
// it.
TEST_F(EditableCatalogue, ControlClickRemovesTheClickedEntry) {
    auto keyboard = std::make_shared<testsupport::FakeKeyboardState>();
    setKeyboardState(keyboard);
    auto click = [&](int row) {
        // A real press on the row's cell, delivered to the list.
        const QRect cell = list().visualRect(list().model()->index(row, 0));
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(cell.center()), list().viewport()->mapToGlobal(QPointF(cell.center())),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list().viewport(), &press);
    };
    click(rowOf("Beta(a, b)"));
    EXPECT_EQ(rows(), sortedNames);  // no Control key: a plain click

    keyboard->held.command = true;
    click(rowOf("Beta(a, b)"));
    EXPECT_EQ(rows(), (Rows{"Abs(v)", "alpha", "beta(a, b)", "Zeta(x)"}));
    EXPECT_TRUE(controller().HasHelperFunctionsChanged());
    // A removing click reports false.
    EXPECT_FALSE(window().lbFunctions_CellClick(0, 0, 0, 0));

    // Removing every entry leaves nothing to export; the change flag stays.
    while (list().rowCount() > 0) window().lbFunctions_CellClick(0, 0, 0, 0);
    controller().hideWindow();
    EXPECT_TRUE(dialogs->saveRequests.empty());
    EXPECT_TRUE(controller().HasHelperFunctionsChanged());
}

TEST_F(EditableCatalogue, ImportAddsOneBuiltInEntryPerLine) {
    // Cancelled, then a file that does not exist: nothing changes.
    window().PushButton1_Action();
    dialogs->filePaths.push_back(path("absent.txt"));
    window().PushButton1_Action();
    EXPECT_EQ(rows(), sortedNames);

    const std::string file = path("names.txt");
    { std::ofstream(file, std::ios::binary) << "Mid(s, i)\r\n\nGröße(x)\n"; }
    dialogs->filePaths.push_back(file);
    window().PushButton1_Action();
    // Three open requests, each made with an empty string argument.
    EXPECT_EQ(dialogs->openRequests, (std::vector<std::string>{"", "", ""}));
    EXPECT_EQ(rows(), (Rows{"", "Abs(v)", "alpha", "Beta(a, b)", "beta(a, b)", "Größe(x)", "Mid(s, i)", "Zeta(x)"}));
    for (const std::string name : {"", "Mid(s, i)", "Größe(x)"}) {
        const helperFunction* e = name.empty() ? nullptr : entryNamed(controller(), name);
        // The empty name is skipped, since lookup never finds it.
        if (name.empty()) continue;  // the empty name is found by nobody
        ASSERT_NE(e, nullptr) << name;
        EXPECT_TRUE(e->castorelScriptBuildIn);
        EXPECT_EQ(e->requiredeAPI, 10);
        EXPECT_EQ(e->description, helperController::importedDescription());
        EXPECT_EQ(e->example, "");
    }
    // The short name is taken from the part before "(", as with renames.
    EXPECT_EQ(entryNamed(controller(), "Mid(s, i)")->functionNameShort, "Mid");
    EXPECT_EQ(controller().getFunctionNameShorts(), "Abs alpha beta2 Größe Mid Zeta ");
    // Importing, like adding, leaves the change flag clear.
    EXPECT_FALSE(controller().HasHelperFunctionsChanged());
    EXPECT_EQ(helperController::importedDescription().rfind(
                  "To learn more about this function, please look at the documentation for CastorelScript at http", 0),
              0u);
}
