#include "quillbox/pages/FeedGuard.h"
#include "quillbox/imaging/PageImage.h"
#include "support/RunCommand.h"
#include "support/TempDir.h"
#include "tests/imaging/FormPages.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>

using namespace qbx;
using pages::FeedGuard;
using pages::PageMark;

namespace {

// A page written as a scan writes it; returns the colour file's path.
std::string scanned(const test::TempDir& dir, const std::string& name,
                    const test::FormSheet& sheet) {
    const std::string path = dir.file(name);
    imaging::SavePageImage(test::paintFormSheet(sheet), path, 70);
    return path;
}

std::string run(const std::string& command, int& status) {
    return test::runCommand(command, &status);
}

} // namespace

TEST(FeedGuard, MarksRepeatsOfTheTwoPagesBeforeAndOverlongFeederPages) {
    const test::TempDir dir;
    constexpr double a4 = 11.69;
    const int h = test::kFormHeight, dpi = test::kFormDpi;
    const std::string one = scanned(dir, "img0001.jpg", {1});
    const std::string two = scanned(dir, "img0002.jpg", {2});
    // Turned and shifted as far as a feeder is expected to: about 1 degree and 10 pixels.
    const std::string again = scanned(dir, "img0003.jpg", {1, -1.0, 10, -10, 1.0, 240});
    const std::string longer = scanned(dir, "img0004.jpg", {4, 0, 0, 0, 1.08});

    FeedGuard guard;
    EXPECT_EQ(guard.check(one, {}, h, dpi, a4), PageMark{});
    EXPECT_EQ(guard.check(two, {one}, h, dpi, a4), PageMark{});
    // The sheet two back (the same side of a two-sided sheet) fed again.
    EXPECT_EQ(guard.check(again, {two, one}, h, dpi, a4), (PageMark{false, one}));
    EXPECT_EQ(guard.check(longer, {again, two}, int(h * 1.08), dpi, a4), (PageMark{true, ""}));
    // A flatbed page is not measured (paper 0), and 5 % longer is still the paper's length.
    EXPECT_EQ(guard.check(longer, {again, two}, int(h * 1.08), dpi, 0), PageMark{});
    EXPECT_EQ(guard.check(two, {one}, int(a4 * dpi * 1.05), dpi, a4), PageMark{});

    // An earlier page whose twin changed since it was seen (a rotation, another page moved to
    // its name) is read again, not taken from memory.
    std::filesystem::copy_file(imaging::twinPath(two), imaging::twinPath(one),
                               std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(guard.check(again, {one}, h, dpi, a4), PageMark{});
    // A twin that cannot be read gives no repeat mark and no error.
    std::filesystem::remove(imaging::twinPath(two));
    EXPECT_EQ(guard.check(again, {two}, h, dpi, a4), PageMark{});
}

// A sheet as the scanner delivers it, off-white at 200 dpi A4, with dark rectangles (x, y,
// width, height in pixels) on it: punched holes, an edge's shadow, a page number.
std::string scannedPaper(const test::TempDir& dir, const std::string& name,
                         const std::vector<std::array<int, 4>>& dark,
                         const std::vector<std::array<int, 3>>& holes = {}) {
    imaging::Image page(test::kFormWidth, test::kFormHeight, imaging::PixelFormat::Bits24);
    page.setDpi(test::kFormDpi);
    for (int y = 0; y < page.height(); ++y)
        std::memset(page.row(y), 244, page.stride());
    for (const auto& [x0, y0, w, h] : dark)
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x)
                page.setPixel(x, y, {30, 30, 30});
    for (const auto& [cx, cy, r] : holes)
        for (int y = cy - r; y <= cy + r; ++y)
            for (int x = cx - r; x <= cx + r; ++x)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r)
                    page.setPixel(x, y, {30, 30, 30});
    const std::string path = dir.file(name);
    imaging::SavePageImage(page, path, 70);
    return path;
}

// Blank backs are marked from the twin the scan writes, and the next blank back is no repeat of
// the one before; a page with only its number on it is not blank.
TEST(FeedGuard, MarksBlankPagesButNotAPageWithOnlyItsNumber) {
    const test::TempDir dir;
    constexpr double a4 = 11.69;
    const int h = test::kFormHeight, dpi = test::kFormDpi;
    // Two punched holes (about 6 mm) and the shadow of the right edge, 8 mm wide.
    const std::vector<std::array<int, 4>> shadow = {{test::kFormWidth - 63, 0, 63, h}};
    const std::vector<std::array<int, 3>> holes = {{102, 822, 23}, {102, 1422, 23}};
    const std::string front = scanned(dir, "img0001.jpg", {1});
    const std::string back = scannedPaper(dir, "img0002.jpg", shadow, holes);
    const std::string back2 = scannedPaper(dir, "img0003.jpg", shadow, holes);
    const std::string numbered =
        scannedPaper(dir, "img0004.jpg", {{820, 2240, 3, 22}, {828, 2240, 12, 3}});

    FeedGuard guard;
    EXPECT_EQ(guard.check(front, {}, h, dpi, a4), PageMark{});
    EXPECT_EQ(guard.check(back, {front}, h, dpi, a4), (PageMark{false, "", true}));
    EXPECT_EQ(guard.check(back2, {back, front}, h, dpi, a4), (PageMark{false, "", true}));
    EXPECT_EQ(guard.check(numbered, {back2, back}, h, dpi, a4), PageMark{});
}

// Both sides scanned: a sheet printed alike on both sides is no repeat; a sheet fed again shows
// as its front two pages after the first time.
TEST(FeedGuard, TwoSidedPagesAreComparedOnTheSameSide) {
    const test::TempDir dir;
    const int h = test::kFormHeight, dpi = test::kFormDpi;
    const std::vector<std::string> run = {
        scanned(dir, "img0001.jpg", {1}),                        // sheet 1 front
        scanned(dir, "img0002.jpg", {1, 0.5, 6, 4, 1.0, 240}),   // its back, printed alike
        scanned(dir, "img0003.jpg", {2}),                        // sheet 2 front
        scanned(dir, "img0004.jpg", {3}),                        // its back
        scanned(dir, "img0005.jpg", {2, -0.5, -4, 6, 1.0, 240}), // sheet 2 fed again
    };
    for (const bool twoSided : {true, false}) {
        SCOPED_TRACE(twoSided ? "two-sided" : "one-sided");
        FeedGuard guard;
        std::vector<PageMark> marks;
        for (int i = 0; i < int(run.size()); ++i) {
            std::vector<std::string> earlier;
            for (const int e : pages::feedCheckEarlier(i, twoSided))
                earlier.push_back(run[std::size_t(e)]);
            marks.push_back(guard.check(run[std::size_t(i)], earlier, h, dpi, 11.69));
        }
        EXPECT_EQ(marks[1], twoSided ? PageMark{} : (PageMark{false, run[0]}));
        EXPECT_EQ(marks[2], PageMark{});
        EXPECT_EQ(marks[3], PageMark{});
        EXPECT_EQ(marks[4], (PageMark{false, run[2]}));
    }
}

TEST(FeedGuard, FeederPaperIsTheCropPaperElseThePdfPageSize) {
    const struct {
        int crop;
        bool letter;
        pages::Paper paper;
    } cases[] = {
        {2, true, pages::kA4Paper},      // A4 crop wins over a Letter PDF
        {3, false, pages::kLetterPaper}, // Letter crop
        {1, false, {8.5, 14.0}},         // "Crop to" 8.5 by 14
        {0, false, pages::kA4Paper},     // full area: the PDF's A4
        {-1, true, pages::kLetterPaper}, // no choice: the PDF's Letter
    };
    for (const auto& c : cases)
        EXPECT_EQ(pages::feederPaper(c.crop, 8.5, 14.0, c.letter), c.paper) << c.crop;
    // Measured against the paper the scanner took, else against Legal: A4 on a Letter desktop
    // whose scanner could not be told an area is no double feed.
    EXPECT_DOUBLE_EQ(pages::feedCheckInches(11.0), 11.0);
    EXPECT_DOUBLE_EQ(pages::feedCheckInches(0), 14.0);
}

// quillbox-cli check reads what a scan or the window left in pages.ini, with the page numbers
// the folder's order gives now.
TEST(FeedCheckCli, CheckPrintsTheMarksOfAFolder) {
    const test::TempDir dir;
    for (const char* n : {"img0001.jpg", "img0002.jpg", "img0004.jpg", "img0007.jpg"})
        dir.write(n, "x");
    dir.write("pages.ini", "[Pages]\nimg0001.jpg=Cover\n[Marks]\n"
                           "img0004.jpg=repeat img0002.jpg\nimg0007.jpg=double feed, repeat "
                           "img0004.jpg\nimg0002.jpg=repeat img0003.jpg\n");
    int status = 0;
    const std::string cli = std::string(QBX_BIN_DIR) + "/quillbox-cli ";
    EXPECT_EQ(run(cli + "check " + dir.folder(), status),
              "img0004.jpg: Possible repeat of page 2 (img0002.jpg)\n"
              "img0007.jpg: Possible double feed, possible repeat of page 3 (img0004.jpg)\n");
    EXPECT_EQ(status, 0);

    const test::TempDir empty;
    EXPECT_EQ(run(cli + "check " + empty.folder(), status), "");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(
        run(cli + "check --help", status)
            .rfind(
                "usage: quillbox-cli check [--compute [--duplex] [--paper A4|Letter|Legal]] DIR\n",
                0),
        0u);
    EXPECT_EQ(status, 0);
    run(cli + "check 2>/dev/null", status);
    EXPECT_EQ(WEXITSTATUS(status), 2);
    run(cli + "check " + dir.file("none") + " 2>/dev/null", status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

// check --compute runs the blank check over the pages as they are, with or without a twin, and
// leaves pages.ini alone; a page that cannot be read is reported and fails the run.
TEST(FeedCheckCli, ComputeFindsBlankPages) {
    const test::TempDir dir;
    scanned(dir, "img0001.jpg", {1});
    scannedPaper(dir, "img0002.jpg", {}, {{102, 822, 23}, {102, 1422, 23}});
    scannedPaper(dir, "img0003.jpg", {{820, 2240, 3, 22}, {828, 2240, 12, 3}});
    std::filesystem::remove(imaging::twinPath(scannedPaper(dir, "img0004.jpg", {})));
    dir.write("pages.ini", "[Marks]\nimg0001.jpg=double feed\n");
    int status = 0;
    const std::string cli = std::string(QBX_BIN_DIR) + "/quillbox-cli ";
    EXPECT_EQ(run(cli + "check --compute " + dir.folder(), status),
              "img0002.jpg: Possible blank page\nimg0004.jpg: Possible blank page\n");
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(std::filesystem::exists(imaging::twinPath(dir.file("img0004.jpg"))));
    EXPECT_EQ(dir.read("pages.ini"), "[Marks]\nimg0001.jpg=double feed\n");

    dir.write("img0005.jpg", "not a picture");
    EXPECT_EQ(run(cli + "check --compute " + dir.folder() + " 2>/dev/null", status),
              "img0002.jpg: Possible blank page\nimg0004.jpg: Possible blank page\n");
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(run(cli + "check --compute " + dir.folder() + " 2>&1 >/dev/null", status)
                  .rfind("img0005.jpg: not checked: ", 0),
              0u);
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

// SANE's test scanner delivers the same picture for every sheet: each page after the first
// repeats the one before. Its area is longer than A4, but the feeder is asked for A4, so no page
// is too long.
TEST(FeedCheckCli, FeederScanPrintsMarksAsPagesArrive) {
    const test::TempDir dir;
    int status = 0;
    const std::string cli = std::string(QBX_BIN_DIR) + "/quillbox-cli ";
    const std::string out =
        run(cli + "scan --adf --paper A4 --resolution 50 " + dir.folder(), status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(out.find("img0001.jpg 413x584 24-bit 50 dpi\nimg0002.jpg "), std::string::npos)
        << out;
    EXPECT_NE(out.find("\nimg0010.jpg: Possible repeat of page 9 (img0009.jpg)\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("double feed"), std::string::npos) << out;
    const std::string marks = run(cli + "check " + dir.folder(), status);
    EXPECT_EQ(marks.rfind("img0002.jpg: Possible repeat of page 1 (img0001.jpg)\n", 0), 0u)
        << marks;

    // A flatbed page (the whole glass, longer than A4) is not measured; it is compared with the
    // last pages of the folder.
    run(cli + "scan --resolution 50 " + dir.folder(), status);
    const std::string flat = run(cli + "scan --resolution 50 " + dir.folder(), status);
    EXPECT_EQ(flat, "img0012.jpg 590x688 24-bit 50 dpi\n"
                    "img0012.jpg: Possible repeat of page 11 (img0011.jpg)\n");
}

// A feeder full of A4 sheets (the scanner's own area is A4) on a desktop whose paper is Letter:
// the feeder is asked for Letter, and no page is taken for a double feed.
TEST(FeedCheckCli, FeederScanOfA4OnALetterDesktopMarksNoDoubleFeed) {
    const test::TempDir dir;
    int status = 0;
    const std::string out = run(
        "PAPERSIZE=letter SANE_CONFIG_DIR=" QBX_TEST_DATA "/scanning/sane-a4 " +
            std::string(QBX_BIN_DIR) + "/quillbox-cli scan --adf --resolution 50 " + dir.folder(),
        status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(out.find("img0010.jpg 425x549 24-bit 50 dpi\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("double feed"), std::string::npos) << out;
}
