// The editor's completion hooks with an owner answering from a word trie:
// the word at the caret, the inline suggestion at a line end, the trigger
// (Tab) that accepts it or opens the popup, applying a choice, the popup's
// messages over the bus, and the re-indent of a completed block end.
#include "autocomplete/AutocompleteOptions.h"
#include "autocomplete/PaTrie.h"
#include "autocomplete/SuggestionWindow.h"
#include "editor/CodeEditField.h"
#include "highlighting/HighlightDefinition.h"
#include "support/FakePlatform.h"
#include "support/TestSupport.h"
#include "textmodel/Message.h"
#include "textmodel/MessageCenter.h"
#include "textmodel/MessageKinds.h"
#include "textmodel/TextSegment.h"
#include "tests/support/Vormling.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using testsupport::FakeBeep;
using testsupport::runEventsUntil;

namespace {

// The control with its completion members reachable, counting the bus
// messages of one watched type that reach it.
class CompletingField : public CodeEditField {
public:
    using CodeEditField::CodeEditField;
    // The control's highlighter thread may still be calling into it: stop it
    // before this layer of the object goes.
    ~CompletingField() override { Event_Close(); }
    using CodeEditField::AutocompleteCancelled;
    using CodeEditField::AutocompleteEOL;
    using CodeEditField::AutocompleteManual;
    using CodeEditField::AutocompleteOptionSelected;
    using CodeEditField::AutocompleteSuggestionInsertionX;
    using CodeEditField::CurrentAutocompleteOptions;
    using CodeEditField::CurrentWord;
    using CodeEditField::currentSuggestionWindow;
    using CodeEditField::fetchAutocompleteOptions;
    using CodeEditField::getFieldXY;
    using CodeEditField::HandleKeyDown;
    using CodeEditField::trailingSuggestion;
    using CodeEditField::XYAtCharPos;

    // A selection change as a click or a key makes it.
    void select(int64_t start, int64_t length) { changeSelection(start, length, false); }

    std::atomic<const void*> watchedType{nullptr};
    std::atomic<int> watchedDeliveries{0};

    void receiveMessage(const std::shared_ptr<Message>& msg) override {
        if (msg && msg->MessageType() == watchedType.load()) ++watchedDeliveries;
        CodeEditField::receiveMessage(msg);
    }
};

const std::vector<std::string> kWords = {"MsgBox", "MsgBoxEx", "Mid", "Min", "Left", "Next", "Größe",
                                         "str.len", "str.left"};

// The owner window: answers every request from its trie, as the main window
// does, and records the prefixes it was asked for.
struct Owner {
    PaTrie trie;
    std::vector<std::string> asked;

    Owner() {
        for (const std::string& w : kWords) trie.addKey(w);
    }

    std::shared_ptr<AutocompleteOptions> answer(const std::string& prefix) {
        asked.push_back(prefix);
        auto options = std::make_shared<AutocompleteOptions>();
        options->Prefix = prefix;
        std::string common;
        options->Options = trie.wordsForPrefix(prefix, common);
        if (!options->Options.empty()) options->LongestCommonPrefix = common;
        return options;
    }
};

using testsupport::vormling;

bool noPopupLeft() {
    return runEventsUntil([] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "SuggestionWindow") return false;
        return true;
    });
}

// A shown window holding the editor (at 10, 20) and a line edit.
struct Editor {
    Owner owner;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    CompletingField* f = nullptr;
    QLineEdit* other = nullptr;

    explicit Editor(bool withOwner = true) {
        window->setGeometry(100, 80, 400, 300);
        f = new CompletingField(window.get());
        f->setGeometry(10, 20, 300, 200);
        other = new QLineEdit(window.get());
        other->setGeometry(10, 240, 300, 24);
        f->EnableAutocomplete = true;
        if (withOwner) f->AutocompleteOptionsForPrefix = [this](const std::string& p) { return owner.answer(p); };
        window->show();
    }
    ~Editor() {
        window.reset();
        EXPECT_TRUE(noPopupLeft());
    }

    // Loads the text and places the caret (-1: at the end) as a click does.
    void place(const std::string& text, int64_t caret = -1) {
        f->setText(text);
        f->select(caret < 0 ? f->TextLength() : caret, 0);
        owner.asked.clear();
    }

    SuggestionWindow* popup() const { return f->currentSuggestionWindow.get(); }
};

class EditorCompletion : public ::testing::Test {
protected:
    void SetUp() override { MessageCenter::resetForTests(); }
    void TearDown() override { MessageCenter::resetForTests(); }
};

} // namespace

TEST_F(EditorCompletion, TheWordAtTheCaretAndItsOptions) {
    struct Case {
        const char* what;
        std::string text;
        int64_t caret;     // -1: at the end
        bool autocomplete; // EnableAutocomplete
        std::string askedAtPlacing;
        std::string trailing;
        bool hasOptions; // what a fetch then answers
        std::string component;
    } cases[] = {
        {"caret at 0", "Msg", 0, true, "", "", false, ""},
        {"after a bracket", "x = Msg(", -1, true, "", "", false, ""},
        {"after a space", "Msg ", -1, true, "", "", false, ""},
        {"a lone dot", ".", -1, true, "", "", false, ""},
        {"a head and a dot: every member", "x = str.", -1, true, "str.", "\u2026", true, ""},
        {"a member prefix", "x = str.le", -1, true, "str.le", "\u2026", true, "le"},
        {"options sharing only what was typed", "x = Mi", -1, true, "Mi", "\u2026", true, "Mi"},
        {"options sharing more than was typed", "x = Msg", -1, true, "Msg", "Box\u2026", true, "Msg"},
        {"one option", "x = Lef", -1, true, "Lef", "t", true, "Lef"},
        {"one option typed whole in other case", "x = left", -1, true, "left", "", true, "left"},
        {"letters beyond ASCII are word characters", "x = grö", -1, true, "grö", "ße", true, "grö"},
        {"no options", "x = Qq", -1, true, "Qq", "", false, ""},
        {"caret mid-line after a word", "Msg x", 3, true, "", "", true, "Msg"},
        {"caret inside a word with options", "x = Mid", 6, true, "", "", false, ""},
        {"autocomplete off", "x = Msg", -1, false, "", "", true, "Msg"},
        // A word is read back from the caret only so far: a longer one is
        // no prefix of an option (a giant line may be a single word).
        {"a word of 1,024 characters", "x = " + std::string(1024, 'M'), -1, true, std::string(1024, 'M'), "",
         false, ""},
        {"a longer word", "x = " + std::string(1025, 'M'), -1, true, "", "", false, ""},
    };
    for (const Case& c : cases) {
        Editor e;
        e.f->EnableAutocomplete = c.autocomplete;
        e.f->setText(c.text);
        e.f->select(c.caret < 0 ? e.f->TextLength() : c.caret, 0);
        const std::string asked = e.owner.asked.empty() ? "" : e.owner.asked.back();
        EXPECT_EQ(asked, c.askedAtPlacing) << c.what;
        EXPECT_EQ(e.f->trailingSuggestion, c.trailing) << c.what;
        if (!c.trailing.empty()) {
            double x = 0, y = 0;
            e.f->XYAtCharPos(e.f->CaretPos(), x, y);
            EXPECT_GT(e.f->AutocompleteSuggestionInsertionX, 0.0) << c.what;
            EXPECT_EQ(e.f->AutocompleteSuggestionInsertionX, x) << c.what;
        }
        EXPECT_EQ(e.f->fetchAutocompleteOptions(), c.hasOptions) << c.what;
        const auto kept = e.f->CurrentAutocompleteOptions();
        ASSERT_EQ(kept != nullptr, c.hasOptions) << c.what;
        if (kept) {
            EXPECT_EQ(kept->CurrentPathComponent, c.component) << c.what;
        }
    }
}

TEST_F(EditorCompletion, WordBoundsAreTheStopCharactersAroundTheCaret) {
    Editor e;
    e.place("f(ab.cd+x)", 4);
    const TextSegment word = e.f->CurrentWord();
    EXPECT_EQ(word.Offset(), 2);
    EXPECT_EQ(word.Length(), 5); // "ab.cd"
    e.place("(", 1);
    EXPECT_EQ(e.f->CurrentWord().Length(), 0);
}

TEST_F(EditorCompletion, TabAcceptsTheInlineSuggestionOrOpensThePopup) {
    struct Case {
        const char* what;
        std::string text;
        int64_t caret; // -1: at the end
        bool standardCase;
        int popupRows;      // 0: no popup; else Return chooses the first row
        std::string result;
        int64_t caretAfter; // -1: at the end
        std::string trailingAfter;
    } cases[] = {
        {"common continuation, standard case", "x = msg", -1, true, 0, "x = MsgBox", -1, "\u2026"},
        {"common continuation, typed case", "x = msg", -1, false, 0, "x = msgBox", -1, "\u2026"},
        {"the one option", "x = Lef", -1, true, 0, "x = Left", -1, ""},
        {"a head and a dot: every member", "x = str.", -1, true, 2, "x = str.left", -1, ""},
        {"one option typed whole, standard case", "x = left", -1, true, 1, "x = Left", -1, ""},
        {"one option typed whole, typed case", "x = left", -1, false, 1, "x = left", -1, ""},
        {"nothing shared beyond the typed", "x = Mi", -1, true, 2, "x = Mid", -1, ""},
        {"mid-line", "Msg x", 3, true, 2, "MsgBox x", 6, ""},
        {"no options", "x = Qq", -1, true, 0, "x = Qq", -1, ""},
        {"after a space", "x = ", -1, true, 0, "x = ", -1, ""},
        {"caret inside a word with options", "x = Mid", 6, true, 0, "x = Mid", 6, ""},
    };
    for (const Case& c : cases) {
        Editor e;
        e.f->AutocompleteAppliesStandardCase = c.standardCase;
        e.place(c.text, c.caret);
        e.f->AutocompleteManual();
        if (c.popupRows == 0) {
            EXPECT_EQ(e.popup(), nullptr) << c.what;
        } else {
            ASSERT_NE(e.popup(), nullptr) << c.what;
            EXPECT_TRUE(e.popup()->isVisible()) << c.what;
            EXPECT_EQ(e.popup()->optionList()->count(), c.popupRows) << c.what;
            EXPECT_TRUE(e.popup()->optionList_KeyDown("\r")) << c.what;
            EXPECT_EQ(e.popup(), nullptr) << c.what;
        }
        EXPECT_EQ(e.f->Text(), c.result) << c.what;
        EXPECT_EQ(e.f->CaretPos(), c.caretAfter < 0 ? e.f->TextLength() : c.caretAfter) << c.what;
        EXPECT_EQ(e.f->trailingSuggestion, c.trailingAfter) << c.what;
    }
}

// A choice completes the name before the caret and nothing else: a
// selection made meanwhile (keys the popup passed on) keeps its text, and a
// caret that stands after a name the option does not continue changes no
// text but rings.
TEST_F(EditorCompletion, AChosenOptionCompletesOnlyTheNameBeforeTheCaret) {
    struct Case {
        const char* what;
        std::string text;
        int64_t caret, selStart, selLength; // the selection made after the caret was placed
        bool standardCase;
        std::string option, result;
        int beeps;
    } cases[] = {
        {"a selection over two lines ending after the name", "a = 1\rx = Msg", 13, 2, 11, true, "MsgBox",
         "a = 1\rx = MsgBox", 0},
        {"the same, typed case kept", "a = 1\rx = msg", 13, 2, 11, false, "MsgBox", "a = 1\rx = msgBox", 0},
        {"a selection from after another name", "Return s\rx = Msg", 8, 8, 8, true, "MsgBox",
         "Return s\rx = Msg", 1},
        {"no selection, after another name", "Return s\rx = Msg", 8, 8, 0, true, "MsgBox", "Return s\rx = Msg", 1},
        {"no selection, after another name, typed case kept", "Return s\rx = Msg", 8, 8, 0, false, "MsgBox",
         "Return s\rx = Msg", 1},
        {"the caret inside the name", "x = Msg", 5, 5, 0, true, "MsgBox", "x = MsgBoxsg", 0},
        {"after a dot", "x = str.", 8, 8, 0, true, "len", "x = str.len", 0},
    };
    for (const Case& c : cases) {
        Editor e;
        FakeBeep bell;
        e.f->AutocompleteAppliesStandardCase = c.standardCase;
        e.place(c.text, c.caret);
        e.f->select(c.selStart, c.selLength);
        ASSERT_EQ(e.f->CaretPos(), c.caret) << c.what;
        e.f->AutocompleteOptionSelected(c.option);
        EXPECT_EQ(e.f->Text(), c.result) << c.what;
        EXPECT_EQ(e.f->SelLength(), 0) << c.what;
        EXPECT_EQ(bell.count, c.beeps) << c.what;
        if (c.result != c.text) {
            e.f->Undo();
            EXPECT_EQ(e.f->Text(), c.text) << c.what;
        }
    }

    // The empty option changes nothing, the selection included.
    Editor e;
    e.place("x = Msg");
    e.f->select(0, 1);
    e.f->AutocompleteOptionSelected("");
    EXPECT_EQ(e.f->Text(), "x = Msg");
    EXPECT_EQ(e.f->SelLength(), 1);

    // A completion of the typed word is one step of the history.
    e.place("x = msg");
    e.f->AutocompleteManual();
    ASSERT_EQ(e.f->Text(), "x = MsgBox");
    e.f->Undo();
    EXPECT_EQ(e.f->Text(), "x = msg");
}

// The inline suggestion is taken only where it shows, at a caret: with text
// selected, the suggestion left from before the selection is not taken, and
// the trigger opens the popup, whose choice completes the name at the caret.
TEST_F(EditorCompletion, TheTriggerWithTextSelectedTakesNoInlineSuggestion) {
    Editor e;
    e.place("Return s\rx = Ms");
    ASSERT_EQ(e.f->trailingSuggestion, "gBox\u2026");
    e.f->select(8, 7); // from after "s" to the caret at the end
    ASSERT_EQ(e.f->CaretPos(), 15);
    e.f->AutocompleteManual();
    EXPECT_EQ(e.f->Text(), "Return s\rx = Ms");
    EXPECT_EQ(e.f->SelLength(), 7);
    ASSERT_NE(e.popup(), nullptr);
    EXPECT_TRUE(e.popup()->optionList_KeyDown("\r"));
    EXPECT_EQ(e.f->Text(), "Return s\rx = MsgBox");
    EXPECT_EQ(e.f->SelLength(), 0);
}

TEST_F(EditorCompletion, AChoiceWithoutKeptOptionsCompletesTheLastPieceBeforeTheCaret) {
    struct Case {
        const char* what;
        std::string text;
        bool standardCase;
        std::string option;
        std::string result;
    } cases[] = {
        {"dotted word, standard case", "x = str.le", true, "Len", "x = str.Len"},
        {"dotted word, typed case", "x = str.le", false, "Len", "x = str.len"},
        {"plain word, standard case", "x = msgb", true, "MsgBox", "x = MsgBox"},
        {"plain word, typed case", "x = msgb", false, "MsgBox", "x = msgbox"},
    };
    for (const Case& c : cases) {
        Editor e(false); // the owner answers nothing
        e.f->AutocompleteAppliesStandardCase = c.standardCase;
        e.place(c.text);
        ASSERT_EQ(e.f->CurrentAutocompleteOptions(), nullptr) << c.what;
        e.f->AutocompleteOptionSelected(c.option);
        EXPECT_EQ(e.f->Text(), c.result) << c.what;
    }
}

TEST_F(EditorCompletion, AKeptComponentLongerThanTheTextBeforeTheCaretIsReplacedFromOffsetZero) {
    Editor e;
    e.place("Msg"); // keeps the options of "Msg"
    ASSERT_NE(e.f->CurrentAutocompleteOptions(), nullptr);
    e.f->select(1, 0); // mid-line: nothing fetched
    ASSERT_NE(e.f->CurrentAutocompleteOptions(), nullptr);
    EXPECT_NO_THROW(e.f->AutocompleteOptionSelected("MsgBox"));
    EXPECT_EQ(e.f->Text(), "MsgBoxsg");
}

TEST_F(EditorCompletion, ACompletedBlockEndIsReindentedWhenAutoIndentIsOn) {
    struct Case {
        const char* what;
        bool autoIndent;
        std::string result;
    } cases[] = {
        {"auto indent on", true, "For i = 1 To 3\r\tx = 1\rNext"},
        {"auto indent off", false, "For i = 1 To 3\r\tx = 1\r\tNext"},
    };
    for (const Case& c : cases) {
        Editor e;
        e.f->setSyntaxDefinition(vormling());
        e.f->AutoIndentNewLines = c.autoIndent;
        e.place("For i = 1 To 3\r\tx = 1\r\tNe");
        ASSERT_EQ(e.f->trailingSuggestion, "xt") << c.what;
        e.f->AutocompleteManual();
        EXPECT_EQ(e.f->Text(), c.result) << c.what;
        EXPECT_EQ(e.f->CaretPos(), e.f->TextLength()) << c.what;
    }
}

// A block end the rule moved out that a completion makes a longer name goes
// back to the level of the lines around it; one placed by hand stays.
TEST_F(EditorCompletion, ABlockEndCompletedToANameGoesBackToItsLevel) {
    struct Case {
        const char* what;
        std::string text;
        std::string result;
    } cases[] = {
        {"placed by the rule", "For i = 1 To 3\r\tx = 1\rNext", "For i = 1 To 3\r\tx = 1\r\tNextIndex"},
        {"placed by hand", "For i = 1 To 3\r\tx = 1\r\t\tNext", "For i = 1 To 3\r\tx = 1\r\t\tNextIndex"},
    };
    for (const Case& c : cases) {
        Editor e;
        e.f->setSyntaxDefinition(vormling());
        e.f->AutoIndentNewLines = true;
        e.place(c.text);
        e.f->AutocompleteOptionSelected("NextIndex");
        EXPECT_EQ(e.f->Text(), c.result) << c.what;
        EXPECT_EQ(e.f->CaretPos(), e.f->TextLength()) << c.what;
    }
}

TEST_F(EditorCompletion, TheOwnerMayPlaceThePopup) {
    struct Case {
        const char* what;
        bool answer;
        bool atOwnersPlace;
    } cases[] = {
        {"the owner answers True", true, true},
        {"the owner changes the values but answers False", false, false},
    };
    for (const Case& c : cases) {
        Editor e;
        e.place("x = Mi");
        double x = 0, y = 0;
        e.f->XYAtCharPos(e.f->CaretPos(), x, y);
        const QPoint atCaret = e.f->mapToGlobal(QPoint(int(x), int(y)));
        int64_t offeredX = -1, offeredY = -1;
        e.f->ShouldDisplaySuggestionWindowAtPos = [&](int64_t& px, int64_t& py) {
            offeredX = px;
            offeredY = py;
            px = 40;
            py = 50;
            return c.answer;
        };
        e.f->AutocompleteManual();
        ASSERT_NE(e.popup(), nullptr) << c.what;
        EXPECT_EQ(offeredX, atCaret.x()) << c.what;
        EXPECT_EQ(offeredY, atCaret.y()) << c.what;
        EXPECT_EQ(e.popup()->pos(), c.atOwnersPlace ? QPoint(40, 50) : atCaret) << c.what;
    }
}

TEST_F(EditorCompletion, TheScreenPositionOfTheControl) {
    Editor e;
    double x = 0, y = 0;
    e.f->getFieldXY(x, y);
    const QPoint window = e.window->mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(x, window.x() + 10);
    EXPECT_EQ(y, window.y() + 20);
}

TEST_F(EditorCompletion, PopupRoundTripThroughTheBus) {
    Editor e;
    e.place("x = Mi");
    e.f->AutocompleteManual();
    ASSERT_NE(e.popup(), nullptr);
    // The popup asked for the options at once and listed them.
    ASSERT_EQ(e.popup()->optionList()->count(), 2);
    EXPECT_EQ(e.popup()->optionList()->item(1)->text().toStdString(), "Min");
    QPointer<SuggestionWindow> window = e.popup();
    e.popup()->optionList_CellClick(1, 0, 0, 0);
    EXPECT_EQ(e.f->Text(), "x = Min");
    EXPECT_EQ(e.popup(), nullptr);
    EXPECT_EQ(e.window->focusWidget(), e.f);
    EXPECT_TRUE(noPopupLeft());
    EXPECT_TRUE(window.isNull());
}

TEST_F(EditorCompletion, ADismissedPopupTakesTheFocusBackOnlyWhenTheUserDismissedIt) {
    struct Case {
        const char* what;
        bool byTheUser;
    } cases[] = {
        {"Escape", true},
        {"the list lost the focus", false},
    };
    for (const Case& c : cases) {
        Editor e;
        e.place("x = Mi");
        e.other->setFocus();
        e.f->AutocompleteManual();
        ASSERT_NE(e.popup(), nullptr) << c.what;
        if (c.byTheUser)
            e.popup()->optionList_KeyDown("\x1b");
        else
            e.popup()->optionList_LostFocus();
        EXPECT_EQ(e.popup(), nullptr) << c.what;
        EXPECT_EQ(e.f->Text(), "x = Mi") << c.what;
        EXPECT_EQ(e.f->CaretPos(), 6) << c.what;
        EXPECT_EQ(e.window->focusWidget(), c.byTheUser ? static_cast<QWidget*>(e.f) : e.other) << c.what;
    }
}

TEST_F(EditorCompletion, TheOptionsWantedAfterAKeyAreThoseOfTheWordAsItNowStands) {
    // "f(M)": Tab opens the popup for "M"; the key "i", typed into the
    // popup, reaches the editor's key handler and lands inside the line (no
    // fetch: the caret is not at a line end); the popup then asks for the
    // options again, and Return chooses "Mid".
    Editor e;
    e.place("f(M)", 3);
    e.f->AutocompleteManual();
    ASSERT_NE(e.popup(), nullptr);
    e.popup()->optionList_KeyDown("i");
    ASSERT_EQ(e.f->Text(), "f(Mi)");

    const void* popup = e.popup();
    auto wanted = std::make_shared<Message>(popup, popup);
    wanted->AddInfo(1, MsgSuggestionOptionsWanted);
    MessageCenter::sendMessage(wanted);
    const auto answer = wanted->Info(3).toObject<AutocompleteOptions>();
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->Prefix, "Mi");
    EXPECT_EQ(answer->CurrentPathComponent, "Mi");
    EXPECT_EQ(answer->Options, (std::vector<std::string>{"Mid", "Min"}));

    e.popup()->optionList_KeyDown("\r");
    EXPECT_EQ(e.f->Text(), "f(Mid)");
    EXPECT_EQ(e.f->CaretPos(), 5);
}

TEST_F(EditorCompletion, ATriggerWhileAPopupIsOpenLetsGoOfTheOldPopupFirst) {
    Editor e;
    e.place("x = Mi");
    e.f->AutocompleteManual();
    ASSERT_NE(e.popup(), nullptr);
    QPointer<SuggestionWindow> first = e.popup();
    const void* firstType = e.popup();
    e.f->AutocompleteManual();
    ASSERT_NE(e.popup(), nullptr);
    EXPECT_NE(static_cast<const void*>(e.popup()), firstType);

    // The control no longer listens to the first popup.
    e.f->watchedType = firstType;
    auto stale = std::make_shared<Message>(firstType, firstType);
    stale->AddInfo(1, MsgSuggestionChosen);
    stale->AddInfo(2, std::string("Zzz"));
    MessageCenter::sendMessage(stale);
    EXPECT_EQ(e.f->watchedDeliveries.load(), 0);
    EXPECT_EQ(e.f->Text(), "x = Mi");

    // The first popup goes away by itself; the second one still works.
    EXPECT_TRUE(runEventsUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return first.isNull();
    }));
    ASSERT_NE(e.popup(), nullptr);
    e.popup()->optionList_KeyDown("\r");
    EXPECT_EQ(e.f->Text(), "x = Mid");
}

TEST_F(EditorCompletion, MessagesOfAPopupThatIsNoLongerOpenAreIgnored) {
    Editor e;
    e.place("x = Mi");
    e.f->AutocompleteManual();
    ASSERT_NE(e.popup(), nullptr);
    const void* gone = e.popup();
    e.popup()->optionList_KeyDown("\x1b");
    ASSERT_EQ(e.popup(), nullptr);
    // Still registered for it by hand: the dispatch itself does not take it.
    MessageCenter::registerForMessage(e.f, gone);
    auto late = std::make_shared<Message>(gone, gone);
    late->AddInfo(1, MsgSuggestionChosen);
    late->AddInfo(2, std::string("Mid"));
    MessageCenter::sendMessage(late);
    EXPECT_EQ(e.f->Text(), "x = Mi");
    MessageCenter::unregisterForMessage(e.f, gone);
}

TEST_F(EditorCompletion, ClosingTheControlClosesItsOpenPopup) {
    Editor e;
    e.place("x = Mi");
    e.f->AutocompleteManual();
    ASSERT_NE(e.popup(), nullptr);
    QPointer<SuggestionWindow> popup = e.popup();
    e.f->Event_Close();
    EXPECT_EQ(e.popup(), nullptr);
    EXPECT_TRUE(runEventsUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return popup.isNull();
    }));
    EXPECT_EQ(e.f->Text(), "x = Mi");
}

TEST_F(EditorCompletion, UndoOfATypedBurstLooksForTheSuggestionOnceWhereTheCaretEnds) {
    Editor e;
    e.place("x = Mi");
    const std::string shownBefore = e.f->trailingSuggestion;
    ASSERT_FALSE(shownBefore.empty());
    for (const char* key : {"n", "u", "t", "e", "s"}) e.f->HandleKeyDown(key);
    ASSERT_EQ(e.f->Text(), "x = Minutes");
    e.owner.asked.clear();
    e.f->Undo();
    ASSERT_EQ(e.f->Text(), "x = Mi");
    // One question for the word where the group leaves the caret, not one
    // per replayed step.
    EXPECT_EQ(e.owner.asked, std::vector<std::string>{"Mi"});
    EXPECT_EQ(e.f->trailingSuggestion, shownBefore);
    e.owner.asked.clear();
    e.f->Redo();
    ASSERT_EQ(e.f->Text(), "x = Minutes");
    EXPECT_EQ(e.owner.asked, std::vector<std::string>{"Minutes"});
}
