// TPDFReader: loading, the password answers, the outline walk and drawing pages to files.
#include "quillbox/pdfimport/TPDFReader.h"
#include "quillbox/imaging/Dither.h"
#include "quillbox/imaging/JpegFile.h"
#include "quillbox/imaging/PnmFile.h"
#include "quillbox/imaging/TiffFile.h"
#include "quillbox/pdfimport/QtImage.h"
#include "tests/pdfimport/PdfFixtures.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace qbx;
using namespace qbx::pdfimport;

namespace {

// Fixture giving each test its own temporary folder. make writes a described PDF there and returns
// its path.
struct Reader : ::testing::Test {
    test::TempDir dir;

    std::string make(const std::string& name, const test::PdfFixture& f) {
        const std::string path = dir.file(name);
        test::writePdf(path, f);
        return path;
    }
};

// The same bytes with one text replaced by another of the same length, so every offset holds.
void patch(const std::string& path, const std::string& from, const std::string& to) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    const auto at = bytes.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    bytes.replace(at, from.size(), to);
    // The whole file is rewritten; trunc drops the old contents first.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

} // namespace

TEST_F(Reader, LoadsOnlyReadablePdfFiles) {
    // A failed load returns 0 rather than throwing, for a missing file, a non-PDF and a folder
    // alike.
    TPDFReader r;
    EXPECT_EQ(r.LoadFromFile(dir.file("missing.pdf")), 0);
    dir.write("text.pdf", "not a PDF at all");
    EXPECT_EQ(r.LoadFromFile(dir.file("text.pdf")), 0);
    EXPECT_EQ(r.LoadFromFile(dir.path().string()), 0); // a folder
    EXPECT_EQ(r.LoadFromFile(make("two.pdf", {.pages = 2})), 1);
    EXPECT_EQ(r.Encrypted(), 0);
    EXPECT_EQ(r.PageCount(), 2);
    // Unencrypt returns 1 on a file that has no encryption.
    EXPECT_EQ(r.Unencrypt(), 1);
}

TEST_F(Reader, PasswordAnswers) {
    // The owner and user passwords differ. unknown.pdf starts with the same passwords, but its
    // security handler name is changed below.
    const std::string both = make("both.pdf", {.owner = "boss", .user = "clerk"});
    const std::string same = make("same.pdf", {.owner = "one", .user = "one"});
    const std::string unknown = make("unknown.pdf", {.owner = "boss", .user = "clerk"});
    // "/Standarx" has the same length as "/Standard", so the file still loads but names a handler
    // the reader does not know.
    patch(unknown, "/Standard", "/Standarx");
    struct Case {
        const std::string* file;
        const char* typed;
        int answer;
    } cases[] = {
        {&both, "clerk", 2}, {&both, "boss", 1},  {&both, "", 0},
        {&both, "Clerk", 0}, {&same, "one", 5},   {&unknown, "clerk", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(*c.file + " / " + c.typed);
        TPDFReader r;
        ASSERT_EQ(r.LoadFromFile(*c.file), 1);
        EXPECT_EQ(r.Encrypted(), 1);
        EXPECT_EQ(r.PageCount(), 0); // nothing is readable before the password
        EXPECT_EQ(r.SetPassword(c.typed), c.answer);
        // Only answers 1, 2 and 5 unlock the file. After any other answer, pages stay unreadable.
        const bool opens = c.answer == 1 || c.answer == 2 || c.answer == 5;
        EXPECT_EQ(r.Unencrypt(), opens ? 1 : 0);
        EXPECT_EQ(r.PageCount(), opens ? 1 : 0);
    }
}

TEST_F(Reader, OutlineIsWalkedDepthFirstOverAllLevels) {
    TPDFReader r;
    ASSERT_EQ(r.LoadFromFile(make("outline.pdf", {.pages = 3,
                                                  .bookmarks = {{-1, "A", 1},
                                                                {0, "A.1", 2},
                                                                {1, "A.1.a", 3},
                                                                {0, "A.2", 3},
                                                                {-1, "B", 2}}})),
              1);
    ASSERT_EQ(r.OutlineCount(), 5);
    std::vector<std::pair<std::string, int>> walked;
    // Outline indices run from 1 to OutlineCount. Each index is turned into an id before asking
    // for its title and page.
    for (int i = 1; i <= r.OutlineCount(); ++i)
        walked.emplace_back(r.OutlineTitle(r.OutlineID(i)), r.GetOutlinePage(r.OutlineID(i)));
    const std::vector<std::pair<std::string, int>> expected{
        {"A", 1}, {"A.1", 2}, {"A.1.a", 3}, {"A.2", 3}, {"B", 2}};
    EXPECT_EQ(walked, expected);
    // Indices 0 and OutlineCount + 1 give id 0. An unknown id gives an empty title and page 0.
    EXPECT_EQ(r.OutlineID(0), 0);
    EXPECT_EQ(r.OutlineID(6), 0);
    EXPECT_EQ(r.OutlineTitle(99), "");
    EXPECT_EQ(r.GetOutlinePage(-1), 0);
}

TEST_F(Reader, DrawsPagesAt200DpiIntoNumberedJpegs) {
    TPDFReader r;
    // 1.5 x 0.5 inches at 200 dpi gives 300 x 100 pixels.
    ASSERT_EQ(r.LoadFromFile(make("pages.pdf", {.pages = 3, .width = 1.5, .height = 0.5})), 1);
    r.SetJPEGQuality(500); // clamped, not refused
    // Pages 2 to 3 are drawn. Each file name takes the page number before the extension, so
    // page.jpg gives page2.jpg and page3.jpg.
    r.RenderDocumentToFile(200, 2, 3, 1, dir.file("page.jpg"));
    EXPECT_FALSE(dir.exists("page1.jpg"));
    for (const char* name : {"page2.jpg", "page3.jpg"}) {
        const auto info = imaging::readJpegInfo(dir.file(name));
        EXPECT_EQ(info.width, 300) << name;
        EXPECT_EQ(info.height, 100) << name;
        EXPECT_EQ(info.dpi, 200) << name;
        EXPECT_EQ(info.dpiY, 200) << name;
    }
    // Page 4 is beyond the three pages, so drawing it throws RenderError.
    EXPECT_THROW(r.RenderDocumentToFile(200, 4, 4, 1, dir.file("page.jpg")), RenderError);
    // The number goes before the last extension of the file name only. The dot in the folder
    // "/x.y" is left alone, and a name without extension just gets the number appended.
    EXPECT_EQ(TPDFReader::renderFileName("/x.y/page.jpg", 7), "/x.y/page7.jpg");
    EXPECT_EQ(TPDFReader::renderFileName("/x.y/page", 7), "/x.y/page7");
}

// The page file is what pdftoppm makes of the page at quality 80, byte for byte, and the twin is
// exactly the dither of pdftoppm's drawing: for a page with a scaled picture (placed twice, so
// that it is drawn), at the picture's resolution, and for a page of text (a font drawn, then its
// glyphs again from the cache on the next page) at 200 dpi.
TEST_F(Reader, DrawnPagesAndTwinsAreThoseOfPopplersOwnDrawing) {
    const std::string picture =
        make("picture.pdf", {.pages = 2, .width = 1.3, .height = 0.9, .twice = true});
    const std::string text = dir.file("text.pdf");
    {
        const std::string content = "BT /F1 30 Tf 12 60 Td (Quillbox) Tj 0 -36 Td (Ag 0.5%) Tj ET";
        // Pages 3 and 6 share content stream 4 and font 5, so the second page draws the same
        // glyphs again. Length is computed from content, so it always matches the stream.
        std::ofstream(text, std::ios::binary)
            << "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
               "2 0 obj<</Type/Pages/Kids[3 0 R 6 0 R]/Count 2>>endobj\n"
               "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 171 90]/Contents 4 0 R"
               "/Resources<</Font<</F1 5 0 R>>>>>>endobj\n"
               "4 0 obj<</Length "
            << content.size() << ">>stream\n"
            << content
            << "\nendstream endobj\n"
               "5 0 obj<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>endobj\n"
               "6 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 171 90]/Contents 4 0 R"
               "/Resources<</Font<</F1 5 0 R>>>>>>endobj\n"
               "trailer<</Root 1 0 R>>\n%%EOF\n";
    }
    for (const std::string& pdf : {picture, text}) {
        TPDFReader r;
        ASSERT_EQ(r.LoadFromFile(pdf), 1) << pdf;
        for (int n = 1; n <= 2; ++n) {
            const std::string twin = dir.file("twin" + std::to_string(n) + ".tif");
            const std::string drawn = dir.file("page" + std::to_string(n) + ".jpg");
            std::filesystem::remove(drawn); // never drawn over: the text's turn comes second
            const PageOutcome outcome = r.RenderPageAndTwin(200, n, drawn, twin);
            // The picture, 220 pixels over 0.9 inches, raises its page to 244 dpi.
            const int dpi = pdf == picture ? 244 : 200;
            EXPECT_FALSE(outcome.taken);
            EXPECT_EQ(outcome.dpi, dpi);
            // -singlefile makes pdftoppm write "theirs.jpg" or "theirs.ppm" with no page number
            // added. -f and -l limit it to page n.
            const std::string page = " -r " + std::to_string(dpi) + " -f " + std::to_string(n) +
                                     " -l " + std::to_string(n) + " -singlefile " + pdf + " " +
                                     dir.file("theirs");
            int status = 0;
            test::runCommand("pdftoppm -jpeg -jpegopt quality=80" + page, &status);
            ASSERT_EQ(status, 0);
            // Without -jpeg, pdftoppm writes a PPM. This one is dithered below to make the
            // expected twin.
            test::runCommand("pdftoppm" + page, &status);
            ASSERT_EQ(status, 0);
            const std::string mineJpeg = fileBytes(drawn);
            const std::string theirJpeg = fileBytes(dir.file("theirs.jpg"));
            // EXPECT_TRUE on == keeps gtest from printing both binary files when they differ; only
            // their sizes are shown.
            EXPECT_TRUE(mineJpeg == theirJpeg) << pdf << " page " << n << ": " << mineJpeg.size()
                                               << " bytes against " << theirJpeg.size();
            const imaging::Image mine = imaging::readTiff(twin);
            const imaging::Image theirs =
                imaging::ditherFloydSteinberg(imaging::readPnm(dir.file("theirs.ppm")));
            ASSERT_EQ(mine.width(), theirs.width());
            ASSERT_EQ(mine.height(), theirs.height());
            EXPECT_EQ(mine.dpi(), dpi);
            for (int y = 0; y < mine.height(); ++y)
                for (int x = 0; x < mine.width(); ++x)
                    ASSERT_EQ(mine.pixel(x, y), theirs.pixel(x, y))
                        << pdf << " page " << n << " x " << x << " y " << y;
        }
    }
}

// Pages whose crop box is not inside their media box, or whose size is not a whole number of
// pixels, come out as pdftoppm draws them at 200 dpi, byte for byte: the visible part of the
// crop box (-cropbox), and the whole media box where none of the crop box is visible.
TEST_F(Reader, PagesWithOddBoxesAreDrawnAsPdftoppmDrawsThem) {
    // Red fills 0..100 and blue fills 100..200 in both axes, so any shift of the crop shows in the
    // pixels.
    const std::string squares = "1 0 0 rg 0 0 100 100 re f 0 0 1 rg 100 100 100 100 re f";
    struct Case {
        const char* name;
        test::RawPage page;
        const char* pdftoppm; // its options besides -r 200
        // The expected pdftoppm size in pixels at 200 dpi. 100 pt is 100 / 72 * 200 = 277.8,
        // giving 278; 200 pt gives 555.6, giving 556.
        int width, height;
    } cases[] = {
        {"crop box inside", {"0 0 200 200", "50 50 150 150", squares}, "-cropbox", 278, 278},
        {"crop box partly outside",
         {"0 0 200 200", "100 100 300 300", squares},
         "-cropbox",
         278,
         278},
        {"crop box wholly outside", {"0 0 200 200", "300 300 400 400", squares}, "", 556, 556},
        {"crop box beyond every side", {"0 0 200 200", "-50 -50 250 250", squares}, "", 556, 556},
        {"fractional size", {"0 0 50.2 70.3", "", squares}, "", 140, 196},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string pdf = dir.file("odd.pdf");
        test::writeRawPdf(pdf, {c.page});
        TPDFReader r;
        ASSERT_EQ(r.LoadFromFile(pdf), 1);
        // Removed so a file left by the previous case cannot pass for this one's drawing.
        std::filesystem::remove(dir.file("page1.jpg"));
        ASSERT_NO_THROW(r.RenderDocumentToFile(200, 1, 1, 1, dir.file("page.jpg")));
        int status = 0;
        test::runCommand(std::string("pdftoppm -r 200 -jpeg -jpegopt quality=80 -singlefile ") +
                             c.pdftoppm + " " + pdf + " " + dir.file("theirs"),
                         &status);
        ASSERT_EQ(status, 0);
        const auto theirs = imaging::readJpegInfo(dir.file("theirs.jpg"));
        const auto mine = imaging::readJpegInfo(dir.file("page1.jpg"));
        EXPECT_EQ(theirs.width, c.width);
        EXPECT_EQ(theirs.height, c.height);
        EXPECT_EQ(mine.width, theirs.width);
        EXPECT_EQ(mine.height, theirs.height);
        EXPECT_TRUE(fileBytes(dir.file("page1.jpg")) == fileBytes(dir.file("theirs.jpg")));
    }
}

TEST_F(Reader, RefusesToDrawAHugePage) {
    // 200 inches square would be 40000 x 40000 pixels: the renderer is not even asked.
    TPDFReader r;
    ASSERT_EQ(r.LoadFromFile(make("huge.pdf", {.width = 200, .height = 200})), 1);
    // RenderError is expected before any pixels are drawn.
    EXPECT_THROW(r.RenderDocumentToFile(200, 1, 1, 1, dir.file("page.jpg")), RenderError);
    // No partial page file is left behind.
    EXPECT_FALSE(dir.exists("page1.jpg"));
}

// Pictures from Qt (pasted ones) reach the encoder as R, G, B bytes whatever format they come in;
// transparent parts show as white paper.
TEST(QtImage, EveryRenderedFormatGivesTheSameColours) {
    // Each column gets its own colour, including the near-black (1, 2, 3) and white.
    const QRgb colours[] = {qRgb(255, 0, 0), qRgb(0, 128, 255), qRgb(1, 2, 3), qRgb(255, 255, 255)};
    QImage rgb32(4, 2, QImage::Format_RGB32);
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 2; ++y)
            rgb32.setPixel(x, y, colours[x]);
    // 7874 dots per metre is 200 dpi and 3937 is 100 dpi. Different values show whether the axes
    // are kept apart.
    rgb32.setDotsPerMeterX(7874);
    rgb32.setDotsPerMeterY(3937);
    for (const QImage& source : {rgb32, rgb32.convertToFormat(QImage::Format_RGB888),
                                 rgb32.convertToFormat(QImage::Format_ARGB32),
                                 rgb32.convertToFormat(QImage::Format_Grayscale8)}) {
        const qbx::imaging::Image image = qbx::pdfimport::imageFromQImage(source);
        ASSERT_EQ(image.width(), 4);
        EXPECT_EQ(image.xPixelsPerMetre(), 7874);
        EXPECT_EQ(image.yPixelsPerMetre(), 3937);
        for (int x = 0; x < 4; ++x) {
            // The wanted colour comes from the converted source, not from colours, because
            // Grayscale8 changes the colours themselves.
            const QRgb want = source.pixel(x, 1);
            const qbx::imaging::Rgb got = image.pixel(x, 1);
            EXPECT_EQ(got.r, qRed(want)) << source.format() << " x " << x;
            EXPECT_EQ(got.g, qGreen(want)) << source.format() << " x " << x;
            EXPECT_EQ(got.b, qBlue(want)) << source.format() << " x " << x;
        }
    }
    QImage clear(1, 1, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    const qbx::imaging::Rgb paper = qbx::pdfimport::imageFromQImage(clear).pixel(0, 0);
    // A sum of 765 means every channel is 255: transparency becomes white paper.
    EXPECT_EQ(paper.r + paper.g + paper.b, 3 * 255);
}
