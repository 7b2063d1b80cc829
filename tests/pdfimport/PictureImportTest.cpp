// Pictures as pages: every page of a TIFF, any format Qt reads told by its content, and the
// files refused with their reason.
#include "quillbox/pdfimport/PictureImport.h"
#include "quillbox/imaging/BmpFile.h"
#include "quillbox/imaging/JpegFile.h"
#include "quillbox/pages/PageStore.h"
#include "tests/pages/PageTestSupport.h"
#include "tests/pdfimport/PictureFixtures.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <QImageReader>
#include <QLibraryInfo>

#include <cstdlib>
#include <filesystem>

using namespace qbx;
using namespace qbx::pdfimport;
namespace fs = std::filesystem;
using Names = std::vector<std::string>;

namespace {

// Fixture with two temporary folders: the store's working folder and a separate one for the user's
// pictures. Tests can then check that a refusal leaves the working folder empty and the source
// files untouched.
struct Pictures : ::testing::Test {
    test::TempDir dir;   // the working folder
    test::TempDir files; // the user's pictures
    test::RecordingHost host;
    test::ScriptedPrompts prompts;
    // Declared after dir, host and prompts because members are built in declaration order. Moving
    // it above them would hand the store objects that are not yet constructed.
    pages::PageStore store{dir.folder(), host, prompts, pages::imagingPageCodec()};

    // Page titles in the store's order, for comparing whole lists in one expectation.
    Names titles() const {
        Names t;
        for (const auto& p : store.pages())
            t.push_back(p.title);
        return t;
    }
    // Only the last part of each page's file name, so expectations do not depend on where the
    // temporary folder lies.
    Names names() const {
        Names n;
        for (const auto& p : store.pages())
            n.push_back(fs::path(p.fileName).filename().string());
        return n;
    }
    // The colour of the middle of page `index`'s JPEG.
    imaging::Rgb middle(int index) const {
        // The stored page is read back as a JPEG with three bytes per pixel. For a 30 x 12 page,
        // row 6 is taken and the offset 15 * 3 = 45 reaches pixel 15.
        const imaging::Image page = imaging::readJpeg(store.page(index).fileName);
        const std::uint8_t* px = page.row(page.height() / 2) + (page.width() / 2) * 3;
        return {px[0], px[1], px[2]};
    }
};

// Lossy JPEG coding moves colours a little, so each channel may differ by up to 11. (250, 3, 0)
// counts as near red; (240, 0, 0) does not.
bool near(imaging::Rgb c, int r, int g, int b) {
    return std::abs(c.r - r) < 12 && std::abs(c.g - g) < 12 && std::abs(c.b - b) < 12;
}

} // namespace

TEST_F(Pictures, EveryPageOfATiffBecomesAPageInOrder) {
    const std::string scan = files.file("letters.tiff");
    // Four directories, but the second is marked as a reduced image, so only three should become
    // pages. A dpi of 0 writes no resolution tags.
    test::writeTiff(scan, {{30, 12, 255, 0, 0, 300},
                           {8, 6, 0, 0, 0, 0, true}, // the first page's thumbnail
                           {20, 12, 0, 255, 0, 150},
                           {10, 12, 0, 0, 255, 0}});
    // The return value is the number of pages added: 3, because the thumbnail is skipped.
    EXPECT_EQ(addPictureFile(store, scan, {}), 3);
    ASSERT_EQ(store.count(), 3);
    // Only the first page takes the file's stem as its title; later pages of the same file are
    // numbered.
    EXPECT_EQ(titles(), (Names{"letters", "Page 2", "Page 3"}));
    EXPECT_EQ(names(), (Names{"img0001.jpg", "img0002.jpg", "img0003.jpg"}));
    const int widths[] = {30, 20, 10};
    // The third page's file has no resolution tags, so its dpi is 0 rather than some assumed
    // value.
    const int dpis[] = {300, 150, 0};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(store.page(i).imageWidth, widths[i]) << i;
        EXPECT_EQ(store.page(i).imageDpi, dpis[i]) << i;
        // Each page keeps a .tif file beside its JPEG, under the same name.
        EXPECT_TRUE(fs::exists(pages::withExtension(store.page(i).fileName, ".tif"))) << i;
    }
    // Red, green, blue in turn shows the page order is kept and the black thumbnail took no page.
    EXPECT_TRUE(near(middle(0), 255, 0, 0));
    EXPECT_TRUE(near(middle(1), 0, 255, 0));
    EXPECT_TRUE(near(middle(2), 0, 0, 255));
}

// The format is the content's, whatever the file is called.
TEST_F(Pictures, QtFormatsAreToldByTheirContent) {
    // Decided at run time, because WebP support depends on which Qt image plugins are installed.
    const bool webp = QImageReader::supportedImageFormats().contains("webp");
    const struct {
        const char* name;
        const char* format;
        bool needsPlugin;
    } cases[] = {
        {"shot.png", "png", false}, {"photo.dat", "jpeg", false}, {"photo.png", "jpeg", false},
        {"old.bmp", "bmp", false},  {"raw.pnm", "ppm", false},    {"grey.pgm", "pgm", false},
        {"web.webp", "webp", true},
    };
    int expected = 0;
    for (const auto& c : cases) {
        // A skip is only accepted when the plugin file is really absent. If the file exists but Qt
        // lists no webp reader, the expectation fails instead of the case quietly vanishing.
        if (c.needsPlugin && !webp) {
            // Skipped only where Qt's image formats plugin is not installed.
            EXPECT_FALSE(fs::exists(QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString() +
                                    "/imageformats/libqwebp.so"));
            continue;
        }
        const std::string path = files.file(c.name);
        // An odd width of 17 pixels makes the width check below meaningful. The same colour for
        // every case lets one colour check serve all of them.
        test::writePicture(path, c.format, 17, 9, QColor(200, 30, 30));
        EXPECT_EQ(fileKind(path), FileKind::Picture) << c.name;
        // Names and contents disagree on purpose: "photo.png" holds JPEG data and "raw.pnm" holds
        // PPM data.
        EXPECT_EQ(addPictureFile(store, path, {}), 1) << c.name;
        // expected counts the pages added so far, so the newest page is always at expected - 1.
        ++expected;
        ASSERT_EQ(store.count(), expected) << c.name;
        EXPECT_EQ(store.page(expected - 1).imageWidth, 17) << c.name;
        // The title is the file's stem whatever the content, so "photo.dat" and "photo.png" both
        // give "photo".
        EXPECT_EQ(store.page(expected - 1).title, fs::path(c.name).stem().string());
        // PGM holds only grey, so the red written into it cannot come back and its colour is not
        // checked.
        if (std::string(c.format) != "pgm") {
            EXPECT_TRUE(near(middle(expected - 1), 200, 30, 30)) << c.name;
        }
    }
}

TEST_F(Pictures, TransparencyShowsWhite) {
    const std::string path = files.file("clear.png");
    // Alpha 0 makes writePicture use an ARGB format, so the PNG keeps its transparency. Its colour
    // channels are black, but the page must come out white.
    test::writePicture(path, "png", 8, 8, QColor(0, 0, 0, 0));
    addPictureFile(store, path, {});
    EXPECT_TRUE(near(middle(0), 255, 255, 255));
}

// The files cover text, zero bytes, a folder, a name that does not exist and a PNG cut to half its
// length.
TEST_F(Pictures, ARefusedFileSaysWhyAndIsLeftAlone) {
    files.write("notes.txt", "a shopping list\n");
    files.write("empty.png", "");
    fs::create_directory(files.file("album"));
    test::writePicture(files.file("cut.png"), "png", 40, 40);
    // The PNG is cut after it is written, so its signature stays readable and only later data is
    // lost.
    const auto whole = fs::file_size(files.file("cut.png"));
    fs::resize_file(files.file("cut.png"), whole / 2);
    const struct {
        const char* name;
        const char* why;
    } cases[] = {
        {"notes.txt", "not a picture"},     {"empty.png", "the file is empty"},
        {"album", "is a folder"},           {"missing.jpg", "No such file or directory"},
        {"cut.png", "damaged PNG picture"},
    };
    for (const auto& c : cases) {
        const std::string path = files.file(c.name);
        const bool there = fs::exists(path);
        // Sizes are recorded only for regular files. The folder and the missing file get 0 and are
        // not compared later.
        const auto before = there && fs::is_regular_file(path) ? fs::file_size(path) : 0;
        try {
            addPictureFile(store, path, {});
            // Reached only if no exception was thrown; the loop still goes on to the next case.
            ADD_FAILURE() << c.name << " was taken";
        } catch (const PictureRefused& e) {
            EXPECT_EQ(e.file(), c.name);
            // rfind(prefix, 0) == 0 means the reason starts with the expected text. The system's
            // "No such file or directory" may be followed by more words.
            EXPECT_EQ(e.why().rfind(c.why, 0), 0u) << e.what();
            // what() must carry the file name first, followed by ": ".
            EXPECT_EQ(std::string(e.what()).rfind(std::string(c.name) + ": ", 0), 0u);
        }
        EXPECT_EQ(fs::exists(path), there);
        if (there && fs::is_regular_file(path)) {
            EXPECT_EQ(fs::file_size(path), before) << c.name;
        }
    }
    EXPECT_EQ(store.count(), 0);
    EXPECT_EQ(names(), Names{});
    // The working folder must hold no entries at all, not even a partly written page file.
    EXPECT_EQ(fs::directory_iterator(dir.path()) == fs::directory_iterator(), true);
}

// A TIFF cut short in its last page: the pages before it stay, the message names the page.
TEST_F(Pictures, ADamagedLaterTiffPageKeepsThePagesBefore) {
    const std::string scan = files.file("cut.tif");
    // Three uncompressed 10 x 10 pages with no resolution. Cutting 40 bytes from the end leaves
    // the first two pages whole.
    test::writeTiff(scan, {{10, 10, 255, 0, 0}, {10, 10, 0, 255, 0}, {10, 10, 0, 0, 255}});
    fs::resize_file(scan, fs::file_size(scan) - 40); // into the last page's directory
    try {
        addPictureFile(store, scan, {});
        ADD_FAILURE() << "taken whole";
    } catch (const PictureRefused& e) {
        // The failing page is named by its 1-based number.
        EXPECT_EQ(e.why().rfind("page 3 is damaged", 0), 0u) << e.what();
    }
    // The first two pages were kept even though the call threw.
    EXPECT_EQ(store.count(), 2);
    EXPECT_EQ(titles(), (Names{"cut", "Page 2"}));
}

TEST_F(Pictures, FileKindLooksAtTheContentOnly) {
    // PDF text under a .png name. The next file is the reverse, and a TIFF follows under a .pdf
    // name: the extension never decides the kind.
    files.write("report.png", "%PDF-1.4\n%\xe2\xe3\n");
    files.write("report.pdf", "plain words");
    test::writeTiff(files.file("scan.pdf"), {{4, 4, 1, 2, 3}});
    EXPECT_EQ(fileKind(files.file("report.png")), FileKind::Pdf);
    EXPECT_EQ(fileKind(files.file("report.pdf")), FileKind::Other);
    EXPECT_EQ(fileKind(files.file("scan.pdf")), FileKind::Picture);
    // A missing file gives Other; fileKind does not throw here.
    EXPECT_EQ(fileKind(files.file("missing")), FileKind::Other);
    QImage noted(4, 4, QImage::Format_RGB32);
    // The PDF marker inside a PNG text chunk must not turn the picture into a PDF.
    noted.setText("Comment", "cut from %PDF-1.4 page 2");
    ASSERT_TRUE(noted.save(QString::fromStdString(files.file("noted.png")), "PNG"));
    EXPECT_EQ(fileKind(files.file("noted.png")), FileKind::Picture);
}

// A JPEG is the page as it came, its pixels not coded again; one whose orientation tag turns it
// is turned upright and coded once.
TEST_F(Pictures, AJpegIsKeptAsItIsUnlessItMustBeTurned) {
    const std::string photo = files.file("photo.dat");
    // Written under a .dat name to show that a JPEG is recognised by content here too.
    test::writePicture(photo, "jpeg", 24, 16);
    addPictureFile(store, photo, {});
    // The stored page is byte for byte the source file: no decoding and re-coding.
    EXPECT_EQ(dir.read("img0001.jpg"), files.read("photo.dat"));
    EXPECT_TRUE(dir.exists("img0001.tif"));
    EXPECT_EQ(store.page(0).title, "photo");

    // The same picture with an Exif orientation tag 6: shown turned a quarter clockwise.
    const std::string exif("\xFF\xE1\x00\x22"
                           "Exif\0\0II*\0\x08\0\0\0\x01\0"
                           "\x12\x01\x03\0\x01\0\0\0\x06\0\0\0"
                           "\0\0\0\0",
                           36);
    const std::string plain = files.read("photo.dat");
    // The Exif segment is inserted after the two-byte JPEG start marker, so the marker stays first
    // in the file.
    files.write("turned.jpg", plain.substr(0, 2) + exif + plain.substr(2));
    const std::string turned = files.file("turned.jpg");
    addPictureFile(store, turned, {});
    // Orientation 6 swaps the axes, so the 24 x 16 picture becomes a 16 x 24 page.
    EXPECT_EQ(store.page(1).imageWidth, 16);
    EXPECT_EQ(store.page(1).imageHeight, 24);
    // Turning re-codes the pixels, so the stored file no longer equals the source.
    EXPECT_NE(dir.read("img0002.jpg"), files.read("turned.jpg"));

    // Only the first 200 bytes of a valid JPEG are kept. It must be refused, not stored as it
    // came.
    files.write("cut.jpg", files.read("photo.dat").substr(0, 200));
    EXPECT_THROW(addPictureFile(store, files.file("cut.jpg"), {}), PictureRefused);
    EXPECT_EQ(store.count(), 2);
}

// A page's resolution is the one its file records, or none (it is then fitted to the paper),
// never the screen's that Qt assumes.
TEST_F(Pictures, AResolutionIsOnlyWhatTheFileRecords) {
    QImage image(12, 8, QImage::Format_RGB32);
    image.fill(Qt::gray);
    // 300 dpi is written into the PNG as pixels per metre.
    image.setDotsPerMeterX(imaging::pixelsPerMetreFromDpi(300));
    image.setDotsPerMeterY(imaging::pixelsPerMetreFromDpi(300));
    ASSERT_TRUE(image.save(QString::fromStdString(files.file("fine.png")), "PNG"));
    // The same PNG without its pHYs chunk.
    std::string png = files.read("fine.png");
    const auto phys = png.find("pHYs");
    ASSERT_NE(phys, std::string::npos);
    // A PNG chunk is a 4-byte length, a 4-byte type, its data and a 4-byte CRC. pHYs data is 9
    // bytes, so 21 bytes from the length field are removed.
    png.erase(phys - 4, 4 + 4 + 9 + 4);
    files.write("bare.png", png);
    // PPM has no resolution field, so its page must report 0.
    ASSERT_TRUE(image.save(QString::fromStdString(files.file("plain.ppm")), "PPM"));
    imaging::Image bmp(12, 8, imaging::PixelFormat::Bits24);
    imaging::writeBmp(bmp, files.file("bare.bmp"));
    // The first BMP is written before any dpi is set and must read as 0. The second is written
    // after setDpi(200).
    bmp.setDpi(200);
    imaging::writeBmp(bmp, files.file("fine.bmp"));
    const struct {
        const char* name;
        int dpi;
    } cases[] = {
        {"fine.png", 300}, {"bare.png", 0}, {"plain.ppm", 0}, {"bare.bmp", 0}, {"fine.bmp", 200}};
    for (const auto& c : cases) {
        addPictureFile(store, files.file(c.name), {});
        // Each file adds one page, so the newest page is always at the back.
        EXPECT_EQ(store.pages().back().imageDpi, c.dpi) << c.name;
        EXPECT_EQ(store.pages().back().imageWidth, 12) << c.name;
    }
}
