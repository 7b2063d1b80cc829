// The source manager's Qt dialogs, offscreen; and a whole session with the source's dialog,
// the user closing it while TScanner pumps the Qt event loop.
#include "ScriptedDevice.h"

#include "quillbox/scanning/QtMessagePump.h"
#include "quillbox/scanning/TScanner.h"
#include "twaindsm/SourceManager.h"
#include "twaindsm/ui/QtSourceUi.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <cstring>

using namespace qbx;
using namespace qbx::twaindsm;

namespace {

// A string option whose allowed values are the given list.
OptionInfo stringOption(std::vector<std::string> list) {
    OptionInfo o;
    o.type = SANE_TYPE_STRING;
    o.strings = std::move(list);
    return o;
}

// Three options with current values. Resolution is a fixed-point range of 50..600 rather than a
// list, so the dialog must pick its own steps inside it.
void script(test::ScriptedScanner& s) {
    s.options["mode"] = stringOption({"Lineart", "Gray", "Color"});
    s.options["source"] = stringOption({"Flatbed", "ADF"});
    OptionInfo res;
    res.type = SANE_TYPE_FIXED;
    res.hasRange = true;
    res.min = 50;
    res.max = 600;
    s.options["resolution"] = res;
    s.strings = {{"mode", "Gray"}, {"source", "Flatbed"}};
    s.numbers = {{"resolution", 300}};
}

// The source manager of the session test, reached through a plain DSM_Entry.
SourceManager* g_manager = nullptr;
// The C entry point TScanner calls; it forwards everything to g_manager, which must be set before
// OpenManager.
extern "C" TW_UINT16 testEntry(TW_IDENTITY* o, TW_IDENTITY* d, TW_UINT32 dg, TW_UINT16 dat,
                               TW_UINT16 msg, TW_MEMREF data) {
    return g_manager->entry(o, d, dg, dat, msg, data);
}
// Makes TScanner load the in-process SourceManager. load returns a non-null handle, and symbol
// returns testEntry whatever name is asked for.
struct TestLoader : scanning::ManagerLoader {
    void* load(const std::string&) override { return this; }
    void* symbol(void*, const char*) override { return reinterpret_cast<void*>(&testEntry); }
    void unload(void*) override {}
};

} // namespace

// Runs offscreen under QTEST_MAIN. Each slot builds its own scanner and UI.
class SourceDialogTest : public QObject {
    Q_OBJECT
private slots:
    // The dialog shows the device's current values (Gray, 300). Pressing Scan writes each combo
    // box's choice into the device before the scan callback runs.
    void showsTheDeviceOptionsAndSetsThemOnScan() {
        test::ScriptedScanner s;
        script(s);
        test::ScriptedDevice device(s);
        QtSourceUi ui;
        int scans = 0, closes = 0;
        QVERIFY(ui.showSourceDialog(
            "Scanner", device, [&] { ++scans; }, [&] { ++closes; }));
        SourceDialog* dialog = ui.sourceDialog();
        QVERIFY(dialog && dialog->isVisible());
        QCOMPARE(dialog->windowTitle(), QString("Scanner"));
        auto* mode = dialog->findChild<QComboBox*>("ModeBox");
        auto* source = dialog->findChild<QComboBox*>("SourceBox");
        auto* res = dialog->findChild<QComboBox*>("ResolutionBox");
        QVERIFY(mode && source && res);
        QCOMPARE(mode->currentText(), QString("Gray"));
        // Each resolution entry carries its dpi as item data, which is what findData below looks
        // up.
        QCOMPARE(res->currentData().toDouble(), 300.0);
        QCOMPARE(res->count(), 7); // the usual resolutions inside 50..600

        mode->setCurrentText("Color");
        source->setCurrentText("ADF");
        res->setCurrentIndex(res->findData(150.0));
        dialog->findChild<QPushButton*>("ScanButton")->click();
        QCOMPARE(scans, 1);
        QCOMPARE(s.strings["mode"], std::string("Color"));
        QCOMPARE(s.strings["source"], std::string("ADF"));
        QCOMPARE(s.numbers["resolution"], 150.0);

        // While scanning, Scan is disabled, but Cancel still reaches the close callback.
        ui.setScanning(true);
        QVERIFY(!dialog->findChild<QPushButton*>("ScanButton")->isEnabled());
        dialog->findChild<QPushButton*>("CancelButton")->click();
        QCOMPARE(closes, 1);
        QTRY_VERIFY(ui.sourceDialog() == nullptr); // deleted on close
    }

    // Escape counts as the user closing the dialog. hideSourceDialog, used when the session ends
    // it, must not call the close callback.
    void closedOnlyWhenTheUserClosesIt() {
        test::ScriptedScanner s;
        script(s);
        test::ScriptedDevice device(s);
        QtSourceUi ui;
        int closes = 0;
        ui.showSourceDialog(
            "Scanner", device, [] {}, [&] { ++closes; });
        QTest::keyClick(ui.sourceDialog(), Qt::Key_Escape);
        QCOMPARE(closes, 1);
        ui.showSourceDialog(
            "Scanner", device, [] {}, [&] { ++closes; });
        ui.hideSourceDialog(); // the session ends the dialog: no close request
        QCOMPARE(closes, 1);
    }

    // setProgress is given the count of pages done, so 2 shows page 3. Cancel only reports; the
    // indicator stays up until hideProgress.
    void progressIndicatorCancels() {
        QtSourceUi ui;
        int cancels = 0;
        ui.showProgress("Scanner", [&] { ++cancels; });
        QVERIFY(ui.progress() && ui.progress()->isVisible());
        ui.setProgress(2);
        QCOMPARE(ui.progress()->findChild<QLabel*>("ProgressText")->text(),
                 QString("Scanning page 3..."));
        ui.progress()->findChild<QPushButton*>("CancelButton")->click();
        QCOMPARE(cancels, 1);
        QVERIFY(ui.progress()->isVisible()); // until the session ends
        ui.hideProgress();
        QTRY_VERIFY(ui.progress() == nullptr);
        QCOMPARE(cancels, 1);
    }

    // selectSource runs a modal loop, so the zero-time timer fires inside it and plays the user.
    // The row given as current (1) is preselected, and the accepted row (2) is returned.
    void selectSourceListsAndReturnsTheChoice() {
        QtSourceUi ui;
        QStringList seen;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            auto* list = dialog->findChild<QListWidget*>("SourceList");
            for (int i = 0; i < list->count(); ++i)
                seen << list->item(i)->text();
            QCOMPARE(list->currentRow(), 1);
            list->setCurrentRow(2);
            dialog->accept();
        });
        QCOMPARE(ui.selectSource({"A", "B", "C"}, 1), 2);
        QCOMPARE(seen, QStringList({"A", "B", "C"}));

        // Closing the list without accepting returns -1.
        QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
        QCOMPARE(ui.selectSource({"A"}, 0), -1);
    }

    // The whole way: TScanner opens the source with its dialog, pumps Qt events, the user
    // closes the dialog, the session ends normally.
    void userClosingTheDialogEndsTheSession() {
        // The real SourceManager gets the scripted layer and keeps its default source in a
        // temporary directory. g_manager must point at it before TScanner loads the entry point.
        test::ScriptedScanner s;
        script(s);
        auto layer = std::make_unique<test::ScriptedLayer>();
        layer->list = {{"s:0", "Noname", "Scanner", "flatbed"}};
        layer->scanners["s:0"] = &s;
        QtSourceUi ui;
        QTemporaryDir dir;
        SourceManager manager(
            std::move(layer), [&] { return &ui; }, dir.filePath("default").toStdString());
        g_manager = &manager;

        scanning::TScanner scanner;
        scanner.setLoader(std::make_shared<TestLoader>());
        scanner.setPump(std::make_shared<scanning::QtMessagePump>());
        scanner.OpenManager();
        int finished = 0, pages = 0;
        scanner.OnScanFinished = [&](scanning::TScanner&) { ++finished; };
        // Fires once RunSession's QtMessagePump starts handling Qt events, by which time the
        // source's dialog is open.
        QTimer::singleShot(0, [&] {
            QVERIFY(ui.sourceDialog());
            ui.sourceDialog()->findChild<QPushButton*>("CancelButton")->click();
        });
        scanner.ShowUI = true;
        // RunSession returns only when the session has ended. Cancel in the dialog ends it with no
        // page, one finished callback, and the device closed, as ScriptedDevice's destructor
        // clears s.open.
        scanner.RunSession(
            true, [&](void*, TW_HANDLE, TW_UINT16, bool, TW_UINT16) { ++pages; }, nullptr);
        QCOMPARE(pages, 0);
        QCOMPARE(finished, 1);
        QVERIFY(!s.open);
        scanner.CloseManager();
        // Cleared so a later test cannot reach this stack-allocated manager through testEntry.
        g_manager = nullptr;
    }

    // Scan from the dialog: pages arrive while the loop keeps running, then the session ends.
    void scanFromTheDialog() {
        // Three 16 x 16 pages. With ADF chosen the batch runs through all three, and the fourth
        // start returns NO_DOCS to end it.
        test::ScriptedScanner s;
        script(s);
        for (int i = 0; i < 3; ++i)
            s.pages.push_back(test::page(SANE_FRAME_GRAY, 8, 16, 16));
        auto layer = std::make_unique<test::ScriptedLayer>();
        layer->list = {{"s:0", "Noname", "Scanner", "flatbed"}};
        layer->scanners["s:0"] = &s;
        QtSourceUi ui;
        QTemporaryDir dir;
        SourceManager manager(
            std::move(layer), [&] { return &ui; }, dir.filePath("default").toStdString());
        g_manager = &manager;

        scanning::TScanner scanner;
        scanner.setLoader(std::make_shared<TestLoader>());
        scanner.setPump(std::make_shared<scanning::QtMessagePump>());
        scanner.OpenManager();
        int finished = 0, pages = 0;
        scanner.OnScanFinished = [&](scanning::TScanner&) { ++finished; };
        QTimer::singleShot(0, [&] {
            ui.sourceDialog()->findChild<QComboBox*>("SourceBox")->setCurrentText("ADF");
            ui.sourceDialog()->findChild<QPushButton*>("ScanButton")->click();
        });
        scanner.RunSession(
            true, [&](void*, TW_HANDLE, TW_UINT16, bool, TW_UINT16) { ++pages; }, nullptr);
        QCOMPARE(pages, 3);
        QCOMPARE(finished, 1);
        // After the session the dialog is either deleted or hidden.
        QVERIFY(ui.sourceDialog() == nullptr || !ui.sourceDialog()->isVisible());
        scanner.CloseManager();
        g_manager = nullptr;
    }
};

// Creates the QApplication the widgets need and runs every private slot.
QTEST_MAIN(SourceDialogTest)
#include "SourceDialogTest.moc"
