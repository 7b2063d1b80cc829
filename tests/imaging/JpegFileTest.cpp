/*
 * Tests JPEG reading and writing against the raw JFIF header bytes and the separate djpeg and
 * cjpeg tools. It covers density written and read back in both units, quarter-size decoding,
 * greyscale files, errors for broken or missing files that must name the path, and failed writes
 * that leave an existing file alone with no temporaries. It also checks that rows in a borrowed
 * buffer, in several byte orders, give a byte-identical file. Each test works inside its own
 * TempDir.
 */
#include "quillbox/imaging/JpegFile.h"
#include "ImagingTestUtil.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

using namespace qbx::imaging;
using namespace qbx::imaging::test;
using qbx::test::TempDir;

namespace {

// A JFIF file with the given density bytes patched in (unit at offset 13, X at 14, Y at 16).
std::string withDensity(std::string jpeg, int unit, int x, int y) {
    // Densities are stored big-endian in 16 bits, so 300 becomes 0x01 at offset 14 and 0x2C at
    // offset 15; this only works when the APP0 segment follows SOI directly, as the first test
    // checks.
    jpeg[13] = static_cast<char>(unit);
    jpeg[14] = static_cast<char>(x >> 8);
    jpeg[15] = static_cast<char>(x & 255);
    jpeg[16] = static_cast<char>(y >> 8);
    jpeg[17] = static_cast<char>(y & 255);
    return jpeg;
}

} // namespace

TEST(JpegFile, WritesJfifWithDensityAndReadsItBack) {
    TempDir dir;
    Image page = pagePicture(170, 220);
    page.setDpi(200);
    writeJpeg(page, dir.file("a.jpg"), 70);

    // djpeg is an independent reader of the same file.
    EXPECT_NE(run("djpeg -pnm " + dir.file("a.jpg") + " | head -c 2"), "");
    std::string bytes = dir.read("a.jpg");
    ASSERT_GT(bytes.size(), 20u);
    // Offset 6 is past SOI (2 bytes), the APP0 marker (2) and its length (2), where the identifier
    // begins.
    EXPECT_EQ(bytes.substr(6, 5), std::string("JFIF\0", 5));
    EXPECT_EQ(bytes[13], 1); // dots per inch
    // The X density is big-endian: 200 is 0x00 then 0xC8.
    EXPECT_EQ((unsigned char)bytes[14] << 8 | (unsigned char)bytes[15], 200);

    JpegInfo info = readJpegInfo(dir.file("a.jpg"));
    EXPECT_EQ(info.width, 170);
    EXPECT_EQ(info.height, 220);
    EXPECT_EQ(info.dpi, 200);
    EXPECT_EQ(info.dpiY, 200);
    EXPECT_EQ(info.components, 3);

    Image back = readJpeg(dir.file("a.jpg"));
    EXPECT_EQ(back.format(), PixelFormat::Bits24);
    EXPECT_EQ(back.width(), 170);
    EXPECT_EQ(back.dpi(), 200);
    // Lossy, but close on a flat area.
    Rgb a = page.pixel(5, 200), b = back.pixel(5, 200);
    // Only the red channel is compared, with a wide margin because the coding is lossy.
    EXPECT_NEAR(a.r, b.r, 20);
}

TEST(JpegFile, DensityUnitsAndMissingDensity) {
    TempDir dir;
    Image page = pagePicture(16, 16);
    writeJpeg(page, dir.file("none.jpg"), 80);
    EXPECT_EQ(readJpegInfo(dir.file("none.jpg")).dpi, 0); // no resolution → density 0

    std::string base = dir.read("none.jpg");
    struct Case {
        int unit, x, y, dpi, dpiY;
    } cases[] = {{0, 1, 1, 0, 0}, {1, 300, 150, 300, 150}, {2, 118, 79, 300, 201}};
    for (const Case& c : cases) {
        dir.write("d.jpg", withDensity(base, c.unit, c.x, c.y));
        JpegInfo info = readJpegInfo(dir.file("d.jpg"));
        EXPECT_EQ(info.dpi, c.dpi) << c.unit;
        EXPECT_EQ(info.dpiY, c.dpiY) << c.unit;
        // The decoded Image takes the horizontal density as its dpi.
        EXPECT_EQ(readJpeg(dir.file("d.jpg")).dpi(), c.dpi) << c.unit;
    }
}

TEST(JpegFile, QuarterScaleDecodeUsesDctScaling) {
    TempDir dir;
    Image page = pagePicture(1701, 2201);
    page.setDpi(200);
    writeJpeg(page, dir.file("p.jpg"), 70);
    JpegInfo info;
    Image quarter = readJpeg(dir.file("p.jpg"), JpegScale::Quarter, &info);
    // The height is likewise ceil(2201 / 4) = 551, while info keeps the full size and the dpi
    // stays 200.
    EXPECT_EQ(quarter.width(), 426); // ceil(1701 / 4)
    EXPECT_EQ(quarter.height(), 551);
    EXPECT_EQ(info.width, 1701);
    EXPECT_EQ(info.height, 2201);
    EXPECT_EQ(quarter.dpi(), 200);
}

TEST(JpegFile, GreyscaleFilesReadAsPaletteAndWriteAsColour) {
    TempDir dir;
    Image grey(8, 8, PixelFormat::Bits8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            grey.setIndex(x, y, 128);
    writeJpeg(grey, dir.file("g.jpg"), 90);
    // An 8-bit picture is written with three colour components.
    EXPECT_EQ(readJpegInfo(dir.file("g.jpg")).components, 3);
    // A greyscale JPEG made by the reference tools.
    std::string command =
        "djpeg -pnm " + dir.file("g.jpg") + " | cjpeg -grayscale > " + dir.file("gg.jpg");
    // std::system reports the exit status of the pipeline's last command, cjpeg.
    ASSERT_EQ(std::system(command.c_str()), 0);
    Image back = readJpeg(dir.file("gg.jpg"));
    // A one-component file reads back as Bits8.
    EXPECT_EQ(back.format(), PixelFormat::Bits8);
    EXPECT_NEAR(back.pixel(3, 3).r, 128, 3);
}

TEST(JpegFile, BrokenFilesGiveErrorsNamingTheFile) {
    TempDir dir;
    Image page = pagePicture(64, 64);
    writeJpeg(page, dir.file("ok.jpg"), 70);
    std::string good = dir.read("ok.jpg");
    // The frame header claims 16000 × 16000 pixels for a few kilobytes of data.
    std::string lying = good;
    std::size_t sof = lying.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    // In the frame header, sof + 5 is past the marker (2), length (2) and precision (1): height
    // then width, each 0x3E80 = 16000.
    lying.replace(sof + 5, 4, "\x3E\x80\x3E\x80");
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"lying-size.jpg", lying},
        {"empty.jpg", ""},
        {"text.jpg", "hello, this is not a JPEG"},
        {"header-only.jpg", good.substr(0, 200)},
        {"truncated.jpg", good.substr(0, good.size() / 2)},
    };
    for (const Case& c : cases) {
        dir.write(c.name, c.bytes);
        // Every case must throw ImageError, and its message must contain the full path.
        try {
            (void)readJpeg(dir.file(c.name));
            ADD_FAILURE() << c.name << " was read";
        } catch (const ImageError& e) {
            EXPECT_NE(std::string(e.what()).find(dir.file(c.name)), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(readJpeg(dir.file("missing.jpg")), ImageError);
    EXPECT_THROW(readJpegInfo(dir.file("text.jpg")), ImageError);
    // Ten bytes from memory are too short to hold a header.
    EXPECT_THROW(readJpegMemory(good.data(), 10), ImageError);
}

TEST(JpegFile, FailedWriteKeepsTheExistingFile) {
    TempDir dir;
    dir.write("keep.jpg", "old contents");
    // An empty picture cannot be written: the old file stays as it was.
    EXPECT_THROW(writeJpeg(Image(), dir.file("keep.jpg"), 70), ImageError);
    EXPECT_EQ(dir.read("keep.jpg"), "old contents");
    // A folder that does not exist.
    EXPECT_THROW(writeJpeg(pagePicture(8, 8), dir.file("no/such.jpg"), 70), ImageError);
    // A read-only folder (root ignores permissions, so only check when they bite).
    ::mkdir(dir.file("ro").c_str(), 0555);
    if (::access(dir.file("ro").c_str(), W_OK) != 0) {
        EXPECT_THROW(writeJpeg(pagePicture(8, 8), dir.file("ro/x.jpg"), 70), ImageError);
    }
    // No temporary files are left behind.
    int entries = 0;
    // Only regular files count, so the "ro" folder is ignored and the one entry expected is
    // keep.jpg.
    for (auto& e : std::filesystem::directory_iterator(dir.path()))
        entries += e.is_regular_file();
    EXPECT_EQ(entries, 1);
}

// Rows held in a renderer's buffer, in any byte order and with padded rows, give the same file
// as the picture they hold.
TEST(JpegFile, BorrowedRowsGiveTheSameFileAsThePicture) {
    TempDir dir;
    Image page = pagePicture(37, 23);
    page.setDpi(200);
    writeJpeg(page, dir.file("picture.jpg"), 80);
    struct Case {
        PixelOrder order;
        int bytesPerPixel;
        int r, g, b; // where each colour sits in a pixel
    };
    for (const Case& c : {Case{PixelOrder::Rgb, 3, 0, 1, 2}, Case{PixelOrder::Rgbx, 4, 0, 1, 2},
                          Case{PixelOrder::Bgrx, 4, 2, 1, 0}}) {
        // Five extra bytes per row, filled with 0xAB, make any read of the padding or any use of
        // the wrong stride change the output.
        const std::size_t stride = static_cast<std::size_t>(page.width()) * c.bytesPerPixel + 5;
        std::vector<std::uint8_t> buffer(stride * page.height(), 0xAB);
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x) {
                const Rgb p = page.pixel(x, y);
                std::uint8_t* q = buffer.data() + y * stride + x * c.bytesPerPixel;
                q[c.r] = p.r;
                q[c.g] = p.g;
                q[c.b] = p.b;
            }
        // The last two values give the same 200 dpi the picture has, since the density is part of
        // the bytes compared.
        const PixelRows rows{buffer.data(), stride, page.width(), page.height(), c.order, 200, 200};
        writeJpeg(rows, dir.file("rows.jpg"), 80);
        // The files must match byte for byte, not just decode to similar pixels.
        EXPECT_EQ(dir.read("rows.jpg"), dir.read("picture.jpg")) << static_cast<int>(c.order);
    }
}
