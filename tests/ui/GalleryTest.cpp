// The gallery of the main window: tiles, ticks, titles, dragging, keys, the page commands.
#include "support/Child.h"
#include "support/ScriptedPrompts.h"
#include "ui/pages/GalleryDelegate.h"
#include "ui/pages/GalleryModel.h"
#include "ui/pages/GalleryView.h"
#include "ui/shell/TFrmMain.h"
#include "ui/shell/TipDialog.h"

#include "quillbox/imaging/Dither.h"
#include "quillbox/imaging/Image.h"
#include "quillbox/imaging/Jbig2Encoder.h"
#include "quillbox/imaging/PageImage.h"
#include "quillbox/imaging/TiffFile.h"
#include "quillbox/pages/PageCodec.h"
#include "quillbox/pages/PageStore.h"
#include "quillbox/settings/Options.h"
#include "quillbox/settings/SettingsFile.h"
#include "tests/imaging/ImagingTestUtil.h"

#include <QAction>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QVariantAnimation>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

using namespace qbx;
using namespace qbx::ui;
using qbx::test::child;
namespace fs = std::filesystem;

namespace {

// Page pictures without decoding: every page is 1700 x 2200 at 200 dpi, its thumbnail a flat
// grey that changes with every load; rotations are recorded with the status text shown at that
// moment.
class FakeCodec : public pages::PageCodec {
public:
    // Each rotate call as "file@angle", with the file name alone.
    std::vector<std::string> rotated;
    // The status label's text at each rotate call, recorded only while status is set; it shows the
    // progress text put up before each page.
    std::vector<QString> statusAtRotate;
    QLabel* status = nullptr;
    // Counts successful loads and sets each new thumbnail's grey.
    int loads = 0;

    // Missing files throw; any other page is 1700 x 2200 at 200 dpi with a 425 x 550 thumbnail.
    Loaded load(const std::string& path) override {
        if (!fs::exists(path))
            throw Error("missing " + path);
        Loaded l;
        l.width = 1700;
        l.height = 2200;
        l.dpi = 200;
        auto picture = std::make_shared<imaging::Image>(425, 550, imaging::PixelFormat::Bits24);
        // The grey cycles through 20 * (loads mod 12): the first load is 20, the second 40, and
        // the twelfth wraps to 0.
        const int grey = 20 * (++loads % 12);
        for (int y = 0; y < picture->height(); ++y)
            std::memset(picture->row(y), grey, std::size_t(picture->width()) * 3);
        l.thumbnail = picture;
        return l;
    }
    // The twin is a placeholder text file, not a picture.
    void makeTwin(const std::string&, const std::string& tif) override {
        std::ofstream(tif) << "twin";
    }
    // Only records the call; the files are left as they are.
    void rotate(const std::string& jpg, const std::string&, int angle) override {
        rotated.push_back(fs::path(jpg).filename().string() + "@" + std::to_string(angle));
        if (status)
            statusAtRotate.push_back(status->text());
    }
};

} // namespace

// Each case gets a fresh home folder; windows come from start() on the folder's files with the
// fake codec, and the viewer hook records into viewed instead of opening anything.
class GalleryTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> home;
    test::ScriptedPrompts prompts;
    test::RecordingShell shell;
    FixedClock clock;
    FakeCodec codec;
    // Each ShowPic call as the file path and the page's 1-based position.
    std::vector<std::pair<std::string, int>> viewed;

    std::string folder() const { return home->path().toStdString() + "/"; }

    // The contents name the page for the drag and key cases, and the byte count drives the PDF
    // size estimates.
    void writeFile(const std::string& name, std::size_t bytes, char fill = 'x') {
        std::ofstream(folder() + name, std::ios::binary) << std::string(bytes, fill);
    }

    // A window started on the page files of the folder, tips off, shown and laid out.
    std::unique_ptr<TFrmMain> start(int galleryHeightWanted = 0) {
        settings::SettingsFile ini(folder() + "quillbox.ini");
        ini.WriteBool("Default", "ShowTips", false);
        // The small window the cases count tiles and picture loads for, whatever the screen.
        settings::saveFormGeometry(ini, {420, 237, 0, 0});
        MainWindowServices s;
        s.prompts = &prompts;
        s.shell = &shell;
        s.clock = &clock;
        s.codec = &codec;
        auto w = std::make_unique<TFrmMain>(std::move(s));
        w->ShowPic = [this](const std::string& f, int n) { viewed.emplace_back(f, n); };
        codec.status = &child<QLabel>(*w, "StatusText");
        w->show();
        // Runs the start-up work, and so loads the pages, at once.
        w->runStartTimer();
        if (galleryHeightWanted > 0)
            setGalleryHeight(*w, galleryHeightWanted);
        return w;
    }

    static void setGalleryHeight(TFrmMain& w, int wanted) {
        // Resizes the window by the difference between the wanted and the actual viewport height,
        // at most four times, because the layout may not give the exact pixels at the first try;
        // callers check the height reached.
        for (int i = 0; i < 4 && w.gallery().viewport()->height() != wanted; ++i) {
            w.resize(w.width(), w.height() + wanted - w.gallery().viewport()->height());
            QCoreApplication::processEvents();
        }
    }

    static QWidget* viewport(TFrmMain& w) { return w.gallery().viewport(); }
    static QRect tile(TFrmMain& w, int position) {
        return w.gallery().visualRect(w.gallery().model()->index(position, 0));
    }
    static TileParts parts(TFrmMain& w, int position) { return w.gallery().partsOf(position); }
    static QString title(TFrmMain& w, int position) {
        return w.gallery().model()->index(position, 0).data().toString();
    }
    static QPoint onPicture(TFrmMain& w, int position) {
        return parts(w, position).picture.topLeft() + QPoint(5, 5);
    }
    static void click(TFrmMain& w, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseClick(viewport(w), button, {}, at);
    }
    // The title editor the gallery has open (null: none; a closed one is hidden until it goes).
    static QLineEdit* titleEditor(TFrmMain& w) {
        for (QLineEdit* edit : viewport(w)->findChildren<QLineEdit*>("EditPage"))
            if (edit->isVisible())
                return edit;
        return nullptr;
    }
    // The picture shown in the middle of a tile's picture area, as grey.
    static int shownGrey(TFrmMain& w, int position) {
        const QImage shot = viewport(w)->grab().toImage();
        // The grab is in device pixels, so the logical point is scaled by its ratio.
        return qGray(shot.pixel(parts(w, position).picture.center() * shot.devicePixelRatio()));
    }

    // Ten bytes of A, B and C, so a file's contents tell which page it holds after renumbering.
    void pagesAbc() {
        writeFile("img0001.jpg", 10, 'A');
        writeFile("img0002.jpg", 10, 'B');
        writeFile("img0003.jpg", 10, 'C');
    }

    static std::string content(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    static void press(TFrmMain& w, QPoint at) {
        QTest::mousePress(viewport(w), Qt::LeftButton, {}, at);
    }

    // Makes a tile the page of the page menu's commands, as a right-click on it does.
    static void rightClick(TFrmMain& w, std::size_t position) {
        // A point inside the tile below its top edge; the popup menu the click opens is hidden so
        // actions can then be triggered directly.
        const QPoint at = tile(w, int(position)).topLeft() + QPoint(5, 20);
        QTest::mousePress(viewport(w), Qt::RightButton, {}, at);
        QTest::mouseRelease(viewport(w), Qt::RightButton, {}, at);
        child<QMenu>(w, "PopupMenu1").hide();
    }

private slots:
    void init() {
        home = std::make_unique<QTemporaryDir>();
        qputenv("QUILLBOX_HOME", home->path().toUtf8());
        prompts = {};
        codec.rotated.clear();
        codec.statusAtRotate.clear();
        codec.loads = 0;
        viewed.clear();
    }

    void tileWidthFromHeight_data() {
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("width");
        // The width is 0.7 of the height, rounded half to even.
        QTest::newRow("105") << 105 << 74; // 73.5 rounds to even
        QTest::newRow("115") << 115 << 80; // 80.5 rounds to even
        QTest::newRow("100") << 100 << 70;
        QTest::newRow("101") << 101 << 71; // 70.7
    }

    void tileWidthFromHeight() {
        QFETCH(int, height);
        QFETCH(int, width);
        QCOMPARE(tileWidthForHeight(height), width);
    }

    void imageFitting() {
        // Portrait page in a 74 x 105 tile: the picture area is 72 x 85, the page is narrower.
        QCOMPARE(fittedImageSize(74, 105, 425, 550), QSize(66, 85)); // 65.68 -> 66
        // Landscape page: the height gives way.
        QCOMPARE(fittedImageSize(74, 105, 550, 425), QSize(72, 56)); // 55.6 -> 56
        // No picture: the full area.
        QCOMPARE(fittedImageSize(74, 105, 0, 0), QSize(72, 85));
    }

    void tilesFollowTheGalleryHeight() {
        pagesAbc();
        auto w = start(135);
        QCOMPARE(viewport(*w)->height(), 135);
        QCOMPARE(w->store().count(), 3);
        // At a 135 viewport the tile is 20 shorter, 115, and 0.7 of that, 80.5, rounds to 80.
        QCOMPARE(tile(*w, 0).size(), QSize(80, 115));
        // Two tiles plus 2 of spacing each, after a 2-pixel margin.
        QCOMPARE(tile(*w, 2).x(), 2 * (80 + 2) + 2);
        setGalleryHeight(*w, 145);
        QTRY_COMPARE(tile(*w, 1).size(), QSize(88, 125)); // 87.5 rounds to even
        QCOMPARE(tile(*w, 1).x(), 88 + 2 + 2);
        // A taller gallery than one row wants: the tiles wrap into rows that fill it.
        setGalleryHeight(*w, 800);
        QCOMPARE(viewport(*w)->height(), 800);
        const int rows = 3; // 780 pixels, at most 380 a row
        // With three rows and 4 between them: (780 - 8) / 3 is 257 in integer division.
        const int height = (780 - (rows - 1) * 4) / rows;
        QTRY_COMPARE(tile(*w, 0).size(), QSize(tileWidthForHeight(height), height));
        QVERIFY(tile(*w, 2).top() > tile(*w, 0).bottom()); // the third page on the next row
        QCOMPARE(tile(*w, 2).x(), 2);
    }

    // The feed check's marks show on their pages' tiles, name the page repeated by its position
    // now, and go for good when dismissed with the button or by a click on the mark.
    void marksShowOnTilesAndGoWhenDismissed() {
        pagesAbc();
        settings::SettingsFile ini(folder() + "pages.ini");
        // Marks are keyed by file name; a repeat names its page by file, shown as that page's
        // position now.
        ini.WriteString("Marks", "img0003.jpg", "repeat img0001.jpg");
        ini.WriteString("Marks", "img0002.jpg", "double feed");
        auto w = start(135);
        // Empty when the tile has no mark area, otherwise the model's mark text.
        const auto mark = [&w](int position) {
            return parts(*w, position).mark.isEmpty()
                       ? QString()
                       : w->gallery().model()->index(position, 0).data(GalleryModel::MarkRole).toString();
        };
        QCOMPARE(mark(0), QString());
        QCOMPARE(mark(1), QString("Possible double feed"));
        QCOMPARE(mark(2), QString("Possible repeat of page 1"));
        QVERIFY(!parts(*w, 2).dismiss.isEmpty());
        // The strip is painted across the foot of the picture, in its pale amber.
        const QImage shot = viewport(*w)->grab().toImage();
        // One device pixel inside the strip's corner, clear of any edge.
        QCOMPARE(shot.pixelColor(parts(*w, 2).mark.topLeft() * shot.devicePixelRatio() +
                                 QPoint(1, 1)),
                 QColor(0xff, 0xf1, 0xc4));

        // The move renames the files from img0000, so B's mark moves to img0000, C's to img0001,
        // and A is now page 3.
        w->store().MovePage(0, 2); // A B C -> B C A
        QCOMPARE(mark(0), QString("Possible double feed"));
        QCOMPARE(mark(1), QString("Possible repeat of page 3"));

        // The dismiss button on C's mark, then a click on B's mark strip; after both, neither key
        // remains in the file.
        click(*w, parts(*w, 1).dismiss.center());
        QCOMPARE(mark(1), QString());
        QVERIFY(parts(*w, 1).dismiss.isEmpty());
        click(*w, parts(*w, 0).mark.center());
        QCOMPARE(mark(0), QString());
        QCOMPARE(ini.ReadString("Marks", "img0000.jpg", "none"), std::string("none"));
        QCOMPARE(ini.ReadString("Marks", "img0001.jpg", "none"), std::string("none"));
    }

    // The tile shows its page's picture at the fitted size, and follows every new picture of
    // its page (a rotation loads one).
    void tilesShowTheirPageScaledToFit() {
        pagesAbc();
        auto w = start(135);
        // The 80 x 115 tile gives a 78 x 95 area; 95 * 425 / 550 is 73.4, so 73 wide.
        QCOMPARE(parts(*w, 0).picture.size(), QSize(73, 95)); // 425 x 550 into 78 x 95
        // The page keeps no more pixels than its tile draws, sharp at any density.
        QCOMPARE(QSize(w->store().thumbnail(0)->width(), w->store().thumbnail(0)->height()),
                 QSize(73, 95) * w->devicePixelRatio());
        QCOMPARE(shownGrey(*w, 1), 40);
        setGalleryHeight(*w, 145);
        // The 88 x 125 tile gives an 86 x 105 area; 105 * 425 / 550 is 81.1, so 81 wide.
        QTRY_COMPARE(parts(*w, 0).picture.size(), QSize(81, 105)); // into 86 x 105
        QCOMPARE(QSize(w->store().thumbnail(0)->width(), w->store().thumbnail(0)->height()),
                 parts(*w, 0).picture.size() * w->devicePixelRatio());

        // Page 2 becomes the target and Thispage1 limits rotation to it; each turn reloads the
        // page once, and its tile shows the new grey.
        rightClick(*w, 1);
        w->findChild<QAction*>("Thispage1")->setChecked(true);
        for (int turn = 0; turn < 4; ++turn) {
            const int before = codec.loads;
            w->findChild<QAction*>("Rotate180")->trigger();
            QCOMPARE(codec.loads, before + 1);
            QCOMPARE(shownGrey(*w, 1), 20 * (codec.loads % 12));
        }
    }

    void startupLoadsPagesAndTheLabelCountsTicks() {
        pagesAbc();
        auto w = start();
        // Every page starts ticked, and then the label shows the count alone.
        QCOMPARE(child<QLabel>(*w, "LblCount").text(), QString("3 pages"));
        QVERIFY(child<QPushButton>(*w, "BtnClear").isEnabled());
        QVERIFY(child<QPushButton>(*w, "BtnPDF").isEnabled());
        QCOMPARE(title(*w, 1), QString("Page 2"));
        // A click on the tick unticks page 2.
        click(*w, parts(*w, 1).tick.center());
        QCOMPARE(child<QLabel>(*w, "LblCount").text(), QString("3 pages (2 selected)"));
        QVERIFY(!w->store().page(1).selected);
        QVERIFY(child<QPushButton>(*w, "BtnPDF").isEnabled());
        w->findChild<QAction*>("SelectNone1")->trigger();
        QCOMPARE(child<QLabel>(*w, "LblCount").text(), QString("3 pages (0 selected)"));
        // With nothing ticked, neither PDF button can be used.
        QVERIFY(!child<QPushButton>(*w, "BtnPDF").isEnabled());
        QVERIFY(!child<QPushButton>(*w, "BtnPDF2").isEnabled());
        QVERIFY(child<QPushButton>(*w, "BtnClear").isEnabled()); // pages exist
        w->findChild<QAction*>("SelectAll1")->trigger();
        QCOMPARE(child<QLabel>(*w, "LblCount").text(), QString("3 pages"));
    }

    void emptyGalleryShowsWhatFillsIt() {
        {
            // This first window, on an empty folder, is destroyed before the second is started.
            auto w = start();
            auto& hint = child<QLabel>(*w, "LblEmptyHint");
            QVERIFY(hint.isVisible());
            QCOMPARE(hint.text(), QString("Click Scan, or drop pictures and PDF files here"));
        }
        pagesAbc();
        auto w = start();
        auto& hint = child<QLabel>(*w, "LblEmptyHint");
        QVERIFY(!hint.isVisible());
        // Answers the Delete all confirmation.
        prompts.messageAnswers.push_back(MsgButton::Yes);
        child<QPushButton>(*w, "BtnClear").click();
        QCOMPARE(w->store().count(), 0);
        QVERIFY(hint.isVisible());
    }

    void startupDeletionSetsPagesAside() {
        pagesAbc();
        settings::SettingsFile(folder() + "quillbox.ini").WriteBool("Default", "DelStart", true);
        auto w = start();
        QCOMPARE(w->store().count(), 0);
        // Deletion at start-up renames each file with an .old suffix rather than removing it.
        QVERIFY(fs::exists(folder() + "img0001.jpg.old"));
        QCOMPARE(child<QLabel>(*w, "LblCount").text(), QString("0 pages"));
        QVERIFY(!child<QPushButton>(*w, "BtnClear").isEnabled());
    }

    void titleCommittedByEnterAndByLeaving() {
        pagesAbc();
        auto w = start(135);
        // The editor opens over the title area with the whole title selected.
        click(*w, parts(*w, 0).title.center()); // a click on the title edits it
        QLineEdit* edit = titleEditor(*w);
        QVERIFY(edit);
        QCOMPARE(edit->geometry(), parts(*w, 0).title);
        QCOMPARE(edit->selectedText(), QString("Page 1"));
        QTest::keyClicks(edit, "Invoice");
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(edit->selectedText(), QString("Invoice")); // still open, saved
        settings::SettingsFile titles(folder() + "pages.ini");
        QCOMPARE(titles.ReadString("Pages", "img0001.jpg", "?"), std::string("Invoice"));
        QCOMPARE(title(*w, 0), QString("Invoice"));
        // F2 edits the current page's title; leaving without Enter keeps the text.
        w->gallery().setFocus();
        w->gallery().setCurrentRow(1);
        QTest::keyClick(&w->gallery(), Qt::Key_F2);
        QLineEdit* second = titleEditor(*w);
        QVERIFY(second);
        QCOMPARE(second->text(), QString("Page 2"));
        // Cleared, then left by a click on another page: the empty text is saved, not the default
        // "Page 2".
        second->clear();
        click(*w, onPicture(*w, 2));
        QTRY_VERIFY(!titleEditor(*w));
        QCOMPARE(titles.ReadString("Pages", "img0002.jpg", "?"), std::string(""));
    }

    void titleBeingEditedIsKeptWhenTheWindowCloses() {
        pagesAbc();
        auto w = start(135);
        click(*w, parts(*w, 2).title.center());
        QTest::keyClicks(titleEditor(*w), "Receipts");
        // Closing the window saves the unfinished edit.
        w->close();
        QCOMPARE(settings::SettingsFile(folder() + "pages.ini").ReadString("Pages", "img0003.jpg", "?"),
                 std::string("Receipts"));
    }

    void dragFirstPastLastMovesToTheEnd() {
        pagesAbc();
        // The stored title "First" belongs to A's file.
        settings::SettingsFile(folder() + "pages.ini").WriteString("Pages", "img0001.jpg", "First");
        auto w = start(135);
        const QPoint at = onPicture(*w, 0);
        press(*w, at);
        QVERIFY(!w->dragging()); // not before the mouse moves
        // Far beyond the last tile: the tile stops at the last slot.
        QTest::mouseMove(viewport(*w), at + QPoint(1000, 0));
        QVERIFY(w->dragging());
        QCOMPARE(w->dropPosition(), 2);
        auto& marker = child<QFrame>(*w, "Shape1");
        QVERIFY(marker.isVisibleTo(w.get()));
        // The marker sits at 3 * (80 + 2), just after the last slot, and is as tall as a tile.
        QCOMPARE(marker.x(), 3 * (80 + 2));
        QCOMPARE(marker.height(), 115);
        // The status names positions from 1.
        QCOMPARE(child<QLabel>(*w, "StatusText").text(), QString("Move page from position 1 to 3"));
        QTest::mouseRelease(viewport(*w), Qt::LeftButton, {}, at + QPoint(1000, 0));
        QVERIFY(!w->dragging());
        QVERIFY(!marker.isVisibleTo(w.get()));
        QCOMPARE(child<QLabel>(*w, "StatusText").text(), QString("Page moved"));
        // B, C, A under img0000..img0002; the title went with A's file.
        QCOMPARE(content(folder() + "img0000.jpg"), std::string(10, 'B'));
        QCOMPARE(content(folder() + "img0001.jpg"), std::string(10, 'C'));
        QCOMPARE(content(folder() + "img0002.jpg"), std::string(10, 'A'));
        QCOMPARE(title(*w, 2), QString("First"));
        // B has no stored title and now shows the default for position 1.
        QCOMPARE(title(*w, 0), QString("Page 1"));
        // The current page follows the moved page to position 2.
        QCOMPARE(w->currentPage(), 2);
        QCOMPARE(tile(*w, 0).topLeft(), QPoint(2, 2));
        // Slot 2 lies at 2 * 82 + 2, after the margin.
        QCOMPARE(tile(*w, 2).topLeft(), QPoint(2 * 82 + 2, 2));
    }

    // A drag back to the page's own place, and a press without moving, change nothing.
    void pressAndReleaseWithoutMovingChangesNothing() {
        pagesAbc();
        auto w = start(135);
        w->ShowStatus("old", false);
        press(*w, onPicture(*w, 1));
        QTest::mouseRelease(viewport(*w), Qt::LeftButton, {}, onPicture(*w, 1));
        // A press and release without moving leaves the status untouched.
        QCOMPARE(child<QLabel>(*w, "StatusText").text(), QString("old"));
        press(*w, onPicture(*w, 1));
        QTest::mouseMove(viewport(*w), onPicture(*w, 1) + QPoint(30, 0));
        QVERIFY(w->dragging());
        // Back within the page's own slot: the drop position is its own, and no marker shows.
        QTest::mouseMove(viewport(*w), onPicture(*w, 1) + QPoint(3, 0));
        QCOMPARE(w->dropPosition(), 1);
        QVERIFY(!child<QFrame>(*w, "Shape1").isVisibleTo(w.get()));
        QTest::mouseRelease(viewport(*w), Qt::LeftButton, {}, onPicture(*w, 1) + QPoint(3, 0));
        // A drag ending where it began clears the status and renames nothing.
        QCOMPARE(child<QLabel>(*w, "StatusText").text(), QString());
        QCOMPARE(content(folder() + "img0002.jpg"), std::string(10, 'B'));
    }

    void onePageCannotBeDragged() {
        writeFile("img0001.jpg", 10);
        auto w = start(135);
        press(*w, onPicture(*w, 0));
        // With one page, 60 pixels of movement start no drag.
        QTest::mouseMove(viewport(*w), onPicture(*w, 0) + QPoint(60, 0));
        QVERIFY(!w->dragging());
        QVERIFY(!child<QFrame>(*w, "Shape1").isVisibleTo(w.get()));
        QTest::mouseRelease(viewport(*w), Qt::LeftButton, {}, onPicture(*w, 0) + QPoint(60, 0));
        QCOMPARE(content(folder() + "img0001.jpg"), std::string(10, 'x'));
    }

    // A double-click as Qt delivers it (press, release, double-click, release) views the page;
    // single clicks on two pages do not; Enter views the current page.
    void doubleClickOpensViewerOnlyOnTheSamePage() {
        pagesAbc();
        auto w = start(135);
        click(*w, onPicture(*w, 0));
        click(*w, onPicture(*w, 1));
        QVERIFY(viewed.empty());
        // QTest delivers the whole double-click sequence on page 2, opening its file as number 2.
        QTest::mouseDClick(viewport(*w), Qt::LeftButton, {}, onPicture(*w, 1));
        QCOMPARE(int(viewed.size()), 1);
        QCOMPARE(viewed[0].first, folder() + "img0002.jpg");
        QCOMPARE(viewed[0].second, 2);
        w->gallery().setFocus();
        w->gallery().setCurrentRow(2);
        // Enter views the current page, row 2, as number 3.
        QTest::keyClick(&w->gallery(), Qt::Key_Return);
        QCOMPARE(int(viewed.size()), 2);
        QCOMPARE(viewed[1].second, 3);
    }

    void rightClickSetsCurrentPageWithoutDrag() {
        pagesAbc();
        auto w = start(135);
        const QPoint at = onPicture(*w, 2);
        // A right press makes page 3 current; moving afterwards starts no drag.
        QTest::mousePress(viewport(*w), Qt::RightButton, {}, at);
        QCOMPARE(w->currentPage(), 2);
        QTest::mouseMove(viewport(*w), at - QPoint(100, 0));
        QVERIFY(!w->dragging());
        QTest::mouseRelease(viewport(*w), Qt::RightButton, {}, at - QPoint(100, 0));
        child<QMenu>(*w, "PopupMenu1").hide();
    }

    // The keys of the gallery: arrows, Home and End move the current page; Space ticks it;
    // Ctrl with an arrow, Home or End moves the page itself and renumbers the files as a drag
    // does; Delete deletes it, asking first, its tile sliding out.
    void keysMoveTickAndDeletePages() {
        pagesAbc();
        writeFile("img0004.jpg", 10, 'D');
        auto w = start(135);
        GalleryView& g = w->gallery();
        g.setFocus();
        g.setCurrentRow(0);
        QTest::keyClick(&g, Qt::Key_Right);
        QCOMPARE(w->currentPage(), 1);
        QTest::keyClick(&g, Qt::Key_End);
        QCOMPARE(w->currentPage(), 3);
        QTest::keyClick(&g, Qt::Key_Home);
        QCOMPARE(w->currentPage(), 0);
        // Space toggles the tick; all four start ticked, so one press leaves three.
        QTest::keyClick(&g, Qt::Key_Space);
        QVERIFY(!w->store().page(0).selected);
        QCOMPARE(child<QLabel>(*w, "LblCount").text(), QString("4 pages (3 selected)"));
        QTest::keyClick(&g, Qt::Key_Space);
        QVERIFY(w->store().page(0).selected);

        QTest::keyClick(&g, Qt::Key_Right, Qt::ControlModifier); // A B C D -> B A C D
        QCOMPARE(w->currentPage(), 1);
        QCOMPARE(content(folder() + "img0000.jpg"), std::string(10, 'B'));
        QCOMPARE(content(folder() + "img0001.jpg"), std::string(10, 'A'));
        QCOMPARE(child<QLabel>(*w, "StatusText").text(), QString("Page moved"));
        QTest::keyClick(&g, Qt::Key_End, Qt::ControlModifier); // -> B C D A
        QCOMPARE(w->currentPage(), 3);
        QCOMPARE(content(folder() + "img0003.jpg"), std::string(10, 'A'));
        QTest::keyClick(&g, Qt::Key_Left, Qt::ControlModifier); // -> B C A D
        QCOMPARE(content(folder() + "img0002.jpg"), std::string(10, 'A'));
        QTest::keyClick(&g, Qt::Key_Home, Qt::ControlModifier); // -> A B C D
        QCOMPARE(w->currentPage(), 0);
        for (const auto& [name, fill] : {std::pair{"img0000.jpg", 'A'}, {"img0001.jpg", 'B'},
                                        {"img0002.jpg", 'C'}, {"img0003.jpg", 'D'}})
            QCOMPARE(content(folder() + name), std::string(10, fill));
        // Ctrl+Left on the first page moves nothing.
        QTest::keyClick(&g, Qt::Key_Left, Qt::ControlModifier); // the first stays first
        QCOMPARE(content(folder() + "img0000.jpg"), std::string(10, 'A'));

        g.setCurrentRow(1);
        // No keeps the page; Yes then deletes position 1, setting its file, B's img0001.jpg, aside
        // with an .old suffix.
        prompts.messageAnswers = {MsgButton::No};
        QTest::keyClick(&g, Qt::Key_Delete);
        QCOMPARE(prompts.messages().back(), std::string("Delete this page?"));
        QCOMPARE(w->store().count(), 4);
        prompts.messageAnswers = {MsgButton::Yes};
        QTest::keyClick(&g, Qt::Key_Delete);
        QCOMPARE(w->store().count(), 3);
        QVERIFY(fs::exists(folder() + "img0001.jpg.old"));
        auto* slide = g.findChild<QVariantAnimation*>();
        // The deleted tile slides out by an animation that runs and then stops.
        QVERIFY(slide && slide->state() == QAbstractAnimation::Running);
        QTRY_COMPARE(slide->state(), QAbstractAnimation::Stopped);
    }

    // The wheel scrolls the gallery.
    void wheelScrolls() {
        // Thirty pages are more than the view shows, giving the scroll bar a range; one wheel step
        // of -120 moves it down.
        for (int i = 1; i <= 30; ++i)
            writeFile(QString("img%1.jpg").arg(i, 4, 10, QChar('0')).toStdString(), 10);
        auto w = start(135);
        GalleryView& g = w->gallery();
        g.verticalScrollBar()->setValue(0);
        QVERIFY(g.verticalScrollBar()->maximum() > 0);
        QWheelEvent wheel(QPointF(50, 50), g.viewport()->mapToGlobal(QPointF(50, 50)), QPoint(),
                          QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(g.viewport(), &wheel);
        QVERIFY(g.verticalScrollBar()->value() > 0);
    }

    void deleteAllPagesAsksFirst() {
        pagesAbc();
        auto w = start();
        // Cancel in the confirmation keeps every page and file.
        prompts.messageAnswers = {MsgButton::Cancel};
        child<QPushButton>(*w, "BtnClear").click();
        QCOMPARE(prompts.messages().back(), std::string("Delete all pages?"));
        QCOMPARE(w->store().count(), 3);
        QVERIFY(fs::exists(folder() + "img0002.jpg"));
        prompts.messageAnswers = {MsgButton::Yes};
        child<QPushButton>(*w, "BtnClear").click();
        QCOMPARE(w->store().count(), 0);
        QVERIFY(fs::exists(folder() + "img0002.jpg.old"));
        QCOMPARE(child<QLabel>(*w, "StatusText").text(), QString("All pages deleted"));
        QCOMPARE(child<QLabel>(*w, "LblCount").text(), QString("0 pages"));
        QVERIFY(!child<QPushButton>(*w, "BtnClear").isEnabled());
    }

    void deletePageButtonWithConfirmation() {
        pagesAbc();
        auto w = start();
        prompts.messageAnswers = {MsgButton::No};
        // The tile's remove button asks first; No keeps the page.
        click(*w, parts(*w, 1).remove.center());
        QCOMPARE(prompts.messages().back(), std::string("Delete this page?"));
        QCOMPARE(w->store().count(), 3);
        prompts.messageAnswers = {MsgButton::Yes};
        rightClick(*w, 1);
        w->findChild<QAction*>("Deletepage1")->trigger();
        QCOMPARE(w->store().count(), 2);
        // Deleting renumbers nothing: the next page moves to position 1 under its own file
        // img0003.
        QCOMPARE(w->store().page(1).fileName, folder() + "img0003.jpg");
        QCOMPARE(child<QLabel>(*w, "LblCount").text(), QString("2 pages"));
    }

    void rotateAllShowsProgressThenDone() {
        pagesAbc();
        auto w = start();
        // Allpages1 rotates every page in order, putting the progress text up before each; the
        // final "Done" is timed, so StatusTimer runs.
        w->findChild<QAction*>("Allpages1")->setChecked(true);
        w->findChild<QAction*>("Rotate90")->trigger();
        QCOMPARE(codec.rotated,
                 (std::vector<std::string>{"img0001.jpg@90", "img0002.jpg@90", "img0003.jpg@90"}));
        QCOMPARE(codec.statusAtRotate,
                 (std::vector<QString>{"Rotating page 1/3", "Rotating page 2/3", "Rotating page 3/3"}));
        QCOMPARE(child<QLabel>(*w, "StatusText").text(), QString("Done"));
        QVERIFY(child<QTimer>(*w, "StatusTimer").isActive());

        codec.rotated.clear();
        // Thispage1 rotates only the page the right-click chose, page 3.
        w->findChild<QAction*>("Thispage1")->setChecked(true);
        rightClick(*w, 2);
        w->findChild<QAction*>("Rotate270")->trigger();
        QCOMPARE(codec.rotated, std::vector<std::string>{"img0003.jpg@270"});
    }

    void setPageTitlesOnFourPages() {
        pagesAbc();
        writeFile("img0009.jpg", 10);
        settings::SettingsFile(folder() + "pages.ini").WriteString("Pages", "img0009.jpg", "Later");
        auto w = start();
        QCOMPARE(title(*w, 3), QString("Later"));
        // Deleteall1 empties every title, stored or default.
        w->findChild<QAction*>("Deleteall1")->trigger();
        for (int i = 0; i < 4; ++i)
            QCOMPARE(title(*w, i), QString());
        w->findChild<QAction*>("SetPagex1")->trigger();
        for (int i = 0; i < 4; ++i)
            QCOMPARE(title(*w, i), QString("Page %1").arg(i + 1));
        // SetPagex1 gives each page "Page n" by position, and the stored key of img0009 is removed
        // rather than rewritten.
        QVERIFY(!settings::SettingsFile(folder() + "pages.ini").KeyExists("Pages", "img0009.jpg"));
    }

    void pdfMenuShowsSizeEstimates() {
        writeFile("img0001.jpg", 102400);
        writeFile("img0001.tif", 10240);
        writeFile("img0002.jpg", 51200);
        writeFile("img0002.tif", 10240);
        writeFile("img0003.jpg", 999999); // not ticked
        auto w = start();
        // Unticks page 3, so only pages 1 and 2 count.
        click(*w, parts(*w, 2).tick.center());
        emit child<QMenu>(*w, "PDFMenu").aboutToShow();
        // The estimate is 3 kb plus each ticked page's size plus 1 kb a page: 3 + 100 + 50 + 2 is
        // 155, and for the TIFFs 3 + 10 + 10 + 2 is 25; the doubled & shows one literal & in the
        // action's text.
        QCOMPARE(child<QAction>(*w, "PDFColor").text(), QString("Color (155 kb)"));
        QCOMPARE(child<QAction>(*w, "PDFBW").text(), QString("B && W (25 kb)"));
    }

    void pdfMenuCodesJbig2SizesInTheBackground() {
        // A dithered twin JBIG2 codes far smaller; the menu does not wait for that coding.
        writeFile("img0001.jpg", 2048);
        const imaging::Image mono =
            imaging::ditherFloydSteinberg(imaging::test::pagePicture(800, 1000, 5));
        imaging::writeTiffG4(mono, folder() + "img0001.tif");
        const int g4 = imaging::PageFileKB(folder() + "img0001.tif");
        // The JBIG2 size of the same dithered picture, in whole kb.
        const int jbig2 = int(imaging::encodeJbig2(mono).size() / 1024);
        QVERIFY(jbig2 < g4);
        // With mono compression on, the B && W estimate counts the JBIG2 size in place of the
        // TIFF's.
        settings::SettingsFile(folder() + "quillbox.ini")
            .WriteBool("Default", "MonoCompression", true);
        auto w = start();
        auto& menu = child<QMenu>(*w, "PDFMenu");
        emit menu.aboutToShow();
        // The same sum with one page: 3 + 2 + 1 is 6.
        QCOMPARE(child<QAction>(*w, "PDFColor").text(), QString("Color (6 kb)"));
        // The JBIG2 size is not known yet, so the estimate shows an ellipsis while it is coded in
        // the background.
        QCOMPARE(child<QAction>(*w, "PDFBW").text(), QString("B && W (…)"));
        // The same sum once coded: 3 kb, the JBIG2 size and 1 kb for the page.
        const QString coded = QString("B && W (%1 kb)").arg(3 + jbig2 + 1);
        QTRY_COMPARE(child<QAction>(*w, "PDFBW").text(), coded);
        // Known now: the next showing counts it at once.
        emit menu.aboutToShow();
        QCOMPARE(child<QAction>(*w, "PDFBW").text(), coded);
    }
};

QTEST_MAIN(GalleryTest)
#include "GalleryTest.moc"
