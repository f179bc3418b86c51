/*
 * Checks the editor's shared helpers: colour shading, a case-folding prefix comparison, splitting
 * a bitmap into an image and its mask, the bundled marker bitmaps, and the cached folded-trail
 * image. Each test calls the helpers directly and compares against literal values.
 * loadMaskedPicture is checked against generated sources and against the bundled bitmaps, so the
 * two tests pin the same split rule.
 */
#include "platform/Picture.h"
#include "platform/TextEncoding.h"
#include "textmodel/EditFieldGlobals.h"

#include <gtest/gtest.h>

using namespace EditFieldGlobals;

TEST(EditFieldGlobals, ColourShading) {
    struct Case {
        const char* what;
        Color got;
        uint32_t expected;
    };
    // Each channel moves by the amount and clamps: 0xFF - 50 = 0xCD and 0xF0 + 10 = 0xFA, while
    // 0x10 - 50 stops at 0. With alpha 128, 0x40 - 30 = 0x22, and the expected value has no
    // transparency bits.
    const Case cases[] = {
        {"darker white", DarkerColor(Color(0xFFFFFF), 50), 0xCDCDCD},
        {"darker stops at 0", DarkerColor(Color(0x102030), 50), 0x000000},
        {"lighter", LighterColor(Color(0xF0F0F0), 10), 0xFAFAFA},
        {"lighter stops at 255", LighterColor(Color(0xFAFAFA), 10), 0xFFFFFF},
        {"invert", InvertColor(Color(0x123456)), 0xEDCBA9},
        {"invert black", InvertColor(Color(0x000000)), 0xFFFFFF},
        {"transparency dropped", DarkerColor(Color::RGB(0x40, 0x40, 0x40, 128), 30), 0x222222},
        {"transparency dropped by invert", InvertColor(Color::RGB(0, 0, 0, 200)), 0xFFFFFF},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got.value, c.expected) << c.what; // value includes transparency
}

TEST(EditFieldGlobals, LongestCommonPrefixIgnoresCase) {
    // Case is ignored, so all five characters of "Print" match the start of "PRINTLN".
    EXPECT_EQ(LongestCommonPrefixIndex(std::string_view("Print"), "PRINTLN"), 5);
    EXPECT_EQ(LongestCommonPrefixIndex(std::string_view("abc"), "abd"), 2);
    EXPECT_EQ(LongestCommonPrefixIndex(std::string_view(""), "anything"), 0);
    EXPECT_EQ(LongestCommonPrefixIndex(std::string_view("same"), "same"), 4);
    // Characters, not bytes, and non-ASCII letters fold too.
    EXPECT_EQ(LongestCommonPrefixIndex(std::string_view("\xC3\x84rger"), "\xC3\xA4RGERlich"), 5);
    // Both strings start with byte 0xC3 but differ in their first character, so the result is 0;
    // the comparison goes by character, not by byte.
    EXPECT_EQ(LongestCommonPrefixIndex(std::string_view("\xC3\xA4x"), "\xC3\xA5x"), 0);
    // The first two characters fold as one case pair and 'a' matches 'A', but 'b' differs from
    // 'C', giving 2.
    EXPECT_EQ(LongestCommonPrefixIndex(std::u32string_view(U"\U00010400ab"), U"\U00010428AC"), 2);
}

TEST(EditFieldGlobals, MaskedPictureTakesImageLeftAndMaskRight) {
    struct Case {
        int width, expectedWidth, maskStart;
    };
    // For width 16 the image is columns 0 to 7 and the mask is columns 8 to 15. For width 15 the
    // image is columns 0 to 6, the mask is columns 8 to 14, and column 7 is dropped.
    for (const Case c : {Case{16, 8, 8}, Case{15, 7, 8}}) {
        Picture source(c.width, 10);
        for (int x = 0; x < c.width; ++x) {
            for (int y = 0; y < 10; ++y) {
                // The image part gets a ramp and the mask part a checkerboard, so a mask read from
                // the wrong columns would not match.
                if (x < c.expectedWidth)
                    source.SetPixel(x, y, Color::RGB(10 * x, 0, 200));
                else
                    source.SetPixel(x, y, ((x + y) % 2) ? Color(0xFFFFFF) : Color(0x000000));
            }
        }
        auto pic = loadMaskedPicture(&source);
        ASSERT_NE(pic, nullptr);
        EXPECT_EQ(pic->Width(), c.expectedWidth);
        EXPECT_EQ(pic->Height(), 10);
        ASSERT_TRUE(pic->HasMask());
        for (int x = 0; x < c.expectedWidth; ++x) {
            for (int y = 0; y < 10; ++y) {
                EXPECT_EQ(pic->Pixel(x, y).rgb(), Color::RGB(10 * x, 0, 200).rgb()) << x << "," << y;
                EXPECT_EQ(pic->Mask(false)->Pixel(x, y).rgb(), source.Pixel(c.maskStart + x, y).rgb())
                    << x << "," << y;
            }
        }
        EXPECT_EQ(source.Width(), c.width); // the source is left as it was
        EXPECT_FALSE(source.HasMask());
    }
    // A null source gives a null picture rather than failing.
    EXPECT_EQ(loadMaskedPicture(nullptr), nullptr);
}

TEST(EditFieldGlobals, ShippedMarkersLoadWithEvenWidths) {
    for (const char* name : {"blockStartMarker.bmp", "blockEndMarker.bmp", "blockFoldedMarker.bmp",
                             "blockFoldedTrailMarker.bmp", "bookmarksimg.bmp"}) {
        auto bitmap = Picture::LoadResource(name);
        ASSERT_NE(bitmap, nullptr) << name;
        // An even width lets the split give two halves of equal width.
        EXPECT_EQ(bitmap->Width() % 2, 0) << name;
        EXPECT_GE(bitmap->Height(), 9) << name;
        auto pic = loadMaskedPicture(bitmap.get());
        int opaque = 0, transparent = 0;
        for (int x = 0; x < pic->Width(); ++x)
            for (int y = 0; y < pic->Height(); ++y) (pic->Mask(false)->Pixel(x, y).rgb() == 0 ? opaque : transparent)++;
        EXPECT_GT(opaque, 0) << name;
        EXPECT_GT(transparent, 0) << name;
    }
}

TEST(EditFieldGlobals, TrailImageIsMadeOnceAndEncodingIsUtf8) {
    auto first = BlockFoldedTrailImage();
    ASSERT_NE(first, nullptr);
    // Repeated calls return the same pointer, so the image is made only once.
    EXPECT_EQ(BlockFoldedTrailImage(), first);
    EXPECT_EQ(blockFoldedTrailMarker(), blockFoldedTrailMarker());
    // The trail image is the image half of the marker bitmap.
    EXPECT_EQ(first->Width() * 2, blockFoldedTrailMarker()->Width());
    EXPECT_EQ(InternalEncoding().InternetName(), "UTF-8");
}
