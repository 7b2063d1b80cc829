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

// Runs pathlet with the program folder `home` and a PATH whose xdg-open writes its arguments to
// a file; returns what it was given.
std::string opened(const test::TempDir& home) {
    test::TempDir bin;
    const std::string record = bin.file("opened");
    bin.write("xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record + ".tmp' && mv '" +
                              record + ".tmp' '" + record + "'\n");
    fs::permissions(bin.file("xdg-open"), fs::perms::owner_all);
    const test::RunResult r = test::run("QUILLBOX_HOME=" + test::quoted(home.path().string()) +
                                        " PATH=" + test::quoted(bin.path().string()) +
                                        ":/usr/bin:/bin " + std::string(QBX_BIN_DIR) + "/pathlet");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "");
    for (int i = 0; i < 200 && !fs::exists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    return test::readFile(record);
}

} // namespace

TEST(Pathlet, OpensTheOutputFolder) {
    test::TempDir home;
    // No settings file: program folder + "PDFs", whether or not it exists.
    EXPECT_EQ(opened(home), home.path().string() + "/PDFs\n");

    // The main program's own key, in the default profile.
    settings::SettingsFile ini(home.file("quillbox.ini"));
    ini.WriteString("Default", "OutPath", "/srv/scans/");
    EXPECT_EQ(opened(home), "/srv/scans\n");

    // Section "Scan" first, when it holds a value.
    ini.WriteString("Scan", "OutPath", "/srv/with space");
    EXPECT_EQ(opened(home), "/srv/with space\n");
}
