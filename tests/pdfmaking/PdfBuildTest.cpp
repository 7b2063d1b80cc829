// BuildPdf: the Make PDF steps from set-up to saving, checked byte for byte and by readers.
#include "quillbox/pdfmaking/PdfBuild.h"
#include "quillbox/imaging/Dither.h"
#include "quillbox/imaging/Jbig2Encoder.h"
#include "quillbox/imaging/JpegFile.h"
#include "quillbox/imaging/TiffFile.h"
#include "quillbox/pdfmaking/Jbig2Pipeline.h"
#include "quillbox/pdfwriter/RandomSource.h"
#include "tests/imaging/ImagingTestUtil.h"
#include "tests/pdfwriter/PdfTestUtil.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace qbx;
using namespace qbx::pdfmaking;

namespace {

struct Build : ::testing::Test {
    FixedClock clock = test::fixedClock();
    pdf::SeededRandom random{21};
    test::TempDir dir;

    // A page file pair in the temporary folder: the colour JPEG and its mono twin.
    BuildPage page(const std::string& name, const char* jpeg, const char* tiff,
                   const std::string& title, ScanSize scan = {170, 220, 20, 0}) {
        dir.write(name + ".jpg", test::readFile(test::dataFile(jpeg)));
        if (tiff)
            dir.write(name + ".tif", test::readFile(test::dataFile(tiff)));
        return {dir.file(name + ".jpg"), title, scan};
    }
    std::string build(const std::vector<BuildPage>& pages, const BuildOptions& o,
                      const std::string& name = "out.pdf") {
        const BuildResult r = BuildPdf(pages, o, dir.file(name), clock, random);
        EXPECT_FALSE(r.files.empty());
        return r.lastFile;
    }
};

} // namespace

// A fixed producer keeps the goldens the same from one version of the program to the next.
BuildOptions goldenOptions() {
    BuildOptions o;
    o.info.author = "Ada Lovelace";
    o.info.producer = "Quillbox 1.5.0";
    return o;
}

TEST(DocumentTitle, FirstPagesOwnTitleElseTheFileName) {
    struct Case {
        std::vector<std::string> titles;
        std::string file, title;
    };
    const Case cases[] = {
        {{"Contract (signed)", "Page 2"}, "/out/scan.pdf", "Contract (signed)"},
        {{"Page 1", "Receipt"}, "/out/scan.pdf", "scan"}, // only the first page counts
        {{"Page 12"}, "/out/2026_01_05_3.pdf", "2026_01_05_3"},
        {{""}, "/out/archive.v2.pdf", "archive.v2"},
        {{"Page one"}, "/out/scan.pdf", "Page one"}, // not a page number: the user's own
        {{"Page "}, "/out/scan.pdf", "Page "},
        {{}, "/out/scan.pdf", "scan"},
    };
    for (const Case& c : cases) {
        std::vector<BuildPage> pages;
        for (const std::string& t : c.titles)
            pages.push_back({"p.jpg", t, {}});
        EXPECT_EQ(DocumentTitle(pages, c.file), c.title) << c.file;
    }
}

TEST_F(Build, DocumentInformationNamesTheProgramAndEachFilesTitle) {
    BuildOptions o;
    o.info.author = "Zoë Example";
    o.separateFiles = true;
    const BuildResult r = BuildPdf(
        {page("a", "page.jpg", nullptr, "Invoice"), page("b", "page.jpg", nullptr, "Page 2")}, o,
        dir.file("scan.pdf"), clock, random);
    ASSERT_EQ(r.files.size(), 2u);
    const std::string titles[] = {"Invoice", "scan_02"};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(r.files[i]);
        EXPECT_EQ(test::pdfInfoValue(r.files[i], "Title"), titles[i]);
        EXPECT_EQ(test::pdfInfoValue(r.files[i], "Author"), "Zoë Example");
        EXPECT_EQ(test::pdfInfoValue(r.files[i], "Creator"), "Quillbox");
        EXPECT_EQ(test::pdfInfoValue(r.files[i], "Producer"), std::string("Quillbox ") + kVersion);
    }
}

TEST_F(Build, TwoPageLetterWithOneBookmarkGolden) {
    BuildOptions o = goldenOptions();
    const std::string out = build({page("a", "page.jpg", nullptr, "Contract (signed)"),
                                   page("b", "page.jpg", nullptr, "")},
                                  o);
    test::expectGolden(out, "letter2.pdf");
    test::expectReadersAccept(out);
    const std::string pdf = test::readFile(out);
    EXPECT_NE(pdf.find("/PageMode /UseOutlines"), std::string::npos);
    EXPECT_NE(pdf.find("/Dest [ 2 0 R /XYZ 0 792 0 ]"), std::string::npos);
    EXPECT_EQ(pdf.find("/Title (Page"), std::string::npos); // the empty title has none
    const std::string jpeg = test::readFile(test::dataFile("page.jpg"));
    EXPECT_NE(pdf.find(jpeg), pdf.rfind(jpeg)); // both pages' streams are the file itself
    const test::RunResult info = test::run("pdfinfo " + test::quoted(out));
    EXPECT_NE(info.output.find("Pages:           2"), std::string::npos);
    EXPECT_NE(info.output.find("612 x 792 pts (letter)"), std::string::npos);
}

TEST_F(Build, MonoPagesFromOneAndTwoStripTiffsGolden) {
    BuildOptions o = goldenOptions();
    o.mono = true;
    o.bookmarks = Bookmarks::ShowIfSeveralPages;
    const std::string out = build({page("a", "page.jpg", "mono1.tif", "One strip"),
                                   page("b", "page.jpg", "mono2.tif", "Two strips")},
                                  o);
    test::expectGolden(out, "mono.pdf");
    test::expectReadersAccept(out);
    // Both pages render the same picture: the strips stacked top first.
    const std::string prefix = dir.file("r");
    ASSERT_EQ(test::run("pdftoppm -r 20 -gray " + test::quoted(out) + " " + test::quoted(prefix))
                  .status,
              0);
    const std::string p1 = test::readFile(prefix + "-1.pgm"), p2 = test::readFile(prefix + "-2.pgm");
    ASSERT_FALSE(p1.empty());
    ASSERT_EQ(p1.size(), p2.size());
    // Only anti-aliasing at the edges may differ; strips out of order would move the block.
    int worst = 0, black = 0;
    for (size_t i = 15; i < p1.size(); ++i) {
        worst = std::max(worst, std::abs(int((unsigned char)p1[i]) - int((unsigned char)p2[i])));
        black += (unsigned char)p2[i] < 64;
    }
    EXPECT_LT(worst, 128);
    EXPECT_GT(black, 3000);
}

TEST_F(Build, SeparateFilesEachWithItsBookmark) {
    BuildOptions o;
    o.separateFiles = true;
    o.pageSize = PageSize::A4;
    const std::vector<BuildPage> pages = {page("a", "page.jpg", nullptr, "First"),
                                          page("b", "wide.jpg", nullptr, "Second", {220, 170, 20}),
                                          page("c", "gray.jpg", nullptr, "Third")};
    const BuildResult r = BuildPdf(pages, o, dir.file("scan.pdf"), clock, random);
    ASSERT_EQ(r.files.size(), 3u);
    EXPECT_EQ(r.files[0], dir.file("scan_01.pdf"));
    EXPECT_EQ(r.files[2], dir.file("scan_03.pdf"));
    EXPECT_EQ(r.lastFile, dir.file("scan_03.pdf"));
    EXPECT_FALSE(dir.exists("scan.pdf"));
    for (const std::string& f : r.files) {
        test::expectReadersAccept(f);
        const std::string pdf = test::readFile(f);
        EXPECT_NE(pdf.find("/Count 1\n/Kids [ 2 0 R ]"), std::string::npos) << f;
        EXPECT_NE(pdf.find("/Dest [ 2 0 R /XYZ 0 "), std::string::npos) << f;
    }
    EXPECT_NE(test::readFile(r.files[1]).find("/MediaBox [ 0 0 841.8897 595.2755 ]"),
              std::string::npos); // the landscape page turned
    EXPECT_EQ(SeparateFileName("/x/scan.pdf", 100), "/x/scan_100.pdf");
    EXPECT_EQ(SeparateFileName("/x.y/scan", 7), "/x.y/scan_07.pdf");
    EXPECT_EQ(MonoTwin("/p/img0001.jpg"), "/p/img0001.tif");
}

// Automatic names: a file already there, or one that turns up while the PDF is written, keeps
// its name and its bytes; the new file takes the next free " (n)" name.
TEST_F(Build, KeepingExistingFilesTakesTheNextFreeNumberedName) {
    const std::vector<BuildPage> one = {page("a", "page.jpg", nullptr, "First")};
    BuildOptions o;
    o.keepExistingFiles = true;
    dir.write("scan.pdf", "mine");
    std::filesystem::create_symlink("gone.pdf", dir.path() / "scan (2).pdf"); // dangling: taken
    std::vector<std::string> stamped;
    o.beforeFinish = [&](pdf::TPDFWriter&, const std::string& file, int) {
        stamped.push_back(file);
        dir.write("scan (3).pdf", "another program's"); // after the name was picked
    };
    BuildResult r = BuildPdf(one, o, dir.file("scan.pdf"), clock, random);
    EXPECT_EQ(stamped, std::vector<std::string>{dir.file("scan (3).pdf")});
    EXPECT_EQ(r.files, std::vector<std::string>{dir.file("scan (4).pdf")});
    EXPECT_EQ(r.lastFile, dir.file("scan (4).pdf"));
    test::expectReadersAccept(r.lastFile);
    EXPECT_EQ(dir.read("scan.pdf"), "mine");
    EXPECT_EQ(dir.read("scan (3).pdf"), "another program's");
    EXPECT_FALSE(dir.exists("gone.pdf"));

    // Separate files carry the number one of them needed, so a run's files stay together.
    o.beforeFinish = nullptr;
    o.separateFiles = true;
    dir.write("doc_01.pdf", "old first page");
    r = BuildPdf({one[0], one[0], one[0]}, o, dir.file("doc.pdf"), clock, random);
    EXPECT_EQ(r.files,
              (std::vector<std::string>{dir.file("doc_01 (2).pdf"), dir.file("doc_02 (2).pdf"),
                                        dir.file("doc_03 (2).pdf")}));
    EXPECT_EQ(dir.read("doc_01.pdf"), "old first page");
}

TEST_F(Build, BookmarkModes) {
    const std::pair<Bookmarks, const char*> oneP[] = {
        {Bookmarks::Show, "/PageMode /UseOutlines"},
        {Bookmarks::Hide, "/PageMode /UseNone"},
        {Bookmarks::ShowIfSeveralPages, "/PageMode /UseNone"},
    };
    for (const auto& [mode, expected] : oneP) {
        BuildOptions o;
        o.bookmarks = mode;
        const std::string pdf = test::readFile(build({page("a", "page.jpg", nullptr, "T")}, o));
        EXPECT_NE(pdf.find(expected), std::string::npos) << int(mode);
        EXPECT_NE(pdf.find("/Title (T)"), std::string::npos) << "bookmark written all the same";
    }
}

TEST_F(Build, ProtectedFileOpensWithEitherPassword) {
    BuildOptions o;
    o.protection.enabled = true;
    o.protection.ownerPassword = "Eigentümer";
    o.protection.userPassword = "leser";
    o.protection.cipher = pdf::kRc4_40;
    o.protection.allow.fill(false);
    const std::string out = build({page("a", "page.jpg", nullptr, "Geheim")}, o);
    const std::string pdf = test::readFile(out);
    EXPECT_NE(pdf.find("/P -64\n"), std::string::npos);
    test::expectReadersAccept(out, "leser");
    EXPECT_NE(test::run("qpdf --check " + test::quoted(out)).status, 0);
    // The owner password goes in as Windows-1252, as a reader sends it.
    const std::string latin1Owner = std::string("Eigent\xFCmer");
    EXPECT_EQ(test::run("qpdf --password-mode=bytes --password=" + test::quoted(latin1Owner) +
                        " --check " + test::quoted(out))
                  .status,
              0);
}

TEST_F(Build, FailuresAreReportedAndLeaveNoFile) {
    BuildOptions o;
    EXPECT_THROW(BuildPdf({}, o, dir.file("x.pdf"), clock, random), BuildError);
    BuildPage missing{dir.file("nothing.jpg"), "", {170, 220, 20}};
    try {
        BuildPdf({page("a", "page.jpg", nullptr, ""), missing}, o, dir.file("x.pdf"), clock,
                 random);
        ADD_FAILURE() << "no error";
    } catch (const BuildError& e) {
        EXPECT_NE(std::string(e.what()).find("nothing.jpg (page 2)"), std::string::npos);
    }
    o.mono = true; // a colour page without its twin
    EXPECT_THROW(BuildPdf({page("m", "page.jpg", nullptr, "")}, o, dir.file("x.pdf"), clock,
                          random),
                 BuildError);
    EXPECT_FALSE(dir.exists("x.pdf"));
    o.mono = false;
    EXPECT_THROW(BuildPdf({page("a", "page.jpg", nullptr, "")}, o, dir.file("no/such/x.pdf"),
                          clock, random),
                 BuildError);
}

namespace {

// A dithered page pair, the kind JBIG2 codes far smaller than Group 4.
BuildPage ditheredPage(const test::TempDir& dir, const std::string& name, unsigned seed) {
    imaging::Image colour = imaging::test::pagePicture(170, 220, seed);
    colour.setDpi(20);
    imaging::writeJpeg(colour, dir.file(name + ".jpg"), 90);
    imaging::writeTiffG4(imaging::ditherFloydSteinberg(colour), dir.file(name + ".tif"));
    return {dir.file(name + ".jpg"), "", {170, 220, 20}};
}

// Points $TMPDIR at a folder of its own for the life of the object.
struct TemporaryFolder {
    test::TempDir dir;
    std::string old;
    TemporaryFolder() {
        if (const char* t = std::getenv("TMPDIR"))
            old = t;
        ::setenv("TMPDIR", dir.folder().c_str(), 1);
    }
    ~TemporaryFolder() {
        if (old.empty())
            ::unsetenv("TMPDIR");
        else
            ::setenv("TMPDIR", old.c_str(), 1);
    }
    bool empty() const { return std::filesystem::is_empty(dir.folder()); }
    // Whether this process has a file in the folder open, named or not.
    bool inUse() const {
        for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
            if (!ec && target.rfind(dir.folder(), 0) == 0) // folder() ends in '/'
                return true;
        }
        return false;
    }
};

} // namespace

TEST_F(Build, Jbig2PipelineGivesEachPageInOrderAndCodesOnlyAFewAhead) {
    std::vector<std::string> files;
    for (unsigned i = 0; i < 12; ++i)
        files.push_back(MonoTwin(ditheredPage(dir, "p" + std::to_string(i), i).jpegFile));
    files[5] = dir.file("missing.tif");
    Jbig2Pipeline pipeline(files, 2, 3);
    for (size_t i = 0; i < files.size(); ++i) {
        EXPECT_LE(pipeline.inFlight(), 3u) << i;
        const auto bytes = pipeline.take(i, [] { return false; });
        ASSERT_TRUE(bytes);
        if (i == 5)
            EXPECT_TRUE(bytes->empty()); // left to the Group 4 path, which reports it
        else
            EXPECT_TRUE(*bytes == imaging::encodeJbig2(imaging::readTiff(files[i]))) << i;
    }
    // A page that is never coded in time: the cancel answer ends the wait.
    Jbig2Pipeline waiting(files, 1, 1);
    int polls = 0;
    EXPECT_FALSE(waiting.take(3, [&] { return ++polls == 2; }));
    EXPECT_EQ(polls, 2);
}

TEST_F(Build, Jbig2StreamsGoThroughAnUnnamedScratchFile) {
    TemporaryFolder tmp;
    const std::vector<BuildPage> pages = {ditheredPage(dir, "a", 1), ditheredPage(dir, "b", 2),
                                          ditheredPage(dir, "c", 3)};
    const auto coded = imaging::encodeJbig2(imaging::readTiff(MonoTwin(pages[1].jpegFile)));
    const std::string second(coded.begin(), coded.end());
    BuildOptions o;
    o.mono = o.jbig2 = true;
    for (const bool protect : {false, true}) {
        SCOPED_TRACE(protect);
        o.protection.enabled = protect;
        o.protection.userPassword = "u";
        int placed = 0;
        // The scratch file is open in $TMPDIR while pages are placed, and never has a name
        // there that a killed run could leave behind.
        o.pageDone = [&](int, int) {
            ++placed;
            EXPECT_TRUE(tmp.inUse());
            EXPECT_TRUE(tmp.empty());
        };
        const std::string out = build(pages, o);
        EXPECT_EQ(placed, 3);
        EXPECT_FALSE(tmp.inUse());
        EXPECT_TRUE(tmp.empty());
        const std::string pdf = test::readFile(out);
        size_t count = 0;
        for (size_t at = pdf.find("/JBIG2Decode"); at != std::string::npos;
             at = pdf.find("/JBIG2Decode", at + 1))
            ++count;
        EXPECT_EQ(count, 3u);
        test::expectReadersAccept(out, protect ? "u" : "");
        if (!protect) { // the stream is copied as coded
            EXPECT_NE(pdf.find(second), std::string::npos);
        }
    }
    o.protection.enabled = false;
    o.pageDone = nullptr;

    // A run that fails after its first page leaves no scratch file open either.
    BuildPage missing = pages[2];
    missing.jpegFile = dir.file("gone.jpg");
    EXPECT_THROW(BuildPdf({pages[0], missing}, o, dir.file("x.pdf"), clock, random), BuildError);
    EXPECT_FALSE(tmp.inUse());
    EXPECT_TRUE(tmp.empty());
    EXPECT_FALSE(dir.exists("x.pdf"));
}
