// The main window's feed check over SANE's test backend, which delivers the same colour pattern
// for every sheet: feeder pages are marked as repeats of the page before, on their tiles and in
// the status line. Its area (300 × 350 mm) is longer than A4, but a feeder is asked for the
// paper's area, so no page is taken for a double feed.
#include "support/Child.h"
#include "support/ScriptedPrompts.h"
#include "ui/pages/GalleryModel.h"
#include "ui/pages/GalleryView.h"
#include "ui/shell/TFrmMain.h"

#include "quillbox/pages/PageStore.h"
#include "quillbox/settings/SettingsFile.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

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
        GalleryView& g = w.gallery();
        QCoreApplication::processEvents(); // the batched layout
        const QModelIndex page = g.model()->index(position, 0);
        if (!g.viewport()->rect().intersects(g.visualRect(page)))
            return "(no tile)";
        return g.partsOf(position).mark.isEmpty() ? QString()
                                                  : page.data(GalleryModel::MarkRole).toString();
    }

    // Presses the source dialog's Scan button once it shows (with its own area, on the glass).
    void scanInSourceDialog(bool& shown) {
        auto* timer = new QTimer(this);
        timer->setInterval(10);
        connect(timer, &QTimer::timeout, this, [timer, &shown] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (top->objectName() != "SourceDialog" || !top->isVisible())
                    continue;
                shown = true;
                timer->stop();
                timer->deleteLater();
                top->findChild<QComboBox*>("SourceBox")->setCurrentText("Flatbed");
                top->findChild<QPushButton*>("ScanButton")->click();
                return;
            }
        });
        timer->start();
    }

private slots:
    void initTestCase() {
        QVERIFY(home.isValid());
        qputenv("QUILLBOX_HOME", home.path().toUtf8());
        settings::SettingsFile ini(folder() + "quillbox.ini");
        ini.WriteBool("Default", "ShowTips", false);
        ini.WriteInteger("Default", "QuickScanCrop", 2); // A4
    }

    // The feeder is asked for A4 and delivers A4: the pages are measured against it and only
    // repeat each other. The next scan's page repeats none of them (another resolution): the
    // status line no longer tells the last run's mark.
    void feederPagesAreMarkedAsTheyArrive() {
        auto w = makeWindow();
        w->findChild<QAction*>("Res50")->trigger();
        w->findChild<QAction*>("ADF1")->trigger();
        child<QPushButton>(*w, "BtnScan").click();
        QCOMPARE(w->store().count(), 10);
        QCOMPARE(w->store().page(0).imageHeight, 584); // A4 at 50 dpi
        QCOMPARE(w->store().markText(0), std::string());
        QCOMPARE(w->store().markText(4), std::string("Possible repeat of page 4"));
        QCOMPARE(child<QLabel>(*w, "StatusText").text(),
                 QString("Page 10: Possible repeat of page 9"));
        QCOMPARE(tileMark(*w, 9), QString("Possible repeat of page 9"));

        w->findChild<QAction*>("Res100")->trigger();
        w->findChild<QAction*>("Flatbed1")->trigger();
        child<QPushButton>(*w, "BtnScan").click();
        QCOMPARE(w->store().count(), 11);
        QCOMPARE(w->store().markText(10), std::string());
        QCOMPARE(child<QLabel>(*w, "StatusText").text(), QString());
    }

    // A flatbed page (its glass longer than A4) is not measured against any paper; a restart
    // keeps the marks.
    void flatbedPagesAreOnlyComparedAndMarksSurviveARestart() {
        auto w = makeWindow();
        QCOMPARE(w->store().count(), 11);
        QCOMPARE(tileMark(*w, 9), QString("Possible repeat of page 9"));
        w->findChild<QAction*>("Res100")->trigger();
        w->findChild<QAction*>("Flatbed1")->trigger();
        child<QPushButton>(*w, "BtnScan").click();
        QCOMPARE(w->store().count(), 12);
        QCOMPARE(w->store().markText(11), std::string("Possible repeat of page 11"));
        QCOMPARE(child<QLabel>(*w, "StatusText").text(),
                 QString("Page 12: Possible repeat of page 11"));
    }

    // Preview scans through the source's dialog, where any area can be drawn: their pages are
    // compared, never measured, even right after a feeder quickscan.
    void previewPagesAreNeverMeasured() {
        auto w = makeWindow();
        const int before = w->store().count();
        w->findChild<QAction*>("Res50")->trigger();
        w->findChild<QAction*>("ADF1")->trigger();
        child<QPushButton>(*w, "BtnScan").click();
        QCOMPARE(w->store().count(), before + 10);
        w->findChild<QAction*>("Preview1")->trigger();
        bool shown = false;
        scanInSourceDialog(shown);
        child<QPushButton>(*w, "BtnScan").click();
        QVERIFY(shown);
        QTRY_COMPARE(w->store().count(), before + 11);
        const int preview = before + 10;
        QVERIFY(w->store().page(preview).imageHeight > 584); // the glass, longer than A4
        QCOMPARE(w->store().markText(preview), std::string());
    }

    // "ADF two-sided" on the test scanner, whose feeder is one-sided: refused with the reason
    // before a sheet is taken, never scanned as one side. The choice is kept for the next start.
    void twoSidedOnAOneSidedFeederIsRefused() {
        auto w = makeWindow();
        const int before = w->store().count();
        w->findChild<QAction*>("Quickscan1")->trigger();
        w->findChild<QAction*>("Res50")->trigger();
        w->findChild<QAction*>("ADFDuplex1")->trigger();
        QCOMPARE(child<QLabel>(*w, "LblADF").text(), QString("ADF two-sided"));
        const std::size_t shown = prompts.messages().size();
        child<QPushButton>(*w, "BtnScan").click();
        QTRY_COMPARE(prompts.messages().size(), shown + 1);
        QVERIFY(prompts.messages().back().find(
                    "This scanner cannot scan both sides of the paper.") != std::string::npos);
        QCOMPARE(w->store().count(), before);
        QVERIFY(child<QPushButton>(*w, "BtnScan").isEnabled());
        w.reset();
        auto again = makeWindow();
        QCOMPARE(child<QLabel>(*again, "LblADF").text(), QString("ADF two-sided"));
        QVERIFY(again->findChild<QAction*>("ADFDuplex1")->isChecked());
    }
};

QTEST_MAIN(FeedCheckWindowTest)
#include "FeedCheckWindowTest.moc"
