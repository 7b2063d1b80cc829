/*
 * Checks how a device-independent bitmap held in a TWAIN memory handle becomes a .bmp file, header
 * details and an in-memory image. A helper builds a small 24-bit block that the tests write out,
 * read back, and cut short of its header's size. A hand-built 1-bit paletted block is also decoded
 * pixel by pixel. Tests that take a handle from twainAlloc release it with twainFree.
 */
#include "quillbox/scanning/DibFile.h"
#include "quillbox/scanning/DibImage.h"

#include "quillbox/common/Error.h"
#include "quillbox/scanning/TwainMemory.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <iterator>

namespace qbx::scanning {
namespace {

// A 3x2 24-bit DIB at 200 dpi (7874 pixels per metre); rows padded to 12 bytes.
TW_HANDLE smallDib(std::size_t cut = 0) {
    // 40 header bytes plus two rows of 12: three pixels of 3 bytes is 9, rounded up to a multiple
    // of 4. cut shortens the block below what the header describes, and the pixel bytes are not
    // set.
    const std::size_t size = 40 + 12 * 2 - cut;
    TW_HANDLE h = twainAlloc(size);
    // 7874 pixels per metre × 0.0254 = 200 dpi.
    QBX_BITMAPINFOHEADER bi{40, 3, 2, 1, 24, 0, 24, 7874, 7874, 0, 0};
    std::memcpy(twainLock(h), &bi, sizeof bi);
    return h;
}

TEST(DibFile, WritesBitmapFileWithHeaderAndOffset) {
    test::TempDir dir;
    TW_HANDLE dib = smallDib();
    writeDibAsBmp(dib, dir.file("p.bmp"));
    const std::string bytes = dir.read("p.bmp");
    // A 14-byte file header, the 40-byte info header and 24 pixel bytes, 78 in all.
    ASSERT_EQ(bytes.size(), 14u + 40 + 24);
    EXPECT_EQ(bytes.substr(0, 2), "BM");
    // 14 + 40 = 54, because 24-bit pixels need no palette.
    EXPECT_EQ(static_cast<unsigned char>(bytes[10]), 54); // pixels right after the header
    // Nothing but the file: its temporary went in the rename.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    const DibInfo info = readDibInfo(dib);
    EXPECT_EQ(info.stride, 12u);
    EXPECT_EQ(dpiFromPelsPerMeter(info.xPelsPerMeter), 200);
    twainFree(dib);
}

TEST(DibFile, RejectsBlocksShorterThanTheirHeaderSays) {
    test::TempDir dir;
    // One byte short: 63 bytes where the header implies 64, so writing throws and no file is left.
    TW_HANDLE dib = smallDib(1);
    EXPECT_THROW(writeDibAsBmp(dib, dir.file("p.bmp")), qbx::Error);
    EXPECT_FALSE(dir.exists("p.bmp"));
    twainFree(dib);
    EXPECT_THROW(readDibInfo(nullptr), qbx::Error);
}

TEST(DibFile, UnwritableTargetNamesTheFile) {
    TW_HANDLE dib = smallDib();
    try {
        writeDibAsBmp(dib, "/nonexistent-folder/p.bmp");
        FAIL();
    } catch (const qbx::Error& e) {
        // The error text includes the target path.
        EXPECT_NE(std::string(e.what()).find("/nonexistent-folder/p.bmp"), std::string::npos);
    }
    twainFree(dib);
}

TEST(DibImage, OneBitDibKeepsPaletteAndResolution) {
    // 10 x 1, palette {black, white}, 300 dpi; pixels 0x0F 0x80 = 4 black, 5 white, 1 black.
    TW_HANDLE dib = twainAlloc(40 + 8 + 4);
    // 11811 pixels per metre × 0.0254 ≈ 300 dpi.
    QBX_BITMAPINFOHEADER bi{40, 10, 1, 1, 1, 0, 4, 11811, 11811, 2, 0};
    auto* b = static_cast<unsigned char*>(twainLock(dib));
    std::memcpy(b, &bi, sizeof bi);
    const unsigned char palette[8] = {0, 0, 0, 0, 255, 255, 255, 0};
    std::memcpy(b + 40, palette, 8);
    // 0x0F is 00001111: pixels 0–3 take palette entry 0 (black) and 4–7 entry 1 (white); 0x80 then
    // makes pixel 8 white and pixel 9 black.
    b[48] = 0x0F;
    b[49] = 0x80;
    const imaging::Image image = imageFromDib(dib);
    twainFree(dib);
    EXPECT_EQ(image.format(), imaging::PixelFormat::Bits1);
    EXPECT_EQ(image.width(), 10);
    EXPECT_EQ(image.dpi(), 300);
    EXPECT_EQ(image.pixel(0, 0), (imaging::Rgb{0, 0, 0}));
    EXPECT_EQ(image.pixel(4, 0), (imaging::Rgb{255, 255, 255}));
    EXPECT_EQ(image.pixel(9, 0), (imaging::Rgb{0, 0, 0}));
}

} // namespace
} // namespace qbx::scanning
