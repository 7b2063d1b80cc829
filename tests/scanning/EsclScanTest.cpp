// Feeder scans through sane-airscan, the SANE backend of driverless network scanners, against a
// small eSCL scanner on 127.0.0.1 (escl_server.py) whose feeder allows Legal-length sheets.
#include "tests/support/LocalServer.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The eSCL scanner on a free port, with `sheets` in its feeder, stopped when the object goes.
class EsclScanner {
public:
    explicit EsclScanner(int sheets)
        : port_(qbx::test::freeTcpPort()), server_("scanning/escl_server.py",
                                                   {std::to_string(port_), std::to_string(sheets),
                                                    dir_.file("ready"), dir_.file("escl.log")},
                                                   dir_.file("ready")) {}
    int port() const { return port_; }
    bool ready() const { return dir_.exists("ready"); }
    std::string log() const { return dir_.exists("escl.log") ? dir_.read("escl.log") : ""; }

private:
    qbx::test::TempDir dir_;
    int port_;
    qbx::test::ScriptServer server_;
};

// A SANE configuration holding only sane-airscan, pointed at the scanner, with no discovery.
void configureAirscan(const qbx::test::TempDir& dir, int port) {
    dir.write("dll.conf", "airscan\n");
    dir.write("airscan.conf",
              "[devices]\n\"Test eSCL\" = http://127.0.0.1:" + std::to_string(port) +
                  "/eSCL/\n[options]\ndiscovery = disable\n");
}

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
        const qbx::test::TempDir config, home, pages;
        configureAirscan(config, scanner.port());
        const std::string env = "SANE_CONFIG_DIR=" + config.path().string() +
                                " QUILLBOX_HOME=" + home.path().string() + " ";
        const std::string cli = env + QBX_BIN_DIR "/quillbox-cli ";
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

} // namespace
