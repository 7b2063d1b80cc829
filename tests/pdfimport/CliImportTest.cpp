// quillbox-cli import: page files, twins and titles in a page folder; exit codes.
#include "tests/pdfimport/PdfFixtures.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>

using namespace qbx;

namespace {

int cli(const std::string& args) {
    const std::string command = std::string(QBX_BIN_DIR) + "/quillbox-cli import " + args +
                                " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(CliImport, ImportsIntoAPageFolderAfterThePagesThere) {
    test::TempDir dir, out;
    const std::string pdf = dir.file("in.pdf");
    test::writePdf(pdf, {.pages = 2, .bookmarks = {{-1, "Cover", 2}}, .owner = "o", .user = "u"});
    EXPECT_EQ(cli("--password u " + pdf + " " + out.path().string()), 0);
    EXPECT_EQ(cli("--password o " + pdf + " " + out.folder()), 0);
    for (const char* name : {"img0001.jpg", "img0001.tif", "img0004.jpg", "img0004.tif"})
        EXPECT_TRUE(out.exists(name)) << name;
    EXPECT_FALSE(out.exists("img0005.jpg"));
    EXPECT_EQ(out.read("pages.ini"), "[Pages]\nimg0002.jpg=Cover\nimg0004.jpg=Cover\n");
}

TEST(CliImport, ExitCodes) {
    test::TempDir dir, out;
    const std::string pdf = dir.file("in.pdf");
    test::writePdf(pdf, {.owner = "o", .user = "u"});
    EXPECT_EQ(cli(pdf + " " + out.folder()), 1);                     // no password
    EXPECT_EQ(cli("--password x " + pdf + " " + out.folder()), 1);   // wrong one
    EXPECT_EQ(cli(dir.file("none.pdf") + " " + out.folder()), 1);    // no file
    EXPECT_EQ(cli(pdf), 2);                                          // no folder
    EXPECT_EQ(cli("--pasword u " + pdf + " " + out.folder()), 2);   // unknown option
    EXPECT_FALSE(out.exists("img0001.jpg"));
}

// The password from a file or standard input, out of the process list; a wrong one is not
// printed back.
TEST(CliImport, ThePasswordComesFromAFileOrStandardInputAndIsNeverPrinted) {
    test::TempDir dir, out;
    const std::string pdf = dir.file("in.pdf");
    test::writePdf(pdf, {.owner = "o", .user = "Us3r pw"});
    dir.write("pw.txt", "Us3r pw\n");
    const std::string cli = std::string(QBX_BIN_DIR) + "/quillbox-cli import ";
    int status = -1;
    std::string output = test::runCommand(cli + "--password-file '" + dir.file("pw.txt") + "' '" +
                                              pdf + "' '" + out.folder() + "' 2>&1",
                                          &status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_TRUE(out.exists("img0001.jpg"));
    output = test::runCommand("echo 'Us3r pw' | " + cli + "--password - '" + pdf + "' '" +
                                  out.folder() + "' 2>&1",
                              &status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_TRUE(out.exists("img0002.jpg"));
    output = test::runCommand("echo 'Wr0ng pw' | " + cli + "--password - '" + pdf + "' '" +
                                  out.folder() + "' 2>&1",
                              &status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << output;
    EXPECT_EQ(output.find("Wr0ng"), std::string::npos) << output;
    EXPECT_FALSE(out.exists("img0003.jpg"));
}
