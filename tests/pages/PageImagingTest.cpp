// The page store over the real decoder: page JPEG fixtures in a temporary working folder.
#include "PageTestSupport.h"
#include "quillbox/imaging/Image.h"
#include "quillbox/imaging/JpegFile.h"
#include "quillbox/imaging/PageImage.h"
#include "quillbox/imaging/ThumbnailCache.h"
#include "quillbox/imaging/TiffFile.h"
#include "quillbox/pages/PageStore.h"
#include "support/ScriptedPrompts.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

using namespace qbx;
using imaging::Rgb;
using pages::PageStore;

namespace {

const std::string Fixture = std::string(QBX_TEST_DATA) + "/pages/page-64x48-150dpi.jpg";

// Members are built in declaration order, so the folder, host and prompts all exist before the
// store that is given them is constructed; the store reads and writes through the real imaging
// codec.
struct Folder {
    test::TempDir dir;
    test::RecordingHost host;
    test::ScriptedPrompts prompts;
    PageStore store{dir.folder(), host, prompts, pages::imagingPageCodec()};

    // copy_file with default options throws if the target name already exists, so each fixture
    // name can be copied in only once per folder.
    void copy(const std::string& from, const std::string& name) const {
        std::filesystem::copy_file(from, dir.path() / name);
    }
};

// Mean absolute difference per channel of two pictures of the same size.
double meanDifference(const imaging::Image& a, const imaging::Image& b) {
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const Rgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b);
        }
    // Divides by three channels times the pixel count: for a 64 x 48 page that is 9216 differences
    // summed.
    return sum / (3.0 * a.width() * a.height());
}

// A tolerance under 40 per channel lets lossy JPEG encoding and thumbnail scaling pass while still
// telling the four quadrant colours apart.
bool near(Rgb p, Rgb q) {
    return std::abs(p.r - q.r) < 40 && std::abs(p.g - q.g) < 40 && std::abs(p.b - q.b) < 40;
}

// The fixture's quadrants as the tests read them: red top left, green top right, blue bottom left,
// white bottom right.
const Rgb Red{255, 0, 0}, Green{0, 160, 0}, Blue{0, 0, 255}, White{255, 255, 255};

} // namespace

TEST(PageStoreImaging, LoadsSizeResolutionAndQuarterThumbnail) {
    Folder f;
    f.copy(Fixture, "img0001.jpg");
    f.store.LoadAllPages();
    ASSERT_EQ(f.store.count(), 1);
    const pages::Page& p = f.store.page(0);
    EXPECT_EQ(p.imageWidth, 64);
    EXPECT_EQ(p.imageHeight, 48);
    EXPECT_EQ(p.imageDpi, 150);
    ASSERT_TRUE(p.thumbnail);
    // A quarter of 64 x 48 is 16 x 12, so (2, 2) lies in the red quarter and (13, 9) in the white
    // one.
    EXPECT_EQ(p.thumbnail->width(), 16);
    EXPECT_EQ(p.thumbnail->height(), 12);
    EXPECT_TRUE(near(p.thumbnail->pixel(2, 2), Red));
    EXPECT_TRUE(near(p.thumbnail->pixel(13, 9), White));
}

TEST(PageStoreImaging, EmptyAndPngFilesAmongPagesAreReportedAndTheRestLoads) {
    Folder f;
    f.copy(Fixture, "img0001.jpg");
    f.dir.write("img0002.jpg", "");
    // The length 16 is given explicitly because the bytes contain NULs, which would end a plain
    // C-string constructor early.
    f.dir.write("img0003.jpg", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    f.copy(Fixture, "img0004.jpg");
    f.store.LoadAllPages();
    ASSERT_EQ(f.store.count(), 2);
    EXPECT_EQ(f.store.page(1).fileName, f.dir.file("img0004.jpg"));
    // Both bad files are reported together in one prompt, not one prompt each.
    ASSERT_EQ(f.prompts.shown.size(), 1u);
    const std::string& text = f.prompts.shown[0].text;
    EXPECT_NE(text.find("img0002.jpg: "), std::string::npos) << text;
    EXPECT_NE(text.find("img0003.jpg: "), std::string::npos) << text;
    // Files that fail to load are left byte for byte as they were.
    EXPECT_EQ(f.dir.read("img0002.jpg"), "");
    EXPECT_EQ(f.dir.read("img0003.jpg").size(), 16u);
    // The good pages got their missing twins, real one-bit pictures of the page.
    for (const char* twin : {"img0001.tif", "img0004.tif"}) {
        // The twin is read back with the real TIFF reader, so it must be a decodable image and not
        // just a placeholder file.
        const imaging::Image mono = imaging::readTiff(f.dir.file(twin));
        EXPECT_EQ(mono.width(), 64) << twin;
        EXPECT_EQ(mono.format(), imaging::PixelFormat::Bits1) << twin;
    }
    EXPECT_FALSE(f.dir.exists("img0002.tif"));
}

TEST(PageStoreImaging, NewPageNeverReplacesAPageThatIsThere) {
    Folder f;
    f.copy(Fixture, "img0001.jpg");
    const std::string before = f.dir.read("img0001.jpg");
    imaging::Image picture(40, 30, imaging::PixelFormat::Bits24);
    // Existing::Keep makes the save refuse a name that is in use rather than overwrite it.
    EXPECT_THROW(imaging::SavePageImage(picture, f.dir.file("img0001.jpg"), 70, {}, {},
                                        imaging::Existing::Keep),
                 imaging::NameTakenError);
    EXPECT_EQ(f.dir.read("img0001.jpg"), before);
    EXPECT_FALSE(f.dir.exists("img0001.tif"));
    // Nothing of the attempt stays behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(f.dir.path()),
                            std::filesystem::directory_iterator()),
              1);
    // The store picks the next number, which is 2 because img0001 is in use, and hands that path
    // to the writer.
    const std::string path = f.store.WriteNewPage([&](const std::string& p) {
        imaging::SavePageImage(picture, p, 70, {}, {}, imaging::Existing::Keep);
    });
    EXPECT_EQ(path, f.dir.file("img0002.jpg"));
    // Saving a page also writes its one-bit twin beside it.
    EXPECT_TRUE(f.dir.exists("img0002.tif"));
}

TEST(PageStoreImaging, RotatingBy90TwiceEquals180) {
    Folder f;
    f.copy(Fixture, "img0001.jpg");
    f.copy(Fixture, "img0002.jpg");
    f.store.LoadAllPages();

    f.store.RotatePage(0, 90);
    // Rotating 64 x 48 by 90 gives 48 x 64.
    EXPECT_EQ(f.store.page(0).imageWidth, 48); // width and height swap
    EXPECT_EQ(f.store.page(0).imageHeight, 64);
    EXPECT_EQ(f.store.page(0).imageDpi, 150);
    {
        // Clockwise: the red top-left quadrant is now at the top right.
        const imaging::Image once = imaging::readJpeg(f.dir.file("img0001.jpg"));
        // In the 48-wide result, x = 40 is in the right half and y = 8 is in the top half.
        EXPECT_TRUE(near(once.pixel(40, 8), Red));
        EXPECT_TRUE(near(once.pixel(8, 8), Blue));
        EXPECT_TRUE(near(once.pixel(40, 56), Green));
        EXPECT_TRUE(near(once.pixel(8, 56), White));
    }
    f.store.RotatePage(0, 90);
    f.store.RotatePage(1, 180);
    EXPECT_EQ(f.store.page(0).imageWidth, 64);
    EXPECT_EQ(f.store.page(1).imageWidth, 64);
    const imaging::Image twice = imaging::readJpeg(f.dir.file("img0001.jpg"));
    const imaging::Image half = imaging::readJpeg(f.dir.file("img0002.jpg"));
    ASSERT_EQ(twice.width(), half.width());
    ASSERT_EQ(twice.height(), half.height());
    // Page 0 went through two encodes and page 1 through one, so the two are compared on average
    // rather than pixel for pixel.
    EXPECT_LT(meanDifference(twice, half), 4.0); // the same apart from re-encoding
    EXPECT_TRUE(near(half.pixel(8, 8), White));
    // A 180-degree turn sends white to the top left and red to the bottom right, at (56, 40).
    EXPECT_TRUE(near(half.pixel(56, 40), Red));
}

// A thumbnail kept between runs must not outlive its picture: not the old one of a rotated page,
// and none of a deleted page once its files are purged.
TEST(PageStoreImaging, RotatedAndPurgedPagesLeaveNoKeptThumbnails) {
    // The cache is shared across tests and lives in the user's cache folder, so the test is
    // skipped when there is none.
    imaging::ThumbnailCache& cache = imaging::ThumbnailCache::shared();
    if (!cache.enabled())
        GTEST_SKIP() << "no cache folder (XDG_CACHE_HOME and HOME unset)";
    Folder f;
    f.copy(Fixture, "img0001.jpg");
    f.copy(Fixture, "img0002.jpg");
    f.store.LoadAllPages();
    const std::string first = cache.entryPath(f.dir.file("img0001.jpg"));
    const std::string second = cache.entryPath(f.dir.file("img0002.jpg"));
    ASSERT_TRUE(std::filesystem::exists(first));
    ASSERT_TRUE(std::filesystem::exists(second));

    f.store.RotatePage(0, 90);
    EXPECT_FALSE(std::filesystem::exists(first));
    // After the rotation the same file name maps to a new entry path, so the path depends on more
    // than the name.
    EXPECT_TRUE(std::filesystem::exists(cache.entryPath(f.dir.file("img0001.jpg"))));
    // The rotated page is 48 wide, so its quarter thumbnail is 12 wide.
    EXPECT_EQ(f.store.page(0).thumbnail->width(), 12);

    f.store.SetAsidePageFiles();
    f.store.PurgeDeletedPages();
    EXPECT_FALSE(std::filesystem::exists(second));
}

TEST(PageStoreImaging, RotationTurnsTheMonoTwinToo) {
    Folder f;
    f.copy(Fixture, "img0001.jpg");
    imaging::Image mono(8, 4, imaging::PixelFormat::Bits1);
    mono.setDpi(150);
    // The test does not assume which palette index is black; it checks entry 0 and uses the other
    // index for white.
    const int black = mono.palette()[0] == Rgb{0, 0, 0} ? 0 : 1;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            mono.setIndex(x, y, 1 - black);
    mono.setIndex(0, 0, black); // one black pixel at the top left
    // The twin is written before loading so that the store finds it instead of making one.
    imaging::writeTiffG4(mono, f.dir.file("img0001.tif"));
    f.store.LoadAllPages();
    f.store.RotatePage(0, 90);
    const imaging::Image turned = imaging::readTiff(f.dir.file("img0001.tif"));
    ASSERT_EQ(turned.width(), 4);
    ASSERT_EQ(turned.height(), 8);
    // A clockwise turn takes the 8 x 4 picture to 4 x 8 and moves the top-left pixel to (3, 0).
    EXPECT_EQ(turned.pixel(3, 0), (Rgb{0, 0, 0})); // now at the top right
    EXPECT_EQ(turned.pixel(0, 0), (Rgb{255, 255, 255}));
}
