// The scan driver's decisions, cropping, scanner settings, scanner-button events
// and the image-scan control's files.
#include "quillbox/scanning/ScanDriver.h"
#include "quillbox/scanning/ScannerEvents.h"
#include "quillbox/scanning/TImgScan.h"
#include "quillbox/settings/SettingsFile.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace qbx::scanning {
namespace {

using settings::ScanType;

// ---------------------------------------------------------------- scanner-button events

struct EventCase {
    // Becomes the test name suffix through the lambda in INSTANTIATE_TEST_SUITE_P.
    const char* name;
    std::vector<std::string> args;
    // The event expected back, and the TwainDS value expected for the device.
    ScannerEvent event;
    std::string twainSource;
};

class ScannerEventTest : public ::testing::TestWithParam<EventCase> {};

// Device 0001 has a TwainDS entry and an EmailButton GUID. Device 0002 has only a TwainDS entry.
TEST_P(ScannerEventTest, ReadsTheDeviceKeysFromTheIniFile) {
    test::TempDir dir;
    dir.write("stidevices.ini",
              "[{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0001\\DeviceData]\n"
              "TwainDS=frontend-tester (2)\n"
              "[{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0001\\Events\\EmailButton]\n"
              "GUID={C5D2F1A0-3B1E-4C1B-9E59-0A1B2C3D4E5F}\n"
              "[{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0002\\DeviceData]\n"
              "TwainDS=frontend-tester\n");
    const auto& c = GetParam();
    const auto got = detectScannerEvent(c.args, dir.file("stidevices.ini"));
    EXPECT_EQ(got.event, c.event);
    EXPECT_EQ(got.twainSource, c.twainSource);
}

// kDev1 and kDev2 name the two device sections. kGuid is the EmailButton GUID written in the file,
// and kGuidLower is the same text in lower case.
const std::string kDev1 = "{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0001";
const std::string kDev2 = "{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0002";
const std::string kGuid = "{C5D2F1A0-3B1E-4C1B-9E59-0A1B2C3D4E5F}";
const std::string kGuidLower = "{c5d2f1a0-3b1e-4c1b-9e59-0a1b2c3d4e5f}";

// Without both a device and an event id there is no event. The switches match in any case, but the
// GUID must match exactly to count as the email button. A device that has no TwainDS entry, or
// cannot be named as a section, still starts a scan with no source.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScannerEventTest,
    ::testing::Values(
        EventCase{"NoArguments", {}, ScannerEvent::None, ""},
        EventCase{"EventAlone", {"/StiEvent", kGuid}, ScannerEvent::None, ""},
        EventCase{"DeviceStandingLast", {"/StiEvent", kGuid, "/StiDevice"}, ScannerEvent::None, ""},
        EventCase{"EmailGuidMatches",
                  {"/StiDevice", kDev1, "/StiEvent", kGuid},
                  ScannerEvent::EmailButton,
                  "frontend-tester (2)"},
        EventCase{"EmailGuidInOtherCase",
                  {"/StiDevice", kDev1, "/StiEvent", kGuidLower},
                  ScannerEvent::ScanButton,
                  "frontend-tester (2)"},
        EventCase{"OtherEvent",
                  {"/stidevice", kDev1, "/stievent", "{00000000-0000-0000-0000-000000000000}"},
                  ScannerEvent::ScanButton,
                  "frontend-tester (2)"},
        EventCase{"NoEmailButtonKey",
                  {"/StiDevice", kDev2, "/StiEvent", kGuid},
                  ScannerEvent::ScanButton,
                  "frontend-tester"},
        EventCase{"UnknownDevice", {"/StiDevice", "nothing\\here"}, ScannerEvent::ScanButton, ""},
        EventCase{"DeviceNameNoSectionCanHold",
                  {"/StiDevice", "bad]name"},
                  ScannerEvent::ScanButton,
                  ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A missing file does not stop a device from starting a scan; the source just stays empty.
TEST(ScannerEventFile, MissingFileStillMakesADeviceStartAScanScannerEvent) {
    const auto got =
        detectScannerEvent({"/StiDevice", "x", "/StiEvent", "y"}, "/nonexistent/stidevices.ini");
    EXPECT_EQ(got.event, ScannerEvent::ScanButton);
    EXPECT_EQ(got.twainSource, "");
}

TEST(EventEntries, ResolutionAndColourFromTheEntry) {
    // The list holds ten entries; the eighth is "300 mono".
    EXPECT_EQ(eventResolutionEntries().size(), 10u);
    EXPECT_EQ(eventResolutionEntries()[7], "300 mono");
    struct {
        const char* entry;
        int dpi;
        bool mono;
    } cases[] = {{"300 mono", 300, true},  {"100 color", 100, false}, {"600 mono", 600, true},
                 {"", 200, false},         {"abc mono", 200, true},   {"50 color", 200, false},
                 {"000 color", 200, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(eventEntryResolution(c.entry), c.dpi) << c.entry;
        EXPECT_EQ(eventEntryIsMono(c.entry), c.mono) << c.entry;
    }
}

// ---------------------------------------------------------------- choosing and planning

TEST(ScanWayTest, ScannerButtonAlwaysScansThroughTScanner) {
    // Without a button event the ScanType picks the way, and None falls back to TScanner. Any
    // button event uses TScanner whatever the type.
    EXPECT_EQ(chooseScanWay(ScanType::Advanced, ScannerEvent::None), ScanWay::Scanner);
    EXPECT_EQ(chooseScanWay(ScanType::StandardTwain, ScannerEvent::None), ScanWay::Kit);
    EXPECT_EQ(chooseScanWay(ScanType::KodakImgscan, ScannerEvent::None), ScanWay::ImageControl);
    EXPECT_EQ(chooseScanWay(ScanType::None, ScannerEvent::None), ScanWay::Scanner);
    EXPECT_EQ(chooseScanWay(ScanType::StandardTwain, ScannerEvent::ScanButton), ScanWay::Scanner);
    EXPECT_EQ(chooseScanWay(ScanType::KodakImgscan, ScannerEvent::EmailButton), ScanWay::Scanner);
}

// With no button event, the dialog is skipped only for the exact caption "Quickscan" when once is
// false. Mono matches in any case and the feeder needs "ADF" exactly. A button start skips the
// dialog and turns the feeder on.
TEST(PlanTest, CaptionsEventAndShowOnceDecideTheSession) {
    struct {
        ScanLabels labels;
        ScannerEvent event;
        bool once;
        bool showUI;
        TImageType type;
        bool feeder;
    } cases[] = {
        {{"Quickscan", "Color", "ADF", 300},
         ScannerEvent::None,
         false,
         false,
         TImageType::Color,
         true},
        {{"Quickscan", "Mono", "Flatbed", 300},
         ScannerEvent::None,
         false,
         false,
         TImageType::Mono,
         false},
        {{"Quickscan", "MONO", "adf", 300},
         ScannerEvent::None,
         false,
         false,
         TImageType::Mono,
         false}, // mono is case-blind, ADF is not
        {{"Preview", "Color", "ADF", 300},
         ScannerEvent::None,
         false,
         true,
         TImageType::Color,
         true},
        {{"quickscan", "Color", "ADF", 300},
         ScannerEvent::None,
         false,
         true,
         TImageType::Color,
         true}, // "Quickscan" only as written
        {{"Quickscan", "Color", "ADF", 300},
         ScannerEvent::None,
         true,
         true,
         TImageType::Color,
         true},
        {{"Preview", "Color", "Flatbed", 300},
         ScannerEvent::ScanButton,
         true,
         false,
         TImageType::Color,
         true}, // a button start: no dialog, feeder on
        {{"Quickscan", "Mono", "Flatbed", 300},
         ScannerEvent::EmailButton,
         false,
         false,
         TImageType::Mono,
         true},
    };
    for (const auto& c : cases) {
        const auto plan = planFirstWay(c.labels, c.event, c.once);
        SCOPED_TRACE(c.labels.quickscan + "/" + c.labels.color + "/" + c.labels.adf);
        EXPECT_EQ(plan.showUI, c.showUI);
        // In every row, negotiate is the opposite of showUI.
        EXPECT_EQ(plan.negotiate, !c.showUI);
        EXPECT_EQ(plan.imageType, c.type);
        EXPECT_EQ(plan.useFeeder, c.feeder);
    }
}

// "ADF two-sided" is the feeder on both sides; a scanner-button start keeps the bar's choice.
TEST(PlanTest, TwoSidedFeeder) {
    // A button start keeps the two-sided choice, and applyPlan copies duplex into the scanner.
    const struct {
        const char* adf;
        ScannerEvent event;
        bool feeder, duplex;
    } cases[] = {{"ADF two-sided", ScannerEvent::None, true, true},
                 {"ADF", ScannerEvent::None, true, false},
                 {"Flatbed", ScannerEvent::None, false, false},
                 {"ADF two-sided", ScannerEvent::ScanButton, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.adf);
        const auto plan = planFirstWay({"Quickscan", "Color", c.adf, 300}, c.event, false);
        EXPECT_EQ(plan.useFeeder, c.feeder);
        EXPECT_EQ(plan.duplex, c.duplex);
        // Made inside the loop so each row's scanner is destroyed before the next one, because
        // only one may exist at a time.
        TScanner scanner;
        applyPlan(plan, scanner);
        EXPECT_EQ(scanner.Duplex, c.duplex);
    }
}

// These rows pin whether a PDF follows for each event and pair of arguments. An email-button start
// makes one here even with 0 and false.
TEST(MakePdfTest, ScanButtonManualEndsWithoutPdf) {
    EXPECT_FALSE(makePdfAfterScan(ScannerEvent::ScanButton, 0, true));
    EXPECT_TRUE(makePdfAfterScan(ScannerEvent::ScanButton, 1, false));
    EXPECT_TRUE(makePdfAfterScan(ScannerEvent::ScanButton, 2, false));
    EXPECT_FALSE(makePdfAfterScan(ScannerEvent::ScanButton, -1, true));
    EXPECT_TRUE(makePdfAfterScan(ScannerEvent::EmailButton, 0, false));
    EXPECT_TRUE(makePdfAfterScan(ScannerEvent::None, 0, true));
    EXPECT_FALSE(makePdfAfterScan(ScannerEvent::None, 2, false));
}

// ---------------------------------------------------------------- cropping

TEST(CropTest, PaperSizesAt200Dpi) {
    // Sizes in pixels at 200 dpi: A4 is 8.27 x 11.69 in, giving 1654 x 2338. Letter and an 8.5 x
    // 11 custom size both give 1700 x 2200. An unknown choice (-1) falls back to A4.
    const auto a4 = quickscanCropRect(CropA4, 0, 0, 200, 200);
    const auto letter = quickscanCropRect(CropLetter, 0, 0, 200, 200);
    const auto custom = quickscanCropRect(CropCustom, 8.5, 11, 200, 200);
    const auto none = quickscanCropRect(-1, 0, 0, 200, 200);
    ASSERT_TRUE(a4 && letter && custom && none);
    EXPECT_EQ(std::make_pair(a4->right, a4->bottom), std::make_pair(1654, 2338));
    EXPECT_EQ(std::make_pair(letter->right, letter->bottom), std::make_pair(1700, 2200));
    EXPECT_EQ(std::make_pair(custom->right, custom->bottom), std::make_pair(1700, 2200));
    EXPECT_EQ(std::make_pair(none->right, none->bottom), std::make_pair(1654, 2338));
    EXPECT_EQ(a4->left, 0);
    EXPECT_EQ(a4->top, 0);
}

TEST(CropTest, HalvesGoToTheEvenNeighbour) {
    // 8.27 × 150 = 1240.5 and 11.69 × 150 = 1753.5 exactly; 8.27 × 50 = 413.5; 8.5 × 3 = 25.5.
    const auto a4 = quickscanCropRect(CropA4, 0, 0, 150, 150);
    EXPECT_EQ(a4->right, 1240);
    EXPECT_EQ(a4->bottom, 1754);
    EXPECT_EQ(quickscanCropRect(CropA4, 0, 0, 50, 50)->right, 414);
    EXPECT_EQ(quickscanCropRect(CropLetter, 0, 0, 3, 3)->right, 26);
    // Halves round to the even neighbour: 8.5 gives 8, 2.5 gives 2, 0.5 gives 0 and 3.5 gives 4.
    EXPECT_EQ(quickscanCropRect(CropLetter, 0, 0, 1, 1)->right, 8); // 8.5
    EXPECT_EQ(quickscanCropRect(CropCustom, 2.5, 0.5, 1, 1)->right, 2);
    EXPECT_EQ(quickscanCropRect(CropCustom, 2.5, 0.5, 1, 1)->bottom, 0);
    EXPECT_EQ(quickscanCropRect(CropCustom, 3.5, 1.5, 1, 1)->right, 4);
    EXPECT_EQ(roundHalfEven(-0.5), 0);
    EXPECT_EQ(roundHalfEven(1651.5), 1652);
}

// A full-area choice, or a zero resolution on either axis, gives no crop rectangle.
TEST(CropTest, FullAreaOrNoResolutionLeavesTheScanWhole) {
    EXPECT_FALSE(quickscanCropRect(CropFullArea, 8.5, 11, 200, 200));
    EXPECT_FALSE(quickscanCropRect(CropA4, 8.5, 11, 0, 200));
    EXPECT_FALSE(quickscanCropRect(CropLetter, 8.5, 11, 200, 0));
}

// ---------------------------------------------------------------- settings

TEST(ScannerSettingsTest, KeysInOrder) {
    test::TempDir dir;
    settings::SettingsFile ini(dir.file("quillbox.ini"));
    // With no manager, ScannerName is written empty.
    TScanner scanner; // no manager: no current source, name ""
    scanner.ImageType = TImageType::Color;
    scanner.UseFeeder = false;
    scanner.ShowUI = true;
    // ScannerRes comes from the last argument, not from the scanner. The keys appear in a fixed
    // order, and with ShowUI on, ScannerQuickScan is 0.
    writeScannerSettings(ini, "Office", scanner, 400);
    EXPECT_EQ(dir.read("quillbox.ini"), "[Office]\nScannerName=\nScannerRes=400\nScannerColor=1\n"
                                        "ScannerADF=0\nScannerQuickScan=0\nScanDuplex=0\n");
    scanner.UseFeeder = scanner.Duplex = true;
    // Writing again updates ScannerADF and ScanDuplex in place, without moving the keys that
    // follow.
    writeScannerSettings(ini, "Office", scanner, 400);
    EXPECT_NE(dir.read("quillbox.ini").find("ScannerADF=1\nScannerQuickScan=0\nScanDuplex=1\n"),
              std::string::npos);
}

// ---------------------------------------------------------------- the control's files

TEST(ScanFilesTest, OnlyPlainQbxBitmapsInNaturalOrder) {
    // Names are matched in any case and must be qbx, optional digits, then .bmp. Other prefixes,
    // extensions and a trailing .part are left out.
    test::TempDir dir;
    for (const char* name : {"qbx0010.bmp", "qbx0002.bmp", "QBX0003.BMP", "qbx.bmp", "xqbx1.bmp",
                             "qbx0004.jpg", "qbx0005.bmp.part"})
        dir.write(name, "x");
    // A directory and a symlink with matching names are also left out.
    std::filesystem::create_directory(dir.path() / "qbx0001.bmp");
    std::filesystem::create_symlink(dir.file("qbx0002.bmp"), dir.path() / "qbx0006.bmp");
    std::vector<std::string> names;
    for (const auto& p : listScanFiles(dir.path().string()))
        names.push_back(std::filesystem::path(p).filename().string());
    // Sorted by their numbers, so qbx0010 comes after QBX0003, and qbx.bmp with no number comes
    // first.
    EXPECT_EQ(names,
              (std::vector<std::string>{"qbx.bmp", "qbx0002.bmp", "QBX0003.BMP", "qbx0010.bmp"}));
}

TEST(ScanFilesTest, FolderFromTheSettingsOrAPrivateOneInTheTemporaryFolder) {
    test::TempDir dir;
    settings::SettingsFile ini(dir.file("quillbox.ini"));
    // With no folder set, the fallback is a folder directly inside the system temporary folder.
    const std::string fallback = scanFileFolder(ini, "Default");
    EXPECT_EQ(std::filesystem::path(fallback).parent_path(),
              std::filesystem::temp_directory_path());
    ensureScanFileFolder(fallback);
    const auto perms = std::filesystem::status(fallback).permissions();
    // The fallback folder is created with no group or other permissions.
    EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);

    // A trailing slash in the setting is dropped from the folder returned.
    ini.WriteString("Default", ScanFileFolderKey, dir.file("scans") + "/");
    EXPECT_EQ(scanFileFolder(ini, "Default"), dir.file("scans"));
    ensureScanFileFolder(dir.file("scans"));
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("scans")));
}

} // namespace
} // namespace qbx::scanning
