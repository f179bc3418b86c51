/*
 * Checks DataRange's half-open containment and overlap rules, and that its length hook fires only
 * on a real change. It also checks how TextSegment and TextPlaceholder split and clone. A small
 * subclass counts the hook's calls, and the placeholder tests cover its bubble colour and its
 * range edges.
 */
#include "textmodel/DataRange.h"
#include "textmodel/TextPlaceholder.h"
#include "textmodel/TextSegment.h"

#include <gtest/gtest.h>

namespace {
// Counts each call of the protected LengthChanged hook, so a test can see when DataRange fires it.
class CountingRange : public DataRange {
public:
    using DataRange::DataRange;
    int changes = 0;

protected:
    void LengthChanged(int64_t) override { ++changes; }
};
} // namespace

TEST(DataRange, ContainmentAndOverlap) {
    DataRange r(5, 4);
    EXPECT_EQ(r.EndOffset(), 9);
    EXPECT_TRUE(r.InRange(5));
    EXPECT_TRUE(r.InRange(8));
    EXPECT_FALSE(r.InRange(9));
    EXPECT_FALSE(r.InRange(4));
    EXPECT_EQ(r.DebugDescription(), "[5,9[");
    // A zero-length range holds no offset, not even its own start.
    EXPECT_FALSE(DataRange(3, 0).InRange(3));
    DataRange a(2, 3), b(5, 3);
    EXPECT_FALSE(a.OverlapsRange(b));
    EXPECT_FALSE(b.OverlapsRange(a));
    EXPECT_TRUE(a.OverlapsOrTouchesRange(b));
    EXPECT_TRUE(b.OverlapsOrTouchesRange(a));
    // [2,5[ holds 3, so the empty range there overlaps it. At 2, its start, the empty range only
    // touches.
    EXPECT_TRUE(DataRange(3, 0).OverlapsRange(a));
    EXPECT_FALSE(DataRange(2, 0).OverlapsRange(a));
    EXPECT_TRUE(DataRange(2, 0).OverlapsOrTouchesRange(a));
}

TEST(DataRange, LengthChangedOnlyOnRealChange) {
    CountingRange r(1, 2);
    // Setting the same length and moving the offset leave the count at 0. Only the change from 2
    // to 3 counts.
    r.setLength(2);
    r.setOffset(7);
    EXPECT_EQ(r.changes, 0);
    r.setLength(3);
    EXPECT_EQ(r.changes, 1);
    EXPECT_EQ(r.Length(), 3);
}

TEST(TextSegment, ConstructAndSplit) {
    TextSegment plain(0, 1, TextSegment::WordText, Color(0x112233), Color(0), true, false, true);
    EXPECT_FALSE(plain.HasBackgroundColor);
    EXPECT_EQ(plain.Width, -1);
    TextSegment s(10, 8, TextSegment::WordText, Color(0x112233), Color(0x010101), true, true, false);
    EXPECT_TRUE(s.HasBackgroundColor);
    s.Width = 40;
    // Splitting at 3 keeps [10,13[ here and returns [13,18[ with the same styling. Both Widths go
    // back to -1, the value a fresh segment has.
    auto rest = s.SplitAtLength(3);
    EXPECT_EQ(s.Offset(), 10);
    EXPECT_EQ(s.Length(), 3);
    EXPECT_EQ(rest->Offset(), 13);
    EXPECT_EQ(rest->Length(), 5);
    EXPECT_EQ(rest->TextColor, s.TextColor);
    EXPECT_TRUE(rest->Bold && rest->Italic);
    EXPECT_EQ(s.Width, -1);
    EXPECT_EQ(rest->Width, -1);
}

TEST(TextPlaceholder, BubbleColourEdgesAndClone) {
    TextPlaceholder p(4, 6, 5, 3, Color(0x0000FF), Color(0), false, false, false);
    // A zero background gives a default bubble colour, while a non-zero one is used as is.
    EXPECT_EQ(p.placeholderBackgroundColor.rgb(), 0xE9EFFAu);
    EXPECT_FALSE(p.HasBackgroundColor);
    EXPECT_EQ(p.Type, TextSegment::WordPlaceholder);
    // InRange leaves out both edges here: 5 and 9 are in, 4 and 10 are not.
    EXPECT_FALSE(p.InRange(4));
    EXPECT_FALSE(p.InRange(10));
    EXPECT_TRUE(p.InRange(5));
    EXPECT_TRUE(p.InRange(9));
    TextPlaceholder q(0, 3, 1, 1, Color(0), Color(0x123456), false, false, false);
    EXPECT_EQ(q.placeholderBackgroundColor.rgb(), 0x123456u);
    auto c = std::dynamic_pointer_cast<TextPlaceholder>(p.Clone());
    ASSERT_TRUE(c);
    // Moving the clone's textRange leaves the original at 5, so the two do not share a range.
    c->textRange->setOffset(99);
    EXPECT_EQ(p.textRange->Offset(), 5);
    auto rest = std::dynamic_pointer_cast<TextPlaceholder>(p.SplitAtLength(2));
    ASSERT_TRUE(rest);
    EXPECT_EQ(rest->textRange->Offset(), 5);
    // A default-constructed placeholder cannot be cloned.
    EXPECT_THROW(TextPlaceholder().Clone(), std::logic_error);
}
