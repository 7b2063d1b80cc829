// Feeder scans through sane-airscan, the SANE backend of driverless network scanners, against a
// small eSCL scanner on 127.0.0.1 (escl_server.py) whose feeder allows Legal-length sheets.
#include "tests/support/LocalServer.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The eSCL scanner on a free port, with `sheets` in its feeder (two-sided with `duplex`),
// stopped when the object goes.
class EsclScanner {
public:
    explicit EsclScanner(int sheets, bool duplex = false)
        : port_(qbx::test::freeTcpPort()),
          server_("scanning/escl_server.py",
                  {std::to_string(port_), std::to_string(sheets), dir_.file("ready"),
                   dir_.file("escl.log"), duplex ? "duplex" : "simplex"},
                  dir_.file("ready")) {}
    int port() const { return port_; }
    bool ready() const { return dir_.exists("ready"); }
    std::string log() const { return dir_.exists("escl.log") ? dir_.read("escl.log") : ""; }

private:
    qbx::test::TempDir dir_;
    int port_;
    qbx::test::ScriptServer server_;
};

// quillbox-cli with a SANE configuration holding only sane-airscan, pointed at the scanner, with
// no discovery, and a program folder of its own. cli: the command line's start.
struct AirscanCli {
    explicit AirscanCli(int port) {
        config.write("dll.conf", "airscan\n");
        config.write("airscan.conf",
                     "[devices]\n\"Test eSCL\" = http://127.0.0.1:" + std::to_string(port) +
                         "/eSCL/\n[options]\ndiscovery = disable\n");
        cli = "SANE_CONFIG_DIR=" + config.path().string() +
              " QUILLBOX_HOME=" + home.path().string() + " " QBX_BIN_DIR "/quillbox-cli ";
    }
    qbx::test::TempDir config, home;
    std::string cli;
};

// The feeder is asked for the paper's area, not its whole (Legal) length, where it has the
// sheet: every page is the paper's size, and none is taken for a double feed.
TEST(EsclScan, FeederPagesAreThePapersSizeAndUnmarked) {
    const struct {
        const char* paper;
        const char* size;   // at 100 dpi
        const char* region; // asked for, in 300ths of an inch: the feeder centres its sheets
    } cases[] = {
        {"A4", "827x1169",
         "<pwg:XOffset>35</pwg:XOffset><pwg:YOffset>0</pwg:YOffset><pwg:Width>2480</pwg:Width>"
         "<pwg:Height>3508</pwg:Height>"},
        {"Letter", "850x1100",
         "<pwg:XOffset>0</pwg:XOffset><pwg:YOffset>0</pwg:YOffset><pwg:Width>2550</pwg:Width>"
         "<pwg:Height>3300</pwg:Height>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.paper);
        const EsclScanner scanner(3);
        ASSERT_TRUE(scanner.ready());
        const qbx::test::TempDir pages;
        const AirscanCli airscan(scanner.port());
        const std::string& cli = airscan.cli;
        int status = 0;
        const std::string out = qbx::test::runCommand(
            cli + "scan --adf --paper " + c.paper + " --resolution 100 " + pages.folder(), &status);
        EXPECT_EQ(status, 0) << scanner.log();
        const std::string line = std::string(" ") + c.size + " 24-bit 100 dpi\n";
        EXPECT_EQ(out, "img0001.jpg" + line + "img0002.jpg" + line + "img0003.jpg" + line)
            << scanner.log();
        EXPECT_EQ(qbx::test::runCommand(cli + "check " + pages.folder(), &status), "");
        EXPECT_NE(scanner.log().find(c.region), std::string::npos) << scanner.log();
    }
}

// A feeder that scans both sides, through sane-airscan's two-sided source: three sheets give six
// pages, the front and then the back of each sheet, none marked (each is compared with the
// page two back, the same side). A one-sided feeder is refused before a sheet is taken.
TEST(EsclScan, TwoSidedFeederGivesFrontThenBackOfEachSheet) {
    for (const bool duplex : {true, false}) {
        SCOPED_TRACE(duplex ? "two-sided feeder" : "one-sided feeder");
        const EsclScanner scanner(3, duplex);
        ASSERT_TRUE(scanner.ready());
        const qbx::test::TempDir pages;
        const AirscanCli airscan(scanner.port());
        const std::string& cli = airscan.cli;
        int status = 0;
        const std::string out = qbx::test::runCommand(
            cli + "scan --duplex --paper A4 --resolution 100 " + pages.folder() + " 2>&1", &status);
        const std::string log = scanner.log();
        if (!duplex) {
            EXPECT_EQ(WEXITSTATUS(status), 1) << out;
            EXPECT_NE(out.find("This scanner cannot scan both sides of the paper."),
                      std::string::npos)
                << out;
            EXPECT_EQ(log.find("escl: job"), std::string::npos) << log;
            EXPECT_FALSE(pages.exists("img0001.jpg"));
            continue;
        }
        EXPECT_EQ(status, 0) << log;
        std::string expected;
        for (int n = 1; n <= 6; ++n)
            expected += "img000" + std::to_string(n) + ".jpg 827x1169 24-bit 100 dpi\n";
        EXPECT_EQ(out, expected) << log;
        std::size_t at = 0;
        for (const char* side : {"sheet 1 front", "sheet 1 back", "sheet 2 front", "sheet 2 back",
                                 "sheet 3 front", "sheet 3 back"}) {
            at = log.find(side, at);
            ASSERT_NE(at, std::string::npos) << side << "\n" << log;
        }
        EXPECT_EQ(qbx::test::runCommand(cli + "check " + pages.folder(), &status), "");
    }
}

} // namespace
