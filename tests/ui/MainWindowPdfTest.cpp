// Make PDF, printing, the recent-file menus and mail through the main window, offscreen, with
// scripted answers and real page files.
#include "support/Child.h"
#include "support/ScriptedPrompts.h"
#include "ui/pages/GalleryModel.h"
#include "ui/pages/GalleryView.h"
#include "ui/shell/QtPrompts.h"
#include "ui/shell/TFrmMain.h"

#include "quillbox/imaging/JpegFile.h"
#include "quillbox/pages/PageStore.h"
#include "quillbox/pdfmaking/MakePdf.h"
#include "quillbox/settings/Options.h"
#include "quillbox/settings/SettingsFile.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

using namespace qbx;
using namespace qbx::ui;
using qbx::test::child;
namespace fs = std::filesystem;

namespace {

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string, so
// callers cannot tell a missing file from an empty one.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Loads a test input from the pdfwriter folder under the test data directory, for example
// "page.jpg" or "mono1.tif".
std::string fixture(const char* name) {
    return slurp(std::string(QBX_TEST_DATA) + "/pdfwriter/" + name);
}

// A command's standard output and error, and whether it exited with 0.
std::pair<bool, std::string> run(const QString& program, const QStringList& args) {
    // Runs an external tool synchronously and returns its exit result together with its text
    // output.
    QProcess p;
    // Merged channels put the tool's error messages into the same text that callers search, so a
    // failure's reason can be printed with qWarning.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    // Waits at most one minute for the tool to finish.
    p.waitForFinished(60000);
    // Success needs both a normal exit and exit code 0. A crash or a non-zero code makes the first
    // member false, whatever the tool printed.
    return {p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, p.readAll().toStdString()};
}

// qpdf --check passes (with the password when given).
bool qpdfAccepts(const std::string& file, const std::string& password = {}) {
    // qpdf takes the password before the check option, so it is added to the argument list first.
    QStringList args;
    if (!password.empty())
        args << QString::fromStdString("--password=" + password);
    args << "--check" << QString::fromStdString(file);
    const auto [ok, out] = run("qpdf", args);
    // The exit code alone is not enough: the output must also contain qpdf's all-clear phrase. On
    // failure the full output is logged so the failing check shows why.
    if (!ok || out.find("No syntax or stream encoding errors") == std::string::npos) {
        qWarning("%s", out.c_str());
        return false;
    }
    return true;
}

// Page count as pdfinfo reports it, or -1 when the output has no "Pages:" line, for example when
// the file is missing.
int pageCount(const std::string& file) {
    const std::string info = run("pdfinfo", {QString::fromStdString(file)}).second;
    const auto at = info.find("Pages:");
    // The offset of 6 skips the six characters of "Pages:". std::stoi then skips the padding
    // spaces, so "Pages:          38" gives 38.
    return at == std::string::npos ? -1 : std::stoi(info.substr(at + 6));
}

// Image widths in page order, from pdfimages -list.
std::vector<int> imageWidths(const std::string& file) {
    // pdfimages lists one row per image. The first four columns are page, image number, type and
    // width.
    const std::string list = run("pdfimages", {"-list", QString::fromStdString(file)}).second;
    std::vector<int> widths;
    std::istringstream in(list);
    std::string line;
    // The first two lines of the listing are the column titles and the dashed rule below them, so
    // both are read and dropped.
    std::getline(in, line);
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string page, num, type;
        int width = 0;
        // Only the first four fields are parsed. If the width does not parse, it stays 0 and the
        // row still counts, so the vector's size is always the number of image rows.
        f >> page >> num >> type >> width;
        widths.push_back(width);
    }
    return widths;
}

} // namespace

// Drives the main window end to end. Every test starts with five real page files in a fresh
// program folder, and external tools check the PDFs the window writes.
class MainWindowPdfTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> home;
    // Answers queued by each test for file and message questions, and a record of what was asked.
    test::ScriptedPrompts prompts;
    // Records the files and folders the window asks the desktop to open, instead of opening them.
    test::RecordingShell shell;
    FixedClock clock;
    // Options written to the settings file by start(); tests change them before calling start().
    settings::Options live;
    // Counts calls to the window's end-program hook, so a test can see whether the window would
    // have quit.
    int ended = 0;
    // Name of the printer a print job was prepared for. It stays "unset" when no job is prepared.
    QString printerUsed;
    // File that print jobs are redirected to, so the printed pages can be checked like any PDF.
    std::string printedTo;

    // Program folder path with a trailing slash, so file() can simply append a name.
    std::string folder() const { return home->path().toStdString() + "/"; }
    std::string file(const std::string& name) const { return folder() + name; }

    // Five page file pairs: pages 2 and 5 are the wide picture, the others the tall one.
    void fivePages() {
        // Writes img0001 to img0005, each a colour JPEG plus a TIFF twin. All twins are the same
        // mono fixture, so in a black-and-white PDF only a rebuilt twin differs from the rest.
        for (int i = 1; i <= 5; ++i) {
            const std::string n = "img000" + std::to_string(i);
            std::ofstream(file(n + ".jpg"), std::ios::binary)
                << fixture(i == 2 || i == 5 ? "wide.jpg" : "page.jpg");
            std::ofstream(file(n + ".tif"), std::ios::binary) << fixture("mono1.tif");
        }
    }

    // Builds and shows the main window on the test's folder, with the scripted prompts, the
    // recording shell (or the one given) and the fixed clock.
    std::unique_ptr<TFrmMain> start(std::vector<std::string> args = {}, Shell* useShell = nullptr) {
        {
            // Without the options dialog the window reads the options from the settings file.
            settings::SettingsFile ini(file("quillbox.ini"));
            // Tips are switched off so that running the start-up timer opens no tip dialog that
            // would block the test.
            live.showTips = false;
            settings::saveOptions(ini, "Default", live);
        }
        // The arguments are the command-line words the window reads as name and value pairs, for
        // example {"make", path}.
        MainWindowServices s;
        s.args = std::move(args);
        s.prompts = &prompts;
        s.shell = useShell ? useShell : &shell;
        s.clock = &clock;
        auto w = std::make_unique<TFrmMain>(std::move(s));
        // Quitting is only counted, so the window stays alive for the assertions that follow.
        w->EndProgramAtOnce = [this] { ++ended; };
        // Every print job goes to printedTo as a PDF file instead of a real device. The printer
        // name is still recorded, so the choice of printer can be checked.
        w->PreparePrinter = [this](QPrinter& p) {
            printerUsed = p.printerName();
            p.setOutputFileName(QString::fromStdString(printedTo));
        };
        // The start-up timer is run directly rather than waited for. After this the window is
        // enabled and its pages are loaded.
        w->show();
        w->runStartTimer();
        return w;
    }

    // Leaves exactly the pages at these positions (0-based) ticked.
    static void tickOnly(TFrmMain& w, std::initializer_list<int> positions) {
        // Visits every page in gallery order. A page whose position is in the list ends up ticked;
        // all others end up unticked.
        for (int i = 0; i < w.store().count(); ++i) {
            const bool want = std::find(positions.begin(), positions.end(), i) != positions.end();
            // Only pages whose tick differs are changed, so pages that already match are not
            // touched.
            if (w.store().page(i).selected != want)
                w.store().setSelected(i, want);
        }
    }

    // Looks up a menu action by object name. It gives null when no action has that name.
    QAction* item(TFrmMain& w, const char* name) { return w.findChild<QAction*>(name); }

private slots:
    // Runs before each test: a new temporary program folder, fresh prompts and shell, and default
    // options rooted in that folder.
    void init() {
        home = std::make_unique<QTemporaryDir>();
        // The window finds its program folder through QUILLBOX_HOME, so each test works only
        // inside its own temporary directory.
        qputenv("QUILLBOX_HOME", home->path().toUtf8());
        prompts = {};
        shell = {};
        live = settings::defaultOptions(folder());
        // No viewer is started after a PDF is made unless a test asks for it.
        live.showPDF = false;
        ended = 0;
        // A sentinel value, so a test can tell a job prepared for a printer apart from no job at
        // all.
        printerUsed = "unset";
        printedTo = file("printed.pdf");
        fivePages();
    }

    // Only the pages in view have tiles: a page unticked on a tile that then scrolled away stays
    // out, and pages never shown go in.
    void ticksOfPagesOutOfViewDecide() {
        // Adds 35 more page pairs, img0006 to img0040, making 40 pages: far more than the gallery
        // shows at once.
        for (int i = 6; i <= 40; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "img%04d", i);
            std::ofstream(file(std::string(name) + ".jpg"), std::ios::binary)
                << fixture("page.jpg");
            std::ofstream(file(std::string(name) + ".tif"), std::ios::binary)
                << fixture("mono1.tif");
        }
        auto w = start();
        GalleryView& g = w->gallery();
        // Scrolls a page into view and clicks its tick box, which unticks it because every page
        // starts ticked.
        const auto clickTick = [&g](int position) {
            g.scrollToPage(position);
            QCoreApplication::processEvents(); // the batched layout
            QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, g.partsOf(position).tick.center());
        };
        // Position 1 is page 2 and position 39 is page 40. Both are unticked while they are in
        // view.
        clickTick(1);
        clickTick(39);
        // Scrolling back to the top leaves page 40 out of view. Its untick must still hold.
        g.verticalScrollBar()->setValue(0);
        // 40 pages minus the two unticked ones leaves 38 selected.
        QCOMPARE(child<QLabel>(*w, "LblCount").text(), QString("40 pages (38 selected)"));
        // The save dialog is answered with many.pdf before the command asks.
        prompts.fileAnswers = {file("many.pdf")};
        child<QAction>(*w, "PDFColor").trigger();

        const std::string out = file("many.pdf");
        QVERIFY(qpdfAccepts(out));
        // 38 pages: every page except 2 and 40, including pages that never had a tile.
        QCOMPARE(pageCount(out), 38);
        const std::string pdf = slurp(out);
        // Pages 21 and 39 each get a default bookmark with their own page number, even though
        // neither was ever on screen when the PDF was made.
        QVERIFY(pdf.find("/Title (Page 21)") != std::string::npos);
        QVERIFY(pdf.find("/Title (Page 39)") != std::string::npos);
        QVERIFY(pdf.find("/Title (Page 2)") == std::string::npos);
        QVERIFY(pdf.find("/Title (Page 40)") == std::string::npos);
    }

    void twoOfFiveTickedColourInGalleryOrder() {
        auto w = start();
        QCOMPARE(w->store().count(), 5);
        // Ticks positions 3 and 1, given in reverse on purpose. The PDF must still follow gallery
        // order, page 2 before page 4.
        tickOnly(*w, {3, 1});
        QAbstractItemModel& pages = *w->gallery().model();
        // Page 2 gets a draft title and page 4 an empty one. The PDF must take the drafts, so page
        // 4 gets no "Page 4" bookmark.
        pages.setData(pages.index(1, 0), "Invoice", GalleryModel::TitleDraftRole);
        pages.setData(pages.index(3, 0), "", GalleryModel::TitleDraftRole);
        prompts.fileAnswers = {file("two.pdf")};
        child<QAction>(*w, "PDFColor").trigger();

        const std::string out = file("two.pdf");
        QVERIFY(qpdfAccepts(out));
        QCOMPARE(pageCount(out), 2);
        // Pages 2 and 5 use the wide fixture and page 4 uses the tall one, so the first two image
        // widths differ only if the order is right.
        const int wide = imageWidths(out)[0], tall = imageWidths(out)[1];
        QVERIFY(wide != tall); // page 2 (wide) first, then page 4
        QCOMPARE(imageWidths(file("two.pdf")).size(), size_t(2));
        const std::string pdf = slurp(out);
        QVERIFY(pdf.find("/Title (Invoice)") != std::string::npos);
        // No default "Page n" title appears, because the empty draft of page 4 suppresses its
        // bookmark.
        QVERIFY(pdf.find("/Title (Page") == std::string::npos);
        // The colour command embeds the JPEG pages as they are, so the PDF has DCT streams and no
        // fax-coded ones.
        QVERIFY(pdf.find("/DCTDecode") != std::string::npos);
        QVERIFY(pdf.find("/CCITTFaxDecode") == std::string::npos);
        // The new file becomes the first entry of the recent list in the settings file.
        QCOMPARE(settings::SettingsFile(file("quillbox.ini")).ReadString("Default", "File1", ""),
                 out);
        // After the work the button is enabled again, and the window has not asked to quit.
        QVERIFY(child<QPushButton>(*w, "BtnPDF").isEnabled());
        QCOMPARE(ended, 0);
    }

    void separateFilesEachWithItsBookmarkAndTheLastOneDelivered() {
        // Each ticked page goes into its own file, and showPDF is on to check which of the files
        // the viewer gets.
        live.separateFiles = true;
        live.showPDF = true;
        auto w = start();
        tickOnly(*w, {0, 2, 4});
        prompts.fileAnswers = {file("scan.pdf")};
        child<QPushButton>(*w, "BtnPDF").click();
        for (int j = 1; j <= 3; ++j) {
            // Separate files take the chosen name plus a two-digit counter: scan_01.pdf,
            // scan_02.pdf, scan_03.pdf.
            const std::string f = file("scan_0" + std::to_string(j) + ".pdf");
            QVERIFY(qpdfAccepts(f));
            QCOMPARE(pageCount(f), 1);
            const std::string pdf = slurp(f);
            // File j holds the page at position 2j-2, so its bookmark is "Page 2j-1". For j = 2
            // that is position 2 and "Page 3".
            QVERIFY(pdf.find("/Title (Page " + std::to_string(2 * j - 1) + ")") !=
                    std::string::npos);
            QVERIFY(pdf.find("/Dest [") != std::string::npos);
        }
        // Only the last file written is handed to the viewer.
        QCOMPARE(shell.openedFiles, std::vector<std::string>{file("scan_03.pdf")});
        // The recent menu labels its first entry "&0" followed by the path, and that entry is the
        // last file written.
        QCOMPARE(item(*w, "Recent1b")->text(), QString::fromStdString("&0 " + file("scan_03.pdf")));
        // The chosen name itself is never written; only the numbered files are.
        QVERIFY(!fs::exists(file("scan.pdf")));
    }

    // Checks that with the show-if-several-pages setting a one-page PDF opens without the bookmark
    // panel but still carries its bookmark.
    void showIfSeveralWithOnePageKeepsTheBookmark() {
        live.bookmarks = settings::BookmarkDisplay::ShowIfSeveralPages;
        // With allowSave off nothing is asked: the file is named from saveAsFormat and written to
        // the output folder.
        live.allowSave = false;
        live.saveAsFormat = "single";
        auto w = start();
        tickOnly(*w, {0});
        child<QPushButton>(*w, "BtnPDF").click();
        const std::string out = live.outPath + "/single.pdf";
        QVERIFY(qpdfAccepts(out));
        const std::string pdf = slurp(out);
        // With only one page the viewer is told not to open the bookmark panel, yet the bookmark
        // itself is written.
        QVERIFY(pdf.find("/PageMode /UseNone") != std::string::npos);
        QVERIFY(pdf.find("/Title (Page 1)") != std::string::npos);
        // No save dialog was requested.
        QVERIFY(prompts.fileRequests.empty());
    }

    // Auto-saving twice with a pattern without a counter: two files, and the status line names
    // the one just written.
    void autoSaveTwiceKeepsTheFirstFile() {
        // Auto-save with the fixed name "single" and no counter in the pattern.
        live.allowSave = false;
        live.saveAsFormat = "single";
        auto w = start();
        tickOnly(*w, {0});
        child<QPushButton>(*w, "BtnPDF").click();
        const std::string first = live.outPath + "/single.pdf";
        const std::string bytes = slurp(first);
        QVERIFY(qpdfAccepts(first));
        tickOnly(*w, {1, 2});
        child<QPushButton>(*w, "BtnPDF").click();
        // The second run finds single.pdf already there and writes "single (2).pdf" beside it.
        const std::string second = live.outPath + "/single (2).pdf";
        QCOMPARE(pageCount(second), 2);
        // The first file's bytes are unchanged, so it was neither rewritten nor replaced.
        QCOMPARE(slurp(first), bytes);
        QCOMPARE(child<QLabel>(*w, "StatusText").text(),
                 QString::fromStdString(second + " complete"));
        QVERIFY(!child<QTimer>(*w, "StatusTimer").isActive()); // it stays
        // Neither run showed any message.
        QVERIFY(prompts.shown.empty());
    }

    // Checks an encrypted black-and-white PDF using the first cipher setting with every permission
    // switched off.
    void protection40BitWithNothingAllowed() {
        live.ownerPassword = "boss";
        live.userPassword = "reader";
        // Cipher 0 and every permission flag false.
        live.protectionCipher = 0;
        live.protection.fill(false);
        auto w = start();
        // Protection is off by default, so one trigger switches it on for this run.
        child<QAction>(*w, "Encrypt1").trigger();
        QVERIFY(child<QAction>(*w, "Encrypt1").isChecked());
        tickOnly(*w, {0, 1});
        prompts.fileAnswers = {file("locked.pdf")};
        child<QAction>(*w, "PDFBW").trigger();
        const std::string out = file("locked.pdf");
        // Either password opens the file for qpdf.
        QVERIFY(qpdfAccepts(out, "reader"));
        QVERIFY(qpdfAccepts(out, "boss"));
        // Without a password qpdf cannot check the file, because a user password is set.
        QVERIFY(!run("qpdf", {"--check", QString::fromStdString(out)}).first);
        const std::string pdf = slurp(out);
        QVERIFY(pdf.find("/P -64") != std::string::npos);
        // The black-and-white command embeds the TIFF twins as fax-coded images.
        QVERIFY(pdf.find("/CCITTFaxDecode") != std::string::npos);
    }

    // Checks that a "make" argument writes the given file without asking anything and then asks
    // the window to quit.
    void makeArgumentWritesThatFileAndEnds() {
        const std::string out = file("x/out.pdf");
        // The output folder exists, so the given path can be written without a question.
        fs::create_directories(file("x"));
        auto w = start({"make", out});
        // With "make" and a .pdf path the button reads "&OK".
        QCOMPARE(child<QPushButton>(*w, "BtnPDF").text(), QString("&OK"));
        child<QPushButton>(*w, "BtnPDF").click();
        // No message box and no save dialog: the path came from the argument.
        QVERIFY(prompts.shown.empty());
        QVERIFY(qpdfAccepts(out));
        QCOMPARE(pageCount(out), 5);
        // The window asked to quit exactly once after writing.
        QCOMPARE(ended, 1);
    }

    // Checks that in embedded mode the same "make" run writes its file and then keeps the window
    // open.
    void embeddedModeSaysDoneAndStaysOpen() {
        // An empty scan89.dll in the program folder puts the window into embedded mode.
        std::ofstream(file("scan89.dll")) << "";
        const std::string out = file("embedded.pdf");
        auto w = start({"make", out});
        // In embedded mode the button reads "&Done" instead of "&OK".
        QCOMPARE(child<QPushButton>(*w, "BtnPDF").text(), QString("&Done"));
        child<QPushButton>(*w, "BtnPDF").click();
        QVERIFY(qpdfAccepts(out));
        // The PDF is written but the window does not ask to quit, and the button stays usable.
        QCOMPARE(ended, 0);
        QVERIFY(child<QPushButton>(*w, "BtnPDF").isEnabled());
    }

    // Checks that "print default" stamps the file's path on page one only and prints both pages on
    // the default printer.
    void printDefaultStampsPageOneAndPrintsOnTheDefaultPrinter() {
        const std::string out = file("stamped.pdf");
        // "make" names the output and "print default" asks for a print job on the system's default
        // printer.
        auto w = start({"make", out, "print", "default"});
        tickOnly(*w, {0, 1});
        child<QPushButton>(*w, "BtnPDF").click();
        QVERIFY(qpdfAccepts(out));
        // pdftotext with -f 1 -l 1 extracts only page 1's text to standard output.
        const std::string page1 =
            run("pdftotext", {"-f", "1", "-l", "1", QString::fromStdString(out), "-"}).second;
        QVERIFY2(page1.find(out) != std::string::npos, page1.c_str());
        const std::string page2 =
            run("pdftotext", {"-f", "2", "-l", "2", QString::fromStdString(out), "-"}).second;
        // Page 2 carries no stamp.
        QVERIFY(page2.find(out) == std::string::npos);
        const std::string pdf = slurp(out);
        // The stamp is set in Courier and drawn with an opacity of 0.7, for either fill or stroke.
        QVERIFY(pdf.find("/BaseFont /Courier") != std::string::npos);
        QVERIFY(pdf.find("/ca 0.7") != std::string::npos ||
                pdf.find("/CA 0.7") != std::string::npos);
        // The job: the default printer (no name chosen), both pages.
        QCOMPARE(printerUsed, QPrinterInfo::defaultPrinterName());
        // The redirected print output is itself a valid PDF with the same two pages.
        QVERIFY(qpdfAccepts(printedTo));
        QCOMPARE(pageCount(printedTo), 2);
    }

    // Checks that an output path in a missing folder is reported before any PDF is built and that
    // a Cancel answer ends the run there.
    void anOutputThatCannotBeCreatedIsAskedAboutAndNothingFollows() {
        live.showPDF = true;
        auto w = start({"make", file("missing/folder/out.pdf")});
        // The one message box is answered with Cancel.
        prompts.messageAnswers = {MsgButton::Cancel};
        child<QPushButton>(*w, "BtnPDF").click();
        // Settled before building: the folder takes no new file.
        QCOMPARE(prompts.messages(), std::vector<std::string>{pdfmaking::cannotCreateText(
                                         file("missing/folder/out.pdf"))});
        // After the refusal nothing follows: no quit, no viewer, no recent entry, and the button
        // is usable again.
        QCOMPARE(ended, 0);
        QVERIFY(shell.openedFiles.empty());
        QVERIFY(item(*w, "Recent1b")->text().isEmpty() || !item(*w, "Recent1b")->isVisible());
        QVERIFY(child<QPushButton>(*w, "BtnPDF").isEnabled());
    }

    // Checks that broken and missing page files are reported in one message while the readable
    // pages load and go into the PDF.
    void unreadablePagesAreReportedOnceAndTheOthersGoIntoThePdf() {
        // Page 2's picture becomes an empty file.
        std::ofstream(file("img0002.jpg"), std::ios::binary | std::ios::trunc);
        // Page 4's picture becomes sixteen bytes that are not a JPEG.
        std::ofstream(file("img0004.jpg"), std::ios::binary | std::ios::trunc)
            << std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
        fs::remove(file("img0005.tif")); // a run killed before the twin was written
        // Leftovers of killed writes, from a run long gone.
        const std::string dead = "2147480000";
        for (const std::string& name :
             {"img0006.jpg.~" + dead + "-0", std::string("pages.ini.new")}) {
            std::ofstream(file(name)) << "x";
            // The leftovers are dated an hour back so that they count as old rather than as writes
            // still in progress.
            fs::last_write_time(file(name),
                                fs::file_time_type::clock::now() - std::chrono::hours(1));
        }
        // An unfinished PDF leftover goes into the output folder, which has to exist first.
        fs::create_directories(live.outPath);
        const std::string partial = live.outPath + "/old.pdf.part" + dead + "-0";
        std::ofstream(partial) << "x";
        fs::last_write_time(partial, fs::file_time_type::clock::now() - std::chrono::hours(1));

        auto w = start();
        // Pages 2 and 4 are dropped, leaving pages 1, 3 and 5.
        QCOMPARE(w->store().count(), 3);
        // Both bad pages are reported together in a single message.
        QCOMPARE(prompts.messages().size(), size_t(1));
        const std::string report = prompts.messages()[0];
        QVERIFY2(report.find("img0002.jpg: ") != std::string::npos, report.c_str());
        QVERIFY2(report.find("img0004.jpg: ") != std::string::npos, report.c_str());
        QVERIFY(!child<QLabel>(*w, "StatusText").text().startsWith("loading"));
        // The bad file is left on disk as it was, still empty.
        QCOMPARE(slurp(file("img0002.jpg")), std::string());
        QTRY_VERIFY(fs::exists(file("img0005.tif"))); // made once the gallery shows
        // The leftovers from killed writes have been removed from both folders.
        QVERIFY(!fs::exists(file("img0006.jpg.~" + dead + "-0")));
        QVERIFY(!fs::exists(file("pages.ini.new")));
        QVERIFY(!fs::exists(partial));

        prompts.fileAnswers = {file("bw.pdf")};
        child<QAction>(*w, "PDFBW").trigger();
        QVERIFY(qpdfAccepts(file("bw.pdf")));
        // The three loaded pages all reach the black-and-white PDF.
        QCOMPARE(pageCount(file("bw.pdf")), 3);
        // Page 5's twin was made again from its own colour file (the others are the mono fixture).
        const std::vector<int> widths = imageWidths(file("bw.pdf"));
        QCOMPARE(widths.size(), size_t(3));
        // The rebuilt twin of page 5 has the width of its own colour picture.
        QCOMPARE(widths[2], imaging::readJpegInfo(file("img0005.jpg")).width);
        // Page 1 still uses the mono fixture twin, whose width differs from page 5's.
        QVERIFY(widths[0] != widths[2]);
    }

    // Checks that the recent-file submenus show, label and act on the entries of the settings
    // file's list.
    void recentMenusFollowTheList() {
        // This second handle on the settings file lets the test change the list while the window
        // runs.
        settings::SettingsFile ini(file("quillbox.ini"));
        // With addRecent off, AddRecentFile only rebuilds the menus from the file and adds
        // nothing.
        live.addRecent = false;
        auto w = start();
        // Empty: the View and Send submenus and Clear list are hidden, Browse.. stays.
        for (const char* name : {"ViewPDF1", "SendPDFEmail1", "Clearlist1", "N9", "N12"})
            QVERIFY2(!item(*w, name)->isVisible(), name);
        // The folder-browsing entry stays visible with an empty list.
        QVERIFY(item(*w, "Openpages1")->isVisible());
        // Options that show every menu entry do not show the empty submenus either.
        w->applyVisibility(live);
        QVERIFY(!item(*w, "ViewPDF1")->isVisible() && !item(*w, "SendPDFEmail1")->isVisible());

        // With "Add PDF to Recent list" unticked nothing changes, but the menus are rebuilt.
        ini.WriteString("Default", "File1", "/o/a.pdf");
        ini.WriteString("Default", "File3", "/o/c.pdf");
        // /o/new.pdf is not added: File1 still holds /o/a.pdf.
        w->AddRecentFile("/o/new.pdf");
        QCOMPARE(ini.ReadString("Default", "File1", ""), std::string("/o/a.pdf"));
        // The three menus use the suffixes "", "a" and "b", and all three are built the same way.
        for (const char* suffix : {"", "a", "b"}) {
            QCOMPARE(item(*w, qPrintable(QString("Recent1%1").arg(suffix)))->text(),
                     QString("&0 /o/a.pdf"));
            QVERIFY(item(*w, qPrintable(QString("Recent1%1").arg(suffix)))->isVisible());
            // File2 is missing, so its entry is hidden, and the numbering keeps the key's place:
            // File3 is labelled "&2", not "&1".
            QVERIFY(!item(*w, qPrintable(QString("Recent2%1").arg(suffix)))->isVisible());
            QCOMPARE(item(*w, qPrintable(QString("Recent3%1").arg(suffix)))->text(),
                     QString("&2 /o/c.pdf"));
        }
        QVERIFY(item(*w, "ViewPDF1")->isVisible() && item(*w, "Clearlist1")->isVisible());
        // With a file to offer, the options still decide.
        settings::Options noView = live;
        // Clearing bit 1 of the menu flags hides the View submenu while the Send submenu stays.
        noView.menuEnableFlags &= ~(1 << 1);
        w->applyVisibility(noView);
        QVERIFY(!item(*w, "ViewPDF1")->isVisible() && item(*w, "SendPDFEmail1")->isVisible());
        // The full options are restored for the steps that follow.
        w->applyVisibility(live);

        // View: a missing file is reported; an existing one goes to the viewer.
        item(*w, "Recent1b")->trigger();
        // /o/a.pdf does not exist, so opening it from the "b" menu reports it instead of starting
        // the viewer.
        QCOMPARE(prompts.messages(), std::vector<std::string>{"Can't find /o/a.pdf."});
        std::ofstream(file("real.pdf")) << "%PDF";
        // File1 now names a real file. The following AddRecentFile call is what makes the menus
        // pick it up.
        ini.WriteString("Default", "File1", file("real.pdf"));
        w->AddRecentFile(file("real.pdf")); // not added (unticked): the menus are rebuilt
        // The existing file goes to the viewer through the shell.
        item(*w, "Recent1b")->trigger();
        QCOMPARE(shell.openedFiles, std::vector<std::string>{file("real.pdf")});

        // Clearing the list removes File1 from the settings file, and the View submenu hides
        // again.
        item(*w, "Clearlist1")->trigger();
        QVERIFY(!ini.KeyExists("Default", "File1"));
        QVERIFY(!item(*w, "ViewPDF1")->isVisible());
    }

    // Checks that a made PDF, and the recent list's e-mail entry, both open a compose window
    // through xdg-email with subject, body and attachment.
    void composeWindowThroughXdgEmail() {
        // A stand-in xdg-email on PATH records its arguments.
        const std::string bin = file("bin");
        fs::create_directories(bin);
        const std::string record = file("xdg-email.args");
        // The script writes each argument on its own line to a temporary file and then renames it,
        // so the record appears only when it is complete.
        std::ofstream(bin + "/xdg-email")
            << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" << record << ".tmp'\nmv '"
            << record << ".tmp' '" << record << "'\n";
        // owner_all makes the script executable for the test's user.
        fs::permissions(bin + "/xdg-email", fs::perms::owner_all);
        const QByteArray oldPath = qgetenv("PATH");
        // The script's folder goes first in PATH, so it is found before any system xdg-email.
        qputenv("PATH", QByteArray::fromStdString(bin) + ":" + oldPath);

        // The real desktop shell is used here, because the recording shell never starts a program.
        QtShell desktop;
        live.sendEmail = true;
        // With no recipient set, the compose window opens with an empty To field.
        live.sendEmailTo = "";
        auto w = start({"make", file("mailme.pdf")}, &desktop);
        child<QPushButton>(*w, "BtnPDF").click();
        // The tool runs in the background, so the test waits up to ten seconds for the record.
        QTRY_VERIFY_WITH_TIMEOUT(fs::exists(record), 10000);
        const std::string args = slurp(record);
        // The subject is "Scan " plus the file name, the body is the file name, and the attachment
        // is the full path.
        QVERIFY2(args.find("--subject\nScan mailme.pdf\n") != std::string::npos, args.c_str());
        QVERIFY(args.find("--body\nmailme.pdf\n") != std::string::npos);
        QVERIFY(args.find("--attach\n" + file("mailme.pdf") + "\n") != std::string::npos);

        // The recent list's e-mail item: the same compose window.
        fs::remove(record);
        // The "a" suffix menu is the e-mail one. Its first entry is the file just made.
        item(*w, "Recent1a")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(fs::exists(record), 10000);
        QVERIFY(slurp(record).find("--attach\n" + file("mailme.pdf") + "\n") != std::string::npos);
        // PATH is restored so later tests find the system tools again.
        qputenv("PATH", oldPath);
    }
};

// Creates the application the widgets need, then runs every private slot as a test.
QTEST_MAIN(MainWindowPdfTest)
#include "MainWindowPdfTest.moc"
