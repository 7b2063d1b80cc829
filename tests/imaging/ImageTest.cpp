#include "quillbox/imaging/Image.h"

#include <gtest/gtest.h>

using namespace qbx::imaging;

TEST(Resolution, DpiRoundsHalfToEvenAndSurvivesRoundTripForAll16BitValues) {
    EXPECT_EQ(pixelsPerMetreFromDpi(200), 7874);
    EXPECT_EQ(pixelsPerMetreFromDpi(300), 11811);
    EXPECT_EQ(pixelsPerMetreFromDpi(96), 3780);
    EXPECT_EQ(dpiFromPixelsPerMetre(3780), 96);
    EXPECT_EQ(dpiFromPixelsPerMetre(0), 0);
    for (int dpi = 0; dpi <= 65535; ++dpi)
        ASSERT_EQ(dpiFromPixelsPerMetre(pixelsPerMetreFromDpi(dpi)), dpi) << dpi;
}

TEST(Image, HoldsPixelsPaletteAndResolution) {
    Image rgb(3, 2, PixelFormat::Bits24);
    EXPECT_EQ(rgb.stride(), 9u);
    rgb.setPixel(2, 1, Rgb{1, 2, 3});
    EXPECT_EQ(rgb.pixel(2, 1), (Rgb{1, 2, 3}));
    rgb.setDpi(200);
    EXPECT_EQ(rgb.xPixelsPerMetre(), 7874);
    EXPECT_EQ(rgb.dpi(), 200);
    EXPECT_EQ(rgb.dpiY(), 200);

    Image mono(10, 1, PixelFormat::Bits1);
    EXPECT_EQ(mono.stride(), 2u);
    mono.setIndex(9, 0, 1);
    EXPECT_EQ(mono.row(0)[1], 0x40);
    EXPECT_EQ(mono.pixel(9, 0), (Rgb{255, 255, 255}));
    EXPECT_THROW(mono.setPalette({{}, {}, {}}), ImageError);

    Image copy = rgb;
    Image moved = std::move(rgb);
    EXPECT_EQ(copy.pixel(2, 1), moved.pixel(2, 1));
}

TEST(Image, RefusesSizesBeyondTheLimits) {
    EXPECT_THROW(Image(-1, 5, PixelFormat::Bits24), ImageError);
    EXPECT_THROW(Image(70000, 70000, PixelFormat::Bits24), ImageError);
    EXPECT_THROW(Image(kMaxDimension + 1, 1, PixelFormat::Bits1), ImageError);
    EXPECT_NO_THROW(Image(0, 0, PixelFormat::Bits24));
}
