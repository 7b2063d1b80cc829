// "Send scan": the dialog over a real FTP server on 127.0.0.1, and the main window's hooks in send
// mode, offscreen with scripted answers.
#include "support/Child.h"
#include "support/FtpServer.h"
#include "support/ScriptedPrompts.h"
#include "ui/delivery/TFrmFTP.h"
#include "ui/shell/TFrmMain.h"

#include "quillbox/delivery/FtpQueue.h"
#include "quillbox/pages/PageStore.h"
#include "quillbox/settings/Options.h"
#include "quillbox/settings/SettingsContext.h"
#include "quillbox/settings/SettingsFile.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

using namespace qbx;
using namespace qbx::ui;
using qbx::test::child;
namespace fs = std::filesystem;

class FtpDialogTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> home;
    test::ScriptedPrompts prompts;
    FixedClock clock;
    std::vector<std::pair<std::string, bool>> statuses;

    std::string folder() const { return home->path().toStdString() + "/"; }
    std::string file(const std::string& name) const { return folder() + name; }
    // Reads through currentSettings on every call, so it follows whichever file is current:
    // quillbox.ini after init, scan11.dll once the main window in theMainWindowsHooks has switched
    // it.
    settings::SettingsFile ini() const { return settings::currentSettings().file(); }
    // A document waiting to go is a file under send/ in the home folder; its absence after a send
    // means the queue copy was removed.
    bool queued(const std::string& name) const { return fs::exists(file("send/" + name)); }
    // Any n other than 0 reads Panel1.
    QString panel(TFrmFTP& d, int n) {
        return child<QLabel>(d, n == 0 ? "Panel0" : "Panel1").text();
    }

    std::unique_ptr<TFrmFTP> dialog() {
        auto d = std::make_unique<TFrmFTP>(folder(), prompts, clock);
        // The status callback captures this, so every status the dialog reports lands in statuses
        // for the case to inspect afterwards.
        d->showStatus = [this](const std::string& t, bool a) { statuses.emplace_back(t, a); };
        return d;
    }
    // The default RetryLimit of 0 makes a failed connection give up at once; only
    // noConnectionRetriesThenSaysSoAndKeepsTheQueue sets its own limit.
    void useServer(const test::FtpServer& server, int retryLimit = 0) {
        ini().WriteStrings("FTP", {{"Host", "127.0.0.1"},
                                   {"Port", std::to_string(server.port())},
                                   {"User", server.config().user},
                                   {"RetryLimit", std::to_string(retryLimit)}});
        auto f = ini();
        // The password goes through delivery::saveFtpPassword on a local copy of the settings
        // handle; the first case then checks that the log shows it only as asterisks.
        delivery::saveFtpPassword(f, server.config().password);
    }
    // tmp.pdf is the document the dialog sends; the default is a few bytes, while a large fill
    // slows an upload on a throttled server.
    void writeTmpPdf(const std::string& bytes = "%PDF-1.4 scan\n") {
        std::ofstream(file("tmp.pdf"), std::ios::binary) << bytes;
    }

private slots:
    // Each case gets a fresh home folder, with QUILLBOX_HOME pointing at it and settings in its
    // quillbox.ini under "Default"; prompts and statuses start empty so counts are per case.
    void init() {
        home = std::make_unique<QTemporaryDir>();
        qputenv("QUILLBOX_HOME", home->path().toUtf8());
        settings::setCurrentSettings({file("quillbox.ini"), "Default"});
        prompts = {};
        statuses.clear();
    }

    // Three cabinets, the second chosen last time; sent with the third, a blank-filled
    // reference and no comments, over the server, the dialog closing with OK when done.
    void sendsWithTheChosenCabinetAndClosesWhenTheQueueIsOut() {
        QTemporaryDir net;
        test::FtpServer server(net.path().toStdString());
        useServer(server);
        // Cabinet keys are numbered from 1 and LastCabinetNo is 1-based: 2 selects combo index 1,
        // and choosing index 2 later saves 3.
        ini().WriteStrings("FTP", {{"DestName1", "Invoices"},
                                   {"DestCode1", "IN"},
                                   {"DestName2", "Orders"},
                                   {"DestCode2", "OR"},
                                   {"DestName3", "Letters"},
                                   {"DestCode3", "LE"},
                                   {"LastCabinetNo", "2"}});
        writeTmpPdf();
        auto d = dialog();
        QString logText;
        // ShowSendDialog hands the window to runWindow, which scripts the user; any state the
        // assertions afterwards need is copied out before the lambda returns.
        d->runWindow = [&](TFrmFTP& w) {
            w.show();
            auto& cbx = child<QComboBox>(w, "CBXDest");
            QCOMPARE(cbx.count(), 3);
            QCOMPARE(cbx.currentIndex(), 1);
            QCOMPARE(cbx.itemText(2), QString("Letters"));
            auto& send = child<QPushButton>(w, "BtnOK");
            // Sending stays disabled until a reference is typed.
            QVERIFY(!send.isEnabled());
            QTest::keyClicks(&child<QLineEdit>(w, "Edit1"), "Order 7 B");
            QVERIFY(send.isEnabled());
            cbx.setCurrentIndex(2);
            send.click();
            // The dialog hides itself once its queue is empty; 20 s bounds the wait.
            QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 20000);
            // Read now, because the next showing clears the log.
            logText = child<QPlainTextEdit>(w, "MFtpMessenger1").toPlainText();
        };
        QVERIFY(d->ShowSendDialog());
        QCOMPARE(ini().ReadInteger("FTP", "LastCabinetNo", 0), 3);
        // The expected name joins the cabinet code LE and the reference with spaces turned to
        // underscores; no .txt, because no comments were entered.
        QVERIFY(server.has("000~LE~Order_7_B.pb1"));
        QVERIFY(!server.has("000~LE~Order_7_B.txt"));
        QVERIFY(!queued("000~LE~Order_7_B.pd_"));
        QVERIFY(!d->SendBusy());
        QVERIFY(logText.contains("PASS ********"));
        QVERIFY(!logText.contains(QString::fromStdString(server.config().password)));
        QVERIFY(!statuses.empty());
        QVERIFY(logText.contains("FTP complete: 1 document sent"));
        // The last status is "FTP complete" with the flag false.
        QCOMPARE(statuses.back(), std::make_pair(std::string("FTP complete"), false)); // stays
        QVERIFY(prompts.shown.empty());

        // Shown again: cleared, only "Default" without cabinets and none chosen, which files
        // the document under an empty cabinet code (not the first cabinet's, still in the file).
        ini().WriteStrings("FTP", {{"DestName1", ""}});
        d->runWindow = [&](TFrmFTP& w) {
            w.show();
            auto& log = child<QPlainTextEdit>(w, "MFtpMessenger1");
            QCOMPARE(log.toPlainText(), QString()); // the last document's log is gone
            QCOMPARE(child<QLabel>(w, "LblLog").buddy(), &log);
            QCOMPARE(child<QLineEdit>(w, "Edit1").text(), QString());
            QCOMPARE(child<QComboBox>(w, "CBXDest").count(), 1);
            QCOMPARE(child<QComboBox>(w, "CBXDest").itemText(0), QString("Default"));
            // LastCabinetNo 3 points past the single entry, so nothing is chosen.
            QCOMPARE(child<QComboBox>(w, "CBXDest").currentIndex(), -1); // LastCabinetNo 3
            child<QLineEdit>(w, "Edit1").setText("Ref");
            child<QPushButton>(w, "BtnOK").click();
            QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 20000);
        };
        QVERIFY(d->ShowSendDialog());
        QVERIFY(server.has("000~~Ref.pb1"));
        // A default of 9 tells a written 0 apart from a missing key.
        QCOMPARE(ini().ReadInteger("FTP", "LastCabinetNo", 9), 0);
    }

    // The same case runs once with the Cancel button and once with Esc.
    void cancelDuringAnUploadKeepsTheDocumentQueued_data() {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Cancel button") << false;
        QTest::newRow("Esc key") << true;
    }

    void cancelDuringAnUploadKeepsTheDocumentQueued() {
        QTemporaryDir net;
        // At 100,000 bytes a second the 3,000,000-byte document needs about 30 s, leaving time to
        // see progress and cancel mid-upload.
        test::FtpServer server(net.path().toStdString(), {.bytesPerSecond = 100000});
        useServer(server);
        writeTmpPdf(std::string(3'000'000, 'z'));
        auto d = dialog();
        QSignalSpy done(d.get(), &TFrmFTP::sendFinished);
        d->runWindow = [&](TFrmFTP& w) {
            w.show();
            child<QLineEdit>(w, "Edit1").setText("Big one");
            child<QPlainTextEdit>(w, "Memo1").setPlainText("first\nsecond");
            child<QPushButton>(w, "BtnOK").click();
            // Only the start and end of the progress text are checked; the byte count before the
            // slash changes as the upload runs.
            QTRY_VERIFY_WITH_TIMEOUT(panel(w, 0).startsWith(" FTP: uploading 1/1 ("), 20000);
            QVERIFY(panel(w, 0).endsWith("/3,000,000 bytes)"));
            QVERIFY(w.SendBusy());
            // Queued: nothing in it can change, and it cannot be sent twice.
            auto& reference = child<QLineEdit>(w, "Edit1");
            QVERIFY(!reference.isEnabled());
            // A text set from code must not re-enable sending while the document is queued.
            reference.setText("Big one again");
            QVERIFY(!child<QPushButton>(w, "BtnOK").isEnabled());
            QFETCH(bool, escape);
            if (escape)
                QTest::keyClick(&w, Qt::Key_Escape);
            else
                child<QPushButton>(w, "BtnCancel").click();
        };
        QVERIFY(!d->ShowSendDialog());
        // The signal may already have fired before wait began, so a count of one also passes.
        QVERIFY(done.wait(20000) || done.count() == 1);
        QVERIFY(!d->SendBusy());
        QVERIFY(queued("000~~Big_one.pd_"));
        QVERIFY(!queued("000~~Big_one.txt")); // the comments went first
        // Each comment line reaches the server ended by a newline: "first\nsecond" arrives as
        // "first\nsecond\n".
        QCOMPARE(server.file("000~~Big_one.txt"), std::string("first\nsecond\n"));
        QVERIFY(!server.has("000~~Big_one.pb1"));
        QVERIFY(prompts.shown.empty());
    }

    // A connection for the queue alone, under way when the dialog opens, ends without closing
    // it: the user has sent nothing yet, and Make PDF must not take the dialog as sent.
    void aConnectionTheDialogDidNotStartLeavesItOpen() {
        QTemporaryDir net;
        test::FtpServer server(net.path().toStdString(), {.bytesPerSecond = 200000});
        useServer(server);
        fs::create_directories(file("send"));
        // 400,000 bytes at 200,000 a second take about 2 s, so the queue is still sending when the
        // window shows.
        std::ofstream(file("send/000~~Earlier.pd_"), std::ios::binary) << std::string(400000, 'e');
        writeTmpPdf();
        auto d = dialog();
        QSignalSpy done(d.get(), &TFrmFTP::sendFinished);
        // Starts sending the queue before any dialog exists; this is the connection the dialog did
        // not start.
        d->sendWaitingDocuments();
        bool stayed = false;
        d->runWindow = [&](TFrmFTP& w) {
            w.show();
            QVERIFY(w.SendBusy());
            // Waits inside runWindow, with the window open, for that connection to end.
            QVERIFY(done.wait(20000) || done.count() == 1);
            stayed = w.isVisible();
            QCOMPARE(panel(w, 0), QString("FTP complete"));
            child<QPushButton>(w, "BtnCancel").click();
        };
        // False, since the user left with Cancel.
        QVERIFY(!d->ShowSendDialog());
        QVERIFY(stayed);
        QVERIFY(server.has("000~~Earlier.pb1"));
        // No document under an empty reference was queued from tmp.pdf.
        QVERIFY(!fs::exists(file("send/000~~.pd_")));
    }

    void noConnectionRetriesThenSaysSoAndKeepsTheQueue() {
        // No server listens on a free port, so every connection fails; RetryLimit 1 allows one
        // retry before giving up.
        ini().WriteStrings("FTP", {{"Host", "127.0.0.1"},
                                   {"Port", std::to_string(test::freeTcpPort())},
                                   {"RetryLimit", "1"}});
        writeTmpPdf();
        auto d = dialog();
        bool retried = false;
        d->runWindow = [&](TFrmFTP& w) {
            w.show();
            child<QLineEdit>(w, "Edit1").setText("Ref");
            child<QPushButton>(w, "BtnOK").click();
            QTRY_VERIFY_WITH_TIMEOUT(panel(w, 0) == "Connection failed, trying again...", 20000);
            retried = true;
            QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 20000);
        };
        // True although nothing reached a server: the document stays queued for a later send.
        QVERIFY(d->ShowSendDialog()); // queued: sent next time
        QVERIFY(retried);
        QCOMPARE(d->retryCount(), 1);
        QCOMPARE(prompts.messages(),
                 std::vector<std::string>{
                     "Couldn't connect to server, document will be sent next time."});
        QVERIFY(queued("000~~Ref.pd_"));
    }

    // The server refuses the new document: the one queued behind it still goes, the refusal
    // is shown, and a later try, with no one waiting for it, sends it once the server takes it.
    void aRefusedDocumentDoesNotHoldUpTheQueueAndIsTriedAgainLater() {
        QTemporaryDir net;
        test::FtpServer server(net.path().toStdString());
        useServer(server);
        // The server refuses only the new document A; B, already queued, is accepted.
        server.deny({"000~~A.pd_"});
        fs::create_directories(file("send"));
        std::ofstream(file("send/000~~B.pd_"), std::ios::binary) << "queued earlier";
        writeTmpPdf();
        auto d = dialog();
        // Shortens the wait before the unattended retry so it falls well inside the 20 s waits
        // below.
        d->laterWait = std::chrono::milliseconds(200);
        d->runWindow = [&](TFrmFTP& w) {
            w.show();
            child<QLineEdit>(w, "Edit1").setText("A");
            child<QPushButton>(w, "BtnOK").click();
            QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 20000);
        };
        QVERIFY(d->ShowSendDialog());
        QCOMPARE(server.file("000~~B.pb1"), std::string("queued earlier"));
        QVERIFY(!server.has("000~~A.pb1"));
        QVERIFY(queued("000~~A.pd_"));
        QCOMPARE(prompts.messages().size(), size_t(1));
        // The single box names the refused file.
        QVERIFY(prompts.messages()[0].find("000~~A.pd_") != std::string::npos);
        // Still refused: the later try says so in the status line, not in another box.
        const auto refusedInStatus = [&] {
            for (const auto& [text, timed] : statuses)
                if (text.find("FTP: Sending 000~~A.pd_") == 0)
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(refusedInStatus(), 20000);
        // An empty deny list lifts the refusal, so the next later try succeeds.
        server.deny({});
        QTRY_VERIFY_WITH_TIMEOUT(server.has("000~~A.pb1"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!d->SendBusy(), 20000);
        QVERIFY(!queued("000~~A.pd_"));
        QVERIFY(!d->laterPending());
        // The later tries added no box to the first refusal's.
        QCOMPARE(prompts.messages().size(), size_t(1));
    }

    void anUnknownSecuritySendsNothingAndSaysWhy() {
        QTemporaryDir net;
        test::FtpServer server(net.path().toStdString());
        useServer(server);
        // 2 is a Security value the dialog does not accept; the message names the key and its
        // section.
        ini().WriteString("FTP", "Security", "2");
        writeTmpPdf();
        auto d = dialog();
        d->runWindow = [&](TFrmFTP& w) {
            w.show();
            child<QLineEdit>(w, "Edit1").setText("Ref");
            child<QPushButton>(w, "BtnOK").click();
            QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 20000);
        };
        QVERIFY(d->ShowSendDialog()); // queued, for settings that can be used
        QCOMPARE(prompts.messages().size(), size_t(1));
        QVERIFY(prompts.messages()[0].find("Security=2 in section [FTP]") != std::string::npos);
        // The server received no commands at all.
        QCOMPARE(server.commands(), std::string());
        QVERIFY(queued("000~~Ref.pd_"));
    }

    void anUnsafeReferenceIsRefusedAndTheDialogStays() {
        writeTmpPdf();
        auto d = dialog();
        d->runWindow = [&](TFrmFTP& w) {
            w.show();
            // A reference containing "../" is refused with a prompt whose text holds "must not
            // hold".
            child<QLineEdit>(w, "Edit1").setText("../../x");
            child<QPushButton>(w, "BtnOK").click();
            QVERIFY(w.isVisible());
            QVERIFY(child<QPushButton>(w, "BtnOK").isEnabled());
            QVERIFY(!d->SendBusy());
            child<QPushButton>(w, "BtnCancel").click();
        };
        QVERIFY(!d->ShowSendDialog());
        QCOMPARE(prompts.shown.size(), size_t(1));
        QVERIFY(prompts.shown[0].text.find("must not hold") != std::string::npos);
        // Nothing was queued: no send folder exists, and no file was written outside it.
        QVERIFY(!fs::exists(file("send")));
        QVERIFY(!fs::exists(file("x.pd_")));
    }

    // The main window in send mode: Cancel in the dialog deletes tmp.pdf; the queue an earlier
    // run left goes at start-up, and meanwhile Make PDF waits.
    void theMainWindowsHooks() {
        // Page 1 gets a picture and its TIFF twin from the test data.
        const std::string page = std::string(QBX_TEST_DATA) + "/pdfwriter/";
        fs::copy_file(page + "page.jpg", file("img0001.jpg"));
        fs::copy_file(page + "mono1.tif", file("img0001.tif"));
        // Options saved into scan11.dll with tips and PDF display off; the window makes that file
        // the current settings (checked next), so useServer below writes into it.
        settings::SettingsFile marker(file("scan11.dll"));
        settings::Options live = settings::defaultOptions(folder());
        live.showTips = false;
        live.showPDF = false;
        settings::saveOptions(marker, "Default", live);

        QTemporaryDir net;
        test::FtpServer server(net.path().toStdString(), {.bytesPerSecond = 200000});
        fs::create_directories(file("send"));
        // 600,000 bytes at 200,000 a second take about 3 s, long enough for the Make PDF click
        // below to find the send busy.
        std::ofstream(file("send/000~~Earlier.pd_"), std::ios::binary) << std::string(600000, 'e');

        MainWindowServices s;
        s.prompts = &prompts;
        test::RecordingShell shell;
        s.shell = &shell;
        s.clock = &clock;
        TFrmMain w(std::move(s));
        QCOMPARE(settings::currentSettings().path, file("scan11.dll"));
        useServer(server);
        auto d = dialog();
        attachSendDialog(w, *d);
        QSignalSpy done(d.get(), &TFrmFTP::sendFinished);
        w.show();
        // Runs the start-up work at once, which starts sending the queue the earlier run left.
        w.runStartTimer();
        QTRY_VERIFY_WITH_TIMEOUT(d->SendBusy(), 10000);
        // While the queue is sending, Make PDF only says to wait, and tmp.pdf is not made.
        child<QPushButton>(w, "BtnPDF").click();
        QCOMPARE(prompts.messages(),
                 std::vector<std::string>{"You must wait until previous send has completed."});
        QVERIFY(!fs::exists(file("tmp.pdf")));
        QVERIFY(done.wait(30000) || done.count() == 1);
        QVERIFY(server.has("000~~Earlier.pb1"));
        QVERIFY(!queued("000~~Earlier.pd_"));

        bool hadTmpPdf = false;
        // Cancel in the dialog: tmp.pdf existed when it was shown and is gone after, while the
        // page stays in the store.
        d->runWindow = [&](TFrmFTP& dlg) {
            hadTmpPdf = fs::exists(file("tmp.pdf"));
            dlg.show();
            child<QPushButton>(dlg, "BtnCancel").click();
        };
        child<QPushButton>(w, "BtnPDF").click();
        QVERIFY(hadTmpPdf);
        QVERIFY(!fs::exists(file("tmp.pdf")));
        QCOMPARE(w.store().count(), 1);
        QCOMPARE(prompts.messages().size(), size_t(1));

        // Sent: the window's status line says so once the dialog has closed, and keeps it.
        d->runWindow = [&](TFrmFTP& dlg) {
            dlg.show();
            child<QLineEdit>(dlg, "Edit1").setText("Ref");
            child<QPushButton>(dlg, "BtnOK").click();
            QTRY_VERIFY_WITH_TIMEOUT(!dlg.isVisible(), 20000);
        };
        child<QPushButton>(w, "BtnPDF").click();
        QVERIFY(server.has("000~~Ref.pb1"));
        QCOMPARE(child<QLabel>(w, "StatusText").text(), QString("FTP complete"));
        // The timer is not running, so this status is one that stays rather than a timed one.
        QVERIFY(!child<QTimer>(w, "StatusTimer").isActive());
    }
};

QTEST_MAIN(FtpDialogTest)
#include "FtpDialogTest.moc"
