// The arrow-key operations: characters, words, line ends, lines at the
// desired column, pages and the ends of the text, with and without Shift,
// over CR LF, placeholders and folded blocks, and the bracket match on the
// character passed over.
#include "CodeEditFieldTestHook.h"
#include "support/Placeholders.h"

#include "editor/CodeEditField.h"
#include "highlighting/HighlightContext.h"
#include "highlighting/HighlightDefinition.h"
#include "platform/Beep.h"
#include "platform/KeyboardState.h"
#include "textmodel/DataRange.h"
#include "textmodel/LineManager.h"
#include "textmodel/TextLine.h"

#include "support/FakePlatform.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace {

// The four arrow keys that press turns into calls.
enum class Key { Left, Right, Up, Down };

// Modifier flags. press hands them to the keyboard state and also passes Option and Command as
// arguments where the call takes them.
struct Mods {
    bool shift = false, option = false, command = false;
};

// The test font at size 13 gives a known line height th. th sizes the field in whole rows, so that
// page moves and scrolling can be counted in lines.
class CaretMovement : public ::testing::Test {
protected:
    void SetUp() override {
        font = testsupport::loadTestFont();
        ASSERT_FALSE(font.empty());
        f = std::make_unique<CodeEditField>();
        h = std::make_unique<CodeEditFieldTestHook>(*f);
        f->setIgnoreRepaint(false);
        f->setTextFont(font);
        f->setTextSize(13);
        th = int(f->TextHeight());
        showRows(10);
    }

    // Half a row more than rows lines. With th = 16 and 10 rows the height is 168, ten full rows
    // plus a partial one.
    void showRows(int rows, int width = 600) { f->resize(width, rows * th + th / 2); }

    // The caret at `caret` and then the selection (start, length) around it.
    void place(int64_t caret, int64_t start, int64_t length) {
        // The first call puts the caret at caret; the second sets a selection that may lie around
        // it. For example, place(9, 9, 3) leaves the caret at 9 with 9..12 selected.
        h->changeSelection(caret, 0);
        h->changeSelection(start, length);
        // Records the caret's column as the one that Up and Down aim at.
        h->updateDesiredColumn(caret);
    }

    void press(Key key, Mods m) {
        // moveCaretLeft and moveCaretRight take only Command. Shift and Option for those keys
        // therefore reach the field only through the modifier state this scope sets for the call.
        EventModifiersScope scope(KeyModifiers{m.shift, m.option, m.command});
        switch (key) {
        case Key::Left: f->moveCaretLeft(m.command); break;
        case Key::Right: f->moveCaretRight(m.command); break;
        case Key::Up: f->moveCaretUp(m.option, m.command); break;
        case Key::Down: f->moveCaretDown(m.option, m.command); break;
        }
    }

    testsupport::FakeBeep beeps;
    std::string font;
    std::unique_ptr<CodeEditField> f;
    std::unique_ptr<CodeEditFieldTestHook> h;
    int th = 0;
};

// The caret and selection before the key, then the selection and caret expected after it.
struct Move {
    const char* what;
    std::string text;
    int64_t caret, start, length; // before
    Key key;
    Mods mods;
    int64_t wantStart, wantLength, wantCaret; // after
};

} // namespace

// Up and Down keep the column: from 2, Down gives 8 + 2 = 10. With Shift, CaretPos stays at the
// anchor while the other end moves: from 5, Shift+Left selects 4..5 with the caret still at 5. Up
// on the first line goes to 0, and Down on the last line goes to the text's end.
TEST_F(CaretMovement, MovesAndExtendsTheSelection) {
    // "foo bar" 0..7, CR, "baz qux" 8..15, CR, "end" 16..19
    const std::string t = "foo bar\rbaz qux\rend";
    const Move cases[] = {
        {"Left at 0 stays", t, 0, 0, 0, Key::Left, {}, 0, 0, 0},
        {"Right at the end stays", t, 19, 19, 0, Key::Right, {}, 19, 0, 19},
        {"Left", t, 5, 5, 0, Key::Left, {}, 4, 0, 4},
        {"Right over a break", t, 7, 7, 0, Key::Right, {}, 8, 0, 8},
        {"Left collapses to the start only", t, 2, 2, 3, Key::Left, {}, 2, 0, 2},
        {"Right collapses to the end only", t, 2, 2, 3, Key::Right, {}, 5, 0, 5},
        {"Option+Left after a space: start of the word before", t, 4, 4, 0, Key::Left, {false, true}, 0, 0, 0},
        {"Option+Left inside a word", t, 6, 6, 0, Key::Left, {false, true}, 4, 0, 4},
        {"Option+Right: end of the word", t, 0, 0, 0, Key::Right, {false, true}, 3, 0, 3},
        {"Option+Right before a space: end of the next word", t, 3, 3, 0, Key::Right, {false, true}, 7, 0, 7},
        {"Command+Left: the line's first character", t, 13, 13, 0, Key::Left, {false, false, true}, 8, 0, 8},
        {"Command+Right: before the break", t, 9, 9, 0, Key::Right, {false, false, true}, 15, 0, 15},
        {"Command decides over Option", t, 9, 9, 0, Key::Right, {false, true, true}, 15, 0, 15},
        {"Shift+Left", t, 5, 5, 0, Key::Left, {true}, 4, 1, 5},
        {"Shift+Left shrinks the end", t, 2, 2, 3, Key::Left, {true}, 2, 2, 2},
        {"Shift+Left at 0 stays", t, 0, 0, 0, Key::Left, {true}, 0, 0, 0},
        {"Shift+Right", t, 5, 5, 0, Key::Right, {true}, 5, 1, 5},
        {"Shift+Right shrinks the start", t, 5, 3, 2, Key::Right, {true}, 4, 1, 5},
        {"Shift+Right at the end stays", t, 19, 19, 0, Key::Right, {true}, 19, 0, 19},
        {"Shift+Option+Left from a word end", t, 15, 15, 0, Key::Left, {true, true}, 12, 3, 15},
        {"Shift+Option+Right", t, 8, 8, 0, Key::Right, {true, true}, 8, 3, 8},
        {"Shift+Command+Right moves the start, caret stays", t, 5, 2, 3, Key::Right, {true, false, true}, 5, 2, 5},
        {"Shift+Command+Left moves the end, caret stays", t, 9, 9, 3, Key::Left, {true, false, true}, 8, 1, 9},
        {"Shift+Command+Right to the line end", t, 9, 9, 0, Key::Right, {true, false, true}, 9, 6, 9},
        {"CR LF: Right before CR lands on the next line", "ab\r\ncd", 2, 2, 0, Key::Right, {}, 4, 0, 4},
        {"CR LF: Left from a line start lands before CR", "ab\r\ncd", 4, 4, 0, Key::Left, {}, 2, 0, 2},
        {"CR LF: Command+Right stops before CR", "abc\r\nd", 1, 1, 0, Key::Right, {false, false, true}, 3, 0,
         3},
        {"Up on the first line: offset 0", t, 5, 5, 0, Key::Up, {}, 0, 0, 0},
        {"Down on the last line: its end", t, 17, 17, 0, Key::Down, {}, 19, 0, 19},
        {"Up collapses to the start", t, 9, 9, 3, Key::Up, {}, 9, 0, 9},
        {"Down collapses to the end", t, 9, 9, 3, Key::Down, {}, 12, 0, 12},
        {"Down keeps the column", t, 2, 2, 0, Key::Down, {}, 10, 0, 10},
        {"Up keeps the column", t, 18, 18, 0, Key::Up, {}, 10, 0, 10},
        {"Shift+Down", t, 2, 2, 0, Key::Down, {true}, 2, 8, 2},
        {"Shift+Up", t, 10, 10, 0, Key::Up, {true}, 2, 8, 10},
        {"Command+Up: the start of the text", t, 18, 18, 0, Key::Up, {false, false, true}, 0, 0, 0},
        {"Command+Down: the end of the text", t, 1, 1, 0, Key::Down, {false, false, true}, 19, 0, 19},
        {"Shift+Command+Down extends to the end", t, 3, 3, 0, Key::Down, {true, false, true}, 3, 16, 3},
        {"Shift+Command+Up extends to the start", t, 10, 10, 0, Key::Up, {true, false, true}, 0, 10, 10},
    };
    // Each row reloads the text and places its own caret, so no desired column or selection
    // carries over between rows.
    for (const auto& c : cases) {
        f->setText(c.text);
        place(c.caret, c.start, c.length);
        press(c.key, c.mods);
        EXPECT_EQ(f->SelStart(), c.wantStart) << c.what;
        EXPECT_EQ(f->SelLength(), c.wantLength) << c.what;
        EXPECT_EQ(f->CaretPos(), c.wantCaret) << c.what;
    }
}

// The caret stays the anchor at 4 while the start moves out to 2. Moving back by the same steps
// therefore ends with an empty selection at 4 again.
TEST_F(CaretMovement, ShiftSteppingOutAndBackRestoresTheCaret) {
    f->setText("abcdef");
    place(4, 4, 0);
    press(Key::Left, {true});
    press(Key::Left, {true});
    EXPECT_EQ(f->SelStart(), 2);
    EXPECT_EQ(f->SelLength(), 2);
    EXPECT_EQ(f->CaretPos(), 4);
    press(Key::Right, {true});
    press(Key::Right, {true});
    EXPECT_EQ(f->SelStart(), 4);
    EXPECT_EQ(f->SelLength(), 0);
}

// The lines start at 0, 9 and 12. From column 6 at offset 6, Down can reach only the end of "ab"
// (11), but the next Down returns to column 6 at 12 + 6 = 18. Left then sets column 5, so two Ups
// pass 11 and end at 5.
TEST_F(CaretMovement, VerticalMovesAimAtTheDesiredColumnAcrossShortLines) {
    f->setText("abcdefgh\rab\rabcdefgh");
    place(6, 6, 0);
    press(Key::Down, {});
    EXPECT_EQ(f->CaretPos(), 11); // the end of the short line
    press(Key::Down, {});
    EXPECT_EQ(f->CaretPos(), 18); // back at column 6
    press(Key::Left, {});         // Left remembers a new column
    press(Key::Up, {});
    press(Key::Up, {});
    EXPECT_EQ(f->CaretPos(), 5);
}

// With 10 rows, each Option move goes 9 lines: 0 to 9 to 18, then back up to 9.
TEST_F(CaretMovement, OptionUpAndDownMoveByAScreenfulLessOne) {
    showRows(10);
    f->setText(numbered(40));
    place(0, 0, 0);
    press(Key::Down, {false, true});
    EXPECT_EQ(f->CaretLine(), 9);
    press(Key::Down, {false, true});
    EXPECT_EQ(f->CaretLine(), 18);
    press(Key::Up, {false, true});
    EXPECT_EQ(f->CaretLine(), 9);
}

TEST_F(CaretMovement, DownScrollsTheTargetToTheSecondToLastRowAndUpToTheTop) {
    showRows(5);
    f->setText(numbered(30));
    // A negative length stands for no painted range, so the field's own row count is used.
    f->VisibleLineRange()->setLength(-1); // the painted range unknown: a screenful counts
    place(f->LineOffset(3), f->LineOffset(3), 0);
    press(Key::Down, {});
    EXPECT_EQ(f->CaretLine(), 4);
    EXPECT_EQ(f->ScrollPosition(), 1);

    f->VisibleLineRange()->setLength(4);
    press(Key::Down, {});
    EXPECT_EQ(f->ScrollPosition(), 3);

    h->changeScrollValues(0, 10);
    place(f->LineOffset(10), f->LineOffset(10), 0);
    press(Key::Up, {});
    EXPECT_EQ(f->CaretLine(), 9);
    EXPECT_EQ(f->ScrollPosition(), 9);
}

TEST_F(CaretMovement, AnArrowIntoAPlaceholderSelectsIt) {
    auto def = testsupport::placeholderDefinition();
    f->setText("a<#x#>b");
    h->asHighlighter([&] { h->lines()->getLine(0)->Highlight(def.get(), *h->TextStorage(), nullptr, Color(0)); });
    place(1, 1, 0);
    press(Key::Right, {});
    EXPECT_EQ(f->SelStart(), 1);
    EXPECT_EQ(f->SelLength(), 5);
}

TEST_F(CaretMovement, DownSkipsAFoldedBlock) {
    auto def = std::make_shared<HighlightDefinition>();
    ASSERT_TRUE(def->LoadFromXml(std::filesystem::path(std::string(CPC_TEST_RESOURCES) + "/Vormling.txt")));
    f->setText("a\rIf x Then\r\ty = 1\r\tz = 2\rEnd If\rb");
    h->setSyntaxDefinitionRaw(def);
    f->ReindentText();
    f->setEnableLineFoldings(true);
    ASSERT_EQ(h->lines()->toggleLineFolding(1), 1);
    place(f->LineOffset(1), f->LineOffset(1), 0);
    press(Key::Down, {});
    EXPECT_TRUE(h->lines()->getLine(f->CaretLine())->visible);
    EXPECT_GT(f->CaretLine(), 1);
}

// In both directions the handler sees the caret at the passed bracket's own offset. Right
// announces before the caret leaves 0, and Left announces after it reaches 2. The beep for the
// partnerless ")" at 5 likewise comes with the caret at 5.
TEST_F(CaretMovement, PassingOverABracketMatchesItsPartner) {
    f->setText("(a) b)");
    int64_t caretAtMatch = -1;
    f->BlockCharsMatched = [&](const std::string&, int64_t, const std::string&, int64_t) {
        caretAtMatch = f->CaretPos();
    };
    place(0, 0, 0);
    press(Key::Right, {}); // over "(": announced before the caret moves
    EXPECT_EQ(caretAtMatch, 0);
    EXPECT_EQ(f->CaretPos(), 1);

    caretAtMatch = -1;
    place(3, 3, 0);
    press(Key::Left, {}); // onto ")" at 2
    EXPECT_EQ(caretAtMatch, 2);

    int64_t caretAtBeep = -1;
    setBeepHandler([&] { caretAtBeep = f->CaretPos(); });
    place(6, 6, 0);
    press(Key::Left, {}); // over the ")" at 5 that has no partner
    // Cleared here so that the local handler does not outlive the captured variable.
    setBeepHandler({});
    EXPECT_EQ(caretAtBeep, 5);

    caretAtMatch = -1;
    place(0, 0, 0);
    // Left at offset 0 does not move the caret, yet the "(" at 0 is still matched.
    press(Key::Left, {}); // at offset 0 the first character is still matched
    EXPECT_EQ(caretAtMatch, 0);
}
