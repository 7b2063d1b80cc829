// Setting a JPEG stream's resolution without touching its scans.
#include "quillbox/imaging/JpegMarkers.h"
#include "ImagingTestUtil.h"
#include "quillbox/imaging/JpegFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace qbx::imaging;
using namespace qbx::imaging::test;
using qbx::test::TempDir;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A colour JPEG at 72 dpi whose JFIF segment (SOI, then 18 bytes of APP0) can be swapped.
Bytes colourJpeg() {
    TempDir dir;
    Image picture = pagePicture(64, 48);
    picture.setDpi(72);
    writeJpeg(picture, dir.file("p.jpg"), 85);
    std::ifstream in(dir.file("p.jpg"), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The stream with its APP0 segment replaced by `segment` (none when empty).
Bytes withSegment(const Bytes& jpeg, const Bytes& segment) {
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    out.insert(out.end(), segment.begin(), segment.end());
    out.insert(out.end(), jpeg.begin() + 20, jpeg.end());
    return out;
}

Bytes scans(const Bytes& jpeg) {
    const auto m = readJpegMarkers(jpeg);
    return m ? Bytes(jpeg.begin() + std::ptrdiff_t(m->sosOffset), jpeg.end()) : Bytes{};
}

const Bytes kJfifDpcm = {0xff, 0xe0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 2, 0, 118, 0, 118, 0, 0};
const Bytes kAdobeRgb = {0xff, 0xee, 0, 14, 'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 0};
const Bytes kAdobeYcc = {0xff, 0xee, 0, 14, 'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 1};

} // namespace

// The density lands in the JFIF segment (one is added where there is none) and is read back;
// the scans and the colours stay; a stream whose colours a JFIF segment would change is refused.
TEST(JpegMarkers, SetsTheDensityAndNothingElse) {
    const Bytes original = colourJpeg();
    const Image pixels = readJpegMemory(original.data(), original.size());
    struct Case {
        const char* name;
        Bytes segment; // in place of the JFIF segment
        bool takes;
        int dpi;        // read back afterwards
        bool sameBytes; // the stream unchanged
    };
    const std::vector<Case> cases{
        {"JFIF at 72 dpi", Bytes(original.begin() + 2, original.begin() + 20), true, 300, false},
        {"JFIF at 118 per cm, 300 dpi already", kJfifDpcm, true, 300, true},
        {"no APP0", {}, true, 300, false},
        {"Adobe YCbCr", kAdobeYcc, true, 300, false},
        {"Adobe RGB", kAdobeRgb, false, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes before = withSegment(original, c.segment);
        Bytes jpeg = before;
        EXPECT_EQ(setJfifDensity(jpeg, 300, 300), c.takes);
        EXPECT_EQ(jpeg == before, c.sameBytes);
        EXPECT_TRUE(scans(jpeg) == scans(original));
        if (!c.takes)
            continue;
        const Image back = readJpegMemory(jpeg.data(), jpeg.size());
        EXPECT_EQ(back.dpi(), c.dpi);
        ASSERT_EQ(back.width(), pixels.width());
        for (int y = 0; y < back.height(); y += 7)
            for (int x = 0; x < back.width(); x += 7)
                ASSERT_EQ(back.pixel(x, y), pixels.pixel(x, y)) << x << "," << y;
    }
}

// Streams that are no JPEG, or end inside their header, are left alone.
TEST(JpegMarkers, DamagedHeadersAreRefused) {
    const Bytes jpeg = colourJpeg();
    const std::size_t sos = readJpegMarkers(jpeg)->sosOffset;
    for (const Bytes& bad : {Bytes{}, Bytes{0xff, 0xd8}, Bytes(jpeg.begin() + 1, jpeg.end()),
                             Bytes(jpeg.begin(), jpeg.begin() + std::ptrdiff_t(sos - 3))}) {
        EXPECT_FALSE(readJpegMarkers(bad));
        Bytes copy = bad;
        EXPECT_FALSE(setJfifDensity(copy, 300, 300));
        EXPECT_TRUE(copy == bad);
    }
    Bytes copy = jpeg;
    EXPECT_FALSE(setJfifDensity(copy, 0, 300));
    EXPECT_FALSE(setJfifDensity(copy, 300, 70000));
    EXPECT_TRUE(copy == jpeg);
}
