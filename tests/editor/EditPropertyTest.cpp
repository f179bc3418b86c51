// Thousands of seeded random edits against a plain reference string: after
// each step the editor's text and its line table agree with the reference;
// undoing everything gives back the loaded text byte for byte, redoing
// everything gives back the end state.
#include "CodeEditFieldTestHook.h"

#include "editor/CodeEditField.h"
#include "editor/EditHelpers.h"
#include "editor/UndoManager.h"
#include "platform/Utf.h"
#include "textmodel/LineManager.h"

#include "textmodel/LineSplit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

namespace {

std::u32string cellsOf(const std::string& s) { return utf8ToUtf32(s).value(); }

// A document whose lines end in all three kinds of break, the first being
// CR LF.
std::string mixedDocument(std::mt19937& rng) {
    const char* breaks[] = {"\r\n", "\r", "\n"};
    std::string text;
    for (int i = 0; i < 200; ++i) {
        text += std::string(rng() % 20, char('a' + i % 26));
        if (i % 7 == 3) text += "\xC3\xA9\xF0\x9F\x98\x80"; // é and an emoji
        text += breaks[i == 0 ? 0 : rng() % 3];
    }
    return text + "end";
}

void runRandomEdits(uint32_t seed, int steps) {
    std::mt19937 rng(seed);
    CodeEditField f;
    const std::string loaded = mixedDocument(rng);
    f.setText(loaded);
    std::u32string reference = cellsOf(loaded);
    const std::u32string ending = cellsOf(f.LineDelimiter());
    ASSERT_EQ(ending, U"\r\n");

    const std::u32string pastes[] = {U"one\rtwo", U"a\nb\nc", U"x\r\ny\r\n", U"\r\n\n\r", U"\x03", U"(", U"\U0001F600"};
    auto pick = [&](int64_t n) { return n > 0 ? int64_t(rng() % uint64_t(n)) : 0; };
    int64_t group = 1;

    for (int step = 0; step < steps; ++step) {
        const int64_t length = int64_t(reference.size());
        const int kind = int(rng() % 10);
        if (rng() % 4 == 0) CodeEditFieldTestHook(f).setCurrentEventID(++group);
        if (kind < 4) { // type a character at a random caret
            const int64_t at = pick(length + 1);
            f.setSelStart(at);
            const int64_t caret = f.CaretPos(); // never between CR and LF
            const std::u32string c(1, char32_t(U'a' + rng() % 26));
            f.private_replace(caret, 0, c, true, -1, false, false);
            reference.insert(size_t(caret), c);
        } else if (kind < 6) { // backspace or forward delete
            if (length == 0) continue;
            const int64_t at = pick(length);
            const int64_t n = 1 + pick(3);
            const int64_t removed = std::min(n, length - at);
            f.private_remove(at, n, rng() % 2 == 0);
            reference.erase(size_t(at), size_t(removed));
        } else if (kind < 8) { // replace a selection by typed or pasted text
            const int64_t at = pick(length + 1);
            const int64_t n = pick(std::min<int64_t>(40, length - at + 1));
            const std::u32string& text = pastes[rng() % std::size(pastes)];
            // Now and then as the indentation does it: the selection kept.
            const bool keep = rng() % 3 == 0;
            f.private_replace(at, n, text, !keep, -1, keep, keep);
            reference.replace(size_t(at), size_t(n), convertLineBreaks(text, ending));
        } else { // paste over the selection through SelText
            const int64_t at = pick(length + 1);
            CodeEditFieldTestHook(f).changeSelection(at, pick(10));
            const int64_t s = f.SelStart(), n = f.SelLength();
            const std::u32string& text = pastes[rng() % std::size(pastes)];
            f.setSelText(utf32ToUtf8(text));
            reference.replace(size_t(s), size_t(n), convertLineBreaks(text, ending));
        }
        if (step % 50 == 0 || step == steps - 1) {
            ASSERT_EQ(f.Text(), utf32ToUtf8(reference)) << "seed " << seed << " step " << step;
            ASSERT_EQ(tableOf(*CodeEditFieldTestHook(f).lines()), referenceSplit(reference)) << "step " << step;
            ASSERT_EQ(f.LineDelimiter(), "\r\n");
        }
        ASSERT_GE(f.SelStart(), 0);
        ASSERT_LE(f.SelStart() + f.SelLength(), f.TextLength());
    }

    const std::string end = f.Text();
    while (f.CanUndo()) f.Undo();
    EXPECT_EQ(f.Text(), loaded) << "seed " << seed;
    EXPECT_EQ(tableOf(*CodeEditFieldTestHook(f).lines()), referenceSplit(cellsOf(loaded)));
    EXPECT_FALSE(f.IsDirty());
    while (f.CanRedo()) f.Redo();
    EXPECT_EQ(f.Text(), end) << "seed " << seed;
    EXPECT_EQ(tableOf(*CodeEditFieldTestHook(f).lines()), referenceSplit(cellsOf(end)));
}

} // namespace

TEST(EditProperty, RandomEditsUndoAndRedoToTheExactText) {
    for (uint32_t seed : {1u, 2u, 3u, 20261212u}) runRandomEdits(seed, 5000);
}
