// PlacePageImage: page size and fitting box for each combination of the fitting choices.
#include "quillbox/pdfmaking/PageLayout.h"
#include "quillbox/pdfwriter/TPDFWriter.h"
#include "tests/pdfwriter/PdfTestUtil.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using namespace qbx;
using namespace qbx::pdf;
using namespace qbx::pdfmaking;

namespace {

// Two bytes, high byte first, as JPEG markers store their lengths and sizes.
std::string be16(int v) { return {char(v >> 8), char(v & 0xFF)}; }
// A JPEG of one grey component and a token scan: the writer checks its structure but never
// decodes it.
std::string jpegOf(int w, int h) {
    return std::string("\xFF\xD8\xFF\xC0", 4) + be16(11) + "\x08" + be16(h) + be16(w) +
           std::string("\x01\x01\x11\x00", 4) + std::string("\xFF\xDA", 2) + be16(8) +
           std::string("\x01\x01\x00\x00\x3F\x00", 6) + "\x2A\xFF\xD9";
}

// One row per fitting case: the scan's pixel size and resolution, the page size and flags, and the
// expected MediaBox and image matrix as text.
struct Layout {
    const char* what;
    PageSize size;
    int flags;
    int w, h, dpi;
    const char* mediaBox; // page size in points
    const char* cm;       // the image's placement line
};

} // namespace

TEST(PlacePageImage, SizesAndBoxes) {
    // A scan's size in points is pixels / dpi × 72. In the A4 row, 1700 × 2200 at 200 dpi is 612 ×
    // 792. It is scaled to A4's width by 595.2755 / 612 = 0.9727, giving a height of 770.3566. It
    // is then centred: (841.8897 − 770.3566) / 2 = 35.7665. In the expand-with-landscape row, 648
    // × 360 is centred on the turned page 792 × 612 at 72, 126.
    const int E = kExpandToBiggerScans, S = kShrinkToSmallerScans, L = kAutoLandscape;
    const Layout cases[] = {
        {"Letter, scan fills the page", PageSize::Letter, 0, 1700, 2200, 200, "612 792",
         "612 0 0 792 0 0 cm"},
        {"Letter, landscape scan turns the page", PageSize::Letter, L, 2200, 1700, 200,
         "792 612", "792 0 0 612 0 0 cm"},
        {"A4, Letter-sized scan scaled by 0.9727", PageSize::A4, 0, 1700, 2200, 200,
         "595.2755 841.8897", "595.2755 0 0 770.3566 0 35.7665 cm"},
        {"expand only: page takes the 9 x 5 inch scan", PageSize::Letter, E, 1800, 1000, 200,
         "648 360", "648 0 0 360 0 0 cm"},
        {"expand with landscape: the turned page holds it", PageSize::Letter, E | L, 1800, 1000,
         200, "792 612", "648 0 0 360 72 126 cm"},
        {"shrink: 6 x 4 inches", PageSize::Letter, S, 1200, 800, 200, "432 288",
         "432 0 0 288 0 0 cm"},
        {"shrink with landscape: 6 x 4 inches", PageSize::Letter, S | L, 1200, 800, 200,
         "432 288", "432 0 0 288 0 0 cm"},
        {"no choices: small scan at its own size, centred", PageSize::Letter, 0, 1200, 800, 200,
         "612 792", "432 0 0 288 90 252 cm"},
        {"square scan stays portrait", PageSize::Letter, L, 1000, 1000, 200, "612 792",
         "360 0 0 360 126 216 cm"},
        {"no resolution: whole default page", PageSize::Letter, E | S | L, 2000, 1000, 0,
         "612 792", "612 0 0 306 0 243 cm"},
        {"shrink, larger in one dimension only", PageSize::Letter, S, 1000, 2400, 200,
         "360 864", "360 0 0 864 0 0 cm"},
    };
    test::TempDir dir;
    FixedClock clock = test::fixedClock();
    SeededRandom random;
    // A new writer is made for each case, so every case's page is the only page in its document.
    for (const Layout& c : cases) {
        TPDFWriter w(clock, random);
        w.SetOrigin(1);
        dir.write("s.jpg", jpegOf(c.w, c.h));
        ASSERT_TRUE(PlacePageImage(w, {c.w, c.h, c.dpi}, dir.file("s.jpg"), c.size, c.flags))
            << c.what;
        // Object 2 is read as the page, whose MediaBox gives the chosen page size.
        const std::string page = objectText(w.document().indirect(2));
        EXPECT_NE(page.find(std::string("/MediaBox [ 0 0 ") + c.mediaBox + " ]"),
                  std::string::npos)
            << c.what << "\n"
            << page;
        // The matrix line must come straight after the saved graphics state and before the image
        // name, so the test checks the line that places this image.
        EXPECT_NE(w.document().painter.find(std::string("q\n") + c.cm + "\n/vTKZIm"),
                  std::string::npos)
            << c.what << "\n"
            << w.document().painter;
    }
}

TEST(PlacePageImage, UnreadableImagePlacesNothing) {
    FixedClock clock = test::fixedClock();
    SeededRandom random;
    TPDFWriter w(clock, random);
    w.SetOrigin(1);
    // A picture that cannot be read makes the call return false and leaves the content stream
    // empty.
    EXPECT_FALSE(PlacePageImage(w, {100, 100, 100}, "/nonexistent/x.jpg", PageSize::A4, 4));
    EXPECT_EQ(w.document().painter, "");
}
