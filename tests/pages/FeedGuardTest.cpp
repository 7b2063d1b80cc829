#include "quillbox/pages/FeedGuard.h"
#include "quillbox/imaging/PageImage.h"
#include "support/RunCommand.h"
#include "support/TempDir.h"
#include "tests/imaging/FormPages.h"

#include <gtest/gtest.h>

#include <cstdio>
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

TEST(FeedGuard, PaperIsTheCropPaperElseThePdfPageSize) {
    const struct {
        bool quickscan;
        int crop;
        bool letter;
        double inches;
    } cases[] = {
        {true, 2, true, 11.69},  // A4 crop wins over a Letter PDF
        {true, 3, false, 11.0},  // Letter crop
        {true, 1, false, 14.0},  // "Crop to" 8.5 by 14
        {true, 0, false, 11.69}, // full area: the PDF's A4
        {true, -1, true, 11.0},  // no choice: the PDF's Letter
        {false, 2, true, 11.0},  // the source's dialog: no crop, the PDF's Letter
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(pages::feedPaperInches(c.quickscan, c.crop, 14.0, c.letter), c.inches)
            << c.quickscan << " " << c.crop;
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
    EXPECT_EQ(run(cli + "check --help", status).rfind("usage: quillbox-cli check DIR\n", 0), 0u);
    EXPECT_EQ(status, 0);
    run(cli + "check 2>/dev/null", status);
    EXPECT_EQ(WEXITSTATUS(status), 2);
    run(cli + "check " + dir.file("none") + " 2>/dev/null", status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

// SANE's test scanner delivers the same picture for every sheet, on paper longer than A4: each
// page after the first repeats the one before, and every one is too long.
TEST(FeedCheckCli, FeederScanPrintsMarksAsPagesArrive) {
    const test::TempDir dir;
    int status = 0;
    const std::string cli = std::string(QBX_BIN_DIR) + "/quillbox-cli ";
    const std::string out =
        run(cli + "scan --adf --paper A4 --resolution 50 " + dir.folder(), status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(out.find("img0001.jpg: Possible double feed\nimg0002.jpg "), std::string::npos)
        << out;
    EXPECT_NE(out.find("\nimg0010.jpg: Possible double feed, possible repeat of page 9 "
                       "(img0009.jpg)\n"),
              std::string::npos)
        << out;
    const std::string marks = run(cli + "check " + dir.folder(), status);
    EXPECT_EQ(marks.rfind("img0001.jpg: Possible double feed\nimg0002.jpg: Possible double feed, "
                          "possible repeat of page 1 (img0001.jpg)\n",
                          0),
              0u)
        << marks;

    // A flatbed page is not measured; it is compared with the last pages of the folder.
    const std::string flat = run(cli + "scan --resolution 50 " + dir.folder(), status);
    EXPECT_NE(flat.find("\nimg0011.jpg: Possible repeat of page 10 (img0010.jpg)\n"),
              std::string::npos)
        << flat;
    EXPECT_EQ(flat.find("double feed"), std::string::npos) << flat;
}
