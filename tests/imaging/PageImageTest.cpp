#include "quillbox/imaging/PageImage.h"
#include "ImagingTestUtil.h"
#include "quillbox/imaging/BmpFile.h"
#include "quillbox/imaging/Dither.h"
#include "quillbox/imaging/Jbig2Encoder.h"
#include "quillbox/imaging/JpegFile.h"
#include "quillbox/imaging/TiffFile.h"
#include "quillbox/imaging/Transform.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

using namespace qbx::imaging;
using namespace qbx::imaging::test;
using qbx::test::TempDir;

namespace {
int entriesIn(const TempDir& dir) {
    int n = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path()))
        ++n;
    return n;
}
} // namespace

TEST(SavePageImage, WritesColourFileAndTwinWithTheResolution) {
    TempDir dir;
    Image page = pagePicture(170, 220);
    page.setDpi(200);
    const Image before = page;
    SavePageImage(page, dir.file("img0001.jpg"), 70);

    JpegInfo info = readJpegInfo(dir.file("img0001.jpg"));
    EXPECT_EQ(info.width, 170);
    EXPECT_EQ(info.dpi, 200);
    EXPECT_EQ(info.dpiY, 200);
    Image twin = readTiff(dir.file("img0001.tif"));
    EXPECT_EQ(twin.width(), 170);
    EXPECT_EQ(twin.height(), 220);
    EXPECT_EQ(twin.dpi(), 200);
    EXPECT_NE(run("tiffinfo " + dir.file("img0001.tif")).find("Resolution: 200, 200 pixels/inch"),
              std::string::npos);
    // The twin is the dither of the unchanged picture, and the picture was not touched.
    Image expected = ditherFloydSteinberg(before);
    for (int y = 0; y < 220; ++y)
        ASSERT_EQ(bitsOf(twin, y), bitsOf(expected, y)) << y;
    EXPECT_EQ(std::memcmp(page.data(), before.data(), page.sizeBytes()), 0);
    EXPECT_EQ(entriesIn(dir), 2); // no temporary files left
}

TEST(SavePageImage, EnhancementChangesOnlyTheTwinAndReportsEachRow) {
    TempDir dir;
    Image page = pagePicture(64, 4);
    std::vector<std::string> texts;
    SavePageImage(page, dir.file("plain.jpg"), 80);
    SavePageImage(page, dir.file("enh.jpg"), 80, DitherOptions{true, 80, 60},
                  [&](const std::string& t) { texts.push_back(t); });
    EXPECT_EQ(dir.read("plain.jpg"), dir.read("enh.jpg")); // same colour bytes
    EXPECT_NE(dir.read("plain.tif").substr(8, 40), dir.read("enh.tif").substr(8, 40));
    EXPECT_EQ(texts, (std::vector<std::string>{"Dithering: 0%", "Dithering: 25%", "Dithering: 50%",
                                               "Dithering: 75%"}));
    Image twin = readTiff(dir.file("enh.tif"));
    Image expected = ditherFloydSteinberg(page, DitherOptions{true, 80, 60});
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(bitsOf(twin, y), bitsOf(expected, y));

    // One row: "Dithering: 0%" once. Without the enhancement: no progress text at all.
    texts.clear();
    SavePageImage(pagePicture(30, 1), dir.file("row.jpg"), 80, DitherOptions{true, 80, 60},
                  [&](const std::string& t) { texts.push_back(t); });
    EXPECT_EQ(texts, std::vector<std::string>{"Dithering: 0%"});
    // Three rows: 33.3 and 66.7 round to the nearest whole number.
    texts.clear();
    SavePageImage(pagePicture(30, 3), dir.file("row.jpg"), 80, DitherOptions{true, 80, 60},
                  [&](const std::string& t) { texts.push_back(t); });
    EXPECT_EQ(texts,
              (std::vector<std::string>{"Dithering: 0%", "Dithering: 33%", "Dithering: 67%"}));
    texts.clear();
    SavePageImage(pagePicture(30, 3), dir.file("row.jpg"), 80, DitherOptions{},
                  [&](const std::string& t) { texts.push_back(t); });
    EXPECT_TRUE(texts.empty());
}

TEST(SavePageImage, FailuresSayWhichFileWasNotWritten) {
    TempDir dir;
    Image page = pagePicture(40, 40);

    // Colour file impossible: nothing is written, an old twin stays.
    dir.write("x.tif", "old twin");
    EXPECT_THROW(SavePageImage(page, dir.file("missing/x.jpg"), 70), ImageError);
    EXPECT_EQ(dir.read("x.tif"), "old twin");

    // Twin impossible (a folder stands at its name): the colour file is written and the error
    // says the black-and-white copy was not.
    std::filesystem::create_directory(dir.file("y.tif"));
    std::filesystem::create_directory(dir.file("y.tif/keep"));
    try {
        SavePageImage(page, dir.file("y.jpg"), 70);
        FAIL() << "no error";
    } catch (const ImageError& e) {
        EXPECT_NE(std::string(e.what()).find("black-and-white"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(dir.file("y.tif")), std::string::npos) << e.what();
    }
    EXPECT_EQ(readJpegInfo(dir.file("y.jpg")).width, 40);

    // A stale twin is replaced.
    dir.write("z.tif", "stale");
    SavePageImage(page, dir.file("z.jpg"), 70);
    EXPECT_EQ(readTiff(dir.file("z.tif")).width(), 40);

    // An exception from the progress callback passes through after the second thread ended;
    // the colour file is new, so the old twin must not stay beside it.
    dir.write("p.tif", "old twin");
    EXPECT_THROW(SavePageImage(page, dir.file("p.jpg"), 70, DitherOptions{true, 80, 60},
                               [](const std::string&) { throw std::runtime_error("stop"); }),
                 std::runtime_error);
    EXPECT_EQ(readJpegInfo(dir.file("p.jpg")).width, 40);
    EXPECT_FALSE(dir.exists("p.tif"));
    EXPECT_EQ(entriesIn(dir), 6); // x.tif, y.jpg, y.tif/, z.jpg, z.tif, p.jpg: no temporaries
}

// The page fixture for crops: a black square at (20..39, 10..29) on white, 60 x 50 at 150 dpi,
// so the crop's place shows in both files (the twin's bits exactly, the JPEG by its colours).
struct CropFixture {
    TempDir dir;
    ThumbnailCache cache{dir.file("cache")};
    std::string jpg = dir.file("img0001.jpg");
    std::string tif = dir.file("img0001.tif");

    CropFixture() {
        Image page(60, 50, PixelFormat::Bits24);
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 60; ++x)
                page.setPixel(x, y, x >= 20 && x < 40 && y >= 10 && y < 30 ? grey(0) : grey(255));
        page.setDpi(150);
        SavePageImage(page, jpg, 90);
    }
};

TEST(CropPageFiles, CropsBothFilesToTheSameRectangleAndDropsTheOldThumbnail) {
    CropFixture f;
    const Image twinBefore = readTiff(f.tif);
    LoadPageThumbnail(f.jpg, &f.cache);
    const std::string oldEntry = f.cache.entryPath(f.jpg);
    ASSERT_TRUE(std::filesystem::exists(oldEntry));

    // The rectangle's top-left corner lies in the black square, the rest in white. Its left and
    // top edges move out to the 16-pixel block grid: (30, 20) becomes (16, 16).
    const Rect cut = CropPageFiles(f.jpg, Rect{30, 20, 55, 45}, &f.cache);
    EXPECT_EQ(cut.left, 16);
    EXPECT_EQ(cut.top, 16);
    EXPECT_EQ(cut.right, 55);
    EXPECT_EQ(cut.bottom, 45);
    EXPECT_FALSE(std::filesystem::exists(oldEntry));

    const Image colour = readJpeg(f.jpg);
    const Image twin = readTiff(f.tif);
    for (const Image* part : {&colour, &twin}) {
        EXPECT_EQ(part->width(), 39);
        EXPECT_EQ(part->height(), 29);
        EXPECT_EQ(part->dpi(), 150);
        EXPECT_EQ(part->dpiY(), 150);
    }
    EXPECT_LT(colour.pixel(16, 6).g, 40);   // was (32, 22): black
    EXPECT_GT(colour.pixel(29, 19).g, 215); // was (45, 35): white
    const Image expected = crop(twinBefore, Rect{16, 16, 55, 45});
    for (int y = 0; y < 29; ++y)
        ASSERT_EQ(bitsOf(twin, y), bitsOf(expected, y)) << y;
    // The rewritten twin is still a Group 4 TIFF, and no temporary file is left behind.
    EXPECT_NE(run("tiffinfo " + f.tif + " 2>&1").find("CCITT Group 4"), std::string::npos);
    EXPECT_EQ(entriesIn(f.dir), 3); // the two page files and the cache folder
}

TEST(CropPageFiles, RectanglesAreCutBackToThePicture) {
    struct Case {
        Rect asked;
        Rect applied;
    };
    const Case cases[] = {
        {{-5, -5, 10, 8}, {0, 0, 10, 8}},       // over the top-left corner
        {{50, 40, 200, 300}, {48, 32, 60, 50}}, // past the bottom-right corner; left, top to
                                                // the 16-pixel grid
        {{0, 0, 60, 50}, {0, 0, 60, 50}},       // the whole picture
    };
    for (const Case& c : cases) {
        CropFixture f;
        const Rect got = CropPageFiles(f.jpg, c.asked, &f.cache);
        EXPECT_EQ(got.left, c.applied.left);
        EXPECT_EQ(got.top, c.applied.top);
        EXPECT_EQ(got.right, c.applied.right);
        EXPECT_EQ(got.bottom, c.applied.bottom);
        EXPECT_EQ(readJpegInfo(f.jpg).width, c.applied.right - c.applied.left);
        EXPECT_EQ(readTiff(f.tif).height(), c.applied.bottom - c.applied.top);
    }
}

TEST(CropPageFiles, NothingIsWrittenWhenEitherFileOrTheRectangleFails) {
    struct Case {
        const char* what;
        Rect rect;
        bool removeTwin;
    };
    const Case cases[] = {
        {"rectangle outside the picture", {70, 0, 90, 20}, false},
        {"empty rectangle", {10, 10, 10, 30}, false},
        {"missing twin", {0, 0, 20, 20}, true},
    };
    for (const Case& c : cases) {
        CropFixture f;
        if (c.removeTwin)
            std::filesystem::remove(f.tif);
        const std::string jpgBefore = f.dir.read("img0001.jpg");
        const std::string tifBefore = f.dir.read("img0001.tif");
        EXPECT_THROW(CropPageFiles(f.jpg, c.rect, &f.cache), ImageError) << c.what;
        EXPECT_EQ(f.dir.read("img0001.jpg"), jpgBefore) << c.what;
        EXPECT_EQ(f.dir.read("img0001.tif"), tifBefore) << c.what;
        EXPECT_EQ(f.dir.exists("img0001.tif"), !c.removeTwin) << c.what;
    }
}

TEST(ConvertImageFile, ConvertsBitmapsAndJpegsByExtension) {
    TempDir dir;
    Image page = pagePicture(50, 30);
    page.setDpi(300);
    writeBmp(page, dir.file("scan.BMP"));
    writeJpeg(page, dir.file("page.jpg"), 90);

    ConvertImageFile(dir.file("scan.BMP"), dir.file("a.jpg"));
    JpegInfo info = readJpegInfo(dir.file("a.jpg"));
    EXPECT_EQ(info.width, 50);
    EXPECT_EQ(info.dpi, 300);

    ConvertImageFile(dir.file("scan.BMP"), dir.file("a.TIF"));
    Image twin = readTiff(dir.file("a.TIF"));
    EXPECT_EQ(twin.dpi(), 300);
    Image expected = ditherFloydSteinberg(page);
    for (int y = 0; y < 30; ++y)
        EXPECT_EQ(bitsOf(twin, y), bitsOf(expected, y));

    ConvertImageFile(dir.file("page.jpg"), dir.file("b.tif"));
    EXPECT_EQ(readTiff(dir.file("b.tif")).dpi(), 300);

    // Pairs that write nothing, and do not even read the source.
    dir.write("pic.png", "not read");
    int before = entriesIn(dir);
    ConvertImageFile(dir.file("page.jpg"), dir.file("c.jpg"));
    ConvertImageFile(dir.file("pic.png"), dir.file("c.jpg"));
    ConvertImageFile(dir.file("pic.png"), dir.file("c.tif"));
    ConvertImageFile(dir.file("scan.BMP"), dir.file("c.png"));
    EXPECT_EQ(entriesIn(dir), before);

    EXPECT_THROW(ConvertImageFile(dir.file("pic.bmp"), dir.file("c.jpg")), ImageError);
}

TEST(PageFileKB, RoundsDownAndIsZeroForMissingFiles) {
    TempDir dir;
    dir.write("a", std::string(1023, 'x'));
    dir.write("b", std::string(1024, 'x'));
    dir.write("c", std::string(3 * 1024 + 1000, 'x'));
    EXPECT_EQ(PageFileKB(dir.file("a")), 0);
    EXPECT_EQ(PageFileKB(dir.file("b")), 1);
    EXPECT_EQ(PageFileKB(dir.file("c")), 3);
    EXPECT_EQ(PageFileKB(dir.file("missing")), 0);
}

TEST(AddPageSizes, CountsTheColourFileTwiceWhenTheTwinIsMissing) {
    TempDir dir;
    dir.write("img0001.jpg", std::string(5 * 1024, 'x'));
    dir.write("img0001.tif", std::string(2 * 1024, 'x'));
    dir.write("img0002.jpg", std::string(4 * 1024, 'x'));
    int colour = 3, mono = 3;
    AddPageSizes(dir.file("img0001.jpg"), colour, mono);
    EXPECT_EQ(colour, 3 + 6);
    EXPECT_EQ(mono, 3 + 3);
    AddPageSizes(dir.file("img0002.jpg"), colour, mono);
    EXPECT_EQ(colour, 3 + 6 + 5);
    EXPECT_EQ(mono, 3 + 3 + 5);
}

TEST(AddPageSizes, WithJbig2CountsTheSmallerOfTheTwinAndItsJbig2Stream) {
    TempDir dir;
    // A dithered page, far smaller as JBIG2; then the twin replaced by one JBIG2 cannot beat
    // (blank: Group 4 needs a few bytes), which must not be answered from the kept size.
    const Image mono = ditherFloydSteinberg(pagePicture(800, 1000, 5));
    dir.write("img0001.jpg", std::string(5 * 1024, 'x'));
    writeTiffG4(mono, dir.file("img0001.tif"));
    const int g4 = PageFileKB(dir.file("img0001.tif"));
    const int jbig2 = int(encodeJbig2(mono).size() / 1024);
    ASSERT_LT(jbig2, g4);
    int colour = 0, plain = 0, pending = 0, smaller = 0;
    AddPageSizes(dir.file("img0001.jpg"), colour, plain);
    // Not coded yet: counted as its file and named, for coding elsewhere.
    std::vector<std::string> uncoded;
    AddPageSizes(dir.file("img0001.jpg"), colour, pending, true, &uncoded);
    EXPECT_EQ(pending, g4 + 1);
    EXPECT_EQ(uncoded, std::vector<std::string>{dir.file("img0001.tif")});
    LearnJbig2Size(dir.file("img0001.tif"));
    uncoded.clear();
    AddPageSizes(dir.file("img0001.jpg"), colour, smaller, true, &uncoded);
    EXPECT_TRUE(uncoded.empty());
    EXPECT_EQ(plain, g4 + 1);
    EXPECT_EQ(smaller, jbig2 + 1);

    Image blank(800, 1000, PixelFormat::Bits1);
    blank.setPalette({Rgb{255, 255, 255}, Rgb{0, 0, 0}});
    writeTiffG4(blank, dir.file("img0001.tif"));
    int again = 0;
    AddPageSizes(dir.file("img0001.jpg"), colour, again, true);
    EXPECT_EQ(again, PageFileKB(dir.file("img0001.tif")) + 1);
}

TEST(LoadPageThumbnail, GivesAQuarterSizeCopyAndThePageMeasures) {
    TempDir dir;
    Image page = pagePicture(1701, 2201);
    page.setDpi(200);
    writeJpeg(page, dir.file("img0001.jpg"), 70);
    PageThumbnail t = LoadPageThumbnail(dir.file("img0001.jpg"));
    EXPECT_EQ(t.width, 1701);
    EXPECT_EQ(t.height, 2201);
    EXPECT_EQ(t.dpi, 200);
    EXPECT_EQ(t.picture.width(), 425);
    EXPECT_EQ(t.picture.height(), 550);
    EXPECT_EQ(t.picture.format(), PixelFormat::Bits24);
    // Smoothed: a text stripe area of the page averages to a mid grey in the thumbnail, close to
    // the box-filtered value.
    Image box = shrinkQuarter(page);
    EXPECT_NEAR(t.picture.pixel(100, 1).r, box.pixel(100, 1).r, 25);

    writeJpeg(pagePicture(3, 3), dir.file("tiny.jpg"), 70);
    EXPECT_TRUE(LoadPageThumbnail(dir.file("tiny.jpg")).picture.empty());
    EXPECT_THROW(LoadPageThumbnail(dir.file("missing.jpg")), ImageError);
}
