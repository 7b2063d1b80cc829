// Make PDF with the OCR setting: the colour file or its twin is read, progress shows on the
// status line, Cancel and missing language data leave no file.
#include "quillbox/imaging/PageImage.h"
#include "quillbox/ocr/OcrLanguages.h"
#include "quillbox/pdfmaking/MakePdf.h"
#include "quillbox/pdfwriter/RandomSource.h"
#include "tests/ocr/TextPages.h"
#include "tests/pdfwriter/PdfTestUtil.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace qbx;
using namespace qbx::pdfmaking;

namespace {

// Records every status line. CancelRequested counts polls only when cancelAfterPolls ≥ 0, and
// answers true once the count exceeds it, so 0 cancels on the first poll. The other host calls do
// nothing.
struct OcrHost : MakePdfHost {
    std::vector<std::string> statuses;
    int cancelAfterPolls = -1; // -1: never
    int polls = 0;
    void EnableStuff(bool) override {}
    void ShowStatus(const std::string& text, bool) override { statuses.push_back(text); }
    void AddRecentFile(const std::string&) override {}
    void DeleteAllPages() override {}
    void MailCreatedPdf(const std::string&) override {}
    bool SendBusy() override { return false; }
    bool ShowSendDialog() override { return true; }
    void PrintDocument(const std::string&, const std::string&, int,
                       const std::string&) override {}
    void EndProgramAtOnce() override {}
    void ClearScannerEvent() override {}
    bool CancelRequested() override { return cancelAfterPolls >= 0 && ++polls > cancelAfterPolls; }
};

// Each test gets a fresh temp folder with two painted text pages, their twins and a request with
// OCR on.
struct MakeOcr : ::testing::Test {
    test::TempDir dir;
    OcrHost host;
    test::ScriptedPrompts prompts;
    test::RecordingShell shell;
    FixedClock clock = test::fixedClock();
    pdf::SeededRandom random{3};
    MakePdfRequest r;

    void SetUp() override {
        const auto all = ocr::InstalledLanguages();
        // Without English recognition data there is nothing to read, so every test here is
        // skipped.
        if (std::find(all.begin(), all.end(), "eng") == all.end())
            GTEST_SKIP() << "English text-recognition data missing: install tesseract-ocr-eng";
        r.programFolder = dir.folder();
        r.options = settings::defaultOptions(dir.folder());
        r.options.outPath = dir.file("PDFs");
        r.options.showPDF = false;
        r.options.ocr = true;
        r.makeArgument = dir.file("out.pdf");
        const std::vector<std::vector<std::string>> pages = {{"First page of the letter"},
                                                             {"Second page follows here"}};
        for (size_t i = 0; i < pages.size(); ++i) {
            const std::string name = dir.file("img000" + std::to_string(i + 1) + ".jpg");
            const test::TextPage p = test::paintTextPage(name, pages[i]);
            // Each page gets its one-bit twin beside it, the file black-and-white making reads.
            imaging::ConvertImageFile(name, imaging::twinPath(name));
            // Page size in pixels at 200 dpi from points, rounded: 72 pt → 200 px.
            r.pages.push_back({name, "", {int(p.widthPt / 72 * 200 + 0.5),
                                          int(p.heightPt / 72 * 200 + 0.5), 200},
                               true, true});
        }
    }
    MakePdfOutcome run() {
        // Services are built fresh on each call, with naming settings pointing at an ini file
        // inside the temp folder.
        MakePdfServices s{host, prompts, shell, clock, random, {}};
        s.naming.settings = {dir.file("quillbox.ini"), "Default"};
        s.naming.clock = &clock;
        return MakePdf(r, s);
    }
    bool shown(const std::string& status) const {
        // Matches a whole status line exactly, not a substring.
        return std::find(host.statuses.begin(), host.statuses.end(), status) !=
               host.statuses.end();
    }
};

} // namespace

// Colour reads the JPEG, black and white its one-bit twin; both come out searchable.
TEST_F(MakeOcr, ColourAndBlackAndWhiteAreSearchable) {
    // Both senders run the same request, and the statuses are cleared between rounds so the second
    // round's checks can't pass on the first round's lines.
    for (const MakeSender sender : {MakeSender::PDFColor, MakeSender::PDFBW}) {
        r.sender = sender;
        const MakePdfOutcome out = run();
        ASSERT_EQ(out.status, MakePdfOutcome::Status::Made) << prompts.messages().size();
        test::expectReadersAccept(dir.file("out.pdf"));
        const test::RunResult text =
            test::run("pdftotext -q " + test::quoted(dir.file("out.pdf")) + " -");
        EXPECT_NE(text.output.find("First page of the letter"), std::string::npos)
            << text.output;
        EXPECT_NE(text.output.find("Second page follows here"), std::string::npos)
            << text.output;
        EXPECT_TRUE(shown("Reading text: page 1 of 2"));
        EXPECT_TRUE(shown("Reading text: page 2 of 2"));
        host.statuses.clear();
    }
}

TEST_F(MakeOcr, CancelWhileReadingLeavesNoFile) {
    // Cancels at the very first poll, while the first page is being read.
    host.cancelAfterPolls = 0;
    const MakePdfOutcome out = run();
    EXPECT_EQ(out.status, MakePdfOutcome::Status::Cancelled);
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.pdf")));
    // The last status is the cancel text, and no prompt is raised for a cancel.
    EXPECT_EQ(host.statuses.back(), kOcrCancelledText);
    EXPECT_TRUE(prompts.messages().empty());
}

TEST_F(MakeOcr, MissingLanguageIsReportedWithItsPackage) {
    // One installed and one missing language. The failure must name the missing one's package, in
    // a single message, and leave no file.
    r.options.ocrLanguage = "eng+klingon";
    const MakePdfOutcome out = run();
    EXPECT_EQ(out.status, MakePdfOutcome::Status::Failed);
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.pdf")));
    ASSERT_EQ(prompts.messages().size(), 1u);
    EXPECT_NE(prompts.messages()[0].find("tesseract-ocr-klingon"), std::string::npos)
        << prompts.messages()[0];
}
