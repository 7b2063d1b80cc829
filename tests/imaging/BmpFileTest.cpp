/*
 * Checks the BMP reader and writer against files built byte by byte. Bmp holds the header fields,
 * palette and raw pixel bytes, and bytes() lays them out as a 14-byte file header, an info header
 * of headerSize bytes, optional masks, the palette and the pixels. read() hands that buffer to
 * readBmpMemory, and colours() turns any decoded picture into one hex string, row by row from the
 * top. Malformed files are made by changing a field and rebuilding, or by patching one 32-bit
 * field of good bytes, and must raise an ImageError naming the file and the cause.
 */
#include "quillbox/imaging/BmpFile.h"
#include "ImagingTestUtil.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace qbx::imaging;
using namespace qbx::imaging::test;
using qbx::test::TempDir;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Little-endian writes go through at(), which throws std::out_of_range for an offset past the
// buffer.
void put16(Bytes& b, std::size_t o, std::uint32_t v) {
    b.at(o) = static_cast<std::uint8_t>(v);
    b.at(o + 1) = static_cast<std::uint8_t>(v >> 8);
}
void put32(Bytes& b, std::size_t o, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.at(o + i) = static_cast<std::uint8_t>(v >> (8 * i));
}

// A bitmap file put together field by field, as a writer other than ours would.
struct Bmp {
    std::uint32_t headerSize = 40;
    std::int32_t width = 0, height = 0;
    int bpp = 24;
    std::uint32_t compression = 0;
    std::uint32_t colorsUsed = 0;
    std::int32_t ppm = 0;
    std::vector<std::uint32_t> masks; // after a 40-byte header, or inside a V4/V5 header
    std::vector<Rgb> palette;         // 4 bytes each (3 for the core header)
    Bytes pixels;                     // as stored, rows padded by the caller

    Bytes bytes() const {
        // Core (12-byte) headers use three-byte palette entries; all others use four.
        std::size_t entry = headerSize == 12 ? 3 : 4;
        // Masks need their own space only after a 40-byte header; a V4 or V5 header already has
        // room for them.
        std::size_t masksAfter = headerSize == 40 ? masks.size() * 4 : 0;
        // The pixel offset: for the first 24-bit case it is 14 + 40 = 54 with no palette, and with
        // 24 pixel bytes the file is 78 bytes long.
        std::size_t off = 14 + headerSize + masksAfter + palette.size() * entry;
        Bytes b(off + pixels.size(), 0);
        b[0] = 'B';
        b[1] = 'M';
        put32(b, 2, static_cast<std::uint32_t>(b.size()));
        put32(b, 10, static_cast<std::uint32_t>(off));
        put32(b, 14, headerSize);
        // The core header has only 16-bit width, height, planes and depth fields, with no
        // compression, size or resolution.
        if (headerSize == 12) {
            put16(b, 18, static_cast<std::uint32_t>(width));
            put16(b, 20, static_cast<std::uint32_t>(height));
            put16(b, 22, 1);
            put16(b, 24, static_cast<std::uint32_t>(bpp));
        } else {
            put32(b, 18, static_cast<std::uint32_t>(width));
            put32(b, 22, static_cast<std::uint32_t>(height));
            put16(b, 26, 1);
            put16(b, 28, static_cast<std::uint32_t>(bpp));
            put32(b, 30, compression);
            // The image size field is the pixel byte count as given, padding included.
            put32(b, 34, static_cast<std::uint32_t>(pixels.size()));
            put32(b, 38, static_cast<std::uint32_t>(ppm));
            put32(b, 42, static_cast<std::uint32_t>(ppm));
            put32(b, 46, colorsUsed);
            // Masks start at byte 54, just after the 40 standard header bytes, whether that falls
            // inside a V4/V5 header or after a 40-byte one. In the V5 case, bytes 11 22 33 44 read
            // as 0x44332211, so the masks give red 0x22, green 0x33 and blue 0x44.
            for (std::size_t i = 0; i < masks.size(); ++i)
                put32(b, 54 + 4 * i, masks[i]);
        }
        std::size_t p = 14 + headerSize + masksAfter;
        for (const Rgb& c : palette) {
            // Palette entries are stored blue, green, red; the fourth byte, when there is one,
            // stays zero.
            b[p] = c.b;
            b[p + 1] = c.g;
            b[p + 2] = c.r;
            p += entry;
        }
        std::copy(pixels.begin(), pixels.end(), b.begin() + static_cast<long>(off));
        return b;
    }
};

Image read(const Bmp& bmp) {
    Bytes b = bmp.bytes();
    return readBmpMemory(b.data(), b.size(), "test.bmp");
}

// Each pixel becomes "rrggbb " and each row ends in "/ ", with rows listed from the top whatever
// order the file stored them in.
std::string colours(const Image& image) {
    std::string s;
    char buf[16];
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            Rgb c = image.pixel(x, y);
            std::snprintf(buf, sizeof buf, "%02x%02x%02x ", c.r, c.g, c.b);
            s += buf;
        }
        s += "/ ";
    }
    return s;
}

const Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255};

} // namespace

TEST(BmpFile, ReadsEveryCommonVariant) {
    // Every case is the 3 × 2 picture "red green blue / white black red" unless it says otherwise.
    const std::string rgb = "ff0000 00ff00 0000ff / ffffff 000000 ff0000 / ";
    // Bmp fields are given in declaration order: header size, width, height, depth, compression,
    // colours used, pixels per metre, masks, palette, pixels. In the 1-bit case the first stored
    // row is the bottom one: 0x80 gives bits 1, 0, 0, so white, black, black.
    struct Case {
        const char* name;
        Bmp bmp;
        PixelFormat format;
        std::string expected;
    } cases[] = {
        {"24-bit bottom-up with row padding",
         {40, 3, 2, 24, 0, 0, 7874, {}, {}, {255, 255, 255, 0, 0,   0, 0,   0, 255, 0, 0, 0, //
                                             0,   0,   255, 0, 255, 0, 255, 0, 0,   0, 0, 0}},
         PixelFormat::Bits24,
         rgb},
        {"24-bit top-down",
         {40, 3, -2, 24, 0, 0, 0, {}, {}, {0,   0,   255, 0, 255, 0, 255, 0, 0,   0, 0, 0, //
                                           255, 255, 255, 0, 0,   0, 0,   0, 255, 0, 0, 0}},
         PixelFormat::Bits24,
         rgb},
        {"8-bit with a short palette",
         {40, 3, 2, 8, 0, 4, 0, {}, {kRed, kGreen, kBlue, kWhite}, {3, 4 - 4, 0, 0, 0, 1, 2, 0}},
         PixelFormat::Bits8,
         "ff0000 00ff00 0000ff / ffffff ff0000 ff0000 / "},
        {"4-bit",
         {40,
          3,
          2,
          4,
          0,
          5,
          0,
          {},
          {kRed, kGreen, kBlue, kWhite, Rgb{}},
          {0x34, 0x00, 0, 0, 0x01, 0x20, 0, 0}},
         PixelFormat::Bits8,
         rgb},
        {"1-bit",
         {40, 3, 2, 1, 0, 2, 0, {}, {Rgb{}, kWhite}, {0x80, 0, 0, 0, 0x40, 0, 0, 0}},
         PixelFormat::Bits1,
         "000000 ffffff 000000 / ffffff 000000 000000 / "},
        {"16-bit 5-5-5",
         {40, 2, 1, 16, 0, 0, 0, {}, {}, {0x00, 0x7C, 0x1F, 0x00}},
         PixelFormat::Bits24,
         "ff0000 0000ff / "},
        {"16-bit 5-6-5 bit fields",
         {40, 2, 1, 16, 3, 0, 0, {0xF800, 0x07E0, 0x001F}, {}, {0xE0, 0x07, 0xFF, 0xFF}},
         PixelFormat::Bits24,
         "00ff00 ffffff / "},
        {"32-bit",
         {40, 2, 1, 32, 0, 0, 0, {}, {}, {0, 0, 255, 9, 255, 0, 0, 9}},
         PixelFormat::Bits32,
         "ff0000 0000ff / "},
        {"32-bit bit fields in a V5 header",
         {124,
          1,
          1,
          32,
          3,
          0,
          0,
          {0x0000FF00, 0x00FF0000, 0xFF000000, 0x000000FF},
          {},
          {0x11, 0x22, 0x33, 0x44}},
         PixelFormat::Bits32,
         "223344 / "},
        {"core header",
         {12, 2, 1, 8, 0, 0, 0, {}, std::vector<Rgb>(256, kBlue), {7, 200, 0, 0}},
         PixelFormat::Bits8,
         "0000ff 0000ff / "},
        {"RLE8 with a run, an absolute run and a delta",
         {40,
          4,
          2,
          8,
          1,
          3,
          0,
          {},
          {kRed, kGreen, kBlue},
          {2, 1, 0, 0, /*row 1:*/ 0, 3, 2, 1, 2, 0, 0, 1}},
         PixelFormat::Bits8,
         "0000ff 00ff00 0000ff ff0000 / 00ff00 00ff00 ff0000 ff0000 / "},
        {"RLE4",
         {40, 3, 1, 4, 2, 2, 0, {}, {kRed, kGreen}, {3, 0x10, 0, 1}},
         PixelFormat::Bits8,
         "00ff00 ff0000 00ff00 / "},
    };
    // Tracing the RLE8 case: the bottom row is a run of two index-1 pixels, then end of line, so
    // green, green, and the two pixels never written come out as index 0, red. The top row is an
    // absolute run of three (2, 1, 2), a padding byte, then end of bitmap.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image image = read(c.bmp);
        EXPECT_EQ(image.format(), c.format);
        EXPECT_EQ(colours(image), c.expected);
    }
    // 7874 pixels per metre is 7874 × 0.0254 ≈ 200 dots per inch.
    EXPECT_EQ(read(cases[0].bmp).dpi(), 200);
}

TEST(BmpFile, MalformedFilesGiveClearErrors) {
    // A 3 × 2 eight-bit picture with a two-colour palette, each row of three indices padded to
    // four bytes.
    Bmp good{40, 3, 2, 8, 0, 2, 0, {}, {kRed, kGreen}, {0, 1, 0, 0, 1, 0, 1, 0}};
    Bytes ok = good.bytes();
    // Changes one field and rebuilds the file, so offsets and sizes stay consistent with each
    // other.
    auto with = [&](auto change) {
        Bmp b = good;
        change(b);
        return b.bytes();
    };
    // Overwrites one 32-bit field of the good bytes and leaves the rest, so the file contradicts
    // itself: offset 22 is the height, 18 the width, 46 the colours used, 14 the header size, 30
    // the compression and 10 the pixel offset.
    auto patched = [&](std::size_t at, std::uint32_t v) {
        Bytes b = ok;
        put32(b, at, v);
        return b;
    };
    struct Case {
        const char* name;
        Bytes bytes;
        const char* reason;
    } cases[] = {
        {"not a bitmap", Bytes{'P', '6', 0, 0}, "not a Windows bitmap"},
        {"header only", Bytes(ok.begin(), ok.begin() + 30), "truncated"},
        {"pixel data cut short", Bytes(ok.begin(), ok.end() - 3), "truncated"},
        {"huge claimed size", patched(22, 0x7FFFFFFF), "too large"},
        {"huge size that fits the limits", patched(22, 20000), "truncated"},
        {"zero width", patched(18, 0), "invalid picture size"},
        {"index outside the palette", with([](Bmp& b) { b.pixels[5] = 2; }), "outside the palette"},
        {"4-bit index outside",
         with([](Bmp& b) { b.bpp = 4, b.pixels = {0x12, 0, 0, 0, 0, 0, 0, 0}; }),
         "outside the palette"},
        {"1-bit with one colour", with([](Bmp& b) {
             // 0x20 sets the third pixel to index 1, which a one-colour palette does not have.
             b.bpp = 1, b.colorsUsed = 1, b.palette = {kRed},
             b.pixels = {0x20, 0, 0, 0, 0, 0, 0, 0};
         }),
         "outside the palette"},
        {"palette larger than the depth", patched(46, 300), "palette"},
        {"odd depth", with([](Bmp& b) { b.bpp = 7; }), "unsupported depth"},
        {"header size", patched(14, 77), "unsupported header size"},
        {"compression", patched(30, 4), "unsupported compression"},
        {"pixel offset past the end", patched(10, 5000), "truncated"},
        {"RLE running past the picture", with([](Bmp& b) {
             // A run of nine pixels in a row only three pixels wide.
             b.compression = 1, b.pixels = {9, 0, 0, 1};
         }),
         "runs past"},
        {"RLE without an end", with([](Bmp& b) {
             // A run of two followed by no end-of-line or end-of-bitmap code.
             b.compression = 1, b.pixels = {2, 0};
         }),
         "truncated"},
        {"RLE header claiming a huge picture", with([](Bmp& b) {
             // The header claims 240 million pixels while the pixel data is two bytes.
             b.compression = 1, b.width = 60000, b.height = 4000, b.pixels = {0, 1};
         }),
         "too small for the picture size"},
    };
    // Any exception other than ImageError escapes and fails the test; the message must name the
    // file given as "bad.bmp" and contain the expected reason.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            (void)readBmpMemory(c.bytes.data(), c.bytes.size(), "bad.bmp");
            ADD_FAILURE() << "was read";
        } catch (const ImageError& e) {
            std::string what = e.what();
            EXPECT_NE(what.find("bad.bmp"), std::string::npos) << what;
            EXPECT_NE(what.find(c.reason), std::string::npos) << what;
        }
    }
}

TEST(BmpFile, WriteAndReadBackEveryFormat) {
    TempDir dir;
    Image colour = pagePicture(13, 5);
    colour.setDpi(300);
    // Thirteen pixels wide gives rows that need padding: 13 bytes become 16 at eight bits, and 13
    // bits need 2 bytes padded to 4.
    Image pal(13, 5, PixelFormat::Bits8);
    pal.setPalette({kRed, kGreen, kBlue});
    Image mono(13, 5, PixelFormat::Bits1);
    Image wide(13, 5, PixelFormat::Bits32);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 13; ++x) {
            pal.setIndex(x, y, (x + y) % 3);
            // (x · y) % 2 is 1 only where both x and y are odd.
            mono.setIndex(x, y, (x * y) % 2);
            wide.setPixel(x, y, colour.pixel(x, y));
        }
    // Each picture is written to the same file, overwriting the previous one, and read back; its
    // format, horizontal resolution and every colour must survive the round trip.
    for (const Image* image : {&colour, &pal, &mono, &wide}) {
        writeBmp(*image, dir.file("x.bmp"));
        Image back = readBmp(dir.file("x.bmp"));
        EXPECT_EQ(back.format(), image->format());
        EXPECT_EQ(back.xPixelsPerMetre(), image->xPixelsPerMetre());
        EXPECT_EQ(colours(back), colours(*image));
    }
    // Reading a file that does not exist raises an ImageError.
    EXPECT_THROW(readBmp(dir.file("missing.bmp")), ImageError);
}
