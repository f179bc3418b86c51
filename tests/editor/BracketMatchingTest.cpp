// Bracket matching: the partner search with nesting, the marks for the next
// paint, the owner event, the beep for a closing bracket without partner,
// and typing with auto-closed brackets.
#include "CodeEditFieldTestHook.h"

#include "editor/CodeEditField.h"
#include "platform/Utf.h"
#include "textmodel/CharSelection.h"

#include "support/FakePlatform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Picks which search a table row exercises: NextBlockChar for Next and PreviousBlockChar for
// Previous.
enum Direction { Next, Previous };

} // namespace

// Only brackets of the searched kind change the depth. In "a(b(c)d)e" the search from the "(" at 1
// counts the "(" at 3 up and the ")" at 5 down, so the ")" at 7 closes it. In "([)]" the "[" is
// ignored, so ")" at 2 matches. Offsets count characters, so an emoji is one offset and a CR LF is
// two.
TEST(BracketMatching, FindsThePartnerCountingNestingOfItsOwnKind) {
    // pos is the offset of the bracket; expected is -1 when no partner is found; partner is the
    // character the call should report, empty when the bracket is not of the searched side.
    struct Case {
        const char* what;
        std::string text;
        Direction direction;
        std::u32string bracket;
        int64_t pos;
        int64_t expected;
        std::u32string partner;
    } cases[] = {
        {"nested, forward", "a(b(c)d)e", Next, U"(", 1, 7, U")"},
        {"nested, backward", "a(b(c)d)e", Previous, U")", 7, 1, U"("},
        {"inner pair", "a(b(c)d)e", Next, U"(", 3, 5, U")"},
        {"other kinds do not nest", "([)]", Next, U"(", 0, 2, U")"},
        {"square backward across other kinds", "([)]", Previous, U"]", 3, 1, U"["},
        {"across lines", "f(x,\r\ty)\r", Next, U"(", 1, 7, U")"},
        {"across lines, CR LF, backward", "{\r\n\tx\r\n}", Previous, U"}", 7, 0, U"{"},
        {"brackets in strings count too", "f(\"(\") )", Next, U"(", 1, 7, U")"},
        {"characters outside the BMP are one offset", "\U0001D400(日本\U0001F600)", Next, U"(", 1, 5, U")"},
        {"backward over multi-byte characters", "\U0001F600(日本\U0001F600)", Previous, U")", 5, 1, U"("},
        {"no partner ahead", "(a", Next, U"(", 0, -1, U")"},
        {"no partner behind", "a)", Previous, U")", 1, -1, U"("},
        {"the bracket at pos is not counted", "((", Next, U"(", 0, -1, U")"},
        {"not an opening bracket", "a)", Next, U")", 1, -1, U""},
        {"not a closing bracket", "(a", Previous, U"(", 0, -1, U""},
        {"several characters", "(a)", Next, U"((", 0, -1, U""},
    };
    for (const auto& c : cases) {
        CodeEditField f;
        f.setText(c.text);
        // Preset so that every row shows what the call writes. Even a search that finds no partner
        // reports the partner character, and only an unusable bracket empties it.
        std::u32string partner = U"stale";
        const int64_t got = c.direction == Next ? f.NextBlockChar(c.bracket, c.pos, partner)
                                                : f.PreviousBlockChar(c.bracket, c.pos, partner);
        EXPECT_EQ(got, c.expected) << c.what;
        // Compared as UTF-8 so that a failure prints readable text.
        EXPECT_EQ(utf32ToUtf8(partner), utf32ToUtf8(c.partner)) << c.what;
    }
}

// A string that is not a single character can still count as a bracket ("a["), while "" and "<" do
// not. Reverse works by code point, so the emoji comes out whole and in first place.
TEST(BracketMatching, RecognisesBracketsAndReverses) {
    EXPECT_TRUE(CodeEditField::IsBlockChar(U"}"));
    EXPECT_TRUE(CodeEditField::IsBlockChar(U"a["));
    EXPECT_FALSE(CodeEditField::IsBlockChar(U""));
    EXPECT_FALSE(CodeEditField::IsBlockChar(U"<"));
    EXPECT_EQ(CodeEditField::Reverse(U""), U"");
    EXPECT_EQ(CodeEditField::Reverse(U"a"), U"a");
    EXPECT_EQ(CodeEditField::Reverse(U"ab\U0001F600"), U"\U0001F600ba");
}

TEST(BracketMatching, MarksThePartnerByModeAndAnnouncesIt) {
    testsupport::FakeBeep beeps;
    for (const int64_t mode : {0, 1}) {
        CodeEditField f;
        f.resize(400, 200);
        f.HighlightMatchingBracketsMode = mode;
        f.setText("x\r(a\rb)");
        std::vector<std::string> events;
        f.BlockCharsMatched = [&](const std::string& o, int64_t op, const std::string& c, int64_t cp) {
            events.push_back(o + std::to_string(op) + c + std::to_string(cp));
        };
        CodeEditFieldTestHook h(f);
        // Taken before the call, so that mode 1 can show the point did not move.
        const double x0 = f.BlockBeginPosX();
        f.HighlightOpeningBlock(U")", 6);
        EXPECT_EQ(events, std::vector<std::string>{"(2)6"}) << mode;
        if (mode == 0) {
            double x = 0, y = 0;
            f.XYAtCharPos(2, x, y);
            EXPECT_EQ(f.BlockBeginPosX(), x);
            EXPECT_EQ(f.BlockBeginPosY(), y);
            EXPECT_EQ(f.MatchingBracketMark(), nullptr);
        } else {
            EXPECT_EQ(f.BlockBeginPosX(), x0);
            ASSERT_NE(f.MatchingBracketMark(), nullptr);
            EXPECT_EQ(f.MatchingBracketMark()->Offset(), 2);
            EXPECT_EQ(f.MatchingBracketMark()->Length(), 1);
            EXPECT_EQ(f.MatchingBracketMark()->StartLine, 1);
            EXPECT_EQ(f.MatchingBracketMark()->SelectionColor, f.BracketHighlightColor);
            EXPECT_TRUE(h.invalidLines().count(1));
        }
        // Started from the opening side, the event still reads opening then closing, so the same
        // "(2)6" is appended again.
        f.HighlightClosingBlock(U"(", 2);
        EXPECT_EQ(events.size(), 2u);
        EXPECT_EQ(events.back(), "(2)6");
        EXPECT_EQ(beeps.count, 0);
    }
}

// In "a)(b" the ")" at 1 finds nothing behind it and beeps once. The "(" at 2 finds nothing ahead
// and stays silent. Neither raises the event or leaves a mark.
TEST(BracketMatching, AClosingBracketWithoutPartnerBeepsAnOpeningOneIsSilent) {
    testsupport::FakeBeep beeps;
    CodeEditField f;
    f.setText("a)(b");
    int events = 0;
    f.BlockCharsMatched = [&](const std::string&, int64_t, const std::string&, int64_t) { ++events; };
    f.HighlightOpeningBlock(U")", 1);
    EXPECT_EQ(beeps.count, 1);
    f.HighlightClosingBlock(U"(", 2);
    EXPECT_EQ(beeps.count, 1);
    EXPECT_EQ(events, 0);
    EXPECT_EQ(f.MatchingBracketMark(), nullptr);
}

// Starting from "ab", an opening bracket typed with AutoCloseBrackets gets its closer and the
// caret lands between the two. A closing bracket, a typed-over selection (0..2 gives "(" with the
// caret at 1) and a read-only field get no closer. The read-only field also leaves the text and
// the caret as they were.
TEST(BracketMatching, TypingWithAutoClosedBrackets) {
    struct Case {
        const char* what;
        bool autoClose;
        bool readOnly;
        int64_t selStart, selLength;
        std::u32string key;
        std::string text;
        int64_t caret;
    } cases[] = {
        {"( gets its partner, caret between", true, false, 1, 0, U"(", "a()b", 2},
        {"[ likewise", true, false, 1, 0, U"[", "a[]b", 2},
        {"{ likewise", true, false, 2, 0, U"{", "ab{}", 3},
        {") alone", true, false, 1, 0, U")", "a)b", 2},
        {"a selection is replaced by ( only", true, false, 0, 2, U"(", "(", 1},
        {"switched off", false, false, 1, 0, U"(", "a(b", 2},
        {"read-only: nothing inserted, the caret stays", true, true, 1, 0, U"(", "ab", 1},
    };
    for (const auto& c : cases) {
        testsupport::FakeBeep beeps;
        CodeEditField f;
        f.setText("ab");
        f.AutoCloseBrackets = c.autoClose;
        // The selection is set before read-only is switched on, so each row starts from the same
        // selection whatever its readOnly flag.
        CodeEditFieldTestHook(f).changeSelection(c.selStart, c.selLength);
        f.setReadOnly(c.readOnly);
        f.insertTypedText(c.key);
        EXPECT_EQ(f.Text(), c.text) << c.what;
        EXPECT_EQ(f.CaretPos(), c.caret) << c.what;
    }
}
