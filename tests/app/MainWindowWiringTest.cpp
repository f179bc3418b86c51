// The main window's reactions to its controls: dirty marking, the Insert
// buttons, the editor's syntax definition and scroll bar, the autocomplete
// words and trigger, and the scroll synchronisation.
#include "AppFixture.h"
#include "LogCapture.h"

#include "autocomplete/AutocompleteOptions.h"
#include "autocomplete/PaTrie.h"
#include "catalogue/helperController.h"
#include "editor/CodeEditField.h"
#include "highlighting/HighlightDefinition.h"
#include "platform/KeyboardState.h"
#include "platform/ResourceFolder.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

#include <algorithm>
#include <functional>
#include <memory>
#include <tuple>

using namespace apptest;

namespace {

using Words = std::vector<std::string>;

Words sorted(Words words) {
    std::sort(words.begin(), words.end());
    return words;
}

std::string catalogueOf(const Words& shortNames) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<helperFunctions>\n";
    int n = 0;
    for (const std::string& name : shortNames)
        xml += "  <helperFunction functionName=\"f" + std::to_string(n++) + "\" functionNameShort=\"" + name +
               "\" description=\"\" example=\"\" requiredAPI=\"1\"/>\n";
    return xml + "</helperFunctions>\n";
}

// A keyboard whose Alt key the test holds, counting how often it is read.
class CountingKeyboard final : public KeyboardState {
public:
    bool alt = false;
    int reads = 0;
    KeyModifiers modifiers() override {
        ++reads;
        return KeyModifiers{false, alt, false};
    }
};

class MainWindowWiring : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        savedWords = window->autocompleteWords();
    }
    void TearDown() override {
        setKeyboardState(nullptr);
        helperController::setCatalogueSource(nullptr);
        window->setAutocompleteWords(savedWords);
        window->loadAutocompleteWords();
        AppTest::TearDown();
    }
    void useWords(const std::string& words) {
        window->setAutocompleteWords(words);
        window->loadAutocompleteWords();
    }
    Words wordsFor(const std::string& prefix) {
        std::string lcp;
        return sorted(window->MyAutocomplete->wordsForPrefix(prefix, lcp));
    }
    std::string savedWords;
};

} // namespace

TEST_F(MainWindowWiring, EveryFieldMarksTheDocumentAlsoWhenTheProgramChangesIt) {
    CodeEditField* code = window->taCode();
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"tfNeededAPI", [&] { window->tfNeededAPI()->setText("12"); }},
        {"tfMenuName", [&] { window->tfMenuName()->setText("Menu"); }},
        {"tfPluginName", [&] { window->tfPluginName()->setText("Name"); }},
        {"tfPluginVersion", [&] { window->tfPluginVersion()->setText("3"); }},
        {"taPluginDescription", [&] { window->taPluginDescription()->setPlainText("About"); }},
        {"taCode replaced", [&] { code->setText("x = 1"); }},
        {"taCode edited", [&] { code->setSelText("y"); }},
        {"Insert button", [&] { window->btnForNext()->click(); }},
    };
    for (const auto& [what, change] : changes) {
        controller().setIsDirty(false);
        ASSERT_FALSE(window->isWindowModified());
        change();
        EXPECT_TRUE(controller().isDirty()) << what;
        EXPECT_TRUE(window->isWindowModified()) << what;
    }

    // Showing a document changes every field, and the document is clean after.
    writeFile(path("shown.csp"), pluginText("Shown"));
    dialogs->questionAnswers.push_back(SaveChangesAnswer::DontSave);
    ASSERT_TRUE(controller().loadPlugin(path("shown.csp")));
    EXPECT_EQ(window->tfPluginName()->text(), "Shown");
    EXPECT_FALSE(controller().isDirty());
    EXPECT_FALSE(window->isWindowModified());
    window->tfMenuName()->setText("Edited");
    dialogs->questionAnswers.push_back(SaveChangesAnswer::DontSave);
    controller().newPlugin();
    EXPECT_EQ(window->tfMenuName()->text(), "");
    EXPECT_FALSE(controller().isDirty());
}

TEST_F(MainWindowWiring, EditorOpensWithTheScriptDefinitionAndTheScrollBar) {
    const auto definition = window->taCode()->SyntaxDefinition();
    ASSERT_NE(definition, nullptr);
    EXPECT_EQ(definition->Name(), "CastorelScript");

    // A second editor opened by the same handler gets the same set-up.
    CodeEditField other(window->centralWidget());
    window->taCode_Open(&other);
    ASSERT_NE(other.SyntaxDefinition(), nullptr);
    EXPECT_NE(other.SyntaxDefinition(), definition);
    EXPECT_EQ(other.SyntaxDefinition()->Name(), "CastorelScript");
}

TEST_F(MainWindowWiring, AutocompleteWordsFromTheList) {
    struct Case {
        const char* list;
        std::vector<std::pair<const char*, Words>> lookups;
    };
    const std::vector<Case> cases = {
        // The catalogue's list ends with a blank: an empty last piece.
        {"Abs Mid ", {{"a", {"Abs"}}, {"m", {"Mid"}}, {"x", {}}}},
        // A short name with blanks gives one word per part.
        {"New Helper Function ", {{"n", {"New"}}, {"h", {"Helper"}}, {"f", {"Function"}}}},
        // The same name in any letter case goes in once, as first written.
        {"Mid mid MID Min ", {{"mi", {"Mid", "Min"}}}},
        // Two blanks in a row, and pieces trimmed of other whitespace.
        {"Abs  \tAbs\r Len", {{"a", {"Abs"}}, {"l", {"Len"}}}},
    };
    for (const Case& c : cases) {
        useWords(c.list);
        ASSERT_NE(window->MyAutocomplete, nullptr);
        for (const auto& [prefix, expected] : c.lookups)
            EXPECT_EQ(wordsFor(prefix), sorted(expected)) << c.list << " / " << prefix;
    }
}

TEST_F(MainWindowWiring, AutocompleteWordsComeFromTheCatalogueOnce) {
    std::string source;
    helperController::setCatalogueSource([&] { return source; });
    auto reloadCatalogue = [&](const std::string& text) {
        source = text;
        helperController::instance().loadHelperFunctions();
    };

    // An empty catalogue gives no words, and is asked again next time.
    reloadCatalogue("");
    useWords("");
    EXPECT_EQ(window->autocompleteWords(), "");
    EXPECT_EQ(wordsFor("a"), Words{});

    reloadCatalogue(catalogueOf({"Abs", "abs", "Mid", "New Helper"}));
    window->loadAutocompleteWords();
    EXPECT_EQ(wordsFor("a"), Words{"Abs"});
    EXPECT_EQ(wordsFor("m"), Words{"Mid"});
    EXPECT_EQ(wordsFor("h"), Words{"Helper"});

    // The first non-empty list stays for the life of the window.
    const std::string kept = window->autocompleteWords();
    reloadCatalogue(catalogueOf({"Zeta"}));
    window->loadAutocompleteWords();
    EXPECT_EQ(window->autocompleteWords(), kept);
    EXPECT_EQ(wordsFor("z"), Words{});
}

TEST_F(MainWindowWiring, CompletionRequestsAnswerFromTheTrie) {
    CodeEditField* code = window->taCode();
    useWords("Mid Min Abs ");
    const auto mi = code->AutocompleteOptionsForPrefix("mi");
    ASSERT_NE(mi, nullptr);
    EXPECT_EQ(mi->Prefix, "mi");
    EXPECT_EQ(sorted(mi->Options), (Words{"Mid", "Min"}));
    EXPECT_EQ(mi->LongestCommonPrefix, "Mi");
    EXPECT_EQ(mi->CurrentPathComponent, "");

    const auto x = code->AutocompleteOptionsForPrefix("x");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->Prefix, "x");
    EXPECT_TRUE(x->Options.empty());
    EXPECT_EQ(x->LongestCommonPrefix, "");

    // Before the trie is built there is nothing to offer.
    window->MyAutocomplete.reset();
    const auto none = code->AutocompleteOptionsForPrefix("mi");
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(none->Options.empty());
}

TEST_F(MainWindowWiring, TabWithOptionsAndWithoutAltTriggersCompletion) {
    auto keyboard = std::make_shared<CountingKeyboard>();
    setKeyboardState(keyboard);
    struct Case {
        const char* key;
        bool hasOptions;
        bool alt;
        bool triggers;
        bool keyboardRead;
    };
    const std::vector<Case> cases = {
        {"\t", true, false, true, true},     {"\t", true, true, false, true},
        {"\t", false, false, false, false},  {"\t", false, true, false, false},
        {"a", true, false, false, false},    {"a", false, false, false, false},
        {"\t\t", true, false, false, false}, {"", true, false, false, false},
        {" ", true, false, false, false},    {"\r", true, false, false, false},
    };
    CodeEditField* code = window->taCode();
    for (const Case& c : cases) {
        keyboard->alt = c.alt;
        keyboard->reads = 0;
        EXPECT_EQ(code->ShouldTriggerAutocomplete(c.key, c.hasOptions), c.triggers)
            << int(c.key[0]) << " options " << c.hasOptions << " alt " << c.alt;
        EXPECT_EQ(keyboard->reads > 0, c.keyboardRead) << int(c.key[0]);
    }

    // Within a key event the event's own Alt counts.
    keyboard->alt = false;
    EventModifiersScope altTab(KeyModifiers{false, true, false});
    EXPECT_FALSE(code->ShouldTriggerAutocomplete("\t", true));
}

// Tab over selected lines indents them and Shift+Tab outdents them, also
// where the caret stands after a name that could be completed; with no
// selection Tab completes. Real key events through the window's editor, its
// own trigger and its own words.
TEST_F(MainWindowWiring, TabOverASelectionIndentsAndCompletesNothing) {
    useWords("GetSelectedText GetSelectionLength Str Split ");
    CodeEditField* code = window->taCode();
    const auto key = [&](int qtKey, Qt::KeyboardModifiers modifiers, const QString& text) {
        QKeyEvent press(QEvent::KeyPress, qtKey, modifiers, text);
        QCoreApplication::sendEvent(code, &press);
        QKeyEvent release(QEvent::KeyRelease, qtKey, modifiers, text);
        QCoreApplication::sendEvent(code, &release);
    };
    const auto type = [&](const QString& text) {
        for (const QChar c : text) key(0, Qt::NoModifier, QString(c));
    };
    const std::string head = "Function run() as string\r";
    const std::string typed = head + "\tReturn s\r\tx = GetSel\rEnd Function";
    // The new plug-in's code, the caret after the tab of its empty line.
    ASSERT_EQ(code->Text(), pluginController::newPluginCode);
    code->setCaretPos(int64_t(head.size()) + 1);
    type("Return s");
    key(Qt::Key_Return, Qt::NoModifier, "\r");
    type("x = GetSel");
    ASSERT_EQ(code->Text(), typed);
    const int64_t endOfTyped = int64_t(typed.find("\rEnd"));

    struct Case {
        const char* what;
        std::vector<std::tuple<int, Qt::KeyboardModifiers, QString>> select;
        int tabKey;
        Qt::KeyboardModifiers tabModifiers;
        std::string result;
    } cases[] = {
        {"Shift+Up, Tab", {{Qt::Key_Up, Qt::ShiftModifier, ""}}, Qt::Key_Tab, Qt::NoModifier,
         head + "\t\tReturn s\r\t\tx = GetSel\rEnd Function"},
        {"Shift+Up, Shift+Tab", {{Qt::Key_Up, Qt::ShiftModifier, ""}}, Qt::Key_Backtab, Qt::ShiftModifier,
         head + "Return s\rx = GetSel\rEnd Function"},
        {"Shift+Home, Tab", {{Qt::Key_Home, Qt::ShiftModifier, ""}}, Qt::Key_Tab, Qt::NoModifier,
         head + "\tReturn s\r\t\tx = GetSel\rEnd Function"},
    };
    for (const Case& c : cases) {
        code->setCaretPos(endOfTyped);
        ASSERT_EQ(code->SelLength(), 0) << c.what;
        for (const auto& [qtKey, modifiers, text] : c.select) key(qtKey, modifiers, text);
        ASSERT_GT(code->SelLength(), 0) << c.what;
        key(c.tabKey, c.tabModifiers, c.tabKey == Qt::Key_Tab ? "\t" : "");
        EXPECT_EQ(code->Text(), c.result) << c.what;
        // One step of the history, and the lines stay selected.
        EXPECT_GT(code->SelLength(), 0) << c.what;
        code->Undo();
        EXPECT_EQ(code->Text(), typed) << c.what;
    }

    // With no selection Tab completes the name before the caret.
    code->setCaretPos(endOfTyped);
    key(Qt::Key_Tab, Qt::NoModifier, "\t");
    EXPECT_EQ(code->Text(), head + "\tReturn s\r\tx = GetSelect\rEnd Function");
}

TEST_F(MainWindowWiring, EditorAndScrollBarFollowEachOther) {
    CodeEditField* code = window->taCode();
    QScrollBar* bar = window->scrCode();
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += "line " + std::to_string(i) + "\r";
    code->setText(text);
    testsupport::runEventsFor(50);
    const int64_t lastTop = code->LineCount() - code->MaxVisibleLines();
    ASSERT_GT(lastTop, 50);

    bar->setValue(40);
    EXPECT_EQ(code->ScrollPosition(), 40);
    code->setScrollPosition(25);
    EXPECT_EQ(bar->value(), 25);

    // A value beyond the last top line puts the editor there and the thumb back.
    bar->setMaximum(100000);
    bar->setValue(100000);
    EXPECT_EQ(code->ScrollPosition(), lastTop);
    EXPECT_EQ(bar->value(), lastTop);

    // The editor keeps the bar's range in step with the text.
    code->setScrollPosition(0);
    code->repaint();
    EXPECT_EQ(bar->maximum(), lastTop);
    EXPECT_EQ(bar->pageStep(), code->MaxVisibleLines() - 1);
}

// The resources are read once per process: a process of its own starts
// without them.
TEST(MainWindowWithoutResources, OpensQuietlyWithoutRulesOrWords) {
    if (!testsupport::inChildProcess()) {
        const testsupport::ChildResult child = testsupport::runCurrentTestInChild();
        ASSERT_TRUE(child.finished);
        EXPECT_FALSE(child.crashed) << child.output;
        EXPECT_EQ(child.exitCode, 0) << child.output;
        return;
    }
    QTemporaryDir empty;
    setResourceFolder(empty.path().toStdString());
    XdgFolders xdg;
    FakeDialogsScope dialogs;
    filetypePlugin::init();
    FileTypesTxt::init();
    wVovivoZeveviz* opened = nullptr;
    EXPECT_EQ(logLinesOf([&] { opened = &wVovivoZeveviz::instance(); }), std::vector<std::string>{});
    wVovivoZeveviz& window = *opened;
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(dialogs->messages.empty());
    // A definition without the script's rules.
    const auto definition = window.taCode()->SyntaxDefinition();
    ASSERT_NE(definition, nullptr);
    EXPECT_NE(definition->Name(), "CastorelScript");
    // No words: nothing to complete, and Tab stays Tab.
    EXPECT_EQ(window.autocompleteWords(), "");
    const auto options = window.taCode()->AutocompleteOptionsForPrefix("a");
    ASSERT_NE(options, nullptr);
    EXPECT_TRUE(options->Options.empty());
    EXPECT_EQ(window.taCode()->Text(), pluginController::newPluginCode);
    EXPECT_FALSE(pluginController::instance().isDirty());
    setResourceFolder("");
}
