// The main window's feed check over SANE's test backend, which delivers the same colour pattern
// (300 × 350 mm, longer than A4) for every sheet: feeder pages are marked as double feeds and
// as repeats of the page before, on their tiles and in the status line.
#include "support/Child.h"
#include "support/ScriptedPrompts.h"
#include "ui/pages/TGalleryPic.h"
#include "ui/shell/TFrmMain.h"

#include "quillbox/pages/PageStore.h"
#include "quillbox/settings/SettingsFile.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace qbx;
using namespace qbx::ui;
using qbx::test::child;

class FeedCheckWindowTest : public QObject {
    Q_OBJECT

    QTemporaryDir home;
    test::ScriptedPrompts prompts;
    test::RecordingShell shell;
    FixedClock clock;

    std::string folder() const { return home.path().toStdString() + "/"; }

    std::unique_ptr<TFrmMain> makeWindow() {
        MainWindowServices s;
        s.prompts = &prompts;
        s.shell = &shell;
        s.clock = &clock;
        auto w = std::make_unique<TFrmMain>(std::move(s));
        QObject::disconnect(&child<QPushButton>(*w, "BtnPDF"), &QPushButton::clicked, nullptr,
                            nullptr);
        w->show();
        w->runStartTimer();
        return w;
    }

    // The mark on a page's tile (the last pages are in view after a scan and a start).
    static QString tileMark(TFrmMain& w, int position) {
        const TGalleryPic* tile = w.tileAt(position);
        if (!tile)
            return "(no tile)";
        return tile->LblMark->isVisible() ? tile->LblMark->text() : QString();
    }

private slots:
    void initTestCase() {
        QVERIFY(home.isValid());
        qputenv("QUILLBOX_HOME", home.path().toUtf8());
        settings::SettingsFile ini(folder() + "quillbox.ini");
        ini.WriteBool("Default", "ShowTips", false);
        ini.WriteInteger("Default", "QuickScanCrop", 2); // A4
    }

    // The pages are cut to A4, but measured as the feeder delivered them.
    void feederPagesAreMarkedAsTheyArrive() {
        auto w = makeWindow();
        w->findChild<QAction*>("Res50")->trigger();
        w->findChild<QAction*>("ADF1")->trigger();
        child<QPushButton>(*w, "BtnScan").click();
        QCOMPARE(w->store().count(), 10);
        QCOMPARE(w->store().page(0).imageHeight, 584); // A4 at 50 dpi
        QCOMPARE(w->store().markText(0), std::string("Possible double feed"));
        QCOMPARE(w->store().markText(4),
                 std::string("Possible double feed, possible repeat of page 4"));
        QCOMPARE(child<QLabel>(*w, "StatusText").text(),
                 QString("Page 10: Possible double feed, possible repeat of page 9"));
        QCOMPARE(tileMark(*w, 9), QString("Possible double feed, possible repeat of page 9"));
    }

    // A flatbed page is not measured against any paper; a restart keeps the marks.
    void flatbedPagesAreOnlyComparedAndMarksSurviveARestart() {
        auto w = makeWindow();
        QCOMPARE(w->store().count(), 10);
        QCOMPARE(tileMark(*w, 9), QString("Possible double feed, possible repeat of page 9"));
        w->findChild<QAction*>("Res50")->trigger();
        w->findChild<QAction*>("Flatbed1")->trigger();
        child<QPushButton>(*w, "BtnScan").click();
        QCOMPARE(w->store().count(), 11);
        QCOMPARE(w->store().markText(10), std::string("Possible repeat of page 10"));
        QCOMPARE(child<QLabel>(*w, "StatusText").text(),
                 QString("Page 11: Possible repeat of page 10"));
    }
};

QTEST_MAIN(FeedCheckWindowTest)
#include "FeedCheckWindowTest.moc"
