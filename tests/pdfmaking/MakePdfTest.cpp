// The Make PDF run without a window: decisions, clearing the way, failures and send mode.
// The end-to-end runs through the main window are in MainWindowPdfTest.cpp.
#include "quillbox/pdfmaking/MakePdf.h"
#include "quillbox/pdfwriter/RandomSource.h"
#include "quillbox/pdfwriter/TPDFWriter.h"
#include "quillbox/settings/SettingsFile.h"
#include "tests/pdfwriter/PdfTestUtil.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

using namespace qbx;
using namespace qbx::pdfmaking;
namespace fs = std::filesystem;

namespace {

// Stands in for the main window: each action the run asks of the host is stored as a short string,
// in call order, so tests can compare whole call sequences. Status text is the exception: it is
// not stored and only goes to onStatus.
struct RecordingHost : MakePdfHost {
    std::vector<std::string> calls;
    // A hook that lets a test act at a chosen moment of the run, such as removing a picture once
    // "Page 3 of 3 added" is shown.
    std::function<void(const std::string&)> onStatus;
    bool busy = false;
    // Returned by ShowSendDialog; false plays a cancelled send dialog, after which tmp.pdf is
    // expected to be gone.
    bool sendDialogResult = true;

    void EnableStuff(bool on) override { calls.push_back(on ? "enable" : "disable"); }
    // Status lines stay out of calls, so the call lists hold actions only; the flag argument is
    // ignored.
    void ShowStatus(const std::string& text, bool) override {
        if (onStatus)
            onStatus(text);
    }
    void AddRecentFile(const std::string& p) override { calls.push_back("recent " + p); }
    void DeleteAllPages() override { calls.push_back("delete pages"); }
    void MailCreatedPdf(const std::string& p) override { calls.push_back("mail " + p); }
    bool SendBusy() override { return busy; }
    bool ShowSendDialog() override {
        calls.push_back("send dialog");
        return sendDialogResult;
    }
    // Keeps the password bytes of the last PrintDocument call, so a test can check that those
    // exact bytes open the protected file.
    std::string printPassword;
    void PrintDocument(const std::string& f, const std::string& printer, int last,
                       const std::string& userPassword) override {
        // A file printed to the last page of 1 is stored as, for example, "print /x/scan_01.pdf on
        // 'Office' to 1".
        calls.push_back("print " + f + " on '" + printer + "' to " + std::to_string(last));
        printPassword = userPassword;
    }
    void EndProgramAtOnce() override { calls.push_back("end"); }
    void ClearScannerEvent() override { calls.push_back("clear event"); }
};

// Prompts that can change the world before answering (the user closes the other program).
struct HookedPrompts : test::ScriptedPrompts {
    // Runs just before the scripted answer is returned, so a test can change files while the
    // question is still on screen. For example, it can remove the folder that blocks the target
    // before "Retry" is answered.
    std::function<void()> beforeAnswer;
    MsgButton message(std::string_view text, MsgIcon icon, MsgButton buttons,
                      std::string_view caption = {}) override {
        if (beforeAnswer)
            beforeAnswer();
        return ScriptedPrompts::message(text, icon, buttons, caption);
    }
};

// Each test gets a fresh temporary folder, recording host, scripted prompts, shell, fixed clock,
// seeded random source and a request of three pages. Tests change r and the scripted answers, then
// call run().
struct MakeRun : ::testing::Test {
    test::TempDir dir;
    RecordingHost host;
    HookedPrompts prompts;
    test::RecordingShell shell;
    // The clock is fixed, so names built from the date come out the same on every run; it is also
    // handed to the naming code in run().
    FixedClock clock = test::fixedClock();
    pdf::SeededRandom random{5};
    MakePdfRequest r;

    // Output goes to a "PDFs" subfolder that is not made here: tests that need it make it, and one
    // test checks that the run makes it itself. showPDF is off, so no run opens a viewer unless a
    // test turns it on.
    MakeRun() {
        r.programFolder = dir.folder();
        r.options = settings::defaultOptions(dir.folder());
        r.options.outPath = dir.file("PDFs");
        r.options.showPDF = false;
        // Pages img0001 to img0003 are titled "Page 1" to "Page 3".
        for (int i = 1; i <= 3; ++i)
            r.pages.push_back(page("img000" + std::to_string(i), "Page " + std::to_string(i)));
    }
    // Writes both the colour JPEG and its .tif twin, so colour and mono runs each find their file.
    // Both flags start true; tests clear them through shown and selected to leave a page out.
    MakePage page(const std::string& name, const std::string& title) {
        dir.write(name + ".jpg", test::readFile(test::dataFile("page.jpg")));
        dir.write(name + ".tif", test::readFile(test::dataFile("mono1.tif")));
        return {dir.file(name + ".jpg"), title, {170, 220, 20}, true, true};
    }
    // The services are built afresh for each call, but the settings file quillbox.ini in the
    // temporary folder outlives them. A counter written there carries over from one run to the
    // next within a test.
    MakePdfOutcome run() {
        MakePdfServices s{host, prompts, shell, clock, random, {}};
        s.naming.settings = {dir.file("quillbox.ini"), "Default"};
        s.naming.clock = &clock;
        return MakePdf(r, s);
    }
    static bool has(const std::vector<std::string>& v, const std::string& s) {
        return std::find(v.begin(), v.end(), s) != v.end();
    }
};

} // namespace

// Table of colourForRun. With no event, BtnPDF follows pdfDefaultIndex (0 gives colour, 1 mono),
// and PDFColor and PDFBW force their choice. A scan button with eventScanPDF 1 gives colour and 2
// gives mono, while 0 falls back to the default. An e-mail button's eventEmailPDF (0 colour, 1
// mono) overrides both the sender and the default.
TEST(MakePdfColour, SenderEventAndDefaultItem) {
    struct Case {
        MakeSender sender;
        ScannerEvent event;
        int defaultIndex, scanPdf, emailPdf;
        bool colour;
    } cases[] = {
        {MakeSender::BtnPDF, ScannerEvent::None, 0, 0, 0, true},
        {MakeSender::BtnPDF, ScannerEvent::None, 1, 0, 0, false},
        {MakeSender::PDFColor, ScannerEvent::None, 1, 0, 0, true},
        {MakeSender::PDFBW, ScannerEvent::None, 0, 0, 0, false},
        {MakeSender::BtnPDF, ScannerEvent::ScanButton, 0, 2, 0, false},    // "Auto - Mono"
        {MakeSender::BtnPDF, ScannerEvent::ScanButton, 1, 1, 0, true},     // "Auto - Color"
        {MakeSender::BtnPDF, ScannerEvent::ScanButton, 1, 0, 0, false},    // "Manual": the default
        {MakeSender::BtnPDF, ScannerEvent::EmailButton, 1, 0, 0, true},    // e-mail "Color" wins
        {MakeSender::PDFColor, ScannerEvent::EmailButton, 0, 0, 1, false}, // e-mail "Mono" wins
    };
    for (const Case& c : cases) {
        settings::Options o;
        o.pdfDefaultIndex = c.defaultIndex;
        o.eventScanPDF = c.scanPdf;
        o.eventEmailPDF = c.emailPdf;
        // The streamed numbers identify which row failed.
        EXPECT_EQ(colourForRun(c.sender, c.event, o), c.colour)
            << int(c.sender) << " " << int(c.event) << " " << c.defaultIndex;
    }
}

// With allowSave off, the pattern names the file and no dialog appears. Page 1 is hidden and page
// 3 unticked, so only page 2 goes in, and pdfinfo must report one page. The "xx" in the pattern
// gives a two-digit counter: doc_01.
TEST_F(MakeRun, AutomaticNameNeedsNoDialogAndHiddenOrUntickedPagesStayOut) {
    r.options.allowSave = false;
    r.options.saveAsFormat = "doc_xx.pdf";
    fs::create_directories(r.options.outPath);
    r.pages[0].shown = false;
    r.pages[2].selected = false;
    const MakePdfOutcome out = run();
    ASSERT_EQ(out.status, MakePdfOutcome::Status::Made);
    EXPECT_EQ(out.name, dir.file("PDFs") + "/doc_01.pdf");
    EXPECT_TRUE(prompts.shown.empty());
    EXPECT_NE(test::run("pdfinfo " + test::quoted(out.name)).output.find("Pages:           1"),
              std::string::npos);
    test::expectReadersAccept(out.name);
    // The host's controls are switched off first and back on last, whatever happens between.
    EXPECT_EQ(host.calls.front(), "disable");
    EXPECT_EQ(host.calls.back(), "enable");
    EXPECT_TRUE(has(host.calls, "recent " + out.name));
}

// Page 1 is hidden, so page 2 is the first included page. A user's title such as "Invoice" names
// the document. The default "Page 2" does not, and the file's stem is used instead.
TEST_F(MakeRun, DocumentInformationHasTheAuthorSettingAndTheFirstIncludedPagesTitle) {
    r.options.allowSave = false;
    r.options.saveAsFormat = "doc_xx.pdf";
    r.options.pdfAuthor = "Office team";
    fs::create_directories(r.options.outPath);
    r.pages[0].shown = false; // not in the PDF: its title does not name it
    r.pages[0].title = "Cover";
    struct Case {
        const char* secondTitle;
        bool titledByFile;
    } cases[] = {{"Invoice", false}, {"Page 2", true}};
    for (const Case& c : cases) {
        r.pages[1].title = c.secondTitle;
        const MakePdfOutcome out = run();
        ASSERT_EQ(out.status, MakePdfOutcome::Status::Made);
        EXPECT_EQ(test::pdfInfoValue(out.name, "Title"),
                  c.titledByFile ? fs::path(out.name).stem().string() : c.secondTitle);
        EXPECT_EQ(test::pdfInfoValue(out.name, "Author"), "Office team");
    }
}

// A pattern without a counter, or a counter pointing at a file that is there, names a file
// that exists: it is kept, and the new PDF gets the next free " (n)" name, which the status
// line and the after-actions name.
TEST_F(MakeRun, AutomaticNamesNeverReplaceAFile) {
    // Row 1 has no counter, so the name is fixed. Row 2's "x" takes the counter as written (7,
    // giving doc_7). Row 3 checks that an upper-case extension is kept in the numbered name.
    struct Case {
        ScannerEvent event;
        std::string pattern;
        int counter; // NextFileNumber
        std::string taken, made;
    } cases[] = {
        {ScannerEvent::None, "single", 0, "single.pdf", "single (2).pdf"},
        {ScannerEvent::None, "doc_x.pdf", 7, "doc_7.pdf", "doc_7 (2).pdf"},
        {ScannerEvent::ScanButton, "button.PDF", 0, "button.PDF", "button (2).PDF"},
    };
    r.options.allowSave = false;
    // With the prompt off, the scan-button row also names its file without a dialog.
    r.options.eventScanPrompt = false;
    fs::create_directories(r.options.outPath);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        r.event = c.event;
        // Both patterns are set, so the plain row and the button row each read the same one.
        r.options.saveAsFormat = r.options.eventScanSave = c.pattern;
        // The counter is written before each run, so row 2 names doc_7.pdf, the very file placed
        // in the way.
        settings::SettingsFile(dir.file("quillbox.ini"))
            .WriteInteger("Default", settings::keys::NextFileNumber, c.counter);
        const std::string folder = r.options.outPath + "/";
        // The taken name holds "kept"; the run must leave these bytes alone and choose " (2)".
        std::ofstream(folder + c.taken) << "kept";
        std::vector<std::string> statuses;
        host.onStatus = [&](const std::string& text) { statuses.push_back(text); };
        host.calls.clear();
        const MakePdfOutcome out = run();
        ASSERT_EQ(out.status, MakePdfOutcome::Status::Made);
        EXPECT_EQ(out.name, folder + c.made);
        EXPECT_TRUE(test::readFile(folder + c.taken) == "kept");
        test::expectReadersAccept(folder + c.made);
        EXPECT_TRUE(has(statuses, folder + c.made + " complete"));
        EXPECT_TRUE(has(host.calls, "recent " + folder + c.made));
        EXPECT_TRUE(prompts.shown.empty());
    }
}

// The save dialog offers a name: the pattern's, or a dated one when the pattern makes none.
TEST_F(MakeRun, SaveDialogProposesAName) {
    // A pattern with date tokens and a counter is filled from the fixed clock. A bare name gets
    // ".pdf" added. An empty pattern, or one whose name before ".pdf" is blank, falls back to
    // "Scan " plus the date.
    const struct {
        std::string pattern, proposed;
    } cases[] = {
        {"yyyy_mm_dd_x.pdf", "2026_03_15_1.pdf"},
        {"Invoice", "Invoice.pdf"},
        {"", "Scan 2026-03-15.pdf"},
        {" .pdf", "Scan 2026-03-15.pdf"},
    };
    fs::create_directories(r.options.outPath);
    for (const auto& c : cases) {
        r.options.saveAsFormat = c.pattern;
        prompts.fileRequests.clear();
        // A missing file answer cancels the dialog, so each run ends as NotGoing after the
        // proposal has been recorded.
        prompts.fileAnswers.push_back(std::nullopt);
        EXPECT_EQ(run().status, MakePdfOutcome::Status::NotGoing);
        ASSERT_EQ(prompts.fileRequests.size(), 1u);
        EXPECT_EQ(prompts.fileRequests[0].fileName, c.proposed) << c.pattern;
        EXPECT_TRUE(prompts.fileRequests[0].filter.starts_with("PDF files (*.pdf)|"));
    }
    // Only a preview: the counter was not moved.
    EXPECT_EQ(settings::SettingsFile(dir.file("quillbox.ini"))
                  .ReadInteger("Default", settings::keys::NextFileNumber, 0),
              0);
}

// First run: allowSave is on, so the save dialog is asked for and cancelled. The output folder has
// already been made by then.
TEST_F(MakeRun, NothingGoesOnWithoutPagesOrWhenThePromptIsCancelled) {
    prompts.fileAnswers.push_back(std::nullopt);
    EXPECT_EQ(run().status, MakePdfOutcome::Status::NotGoing);
    ASSERT_EQ(prompts.fileRequests.size(), 1u);
    EXPECT_EQ(prompts.fileRequests[0].title, "Save PDF file as...");
    EXPECT_EQ(prompts.fileRequests[0].initialFolder, r.options.outPath);
    EXPECT_TRUE(fs::is_directory(r.options.outPath)); // the output folder was made

    // With every page unticked the run stops before asking for a name, so fileRequests stays at
    // one, and only disable and enable reach the host.
    for (auto& p : r.pages)
        p.selected = false;
    host.calls.clear();
    EXPECT_EQ(run().status, MakePdfOutcome::Status::NotGoing);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"disable", "enable"}));
    EXPECT_EQ(prompts.fileRequests.size(), 1u);
}

// A folder at the target path cannot be removed the way a file can, so creating the PDF fails. The
// user is offered Retry or Cancel, and Cancel ends the run as Cancelled with the host re-enabled.
TEST_F(MakeRun, AFileInTheWayOffersRetryAndCancel) {
    const std::string name = dir.file("in-use.pdf");
    fs::create_directory(name); // cannot be cleared away like a file
    // One file answer for each of the two runs in this test.
    prompts.fileAnswers = {name, name};
    prompts.messageAnswers = {MsgButton::Cancel};
    EXPECT_EQ(run().status, MakePdfOutcome::Status::Cancelled);
    ASSERT_EQ(prompts.messages().size(), 1u);
    EXPECT_EQ(prompts.messages()[0], "Cannot create " + name + ". It may be in use.");
    EXPECT_EQ(prompts.shown.back().buttons, MsgButton::Retry | MsgButton::Cancel);
    EXPECT_EQ(host.calls.back(), "enable");

    // Retry after the other program let go.
    prompts.messageAnswers = {MsgButton::Retry};
    // Removing the folder before Retry is answered lets the second attempt create the file.
    prompts.beforeAnswer = [&] { fs::remove(name); };
    const MakePdfOutcome out = run();
    ASSERT_EQ(out.status, MakePdfOutcome::Status::Made);
    test::expectReadersAccept(name);
}

// The first run makes report.pdf. A forked child then rewrites it in a loop while the parent
// watches for the child's temporary file beside the target. Once it appears, the parent kills the
// child mid-write, and the target must still open as a whole PDF.
TEST_F(MakeRun, KilledWhileWritingLeavesTheOldFileWholeAtItsPath) {
    const std::string name = dir.file("report.pdf");
    r.makeArgument = name; // no dialog
    ASSERT_EQ(run().status, MakePdfOutcome::Status::Made);
    // The child holds a copy of the fixture and never returns from the loop, so only SIGKILL ends
    // it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        for (;;)
            run(); // writes over report.pdf again and again until it is killed
    // Kill it while it writes: its temporary file beside the target is there.
    bool writing = false;
    // The watch gives up after 60 seconds instead of hanging the test suite.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!writing && std::chrono::steady_clock::now() < deadline) {
        std::error_code ec;
        // The error_code overloads keep a file that vanishes during the listing from throwing.
        for (fs::directory_iterator it(dir.path(), ec), end; !ec && it != end; it.increment(ec))
            writing = writing || it->path().filename().string().rfind("report.pdf.~", 0) == 0;
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // This is checked only after kill and waitpid, so the child is reaped even when the test
    // fails.
    ASSERT_TRUE(writing) << "never caught the child writing";
    test::expectReadersAccept(name);
}

// Separate files are named scan_01 to scan_03, and the chosen name scan.pdf is never written. A
// folder at scan_02.pdf stops the run before any page is built, so scan_01.pdf is never made.
TEST_F(MakeRun, SeparateFilesReplaceOnlyTheirOwnNamesAndAreCheckedBeforeBuilding) {
    r.options.separateFiles = true;
    dir.write("scan.pdf", "keep me"); // the name chosen, which separate files never write
    fs::create_directory(dir.file("scan_02.pdf"));
    prompts.fileAnswers = {dir.file("scan.pdf")};
    prompts.messageAnswers = {MsgButton::Cancel};
    EXPECT_EQ(run().status, MakePdfOutcome::Status::Cancelled);
    EXPECT_EQ(prompts.messages(),
              std::vector<std::string>{cannotCreateText(dir.file("scan_02.pdf"))});
    EXPECT_FALSE(dir.exists("scan_01.pdf")); // nothing was built

    fs::remove(dir.file("scan_02.pdf"));
    dir.write("scan_02.pdf", "old page");
    // The old page's mode is set explicitly, so the check below shows that replacing the file
    // keeps its permissions rather than applying a default.
    fs::permissions(dir.file("scan_02.pdf"), fs::perms::owner_read | fs::perms::owner_write);
    prompts.fileAnswers = {dir.file("scan.pdf")};
    ASSERT_EQ(run().status, MakePdfOutcome::Status::Made);
    EXPECT_EQ(dir.read("scan.pdf"), "keep me");
    test::expectReadersAccept(dir.file("scan_02.pdf"));
    EXPECT_EQ(fs::status(dir.file("scan_02.pdf")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
}

// Each row must fail before a file name is asked for. Row 1: a stored user password the keyring
// did not give, with its reason carried in userProblem. Rows 2 and 3: owner and user passwords
// that cannot be deciphered. Row 4: a Cyrillic character at position 1 with AES-128. Row 5: a tab
// at position 3.
TEST_F(MakeRun, ProtectionTakesOnlyPasswordsThatMeanWhatTheySay) {
    r.protectionOn = true;
    const std::string cyrillic = "\u043F\u0430\u0440\u043E\u043B\u044C";
    struct Case {
        std::string owner, user, ownerStored, userStored, message;
        int cipher = pdf::kAes256;
        std::string userProblem = {};
    } cases[] = {
        // A keyring that did not give the password: its reason, and no PDF with an empty one.
        {"boss", "", "", "*keyring*",
         "The PDF user password is kept in the desktop keyring, which did not give it. The "
         "desktop keyring is locked. Unlock the keyring or type the password again in the options; "
         "no PDF was made.",
         pdf::kAes256,
         "The PDF user password is kept in the desktop keyring, which did not give it. The desktop "
         "keyring is locked."},
        {"", "", "ab!!", "",
         "The stored PDF owner password (setting ProtectionPW1) cannot be "
         "deciphered. Type the password again in the options; no PDF was "
         "made."},
        {"boss", "", "", "ab!!",
         "The stored PDF user password (setting ProtectionPW2) cannot be "
         "deciphered. Type the password again in the options; no PDF "
         "was made."},
        {"boss", cyrillic, "", "",
         "The user password cannot be used: character 1 is not one PDF passwords can hold (they "
         "take Latin letters, digits and common signs). Change it in the options; no PDF was "
         "made.",
         pdf::kAes128},
        {"boss", "ab\tc", "", "",
         "The user password cannot be used: character 3 is a control character, which PDF "
         "passwords cannot hold. Change it in the options; no PDF was made."},
    };
    for (const Case& c : cases) {
        r.options.ownerPassword = c.owner;
        r.options.userPassword = c.user;
        r.options.ownerPasswordUndeciphered = c.ownerStored;
        r.options.userPasswordUndeciphered = c.userStored;
        r.options.userPasswordProblem = c.userProblem;
        r.options.protectionCipher = c.cipher;
        prompts.shown.clear();
        EXPECT_EQ(run().status, MakePdfOutcome::Status::Failed) << c.message;
        EXPECT_EQ(prompts.messages(), std::vector<std::string>{c.message});
        EXPECT_TRUE(prompts.fileRequests.empty()); // not even asked for a name
    }
    // After all the failures, the output folder is either absent or empty.
    EXPECT_FALSE(fs::exists(r.options.outPath) && !fs::is_empty(r.options.outPath));

    // Printing opens the file with the bytes it was protected with: PDFDocEncoding up to
    // AES-128, UTF-8 with AES-256.
    r.options.ownerPasswordUndeciphered.clear();
    // A euro sign is used because its bytes differ between the two encodings named above. Setting
    // a print argument makes the run call PrintDocument, which records the password.
    r.options.userPassword = "\u20ACuro";
    r.printArgument = "default";
    const std::pair<int, std::string> printed[] = {{pdf::kRc4_128, "\xA0uro"},
                                                   {pdf::kAes256, "\u20ACuro"}};
    for (const auto& [cipher, bytes] : printed) {
        r.options.protectionCipher = cipher;
        const std::string file = dir.file("euro" + std::to_string(cipher) + ".pdf");
        prompts.fileAnswers = {file};
        ASSERT_EQ(run().status, MakePdfOutcome::Status::Made);
        // pdfinfo opens the file with the recorded bytes, which shows that printing was given the
        // same bytes the file was protected with.
        EXPECT_EQ(host.printPassword, bytes);
        EXPECT_EQ(
            test::run("pdfinfo -upw " + test::quoted(host.printPassword) + " " + test::quoted(file))
                .status,
            0);
    }
}

// Protection is on but both passwords are empty, so the run asks whether to go on unprotected,
// with No as the default. No stops the run before any name is asked. Yes makes a file that qpdf
// reports as not encrypted.
TEST_F(MakeRun, ProtectionWithoutPasswordsAsksWhetherToMakeTheFileUnprotected) {
    r.protectionOn = true;
    r.options.ownerPassword.clear();
    r.options.userPassword.clear();
    r.options.allowSave = true;
    const std::string file = dir.file("open.pdf");

    // No: nothing is made, not even a name asked for.
    prompts.messageAnswers = {MsgButton::No};
    EXPECT_EQ(run().status, MakePdfOutcome::Status::NotGoing);
    EXPECT_EQ(prompts.messages(), std::vector<std::string>{kNoPasswordsQuestion});
    EXPECT_EQ(prompts.shown.at(0).buttons, MsgButton::Yes | MsgButton::No);
    EXPECT_EQ(prompts.shown.at(0).defaultButton, MsgButton::No);
    EXPECT_TRUE(prompts.fileRequests.empty());
    EXPECT_FALSE(fs::exists(file));

    // Yes: the file is made without protection.
    prompts.shown.clear();
    prompts.messageAnswers = {MsgButton::Yes};
    prompts.fileAnswers = {file};
    ASSERT_EQ(run().status, MakePdfOutcome::Status::Made);
    EXPECT_EQ(prompts.messages(), std::vector<std::string>{kNoPasswordsQuestion});
    const auto shown = test::run("qpdf --show-encryption " + test::quoted(file));
    EXPECT_EQ(shown.status, 0);
    EXPECT_NE(shown.output.find("File is not encrypted"), std::string::npos) << shown.output;
}

// The third page's picture is removed during the run, so saving fails. The error names both the
// target and the picture, and the old report.pdf keeps its bytes. showPDF and delPDF are on, yet
// neither the viewer nor page deletion happens.
TEST_F(MakeRun, AFailedSaveIsReportedKeepsTheOldFileAndSkipsTheAfterActions) {
    const std::string name = dir.file("report.pdf");
    dir.write("report.pdf", "old contents");
    prompts.fileAnswers = {name};
    r.options.showPDF = true;
    r.options.delPDF = true;
    // The last page's picture goes away before the file is written.
    host.onStatus = [&](const std::string& text) {
        if (text == "Page 3 of 3 added")
            fs::remove(r.pages[2].fileName);
    };
    const MakePdfOutcome out = run();
    EXPECT_EQ(out.status, MakePdfOutcome::Status::Failed);
    ASSERT_EQ(prompts.messages().size(), 1u);
    EXPECT_EQ(prompts.messages()[0],
              "Cannot write " + name + ": " + r.pages[2].fileName + ": No such file or directory");
    // The save dialog is the first entry in shown, so the error message is entry 1.
    EXPECT_EQ(prompts.shown[1].icon, MsgIcon::Error);
    EXPECT_EQ(dir.read("report.pdf"), "old contents");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()),
              7); // 5 page files, the old file, PDFs: no temporary file left
    EXPECT_TRUE(shell.openedFiles.empty());
    EXPECT_FALSE(has(host.calls, "delete pages"));
    EXPECT_FALSE(has(host.calls, "recent " + name));
    EXPECT_EQ(host.calls.back(), "enable");
}

// Page 2's JPEG is given a frame type the writer rejects. The PDF is still made, with a warning
// and an empty A4 page in place of page 2.
TEST_F(MakeRun, AnUnreadablePictureGivesAnEmptyDefaultPageAndAWarning) {
    r.options.pageSize = settings::PageSize::A4;
    std::string arithmetic = test::readFile(test::dataFile("page.jpg"));
    arithmetic[arithmetic.find("\xFF\xC0") + 1] = '\xC9'; // a frame no PDF reader decodes
    dir.write("img0002.jpg", arithmetic);
    prompts.fileAnswers = {dir.file("gap.pdf")};
    const MakePdfOutcome out = run();
    ASSERT_EQ(out.status, MakePdfOutcome::Status::Made);
    ASSERT_EQ(prompts.messages().size(), 1u);
    EXPECT_EQ(prompts.messages()[0],
              "The picture of page 2 (" + dir.file("img0002.jpg") +
                  ") could not be used: arithmetic-coded JPEG is not supported. The PDF has an "
                  "empty page in its place.");
    test::expectReadersAccept(out.name);
    const std::string info = test::run("pdfinfo -f 2 -l 2 " + test::quoted(out.name)).output;
    EXPECT_NE(info.find("Page    2 size:  595.276 x 841.89 pts (A4)"), std::string::npos) << info;
    // pdfimages -list prints two header lines; tail drops them, so wc counts one line per image:
    // two, for pages 1 and 3.
    EXPECT_EQ(
        test::run("pdfimages -list " + test::quoted(out.name) + " | tail -n +3 | wc -l").output,
        "2\n");
}

// Send mode writes every page to tmp.pdf in the program folder, even with separate files on. It
// asks nothing and hands the file to the send dialog. delPDF then deletes the pages, and no
// recent-file entry is added.
TEST_F(MakeRun, SendModeWritesTmpPdfAndHandsItToTheSendDialog) {
    r.sendMode = true;
    r.options.delPDF = true;
    r.options.separateFiles = true; // the dialog sends one document: all pages go into tmp.pdf
    MakePdfOutcome out = run();
    ASSERT_EQ(out.status, MakePdfOutcome::Status::Made);
    EXPECT_EQ(out.name, dir.file("tmp.pdf"));
    EXPECT_FALSE(fs::exists(dir.file("tmp_01.pdf")));
    EXPECT_NE(test::run("pdfinfo " + test::quoted(out.name))
                  .output.find("Pages:           " + std::to_string(r.pages.size()) + "\n"),
              std::string::npos);
    EXPECT_TRUE(prompts.shown.empty());
    EXPECT_EQ(host.calls,
              (std::vector<std::string>{"disable", "send dialog", "delete pages", "enable"}));
    test::expectReadersAccept(out.name);

    // Cancelled: the file goes.
    host.calls.clear();
    // A cancelled send dialog removes tmp.pdf and deletes no pages.
    host.sendDialogResult = false;
    out = run();
    EXPECT_FALSE(fs::exists(dir.file("tmp.pdf")));
    EXPECT_EQ(host.calls, (std::vector<std::string>{"disable", "send dialog", "enable"}));

    // A transfer still running: a warning and nothing else.
    host.calls.clear();
    // A send still running stops the run before it even disables the host: the call list stays
    // empty, and only the warning is shown.
    host.busy = true;
    EXPECT_EQ(run().status, MakePdfOutcome::Status::Busy);
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(prompts.messages().back(), "You must wait until previous send has completed.");
}

// A scan-button run ignores separateFiles and makes one file from eventScanSave. It opens that
// file because eventScanView is on, and clears the scanner event.
TEST_F(MakeRun, ScannerButtonRunsMakeOneFileAndCarryOutTheirOwnActions) {
    r.options.separateFiles = true; // not for a button run
    r.options.eventScanPrompt = false;
    r.options.eventScanSave = "button_x.pdf";
    r.options.eventScanView = true;
    r.options.eventScanClose = false;
    r.event = ScannerEvent::ScanButton;
    MakePdfOutcome out = run();
    ASSERT_EQ(out.status, MakePdfOutcome::Status::Made);
    EXPECT_EQ(out.files, (std::vector<std::string>{dir.file("PDFs") + "/button_1.pdf"}));
    EXPECT_EQ(shell.openedFiles, out.files);
    EXPECT_TRUE(has(host.calls, "clear event"));

    // The e-mail button asks for a name because eventEmailPrompt is on. It then mails the file and
    // ends the program, so "enable" never follows "end".
    r.event = ScannerEvent::EmailButton;
    r.options.eventEmailPrompt = true;
    r.options.eventEmailClose = true;
    prompts.fileAnswers = {dir.file("mailed.pdf")};
    host.calls.clear();
    out = run();
    EXPECT_EQ(out.name, dir.file("mailed.pdf"));
    EXPECT_EQ(host.calls, (std::vector<std::string>{"disable", "recent " + out.name,
                                                    "mail " + out.name, "end"}));
    EXPECT_TRUE(out.endedProgram);
}

// With "yes" the print dialog is shown once for all three separate files. Each one-page file is
// printed on the chosen printer to page 1, and its own path is stamped into its text.
TEST_F(MakeRun, PrintWithADialogStampsAndPrintsEachSeparateFile) {
    r.options.separateFiles = true;
    r.printArgument = "yes";
    prompts.fileAnswers = {dir.file("scan.pdf")};
    prompts.printerAnswers = {std::string("Office")};
    const MakePdfOutcome out = run();
    ASSERT_EQ(out.files.size(), 3u);
    EXPECT_EQ(std::count_if(prompts.shown.begin(), prompts.shown.end(),
                            [](const auto& s) { return s.kind == "print"; }),
              1);
    for (const std::string& f : out.files) {
        EXPECT_TRUE(has(host.calls, "print " + f + " on 'Office' to 1"));
        EXPECT_NE(test::run("pdftotext " + test::quoted(f) + " -").output.find(f),
                  std::string::npos);
    }

    // One file and a cancelled dialog: no stamp, no job.
    r.options.separateFiles = false;
    prompts.fileAnswers = {dir.file("one.pdf")};
    host.calls.clear();
    run();
    // Three form feeds and no text: three pages with no stamp.
    EXPECT_EQ(test::run("pdftotext " + test::quoted(dir.file("one.pdf")) + " -").output, "\f\f\f");
    EXPECT_FALSE(std::any_of(host.calls.begin(), host.calls.end(),
                             [](const std::string& c) { return c.rfind("print", 0) == 0; }));
}
