#include "quillbox/scanning/DibFile.h"

#include "quillbox/common/Error.h"
#include "quillbox/scanning/TwainMemory.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qbx::scanning {
namespace {

// A 3x2 24-bit DIB at 200 dpi (7874 pixels per metre); rows padded to 12 bytes.
TW_HANDLE smallDib(std::size_t cut = 0) {
    const std::size_t size = 40 + 12 * 2 - cut;
    TW_HANDLE h = twainAlloc(size);
    QBX_BITMAPINFOHEADER bi{40, 3, 2, 1, 24, 0, 24, 7874, 7874, 0, 0};
    std::memcpy(twainLock(h), &bi, sizeof bi);
    return h;
}

TEST(DibFile, WritesBitmapFileWithHeaderAndOffset) {
    test::TempDir dir;
    TW_HANDLE dib = smallDib();
    writeDibAsBmp(dib, dir.file("p.bmp"));
    const std::string bytes = dir.read("p.bmp");
    ASSERT_EQ(bytes.size(), 14u + 40 + 24);
    EXPECT_EQ(bytes.substr(0, 2), "BM");
    EXPECT_EQ(static_cast<unsigned char>(bytes[10]), 54); // pixels right after the header
    EXPECT_FALSE(dir.exists("p.bmp.part"));
    const DibInfo info = readDibInfo(dib);
    EXPECT_EQ(info.stride, 12u);
    EXPECT_EQ(dpiFromPelsPerMeter(info.xPelsPerMeter), 200);
    twainFree(dib);
}

TEST(DibFile, RejectsBlocksShorterThanTheirHeaderSays) {
    test::TempDir dir;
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
        EXPECT_NE(std::string(e.what()).find("/nonexistent-folder/p.bmp"), std::string::npos);
    }
    twainFree(dib);
}

} // namespace
} // namespace qbx::scanning
