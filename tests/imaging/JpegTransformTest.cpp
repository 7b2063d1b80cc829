#include "quillbox/imaging/JpegTransform.h"
#include "ImagingTestUtil.h"
#include "quillbox/imaging/JpegFile.h"
#include "quillbox/imaging/PageImage.h"
#include "quillbox/imaging/TiffFile.h"
#include "quillbox/imaging/Transform.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

using namespace qbx::imaging;
using namespace qbx::imaging::test;
using qbx::test::TempDir;

namespace {

std::vector<std::uint8_t> bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// RGB pixels as TurboJPEG decodes them with plain chroma upsampling, which, unlike the smooth
// default, reads no neighbouring block: a block then decodes the same wherever it lies, so a
// crop that kept its coefficients gives exactly the original's pixels.
struct Decoded {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};

Decoded decodeBlocks(const std::vector<std::uint8_t>& jpeg) {
    Decoded d;
    tjhandle h = tjInitDecompress();
    int subsamp = 0, colorspace = 0;
    if (tjDecompressHeader3(h, jpeg.data(), jpeg.size(), &d.width, &d.height, &subsamp,
                            &colorspace) == 0) {
        d.rgb.resize(std::size_t(d.width) * d.height * 3);
        if (tjDecompress2(h, jpeg.data(), jpeg.size(), d.rgb.data(), d.width, 0, d.height, TJPF_RGB,
                          TJFLAG_FASTUPSAMPLE | TJFLAG_ACCURATEDCT) != 0)
            d.rgb.clear();
    }
    tjDestroy(h);
    return d;
}

bool samePixels(const Image& a, const Image& b) {
    if (a.width() != b.width() || a.height() != b.height() || a.format() != b.format())
        return false;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.row(y), b.row(y), std::size_t(a.width()) * a.bitsPerPixel() / 8) != 0)
            return false;
    return true;
}

bool sameBits(const Image& a, const Image& b) {
    if (a.width() != b.width() || a.height() != b.height())
        return false;
    for (int y = 0; y < a.height(); ++y)
        if (bitsOf(a, y) != bitsOf(b, y))
            return false;
    return true;
}

double meanDifference(const Image& a, const Image& b) {
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const Rgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b);
        }
    return sum / (3.0 * a.width() * a.height());
}

// A page pair as scanning writes it: a 4:2:0 colour file (16-pixel blocks) and its twin.
struct Page {
    TempDir dir;
    ThumbnailCache cache{dir.file("cache")};
    std::string jpg = dir.file("img0001.jpg");
    std::string tif = dir.file("img0001.tif");

    Page(int width, int height, int dpiX = 200, int dpiY = 200) {
        Image picture = pagePicture(width, height);
        picture.setDpi(dpiX, dpiY);
        SavePageImage(picture, jpg, 85);
    }
};

} // namespace

TEST(RotatePageFiles, QuarterTurnsGiveBackTheSamePixelsAndFileSize) {
    struct Case {
        const char* what;
        std::vector<int> angles;
    };
    const Case cases[] = {
        {"four clockwise", {90, 90, 90, 90}},
        {"four anticlockwise", {270, 270, 270, 270}},
        {"two halves", {180, 180}},
        {"there and back", {90, 270}},
        {"a quarter, a half, a quarter", {90, 180, 90}},
    };
    for (const Case& c : cases) {
        Page f(96, 64);
        const std::size_t sizeBefore = bytesOf(f.jpg).size();
        const Image colourBefore = readJpeg(f.jpg);
        const Image twinBefore = readTiff(f.tif);
        for (const int angle : c.angles)
            EXPECT_EQ(RotatePageFiles(f.jpg, f.tif, angle, &f.cache), Rewrite::Lossless) << c.what;
        EXPECT_TRUE(samePixels(readJpeg(f.jpg), colourBefore)) << c.what;
        EXPECT_TRUE(sameBits(readTiff(f.tif), twinBefore)) << c.what;
        const double sizeAfter = double(bytesOf(f.jpg).size());
        EXPECT_NEAR(sizeAfter / double(sizeBefore), 1.0, 0.01) << c.what;
    }
}

// A turn is lossless when each side it brings to the left or top edge is a whole number of
// 16-pixel blocks (90°: the height, 270°: the width, 180°: both); otherwise the picture is
// decoded and saved again. Either way the sides, the density's two values and the twin turn.
TEST(RotatePageFiles, BlocksTurnWhenTheSizeAllowsElseThePictureIsSavedAgain) {
    struct Case {
        int width, height, angle;
        Rewrite expected;
    };
    const Case cases[] = {
        {96, 64, 90, Rewrite::Lossless},   {96, 40, 270, Rewrite::Lossless},
        {96, 40, 90, Rewrite::Reencoded},  {90, 64, 90, Rewrite::Lossless},
        {90, 64, 270, Rewrite::Reencoded}, {90, 64, 180, Rewrite::Reencoded},
        {96, 64, 180, Rewrite::Lossless},
    };
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height) + " by " +
                                 std::to_string(c.angle);
        Page f(c.width, c.height, 300, 600);
        const Image colourBefore = readJpeg(f.jpg);
        const Image twinBefore = readTiff(f.tif);
        EXPECT_EQ(RotatePageFiles(f.jpg, f.tif, c.angle, &f.cache), c.expected) << what;

        const bool across = c.angle != 180;
        const JpegInfo info = readJpegInfo(f.jpg);
        EXPECT_EQ(info.width, across ? c.height : c.width) << what;
        EXPECT_EQ(info.dpi, across ? 600 : 300) << what;
        EXPECT_EQ(info.dpiY, across ? 300 : 600) << what;
        // Blocks turned are as good as the original; a re-encode at 80 a little worse.
        EXPECT_LT(meanDifference(readJpeg(f.jpg), rotate(colourBefore, c.angle)), 4.0) << what;
        const Image twin = readTiff(f.tif);
        EXPECT_TRUE(sameBits(twin, rotate(twinBefore, c.angle))) << what;
        EXPECT_EQ(twin.dpi(), across ? 600 : 300) << what;
    }
}

TEST(RotatePageFiles, AWrongAngleOrAnUnreadableTwinChangesNothing) {
    Page f(96, 64);
    const std::string jpgBefore = f.dir.read("img0001.jpg");
    EXPECT_THROW(RotatePageFiles(f.jpg, f.tif, 45, &f.cache), ImageError);
    f.dir.write("img0001.tif", "not a TIFF");
    EXPECT_THROW(RotatePageFiles(f.jpg, f.tif, 90, &f.cache), ImageError);
    EXPECT_EQ(f.dir.read("img0001.jpg"), jpgBefore);
    EXPECT_EQ(f.dir.read("img0001.tif"), "not a TIFF");
}

// The crop keeps the kept blocks' coefficients: decoding the cropped file gives exactly the
// pixels of the same area of the original. The rectangle's left and top edges move out to the
// 16-pixel grid; its right and bottom edges stay.
TEST(CropPageFiles, KeepsTheKeptBlocksCoefficients) {
    struct Case {
        Rect asked;
        Rect applied;
    };
    const Case cases[] = {
        {{20, 18, 70, 60}, {16, 16, 70, 60}},   // inside, off the grid
        {{32, 16, 100, 70}, {32, 16, 100, 70}}, // on the grid, to the partial edge blocks
        {{0, 0, 33, 17}, {0, 0, 33, 17}},       // the top-left corner, cut inside a block
        {{47, 63, 51, 69}, {32, 48, 51, 69}},   // a few pixels
    };
    for (const Case& c : cases) {
        Page f(100, 70, 300, 300);
        const Decoded before = decodeBlocks(bytesOf(f.jpg));
        const Image twinBefore = readTiff(f.tif);
        const Rect got = CropPageFiles(f.jpg, c.asked, &f.cache);
        const std::string what = std::to_string(c.asked.left) + "," + std::to_string(c.asked.top);
        EXPECT_EQ(got.left, c.applied.left) << what;
        EXPECT_EQ(got.top, c.applied.top) << what;
        EXPECT_EQ(got.right, c.applied.right) << what;
        EXPECT_EQ(got.bottom, c.applied.bottom) << what;

        const Decoded after = decodeBlocks(bytesOf(f.jpg));
        ASSERT_EQ(after.width, got.right - got.left) << what;
        ASSERT_EQ(after.height, got.bottom - got.top) << what;
        ASSERT_FALSE(after.rgb.empty()) << what;
        for (int y = 0; y < after.height; ++y)
            ASSERT_EQ(
                std::memcmp(
                    &after.rgb[std::size_t(y) * after.width * 3],
                    &before.rgb[(std::size_t(y + got.top) * before.width + std::size_t(got.left)) *
                                3],
                    std::size_t(after.width) * 3),
                0)
                << what << " row " << y;
        EXPECT_EQ(readJpegInfo(f.jpg).dpi, 300) << what;
        EXPECT_TRUE(sameBits(readTiff(f.tif), crop(twinBefore, got))) << what;
    }
}

TEST(CropJpeg, RefusesACornerOffTheGridOrOutsideThePicture) {
    Page f(100, 70);
    const std::vector<std::uint8_t> jpeg = bytesOf(f.jpg);
    const auto grid = jpegGrid(jpeg);
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->mcuWidth, 16);
    EXPECT_EQ(grid->mcuHeight, 16);
    EXPECT_FALSE(cropJpeg(jpeg, 8, 0, 10, 10));       // left off the grid
    EXPECT_FALSE(cropJpeg(jpeg, 0, 8, 10, 10));       // top off the grid
    EXPECT_FALSE(cropJpeg(jpeg, 96, 0, 5, 10));       // past the right edge
    EXPECT_FALSE(cropJpeg(jpeg, 0, 0, 0, 10));        // empty
    EXPECT_FALSE(cropJpeg({0xFF, 0xD8}, 0, 0, 1, 1)); // no picture
    EXPECT_TRUE(cropJpeg(jpeg, 96, 64, 4, 6));
}
