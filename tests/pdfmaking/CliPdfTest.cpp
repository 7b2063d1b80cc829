// quillbox-cli pdf: options map onto the build, usage errors exit 2, failures exit 1.
#include "tests/pdfwriter/PdfTestUtil.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace qbx;

namespace {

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
        return test::run(std::string(QBX_BIN_DIR) + "/quillbox-cli pdf " + args);
    }
    std::string out() { return test::quoted(dir.file("out.pdf")); }
};

} // namespace

TEST_F(Cli, DefaultsTitlesAndFitting) {
    const test::RunResult r = cli("-o " + out() + " --title 'Front (1)' " + a + " " + b);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, dir.file("out.pdf") + "\n");
    const std::string pdf = test::readFile(dir.file("out.pdf"));
    test::expectReadersAccept(dir.file("out.pdf"));
    EXPECT_NE(pdf.find("/Title (Front \\(1\\))"), std::string::npos);
    EXPECT_NE(pdf.find("/Title (Page 2)"), std::string::npos); // a missing title: "Page n"
    EXPECT_NE(pdf.find("/MediaBox [ 0 0 792 612 ]"), std::string::npos); // landscape default
    EXPECT_NE(pdf.find("/Author (Vantrell Ltd)\n/Title (Quillbox Document)"), std::string::npos);

    ASSERT_EQ(cli("-o " + out() + " --fit none --page-size A4 --bookmarks auto --title '' " + a)
                  .status,
              0);
    const std::string one = test::readFile(dir.file("out.pdf"));
    EXPECT_NE(one.find("/MediaBox [ 0 0 595.2755 841.8897 ]"), std::string::npos);
    EXPECT_NE(one.find("/PageMode /UseNone"), std::string::npos);
    EXPECT_EQ(one.find("/Outlines"), std::string::npos); // the empty title: no bookmark

    ASSERT_EQ(cli("-o " + out() + " --fit expand,shrink " + b).status, 0);
    EXPECT_NE(test::readFile(dir.file("out.pdf")).find("/MediaBox [ 0 0 792 612 ]"),
              std::string::npos); // page = scan size, 11 x 8.5 inches
}

TEST_F(Cli, MonoSeparateAndProtected) {
    dir.write("owner.txt", "top secret\n");
    const test::RunResult r =
        cli("-o " + out() + " --mono --separate --protect --owner-file " +
            test::quoted(dir.file("owner.txt")) + " --user u --strength 128 --allow print,hires " +
            a + " " + b);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, dir.file("out_01.pdf") + "\n" + dir.file("out_02.pdf") + "\n");
    for (const char* f : {"out_01.pdf", "out_02.pdf"}) {
        const std::string pdf = test::readFile(dir.file(f));
        EXPECT_NE(pdf.find("/CCITTFaxDecode"), std::string::npos);
        EXPECT_NE(pdf.find("/P -1852\n"), std::string::npos);
        test::expectReadersAccept(dir.file(f), "top secret");
        test::expectReadersAccept(dir.file(f), "u");
    }
}

TEST_F(Cli, UsageErrorsAndFailures) {
    const std::pair<std::string, int> cases[] = {
        {a, 2},                                        // no -o
        {"-o " + out(), 2},                            // no pages
        {"-o " + out() + " --page-size A5 " + a, 2},
        {"-o " + out() + " --fit sideways " + a, 2},
        {"-o " + out() + " --bookmarks maybe " + a, 2},
        {"-o " + out() + " --strength 64 --protect " + a, 2},
        {"-o " + out() + " --allow everything --protect " + a, 2},
        {"-o " + out() + " --owner x " + a, 2},       // a password without --protect
        {"-o " + out() + " --title x --title y " + a, 2},
        {"-o " + out() + " --frobnicate " + a, 2},
        {"-o " + out() + " " + test::quoted(dir.file("missing.jpg")), 1},
        {"-o " + out() + " " + test::quoted(dir.file("a.tif")), 1}, // not a JPEG page
        {"-o " + test::quoted(dir.file("no/dir/out.pdf")) + " " + a, 1},
    };
    for (const auto& [args, status] : cases) {
        const test::RunResult r = cli(args);
        EXPECT_EQ(r.status, status) << args << "\n" << r.output;
        EXPECT_FALSE(r.output.empty()) << args;
    }
    EXPECT_FALSE(dir.exists("out.pdf"));
}

TEST_F(Cli, UnusablePicturesAreRefusedNamingTheFileAndWhy) {
    const std::string page = test::readFile(test::dataFile("page.jpg"));
    const size_t frame = page.find("\xFF\xC0");
    ASSERT_NE(frame, std::string::npos);
    // libjpeg writes arithmetic coding itself; 12-bit and lossless frames are patched in.
    ASSERT_EQ(test::run("djpeg " + a + " | cjpeg -arithmetic > " +
                        test::quoted(dir.file("arithmetic.jpg")))
                  .status,
              0);
    dir.write("cut.jpg", page.substr(0, page.size() * 2 / 3));
    dir.write("12bit.jpg", test::withByte(page, frame + 4, 12));
    dir.write("lossless.jpg", test::withByte(page, frame + 1, '\xC3'));
    dir.write("lying.jpg", test::withByte(page, frame + 9, 4));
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
        const test::RunResult r = test::run("timeout 30 " + std::string(QBX_BIN_DIR) +
                                            "/quillbox-cli pdf -o " + out() + " " + a + " " +
                                            test::quoted(dir.file(name)));
        EXPECT_EQ(r.status, 1) << name << "\n" << r.output;
        EXPECT_EQ(r.output, "quillbox-cli pdf: " + dir.file(name) + ": " + why + "\n");
    }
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
    const std::string euro = "\u20ACuro", cafe = "caf\u00E9";
    test::RunResult r = cli("-o " + out() + " --protect --user " + test::quoted(euro) +
                            " --owner " + test::quoted(cafe) + " " + a);
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string pdf = test::quoted(dir.file("out.pdf"));
    for (const std::string& pw : {euro, cafe}) {
        EXPECT_EQ(test::run("qpdf --password=" + test::quoted(pw) + " --check " + pdf).status, 0);
        EXPECT_EQ(test::run("mutool info -p " + test::quoted(pw) + " " + pdf).status, 0);
    }
    EXPECT_EQ(test::run("pdfinfo -upw " + test::quoted("\xA0uro") + " " + pdf).status, 0);

    r = cli("-o " + test::quoted(dir.file("ru.pdf")) + " --protect --user " +
            test::quoted("\u043F\u0430\u0440\u043E\u043B\u044C") + " " + a);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "quillbox-cli pdf: The user password cannot be used: it holds \"\u043F\", "
                        "which PDF passwords cannot hold (they take Latin letters, digits and "
                        "common signs).\n");
    EXPECT_FALSE(dir.exists("ru.pdf"));

    // Both empty: made, with a warning. An empty owner with a permission withheld: the user
    // password does not open the file as its owner.
    r = cli("-o " + out() + " --protect " + a);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.output.find("Warning: Both PDF passwords are empty"), std::string::npos)
        << r.output;
    ASSERT_EQ(cli("-o " + out() + " --protect --user u --allow print " + a).status, 0);
    const std::string show = test::run("qpdf --show-encryption --password=u " + pdf).output;
    EXPECT_NE(show.find("Supplied password is user password"), std::string::npos) << show;
    EXPECT_EQ(show.find("Supplied password is owner password"), std::string::npos) << show;
}
