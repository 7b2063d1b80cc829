/*
 * Tests the page thumbnail cache. LoadPageThumbnail and LoadFittedThumbnail decode a JPEG page
 * into a quarter-size picture, and when given a ThumbnailCache they store that picture as a JPEG
 * entry under the cache folder and reuse it on later loads. Before each test, the Cached fixture
 * writes a 203 × 301 page at 150 dpi into a temp folder. plantRed then overwrites the page's entry
 * with a solid red picture, so a red result proves the entry was used and any other result proves
 * the page was decoded. Further tests cover renames, new versions, damaged entries, unusable
 * folders, pruning and the default folder.
 */
#include "ImagingTestUtil.h"
#include "quillbox/imaging/JpegFile.h"
#include "quillbox/imaging/PageImage.h"
#include "quillbox/imaging/ThumbnailCache.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace qbx::imaging;
using namespace qbx::imaging::test;
using qbx::test::TempDir;
namespace fs = std::filesystem;

namespace {

// One colour everywhere, so a JPEG round trip keeps the colour recognisable.
Image filled(int w, int h, Rgb colour) {
    Image image(w, h, PixelFormat::Bits24);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, colour);
    return image;
}

// Samples only the centre pixel, with loose bounds so JPEG coding error on a planted red entry
// still counts as red.
bool isRed(const Image& image) {
    const Rgb p = image.pixel(image.width() / 2, image.height() / 2);
    return p.r > 200 && p.g < 60 && p.b < 60;
}

// Uses the error_code overloads, so a missing folder ends the loop and counts as 0 instead of
// throwing.
int entryCount(const std::string& folder) {
    int n = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        ++n;
    return n;
}

// Members initialise in declaration order, so dir must come first: cache and page both take paths
// inside it.
struct Cached : ::testing::Test {
    TempDir dir;
    ThumbnailCache cache{dir.file("cache/thumbnails")};
    std::string page = dir.file("img0001.jpg");

    // The page is written at 150 dpi so the tests can check that the dpi survives both the decode
    // path and the cached path.
    void SetUp() override {
        Image picture = pagePicture(203, 301);
        picture.setDpi(150);
        writeJpeg(picture, page, 70);
    }
    // Puts a red picture where the current version of the page's entry belongs, so a load that
    // uses the entry is told apart from one that decodes the page.
    void plantRed(int w, int h) {
        // The entry's folder may not exist yet when nothing has been loaded.
        fs::create_directories(cache.folder());
        writeJpeg(filled(w, h, Rgb{255, 0, 0}), cache.entryPath(page), 90);
    }
};

} // namespace

TEST_F(Cached, FirstLoadStoresTheDecodedPictureAndLaterLoadsUseIt) {
    // A load without a cache gives the reference decode and leaves the cache untouched.
    const PageThumbnail decoded = LoadPageThumbnail(page, nullptr);
    const PageThumbnail first = LoadPageThumbnail(page, &cache);
    ASSERT_TRUE(fs::exists(cache.entryPath(page)));
    EXPECT_EQ(entryCount(cache.folder()), 1);
    // The folder is created readable by its owner only, with no group or other bits set.
    EXPECT_EQ(fs::status(cache.folder()).permissions() & fs::perms::all, fs::perms::owner_all);

    // This load should come from the stored entry.
    const PageThumbnail again = LoadPageThumbnail(page, &cache);
    for (const PageThumbnail* t : {&first, &again}) {
        EXPECT_EQ(t->width, 203);
        EXPECT_EQ(t->height, 301);
        EXPECT_EQ(t->dpi, 150);
        // Quarter size truncates: 203 / 4 → 50 and 301 / 4 → 75.
        ASSERT_EQ(t->picture.width(), 50);
        ASSERT_EQ(t->picture.height(), 75);
        EXPECT_EQ(t->picture.format(), PixelFormat::Bits24);
    }
    // The stored copy is the decoded picture, up to its own JPEG coding.
    long diff = 0;
    // Compares the green channel only, summed over 50 × 75 = 3750 pixels; the integer mean must
    // stay below 4.
    for (int y = 0; y < 75; ++y)
        for (int x = 0; x < 50; ++x)
            diff += std::abs(again.picture.pixel(x, y).g - decoded.picture.pixel(x, y).g);
    EXPECT_LT(diff / (50 * 75), 4);

    plantRed(50, 75);
    // Red shows that the load took the entry instead of decoding the page.
    EXPECT_TRUE(isRed(LoadPageThumbnail(page, &cache).picture));

    // After forget the folder is still there but empty.
    cache.forget(page);
    EXPECT_EQ(entryCount(cache.folder()), 0);
}

// A gallery tile's picture: fitted into the tile, from the stored copy when there is one (read
// at a smaller scale), else decoded and stored first.
TEST_F(Cached, FittedThumbnailsComeAtTheTileSize) {
    // Expected fitted sizes, given a box and a scale. For example, 50 × 75 in a 30 × 30 box is
    // limited by height: 75 → 30 and 50 × 30 / 75 = 20. A zero box gives back the quarter-size
    // picture unchanged.
    struct Case {
        int boxW, boxH;
        double scale;
        int w, h;
    } const cases[] = {
        {30, 30, 1.0, 20, 30},   // 50 x 75 fitted: 20 high
        {30, 30, 2.0, 40, 60},   // drawn at twice the density
        {300, 300, 1.0, 50, 75}, // never more than the quarter-size picture
        {0, 0, 1.0, 50, 75},
    };
    // In the first round no entry exists, so each load decodes and stores one. In the second round
    // the planted red entry is the 50 × 75 source.
    for (const bool stored : {false, true}) {
        for (const Case& c : cases) {
            const PageThumbnail t = LoadFittedThumbnail(page, c.boxW, c.boxH, c.scale, &cache);
            EXPECT_EQ(t.picture.width(), c.w) << stored << " " << c.boxW << " " << c.scale;
            EXPECT_EQ(t.picture.height(), c.h) << stored << " " << c.boxW << " " << c.scale;
            EXPECT_EQ(t.width, 203);
            EXPECT_EQ(t.dpi, 150);
            // The quarter-size entry exists after every case, fitted or not.
            EXPECT_TRUE(fs::exists(cache.entryPath(page)));
        }
        cache.forget(page);
        plantRed(50, 75); // the second round reads the stored copy
    }
    // A 20 × 20 box on the 50 × 75 entry gives 50 × 20 / 75 = 13.3 → 13 × 20, which names the
    // sized entry below.
    EXPECT_TRUE(isRed(LoadFittedThumbnail(page, 20, 20, 1.0, &cache).picture));
    // The picture at the tile's size is kept too, and used first; forgetting the page drops all.
    const std::string sized = ThumbnailCache::sizedEntry(cache.entryPath(page), 13, 20);
    // The fitted load above wrote this file.
    ASSERT_TRUE(fs::exists(sized));
    // Overwriting the sized entry with blue proves the next load picks it before the quarter-size
    // entry.
    writeJpeg(filled(13, 20, Rgb{0, 0, 255}), sized, 90);
    const Image blue = LoadFittedThumbnail(page, 20, 20, 1.0, &cache).picture;
    EXPECT_GT(blue.pixel(6, 10).b, 200);
    EXPECT_LT(blue.pixel(6, 10).r, 60);
    // forget removes the sized entry as well as the quarter-size one.
    cache.forget(page);
    EXPECT_EQ(entryCount(cache.folder()), 0);
    // Without a cache, the page itself.
    EXPECT_EQ(LoadFittedThumbnail(page, 30, 30, 1.0, nullptr).picture.height(), 30);
}

// Moving pages renames their files; every other change writes a new file.
TEST_F(Cached, EntrySurvivesARenameButNotANewVersion) {
    // Whatever entryPath depends on, it is unchanged by a rename, so the red entry is still found
    // under the new name.
    plantRed(50, 75);
    const std::string moved = dir.file("img0007.jpg");
    fs::rename(page, moved);
    const PageThumbnail t = LoadPageThumbnail(moved, &cache);
    EXPECT_TRUE(isRed(t.picture));
    EXPECT_EQ(t.dpi, 150);

    // Rewriting the file makes a new version. The load decodes instead of using red and stores a
    // second entry beside the old one, hence a count of 2.
    writeJpeg(pagePicture(203, 301, 9), moved, 70); // a rotation or crop saves like this
    EXPECT_FALSE(isRed(LoadPageThumbnail(moved, &cache).picture));
    EXPECT_EQ(entryCount(cache.folder()), 2);
}

TEST_F(Cached, EntryOfTheWrongSizeOrDamagedIsDecodedAgainAndReplaced) {
    // Two kinds of bad entry: a 49-wide picture where 50 is expected, and a truncated file. Both
    // must be decoded again and replaced.
    for (const char* damage : {"size", "bytes"}) {
        if (std::string(damage) == "size")
            plantRed(49, 75);
        else
            std::ofstream(cache.entryPath(page), std::ios::binary) << "\xFF\xD8\xFF"; // cut short
        const PageThumbnail t = LoadPageThumbnail(page, &cache);
        EXPECT_FALSE(isRed(t.picture)) << damage;
        EXPECT_EQ(t.picture.width(), 50) << damage;
        EXPECT_EQ(readJpeg(cache.entryPath(page)).width(), 50) << damage;
    }
}

// The "file" entry makes creating the folder fail. The empty path turns caching off. In both cases
// loads still give the full result.
TEST_F(Cached, UnusableCacheFolderOnlyCostsTheDecode) {
    dir.write("file", "x");
    ThumbnailCache blocked(dir.file("file/thumbnails")); // a file where the folder should be
    ThumbnailCache off("");
    for (ThumbnailCache* c : {&blocked, &off}) {
        const PageThumbnail t = LoadPageThumbnail(page, c);
        EXPECT_EQ(t.picture.width(), 50);
        EXPECT_EQ(t.dpi, 150);
    }
    EXPECT_FALSE(off.enabled());
    EXPECT_EQ(off.entryPath(page), "");
    // Failures of the page itself still surface as ImageError, even with a working cache.
    EXPECT_THROW(LoadPageThumbnail(dir.file("missing.jpg"), &cache), ImageError);
    dir.write("broken.jpg", "not a JPEG");
    EXPECT_THROW(LoadPageThumbnail(dir.file("broken.jpg"), &cache), ImageError);
}

// Trace of prune(90, 1000): the two 100-day files are older than 90 days and go, whatever their
// names. That leaves 1200 bytes, over 1000. Dropping the oldest-written, a.jpg, leaves 800.
TEST_F(Cached, PruneDropsOldEntriesThenTheLeastRecentlyUsedOverTheSizeLimit) {
    fs::create_directories(cache.folder());
    const auto now = fs::file_time_type::clock::now();
    struct {
        const char* name;
        int daysAgo;
        int bytes;
    } const entries[] = {{"old.jpg", 100, 10}, {"leftover.~1-0", 100, 10}, {"a.jpg", 5, 400},
                         {"b.jpg", 3, 400},    {"c.jpg", 1, 400}};
    for (const auto& e : entries) {
        const std::string path = cache.folder() + "/" + e.name;
        std::ofstream(path, std::ios::binary) << std::string(e.bytes, 'x');
        // Backdates each file's write time, the age that prune is judged by here.
        fs::last_write_time(path, now - std::chrono::hours(24 * e.daysAgo));
    }
    cache.prune(90, 1000);
    for (const char* gone : {"old.jpg", "leftover.~1-0", "a.jpg"})
        EXPECT_FALSE(fs::exists(cache.folder() + "/" + gone)) << gone;
    for (const char* kept : {"b.jpg", "c.jpg"})
        EXPECT_TRUE(fs::exists(cache.folder() + "/" + kept)) << kept;
}

TEST(ThumbnailCacheFolder, FollowsTheXdgCacheVariableThenHome) {
    // getenv can return null, so an unset variable is saved as an empty string. Restoring then
    // unsets empty values.
    const std::string savedXdg = std::getenv("XDG_CACHE_HOME") ? std::getenv("XDG_CACHE_HOME") : "";
    const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    struct {
        const char* xdg;
        const char* home;
        // An absolute XDG_CACHE_HOME is used. A relative one is ignored in favour of HOME/.cache.
        // With neither variable set, the folder is empty, which is the disabled cache.
        const char* folder;
    } const cases[] = {
        {"/x/cache", "/home/u", "/x/cache/quillbox/thumbnails"},
        {"relative", "/home/u", "/home/u/.cache/quillbox/thumbnails"},
        {nullptr, "/home/u", "/home/u/.cache/quillbox/thumbnails"},
        {nullptr, nullptr, ""},
    };
    for (const auto& c : cases) {
        c.xdg ? setenv("XDG_CACHE_HOME", c.xdg, 1) : unsetenv("XDG_CACHE_HOME");
        c.home ? setenv("HOME", c.home, 1) : unsetenv("HOME");
        EXPECT_EQ(ThumbnailCache::defaultFolder(), c.folder) << (c.xdg ? c.xdg : "-");
    }
    savedXdg.empty() ? unsetenv("XDG_CACHE_HOME") : setenv("XDG_CACHE_HOME", savedXdg.c_str(), 1);
    savedHome.empty() ? unsetenv("HOME") : setenv("HOME", savedHome.c_str(), 1);
}
