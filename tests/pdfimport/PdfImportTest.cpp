// Importing a PDF into the page store: numbering, titles from bookmarks, passwords, statuses,
// the page list, and what stays after a failure.
#include "quillbox/pdfimport/PdfImport.h"
#include "quillbox/imaging/Image.h"
#include "quillbox/imaging/JpegFile.h"
#include "quillbox/imaging/TiffFile.h"
#include "quillbox/pages/PageStore.h"
#include "quillbox/pdfimport/TPDFReader.h"
#include "tests/pages/PageTestSupport.h"
#include "tests/pdfimport/PdfFixtures.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace qbx;
using namespace qbx::pdfimport;

namespace {

struct Import : ::testing::Test {
    test::TempDir dir;   // the working folder
    test::TempDir files; // where the PDFs are
    test::RecordingHost host;
    test::ScriptedPrompts prompts;
    pages::PageStore store{dir.folder(), host, prompts, pages::imagingPageCodec()};
    std::vector<std::string> recent;
    ImportContext context{store, host, prompts, dir.folder(),
                          [this](const std::string& p) { recent.push_back(p); }, {}, 0};

    std::string pdf(const std::string& name, const test::PdfFixture& f) {
        const std::string path = files.file(name);
        test::writePdf(path, f);
        return path;
    }
    // Pages already in the gallery: small JPEGs loaded by the store.
    void existingPages(int n) {
        imaging::Image picture(8, 8, imaging::PixelFormat::Bits24);
        for (int i = 1; i <= n; ++i)
            imaging::writeJpeg(picture, dir.folder() + pages::pageFileName(i), 80);
        store.LoadAllPages();
        host.statuses.clear();
    }
    std::vector<std::string> titles() const {
        std::vector<std::string> t;
        for (const auto& p : store.pages())
            t.push_back(p.title);
        return t;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> n;
        for (const auto& p : store.pages())
            n.push_back(std::filesystem::path(p.fileName).filename().string());
        return n;
    }
    // Files of the working folder other than pages and their titles: render leftovers.
    std::vector<std::string> strays() const {
        std::vector<std::string> s;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            const std::string n = e.path().filename().string();
            if (n.rfind("img", 0) != 0 && n != "pages.ini")
                s.push_back(n);
        }
        return s;
    }
};

} // namespace

TEST_F(Import, PagesWithoutBookmarksFollowTheGalleryWithDefaultTitles) {
    existingPages(3);
    const std::string path = pdf("two.pdf", {.pages = 2});
    ASSERT_TRUE(OpenQBXFile(path, context));
    EXPECT_EQ(titles(), (std::vector<std::string>{"Page 1", "Page 2", "Page 3", "Page 4", "Page 5"}));
    EXPECT_EQ(names(), (std::vector<std::string>{"img0001.jpg", "img0002.jpg", "img0003.jpg",
                                                 "img0004.jpg", "img0005.jpg"}));
    for (const char* twin : {"img0004.tif", "img0005.tif"}) {
        const imaging::Image mono = imaging::readTiff(dir.file(twin));
        EXPECT_EQ(mono.format(), imaging::PixelFormat::Bits1) << twin;
        EXPECT_EQ(mono.width(), 170) << twin;
    }
    // The picture itself, 1 inch wide on the page.
    const auto& last = store.page(4);
    EXPECT_EQ(last.imageWidth, 170);
    EXPECT_EQ(last.imageHeight, 220);
    EXPECT_EQ(last.imageDpi, 170);
    EXPECT_TRUE(last.selected);
    EXPECT_EQ(host.statuses,
              (std::vector<std::string>{"Opening pages...", "Converting page 1/2...",
                                        "Converting page 2/2...", "Opened two.pdf (timed)"}));
    EXPECT_EQ(host.countTexts.back(), "5 pages");
    EXPECT_EQ(recent, std::vector<std::string>{path});
    EXPECT_TRUE(strays().empty()) << strays().front();
}

// Pages are drawn under names of this run alone: files of the user's beside the pages, even
// under the names an import might pick for its drawings, stay as they were.
TEST_F(Import, TheUsersOwnFilesInTheFolderAreLeftAlone) {
    const std::vector<std::string> mine{"page.jpg", "page1.jpg", "page1.tif", "page2.jpg",
                                        "page2.tif"};
    for (const std::string& name : mine)
        dir.write(name, "mine: " + name);
    ASSERT_TRUE(OpenQBXFile(pdf("two.pdf", {.pages = 2}), context));
    EXPECT_EQ(names(), (std::vector<std::string>{"img0001.jpg", "img0002.jpg"}));
    EXPECT_EQ(store.page(1).imageWidth, 170);
    std::vector<std::string> left = strays();
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, mine);
    for (const std::string& name : mine)
        EXPECT_EQ(dir.read(name), "mine: " + name);
}

TEST_F(Import, BookmarksTitleTheirPagesAndTheFirstOnAPageWins) {
    const std::string path = pdf("book.pdf", {.pages = 4,
                                              .bookmarks = {{-1, "Intro", 1},
                                                            {0, "Background", 3},
                                                            {-1, "Summary", 3},
                                                            {-1, "", 4},
                                                            {-1, "Appendix", 4}}});
    ASSERT_TRUE(OpenQBXFile(path, context));
    // Page 3: the nested item comes first in outline order. Page 4: the first item is
    // untitled, so the page keeps its default title.
    EXPECT_EQ(titles(), (std::vector<std::string>{"Intro", "Page 2", "Background", "Page 4"}));
    // The page list is saved: the custom titles come back with the pages.
    pages::PageStore again{dir.folder(), host, prompts, pages::imagingPageCodec()};
    again.LoadAllPages();
    ASSERT_EQ(again.count(), 4);
    EXPECT_EQ(again.page(0).title, "Intro");
    EXPECT_EQ(again.page(2).title, "Background");
}

TEST_F(Import, OnlyPdfExtensionsAreOpened) {
    const std::string pdfFile = pdf("upper.PDF", {});
    std::filesystem::copy_file(pdfFile, files.file("same.tif"));
    EXPECT_FALSE(OpenQBXFile(files.file("same.tif"), context));
    EXPECT_EQ(host.statuses.back(), "Open failed: same.tif is not a PDF file (timed)");
    EXPECT_EQ(store.count(), 0);
    EXPECT_TRUE(OpenQBXFile(pdfFile, context));
    EXPECT_EQ(host.statuses.back(), "Opened upper.PDF (timed)");
    EXPECT_EQ(store.count(), 1);
}

// Nothing to import: the gallery is left as it was (the hook that makes way for the new
// pages never runs) and the status says why.
TEST_F(Import, FilesWithNothingToImportFailWithTheReason) {
    existingPages(2);
    int prepared = 0;
    context.prepare = [&] { ++prepared; };
    const std::string good = pdf("good.pdf", {.pages = 2});
    std::string bytes;
    {
        std::ifstream in(good, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    files.write("empty.pdf", "");
    files.write("text.pdf", "hello");
    files.write("half.pdf", bytes.substr(0, bytes.size() / 2));
    files.write("nopages.pdf", test::kPdfWithoutPages);
    files.write("nocatalog.pdf", test::kPdfWithoutCatalogue);
    const struct {
        const char* name;
        std::string status;
    } cases[] = {
        {"missing.pdf", "Open failed: cannot find missing.pdf (timed)"},
        {"empty.pdf", "Open failed: empty.pdf is not a PDF or is damaged (timed)"},
        {"text.pdf", "Open failed: text.pdf is not a PDF or is damaged (timed)"},
        {"nopages.pdf", "Open failed: nopages.pdf has no pages (timed)"},
        {"nocatalog.pdf", "Open failed: nocatalog.pdf has no pages (timed)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(OpenQBXFile(files.file(c.name), context));
        EXPECT_EQ(host.statuses.back(), c.status);
    }
    EXPECT_EQ(prepared, 0);
    EXPECT_TRUE(prompts.messages().empty());
    EXPECT_EQ(names(), (std::vector<std::string>{"img0001.jpg", "img0002.jpg"}));
    EXPECT_TRUE(recent.empty());
    // Half a file: Poppler may rebuild what it can; either way nothing breaks and no render
    // file stays behind.
    try {
        OpenQBXFile(files.file("half.pdf"), context);
    } catch (const Error&) {
    }
    EXPECT_TRUE(strays().empty());
}

// The hook runs once, when the first page is drawn and before it is stored; here it deletes
// the pages there, as "delete them first" does.
TEST_F(Import, ThePagesThereMakeWayOnlyWhenTheFirstPageIsReady) {
    existingPages(3);
    const std::string path = pdf("two.pdf", {.pages = 2});
    std::vector<std::string> seen;
    context.prepare = [&] {
        seen.push_back(host.statuses.back() + ", " + std::to_string(store.count()) + " pages");
        store.DeleteAllPages();
    };
    ASSERT_TRUE(OpenQBXFile(path, context));
    EXPECT_EQ(seen, std::vector<std::string>{"Converting page 1/2..., 3 pages"});
    EXPECT_EQ(titles(), (std::vector<std::string>{"Page 1", "Page 2"}));
    EXPECT_EQ(names(), (std::vector<std::string>{"img0004.jpg", "img0005.jpg"}));
    EXPECT_TRUE(std::filesystem::exists(dir.file("img0001.jpg.old")));
}

TEST_F(Import, ProtectedFilesOpenWithEitherPasswordOnly) {
    const std::string path = pdf("locked.pdf", {.pages = 2, .owner = "boss", .user = "clerk"});
    struct Case {
        std::optional<std::string> typed;
        int pages;
        std::vector<std::string> messages;
        std::string failure;
    } cases[] = {
        {"clerk", 2, {}, {}},
        {"boss", 2, {}, {}},
        {"guess", 0, {"Incorrect password."}, "incorrect password"},
        {std::nullopt, 0, {}, "no password given"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.value_or("(cancelled)"));
        test::TempDir folder;
        test::RecordingHost h;
        test::ScriptedPrompts p;
        p.inputAnswers.push_back(c.typed);
        pages::PageStore s{folder.folder(), h, p, pages::imagingPageCodec()};
        ImportContext ctx{s, h, p, folder.folder(), {}, {}, 0};
        EXPECT_EQ(OpenQBXFile(path, ctx), c.pages > 0);
        EXPECT_EQ(s.count(), c.pages);
        ASSERT_FALSE(p.shown.empty());
        EXPECT_EQ(p.shown.front().kind, "input");
        EXPECT_EQ(p.shown.front().text, "Please enter PDF Password");
        EXPECT_EQ(p.messages(), c.messages);
        EXPECT_EQ(h.statuses.back(),
                  c.pages ? "Opened locked.pdf (timed)" : "Open failed: " + c.failure + " (timed)");
        EXPECT_EQ(ctx.failure, c.failure);
    }
}

// Our writer keeps a password outside ASCII in PDFDocEncoding, as the older handlers want;
// typed again it opens the document.
TEST_F(Import, PasswordsOutsideAsciiOpenAsTyped) {
    const std::string path =
        pdf("umlaut.pdf", {.pages = 1, .owner = "Ch\u00E8f \u20AC", .user = "\u00DCser"});
    for (const char* typed : {"\u00DCser", "Ch\u00E8f \u20AC", "User"}) {
        SCOPED_TRACE(typed);
        test::TempDir folder;
        test::RecordingHost h;
        test::ScriptedPrompts p;
        p.inputAnswers.push_back(typed);
        pages::PageStore s{folder.folder(), h, p, pages::imagingPageCodec()};
        ImportContext ctx{s, h, p, folder.folder(), {}, {}, 0};
        EXPECT_EQ(OpenQBXFile(path, ctx), std::string(typed) != "User");
        EXPECT_EQ(s.count(), std::string(typed) != "User" ? 1 : 0);
    }
}

TEST_F(Import, UnknownEncryptionIsSaidSo) {
    const std::string path = pdf("odd.pdf", {.owner = "boss", .user = "clerk"});
    {
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        bytes.replace(bytes.find("/Standard"), 9, "/Standarx");
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }
    prompts.inputAnswers.push_back("clerk");
    EXPECT_FALSE(OpenQBXFile(path, context));
    EXPECT_EQ(prompts.messages(), std::vector<std::string>{"Unknown encryption."});
}

TEST_F(Import, RoundTripOfAProtectedTitledDocument) {
    // Pages of 1.7 x 2.2 and 2.2 x 1.7 inches, each filled by its picture, come back as those
    // pictures (170 x 220 and 220 x 170) at 100 dpi.
    const std::string path = files.file("made.pdf");
    {
        FixedClock clock;
        pdf::SeededRandom random{5};
        pdf::TPDFWriter w(clock, random);
        w.SetMeasurementUnits(2);
        w.SetOrigin(1);
        w.NewPages(1);
        const char* images[] = {"page.jpg", "wide.jpg"};
        for (int p = 1; p <= 2; ++p) {
            w.SelectPage(p);
            w.SetPageDimensions(p == 1 ? 1.7 : 2.2, p == 1 ? 2.2 : 1.7);
            w.AddImageFromFile(std::string(QBX_TEST_DATA) + "/pdfwriter/" + images[p - 1], 0);
            w.FitImage(0, 0, p == 1 ? 1.7 : 2.2, p == 1 ? 2.2 : 1.7, 1, 1, 0);
        }
        w.NewOutline(0, "Cover letter", 1, 0);
        w.NewOutline(0, "Invoice \u20AC", 2, 0);
        ASSERT_TRUE(w.Encrypt("owner", "user", 1, pdf::TPDFWriter::Permissions(1, 0, 0, 0, 0, 0, 0, 0)));
        ASSERT_TRUE(w.SaveToFile(path));
    }
    prompts.inputAnswers.push_back("user");
    ASSERT_TRUE(OpenQBXFile(path, context));
    EXPECT_EQ(titles(), (std::vector<std::string>{"Cover letter", "Invoice \u20AC"}));
    ASSERT_EQ(store.count(), 2);
    EXPECT_EQ(store.page(0).imageWidth, 170);
    EXPECT_EQ(store.page(0).imageHeight, 220);
    EXPECT_EQ(store.page(1).imageWidth, 220);
    EXPECT_EQ(store.page(1).imageHeight, 170);
    EXPECT_EQ(store.page(1).imageDpi, 100);
}

TEST_F(Import, APageThatCannotBeDrawnStopsTheImportAndKeepsThePagesBefore) {
    // Page 2 is far too large to draw; pages 1 and 3 are fine.
    const std::string path = files.file("bad.pdf");
    {
        FixedClock clock;
        pdf::SeededRandom random{5};
        pdf::TPDFWriter w(clock, random);
        w.SetMeasurementUnits(2);
        w.NewPages(2);
        for (int p = 1; p <= 3; ++p) {
            w.SelectPage(p);
            w.SetPageDimensions(p == 2 ? 200 : 1, p == 2 ? 200 : 1);
        }
        w.NewOutline(0, "First", 1, 0);
        ASSERT_TRUE(w.SaveToFile(path));
    }
    existingPages(1);
    int prepared = 0;
    context.prepare = [&] { ++prepared; };
    EXPECT_THROW(OpenQBXFile(path, context), RenderError);
    EXPECT_EQ(prepared, 1);
    EXPECT_EQ(titles(), (std::vector<std::string>{"Page 1", "First"}));
    EXPECT_EQ(host.statuses.back().rfind("Open failed: Cannot draw page 2 of ", 0), 0u)
        << host.statuses.back();
    EXPECT_TRUE(recent.empty());
    EXPECT_TRUE(strays().empty()) << strays().front();
    // The page that came in is in the saved list.
    pages::PageStore again{dir.folder(), host, prompts, pages::imagingPageCodec()};
    again.LoadAllPages();
    ASSERT_EQ(again.count(), 2);
    EXPECT_EQ(again.page(1).title, "First");
    // A first page that cannot be drawn: the pages there are not touched.
    prepared = 0;
    const std::string first = files.file("badfirst.pdf");
    {
        FixedClock clock;
        pdf::SeededRandom random{5};
        pdf::TPDFWriter w(clock, random);
        w.SetMeasurementUnits(2);
        w.SetPageDimensions(200, 200);
        ASSERT_TRUE(w.SaveToFile(first));
    }
    EXPECT_THROW(OpenQBXFile(first, context), RenderError);
    EXPECT_EQ(prepared, 0);
    EXPECT_EQ(store.count(), 2);
}

TEST_F(Import, ManyPagesComeInOrderWhateverTheThreads) {
    // Each page's bookmark is its number, so a page taken out of order shows in its title.
    test::PdfFixture f{.pages = 9, .width = 0.3, .height = 0.3};
    for (int p = 1; p <= 9; ++p)
        f.bookmarks.push_back({-1, "p" + std::to_string(p), p});
    const std::string path = pdf("nine.pdf", f);
    for (int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        test::TempDir folder;
        test::RecordingHost h;
        pages::PageStore s{folder.folder(), h, prompts, pages::imagingPageCodec()};
        ImportContext ctx{s, h, prompts, folder.folder(), {}, {}, threads};
        ASSERT_TRUE(OpenQBXFile(path, ctx));
        ASSERT_EQ(s.count(), 9);
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(s.page(i).title, "p" + std::to_string(i + 1));
    }
}
