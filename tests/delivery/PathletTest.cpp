// pathlet: which folder it hands to the file manager, recorded by a stand-in xdg-open.
#include "tests/pdfwriter/PdfTestUtil.h"
#include "tests/support/TempDir.h"

#include "quillbox/settings/SettingsFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

using namespace qbx;
namespace fs = std::filesystem;

namespace {

// A PATH folder whose xdg-open writes its arguments to the file `record`.
struct StandInOpener {
    test::TempDir bin;
    std::string record = bin.file("opened");
    StandInOpener() {
        bin.write("xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record + ".tmp' && mv '" +
                                  record + ".tmp' '" + record + "'\n");
        fs::permissions(bin.file("xdg-open"), fs::perms::owner_all);
    }
    test::RunResult runPathlet(const test::TempDir& home) const {
        return test::run("QUILLBOX_HOME=" + test::quoted(home.path().string()) +
                         " PATH=" + test::quoted(bin.path().string()) + ":/usr/bin:/bin " +
                         std::string(QBX_BIN_DIR) + "/pathlet");
    }
};

// Runs pathlet with the program folder `home` and the stand-in xdg-open; returns what that was
// given.
std::string opened(const test::TempDir& home) {
    const StandInOpener opener;
    const std::string& record = opener.record;
    const test::RunResult r = opener.runPathlet(home);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "");
    for (int i = 0; i < 200 && !fs::exists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    return test::readFile(record);
}

} // namespace

TEST(Pathlet, OpensTheOutputFolder) {
    test::TempDir home;
    // No settings file: program folder + "PDFs", made when missing so the file manager
    // has a folder to show.
    EXPECT_EQ(opened(home), home.path().string() + "/PDFs\n");
    EXPECT_TRUE(fs::is_directory(home.file("PDFs")));

    // The main program's own key, in the default profile.
    settings::SettingsFile ini(home.file("quillbox.ini"));
    ini.WriteString("Default", "OutPath", home.file("scans/2026") + "/");
    EXPECT_EQ(opened(home), home.file("scans/2026") + "\n");
    EXPECT_TRUE(fs::is_directory(home.file("scans/2026")));

    // Section "Scan" first, when it holds a value.
    ini.WriteString("Scan", "OutPath", home.file("with space"));
    EXPECT_EQ(opened(home), home.file("with space") + "\n");
}

// An output folder that cannot be made is said, with a failing exit code.
TEST(Pathlet, SaysWhenTheOutputFolderCannotBeMade) {
    test::TempDir home;
    home.write("a file", "not a folder");
    settings::SettingsFile(home.file("quillbox.ini"))
        .WriteString("Default", "OutPath", home.file("a file/PDFs"));
    const StandInOpener opener;
    const test::RunResult r = opener.runPathlet(home);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("cannot create the output folder " + home.file("a file/PDFs")),
              std::string::npos)
        << r.output;
}
