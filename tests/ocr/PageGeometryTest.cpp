// Which way up a page is and how far it is skewed, on twins of pages painted in the test: text
// turned every way, photos without text, text fed at a slant.
#include "quillbox/ocr/PageGeometry.h"
#include "quillbox/imaging/Dither.h"
#include "quillbox/imaging/PageImage.h"
#include "quillbox/imaging/PnmFile.h"
#include "quillbox/imaging/TiffFile.h"
#include "quillbox/imaging/Transform.h"
#include "quillbox/pages/PageStore.h"
#include "quillbox/pages/PageUpright.h"
#include "quillbox/pdfmaking/PdfBuild.h"
#include "quillbox/pdfwriter/RandomSource.h"
#include "tests/ocr/GeometryPages.h"
#include "tests/pages/PageTestSupport.h"
#include "tests/pdfwriter/PdfTestUtil.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <regex>

using namespace qbx;

namespace {

imaging::Image twinOf(const imaging::Image& colour) {
    return imaging::ditherFloydSteinberg(colour);
}

// Ten pages of text, each turned 0, 90, 180 and 270 degrees clockwise: every one is found
// turned by just that much.
TEST(PageOrientation, TextPagesTurnedEveryWayAreFound) {
    int right = 0, byTesseract = 0;
    for (unsigned seed = 1; seed <= 10; ++seed) {
        const imaging::Image upright = twinOf(test::paintProsePage(seed));
        for (const int turn : {0, 90, 180, 270}) {
            const ocr::Orientation o =
                ocr::checkOrientation(turn ? imaging::rotate(upright, turn) : upright);
            EXPECT_TRUE(o.sure) << "page " << seed << " turned " << turn;
            EXPECT_EQ(o.turned, turn) << "page " << seed << " (" << o.judge << ")";
            right += o.sure && o.turned == turn;
            byTesseract += std::string(o.judge) == "tesseract";
        }
    }
    std::cout << right << " of 40 turned text pages found, " << byTesseract
              << " of them by Tesseract's model\n";
}

// Photos have no text to judge: none of them is called turned.
TEST(PageOrientation, PhotosWithoutTextAreLeftAlone) {
    for (unsigned seed = 1; seed <= 10; ++seed) {
        const ocr::Orientation o = ocr::checkOrientation(twinOf(test::paintPhotoPage(seed)));
        EXPECT_EQ(o.turned, 0) << "photo " << seed << " (" << o.judge << ")";
    }
}

// The fallback reads the turn the same way round as Leptonica.
TEST(PageOrientation, TesseractAgreesOnTheTurn) {
    if (!ocr::orientationDataInstalled())
        GTEST_SKIP() << "tesseract-ocr-osd is not installed";
    const imaging::Image upright = twinOf(test::paintProsePage(3));
    for (const int turn : {0, 90, 180, 270}) {
        const ocr::Orientation o =
            ocr::osdOrientation(turn ? imaging::rotate(upright, turn) : upright);
        EXPECT_TRUE(o.sure) << turn;
        EXPECT_EQ(o.turned, turn);
    }
}

// Pages fed at a slant of half a degree to four degrees either way: the angle that straightens
// them is found within 0.2 degrees, and the straightened twin measures straight.
TEST(PageSkew, SlantsAreMeasuredAndStraightened) {
    const double slants[] = {-4, -2.5, -1.2, -0.5, 0.5, 0.8, 1.8, 3, 4};
    unsigned seed = 20;
    for (const double slant : slants) {
        const imaging::Image twin = twinOf(test::paintProsePage(++seed, slant));
        const ocr::Skew skew = ocr::measureSkew(twin);
        EXPECT_TRUE(skew.found) << slant;
        EXPECT_NEAR(skew.degrees, -slant, 0.2) << "page turned " << slant;
        const ocr::Skew after = ocr::measureSkew(ocr::straighten(twin, skew.degrees));
        EXPECT_LT(std::abs(after.degrees), 0.2) << "straightened page turned " << slant;
        std::cout << "turned " << slant << ": measured " << skew.degrees << ", after "
                  << after.degrees << "\n";
    }
}

TEST(PageSkew, StraightPageAndPhotoNeedNoTurn) {
    const ocr::Skew straight = ocr::measureSkew(twinOf(test::paintProsePage(5)));
    EXPECT_LT(std::abs(straight.degrees), 0.1);
    const ocr::Skew photo = ocr::measureSkew(twinOf(test::paintPhotoPage(5)));
    EXPECT_FALSE(photo.found && std::abs(photo.degrees) >= ocr::kSkewMin) << photo.degrees;
}

// Make PDF straightens a skewed page by the angle kept for it: the colour page's JPEG goes in
// byte for byte, turned by the page's content matrix; the black-and-white page's twin is made
// straight. Rendered by Poppler, both pages measure straight, and the page file is untouched.
TEST(PageSkew, MakePdfStraightensTheSkewedPage) {
    test::TempDir dir;
    const std::string jpeg = dir.file("img0001.jpg");
    imaging::SavePageImage(test::paintProsePage(41, 2.6), jpeg, 80);
    const std::string before = dir.read("img0001.jpg");
    const ocr::Skew skew = ocr::measureSkew(imaging::readTiff(imaging::twinPath(jpeg)));
    ASSERT_TRUE(skew.found);

    for (const bool mono : {false, true}) {
        SCOPED_TRACE(mono ? "black and white" : "colour");
        pdfmaking::BuildPage page{jpeg, "", {1654, 2339, 200, skew.degrees}};
        pdfmaking::BuildOptions o;
        o.mono = mono;
        o.pageSize = pdfmaking::PageSize::A4;
        auto clock = test::fixedClock();
        pdf::SeededRandom random{7};
        const std::string pdf = dir.file(mono ? "mono.pdf" : "colour.pdf");
        pdfmaking::BuildPdf({page}, o, pdf, clock, random);
        EXPECT_EQ(test::run("qpdf --check " + test::quoted(pdf)).status, 0);

        const auto r = test::run("pdftoppm -r 200 -mono -singlefile " + test::quoted(pdf) + " " +
                                 test::quoted(dir.file(mono ? "mono" : "colour")));
        ASSERT_EQ(r.status, 0) << r.output;
        const imaging::Image rendered =
            imaging::readPnm(dir.file(mono ? "mono.pbm" : "colour.pbm"));
        const ocr::Skew after = ocr::measureSkew(rendered);
        std::cout << (mono ? "mono" : "colour") << ": kept " << skew.degrees << ", rendered "
                  << after.degrees << "\n";
        EXPECT_LT(std::abs(after.degrees), 0.2);
        if (!mono) {
            // The JPEG data is in the PDF as it is in the file.
            EXPECT_NE(dir.read("colour.pdf").find(before), std::string::npos);
        }
    }
    EXPECT_EQ(dir.read("img0001.jpg"), before);
    // Without an angle the page renders as skewed as it was scanned: the test can fail.
    pdfmaking::BuildOptions o;
    auto clock = test::fixedClock();
    pdf::SeededRandom random{7};
    pdfmaking::BuildPdf({{jpeg, "", {1654, 2339, 200, 0}}}, o, dir.file("asis.pdf"), clock, random);
    ASSERT_EQ(test::run("pdftoppm -r 200 -mono -singlefile " + test::quoted(dir.file("asis.pdf")) +
                        " " + test::quoted(dir.file("asis")))
                  .status,
              0);
    EXPECT_NEAR(ocr::measureSkew(imaging::readPnm(dir.file("asis.pbm"))).degrees, skew.degrees,
                0.2);

    // quillbox-cli pdf --deskew takes the angle kept in the folder's pages.ini.
    dir.write("pages.ini", "[Skew]\nimg0001.jpg=" + std::to_string(skew.degrees) + "\n");
    const auto cli = test::run(std::string(QBX_BIN_DIR) + "/quillbox-cli pdf --deskew -o " +
                               test::quoted(dir.file("cli.pdf")) + " " + test::quoted(jpeg));
    ASSERT_EQ(cli.status, 0) << cli.output;
    ASSERT_EQ(test::run("pdftoppm -r 200 -mono -singlefile " + test::quoted(dir.file("cli.pdf")) +
                        " " + test::quoted(dir.file("cli")))
                  .status,
              0);
    EXPECT_LT(std::abs(ocr::measureSkew(imaging::readPnm(dir.file("cli.pbm"))).degrees), 0.2);
}

} // namespace

namespace {

// quillbox-cli check --compute over a folder of scanned pages: every check, one line a finding,
// in page order; nothing is written.
TEST(CheckCli, ComputeRunsEveryCheck) {
    test::TempDir dir;
    const imaging::Image upright = test::paintProsePage(51);
    const auto save = [&](const char* name, const imaging::Image& picture) {
        imaging::SavePageImage(picture, dir.file(name), 75);
    };
    save("img0001.jpg", upright);
    save("img0002.jpg", imaging::rotate(test::paintProsePage(52), 180));
    save("img0003.jpg", imaging::rotate(test::paintProsePage(53), 90));
    save("img0004.jpg", test::paintProsePage(54, -1.8)); // turned counter-clockwise
    imaging::Image white(1654, 2339, imaging::PixelFormat::Bits24);
    std::memset(white.row(0), 0xFF, white.stride() * 2339);
    white.setDpi(200);
    save("img0005.jpg", white);
    for (const char* ext : {".jpg", ".tif"}) // the sheet fed again
        std::filesystem::copy_file(dir.file(std::string("img0004") + ext),
                                   dir.file(std::string("img0006") + ext));
    imaging::Image longer(1654, 2600, imaging::PixelFormat::Bits24);
    std::memset(longer.row(0), 0xFF, longer.stride() * 2600);
    longer.setDpi(200);
    save("img0007.jpg", longer);
    // A page without its twin yet is checked on one made in memory.
    std::filesystem::remove(dir.file("img0001.tif"));

    const std::string cli = std::string(QBX_BIN_DIR) + "/quillbox-cli check --compute ";
    const auto r = test::run(cli + "--paper A4 " + test::quoted(dir.folder()));
    EXPECT_EQ(r.status, 0) << r.output;
    const std::regex expected("img0002\\.jpg: Upside down\n"
                              "img0003\\.jpg: Turned 90\u00B0 clockwise\n"
                              "img0004\\.jpg: Skewed (1\\.[6-9]|2\\.0)\u00B0\n"
                              "img0005\\.jpg: Possible blank page\n"
                              "img0006\\.jpg: Possible repeat of page 4 \\(img0004\\.jpg\\)\n"
                              "img0006\\.jpg: Skewed (1\\.[6-9]|2\\.0)\u00B0\n"
                              "img0007\\.jpg: Possible double feed, possible blank page\n");
    EXPECT_TRUE(std::regex_match(r.output, expected)) << r.output;
    EXPECT_FALSE(dir.exists("img0001.tif"));
    EXPECT_FALSE(dir.exists("pages.ini"));
    // Without the paper no page is measured against it.
    EXPECT_EQ(test::run(cli + test::quoted(dir.folder())).output.find("double feed"),
              std::string::npos);
}

} // namespace

namespace {

// "Turn pages upright" over pages of the store: the page scanned upside down and the one
// scanned sideways are turned (their twins with them), the upright page and the photo are left
// as they are; the skew of a slanted page is kept in pages.ini.
TEST(PageStoreUpright, TurnsTheTurnedPagesAndKeepsTheSkew) {
    test::TempDir dir;
    test::RecordingHost host;
    test::ScriptedPrompts prompts;
    pages::PageStore store{dir.folder(), host, prompts, pages::imagingPageCodec()};
    const imaging::Image upright = test::paintProsePage(61);
    const std::pair<const char*, imaging::Image> sheets[] = {
        {"img0001.jpg", upright},
        {"img0002.jpg", imaging::rotate(test::paintProsePage(62), 180)},
        {"img0003.jpg", imaging::rotate(test::paintProsePage(63), 270)},
        {"img0004.jpg", test::paintPhotoPage(64)},
        {"img0005.jpg", test::paintProsePage(65, 1.5)},
    };
    for (const auto& [name, picture] : sheets)
        imaging::SavePageImage(picture, dir.file(name), 75);
    store.LoadAllPages();
    const std::string photo = dir.read("img0004.jpg"), first = dir.read("img0001.jpg");

    const pages::UprightResult r = pages::turnPagesUpright(store, {0, 1, 2, 3, 4});
    EXPECT_EQ(r.turned, 2);
    EXPECT_TRUE(r.unreadable.empty());
    EXPECT_EQ(dir.read("img0001.jpg"), first);
    EXPECT_EQ(dir.read("img0004.jpg"), photo);
    for (const int i : {1, 2}) {
        const std::string file = store.page(i).fileName;
        EXPECT_EQ(store.page(i).imageWidth, 1654) << file; // portrait again
        const ocr::Orientation now =
            ocr::checkOrientation(imaging::readTiff(imaging::twinPath(file)));
        EXPECT_TRUE(now.sure && now.turned == 0) << file << " turned " << now.turned;
    }

    EXPECT_NEAR(pages::keepPageSkew(store, 4), -1.5, 0.2);
    EXPECT_DOUBLE_EQ(pages::keepPageSkew(store, 0), 0);
    EXPECT_NE(dir.read("pages.ini").find("[Skew]\nimg0005.jpg=-1."), std::string::npos)
        << dir.read("pages.ini");
}

} // namespace
