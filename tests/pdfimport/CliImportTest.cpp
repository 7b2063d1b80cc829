// quillbox-cli import: page files, twins and titles in a page folder; exit codes; imports side by
// side in one folder; a signal in the middle of an import.
#include "quillbox/common/TempFiles.h"
#include "quillbox/imaging/Dither.h"
#include "quillbox/imaging/Image.h"
#include "quillbox/imaging/JpegFile.h"
#include "quillbox/imaging/TiffFile.h"
#include "tests/pdfimport/PdfFixtures.h"
#include "tests/pdfimport/PictureFixtures.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>
#include <thread>

extern char** environ;

using namespace qbx;

namespace {

std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs quillbox-cli import; what it prints goes to `output`.
int cli(const std::string& args, const std::string& output = "/dev/null") {
    const std::string command =
        std::string(QBX_BIN_DIR) + "/quillbox-cli import " + args + " >" + output + " 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// quillbox-cli import started in the background, its output dropped.
// home: a program folder of its own (QUILLBOX_HOME), so no other run clears what this one left.
pid_t startCli(const std::vector<std::string>& args, const std::string& home = {}) {
    std::vector<std::string> all{std::string(QBX_BIN_DIR) + "/quillbox-cli", "import"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string homeSetting = "QUILLBOX_HOME=" + home;
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e)
        if (home.empty() || std::string_view(*e).rfind("QUILLBOX_HOME=", 0) != 0)
            envp.push_back(*e);
    if (!home.empty())
        envp.push_back(homeSetting.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The exit status, or 1000 + the signal that ended the process.
int waitFor(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

// Waits until `ready` holds, for at most a minute.
bool waitUntil(const std::function<bool()>& ready) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::vector<std::string> filesIn(const test::TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Files that are neither pages nor their titles.
std::vector<std::string> strays(const test::TempDir& dir) {
    std::vector<std::string> s;
    for (const std::string& n : filesIn(dir))
        if (!(n.starts_with("img") && (n.ends_with(".jpg") || n.ends_with(".tif"))) &&
            n != "pages.ini")
            s.push_back(n);
    return s;
}

// Fraction of white pixels of a one-bit picture within columns [x0, x1).
double whiteShare(const imaging::Image& mono, int x0, int x1) {
    long white = 0;
    for (int y = 0; y < mono.height(); ++y)
        for (int x = x0; x < x1; ++x)
            white += mono.pixel(x, y).r ? 1 : 0;
    return double(white) / (double(x1 - x0) * mono.height());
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

// Imported pages get the blank check scanned ones get: an empty page or picture of a sheet is
// marked, a page with only a short dash on it is not.
TEST(CliImport, BlankPagesAreMarked) {
    test::TempDir dir, out;
    test::writeRawPdf(dir.file("in.pdf"), {{"0 0 595 842", "", ""},
                                           {"0 0 595 842", "", "0 g 290 400 12 3 re f"},
                                           {"0 0 595 842", "", ""}});
    imaging::Image sheet(1654, 2339, imaging::PixelFormat::Bits24);
    for (int y = 0; y < sheet.height(); ++y)
        std::fill(sheet.row(y), sheet.row(y) + sheet.stride(), std::uint8_t(240));
    sheet.setDpi(200);
    imaging::writeJpeg(sheet, dir.file("back.jpg"), 80);
    EXPECT_EQ(cli(dir.file("in.pdf") + " " + dir.file("back.jpg") + " " + out.folder()), 0);
    EXPECT_EQ(out.read("pages.ini"), "[Pages]\nimg0004.jpg=back\n[Marks]\nimg0001.jpg=blank\n"
                                     "img0003.jpg=blank\nimg0004.jpg=blank\n");
}

TEST(CliImport, EveryCipherOpensWithItsPasswordsTypedAsUtf8) {
    // RC4 and AES-128 files hold a password's PDFDocEncoding bytes, AES-256 files its UTF-8
    // after SASLprep: the import finds each from what was typed.
    const std::string owner = "Eigent\u00FCmer", user = "\u00DCser\u20AC";
    for (int cipher : {pdf::kRc4_40, pdf::kRc4_128, pdf::kAes128, pdf::kAes256}) {
        SCOPED_TRACE(cipher);
        test::TempDir dir, out;
        const std::string pdf = dir.file("in.pdf");
        test::writePdf(pdf, {.pages = 2, .owner = owner, .user = user, .cipher = cipher});
        EXPECT_EQ(cli("--password " + quoted(user) + " " + pdf + " " + out.folder()), 0);
        EXPECT_EQ(cli("--password " + quoted(owner) + " " + pdf + " " + out.folder()), 0);
        EXPECT_TRUE(out.exists("img0004.jpg") && out.exists("img0004.tif"));
        EXPECT_EQ(cli("--password " + quoted("\u00DCser") + " " + pdf + " " + out.folder()), 1);
        EXPECT_EQ(cli(pdf + " " + out.folder()), 1);
        EXPECT_FALSE(out.exists("img0005.jpg"));
    }
    // AES-256 keeps a password after SASLprep, here a no-break space as a space, which Poppler
    // does not do for what is typed.
    test::TempDir dir, out;
    const std::string pdf = dir.file("in.pdf");
    test::writePdf(pdf, {.owner = "o", .user = "a\u00A0b", .cipher = pdf::kAes256});
    EXPECT_EQ(cli("--password " + quoted("a\u00A0b") + " " + pdf + " " + out.folder()), 0);
    EXPECT_EQ(cli("--password " + quoted("a b") + " " + pdf + " " + out.folder()), 0);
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

// Pictures and PDFs in one run, in the order given; a file that is no picture is named with
// its reason and left, the others still come in, and the exit status says one failed.
TEST(CliImport, PicturesAndPdfsComeInTogether) {
    test::TempDir dir, out;
    test::writePicture(dir.file("shot.png"), "png", 30, 20);
    test::writeTiff(dir.file("fax.tif"), {{40, 20, 0, 0, 0, 200}, {50, 20, 9, 9, 9, 200}});
    test::writePdf(dir.file("in.pdf"), {.pages = 1});
    EXPECT_EQ(cli(dir.file("shot.png") + " " + dir.file("fax.tif") + " " + dir.file("in.pdf") +
                      " " + out.folder(),
                  dir.file("log")),
              0);
    EXPECT_EQ(dir.read("log"), "Added shot.png (1 pages)\nAdded fax.tif (2 pages)\n"
                               "Opened in.pdf (1 pages)\n");
    const int widths[] = {30, 40, 50};
    for (int n = 1; n <= 3; ++n) {
        const std::string jpg = "img000" + std::to_string(n) + ".jpg";
        ASSERT_TRUE(out.exists(jpg)) << jpg;
        EXPECT_TRUE(out.exists("img000" + std::to_string(n) + ".tif"));
        EXPECT_EQ(imaging::readJpegInfo(out.file(jpg)).width, widths[n - 1]) << jpg;
    }
    EXPECT_TRUE(out.exists("img0004.jpg")); // the PDF's page
    EXPECT_EQ(out.read("pages.ini"), "[Pages]\nimg0001.jpg=shot\nimg0002.jpg=fax\n");

    dir.write("notes.txt", "words");
    EXPECT_EQ(cli(dir.file("notes.txt") + " " + dir.file("shot.png") + " " + out.folder(),
                  dir.file("log")),
              1);
    EXPECT_EQ(dir.read("log"),
              "quillbox-cli import: notes.txt: not a picture\nAdded shot.png (1 pages)\n");
    EXPECT_TRUE(out.exists("img0005.jpg"));
    EXPECT_EQ(dir.read("notes.txt"), "words");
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

// Two documents imported into one folder at the same time: every page of each arrives once, with
// its own twin, and each document's pages keep their order. Pages are told apart by what they
// show: document A's page k is grey level 10 + 12 (k - 1) all over; document B's page k has a
// black left half and that grey on the right.
TEST(CliImport, TwoImportsAtOnceIntoOneFolderEachGetAllTheirPagesInOrder) {
    constexpr int kPages = 20;
    constexpr double kSide = 216; // points: 600 x 600 pixels
    test::TempDir dir, out;
    std::vector<test::RawPage> a, b;
    for (int k = 0; k < kPages; ++k) {
        const int level = 10 + 12 * k;
        a.push_back({"0 0 216 216", "", test::solidContent(kSide, kSide, level, level, level)});
        b.push_back(
            {"0 0 216 216", "",
             test::solidContent(kSide, kSide, level, level, level) + " 0 g 0 0 108 216 re f"});
    }
    test::writeRawPdf(dir.file("a.pdf"), a);
    test::writeRawPdf(dir.file("b.pdf"), b);
    const pid_t first = startCli({dir.file("a.pdf"), out.folder()});
    const pid_t second = startCli({dir.file("b.pdf"), out.folder()});
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    EXPECT_EQ(waitFor(first), 0);
    EXPECT_EQ(waitFor(second), 0);

    std::vector<std::string> pages;
    for (const std::string& n : filesIn(out))
        if (n.ends_with(".jpg"))
            pages.push_back(n);
    ASSERT_EQ(pages.size(), size_t(2 * kPages));
    EXPECT_TRUE(strays(out).empty()) << strays(out).front();
    std::vector<int> seenA, seenB;
    for (const std::string& name : pages) {
        SCOPED_TRACE(name);
        const imaging::Image page = imaging::readJpeg(out.file(name));
        ASSERT_EQ(page.width(), 600);
        const imaging::Rgb left = page.pixel(150, 300), right = page.pixel(450, 300);
        const bool fromB = left.r < 5;
        const int k = int(std::lround((right.r - 10) / 12.0));
        ASSERT_GE(k, 0);
        ASSERT_LT(k, kPages);
        ASSERT_NEAR(right.r, 10 + 12 * k, 2);
        (fromB ? seenB : seenA).push_back(k);
        // The twin is this page's: black on the left for B, and about as much white on the
        // right as the page dithered has (a grey one step lighter mostly has 5 % more).
        const imaging::Image mono = imaging::readTiff(out.file(name.substr(0, 7) + ".tif"));
        ASSERT_EQ(mono.width(), 600);
        if (fromB)
            EXPECT_EQ(whiteShare(mono, 0, 280), 0.0);
        else
            EXPECT_GT(whiteShare(mono, 0, 280), 0.03);
        EXPECT_NEAR(whiteShare(mono, 320, 600),
                    whiteShare(imaging::ditherFloydSteinberg(page), 320, 600), 0.03);
    }
    std::vector<int> inOrder(kPages);
    for (int k = 0; k < kPages; ++k)
        inOrder[size_t(k)] = k;
    EXPECT_EQ(seenA, inOrder);
    EXPECT_EQ(seenB, inOrder);
}

// SIGTERM (or SIGINT) while a page is being drawn: the pages before it stay, whole, with their
// titles; the page being drawn is abandoned at once; no temporary file stays; the exit status is
// 128 + the signal's number, as a shell reports a command ended by it.
TEST(CliImport, ASignalStopsTheImportKeepingThePagesBefore) {
    for (const int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        test::TempDir dir, out;
        // Page 3 takes minutes to draw.
        test::writeRawPdf(dir.file("slow.pdf"),
                          {{"0 0 72 72", "", test::solidContent(72, 72, 200, 200, 200)},
                           {"0 0 72 72", "", test::solidContent(72, 72, 100, 100, 100)},
                           {"0 0 612 792", "", test::slowContent(612, 792, 4000)}});
        const pid_t pid = startCli({dir.file("slow.pdf"), out.folder()});
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(waitUntil([&] { return out.exists("img0002.jpg"); }));
        const auto signalled = std::chrono::steady_clock::now();
        ::kill(pid, sig);
        EXPECT_EQ(waitFor(pid), 128 + sig);
        EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(10));
        EXPECT_EQ(filesIn(out), (std::vector<std::string>{"img0001.jpg", "img0001.tif",
                                                          "img0002.jpg", "img0002.tif"}));
        EXPECT_EQ(imaging::readJpeg(out.file("img0002.jpg")).pixel(100, 100).r, 100);
    }
}

// A run killed outright leaves only temporaries the next start removes (they carry the dead
// run's process number), never a file that looks like the user's.
TEST(CliImport, AKilledImportLeavesOnlyTemporariesTheWindowRemoves) {
    if (std::thread::hardware_concurrency() < 2)
        GTEST_SKIP() << "pages are drawn ahead only on two cores or more";
    // Every CLI run clears what dead runs left; a private program folder keeps the parallel
    // tests' runs from clearing this one's leftovers before they are counted.
    test::TempDir dir, out, home;
    // Page 1 takes minutes; pages 2 and 3 are drawn meanwhile and wait on disk.
    test::writeRawPdf(dir.file("slow.pdf"),
                      {{"0 0 612 792", "", test::slowContent(612, 792, 4000)},
                       {"0 0 72 72", "", test::solidContent(72, 72, 200, 200, 200)},
                       {"0 0 72 72", "", test::solidContent(72, 72, 100, 100, 100)}});
    const pid_t pid = startCli({dir.file("slow.pdf"), out.folder()}, home.folder());
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitUntil([&] {
        for (const std::string& n : filesIn(out))
            if (n.starts_with("page3"))
                return true;
        return false;
    }));
    ::kill(pid, SIGKILL);
    EXPECT_EQ(waitFor(pid), 1000 + SIGKILL);
    const std::vector<std::string> left = filesIn(out);
    ASSERT_FALSE(left.empty());
    for (const std::string& name : left) {
        long long writer = 0;
        EXPECT_TRUE(isOurTempName(name, &writer)) << name;
        EXPECT_EQ(writer, pid) << name;
    }
    EXPECT_EQ(removeStaleTempFiles(out.folder(), std::chrono::system_clock::now()),
              int(left.size()));
    EXPECT_TRUE(filesIn(out).empty());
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
