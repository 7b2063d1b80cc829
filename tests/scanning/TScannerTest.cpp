/*
 * Drives TScanner against the recording manager instead of a real TWAIN library. The fixture
 * points RecordingManager::current() at its own dsm, lists two sources with Alpha as the default,
 * and hands the scanner the RecordingLoader, so loading the manager resolves DSM_Entry to the
 * recorder. run() performs one session and keeps each page's first byte, which the recorder sets
 * to its transfer number, along with the resolutions and the UI flag. Tests script dsm before a
 * run and afterwards check dsm.calls, dsm.caps, the pages and the finish count.
 */
#include "RecordingManager.h"

#include "quillbox/scanning/TScanner.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <typeinfo>

namespace qbx::scanning {
namespace {

using test::RecordingLoader;
using test::RecordingManager;
using test::Transfer;

class TScannerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set first, because every manager call the scanner makes goes through current() to this
        // recorder.
        RecordingManager::current() = &dsm;
        dsm.sources = {"Alpha", "Beta"};
        dsm.defaultSource = "Alpha";
        scanner.setLoader(loader);
        // Nothing is read from this folder; the recording loader only logs the path built from it.
        scanner.setManagerFolder("/opt/twain");
    }
    void TearDown() override {
        // Closing runs while the recorder is still current, since current() is cleared only
        // afterwards.
        scanner.CloseManager();
        RecordingManager::current() = nullptr;
    }

    // marker is the first byte of the delivered image, which is the recorder's transfer index + 1.
    struct Page {
        unsigned char marker;
        TW_UINT16 x, y;
        bool showUI;
    };

    // Runs one session and records what reached the callback and OnScanFinished.
    void run(bool showUI = false) {
        // Reassigned on every run, and checks that the sender passed in is this fixture's scanner.
        scanner.OnScanFinished = [this](TScanner& sender) {
            EXPECT_EQ(&sender, &scanner);
            ++finished;
        };
        scanner.RunSession(
            showUI,
            [this](void* ctx, TW_HANDLE image, TW_UINT16 x, bool ui, TW_UINT16 y) {
                EXPECT_EQ(ctx, this);
                // A failed ASSERT here returns only from the lambda; the session keeps going.
                ASSERT_GT(twainSize(image), 0u);
                pages.push_back({*static_cast<unsigned char*>(twainLock(image)), x, y, ui});
            },
            this);
    }

    RecordingManager dsm;
    std::shared_ptr<RecordingLoader> loader = std::make_shared<RecordingLoader>();
    // Declared after the recorder and the loader, so it is destroyed before them.
    TScanner scanner;
    std::vector<Page> pages;
    int finished = 0;
};

// A second live TScanner throws. Once the first has gone out of scope, a new one can be made.
TEST(TScannerInstance, OnlyOneAtATime) {
    {
        TScanner first;
        try {
            TScanner second;
            FAIL() << "a second scanner object was created";
        } catch (const EScannerError& e) {
            EXPECT_STREQ(e.what(), "Only one scanner object is permitted");
        }
    }
    EXPECT_NO_THROW(TScanner again);
}

// The system loader fails on an empty folder, and the message joins folder() with the library
// name. After switching to the recording loader the same scanner opens and lists sources.
TEST_F(TScannerTest, MissingLibraryIsReportedAndRetried) {
    test::TempDir empty;
    scanner.setLoader(systemManagerLoader());
    scanner.setManagerFolder(empty.path().string());
    try {
        scanner.OpenManager();
        FAIL();
    } catch (const EScannerError& e) {
        EXPECT_EQ(std::string(e.what()), "The scanner library " + empty.folder() +
                                             "libquillbox-twaindsm.so could not be loaded");
    }
    scanner.setLoader(loader);
    scanner.setManagerFolder("/opt/twain");
    scanner.OpenManager();
    EXPECT_EQ(scanner.SourceNames(), (std::vector<std::string>{"Alpha", "Beta"}));
    EXPECT_EQ(scanner.SourceIndex(), 0);
    EXPECT_EQ(loader->paths.back(), "/opt/twain/libquillbox-twaindsm.so");
}

// The failed attempt and the successful one each send MSG_OPENDSM. The third call sends nothing,
// and sources are listed only once.
TEST_F(TScannerTest, OpenManagerOnceAndRetriedAfterOpenFailure) {
    dsm.openDsmFails = true;
    EXPECT_THROW(scanner.OpenManager(), EScannerError);
    dsm.openDsmFails = false;
    scanner.OpenManager();
    scanner.OpenManager();
    EXPECT_EQ(dsm.count(DAT_PARENT, MSG_OPENDSM), 2);
    EXPECT_EQ(dsm.count(DAT_IDENTITY, MSG_GETFIRST), 1);
}

// With no sources, opening throws, the index is -1, and a session is refused before any source is
// opened.
TEST_F(TScannerTest, NoSourceInstalled) {
    dsm.sources.clear();
    dsm.defaultSource.clear();
    try {
        scanner.OpenManager();
        FAIL();
    } catch (const EScannerError& e) {
        EXPECT_STREQ(e.what(), "No scanner found \u2014 connect one or check scanimage -L");
    }
    EXPECT_TRUE(scanner.SourceNames().empty());
    EXPECT_EQ(scanner.SourceIndex(), -1);
    EXPECT_THROW(run(), EScannerError); // no current source: no session
    EXPECT_EQ(dsm.count(DAT_IDENTITY, MSG_OPENDS), 0);
}

// The default is matched without regard to case. A default that is not in the list leaves the
// current index alone.
TEST_F(TScannerTest, DefaultSourceMatching) {
    dsm.defaultSource = "bETA"; // letter case differs
    scanner.OpenManager();
    EXPECT_EQ(scanner.SourceIndex(), 1);
    dsm.defaultSource = "Gamma"; // not listed: current stays
    scanner.ReadDefaultSource();
    EXPECT_EQ(scanner.SourceIndex(), 1);
}

TEST_F(TScannerTest, SelectSourceIgnoresIndexesOutOfRange) {
    scanner.OpenManager();
    // With two sources, 2 is already out of range, just like -1 and 99.
    for (int i : {-1, 2, 99}) {
        scanner.SelectSource(i);
        EXPECT_EQ(scanner.SourceIndex(), 0) << i;
    }
    scanner.SelectSource(1);
    EXPECT_EQ(scanner.SourceIndex(), 1);
}

TEST_F(TScannerTest, ChooseSource) {
    scanner.OpenManager();
    dsm.userSelectChoice = 1;
    EXPECT_TRUE(scanner.ChooseSource());
    EXPECT_EQ(scanner.SourceIndex(), 1);
    // A cancelled dialog returns false and re-reads the manager's default, so the index goes back
    // to Alpha's 0.
    dsm.userSelectChoice = -1; // cancelled: follows the manager's default
    dsm.defaultSource = "Alpha";
    EXPECT_FALSE(scanner.ChooseSource());
    EXPECT_EQ(scanner.SourceIndex(), 0);
}

TEST_F(TScannerTest, ProductNameKeepsFirst32Characters) {
    // Forty characters are cut to 32 in the identity sent to the manager, and a later shorter name
    // replaces it fully.
    scanner.SetProductName(std::string(40, 'q'));
    scanner.OpenManager();
    EXPECT_EQ(dsm.originProductName, std::string(32, 'q'));
    scanner.SetProductName("Quillbox");
    scanner.ReadDefaultSource();
    EXPECT_EQ(dsm.originProductName, "Quillbox");
}

TEST_F(TScannerTest, QuickscanNegotiatesEveryCapabilityInOrder) {
    dsm.closeRequestOnEnable = true;
    scanner.ShowUI = false;
    scanner.XResolution = 300;
    scanner.YResolution = 150;
    scanner.ImageType = TImageType::Color;
    scanner.UseFeeder = true;
    run();
    // 0xFFFF for CAP_XFERCOUNT asks for any number of transfers. Resolutions are sent as FIX32
    // with the whole number in the low half, so 300 shows as item 300.
    const std::vector<std::pair<TW_UINT16, TW_UINT32>> expected = {
        {ICAP_XFERMECH, TWSX_NATIVE}, {CAP_XFERCOUNT, 0xFFFF},
        {ICAP_UNITS, TWUN_INCHES},    {ICAP_XRESOLUTION, 300},
        {ICAP_YRESOLUTION, 150},      {ICAP_PIXELTYPE, TWPT_RGB},
        {ICAP_BITDEPTH, 24},          {CAP_INDICATORS, 1},
        {CAP_FEEDERENABLED, 1},       {CAP_AUTOFEED, 1},
        {CAP_FEEDERORDER, 0}};
    ASSERT_EQ(dsm.caps.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(dsm.caps[i].cap, expected[i].first) << i;
        EXPECT_EQ(dsm.caps[i].item, expected[i].second) << i;
    }
    EXPECT_EQ(dsm.caps[3].itemType, TWTY_FIX32); // Whole in the low half, Frac 0
    // Without a dialog, ShowUI is sent as 0 and ModalUI as 0xFFFF.
    EXPECT_EQ(dsm.enabledWith.ShowUI, 0);
    EXPECT_EQ(dsm.enabledWith.ModalUI, 0xFFFF);
}

TEST_F(TScannerTest, MonoFlatbedValues) {
    dsm.closeRequestOnEnable = true;
    scanner.ShowUI = false;
    run();
    // The default settings give black and white at 1 bit, with the feeder and autofeed both 0.
    ASSERT_EQ(dsm.caps.size(), 11u);
    EXPECT_EQ(dsm.caps[5].item, TWPT_BW);
    EXPECT_EQ(dsm.caps[6].item, 1u);
    EXPECT_EQ(dsm.caps[8].item, 0u);
    EXPECT_EQ(dsm.caps[9].item, 0u);
}

// Two sides are asked for after the feeder; a source that cannot scan them ends the session
// before any sheet is fed, rather than scanning the fronts alone.
TEST_F(TScannerTest, DuplexIsNegotiatedAndARefusalStopsBeforeScanning) {
    dsm.closeRequestOnEnable = true;
    scanner.ShowUI = false;
    scanner.UseFeeder = true;
    scanner.Duplex = true;
    run();
    // The duplex request comes twelfth, after the eleven usual capabilities.
    ASSERT_EQ(dsm.caps.size(), 12u);
    EXPECT_EQ(dsm.caps[11].cap, CAP_DUPLEXENABLED);
    EXPECT_EQ(dsm.caps[11].item, 1u);

    dsm.caps.clear();
    dsm.refusedCaps = {CAP_DUPLEXENABLED};
    // Taken before the refused run, so the later check shows that run never enabled the source.
    const int enables = dsm.count(DAT_USERINTERFACE, MSG_ENABLEDS);
    try {
        run();
        ADD_FAILURE() << "no error";
    } catch (const ETwainError& e) {
        EXPECT_STREQ(e.what(), "This scanner cannot scan both sides of the paper.");
        EXPECT_EQ(e.condition(), TWCC_CAPUNSUPPORTED);
    }
    EXPECT_EQ(dsm.count(DAT_USERINTERFACE, MSG_ENABLEDS), enables);
    EXPECT_FALSE(dsm.sourceOpen);

    // One-sided feeder scans do not ask.
    dsm.caps.clear();
    scanner.Duplex = false;
    run();
    EXPECT_EQ(dsm.caps.size(), 11u);
}

TEST_F(TScannerTest, ShowUISendsNoResolutionPixelTypeOrFeeder) {
    dsm.closeRequestOnEnable = true;
    scanner.ShowUI = true;
    scanner.ImageType = TImageType::Color;
    scanner.UseFeeder = true;
    run(true);
    ASSERT_EQ(dsm.caps.size(), 3u);
    EXPECT_EQ(dsm.caps[0].cap, ICAP_XFERMECH);
    EXPECT_EQ(dsm.caps[1].cap, CAP_XFERCOUNT);
    EXPECT_EQ(dsm.caps[2].cap, ICAP_UNITS);
    // With the dialog shown, only the transfer mechanism, transfer count and units are negotiated.
    EXPECT_EQ(dsm.enabledWith.ShowUI, 0xFFFF); // TRUE as 0xFFFF, not 1
}

// Closing the dialog disables and closes the source once, delivers no pages, and still counts as a
// finished session.
TEST_F(TScannerTest, UserClosesDialogWithoutScanning) {
    dsm.closeRequestOnEnable = true;
    run(true);
    EXPECT_TRUE(pages.empty());
    EXPECT_EQ(dsm.count(DAT_USERINTERFACE, MSG_DISABLEDS), 1);
    EXPECT_EQ(dsm.count(DAT_IDENTITY, MSG_CLOSEDS), 1);
    EXPECT_FALSE(dsm.sourceOpen);
    EXPECT_EQ(finished, 1);
}

TEST_F(TScannerTest, FeederBatchArrivesInOrderUntilCountZero) {
    // Counts of 0xFFFF after the first two transfers keep the batch going; 0 after the third ends
    // it.
    dsm.transfers = {{TWRC_XFERDONE, 0xFFFF}, {TWRC_XFERDONE, 0xFFFF}, {TWRC_XFERDONE, 0, 0, 300}};
    scanner.ShowUI = false;
    run(false);
    ASSERT_EQ(pages.size(), 3u);
    for (unsigned char i = 0; i < 3; ++i)
        EXPECT_EQ(pages[i].marker, i + 1);
    EXPECT_EQ(pages[2].x, 300);
    // The recorder reports 300 + 1 with a fraction, and only the whole part reaches the callback.
    EXPECT_EQ(pages[2].y, 301); // whole part of the vertical resolution
    EXPECT_FALSE(pages[0].showUI);
    // The whole batch comes from one XFERREADY, so the manager sees a single MSG_PROCESSEVENT.
    EXPECT_EQ(dsm.count(DAT_EVENT, MSG_PROCESSEVENT), 1); // one XFERREADY for the batch
    EXPECT_EQ(dsm.resets, 0);
    EXPECT_EQ(finished, 1);
}

TEST_F(TScannerTest, CancelMidBatchKeepsDeliveredPages) {
    // The second transfer is cancelled, so one page is kept, pending transfers are reset once, and
    // the third is never fetched.
    dsm.transfers = {{TWRC_XFERDONE, 0xFFFF}, {TWRC_CANCEL, 0xFFFF}, {TWRC_XFERDONE, 0}};
    run();
    EXPECT_EQ(pages.size(), 1u);
    EXPECT_EQ(dsm.resets, 1);
    EXPECT_EQ(dsm.count(DAT_IDENTITY, MSG_CLOSEDS), 1);
    EXPECT_EQ(finished, 1);
}

// The jam is thrown after the first page has been delivered. The source is still disabled and
// closed, and a failed session does not count as finished.
TEST_F(TScannerTest, FailedTransferIsReportedAfterDeliveredPages) {
    dsm.transfers = {{TWRC_XFERDONE, 0xFFFF}, {TWRC_FAILURE, 0xFFFF, TWCC_PAPERJAM}};
    try {
        run();
        FAIL();
    } catch (const ETwainError& e) {
        EXPECT_STREQ(e.what(), "Scanning failed: the paper is jammed");
    }
    EXPECT_EQ(pages.size(), 1u);
    EXPECT_GE(dsm.resets, 1);
    EXPECT_EQ(dsm.count(DAT_USERINTERFACE, MSG_DISABLEDS), 1);
    EXPECT_FALSE(dsm.sourceOpen);
    EXPECT_EQ(finished, 0);
}

// Callers tell failures apart by type; the text stays the one the user reads.
TEST_F(TScannerTest, FailedTransfersHaveTheTypeOfTheirCondition) {
    const struct {
        TW_UINT16 condition;
        const char* text;
        // Jams and double feeds share EPaperJam; a cover-open condition gets the base type itself.
        bool (*isKind)(const ETwainError&);
    } cases[] = {
        {TWCC_PAPERJAM, "Scanning failed: the paper is jammed",
         [](const ETwainError& e) { return dynamic_cast<const EPaperJam*>(&e) != nullptr; }},
        {TWCC_PAPERDOUBLEFEED, "Scanning failed: two sheets were fed at once",
         [](const ETwainError& e) { return dynamic_cast<const EPaperJam*>(&e) != nullptr; }},
        {TWCC_QBX_NOPAPER, "Scanning failed: the document feeder is empty",
         [](const ETwainError& e) { return dynamic_cast<const EFeederEmpty*>(&e) != nullptr; }},
        {TWCC_NODS, "Scanning failed: the scanner was not found",
         [](const ETwainError& e) { return dynamic_cast<const EDeviceNotFound*>(&e) != nullptr; }},
        {TWCC_QBX_COVEROPEN, "Scanning failed: the scanner cover is open",
         [](const ETwainError& e) { return typeid(e) == typeid(ETwainError); }},
    };
    for (const auto& c : cases) {
        dsm.transfers = {{TWRC_FAILURE, 0, c.condition}};
        // Reset so each case reads its own single transfer at index 0.
        dsm.transferIndex = 0;
        try {
            run();
            ADD_FAILURE() << c.text;
        } catch (const ETwainError& e) {
            EXPECT_STREQ(e.what(), c.text);
            EXPECT_EQ(e.condition(), c.condition);
            EXPECT_TRUE(c.isKind(e)) << c.text;
        }
    }
}

TEST_F(TScannerTest, NoSelectedSourceIsItsOwnKind) {
    dsm.sources.clear();
    dsm.defaultSource.clear();
    EXPECT_THROW(scanner.OpenManager(), ENoSourceError);
    EXPECT_THROW(run(), ENoSourceError);
}

// Image information is tried three times and then the session fails, before any transfer is asked
// for.
TEST_F(TScannerTest, ImageInfoRetriesAreBounded) {
    dsm.transfers = {{TWRC_XFERDONE, 0}};
    dsm.imageInfoFailures = 1000;
    EXPECT_THROW(run(), ETwainError);
    EXPECT_EQ(dsm.count(DAT_IMAGEINFO, MSG_GET), 3);
    EXPECT_EQ(dsm.count(DAT_IMAGENATIVEXFER, MSG_GET), 0);
    EXPECT_FALSE(dsm.sourceOpen);

    // One failure followed by success is just retried.
    dsm.calls.clear();
    dsm.transferIndex = 0;
    dsm.transfers = {{TWRC_XFERDONE, 0}};
    dsm.imageInfoFailures = 1;
    run();
    EXPECT_EQ(pages.size(), 1u);
}

// The callback's exception passes through RunSession unchanged, but the source is still disabled
// and closed first, and the scanner reports no running session.
TEST_F(TScannerTest, CallbackExceptionClosesSourceWithoutFinishing) {
    dsm.transfers = {{TWRC_XFERDONE, 0xFFFF}, {TWRC_XFERDONE, 0}};
    scanner.OnScanFinished = [this](TScanner&) { ++finished; };
    EXPECT_THROW(scanner.RunSession(
                     false,
                     [](void*, TW_HANDLE, TW_UINT16, bool, TW_UINT16) {
                         throw std::runtime_error("disk full");
                     },
                     nullptr),
                 std::runtime_error);
    EXPECT_EQ(dsm.count(DAT_USERINTERFACE, MSG_DISABLEDS), 1);
    EXPECT_FALSE(dsm.sourceOpen);
    EXPECT_EQ(finished, 0);
    EXPECT_FALSE(scanner.sessionRunning());
}

TEST_F(TScannerTest, SourceFailuresCarryTheirMessages) {
    struct Case {
        bool openFails, enableFails;
        const char* message;
        int closes;
    };
    // A failed open never needs a close. A failed enable closes the source once. Neither reaches
    // MSG_DISABLEDS.
    for (const Case& c : {Case{true, false, "Unable to open the scanner", 0},
                          Case{false, true, "Unable to start the scanner.", 1}}) {
        dsm.calls.clear();
        dsm.openDsFails = c.openFails;
        dsm.enableFails = c.enableFails;
        try {
            run();
            FAIL() << c.message;
        } catch (const ETwainError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(dsm.count(DAT_IDENTITY, MSG_CLOSEDS), c.closes) << c.message;
        EXPECT_EQ(dsm.count(DAT_USERINTERFACE, MSG_DISABLEDS), 0) << c.message;
    }
    EXPECT_EQ(finished, 0);
}

TEST_F(TScannerTest, SecondSessionWhileRunningIsRefused) {
    dsm.transfers = {{TWRC_XFERDONE, 0}};
    std::string refused;
    // A RunSession made from inside the callback is refused with EScannerError, and the outer
    // session opens the source only once.
    scanner.RunSession(
        false,
        [&](void*, TW_HANDLE, TW_UINT16, bool, TW_UINT16) {
            try {
                scanner.RunSession(false, {}, nullptr);
            } catch (const EScannerError& e) {
                refused = e.what();
            }
        },
        nullptr);
    EXPECT_EQ(refused, "A scan is already in progress");
    EXPECT_EQ(dsm.count(DAT_IDENTITY, MSG_OPENDS), 1);
}

// A host that quits while the session waits: the loop ends and the source is closed.
TEST_F(TScannerTest, HostQuitEndsTheLoop) {
    // wait() returning false stands for the host quitting; wake() has nothing to wake.
    struct QuittingPump : MessagePump {
        bool wait() override { return false; }
        void wake() override {}
    };
    scanner.setPump(std::make_shared<QuittingPump>());
    run(true); // nothing is posted: the first wait reports the quit
    EXPECT_FALSE(dsm.sourceOpen);
    // A session ended by the host's quit still closes the source and counts as finished.
    EXPECT_EQ(finished, 1);
}

} // namespace
} // namespace qbx::scanning
