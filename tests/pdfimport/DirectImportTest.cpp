// quillbox-cli import of PDFs whose pages are scans: a page that is one JPEG picture comes back
// as that picture, its scan data unchanged and at its own resolution; other pages are drawn.
#include "quillbox/imaging/Dither.h"
#include "quillbox/imaging/Image.h"
#include "quillbox/imaging/JpegFile.h"
#include "quillbox/imaging/PnmFile.h"
#include "quillbox/imaging/TiffFile.h"
#include "quillbox/imaging/Transform.h"
#include "tests/pdfimport/PdfFixtures.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/wait.h>

#include <jpeglib.h>

using namespace qbx;

namespace {

const std::string kCli = std::string(QBX_BIN_DIR) + "/quillbox-cli ";

// Runs a command; its output (stdout and stderr) is returned, a failure fails the test.
std::string run(const std::string& command) {
    int status = -1;
    const std::string output = test::runCommand(command + " 2>&1", &status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << "\n" << output;
    return output;
}

// The entropy-coded data of a JPEG file: everything from its first SOS marker on.
std::string scanData(const std::string& bytes) {
    const auto sos = bytes.find("\xff\xda");
    return sos == std::string::npos ? std::string() : bytes.substr(sos);
}

// A colour scan at `dpi` with detail everywhere (a smooth picture compresses to nothing).
void colourScan(const std::string& path, int dpi, int width = 340, int height = 250) {
    imaging::Image scan(width, height, imaging::PixelFormat::Bits24);
    for (int y = 0; y < scan.height(); ++y)
        for (int x = 0; x < scan.width(); ++x)
            scan.setPixel(
                x, y, {std::uint8_t(x * 3 + y), std::uint8_t((x ^ y) * 5), std::uint8_t(y * 2)});
    scan.setDpi(dpi);
    imaging::writeJpeg(scan, path, 85);
}

// The grey test picture (one component) with its density set to `dpi`.
void greyScan(const test::TempDir& dir, const std::string& name, int dpi) {
    std::ifstream in(std::string(QBX_TEST_DATA) + "/pdfwriter/gray.jpg", std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    ASSERT_GT(bytes.size(), 18u);
    // Its JFIF segment comes first: units at byte 13, then the two densities.
    bytes[13] = 1;
    for (int at : {14, 16}) {
        bytes[std::size_t(at)] = char(dpi >> 8);
        bytes[std::size_t(at) + 1] = char(dpi & 0xff);
    }
    dir.write(name, bytes);
}

} // namespace

// Scans made into PDFs by our own writer (on a larger page: the scan in its middle), by img2pdf,
// and with 128-bit protection, imported again: each page file holds the scan's own data and
// resolution, and its twin is the scan's size.
TEST(DirectImport, OnePicturePagesComeBackAsTheScansThatMadeThem) {
    test::TempDir dir;
    colourScan(dir.file("colour300.jpg"), 300);
    colourScan(dir.file("colour600.jpg"), 600);
    greyScan(dir, "grey150.jpg", 150);
    dir.write("pw", "u\n");
    const std::string pdf = kCli + "pdf -o " + dir.folder();
    struct Case {
        const char* name;
        std::string make; // writes <name>.pdf from the scans
        std::vector<std::string> scans;
        bool protectedPdf = false;
    };
    const std::vector<Case> cases{
        {"ours",
         pdf + "ours.pdf --page-size Letter " + dir.file("colour300.jpg") + " " +
             dir.file("grey150.jpg"),
         {"colour300.jpg", "grey150.jpg"}},
        {"ours-a4",
         pdf + "ours-a4.pdf --page-size A4 " + dir.file("colour600.jpg"),
         {"colour600.jpg"}},
        {"img2pdf",
         "img2pdf -o " + dir.file("img2pdf.pdf") + " " + dir.file("colour300.jpg") + " " +
             dir.file("grey150.jpg"),
         {"colour300.jpg", "grey150.jpg"}},
        {"protected",
         pdf + "protected.pdf --protect --strength 128 --owner-file " + dir.file("pw") +
             " --user-file " + dir.file("pw") + " " + dir.file("colour300.jpg"),
         {"colour300.jpg"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir out;
        run(c.make);
        const std::string password =
            c.protectedPdf ? "--password-file " + dir.file("pw") + " " : std::string();
        const std::string said = run(kCli + "import --verbose " + password +
                                     dir.file(std::string(c.name) + ".pdf") + " " + out.folder());
        for (std::size_t i = 0; i < c.scans.size(); ++i) {
            SCOPED_TRACE(c.scans[i]);
            const std::string page = "img000" + std::to_string(i + 1);
            EXPECT_NE(said.find("page " + std::to_string(i + 1) + ": taken"), std::string::npos)
                << said;
            const std::string original = dir.read(c.scans[i]);
            const std::string imported = out.read(page + ".jpg");
            ASSERT_FALSE(scanData(imported).empty());
            EXPECT_TRUE(scanData(imported) == scanData(original));
            const imaging::JpegInfo was = imaging::readJpegInfo(dir.file(c.scans[i]));
            const imaging::JpegInfo is = imaging::readJpegInfo(out.file(page + ".jpg"));
            EXPECT_EQ(is.dpi, was.dpi);
            EXPECT_EQ(is.dpiY, was.dpiY);
            EXPECT_EQ(is.components, was.components);
            const imaging::Image twin = imaging::readTiff(out.file(page + ".tif"));
            EXPECT_EQ(twin.width(), was.width);
            EXPECT_EQ(twin.height(), was.height);
            EXPECT_EQ(twin.dpi(), was.dpi);
        }
    }
}

// A CMYK JPEG (libjpeg writes Adobe's marker and no JFIF segment) put into a PDF by img2pdf and
// by our own writer comes back with its scan data, a JFIF segment added for its resolution, and
// the colours a reader gives the original.
TEST(DirectImport, CmykJpegsComeBackWithTheirData) {
    test::TempDir dir;
    {
        FILE* file = std::fopen(dir.file("cmyk.jpg").c_str(), "wb");
        ASSERT_TRUE(file);
        jpeg_compress_struct c{};
        jpeg_error_mgr errors{};
        c.err = jpeg_std_error(&errors);
        jpeg_create_compress(&c);
        jpeg_stdio_dest(&c, file);
        c.image_width = 160;
        c.image_height = 120;
        c.input_components = 4;
        c.in_color_space = JCS_CMYK;
        jpeg_set_defaults(&c);
        jpeg_start_compress(&c, TRUE);
        std::vector<JSAMPLE> row(160 * 4);
        for (int y = 0; y < 120; ++y) {
            for (int x = 0; x < 160; ++x)
                for (int i = 0; i < 4; ++i)
                    row[std::size_t(x * 4 + i)] = JSAMPLE((x * (i + 1) + y * (4 - i)) & 0xff);
            JSAMPROW rows[] = {row.data()};
            jpeg_write_scanlines(&c, rows, 1);
        }
        jpeg_finish_compress(&c);
        jpeg_destroy_compress(&c);
        std::fclose(file);
    }
    run("img2pdf --imgsize 300dpi -o " + dir.file("img2pdf.pdf") + " " + dir.file("cmyk.jpg"));
    test::writePdf(dir.file("ours.pdf"),
                   {.width = 160 / 300.0, .height = 120 / 300.0, .picture = dir.file("cmyk.jpg")});
    const imaging::Image colours = imaging::readJpeg(dir.file("cmyk.jpg"));
    for (const char* name : {"img2pdf", "ours"}) {
        SCOPED_TRACE(name);
        test::TempDir out;
        const std::string said = run(kCli + "import --verbose " +
                                     dir.file(std::string(name) + ".pdf") + " " + out.folder());
        EXPECT_EQ(said.rfind("page 1: taken (", 0), 0u) << said;
        EXPECT_TRUE(scanData(out.read("img0001.jpg")) == scanData(dir.read("cmyk.jpg")));
        const imaging::JpegInfo info = imaging::readJpegInfo(out.file("img0001.jpg"));
        EXPECT_EQ(info.components, 4);
        EXPECT_EQ(info.dpi, 300);
        const imaging::Image back = imaging::readJpeg(out.file("img0001.jpg"));
        ASSERT_EQ(back.width(), colours.width());
        for (int y = 0; y < back.height(); ++y)
            for (int x = 0; x < back.width(); ++x)
                ASSERT_EQ(back.pixel(x, y), colours.pixel(x, y)) << x << "," << y;
    }
}

// A scan on a page turned by /Rotate comes back turned as the page shows it, its blocks moved
// rather than coded again: the pixels are those of the scan turned, but for the rounding of the
// decoder, at the scan's resolution.
TEST(DirectImport, TurnedPagesComeBackTurnedLosslessly) {
    test::TempDir dir, out;
    colourScan(dir.file("scan.jpg"), 300, 320, 240); // whole blocks of 16 x 16
    run(kCli + "pdf -o " + dir.file("upright.pdf") + " --page-size A4 " + dir.file("scan.jpg"));
    const imaging::Image scan = imaging::readJpeg(dir.file("scan.jpg"));
    int page = 0;
    for (const int turn : {90, 180, 270}) {
        SCOPED_TRACE(turn);
        const std::string turned = dir.file("turned" + std::to_string(turn) + ".pdf");
        run("qpdf --rotate=+" + std::to_string(turn) + " " + dir.file("upright.pdf") + " " +
            turned);
        const std::string said = run(kCli + "import --verbose " + turned + " " + out.folder());
        EXPECT_EQ(said.rfind("page 1: taken (", 0), 0u) << said;
        const imaging::Image back =
            imaging::readJpeg(out.file("img000" + std::to_string(++page) + ".jpg"));
        const imaging::Image expected = imaging::rotate(scan, turn);
        ASSERT_EQ(back.width(), expected.width());
        ASSERT_EQ(back.height(), expected.height());
        EXPECT_EQ(back.dpi(), 300);
        int worst = 0;
        for (int y = 0; y < back.height(); ++y)
            for (int x = 0; x < back.width(); ++x) {
                const imaging::Rgb a = back.pixel(x, y), b = expected.pixel(x, y);
                worst = std::max(
                    {worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
            }
        EXPECT_LE(worst, 4);
    }
}

// Black-and-white pages (our writer's Group 4 and JBIG2 streams, img2pdf's) come back with the
// scan's own pixels as their twin, bit for bit, at its resolution; turned, turned the same way.
TEST(DirectImport, MonoPagesGiveTheScansPixelsAsTheirTwin) {
    test::TempDir dir;
    colourScan(dir.file("colour.jpg"), 300);
    run(kCli + "encode " + dir.file("colour.jpg") + " " + dir.file("page.jpg")); // + page.tif
    const std::string pdf = kCli + "pdf --mono --page-size Letter ";
    run(pdf + "-o " + dir.file("g4.pdf") + " " + dir.file("page.jpg"));
    run(pdf + "--jbig2 -o " + dir.file("jbig2.pdf") + " " + dir.file("page.jpg"));
    run("img2pdf -o " + dir.file("img2pdf.pdf") + " " + dir.file("page.tif"));
    run("qpdf --rotate=+90 " + dir.file("g4.pdf") + " " + dir.file("turned.pdf"));
    // The same scan as a stencil mask painted black (the same length, so the file stays whole).
    run("qpdf --qdf " + dir.file("g4.pdf") + " " + dir.file("g4-qdf.pdf"));
    std::string stencil = dir.read("g4-qdf.pdf");
    const auto grey = stencil.find("/ColorSpace /DeviceGray");
    ASSERT_NE(grey, std::string::npos);
    stencil.replace(grey, 23, "/ImageMask true        ");
    dir.write("stencil.pdf", stencil);
    const imaging::Image scan = imaging::readTiff(dir.file("page.tif"));
    ASSERT_EQ(scan.dpi(), 300);
    const std::pair<const char*, int> cases[] = {
        {"g4", 0}, {"jbig2", 0}, {"img2pdf", 0}, {"turned", 90}, {"stencil", 0}};
    for (const auto& [name, turn] : cases) {
        SCOPED_TRACE(name);
        test::TempDir out;
        const std::string said = run(kCli + "import --verbose " +
                                     dir.file(std::string(name) + ".pdf") + " " + out.folder());
        EXPECT_EQ(said.rfind("page 1: taken (", 0), 0u) << said;
        const imaging::Image twin = imaging::readTiff(out.file("img0001.tif"));
        const imaging::Image expected = turn ? imaging::rotate(scan, turn) : scan;
        ASSERT_EQ(twin.width(), expected.width());
        ASSERT_EQ(twin.height(), expected.height());
        EXPECT_EQ(twin.dpi(), 300);
        for (int y = 0; y < twin.height(); ++y)
            for (int x = 0; x < twin.width(); ++x)
                ASSERT_EQ(twin.pixel(x, y), expected.pixel(x, y)) << x << "," << y;
        EXPECT_EQ(imaging::readJpegInfo(out.file("img0001.jpg")).width, expected.width());
    }
}

// A page that is one image of another kind (here Flate-coded RGB, as img2pdf writes a PNM) comes
// back decoded at its own size and resolution, turned as it shows: its twin is the dither of its
// pixels.
TEST(DirectImport, OtherImagesAreDecodedAtTheirOwnSize) {
    test::TempDir dir;
    colourScan(dir.file("scan.jpg"), 300);
    const imaging::Image scan = imaging::readJpeg(dir.file("scan.jpg"));
    imaging::writePnm(scan, dir.file("scan.ppm"));
    run("img2pdf --imgsize 300dpi -o " + dir.file("flate.pdf") + " " + dir.file("scan.ppm"));
    run("qpdf --rotate=+90 " + dir.file("flate.pdf") + " " + dir.file("turned.pdf"));
    for (const auto& [name, turn] : {std::pair{"flate", 0}, std::pair{"turned", 90}}) {
        SCOPED_TRACE(name);
        test::TempDir out;
        const std::string said = run(kCli + "import --verbose " +
                                     dir.file(std::string(name) + ".pdf") + " " + out.folder());
        EXPECT_EQ(said.rfind("page 1: taken (", 0), 0u) << said;
        const imaging::Image shown = turn ? imaging::rotate(scan, turn) : scan;
        const imaging::Image expected = imaging::ditherFloydSteinberg(shown);
        const imaging::Image twin = imaging::readTiff(out.file("img0001.tif"));
        ASSERT_EQ(twin.width(), expected.width());
        ASSERT_EQ(twin.height(), expected.height());
        EXPECT_EQ(twin.dpi(), 300);
        for (int y = 0; y < twin.height(); ++y)
            for (int x = 0; x < twin.width(); ++x)
                ASSERT_EQ(twin.pixel(x, y), expected.pixel(x, y)) << x << "," << y;
        const imaging::JpegInfo page = imaging::readJpegInfo(out.file("img0001.jpg"));
        EXPECT_EQ(page.width, shown.width());
        EXPECT_EQ(page.dpi, 300);
    }
}

// Pages that are not one picture are drawn, at 200 dpi or the resolution of the images on them up
// to 600 dpi: a vector page, a page with two images (220 pixels over 0.9 inch), a scan on a page
// turned by /Rotate whose size is not a whole number of blocks (so it cannot be turned
// losslessly), a Group 4 image at 300 dpi with the wrong coding parameter, the same image as a
// stencil mask painted red, and two images at 680 dpi.
TEST(DirectImport, OtherPagesAreDrawnAtTheirImagesResolution) {
    test::TempDir dir, out;
    test::writeRawPdf(dir.file("vector.pdf"),
                      {{"0 0 72 72", "", test::solidContent(72, 72, 200, 100, 50)}});
    test::writePdf(dir.file("two.pdf"), {.width = 1.3, .height = 0.9, .twice = true});
    test::writePdf(dir.file("upright.pdf"), {.width = 1.3, .height = 0.9});
    run("qpdf --rotate=+90 " + dir.file("upright.pdf") + " " + dir.file("turned.pdf"));
    colourScan(dir.file("colour.jpg"), 300);
    run(kCli + "encode " + dir.file("colour.jpg") + " " + dir.file("page.jpg"));
    run(kCli + "pdf --mono --page-size Letter -o " + dir.file("g4.pdf") + " " +
        dir.file("page.jpg"));
    run("qpdf --qdf " + dir.file("g4.pdf") + " " + dir.file("g4-qdf.pdf"));
    std::string g4 = dir.read("g4-qdf.pdf");
    const auto k = g4.find("/K -1");
    ASSERT_NE(k, std::string::npos);
    g4.replace(k, 5, "/K 0 "); // one-dimensional coding: the data makes no sense
    dir.write("badg4.pdf", g4);
    // A stencil mask painted red: its colour is not in a twin.
    std::string red = dir.read("g4-qdf.pdf");
    const auto grey = red.find("/ColorSpace /DeviceGray");
    const auto cm = red.find(" cm\n");
    ASSERT_TRUE(grey != std::string::npos && cm != std::string::npos && cm < grey);
    red.replace(grey, 23, "/ImageMask true        ");
    red.replace(cm, 4, " cm 1 0 0 rg\n");
    dir.write("redmask-qdf.pdf", red);
    run("fix-qdf " + dir.file("redmask-qdf.pdf") + " > " + dir.file("redmask.pdf"));
    test::writePdf(dir.file("fine.pdf"),
                   {.width = 0.5, .height = 0.4, .twice = true, .picture = dir.file("colour.jpg")});
    struct Case {
        const char* name;
        int width, height, dpi; // of the drawn page (its size at dpi, each side rounded up)
    };
    const Case cases[] = {{"vector", 200, 200, 200},
                          {"two", 318, 220, 244},
                          {"turned", 220, 318, 244},
                          {"badg4", 3301, 2550, 300},
                          {"redmask", 3301, 2550, 300},
                          {"fine", 300, 241, 600}};
    int page = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string said = run(kCli + "import --verbose " +
                                     dir.file(std::string(c.name) + ".pdf") + " " + out.folder());
        EXPECT_EQ(said.rfind("page 1: drawn at " + std::to_string(c.dpi) + " dpi (", 0), 0u)
            << said;
        const imaging::JpegInfo info =
            imaging::readJpegInfo(out.file("img000" + std::to_string(++page) + ".jpg"));
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        EXPECT_EQ(info.dpi, c.dpi);
    }
}
