// The shipped source manager in a Qt Widgets program: its dialogs are loaded on demand and run
// inside TScanner's session, scanning from SANE's test backend.
#include "quillbox/scanning/DibFile.h"
#include "quillbox/scanning/QtMessagePump.h"
#include "quillbox/scanning/TScanner.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace qbx::scanning;

namespace {

// The first shown top-level widget with this object name, or null; hidden windows are skipped, so
// a test can use it to check that a dialog has closed.
QWidget* visibleWindow(const char* name) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible())
            return w;
    return nullptr;
}

} // namespace

class GuiSessionTest : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test, and again by hand in chooseSourceInTheSelectionDialog; the folder and
    // the message pump are set on the new TScanner before OpenManager is called.
    void init() {
        QVERIFY(home.isValid());
        qputenv("QUILLBOX_HOME", home.path().toUtf8()); // the remembered default goes here
        scanner = std::make_unique<TScanner>();
        scanner->setManagerFolder(QBX_BIN_DIR);
        scanner->setPump(std::make_shared<QtMessagePump>());
        scanner->OpenManager();
    }
    void cleanup() { scanner.reset(); }

    void chooseSourceInTheSelectionDialog() {
        QCOMPARE(scanner->SourceIndex(), 0);
        QStringList listed;
        // The zero timer fires only once ChooseSource's modal dialog is running its event loop, so
        // the lambda finds that dialog as the active modal widget, records the listed names and
        // accepts row 1.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            auto* list = dialog->findChild<QListWidget*>("SourceList");
            for (int i = 0; i < list->count(); ++i)
                listed << list->item(i)->text();
            list->setCurrentRow(1);
            dialog->accept();
        });
        QVERIFY(scanner->ChooseSource());
        // The test backend shows up as two sources, the second with a numbered suffix, so row 1 is
        // the second source.
        QCOMPARE(listed, QStringList({"frontend-tester", "frontend-tester (2)"}));
        QCOMPARE(scanner->SourceIndex(), 1);

        // The choice is the manager's default from now on, also in a new run.
        scanner.reset();
        init();
        QCOMPARE(scanner->SourceIndex(), 1);
    }

    void scanFromTheSourceDialog() {
        int pages = 0, finished = 0, bits = 0;
        scanner->OnScanFinished = [&](TScanner&) { ++finished; };
        // As above, the timer fires inside RunSession's event loop, when the source dialog is up;
        // Color mode is chosen before Scan is clicked.
        QTimer::singleShot(0, [&] {
            QWidget* dialog = visibleWindow("SourceDialog");
            QVERIFY(dialog);
            dialog->findChild<QComboBox*>("ModeBox")->setCurrentText("Color");
            dialog->findChild<QPushButton*>("ScanButton")->click();
        });
        scanner->ShowUI = true;
        scanner->RunSession(
            true,
            [&](void*, TW_HANDLE dib, TW_UINT16, bool, TW_UINT16) {
                ++pages;
                bits = readDibInfo(dib).bitCount;
            },
            nullptr);
        QCOMPARE(pages, 1);
        // Color mode gives a 24-bit DIB, read from the handle passed to the page callback.
        QCOMPARE(bits, 24);
        QCOMPARE(finished, 1);
        QVERIFY(!visibleWindow("SourceDialog"));
    }

    void quickscanShowsAnIndicatorThatCancels() {
        int pages = 0, finished = 0;
        scanner->OnScanFinished = [&](TScanner&) { ++finished; };
        // With ShowUI false and the feeder on, the only window is the progress indicator, whose
        // Cancel button the page callback presses.
        scanner->ShowUI = false;
        scanner->UseFeeder = true;
        scanner->ImageType = TImageType::Color;
        scanner->XResolution = scanner->YResolution = 50;
        scanner->RunSession(
            false,
            [&](void*, TW_HANDLE, TW_UINT16, bool, TW_UINT16) {
                // Cancel after the first page, as a user pressing the indicator's button.
                if (++pages == 1) {
                    QWidget* indicator = visibleWindow("ScanProgress");
                    QVERIFY(indicator);
                    indicator->findChild<QPushButton*>("CancelButton")->click();
                }
            },
            nullptr);
        // More than one page may arrive before the cancel takes hold; fewer than ten shows that it
        // did stop the run.
        QVERIFY(pages >= 1 && pages < 10);
        QCOMPARE(finished, 1); // a cancel is not an error
        QVERIFY(!visibleWindow("ScanProgress"));
    }

private:
    // One folder for the whole test object, so every test and every re-run of init use the same
    // QUILLBOX_HOME.
    QTemporaryDir home;
    std::unique_ptr<TScanner> scanner;
};

// QTEST_MAIN creates the QApplication that the dialogs and the Qt message pump run in.
QTEST_MAIN(GuiSessionTest)
#include "GuiSessionTest.moc"
