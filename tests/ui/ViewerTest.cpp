// The page viewer: caption and status bar, page stepping, the zoom steps and tools, colour and
// mono, the tick and title acting on the gallery, and cropping both files of a page.
#include "support/Child.h"
#include "support/ScriptedPrompts.h"
#include "ui/shell/TFrmMain.h"
#include "ui/viewer/ImageScrollBox.h"
#include "ui/viewer/TFrmView.h"

#include "quillbox/imaging/JpegFile.h"
#include "quillbox/imaging/PageImage.h"
#include "quillbox/imaging/TiffFile.h"
#include "quillbox/pages/PageStore.h"
#include "quillbox/settings/SettingsFile.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <filesystem>
#include <fstream>
#include <memory>

using namespace qbx;
using namespace qbx::ui;
using qbx::test::child;
namespace fs = std::filesystem;

namespace {

// The gallery's side of the page store: which pages it was told changed.
class RecordingHost : public pages::SilentPageHost {
public:
    std::vector<int> changed;
    void pageChanged(int index) override { changed.push_back(index); }
};

// A white page with a black square at (100..299, 200..399), so a crop's place shows in its files.
imaging::Image pagePicture(int w, int h, int dpi) {
    imaging::Image picture(w, h, imaging::PixelFormat::Bits24);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool square = x >= 100 && x < 300 && y >= 200 && y < 400;
            const std::uint8_t v = square ? 0 : 255;
            picture.setPixel(x, y, {v, v, v});
        }
    if (dpi > 0)
        picture.setDpi(dpi);
    return picture;
}

std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Press, move with the button held, release: a drag with the left button.
void drag(QWidget* on, QPoint from, QPoint to) {
    QTest::mousePress(on, Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, to, on->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(on, &move);
    QTest::mouseRelease(on, Qt::LeftButton, {}, to);
}

} // namespace

class ViewerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> home;
    test::ScriptedPrompts prompts;
    RecordingHost host;
    std::unique_ptr<pages::PageStore> store;
    std::unique_ptr<TFrmView> view;
    int pagesChanged = 0;

    std::string folder() const { return home->path().toStdString() + "/"; }
    std::string file(const char* name) const { return folder() + name; }

    template <class T> T& get(const char* name) { return child<T>(*view, name); }
    ImageScrollBox& box() { return get<ImageScrollBox>("Image1a"); }
    QString label(const char* name) { return get<QLabel>(name).text(); }
    void click(const char* name) { QTest::mouseClick(&get<QAbstractButton>(name), Qt::LeftButton); }
    void chooseZoom(int index) {
        QComboBox& zoom = get<QComboBox>("CBXZoom");
        zoom.setCurrentIndex(index);
        emit zoom.activated(index);
    }
    // Shows page `position` (1-based) without a nested event loop.
    void show(int position) {
        view->ShowPic(store->page(position - 1).fileName, position);
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    }

private slots:
    // Three pages: a 200-dpi Letter page, a small one at 100 dpi, and a strip with no resolution.
    void init() {
        home = std::make_unique<QTemporaryDir>();
        imaging::SavePageImage(pagePicture(1700, 2200, 200), file("img0001.jpg"), 80);
        imaging::SavePageImage(pagePicture(400, 500, 100), file("img0002.jpg"), 80);
        imaging::SavePageImage(pagePicture(200, 50, 0), file("img0003.jpg"), 80);
        prompts = {};
        host = {};
        store =
            std::make_unique<pages::PageStore>(folder(), host, prompts, pages::imagingPageCodec());
        store->LoadAllPages();
        view = std::make_unique<TFrmView>(*store, prompts);
        view->runWindow = [](TFrmView& v) { v.show(); };
        view->resize(700, 500);
        pagesChanged = 0;
        view->pagesChanged = [this] { ++pagesChanged; };
    }

    void cleanup() {
        view.reset();
        store.reset();
        home.reset();
    }

    void captionAndStatusBar_data() {
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("status");
        QTest::newRow("letter at 200 dpi") << 1 << "Page: 8.5\" x 11.0\", 200dpi"
                                           << " img0001.jpg (1700x2200)";
        QTest::newRow("no resolution") << 3 << "Page: "
                                       << " img0003.jpg (200x50)";
    }

    void captionAndStatusBar() {
        QFETCH(int, position);
        QFETCH(QString, caption);
        QFETCH(QString, status);
        show(position);
        QCOMPARE(view->windowTitle(), caption);
        QCOMPARE(label("StatusText"), status);
        QVERIFY(get<QStatusBar>("StatusBar1").isAncestorOf(&get<QLabel>("StatusText")));
    }

    void stepsThroughThePagesAndStopsAtTheEnds() {
        store->setSelected(2, false);
        store->setTitle(2, "Back cover");
        show(1);
        QCOMPARE(label("LblPageNo"), "Page 1/3");
        QVERIFY(!get<QPushButton>("BtnBack").isEnabled());
        QVERIFY(get<QPushButton>("BtnForward").isEnabled());
        QVERIFY(get<QCheckBox>("CHBSelect").isChecked());
        QCOMPARE(get<QLineEdit>("EditPage").text(), "Page 1");

        click("BtnForward");
        click("BtnForward");
        QCOMPARE(label("LblPageNo"), "Page 3/3");
        QVERIFY(get<QPushButton>("BtnBack").isEnabled());
        QVERIFY(!get<QPushButton>("BtnForward").isEnabled());
        QCOMPARE(label("StatusText"), " img0003.jpg (200x50)");
        QVERIFY(!get<QCheckBox>("CHBSelect").isChecked());
        QCOMPARE(get<QLineEdit>("EditPage").text(), "Back cover");

        click("BtnBack");
        QCOMPARE(label("LblPageNo"), "Page 2/3");
        QCOMPARE(view->windowTitle(), "Page: 4.0\" x 5.0\", 100dpi");
    }

    void zoomSteps_data() {
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("mode"); // the CBXZoom choice to start from
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("presses");
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("stillEnabled");
        QTest::newRow("+ four times from 100 %") << 1 << 2 << "100%"
                                                 << "BtnPlus" << 4 << "200%" << false;
        QTest::newRow("- six times from 100 %") << 1 << 2 << "100%"
                                                << "BtnMinus" << 6 << "10%" << false;
        QTest::newRow("- once from 100 %") << 1 << 2 << "100%"
                                           << "BtnMinus" << 1 << "75%" << true;
        // A strip 200 pixels wide in a 600-pixel view fits the page at 300 %.
        QTest::newRow("- from a fitted 300 %") << 3 << 0 << "300%"
                                               << "BtnMinus" << 1 << "200%" << true;
    }

    void zoomSteps() {
        QFETCH(int, position);
        QFETCH(int, mode);
        QFETCH(QString, start);
        QFETCH(QString, button);
        QFETCH(int, presses);
        QFETCH(QString, end);
        QFETCH(bool, stillEnabled);
        view->resize(600, 500);
        show(position);
        QTRY_COMPARE(box().width(), 600);
        chooseZoom(mode);
        QCOMPARE(label("LblViewSize"), start);
        for (int i = 0; i < presses; ++i)
            click(qPrintable(button));
        QCOMPARE(label("LblViewSize"), end);
        QCOMPARE(get<QPushButton>(qPrintable(button)).isEnabled(), stillEnabled);
        QCOMPARE(get<QComboBox>("CBXZoom").currentText(), "Manual zoom");
    }

    // The step buttons zoom about the middle of the view: the page point there stays there.
    void zoomKeepsThePointInTheMiddle() {
        show(1);
        chooseZoom(2);
        ImageScrollBox& b = box();
        b.setHorzPosition((b.horzRange() - b.viewWidth()) / 2);
        b.setVertPosition((b.vertRange() - b.viewHeight()) / 2);
        const QPoint middle(b.viewWidth() / 2, b.viewHeight() / 2);
        const QPointF before = b.toImage(middle);
        click("BtnPlus");
        QCOMPARE(label("LblViewSize"), "125%");
        const QPointF after = b.toImage(middle);
        QVERIFY2(std::abs(after.x() - before.x()) < 2 && std::abs(after.y() - before.y()) < 2,
                 qPrintable(QString("%1,%2 -> %3,%4")
                                .arg(before.x())
                                .arg(before.y())
                                .arg(after.x())
                                .arg(after.y())));
    }

    void zoomToolZoomsAtTheReleasedPoint() {
        show(1);
        chooseZoom(2);
        click("BtnZoom");
        QCOMPARE(box().viewport()->cursor().shape(), Qt::BitmapCursor);
        QVERIFY(!box().viewport()->cursor().pixmap().isNull());
        QWidget* area = box().viewport();
        QTest::mouseClick(area, Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(label("LblViewSize"), "125%");
        QTest::mouseClick(area, Qt::RightButton, {}, QPoint(10, 10));
        QTest::mouseClick(area, Qt::RightButton, {}, QPoint(10, 10));
        QCOMPARE(label("LblViewSize"), "75%");

        // At the last step the left button does nothing.
        for (int i = 0; i < 6; ++i)
            QTest::mouseClick(area, Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(label("LblViewSize"), "200%");
        QVERIFY(!get<QPushButton>("BtnPlus").isEnabled());

        click("BtnHand");
        QCOMPARE(box().viewport()->cursor().shape(), Qt::OpenHandCursor);
        click("BtnSelect");
        QCOMPARE(box().viewport()->cursor().shape(), Qt::CrossCursor);
    }

    // The mono choice keeps the place in the page and is still made at the next showing, as are
    // the zoom and the tool.
    void monoSwitchKeepsTheScrollAndLasts() {
        show(1);
        chooseZoom(2);
        box().setHorzPosition(300);
        box().setVertPosition(500);
        click("RBTMono");
        QCOMPARE(label("StatusText"), " img0001.tif (1700x2200)");
        QCOMPARE(view->windowTitle(), "Page: 8.5\" x 11.0\", 200dpi");
        QCOMPARE(box().horzPosition(), 300);
        QCOMPARE(box().vertPosition(), 500);
        click("BtnPlus");
        click("BtnSelect");
        view->close();

        show(2);
        QVERIFY(get<QRadioButton>("RBTMono").isChecked());
        QCOMPARE(label("StatusText"), " img0002.tif (400x500)");
        QCOMPARE(label("LblViewSize"), "125%");
        QCOMPARE(view->zoomIndex(), 1);
        QVERIFY(get<QToolButton>("BtnSelect").isChecked());
        QCOMPARE(box().mouseMode(), ImageScrollBox::MouseMode::RubberBand);

        click("RBTColor");
        QCOMPARE(label("StatusText"), " img0002.jpg (400x500)");
    }

    // Keys as a user presses them, each sent to the widget that has the focus. PgDn, PgUp,
    // Right, Left, Home and End walk the pages and stop at the ends; + and - zoom one step.
    void keysTurnPagesAndZoom() {
        show(1);
        chooseZoom(2);
        view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
        get<QPushButton>("BtnClose").setFocus();
        struct Press {
            int key;
            int page;
            const char* zoom;
        };
        const Press presses[] = {
            {Qt::Key_PageDown, 2, "100%"}, {Qt::Key_Right, 3, "100%"}, {Qt::Key_Right, 3, "100%"},
            {Qt::Key_PageUp, 2, "100%"},   {Qt::Key_Left, 1, "100%"},  {Qt::Key_Left, 1, "100%"},
            {Qt::Key_End, 3, "100%"},      {Qt::Key_Home, 1, "100%"},  {Qt::Key_Plus, 1, "125%"},
            {Qt::Key_Minus, 1, "100%"},    {Qt::Key_Minus, 1, "75%"},
        };
        for (const Press& p : presses) {
            QWidget* focus = QApplication::focusWidget();
            QVERIFY(focus);
            QTest::keyClick(focus, Qt::Key(p.key));
            QCOMPARE(view->currentPage(), p.page);
            QCOMPARE(label("LblPageNo"), QString("Page %1/3").arg(p.page));
            QCOMPARE(label("LblViewSize"), QString(p.zoom));
        }
        QCOMPARE(label("StatusText"), " img0001.jpg (1700x2200)");
    }

    // Ctrl+R and Ctrl+Shift+R turn the page shown as the page menu does: its files, its
    // gallery picture and what the viewer shows.
    void ctrlRTurnsThePageShown() {
        show(2);
        view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
        host.changed.clear();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_R, Qt::ControlModifier);
        QCOMPARE(label("StatusText"), " img0002.jpg (500x400)");
        QCOMPARE(store->page(1).imageWidth, 500);
        QCOMPARE(imaging::readTiff(file("img0002.tif")).width(), 500);
        QVERIFY(!host.changed.empty());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_R,
                        Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(label("StatusText"), " img0002.jpg (400x500)");
        QCOMPARE(view->currentPage(), 2);
    }

    // In the title field the keys that edit text edit the title; PgDn still turns the page.
    void titleFieldKeepsItsEditingKeys() {
        show(1);
        chooseZoom(2);
        view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
        QLineEdit& title = get<QLineEdit>("EditPage");
        title.setFocus();
        QTRY_VERIFY(title.hasFocus());
        QTest::keyClick(&title, Qt::Key_End);
        QTest::keyClick(&title, Qt::Key_Left);
        QTest::keyClick(&title, Qt::Key_Plus);
        QTest::keyClick(&title, Qt::Key_Home);
        QTest::keyClick(&title, Qt::Key_Minus);
        QCOMPARE(title.text(), "-Page +1");
        QCOMPARE(view->currentPage(), 1);
        QCOMPARE(label("LblViewSize"), "100%");
        QTest::keyClick(&title, Qt::Key_PageDown);
        QCOMPARE(view->currentPage(), 2);
        QCOMPARE(store->page(0).title, "-Page +1");
    }

    // The wheel scrolls the page; with Ctrl it zooms a step a notch about the pointer: the page
    // point under it stays under it.
    void wheelScrollsAndCtrlWheelZoomsAboutThePointer() {
        show(1);
        chooseZoom(2);
        ImageScrollBox& b = box();
        QWidget* area = b.viewport();
        auto wheel = [&](QPoint at, int notches, Qt::KeyboardModifiers modifiers) {
            QWheelEvent event(at, area->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches),
                              Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
            QApplication::sendEvent(area, &event);
        };
        QCOMPARE(b.vertPosition(), 0);
        wheel(QPoint(100, 100), -1, Qt::NoModifier); // towards the user: down the page
        QVERIFY(b.vertPosition() > 0);
        const int scrolled = b.vertPosition();
        wheel(QPoint(100, 100), 1, Qt::NoModifier);
        QCOMPARE(b.vertPosition(), 0);
        QVERIFY(scrolled >= 20);
        QCOMPARE(label("LblViewSize"), "100%");

        b.setHorzPosition(400);
        b.setVertPosition(600);
        const QPoint pointer(150, 120);
        const QPointF under = b.toImage(pointer);
        wheel(pointer, 1, Qt::ControlModifier);
        QCOMPARE(label("LblViewSize"), "125%");
        QCOMPARE(get<QComboBox>("CBXZoom").currentText(), "Manual zoom");
        QVERIFY(QLineF(b.toImage(pointer), under).length() < 1.0);
        wheel(pointer, -2, Qt::ControlModifier);
        QCOMPARE(label("LblViewSize"), "75%");
        QVERIFY(QLineF(b.toImage(pointer), under).length() < 2.0);
        QCOMPARE(view->currentPage(), 1);
    }

    void tickAndTitleActOnTheGalleryAtOnce() {
        show(2);
        host.changed.clear();
        click("CHBSelect");
        QVERIFY(!store->page(1).selected);
        QCOMPARE(host.changed, std::vector<int>{1});
        QCOMPARE(pagesChanged, 1);

        QLineEdit& title = get<QLineEdit>("EditPage");
        title.selectAll();
        QTest::keyClicks(&title, "M");
        QCOMPARE(store->page(1).title, "M");
        QTest::keyClicks(&title, "ap");
        QCOMPARE(store->page(1).title, "Map");
        QCOMPARE(host.changed.back(), 1);
        // The title is stored when the page is left, so the next start still has it.
        click("BtnForward");
        QCOMPARE(
            settings::SettingsFile(folder() + "pages.ini").ReadString("Pages", "img0002.jpg", ""),
            "Map");
        QCOMPARE(store->page(2).title, "Page 3");
    }

    // The window the program shows: "View page" reaches the viewer, and a tick changed there
    // recounts the window's pages at once.
    void mainWindowOpensTheViewerAndRecounts() {
        qputenv("QUILLBOX_HOME", home->path().toUtf8());
        settings::SettingsFile(file("quillbox.ini")).WriteBool("Default", "ShowTips", false);
        test::RecordingShell shell;
        FixedClock clock;
        MainWindowServices s;
        s.prompts = &prompts;
        s.shell = &shell;
        s.clock = &clock;
        TFrmMain window(std::move(s));
        window.show();
        window.runStartTimer();
        TFrmView viewer(window.store(), prompts);
        attachViewer(window, viewer);
        bool ran = false;
        viewer.runWindow = [&](TFrmView& v) {
            ran = true;
            v.show();
            QCOMPARE(child<QLabel>(v, "LblPageNo").text(), "Page 2/3");
            QTest::mouseClick(&child<QCheckBox>(v, "CHBSelect"), Qt::LeftButton);
            v.close();
        };
        QVERIFY(window.ShowPic);
        window.ShowPic(window.store().page(1).fileName, 2);
        QVERIFY(ran);
        QCOMPARE(child<QLabel>(window, "LblCount").text(), "3 pages (2 selected)");
    }

    void cropInMonoCropsBothFilesAndTheThumbnail() {
        show(1);
        chooseZoom(2);
        click("RBTMono");
        click("BtnSelect");
        QVERIFY(!get<QPushButton>("BtNCrop").isEnabled());
        // At 100 % and no scrolling a view point is an image pixel: the band starts inside the
        // black square and ends in white. Its top-left corner moves out to the JPEG's 16-pixel
        // blocks, (260, 310) to (256, 304), so the blocks are kept rather than re-encoded.
        drag(box().viewport(), QPoint(260, 310), QPoint(440, 400));
        QCOMPARE(box().selection(), QRect(QPoint(260, 310), QPoint(439, 399)));
        QVERIFY(get<QPushButton>("BtNCrop").isEnabled());

        prompts.messageAnswers = {MsgButton::Yes};
        click("BtNCrop");
        QCOMPARE(prompts.shown.size(), std::size_t(1));
        QCOMPARE(prompts.shown[0].text,
                 "Crop to selection?  All areas outside the selection will be permanently lost.");
        QCOMPARE(prompts.shown[0].icon, MsgIcon::Warning);
        QCOMPARE(prompts.shown[0].buttons, MsgButton::Yes | MsgButton::No);

        const imaging::Image colour = imaging::readJpeg(file("img0001.jpg"));
        const imaging::Image mono = imaging::readTiff(file("img0001.tif"));
        for (const imaging::Image* part : {&colour, &mono}) {
            QCOMPARE(part->width(), 184);
            QCOMPARE(part->height(), 96);
            QCOMPARE(part->dpi(), 200);
        }
        // (20, 20) was (276, 324), in the square; (100, 40) was (356, 344), right of it.
        QVERIFY(colour.pixel(20, 20).g < 40);
        QVERIFY(colour.pixel(100, 40).g > 215);
        QCOMPARE(mono.pixel(20, 20), (imaging::Rgb{0, 0, 0}));
        QCOMPARE(mono.pixel(100, 40), (imaging::Rgb{255, 255, 255}));

        const pages::Page& page = store->page(0);
        QCOMPARE(page.imageWidth, 184);
        QCOMPARE(page.imageHeight, 96);
        QCOMPARE(page.thumbnail->width(), 46);
        QCOMPARE(page.thumbnail->height(), 24);
        QCOMPARE(host.changed.back(), 0);
        QCOMPARE(label("StatusText"), " img0001.tif (184x96)");
        QCOMPARE(view->windowTitle(), "Page: 0.9\" x 0.5\", 200dpi");
        QVERIFY(!box().hasSelection());
        QVERIFY(!get<QPushButton>("BtNCrop").isEnabled());
    }

    void answeringNoChangesNoFile() {
        show(2);
        click("BtnSelect");
        drag(box().viewport(), QPoint(100, 100), QPoint(200, 200));
        QVERIFY(box().hasSelection());
        const std::string jpg = bytesOf(file("img0002.jpg"));
        const std::string tif = bytesOf(file("img0002.tif"));
        const auto listing = [this] {
            std::vector<std::string> names;
            for (const auto& e : fs::directory_iterator(folder()))
                names.push_back(e.path().filename().string());
            std::sort(names.begin(), names.end());
            return names;
        };
        const auto before = listing();
        host.changed.clear();
        prompts.messageAnswers = {MsgButton::No};
        click("BtNCrop");
        QCOMPARE(prompts.messages().size(), std::size_t(1));
        QCOMPARE(bytesOf(file("img0002.jpg")), jpg);
        QCOMPARE(bytesOf(file("img0002.tif")), tif);
        QCOMPARE(listing(), before);
        QVERIFY(host.changed.empty());
        QCOMPARE(store->page(1).imageWidth, 400);
    }

    // Without a rubber band there is nothing to crop: a click that selects nothing, or leaving
    // the selection tool, disables "Crop to selected".
    void cropNeedsARubberBand() {
        show(1);
        chooseZoom(2);
        click("BtnSelect");
        QWidget* area = box().viewport();
        drag(area, QPoint(10, 10), QPoint(60, 60));
        QVERIFY(get<QPushButton>("BtNCrop").isEnabled());
        QTest::mouseClick(area, Qt::LeftButton, {}, QPoint(30, 30));
        QVERIFY(!get<QPushButton>("BtNCrop").isEnabled());

        drag(area, QPoint(10, 10), QPoint(60, 60));
        click("BtnHand");
        QVERIFY(!box().hasSelection());
        QVERIFY(!get<QPushButton>("BtNCrop").isEnabled());
        click("BtnSelect");
        QVERIFY(!get<QPushButton>("BtNCrop").isEnabled());

        drag(area, QPoint(10, 10), QPoint(60, 60));
        click("BtnForward");
        QVERIFY(!get<QPushButton>("BtNCrop").isEnabled());
    }

    // A page whose twin is not there yet (still to be made in the background, or removed):
    // the black-and-white view and the crop make it first instead of failing.
    void missingTwinIsMadeForTheMonoViewAndTheCrop() {
        fs::remove(file("img0002.tif"));
        show(2);
        click("RBTMono");
        QVERIFY(prompts.messages().empty());
        QCOMPARE(label("StatusText"), " img0002.tif (400x500)");
        QVERIFY(fs::exists(file("img0002.tif")));
        view->close();

        fs::remove(file("img0002.tif"));
        show(2);
        chooseZoom(2); // 100 %: a view point is an image pixel
        click("RBTColor");
        click("BtnSelect");
        drag(box().viewport(), QPoint(250, 100), QPoint(350, 150));
        QVERIFY(get<QPushButton>("BtNCrop").isEnabled());
        prompts.messageAnswers = {MsgButton::Yes};
        click("BtNCrop");
        QCOMPARE(prompts.messages().size(), std::size_t(1)); // the question only
        const int width = imaging::readJpeg(file("img0002.jpg")).width();
        QVERIFY(width < 400);
        QCOMPARE(imaging::readTiff(file("img0002.tif")).width(), width);
    }

    // A page whose twin cannot be read: the error is shown, the window still opens, and the
    // colour file can be chosen. (A missing twin is made again first.)
    void unreadableTwinIsReportedAndTheColourFileStillShows() {
        show(1);
        click("RBTMono");
        view->close();
        std::ofstream(file("img0002.tif"), std::ios::trunc) << "not a TIFF file";
        prompts = {};
        show(2);
        QCOMPARE(prompts.messages().size(), std::size_t(1));
        QVERIFY(prompts.messages()[0].find("img0002.tif") != std::string::npos);
        QCOMPARE(view->windowTitle(), "Page: ");
        QVERIFY(!box().hasImage());
        QCOMPARE(label("LblPageNo"), "Page 2/3");
        click("RBTColor");
        QCOMPARE(label("StatusText"), " img0002.jpg (400x500)");
    }
};

QTEST_MAIN(ViewerTest)
#include "ViewerTest.moc"
