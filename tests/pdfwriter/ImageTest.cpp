// Image resources: JPEG and TIFF headers, the embedded streams, placing with FitImage, and
// damaged files.
#include "quillbox/pdfwriter/ImageHeaders.h"
#include "quillbox/pdfwriter/TPDFWriter.h"
#include "tests/pdfwriter/PdfTestUtil.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

using namespace qbx;
using namespace qbx::pdf;

namespace {

// Two bytes, high byte first, as JPEG writes segment lengths and frame dimensions; for example
// 1700 gives 0x06 0xA4.
std::string be16(int v) { return {char(v >> 8), char(v & 0xFF)}; }
// Two bytes, low byte first, for the little-endian ("II") TIFF structures built below; for example
// 42 gives 0x2A 0x00.
std::string le16(int v) { return {char(v & 0xFF), char(v >> 8)}; }
// Four bytes, low byte first; for example the directory offset 8 gives 08 00 00 00.
std::string le32(uint32_t v) {
    return {char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF), char(v >> 24)};
}

// The length field counts its own two bytes but not the marker, so a 15-byte body is written as
// FF, marker, 00 11, then the body.
std::string segment(int marker, const std::string& body) {
    return std::string("\xFF") + char(marker) + be16(int(body.size()) + 2) + body;
}
// APP0 body: "JFIF" and its NUL, version 1.2, the density unit, x and y densities, then two zero
// thumbnail dimensions.
std::string jfif(int unit, int x, int y) {
    return segment(0xE0, std::string("JFIF\0\x01\x02", 7) + char(unit) + be16(x) + be16(y) +
                             std::string(2, '\0'));
}
// A frame header whose components are numbered 1, 2, ... with 1x1 sampling.
std::string sof(int w, int h, int comps, int marker = 0xC0, int precision = 8) {
    // JPEG puts the height before the width; the fixed part is 6 bytes, so three components make a
    // 15-byte body and a 19-byte segment.
    std::string body = char(precision) + be16(h) + be16(w) + char(comps);
    // Each component is an id, sampling byte 0x11 and quantisation table 0.
    for (int c = 1; c <= comps; ++c)
        body += std::string{char(c), '\x11', '\0'};
    return segment(marker, body);
}
// A scan over the given components, with entropy-coded bytes holding a stuffed 0xFF and a
// restart marker.
std::string scan(int comps, int first = 1) {
    // The scan header starts with its component count.
    std::string body(1, char(comps));
    // Components are numbered from first, so scan(1, 2) names component 2, which a one-component
    // frame never defines.
    for (int c = first; c < first + comps; ++c)
        body += std::string{char(c), '\0'};
    // Spectral selection 0 to 63 and successive approximation 0.
    body += std::string("\0\x3F\0", 3);
    // The data after the scan header holds FF 00 and the restart marker FF D0, which a reader must
    // pass over as picture data rather than end the scan there.
    return segment(0xDA, body) + std::string("\x12\xFF\x00\x34\xFF\xD0\x56", 7);
}
// Wraps the body in the start-of-image and end-of-image markers.
std::string jpeg(const std::string& body) { return "\xFF\xD8" + body + "\xFF\xD9"; }
// A whole picture, as the writer takes it.
std::string picture(int w, int h, int comps, const std::string& before = {}) {
    // Segments in before go ahead of the frame, for example a JFIF segment that sets the
    // densities.
    return jpeg(before + sof(w, h, comps) + scan(comps));
}

// A little-endian TIFF structure with the given directory entries (SHORT/LONG values
// inline, rationals after the directory).
struct TiffEntry {
    int tag, type;
    uint32_t count, value;
};
// Builds an 8-byte header, one directory of three entries, then the XResolution and YResolution
// rationals.
std::string tiffWithResolution(uint32_t xNum, uint32_t xDen, uint32_t yNum, uint32_t yDen,
                               int unit) {
    // Byte order "II", the magic 42, and the first directory at offset 8.
    std::string t = "II" + le16(42) + le32(8);
    const int n = 3;
    // 8 header bytes, 2 for the entry count, 12 per entry and 4 for the next-directory offset give
    // 50, so the rationals start right after the directory.
    const uint32_t rat = 8 + 2 + 12 * n + 4;
    t += le16(n);
    // Tag 282 (XResolution), type 5 (RATIONAL), one value, stored at offset rat.
    t += le16(282) + le16(5) + le32(1) + le32(rat);
    // Tag 283 (YResolution) points at the second rational, eight bytes on.
    t += le16(283) + le16(5) + le32(1) + le32(rat + 8);
    // Tag 296 (ResolutionUnit) is a SHORT held inline, padded with a zero SHORT to fill the
    // four-byte value field.
    t += le16(296) + le16(3) + le32(1) + le16(unit) + le16(0);
    // A next-directory offset of 0 ends the chain after one directory.
    t += le32(0);
    // The x rational sits at 50 and the y rational at 58, matching the offsets written above.
    t += le32(xNum) + le32(xDen) + le32(yNum) + le32(yDen);
    return t;
}

std::optional<JpegInfo> header(const std::string& bytes) {
    return readJpegHeader(MemoryByteSource(bytes));
}

// Each test gets a fresh writer on a fixed clock and seeded random source, and a temporary folder
// for its input files.
struct Images : ::testing::Test {
    FixedClock clock = test::fixedClock();
    SeededRandom random{5};
    TPDFWriter w{clock, random};
    test::TempDir dir;

    // Writes the bytes into the temporary folder and returns the full path for AddImageFromFile.
    std::string write(const std::string& name, const std::string& bytes) {
        dir.write(name, bytes);
        return dir.file(name);
    }
    // Renders indirect object n as the text the tests compare against.
    std::string text(uint32_t n) { return objectText(w.document().indirect(n)); }
    // The drawing operators collected so far, which FitImage appends to.
    std::string content() { return w.document().painter; }
};

} // namespace

TEST(JpegHeader, DensitiesAndComponents) {
    auto a = header(jpeg(jfif(1, 200, 100) + sof(1700, 1100, 3)));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->width, 1700);
    EXPECT_EQ(a->height, 1100);
    EXPECT_EQ(a->components, 3);
    EXPECT_EQ(a->densityUnit, 1);
    EXPECT_EQ(a->xDensity, 200);
    EXPECT_EQ(a->yDensity, 100);
    // Exif: the first directory's resolution; unit centimetres counts in inches.
    const std::string exif = segment(0xE1, std::string("Exif\0\0", 6) +
                                               tiffWithResolution(300, 1, 600, 2, 2));
    // A DQT segment sits between the Exif and a progressive (0xC2) frame. The rationals are 300/1
    // and 600/2, so both densities come out as 300, with unit 2 (inches) reported as densityUnit
    // 1.
    auto b = header(jpeg(exif + segment(0xDB, std::string(65, '\0')) + sof(10, 20, 1, 0xC2)));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->densityUnit, 1);
    EXPECT_EQ(b->xDensity, 300);
    EXPECT_EQ(b->yDensity, 300);
    EXPECT_EQ(b->components, 1);
    const std::string exifCm = segment(0xE1, std::string("Exif\0\0", 6) +
                                                 tiffWithResolution(100, 1, 100, 1, 3));
    // Unit 3 is centimetres: 100 per centimetre times 2.54 gives 254 per inch.
    EXPECT_EQ(header(jpeg(exifCm + sof(1, 1, 4)))->xDensity, 254);
    // Fill bytes before a marker and stand-alone markers are stepped over.
    EXPECT_TRUE(header(jpeg(std::string("\xFF\xFF\xFF\xD0", 4) + sof(5, 5, 3))));
    // The real fixtures.
    auto page = readJpegHeader(MemoryByteSource(test::readFile(test::dataFile("page.jpg"))));
    ASSERT_TRUE(page);
    // Values of the page.jpg fixture: 170 pixels wide at density 20.
    EXPECT_EQ(page->width, 170);
    EXPECT_EQ(page->xDensity, 20);
}

TEST(JpegHeader, DamagedFilesGiveNothing) {
    // This ends with a 19-byte frame segment and the 2-byte end marker, so cutting 14 bytes keeps
    // only the frame's first 7 bytes, which end inside the height.
    const std::string good = jpeg(jfif(1, 200, 200) + sof(100, 100, 3));
    // Length 0 is shorter than the length field itself, and 60000 runs past the data. The
    // five-byte cut keeps FF D8 FF E0 and one length byte.
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"one byte", "\xFF"},
        {"not a JPEG", "GIF89a....."},
        {"no frame", jpeg(jfif(1, 1, 1))},
        {"zero width", jpeg(sof(0, 10, 3))},
        {"zero height", jpeg(sof(10, 0, 3))},
        {"cut in the frame header", good.substr(0, good.size() - 14)},
        {"cut in a segment length", good.substr(0, 5)},
        {"segment length 0", jpeg("\xFF\xE2" + be16(0) + sof(1, 1, 3))},
        {"segment length past the end", jpeg("\xFF\xE2" + be16(60000) + sof(1, 1, 3))},
        {"garbage between segments", jpeg(jfif(1, 1, 1) + "x" + sof(1, 1, 3))},
        {"lying Exif offsets",
         jpeg(segment(0xE1, std::string("Exif\0\0", 6) + "II" + le16(42) + le32(0x7FFFFFF0)))},
    };
    // Each damaged input must give an empty optional, and the case name labels any failure.
    for (const auto& [what, bytes] : cases)
        EXPECT_FALSE(header(bytes)) << what;
    // A short JFIF segment or an Exif with a bad structure only loses the density.
    auto h = header(jpeg(segment(0xE0, std::string("JFIF\0", 5)) +
                         segment(0xE1, std::string("Exif\0\0MM", 8)) + sof(3, 4, 3)));
    ASSERT_TRUE(h);
    // The JFIF body stops after its tag and the Exif lacks the 42 after "MM", so the frame is
    // still read but the density stays 0.
    EXPECT_EQ(h->xDensity, 0);
}

TEST(JpegCheck, TheWholeFileMustBeAnEmbeddablePicture) {
    const std::string page = test::readFile(test::dataFile("page.jpg"));
    // Offset of the baseline frame marker. From here, +1 is the frame type, +4 the precision, +6
    // inside the height, and +9 the component count.
    const size_t frame = page.find("\xFF\xC0");
    ASSERT_NE(frame, std::string::npos);
    const std::string cut = "the JPEG file is cut short";
    const std::string damaged = "the JPEG file is damaged";
    // Each input must be refused with exactly this reason. Byte +1 is changed to other frame
    // types, byte +4 to precision 12, and byte +9 to four components where the segment length has
    // room for three.
    const std::pair<std::string, std::string> refused[] = {
        {"", "not a JPEG file"},
        {"GIF89a", "not a JPEG file"},
        {page.substr(0, page.size() / 2), cut}, // cut in the picture data
        {page.substr(0, page.size() - 2), cut}, // no end-of-image marker
        {page.substr(0, frame + 6), cut},       // cut in the frame header
        {test::withByte(page, frame + 1, '\xC9'), "arithmetic-coded JPEG is not supported"},
        {test::withByte(page, frame + 1, '\xCA'), "arithmetic-coded JPEG is not supported"},
        {test::withByte(page, frame + 1, '\xC3'), "lossless JPEG is not supported"},
        {test::withByte(page, frame + 1, '\xC1'), "extended sequential JPEG is not supported"},
        {test::withByte(page, frame + 1, '\xC5'), "hierarchical JPEG is not supported"},
        {test::withByte(page, frame + 4, 12), "12-bit JPEG is not supported"},
        {test::withByte(page, frame + 9, 4),
         "the JPEG frame header is damaged"}, // 4 components in room for 3
        {jpeg(sof(8, 8, 2) + scan(2)), "JPEG with 2 colour components is not supported"},
        {jpeg(sof(0, 8, 3) + scan(3)), "the JPEG picture has no width or height"},
        {jpeg(sof(8, 8, 1) + scan(1, 2)), damaged}, // scans a component not framed
        {jpeg(scan(1) + sof(8, 8, 1)), damaged},    // a scan before the frame
        {jpeg(sof(8, 8, 1) + sof(8, 8, 1) + scan(1)), "the JPEG file has more than one frame"},
        {jpeg(jfif(1, 1, 1) + "x" + sof(8, 8, 1) + scan(1)), damaged},
        {jpeg(jfif(1, 1, 1)), "the JPEG file has no frame header"},
        {jpeg(sof(8, 8, 1)), "the JPEG file has no picture data"},
        {jpeg("\xFF\xE2" + be16(60000) + sof(1, 1, 3)), cut},
    };
    // A refusal carries no info, and the exact reason is compared. The input size labels a
    // mismatch.
    for (const auto& [bytes, why] : refused) {
        const JpegCheck c = inspectJpeg(MemoryByteSource(bytes));
        EXPECT_FALSE(c.info) << why;
        EXPECT_EQ(c.problem, why) << bytes.size();
    }
    // Accepted: the fixtures, a progressive picture of several scans with tables between
    // them, and fill bytes before markers.
    for (const char* name : {"page.jpg", "gray.jpg", "wide.jpg"}) {
        // Each fixture must be accepted; on failure its reason is printed.
        const JpegCheck c = inspectJpeg(MemoryByteSource(test::readFile(test::dataFile(name))));
        EXPECT_TRUE(c.info) << name << ": " << c.problem;
    }
    // A progressive frame with three scans: a DHT segment sits between the first two, and FF FF
    // fill bytes come before the last. scan(1, 2) names component 2, which this three-component
    // frame defines.
    const std::string progressive =
        jpeg(jfif(1, 300, 300) + sof(16, 8, 3, 0xC2) + scan(3) +
             segment(0xC4, std::string(20, '\0')) + scan(1) + "\xFF\xFF" + scan(1, 2));
    const JpegCheck p = inspectJpeg(MemoryByteSource(progressive));
    ASSERT_TRUE(p.info) << p.problem;
    EXPECT_EQ(p.info->width, 16);
    EXPECT_EQ(p.info->components, 3);
    EXPECT_EQ(p.info->xDensity, 300);
}

TEST(TiffHeader, FixturesBothByteOrders) {
    // The same page stored in both byte orders must give identical results.
    for (const char* name : {"mono2.tif", "mono2be.tif"}) {
        const std::string bytes = test::readFile(test::dataFile(name));
        auto p = readTiffHeader(MemoryByteSource(bytes), 0);
        ASSERT_TRUE(p) << name;
        EXPECT_EQ(p->width, 170);
        EXPECT_EQ(p->height, 220);
        // In CCITTFaxDecode's parameters, K = -1 means pure two-dimensional (Group 4) coding.
        EXPECT_EQ(p->k, -1);
        EXPECT_EQ(p->xResolution, 20);
        EXPECT_FALSE(p->blackIsZero);
        // Two strips of 110 rows each add up to the 220-row height.
        ASSERT_EQ(p->strips.size(), 2u) << name;
        EXPECT_EQ(p->strips[0].rows, 110);
        EXPECT_EQ(p->strips[1].rows, 110);
        EXPECT_EQ(p->pageCount, 1);
    }
    // The test expects a header even for page index 5 of this file, with fill order 2 and a single
    // strip.
    auto f = readTiffHeader(MemoryByteSource(test::readFile(test::dataFile("mono1fill2.tif"))), 5);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->fillOrder, 2);
    EXPECT_EQ(f->strips.size(), 1u);
}

TEST(TiffHeader, DamagedFilesGiveNothing) {
    const std::string good = test::readFile(test::dataFile("mono2.tif"));
    // The unpatched file is accepted first, so each case below fails only because of its patch.
    ASSERT_TRUE(readTiffHeader(MemoryByteSource(good), 1));
    // Overwrites bytes in place, keeping the file length, unless the patch runs past the end.
    auto patched = [&](size_t at, const std::string& bytes) {
        std::string s = good;
        s.replace(at, bytes.size(), bytes);
        return s;
    };
    // Find a directory entry by tag to lie about it.
    const uint32_t ifd = uint32_t((unsigned char)good[4]) | uint32_t((unsigned char)good[5]) << 8;
    // Walks the first directory as little-endian (a 2-byte count, then 12-byte entries) and
    // returns the entry's offset, or 0 when the tag is absent. Offset 0 holds the header, so it
    // can never be an entry.
    auto entryAt = [&](int tag) -> size_t {
        const int n = (unsigned char)good[ifd] | (unsigned char)good[ifd + 1] << 8;
        for (int i = 0; i < n; ++i) {
            // Each entry is a tag, type, count and four-byte value field, so +8 below is the value
            // field.
            const size_t e = ifd + 2 + 12 * size_t(i);
            if (((unsigned char)good[e] | (unsigned char)good[e + 1] << 8) == tag)
                return e;
        }
        return 0;
    };
    // The strip cases below patch tag 278, so it must exist here.
    ASSERT_NE(entryAt(278), 0u);
    // Standard tags: 256 is the width and 258 the bits per sample. Under 259, compression 5 is
    // LZW. 278 at 50 rows would need five strips for 220 rows, not two. 273 pointed at 0x7FFFFFFF
    // lies past the end.
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"no 42", patched(2, le16(43))},
        {"directory past the end", patched(4, le32(0xFFFFFF00))},
        {"cut short", good.substr(0, good.size() / 2)},
        {"zero width", patched(entryAt(256) + 8, le16(0))},
        {"rows per strip disagree with strip count", patched(entryAt(278) + 8, le32(50))},
        {"strip offsets past the end", patched(entryAt(273) + 8, le32(0x7FFFFFFF))},
        {"not CCITT", patched(entryAt(259) + 8, le16(5))},
        {"eight bits", patched(entryAt(258) + 8, le16(8))},
    };
    // Each patched file must give no header.
    for (const auto& [what, bytes] : cases)
        EXPECT_FALSE(readTiffHeader(MemoryByteSource(bytes), 1)) << what;
    // A directory chain that loops back on itself still ends.
    std::string loop = good;
    const int n = (unsigned char)good[ifd] | (unsigned char)good[ifd + 1] << 8;
    // The four bytes after the last entry are the next-directory offset. Pointing it at the
    // directory itself makes a cycle.
    loop.replace(ifd + 2 + 12 * size_t(n), 4, le32(ifd));
    // Even with the cycle, the test expects a result counting a single page.
    auto p = readTiffHeader(MemoryByteSource(loop), 3);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->pageCount, 1);
}

TEST_F(Images, JpegStreamIsTheFileUnchanged) {
    const std::string path = test::dataFile("page.jpg");
    TPDFImage* im = w.AddImageFromFile(path, 0);
    ASSERT_TRUE(im);
    const std::string file = test::readFile(path);
    // Right after adding, Length already equals the file size but the stream holds no bytes yet.
    EXPECT_EQ(text(im->number),
              "<<\n/Length " + std::to_string(file.size()) +
                  "\n/Type /XObject\n/Subtype /Image\n/Width 170\n/Height 220\n"
                  "/ColorSpace /DeviceRGB\n/BitsPerComponent 8\n/Filter /DCTDecode\n>>\n"
                  "stream\n\nendstream"); // the file's bytes are read only when saving
    // The image is fitted onto the whole page, so the save has something to write.
    EXPECT_TRUE(w.FitImage(0, 0, 612, 792, 1, 1, 0));
    const std::string out = dir.file("j.pdf");
    ASSERT_TRUE(w.SaveToFile(out));
    const std::string pdf = test::readFile(out);
    // The search text "/DCTDecode\n>>\nstream\n" is 21 bytes, so the file's bytes start at at +
    // 21.
    const size_t at = pdf.find("/DCTDecode\n>>\nstream\n");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(pdf.substr(at + 21, file.size()), file);
    // "\nendstream\n" is 11 bytes and must follow the copied file directly.
    EXPECT_EQ(pdf.substr(at + 21 + file.size(), 11), "\nendstream\n");
    test::expectReadersAccept(out);
}

// The image bytes are read at save time: a picture changed or gone by then fails the save with
// a reason naming it, and the file being replaced stays whole.
TEST_F(Images, ImageChangedBeforeTheSaveIsNamedInTheReason) {
    const std::string out = dir.file("kept.pdf");
    // Each case changes the picture in its own way and expects its own reason.
    const struct {
        const char* name;
        void (*change)(const std::string& path);
        const char* reason;
    } cases[] = {
        {"grown.jpg", [](const std::string& p) { std::ofstream(p, std::ios::app) << "x"; },
         "the file changed since it was added"},
        {"gone.jpg", [](const std::string& p) { std::filesystem::remove(p); },
         "No such file or directory"},
    };
    // NewDocument before each case, so an image from the previous case is not part of this save.
    for (const auto& c : cases) {
        const std::string image = write(c.name, picture(8, 8, 3));
        w.NewDocument();
        ASSERT_TRUE(w.AddImageFromFile(image, 0)) << c.name;
        ASSERT_TRUE(w.FitImage(0, 0, 612, 792, 1, 1, 0));
        // The target already holds "old", which a failed save must leave as it is.
        std::ofstream(out, std::ios::binary | std::ios::trunc) << "old";
        // The change happens after the add but before the save, which is when the bytes are read.
        c.change(image);
        EXPECT_FALSE(w.SaveToFile(out)) << c.name;
        // The reason starts with the picture's path, so a document with several images names the
        // one at fault.
        EXPECT_EQ(w.SaveError(), image + ": " + c.reason);
        EXPECT_EQ(test::readFile(out), "old");
    }
}

TEST_F(Images, ColourSpacesByComponentCount) {
    // CMYK also gets a Decode array that inverts each of its four components.
    const std::pair<int, const char*> cases[] = {
        {1, "/ColorSpace /DeviceGray\n/BitsPerComponent"},
        {3, "/ColorSpace /DeviceRGB\n/BitsPerComponent"},
        {4, "/ColorSpace /DeviceCMYK\n/Decode [ 1 0 1 0 1 0 1 0 ]\n/BitsPerComponent"},
    };
    for (const auto& [comps, expected] : cases) {
        // The same file name is rewritten each round, but each add has already read the header it
        // needs.
        TPDFImage* im = w.AddImageFromFile(write("c.jpg", picture(8, 8, comps)), 0);
        ASSERT_TRUE(im);
        EXPECT_NE(text(im->number).find(expected), std::string::npos) << comps;
    }
}

TEST_F(Images, FitImageScalesCentresAndSquaresPixels) {
    w.SetPageSize("Letter");
    w.SetOrigin(1);
    w.SetMeasurementUnits(2);
    // 1000 x 2000 pixels into 8.5 x 11 inches: 396 x 792 points, 108 points from the left.
    TPDFImage* im = w.AddImageFromFile(write("a.jpg", picture(1000, 2000, 3)), 0);
    ASSERT_TRUE(im);
    // With no density the pixels count as square. In a 612 x 792 point box, a 1:2 picture is
    // height-limited: 792 tall, 396 wide. Centring (alignment 1) leaves (612 - 396) / 2 = 108 on
    // the left.
    ASSERT_EQ(w.FitImage(0, 0, 8.5, 11, 1, 1, 0), 1);
    EXPECT_EQ(content(), "q\n396 0 0 792 108 0 cm\n/" + im->name + " Do\nQ\n");
    // 200 x 100 dpi, 1700 x 1100 pixels: placed as 850 x 1100 square pixels.
    w.SelectPage(1);
    w.document().painter.clear();
    ASSERT_TRUE(w.AddImageFromFile(write("b.jpg", picture(1700, 1100, 3, jfif(1, 200, 100))), 0));
    // 1700 px at 200 dpi is 8.5 in and 1100 px at 100 dpi is 11 in, so with alignment 0 the
    // picture fills the 612 x 792 box exactly.
    ASSERT_EQ(w.FitImage(0, 0, 8.5, 11, 0, 0, 0), 1);
    EXPECT_NE(content().find("q\n612 0 0 792 0 0 cm\n"), std::string::npos) << content();
    // Right and bottom alignment.
    ASSERT_EQ(w.FitImage(0, 0, 17, 11, 2, 2, 0), 1);
    EXPECT_NE(content().find("q\n612 0 0 792 612 0 cm\n"), std::string::npos) << content();
    // Out of range arguments place nothing.
    const std::string before = content();
    // Alignments 3 and -1, and 4 as the last argument, are outside the accepted range, so these
    // calls return 0 and add nothing.
    EXPECT_EQ(w.FitImage(0, 0, 1, 1, 3, 0, 0), 0);
    EXPECT_EQ(w.FitImage(0, 0, 1, 1, 0, -1, 0), 0);
    EXPECT_EQ(w.FitImage(0, 0, 1, 1, 0, 0, 4), 0);
    EXPECT_EQ(content(), before);
}

TEST_F(Images, BadFilesAddNothingAndKeepTheSelectedImage) {
    // With no image added, nothing can be placed.
    EXPECT_EQ(w.FitImage(0, 0, 1, 1, 0, 0, 0), 0); // nothing selected yet
    TPDFImage* good = w.AddImageFromFile(test::dataFile("page.jpg"), 0);
    ASSERT_TRUE(good);
    // Failed adds must not leave objects behind, so the count is noted before them.
    const size_t objects = w.document().objects.size();
    const std::string tiff = test::readFile(test::dataFile("mono2.tif"));
    const std::pair<std::string, const char*> cases[] = {
        {"", "the file is empty"},
        {"hello", "not a JPEG or TIFF file"},
        {test::readFile(test::dataFile("page.jpg")).substr(0, 1000), "the JPEG file is cut short"},
        {picture(0, 5, 3), "the JPEG picture has no width or height"},
        {tiff.substr(0, 40), "not a one-bit CCITT TIFF page, or a damaged one"},
    };
    // Each failure sets ImageError to the given reason.
    for (const auto& [bytes, why] : cases) {
        EXPECT_FALSE(w.AddImageFromFile(write("bad", bytes), 0)) << why;
        EXPECT_EQ(w.ImageError(), why);
    }
    EXPECT_FALSE(w.AddImageFromFile(dir.file("does-not-exist.jpg"), 0));
    EXPECT_EQ(w.ImageError(), "No such file or directory");
    // A folder is refused the same way as any path that is not a regular file.
    EXPECT_FALSE(w.AddImageFromFile(dir.path().string(), 0)); // a folder
    EXPECT_EQ(w.ImageError(), "not a regular file");
    EXPECT_EQ(w.document().objects.size(), objects);
    // The failures did not change the selection, so FitImage still places the good picture.
    ASSERT_EQ(w.FitImage(0, 0, 100, 100, 0, 0, 0), 1);
    EXPECT_NE(content().find("/" + good->name + " Do"), std::string::npos);
}

TEST_F(Images, CcittStripsAndForm) {
    TPDFImage* one = w.AddImageFromFile(test::dataFile("mono1.tif"), 1);
    ASSERT_TRUE(one);
    EXPECT_NE(text(one->number).find("/Subtype /Image\n/Width 170\n/Height 220\n/ColorSpace "
                                     "/DeviceGray\n/BitsPerComponent 1\n/DecodeParms <<\n/K -1\n"
                                     "/Columns 170\n/Rows 220\n>>\n/Filter /CCITTFaxDecode\n>>\n"),
              std::string::npos)
        << text(one->number);
    // Unlike the JPEG image, this single-strip CCITT image is written without a /Type key.
    EXPECT_EQ(text(one->number).find("/Type"), std::string::npos);

    TPDFImage* two = w.AddImageFromFile(test::dataFile("mono2be.tif"), 1);
    ASSERT_TRUE(two);
    // The two-strip file becomes a form over the unit square, whose resources name its strip
    // images.
    const std::string form = text(two->number);
    EXPECT_NE(form.find("/Subtype /Form\n/BBox [ 0 0 1 1 ]\n/Resources <<\n/XObject <<\n/vTKZIm"),
              std::string::npos)
        << form;
    const auto* s = static_cast<TPDFStream*>(w.document().indirect(two->number));
    const std::string lines = inflateBytes(s->data);
    const auto& strips = w.document().images; // form made after its two strip images
    // The test expects the form's object number three past the first strip image.
    EXPECT_EQ(two->number, strips[0]->number + 3);
    // Each strip covers 110 of the 220 rows, so each is squeezed to half height. The first is
    // lifted by 0.5 and the second sits at 0.
    EXPECT_NE(lines.find("q 1 0 0 0.5 0 0.5 cm /vTKZIm"), std::string::npos) << lines;
    EXPECT_NE(lines.find(" Do Q\nq 1 0 0 0.5 0 0 cm /vTKZIm"), std::string::npos) << lines;
    EXPECT_EQ(two->width, 170);
    EXPECT_EQ(two->height, 220);
}

TEST_F(Images, BlackIsZeroAndFillOrder) {
    std::string tiff = test::readFile(test::dataFile("mono1fill2.tif"));
    TPDFImage* im = w.AddImageFromFile(test::dataFile("mono1fill2.tif"), 1);
    ASSERT_TRUE(im);
    EXPECT_EQ(text(im->number).find("BlackIs1"), std::string::npos);
    auto p = readTiffHeader(MemoryByteSource(tiff), 1);
    ASSERT_TRUE(p);
    ASSERT_TRUE(w.FitImage(0, 0, 100, 100, 0, 0, 0));
    const std::string out = dir.file("f.pdf");
    ASSERT_TRUE(w.SaveToFile(out));
    const std::string pdf = test::readFile(out);
    // The raw bytes of the only strip, taken from the TIFF at the offset and length the header
    // reports.
    std::string strip = tiff.substr(p->strips[0].offset, p->strips[0].length);
    // Fill order 2 stores each byte's bits in reverse order, so the saved stream must hold each
    // byte reversed; for example 0x01 becomes 0x80 and 0x06 becomes 0x60.
    for (char& c : strip) {
        unsigned char v = (unsigned char)c, r = 0;
        for (int b = 0; b < 8; ++b)
            if (v & (1 << b))
                r |= (unsigned char)(0x80 >> b);
        c = char(r);
    }
    EXPECT_NE(pdf.find("stream\n" + strip + "\nendstream"), std::string::npos);
    test::expectReadersAccept(out);

    // Photometric interpretation 1 (black is zero) sets BlackIs1.
    const uint32_t ifd = uint32_t((unsigned char)tiff[4]) | uint32_t((unsigned char)tiff[5]) << 8;
    // Reads the first directory as little-endian, as entryAt does above.
    const int n = (unsigned char)tiff[ifd] | (unsigned char)tiff[ifd + 1] << 8;
    // Tag 262 is the photometric interpretation. Setting the first byte of its inline SHORT makes
    // the value 1.
    for (int i = 0; i < n; ++i) {
        const size_t e = ifd + 2 + 12 * size_t(i);
        if (((unsigned char)tiff[e] | (unsigned char)tiff[e + 1] << 8) == 262)
            tiff[e + 8] = 1;
    }
    TPDFImage* b = w.AddImageFromFile(write("b.tif", tiff), 1);
    ASSERT_TRUE(b);
    EXPECT_NE(text(b->number).find("/Rows 220\n/BlackIs1 true\n>>"), std::string::npos);
}

TEST_F(Images, AFifoIsRefusedWithoutWaitingForAWriter) {
    const std::string fifo = dir.file("x.jpg");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The add runs on another thread, so a blocking open shows up as a timeout rather than a hung
    // test.
    auto added = std::async(std::launch::async, [&] { return w.AddImageFromFile(fifo, 0); });
    if (added.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "opening the FIFO blocked";
        // A writer lets the blocked open return, so the test ends.
        ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
    }
    // The FIFO must be refused with no image added.
    EXPECT_EQ(added.get(), nullptr);
    EXPECT_EQ(w.ImageError(), "not a regular file");
}

TEST_F(Images, OneImageOnTwoPagesIsWrittenOnce) {
    // Adds a second page, giving pages 1 and 2.
    w.NewPages(1);
    TPDFImage* im = w.AddImageFromFile(test::dataFile("gray.jpg"), 0);
    ASSERT_TRUE(im);
    for (int p : {1, 2}) {
        w.SelectPage(p);
        ASSERT_TRUE(w.FitImage(0, 0, 100, 100, 0, 0, 0));
    }
    const std::string out = dir.file("twice.pdf");
    ASSERT_TRUE(w.SaveToFile(out));
    const std::string pdf = test::readFile(out);
    // find and rfind agree when the JPEG filter appears at most once, so the picture's data is
    // written only once.
    EXPECT_EQ(pdf.find("/DCTDecode"), pdf.rfind("/DCTDecode"));
    const std::string entry = "/XObject <<\n/" + im->name + " " + std::to_string(im->number) + " 0 R";
    // The resource entry for the same object appears on both pages, so its first and last
    // positions differ.
    EXPECT_NE(pdf.find(entry), pdf.rfind(entry));
}

TEST_F(Images, ImageChangedBeforeSavingFailsTheSave) {
    const std::string img = write("p.jpg", test::readFile(test::dataFile("page.jpg")));
    ASSERT_TRUE(w.AddImageFromFile(img, 0));
    w.FitImage(0, 0, 100, 100, 0, 0, 0);
    dir.write("old.pdf", "precious");
    // The picture is replaced by shorter bytes after it was added and placed.
    dir.write("p.jpg", "shorter now");
    EXPECT_FALSE(w.SaveToFile(dir.file("old.pdf")));
    EXPECT_EQ(dir.read("old.pdf"), "precious");
    // Only p.jpg and old.pdf remain, so the failed save left no extra file in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              2);
}
