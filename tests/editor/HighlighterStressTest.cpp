// The editor's main thread and its background highlighter on one large
// document at once: while the thread works through 50,000 lines, the main
// thread types, deletes, undoes, finds, selects lines, moves the caret,
// folds, unfolds and paints. Under ThreadSanitizer this is the test that
// catches a read or write of the line table outside the lines lock; in every
// build it checks that undoing everything brings back the loaded text in its
// lines, that the lines' fold flags agree with the record of hidden lines,
// and that the lines are highlighted as a fresh load highlights them.
#include "CodeEditFieldTestHook.h"

#include "editor/CodeEditField.h"
#include "highlighting/LineHighlighter.h"
#include "platform/Picture.h"
#include "platform/Utf.h"
#include "textmodel/GapBuffer.h"
#include "textmodel/LineManager.h"
#include "textmodel/LinesLock.h"
#include "textmodel/MessageCenter.h"
#include "textmodel/TextLine.h"

#include "highlighting/HighlighterHarness.h"
#include "support/FakePlatform.h"
#include "tests/support/Vormling.h"
#include "textmodel/LineSplit.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <random>
#include <string>
#include <vector>

namespace {

// Eight lines a function: blocks to fold, a comment, strings and numbers.
std::string program(int functions) {
    std::string s;
    for (int i = 0; i < functions; ++i) {
        const std::string n = std::to_string(i);
        s += "Function f" + n + "(a As Integer) As String\r";
        s += "\tDim s As String = \"v" + n + "\" ' note\r";
        s += "\tIf a > " + n + " Then\r";
        s += "\t\ts = s + \"x\"\r";
        s += "\tEnd If\r";
        s += "\tReturn s\r";
        s += "End Function\r";
        s += "\r";
    }
    return s;
}

// The first line of the sample whose highlighting differs from that of its
// text highlighted alone (no line of the program leaves a context open, so
// each line stands by itself); "" when all agree.
std::string firstLineHighlightedOtherwise(CodeEditField& f, const std::vector<int64_t>& sample) {
    LinesLock lock(&f);
    auto table = CodeEditFieldTestHook(f).lines();
    auto storage = CodeEditFieldTestHook(f).TextStorage();
    for (const int64_t i : sample) {
        const auto line = table->getLine(i);
        const std::string text = storage->getText(line->Offset(), line->Length());
        const std::string alone = harness::freshHighlight(text, *testsupport::vormling()).front();
        const std::string now = harness::describeLine(*line);
        if (now != alone) return "line " + std::to_string(i) + ": " + now + " instead of " + alone;
    }
    return "";
}

// Whether every line's `visible` flag agrees with the table's record of the
// hidden lines, which the row mapping reads: the first line where they
// differ, the line count when only the totals differ, -1 when all agree.
int64_t firstLineOutOfStep(CodeEditField& f) {
    LinesLock lock(&f);
    auto table = CodeEditFieldTestHook(f).lines();
    const int64_t n = table->Count();
    int64_t hidden = 0;
    for (int64_t i = 0; i < n; ++i) {
        const bool visible = table->getLine(i)->visible;
        if (!visible) ++hidden;
        if (visible != (table->nextVisibleLine(i) == i)) return i;
    }
    return hidden == table->invisibleLines() ? -1 : n;
}

// The key handler, as a key event reaches it.
class Field : public CodeEditField {
public:
    using CodeEditField::HandleKeyDown;
    // The control's highlighter thread may still be calling into it: stop it
    // before this layer of the object goes.
    ~Field() override { Event_Close(); }
};

} // namespace

TEST(HighlighterStress, EditingFindingAndFoldingWhileTheHighlighterRuns) {
    MessageCenter::resetForTests();
    testsupport::FakeBeep beeps; // Find wraps round with a beep
    const std::string original = program(6250);
    Field f;
    CodeEditFieldTestHook h(f);
    useTestFont(f, testsupport::loadTestFont());
    f.resize(500, 300);
    f.setSyntaxDefinition(testsupport::vormling());
    f.setText(original);
    ASSERT_EQ(f.LineCount(), 50001);
    // Past the size at which a load switches folding off: on again, with the
    // block state of every line computed as the indentation pass does.
    {
        LinesLock lock(&f);
        h.markBlocks(*testsupport::vormling());
    }
    f.setEnableLineFoldings(true);
    auto highlighter = h.highLighterTask(false);
    ASSERT_TRUE(highlighter);

    std::mt19937 rng(31);
    auto pick = [&](int64_t n) { return n > 0 ? int64_t(rng() % uint64_t(n)) : 0; };
    // Most of the work near the top, where the highlighter starts, so the
    // two meet; the rest anywhere.
    auto someLine = [&] { return rng() % 2 ? pick(200) : pick(f.LineCount()); };
    const std::string keys[] = {"x", "(", "\r", "\t", "End If", "' c", "/"};
    Picture picture(500, 300);
    bool overlapped = false; // the main thread worked while a run went on
    bool folded = false;     // and lines were hidden

    for (int step = 0; step < 400; ++step) {
        overlapped = overlapped || highlighter->Busy();
        switch (rng() % 12) {
        case 0:
        case 1:
        case 2: { // type somewhere
            const int64_t line = someLine();
            f.setCaretPos(f.LineOffset(line) + pick(8));
            for (char c : keys[rng() % std::size(keys)]) f.HandleKeyDown(std::string(1, c));
            break;
        }
        case 3: // Backspace or Delete at the caret
            f.HandleKeyDown(rng() % 2 ? "\x08" : "\x7f");
            break;
        case 4:
            if (f.CanUndo()) f.Undo();
            break;
        case 5:
            f.Find(rng() % 2 ? "end function" : "Return s", true, true, false, f.LineOffset(someLine()));
            break;
        case 6:
            f.SelectLine(someLine(), false);
            break;
        case 7: // caret up and down
            f.HandleKeyDown(rng() % 2 ? "\x1f" : "\x1e");
            break;
        case 8:
        case 9:
            f.ToggleLineFold(someLine());
            break;
        case 10:
            if (rng() % 8 == 0) f.FoldAllLines();
            else if (rng() % 4 == 0) f.UnfoldAllLines();
            else f.FoldBlockAtCaretPos();
            break;
        case 11:
            h.paint(picture.graphics());
            break;
        }
        // Queued messages and the requests the thread posts to the main thread.
        if (step % 8 == 0) QCoreApplication::processEvents();
        if (!folded) {
            LinesLock lock(&f);
            folded = h.lines()->invisibleLines() > 0;
        }
    }
    EXPECT_TRUE(overlapped);
    EXPECT_TRUE(folded);

    // Undone to the start, the document is the text loaded, in its lines.
    while (f.CanUndo()) f.Undo();
    ASSERT_EQ(f.Text(), original);
    {
        LinesLock lock(&f);
        EXPECT_EQ(tableOf(*h.lines()), referenceSplit(*utf8ToUtf32(original)));
    }
    // Once the thread is done, the lines are highlighted as a fresh load
    // highlights them (the top, where the two threads met most, and a sample
    // of the rest), and the lines' flags agree with the hidden-line record.
    ASSERT_TRUE(testsupport::runEventsUntil([&] { return !highlighter->Busy(); }, 120000));
    EXPECT_EQ(firstLineOutOfStep(f), -1);
    std::vector<int64_t> sample;
    for (int64_t i = 0; i < f.LineCount(); i += i < 256 ? 1 : 32) sample.push_back(i);
    EXPECT_EQ(firstLineHighlightedOtherwise(f, sample), "");
    f.Event_Close();
    MessageCenter::resetForTests();
}

namespace {

// Another program for the second control: other names, numbers, strings
// with doubled quotes and placeholders, so that the two controls' lines are
// never the same text at the same place.
std::string otherProgram(int subs) {
    std::string s;
    for (int i = 0; i < subs; ++i) {
        const std::string n = std::to_string(i);
        s += "Sub s" + n + "(ByRef v As Double)\r";
        s += "\tv = v * &h" + n + " + 1.5e" + std::to_string(i % 7) + " // scale\r";
        s += "\tFor k As Int32 = 0 To " + n + " Step 2\r";
        s += "\t\tCall show(\"say \"\"<#what#>\"\" \" + <#count#>)\r";
        s += "\tNext\r";
        s += "\tWhile v > 0 And Not False\r";
        s += "\tWend\r";
        s += "End Sub\r";
    }
    return s;
}

std::vector<std::string> describeLines(CodeEditField& f) {
    LinesLock lock(&f);
    auto table = CodeEditFieldTestHook(f).lines();
    std::vector<std::string> out;
    out.reserve(size_t(table->Count()));
    for (int64_t i = 0; i < table->Count(); ++i)
        out.push_back(harness::describeLine(*table->getLine(i)));
    return out;
}

} // namespace

// An owner may hand one definition object to several controls. Their
// highlighter threads and the main thread (the first screen of a load, the
// lines a key changes) then highlight with it at once, each control its own
// text: under ThreadSanitizer this catches any search state of the
// definition that they share; in every build the colours must come out as
// with a definition of each control's own.
TEST(HighlighterStress, ControlsSharingOneDefinitionColourAsWithOneEach) {
    MessageCenter::resetForTests();
    const std::shared_ptr<HighlightDefinition> shared = harness::vormling();
    Field a, b;
    for (Field* f : {&a, &b}) {
        useTestFont(*f, testsupport::loadTestFont());
        f->resize(500, 300);
        f->setSyntaxDefinition(shared);
    }
    const std::string texts[2] = {program(2500), otherProgram(2500)};
    for (int round = 0; round < 3; ++round) {
        // The two swap texts each round, so that each meets the other's
        // lines where it met its own before.
        a.setText(texts[round % 2]);
        b.setText(texts[(round + 1) % 2]);
        ASSERT_EQ(a.LineCount(), 20001);
        ASSERT_EQ(b.LineCount(), 20001);
        // Keys in the first control while both threads run: its main-thread
        // highlighting meets the two threads'.
        for (int k = 0; k < 20; ++k) {
            a.setCaretPos(a.LineOffset(k * 37 % 400) + 1);
            for (char c : std::string("x \"<#q#>\" ' n"))
                a.HandleKeyDown(std::string(1, c));
        }
        auto ha = CodeEditFieldTestHook(a).highLighterTask(false);
        auto hb = CodeEditFieldTestHook(b).highLighterTask(false);
        ASSERT_TRUE(ha && hb);
        ASSERT_TRUE(testsupport::runEventsUntil([&] { return !ha->Busy() && !hb->Busy(); }, 120000));
    }
    EXPECT_EQ(a.SyntaxDefinition(), shared);
    EXPECT_EQ(b.SyntaxDefinition(), shared);

    // A control with a definition of its own, given each one's text.
    Field own;
    useTestFont(own, testsupport::loadTestFont());
    own.resize(500, 300);
    own.setSyntaxDefinition(harness::vormling());
    for (Field* f : {&a, &b}) {
        own.setText(f->Text());
        auto ho = CodeEditFieldTestHook(own).highLighterTask(false);
        ASSERT_TRUE(ho);
        ASSERT_TRUE(testsupport::runEventsUntil([&] { return !ho->Busy(); }, 120000));
        EXPECT_EQ(harness::firstDifference(describeLines(*f), describeLines(own)), "");
    }
    own.Event_Close();
    a.Event_Close();
    b.Event_Close();
    MessageCenter::resetForTests();
}
