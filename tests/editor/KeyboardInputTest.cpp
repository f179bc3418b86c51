// Keyboard input: the key table (typing, Return and Tab, deleting, the
// navigation keys, keys left to the platform), undo grouping of typing and
// deleting bursts, Qt key events through the key translation (dead keys
// with named keymaps and the Compose table, AltGr, Ctrl shortcuts), input
// method text, and the focus handlers with two editors.
#include "CodeEditFieldTestHook.h"
#include "SendKey.h"

#include "editor/CodeEditField.h"
#include "editor/UndoManager.h"
#include "highlighting/HighlightDefinition.h"
#include "platform/Clipboard.h"
#include "platform/KeyTranslator.h"
#include "platform/KeyboardState.h"
#include "platform/TextDrag.h"
#include "platform/Utf.h"
#include "textmodel/LineManager.h"
#include "textmodel/LinesLock.h"
#include "textmodel/TextLine.h"

#include "support/FakePlatform.h"
#include "tests/support/Vormling.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Lifts protected members of CodeEditField into public view so the cases can call HandleKeyDown
// directly, set the selection without going through keys, and read the typing flag, the current
// undo group's ID and the focus flag after each step.
class KeyField : public CodeEditField {
public:
    using CodeEditField::CurrentEventID;
    using CodeEditField::DeleteChars;
    using CodeEditField::HandleKeyDown;
    using CodeEditField::changeSelection;
    using CodeEditField::hasFocus;
    using CodeEditField::typing;

    // Repainting starts out not suspended, so runTable's check after every key has a known
    // starting value; any key that suspends repainting and does not resume it shows up as a
    // failure there.
    KeyField() { setIgnoreRepaint(false); }
    // The control's highlighter thread may still be calling into it: stop it
    // before this layer of the object goes.
    ~KeyField() override { Event_Close(); }
};

using testsupport::vormling;

// Highlights every line now, as the background highlighter would, so that
// the lines carry their placeholders.
void highlightNow(CodeEditField& f) {
    // The hook reaches the line table and text storage, and the lock is taken before the table is
    // read and held for the whole loop.
    CodeEditFieldTestHook h(f);
    LinesLock lock(&f);
    const auto table = h.lines();
    for (int64_t i = 0; i < table->Count(); ++i)
        table->getLine(i)->Highlight(vormling().get(), *h.TextStorage(), nullptr, Color(0));
}

// Modifiers held during one simulated key. press hands them on as KeyModifiers in the order shift,
// option, command, so the field order here must stay the same.
struct Mods {
    bool shift = false, option = false, command = false;
};

// One simulated key: the text HandleKeyDown receives and the modifiers held while it runs. An
// empty text is itself a case: the navigation table expects it to go unhandled.
struct Key {
    std::string text;
    Mods mods{};
};

// Builds a Key from its text, with no modifiers unless given, e.g. key("\t", Shift) for Shift-Tab.
Key key(const std::string& text, Mods m = {}) { return {text, m}; }
// The special keys as the control-character texts HandleKeyDown receives, named by the key each
// stands for; the tables combine them with modifiers through key(), e.g. key("\b", Option) for
// Option-Backspace.
const Key BS{"\b"}, DEL{"\x7f"}, LEFT{"\x1c"}, RIGHT{"\x1d"}, DOWN{"\x1f"}, RET{"\r"}, TAB{"\t"}, ESC{"\x1b"},
    ENTER{"\x03"}, FKEY{"\x10"}, HOME{"\x01"}, END{"\x04"}, PGUP{"\x0b"}, PGDN{"\x0c"};
// Each constant sets exactly one flag; the aggregate fills the fields in declaration order (shift,
// option, command).
constexpr Mods Shift{true, false, false}, Option{false, true, false}, Command{false, false, true};

// Settings of a case.
enum Setup : unsigned {
    // Each setting is its own bit so that a case can combine them, e.g. Script | NoAutoIndent is 1
    // | 16 = 17; make tests each bit on its own.
    Plain = 0,
    Script = 1 << 0,      // the script definition, lines highlighted
    AutoClose = 1 << 1,   // AutoCloseBrackets
    KeepIndented = 1 << 2, // KeepEntireTextIndented
    Visual = 1 << 3,      // IndentVisually
    NoAutoIndent = 1 << 4, // AutoIndentNewLines off
    ReadOnly = 1 << 5,
};

// A text with its caret "|" or its selection "«...»" (a "|" inside the
// selection places the caret there first).
struct Marked {
    // Offsets count code points of the unmarked text, not UTF-8 bytes. Without a selection
    // selStart equals caret and selLength is 0.
    std::string text;
    int64_t caret = 0, selStart = 0, selLength = 0;
};

Marked parse(const std::string& marked) {
    // The result of the conversion is dereferenced straight away, so every marked string in the
    // tables has to be valid UTF-8.
    const std::u32string cells = *utf8ToUtf32(marked);
    Marked m;
    std::u32string text;
    // Stays -1 when no opening mark appears; that is how the code after the loop tells a
    // caret-only text from one with a selection.
    int64_t open = -1;
    bool caretSeen = false;
    for (char32_t c : cells) {
        if (c == U'|') {
            // Taken before the marker is skipped, so the caret sits between the characters on
            // either side of "|"; a later "|" overwrites an earlier one.
            m.caret = int64_t(text.size());
            caretSeen = true;
        } else if (c == U'\u00AB') {
            // Only the opening mark's position is kept here; the selection itself is filled in
            // when the closing mark arrives.
            open = int64_t(text.size());
        } else if (c == U'\u00BB') {
            // The selection runs from the opening mark to the current end of the text. A "|"
            // between the two marks adds no character, so it does not lengthen the selection.
            m.selStart = open;
            m.selLength = int64_t(text.size()) - open;
        } else {
            text += c;
        }
    }
    if (open < 0) m.selStart = m.caret;
    else if (!caretSeen) m.caret = m.selStart;
    m.text = utf32ToUtf8(text);
    return m;
}

using editortest::sendKey;

// Draws the field's state in the same marks parse reads, so a table's expected text compares as
// one string. With a selection only its two ends are drawn, so where the caret sits inside it
// never shows.
std::string render(CodeEditField& f) {
    std::u32string text = *utf8ToUtf32(f.Text());
    // Without a selection the caret mark goes in at CaretPos, counted in code points like parse's
    // offsets.
    if (f.SelLength() == 0) {
        text.insert(size_t(f.CaretPos()), 1, U'|');
    } else {
        text.insert(size_t(f.SelStart() + f.SelLength()), 1, U'\u00BB');
        text.insert(size_t(f.SelStart()), 1, U'\u00AB');
    }
    return utf32ToUtf8(text);
}

// One row of a key table. Rows are filled by aggregate initialisation in declaration order: what,
// setup, before, keys, after, events, groups, then the optional handled and beeps. A row that
// leaves the last two out expects the last key handled and no beep.
struct TableCase {
    const char* what;
    unsigned setup;
    std::string before;
    std::vector<Key> keys;
    std::string after;
    std::string events;
    // The number of Undo commands undoGroups needs to get back to the text the case started from.
    int groups;
    bool handled = true; // the last key's result
    int beeps = 0;
};

// Fixture for the key cases: each test gets fresh fakes for the beep counter and the clock, plus
// the event log that make's handlers write into.
class KeyboardInput : public ::testing::Test {
protected:
    // The key translator is cleared before and after each test, so a keymap that one test installs
    // never reaches the next.
    void SetUp() override { setKeyTranslator(nullptr); }
    void TearDown() override { setKeyTranslator(nullptr); }

    // A field with the settings and the marked text, recording its text
    // events as "+offset:text" and "-offset:text".
    std::unique_ptr<KeyField> make(unsigned setup, const std::string& marked) {
        // The syntax definition and the editing options are set before the text goes in, and the
        // lines are highlighted only after setText, so the placeholders of Script cases exist by
        // the time the selection is placed.
        auto f = std::make_unique<KeyField>();
        CodeEditFieldTestHook h(*f);
        if (setup & Script) h.setSyntaxDefinitionRaw(vormling());
        f->AutoCloseBrackets = setup & AutoClose;
        f->AutoIndentNewLines = !(setup & NoAutoIndent);
        if (setup & KeepIndented) f->setKeepEntireTextIndented(true);
        if (setup & Visual) f->setIndentVisually(true);
        const Marked m = parse(marked);
        f->setText(m.text);
        if (setup & Script) highlightNow(*f);
        // The caret is put at the marked "|" first; the call after it then lays the selection over
        // that position and sets SelStart and SelLength.
        f->changeSelection(m.caret, 0, false);
        f->changeSelection(m.selStart, m.selLength, false);
        // Read-only is switched on only once the text and selection are in place.
        if (setup & ReadOnly) f->setReadOnly(true);
        // The log is cleared and the handlers installed only after loading, so setting up the case
        // records nothing; each case's events start empty.
        events.clear();
        // Each insertion is written as "+offset:text", separated by a space from any earlier
        // entry. Replacing "bc" at offset 1 by "x" logs "-1:bc +1:x"; an insertion of nothing is
        // logged as "+1:" with an empty text.
        f->TextInserted = [this](int64_t offset, const std::string& text) {
            events += (events.empty() ? "+" : " +") + std::to_string(offset) + ":" + text;
        };
        f->TextRemoved = [this](int64_t offset, const std::string& text) {
            events += (events.empty() ? "-" : " -") + std::to_string(offset) + ":" + text;
        };
        return f;
    }

    // The scope object lives only for this call, so the modifiers are in effect only while
    // HandleKeyDown runs. The returned value is HandleKeyDown's own result: whether the field took
    // the key.
    static bool press(KeyField& f, const Key& k) {
        EventModifiersScope scope(KeyModifiers{k.mods.shift, k.mods.option, k.mods.command});
        return f.HandleKeyDown(k.text);
    }

    // Undo commands it takes to get back to `original` (20 = never).
    static int undoGroups(KeyField& f, const std::string& original) {
        f.setReadOnly(false);
        int n = 0;
        while (f.Text() != original && n < 20) {
            f.Undo();
            ++n;
        }
        return n;
    }

    // Each case: the keys pressed on the marked text, then the text and
    // selection, the text events, the beeps, the last key's result, and the
    // undo commands that take the text back.
    void runTable(const std::vector<TableCase>& cases) {
        // Every row gets a new field, so no undo history, selection or burst carries from one row
        // into the next.
        for (const auto& c : cases) {
            // Names the row in any failure message.
            SCOPED_TRACE(c.what);
            auto f = make(c.setup, c.before);
            const std::string original = f->Text();
            // The beep counter is shared by every row in a test, so only the difference over this
            // row's keys is compared.
            const int beepsBefore = beeps.count.load();
            // Only the last key's result is kept; the results of earlier keys are not checked.
            bool handled = false;
            for (const Key& k : c.keys) {
                handled = press(*f, k);
                // Repainting is never left suspended, whatever the key did.
                EXPECT_FALSE(f->IgnoreRepaint());
            }
            // The comparisons run in order: key result, text and selection, event log, beeps, and
            // last the undo count, because undoGroups itself changes the text.
            EXPECT_EQ(handled, c.handled);
            EXPECT_EQ(render(*f), c.after);
            EXPECT_EQ(events, c.events);
            EXPECT_EQ(beeps.count.load() - beepsBefore, c.beeps);
            EXPECT_EQ(undoGroups(*f, original), c.groups);
        }
    }

    testsupport::FakeBeep beeps;
    testsupport::FakeClock clock;
    std::string events;
};


} // namespace

TEST_F(KeyboardInput, TypingReturnAndTab) {
    const std::vector<TableCase> cases = {
        {"a letter goes in at the caret", Plain, "ab|", {key("c")}, "abc|", "+2:c", 1},
        {"a key text of several characters goes in whole", Plain, "|x", {key("^q")}, "^q|x", "+0:^q", 1},
        {"a non-Latin letter", Plain, "|", {key("\u00EA")}, "\u00EA|", "+0:\u00EA", 1},
        {"typing replaces the selection", Plain, "a\u00ABbc\u00BBd", {key("x")}, "ax|d", "-1:bc +1:x", 1},
        {"( with AutoCloseBrackets puts the caret between the pair", AutoClose, "x|", {key("(")}, "x(|)",
         "+1:()", 1},
        {"[ likewise", AutoClose, "|", {key("[")}, "[|]", "+0:[]", 1},
        {"{ likewise", AutoClose, "|", {key("{")}, "{|}", "+0:{}", 1},
        // A closing bracket without partner beeps (bracket matching).
        {") alone", AutoClose, "x|", {key(")")}, "x)|", "+1:)", 1, true, 1},
        {"( over a selection replaces it by ( only", AutoClose, "\u00ABab\u00BB", {key("(")}, "(|",
         "-0:ab +0:(", 1},
        {"( without AutoCloseBrackets", Plain, "|", {key("(")}, "(|", "+0:(", 1},
        {"Tab types a tab", Plain, "a|b", {TAB}, "a\t|b", "+1:\t", 1},
        {"Shift-Tab with nothing selected types a tab too", Plain, "a|", {key("\t", Shift)}, "a\t|", "+1:\t", 1},
        {"Tab over lines 2 to 5 indents each",
         Plain,
         "zero\rone\rtw\u00ABo\rthree\rfour\r\u00BBfive",
         {TAB},
         "zero\rone\r\ttw\u00ABo\r\tthree\r\tfour\r\t\u00BBfive",
         "+9:\t +14:\t +21:\t +27:\t",
         1},
        {"Shift-Tab takes one leading tab from each, lines with spaces stay",
         Plain,
         "zero\rone\r\t\ttw\u00ABo\r  three\r\tfour\r\u00BB\tfive",
         {key("\t", Shift)},
         "zero\rone\r\ttw\u00ABo\r  three\rfour\r\u00BBfive",
         "-9:\t +9: -22:\t +22: -27:\t +27:",
         1},
        {"Tab is left to the platform while the rules indent every line", KeepIndented, "a|", {TAB}, "a|", "", 0,
         false},
        {"Tab is left to the platform with visual indentation", Visual, "a|", {TAB}, "a|", "", 0, false},
        {"Return after a block start indents the new line", Script, "If a Then|", {RET}, "If a Then\r\t|",
         "+9:\r +10:\t", 1},
        {"Return without automatic indentation", Script | NoAutoIndent, "If a Then|", {RET}, "If a Then\r|",
         "+9:\r", 1},
        {"Return takes the document's line ending", Plain, "a\r\nb|", {RET}, "a\r\nb\r\n|", "+4:\r\n", 1},
        {"the last letter of a block end moves the line back to its block's level",
         Script,
         "\tIf a Then\r\t\t\tEnd I|",
         {key("f")},
         "\tIf a Then\r\tEnd If|",
         "+19:f -11:\t\t\t +11:\t",
         1},
        {"a typed block, line by line",
         Script,
         "|",
         {key("I"), key("f"), key(" "), key("x"), key(" "), key("T"), key("h"), key("e"), key("n"), RET, key("y"),
          RET, key("E"), key("n"), key("d"), key(" "), key("I"), key("f")},
         "If x Then\r\ty\rEnd If|",
         "+0:I +1:f +2:  +3:x +4:  +5:T +6:h +7:e +8:n +9:\r +10:\t +11:y +12:\r +13:\t +14:E +15:n +16:d +17:  "
         "+18:I +19:f -13:\t +13:",
         1},
        {"read-only: typing beeps and changes nothing", ReadOnly, "a|", {key("b")}, "a|", "", 0, true, 1},
    };
    // Every row is run through the same table driver.
    runTable(cases);
}

// Types the ASCII text key by key as Qt key events: "\r" is Return, a
// capital letter comes with Shift.
void typeText(QWidget& w, const std::string& text) {
    // Handles only ASCII: each character becomes one key-press event, and a failure names the
    // character it happened on.
    for (const char c : text) {
        SCOPED_TRACE(std::string("key ") + c);
        // Return goes out as its own key with the "\r" text.
        if (c == '\r') {
            EXPECT_TRUE(sendKey(w, QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r")));
            continue;
        }
        // Only A to Z count as capitals; every other character is sent without Shift.
        const bool capital = c >= 'A' && c <= 'Z';
        // Qt's key codes of the printable ASCII characters are their codes,
        // the letters' those of the capitals.
        const int qtKey = c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
        // The event's text is always the character itself, so the text typed never depends on the
        // key code.
        EXPECT_TRUE(sendKey(w, QKeyEvent(QEvent::KeyPress, qtKey,
                                         capital ? Qt::ShiftModifier : Qt::NoModifier, QString(QChar(c)))));
    }
}

// A line typed key by key that becomes a block end as a block word is
// complete moves out to its block's level; when the next key makes it a
// longer name it goes back to the level of an ordinary line at once, and
// the lines typed after it follow that level. The steps are typed one after
// the other, each followed by the whole text it leaves.
TEST_F(KeyboardInput, ANameThatBeginsWithABlockWordGoesBackToItsLevel) {
    // One step of the typing: the keys typed and the whole text expected right after them, with
    // the caret at its end.
    struct Step {
        std::string typed, text;
    };
    // A loaded text with the caret at its end, then the steps typed one after another on the same
    // field.
    struct Case {
        const char* what;
        std::string loaded; // the caret at its end
        std::vector<Step> steps;
    } cases[] = {
        {"NextIndex inside a For",
         "For i = 1 To 3",
         {{"\rNext", "For i = 1 To 3\rNext"},
          {"Index = i + 1", "For i = 1 To 3\r\tNextIndex = i + 1"},
          {"\ry = NextIndex", "For i = 1 To 3\r\tNextIndex = i + 1\r\ty = NextIndex"}}},
        {"ElseCount inside an If",
         "If a Then\r\tx = 1",
         {{"\rElse", "If a Then\r\tx = 1\rElse"},
          {"Count = 2", "If a Then\r\tx = 1\r\tElseCount = 2"},
          {"\ry = 1", "If a Then\r\tx = 1\r\tElseCount = 2\r\ty = 1"}}},
        {"LoopCount inside a Do",
         "Do",
         {{"\rLoop", "Do\rLoop"},
          {"Count = 1", "Do\r\tLoopCount = 1"},
          {"\ry = 1", "Do\r\tLoopCount = 1\r\ty = 1"}}},
        {"EndIfFlag inside an If",
         "If a Then",
         {{"\rEndIf", "If a Then\rEndIf"},
          {"Flag = 1", "If a Then\r\tEndIfFlag = 1"},
          {"\ry = 1", "If a Then\r\tEndIfFlag = 1\r\ty = 1"}}},
        {"WendCount inside a While",
         "While a",
         {{"\rWend", "While a\rWend"},
          {"Count = 1", "While a\r\tWendCount = 1"},
          {"\ry = 1", "While a\r\tWendCount = 1\r\ty = 1"}}},
        {"CaseName inside an If never moves",
         "If a Then",
         {{"\rCaseName = 1", "If a Then\r\tCaseName = 1"},
          {"\ry = 1", "If a Then\r\tCaseName = 1\r\ty = 1"}}},
        {"NextIndex two levels in",
         "Sub s()\r\tFor i = 1 To 3",
         {{"\rNext", "Sub s()\r\tFor i = 1 To 3\r\tNext"},
          {"Index = 1", "Sub s()\r\tFor i = 1 To 3\r\t\tNextIndex = 1"},
          {"\ry = 1", "Sub s()\r\tFor i = 1 To 3\r\t\tNextIndex = 1\r\t\ty = 1"}}},
        {"ElseIf: out at Else, back at ElseI, out again at ElseIf",
         "If a Then\r\tx = 1",
         {{"\rElse", "If a Then\r\tx = 1\rElse"},
          {"I", "If a Then\r\tx = 1\r\tElseI"},
          {"f b Then", "If a Then\r\tx = 1\rElseIf b Then"},
          {"\ry = 1", "If a Then\r\tx = 1\rElseIf b Then\r\ty = 1"}}},
        {"Next alone, then Return",
         "For i = 1 To 3\r\tx = 1",
         {{"\rNext\ry", "For i = 1 To 3\r\tx = 1\rNext\ry"}}},
        {"Next i", "For i = 1 To 3\r\tx = 1", {{"\rNext i\ry", "For i = 1 To 3\r\tx = 1\rNext i\ry"}}},
        {"Else alone, then Return", "If a Then\r\tx = 1", {{"\rElse\ry", "If a Then\r\tx = 1\rElse\r\ty"}}},
        {"Loop alone, then Return", "Do\r\tx = 1", {{"\rLoop\ry", "Do\r\tx = 1\rLoop\ry"}}},
        {"End If alone, then Return",
         "If a Then\r\tx = 1",
         {{"\rEnd If\ry", "If a Then\r\tx = 1\rEnd If\ry"}}},
        {"Wend alone", "While a\r\tx = 1", {{"\rWend", "While a\r\tx = 1\rWend"}}},
        {"a loaded block end at its block's level goes in as it becomes a name",
         "For i = 1 To 3\r\tx = 1\rNext",
         {{"Index = 1", "For i = 1 To 3\r\tx = 1\r\tNextIndex = 1"},
          {"\ry", "For i = 1 To 3\r\tx = 1\r\tNextIndex = 1\r\ty"}}},
        {"a block end in the first line keeps its level as it becomes a name", "\tNext", {{"I", "\tNextI"}}},
        {"a block end placed by hand keeps its place as it becomes a name",
         "For i = 1 To 3\r\tx = 1\r\t\t\tNext",
         {{"Index = 1", "For i = 1 To 3\r\tx = 1\r\t\t\tNextIndex = 1"},
          {"\ry", "For i = 1 To 3\r\tx = 1\r\t\t\tNextIndex = 1\r\t\t\ty"}}},
    };
    // Every row gets a fresh Script field, so the re-indentation follows the definition's block
    // words.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The caret goes to the end of the loaded text, where every step is typed.
        auto f = make(Script, c.loaded + "|");
        for (const Step& step : c.steps) {
            SCOPED_TRACE("after " + step.typed);
            typeText(*f, step.typed);
            EXPECT_EQ(render(*f), step.text + "|");
        }
        // The re-indents belong to the typing: one burst, one undo.
        f->Undo();
        // The clock is never advanced in this test, so every key of every step lies within one
        // burst, and a single Undo gets back to the loaded text; Redo then gives the last step's
        // text again.
        EXPECT_EQ(f->Text(), c.loaded);
        f->Redo();
        EXPECT_EQ(f->Text(), c.steps.back().text);
    }
}

// A name typed in a later burst than its block word: the line goes back in
// the same undo step as the key that made the name.
TEST_F(KeyboardInput, TheLineGoesBackInTheUndoStepOfItsKey) {
    // A For line with the caret at its end: the next Return starts the body line.
    auto f = make(Script, "For i = 1 To 3|");
    typeText(*f, "\rNext");
    // 1000 ticks lie far beyond the 180 that the burst test allows, so the "I" that follows starts
    // a new undo group.
    clock.advance(1000);
    typeText(*f, "I");
    EXPECT_EQ(f->Text(), "For i = 1 To 3\r\tNextI");
    // One Undo removes the "I" together with the move back in, leaving "Next" at the For's level
    // from the earlier burst.
    f->Undo();
    EXPECT_EQ(f->Text(), "For i = 1 To 3\rNext");
    f->Redo();
    EXPECT_EQ(f->Text(), "For i = 1 To 3\r\tNextI");
}

// The clipboard of the paste steps below.
class StepClipboard final : public Clipboard {
public:
    // An empty content counts as no text on the clipboard.
    bool hasText() override { return !content.empty(); }
    std::string text() override { return content; }
    void setText(const std::string& text) override { content = text; }
    std::string content;
};

// The same rule for every edit of the line, not only for a typed key: a
// line that the rule for block ends moved out goes back to the level of an
// ordinary line when a paste, a drop, a Backspace or a Delete makes it
// something else, and one that such an edit makes a block end moves out;
// the further lines a paste or a drop brings move with the first. One Undo
// takes back the last edit together with the move it caused. Each step is
// keys ("\b" Backspace, "\x7f" Delete, the rest typed), a paste or a drop
// at the caret, followed by the whole text it leaves.
TEST_F(KeyboardInput, ALineStopsOrStartsBeingABlockEndByAnyEditOfIt) {
    // How a step edits the line: typed keys, a paste of the step's text, or a drop of it at the
    // caret.
    enum class How { Keys, Paste, Drop };
    struct Step {
        How how;
        std::string text, after;
    };
    struct Case {
        const char* what;
        std::string loaded; // marked
        std::vector<Step> steps;
        std::string undone; // the text after one Undo
    } cases[] = {
        {"paste of two lines after a typed Next",
         "For i = 1 To 3|",
         {{How::Keys, "\rNext", "For i = 1 To 3\rNext|"},
          {How::Paste, "Index = 2\nb = 3", "For i = 1 To 3\r\tNextIndex = 2\r\tb = 3|"},
          {How::Keys, "\ry", "For i = 1 To 3\r\tNextIndex = 2\r\tb = 3\r\ty|"}},
         "For i = 1 To 3\rNext"},
        {"paste of a name after a typed Next, then Return and a line typed",
         "For i = 1 To 3|",
         {{How::Keys, "\rNext", "For i = 1 To 3\rNext|"},
          {How::Paste, "Index = 2", "For i = 1 To 3\r\tNextIndex = 2|"},
          {How::Keys, "\rb = 3", "For i = 1 To 3\r\tNextIndex = 2\r\tb = 3|"}},
         "For i = 1 To 3\rNext"},
        {"paste of a name after Else, its second line with a tab of its own",
         "If a Then\r\tx = 1\rElse|",
         {{How::Paste, "Count = 2\n\ty = 1", "If a Then\r\tx = 1\r\tElseCount = 2\r\t\ty = 1|"}},
         "If a Then\r\tx = 1\rElse"},
        {"paste of a block word into the body",
         "For i = 1 To 3\r\tx = 1\r\t|",
         {{How::Paste, "Next", "For i = 1 To 3\r\tx = 1\rNext|"}},
         "For i = 1 To 3\r\tx = 1\r\t"},
        {"paste of a block word and a line after it",
         "Do\r\tx = 1\r\t|",
         {{How::Paste, "Loop\n\ty = 1", "Do\r\tx = 1\rLoop\ry = 1|"}},
         "Do\r\tx = 1\r\t"},
        {"paste of a block word and a break before text of the line, which keeps its tab",
         "For i = 1 To 3\r\tx = 1\r\t|\ty",
         {{How::Paste, "Next\n", "For i = 1 To 3\r\tx = 1\rNext\r|\ty"}},
         "For i = 1 To 3\r\tx = 1\r\t\ty"},
        {"paste over the end of a block word",
         "While a\r\tx = 1\rWe\u00ABnd\u00BB",
         {{How::Paste, "ndCount = 1", "While a\r\tx = 1\r\tWendCount = 1|"}},
         "While a\r\tx = 1\rWend"},
        {"drop of a name after Next",
         "For i = 1 To 3\r\tx = 1\rNext|",
         {{How::Drop, "Index = 1", "For i = 1 To 3\r\tx = 1\r\tNext\u00ABIndex = 1\u00BB"}},
         "For i = 1 To 3\r\tx = 1\rNext"},
        {"drop of a block word into the body",
         "If a Then\r\tx = 1\r\t|",
         {{How::Drop, "End If", "If a Then\r\tx = 1\r\u00ABEnd If\u00BB"}},
         "If a Then\r\tx = 1\r\t"},
        {"Else, four Backspaces, x = 1",
         "If a Then\r\tx = 1|",
         {{How::Keys, "\rElse", "If a Then\r\tx = 1\rElse|"},
          {How::Keys, "\b", "If a Then\r\tx = 1\r\tEls|"},
          {How::Keys, "\b\b\bx = 1", "If a Then\r\tx = 1\r\tx = 1|"}},
         "If a Then\r\tx = 1\r\t"},
        {"Next, Backspace, w = 1",
         "For i = 1 To 3\r\tx = 1|",
         {{How::Keys, "\rNext", "For i = 1 To 3\r\tx = 1\rNext|"},
          {How::Keys, "\b", "For i = 1 To 3\r\tx = 1\r\tNex|"},
          {How::Keys, "w = 1", "For i = 1 To 3\r\tx = 1\r\tNexw = 1|"}},
         "For i = 1 To 3\r\tx = 1\r\tNex"},
        {"Backspace that makes Nextx a block end",
         "For i = 1 To 3\r\tx = 1\r\tNextx|",
         {{How::Keys, "\b", "For i = 1 To 3\r\tx = 1\rNext|"}},
         "For i = 1 To 3\r\tx = 1\r\tNextx"},
        {"Backspace that joins a line into a block end",
         "For i = 1 To 3\r\tx = 1\r\tNe\r|xt",
         {{How::Keys, "\b", "For i = 1 To 3\r\tx = 1\rNe|xt"}},
         "For i = 1 To 3\r\tx = 1\r\tNe\rxt"},
        {"Backspace over a selection in a block end",
         "Do\r\tx = 1\rLo\u00ABop\u00BB",
         {{How::Keys, "\b", "Do\r\tx = 1\r\tLo|"}},
         "Do\r\tx = 1\rLoop"},
        {"Loop, Backspace, p: out, in, out again",
         "Do\r\tx = 1|",
         {{How::Keys, "\rLoop", "Do\r\tx = 1\rLoop|"},
          {How::Keys, "\b", "Do\r\tx = 1\r\tLoo|"},
          {How::Keys, "p", "Do\r\tx = 1\rLoop|"}},
         "Do\r\tx = 1\r\tLoo"},
        {"End If, Backspace, f",
         "If a Then\r\tx = 1|",
         {{How::Keys, "\rEnd If", "If a Then\r\tx = 1\rEnd If|"},
          {How::Keys, "\b", "If a Then\r\tx = 1\r\tEnd I|"},
          {How::Keys, "f", "If a Then\r\tx = 1\rEnd If|"}},
         "If a Then\r\tx = 1\r\tEnd I"},
        {"Wend, Backspace, d",
         "While a\r\tx = 1|",
         {{How::Keys, "\rWend", "While a\r\tx = 1\rWend|"},
          {How::Keys, "\b", "While a\r\tx = 1\r\tWen|"},
          {How::Keys, "d", "While a\r\tx = 1\rWend|"}},
         "While a\r\tx = 1\r\tWen"},
        {"Delete in a block end, then w",
         "For i = 1 To 3\r\tx = 1\rNex|t",
         {{How::Keys, "\x7f", "For i = 1 To 3\r\tx = 1\r\tNex|"}, {How::Keys, "w", "For i = 1 To 3\r\tx = 1\r\tNexw|"}},
         "For i = 1 To 3\r\tx = 1\r\tNex"},
        {"Delete that makes Nextx a block end",
         "For i = 1 To 3\r\tx = 1\r\tNext|x",
         {{How::Keys, "\x7f", "For i = 1 To 3\r\tx = 1\rNext|"}},
         "For i = 1 To 3\r\tx = 1\r\tNextx"},
        {"a block end placed by hand keeps its place under Backspace",
         "For i = 1 To 3\r\tx = 1\r\t\t\tNext|",
         {{How::Keys, "\b", "For i = 1 To 3\r\tx = 1\r\t\t\tNex|"}},
         "For i = 1 To 3\r\tx = 1\r\t\t\tNext"},
        {"a block end placed by hand keeps its place under a paste",
         "For i = 1 To 3\r\tx = 1\r\t\t\tNext|",
         {{How::Paste, "Index = 1\ny", "For i = 1 To 3\r\tx = 1\r\t\t\tNextIndex = 1\ry|"}},
         "For i = 1 To 3\r\tx = 1\r\t\t\tNext"},
    };
    // One clipboard serves every row; a paste step puts its text there first.
    const auto board = std::make_shared<StepClipboard>();
    setClipboard(board);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The loaded text is marked, so a row may start with a selection, as the paste over the
        // end of a block word does.
        auto f = make(Script, c.loaded);
        for (const Step& step : c.steps) {
            SCOPED_TRACE("after " + step.text);
            switch (step.how) {
            case How::Keys:
                // Backspace and Delete go through press with no modifiers held; every other
                // character is typed as a Qt key event through typeText.
                for (const char k : step.text) {
                    if (k == '\b') press(*f, BS);
                    else if (k == '\x7f') press(*f, DEL);
                    else typeText(*f, std::string(1, k));
                }
                break;
            case How::Paste:
                // The pasted texts break their lines with "\n", while the expected texts show the
                // breaks as "\r".
                board->content = step.text;
                f->Paste();
                break;
            case How::Drop: {
                // A drag item carrying only text.
                DragItem item;
                item.TextAvailable = true;
                item.Text = step.text;
                // The drop position is set to the caret through the hook before the drop arrives;
                // the expected texts show the dropped text selected afterwards.
                CodeEditFieldTestHook(*f).setDragTextPos(f->CaretPos());
                f->Event_DropObject(item, CodeEditField::DragAction::Default);
                break;
            }
            }
            EXPECT_EQ(render(*f), step.after);
        }
        // The text before the Undo is kept so that Redo can be checked against it.
        const std::string after = f->Text();
        // Only one Undo is given; the row's undone text says where it has to land.
        f->Undo();
        EXPECT_EQ(f->Text(), c.undone);
        f->Redo();
        EXPECT_EQ(f->Text(), after);
    }
    // The step clipboard is removed, so no later test sees it.
    setClipboard(nullptr);
}

TEST_F(KeyboardInput, Deleting) {
    // A selection deleted by Backspace or Delete is logged as the removal plus an empty insertion,
    // e.g. "-1:bc +1:". CR LF pairs go as one: in "ab\r\n|cd" Backspace removes two characters at
    // offset 2. In the kept-indented row "a\rb\r\t|\tc" the removal starts at 3 and takes the
    // break with the tab before the caret, and the line keeps its second tab.
    const std::vector<TableCase> cases = {
        {"Backspace", Plain, "ab|c", {BS}, "a|c", "-1:b", 1},
        {"Delete", Plain, "a|bc", {DEL}, "a|c", "-1:b", 1},
        {"Backspace deletes the selection", Plain, "a\u00ABbc\u00BBd", {BS}, "a|d", "-1:bc +1:", 1},
        {"Delete deletes the selection", Plain, "a\u00ABbc\u00BBd", {DEL}, "a|d", "-1:bc +1:", 1},
        {"Backspace at the start does nothing, silently", Plain, "|ab", {BS}, "|ab", "", 0},
        {"Delete at the end does nothing, silently", Plain, "ab|", {DEL}, "ab|", "", 0},
        {"Option-Backspace takes the word before the caret", Plain, "foo bar|", {key("\b", Option)}, "foo |",
         "-4:bar", 1},
        {"Option-Backspace after a blank takes the blank and the word", Plain, "foo |", {key("\b", Option)}, "|",
         "-0:foo ", 1},
        {"Option-Delete takes the word after the caret", Plain, "|bar baz", {key("\x7f", Option)}, "| baz",
         "-0:bar", 1},
        {"Backspace after a CR LF takes the pair", Plain, "ab\r\n|cd", {BS}, "ab|cd", "-2:\r\n", 1},
        {"Delete before a CR LF takes the pair", Plain, "ab|\r\ncd", {DEL}, "ab|cd", "-2:\r\n", 1},
        {"Option-Backspace after a CR LF takes the pair", Plain, "ab\r\n|cd", {key("\b", Option)}, "ab|cd",
         "-2:\r\n", 1},
        {"Option-Delete before a CR LF takes the pair", Plain, "ab|\r\ncd", {key("\x7f", Option)}, "ab|cd",
         "-2:\r\n", 1},
        {"Backspace after a lone LF in a CR LF document", Plain, "a\r\nb\n|c", {BS}, "a\r\nb|c", "-4:\n", 1},
        {"Backspace right after a placeholder takes it whole", Script, "x <#a#>|y", {BS}, "x |y", "-2:<#a#> +2:",
         1},
        {"Delete right before a placeholder takes it whole", Script, "x |<#a#> y", {DEL}, "x | y", "-2:<#a#> +2:",
         1},
        {"Backspace right before a placeholder takes the character before", Script, "x |<#a#>", {BS}, "x|<#a#>",
         "-1: ", 1},
        {"Delete one character before a placeholder takes that character", Script, "x| <#a#>", {DEL}, "x|<#a#>",
         "-1: ", 1},
        {"Backspace with a selection next to a placeholder deletes the selection", Script,
         "<#a#>\u00ABxy\u00BB", {BS}, "<#a#>|", "-5:xy +5:", 1},
        {"Delete with a selection next to a placeholder deletes the selection", Script,
         "\u00ABxy|\u00BB<#a#>", {DEL}, "|<#a#>", "-0:xy +0:", 1},
        {"kept indented: Backspace in the leading tabs joins the line above without them", KeepIndented,
         "a\rb\r\t|\tc", {BS}, "a\rb|\tc", "-3:\r\t", 1},
        {"kept indented: Backspace at a line start takes the break only", KeepIndented, "a\rb\r|\tc", {BS},
         "a\rb|\tc", "-3:\r", 1},
        {"kept indented: a CR LF break goes whole", KeepIndented, "a\r\n\t|b", {BS}, "a|b", "-1:\r\n\t", 1},
        {"kept indented: nothing above the first line", KeepIndented, "\t|x", {BS}, "\t|x", "", 0},
        {"kept indented: Delete before a tab in the leading blank beeps", KeepIndented, "a\r|\tc", {DEL},
         "a\r|\tc", "", 0, true, 1},
        {"kept indented: Delete after text is a plain Delete", KeepIndented, "a|\tc", {DEL}, "a|c", "-1:\t", 1},
        {"read-only: Backspace beeps and changes nothing", ReadOnly, "ab|", {BS}, "ab|", "", 0, true, 1},
    };
    // Every row is run through the same table driver.
    runTable(cases);
}

TEST_F(KeyboardInput, NavigationAndKeysLeftToThePlatform) {
    // Keys that only move the caret change no text, so their rows expect an empty log and 0 undo
    // groups; Escape, Enter, a function key, a Ctrl letter and an empty key text expect the key
    // not to be handled.
    const std::vector<TableCase> cases = {
        {"Left", Plain, "ab|", {LEFT}, "a|b", "", 0},
        {"Shift-Right selects", Plain, "a|bc", {key("\x1d", Shift)}, "a\u00ABb\u00BBc", "", 0},
        {"Command-Left goes to the line start", Plain, "x\rab|c", {key("\x1c", Command)}, "x\r|abc", "", 0},
        {"Command-Down goes to the end of the text", Plain, "|ab\rcd", {key("\x1f", Command)}, "ab\rcd|", "", 0},
        {"Page Up, Page Down, Home and End leave the caret", Plain, "a|b", {PGUP, PGDN, HOME, END}, "a|b", "",
         0},
        {"Escape is not handled", Plain, "a|", {ESC}, "a|", "", 0, false},
        {"Enter is not handled", Plain, "a|", {ENTER}, "a|", "", 0, false},
        {"a function key is not handled", Plain, "a|", {FKEY}, "a|", "", 0, false},
        {"a letter with Ctrl is left to the menus", Plain, "a|", {key("s", Command)}, "a|", "", 0, false},
        {"Ctrl-Backspace deletes", Plain, "ab|", {key("\b", Command)}, "a|", "-1:b", 1},
        {"Ctrl-Return types a line break", Plain, "a|", {key("\r", Command)}, "a\r|", "+1:\r", 1},
        {"an empty key text is not handled", Plain, "a|", {key("")}, "a|", "", 0, false},
        {"navigation works while read-only", ReadOnly, "ab|", {LEFT}, "a|b", "", 0},
    };
    // Every row is run through the same table driver.
    runTable(cases);
}

TEST_F(KeyboardInput, BurstsOfTypingAndDeletingAreUndoGroups) {
    // One key, then the clock advances by ticksAfter before the next key.
    struct Step {
        Key key;
        int64_t ticksAfter;
    };
    // Keys pressed on an empty field and the number of undo groups they form.
    struct Case {
        const char* what;
        std::vector<Step> steps;
        int groups;
    } cases[] = {
        {"ten letters within three seconds",
         {{key("a"), 10}, {key("b"), 10}, {key("c"), 10}, {key("d"), 10}, {key("e"), 10}, {key("f"), 10},
          {key("g"), 10}, {key("h"), 10}, {key("i"), 10}, {key("j"), 10}},
         1},
        // Groups begin at 0, 200 and 400: at most 180 ticks from their first key.
        {"a letter every 50 ticks for 450 ticks",
         {{key("a"), 50}, {key("b"), 50}, {key("c"), 50}, {key("d"), 50}, {key("e"), 50}, {key("f"), 50},
          {key("g"), 50}, {key("h"), 50}, {key("i"), 50}, {key("j"), 0}},
         3},
        {"the key at 180 ticks still belongs to the group", {{key("a"), 180}, {key("b"), 0}}, 1},
        {"the key at 181 ticks begins a new group", {{key("a"), 181}, {key("b"), 0}}, 2},
        {"typing, Backspace, typing in one tick", {{key("a"), 0}, {key("b"), 0}, {BS, 0}, {key("c"), 0}}, 3},
        {"two Backspaces are one group", {{key("a"), 0}, {key("b"), 0}, {key("c"), 0}, {BS, 0}, {BS, 0}}, 2},
        {"typing, Right, typing", {{key("a"), 0}, {RIGHT, 0}, {key("b"), 0}}, 2},
        {"typing, Home, typing", {{key("a"), 0}, {HOME, 0}, {key("b"), 0}}, 1},
        {"Return and Tab type within the burst", {{key("a"), 0}, {RET, 0}, {TAB, 0}}, 1},
        {"Escape changes no group", {{key("a"), 0}, {ESC, 0}, {key("b"), 0}}, 1},
    };
    // Every row starts on an empty field, and undoGroups counts the way back to it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto f = make(Plain, "|");
        for (const Step& s : c.steps) {
            press(*f, s.key);
            // The clock moves after the key, so a row's first key is at tick 0 and every later key
            // lies at the sum of the earlier ticksAfter.
            clock.advance(s.ticksAfter);
        }
        EXPECT_EQ(undoGroups(*f, ""), c.groups);
    }
}

TEST_F(KeyboardInput, ArrowsEndTheGroupAndDeletingKeysSetTheirKind) {
    // An empty field with the caret at 0.
    auto f = make(Plain, "|");
    press(*f, key("a"));
    // A typed letter sets the typing flag and opens a group with a nonzero ID.
    EXPECT_TRUE(f->typing);
    const int64_t typingGroup = f->CurrentEventID;
    EXPECT_NE(typingGroup, 0);
    // Backspace opens a group with a larger ID and clears the typing flag, so deleting never joins
    // the typing before it.
    press(*f, BS);
    EXPECT_FALSE(f->typing);
    EXPECT_GT(f->CurrentEventID, typingGroup);
    // An arrow key sets the group ID to 0: the next edit starts a fresh group.
    press(*f, LEFT);
    EXPECT_EQ(f->CurrentEventID, 0);
    EXPECT_FALSE(f->typing);
    // Page Down sets it to 0 as well.
    press(*f, PGDN);
    EXPECT_EQ(f->CurrentEventID, 0);
}

TEST_F(KeyboardInput, AnOwnerTakingTheKeyGetsTheTranslatedTextAndNothingElseHappens) {
    // A field holding "a" with the caret after it.
    auto f = make(Plain, "a|");
    std::vector<std::string> offered;
    // The owner takes only "x": returning true keeps the field from typing it.
    f->KeyDown = [&](const std::string& k) {
        offered.push_back(k);
        return k == "x";
    };
    // Two key inputs, each carrying one typed character.
    KeyInput x, y;
    x.text.push_back(U'x');
    y.text.push_back(U'y');
    // A key the owner takes is still reported handled, and the text stays as it was.
    EXPECT_TRUE(f->Event_KeyDown(x));
    EXPECT_EQ(render(*f), "a|");
    // "y" is offered too, but since the owner declines it the field types it.
    EXPECT_TRUE(f->Event_KeyDown(y));
    EXPECT_EQ(render(*f), "ay|");
    // Each key is offered exactly once, as its translated text.
    EXPECT_EQ(offered, (std::vector<std::string>{"x", "y"}));
    // A key that types nothing and waits for nothing is the platform's.
    EXPECT_FALSE(f->Event_KeyDown(KeyInput{}));
    EXPECT_EQ(offered.size(), 2u);
}

TEST_F(KeyboardInput, AutocompleteTriggerRowComesBeforeTheTypingRows) {
    // "ab" with the caret at its end.
    auto f = make(Plain, "ab|");
    f->EnableAutocomplete = true;
    std::vector<std::string> asked;
    // Only Tab counts as a trigger here. The log shows which keys are offered and in what order.
    f->ShouldTriggerAutocomplete = [&](const std::string& k, bool) {
        asked.push_back(k);
        return k == "\t";
    };
    // Trace: Tab is taken as the trigger; Escape is offered and not handled; "c" gives "abc|";
    // Left gives "ab|c"; Backspace gives "a|c". Left and Backspace are never offered.
    EXPECT_TRUE(press(*f, TAB));   // the trigger: no tab typed
    EXPECT_FALSE(press(*f, ESC));  // asked, then not handled
    EXPECT_TRUE(press(*f, key("c")));
    EXPECT_TRUE(press(*f, LEFT));  // navigation is never offered
    EXPECT_TRUE(press(*f, BS));
    EXPECT_EQ(render(*f), "a|c");
    EXPECT_EQ(asked, (std::vector<std::string>{"\t", "\x1b", "c"}));
    // Without a handler the keys are typed as usual.
    f->ShouldTriggerAutocomplete = nullptr;
    EXPECT_TRUE(press(*f, TAB));
    EXPECT_EQ(render(*f), "a\t|c");
}

// Tab and Shift+Tab over a selection indent and outdent its lines: the
// trigger is not asked, whatever it would answer.
TEST_F(KeyboardInput, TabOverASelectionIndentsWithoutAskingTheTrigger) {
    // A selection over both lines of a two-line text.
    auto f = make(Plain, "\u00ABab\rcd\u00BB");
    f->EnableAutocomplete = true;
    int asked = 0;
    // The handler counts every call and would accept any key.
    f->ShouldTriggerAutocomplete = [&](const std::string&, bool) {
        ++asked;
        return true;
    };
    // The Tab indents both selected lines.
    EXPECT_TRUE(press(*f, TAB));
    EXPECT_EQ(f->Text(), "\tab\r\tcd");
    // Backtab arrives as a Qt event with Shift and removes the tabs again.
    EXPECT_TRUE(sendKey(*f, QKeyEvent(QEvent::KeyPress, Qt::Key_Backtab, Qt::ShiftModifier)));
    EXPECT_EQ(f->Text(), "ab\rcd");
    // Neither key consulted the trigger.
    EXPECT_EQ(asked, 0);
}

TEST_F(KeyboardInput, MouseOverBlockFollowsTheCaretLine) {
    // A Script field, caret at the start of the line after "End If".
    auto f = make(Script, "If a Then\r\tx = 1\rEnd If\r|y");
    CodeEditFieldTestHook h(*f);
    // Every line is indented through the hook first.
    for (int64_t i = 0; i < f->LineCount(); ++i) h.indentLine(i);
    f->MouseOverBlock = std::make_shared<CodeEditField::BlockHover>();
    f->MouseOverBlock->startLine = 99;
    press(*f, LEFT); // onto the end of "End If"
    // The hover object has to exist before it is read; it may have been replaced by a new one.
    ASSERT_TRUE(f->MouseOverBlock);
    EXPECT_EQ(f->MouseOverBlock->startLine, 0);
}

// Qt key events through keyPressEvent: the key translation, the event's own
// modifiers, and the keys the platform keeps.
TEST_F(KeyboardInput, QtKeyEventsWithoutAKeymap) {
    // One Qt key event sent to a fresh field: key code, modifiers, event text, and the text before
    // and after; accepted is what sendKey returns.
    struct Case {
        const char* what;
        int qtKey;
        Qt::KeyboardModifiers modifiers;
        QString text;
        std::string before, after;
        bool accepted;
    } cases[] = {
        {"a letter", Qt::Key_A, Qt::NoModifier, "a", "|", "a|", true},
        {"an already composed letter", Qt::Key_E, Qt::NoModifier, QString::fromUtf8("\xC3\xAA"), "|",
         "\u00EA|", true},
        {"Ctrl+H is not Backspace", Qt::Key_H, Qt::ControlModifier, "\x08", "ab|", "ab|", false},
        {"Ctrl+I is not Tab", Qt::Key_I, Qt::ControlModifier, "\x09", "ab|", "ab|", false},
        {"Ctrl+M is not Return", Qt::Key_M, Qt::ControlModifier, "\x0D", "ab|", "ab|", false},
        {"Ctrl+A is not Home", Qt::Key_A, Qt::ControlModifier, "\x01", "ab|", "ab|", false},
        {"Backspace", Qt::Key_Backspace, Qt::NoModifier, "\x08", "ab|", "a|", true},
        {"Backtab un-indents the selected lines", Qt::Key_Backtab, Qt::ShiftModifier, "",
         "\t\u00ABa\r\tb\u00BB", "\u00ABa\rb\u00BB", true},
        {"keypad Enter acts as Return", Qt::Key_Enter, Qt::KeypadModifier, "\r", "a|", "a\r|", true},
        {"Escape goes to the platform", Qt::Key_Escape, Qt::NoModifier, "\x1b", "a|", "a|", false},
        {"Shift alone goes to the platform", Qt::Key_Shift, Qt::ShiftModifier, "", "a|", "a|", false},
        {"Shift+Left selects by the event's own Shift", Qt::Key_Left, Qt::ShiftModifier, "", "ab|", "a\u00ABb\u00BB",
         true},
    };
    // Every row gets a fresh plain field.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto f = make(Plain, c.before);
        // The Ctrl rows carry the control character as their event text, yet the key must not act
        // as Backspace, Tab, Return or Home.
        EXPECT_EQ(sendKey(*f, QKeyEvent(QEvent::KeyPress, c.qtKey, c.modifiers, c.text)), c.accepted);
        EXPECT_EQ(render(*f), c.after);
    }
}

// The desktop's standard bindings of the navigation and deletion keys, as
// Qt key events (QKeySequence's standard keys on this platform).
TEST_F(KeyboardInput, StandardNavigationAndDeletionKeys) {
    // Short names for the modifier combinations in the rows.
    constexpr auto None = Qt::NoModifier;
    constexpr auto Ctrl = Qt::ControlModifier;
    constexpr auto Sh = Qt::ShiftModifier;
    // One Qt key press: its key code and modifiers.
    struct Press {
        int qtKey;
        Qt::KeyboardModifiers modifiers;
    };
    // Keys pressed on the marked text and the marks expected after them; when typed is not empty,
    // an "x" is typed at the caret afterwards and the text checked again.
    struct Case {
        const char* what;
        std::string before;
        std::vector<Press> presses;
        std::string after;
        std::string typed = ""; // then typed at the caret
    } cases[] = {
        {"Home goes to the first non-blank character", "x\r\t\tab|c", {{Qt::Key_Home, None}}, "x\r\t\t|abc"},
        {"a second Home goes to the line's start", "x\r\t\tab|c", {{Qt::Key_Home, None}, {Qt::Key_Home, None}},
         "x\r|\t\tabc"},
        {"Home inside the leading blanks goes to the first non-blank", "\t|\tab", {{Qt::Key_Home, None}},
         "\t\t|ab"},
        {"Home on a line without leading blanks", "x\rab|c", {{Qt::Key_Home, None}}, "x\r|abc"},
        {"Shift+Home selects to the first non-blank, then to the start", "\tab|c",
         {{Qt::Key_Home, Sh}, {Qt::Key_Home, Sh}}, "\u00AB\tab\u00BBc"},
        {"Home with a selection starts from its start", "\tx\ra\u00ABb\rc\u00BBd", {{Qt::Key_Home, None}},
         "\tx\r|ab\rcd"},
        {"End goes to the line's end", "a|bc\rd", {{Qt::Key_End, None}}, "abc|\rd"},
        {"End stops before a CR LF", "a|bc\r\nd", {{Qt::Key_End, None}}, "abc|\r\nd"},
        {"Shift+End selects to the line's end", "a|bc\rd", {{Qt::Key_End, Sh}}, "a\u00ABbc\u00BB\rd"},
        {"End with a selection goes to the end of its last line", "\u00ABa\rb\u00BBc\rd", {{Qt::Key_End, None}},
         "a\rbc|\rd"},
        {"Ctrl+Home goes to the text's start", "ab\rc|d", {{Qt::Key_Home, Ctrl}}, "|ab\rcd"},
        {"Ctrl+End goes to the text's end", "a|b\rcd", {{Qt::Key_End, Ctrl}}, "ab\rcd|"},
        {"the keypad's Ctrl+End goes to the text's end", "a|b\rcd", {{Qt::Key_End, Ctrl | Qt::KeypadModifier}},
         "ab\rcd|"},
        {"Ctrl+Shift+End selects to the text's end", "a|b\rcd", {{Qt::Key_End, Ctrl | Sh}}, "a\u00ABb\rcd\u00BB"},
        {"Ctrl+Shift+Home selects to the text's start", "ab\rc|d", {{Qt::Key_Home, Ctrl | Sh}},
         "\u00ABab\rc\u00BBd"},
        {"Select All, Ctrl+End, typing appends", "ab\rcd|", {{Qt::Key_A, Ctrl}, {Qt::Key_End, Ctrl}}, "ab\rcd|",
         "x"},
        {"Ctrl+End from a selection in the middle", "a\u00ABb\u00BB\rcd", {{Qt::Key_End, Ctrl}}, "ab\rcd|"},
        {"Ctrl+Left goes to the word's start", "foo bar|", {{Qt::Key_Left, Ctrl}}, "foo |bar"},
        {"Ctrl+Right goes to the word's end", "|foo bar", {{Qt::Key_Right, Ctrl}}, "foo| bar"},
        {"Ctrl+Shift+Left selects the word", "foo bar|", {{Qt::Key_Left, Ctrl | Sh}}, "foo \u00ABbar\u00BB"},
        {"Ctrl+Shift+Right selects the word", "|foo bar", {{Qt::Key_Right, Ctrl | Sh}}, "\u00ABfoo\u00BB bar"},
        {"Ctrl+Backspace deletes the word before the caret", "foo bar|", {{Qt::Key_Backspace, Ctrl}}, "foo |"},
        {"Ctrl+Delete deletes the word after the caret", "|foo bar", {{Qt::Key_Delete, Ctrl}}, "| bar"},
        {"Ctrl+Backspace deletes a selection", "f\u00ABoo\u00BB bar", {{Qt::Key_Backspace, Ctrl}}, "f| bar"},
        {"Ctrl+Backspace at a line's start joins the lines only", "foo bar\r|baz", {{Qt::Key_Backspace, Ctrl}},
         "foo bar|baz"},
        {"Ctrl+Backspace takes a CR LF whole", "foo bar\r\n|baz", {{Qt::Key_Backspace, Ctrl}}, "foo bar|baz"},
        {"Ctrl+Delete at a line's end joins the lines only", "foo|\rbar baz", {{Qt::Key_Delete, Ctrl}}, "foo|bar baz"},
        {"plain Left and Home's neighbours are unchanged", "ab|", {{Qt::Key_Left, None}}, "a|b"},
    };
    // Every row gets a fresh plain field.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto f = make(Plain, c.before);
        // Ctrl+A is the menus' (Select All) in the program.
        for (const Press& p : c.presses) {
            // Select All is called directly instead of sending the key.
            if (p.qtKey == Qt::Key_A) {
                f->SelectAll();
                continue;
            }
            // Every press here must be accepted.
            EXPECT_TRUE(sendKey(*f, QKeyEvent(QEvent::KeyPress, p.qtKey, p.modifiers)));
        }
        EXPECT_EQ(render(*f), c.after);
        // The caret's line as the field keeps it has to agree with the line computed from the
        // caret's offset.
        EXPECT_EQ(f->CaretLine(), f->LineNumAtCharPos(f->CaretPos()));
        // Only rows with a typed text go on.
        if (!c.typed.empty()) {
            EXPECT_TRUE(sendKey(*f, QKeyEvent(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x")));
            const Marked m = parse(c.after);
            // The expected text is the row's marked text with "x" at its caret: "ab\rcd|" gives
            // "ab\rcdx".
            EXPECT_EQ(f->Text(), m.text.substr(0, size_t(m.caret)) + c.typed + m.text.substr(size_t(m.caret)));
        }
    }
}

// Every key that takes the caret to a line's start or end or to the text's
// (Home, End, Ctrl+Home, Ctrl+End) remembers the column where it went, and
// with Shift the column where the selection's moving end went, so that the
// next Up or Down aims there and not at the column before; Page Up and Page
// Down keep the column, as Up and Down do.
TEST_F(KeyboardInput, LineAndDocumentEndsRememberTheColumnPagesKeepIt) {
    // 30 lines with the same first 34 characters; the tenth ends there, the
    // nineteenth and the last after 5.
    const std::string head = "abcdefghijklmnopqrstuvwxyz01234567";
    // Thirty lines: the tenth (index 9) is head alone, 34 characters; indexes 18 and 29 are its
    // first 5; all the others are head plus 6, 40 characters.
    std::string thirty;
    for (int i = 0; i < 30; ++i) {
        if (i) thirty += '\r';
        // A "\r" comes before every line but the first, so the text has 29 breaks.
        thirty += i == 9 ? head : i == 18 || i == 29 ? head.substr(0, 5) : head + "89abcd";
    }
    // Lines of 47, 14, 51, 14 and 5 characters.
    const std::string comments = "' a rather long first line of comment text here\rx = 1111111111\r"
                                 "' second long line of comment text here too, longer\ry = 2222222222\rz = 3";
    // Two lines with the same two leading blanks.
    const std::string blanks = "  abcdefgh\r  abcdefghijkl";
    // Short names for the modifier combinations in the rows.
    constexpr auto Sh = Qt::ShiftModifier;
    constexpr auto Ctrl = Qt::ControlModifier;
    // One Qt key press, with no modifier unless the row gives one.
    struct Press {
        int qtKey;
        Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    };
    // The text is held by reference to the locals above, which outlive the array.
    struct Case {
        const char* what;
        const std::string& text;
        // The index of the line on which End is pressed first; that line's end column is what the
        // following keys are measured against.
        int64_t endOfLine; // End pressed there first
        std::vector<Press> presses;
        // Expected line index and column of the caret, or of the selection's moving end.
        int64_t line, column; // of the caret, or of the selection's moving end
    } cases[] = {
        {"Ctrl+Home, Down: the second line's start", thirty, 9, {{Qt::Key_Home, Ctrl}, {Qt::Key_Down}}, 1, 0},
        {"Ctrl+End, Up: the last line's end column", thirty, 9, {{Qt::Key_End, Ctrl}, {Qt::Key_Up}}, 28, 5},
        {"Page Down over a short line, Down", thirty, 9, {{Qt::Key_PageDown}, {Qt::Key_Down}}, 19, 34},
        {"Page Up to the start, Down", thirty, 9, {{Qt::Key_PageUp}, {Qt::Key_Down}}, 1, 34},
        {"Shift+Page Down over a short line, Shift+Down",
         thirty,
         9,
         {{Qt::Key_PageDown, Sh}, {Qt::Key_Down, Sh}},
         19,
         34},
        {"Shift+Page Up to the start, Shift+Down",
         thirty,
         9,
         {{Qt::Key_PageUp, Sh}, {Qt::Key_Down, Sh}},
         1,
         34},
        {"Shift+Ctrl+Home, Shift+Down: the second line's start",
         comments,
         2,
         {{Qt::Key_Home, Ctrl | Sh}, {Qt::Key_Down, Sh}},
         1,
         0},
        {"Shift+Ctrl+End, Shift+Up: the last line's end column",
         comments,
         2,
         {{Qt::Key_End, Ctrl | Sh}, {Qt::Key_Up, Sh}},
         3,
         5},
        {"Shift+Home, Shift+Down: the next line's start",
         comments,
         2,
         {{Qt::Key_Home, Sh}, {Qt::Key_Down, Sh}},
         3,
         0},
        {"Shift+Home to the first non-blank, Shift+Up",
         blanks,
         1,
         {{Qt::Key_Home, Sh}, {Qt::Key_Up, Sh}},
         0,
         2},
        {"Home, Shift+End, Shift+Up: the end column on a short line",
         comments,
         2,
         {{Qt::Key_Home}, {Qt::Key_End, Sh}, {Qt::Key_Up, Sh}},
         1,
         14},
        {"Shift+Ctrl+Up, Shift+Down: the second line's start",
         comments,
         2,
         {{Qt::Key_Up, Ctrl | Sh}, {Qt::Key_Down, Sh}},
         1,
         0},
        {"Shift+Ctrl+Down, Shift+Up: the last line's end column",
         comments,
         2,
         {{Qt::Key_Down, Ctrl | Sh}, {Qt::Key_Up, Sh}},
         3,
         5},
    };
    // Every row gets a fresh plain field holding its text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto f = make(Plain, "|" + c.text);
        // The height is ten and a half text rows, so the page the page keys move by is limited by
        // this height.
        f->resize(400, int(10.5 * f->TextHeight()));
        f->changeSelection(f->LineOffset(c.endOfLine), 0, false);
        EXPECT_TRUE(sendKey(*f, QKeyEvent(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier)));
        const int64_t lineEnd =
            c.endOfLine + 1 < f->LineCount() ? f->LineOffset(c.endOfLine + 1) - 1 : f->TextLength();
        // Stops the row when End did not reach the line's end, since every expected column rests
        // on it.
        ASSERT_EQ(f->CaretPos(), lineEnd);
        for (const Press& p : c.presses)
            EXPECT_TRUE(sendKey(*f, QKeyEvent(QEvent::KeyPress, p.qtKey, p.modifiers)));
        // Under Shift the caret stays at the anchor and the other end moves.
        int64_t moved = f->CaretPos();
        if (f->SelLength() > 0)
            moved = moved == f->SelStart() ? f->SelStart() + f->SelLength() : f->SelStart();
        const int64_t line = f->LineNumAtCharPos(moved);
        EXPECT_EQ(line, c.line);
        // The column is the moved end's offset minus its line's start offset.
        EXPECT_EQ(moved - f->LineOffset(line), c.column);
    }
}

TEST_F(KeyboardInput, StandardKeysKeepTheirUndoGroupsAndRedoWithCtrlY) {
    // "foo bar" with the caret at its end.
    auto f = make(Plain, "foo bar|");
    // "x" gives "foo barx" and opens a typing group.
    press(*f, key("x"));
    EXPECT_TRUE(sendKey(*f, QKeyEvent(QEvent::KeyPress, Qt::Key_Home, Qt::NoModifier)));
    EXPECT_EQ(f->CurrentEventID, 0); // a move ends the typing group
    // End returns the caret to the end, where Ctrl+Backspace then removes the word "barx".
    EXPECT_TRUE(sendKey(*f, QKeyEvent(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier)));
    EXPECT_TRUE(sendKey(*f, QKeyEvent(QEvent::KeyPress, Qt::Key_Backspace, Qt::ControlModifier)));
    EXPECT_EQ(render(*f), "foo |");
    // Undo brings back the word together with the caret after it.
    f->Undo();
    EXPECT_EQ(render(*f), "foo barx|");
    // Ctrl+Y redoes the deletion.
    EXPECT_TRUE(sendKey(*f, QKeyEvent(QEvent::KeyPress, Qt::Key_Y, Qt::ControlModifier, "\x19")));
    EXPECT_EQ(render(*f), "foo |");
    f->Undo();
    // Ctrl+Shift+Z redoes as well, after the Undo just before it.
    EXPECT_TRUE(sendKey(*f, QKeyEvent(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, "\x1a")));
    EXPECT_EQ(render(*f), "foo |");
    // Nothing left to redo: the key reports no change of the text.
    int changes = 0;
    // From here on every reported change of the text is counted.
    f->TextChanged = [&] { ++changes; };
    EXPECT_TRUE(sendKey(*f, QKeyEvent(QEvent::KeyPress, Qt::Key_Y, Qt::ControlModifier, "\x19")));
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(render(*f), "foo |");
}

TEST_F(KeyboardInput, PageUpAndPageDownMoveTheCaretWithThePage) {
    // A long text with the caret at its start.
    auto f = make(Plain, "|" + numbered(200));
    // Fixes the view's size, so the number of visible rows is known once it has been painted.
    f->resize(400, 300);
    // Painted before each key, as on the screen: the view knows its rows.
    const auto pageKey = [&](int qtKey, Qt::KeyboardModifiers modifiers) {
        (void)f->grab();
        return sendKey(*f, QKeyEvent(QEvent::KeyPress, qtKey, modifiers));
    };
    // The page size is read only after the fixed size is set.
    const int64_t page = f->MaxVisibleLines();
    // Between 2 and 100 rows, so two page moves stay well inside the text and the arithmetic below
    // holds.
    ASSERT_GT(page, 2);
    ASSERT_LT(page, 100);
    // True when the caret's line lies between the top visible line and the page below it.
    const auto inView = [&] {
        return f->ScrollPosition() <= f->CaretLine() && f->CaretLine() < f->ScrollPosition() + page;
    };
    EXPECT_TRUE(pageKey(Qt::Key_PageDown, Qt::NoModifier));
    EXPECT_EQ(f->CaretLine(), page - 1);
    EXPECT_TRUE(inView());
    EXPECT_TRUE(pageKey(Qt::Key_PageDown, Qt::NoModifier));
    EXPECT_EQ(f->CaretLine(), 2 * (page - 1));
    EXPECT_TRUE(inView());
    EXPECT_GT(f->ScrollPosition(), 0);
    EXPECT_TRUE(pageKey(Qt::Key_PageUp, Qt::ShiftModifier));
    EXPECT_EQ(f->SelStart(), f->LineOffset(page - 1));
    EXPECT_EQ(f->CaretPos(), f->LineOffset(2 * (page - 1))); // the caret is the anchor
    // Page Up without Shift drops the selection and takes the caret and the scroll back to the
    // top.
    EXPECT_TRUE(pageKey(Qt::Key_PageUp, Qt::NoModifier));
    EXPECT_EQ(f->SelLength(), 0);
    EXPECT_EQ(f->CaretLine(), 0);
    EXPECT_EQ(f->ScrollPosition(), 0);
}

TEST_F(KeyboardInput, DeadKeysAndLevelsThroughNamedKeymaps) {
    namespace NM = NativeModifier;
    // One key press: scan code, Qt key code, Qt modifiers and the native modifier mask the
    // translator reads.
    struct Press {
        uint32_t scanCode;
        int qtKey;
        Qt::KeyboardModifiers modifiers;
        uint32_t native;
    };
    // A keymap layout, the presses on an empty field, the text expected afterwards, the texts
    // offered to KeyDown, and what each press returned.
    struct Case {
        const char* what;
        const char* layout;
        std::vector<Press> presses;
        std::string typed;               // the text afterwards
        std::vector<std::string> offered; // what KeyDown saw
        std::vector<bool> accepted;
    } cases[] = {
        {"German dead circumflex + e",
         "de",
         {{49, Qt::Key_Dead_Circumflex, Qt::NoModifier, 0}, {26, Qt::Key_E, Qt::NoModifier, 0}},
         "\u00EA",
         {"\u00EA"},
         {true, true}},
        {"French dead diaeresis + i",
         "fr",
         {{34, Qt::Key_Dead_Diaeresis, Qt::ShiftModifier, NM::Shift}, {31, Qt::Key_I, Qt::NoModifier, 0}},
         "\u00EF",
         {"\u00EF"},
         {true, true}},
        {"dead key + space types the spacing character",
         "de",
         {{49, Qt::Key_Dead_Circumflex, Qt::NoModifier, 0}, {65, Qt::Key_Space, Qt::NoModifier, 0}},
         "^",
         {"^"},
         {true, true}},
        {"dead key + a key it does not combine with types both as one key",
         "de",
         {{49, Qt::Key_Dead_Circumflex, Qt::NoModifier, 0}, {24, Qt::Key_Q, Qt::NoModifier, 0}},
         "^q",
         {"^q"},
         {true, true}},
        {"German AltGr layer",
         "de",
         {{24, Qt::Key_Q, Qt::NoModifier, NM::AltGr}, {26, Qt::Key_E, Qt::NoModifier, NM::AltGr}},
         "@\u20AC",
         {"@", "\u20AC"},
         {true, true}},
        {"AltGr with Ctrl held types its character",
         "de",
         {{24, Qt::Key_Q, Qt::ControlModifier, NM::AltGr | NM::Control}},
         "@",
         {"@"},
         {true}},
        {"Ctrl with a letter goes to the menus",
         "de",
         {{39, Qt::Key_S, Qt::ControlModifier, NM::Control}},
         "",
         {"s"},
         {false}},
    };
    // Every row builds its own translator, so no dead-key state lingers from the previous row.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KeymapNames names;
        names.layout = c.layout;
        // The translator is built from the layout name and the locale's compose setting; a null
        // translator stops the row.
        std::shared_ptr<KeyTranslator> translator = makeXkbKeyTranslator(names, "en_US.UTF-8");
        ASSERT_TRUE(translator);
        setKeyTranslator(translator);
        auto f = make(Plain, "|");
        std::vector<std::string> offered;
        // The owner declines every key, so each offered text is also typed.
        f->KeyDown = [&](const std::string& k) {
            offered.push_back(k);
            return false;
        };
        std::vector<bool> accepted;
        for (const Press& p : c.presses) {
            // The toolkit's own text never wins over the keymap.
            accepted.push_back(
                sendKey(*f, QKeyEvent(QEvent::KeyPress, p.qtKey, p.modifiers, p.scanCode, 0, p.native, "?")));
        }
        EXPECT_EQ(f->Text(), c.typed);
        EXPECT_EQ(offered, c.offered);
        EXPECT_EQ(accepted, c.accepted);
        // Whatever the row types forms one undo group; a row that types nothing leaves none.
        EXPECT_EQ(undoGroups(*f, ""), c.typed.empty() ? 0 : 1);
    }
}

TEST_F(KeyboardInput, AFailingTranslationBeepsAndTypesTheKeyAsDelivered) {
    class Failing final : public KeyTranslator {
    public:
        // Every translation throws, and the translator still reports a keymap.
        KeyText translate(const KeyInput&) override { throw std::runtime_error("no layout data"); }
        void reset() override {}
        bool hasKeymap() const override { return true; }
    };
    // Installed for this test only; TearDown clears it again.
    setKeyTranslator(std::make_shared<Failing>());
    auto f = make(Plain, "ab|");
    KeyInput letter, backspace;
    letter.text.push_back(U'c');
    // The key named backspace carries no text, only its editing-key code.
    backspace.editingKey = 8;
    EXPECT_TRUE(f->Event_KeyDown(letter));
    EXPECT_TRUE(f->Event_KeyDown(backspace));
    // The letter is typed as delivered and the backspace key removes it, so the text ends as it
    // began.
    EXPECT_EQ(render(*f), "ab|");
    // Both keys changed the text: the log shows "c" put in at 2 and taken out again.
    EXPECT_EQ(events, "+2:c -2:c");
    // One beep for each failed translation.
    EXPECT_EQ(beeps.count.load(), 2);
}

TEST_F(KeyboardInput, InputMethodTextIsTyped) {
    auto f = make(Plain, "a|");
    // The field is opened before any input method event reaches it.
    f->Event_Open();
    std::vector<std::string> offered;
    // Records every offered text and declines it, so the text is typed.
    f->KeyDown = [&](const std::string& k) {
        offered.push_back(k);
        return false;
    };
    // A pre-edit string on its own types nothing.
    QInputMethodEvent preedit("ni", {});
    QCoreApplication::sendEvent(f.get(), &preedit);
    QInputMethodEvent commit;
    // Only the commit string is inserted, at the caret, in one insertion.
    commit.setCommitString(QString::fromUtf8("\xE6\x97\xA5\xE6\x9C\xAC"));
    QCoreApplication::sendEvent(f.get(), &commit);
    EXPECT_EQ(render(*f), "a\u65E5\u672C|");
    EXPECT_EQ(events, "+1:\u65E5\u672C");
    // The committed text is offered to the owner once, as a whole.
    EXPECT_EQ(offered, (std::vector<std::string>{"\u65E5\u672C"}));
}

TEST_F(KeyboardInput, ToolkitInputMethodOnlyWhereNoKeymapComposes) {
    // Runs once without a translator and once with one built for a German layout.
    for (const bool keymap : {false, true}) {
        KeymapNames names;
        names.layout = "de";
        if (keymap) setKeyTranslator(std::shared_ptr<KeyTranslator>(makeXkbKeyTranslator(names, "en_US.UTF-8")));
        KeyField f;
        f.Event_Open();
        // After opening, the widget's input-method attribute has to match what
        // toolkitInputMethodWanted reports at that moment.
        EXPECT_EQ(f.testAttribute(Qt::WA_InputMethodEnabled), toolkitInputMethodWanted()) << keymap;
        // The translator is cleared at the end of each pass, so the second pass starts without one
        // too.
        setKeyTranslator(nullptr);
    }
}

// ---------------------------------------------------------------------------
// Focus

namespace {

// Delivers the focus-in event to the widget at once through sendEvent, without moving the
// application's real focus.
void focusIn(QWidget& w) {
    QFocusEvent e(QEvent::FocusIn, Qt::OtherFocusReason);
    QCoreApplication::sendEvent(&w, &e);
}

// The focus-out counterpart, delivered the same way.
void focusOut(QWidget& w) {
    QFocusEvent e(QEvent::FocusOut, Qt::OtherFocusReason);
    QCoreApplication::sendEvent(&w, &e);
}

// Any mode other than Off and Single prints as "repeating", Multiple included.
const char* modeName(Timer::Mode m) {
    return m == Timer::Mode::Off ? "off" : m == Timer::Mode::Single ? "single" : "repeating";
}

} // namespace

TEST(KeyboardFocus, TwoEditorsGainingAndLosingTheFocus) {
    // Two editors, each with its own one-letter text.
    KeyField a, b;
    a.setText("a");
    b.setText("b");
    CodeEditFieldTestHook ha(a), hb(b);
    std::vector<std::string> seen;
    // Builds a handler that logs its label, the editor's focus flag and its blinker mode at the
    // moment it is called.
    auto record = [&](const char* what, KeyField& f, CodeEditFieldTestHook& h) {
        return [&, what] {
            seen.push_back(std::string(what) + (f.hasFocus ? " focused " : " unfocused ") + modeName(h.blinkerMode()));
        };
    };
    // Only b's focus gain is recorded, not its loss.
    a.GotFocus = record("a got", a, ha);
    a.LostFocus = record("a lost", a, ha);
    b.GotFocus = record("b got", b, hb);

    // Gaining the focus makes a the recorded editor, turns the caret on and sets the blinker
    // repeating.
    focusIn(a);
    EXPECT_EQ(CodeEditField::CurrentFocusedField(), &a);
    EXPECT_TRUE(ha.CaretState());
    EXPECT_EQ(ha.blinkerMode(), Timer::Mode::Multiple);
    // Losing it stops the blinker and hides the caret.
    focusOut(a);
    EXPECT_EQ(ha.blinkerMode(), Timer::Mode::Off);
    EXPECT_FALSE(ha.CaretState());
    // Losing the focus does not clear the record.
    EXPECT_EQ(CodeEditField::CurrentFocusedField(), &a);
    // A second round on a, then b takes the focus.
    focusIn(a);
    focusOut(a);
    focusIn(b);
    EXPECT_EQ(CodeEditField::CurrentFocusedField(), &b);
    EXPECT_TRUE(b.hasFocus);
    EXPECT_FALSE(a.hasFocus);
    // Each handler sees the focus flag changed and the blinker as it was.
    EXPECT_EQ(seen, (std::vector<std::string>{"a got focused repeating", "a lost unfocused repeating",
                                              "a got focused off", "a lost unfocused repeating",
                                              "b got focused repeating"}));
    // Closing the other editor leaves the record; closing this one clears it.
    a.Event_Close();
    EXPECT_EQ(CodeEditField::CurrentFocusedField(), &b);
    // Closing the recorded editor clears the record.
    b.Event_Close();
    EXPECT_EQ(CodeEditField::CurrentFocusedField(), nullptr);
    // A closed editor takes no focus.
    focusIn(a);
    EXPECT_EQ(CodeEditField::CurrentFocusedField(), nullptr);
}

TEST(KeyboardFocus, TheBlinkerStaysOffWithASelectionOrWhileReadOnly) {
    // Whether part of the text is selected, whether the field is read-only, and the blinker mode
    // expected after the focus arrives.
    struct Case {
        const char* what;
        bool select, readOnly;
        Timer::Mode mode;
    } cases[] = {
        {"caret", false, false, Timer::Mode::Multiple},
        {"selection", true, false, Timer::Mode::Off},
        {"read-only", false, true, Timer::Mode::Off},
    };
    // Every case gets its own editor.
    for (const auto& c : cases) {
        KeyField f;
        CodeEditFieldTestHook h(f);
        f.setText("abc");
        // Selects the first two characters of "abc".
        if (c.select) f.changeSelection(0, 2, false);
        f.setReadOnly(c.readOnly);
        // The focus flag is set in every case, whatever the blinker does.
        focusIn(f);
        EXPECT_TRUE(f.hasFocus) << c.what;
        EXPECT_EQ(h.blinkerMode(), c.mode) << c.what;
        // The caret shows exactly when the blinker is running.
        EXPECT_EQ(h.CaretState(), c.mode != Timer::Mode::Off) << c.what;
    }
}

TEST(KeyboardFocus, LosingTheFocusEndsTheTypingGroup) {
    // A plain TEST has no fixture, so the fake clock is made here and stays still for the whole
    // test.
    testsupport::FakeClock clock;
    KeyField f;
    f.setText("");
    focusIn(f);
    // "a" and "b" form one typing group.
    f.HandleKeyDown("a");
    f.HandleKeyDown("b");
    // Losing the focus resets the group ID to 0.
    focusOut(f);
    EXPECT_EQ(f.CurrentEventID, 0);
    focusIn(f);
    // "c" and "d" start a new group, so one Undo leaves "ab".
    f.HandleKeyDown("c");
    f.HandleKeyDown("d");
    f.Undo();
    EXPECT_EQ(f.Text(), "ab");
    // loseFocus clears the focus flag directly, without a focus event.
    f.loseFocus();
    EXPECT_FALSE(f.hasFocus);
}

TEST(KeyboardFocus, TheRecordOfTheFocusedEditorTurnsNullWhenItGoesAway) {
    // Created on the heap so it can be deleted while it is still the recorded editor.
    auto* focused = new KeyField;
    focusIn(*focused);
    EXPECT_EQ(CodeEditField::CurrentFocusedField(), focused);
    // Deleting the editor clears the record.
    delete focused;
    EXPECT_EQ(CodeEditField::CurrentFocusedField(), nullptr);
    // Also when the record was set after the editor closed.
    auto* closed = new KeyField;
    // This editor is closed before the record is set to it through the hook.
    closed->Event_Close();
    CodeEditFieldTestHook::setCurrentFocusedField(closed);
    // Deleting it clears the record all the same.
    delete closed;
    EXPECT_EQ(CodeEditField::CurrentFocusedField(), nullptr);
}
