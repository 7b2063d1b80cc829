// The gallery with a thousand pages: tiles exist only around the view, and whatever scrolls out
// of view (a title being edited, a dragged page) keeps its page's state.
#include "support/Child.h"
#include "support/ScriptedPrompts.h"
#include "ui/pages/GalleryView.h"
#include "ui/shell/TFrmMain.h"

#include "quillbox/imaging/Image.h"
#include "quillbox/pages/PageCodec.h"
#include "quillbox/pages/PageStore.h"
#include "quillbox/settings/SettingsFile.h"

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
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

constexpr int kPages = 1000;

// Each page file holds its own number; its picture is a flat grey made from that number, so a
// tile shows whose picture it has. Pages are 40 x 52 (thumbnails 10 x 13): no decoding.
class NumberedCodec : public pages::PageCodec {
public:
    int loads = 0;

    static int greyOf(int number) { return 10 + number % 200; }

    Loaded load(const std::string& path) override {
        std::ifstream in(path);
        int number = -1;
        if (!(in >> number))
            throw Error("not a page: " + path);
        ++loads;
        Loaded l;
        l.width = 40;
        l.height = 52;
        l.dpi = 200;
        auto picture = std::make_shared<imaging::Image>(10, 13, imaging::PixelFormat::Bits24);
        for (int y = 0; y < picture->height(); ++y)
            std::memset(picture->row(y), greyOf(number), std::size_t(picture->width()) * 3);
        l.thumbnail = picture;
        return l;
    }
    void makeTwin(const std::string&, const std::string& tif) override {
        std::ofstream(tif) << "twin";
    }
    void rotate(const std::string&, const std::string&, int) override {}
};

std::string pageName(int number) {
    char name[32];
    std::snprintf(name, sizeof name, "img%04d.jpg", number);
    return name;
}


} // namespace

class GalleryScaleTest : public QObject {
    Q_OBJECT

    QTemporaryDir home;
    test::ScriptedPrompts prompts;
    test::RecordingShell shell;
    FixedClock clock;
    NumberedCodec codec;

    std::string folder() const { return home.path().toStdString() + "/"; }

    std::unique_ptr<TFrmMain> start() {
        MainWindowServices s;
        s.prompts = &prompts;
        s.shell = &shell;
        s.clock = &clock;
        s.codec = &codec;
        auto w = std::make_unique<TFrmMain>(std::move(s));
        w->resize(640, 240);
        w->show();
        w->runStartTimer();
        return w;
    }

    static QScrollBar& scroll(TFrmMain& w) { return *w.gallery().verticalScrollBar(); }
    static QWidget* viewport(TFrmMain& w) { return w.gallery().viewport(); }
    static QRect tile(TFrmMain& w, int position) {
        return w.gallery().visualRect(w.gallery().model()->index(position, 0));
    }
    static QPoint onPicture(TFrmMain& w, int position) {
        return w.gallery().partsOf(position).picture.topLeft() + QPoint(3, 3);
    }

    // Whether the tiles in view show their pages, in place: picture, title and position. No
    // widget exists for a page.
    static void checkTilesInView(TFrmMain& w) {
        QCoreApplication::processEvents(); // the batched layout
        const QImage shot = viewport(w)->grab().toImage();
        int seen = 0;
        for (int p = 0; p < kPages; ++p) {
            const QRect r = tile(w, p);
            if (!viewport(w)->rect().contains(r.center()) ||
                !viewport(w)->rect().contains(w.gallery().partsOf(p).picture.center()))
                continue;
            ++seen;
            QCOMPARE(w.gallery().indexAt(r.center()).row(), p);
            const std::string number = fs::path(w.store().page(p).fileName).stem().string();
            const QPoint middle = w.gallery().partsOf(p).picture.center();
            QCOMPARE(qGray(shot.pixel(middle * shot.devicePixelRatio())),
                     NumberedCodec::greyOf(std::stoi(number.substr(3))));
            QCOMPARE(w.gallery().model()->index(p, 0).data().toString().toStdString(),
                     w.store().page(p).title);
        }
        QVERIFY(seen > 0);
        QVERIFY(viewport(w)->findChildren<QWidget*>().size() < 10);
    }

private slots:
    void init() {
        qputenv("QUILLBOX_HOME", home.path().toUtf8());
        for (const auto& e : fs::directory_iterator(folder()))
            fs::remove_all(e.path());
        settings::SettingsFile(folder() + "quillbox.ini").WriteBool("Default", "ShowTips", false);
        for (int i = 1; i <= kPages; ++i)
            std::ofstream(folder() + pageName(i)) << i;
        settings::SettingsFile(folder() + "pages.ini").WriteString("Pages", pageName(700), "Index");
        prompts = {};
        codec.loads = 0;
    }

    void scrollingToTheEndAndBackShowsTheRightPages() {
        auto w = start();
        QCOMPARE(w->store().count(), kPages);
        QCOMPARE(child<QLabel>(*w, "LblCount").text(), QString("1000 pages"));
        // Loading scrolls to each new page: the view ends at the last one.
        QCoreApplication::processEvents();
        QVERIFY(scroll(*w).value() >= scroll(*w).maximum() - 2);
        checkTilesInView(*w);

        const int positions[] = {0, scroll(*w).maximum() * 7 / 10, scroll(*w).maximum(), 0};
        for (const int value : positions) {
            scroll(*w).setValue(value);
            checkTilesInView(*w);
        }
        // The wheel scrolls.
        scroll(*w).setValue(0);
        QWheelEvent wheel(QPointF(50, 50), viewport(*w)->mapToGlobal(QPointF(50, 50)), QPoint(),
                          QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport(*w), &wheel);
        QVERIFY(scroll(*w).value() > 0);
        checkTilesInView(*w);
        scroll(*w).setValue(scroll(*w).maximum() * 7 / 10);
        QCOMPARE(w->store().page(699).title, std::string("Index"));
    }

    void aTitleBeingEditedIsKeptWhenItsTileScrollsAway() {
        auto w = start();
        scroll(*w).setValue(0);
        w->gallery().editTitle(1);
        QLineEdit* edit = viewport(*w)->findChild<QLineEdit*>("EditPage");
        QVERIFY(edit);
        QTest::keyClicks(edit, "Preface");
        scroll(*w).setValue(scroll(*w).maximum()); // page 2 far out of view, being edited
        QCOMPARE(w->store().page(1).title, std::string("Preface"));
        // Leaving the field (a press on another page) saves it.
        QTest::mouseClick(viewport(*w), Qt::LeftButton, {}, onPicture(*w, kPages - 1));
        QCOMPARE(settings::SettingsFile(folder() + "pages.ini").ReadString("Pages", pageName(2), ""),
                 std::string("Preface"));
        scroll(*w).setValue(0);
        QCOMPARE(w->gallery().model()->index(1, 0).data().toString(), QString("Preface"));
        checkTilesInView(*w);
    }

    void draggingTheLastPageToTheFrontRenumbersTheFiles() {
        auto w = start();
        QCoreApplication::processEvents();
        const QPoint at = onPicture(*w, kPages - 1);
        QTest::mousePress(viewport(*w), Qt::LeftButton, {}, at);
        QTest::mouseMove(viewport(*w), at - QPoint(200000, 200000)); // far past the first page
        QVERIFY(w->dragging());
        QCOMPARE(w->dropPosition(), 0);
        QVERIFY(scroll(*w).value() <= 2); // the view followed the dragged tile
        QTest::mouseRelease(viewport(*w), Qt::LeftButton, {}, at - QPoint(200000, 200000));
        QCOMPARE(child<QLabel>(*w, "StatusText").text(), QString("Page moved"));
        // Files carry their positions: the last page is img0000, the first img0001.
        const auto numberIn = [&](const std::string& name) {
            std::ifstream in(folder() + name);
            int n = -1;
            in >> n;
            return n;
        };
        QCOMPARE(numberIn("img0000.jpg"), kPages);
        QCOMPARE(numberIn("img0001.jpg"), 1);
        QCOMPARE(numberIn(pageName(kPages - 1)), kPages - 1);
        QVERIFY(!fs::exists(folder() + pageName(kPages)));
        // The title went with its page and its file.
        QCOMPARE(w->store().page(700).title, std::string("Index"));
        QCOMPARE(settings::SettingsFile(folder() + "pages.ini").ReadString("Pages", pageName(700), ""),
                 std::string("Index"));
        checkTilesInView(*w);
    }
};

QTEST_MAIN(GalleryScaleTest)
#include "GalleryScaleTest.moc"
