// Searchable PDFs made by `quillbox-cli pdf --ocr`, checked with Poppler and qpdf: the words
// come back in reading order where they are printed, and the pages look exactly as without.
#include "quillbox/ocr/OcrLanguages.h"
#include "quillbox/ocr/ReadPages.h"
#include "quillbox/pdfmaking/PdfBuild.h"
#include "quillbox/pdfwriter/RandomSource.h"
#include "quillbox/pdfwriter/TPDFWriter.h"
#include "tests/ocr/TextPages.h"
#include "tests/pdfwriter/PdfTestUtil.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <iostream>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <regex>
#include <sstream>

using namespace qbx;

namespace {

bool installed(const std::string& language) {
    const auto all = ocr::InstalledLanguages();
    return std::find(all.begin(), all.end(), language) != all.end();
}

struct ReadWord {
    std::string text;
    double xMin, yMin, xMax, yMax;
};

struct ReadPage {
    double width = 0, height = 0;
    std::vector<ReadWord> words;
};

std::string passwordOption(const std::string& password) {
    return password.empty() ? "" : " -upw " + test::quoted(password);
}

// Page 1's words and their boxes as pdftotext -bbox gives them (points, origin top-left).
ReadPage bboxWords(const std::string& pdf, const std::string& password = {}) {
    const test::RunResult r = test::run("pdftotext -q -f 1 -l 1 -bbox" + passwordOption(password) +
                                        " " + test::quoted(pdf) + " -");
    EXPECT_EQ(r.status, 0) << r.output;
    ReadPage page;
    std::smatch m;
    if (std::regex_search(r.output, m, std::regex(R"re(<page width="([\d.]+)" height="([\d.]+)")re")))
        page.width = std::stod(m[1]), page.height = std::stod(m[2]);
    const std::regex word(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
    for (std::sregex_iterator it(r.output.begin(), r.output.end(), word), end; it != end; ++it)
        page.words.push_back({(*it)[5], std::stod((*it)[1]), std::stod((*it)[2]),
                              std::stod((*it)[3]), std::stod((*it)[4])});
    return page;
}

// The words of pdftotext's plain text, in its reading order.
std::vector<std::string> plainWords(const std::string& pdf, const std::string& password = {}) {
    const test::RunResult r =
        test::run("pdftotext -q" + passwordOption(password) + " " + test::quoted(pdf) + " -");
    EXPECT_EQ(r.status, 0) << r.output;
    std::vector<std::string> words;
    std::istringstream in(r.output);
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

std::vector<std::string> textsOf(const test::TextPage& page) {
    std::vector<std::string> words;
    for (const auto& w : page.words)
        words.push_back(w.text);
    return words;
}

struct OcrPdf : ::testing::Test {
    test::TempDir dir;
    void SetUp() override {
        if (!installed("eng"))
            GTEST_SKIP() << "English text-recognition data missing: install tesseract-ocr-eng";
    }
    test::RunResult cli(const std::string& args) {
        return test::run(std::string(QBX_BIN_DIR) + "/quillbox-cli pdf " + args);
    }
    std::string file(const std::string& name) { return dir.file(name); }
    std::string q(const std::string& name) { return test::quoted(dir.file(name)); }
    // Every word printed is read back with the same text, each within 2 points of its ink.
    void expectWordsInPlace(const test::TextPage& printed, const std::string& pdf,
                            const std::string& password = {}) {
        EXPECT_EQ(plainWords(pdf, password), textsOf(printed));
        const ReadPage read = bboxWords(pdf, password);
        ASSERT_EQ(read.words.size(), printed.words.size());
        // The image is centred on the page.
        const double dx = (read.width - printed.widthPt) / 2;
        const double dy = (read.height - printed.heightPt) / 2;
        for (size_t i = 0; i < printed.words.size(); ++i) {
            const test::PrintedWord& p = printed.words[i];
            const ReadWord& r = read.words[i];
            EXPECT_EQ(r.text, p.text);
            EXPECT_NEAR(r.xMin, p.left + dx, 2) << p.text;
            EXPECT_NEAR(r.xMax, p.right + dx, 2) << p.text;
            EXPECT_NEAR(r.yMin, p.top + dy, 2) << p.text;
            EXPECT_NEAR(r.yMax, p.bottom + dy, 2) << p.text;
        }
    }
    // Page 1 rendered by Poppler, as bytes.
    std::string rendered(const std::string& pdf, const std::string& password = {}) {
        const std::string root = pdf + "-render";
        const test::RunResult r = test::run("pdftoppm -r 100 -f 1 -l 1 -singlefile" +
                                            passwordOption(password) + " " + test::quoted(pdf) +
                                            " " + test::quoted(root));
        EXPECT_EQ(r.status, 0) << r.output;
        return test::readFile(root + ".ppm");
    }
};

const std::vector<std::string> kEnglish = {
    "The quick brown fox jumps over",
    "the lazy dog, and Quillbox keeps",
    "every scanned page searchable.",
};

TEST_F(OcrPdf, WordsReadBackInOrderWhereTheyArePrinted) {
    const test::TextPage page = test::paintTextPage(file("p.jpg"), kEnglish);
    const test::RunResult r = cli("-o " + q("out.pdf") + " --ocr " + q("p.jpg"));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Reading text: page 1 of 1"), std::string::npos);
    test::expectReadersAccept(file("out.pdf"));
    expectWordsInPlace(page, file("out.pdf"));
}

// The text layer draws nothing: the page renders to the same pixels as without it, plain and
// protected with a 128-bit key (the layer and its font encrypted like everything else).
TEST_F(OcrPdf, PagesLookTheSameAndProtectionCoversTheLayer) {
    const test::TextPage page = test::paintTextPage(file("p.jpg"), kEnglish);
    const std::string protect = " --protect --owner boss --user reader --strength 128";
    for (const std::string& extra : {std::string(), protect}) {
        SCOPED_TRACE(extra);
        const std::string password = extra.empty() ? "" : "reader";
        ASSERT_EQ(cli("-o " + q("plain.pdf") + extra + " " + q("p.jpg")).status, 0);
        const test::RunResult r = cli("-o " + q("ocr.pdf") + extra + " --ocr " + q("p.jpg"));
        ASSERT_EQ(r.status, 0) << r.output;
        test::expectReadersAccept(file("ocr.pdf"), password);
        const std::string a = rendered(file("plain.pdf"), password);
        EXPECT_GT(a.size(), 1000u);
        EXPECT_TRUE(a == rendered(file("ocr.pdf"), password)) << "the text layer shows";
        expectWordsInPlace(page, file("ocr.pdf"), password);
    }
}

// Each page read with its own language: mixed, the first language's model reads the other's
// letters without their marks ("facade").
TEST_F(OcrPdf, AccentsAndUmlautsWithTheirLanguages) {
    const struct {
        std::string language;
        std::vector<std::string> lines;
    } cases[] = {
        {"deu", {"Viele Grüße aus Köln, Jürgen", "schöne Straßen"}},
        {"fra", {"une belle façade à Paris", "Très bien, garçon"}},
    };
    for (const auto& c : cases) {
        if (!installed(c.language)) {
            std::cout << "[ SKIPPED  ] \"" << c.language << "\": install "
                      << ocr::debianPackage(c.language) << "\n";
            continue;
        }
        SCOPED_TRACE(c.language);
        const test::TextPage page = test::paintTextPage(file("p.jpg"), c.lines);
        const test::RunResult r =
            cli("-o " + q("out.pdf") + " --ocr --ocr-lang " + c.language + " " + q("p.jpg"));
        ASSERT_EQ(r.status, 0) << r.output;
        expectWordsInPlace(page, file("out.pdf"));
    }
}

TEST_F(OcrPdf, MissingLanguageDataNamesThePackageAndWritesNothing) {
    test::paintTextPage(file("p.jpg"), {"Nothing"});
    const struct {
        std::string args;
        int status;
        std::string says;
    } cases[] = {
        {"--ocr --ocr-lang xx_yy", 1, "tesseract-ocr-xx-yy"},
        {"--ocr --ocr-lang eng+zz", 1, "tesseract-ocr-zz"},
        {"--ocr --ocr-lang +", 1, "No language"},
        {"--ocr-lang eng", 2, "--ocr-lang needs --ocr"},
    };
    for (const auto& c : cases) {
        const test::RunResult r = cli("-o " + q("out.pdf") + " " + c.args + " " + q("p.jpg"));
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
        EXPECT_FALSE(std::filesystem::exists(file("out.pdf"))) << c.args;
    }
}

// Cancel while the pages are read: no file, and an older file of the same name is kept.
TEST_F(OcrPdf, CancelLeavesNoFile) {
    test::paintTextPage(file("p.jpg"), {"Cancel me"});
    dir.write("out.pdf", "older");
    pdfmaking::BuildOptions o;
    o.ocr.enabled = true;
    int polls = 0;
    o.cancelled = [&] { return ++polls >= 1; };
    std::vector<pdfmaking::BuildPage> pages(4, {file("p.jpg"), "", {1100, 320, 200}});
    auto clock = test::fixedClock();
    pdf::SeededRandom random{7};
    const auto r = pdfmaking::BuildPdf(pages, o, file("out.pdf"), clock, random);
    EXPECT_TRUE(r.cancelled);
    EXPECT_TRUE(r.files.empty());
    EXPECT_EQ(test::readFile(file("out.pdf")), "older");
}

// The text layer on its own: any script comes back from the ToUnicode map, characters beyond
// the Basic Multilingual Plane included, and a page without a placed image takes none.
TEST(TextLayer, AnyScriptExtracts) {
    test::TempDir dir;
    auto clock = test::fixedClock();
    pdf::SeededRandom random{7};
    pdf::TPDFWriter w(clock, random);
    EXPECT_FALSE(w.DrawTextLayer({{"nothing", 0, 10, 10, 8, 2}})); // no image placed yet
    w.SetMeasurementUnits(0);
    w.SetOrigin(1);
    ASSERT_TRUE(w.AddImageFromFile(test::dataFile("page.jpg"), 0));
    ASSERT_TRUE(w.FitImage(0, 0, 612, 792, 1, 1, 0));
    const std::vector<std::string> words = {"Привет", "東京都", "naïve", "𝔘𝔫𝔦", "😀x"};
    std::vector<pdf::TextLayerWord> layer;
    for (size_t i = 0; i < words.size(); ++i)
        layer.push_back({words[i], 2, 30, 10 + 12 * double(i), 6, 2});
    ASSERT_TRUE(w.DrawTextLayer(layer));
    ASSERT_TRUE(w.SaveToFile(dir.file("t.pdf")));
    test::expectReadersAccept(dir.file("t.pdf"));
    EXPECT_EQ(plainWords(dir.file("t.pdf")), words);
}

} // namespace
