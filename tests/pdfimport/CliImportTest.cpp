// quillbox-cli import: page files, twins and titles in a page folder; exit codes.
#include "tests/pdfimport/PdfFixtures.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>

using namespace qbx;

namespace {

// Runs quillbox-cli import; what it prints goes to `output`.
int cli(const std::string& args, const std::string& output = "/dev/null") {
    const std::string command =
        std::string(QBX_BIN_DIR) + "/quillbox-cli import " + args + " >" + output + " 2>&1";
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
    dir.write("damaged.pdf", "%PDF-1.4\nnothing here\n");
    dir.write("nopages.pdf", test::kPdfWithoutPages);
    dir.write("nocatalog.pdf", test::kPdfWithoutCatalogue);
    EXPECT_EQ(cli(pdf + " " + out.folder()), 1);                     // no password
    EXPECT_EQ(cli("--password x " + pdf + " " + out.folder()), 1);   // wrong one
    EXPECT_EQ(cli(dir.file("none.pdf") + " " + out.folder()), 1);    // no file
    EXPECT_EQ(cli(dir.file("damaged.pdf") + " " + out.folder()), 1);
    EXPECT_EQ(cli(dir.file("nopages.pdf") + " " + out.folder()), 1);
    EXPECT_EQ(cli(dir.file("nocatalog.pdf") + " " + out.folder()), 1);
    EXPECT_EQ(cli(pdf), 2);                                          // no folder
    EXPECT_EQ(cli("--pasword u " + pdf + " " + out.folder()), 2);   // unknown option
    EXPECT_FALSE(out.exists("img0001.jpg"));
}

// The reason goes to stderr; nothing claims the document opened.
TEST(CliImport, AFailureSaysWhy) {
    test::TempDir dir, out;
    dir.write("nopages.pdf", test::kPdfWithoutPages);
    EXPECT_EQ(cli(dir.file("nopages.pdf") + " " + out.folder(), dir.file("log")), 1);
    EXPECT_EQ(dir.read("log"), "quillbox-cli import: Open failed: nopages.pdf has no pages\n");
}

// An empty folder name would mean the root of the file system; a missing folder is made.
TEST(CliImport, TheFolderIsNamedAndMadeWhenMissing) {
    test::TempDir dir, out;
    const std::string pdf = dir.file("in.pdf");
    test::writePdf(pdf, {.pages = 1});
    EXPECT_EQ(cli(pdf + " ''"), 2);
    EXPECT_EQ(cli(pdf + " " + out.file("new/deeper")), 0);
    EXPECT_TRUE(out.exists("new/deeper/img0001.jpg"));
    EXPECT_TRUE(out.exists("new/deeper/img0001.tif"));
}
