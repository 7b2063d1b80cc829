// "Browse for folder": OK and Cancel, F5 and the volume watch keeping the selected folder.
#include "support/Child.h"
#include "ui/delivery/TFrmBrowse.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <filesystem>

using namespace qbx::ui;
using qbx::test::child;

class BrowseDialogTest : public QObject {
    Q_OBJECT

private slots:
    void okGivesTheSelectionCancelTheFolderPassedIn() {
        QTemporaryDir dir;
        const std::string a = dir.path().toStdString() + "/a", b = dir.path().toStdString() + "/b";
        std::filesystem::create_directories(a);
        std::filesystem::create_directories(b + "/inner");
        TFrmBrowse d;
        // One dialog object runs twice, Cancel first and then OK, so the second run also checks
        // that a closed dialog can be opened again.
        for (const char* button : {"BtnCancel", "BtnOK"}) {
            // BrowseForFolder hands its window to this callback, so the test drives the dialog
            // while it is open.
            d.runWindow = [&](TFrmBrowse& w) {
                w.show();
                // Polls until the folder passed in is selected, because right after show the
                // selection may not be there yet.
                QTRY_COMPARE(w.selectedFolder(), a);
                QVERIFY(child<QTimer>(w, "Timer1").isActive());
                w.selectFolder(b + "/inner");
                QCOMPARE(w.selectedFolder(), b + "/inner");
                child<QPushButton>(w, button).click();
            };
            const std::string got = d.BrowseForFolder(a);
            QCOMPARE(got, std::string(button) == "BtnOK" ? b + "/inner" : a);
            // On both Cancel and OK the timer must have stopped by the time BrowseForFolder
            // returns.
            QVERIFY(!child<QTimer>(d, "Timer1").isActive());
        }
    }

    void rebuildsKeepTheSelection() {
        QTemporaryDir dir;
        const std::string a = dir.path().toStdString() + "/a";
        std::filesystem::create_directories(a + "/sub");
        std::vector<std::string> mounted = {"/"};
        TFrmBrowse d;
        // The callback returns the live list, so the test can mount a volume while the dialog is
        // open.
        d.volumes = [&] { return mounted; };
        d.runWindow = [&](TFrmBrowse& w) {
            w.show();
            QTRY_COMPARE(w.selectedFolder(), a);
            const int before = w.rebuilds();
            QVERIFY(!w.checkVolumes()); // nothing changed: the tree stays
            mounted.push_back("/media/stick");
            // One added volume counts as a change: exactly one rebuild, with the selection kept.
            QVERIFY(w.checkVolumes());
            QCOMPARE(w.rebuilds(), before + 1);
            QCOMPARE(w.selectedFolder(), a);
            // F5 rebuilds even though the volumes did not change.
            QTest::keyClick(&w, Qt::Key_F5);
            QCOMPARE(w.rebuilds(), before + 2);
            QCOMPARE(w.selectedFolder(), a);
            // A selected folder that vanished leaves its parent selected.
            std::filesystem::remove_all(a);
            QTest::keyClick(&w, Qt::Key_F5);
            QCOMPARE(w.selectedFolder(), dir.path().toStdString());
            w.reject();
        };
        // Rejecting returns the folder passed in, even though it was deleted.
        QCOMPARE(d.BrowseForFolder(a), a);
    }
};

QTEST_MAIN(BrowseDialogTest)
#include "BrowseDialogTest.moc"
