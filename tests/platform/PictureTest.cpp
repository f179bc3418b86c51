/*
 * Draws into small Pictures through their graphics() context and checks single pixels. The tests
 * cover how far a fill reaches, the size of an outline, mask transparency when one picture is
 * drawn into another, and null results for missing resources.
 */
#include "platform/Graphics.h"
#include "platform/Picture.h"
#include "platform/ResourceFolder.h"

#include <gtest/gtest.h>

TEST(Picture, FillAndPixels) {
    Picture p(10, 6);
    EXPECT_EQ(p.Width(), 10);
    EXPECT_EQ(p.Height(), 6);
    // A new picture starts white.
    EXPECT_EQ(p.Pixel(0, 0).rgb(), 0xFFFFFFu);
    p.graphics().setForeColor(Color(0x102030));
    // Arguments read as x, y, width, height: the fill covers columns 2 to 4 and rows 1 to 2, so
    // (5,2) and (4,3) stay white.
    p.graphics().FillRect(2, 1, 3, 2);
    EXPECT_EQ(p.Pixel(2, 1).rgb(), 0x102030u);
    EXPECT_EQ(p.Pixel(4, 2).rgb(), 0x102030u);
    EXPECT_EQ(p.Pixel(5, 2).rgb(), 0xFFFFFFu);
    EXPECT_EQ(p.Pixel(4, 3).rgb(), 0xFFFFFFu);
}

TEST(Picture, RectOutlineCoversExactlyItsSize) {
    Picture p(10, 10);
    p.graphics().setForeColor(Color(0));
    // A 4 by 3 outline at (1,1) ends at column 4 and row 3, and leaves the inside at (2,2)
    // untouched.
    p.graphics().DrawRect(1, 1, 4, 3);
    EXPECT_EQ(p.Pixel(1, 1).rgb(), 0u);
    EXPECT_EQ(p.Pixel(4, 3).rgb(), 0u);
    EXPECT_EQ(p.Pixel(5, 1).rgb(), 0xFFFFFFu);
    EXPECT_EQ(p.Pixel(1, 4).rgb(), 0xFFFFFFu);
    EXPECT_EQ(p.Pixel(2, 2).rgb(), 0xFFFFFFu);
}

TEST(Picture, DrawingThroughMaskKeepsTransparentPixels) {
    Picture src(4, 1);
    src.graphics().setForeColor(Color(0xFF0000));
    src.graphics().FillRect(0, 0, 4, 1);
    Picture* mask = src.Mask();
    // A white mask pixel marks that source pixel transparent, so the destination keeps its white
    // there.
    mask->SetPixel(1, 0, Color(0xFFFFFF)); // transparent
    Picture dst(4, 1);
    dst.graphics().DrawPicture(src, 0, 0);
    EXPECT_EQ(dst.Pixel(0, 0).rgb(), 0xFF0000u);
    EXPECT_EQ(dst.Pixel(1, 0).rgb(), 0xFFFFFFu);
    EXPECT_EQ(dst.Pixel(2, 0).rgb(), 0xFF0000u);
}

TEST(Picture, MissingResourceIsNull) {
    EXPECT_EQ(Picture::LoadResource("no-such-picture.bmp"), nullptr);
    // readResourceText reports a missing file by returning false.
    std::string text;
    EXPECT_FALSE(readResourceText("no-such-file.txt", text));
}
