// The gallery's gestures as a user makes them: a real X server (Xvfb, with a window manager),
// real input events through XTest (xdotool), the events reaching the window as Qt delivers
// them. Run by run_under_xvfb.sh, which skips when Xvfb, xdotool or openbox is missing.
#include "support/Child.h"
#include "support/ScriptedPrompts.h"
#include "ui/pages/GalleryView.h"
#include "ui/shell/TFrmMain.h"

#include "quillbox/imaging/Image.h"
#include "quillbox/pages/PageCodec.h"
#include "quillbox/pages/PageStore.h"
#include "quillbox/settings/Options.h"
#include "quillbox/settings/SettingsFile.h"

#include <QLabel>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

using namespace qbx;
using namespace qbx::ui;
using qbx::test::child;
namespace fs = std::filesystem;

namespace {

// Page files hold one letter; every page shows as a flat grey picture of a portrait page.
class LetterCodec : public pages::PageCodec {
public:
    // Ignores what the file holds: any existing path loads as a 1700 × 2200 page at 200 dpi, and a
    // missing path throws, so a page whose file is gone fails to load.
    Loaded load(const std::string& path) override {
        if (!fs::exists(path))
            throw Error("missing " + path);
        Loaded l;
        l.width = 1700;
        l.height = 2200;
        l.dpi = 200;
        // The thumbnail is one twentieth of the page on each side: 1700 / 20 = 85 and 2200 / 20 =
        // 110.
        auto picture = std::make_shared<imaging::Image>(85, 110, imaging::PixelFormat::Bits24);
        // A 24-bit pixel is three bytes, so an 85-pixel row is 255 bytes, every one set to 160.
        for (int y = 0; y < picture->height(); ++y)
            std::memset(picture->row(y), 160, std::size_t(picture->width()) * 3);
        l.thumbnail = picture;
        return l;
    }
    // Writes a small file at the twin's path so that one exists afterwards; rotate does nothing,
    // so no test here depends on pixels.
    void makeTwin(const std::string&, const std::string& tif) override {
        std::ofstream(tif) << "twin";
    }
    void rotate(const std::string&, const std::string&, int) override {}
};

// Runs xdotool; its events go through the X server like a user's.
void xdotool(const QStringList& args) {
    // Blocks for up to 20 seconds; on failure the message carries the command line and xdotool's
    // error output.
    QProcess p;
    p.start("xdotool", args);
    QVERIFY2(p.waitForFinished(20000) && p.exitCode() == 0,
             qPrintable("xdotool " + args.join(' ') + ": " + p.readAllStandardError()));
}

// --sync makes xdotool wait until the pointer has arrived before it runs the next command, so a
// click chained after this lands at the point.
QStringList moveTo(QPoint global) {
    return {"mousemove", "--sync", QString::number(global.x()), QString::number(global.y())};
}

} // namespace

// The fakes below are handed to each window by pointer, so they live on this object and outlive
// every window a test makes.
class RealXGalleryTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> home;
    test::ScriptedPrompts prompts;
    test::RecordingShell shell;
    FixedClock clock;
    LetterCodec codec;
    // Each (file, number) pair the window passes to ShowPic, in the order of the calls.
    std::vector<std::pair<std::string, int>> viewed;

    std::string folder() const { return home->path().toStdString() + "/"; }

    // Reads the whole file as bytes; a missing file gives an empty string.
    std::string content(const std::string& name) const {
        std::ifstream in(folder() + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // A window on twelve one-letter pages (A to L), shown, active and laid out.
    std::unique_ptr<TFrmMain> start() {
        // i below 9 gives img0001 to img0009 and the rest img0010 to img0012; img0001 holds A and
        // img0012 holds L.
        for (int i = 0; i < 12; ++i)
            std::ofstream(folder() + "img" + std::string(i < 9 ? "000" : "00") +
                          std::to_string(i + 1) + ".jpg")
                << char('A' + i);
        // Tips are off so no dialog gets in the way of the gestures, and a fixed geometry puts the
        // pages in the same places on every run.
        settings::SettingsFile ini(folder() + "quillbox.ini");
        ini.WriteBool("Default", "ShowTips", false);
        settings::saveFormGeometry(ini, {640, 320, 40, 40});
        MainWindowServices s;
        s.prompts = &prompts;
        s.shell = &shell;
        s.clock = &clock;
        s.codec = &codec;
        auto w = std::make_unique<TFrmMain>(std::move(s));
        // Replaces the viewer with a recorder, so a double click shows up in viewed instead of
        // opening anything.
        w->ShowPic = [this](const std::string& f, int n) { viewed.emplace_back(f, n); };
        w->show();
        w->runStartTimer();
        w->activateWindow();
        // A window that never becomes active only gets a warning; the tests that need the keyboard
        // then fail at their own checks.
        if (!QTest::qWaitForWindowActive(w.get()))
            qWarning("the window manager did not activate the window");
        // Gives the window manager time to place the window, so mapToGlobal reports its final
        // screen position.
        QTest::qWait(200); // placed by the window manager
        // Back at the top, so partsOf's rectangles match what is on screen and the scroll bar
        // starts at 0.
        w->gallery().scrollToPage(0);
        QCoreApplication::processEvents();
        return w;
    }

    // Where a user points at page `position`'s picture, on the screen.
    static QPoint pagePicture(TFrmMain& w, int position) {
        // partsOf gives the picture in viewport coordinates, while xdotool moves in screen
        // coordinates; mapToGlobal converts between them.
        GalleryView& g = w.gallery();
        return g.viewport()->mapToGlobal(g.partsOf(position).picture.center());
    }

private slots:
    // The offscreen platform has no X window for xdotool's events to reach.
    void initTestCase() {
        QVERIFY2(QGuiApplication::platformName() == "xcb",
                 "run under an X server (tests/ui/run_under_xvfb.sh)");
    }

    // Each test gets a fresh folder, which the window finds through QUILLBOX_HOME; prompts and
    // viewed are cleared so one test's answers and records never reach the next.
    void init() {
        home = std::make_unique<QTemporaryDir>();
        qputenv("QUILLBOX_HOME", home->path().toUtf8());
        prompts = {};
        viewed.clear();
    }

    void doubleClickOpensTheViewer() {
        auto w = start();
        // Position 1 is the second page, img0002.jpg; two clicks 80 ms apart make the double
        // click, and the viewer is asked for number 2.
        xdotool(moveTo(pagePicture(*w, 1)) + QStringList{"click", "--repeat", "2", "--delay", "80", "1"});
        QTRY_COMPARE(int(viewed.size()), 1);
        QCOMPARE(viewed[0].first, folder() + "img0002.jpg");
        QCOMPARE(viewed[0].second, 2);
    }

    void dragToReorderRenumbersTheFiles() {
        auto w = start();
        const QPoint from = pagePicture(*w, 0);
        const QPoint to = pagePicture(*w, 2);
        // The button goes down and stays down through eight moves 30 ms apart, so the window sees
        // a drag in progress before the mouseup.
        QStringList gesture = moveTo(from) + QStringList{"mousedown", "1"};
        for (int step = 1; step <= 8; ++step)
            gesture += moveTo(from + (to - from) * step / 8) + QStringList{"sleep", "0.03"};
        xdotool(gesture);
        QTRY_VERIFY(w->dragging());
        // The status text counts from 1: position 0 reads as 1 and position 2 reads as 3.
        QTRY_COMPARE(child<QLabel>(*w, "StatusText").text(), QString("Move page from position 1 to 3"));
        QVERIFY(child<QFrame>(*w, "Shape1").isVisible());
        xdotool({"mouseup", "1"});
        QTRY_COMPARE(child<QLabel>(*w, "StatusText").text(), QString("Page moved"));
        // The files are renumbered from img0000: B and C move up one place, and A, dragged from
        // the first place, is third as img0002.
        QCOMPARE(content("img0000.jpg"), std::string("B"));
        QCOMPARE(content("img0001.jpg"), std::string("C"));
        QCOMPARE(content("img0002.jpg"), std::string("A"));
        QCOMPARE(content("img0003.jpg"), std::string("D")); // every file carries its position
    }

    void wheelScrolls() {
        auto w = start();
        QScrollBar& bar = *w->gallery().verticalScrollBar();
        QVERIFY(bar.maximum() > 0);
        QCOMPARE(bar.value(), 0);
        // Button 5 is the X wheel's downward step; three of them must move the bar off 0.
        xdotool(moveTo(pagePicture(*w, 1)) + QStringList{"click", "--repeat", "3", "--delay", "30", "5"});
        QTRY_VERIFY(bar.value() > 0);
    }

    void ctrlRightMovesThePage() {
        auto w = start();
        // The click selects the first page, giving Ctrl+Right a page to move.
        xdotool(moveTo(pagePicture(*w, 0)) + QStringList{"click", "1"});
        QTRY_COMPARE(w->currentPage(), 0);
        // --clearmodifiers lifts any held modifier for the keystroke, so Ctrl is the only modifier
        // down with Right.
        xdotool({"key", "--clearmodifiers", "ctrl+Right"});
        QTRY_COMPARE(content("img0000.jpg"), std::string("B"));
        QCOMPARE(content("img0001.jpg"), std::string("A"));
        QCOMPARE(w->currentPage(), 1);
    }

    void deleteKeyDeletesAfterAsking() {
        auto w = start();
        // One Yes is queued for the confirmation the Delete key must ask for.
        prompts.messageAnswers = {MsgButton::Yes};
        xdotool(moveTo(pagePicture(*w, 1)) + QStringList{"click", "1"});
        QTRY_COMPARE(w->currentPage(), 1);
        xdotool({"key", "Delete"});
        QTRY_COMPARE(w->store().count(), 11);
        QCOMPARE(prompts.messages().back(), std::string("Delete this page?"));
        // The deleted second page, img0002.jpg, is set aside with an .old suffix rather than
        // removed, and img0003.jpg takes the second place in the store.
        QVERIFY(fs::exists(folder() + "img0002.jpg.old"));
        QCOMPARE(w->store().page(1).fileName, folder() + "img0003.jpg");
    }
};

QTEST_MAIN(RealXGalleryTest)
#include "RealXGalleryTest.moc"
