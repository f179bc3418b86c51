#include "platform/Utf.h"
#include "support/AddressSpace.h"
#include "textmodel/GapBuffer.h"
#include "textmodel/MemoryBlockStorageWide.h"
#include "textmodel/TextHasNoEncodingException.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include <sys/resource.h>

namespace {

// Opens the protected gap state to the tests.
class ProbeBuffer : public GapBuffer {
public:
    using GapBuffer::ensureBufferSize;
    using GapBuffer::gapStart;
    int64_t end() const { return gapEnd(); }
    int64_t size() const { return buffer->Size(); }
    const char32_t* cells() const { return buffer->Cells(); }
    void checkInvariant() const {
        ASSERT_LE(0, gapStart);
        ASSERT_LE(gapStart, gapEnd());
        ASSERT_LE(gapEnd(), buffer->Size());
    }
};

std::string u8(const std::u32string& s) { return utf32ToUtf8(s); }

std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::out_of_range& e) {
        return e.what();
    }
    return "(no error)";
}

} // namespace

TEST(GapBuffer, NewBufferIsEmpty) {
    ProbeBuffer b;
    EXPECT_EQ(b.Length(), 0);
    EXPECT_EQ(b.GapLength(), 0);
    EXPECT_EQ(b.getText(0, 5), "");
    EXPECT_FALSE(b.remove(0, 1));
    b.replace(0, 0, "abc");
    EXPECT_EQ(b.Length(), 3);
    EXPECT_EQ(b.GapLength(), 253);
    EXPECT_EQ(b.getText(0, 3), "abc");
}

TEST(GapBuffer, SetTextPutsAnEmptyGapInTheMiddle) {
    ProbeBuffer b;
    b.setText("h\xC3\xA9llo");
    EXPECT_EQ(b.Length(), 5);
    EXPECT_EQ(b.GapLength(), 0);
    EXPECT_EQ(b.gapStart, 2);
    EXPECT_EQ(b.end(), 2);
    EXPECT_EQ(b.getText(0, 5), "h\xC3\xA9llo");
    b.replace(5, 0, "!");
    EXPECT_EQ(b.getText(0, 6), "h\xC3\xA9llo!");
    EXPECT_EQ(b.Length(), 6);
    EXPECT_EQ(b.GapLength(), 255);

    b.setText("");
    EXPECT_EQ(b.Length(), 0);
    EXPECT_EQ(b.GapLength(), 0);
    EXPECT_EQ(b.size(), 0);
}

TEST(GapBuffer, ReadsAroundTheGap) {
    ProbeBuffer b;
    b.setText("0123456789");
    b.replace(4, 0, "ab"); // text 0123ab456789, gap after "ab" at 6
    ASSERT_EQ(b.gapStart, 6);
    ASSERT_GT(b.GapLength(), 0);
    const std::string text = "0123ab456789";
    struct Range {
        const char* what;
        int64_t offset, length;
    };
    const Range ranges[] = {
        {"before the gap", 0, 3},     {"ending at gapStart", 2, 4}, {"starting at gapStart", 6, 3},
        {"after the gap", 8, 4},      {"across the gap", 3, 6},     {"whole text", 0, 12},
    };
    for (const auto& r : ranges) {
        EXPECT_EQ(b.getText(r.offset, r.length), text.substr(r.offset, r.length)) << r.what;
        std::u32string cells(size_t(r.length), U'\0');
        b.copyCells(r.offset, r.length, cells.data());
        EXPECT_EQ(u8(cells), text.substr(r.offset, r.length)) << r.what;
    }
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(b.cellAt(i), char32_t(text[i]));
        EXPECT_EQ(b.getCharAt(i), text.substr(i, 1));
    }
    EXPECT_EQ(b.getCharAt(12), "");
    EXPECT_EQ(b.getCharAt(-1), "");
}

TEST(GapBuffer, OutOfRangeAccessFailsWithTheBufferError) {
    GapBuffer b;
    b.setText("abcde");
    EXPECT_EQ(b.getText(2, 0), "");
    EXPECT_EQ(b.getText(-7, -1), "");
    EXPECT_EQ(errorOf([&] { b.getText(7, 1); }),
              "Tried to access the buffer at invalid index.\nLogic length = 5, index = 7");
    EXPECT_EQ(errorOf([&] { b.getText(-1, 1); }),
              "Tried to access the buffer at invalid index.\nLogic length = 5, index = -1");
    // Reads running past the end.
    EXPECT_EQ(errorOf([&] { b.getText(3, 3); }),
              "Tried to access the buffer at invalid index.\nLogic length = 5, index = 6");
    EXPECT_THROW(b.getCells(0, 6), std::out_of_range);
    EXPECT_THROW(b.cellAt(5), std::out_of_range);
    EXPECT_THROW(b.cellAt(-1), std::out_of_range);
    char32_t cell;
    EXPECT_THROW(b.copyCells(5, 1, &cell), std::out_of_range);
    // Writes outside the text or with a negative length change nothing.
    EXPECT_THROW(b.replace(6, 0, "x"), std::out_of_range);
    EXPECT_THROW(b.replace(-1, 0, "x"), std::out_of_range);
    EXPECT_THROW(b.replace(2, -1, "x"), std::out_of_range);
    EXPECT_THROW(b.remove(2, -2), std::out_of_range);
    EXPECT_THROW(b.replaceCells(9, 0, U"x"), std::out_of_range);
    EXPECT_EQ(b.getText(0, 5), "abcde");
    EXPECT_FALSE(b.remove(6, 1));
    EXPECT_FALSE(b.remove(-1, 1));
    EXPECT_EQ(b.Length(), 5);

    GapBuffer empty;
    EXPECT_THROW(empty.cellAt(0), std::out_of_range);
}

TEST(GapBuffer, ChangesCountsEveryChangeOfTheContentAndNothingElse) {
    GapBuffer b;
    uint64_t last = b.Changes();
    auto changed = [&](const char* what) {
        EXPECT_GT(b.Changes(), last) << what;
        last = b.Changes();
    };
    b.setText("hello world");
    changed("setText");
    b.replace(5, 1, "_");
    changed("replace");
    b.insert(0, ">");
    changed("insert");
    EXPECT_TRUE(b.remove(0, 1));
    changed("remove");
    b.replaceCells(0, 1, U"H");
    changed("replaceCells");
    b.setCells(U"abc");
    changed("setCells");
    // Reads and moving the gap change nothing.
    (void)b.getText(0, 3);
    b.moveGapTo(1);
    EXPECT_EQ(b.Changes(), last);
}

TEST(GapBuffer, ReplaceAtAndPastTheEnd) {
    GapBuffer b;
    b.setText("abcde");
    b.replace(b.Length(), 0, "f");
    EXPECT_EQ(b.getText(0, b.Length()), "abcdef");
    b.replace(b.Length(), 3, "");
    EXPECT_EQ(b.getText(0, b.Length()), "abcdef");
    b.replace(1, 1000, "");
    EXPECT_EQ(b.getText(0, b.Length()), "a");
    EXPECT_TRUE(b.remove(0, 1));
    EXPECT_EQ(b.Length(), 0);
}

TEST(GapBuffer, GapPolicyAtItsThresholds) {
    struct Case {
        int64_t gap, count, expected;
    };
    const Case cases[] = {
        {0, 0, 256},    {31, 1, 256},   {32, 1, 32},    {32, 32, 32},   {256, 1, 256},
        {256, 256, 256}, {257, 1, 32},  {100, 300, 300}, {40, 100, 256}, {300, 0, 32},
    };
    for (const auto& c : cases) {
        ProbeBuffer b;
        b.setText(std::string(100, 'x'));
        if (c.gap > 256) {
            b.ensureBufferSize(c.gap);
        } else if (c.gap > 0) {
            b.ensureBufferSize(0);
            b.replace(b.gapStart, 0, std::string(size_t(256 - c.gap), 'y'));
        }
        ASSERT_EQ(b.GapLength(), c.gap);
        const std::string before = b.getText(0, b.Length());
        b.ensureBufferSize(c.count);
        EXPECT_EQ(b.GapLength(), c.expected) << "gap " << c.gap << ", count " << c.count;
        EXPECT_EQ(b.getText(0, b.Length()), before);
        b.checkInvariant();
    }
}

TEST(GapBuffer, LargeTextsKeepAProportionalGap) {
    // Typing into a large document must not copy the whole document every few
    // hundred keys: its gap grows to a fraction of the text instead.
    ProbeBuffer b;
    b.setText(std::string(64000, 'x'));
    EXPECT_EQ(b.GapLength(), 4000);
    EXPECT_EQ(b.gapStart, 32000);
    const int64_t size = b.size();
    for (int i = 0; i < 3000; ++i) b.replace(32000 + i, 0, "y");
    EXPECT_EQ(b.size(), size); // no reallocation while the gap lasts
    EXPECT_EQ(b.getText(31999, 3002), "x" + std::string(3000, 'y') + "x");
}

TEST(GapBuffer, DeletingAndTypingInALargeTextDoNotReallocate) {
    // A delete right after a load, and typing and deleting in turn, must not
    // shrink the proportional gap (a copy of the whole document per key).
    ProbeBuffer b;
    b.setText(std::string(64000, 'x'));
    const int64_t size = b.size();
    for (int i = 0; i < 500; ++i) {
        ASSERT_TRUE(b.remove(32000, 1));
        b.replace(32000, 0, "y");
        ASSERT_TRUE(b.remove(32000, 1));
    }
    EXPECT_EQ(b.size(), size);
    EXPECT_EQ(b.Length(), 64000 - 500);
}

TEST(GapBuffer, ALargeInsertLeavesRoomForTheKeysAfterIt) {
    // A giant paste, or an undo that puts a large text back, into a small
    // document: the keys typed after it must not resize the store, which
    // would move every character of it.
    struct Case {
        const char* name;
        std::string before;
        int64_t at;
        bool cells;
        bool removedFirst; // the large text is in `before` at `at` and removed first
    };
    const std::string large = std::string(size_t(1) << 20, 'x') + "\xC3\xA9";
    const Case cases[] = {
        {"UTF-8 into an empty buffer", "", 0, false, false},
        {"UTF-8 inside a short text", "ab\ncd", 2, false, false},
        {"cells into an empty buffer", "", 0, true, false},
        {"cells at the end of a short text", "ab\ncd", 5, true, false},
        {"cells put back where they were removed", "ab" + large + "cd", 2, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProbeBuffer b;
        b.setText(c.before);
        std::string expected = c.before;
        if (c.removedFirst) {
            ASSERT_TRUE(b.remove(c.at, int64_t(scanUtf8(large).characters)));
            expected.erase(size_t(c.at), large.size());
        }
        if (c.cells)
            b.replaceCells(c.at, 0, *utf8ToUtf32(large));
        else
            b.replace(c.at, 0, large);
        b.checkInvariant();
        const int64_t size = b.size();
        const char32_t* cells = b.cells();
        const int64_t caret = c.at + int64_t(scanUtf8(large).characters);
        for (int i = 0; i < 1000; ++i)
            b.replace(caret + i, 0, "y");
        EXPECT_EQ(b.size(), size);
        EXPECT_EQ(b.cells(), cells);
        expected.insert(size_t(c.at), large + std::string(1000, 'y'));
        EXPECT_TRUE(b.getText(0, b.Length()) == expected);
    }
    // Inserts into small texts keep the usual room.
    ProbeBuffer small;
    small.setText("ab\ncd");
    small.replace(2, 0, std::string(300, 'z'));
    EXPECT_EQ(small.GapLength(), 0);
}

// A text set anew into a store that holds one, large or small, as text or
// as cells: the store holds the new text whole, its gap in the middle, and
// takes edits anywhere after it.
TEST(GapBuffer, ATextSetAnewReadsBackAndTakesEdits) {
    constexpr int64_t large = int64_t(3) << 20; // characters: a block of its own
    const std::pair<int64_t, int64_t> sizes[] = {
        {large, large},     {large, large + 4096}, {large, 2 * large}, {large, large / 2 + 1},
        {2 * large, large}, {large, 1000},         {1000, large},      {large, 0},
    };
    for (const bool asCells : {false, true}) {
        for (const auto& [before, after] : sizes) {
            SCOPED_TRACE(std::to_string(before) + " then " + std::to_string(after) + (asCells ? " as cells" : ""));
            ProbeBuffer b;
            b.setText(std::string(size_t(before), 'o'));
            std::string text(size_t(after), 'n');
            for (size_t i = 0; i < text.size(); i += 997)
                text[i] = char('a' + i % 26);
            if (asCells)
                b.setCells(std::u32string(text.begin(), text.end()));
            else
                b.setText(text);
            b.checkInvariant();
            EXPECT_EQ(b.gapStart, after / 2);
            ASSERT_EQ(b.Length(), after);
            EXPECT_TRUE(b.getText(0, after) == text);
            b.replace(0, 0, "<");
            b.replace(b.Length(), 0, ">");
            const int64_t middle = b.Length() / 2;
            b.replace(middle, 1, "|");
            text.insert(text.begin(), '<');
            text.push_back('>');
            text[size_t(middle)] = '|';
            EXPECT_TRUE(b.getText(0, b.Length()) == text);
        }
    }
}

TEST(GapBuffer, RefusesTextThatIsNotUtf8) {
    GapBuffer b;
    b.setText("keep me");
    const std::string bad[] = {"\xFF", "ab\x80", "\xC0\xAF", "\xED\xA0\x80", "\xE2\x82"};
    for (const auto& text : bad) {
        EXPECT_THROW(b.setText(text), TextHasNoEncodingException);
        EXPECT_THROW(b.replace(0, 2, text), TextHasNoEncodingException);
        EXPECT_EQ(b.getText(0, b.Length()), "keep me");
    }
    EXPECT_THROW(b.replaceCells(0, 1, std::u32string(1, char32_t(0xD800))), TextHasNoEncodingException);
    EXPECT_THROW(b.setCells(std::u32string(1, char32_t(0x110000))), TextHasNoEncodingException);
    EXPECT_EQ(b.getText(0, b.Length()), "keep me");
}

TEST(GapBuffer, CharactersOutsideTheBmpCountOnce) {
    GapBuffer b;
    const std::string text = "a\xF0\x9F\x98\x80" "b\xF4\x8F\xBF\xBF";
    b.setText(text);
    EXPECT_EQ(b.Length(), 4);
    EXPECT_EQ(b.getText(0, 4), text);
    EXPECT_EQ(b.getCharAt(1), "\xF0\x9F\x98\x80");
    EXPECT_EQ(b.cellAt(3), U'\U0010FFFF');
    b.setCells(U"\U0001F600x");
    EXPECT_EQ(b.getCells(0, 2), U"\U0001F600x");
}

TEST(GapBuffer, RandomEditsMatchAPlainString) {
    const std::u32string alphabet = U"abcXYZ \t\n\u00E9\u4E2D\U0001F600\U00010400\U0010FFFF\uFEFF";
    std::mt19937 rng(20240611);
    auto pick = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
    auto randomText = [&](int64_t maxLen) {
        std::u32string s;
        int64_t n = pick(0, maxLen);
        for (int64_t i = 0; i < n; ++i) s += alphabet[size_t(pick(0, int64_t(alphabet.size()) - 1))];
        return s;
    };

    ProbeBuffer b;
    std::u32string ref;
    for (int step = 0; step < 6000; ++step) {
        const int64_t len = int64_t(ref.size());
        switch (pick(0, 9)) {
        case 0: { // a new text now and then, sometimes large enough for a proportional gap
            ref = randomText(step % 500 == 0 ? 9000 : 400);
            if (pick(0, 1)) b.setText(u8(ref)); else b.setCells(ref);
            break;
        }
        case 1:
        case 2:
        case 3: { // replace, sometimes running past the end, sometimes with a big text
            int64_t off = pick(0, len);
            int64_t n = pick(0, 40);
            std::u32string t = randomText(pick(0, 9) == 0 ? 600 : 8);
            if (pick(0, 1)) b.replace(off, n, u8(t)); else b.replaceCells(off, n, t);
            ref.replace(size_t(off), size_t(std::min(n, len - off)), t);
            break;
        }
        case 4: { // remove, now and then a large part
            int64_t off = pick(0, len);
            int64_t n = pick(0, 9) == 0 ? pick(0, len) : pick(0, 5);
            EXPECT_EQ(b.remove(off, n), len > 0);
            if (len > 0) ref.erase(size_t(off), size_t(std::min(n, len - off)));
            break;
        }
        case 5: { // the gap moved ahead of edits, sometimes asked past the ends
            const int64_t to = pick(-3, len + 3);
            b.moveGapTo(to);
            ASSERT_EQ(b.GapStart(), std::clamp<int64_t>(to, 0, len));
            break;
        }
        default: { // reads
            if (len == 0) {
                EXPECT_EQ(b.getText(0, 3), "");
                break;
            }
            int64_t off = pick(0, len - 1);
            int64_t n = pick(1, len - off);
            ASSERT_EQ(b.getText(off, n), u8(ref.substr(size_t(off), size_t(n)))) << "step " << step;
            ASSERT_EQ(b.getCells(off, n), ref.substr(size_t(off), size_t(n)));
            ASSERT_EQ(b.cellAt(off), ref[size_t(off)]);
            break;
        }
        }
        ASSERT_EQ(b.Length(), int64_t(ref.size())) << "step " << step;
        b.checkInvariant();
        if (step % 250 == 0) {
            ASSERT_EQ(b.getText(0, b.Length()), u8(ref));
        }
    }
    EXPECT_EQ(b.getText(0, b.Length()), u8(ref));
}

TEST(MemoryBlockStorageWide, CutsAtItsEndAndRefusesOtherStorages) {
    MemoryBlockStorageWide s(4);
    s.setStringValue(0, 4, "ab\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(s.StringValue(0, 4), "ab\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(s.StringValue(2, 100), "\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(s.StringValue(4, 1), "");
    EXPECT_EQ(s.StringValue(0, 0), "");
    s.setStringValue(3, 5, "xyz"); // cut at the end
    EXPECT_EQ(s.StringValue(0, 4), "ab\xC3\xA9x");
    // A leading U+FEFF of a text that fills the count exactly belongs to it.
    s.setStringValue(0, 2, "\xEF\xBB\xBFq");
    EXPECT_EQ(s.Cells()[0], U'\uFEFF');
    // Overlapping copy within one storage.
    s.setStringValue(0, 4, "1234");
    s.Copy(s, 0, 1, 3);
    EXPECT_EQ(s.StringValue(0, 4), "1123");
    s.Copy(s, 2, 1, 10);
    EXPECT_EQ(s.StringValue(0, 4), "1233");
    s.setSize(2);
    EXPECT_EQ(s.StringValue(0, 4), "12");

    struct OtherStorage : IBufferStorage {
        void Copy(const IBufferStorage&, int64_t, int64_t, int64_t) override {}
        int64_t Size() const override { return 1; }
        void setSize(int64_t) override {}
        std::string StringValue(int64_t, int64_t) const override { return "x"; }
        void setStringValue(int64_t, int64_t, std::string_view) override {}
        char32_t* Cells() override { return &cell; }
        const char32_t* Cells() const override { return &cell; }
        char32_t cell = U'x';
    } other;
    EXPECT_THROW(s.Copy(other, 0, 0, 1), std::bad_cast);
}

namespace {

// Grows a 64 MiB block in steps of 4 MiB with the address space limited to
// 32 MiB more than the process holds; 0 when every step kept the cells.
int growLargeBlockUnderALimit() {
    constexpr int64_t kCells = int64_t(16) << 20;
    MemoryBlockStorageWide s(kCells);
    s.Cells()[0] = U'a';
    s.Cells()[kCells - 1] = U'z';
    const size_t used = testsupport::addressSpaceBytes();
    if (used == 0) return 2;
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = used + (size_t(32) << 20);
    if (setrlimit(RLIMIT_AS, &limit) != 0) return 3;
    for (int step = 1; step <= 4; ++step) {
        const int64_t size = kCells + step * (int64_t(1) << 20);
        try {
            s.setSize(size);
        } catch (const std::bad_alloc&) {
            return 4;
        }
        if (s.Size() != size || s.Cells()[0] != U'a' || s.Cells()[kCells - 1] != U'z' ||
            s.Cells()[size - 1] != 0)
            return 5;
    }
    return 0;
}

// Sets a 16 MiB text anew into a store that holds one, with the address
// space limited to 8 MiB more than the process holds: as large, a little
// larger and smaller; 0 when each went in whole.
int setLargeTextsAnewUnderALimit() {
    constexpr size_t kCharacters = size_t(4) << 20;
    const std::string texts[] = {std::string(kCharacters, 'b'), std::string(kCharacters + 4096, 'c'),
                                 std::string(kCharacters / 2, 'd')};
    GapBuffer b;
    b.setText(std::string(kCharacters, 'a'));
    const size_t used = testsupport::addressSpaceBytes();
    if (used == 0) return 2;
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = used + (size_t(8) << 20);
    if (setrlimit(RLIMIT_AS, &limit) != 0) return 3;
    for (const std::string& text : texts) {
        try {
            b.setText(text);
        } catch (const std::bad_alloc&) {
            return 4;
        }
        const int64_t n = int64_t(text.size());
        if (b.Length() != n || b.cellAt(0) != char32_t(text[0]) || b.cellAt(n / 2) != char32_t(text[0]) ||
            b.cellAt(n - 1) != char32_t(text[0]))
            return 5;
    }
    return 0;
}

} // namespace

TEST(MemoryBlockStorageWideDeathTest, ALargeTextSetAnewNeedsNoRoomForTwo) {
    // A large text set anew into a store that holds one takes over the
    // store's block: the process never holds both texts at once. Run alone
    // in a child process, whose address space is limited.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(setLargeTextsAnewUnderALimit()), ::testing::ExitedWithCode(0), "");
}

TEST(MemoryBlockStorageWideDeathTest, ALargeBlockGrowsWithoutASecondCopy) {
    // The block of a large document grows in place or moves its pages: a
    // copy would take time in proportion to the document on a single key,
    // and need room for the document twice. Run alone in a child process,
    // whose address space is limited.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(growLargeBlockUnderALimit()), ::testing::ExitedWithCode(0), "");
}
