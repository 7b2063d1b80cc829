/*
 * Tests the PNM reader and writer: binary P4, P5 and P6 headers are parsed from memory, samples
 * are scaled to 8 bits, bad input fails with a message naming the file, and written files read
 * back.
 */
#include "quillbox/imaging/PnmFile.h"
#include "ImagingTestUtil.h"
#include "quillbox/imaging/ImageFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace std::string_literals;

using namespace qbx::imaging;
using namespace qbx::imaging::test;
using qbx::test::TempDir;

namespace {
// The name "t.pnm" lets each error test check that the message names the file.
Image read(const std::string& bytes) {
    return readPnmMemory(bytes.data(), bytes.size(), "t.pnm");
}
} // namespace

TEST(PnmFile, ReadsBinaryBitmapsGreyAndColour) {
    Image p6 = read("P6\n# a comment\n2 1\n255\n\xff\x00\x10\x01\x02\x03"s);
    EXPECT_EQ(p6.format(), PixelFormat::Bits24);
    EXPECT_EQ(p6.pixel(0, 0), (Rgb{255, 0, 16}));
    EXPECT_EQ(p6.pixel(1, 0), (Rgb{1, 2, 3}));

    Image p5 = read("P5 3 1 15\n\x0f\x00\x07"s);
    EXPECT_EQ(p5.format(), PixelFormat::Bits8);
    EXPECT_EQ(p5.pixel(0, 0), grey(255));
    EXPECT_EQ(p5.pixel(2, 0), grey(119)); // 7 × 255 / 15

    // A maximum above 255 takes two bytes per sample, high byte first: 0x8000 is 32768, and 32768
    // × 255 / 65535 = 127.5 comes out as 128.
    Image p5wide = read("P5 1 1 65535\n\x80\x00"s);
    EXPECT_EQ(p5wide.pixel(0, 0), grey(128));

    // A row of 10 pixels fills two bytes; the top bit of 0x80 is pixel 0 and the second bit of
    // 0x40 is pixel 9, and a set bit reads as black. PNM holds no resolution, so the dpi is 0.
    Image p4 = read("P4\n10 1\n\x80\x40"s);
    EXPECT_EQ(p4.format(), PixelFormat::Bits1);
    EXPECT_EQ(bitsOf(p4, 0), "1000000001");
    EXPECT_EQ(p4.pixel(0, 0), (Rgb{0, 0, 0}));
    EXPECT_EQ(p4.dpi(), 0);
}

// A picture too large is refused before its data is looked for; 10000 × 10000 passes that check
// and fails as truncated.
TEST(PnmFile, MalformedFilesGiveClearErrors) {
    struct Case {
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"P3\n1 1\n255\n0 0 0", "not a binary PNM"},
        {"P6\n", "truncated"},
        {"P6\n2 2\n255\n\x01\x02", "truncated"},
        {"P6\n99999 99999\n255\n", "too large"},
        {"P6\n10000 10000\n255\n", "truncated"},
        {"P6\n1234567890 1\n255\n", "too large"},
        {"P6\n0 5\n255\n", "invalid picture size"},
        {"P5\n1 1\n0\n\x00"s, "sample maximum"},
        {"P5\n1 1\n70000\n\x00"s, "sample maximum"},
        {"P5\n1 1\n10\n\x0b", "larger than the sample maximum"},
        {"P6 x 1 255\n", "malformed header"},
        {"P5\n1 1\n255", "truncated"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        try {
            (void)read(c.bytes);
            ADD_FAILURE() << "was read";
        } catch (const ImageError& e) {
            std::string what = e.what();
            EXPECT_NE(what.find("t.pnm"), std::string::npos) << what;
            EXPECT_NE(what.find(c.reason), std::string::npos) << what;
        }
    }
}

TEST(PnmFile, WritesP6AndP4AndReadImageFileSniffsTheFormat) {
    TempDir dir;
    Image colour = pagePicture(9, 4);
    writePnm(colour, dir.file("c.pnm"));
    Image back = readImageFile(dir.file("c.pnm"));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.data()), back.sizeBytes()),
              std::string(reinterpret_cast<const char*>(colour.data()), colour.sizeBytes()));

    Image mono(11, 2, PixelFormat::Bits1); // palette {black, white}: index 0 is black
    mono.setIndex(3, 1, 1);
    writePnm(mono, dir.file("m.pbm"));
    Image monoBack = readPnm(dir.file("m.pbm"));
    // Colours are compared, not indices, so the check holds whatever palette order the read gives.
    for (int x = 0; x < 11; ++x)
        EXPECT_EQ(monoBack.pixel(x, 1), mono.pixel(x, 1)) << x;

    dir.write("x.dat", "GIF89a");
    EXPECT_THROW(readImageFile(dir.file("x.dat")), ImageError);
}
