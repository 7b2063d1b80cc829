// Real scans from SANE's test backend through the shipped source manager (beside the binaries).
#include "quillbox/imaging/JpegFile.h"
#include "quillbox/imaging/TiffFile.h"
#include "quillbox/scanning/DibFile.h"
#include "quillbox/scanning/TScanner.h"
#include "quillbox/scanning/TwainMemory.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace qbx::scanning {
namespace {

// What the session callback saw for one page: the DIB header, the resolutions passed in, the first
// eight palette bytes, and whether every byte after the header is zero.
struct Delivered {
    DibInfo info;
    TW_UINT16 x, y;
    std::array<unsigned char, 8> palette{};
    // Starts true and is AND-ed with each pixel byte, so any non-zero byte clears it.
    bool allZero = true;
};

class SaneScan : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("QUILLBOX_HOME", home.path().c_str(), 1); // the remembered default goes here
        // QBX_BIN_DIR is a build-time definition, so the shipped manager is loaded from beside the
        // binaries. Every test starts with the manager open and sources listed.
        scanner.setManagerFolder(QBX_BIN_DIR);
        scanner.OpenManager();
        // With no dialog, the scanner negotiates the settings each test assigns.
        scanner.ShowUI = false;
        // Counts finished sessions; a session that throws leaves the count unchanged.
        scanner.OnScanFinished = [this](TScanner&) { ++finished; };
    }
    // Removes the per-test home so the next test's remembered default starts afresh.
    void TearDown() override { unsetenv("QUILLBOX_HOME"); }

    // Runs one session with no dialog and a null context, and appends one Delivered per page.
    void scan() {
        scanner.RunSession(
            false,
            [this](void*, TW_HANDLE image, TW_UINT16 x, bool, TW_UINT16 y) {
                // The callback's third and fifth arguments are the horizontal and vertical
                // resolutions; the fourth, the UI flag, is ignored.
                Delivered d{readDibInfo(image), x, y};
                const auto* bytes = static_cast<const unsigned char*>(twainLock(image));
                // Copies eight bytes starting 40 bytes in, right after a 40-byte BITMAPINFOHEADER.
                // That covers two RGBQUAD palette entries. With fewer than two entries nothing is
                // copied and the palette stays zero.
                std::memcpy(d.palette.data(), bytes + 40, d.info.paletteEntries >= 2 ? 8 : 0);
                // Scans from the end of the header to the end of the handle.
                for (std::size_t i = d.info.headerBytes; i < twainSize(image); ++i)
                    d.allZero = d.allZero && bytes[i] == 0;
                pages.push_back(d);
            },
            nullptr);
    }

    test::TempDir home;
    TScanner scanner;
    std::vector<Delivered> pages;
    int finished = 0;
};

// Two devices with the same name are told apart by a " (2)" suffix, and the first one is current.
TEST_F(SaneScan, ListsTheTestDevicesUnderUniqueNames) {
    EXPECT_EQ(scanner.SourceNames(),
              (std::vector<std::string>{"frontend-tester", "frontend-tester (2)"}));
    EXPECT_EQ(scanner.SourceIndex(), 0);
}

// 80 mm at 200 dpi is 629.9 pixels and 100 mm is 787.4; the test expects the whole parts, 629 and
// 787.
TEST_F(SaneScan, FlatbedColourAt200Dpi) {
    scanner.ImageType = TImageType::Color;
    scan();
    ASSERT_EQ(pages.size(), 1u);
    // The backend's default area is 80 x 100 mm.
    EXPECT_EQ(pages[0].info.width, 629);
    EXPECT_EQ(pages[0].info.height, 787);
    EXPECT_TRUE(pages[0].info.bottomUp);
    EXPECT_EQ(pages[0].info.bitCount, 24);
    // 200 dpi divided by 0.0254 m per inch is 7874.0 pixels per meter.
    EXPECT_EQ(pages[0].info.xPelsPerMeter, 7874);
    EXPECT_EQ(pages[0].x, 200);
    EXPECT_EQ(pages[0].y, 200);
    EXPECT_EQ(finished, 1);
}

// The backend's feeder produces ten pages and then reports empty, which ends the batch with one
// finish.
TEST_F(SaneScan, FeederGivesTheBackendsTenPagesAndEnds) {
    scanner.ImageType = TImageType::Color;
    scanner.UseFeeder = true;
    scanner.XResolution = scanner.YResolution = 100;
    scan();
    EXPECT_EQ(pages.size(), 10u);
    EXPECT_EQ(finished, 1);
    for (const auto& p : pages)
        EXPECT_EQ(p.info.width, 314);
}

// The feeder is asked for the paper's area (this backend's ends at 200 x 200 mm); the flatbed
// scan after it has the device's own area (80 x 100 mm) again.
TEST_F(SaneScan, FeederAsksForThePaperAndFlatbedKeepsTheDevicesArea) {
    scanner.ImageType = TImageType::Color;
    scanner.XResolution = scanner.YResolution = 100;
    // Paper sizes are in inches, so A4's 210 x 297 mm is about 8.27 x 11.69.
    scanner.PaperWidth = 210 / 25.4;
    scanner.PaperHeight = 297 / 25.4;
    scanner.UseFeeder = true;
    scan();
    ASSERT_EQ(pages.size(), 10u);
    EXPECT_TRUE(scanner.PaperAreaSet());
    // A4 goes past the backend's 200 mm in both directions, so both sides stop at 200 mm: 787.4
    // pixels at 100 dpi, expected as 787.
    EXPECT_EQ(pages[9].info.width, 787);
    EXPECT_EQ(pages[9].info.height, 787);
    pages.clear();
    scanner.UseFeeder = false;
    scan();
    ASSERT_EQ(pages.size(), 1u);
    // The flatbed scan clears the paper area again, giving 80 x 100 mm at 100 dpi, which is 314 x
    // 393.
    EXPECT_FALSE(scanner.PaperAreaSet());
    EXPECT_EQ(pages[0].info.width, 314);
    EXPECT_EQ(pages[0].info.height, 393);
}

TEST_F(SaneScan, MonoGivesOneBitBlackAndWhite) {
    scanner.ImageType = TImageType::Mono;
    scanner.XResolution = scanner.YResolution = 300;
    scan();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].info.bitCount, 1);
    // 80 mm at 300 dpi is 944.9 pixels, and the test expects 944.
    EXPECT_EQ(pages[0].info.width, 944);
    // Palette index 0 black, 1 white; the backend's default picture is solid black.
    EXPECT_EQ(pages[0].palette, (std::array<unsigned char, 8>{0, 0, 0, 0, 255, 255, 255, 0}));
    EXPECT_TRUE(pages[0].allZero);
}

// status receives the raw wait status, so the tests read exit codes through WEXITSTATUS.
std::string run(const std::string& command, int& status) {
    return test::runCommand(command, &status);
}

// The default source is marked with "* " and the other sources are indented two spaces.
TEST(SaneCli, SourcesMarksTheDefault) {
    int status = 0;
    const std::string out = run(std::string(QBX_BIN_DIR) + "/quillbox-cli sources", status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "* frontend-tester\n  frontend-tester (2)\n");
}

// With --raw each page is stored as a .bmp, numbered from img0001. The ten-page backend leaves no
// img0011.
TEST(SaneCli, FeederScanStoresOnePageFilePerImage) {
    test::TempDir dir;
    int status = 0;
    const std::string out = run(std::string(QBX_BIN_DIR) +
                                    "/quillbox-cli scan --adf --paper A4 --raw --resolution 50 " +
                                    dir.folder() + "pages",
                                status);
    EXPECT_EQ(status, 0);
    for (int i = 1; i <= 10; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "pages/img%04d.bmp", i);
        EXPECT_TRUE(dir.exists(name)) << name;
    }
    EXPECT_FALSE(dir.exists("pages/img0011.bmp"));
    // The feeder is asked for A4; this backend's area ends at 200 x 200 mm.
    EXPECT_NE(out.find("img0010.bmp 393x393 24-bit 50 dpi\n"), std::string::npos) << out;
}

// A mono scan at 150 dpi gives 472 x 590 (80 x 100 mm), stored both as JPEG and as a Group 4 TIFF
// under the same number.
TEST(SaneCli, ScanStoresPageFilePairs) {
    test::TempDir dir;
    int status = 0;
    const std::string out =
        run(std::string(QBX_BIN_DIR) + "/quillbox-cli scan --mono --resolution 150 " + dir.folder(),
            status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "img0001.jpg 472x590 1-bit 150 dpi\n");
    EXPECT_TRUE(dir.exists("img0001.jpg"));
    // tiffinfo prints to stderr as well; 2>&1 captures it.
    const std::string tiff = run("tiffinfo " + dir.file("img0001.tif") + " 2>&1", status);
    EXPECT_NE(tiff.find("Image Width: 472 Image Length: 590"), std::string::npos) << tiff;
    EXPECT_NE(tiff.find("Resolution: 150, 150 pixels/inch"), std::string::npos) << tiff;
    EXPECT_NE(tiff.find("CCITT Group 4"), std::string::npos) << tiff;

    // The next scan takes the next free number.
    run(std::string(QBX_BIN_DIR) + "/quillbox-cli scan --resolution 50 " + dir.folder(), status);
    EXPECT_TRUE(dir.exists("img0002.jpg"));
    EXPECT_TRUE(dir.exists("img0002.tif"));
}

// Two runs share one folder, and every page must end up with its own number from 1 to 20.
TEST(SaneCli, TwoFeederScansIntoOneFolderKeepEveryPage) {
    test::TempDir dir;
    int status = 0;
    // At 150 dpi each page takes long enough for the two runs to interleave.
    const std::string scan = std::string(QBX_BIN_DIR) +
                             "/quillbox-cli scan --adf --paper A4 --resolution 150 " +
                             dir.folder() + " >/dev/null";
    run("sh -c '" + scan + " & " + scan + " & wait'", status);
    EXPECT_EQ(status, 0);
    int pages = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = e.path().filename().string();
        if (name == "pages.ini") // the feed check's marks: each sheet repeats the one before
            continue;
        // Anything other than the marks file must be a .jpg or a .tif, and each .jpg must have a
        // .tif twin.
        ASSERT_TRUE(name.ends_with(".jpg") || name.ends_with(".tif")) << name;
        if (!name.ends_with(".jpg"))
            continue;
        ++pages;
        // A4 asked for, as wide as this backend's 200 mm allow.
        EXPECT_EQ(imaging::readJpeg(e.path().string()).width(), 1181) << name;
        EXPECT_EQ(imaging::readTiff(dir.file(name.substr(0, name.size() - 4) + ".tif")).width(),
                  1181)
            << name;
    }
    EXPECT_EQ(pages, 20);
    for (int i = 1; i <= 20; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "img%04d.jpg", i);
        EXPECT_TRUE(dir.exists(name)) << name;
    }
}

// A jam ends the run with exit status 3 and a message that counts the pages kept.
TEST(SaneCli, FeederJamStopsTheRunAndSaysSo) {
    // SANE's test backend configured to answer every read with SANE_STATUS_JAMMED.
    test::TempDir dir;
    int status = 0;
    const std::string out =
        run("SANE_CONFIG_DIR=" + std::string(std::getenv("QBX_JAMMING_SANE")) + " " + QBX_BIN_DIR +
                "/quillbox-cli scan --adf " + dir.folder() + " 2>&1",
            status);
    EXPECT_EQ(WEXITSTATUS(status), 3) << out;
    EXPECT_EQ(out, "quillbox-cli scan: paper jam after 0 pages; the pages scanned before it are "
                   "kept\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())); // the half-read sheet is dropped
}

// An unknown source exits with 1 and a resolution of 0 exits with 2; neither run writes anything.
TEST(SaneCli, UnknownSourceAndBadResolution) {
    test::TempDir dir;
    int status = 0;
    run(std::string(QBX_BIN_DIR) + "/quillbox-cli scan --source nope " + dir.folder() +
            " 2>/dev/null",
        status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    run(std::string(QBX_BIN_DIR) + "/quillbox-cli scan --resolution 0 " + dir.folder() +
            " 2>/dev/null",
        status);
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

} // namespace
} // namespace qbx::scanning
