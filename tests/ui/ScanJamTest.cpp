// A jam in the middle of a feeder run, through the main window, TScanner and the source manager
// over a scripted device: ten sheets, the fifth jams after a few bytes. The user is asked
// through the window's prompts; the pages before the jam stay whatever the answer.
#include "support/Child.h"
#include "support/ScriptedPrompts.h"
#include "twaindsm/ScriptedDevice.h"
#include "ui/shell/TFrmMain.h"
#include "ui/shell/TipDialog.h"

#include "quillbox/pages/PageStore.h"
#include "quillbox/scanning/TScanner.h"
#include "quillbox/settings/SettingsFile.h"
#include "twaindsm/SourceManager.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <memory>

using namespace qbx;
using namespace qbx::ui;
using qbx::test::child;
namespace fs = std::filesystem;

namespace {

// The source manager the scanner loads: one over the scripted layer, for the whole process.
test::ScriptedScanner device;
// A plain function pointer carries no context, so the entry point reaches the manager through this
// global; it is set in initTestCase and has to be set before any scan.
twaindsm::SourceManager* manager = nullptr;

// Passes every DSM_Entry call straight on to the scripted manager.
TW_UINT16 scriptedEntry(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT32 dg, TW_UINT16 dat,
                        TW_UINT16 msg, TW_MEMREF data) {
    return manager->entry(origin, dest, dg, dat, msg, data);
}

// Stands in for loading a library: load returns itself as a non-null handle, symbol answers only
// for DSM_Entry and gives nullptr for any other name, and unload has nothing to free.
class ScriptedLoader : public scanning::ManagerLoader {
public:
    void* load(const std::string&) override { return this; }
    void* symbol(void*, const char* name) override {
        return std::string(name) == "DSM_Entry" ? reinterpret_cast<void*>(&scriptedEntry) : nullptr;
    }
    void unload(void*) override {}
};

// Sheet n of the feeder is n + 10 pixels wide, so a page's width tells which sheet it is.
test::ScriptedPage sheet(int n) {
    // A gray, 8-bit sheet 6 rows high; sheet 3, for example, is 13 pixels wide.
    return test::page(SANE_FRAME_GRAY, 8, 10 + n, 6);
}

} // namespace

class ScanJamTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> home;
    test::ScriptedPrompts prompts;
    test::RecordingShell shell;
    FixedClock clock;

    std::string folder() const { return home->path().toStdString() + "/"; }

    std::unique_ptr<TFrmMain> makeWindow(std::vector<std::string> args = {}) {
        {
            // The braces end this SettingsFile's life before the window is made.
            settings::SettingsFile ini(folder() + "quillbox.ini");
            ini.WriteBool("Default", "ShowTips", false);
        }
        MainWindowServices s;
        s.args = std::move(args);
        s.prompts = &prompts;
        s.shell = &shell;
        s.clock = &clock;
        // Skips the tips dialog instead of running it modally.
        s.execTips = [](TipDialog&) {};
        auto w = std::make_unique<TFrmMain>(std::move(s));
        // Drops every slot on the PDF button's clicked signal, so a scan that presses the button
        // makes no PDF.
        QObject::disconnect(&child<QPushButton>(*w, "BtnPDF"), &QPushButton::clicked, nullptr,
                            nullptr);
        w->show();
        w->runStartTimer();
        // Waits for the scanner list so the scanner bar can be checked right away.
        w->waitForScanners();
        return w;
    }

    // The feeder holds sheets 1 to 10; the fifth jams partway. After it, what the user puts
    // back: sheet 5 again and the rest.
    void loadFeeder(bool doubleFeedSensed) {
        // device is shared by the whole process, so each data row starts with an empty feeder and
        // an empty log.
        device.pages.clear();
        device.log.clear();
        for (int n = 1; n <= 4; ++n)
            device.pages.push_back(sheet(n));
        device.pages.push_back(sheet(5));
        // Sheet 5 stops with a jam after 30 bytes; the sheets that follow are what the user feeds
        // again, sheet 5 and then 6 to 10, for eleven scripted sheets in all.
        device.pages.back().failAfter = 30;
        device.pages.back().failStatus = SANE_STATUS_JAMMED;
        for (int n = 5; n <= 10; ++n)
            device.pages.push_back(sheet(n));
        // The read-only sensor reads 1 when the data row wants the stop reported as a double feed.
        device.numbers["double-feed"] = doubleFeedSensed ? 1 : 0;
    }

    // Page files in store order with the sheet each one holds.
    std::vector<std::pair<std::string, int>> pages(TFrmMain& w) {
        std::vector<std::pair<std::string, int>> out;
        for (const auto& p : w.store().pages())
            out.emplace_back(fs::path(p.fileName).filename().string(), p.imageWidth - 10);
        return out;
    }

    static std::vector<std::pair<std::string, int>> expectedPages(int count) {
        std::vector<std::pair<std::string, int>> out;
        for (int n = 1; n <= count; ++n) {
            char name[32];
            // %04d pads to four digits, so expectedPages(4) gives img0001.jpg to img0004.jpg
            // holding sheets 1 to 4.
            std::snprintf(name, sizeof name, "img%04d.jpg", n);
            out.emplace_back(name, n);
        }
        return out;
    }

private slots:
    void initTestCase() {
        // The scanner starts on the flatbed; the feeder is the second source string.
        device.options["source"].type = SANE_TYPE_STRING;
        device.options["source"].strings = {"Flatbed", "ADF Front"};
        device.strings["source"] = "Flatbed";
        twaindsm::OptionInfo sensor;
        sensor.type = SANE_TYPE_BOOL;
        sensor.settable = false;
        // double-feed is a sensor that the device reports and the program cannot set.
        device.options["double-feed"] = sensor;
        device.options["df-action"].type = SANE_TYPE_STRING;
        device.options["df-action"].strings = {"Default", "Continue", "Stop"};
        auto layer = std::make_unique<test::ScriptedLayer>();
        // One scanner is listed, and its model name is what LblScanner must show.
        layer->list.push_back({"fujitsu:fi-test", "Noname", "fi-test", "sheetfed scanner"});
        layer->scanners["fujitsu:fi-test"] = &device;
        home = std::make_unique<QTemporaryDir>();
        // No source dialog is given; the remembered default source goes under the first home
        // folder, whose path the manager keeps after init replaces home.
        manager = new twaindsm::SourceManager(
            std::move(layer), [] { return static_cast<twaindsm::SourceUi*>(nullptr); },
            folder() + "twaindsm-default");
        // From here on, TheScanner's manager calls land in scriptedEntry.
        scanning::TheScanner().setLoader(std::make_shared<ScriptedLoader>());
    }

    void init() {
        home = std::make_unique<QTemporaryDir>();
        QVERIFY(home->isValid());
        qputenv("QUILLBOX_HOME", home->path().toUtf8());
        // Clears the answers and prompts left by the previous data row.
        prompts = test::ScriptedPrompts();
    }

    void jamAsksAndKeepsThePagesBeforeIt_data() {
        QTest::addColumn<bool>("sensed");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("question");
        QTest::addColumn<int>("kept");
        const QString sentence =
            "\n\nPut the sheet(s) from the output tray back into the feeder and click Continue.";
        // Continue after a jam keeps all ten sheets and Stop keeps the four before it; with the
        // sensor on, the same stop is asked about as a double feed.
        QTest::newRow("jam, Continue")
            << false << int(MsgButton::Continue) << "Paper jam." + sentence << 10;
        QTest::newRow("jam, Stop") << false << int(MsgButton::Stop) << "Paper jam." + sentence << 4;
        QTest::newRow("double feed, Continue")
            << true << int(MsgButton::Continue) << "Double feed." + sentence << 10;
    }

    void jamAsksAndKeepsThePagesBeforeIt() {
        QFETCH(bool, sensed);
        QFETCH(int, answer);
        QFETCH(QString, question);
        QFETCH(int, kept);
        loadFeeder(sensed);
        auto w = makeWindow();
        QCOMPARE(child<QLabel>(*w, "LblScanner").text(), QString("fi-test"));
        QVERIFY(!child<QLabel>(*w, "LblDoubleFeed").isHidden());
        QCOMPARE(child<QLabel>(*w, "LblDoubleFeed").text(), QString("Double feed: on"));
        // One answer is queued for the single question.
        prompts.messageAnswers = {MsgButton(answer)};
        child<QPushButton>(*w, "BtnScan").click(); // quickscan from the feeder ("ADF")

        QCOMPARE(prompts.shown.size(), std::size_t(1));
        // The quickscan switches the device to the feeder before any other request.
        QCOMPARE(device.log.front(), std::string("set source=ADF Front"));
        // At least one request sets the double-feed action to Stop.
        QVERIFY(std::count(device.log.begin(), device.log.end(), "set df-action=Stop") >= 1);
        QCOMPARE(QString::fromStdString(prompts.shown[0].text), question);
        // The only buttons offered are Continue and Stop.
        QCOMPARE(prompts.shown[0].buttons, MsgButton::Continue | MsgButton::Stop);
        // No gap, no repeat: sheet n is page n, the re-fed fifth sheet included.
        QCOMPARE(pages(*w), expectedPages(kept));
        for (const auto& [name, n] : expectedPages(kept))
            QVERIFY2(fs::exists(folder() + name.substr(0, 7) + ".tif"), name.c_str());
        QVERIFY(!fs::exists(folder() + "img" + std::to_string(1000 + kept + 1).substr(1) + ".jpg"));
        // The count label follows the kept pages, e.g. "4 pages" after Stop.
        QCOMPARE(child<QLabel>(*w, "LblCount").text(), QString("%1 pages").arg(kept));
        // Whatever the answer, the scan button is usable again once the run ends.
        QVERIFY(child<QPushButton>(*w, "BtnScan").isEnabled());
    }

    void scannerButtonRunStopsWithoutAsking() {
        loadFeeder(false);
        // Started with these arguments, the window counts as a scanner-button start; the jam then
        // stops the run with an Ok-only notice and keeps sheets 1 to 4 without asking.
        auto w = makeWindow({"/StiDevice", "{device}\\0001", "/StiEvent", "{x}"});
        QCOMPARE(w->scannerEvent(), ScannerEvent::ScanButton);
        child<QPushButton>(*w, "BtnScan").click();
        QCOMPARE(prompts.messages(),
                 std::vector<std::string>{"Paper jam.\n\nScanning stopped. The pages scanned "
                                          "before it are kept."});
        QCOMPARE(prompts.shown[0].buttons, MsgButton::Ok);
        QCOMPARE(pages(*w), expectedPages(4));
        QVERIFY(child<QPushButton>(*w, "BtnScan").isEnabled());
    }
};

QTEST_MAIN(ScanJamTest)
#include "ScanJamTest.moc"
