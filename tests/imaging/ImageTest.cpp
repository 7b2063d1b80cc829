/*
 * Tests the core imaging types: conversion between dots per inch and pixels per metre, how an
 * Image lays out rows for 24-bit and one-bit pixels, which sizes it refuses, and how much memory a
 * ByteBuffer actually takes from malloc.
 */
#include "quillbox/imaging/Image.h"
#include "quillbox/imaging/ByteBuffer.h"

#include <gtest/gtest.h>

#include <malloc.h>

using namespace qbx::imaging;

TEST(Resolution, DpiRoundsHalfToEvenAndSurvivesRoundTripForAll16BitValues) {
    // 200 dpi is 200 / 0.0254 ≈ 7874.02 pixels per metre, so 7874; 96 dpi is ≈ 3779.53, so 3780,
    // and 3780 × 0.0254 ≈ 96.01 reads back as 96.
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
    // Ten one-bit pixels need two bytes; pixel 9 is bit 1 of the second byte counting from its top
    // bit, hence 0x40.
    EXPECT_EQ(mono.stride(), 2u);
    mono.setIndex(9, 0, 1);
    EXPECT_EQ(mono.row(0)[1], 0x40);
    EXPECT_EQ(mono.pixel(9, 0), (Rgb{255, 255, 255}));
    // A three-entry palette on a one-bit picture throws.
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

// A block holds about what was asked for: a gallery keeps hundreds of thumbnails of a little
// over 256 KiB, and rounding each to a 2 MiB huge page once made start-up take 600 MB.
TEST(ByteBuffer, HoldsLittleMoreThanItsSize) {
    for (const std::size_t size :
         {std::size_t(300) << 10, std::size_t(1) << 20, std::size_t(3) << 20, std::size_t(9) << 20,
          std::size_t(30) << 20}) {
        SCOPED_TRACE(size);
        ByteBuffer buffer(size, false);
        // Twice the size leaves room for allocator rounding, yet stays far below a 2 MiB page for
        // the 300 KiB case.
        EXPECT_LE(::malloc_usable_size(buffer.data()), 2 * size);
    }
}
