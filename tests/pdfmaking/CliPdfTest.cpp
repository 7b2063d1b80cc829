// quillbox-cli pdf: options map onto the build, usage errors exit 2, failures exit 1.
#include "quillbox/imaging/Dither.h"
#include "quillbox/imaging/JpegFile.h"
#include "quillbox/imaging/TiffFile.h"
#include "qbx/Version.h"
#include "quillbox/settings/LoginName.h"
#include "tests/imaging/ImagingTestUtil.h"
#include "tests/pdfwriter/PdfTestUtil.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qbx;

namespace {

// Copies test pictures into a fresh directory: a and b as JPEG pages, each with a TIFF of the same
// base name beside it. a and b hold the shell-quoted JPEG paths, ready to go into a command line.
struct Cli : ::testing::Test {
    test::TempDir dir;
    std::string a, b;
    void SetUp() override {
        dir.write("a.jpg", test::readFile(test::dataFile("page.jpg")));
        dir.write("a.tif", test::readFile(test::dataFile("mono2.tif")));
        dir.write("b.jpg", test::readFile(test::dataFile("wide.jpg")));
        dir.write("b.tif", test::readFile(test::dataFile("mono1.tif")));
        a = test::quoted(dir.file("a.jpg"));
        b = test::quoted(dir.file("b.jpg"));
    }
    test::RunResult cli(const std::string& args) {
        // The command runs through the shell, so every argument passed in must already be quoted.
        return test::run(std::string(QBX_BIN_DIR) + "/quillbox-cli pdf " + args);
    }
    // Quoted for the command line; the checks read the same file through the unquoted
    // dir.file("out.pdf").
    std::string out() { return test::quoted(dir.file("out.pdf")); }
};

} // namespace

TEST_F(Cli, DefaultsTitlesAndFitting) {
    // The default page size is the desktop's: a Letter desktop here.
    const test::RunResult r =
        test::run("PAPERSIZE=letter " + std::string(QBX_BIN_DIR) + "/quillbox-cli pdf -o " + out() +
                  " --title 'Front (1)' " + a + " " + b);
    ASSERT_EQ(r.status, 0) << r.output;
    // On success the command prints the path of each file it wrote, one per line, and nothing
    // else.
    EXPECT_EQ(r.output, dir.file("out.pdf") + "\n");
    const std::string pdf = test::readFile(dir.file("out.pdf"));
    test::expectReadersAccept(dir.file("out.pdf"));
    // The parentheses in the title are escaped with backslashes inside the PDF string.
    EXPECT_NE(pdf.find("/Title (Front \\(1\\))"), std::string::npos);
    EXPECT_NE(pdf.find("/Title (Page 2)"), std::string::npos); // a missing title: "Page n"
    EXPECT_NE(pdf.find("/MediaBox [ 0 0 792 612 ]"), std::string::npos); // landscape default
    // The document is titled by its first page; the author is the one Make PDF writes by default.
    const std::string file = dir.file("out.pdf");
    // Read back through the document information, the same title has no escapes.
    EXPECT_EQ(test::pdfInfoValue(file, "Title"), "Front (1)");
    EXPECT_EQ(test::pdfInfoValue(file, "Author"), settings::LoginFullName());
    EXPECT_EQ(test::pdfInfoValue(file, "Creator"), "Quillbox");
    EXPECT_EQ(test::pdfInfoValue(file, "Producer"), std::string("Quillbox ") + kVersion);

    ASSERT_EQ(
        cli("-o " + out() + " --fit none --page-size A4 --bookmarks auto --title '' " + a).status,
        0);
    const std::string one = test::readFile(dir.file("out.pdf"));
    // The A4 size in points, as the writer prints it.
    EXPECT_NE(one.find("/MediaBox [ 0 0 595.2755 841.8897 ]"), std::string::npos);
    EXPECT_NE(one.find("/PageMode /UseNone"), std::string::npos);
    // The title '' gives the page no bookmark, so with bookmarks on auto no outline is written at
    // all.
    EXPECT_EQ(one.find("/Outlines"), std::string::npos); // the empty title: no bookmark

    ASSERT_EQ(cli("-o " + out() + " --fit expand,shrink " + b).status, 0);
    EXPECT_NE(test::readFile(dir.file("out.pdf")).find("/MediaBox [ 0 0 792 612 ]"),
              std::string::npos); // page = scan size, 11 x 8.5 inches
}

TEST_F(Cli, TheDefaultPageSizeIsTheDesktopsPaper) {
    // grep -ix with an optional hyphen matches both the utf8 and the utf-8 spelling that locale -a
    // may list.
    if (test::run("locale -a | grep -qix 'de_DE.utf-\\?8' && locale -a | grep -qix "
                  "'en_US.utf-\\?8'")
            .status != 0)
        GTEST_SKIP() << "de_DE.UTF-8 and en_US.UTF-8 locales not installed (./build.sh setup)";
    const std::string a4 = "/MediaBox [ 0 0 595.2755 841.8897 ]",
                      letter = "/MediaBox [ 0 0 612 792 ]";
    // A one-line paper file that the PAPERCONF cases point to.
    dir.write("letter", "letter\n");
    const struct {
        std::string environment, options, mediaBox;
    } cases[] = {
        {"LC_ALL=de_DE.UTF-8", "", a4},
        {"LC_ALL=en_US.UTF-8", "", letter},
        {"LANG=de_DE.UTF-8 LC_PAPER=en_US.UTF-8", "", letter},
        // The locale before the machine's paper file, which a de_DE user may never have set.
        {"LC_ALL=de_DE.UTF-8 PAPERCONF=" + dir.file("letter"), "", a4},
        {"LC_ALL=C.UTF-8 PAPERCONF=" + dir.file("letter"), "", letter},
        {"LC_ALL=en_US.UTF-8 PAPERSIZE=a4", "", a4},
        {"LC_ALL=de_DE.UTF-8 PAPERSIZE=letter", "", letter},
        {"LC_ALL=C.UTF-8 PAPERCONF=/nonexistent", "", a4},
        // A page size given wins.
        {"LC_ALL=de_DE.UTF-8", "--page-size Letter ", letter},
        {"LC_ALL=en_US.UTF-8 PAPERSIZE=letter", "--page-size A4 ", a4},
    };
    for (const auto& c : cases) {
        const test::RunResult r =
            test::run("env -u LC_ALL -u LC_PAPER -u LANG -u PAPERSIZE -u PAPERCONF " +
                      c.environment + " " + std::string(QBX_BIN_DIR) + "/quillbox-cli pdf -o " +
                      out() + " --fit none " + c.options + a);
        // ASSERT stops at the first case that fails, and the message names its environment.
        ASSERT_EQ(r.status, 0) << c.environment << ": " << r.output;
        EXPECT_NE(test::readFile(dir.file("out.pdf")).find(c.mediaBox), std::string::npos)
            << c.environment << " " << c.options;
    }
}

TEST_F(Cli, MonoSeparateAndProtected) {
    dir.write("owner.txt", "top secret\n");
    // The owner password file ends in a newline, yet readers open the output with "top secret", so
    // the line end is not part of the password.
    const test::RunResult r = cli("-o " + out() + " --mono --separate --protect --owner-file " +
                                  test::quoted(dir.file("owner.txt")) +
                                  " --user u --strength 128 --allow print,hires " + a + " " + b);
    ASSERT_EQ(r.status, 0) << r.output;
    // --separate writes one file per page, numbered _01, _02 in page order, and prints them in
    // that order.
    EXPECT_EQ(r.output, dir.file("out_01.pdf") + "\n" + dir.file("out_02.pdf") + "\n");
    for (const char* f : {"out_01.pdf", "out_02.pdf"}) {
        const std::string pdf = test::readFile(dir.file(f));
        // --mono pages are stored with CCITT fax compression.
        EXPECT_NE(pdf.find("/CCITTFaxDecode"), std::string::npos);
        // The permissions entry must hold one fixed value for --allow print,hires in each file.
        EXPECT_NE(pdf.find("/P -1852\n"), std::string::npos);
        test::expectReadersAccept(dir.file(f), "top secret");
        test::expectReadersAccept(dir.file(f), "u");
    }
}

TEST_F(Cli, TheCipherIsAes256UnlessChosen) {
    struct Case {
        const char* options;
        const char* revision; // as qpdf --show-encryption says it
        const char* method;
    };
    // With no cipher given, the file is AES-256 (revision 6). --strength 40 on its own picks
    // 40-bit RC4.
    const Case cases[] = {
        {"", "R = 6", "stream encryption method: AESv3"},
        {"--cipher aes-256", "R = 6", "stream encryption method: AESv3"},
        {"--cipher aes-128", "R = 4", "stream encryption method: AESv2"},
        {"--cipher rc4-128", "R = 3", ""}, // qpdf names no method below R 4
        {"--cipher rc4-40", "R = 2", ""},
        {"--strength 40", "R = 2", ""},
    };
    for (const Case& c : cases) {
        const test::RunResult r =
            cli("-o " + out() + " --protect --owner o --user u " + c.options + " " + a);
        ASSERT_EQ(r.status, 0) << c.options << ": " << r.output;
        const test::RunResult show = test::run("qpdf --show-encryption --password=u " + out());
        EXPECT_NE(show.output.find(c.revision), std::string::npos) << c.options << show.output;
        // find("") returns 0, so for the RC4 cases only the revision is really checked.
        EXPECT_NE(show.output.find(c.method), std::string::npos) << c.options << show.output;
        test::expectReadersAccept(dir.file("out.pdf"), "o");
    }
}

TEST_F(Cli, UsageErrorsAndFailures) {
    // Exit status 2 marks a command line that is refused before any work starts; 1 marks a failure
    // while running, such as an unusable password, a missing or non-JPEG page, or an output folder
    // that does not exist.
    const std::pair<std::string, int> cases[] = {
        {a, 2},             // no -o
        {"-o " + out(), 2}, // no pages
        {"-o " + out() + " --page-size A5 " + a, 2},
        {"-o " + out() + " --fit sideways " + a, 2},
        {"-o " + out() + " --bookmarks maybe " + a, 2},
        {"-o " + out() + " --strength 64 --protect " + a, 2},
        {"-o " + out() + " --cipher des --protect " + a, 2},
        {"-o " + out() + " --cipher aes-128 " + a, 2}, // without --protect
        {"-o " + out() + " --protect --cipher aes-128 --strength 40 " + a, 2},
        {"-o " + out() + " --protect --user " + test::quoted("a\x01") + " " + a, 1},
        {"-o " + out() + " --allow everything --protect " + a, 2},
        // Protection that would keep nobody out.
        {"-o " + out() + " --protect " + a, 2},
        {"-o " + out() + " --protect --cipher rc4-128 --owner '' --user '' " + a, 2},
        {"-o " + out() + " --owner x " + a, 2}, // a password without --protect
        {"-o " + out() + " --jbig2 " + a, 2},   // JBIG2 is for black and white only
        {"-o " + out() + " --title x --title y " + a, 2},
        {"-o " + out() + " --frobnicate " + a, 2},
        {"-o " + out() + " " + test::quoted(dir.file("missing.jpg")), 1},
        {"-o " + out() + " " + test::quoted(dir.file("a.tif")), 1}, // not a JPEG page
        {"-o " + test::quoted(dir.file("no/dir/out.pdf")) + " " + a, 1},
    };
    for (const auto& [args, status] : cases) {
        const test::RunResult r = cli(args);
        EXPECT_EQ(r.status, status) << args << "\n" << r.output;
        // Each refusal prints a message, whatever its status.
        EXPECT_FALSE(r.output.empty()) << args;
    }
    // No case, not even the ones that fail late, leaves out.pdf behind.
    EXPECT_FALSE(dir.exists("out.pdf"));
}

TEST_F(Cli, UnusablePicturesAreRefusedNamingTheFileAndWhy) {
    const std::string page = test::readFile(test::dataFile("page.jpg"));
    // The first frame marker of the page. The patched copies below change single bytes at fixed
    // offsets from it.
    const size_t frame = page.find("\xFF\xC0");
    ASSERT_NE(frame, std::string::npos);
    // libjpeg writes arithmetic coding itself; 12-bit and lossless frames are patched in.
    ASSERT_EQ(test::run("djpeg " + a + " | cjpeg -arithmetic > " +
                        test::quoted(dir.file("arithmetic.jpg")))
                  .status,
              0);
    // Two thirds of the file, so the picture data ends early.
    dir.write("cut.jpg", page.substr(0, page.size() * 2 / 3));
    dir.write("12bit.jpg", test::withByte(page, frame + 4, 12));
    dir.write("lossless.jpg", test::withByte(page, frame + 1, '\xC3'));
    dir.write("lying.jpg", test::withByte(page, frame + 9, 4));
    // A FIFO with a JPEG name; if anything opened it for reading, it would wait for a writer
    // forever.
    ASSERT_EQ(::mkfifo(dir.file("x.jpg").c_str(), 0600), 0);
    const std::pair<const char*, const char*> cases[] = {
        {"arithmetic.jpg", "arithmetic-coded JPEG is not supported"},
        {"cut.jpg", "the JPEG file is cut short"},
        {"12bit.jpg", "12-bit JPEG is not supported"},
        {"lossless.jpg", "lossless JPEG is not supported"},
        {"lying.jpg", "the JPEG frame header is damaged"},
        {"x.jpg", "not a regular file"}, // a FIFO: refused at once, never read
    };
    for (const auto& [name, why] : cases) {
        // The time limit only keeps a reader blocked on the FIFO from hanging the test.
        const test::RunResult r =
            test::run("timeout 30 " + std::string(QBX_BIN_DIR) + "/quillbox-cli pdf -o " + out() +
                      " " + a + " " + test::quoted(dir.file(name)));
        EXPECT_EQ(r.status, 1) << name << "\n" << r.output;
        // The message is exactly the program name, the file's path and the reason, on one line.
        EXPECT_EQ(r.output, "quillbox-cli pdf: " + dir.file(name) + ": " + why + "\n");
    }
    // The good first page does not save the run: one bad page means no output.
    EXPECT_FALSE(dir.exists("out.pdf"));
    // The same page made progressive goes in.
    ASSERT_EQ(test::run("djpeg " + a + " | cjpeg -progressive > " +
                        test::quoted(dir.file("progressive.jpg")))
                  .status,
              0);
    ASSERT_EQ(cli("-o " + out() + " " + test::quoted(dir.file("progressive.jpg"))).status, 0);
    test::expectReadersAccept(dir.file("out.pdf"));
}

TEST_F(Cli, PasswordsAreCheckedAndWrittenAsReadersMatchThem) {
    // Poppler compares the bytes it is given: PDFDocEncoding up to AES-128, UTF-8 with AES-256.
    const std::string euro = "\u20ACuro", cafe = "caf\u00E9";
    // Each cipher option is paired with the bytes Poppler must be given for the euro password.
    const std::pair<std::string, std::string> ciphers[] = {{"--cipher rc4-128", "\xA0uro"},
                                                           {"", euro}};
    const std::string pdf = test::quoted(dir.file("out.pdf"));
    for (const auto& [cipher, popplerBytes] : ciphers) {
        const test::RunResult r =
            cli("-o " + out() + " --protect " + cipher + " --user " + test::quoted(euro) +
                " --owner " + test::quoted(cafe) + " " + a);
        ASSERT_EQ(r.status, 0) << r.output;
        // qpdf and mutool must accept both passwords, as typed, under either cipher.
        for (const std::string& pw : {euro, cafe}) {
            EXPECT_EQ(test::run("qpdf --password=" + test::quoted(pw) + " --check " + pdf).status,
                      0);
            EXPECT_EQ(test::run("mutool info -p " + test::quoted(pw) + " " + pdf).status, 0);
        }
        EXPECT_EQ(test::run("pdfinfo -upw " + test::quoted(popplerBytes) + " " + pdf).status, 0)
            << cipher;
        // Only the RC4 file gets the warning that Poppler's readers refuse its password.
        EXPECT_EQ(r.output.find("Warning: A password with characters other than plain Latin") !=
                      std::string::npos,
                  !cipher.empty())
            << r.output;
    }

    const std::string cyrillic = "\u043F\u0430\u0440\u043E\u043B\u044C";
    test::RunResult r =
        cli("-o " + test::quoted(dir.file("ru.pdf")) + " --protect --cipher aes-128 --user " +
            test::quoted(cyrillic) + " " + a);
    // AES-128 refuses the first character of this password, exits 1 and writes nothing.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "quillbox-cli pdf: The user password cannot be used: character 1 is not "
                        "one PDF passwords can hold (they take Latin letters, digits and "
                        "common signs).\n");
    EXPECT_FALSE(dir.exists("ru.pdf"));
    // AES-256 takes any letters.
    r = cli("-o " + test::quoted(dir.file("ru.pdf")) + " --protect --user " +
            test::quoted(cyrillic) + " " + a);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(
        test::run("pdfinfo -upw " + test::quoted(cyrillic) + " " + test::quoted(dir.file("ru.pdf")))
            .status,
        0);

    // An empty owner with a permission withheld: the user password does not open the file as
    // its owner.
    ASSERT_EQ(cli("-o " + out() + " --protect --user u --allow print " + a).status, 0);
    // qpdf is opened with the user password and must report it as that, not as the owner's.
    const std::string show = test::run("qpdf --show-encryption --password=u " + pdf).output;
    EXPECT_NE(show.find("Supplied password is user password"), std::string::npos) << show;
    EXPECT_EQ(show.find("Supplied password is owner password"), std::string::npos) << show;
}

// The output may not be one of the run's inputs, however it is spelled: the page would be
// replaced by the PDF.
TEST_F(Cli, AnOutputThatIsOneOfTheInputsIsRefused) {
    // A relative link that resolves to a.jpg in the same directory.
    std::filesystem::create_symlink("a.jpg", dir.path() / "link.pdf");
    std::filesystem::create_directory(dir.path() / "sub");
    dir.write("pw.txt", "boss\n");
    // A page named like the second file that --separate -o x.pdf would write.
    dir.write("x_02.pdf", dir.read("b.jpg")); // a page named like a separate file
    const std::string cases[] = {
        "-o " + a + " " + a,
        "-o " + test::quoted(dir.file("sub/../a.jpg")) + " " + b + " " + a,
        "-o " + test::quoted(dir.file("link.pdf")) + " " + a,
        "--mono -o " + test::quoted(dir.file("b.tif")) + " " + a + " " + b, // the page's twin
        "--separate -o " + test::quoted(dir.file("x.pdf")) + " " + a + " " +
            test::quoted(dir.file("x_02.pdf")),
        "--protect --owner-file " + test::quoted(dir.file("pw.txt")) + " -o " +
            test::quoted(dir.file("pw.txt")) + " " + a,
    };
    // The contents before the runs, compared afterwards to show that no input was touched.
    const std::string before[] = {dir.read("a.jpg"), dir.read("b.jpg"), dir.read("b.tif"),
                                  dir.read("x_02.pdf"), dir.read("pw.txt")};
    for (const std::string& args : cases) {
        const test::RunResult r = cli(args);
        EXPECT_EQ(r.status, 1) << args << "\n" << r.output;
        EXPECT_NE(r.output.find("nothing was written"), std::string::npos) << r.output;
    }
    const std::string after[] = {dir.read("a.jpg"), dir.read("b.jpg"), dir.read("b.tif"),
                                 dir.read("x_02.pdf"), dir.read("pw.txt")};
    EXPECT_TRUE(std::equal(std::begin(before), std::end(before), std::begin(after)));
    // The link is still a link, not a file written over it.
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "link.pdf"));
    // The --separate case is refused before its first file is written.
    EXPECT_FALSE(dir.exists("x_01.pdf"));
}

// Passwords from standard input ("-", a line each in option order) and from files, so they
// need not show in the process list; none shows in what the command prints.
TEST_F(Cli, PasswordsComeFromStandardInputOrAFileAndAreNeverPrinted) {
    // This local string hides the fixture's cli() helper for the rest of the test.
    const std::string cli = std::string(QBX_BIN_DIR) + "/quillbox-cli pdf -o " + out();
    // Two lines on standard input, taken in option order: the first for --owner, the second for
    // --user.
    test::RunResult r =
        test::run("printf 'Own3r!\\nRead3r?\\n' | " + cli + " --protect --owner - --user - " + a);
    ASSERT_EQ(r.status, 0) << r.output;
    test::expectReadersAccept(dir.file("out.pdf"), "Own3r!");
    const std::string show = test::run("qpdf --show-encryption --password=Read3r? " + out()).output;
    EXPECT_NE(show.find("Supplied password is user password"), std::string::npos) << show;

    // The file ends in CR LF, and readers accept the password without either character, so both
    // are stripped.
    dir.write("user.txt", "fr0m a file\r\n");
    r = test::run("echo 0wner | " + cli + " --protect --owner - --user-file " +
                  test::quoted(dir.file("user.txt")) + " " + a);
    ASSERT_EQ(r.status, 0) << r.output;
    test::expectReadersAccept(dir.file("out.pdf"), "fr0m a file");
    test::expectReadersAccept(dir.file("out.pdf"), "0wner");

    // Refused passwords and missing ones: the reason, never the password or a piece of it.
    const std::string secret = "s\u00E9cr\u0436t";
    // The first case refuses the fifth character of secret, the same character later checked to be
    // absent from the output.
    const std::pair<std::string, std::string> refused[] = {
        {"echo " + test::quoted(secret) + " | " + cli + " --protect --cipher rc4-128 --user - " + a,
         "quillbox-cli pdf: The user password cannot be used: character 5 is not one PDF "
         "passwords can hold (they take Latin letters, digits and common signs).\n"},
        {"printf 'x' | " + cli + " --protect --owner - --user - " + a,
         "quillbox-cli pdf: no password on standard input\n"},
        {cli + " --protect --user-file " + test::quoted(dir.file("none.txt")) + " " + a,
         "quillbox-cli pdf: Cannot read the password file " + dir.file("none.txt") +
             ": No such file or directory.\n"},
    };
    for (const auto& [command, message] : refused) {
        r = test::run(command);
        EXPECT_NE(r.status, 0) << command;
        const size_t usage = r.output.find("\nusage:");
        // The output may go on with usage text. Only what comes before "\nusage:" is compared,
        // keeping that newline.
        EXPECT_EQ(usage == std::string::npos ? r.output : r.output.substr(0, usage + 1), message);
        EXPECT_EQ(r.output.find("\u0436"), std::string::npos) << r.output;
    }
}

// A run killed while it writes leaves its temporary beside the output; the next run of any
// command removes it, though it writes elsewhere.
TEST_F(Cli, TheNextRunRemovesWhatAKilledRunLeftBehind) {
    test::TempDir home, outDir;
    // Three thousand pages keep the run writing long enough to be caught part way through.
    std::vector<std::string> args = {QBX_BIN_DIR "/quillbox-cli", "pdf", "-o",
                                     outDir.file("big.pdf")};
    for (int i = 0; i < 3000; ++i)
        args.push_back(dir.file("a.jpg"));
    auto leftover = [&] {
        // The error_code overloads let an iteration error end the search with false instead of
        // throwing.
        std::error_code ec;
        for (std::filesystem::directory_iterator it(outDir.path(), ec), end; !ec && it != end;
             it.increment(ec))
            if (it->path().filename().string().starts_with("big.pdf.~"))
                return true;
        return false;
    };
    ::setenv("QUILLBOX_HOME", home.path().c_str(), 1);
    // Up to five tries, each killing the run as soon as its temporary file appears. The loop stops
    // early once a leftover is there.
    for (int attempt = 0; attempt < 5 && !leftover(); ++attempt) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child runs the program directly, without a shell. _exit(127) is reached only if
        // execv fails.
        if (child == 0) {
            std::vector<char*> argv;
            for (std::string& s : args)
                argv.push_back(s.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        int status = 0;
        bool ended = false;
        while (!ended && !leftover())
            ended = ::waitpid(child, &status, WNOHANG) != 0;
        if (!ended) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
        }
    }
    ASSERT_TRUE(leftover()) << "never caught the run writing";
    EXPECT_FALSE(outDir.exists("big.pdf"));

    // check runs with the same QUILLBOX_HOME but never touches outDir, yet it must still remove
    // the leftover there.
    const test::RunResult r = test::run(std::string(QBX_BIN_DIR) + "/quillbox-cli check " +
                                        test::quoted(home.path().string()));
    ::unsetenv("QUILLBOX_HOME");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_FALSE(leftover());
    // Only the temporary was ever in outDir, so the directory must now be empty.
    EXPECT_TRUE(std::filesystem::is_empty(outDir.path()));
}

namespace {

// A PBM (P4, 1 = black) or PGM (P5, dark = black) picture as rows of '0'/'1', 1 black; a
// message when the file is not one.
std::string blackRowsOf(const std::string& file) {
    std::istringstream in(file);
    std::string magic;
    // maxval is read only for P5; P4 keeps the 1 it starts with.
    int w = 0, h = 0, maxval = 1;
    in >> magic;
    // Header fields, skipping "# ..." comment lines (Ghostscript writes one).
    auto field = [&](int& v) {
        // Skips any run of comment lines before each number.
        while ((in >> std::ws).peek() == '#')
            in.ignore(1 << 20, '\n');
        in >> v;
    };
    field(w);
    field(h);
    if (magic == "P5")
        field(maxval);
    // Consumes the single whitespace byte between the header and the pixel data.
    in.get();
    if ((magic != "P4" && magic != "P5") || w <= 0 || h <= 0)
        return "not a picture: " + file.substr(0, 40);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // P4 packs eight pixels per byte with each row rounded up: a width of 170 gives 22 bytes. P5
    // uses one byte per pixel.
    const size_t stride = magic == "P4" ? (size_t(w) + 7) / 8 : size_t(w);
    if (bytes.size() < stride * size_t(h))
        return "short picture";
    std::string rows;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const auto v = static_cast<unsigned char>(
                bytes[y * stride + (magic == "P4" ? size_t(x) / 8 : size_t(x))]);
            // P4 pixels are read most significant bit first, and 1 means black. A P5 value below
            // 128 counts as black.
            rows += magic == "P4" ? ((v >> (7 - x % 8)) & 1 ? '1' : '0') : (v < 128 ? '1' : '0');
        }
        rows += '\n';
    }
    return rows;
}

} // namespace

TEST_F(Cli, Jbig2PagesComeOutBitForBitInEveryReader) {
    // Page a: a dithered picture, far smaller as JBIG2. Page b: blank, where Group 4's few
    // bytes beat JBIG2's fixed headers and stay. Both 170 x 220 at 20 dpi, so a page is
    // 8.5 x 11 inches and renders at 20 dpi one pixel for one pixel.
    imaging::Image colour = imaging::test::pagePicture(170, 220, 3);
    colour.setDpi(20);
    imaging::writeJpeg(colour, dir.file("a.jpg"), 90);
    const imaging::Image mono = imaging::ditherFloydSteinberg(colour);
    imaging::writeTiffG4(mono, dir.file("a.tif"));
    imaging::Image blank(170, 220, imaging::PixelFormat::Bits1);
    blank.setPalette({{255, 255, 255}, {0, 0, 0}});
    blank.setDpi(20);
    imaging::writeTiffG4(blank, dir.file("b.tif"));
    // b.jpg holds the colour picture, yet page b is expected blank: with --mono the pages come
    // from the TIFFs of the same names.
    imaging::writeJpeg(colour, dir.file("b.jpg"), 90);
    std::string expected;
    for (int y = 0; y < mono.height(); ++y) {
        for (int x = 0; x < mono.width(); ++x)
            expected += mono.pixel(x, y) == imaging::Rgb{0, 0, 0} ? '1' : '0';
        expected += '\n';
    }
    // Makes sure the expected page has black pixels, so matching a blank render cannot pass.
    ASSERT_NE(expected.find('1'), std::string::npos);

    const std::string pdfFile = test::quoted(dir.file("out.pdf"));
    const std::string png = test::quoted(dir.file("r"));
    for (const std::string protect : {"", " --protect --owner o --user u --strength 128"}) {
        SCOPED_TRACE(protect);
        const test::RunResult r = cli("-o " + out() + " --mono --jbig2 --fit expand,shrink" +
                                      protect + " " + a + " " + b);
        ASSERT_EQ(r.status, 0) << r.output;
        const std::string pdf = test::readFile(dir.file("out.pdf"));
        EXPECT_EQ(pdf.rfind("%PDF-1.4\n", 0), 0u);
        const size_t jbig2 = pdf.find("/JBIG2Decode");
        ASSERT_NE(jbig2, std::string::npos);
        // Exactly one JBIG2 image: page a only.
        EXPECT_EQ(pdf.find("/JBIG2Decode", jbig2 + 1), std::string::npos);
        EXPECT_NE(pdf.find("/CCITTFaxDecode"), std::string::npos); // the blank page
        test::expectReadersAccept(dir.file("out.pdf"), protect.empty() ? "" : "u");

        const std::string upw = protect.empty() ? "" : " -upw u";
        // pdftoppm smooths one-bit images even at one pixel for one: its picture of the page
        // must be the one it draws from the Group 4 twin.
        ASSERT_EQ(cli("-o " + test::quoted(dir.file("g4.pdf")) + " --mono --fit expand,shrink" +
                      protect + " " + a + " " + b)
                      .status,
                  0);
        const auto render = [&](const std::string& file) {
            return test::run("pdftoppm -r 20 -f 1 -l 1 -gray" + upw + " " + test::quoted(file))
                .output;
        };
        const std::string g4Render = render(dir.file("g4.pdf"));
        // A gray render of 170 x 220 pixels plus its header is longer than 37400 bytes; an empty
        // or failed render is not.
        EXPECT_GT(g4Render.size(), 170u * 220u);
        EXPECT_TRUE(render(dir.file("out.pdf")) == g4Render);

        const std::pair<const char*, std::string> readers[] = {
            {"pdfimages", "pdfimages -f 1 -l 1" + upw + " " + pdfFile + " " + png + " && cat " +
                              png + "-000.pbm"},
            {"mutool", "mutool draw -q -r 20 -c gray -F pgm -o -" +
                           std::string(protect.empty() ? "" : " -p u") + " " + pdfFile + " 1"},
            {"gs", "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pgmraw -r20 -dFirstPage=1 "
                   "-dLastPage=1 -sOutputFile=-" +
                       std::string(protect.empty() ? "" : " -sPDFPassword=u") + " " + pdfFile},
        };
        for (const auto& [name, command] : readers) {
            // Only the picture on stdout: the readers' remarks go nowhere.
            const test::RunResult picture = test::run("((" + command + ") 2>/dev/null)");
            EXPECT_EQ(picture.status, 0) << name;
            // Where the picture first differs, rather than two pages of bits.
            const std::string got = blackRowsOf(picture.output);
            // The first differing position, turned into a row number by counting newlines before
            // it.
            const auto at = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
            EXPECT_TRUE(got == expected)
                << name << ": differs at row " << std::count(got.begin(), at.first, '\n') << " of "
                << std::count(got.begin(), got.end(), '\n') << ": " << got.substr(0, 60);
        }
    }
}
