// The main window's scanning under the offscreen platform: the scanner bar,
// scanner-button starts, and scans in all three ways from SANE's test backend
// (a colour pattern 300 × 350 mm).
#include "support/Child.h"
#include "support/ScriptedPrompts.h"
#include "ui/pages/GalleryView.h"
#include "ui/shell/HandOverChannel.h"
#include "ui/shell/TFrmMain.h"
#include "ui/shell/TipDialog.h"

#include "quillbox/imaging/BmpFile.h"
#include "quillbox/pages/PageStore.h"
#include "quillbox/scanning/TScanner.h"
#include "quillbox/settings/Options.h"
#include "quillbox/settings/SettingsFile.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <future>
#include <memory>

using namespace qbx;
using namespace qbx::ui;
using qbx::test::child;
namespace fs = std::filesystem;

namespace {

// The device id shared by the start arguments and stidevices.ini.
const std::string kDevice = "{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0001";
// The event GUID that stidevices.ini files under the device's EmailButton, which one data row
// sends as its event.
const std::string kEmailGuid = "{C5D2F1A0-3B1E-4C1B-9E59-0A1B2C3D4E5F}";

// What happened to the source's own dialog during a scan.
struct DialogLog {
    bool shown = false;
};

} // namespace

class ScanWindowTest : public QObject {
    Q_OBJECT

    // Every test's program folder lives until the end: the source manager keeps
    // the folder of the first one for its remembered default source.
    std::vector<std::unique_ptr<QTemporaryDir>> homes;
    // These are handed to each window by pointer and reset in init.
    test::ScriptedPrompts prompts;
    test::RecordingShell shell;
    FixedClock clock;
    // Set when the window asks to run its tips dialog.
    bool tipsShown = false;
    // QPointer turns a watcher already removed through deleteLater into null, and deleting null in
    // cleanup does nothing.
    std::vector<QPointer<QTimer>> watchers;

    // The current test's folder is the last one init pushed.
    std::string folder() const { return homes.back()->path().toStdString() + "/"; }
    // Opens a new SettingsFile on the current folder's quillbox.ini on each call.
    settings::SettingsFile ini() const { return settings::SettingsFile(folder() + "quillbox.ini"); }

    // Does not run the start timer: each test decides when start-up happens, and
    // scanNowFillsTheGalleryWithoutATouch relies on the window's own timer.
    std::unique_ptr<TFrmMain> makeWindow(std::vector<std::string> args = {}) {
        MainWindowServices s;
        s.args = std::move(args);
        s.prompts = &prompts;
        s.shell = &shell;
        s.clock = &clock;
        // Records the request instead of showing the tips dialog, which would block the test.
        s.execTips = [this](TipDialog&) { tipsShown = true; };
        auto w = std::make_unique<TFrmMain>(std::move(s));
        // Make PDF is not under test here: only that the scan presses its button.
        QObject::disconnect(&child<QPushButton>(*w, "BtnPDF"), &QPushButton::clicked, nullptr,
                            nullptr);
        w->show();
        return w;
    }

    // Presses a button of the source's own dialog as soon as it shows, after
    // choosing the paper source. Records that it was shown.
    void answerSourceDialog(DialogLog& log, const char* button, const QString& paper = "Flatbed") {
        // The timer belongs to this test object and checks every 10 ms for a visible top-level
        // window named SourceDialog.
        auto* timer = new QTimer(this);
        watchers.push_back(timer);
        timer->setInterval(10);
        connect(timer, &QTimer::timeout, this, [timer, &log, button, paper] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (top->objectName() != "SourceDialog" || !top->isVisible())
                    continue;
                log.shown = true;
                // The paper source is chosen before the button is pressed, so the scan the dialog
                // starts uses it; a dialog without a SourceBox skips this step.
                if (auto* source = top->findChild<QComboBox*>("SourceBox"))
                    source->setCurrentText(paper);
                // The timer is stopped before the click so it cannot fire again on the same
                // dialog; deleteLater leaves the deletion to the event loop.
                timer->stop();
                timer->deleteLater();
                top->findChild<QPushButton*>(button)->click();
                return;
            }
        });
        timer->start();
    }

    // Looks up a menu action by object name; the result is nullptr when no action has that name.
    QAction* item(TFrmMain& w, const char* name) { return w.findChild<QAction*>(name); }

    // Only the file names, in store order.
    std::vector<std::string> pageFiles(TFrmMain& w) {
        std::vector<std::string> names;
        for (const auto& p : w.store().pages())
            names.push_back(fs::path(p.fileName).filename().string());
        return names;
    }

    // Two sections for kDevice: the TWAIN source frontend-tester and the GUID its e-mail button
    // sends.
    void writeStiDevices() {
        std::ofstream(folder() + "stidevices.ini")
            << "[" << kDevice << "\\DeviceData]\nTwainDS=frontend-tester\n"
            << "[" << kDevice << "\\Events\\EmailButton]\nGUID=" << kEmailGuid << "\n";
    }

private slots:
    void init() {
        // Each folder is pushed rather than replaced, so earlier folders stay alive for the source
        // manager.
        homes.push_back(std::make_unique<QTemporaryDir>());
        QVERIFY(homes.back()->isValid());
        qputenv("QUILLBOX_HOME", homes.back()->path().toUtf8());
        prompts = test::ScriptedPrompts();
        // Fresh fakes, so one test's queued answers and opened URLs never reach the next.
        shell = test::RecordingShell();
        tipsShown = false;
    }

    void cleanup() {
        // Deletes the watchers still alive; the ones removed through deleteLater are null by now.
        for (auto& t : watchers)
            delete t;
        watchers.clear();
    }

    // Run alone by the ctest entry whose SANE configuration lists no device at all.
    void scannerLabelWithNoScannerSaysHowToCheck() {
        // Skips unless QBX_NO_SCANNER is set, because the message appears only when no device is
        // listed.
        if (qEnvironmentVariableIsEmpty("QBX_NO_SCANNER"))
            QSKIP("needs a SANE configuration without devices (ui_scan_window_no_scanner)");
        ini().WriteBool("Default", "ShowTips", false);
        auto w = makeWindow();
        w->runStartTimer();
        // With nothing found, a press on the label brings up exactly one message, which points to
        // scanimage -L and the SANE backend and does not mention TWAIN.
        QTest::mousePress(&child<QLabel>(*w, "LblScanner"), Qt::LeftButton, {}, QPoint(2, 2));
        QCOMPARE(prompts.messages().size(), std::size_t(1));
        const std::string text = prompts.messages().front();
        QVERIFY2(text.starts_with("No scanner was found."), text.c_str());
        QVERIFY2(text.find("scanimage -L") != std::string::npos, text.c_str());
        QVERIFY2(text.find("SANE backend") != std::string::npos, text.c_str());
        QVERIFY2(text.find("TWAIN") == std::string::npos, text.c_str());
    }

    void scannerBarShowsItsChoicesAndOpensItsMenus() {
        auto w = makeWindow();
        // The window does not wait for the scanner list; it comes in the background.
        QCOMPARE(child<QLabel>(*w, "LblScanner").text(), QString("Looking for scanners..."));
        // The listing is still running right after the window is made.
        QVERIFY(w->listingScanners());
        w->runStartTimer();
        // The scanner name replaces the placeholder only when the background listing ends, so QTRY
        // waits for it.
        QTRY_COMPARE(child<QLabel>(*w, "LblScanner").text(), QString("frontend-tester"));
        QVERIFY(!w->listingScanners());
        QCOMPARE(child<QLabel>(*w, "LblQuickscan").text(), QString("Quickscan"));
        QCOMPARE(child<QLabel>(*w, "LblResolution").text(), QString("200 dpi"));
        // The Tag property holds the number behind the label's text: 200 for "200 dpi".
        QCOMPARE(child<QLabel>(*w, "LblResolution").property("Tag").toInt(), 200);
        QCOMPARE(child<QLabel>(*w, "LblResolution").toolTip(),
                 QString("Select the scan resolution.\n\nRecommended: 200dpi."));
        QCOMPARE(child<QLabel>(*w, "LblColor").toolTip(),
                 QString("Select color or mono scans.\nRecommended: color.  Only "
                         "use mono if speed "
                         "is an issue as PDF quality is inferior even when "
                         "producing mono PDFs!"));
        // The label looks like a link: a pointing hand, underlined text and navy (0, 0, 128).
        QCOMPARE(child<QLabel>(*w, "LblADF").cursor().shape(), Qt::PointingHandCursor);
        QVERIFY(child<QLabel>(*w, "LblADF").font().underline());
        QCOMPARE(child<QLabel>(*w, "LblADF").palette().color(QPalette::WindowText),
                 QColor(0, 0, 128));

        // Either mouse button opens a label's menu.
        QTest::mousePress(&child<QLabel>(*w, "LblColor"), Qt::RightButton, {}, QPoint(3, 3));
        // The menu pops up through the event loop, hence QTRY; it is hidden again before the next
        // press.
        QTRY_VERIFY(child<QMenu>(*w, "ColorMenu").isVisible());
        child<QMenu>(*w, "ColorMenu").hide();
        QTest::mousePress(&child<QLabel>(*w, "LblColor"), Qt::LeftButton, {}, QPoint(3, 3));
        QTRY_VERIFY(child<QMenu>(*w, "ColorMenu").isVisible());
        child<QMenu>(*w, "ColorMenu").hide();

        // Choosing a resolution updates both the text and the Tag.
        item(*w, "Res300")->trigger();
        QCOMPARE(child<QLabel>(*w, "LblResolution").text(), QString("300 dpi"));
        QCOMPARE(child<QLabel>(*w, "LblResolution").property("Tag").toInt(), 300);
        // The resolution items are exclusive, so exactly one of ResMenu's actions is checked after
        // the choice.
        int checked = 0;
        for (QAction* a : child<QMenu>(*w, "ResMenu").actions())
            checked += a->isChecked() ? 1 : 0;
        QCOMPARE(checked, 1);
        QVERIFY(item(*w, "Res300")->isChecked());

        item(*w, "Mono1")->trigger();
        QCOMPARE(child<QLabel>(*w, "LblColor").text(), QString("Mono"));
        // Mono and Color are exclusive as well.
        QVERIFY(!item(*w, "Color1")->isChecked());

        // Preview hides the resolution, colour and feeder labels, and Quickscan1 brings all three
        // back.
        item(*w, "Preview1")->trigger();
        QCOMPARE(child<QLabel>(*w, "LblQuickscan").text(), QString("Preview"));
        QVERIFY(child<QLabel>(*w, "LblResolution").isHidden() &&
                child<QLabel>(*w, "LblColor").isHidden() && child<QLabel>(*w, "LblADF").isHidden());
        item(*w, "Quickscan1")->trigger();
        QVERIFY(!child<QLabel>(*w, "LblResolution").isHidden() &&
                !child<QLabel>(*w, "LblColor").isHidden() &&
                !child<QLabel>(*w, "LblADF").isHidden());
    }

    // The stored choices are read while the window is made, before any start-up runs.
    void restoreReadsTheStoredChoices() {
        {
            auto f = ini();
            f.WriteInteger("Default", "ScannerRes", 400);
            f.WriteBool("Default", "ScannerColor", false);
            f.WriteBool("Default", "ScannerADF", false);
            f.WriteBool("Default", "ScannerQuickScan", false);
            // The name is stored in capitals, yet the label shows the source's own spelling and
            // the second source, index 1, becomes current.
            f.WriteString("Default", "ScannerName", "FRONTEND-TESTER (2)");
        }
        auto w = makeWindow();
        QCOMPARE(child<QLabel>(*w, "LblResolution").text(), QString("400 dpi"));
        QCOMPARE(child<QLabel>(*w, "LblResolution").property("Tag").toInt(), 400);
        // The label shows the stored 400 while the checked menu item is Res200.
        QVERIFY(item(*w, "Res200")->isChecked());
        QCOMPARE(child<QLabel>(*w, "LblColor").text(), QString("Mono"));
        QCOMPARE(child<QLabel>(*w, "LblADF").text(), QString("Flatbed"));
        QCOMPARE(child<QLabel>(*w, "LblQuickscan").text(), QString("Preview"));
        QVERIFY(child<QLabel>(*w, "LblResolution").isHidden());
        // The scanner of the last scan is current again.
        w->waitForScanners();
        QCOMPARE(child<QLabel>(*w, "LblScanner").text(), QString("frontend-tester (2)"));
        QCOMPARE(scanning::TheScanner().SourceIndex(), 1);
    }

    void scannerButtonStartsTakeTheEventsTab_data() {
        // Each row pairs an event GUID with the resolution and colour of the matching events-tab
        // index.
        QTest::addColumn<QString>("event");
        QTest::addColumn<int>("event_kind");
        QTest::addColumn<QString>("resolution");
        QTest::addColumn<QString>("color");
        QTest::newRow("scan button, 300 mono")
            << QString("{00000000-0000-0000-0000-000000000000}") << int(ScannerEvent::ScanButton)
            << QString("300 dpi") << QString("Mono");
        QTest::newRow("e-mail button, 100 color")
            << QString::fromStdString(kEmailGuid) << int(ScannerEvent::EmailButton)
            << QString("100 dpi") << QString("Color");
    }

    void scannerButtonStartsTakeTheEventsTab() {
        QFETCH(QString, event);
        QFETCH(int, event_kind);
        QFETCH(QString, resolution);
        QFETCH(QString, color);
        writeStiDevices();
        {
            auto f = ini();
            // Preview is stored, yet a button start shows Quickscan.
            f.WriteBool("Default", "ScannerQuickScan",
                        false);                                 // never "Preview" for a button
            // With these indexes, the ScanButton row expects 300 dpi mono and the EmailButton row
            // 100 dpi color.
            f.WriteInteger("Default", "EventScanResIndex", 7);  // "300 mono"
            f.WriteInteger("Default", "EventEmailResIndex", 0); // "100 color"
            // The last scan's scanner is stored as the second source, but the device's entry in
            // stidevices.ini takes over.
            f.WriteString("Default", "ScannerName", "frontend-tester (2)");
        }
        // The STI arguments name kDevice and the event, from which the window takes its event
        // kind.
        auto w = makeWindow({"/StiDevice", kDevice, "/StiEvent", event.toStdString()});
        QCOMPARE(int(w->scannerEvent()), event_kind);
        QCOMPARE(child<QLabel>(*w, "LblQuickscan").text(), QString("Quickscan"));
        QCOMPARE(child<QLabel>(*w, "LblResolution").text(), resolution);
        QCOMPARE(child<QLabel>(*w, "LblColor").text(), color);
        // The device's own TWAIN source wins over the last scan's.
        QTRY_COMPARE(child<QLabel>(*w, "LblScanner").text(), QString("frontend-tester"));
    }

    void quickscanAddsTheFeederBatchUnderTheNextFreeNumbers() {
        auto w = makeWindow();
        w->runStartTimer();
        // A page file set aside this run holds number 0001, so the new pages start at img0002.
        std::ofstream(folder() + "img0001.jpg.old") << "set aside"; // a page deleted in this run
        // Counts presses of the PDF button; its slots were removed, so a press does nothing else.
        QSignalSpy pdf(&child<QPushButton>(*w, "BtnPDF"), &QPushButton::clicked);
        DialogLog log;
        // Would cancel the source dialog; log.shown has to stay false because a quickscan must not
        // open it.
        answerSourceDialog(log, "CancelButton"); // must not be needed
        item(*w, "Res50")->trigger();
        item(*w, "ADF1")->trigger();
        child<QPushButton>(*w, "BtnScan").click();

        QVERIFY(!log.shown);
        std::vector<std::string> expected;
        // The ten feeder sheets are numbered 2 to 11, each with a .tif twin such as img0011.tif.
        for (int n = 2; n <= 11; ++n) {
            char name[16];
            std::snprintf(name, sizeof name, "img%04d", n);
            expected.push_back(std::string(name) + ".jpg");
            QVERIFY2(fs::exists(folder() + name + ".tif"), name);
        }
        QCOMPARE(pageFiles(*w), expected); // feeder order
        QCOMPARE(w->store().count(), 10);
        QCOMPARE(w->store().page(0).imageDpi, 50);
        QCOMPARE(child<QLabel>(*w, "LblCount").text(), QString("10 pages"));
        QVERIFY(child<QPushButton>(*w, "BtnScan").isEnabled());
        QCOMPARE(pdf.count(), 0);

        // After the scan the choices are written back, with booleans stored as "1".
        auto f = ini();
        QCOMPARE(f.ReadString("Default", "ScannerName", "?"), std::string("frontend-tester"));
        QCOMPARE(f.ReadInteger("Default", "ScannerRes", 0), 50);
        QCOMPARE(f.ReadString("Default", "ScannerColor", "?"), std::string("1"));
        QCOMPARE(f.ReadString("Default", "ScannerADF", "?"), std::string("1"));
        QCOMPARE(f.ReadString("Default", "ScannerQuickScan", "?"), std::string("1"));
    }

    // With no page size and no cropping stored, the feeder is asked for the desktop's paper,
    // not its whole length; the flatbed keeps the scanner's whole area.
    void feederScansTheDesktopsPaperWhenNoneIsStored() {
        // The desktop paper size comes from PAPERSIZE for this test only and is unset again after
        // the second scan.
        qputenv("PAPERSIZE", "letter");
        auto w = makeWindow();
        w->runStartTimer();
        item(*w, "Res50")->trigger();
        item(*w, "ADF1")->trigger();
        child<QPushButton>(*w, "BtnScan").click();
        QCOMPARE(w->store().count(), 10);
        // 216 / 25.4 × 50 = 425.2 and 279 / 25.4 × 50 = 549.2, with the fractions dropped.
        QCOMPARE(w->store().page(9).imageWidth, 425); // 216 x 279 mm at 50 dpi
        QCOMPARE(w->store().page(9).imageHeight, 549);
        // The flatbed scan, still at 50 dpi, covers the whole area: 300 / 25.4 × 50 = 590.6 and
        // 350 / 25.4 × 50 = 688.98, cut to 590 × 688.
        item(*w, "Flatbed1")->trigger();
        child<QPushButton>(*w, "BtnScan").click();
        qunsetenv("PAPERSIZE");
        QCOMPARE(w->store().count(), 11);
        QCOMPARE(w->store().page(10).imageWidth, 590); // 300 x 350 mm
        QCOMPARE(w->store().page(10).imageHeight, 688);
    }

    // Closed while the feeder delivers: every page is still stored, then the window closes,
    // and no PDF is made after the scan although the options ask for one.
    void closingDuringAScanWaitsForItsPages() {
        // A PDF is asked for after every scan; the close during the scan has to prevent it anyway.
        ini().WriteBool("Default", "ScanMakePDF", true);
        auto w = makeWindow();
        w->runStartTimer();
        QSignalSpy pdf(&child<QPushButton>(*w, "BtnPDF"), &QPushButton::clicked);
        item(*w, "Res50")->trigger();
        item(*w, "ADF1")->trigger();
        bool closeAsked = false, openAfterClose = false;
        // Closes the window as soon as the second page is stored, while the feeder is still
        // delivering.
        auto* timer = new QTimer(this);
        watchers.push_back(timer);
        timer->setInterval(5);
        connect(timer, &QTimer::timeout, this, [&] {
            if (closeAsked || w->store().count() < 2)
                return;
            closeAsked = true;
            w->close();
            // Read right after close() returns: the window is still showing while it waits for the
            // scan's pages.
            openAfterClose = w->isVisible();
        });
        timer->start();
        child<QPushButton>(*w, "BtnScan").click();
        // The window goes away once the scan ends, which may take up to 60 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!w->isVisible(), 60000);
        timer->stop();
        QVERIFY(closeAsked);
        QVERIFY(openAfterClose);
        // All ten sheets were stored despite the close.
        QCOMPARE(w->store().count(), 10);
        QCOMPARE(pdf.count(), 0);
    }

    void quickscanCropping_data() {
        QTest::addColumn<int>("choice");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        // Each row gives the stored crop choice and the expected size at 200 dpi: 8.5 × 11 in
        // gives 1700 × 2200, and the full 300 × 350 mm gives 2362.2 × 2755.9, cut to 2362 × 2755.
        QTest::newRow("A4") << 2 << 1654 << 2338;
        QTest::newRow("Letter") << 3 << 1700 << 2200;
        QTest::newRow("Crop to 8.5 x 11") << 1 << 1700 << 2200;
        QTest::newRow("Use full area") << 0 << 2362 << 2755;
    }

    void quickscanCropping() {
        QFETCH(int, choice);
        QFETCH(int, width);
        QFETCH(int, height);
        {
            auto f = ini();
            f.WriteInteger("Default", "QuickScanCrop", choice);
            // 8.5 × 11 is the custom size that choice 1 crops to; the other choices produce their
            // own sizes.
            f.WriteFloat("Default", "QuickScanWidth", 8.5);
            f.WriteFloat("Default", "QuickScanHeight", 11);
        }
        auto w = makeWindow();
        w->runStartTimer();
        // The stored choice reaches the window's options unchanged.
        QCOMPARE(w->options().quickScanCrop, choice);
        item(*w, "Res200")->trigger();
        item(*w, "Flatbed1")->trigger();
        child<QPushButton>(*w, "BtnScan").click();
        QCOMPARE(w->store().count(), 1);
        QCOMPARE(w->store().page(0).imageWidth, width);
        QCOMPARE(w->store().page(0).imageHeight, height);
        QCOMPARE(w->store().page(0).imageDpi, 200);
    }

    void previewAndShowOnceShowTheSourceDialog() {
        auto w = makeWindow();
        w->runStartTimer();
        item(*w, "Res300")->trigger();
        item(*w, "Mono1")->trigger();
        // Preview opens the source dialog, and the watcher presses its Scan button.
        item(*w, "Preview1")->trigger();
        DialogLog log;
        answerSourceDialog(log, "ScanButton");
        child<QPushButton>(*w, "BtnScan").click();
        QVERIFY(log.shown);
        QCOMPARE(w->store().count(), 1);
        // Nothing negotiated: the page has the scanner's own resolution, not the
        // label's.
        QVERIFY(w->store().page(0).imageDpi != 300);
        // After a preview, ScannerQuickScan is stored as "0".
        QCOMPARE(ini().ReadString("Default", "ScannerQuickScan", "?"), std::string("0"));

        // The hidden shortcut shows the dialog for one quickscan only.
        item(*w, "Quickscan1")->trigger();
        item(*w, "Res50")->trigger();
        item(*w, "Flatbed1")->trigger();
        // UShortcut1 asks a question first, which the single queued Ok answers.
        prompts.messageAnswers = {MsgButton::Ok};
        item(*w, "UShortcut1")->trigger();
        DialogLog once;
        answerSourceDialog(once, "ScanButton");
        // This quickscan shows the dialog even though Quickscan is chosen, and the stored choice
        // stays "0".
        child<QPushButton>(*w, "BtnScan").click();
        QVERIFY(once.shown);
        QCOMPARE(ini().ReadString("Default", "ScannerQuickScan", "?"), std::string("0"));
        DialogLog next;
        answerSourceDialog(next, "CancelButton");
        // The next quickscan opens no dialog and stores "1"; its page comes third, at 50 dpi.
        child<QPushButton>(*w, "BtnScan").click();
        QVERIFY(!next.shown);
        QCOMPARE(ini().ReadString("Default", "ScannerQuickScan", "?"), std::string("1"));
        QCOMPARE(w->store().count(), 3);
        QCOMPARE(w->store().page(2).imageDpi, 50);
    }

    void scanScannerEventScansWithTheFeederWhateverTheScanType_data() {
        QTest::addColumn<int>("makePdf");
        QTest::addColumn<int>("clicks");
        QTest::addColumn<int>("eventAfter");
        // EventScanPDF 1 presses Make PDF once and leaves the event at ScanButton; 0 presses
        // nothing and clears the event to None.
        QTest::newRow("Auto - Color") << 1 << 1 << int(ScannerEvent::ScanButton);
        QTest::newRow("Manual") << 0 << 0 << int(ScannerEvent::None);
    }

    void scanScannerEventScansWithTheFeederWhateverTheScanType() {
        QFETCH(int, makePdf);
        QFETCH(int, clicks);
        QFETCH(int, eventAfter);
        {
            auto f = ini();
            f.WriteBool("Default", "ShowTips", false);
            // Standard TWAIN is stored, yet a button start quickscans without the source dialog.
            f.WriteInteger("Default", "ScanType", 1); // "Standard TWAIN"
            f.WriteInteger("Default", "EventScanPDF", makePdf);
            f.WriteBool("Default", "ScannerADF", false);
            f.WriteInteger("Default", "EventScanResIndex", 0);
        }
        // With "scan now" and the STI arguments, runStartTimer runs the whole scan, so the watcher
        // and the spy are set up before it.
        auto w = makeWindow({"/StiDevice", kDevice, "/StiEvent", "{x}", "scan", "now"});
        QCOMPARE(w->scannerEvent(), ScannerEvent::ScanButton);
        // The bar shows Flatbed before start-up, yet the scan uses the feeder and stores
        // ScannerADF as "1".
        QCOMPARE(child<QLabel>(*w, "LblADF").text(), QString("Flatbed"));
        item(*w, "Res50")->trigger();
        QSignalSpy pdf(&child<QPushButton>(*w, "BtnPDF"), &QPushButton::clicked);
        DialogLog log;
        answerSourceDialog(log, "CancelButton"); // must not be needed
        w->runStartTimer();
        QVERIFY(!log.shown);
        QCOMPARE(w->store().count(), 10); // the feeder was on
        QCOMPARE(ini().ReadString("Default", "ScannerADF", "?"), std::string("1"));
        QCOMPARE(ini().ReadString("Default", "ScannerQuickScan", "?"), std::string("1"));
        QCOMPARE(pdf.count(), clicks);
        QCOMPARE(int(w->scannerEvent()), eventAfter);
    }

    void scanNowFillsTheGalleryWithoutATouch() {
        {
            auto f = ini();
            f.WriteBool("Default", "ShowTips", false);
            f.WriteInteger("Default", "ScannerRes", 50);
        }
        // No runStartTimer call: the window's own start-up timer starts the scan, with no tips and
        // no message.
        auto w = makeWindow({"scan", "now"});
        QTRY_COMPARE_WITH_TIMEOUT(w->store().count(), 10,
                                  60000); // the start-up timer
        QVERIFY(!tipsShown);
        QVERIFY(prompts.messages().empty());
        QCoreApplication::processEvents(); // the batched layout
        // The tenth page, row 9, lies within the viewport once the scan is done.
        QVERIFY(w->gallery().viewport()->rect().intersects(
            w->gallery().visualRect(w->gallery().model()->index(9, 0))));
    }

    void scanButtonStaysOffWhilePagesArriveWhateverRunsMeanwhile() {
        {
            auto f = ini();
            f.WriteBool("Default", "ShowTips", false);
            f.WriteInteger("Default", "ScannerRes", 50);
        }
        auto w = makeWindow({"scan", "now"});
        auto& scan = child<QPushButton>(*w, "BtnScan");
        auto& clear = child<QPushButton>(*w, "BtnClear");
        // Mid-scan, once pages are there: "Delete all pages", answered Yes.
        bool cleared = false, offAfterClear = false, offWhileScanning = true;
        auto* timer = new QTimer(this);
        watchers.push_back(timer);
        timer->setInterval(5);
        // Waits for pages; once there are at least two, clears them with a queued Yes and notes
        // the scan button's state; after that, for as long as the session runs, notes whether the
        // button ever turns on.
        connect(timer, &QTimer::timeout, this, [&] {
            if (w->store().count() == 0 && !cleared)
                return;
            if (!cleared && w->store().count() >= 2) {
                // The Yes is added just before the click so that it answers the clear's question.
                prompts.messageAnswers.push_back(MsgButton::Yes);
                clear.click();
                cleared = true;
                offAfterClear = !scan.isEnabled();
            } else if (cleared && scanning::TheScanner().sessionRunning()) {
                offWhileScanning = offWhileScanning && !scan.isEnabled();
            }
        });
        timer->start();
        QTRY_VERIFY_WITH_TIMEOUT(cleared, 60000);
        // The button turning on again marks the end of the scan.
        QTRY_VERIFY_WITH_TIMEOUT(scan.isEnabled(), 60000); // the scan has finished
        timer->stop();
        QVERIFY(offAfterClear);
        QVERIFY(offWhileScanning);
        // Fewer than ten pages: the ones stored before the clear were deleted.
        QVERIFY(w->store().count() < 10); // the pages before the clearing went
    }

    // A scanner button pressed while the window scans: the later start's request is taken at
    // once and scanned when the running scan has ended, as the button asks, after which the
    // scanner bar shows the user's choice again. "Delete any previous pages" keeps the pages
    // that were there, without their tick.
    void aButtonPressedDuringAScanIsScannedAfterIt() {
        {
            auto f = ini();
            f.WriteBool("Default", "ShowTips", false);
            f.WriteInteger("Default", "ScannerRes", 50);
            // Delete any previous pages is on; as the test's comment says, the earlier pages stay
            // but lose their tick.
            f.WriteBool("Default", "EventScanResDelete", true);
            f.WriteInteger("Default", "EventScanResIndex", 0); // "100 color"
            f.WriteInteger("Default", "EventScanPDF", 0);      // Make PDF: manual
        }
        writeStiDevices();
        auto w = makeWindow();
        // The window starts listening for starts handed over from another launch.
        w->listenForHandOver();
        w->runStartTimer();
        item(*w, "Mono1")->trigger();
        item(*w, "ADF1")->trigger();
        std::future<HandOverResult> handed;
        auto* timer = new QTimer(this);
        watchers.push_back(timer);
        timer->setInterval(5);
        // Once two pages are in, the second start is handed over exactly once, because
        // handed.valid() blocks any repeat.
        connect(timer, &QTimer::timeout, this, [&] {
            if (handed.valid() || w->store().count() < 2)
                return;
            // std::launch::async puts the hand-over on its own thread, so its wait of up to five
            // seconds does not hold up the GUI thread, whose event loop keeps the running scan
            // going.
            handed = std::async(std::launch::async, [this] {
                return handOverToWindow(folder(),
                                        {"/StiDevice", kDevice, "/StiEvent", "{x}", "scan", "now"},
                                        std::chrono::seconds(5));
            });
        });
        timer->start();
        // The click returns when the first scan ends; the timer fired while it ran.
        child<QPushButton>(*w, "BtnScan").click();
        timer->stop();
        QVERIFY(handed.valid());
        // A zero wait only asks whether the result is in, and QTRY keeps events flowing until it
        // is.
        QTRY_VERIFY(handed.wait_for(std::chrono::seconds(0)) == std::future_status::ready);
        QCOMPARE(handed.get(), HandOverResult::Accepted);
        // Ten pages come from each scan: the first ten at the user's 50 dpi, the next ten at 100
        // dpi from events-tab index 0.
        QTRY_COMPARE_WITH_TIMEOUT(w->store().count(), 20, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(child<QPushButton>(*w, "BtnScan").isEnabled(), 60000);
        // Only the handed-over scan's pages, rows 10 to 19, are ticked.
        for (int i = 0; i < 20; ++i)
            QCOMPARE(w->store().page(i).selected, i >= 10);
        QCOMPARE(w->store().page(0).imageDpi, 50);
        QCOMPARE(w->store().page(10).imageDpi, 100);
        QVERIFY(prompts.messages().empty());
        // Afterwards the event is cleared and the bar shows the user's 50 dpi mono again.
        QCOMPARE(w->scannerEvent(), ScannerEvent::None);
        QCOMPARE(child<QLabel>(*w, "LblResolution").text(), QString("50 dpi"));
        QCOMPARE(child<QLabel>(*w, "LblColor").text(), QString("Mono"));
    }

    void standardTwainCollectsAllImagesFirst() {
        // In standard TWAIN the source dialog scans one page, and the bitmap it hands over carries
        // 0 dpi.
        ini().WriteInteger("Default", "ScanType", 1);
        auto w = makeWindow();
        w->runStartTimer();
        DialogLog log;
        answerSourceDialog(log, "ScanButton");
        child<QPushButton>(*w, "BtnScan").click();
        QVERIFY(log.shown);
        QCOMPARE(w->store().count(), 1);
        QCOMPARE(w->store().page(0).imageDpi,
                 0); // a screen bitmap has no resolution
        QCOMPARE(child<QLabel>(*w, "StatusText").text(), QString("Scanning complete"));
        // The completion text stays because the status timer is not running.
        QVERIFY(!child<QTimer>(*w, "StatusTimer").isActive()); // it stays
        QVERIFY(child<QPushButton>(*w, "BtnScan").isEnabled());

        // The test scanner's same picture again: flagged on the new page, like a quickscan's.
        DialogLog again;
        answerSourceDialog(again, "ScanButton");
        child<QPushButton>(*w, "BtnScan").click();
        QCOMPARE(w->store().count(), 2);
        // The identical second picture gets a mark naming the earlier page, counted from 1.
        QCOMPARE(w->store().markText(1), std::string("Possible repeat of page 1"));

        DialogLog cancelled;
        answerSourceDialog(cancelled, "CancelButton");
        // Cancelling the dialog stores nothing and the status text says so.
        child<QPushButton>(*w, "BtnScan").click();
        QVERIFY(cancelled.shown);
        QCOMPARE(child<QLabel>(*w, "StatusText").text(), QString("No pages scanned"));
        QCOMPARE(w->store().count(), 2);
    }

    void imageScanControlImportsItsBitmapFiles() {
        const std::string scans = folder() + "scans";
        {
            auto f = ini();
            // ScanType 2 imports the control's bitmap files from ScanFileFolder.
            f.WriteInteger("Default", "ScanType", 2);
            f.WriteBool("Default", "ScanMakePDF", true);
            f.WriteString("Default", "ScanFileFolder", scans);
        }
        fs::create_directories(scans);
        // A 40 × 30 bitmap at 100 dpi is already in the folder under number 0010.
        imaging::Image leftover(40, 30, imaging::PixelFormat::Bits24);
        leftover.setDpi(100);
        imaging::writeBmp(leftover,
                          scans + "/qbx0010.bmp"); // left by an earlier scan
        auto w = makeWindow();
        w->runStartTimer();
        QSignalSpy pdf(&child<QPushButton>(*w, "BtnPDF"), &QPushButton::clicked);
        DialogLog log;
        answerSourceDialog(log, "ScanButton");
        child<QPushButton>(*w, "BtnScan").click();
        QVERIFY(log.shown);
        // Both files are imported in number order: the new scan qbx0001 first, the leftover
        // qbx0010 second.
        QCOMPARE(w->store().count(), 2);
        QVERIFY(w->store().page(0).imageWidth > 40); // the new scan, qbx0001, comes first
        QCOMPARE(w->store().page(1).imageWidth, 40);
        QCOMPARE(w->store().markText(1), std::string()); // checked, and nothing like page 1
        // The second page got its .tif twin, and the folder is emptied once the import is done.
        QVERIFY(fs::exists(folder() + "img0002.tif"));
        QVERIFY(fs::is_empty(scans));
        QCOMPARE(child<QLabel>(*w, "StatusText").text(), QString("Scanning complete"));
        QCOMPARE(pdf.count(), 1); // "Make PDF after scan"

        DialogLog cancelled;
        answerSourceDialog(cancelled, "CancelButton");
        child<QPushButton>(*w, "BtnScan").click();
        QCOMPARE(child<QLabel>(*w, "StatusText").text(), QString("No pages scanned"));
        // Cancelling leaves no message, only the status text.
        QVERIFY(prompts.messages().empty());
    }

    void imageScanControlThatCannotBeUsedAsksAboutInstructions() {
        {
            auto f = ini();
            // A file sits where the folder should be.
            f.WriteInteger("Default", "ScanType", 2);
            // A file where the folder should be: the control cannot write its scans.
            f.WriteString("Default", "ScanFileFolder", folder() + "quillbox.ini");
        }
        auto w = makeWindow();
        w->runStartTimer();
        // Yes accepts the offer of instructions, which opens one URL through the shell.
        prompts.messageAnswers = {MsgButton::Yes};
        child<QPushButton>(*w, "BtnScan").click();
        QCOMPARE(prompts.messages().size(), std::size_t(1));
        const std::string text = prompts.messages()[0];
        QVERIFY2(text.starts_with("Scanning through files did not work: ") &&
                     text.find("quillbox.ini") != std::string::npos &&
                     text.ends_with("Would you like to see which scanners SANE supports?"),
                 text.c_str());
        // The message carries the error icon.
        QCOMPARE(prompts.shown[0].icon, MsgIcon::Error);
        QCOMPARE(shell.openedUrls.size(), std::size_t(1));
        QCOMPARE(child<QLabel>(*w, "StatusText").text(), QString("No pages scanned"));
    }

    void scannerLabelChoosesTheSource() {
        auto w = makeWindow();
        w->runStartTimer();
        // Schedules a zero-delay single shot that runs inside the dialog's event loop once the
        // label press opens SelectSourceDialog; it picks the row and then accepts or rejects.
        auto answer = [this](int row, bool accept) {
            QTimer::singleShot(0, this, [row, accept] {
                for (QWidget* top : QApplication::topLevelWidgets()) {
                    auto* d = qobject_cast<QDialog*>(top);
                    if (!d || d->objectName() != "SelectSourceDialog")
                        continue;
                    d->findChild<QListWidget*>("SourceList")->setCurrentRow(row);
                    accept ? d->accept() : d->reject();
                }
            });
        };
        answer(1, true);
        QTest::mousePress(&child<QLabel>(*w, "LblScanner"), Qt::LeftButton, {}, QPoint(2, 2));
        QCOMPARE(child<QLabel>(*w, "LblScanner").text(), QString("frontend-tester (2)"));
        // A rejected dialog leaves the source as it was, even with row 0 picked.
        answer(0, false);
        QTest::mousePress(&child<QLabel>(*w, "LblScanner"), Qt::LeftButton, {}, QPoint(2, 2));
        QCOMPARE(child<QLabel>(*w, "LblScanner").text(), QString("frontend-tester (2)"));
        // Accepting row 0 makes the first source current again.
        answer(0, true);
        QTest::mousePress(&child<QLabel>(*w, "LblScanner"), Qt::LeftButton, {}, QPoint(2, 2));
        QCOMPARE(child<QLabel>(*w, "LblScanner").text(), QString("frontend-tester"));
    }
};

QTEST_MAIN(ScanWindowTest)
#include "ScanWindowTest.moc"
