// The Group 4 coder against libtiff's: the same strip bytes and the same file from the writer,
// the same rows from the decoder, and libtiff's outcome for every strip the decoder declines.
#include "quillbox/imaging/G4Codec.h"
#include "quillbox/imaging/Dither.h"
#include "quillbox/imaging/TiffFile.h"
#include "ImagingTestUtil.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <tiffio.h>

#include <cstdarg>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace qbx::imaging;
using namespace qbx::imaging::test;
using qbx::test::TempDir;

namespace {

using Rows = std::vector<std::vector<std::uint8_t>>;

qbx::LocalTime writtenAt() {
    qbx::LocalTime t;
    t.year = 2026;
    t.month = 11;
    t.day = 30;
    t.hour = 23;
    t.minute = 59;
    t.second = 58;
    return t;
}

Image bilevel(int w, int h, const std::function<bool(int x, int y)>& black) {
    Image image(w, h, PixelFormat::Bits1);
    image.setPalette({Rgb{255, 255, 255}, Rgb{0, 0, 0}});
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (black(x, y))
                image.setIndex(x, y, 1);
    return image;
}

Image ditheredNoise(int w, int h, unsigned seed) {
    Image grey(w, h, PixelFormat::Bits24);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            grey.setPixel(x, y, qbx::imaging::test::grey(static_cast<int>(rng() % 256)));
    return ditherFloydSteinberg(grey);
}

Image ditheredPage(int w, int h) {
    return ditherFloydSteinberg(pagePicture(w, h, 7));
}

// Word-like blocks of ragged glyphs on lines, as on a text page.
Image textBlocks(int w, int h) {
    std::mt19937 rng(3);
    std::vector<std::pair<int, int>> words; // [from, to) on every line
    for (int x = 10; x < w - 40;) {
        const int len = 20 + static_cast<int>(rng() % 100);
        words.emplace_back(x, std::min(x + len, w));
        x += len + 12 + static_cast<int>(rng() % 8);
    }
    std::vector<std::uint8_t> glyph(static_cast<std::size_t>(w) * 22);
    for (auto& g : glyph)
        g = rng() % 100 < 45;
    return bilevel(w, h, [&](int x, int y) {
        const int line = y % 36;
        if (line < 8 || line >= 30)
            return false;
        for (auto [from, to] : words)
            if (x >= from && x < to)
                return glyph[static_cast<std::size_t>(line - 8) * w + x] != 0;
        return false;
    });
}

// Row y: white up to 7y (wrapping), black after it. The runs on either side take every
// terminating and make-up code of both colours, all in horizontal mode.
Image runLengths(int w, int h) {
    return bilevel(w, h, [&](int x, int y) { return x >= (7 * y) % w; });
}

// The strip and rows libtiff makes and reads, as the writer did before it had its own coder.
void writeWithLibtiff(const Image& image, const std::string& path, int fillOrder = 1,
                      std::uint32_t rowsPerStrip = 2147483647,
                      int photometric = PHOTOMETRIC_MINISWHITE) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(image.width()));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(image.height()));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
    if (fillOrder != 1)
        TIFFSetField(tif, TIFFTAG_FILLORDER, fillOrder);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<double>(image.dpi()));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<double>(image.dpiY()));
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_SOFTWARE, kTiffSoftware);
    TIFFSetField(tif, TIFFTAG_DATETIME, "2026:11:30 23:59:58");
    std::vector<std::uint8_t> row(image.stride());
    for (int y = 0; y < image.height(); ++y) {
        std::copy(image.row(y), image.row(y) + row.size(), row.begin());
        ASSERT_GE(TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0), 0);
    }
    TIFFClose(tif);
}

std::vector<std::uint8_t> rawStrip(const std::string& path) {
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif)
        return {};
    std::vector<std::uint8_t> strip(TIFFGetStrileByteCount(tif, 0));
    TIFFReadRawStrip(tif, 0, strip.data(), static_cast<tmsize_t>(strip.size()));
    TIFFClose(tif);
    return strip;
}

// libtiff's decoding as readTiff used it: the rows, or nothing when it reports an error.
std::string libtiffError;
extern "C" void keepLibtiffError(const char*, const char* fmt, va_list ap) {
    char buf[256];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    if (libtiffError.empty())
        libtiffError = buf;
}

std::optional<Rows> libtiffRows(const std::string& path) {
    libtiffError.clear();
    TIFFErrorHandler oldError = TIFFSetErrorHandler(keepLibtiffError);
    TIFFErrorHandler oldWarning = TIFFSetWarningHandler(nullptr);
    std::optional<Rows> rows;
    if (TIFF* tif = TIFFOpen(path.c_str(), "r")) {
        std::uint32_t h = 0;
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
        rows.emplace(h, std::vector<std::uint8_t>(static_cast<std::size_t>(TIFFScanlineSize(tif))));
        for (std::uint32_t y = 0; y < h && rows; ++y)
            if (TIFFReadScanline(tif, (*rows)[y].data(), y, 0) < 0)
                rows.reset();
        TIFFClose(tif);
    }
    TIFFSetErrorHandler(oldError);
    TIFFSetWarningHandler(oldWarning);
    if (!libtiffError.empty())
        rows.reset();
    return rows;
}

Rows rowsOf(const Image& image) {
    Rows rows;
    for (int y = 0; y < image.height(); ++y)
        rows.emplace_back(image.row(y), image.row(y) + image.stride());
    return rows;
}

// The rows with the bits past the width cleared: libtiff leaves them as they were in the
// buffer, which for readTiff's uninitialised picture is anything.
Rows pixelsOnly(Rows rows, int width) {
    if (width % 8)
        for (auto& row : rows)
            row.back() &= static_cast<std::uint8_t>(0xff00 >> (width % 8));
    return rows;
}

std::optional<Rows> decodeRows(const std::vector<std::uint8_t>& strip, int w, int h) {
    const std::size_t stride = (static_cast<std::size_t>(w) + 7) / 8;
    std::vector<std::uint8_t> out(stride * static_cast<std::size_t>(h));
    if (!decodeG4(strip.data(), strip.size(), w, h, out.data(), stride))
        return std::nullopt;
    Rows rows;
    for (int y = 0; y < h; ++y)
        rows.emplace_back(out.begin() + static_cast<std::ptrdiff_t>(y * stride),
                          out.begin() + static_cast<std::ptrdiff_t>((y + 1) * stride));
    return rows;
}

struct Picture {
    const char* name;
    Image image;
};

std::vector<Picture> pictures() {
    std::vector<Picture> p = {
        {"dithered noise", ditheredNoise(301, 60, 1)},
        {"dithered page", ditheredPage(1654, 240)},
        {"text blocks", textBlocks(1654, 120)},
        {"all white", bilevel(1654, 30, [](int, int) { return false; })},
        {"all black", bilevel(1654, 30, [](int, int) { return true; })},
        {"all white, wider than the longest code", bilevel(4961, 3, [](int, int) { return false; })},
        {"all black, wider than the longest code", bilevel(4961, 3, [](int, int) { return true; })},
        {"alternating pixels", bilevel(1654, 40, [](int x, int) { return x % 2 == 1; })},
        {"checkerboard of pixels", bilevel(1653, 40, [](int x, int y) { return (x + y) % 2 == 0; })},
        {"every run length", runLengths(2700, 400)},
        {"one row", ditheredPage(1654, 1)},
        {"one column", ditheredNoise(1, 80, 2)},
        {"black first pixel and black last pixel",
         bilevel(70, 6, [](int x, int y) { return x == 0 || x == 69 || (x + y) % 9 == 0; })},
    };
    for (int w : {1, 7, 8, 9, 63, 64, 65, 1728, 4961})
        p.push_back({"dithered page of this width", ditheredPage(w, 24)});
    return p;
}

} // namespace

TEST(G4Codec, MakesLibtiffsStripAndFileAndReadsItsRows) {
    TempDir dir;
    for (Picture& p : pictures()) {
        SCOPED_TRACE(std::string(p.name) + ", " + std::to_string(p.image.width()) + " x " +
                     std::to_string(p.image.height()));
        p.image.setDpi(200);
        writeWithLibtiff(p.image, dir.file("libtiff.tif"));
        const std::vector<std::uint8_t> theirs = rawStrip(dir.file("libtiff.tif"));

        G4Encoder encoder(p.image.width());
        for (int y = 0; y < p.image.height(); ++y)
            encoder.addRow(p.image.row(y));
        EXPECT_EQ(encoder.finish(), theirs);

        // The writer's whole file, tags and layout included, is the one libtiff made.
        writeTiffG4(p.image, dir.file("ours.tif"), writtenAt());
        EXPECT_TRUE(dir.read("ours.tif") == dir.read("libtiff.tif"));

        // Our decoder gives libtiff's rows (bits past the width included), and readTiff them.
        const std::optional<Rows> expected = libtiffRows(dir.file("libtiff.tif"));
        ASSERT_TRUE(expected);
        EXPECT_EQ(decodeRows(theirs, p.image.width(), p.image.height()), expected);
        EXPECT_EQ(rowsOf(readTiff(dir.file("libtiff.tif"))), *expected);
        EXPECT_EQ(rowsOf(p.image), *expected);
    }
}

TEST(G4Codec, EncoderIgnoresBitsPastTheWidth) {
    const Image image = ditheredNoise(13, 9, 5);
    G4Encoder clean(13), dirty(13);
    for (int y = 0; y < 9; ++y) {
        clean.addRow(image.row(y));
        std::vector<std::uint8_t> row(image.row(y), image.row(y) + 2);
        row[1] |= 0x07;
        dirty.addRow(row.data());
    }
    EXPECT_EQ(dirty.finish(), clean.finish());
}

TEST(G4Codec, DecoderDeclinesEveryCutShortStrip) {
    const Image image = ditheredPage(40, 12);
    G4Encoder encoder(40);
    for (int y = 0; y < 12; ++y)
        encoder.addRow(image.row(y));
    const std::vector<std::uint8_t> strip = encoder.finish();
    for (std::size_t n = 0; n < strip.size(); ++n)
        EXPECT_FALSE(decodeRows({strip.begin(), strip.begin() + static_cast<std::ptrdiff_t>(n)}, 40,
                                12))
            << n << " of " << strip.size() << " bytes";
    // Asking for more rows than the strip holds runs into its EOFB.
    EXPECT_FALSE(decodeRows(strip, 40, 13));
    EXPECT_TRUE(decodeRows(strip, 40, 12));
}

// Code words written out as bits, then EOFB and the zero bits to the byte boundary.
std::vector<std::uint8_t> stripOf(std::string bits) {
    bits += "000000000001000000000001";
    bits.resize((bits.size() + 7) / 8 * 8, '0');
    std::vector<std::uint8_t> bytes(bits.size() / 8);
    for (std::size_t i = 0; i < bits.size(); ++i)
        if (bits[i] == '1')
            bytes[i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
    return bytes;
}

// Steps that end a row, or would run past it or back over a0: the decoder keeps to the row's
// bounds exactly, and what it accepts is the row the codes say.
TEST(G4Codec, DecoderKeepsEachStepWithinTheRow) {
    // H = 001, then the runs: white 3 = 1000, black 2 = 11, white 10 = 00111, black 54 =
    // 000000111000.
    const std::string whiteThreeBlackTwo = "001" "1000" "11";
    struct Case {
        const char* name;
        int width;
        int height;
        std::string codes;
        std::optional<Rows> rows;
    } cases[] = {
        {"V0 onto the row's end", 8, 1, "1", Rows{{0x00}}},
        {"VR1 past the row's end", 8, 1, "011", std::nullopt},
        {"a pass with no b2 in the row", 8, 1, "0001", std::nullopt},
        {"H, then V0 onto the end", 8, 1, whiteThreeBlackTwo + "1", Rows{{0x18}}},
        {"a run past the row's end", 8, 1, "001" "00111" "11", std::nullopt},
        // Row 2: V0 to 3, then VL3 from b1 = 5 lands on 2, left of a0.
        {"a vertical mode back over a0", 8, 2, whiteThreeBlackTwo + "1" "1" "0000010",
         std::nullopt},
        // The second run ends exactly at a width that fills its last word; the next row
        // repeats it with V0s.
        {"H to the end of a whole word, twice", 64, 2, "001" "00111" "000000111000" "1" "1",
         Rows(2, {0x00, 0x3f, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decodeRows(stripOf(c.codes), c.width, c.height), c.rows) << c.name;
}

// Whatever is wrong with a strip, readTiff ends as libtiff does: the same rows (decoded by
// libtiff when ours declines) or an ImageError.
TEST(G4Codec, DamagedStripsReadAsLibtiffReadsThem) {
    TempDir dir;
    Image image = ditheredPage(45, 16);
    image.setDpi(200);
    writeTiffG4(image, dir.file("t.tif"), writtenAt());
    const std::string file = dir.read("t.tif");
    const std::size_t stripBytes = rawStrip(dir.file("t.tif")).size();
    ASSERT_GT(stripBytes, 8u);

    auto check = [&](const std::string& bytes, const std::string& what) {
        dir.write("d.tif", bytes);
        const std::optional<Rows> expected = libtiffRows(dir.file("d.tif"));
        try {
            const Image back = readTiff(dir.file("d.tif"));
            ASSERT_TRUE(expected) << what << ": libtiff reports " << libtiffError;
            EXPECT_EQ(pixelsOnly(rowsOf(back), 45), *expected) << what;
        } catch (const ImageError& e) {
            EXPECT_FALSE(expected) << what << ": " << e.what();
        }
    };
    // The strip starts right after the 8-byte header.
    for (std::size_t bit = 0; bit < 8 * stripBytes; ++bit) {
        std::string bytes = file;
        bytes[8 + bit / 8] = static_cast<char>(bytes[8 + bit / 8] ^ (0x80 >> (bit % 8)));
        check(bytes, "bit " + std::to_string(bit) + " flipped");
    }
    // A strip said to run past the end of the file.
    {
        std::string bytes = file;
        const std::size_t ifd = static_cast<unsigned char>(bytes[4]) |
                                static_cast<std::size_t>(static_cast<unsigned char>(bytes[5])) << 8;
        const std::size_t entries = static_cast<unsigned char>(bytes[ifd]);
        for (std::size_t e = 0; e < entries; ++e) {
            const std::size_t at = ifd + 2 + 12 * e;
            if (static_cast<unsigned char>(bytes[at]) == 279 % 256 && bytes[at + 1] == 279 / 256) {
                const std::size_t past = file.size() + 50;
                bytes[at + 8] = static_cast<char>(past & 0xff);
                bytes[at + 9] = static_cast<char>(past >> 8);
            }
        }
        ASSERT_NE(bytes, file);
        check(bytes, "strip byte count past the end");
    }
    for (std::size_t from : {stripBytes - 3, stripBytes / 2, std::size_t{0}}) {
        std::string bytes = file;
        std::fill(bytes.begin() + 8 + static_cast<std::ptrdiff_t>(from),
                  bytes.begin() + 8 + static_cast<std::ptrdiff_t>(stripBytes), '\0');
        check(bytes, "zeros from byte " + std::to_string(from));
    }
}

// Files laid out otherwise than our twins are libtiff's to read; a twin whose set bits mean
// white is ours, with the same bits.
TEST(G4Codec, OtherLayoutsReadAsLibtiffReadsThem) {
    TempDir dir;
    Image image = ditheredPage(61, 20);
    image.setDpi(200);
    struct Layout {
        const char* name;
        int fillOrder;
        std::uint32_t rowsPerStrip;
        int photometric;
    } layouts[] = {
        {"bits in reverse order", FILLORDER_LSB2MSB, 2147483647, PHOTOMETRIC_MINISWHITE},
        {"several strips", FILLORDER_MSB2LSB, 6, PHOTOMETRIC_MINISWHITE},
        {"set bits white", FILLORDER_MSB2LSB, 2147483647, PHOTOMETRIC_MINISBLACK},
    };
    for (const Layout& l : layouts) {
        writeWithLibtiff(image, dir.file("o.tif"), l.fillOrder, l.rowsPerStrip, l.photometric);
        const Image back = readTiff(dir.file("o.tif"));
        EXPECT_EQ(pixelsOnly(rowsOf(back), 61), rowsOf(image)) << l.name;
        EXPECT_EQ(back.palette()[1], l.photometric == PHOTOMETRIC_MINISWHITE ? (Rgb{0, 0, 0})
                                                                             : (Rgb{255, 255, 255}))
            << l.name;
    }
}
