// quillbox-cli pdf: options map onto the build, usage errors exit 2, failures exit 1.
#include "tests/pdfwriter/PdfTestUtil.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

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
