// Automatic indentation with the shipped script definition: Return, typing
// a block end, Tab and Shift-Tab over lines, re-indenting a document, the
// two display modes, lines waiting for indentation, and stale block state.
#include "CodeEditFieldTestHook.h"

#include "editor/CodeEditField.h"
#include "editor/UndoManager.h"
#include "highlighting/HighlightDefinition.h"
#include "textmodel/LineManager.h"
#include "textmodel/LinesLock.h"
#include "textmodel/TextLine.h"

#include "support/FakePlatform.h"
#include "tests/support/Vormling.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace {

using testsupport::vormling;

class Indentation : public ::testing::Test {
protected:
    void SetUp() override {
        f = std::make_unique<CodeEditField>();
        h = std::make_unique<CodeEditFieldTestHook>(*f);
        h->setSyntaxDefinitionRaw(vormling());
    }

    // Loads the text with the caret at its end.
    void load(const std::string& text) {
        f->setText(text);
        h->changeSelection(f->TextLength(), 0);
    }

    // A typed key as the key handler treats it: inserted, then the caret
    // line re-indented after Return or when it became a block end.
    void type(const std::u32string& key) {
        LinesLock lock(f.get()); // the highlighter thread rewrites block states
        for (const char32_t c : key) {
            f->insertTypedText(std::u32string(1, c));
            f->refreshIndentationState(f->CaretLine());
            const auto line = h->lines()->getLine(f->CaretLine());
            if (c == U'\r' || line->isBlockEnd(nullptr)) h->indentLine(f->CaretLine());
        }
    }

    testsupport::FakeBeep beeps;
    std::unique_ptr<CodeEditField> f;
    std::unique_ptr<CodeEditFieldTestHook> h;
};

} // namespace

TEST_F(Indentation, TabsOfALevel) {
    EXPECT_EQ(h->indentStr(0), "");
    EXPECT_EQ(h->indentStr(-2), "");
    EXPECT_EQ(h->indentStr(3), "\t\t\t");
    EXPECT_EQ(h->indentStr(300), std::string(256, '\t'));
}

TEST_F(Indentation, ReturnAndBlockEndsWhileTyping) {
    struct Case {
        const char* what;
        std::string loaded;
        std::u32string typed;
        std::string text;
    } cases[] = {
        {"Return after a loaded block start", "If a Then", U"\r", "If a Then\r\t"},
        {"Return after a block start at level 1", "\tFor i = 1 To 3", U"\r", "\tFor i = 1 To 3\r\t\t"},
        {"Return after a typed block start", "", U"While x\r", "While x\r\t"},
        {"Return after an ordinary line at level 2", "\t\tx = 1", U"\r", "\t\tx = 1\r\t\t"},
        {"the last letter of a block end moves the line back", "\tIf a Then\r\t\t\tEnd I", U"f",
         "\tIf a Then\r\tEnd If"},
        {"further letters keep it there", "\tIf a Then\r\t\t\tEnd I", U"f ' done", "\tIf a Then\r\tEnd If ' done"},
        {"a typed block, line by line", "", U"Sub s()\rIf a Then\rx = 1\rEnd If\rEnd Sub",
         "Sub s()\r\tIf a Then\r\t\tx = 1\r\tEnd If\rEnd Sub"},
        {"Select Case", "", U"Select Case a\rCase 1\rEnd Select", "Select Case a\rCase 1\rEnd Select"},
        {"continuation lines", "", U"x = a + _\rb + _\rc\ry", "x = a + _\r\tb + _\r\tc\ry"},
        {"a block end in the first line keeps its level", "", U"Next", "Next"},
    };
    for (const auto& c : cases) {
        load(c.loaded);
        type(c.typed);
        EXPECT_EQ(f->Text(), c.text) << c.what;
        EXPECT_EQ(f->CaretPos(), f->TextLength()) << c.what;
    }
}

// Typed key by key through the key handler: a line that closes one part of
// a construct and opens the next moves back to the level of the line that
// opened the construct as its keyword is typed, and the lines after it are
// indented one level deeper.
TEST_F(Indentation, ElseElseIfAndCaseWhileTyping) {
    struct Case {
        const char* what;
        std::string loaded;
        std::string typed;
        std::string text;
    } cases[] = {
        {"Else", "", "If a Then\rx = 1\rElse\ry = 2\rEnd If\rz",
         "If a Then\r\tx = 1\rElse\r\ty = 2\rEnd If\rz"},
        {"ElseIf and Else", "", "If a Then\rx\rElseIf b Then\ry\rElse ' otherwise\rz\rEnd If",
         "If a Then\r\tx\rElseIf b Then\r\ty\rElse ' otherwise\r\tz\rEnd If"},
        {"inside a block", "", "Sub s()\rIf a Then\rx\rElse\ry\rEnd If\rEnd Sub",
         "Sub s()\r\tIf a Then\r\t\tx\r\tElse\r\t\ty\r\tEnd If\rEnd Sub"},
        {"an If nested in an Else part", "", "If a Then\rElse\rIf b Then\rx\rElse\ry\rEnd If\rEnd If",
         "If a Then\rElse\r\tIf b Then\r\t\tx\r\tElse\r\t\ty\r\tEnd If\rEnd If"},
        {"Else typed in a loaded block", "\tIf a Then\r\t\tx\r\t\t", "Else\ry",
         "\tIf a Then\r\t\tx\r\tElse\r\t\ty"},
        {"Select Case", "", "Select Case a\rCase 1\rx\rCase 2, 3\ry\rCase Else\rz\rEnd Select",
         "Select Case a\rCase 1\r\tx\rCase 2, 3\r\ty\rCase Else\r\tz\rEnd Select"},
        {"a Select Case nested in a Case", "",
         "Select Case a\rCase 1\rSelect Case b\rCase 2\rx\rEnd Select\rCase 3\rEnd Select",
         "Select Case a\rCase 1\r\tSelect Case b\r\tCase 2\r\t\tx\r\tEnd Select\rCase 3\rEnd Select"},
        {"a name that begins with Case stays", "", "If a Then\rCaseSensitive = True",
         "If a Then\r\tCaseSensitive = True"},
        {"a one-line If opens no block", "", "If a Then b = 1\rc = 2", "If a Then b = 1\rc = 2"},
        {"nor does one whose comment ends in Then", "", "If a Then b = 1 ' or Then\rc = 2",
         "If a Then b = 1 ' or Then\rc = 2"},
        {"a Then ending a string opens none", "", "If a Then s = \"Then\"\rc", "If a Then s = \"Then\"\rc"},
        {"an If whose Then a comment follows opens one", "", "If a = \"'\" Then // yes\rc",
         "If a = \"'\" Then // yes\r\tc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        load(c.loaded);
        for (const char ch : c.typed)
            EXPECT_TRUE(h->HandleKeyDown(std::string(1, ch)));
        EXPECT_EQ(f->Text(), c.text);
        EXPECT_EQ(f->CaretPos(), f->TextLength());
    }
}

TEST_F(Indentation, ReindentingElseAndCaseLines) {
    load("Sub s()\rIf a Then\rx\rElseIf b Then\r\t\t\ty\rElse\rz\rEnd If\rSelect Case c\r\tCase 1\rw\r"
         "Case Else\rEnd Select\rEnd Sub");
    f->ReindentText();
    EXPECT_EQ(f->Text(), "Sub s()\r\tIf a Then\r\t\tx\r\tElseIf b Then\r\t\ty\r\tElse\r\t\tz\r\tEnd If\r"
                         "\tSelect Case c\r\tCase 1\r\t\tw\r\tCase Else\r\tEnd Select\rEnd Sub");
}

TEST_F(Indentation, ReindentingADocument) {
    const std::string original = "Function f(a)\r"
         "If a Then\r"
         "For i = 1 To 3\r"
         "   While x\r"
         "y = y + _\r"
         "1 + _\r"
         "2\r"
         "z = 0\r"
         "Wend\r"
         "Next\r"
         "End If\r"
         "Do\r"
         "Loop\r"
         "End Function";
    load(original);
    f->ReindentText();
    EXPECT_EQ(f->Text(), "Function f(a)\r"
                         "\tIf a Then\r"
                         "\t\tFor i = 1 To 3\r"
                         "\t\t\tWhile x\r"
                         "\t\t\t\ty = y + _\r"
                         "\t\t\t\t\t1 + _\r"
                         "\t\t\t\t\t2\r"
                         "\t\t\t\tz = 0\r"
                         "\t\t\tWend\r"
                         "\t\tNext\r"
                         "\tEnd If\r"
                         "\tDo\r"
                         "\tLoop\r"
                         "End Function");
    // One undo group; an indented text records nothing more.
    const int64_t actions = f->UndoMgr()->undoCount();
    f->ReindentText();
    EXPECT_EQ(f->UndoMgr()->undoCount(), actions);
    f->Undo();
    EXPECT_EQ(f->Text(), original);
}

TEST_F(Indentation, ReturnAtTheStartOfAnIndentedLineKeepsItsTabs) {
    // The line split off above takes the level of the line it came from,
    // whether the levels were computed before or are still those the tabs
    // show (right after a load).
    for (const bool reindented : {true, false}) {
        SCOPED_TRACE(reindented ? "re-indented" : "just loaded");
        f->setText("if a then\r\tif b then\r\t\tx");
        if (reindented) f->ReindentText();
        h->changeSelection(21, 0);
        EXPECT_TRUE(h->HandleKeyDown("\r"));
        EXPECT_EQ(f->Text(), "if a then\r\tif b then\r\r\t\tx");
        EXPECT_EQ(f->CaretLine(), 3);
        // The moved line keeps its level for the lines typed below it.
        h->changeSelection(f->TextLength(), 0);
        EXPECT_TRUE(h->HandleKeyDown("\r"));
        EXPECT_EQ(f->Text(), "if a then\r\tif b then\r\r\t\tx\r\t\t");
    }
}

TEST_F(Indentation, TabAndShiftTabOverLines) {
    load("a\r  b\r\tc\rd");
    h->IndentLines(0, 2, true);
    EXPECT_EQ(f->Text(), "\ta\r\t  b\r\t\tc\rd");
    f->Undo();
    EXPECT_EQ(f->Text(), "a\r  b\r\tc\rd");
    h->lines()->clearDirtyLines();
    h->IndentLines(1, 5, false); // spaces stay; lines past the end are skipped
    EXPECT_EQ(f->Text(), "a\r  b\rc\rd");
    EXPECT_FALSE(h->lines()->getLine(0)->isDirty);
    EXPECT_TRUE(h->lines()->getLine(1)->isDirty);
    EXPECT_TRUE(h->lines()->getLine(3)->isDirty);
    EXPECT_EQ(beeps.count, 0);
}

TEST_F(Indentation, ReadOnlyChangesNoTextAndBeepsAtMostOnce) {
    load("If a Then\rx");
    f->setReadOnly(true);
    f->ReindentText();
    EXPECT_EQ(f->Text(), "If a Then\rx");
    EXPECT_EQ(h->lines()->getLine(1)->indent(), 1); // the level is still computed
    EXPECT_EQ(beeps.count, 0);
    h->IndentLines(0, 1, true);
    EXPECT_EQ(f->Text(), "If a Then\rx");
    EXPECT_EQ(beeps.count, 1);
}

TEST_F(Indentation, VisualModeMovesTheLevelsOutOfTheText) {
    load("If a Then\r\tx\r    y\rEnd If");
    f->setIndentVisually(true);
    EXPECT_EQ(f->Text(), "If a Then\rx\ry\rEnd If");
    EXPECT_EQ(h->lines()->getLine(1)->indent(), 16);
    EXPECT_EQ(h->lines()->getLine(2)->indent(), 16);
    EXPECT_EQ(h->lines()->getLine(3)->indent(), 0);
    f->Undo(); // one step
    EXPECT_EQ(f->Text(), "If a Then\r\tx\r    y\rEnd If");
    f->Redo();
    f->setIndentVisually(false);
    EXPECT_EQ(f->Text(), "If a Then\r\tx\r\ty\rEnd If");
}

TEST_F(Indentation, WaitingLinesAreIndentedAtThePaintUntilNothingChanges) {
    load("x\ry\rz");
    f->setKeepEntireTextIndented(true);
    EXPECT_EQ(f->Text(), "x\ry\rz");
    f->Insert(0, "If a Then\r");
    h->updateIndentation();
    EXPECT_EQ(f->Text(), "If a Then\r\tx\r\ty\r\tz");
    EXPECT_EQ(h->lines()->FirstLineForIndentation(), h->lines()->Count());
    h->updateIndentation(); // nothing waiting
    EXPECT_EQ(f->Text(), "If a Then\r\tx\r\ty\r\tz");
}

TEST_F(Indentation, WithoutADefinitionLevelsAreZeroAndTheTextStays) {
    h->setSyntaxDefinitionRaw(nullptr);
    load("If a Then\r\t\tx");
    f->ReindentText();
    EXPECT_EQ(f->Text(), "If a Then\r\t\tx");
    EXPECT_EQ(h->lines()->getLine(1)->indent(), 0);
}

TEST_F(Indentation, ALinesOwnBreakIsCutNotTheDocuments) {
    // The document's ending is CR LF (its first break); the second line ends
    // with a lone CR, which belongs to no leading or trailing text.
    load("a\r\nIf b Then\rc");
    f->ReindentText();
    EXPECT_EQ(f->Text(), "a\r\nIf b Then\r\tc");
}

// A long line typed into in its middle lies on both sides of the buffer's
// gap: its block state is the one the whole text gives, whether its first
// part decides a rule or only the text after the gap does.
TEST_F(Indentation, ALongLineAcrossTheGapKeepsTheStateItsWholeTextGives) {
    std::string filler;
    while (filler.size() < 3000) filler += "total = total + 1 ";
    struct Case {
        const char* what;
        std::string line;
    } cases[] = {
        {"no rule", filler},
        {"a start its first words decide", "For i = 1 To 10 " + filler},
        {"a start only its end decides", "If a > 1 " + filler + "Then"},
        {"no start though it begins like one", "If a > 1 " + filler},
        {"an end its first word decides", "Next " + filler},
        {"a start inside a comment", "' For " + filler},
    };
    for (const auto& c : cases) {
        const std::string text = "Function run() as string\r\t" + c.line + "\rEnd Function";
        load(text);
        // Typed in the filler's middle: the line then lies across the gap.
        const int64_t at = 26 + int64_t(c.line.size()) / 2;
        h->changeSelection(at, 0);
        {
            LinesLock lock(f.get());
            f->insertTypedText(U"z");
            const auto [before, after] = h->TextStorage()->cellSpans(h->lines()->getLine(1)->Offset(),
                                                                     h->lines()->getLine(1)->Length());
            ASSERT_FALSE(before.empty() || after.empty()) << c.what;
            f->refreshIndentationState(1);
        }

        // The rules applied to the line's text in one piece. (The line is
        // read under the lock: the highlighter thread writes its bits.)
        LinesLock lock(f.get());
        const auto mine = h->lines()->getLine(1);
        std::u32string content =
            h->TextStorage()->getCells(mine->Offset(), mine->Length() - mine->delimiterLength);
        content.erase(0, content.find_first_not_of(U" \t"));
        TextLine whole(0, int64_t(content.size()) + 1, 1, 4, 0, -1);
        whole.UpdateIndentationState(*vormling(), mine->IndentationStateIn(), content);
        EXPECT_EQ(mine->isBlockStart(nullptr), whole.isBlockStart(nullptr)) << c.what;
        EXPECT_EQ(mine->isBlockEnd(nullptr), whole.isBlockEnd(nullptr)) << c.what;
        EXPECT_EQ(mine->blockIndentation(), whole.blockIndentation()) << c.what;
        EXPECT_EQ(mine->IndentationStateOut(), whole.IndentationStateOut()) << c.what;
    }
}
