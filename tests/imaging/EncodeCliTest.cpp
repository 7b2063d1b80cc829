/*
 * Drives the quillbox-cli binary from QBX_BIN_DIR through the shell, and checks its files, exit
 * codes and help text against the library's own writers and readers. The encode tests compare the
 * JPEG byte for byte with what SavePageImage writes, and compare the TIFF twin that appears beside
 * it row by row. The error test pins exit code 2 for refused arguments or file pairs and 1 for
 * inputs that cannot be read. The last test sends the twin through the pdf command and checks the
 * result with qpdf and the Poppler tools.
 */
#include "ImagingTestUtil.h"
#include "quillbox/imaging/BmpFile.h"
#include "quillbox/imaging/JpegFile.h"
#include "quillbox/imaging/PageImage.h"
#include "quillbox/imaging/PnmFile.h"
#include "quillbox/imaging/TiffFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>

using namespace qbx::imaging;
using namespace qbx::imaging::test;
using qbx::test::TempDir;

namespace {
// Runs one command with all output discarded and returns its exit code, or -1 when the process did
// not exit normally (for instance when killed by a signal), so a crash never matches an expected
// code.
int cli(const std::string& args) {
    std::string command = std::string(QBX_BIN_DIR) + "/quillbox-cli " + args + " >/dev/null 2>&1";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
// What quillbox-cli prints on its standard output.
std::string cliOutput(const std::string& args) {
    std::string command = std::string(QBX_BIN_DIR) + "/quillbox-cli " + args + " 2>/dev/null";
    std::string out;
    // When popen fails the result stays empty, and the help test then reports the missing usage
    // line.
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        // Reads in chunks until fread returns 0 at the end of the output.
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;)
            out.append(buffer, n);
        pclose(p);
    }
    return out;
}
} // namespace

TEST(EncodeCli, WritesThePageFilePairLikeSavePageImage) {
    TempDir dir;
    Image page = pagePicture(120, 90);
    writePnm(page, dir.file("in.ppm"));
    // These flags mirror the quality 85 and DitherOptions{true, 70, 50} given to SavePageImage
    // below, so both paths must produce identical files.
    ASSERT_EQ(cli("encode --quality 85 --enhance --threshold 70 --dim 50 " + dir.file("in.ppm") +
                  " " + dir.file("out.jpg")),
              0);
    SavePageImage(page, dir.file("ref.jpg"), 85, DitherOptions{true, 70, 50});
    EXPECT_EQ(dir.read("out.jpg"), dir.read("ref.jpg"));
    // Encode leaves a TIFF twin with the JPEG's stem (out.tif), as SavePageImage does for ref.jpg;
    // y is streamed so a failure names the first differing row.
    Image twin = readTiff(dir.file("out.tif")), ref = readTiff(dir.file("ref.tif"));
    for (int y = 0; y < 90; ++y)
        ASSERT_EQ(bitsOf(twin, y), bitsOf(ref, y)) << y;

    // BMP and JPEG inputs too.
    page.setDpi(200);
    writeBmp(page, dir.file("in.bmp"));
    ASSERT_EQ(cli("encode " + dir.file("in.bmp") + " " + dir.file("b.jpg")), 0);
    EXPECT_EQ(readJpegInfo(dir.file("b.jpg")).dpi, 200);
    EXPECT_EQ(readTiff(dir.file("b.tif")).dpi(), 200);
    // A JPEG can itself be the input and still gets its twin.
    ASSERT_EQ(cli("encode " + dir.file("b.jpg") + " " + dir.file("c.jpg")), 0);
    EXPECT_TRUE(dir.exists("c.tif"));
}

TEST(EncodeCli, LongOptionsTakeTheirValueAfterAnEqualsSign) {
    TempDir dir;
    const Image page = pagePicture(40, 30);
    writePnm(page, dir.file("in.ppm"));
    ASSERT_EQ(cli("encode --quality=85 --threshold=70 --dim 50 --enhance " + dir.file("in.ppm") +
                  " " + dir.file("out.jpg")),
              0);
    SavePageImage(page, dir.file("ref.jpg"), 85, DitherOptions{true, 70, 50});
    EXPECT_EQ(dir.read("out.jpg"), dir.read("ref.jpg"));
    // An empty value after the equals sign and an out-of-range value are both usage errors.
    EXPECT_EQ(cli("encode --quality= " + dir.file("in.ppm") + " " + dir.file("o.jpg")), 2);
    EXPECT_EQ(cli("encode --quality=200 " + dir.file("in.ppm") + " " + dir.file("o.jpg")), 2);
}

TEST(EncodeCli, CommandHelpPrintsItsUsage) {
    // Every subcommand, the short -h, and --help after a valid option must all succeed and print
    // usage on standard output.
    for (const char* c : {"encode --help", "convert --help", "pdf --help", "scan -h",
                          "encode --quality 5 --help"}) {
        const std::string out = cliOutput(c);
        EXPECT_EQ(cli(c), 0) << c;
        // The command name is the text before the first space, e.g. "scan" for "scan -h". rfind at
        // position 0 is a prefix test, so the usage line must open the output.
        const std::string name = std::string(c).substr(0, std::string(c).find(' '));
        EXPECT_EQ(out.rfind("usage: quillbox-cli " + name + " ", 0), 0u) << c << ": " << out;
    }
}

TEST(EncodeCli, UsageErrorsAndFailuresHaveTheirExitCodes) {
    TempDir dir;
    writePnm(pagePicture(8, 8), dir.file("in.ppm"));
    const std::string io = " " + dir.file("in.ppm") + " " + dir.file("o.jpg");
    // Values outside each option's range on both sides, a non-number, an unknown option and a
    // trailing option without its value all exit 2.
    for (const char* bad : {"--quality 0", "--quality 101", "--threshold 49", "--threshold 96",
                            "--dim 19", "--dim 96", "--quality x", "--bogus", "--quality"})
        EXPECT_EQ(cli(std::string("encode ") + bad + io), 2) << bad;
    // A missing output path is a usage error and must create nothing.
    EXPECT_EQ(cli("encode " + dir.file("in.ppm")), 2);
    EXPECT_FALSE(dir.exists("o.jpg"));
    // A missing input is a run-time failure, exit 1, not a usage error.
    EXPECT_EQ(cli("encode " + dir.file("missing.bmp") + " " + dir.file("o.jpg")), 1);

    EXPECT_EQ(cli("convert " + dir.file("in.ppm")), 2);
    writeBmp(pagePicture(8, 8), dir.file("s.bmp"));
    EXPECT_EQ(cli("convert " + dir.file("s.bmp") + " " + dir.file("s.tif")), 0);
    EXPECT_EQ(readTiff(dir.file("s.tif")).width(), 8);
    // Pairs it does not convert are refused rather than passed over with a success.
    for (const char* pair : {"in.ppm p.tif", "s.bmp p.png", "s.bmp p", "s.tif p.jpg"}) {
        const std::string names = pair;
        // Each pair is "input output" split at the space.
        const auto space = names.find(' ');
        EXPECT_EQ(cli("convert " + dir.file(names.substr(0, space)) + " " +
                      dir.file(names.substr(space + 1))),
                  2)
            << pair;
        // A refused pair must also leave no output file behind.
        EXPECT_FALSE(dir.exists(names.substr(space + 1))) << pair;
    }
    // Extensions are matched without regard to case, so S.JPG is accepted.
    EXPECT_EQ(cli("convert " + dir.file("s.bmp") + " " + dir.file("S.JPG")), 0);
    // A file holding only the two-byte BMP signature fails while reading, which is exit 1.
    dir.write("broken.bmp", "BM");
    EXPECT_EQ(cli("convert " + dir.file("broken.bmp") + " " + dir.file("x.jpg")), 1);
}

namespace {
// Black or white per pixel by colour, so pictures with different palettes compare.
std::string inkOf(const Image& image, int y) {
    // Red below 128 counts as ink ('#'), anything else as paper ('.').
    std::string s;
    for (int x = 0; x < image.width(); ++x)
        s += image.pixel(x, y).r < 128 ? '#' : '.';
    return s;
}
} // namespace

// The twin as the PDF writer embeds it: qpdf accepts the file, Poppler renders it, and the
// image Poppler decodes from the PDF is the twin bit for bit.
TEST(EncodeCli, TwinReadsBackThroughTheMonoPdf) {
    TempDir dir;
    Image page = pagePicture(333, 150); // a width that is not a whole number of bytes
    page.setDpi(100);
    writePnm(page, dir.file("in.ppm"));
    ASSERT_EQ(cli("encode " + dir.file("in.ppm") + " " + dir.file("p.jpg")), 0);
    ASSERT_EQ(cli("pdf --mono -o " + dir.file("d.pdf") + " " + dir.file("p.jpg")), 0);

    // "&& echo ok" prints ok only when the tool succeeds. For pdftoppm stderr is merged in, so any
    // message it prints also fails the comparison.
    EXPECT_EQ(run("qpdf --check " + dir.file("d.pdf") + " >/dev/null 2>&1 && echo ok"), "ok\n");
    // Renders the page at 30 dpi in grey to r-1.pgm.
    EXPECT_EQ(run("pdftoppm -r 30 -gray " + dir.file("d.pdf") + " " + dir.file("r") +
                  " 2>&1 && echo ok"),
              "ok\n");
    EXPECT_TRUE(dir.exists("r-1.pgm"));

    // pdfimages writes a one-bit image as PBM.
    ASSERT_EQ(run("pdfimages " + dir.file("d.pdf") + " " + dir.file("img") + " 2>&1 && echo ok"),
              "ok\n");
    const Image twin = readTiff(dir.file("p.tif"));
    // The first image pdfimages extracts is the embedded twin.
    const Image fromPdf = readPnm(dir.file("img-000.pbm"));
    ASSERT_EQ(fromPdf.width(), twin.width());
    ASSERT_EQ(fromPdf.height(), twin.height());
    // Counting black pixels keeps the comparison from passing on two blank pictures.
    int ink = 0;
    for (int y = 0; y < twin.height(); ++y) {
        const std::string row = inkOf(twin, y);
        ASSERT_EQ(inkOf(fromPdf, y), row) << "row " << y;
        ink += static_cast<int>(std::count(row.begin(), row.end(), '#'));
    }
    EXPECT_GT(ink, 0); // the text lines came through as black
}
