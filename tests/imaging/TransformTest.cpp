/*
 * Tests the geometry transforms: rotate, crop, shrinkQuarter, fitWithin and shrinkTo. abcdef
 * builds a 3 × 2 picture whose red values 1–6 identify each pixel. layout turns any picture made
 * from those pixels back into letters, one row per "/"-ended group, so where each pixel lands can
 * be compared as a short string.
 */
#include "quillbox/imaging/Transform.h"
#include "ImagingTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace qbx::imaging;
using namespace qbx::imaging::test;

namespace {
// 3 × 2 picture with distinct pixels: a b c / d e f.
Image abcdef() {
    return rgbImage(
        {{Rgb{1, 0, 0}, Rgb{2, 0, 0}, Rgb{3, 0, 0}}, {Rgb{4, 0, 0}, Rgb{5, 0, 0}, Rgb{6, 0, 0}}});
}
// Only meaningful for pictures with red values 1–26; 'a' + r − 1 maps 1 → 'a'.
std::string layout(const Image& image) {
    std::string s;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            s += static_cast<char>('a' + image.pixel(x, y).r - 1);
        s += '/';
    }
    return s;
}
} // namespace

TEST(Transform, RotatesClockwise) {
    Image src = abcdef();
    // Distinct x and y densities show that quarter turns swap them.
    src.setPixelsPerMetre(100, 200);
    struct Case {
        int angle;
        const char* expected;
    } cases[] = {{0, "abc/def/"}, {90, "da/eb/fc/"}, {180, "fed/cba/"}, {270, "cf/be/ad/"}};
    for (const Case& c : cases) {
        Image r = rotate(src, c.angle);
        // For 90°, the result is 2 wide and 3 high, and its first row is the left column read
        // bottom-up: "da".
        EXPECT_EQ(layout(r), c.expected) << c.angle;
        bool quarter = c.angle % 180 != 0;
        EXPECT_EQ(r.xPixelsPerMetre(), quarter ? 200 : 100) << c.angle;
    }
    // Only multiples of 90 are accepted.
    EXPECT_THROW(rotate(src, 45), ImageError);
}

TEST(Transform, RotatesOneBitPicturesAcrossByteBoundaries) {
    // Eleven columns put x = 8 and x = 10 in the second byte of each packed row.
    Image mono(11, 3, PixelFormat::Bits1);
    mono.setIndex(0, 0, 1);  // top-left
    mono.setIndex(10, 2, 1); // bottom-right
    mono.setIndex(8, 0, 1);
    Image r90 = rotate(mono, 90);
    ASSERT_EQ(r90.width(), 3);
    ASSERT_EQ(r90.height(), 11);
    // A clockwise turn maps (x, y) to (h − 1 − y, x): (0,0) → (2,0), (10,2) → (0,10) and (8,0) →
    // (2,8).
    EXPECT_EQ(r90.index(2, 0), 1); // top-left → top-right
    EXPECT_EQ(r90.index(0, 10), 1);
    EXPECT_EQ(r90.index(2, 8), 1);
    // Three more quarter turns make a full turn, which must restore every bit and the palette.
    Image back = rotate(rotate(rotate(r90, 90), 90), 90);
    for (int y = 0; y < 3; ++y)
        EXPECT_EQ(bitsOf(back, y), bitsOf(mono, y));
    EXPECT_EQ(back.palette(), mono.palette());
}

TEST(Transform, CropCutsTheRectangleBackToThePicture) {
    Image src = abcdef();
    src.setDpi(200);
    // The right and bottom edges are exclusive: {1,0,3,2} keeps columns 1–2 and rows 0–1.
    EXPECT_EQ(layout(crop(src, Rect{1, 0, 3, 2})), "bc/ef/");
    EXPECT_EQ(layout(crop(src, Rect{0, 0, 1700, 2200})), "abc/def/");
    // Parts outside the picture are clipped: x −5…2 becomes columns 0–1, and y 1…9 becomes row 1.
    EXPECT_EQ(layout(crop(src, Rect{-5, 1, 2, 9})), "de/");
    EXPECT_TRUE(crop(src, Rect{5, 5, 9, 9}).empty());
    EXPECT_EQ(crop(src, Rect{1, 0, 3, 2}).dpi(), 200);

    Image mono(20, 2, PixelFormat::Bits1);
    mono.setIndex(13, 1, 1);
    // Starting at x = 9, which is not on a byte boundary, checks bit shifting: pixel 13 lands at
    // position 4 of 6.
    Image cut = crop(mono, Rect{9, 1, 15, 2});
    EXPECT_EQ(bitsOf(cut, 0), "000010");
}

TEST(Transform, ShrinkQuarterAveragesBlocks) {
    Image src(9, 5, PixelFormat::Bits24);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            src.setPixel(x, y, Rgb{static_cast<std::uint8_t>(x * 16 + y), 255, 0});
    // 9 × 5 gives 9 / 4 = 2 by 5 / 4 = 1. The leftover column and row are dropped.
    Image small = shrinkQuarter(src);
    EXPECT_EQ(small.width(), 2);
    EXPECT_EQ(small.height(), 1);
    // mean of x*16+y over the block = 24 + 1.5 = 25.5 → 26
    EXPECT_EQ(small.pixel(0, 0), (Rgb{26, 255, 0}));
    // The second block was never set, so it averages to zero.
    EXPECT_EQ(small.pixel(1, 0), (Rgb{0, 0, 0}));
}

TEST(Transform, FitWithinKeepsTheAspectRoundingHalvesToEven) {
    struct Case {
        int boxW, boxH, w, h;
        Size fitted;
    } const cases[] = {
        {72, 85, 425, 550, {66, 85}}, // narrower than the box: 65.68
        {72, 85, 550, 425, {72, 56}}, // wider: 55.6
        {72, 85, 0, 0, {72, 85}},     // no picture
        {72, 0, 425, 550, {72, 0}},   // no box
        {10, 10, 21, 20, {10, 10}},   // 9.52 high rounds up
        {5, 10, 2, 1, {5, 2}},        // 2.5 high: to even
        {7, 10, 3, 2, {7, 5}},        // 4.666...
    };
    // The picture is scaled to the box's tighter side, and the other side rounds half to even. An
    // empty picture returns the box unchanged.
    for (const Case& c : cases)
        EXPECT_EQ(fitWithin(c.boxW, c.boxH, c.w, c.h), c.fitted)
            << c.boxW << "x" << c.boxH << " " << c.w << "x" << c.h;
}

TEST(Transform, ShrinkToAveragesTheCoveredPixels) {
    Image src(5, 3, PixelFormat::Bits24);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            src.setPixel(
                x, y, Rgb{static_cast<std::uint8_t>(x * 10), static_cast<std::uint8_t>(y * 30), 7});
    src.setDpi(200);
    // Five columns into two split unevenly, as the comment below says. Red averages 0, 10 → 5 and
    // 20, 30, 40 → 30. Green averages 0, 30, 60 → 30.
    const Image small = shrinkTo(src, 2, 1);
    ASSERT_EQ(small.width(), 2);
    ASSERT_EQ(small.height(), 1);
    EXPECT_EQ(small.dpi(), 200);
    // Columns 0-1 and 2-4, all three rows.
    EXPECT_EQ(small.pixel(0, 0), (Rgb{5, 30, 7}));
    EXPECT_EQ(small.pixel(1, 0), (Rgb{30, 30, 7}));
    // A palette picture gives its colours; the same size is a copy.
    Image grey(4, 2, PixelFormat::Bits8);
    std::vector<Rgb> palette;
    for (int i = 0; i < 256; ++i)
        palette.push_back(Rgb{std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)});
    grey.setPalette(palette);
    std::memset(grey.row(0), 100, 4);
    std::memset(grey.row(1), 200, 4);
    EXPECT_EQ(shrinkTo(grey, 1, 1).pixel(0, 0), (Rgb{150, 150, 150}));
    EXPECT_EQ(shrinkTo(src, 5, 3).pixel(3, 2), src.pixel(3, 2));
}
