/*
 * Tests the one-bit TIFF writer (writeTiffG4) and readTiff. checkerboard builds a Bits1 picture
 * with white at index 0 and black at index 1, and writtenAt gives a fixed timestamp so the
 * DateTime tag can be matched exactly. The files are checked with the libtiff command-line tools
 * through run, read back, and fed in broken or colour forms to check that errors name the file.
 */
#include "quillbox/imaging/TiffFile.h"
#include "ImagingTestUtil.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <regex>

using namespace qbx::imaging;
using namespace qbx::imaging::test;
using qbx::test::TempDir;

namespace {

// (x / 3 + y / 2) % 2 makes cells 3 wide and 2 high: x 0–2 in rows 0–1 is index 0, and x 3–5 is
// index 1.
Image checkerboard(int w, int h) {
    Image image(w, h, PixelFormat::Bits1);
    image.setPalette({Rgb{255, 255, 255}, Rgb{0, 0, 0}});
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setIndex(x, y, (x / 3 + y / 2) % 2);
    return image;
}

// A fixed time keeps the file's DateTime tag predictable.
qbx::LocalTime writtenAt() {
    qbx::LocalTime t;
    t.year = 2026;
    t.month = 3;
    t.day = 7;
    t.hour = 9;
    t.minute = 5;
    t.second = 1;
    return t;
}

} // namespace

TEST(TiffFile, TwinHasExactlyTheTagsOfThePageTwin) {
    TempDir dir;
    Image image = checkerboard(37, 11);
    image.setDpi(200);
    writeTiffG4(image, dir.file("t.tif"), writtenAt());

    // stderr is merged in so the "Warning" check below sees libtiff's complaints.
    std::string info = run("tiffinfo " + dir.file("t.tif") + " 2>&1");
    for (const char* line :
         {"Image Width: 37 Image Length: 11", "Resolution: 200, 200 pixels/inch", "Bits/Sample: 1",
          "Compression Scheme: CCITT Group 4", "Photometric Interpretation: min-is-white",
          "Samples/Pixel: 1", "Rows/Strip: 2147483647", "Planar Configuration: single image plane",
          "Software: Quillbox", "DateTime: 2026:03:07 09:05:01"})
        EXPECT_NE(info.find(line), std::string::npos) << line << "\n" << info;
    EXPECT_EQ(info.find("Warning"), std::string::npos) << info;

    // Exactly these tags (plus the strip's offset and byte count), nothing else.
    std::string dump = run("tiffdump " + dir.file("t.tif"));
    std::string tags;
    // Captures the decimal tag number in parentheses after each tag name at a line start of
    // tiffdump's output. Tags are collected in file order, so the comparison also checks ordering.
    std::regex entry(R"(\n\w+ \((\d+)\) )");
    for (auto it = std::sregex_iterator(dump.begin(), dump.end(), entry);
         it != std::sregex_iterator(); ++it)
        tags += (*it)[1].str() + " ";
    EXPECT_EQ(tags, "256 257 258 259 262 273 277 278 279 282 283 284 296 305 306 ") << dump;

    // tiffcp decodes and re-encodes it without complaint.
    EXPECT_EQ(
        run("tiffcp -c none " + dir.file("t.tif") + " " + dir.file("c.tif") + " 2>&1; echo $?"),
        "0\n");
}

TEST(TiffFile, RoundTripKeepsBitsPaletteMeaningAndResolution) {
    TempDir dir;
    Image image = checkerboard(29, 7);
    // Different horizontal and vertical densities check that each direction is kept on its own.
    image.setDpi(300, 150);
    writeTiffG4(image, dir.file("t.tif"));
    Image back = readTiff(dir.file("t.tif"));
    ASSERT_EQ(back.format(), PixelFormat::Bits1);
    EXPECT_EQ(back.dpi(), 300);
    EXPECT_EQ(back.dpiY(), 150);
    for (int y = 0; y < 7; ++y)
        EXPECT_EQ(bitsOf(back, y), bitsOf(image, y));
    // Index 1 reads back as black, matching the palette written.
    EXPECT_EQ(back.palette()[1], (Rgb{0, 0, 0}));

    // A picture whose palette says index 0 is black is written inverted, so black stays black.
    Image blackFirst = image;
    blackFirst.setPalette({Rgb{0, 0, 0}, Rgb{255, 255, 255}});
    writeTiffG4(blackFirst, dir.file("b.tif"));
    Image back2 = readTiff(dir.file("b.tif"));
    // Compares colours, not indices, since the written bits are inverted for this palette.
    for (int x = 0; x < 29; ++x)
        EXPECT_EQ(back2.pixel(x, 3), blackFirst.pixel(x, 3)) << x;
}

TEST(TiffFile, ErrorsNameTheFile) {
    TempDir dir;
    // Only one-bit pictures can be written, and a rejected write leaves no file behind.
    EXPECT_THROW(writeTiffG4(Image(4, 4, PixelFormat::Bits24), dir.file("c.tif")), ImageError);
    EXPECT_FALSE(dir.exists("c.tif"));
    dir.write("bad.tif", "II*\0garbage");
    try {
        (void)readTiff(dir.file("bad.tif"));
        FAIL() << "read";
    } catch (const ImageError& e) {
        // The message must contain the full path.
        EXPECT_NE(std::string(e.what()).find(dir.file("bad.tif")), std::string::npos) << e.what();
    }
    EXPECT_THROW(readTiff(dir.file("missing.tif")), ImageError);
    // A colour TIFF is not a twin.
    ASSERT_EQ(run("printf 'P6\\n2 2\\n255\\n000000000000' > " + dir.file("c.ppm") +
                  " && ppm2tiff " + dir.file("c.ppm") + " " + dir.file("rgb.tif") +
                  " 2>&1; echo $?"),
              "0\n");
    // A file made by ppm2tiff from a 2 × 2 colour PPM must be refused.
    EXPECT_THROW(readTiff(dir.file("rgb.tif")), ImageError);
}
