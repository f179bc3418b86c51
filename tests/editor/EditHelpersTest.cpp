/*
 * Table tests for two helpers. convertLineBreaks rewrites every CR, LF, CR LF and \x03 in a UTF-32
 * text to a given ending. needsLineBreakConversion tells whether that conversion would change the
 * text. shiftSelection moves a selection's start and end across a change at an offset that
 * replaces oldLength cells with newLength cells.
 */
#include "editor/EditHelpers.h"

#include <gtest/gtest.h>

// CR LF counts as one break, while LF followed by CR counts as two. needsLineBreakConversion must
// be true exactly when conversion changes the text, including the empty text.
TEST(EditHelpers, LineBreaksBecomeTheDocumentsEnding) {
    struct Case {
        std::u32string text, ending, expected;
    } cases[] = {
        {U"a\r\nb", U"\r", U"a\rb"},
        {U"a\rb\nc\r\nd", U"\n", U"a\nb\nc\nd"},
        {U"a\x03" U"b", U"\r\n", U"a\r\nb"},
        {U"\r\r\n\n", U"\r\n", U"\r\n\r\n\r\n"}, // CR, CR LF, LF
        {U"\n\r", U"\r", U"\r\r"},              // LF CR is two breaks
        {U"no breaks", U"\n", U"no breaks"},
        {U"", U"\n", U""},
        {U"end\r", U"\r\n", U"end\r\n"},
        {U"a\r\nb\r\n", U"\r\n", U"a\r\nb\r\n"}, // already the document's
        {U"a\nb\n", U"\n", U"a\nb\n"},
        {U"a\r\nb", U"\n", U"a\nb"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(convertLineBreaks(c.text, c.ending), c.expected);
        // Asked first, so that a text already right is not copied.
        EXPECT_EQ(needsLineBreakConversion(c.text, c.ending), c.expected != c.text);
    }
}

// Ends before the change stay put, and ends after it move by newLength minus oldLength. An end
// inside a removed range goes to the change's offset: removing 20 from 5 turns the selection
// 10..20 into 5..5. An insertion at the start moves both ends, while one at the end moves only the
// end: 10..20 becomes 10..22.
TEST(EditHelpers, SelectionShiftsWithAChange) {
    struct Case {
        const char* what;
        SelectionBounds before;
        int64_t offset, oldLength, newLength;
        SelectionBounds after;
    } cases[] = {
        {"insertion before", {10, 20}, 4, 0, 1, {11, 21}},
        {"equal lengths", {10, 20}, 12, 3, 3, {10, 20}},
        {"removal overlapping the start", {10, 20}, 8, 5, 0, {8, 15}},
        {"removal after", {10, 20}, 25, 3, 0, {10, 20}},
        {"removal of the whole selection", {10, 20}, 5, 20, 0, {5, 5}},
        {"insertion at the start", {10, 20}, 10, 0, 2, {12, 22}},
        {"insertion at the end", {10, 20}, 20, 0, 2, {10, 22}},
        {"replacement inside, longer", {10, 20}, 12, 2, 5, {10, 23}},
        {"replacement inside, shorter", {10, 20}, 12, 5, 2, {10, 17}},
    };
    for (const auto& c : cases) {
        const SelectionBounds s = shiftSelection(c.before, c.offset, c.oldLength, c.newLength);
        EXPECT_EQ(s.start, c.after.start) << c.what;
        EXPECT_EQ(s.end, c.after.end) << c.what;
    }
}
