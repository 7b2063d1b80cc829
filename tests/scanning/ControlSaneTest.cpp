// The image-scan control and the "Standard TWAIN" kit over the shipped source manager and SANE's
// test backend, without a window.
#include "quillbox/imaging/BmpFile.h"
#include "quillbox/scanning/TImgScan.h"
#include "quillbox/scanning/TScanner.h"
#include "quillbox/scanning/TwainKit.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace qbx::scanning {
namespace {

// Fixture that points the program home at a fresh temporary folder and sets up the scanner from
// TheScanner() for small colour scans, using the source manager in the build's binary folder.
class ControlSane : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("QUILLBOX_HOME", home.path().c_str(), 1);
        auto& s = TheScanner();
        s.setManagerFolder(QBX_BIN_DIR);
        s.OpenManager();
        s.XResolution = s.YResolution = 50;
        s.ImageType = TImageType::Color;
        s.UseFeeder = false;
        s.ShowUI = true;
        // Counts end-of-scan events, so tests can check that the control's sessions raise none.
        s.OnScanFinished = [this](TScanner&) { ++finished; };
    }
    void TearDown() override {
        // The callback captures this fixture, so it is cleared before the fixture is destroyed;
        // later tests reach the same scanner through TheScanner().
        TheScanner().OnScanFinished = nullptr;
        unsetenv("QUILLBOX_HOME");
    }

    test::TempDir home;
    int finished = 0;
};

TEST_F(ControlSane, WritesOneBitmapPerPageUnderFreeNamesAndLeavesTheScannerAsItWas) {
    TImgScan control(TheScanner());
    ASSERT_NE(control.ScannerAvailable(), 0);
    control.setFileType(TImgScan::FileTypeBmp);
    control.setScanTo(TImgScan::ScanToFiles);
    control.setImage(std::filesystem::path(home.file("qbx*")).u16string());
    control.setShowSetupBeforeScan(false);
    control.OpenScanner();
    // Written after opening and before scanning, so qbx0001 is taken and the two scans get qbx0002
    // and qbx0003.
    home.write("qbx0001.bmp", "left over");
    control.StartScan();
    control.StartScan();
    control.CloseScanner();

    EXPECT_TRUE(home.exists("qbx0003.bmp"));
    EXPECT_FALSE(home.exists("qbx0004.bmp"));
    const auto page = imaging::readBmp(home.file("qbx0002.bmp"));
    EXPECT_EQ(page.dpi(), 50);
    // 300 mm is 11.81 in, and 11.81 × 50 = 590.55, kept as 590 pixels.
    EXPECT_EQ(page.width(), 590); // 300 mm at 50 dpi
    EXPECT_EQ(home.read("qbx0001.bmp"), "left over");
    ASSERT_EQ(control.writtenFiles().size(), 1u);
    EXPECT_EQ(control.writtenFiles()[0], home.file("qbx0003.bmp")); // the last scan's

    // The control's sessions are not the scan driver's: no end-of-scan event, ShowUI kept.
    EXPECT_EQ(finished, 0);
    EXPECT_TRUE(TheScanner().ShowUI);
    ASSERT_TRUE(TheScanner().OnScanFinished);
}

TEST_F(ControlSane, RefusesOtherFileTypesAndScanningUnopened) {
    TImgScan control(TheScanner());
    // File type 2 and scan target 1 are both refused with qbx::Error.
    EXPECT_THROW(control.setFileType(2), qbx::Error);
    EXPECT_THROW(control.setScanTo(1), qbx::Error);
    control.setFileType(TImgScan::FileTypeBmp);
    control.setScanTo(TImgScan::ScanToFiles);
    control.setImage(std::filesystem::path(home.file("qbx*")).u16string());
    // StartScan without OpenScanner throws and creates no file.
    EXPECT_THROW(control.StartScan(), qbx::Error);
    EXPECT_FALSE(home.exists("qbx0001.bmp"));
}

TEST_F(ControlSane, KitShowsItsOwnFailureAndReturnsAnEmptyList) {
    // No widget application here, so the source cannot show its dialog.
    test::ScriptedPrompts prompts;
    TwainKit kit(TheScanner(), prompts);
    kit.RegisterApp({1, 1, 1, 1, "1.4", "Vantrell", "Quillbox", "Quillbox"});
    // AcquireNative returns 0, the failure reaches the user as a single prompt message, and the
    // source index stays 0.
    EXPECT_EQ(kit.AcquireNative(), 0);
    EXPECT_EQ(prompts.messages(), std::vector<std::string>{"Unable to start the scanner."});
    EXPECT_EQ(finished, 0);
    EXPECT_EQ(TheScanner().SourceIndex(), 0);
}

} // namespace
} // namespace qbx::scanning
