// The page menu's turns through the main window: captions that say which way, Ctrl+R and
// Ctrl+Shift+R, and page files turned without loss.
#include "support/Child.h"
#include "support/ScriptedPrompts.h"
#include "ui/shell/TFrmMain.h"

#include "quillbox/imaging/JpegFile.h"
#include "quillbox/imaging/PageImage.h"
#include "quillbox/pages/PageStore.h"
#include "quillbox/settings/SettingsFile.h"

#include <QAction>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

using namespace qbx;
using namespace qbx::ui;

namespace {

// Compares only the pixel bytes of each row, width × bitsPerPixel / 8, e.g. 96 × 24 / 8 = 288, so
// row padding plays no part.
bool samePixels(const imaging::Image& a, const imaging::Image& b) {
    if (a.width() != b.width() || a.height() != b.height())
        return false;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.row(y), b.row(y), std::size_t(a.width()) * a.bitsPerPixel() / 8) != 0)
            return false;
    return true;
}

} // namespace

class RotateKeysTest : public QObject {
    Q_OBJECT

private slots:
    void menuSaysWhichWayAndTheKeysTurnThePagesLosslessly() {
        QTemporaryDir home;
        const std::string folder = home.path().toStdString() + "/";
        qputenv("QUILLBOX_HOME", home.path().toUtf8());
        settings::SettingsFile(folder + "quillbox.ini").WriteBool("Default", "ShowTips", false);
        // Two pages whose sides are whole 16-pixel blocks, at 300 x 150 dpi.
        for (const char* name : {"img0001.jpg", "img0002.jpg"}) {
            // 96 × 64 is six by four 16-pixel blocks; every channel fits a byte, with x * 2 at
            // most 190, y * 3 at most 189 and (x * y) % 251 at most 250.
            imaging::Image picture(96, 64, imaging::PixelFormat::Bits24);
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 96; ++x)
                    picture.setPixel(
                        x, y,
                        {std::uint8_t(x * 2), std::uint8_t(y * 3), std::uint8_t((x * y) % 251)});
            picture.setDpi(300, 150);
            // Saved at quality 75, the only lossy step in the test.
            imaging::SavePageImage(picture, folder + name, 75);
        }
        // The references are read back from the saved JPEGs, so the final comparison measures only
        // what the two turns did, not the first compression.
        const imaging::Image first = imaging::readJpeg(folder + "img0001.jpg");
        const imaging::Image second = imaging::readJpeg(folder + "img0002.jpg");

        test::ScriptedPrompts prompts;
        test::RecordingShell shell;
        FixedClock clock;
        MainWindowServices s;
        s.prompts = &prompts;
        s.shell = &shell;
        s.clock = &clock;
        TFrmMain window(std::move(s));
        window.show();
        window.runStartTimer();
        // Both page files are loaded at start-up, before any key is pressed.
        QCOMPARE(window.store().count(), 2);

        QStringList captions;
        // Separators are skipped, which leaves the three turns and the two scope choices in menu
        // order.
        for (QAction* a : window.findChild<QMenu*>("Rotate1Menu")->actions())
            if (!a->isSeparator())
                captions << a->text();
        QCOMPARE(captions, (QStringList{QString::fromUtf8("90° clockwise"),
                                        QString::fromUtf8("90° counter-clockwise"),
                                        QString::fromUtf8("180°"), "This page", "All pages"}));
        QCOMPARE(window.findChild<QAction*>("Rotate90")->shortcut(), QKeySequence("Ctrl+R"));
        QCOMPARE(window.findChild<QAction*>("Rotate270")->shortcut(), QKeySequence("Ctrl+Shift+R"));

        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // With All pages checked, a single Ctrl+R turns both pages.
        window.findChild<QAction*>("Allpages1")->setChecked(true);
        QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier);
        for (int i = 0; i < 2; ++i) {
            // A quarter turn swaps the sides, so each 96 × 64 page becomes 64 × 96.
            QCOMPARE(window.store().page(i).imageWidth, 64);
            QCOMPARE(window.store().page(i).imageHeight, 96);
        }
        const imaging::JpegInfo turned = imaging::readJpegInfo(folder + "img0001.jpg");
        // The resolutions swap along with the axes: 300 × 150 dpi becomes 150 × 300.
        QCOMPARE(turned.dpi, 150);
        QCOMPARE(turned.dpiY, 300);

        // Ctrl+Shift+R turns the pages back the other way; pixels identical to the references show
        // that the two turns lost nothing.
        QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(window.store().page(0).imageWidth, 96);
        QVERIFY(samePixels(imaging::readJpeg(folder + "img0001.jpg"), first));
        QVERIFY(samePixels(imaging::readJpeg(folder + "img0002.jpg"), second));
    }
};

QTEST_MAIN(RotateKeysTest)
#include "RotateKeysTest.moc"
