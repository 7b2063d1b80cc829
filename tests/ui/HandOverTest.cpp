// Later starts of the real program on a program folder whose window is open: the open window
// takes their request over the folder's socket. Scans come from SANE's test backend.
#include "quillbox/common/HandOver.h"
#include "quillbox/common/InstanceLock.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace qbx;
namespace fs = std::filesystem;

class HandOverTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> home;
    std::vector<std::unique_ptr<QProcess>> processes;

    std::string folder() const { return home->path().toStdString() + "/"; }
    std::string socketPath() const { return handOverSocketPath(folder()); }

    int pages(const char* ext = ".jpg") const {
        int n = 0;
        for (const auto& e : fs::directory_iterator(folder()))
            n += e.path().filename().string().rfind("img", 0) == 0 && e.path().extension() == ext;
        return n;
    }

    QProcess& quillbox(const QStringList& args, const QString& workingDir = {}) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QUILLBOX_HOME", home->path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("SANE_CONFIG_DIR", QBX_TEST_DATA "/scanning/sane");
        p->setProcessEnvironment(env);
        if (!workingDir.isEmpty())
            p->setWorkingDirectory(workingDir);
        p->start(QString(QBX_BIN_DIR) + "/quillbox", args);
        processes.push_back(std::move(p));
        return *processes.back();
    }

    bool windowAnswers() const {
        QLocalSocket probe;
        probe.connectToServer(QString::fromStdString(socketPath()));
        return probe.waitForConnected(100);
    }

    // The first window, up and listening (a program without hand-over never listens: the
    // later start then shows what it always showed).
    QProcess& openWindow() {
        QProcess& first = quillbox({});
        [&] { QVERIFY(first.waitForStarted()); }();
        if (!QTest::qWaitFor([&] { return windowAnswers(); }, 30000))
            qWarning("no window answers on %s", socketPath().c_str());
        return first;
    }

private slots:
    void init() {
        home = std::make_unique<QTemporaryDir>();
        std::ofstream(folder() + "quillbox.ini")
            << "[Default]\nShowTips=0\nScannerRes=50\nShowPDF=0\n";
    }

    void cleanup() {
        for (auto& p : processes) {
            p->kill();
            p->waitForFinished();
        }
        processes.clear();
    }

    void scanNowIsHandedToTheOpenWindowWhichScans() {
        QProcess& first = openWindow();
        QProcess& second = quillbox({"scan", "now"});
        QVERIFY(second.waitForFinished(30000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(!second.readAllStandardError().contains("already running"));
        // The open window scanned the test scanner's feeder into its folder.
        QTRY_VERIFY_WITH_TIMEOUT(pages() >= 1, 60000);
        QCOMPARE(first.state(), QProcess::Running);
        // Another start while that scan may still run: it waits its turn, scans, makes the file
        // it names after the scan, and ends once the file is there.
        QTemporaryDir out;
        QProcess& third = quillbox({"scan", "now", "make", "scan.pdf"}, out.path());
        QVERIFY(third.waitForFinished(120000));
        QCOMPARE(third.exitCode(), 0);
        QFile pdf(out.filePath("scan.pdf"));
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        QVERIFY(pdf.readAll().startsWith("%PDF"));
        QCOMPARE(pages(), 20); // both feeder batches
        QCOMPARE(first.state(), QProcess::Running);
        // Only the user may reach the window.
        const auto perms = fs::status(socketPath()).permissions();
        QCOMPARE(perms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
    }

    void garbageOnTheSocketIsRefusedAndTheWindowGoesOn() {
        QProcess& first = openWindow();
        // A stalled peer does not hold the window up for the others.
        QLocalSocket stalled;
        stalled.connectToServer(QString::fromStdString(socketPath()));
        QVERIFY(stalled.waitForConnected(5000));
        stalled.write(QByteArray::fromStdString(std::string(kHandOverMagic)));
        QVERIFY(stalled.waitForBytesWritten(5000));
        for (const QByteArray& garbage :
             {QByteArray("GET / HTTP/1.1\r\n\r\n"),
              QByteArray::fromStdString(encodeHandOver({"open", "a\nb"})),
              // Paths the window would have to guess the folder of.
              QByteArray::fromStdString(encodeHandOver({"make", "out.pdf"}))}) {
            QLocalSocket peer;
            peer.connectToServer(QString::fromStdString(socketPath()));
            QVERIFY(peer.waitForConnected(5000));
            peer.write(garbage);
            QByteArray reply;
            while (reply.size() < 3 && peer.waitForReadyRead(10000))
                reply += peer.readAll();
            QCOMPARE(reply, QByteArray("NO\n"));
        }
        QVERIFY(!fs::exists(folder() + "out.pdf"));
        // A later start in another folder opens a PDF named relative to that folder.
        QProcess& second = quillbox({"open", "letter2.pdf"}, QBX_TEST_DATA "/pdfwriter");
        QVERIFY(second.waitForFinished(30000));
        QCOMPARE(second.exitCode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(pages(), 2, 60000);
        // "make" ends when the window has made the file, named relative to the later start.
        QTemporaryDir out;
        QProcess& third = quillbox({"make", "out.pdf"}, out.path());
        QVERIFY(third.waitForFinished(60000));
        QCOMPARE(third.exitCode(), 0);
        QFile pdf(out.filePath("out.pdf"));
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        QVERIFY(pdf.readAll().startsWith("%PDF"));
        QCOMPARE(first.state(), QProcess::Running);
    }

    void withNoWindowAnsweringTheSecondStartSaysSoAfterTheWait() {
        // A crashed run's socket file, and a process that holds the lock but answers nothing.
        {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath().c_str());
            QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
            ::close(fd);
        }
        {
            const InstanceLock holder(folder());
            QCOMPARE(holder.state(), InstanceLock::State::Held);
            QElapsedTimer clock;
            clock.start();
            QProcess& second = quillbox({"scan", "now"});
            QVERIFY(second.waitForStarted());
            QByteArray err;
            while (!err.contains("already running") && clock.elapsed() < 30000) {
                second.waitForReadyRead(100);
                err += second.readAllStandardError();
            }
            QVERIFY2(err.contains("Quillbox is already running with the program folder " +
                                  QByteArray::fromStdString(folder())),
                     err.constData());
            QVERIFY2(clock.elapsed() >= 4900, qPrintable(QString::number(clock.elapsed())));
            QCOMPARE(pages(), 0);
            cleanup();
        }
        // The next window removes the dead socket file and answers on a fresh one.
        QProcess& first = openWindow();
        QVERIFY(windowAnswers());
        QProcess& second = quillbox({});
        QVERIFY(second.waitForFinished(30000));
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(first.state(), QProcess::Running);
    }
};

QTEST_GUILESS_MAIN(HandOverTest)
#include "HandOverTest.moc"
