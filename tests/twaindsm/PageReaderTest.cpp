/*
 * Checks how readPageDib turns one scripted SANE page into a TWAIN handle that holds a DIB (a
 * 40-byte header, then the palette, then the pixel rows) and fills a TW_IMAGEINFO. Each test
 * builds a page with test::page, and read() passes it through a ScriptedDevice and copies the
 * handle apart so the results can be compared. The cases cover bottom-up rows padded to four
 * bytes, grey and line-art palettes, RGB to BGR order, 16-bit samples, short or unknown heights,
 * and separate red, green and blue frames.
 */
#include "ScriptedDevice.h"

#include "quillbox/scanning/TwainMemory.h"
#include "twaindsm/PageReader.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qbx::twaindsm {
namespace {

using qbx::scanning::twainFree;
using qbx::scanning::twainLock;
using qbx::scanning::twainSize;

// The parts of one DIB, copied out of the handle so it can be freed before any assertion runs.
struct Dib {
    QBX_BITMAPINFOHEADER h{};
    std::vector<unsigned char> palette, pixels;
    TW_IMAGEINFO info{};
};

// Starts the device, then reads the page. The handle is split into the first 40 bytes as the
// header, then biClrUsed palette entries of 4 bytes each, then biSizeImage pixel bytes. For an
// 8-bit grey page that is 256 entries, or 1024 palette bytes. If no handle came back, the Dib is
// returned with everything zero.
Dib read(test::ScriptedPage page, double dpi = 200) {
    test::ScriptedScanner s;
    s.pages = {std::move(page)};
    test::ScriptedDevice device(s);
    EXPECT_EQ(device.start(), SANE_STATUS_GOOD);
    TW_HANDLE dib = nullptr;
    Dib d;
    EXPECT_EQ(readPageDib(device, dpi, dpi, dib, d.info), SANE_STATUS_GOOD);
    if (!dib)
        return d;
    const auto* b = static_cast<const unsigned char*>(twainLock(dib));
    std::memcpy(&d.h, b, 40);
    d.palette.assign(b + 40, b + 40 + 4 * d.h.biClrUsed);
    d.pixels.assign(b + 40 + 4 * d.h.biClrUsed, b + 40 + 4 * d.h.biClrUsed + d.h.biSizeImage);
    // The handle may be larger than the three parts, but never smaller.
    EXPECT_GE(twainSize(dib), 40 + 4 * d.h.biClrUsed + d.h.biSizeImage);
    twainFree(dib);
    return d;
}

// 3 x 2 grey: each 3-byte row is padded to 4, and the bottom row (4, 5, 6) comes first. 200 dpi is
// 200 / 0.0254 = 7874 pixels per metre. Palette entry 200 has green 200, so index equals grey
// level.
TEST(PageReader, GreyRowsBottomUpPaddedWithGreyPalette) {
    auto page = test::page(SANE_FRAME_GRAY, 8, 3, 2);
    page.data = {1, 2, 3, 4, 5, 6};
    const Dib d = read(page);
    EXPECT_EQ(d.h.biWidth, 3);
    EXPECT_EQ(d.h.biHeight, 2);
    EXPECT_EQ(d.h.biBitCount, 8);
    EXPECT_EQ(d.h.biXPelsPerMeter, 7874);
    ASSERT_EQ(d.palette.size(), 1024u);
    EXPECT_EQ(d.palette[4 * 200 + 1], 200);
    EXPECT_EQ(d.pixels, (std::vector<unsigned char>{4, 5, 6, 0, 1, 2, 3, 0}));
    EXPECT_EQ(d.info.PixelType, TWPT_GRAY);
    EXPECT_EQ(d.info.BitsPerPixel, 8);
    EXPECT_EQ(d.info.XResolution.Whole, 200);
}

// Seven RGB pixels are 21 bytes, padded to 24. Red and blue swap, so byte 3x holds the source's
// 3x+2 and the reverse. 300 dpi gives 11811 pixels per metre.
TEST(PageReader, ColourBecomesBgr) {
    auto page = test::page(SANE_FRAME_RGB, 8, 7, 1); // wide enough for the vector path
    for (int i = 0; i < 21; ++i)
        page.data[i] = static_cast<unsigned char>(i);
    const Dib d = read(page, 300);
    EXPECT_EQ(d.h.biBitCount, 24);
    EXPECT_EQ(d.h.biClrUsed, 0u);
    ASSERT_EQ(d.pixels.size(), 24u);
    for (int x = 0; x < 7; ++x) {
        EXPECT_EQ(d.pixels[3 * x], 3 * x + 2) << x;
        EXPECT_EQ(d.pixels[3 * x + 2], 3 * x) << x;
    }
    EXPECT_EQ(d.pixels[21], 0); // padding
    EXPECT_EQ(d.info.PixelType, TWPT_RGB);
    EXPECT_EQ(d.info.SamplesPerPixel, 3);
    EXPECT_EQ(d.h.biXPelsPerMeter, 11811);
}

// Ten pixels need two bytes, and only the top two bits of the second byte belong to the row.
// Inverted, 0xF0 0x40 become 0x0F 0xBF, and clearing the six spare bits leaves 0x80. The row is
// then padded to four bytes.
TEST(PageReader, LineArtIsInvertedToBlackAtIndexZero) {
    auto page = test::page(SANE_FRAME_GRAY, 1, 10, 1);
    page.data = {0xF0, 0x40}; // SANE: 1 is black
    const Dib d = read(page);
    EXPECT_EQ(d.h.biBitCount, 1);
    EXPECT_EQ(d.palette, (std::vector<unsigned char>{0, 0, 0, 0, 255, 255, 255, 0}));
    EXPECT_EQ(d.pixels, (std::vector<unsigned char>{0x0F, 0x80, 0, 0})); // unused bits cleared
    EXPECT_EQ(d.info.PixelType, TWPT_BW);
    EXPECT_EQ(d.info.BitsPerPixel, 1);
}

// The samples are copied in the machine's own byte order, and only each one's high byte survives:
// 0xAB12 becomes 0xAB. Two pixels are padded to four bytes.
TEST(PageReader, SixteenBitSamplesKeepTheHighByte) {
    auto page = test::page(SANE_FRAME_GRAY, 16, 2, 1);
    const std::uint16_t samples[2] = {0xAB12, 0x34FF};
    std::memcpy(page.data.data(), samples, 4);
    const Dib d = read(page);
    EXPECT_EQ(d.pixels, (std::vector<unsigned char>{0xAB, 0x34, 0, 0}));
}

// Three lines are announced but only eight bytes (two rows) arrive, so the height follows the rows
// actually read.
TEST(PageReader, ShortPageKeepsItsRows) {
    auto page = test::page(SANE_FRAME_GRAY, 8, 4, 3);
    page.data = {1, 1, 1, 1, 2, 2, 2, 2}; // two of three announced rows
    const Dib d = read(page);
    EXPECT_EQ(d.h.biHeight, 2);
    EXPECT_EQ(d.pixels, (std::vector<unsigned char>{2, 2, 2, 2, 1, 1, 1, 1}));
}

TEST(PageReader, UnknownHeightAndThreePassFrames) {
    // A hand scanner: -1 lines, height known at the end.
    auto hand = test::page(SANE_FRAME_GRAY, 8, 4, 3);
    // With lines at -1, the height comes from the 12 bytes read: 3 rows of 4.
    hand.params.lines = -1;
    EXPECT_EQ(read(hand).h.biHeight, 3);

    // Red, green and blue as separate frames.
    test::ScriptedScanner s;
    // ScriptedDevice hands out one page per start(). So a blue value in the result means the
    // reader started the green and blue frames itself after the single start() below. Only the
    // blue frame is marked last.
    for (SANE_Frame f : {SANE_FRAME_RED, SANE_FRAME_GREEN, SANE_FRAME_BLUE}) {
        auto p = test::page(SANE_FRAME_GRAY, 8, 1, 1);
        p.params.format = f;
        p.params.last_frame = f == SANE_FRAME_BLUE;
        p.data = {static_cast<unsigned char>(10 + f)};
        s.pages.push_back(p);
    }
    test::ScriptedDevice device(s);
    ASSERT_EQ(device.start(), SANE_STATUS_GOOD);
    TW_HANDLE dib = nullptr;
    TW_IMAGEINFO info{};
    ASSERT_EQ(readPageDib(device, 100, 100, dib, info), SANE_STATUS_GOOD);
    // Skips the 40-byte header. A colour DIB has no palette, so the first pixel's bytes follow
    // directly in B, G, R order.
    const auto* px = static_cast<const unsigned char*>(twainLock(dib)) + 40;
    EXPECT_EQ(px[0], 10 + SANE_FRAME_BLUE);
    EXPECT_EQ(px[2], 10 + SANE_FRAME_RED);
    twainFree(dib);
}

} // namespace
} // namespace qbx::twaindsm
