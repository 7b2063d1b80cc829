// Pages from elsewhere through the main window, offscreen: Import PDF (Browse, the recent
// files, the "open" argument), paste from the clipboard and files dropped on the gallery.
#include "support/Child.h"
#include "support/ScriptedPrompts.h"
#include "ui/pages/GalleryView.h"
#include "ui/shell/QtPrompts.h"
#include "ui/shell/TFrmMain.h"

#include "pdfimport/PdfFixtures.h"
#include "pdfimport/PictureFixtures.h"
#include "quillbox/imaging/BmpFile.h"
#include "quillbox/imaging/JpegFile.h"
#include "quillbox/pages/PageStore.h"
#include "quillbox/settings/Options.h"
#include "quillbox/settings/SettingsFile.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

using namespace qbx;
using namespace qbx::ui;
using qbx::test::child;
namespace fs = std::filesystem;

namespace {

const char* const kDeleteFirst =
    "You are currently working with some pages. Do you want to delete them first?\n"
    "If you don't then the pages that you open will be appended.";

QMimeData* filesData(const std::vector<std::string>& files) {
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const auto& f : files)
        urls << QUrl::fromLocalFile(QString::fromStdString(f));
    data->setUrls(urls);
    return data;
}

} // namespace

class ImportTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<QTemporaryDir> elsewhere; // the user's files
    test::ScriptedPrompts prompts;
    test::RecordingShell shell;
    FixedClock clock;

    std::string folder() const { return home->path().toStdString() + "/"; }
    std::string file(const std::string& name) const { return folder() + name; }
    std::string outside(const std::string& name) const {
        return elsewhere->path().toStdString() + "/" + name;
    }

    std::string pdf(const std::string& name, const test::PdfFixture& f) {
        test::writePdf(outside(name), f);
        return outside(name);
    }
    void picture(const std::string& path, int width, int height = 10) {
        imaging::Image p(width, height, imaging::PixelFormat::Bits24);
        if (path.ends_with(".jpg"))
            imaging::writeJpeg(p, path, 80);
        else
            imaging::writeBmp(p, path);
    }
    // Page files from an earlier run, under these numbers.
    void earlierPages(std::initializer_list<int> numbers) {
        for (int n : numbers)
            picture(file(pages::pageFileName(n)), 16);
    }

    std::unique_ptr<TFrmMain> start(std::vector<std::string> args = {}, bool enhance = false) {
        {
            settings::SettingsFile ini(file("quillbox.ini"));
            auto live = settings::defaultOptions(folder());
            live.showTips = false;
            live.scanDitherEnhance = enhance;
            settings::saveOptions(ini, "Default", live);
        }
        MainWindowServices s;
        s.args = std::move(args);
        s.prompts = &prompts;
        s.shell = &shell;
        s.clock = &clock;
        auto w = std::make_unique<TFrmMain>(std::move(s));
        w->show();
        w->runStartTimer();
        startMessages = prompts.messages();
        prompts.shown.clear();
        // The earlier pages' twins are made in the background: let them be in place, so that
        // the files a test finds in the folder are those of what it does.
        const bool twins = QTest::qWaitFor([&] {
            for (const auto& p : w->store().pages())
                if (!fs::exists(pages::withExtension(p.fileName, ".tif")))
                    return false;
            return true;
        });
        if (!twins)
            qWarning("the earlier pages' twins were not made in time");
        return w;
    }
    std::vector<std::string> startMessages; // the message boxes of the last start-up
    // A new program folder for a second start within one test.
    void freshHome() {
        home = std::make_unique<QTemporaryDir>();
        qputenv("QUILLBOX_HOME", home->path().toUtf8());
    }

    static std::vector<std::string> titles(TFrmMain& w) {
        std::vector<std::string> t;
        for (const auto& p : w.store().pages())
            t.push_back(p.title);
        return t;
    }
    static std::vector<std::string> names(TFrmMain& w) {
        std::vector<std::string> n;
        for (const auto& p : w.store().pages())
            n.push_back(fs::path(p.fileName).filename().string());
        return n;
    }
    static QString status(TFrmMain& w) { return child<QLabel>(w, "StatusText").text(); }
    // The title field with the keyboard focus shows page `index`, its text selected.
    static bool titleFocused(TFrmMain& w, int index) {
        auto* edit = qobject_cast<QLineEdit*>(w.focusWidget());
        return edit && edit->text().toStdString() == w.store().page(index).title &&
               edit->selectedText() == edit->text();
    }
    // Drags files over the gallery to `at` (in the gallery's viewport; by default its right
    // end, past the tiles), then (when accepted) drops them; returns whether the drag was
    // accepted. The events go where the window system's drop goes: to the widget under the
    // point that accepts drops, or the first of its parents that does, in its coordinates.
    static bool dragAndDrop(TFrmMain& w, const std::vector<std::string>& files,
                            std::optional<QPoint> at = std::nullopt) {
        auto* viewport = w.gallery().viewport();
        const QPoint point = at.value_or(QPoint(viewport->width() - 3, 10));
        const QPoint inWindow = viewport->mapTo(&w, point);
        QWidget* target = w.childAt(inWindow);
        while (target && !target->isWindow() && !target->acceptDrops())
            target = target->parentWidget();
        if (!target || !target->acceptDrops())
            return false;
        const QPoint local = target->mapFrom(&w, inWindow);
        std::unique_ptr<QMimeData> data(filesData(files));
        // File managers give the paths as text too, which a title field would take.
        QStringList paths;
        for (const auto& f : files)
            paths << QString::fromStdString(f);
        data->setText(paths.join('\n'));
        QDragEnterEvent enter(local, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        if (!enter.isAccepted())
            return false;
        QDragMoveEvent move(local, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &move);
        QDropEvent drop(local, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        return drop.isAccepted();
    }
    // The middle of the tile showing page `index`, in the gallery's viewport, scrolled into view
    // as a user would before dropping on it.
    static QPoint tileMiddle(TFrmMain& w, int index) {
        GalleryView& g = w.gallery();
        g.scrollToPage(index);
        QCoreApplication::processEvents(); // the batched layout
        return g.visualRect(g.model()->index(index, 0)).center();
    }

    // A document whose second page takes minutes to draw, between two quick ones.
    std::string slowPdf() {
        const std::string path = outside("slow.pdf");
        test::writeRawPdf(path, {{"0 0 72 72", "", test::solidContent(72, 72, 200, 200, 200)},
                                 {"0 0 612 792", "", test::slowContent(612, 792, 4000)},
                                 {"0 0 72 72", "", test::solidContent(72, 72, 90, 90, 90)}});
        return path;
    }
    // Files of the program folder an import may have left: drawings and temporaries.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> found;
        for (const auto& e : fs::directory_iterator(home->path().toStdString())) {
            const std::string n = e.path().filename().string();
            if (n.starts_with("page") || n.find(".~") != std::string::npos)
                found.push_back(n);
        }
        return found;
    }

private slots:
    void init() {
        home = std::make_unique<QTemporaryDir>();
        elsewhere = std::make_unique<QTemporaryDir>();
        qputenv("QUILLBOX_HOME", home->path().toUtf8());
        prompts = {};
        shell = {};
        QGuiApplication::clipboard()->clear();
    }

    void browseAnsweredNoRenumbersThePagesThenAppends() {
        earlierPages({3, 7});
        auto w = start();
        const std::string two = pdf("two.pdf", {.pages = 2});
        prompts.messageAnswers = {MsgButton::No};
        prompts.fileAnswers = {two};
        child<QAction>(*w, "Openpages1").trigger();
        QCOMPARE(prompts.messages(), std::vector<std::string>{kDeleteFirst});
        QCOMPARE(prompts.shown[0].defaultButton, MsgButton::No); // Enter deletes nothing
        QCOMPARE(prompts.fileRequests.size(), size_t(1));
        QCOMPARE(prompts.fileRequests[0].title, std::string("PDF file..."));
        QCOMPARE(prompts.fileRequests[0].filter,
                 std::string("PDF Files (*.pdf)|*.PDF|All files (*.*)|*.*"));
        QCOMPARE(names(*w), (std::vector<std::string>{"img0000.jpg", "img0001.jpg",
                                                      "img0002.jpg", "img0003.jpg"}));
        QCOMPARE(titles(*w), (std::vector<std::string>{"Page 1", "Page 2", "Page 3", "Page 4"}));
        QCOMPARE(status(*w), QString("Opened two.pdf"));
        QVERIFY(child<QAction>(*w, "Recent1").text().endsWith("two.pdf"));
        QVERIFY(child<QPushButton>(*w, "BtnScan").isEnabled());
    }

    void browseAnsweredYesOrCancel() {
        earlierPages({1, 2});
        auto w = start();
        const std::string one = pdf("one.pdf", {.bookmarks = {{-1, "Only", 1}}});
        prompts.messageAnswers = {MsgButton::Cancel};
        child<QAction>(*w, "Openpages1").trigger();
        QVERIFY(prompts.fileRequests.empty());
        QCOMPARE(w->store().count(), 2);

        prompts.messageAnswers = {MsgButton::Yes};
        prompts.fileAnswers = {std::nullopt}; // the dialog cancelled: the pages stay
        child<QAction>(*w, "Openpages1").trigger();
        QCOMPARE(w->store().count(), 2);

        prompts.messageAnswers = {MsgButton::Yes};
        prompts.fileAnswers = {one};
        child<QAction>(*w, "Openpages1").trigger();
        QCOMPARE(titles(*w), std::vector<std::string>{"Only"});
        QVERIFY(fs::exists(file("img0001.jpg.old"))); // set aside, not overwritten
    }

    // The import's Cancel button on the status line stops it in the middle of a page that takes
    // long to draw: the pages before stay, nothing says it opened, the window comes back.
    void cancelStopsAnImportKeepingThePagesBefore() {
        earlierPages({1});
        auto w = start();
        const std::string slow = slowPdf();
        std::optional<std::chrono::steady_clock::time_point> clicked;
        QTimer watch;
        connect(&watch, &QTimer::timeout, [&] {
            auto* cancel = w->findChild<QPushButton*>("BtnCancelImport");
            if (!clicked && cancel && cancel->isVisible() && cancel->isEnabled() &&
                w->store().count() == 2) {
                clicked = std::chrono::steady_clock::now();
                QTest::mouseClick(cancel, Qt::LeftButton);
            }
        });
        watch.start(0);
        prompts.messageAnswers = {MsgButton::No};
        prompts.fileAnswers = {slow};
        child<QAction>(*w, "Openpages1").trigger();
        watch.stop();
        QVERIFY(clicked);
        QVERIFY(std::chrono::steady_clock::now() - *clicked < std::chrono::seconds(10));
        QCOMPARE(w->store().count(), 2);
        QCOMPARE(status(*w), QString("Open failed: cancelled"));
        QVERIFY(!child<QAction>(*w, "Recent1").text().endsWith("slow.pdf"));
        auto* cancel = w->findChild<QPushButton*>("BtnCancelImport");
        QVERIFY(!cancel || !cancel->isVisible());
        QVERIFY(child<QPushButton>(*w, "BtnScan").isEnabled());
        QCOMPARE(leftovers(), std::vector<std::string>{});
        // The page that came in is kept for the next start.
        QVERIFY(fs::exists(file(names(*w).back())));
    }

    // Closing the window while a page draws cancels the import; the window closes once the
    // pages before are stored.
    void closingTheWindowCancelsAnImport() {
        auto w = start();
        const std::string slow = slowPdf();
        std::optional<std::chrono::steady_clock::time_point> closed;
        QTimer watch;
        connect(&watch, &QTimer::timeout, [&] {
            if (!closed && w->store().count() == 1) {
                closed = std::chrono::steady_clock::now();
                w->close();
            }
        });
        watch.start(0);
        prompts.fileAnswers = {slow};
        child<QAction>(*w, "Openpages1").trigger();
        watch.stop();
        QVERIFY(closed);
        QVERIFY(std::chrono::steady_clock::now() - *closed < std::chrono::seconds(10));
        QCOMPARE(w->store().count(), 1);
        QTRY_VERIFY(!w->isVisible()); // the last window: the program ends with it
        QVERIFY(!child<QAction>(*w, "Recent1").text().endsWith("slow.pdf"));
        QCOMPARE(leftovers(), std::vector<std::string>{});
    }

    void recentItemImportsOrSaysTheFileIsGone() {
        const std::string one = pdf("one.pdf", {.pages = 1});
        {
            settings::SettingsFile ini(file("quillbox.ini"));
            ini.WriteString("Default", "File1", one);
            ini.WriteString("Default", "File2", outside("gone.pdf"));
        }
        auto w = start();
        child<QAction>(*w, "Recent2").trigger();
        QCOMPARE(prompts.messages(), std::vector<std::string>{"Can't find that file!"});
        QCOMPARE(w->store().count(), 0);
        child<QAction>(*w, "Recent1").trigger(); // no pages yet: no question
        QCOMPARE(prompts.messages().size(), size_t(1));
        QCOMPARE(w->store().count(), 1);
        QVERIFY(child<QPushButton>(*w, "BtnPDF").isEnabled());
    }

    // A document that does not open leaves the gallery and its files as they were, whatever
    // the answer to "delete them first?", and the status says why.
    void anImportThatFailsLeavesTheGallery() {
        earlierPages({1, 2});
        const std::string locked = pdf("locked.pdf", {.owner = "o", .user = "u"});
        std::ofstream(outside("damaged.pdf")) << "%PDF-1.4\nnothing here\n";
        std::ofstream(outside("nopages.pdf")) << test::kPdfWithoutPages;
        {
            settings::SettingsFile ini(file("quillbox.ini"));
            ini.WriteString("Default", "File1", outside("nopages.pdf"));
        }
        auto w = start();
        const std::vector<std::string> before{"img0001.jpg", "img0002.jpg"};
        QCOMPARE(names(*w), before);
        const struct {
            std::string file;
            std::optional<std::string> typed;
            const char* status;
            bool viaRecent;
        } cases[] = {
            {locked, std::nullopt, "Open failed: no password given", false},
            {locked, "x", "Open failed: incorrect password", false},
            {outside("damaged.pdf"),
             {},
             "Open failed: damaged.pdf is not a PDF or is damaged",
             false},
            {outside("nopages.pdf"), {}, "Open failed: nopages.pdf has no pages", false},
            {outside("nopages.pdf"), {}, "Open failed: nopages.pdf has no pages", true},
        };
        for (const auto& c : cases) {
            for (MsgButton answer : {MsgButton::Yes, MsgButton::No}) {
                const std::string what =
                    c.status + std::string(answer == MsgButton::Yes ? ", Yes" : ", No");
                prompts.messageAnswers = {answer, MsgButton::Ok};
                prompts.inputAnswers = {c.typed};
                prompts.fileAnswers = {c.file};
                child<QAction>(*w, c.viaRecent ? "Recent1" : "Openpages1").trigger();
                QVERIFY2(names(*w) == before, what.c_str());
                QCOMPARE(status(*w), QString(c.status));
                for (const auto& e : fs::directory_iterator(folder())) {
                    const std::string f = e.path().filename().string();
                    QVERIFY2(!f.starts_with("img") || f == "img0001.jpg" || f == "img0002.jpg" ||
                                 f == "img0001.tif" || f == "img0002.tif",
                             (what + ": " + f).c_str());
                }
                for (const char* f : {"img0001.jpg", "img0002.jpg"})
                    QVERIFY2(fs::exists(file(f)), (what + ": " + f).c_str());
                QVERIFY(child<QPushButton>(*w, "BtnScan").isEnabled());
            }
        }
    }

    // "open" with pages from the last run asks as Browse does; Enter keeps them.
    void openArgumentAsksBeforeTheEarlierPagesMakeWay() {
        const std::string two = pdf("two.pdf", {.pages = 2, .bookmarks = {{-1, "Cover", 1}}});
        earlierPages({1, 2, 3});
        prompts.messageAnswers = {MsgButton::Yes};
        auto w = start({"open", two});
        QCOMPARE(startMessages, std::vector<std::string>{kDeleteFirst});
        QCOMPARE(titles(*w), (std::vector<std::string>{"Cover", "Page 2"}));
        QVERIFY(fs::exists(file("img0003.jpg.old")));

        w.reset();
        freshHome();
        earlierPages({1});
        prompts.messageAnswers = {MsgButton::Cancel};
        w = start({"open", two});
        QCOMPARE(startMessages, std::vector<std::string>{kDeleteFirst});
        QCOMPARE(names(*w), std::vector<std::string>{"img0001.jpg"});

        w.reset();
        freshHome();
        earlierPages({1});
        w = start({"open", two}); // unanswered: the default, append
        QCOMPARE(titles(*w), (std::vector<std::string>{"Page 1", "Cover", "Page 3"}));

        // A wrong password: the earlier pages stay and the start-up ends saying why.
        w.reset();
        freshHome();
        earlierPages({1});
        prompts.messageAnswers = {MsgButton::Yes, MsgButton::Ok};
        prompts.inputAnswers = {"wrong"};
        w = start({"open", pdf("locked.pdf", {.owner = "o", .user = "u"})});
        QCOMPARE(startMessages, (std::vector<std::string>{kDeleteFirst, "Incorrect password."}));
        QCOMPARE(names(*w), std::vector<std::string>{"img0001.jpg"});
        QVERIFY(!fs::exists(file("img0001.jpg.old")));
        QCOMPARE(status(*w), QString("Open failed: incorrect password"));

        // Without earlier pages nothing is asked; a name that is not a PDF is passed over.
        w.reset();
        freshHome();
        w = start({"open", two});
        QVERIFY(startMessages.empty());
        QCOMPARE(w->store().count(), 2);
        w.reset();
        freshHome();
        earlierPages({1});
        w = start({"open", outside("two.txt")});
        QVERIFY(startMessages.empty());
        QCOMPARE(w->store().count(), 1);
    }

    // The question box itself: No is the default button, so Enter appends.
    void theDeleteFirstBoxDefaultsToNo() {
        QtPrompts boxes;
        QString defaultText;
        QTimer::singleShot(0, [&] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible()) {
                    if (box->defaultButton())
                        defaultText = box->defaultButton()->text();
                    QTest::keyClick(box, Qt::Key_Return);
                }
        });
        const MsgButton answer =
            boxes.question(kDeleteFirst, MsgIcon::Confirmation,
                           MsgButton::Yes | MsgButton::No | MsgButton::Cancel, MsgButton::No);
        QCOMPARE(answer, MsgButton::No);
        QVERIFY2(defaultText.contains("No"), qPrintable(defaultText));
    }

    void pastingAPictureAddsAPageWithItsTitleFocused() {
        earlierPages({1});
        auto w = start();
        QImage shot(40, 30, QImage::Format_ARGB32);
        shot.fill(Qt::transparent);
        QGuiApplication::clipboard()->setImage(shot);
        QTest::keyClick(w.get(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(w->store().count(), 2); // once, though the key passes several widgets
        QCOMPARE(w->store().page(1).imageWidth, 40);
        QCOMPARE(w->store().page(1).title, std::string("Page 2"));
        QVERIFY(fs::exists(file("img0002.tif")));
        QCOMPARE(status(*w), QString("Image pasted"));
        QVERIFY(titleFocused(*w, 1));
    }

    void pastingFilesAddsPicturesAndPdfsAndSkipsTheRest() {
        auto w = start();
        picture(outside("a.jpg"), 24);
        const std::string b = pdf("b.pdf", {.pages = 2});
        std::ofstream(outside("c.doc")) << "words";
        QGuiApplication::clipboard()->setMimeData(
            filesData({outside("a.jpg"), b, outside("c.doc")}));
        w->findChild<QMenu*>("Edit1")->aboutToShow();
        QVERIFY(child<QAction>(*w, "Paste1").isEnabled());
        child<QAction>(*w, "Paste1").trigger();
        QCOMPARE(titles(*w), (std::vector<std::string>{"a", "Page 2", "Page 3"}));
        QCOMPARE(w->store().page(0).imageWidth, 24);
        QCOMPARE(settings::SettingsFile(file("pages.ini")).ReadString("Pages", "img0001.jpg", ""),
                 std::string("a"));
        QCOMPARE(status(*w), QString("Refused c.doc: not a picture"));

        QGuiApplication::clipboard()->setMimeData(filesData({outside("c.doc")}));
        w->findChild<QMenu*>("Edit1")->aboutToShow();
        QVERIFY(!child<QAction>(*w, "Paste1").isEnabled());
    }

    void droppedPicturesBecomePagesTitledByName() {
        earlierPages({1});
        auto w = start();
        picture(outside("a.jpg"), 20);
        picture(outside("b.BMP"), 30);
        QVERIFY(dragAndDrop(*w, {outside("a.jpg"), outside("b.BMP")}));
        QCOMPARE(titles(*w), (std::vector<std::string>{"Page 1", "a", "b"}));
        QCOMPARE(w->store().page(2).imageWidth, 30);
        QCOMPARE(status(*w), QString("2 files imported"));
        QVERIFY(titleFocused(*w, 1));
    }

    // With the dither enhancement on, a dropped picture shows its progress in the page count
    // as a scanned one does.
    void aDroppedPictureShowsTheDitheringProgress() {
        auto w = start({}, true);
        picture(outside("tall.jpg"), 20, 400);
        QStringList seen;
        QTimer watch;
        connect(&watch, &QTimer::timeout, [&] { seen << child<QLabel>(*w, "LblCount").text(); });
        watch.start(0);
        QVERIFY(dragAndDrop(*w, {outside("tall.jpg")}));
        watch.stop();
        QVERIFY2(!seen.filter(QRegularExpression("^Dithering: \\d+%$")).isEmpty(),
                 qPrintable(seen.join(" | ")));
        QCOMPARE(w->store().count(), 1);
    }

    void aDroppedPdfThatDoesNotOpenSaysWhy() {
        earlierPages({1});
        auto w = start();
        std::ofstream(outside("damaged.pdf")) << "%PDF-1.4\nnothing here\n";
        QVERIFY(dragAndDrop(*w, {outside("damaged.pdf")}));
        QCOMPARE(status(*w), QString("Open failed: damaged.pdf is not a PDF or is damaged"));
        QCOMPARE(names(*w), std::vector<std::string>{"img0001.jpg"});
    }

    // Pictures are told by their content: a JPEG named .txt comes in, a text file is named
    // with its reason and left alone, and the files after it still come in.
    void aDroppedFileThatIsNoPictureIsNamedWithItsReason() {
        auto w = start();
        picture(outside("a.jpg"), 20);
        std::ofstream(outside("notes.txt")) << "x";
        picture(outside("scan.jpg"), 30);
        fs::rename(outside("scan.jpg"), outside("scan.txt"));
        QVERIFY(dragAndDrop(*w, {outside("a.jpg"), outside("notes.txt"), outside("scan.txt")}));
        QCOMPARE(titles(*w), (std::vector<std::string>{"a", "scan"}));
        QCOMPARE(w->store().page(1).imageWidth, 30);
        QCOMPARE(status(*w), QString("Refused notes.txt: not a picture"));
        QVERIFY(prompts.messages().empty());
        QVERIFY(fs::exists(outside("notes.txt")));

        // Nothing in the drag is a page: it is not taken at all.
        QVERIFY(!dragAndDrop(*w, {outside("notes.txt")}));
        QCOMPARE(status(*w), QString("Only PDF files and pictures can be added"));
        QCOMPARE(w->store().count(), 2);
    }

    // A dropped picture goes where it is dropped: before the tile under the cursor, the pages
    // after it renumbered on disk as a move renumbers them; a TIFF's pages stay together.
    void aDroppedPictureLandsWhereItIsDropped() {
        earlierPages({1, 2, 3});
        auto w = start();
        test::writePicture(outside("shot.png"), "png", 33, 10);
        QVERIFY(dragAndDrop(*w, {outside("shot.png")}, tileMiddle(*w, 1)));
        QCOMPARE(titles(*w), (std::vector<std::string>{"Page 1", "shot", "Page 3", "Page 4"}));
        QCOMPARE(w->store().page(1).imageWidth, 33);
        QCOMPARE(names(*w), (std::vector<std::string>{"img0000.jpg", "img0001.jpg", "img0002.jpg",
                                                      "img0003.jpg"}));
        QCOMPARE(imaging::readJpegInfo(file("img0001.jpg")).width, 33);
        QVERIFY(fs::exists(file("img0001.tif")));
        QCOMPARE(settings::SettingsFile(file("pages.ini")).ReadString("Pages", "img0001.jpg", ""),
                 std::string("shot"));
        QVERIFY(titleFocused(*w, 1));

        test::writeTiff(outside("fax.tif"), {{41, 10, 0, 0, 0}, {42, 10, 0, 0, 0}});
        QVERIFY(dragAndDrop(*w, {outside("fax.tif")}, tileMiddle(*w, 0)));
        QCOMPARE(titles(*w),
                 (std::vector<std::string>{"fax", "Page 2", "Page 3", "shot", "Page 5", "Page 6"}));
        QCOMPARE(w->store().page(0).imageWidth, 41);
        QCOMPARE(w->store().page(1).imageWidth, 42);
        QCOMPARE(w->store().page(3).imageWidth, 33);

        // On a tile's title: the pages go before that tile, the title keeps its text.
        test::writePicture(outside("last.bmp"), "bmp", 44, 10);
        const QPoint onTitle = w->gallery().partsOf(1).title.center();
        QVERIFY(dragAndDrop(*w, {outside("last.bmp")}, onTitle));
        QCOMPARE(w->store().count(), 7);
        QCOMPARE(w->store().page(1).imageWidth, 44);
        QCOMPARE(titles(*w), (std::vector<std::string>{"fax", "last", "Page 3", "Page 4", "shot",
                                                       "Page 6", "Page 7"}));
    }

    // File > Add pictures...: every page of a TIFF, after the pages there.
    void addPicturesTakesEveryPageOfATiff() {
        earlierPages({1});
        auto w = start();
        test::writeTiff(outside("letters.tiff"),
                        {{30, 10, 255, 0, 0}, {20, 10, 0, 255, 0}, {10, 10, 0, 0, 255}});
        prompts.fileAnswers = {outside("letters.tiff")};
        child<QAction>(*w, "AddPictures1").trigger();
        QCOMPARE(prompts.fileRequests.size(), size_t(1));
        QVERIFY(prompts.fileRequests[0].filter.find("*.tiff") != std::string::npos);
        QCOMPARE(titles(*w), (std::vector<std::string>{"Page 1", "letters", "Page 3", "Page 4"}));
        QCOMPARE(w->store().page(1).imageWidth, 30);
        QCOMPARE(w->store().page(3).imageWidth, 10);
        QCOMPARE(status(*w), QString("1 files imported"));
    }

    void noDropArgumentTurnsDroppingOff() {
        auto w = start({"nodrop", "1"});
        picture(outside("a.jpg"), 20);
        QVERIFY(!dragAndDrop(*w, {outside("a.jpg")}));
        QCOMPARE(w->store().count(), 0);
    }

    void aBrokenDroppedPictureKeepsThePagesBefore() {
        auto w = start();
        picture(outside("a.jpg"), 20);
        picture(outside("b.jpg"), 40, 40);
        fs::resize_file(outside("b.jpg"), 0);
        test::writePicture(outside("c.png"), "png", 40, 40);
        fs::resize_file(outside("c.png"), fs::file_size(outside("c.png")) / 2);
        QVERIFY(dragAndDrop(*w, {outside("a.jpg"), outside("b.jpg"), outside("c.png")}));
        QCOMPARE(titles(*w), std::vector<std::string>{"a"});
        QCOMPARE(status(*w), QString("Refused b.jpg: the file is empty; Refused c.png: damaged PNG "
                                     "picture (Unable to read image data)"));
        QVERIFY(prompts.messages().empty());
        QVERIFY(child<QPushButton>(*w, "BtnScan").isEnabled());
    }
};

QTEST_MAIN(ImportTest)
#include "ImportTest.moc"
