// The main window under the offscreen platform: start-up, modes, arguments, closing.
#include "support/Child.h"
#include "pdfimport/PictureFixtures.h"
#include "support/ScriptedPrompts.h"
#include "ui/pages/GalleryView.h"
#include "ui/settings/TFrmOptions.h"
#include "ui/shell/DesktopIdentity.h"
#include "ui/shell/QtPrompts.h"
#include "ui/shell/TFrmAbout.h"
#include "ui/shell/TFrmMain.h"
#include "ui/shell/TipDialog.h"

#include "quillbox/common/InstanceLock.h"
#include "quillbox/pages/PageStore.h"
#include "quillbox/settings/SettingsFile.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sys/stat.h>

using namespace qbx;
using namespace qbx::ui;
using qbx::test::child;
namespace fs = std::filesystem;

namespace {

// Reads a whole file as bytes; a file that cannot be opened reads as empty.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

// Tests the main window's start-up, run modes, command-line arguments, keys and closing, each on
// its own temporary program folder.
class MainWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> home;
    // Scripted answers to questions and a record of every message shown.
    test::ScriptedPrompts prompts;
    test::RecordingShell shell;
    FixedClock clock;
    // Set when the tip dialog would have been shown at start.
    bool tipsShown = false;
    // When set, the tip hook unticks "show at startup", as a user would.
    bool untickTips = false;

    std::string folder() const { return home->path().toStdString() + "/"; }

    // Builds the window without showing it or running its start-up timer; tests do that when they
    // need it.
    std::unique_ptr<TFrmMain> makeWindow(std::vector<std::string> args) {
        MainWindowServices s;
        s.args = std::move(args);
        s.prompts = &prompts;
        s.shell = &shell;
        s.clock = &clock;
        // The tip dialog is not executed. The hook only notes that it was due and may change its
        // tick.
        s.execTips = [this](TipDialog& d) {
            tipsShown = true;
            if (untickTips)
                d.setShowAtStartup(false);
        };
        return std::make_unique<TFrmMain>(std::move(s));
    }

    // Creates or overwrites a file in the program folder; with no bytes given, the file is empty.
    void touch(const std::string& name, const std::string& bytes = {}) {
        std::ofstream(folder() + name, std::ios::binary) << bytes;
    }

private slots:
    // Each test gets a fresh program folder, made known to the window through QUILLBOX_HOME.
    void init() {
        home = std::make_unique<QTemporaryDir>();
        QVERIFY(home->isValid());
        qputenv("QUILLBOX_HOME", home->path().toUtf8());
        tipsShown = false;
        untickTips = false;
    }

    // Checks the first start on an empty folder: default settings, a window disabled until its
    // start-up timer runs, and only the Form keys written on close.
    void firstStartShowsDefaultsAndClosingWritesOnlyFormKeys() {
        auto w = makeWindow({});
        QCOMPARE(w->settingsPath(), folder() + "quillbox.ini");
        QCOMPARE(w->profile(), std::string("Default"));
        QCOMPARE(w->mode(), RunMode::Standard);
        QVERIFY(!child<QAction>(*w, "Encrypt1").isChecked());
        QCOMPARE(child<QAction>(*w, "Encrypt1").text(), QString("Protection is off"));
        // The central widget stays disabled until runStartTimer has run.
        QVERIFY(!w->centralWidget()->isEnabled()); // until the start-up timer has run
        w->runStartTimer();
        QVERIFY(w->centralWidget()->isEnabled());
        QVERIFY(tipsShown);
        QCOMPARE(child<QLabel>(*w, "StatusText").text(), QString("Welcome to Quillbox 1.5"));
        // Starting writes nothing: the settings file first appears on close.
        QVERIFY(!fs::exists(folder() + "quillbox.ini")); // nothing written before closing
        w->close();
        const std::string ini = readFile(folder() + "quillbox.ini");
        settings::SettingsFile f(folder() + "quillbox.ini");
        // The saved size matches the window's size at the moment it closed.
        QCOMPARE(f.ReadInteger("Form", "Width", -1), w->width());
        QCOMPARE(f.ReadInteger("Form", "Height", -1), w->height());
        QVERIFY(f.KeyExists("Form", "Left"));
        QVERIFY(f.KeyExists("Form", "Top"));
        // Exactly one section with four keys.
        QCOMPARE(std::count(ini.begin(), ini.end(), '='), 4L);
        QCOMPARE(std::count(ini.begin(), ini.end(), '['), 1L);
    }

    // 60 % of the screen's free area, centred; ui_mainwindow_first_start runs this on a
    // 1600 x 1000 screen, where that is 960 x 600.
    void firstStartTakesMostOfTheScreenCentred() {
        // The expected size is three fifths of the free area, at least 420 by 237.
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        auto w = makeWindow({});
        QCOMPARE(w->size(), QSize(std::max(420, screen.width() * 3 / 5),
                                  std::max(237, screen.height() * 3 / 5)));
        // On screens at least 700 pixels tall, the window must be taller than 400 pixels.
        if (screen.height() >= 700)
            QVERIFY(w->height() > 400);
        // A tolerance of two pixels allows for rounding when the window is centred.
        QVERIFY((w->geometry().center() - screen.center()).manhattanLength() <= 2);
    }

    // Checks that a stored size and position are taken exactly as written.
    void geometryIsRestored() {
        settings::SettingsFile f(folder() + "quillbox.ini");
        f.WriteInteger("Form", "Width", 500);
        f.WriteInteger("Form", "Height", 450); // taller than the window could once be
        f.WriteInteger("Form", "Left", 10);
        f.WriteInteger("Form", "Top", 20);
        auto w = makeWindow({});
        // A height of 450 is kept as stored, not cut down.
        QCOMPARE(w->size(), QSize(500, 450));
        QCOMPARE(w->pos(), QPoint(10, 20));
    }

    // Checks that the desktop entry, the main window and the About box all use the same program
    // icon.
    void windowsCarryTheProgramIconAndDesktopEntry() {
        applyDesktopIdentity();
        const QString entry = QGuiApplication::desktopFileName() + ".desktop";
        // The source tree holds exactly one .desktop file, and its name matches the application's
        // desktop file name.
        QCOMPARE(QDir(QBX_SOURCE_DIR "/desktop").entryList({"*.desktop"}), QStringList{entry});
        const QImage icon = programIcon().pixmap(48, 48).toImage();
        QVERIFY(!icon.isNull());
        auto w = makeWindow({});
        // Icons are compared as 48 by 48 images, because two icon objects cannot be compared
        // directly.
        QCOMPARE(w->windowIcon().pixmap(48, 48).toImage(), icon);
        const auto& about = child<TFrmAbout>(*w, "FrmAbout");
        QCOMPARE(about.windowIcon().pixmap(48, 48).toImage(), icon);
        QCOMPARE(child<QLabel>(about, "ProgramIcon").pixmap().toImage(), icon);
    }

    // A box asked for by the main window while another window is in front opens over that one.
    void messageBoxOpensOverTheActiveWindow() {
        // A window standing in for the main window is given to QtPrompts as its parent, while
        // another window is made active in front.
        QWidget mainWindow;
        mainWindow.show();
        QWidget front;
        front.show();
        front.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&front));
        QtPrompts boxes(&mainWindow);
        QWidget* owner = nullptr;
        // The zero timer fires inside the box's own event loop. There it records the box's parent
        // and accepts it, so message() returns.
        QTimer::singleShot(0, [&owner] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                owner = box->parentWidget();
                box->accept();
            }
        });
        boxes.message("Scan complete", MsgIcon::Information, MsgButton::Ok);
        // The box belongs to the active front window, not to the parent QtPrompts was given.
        QCOMPARE(owner, &front);
    }

    // Checks that "profile Office" reads and writes the Office section while the window geometry
    // stays in the shared Form section.
    void profileArgumentSelectsSectionButFormStaysShared() {
        settings::SettingsFile f(folder() + "quillbox.ini");
        // Only the Office section switches protection on.
        f.WriteBool("Office", "ProtectionEnabled", true);
        untickTips = true;
        auto w = makeWindow({"profile", "Office"});
        QCOMPARE(w->profile(), std::string("Office"));
        QVERIFY(child<QAction>(*w, "Encrypt1").isChecked());
        QCOMPARE(child<QAction>(*w, "Encrypt1").text(), QString("Protection is ON"));
        w->runStartTimer();
        QVERIFY(tipsShown);
        w->close();
        // Unticking the tips is saved under Office as "0", and Default gets no key.
        QCOMPARE(f.ReadString("Office", "ShowTips", "?"), std::string("0"));
        QVERIFY(!f.KeyExists("Default", "ShowTips"));
        // Geometry keys go to Form whatever the profile.
        QVERIFY(f.KeyExists("Form", "Width"));
        QVERIFY(!f.KeyExists("Office", "Width"));
    }

    // Checks that ShowTips false in the settings file stops the tip dialog at start.
    void tipsOffAreNotShown() {
        settings::SettingsFile(folder() + "quillbox.ini").WriteBool("Default", "ShowTips", false);
        auto w = makeWindow({});
        w->runStartTimer();
        QVERIFY(!tipsShown);
    }

    // The font colour is the complement of the window colour: 0xFFFFFF - 0xC0C0FF = 0x3F3F00. A
    // value of -1 means the argument is ignored.
    void colorArgument_data() {
        QTest::addColumn<QString>("arg");
        QTest::addColumn<int>("window");
        QTest::addColumn<int>("font");
        QTest::newRow("hash") << "#C0C0FF" << 0xC0C0FF << 0x3F3F00;
        // The first character is skipped whatever it is, so "xFF0000" works like "#FF0000".
        QTest::newRow("any first char") << "xFF0000" << 0xFF0000 << 0x00FFFF;
        // "#FFF" is read as the number 0xFFF, not expanded to three doubled digits. Its complement
        // is 0xFFF000.
        QTest::newRow("short") << "#FFF" << 0xFFF << 0xFFF000;
        // Digits that are not hex leave both colours at their defaults.
        QTest::newRow("not hex keeps colour") << "#GGHHII" << -1 << -1;
        QTest::newRow("only the first char") << "#" << -1 << -1;
    }

    void colorArgument() {
        QFETCH(QString, arg);
        QFETCH(int, window);
        QFETCH(int, font);
        // A window without the argument supplies the defaults that the ignored rows are compared
        // with.
        auto plain = makeWindow({});
        auto w = makeWindow({"color", arg.toStdString()});
        QCOMPARE(w->windowColorValue(), window < 0 ? plain->windowColorValue() : window);
        QCOMPARE(w->fontColorValue(), font < 0 ? plain->fontColorValue() : font);
        if (window >= 0) {
            // The parsed values reach the Scan button's face and the page-count label's text
            // colour.
            QCOMPARE(child<QPushButton>(*w, "BtnScan").palette().color(QPalette::Button),
                     colorFromValue(window));
            QCOMPARE(child<QLabel>(*w, "LblCount").palette().color(QPalette::WindowText),
                     colorFromValue(font));
        }
    }

    void colorValueIsBlueGreenRed() {
        // The lowest byte is red: 0xC0C0FF gives red 0xFF, green 0xC0, blue 0xC0.
        QCOMPARE(colorFromValue(0xC0C0FF), QColor(0xFF, 0xC0, 0xC0));
    }

    // Checks that a .pdf make path turns the button into a narrow "&OK" and hides the second PDF
    // button, while other extensions leave them as they are.
    void makeArgumentTurnsButtonIntoOk() {
        // The extension test ignores case: ".PDF" counts.
        auto w = makeWindow({"make", "/tmp/out/x.PDF"});
        QCOMPARE(child<QPushButton>(*w, "BtnPDF").text(), QString("&OK"));
        QCOMPARE(child<QPushButton>(*w, "BtnPDF").width(), 38);
        QVERIFY(child<QPushButton>(*w, "BtnPDF2").isHidden());
        // A make path that does not end in .pdf leaves the button as "&Make PDF".
        auto other = makeWindow({"make", "/tmp/out/x.txt"});
        QCOMPARE(child<QPushButton>(*other, "BtnPDF").text(), QString("&Make PDF"));
        QVERIFY(!child<QPushButton>(*other, "BtnPDF2").isHidden());
    }

    // Checks that closing writes the cancel file only when the make file does not exist.
    void cancelFileOnlyWhenThePdfWasNotMade() {
        const std::string make = folder() + "made.pdf";
        const std::string cancel = folder() + "sub/dir/cancelled";
        {
            // Closing while made.pdf does not exist writes the cancel file.
            auto w = makeWindow({"make", make, "cancel", cancel});
            w->close();
        }
        QVERIFY(fs::exists(cancel));
        // The cancel file is created empty, together with its missing sub/dir folders.
        QCOMPARE(fs::file_size(cancel), std::uintmax_t(0));
        fs::remove(cancel);
        // Once made.pdf exists, closing writes no cancel file.
        touch("made.pdf", "%PDF");
        {
            auto w = makeWindow({"make", make, "cancel", cancel});
            w->close();
        }
        QVERIFY(!fs::exists(cancel));
    }

    // Checks that "text" shows its value in the label and that the label is hidden without it.
    void textArgumentShowsLabel() {
        auto w = makeWindow({"text", "Invoices"});
        QCOMPARE(child<QLabel>(*w, "LblText").text(), QString("Invoices"));
        QVERIFY(!child<QLabel>(*w, "LblText").isHidden());
        QVERIFY(child<QLabel>(*makeWindow({}), "LblText").isHidden());
    }

    // Checks that the text label sits at the gallery's top right corner from the first show and
    // stays there when the window grows.
    void textLabelIsAnchoredTopRightFromTheFirstShow() {
        auto w = makeWindow({"text", "Invoices"});
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        auto& gallery = child<QAbstractScrollArea>(*w, "ScrollBox1");
        auto& label = child<QLabel>(*w, "LblText");
        // A 4-pixel margin from the right edge, 2 from the top.
        QCOMPARE(label.geometry().right(), gallery.width() - 1 - 4);
        QCOMPARE(label.y(), 2);
        w->resize(w->width() + 100, w->height());
        // The label moves after the resize has been handled, so the test waits for it.
        QTRY_COMPARE(label.geometry().right(), gallery.width() - 1 - 4);
    }

    // Checks that "nodrop" alone does not turn drops off; only with a value such as "1" does it.
    void nodropNeedsAValue() {
        QVERIFY(child<QAbstractScrollArea>(*makeWindow({"nodrop"}), "ScrollBox1").acceptDrops());
        QVERIFY(!child<QAbstractScrollArea>(*makeWindow({"nodrop", "1"}), "ScrollBox1").acceptDrops());
    }

    // The empty gallery's hint mentions dropping only when the gallery accepts drops.
    void emptyGalleryHintOffersDropsOnlyWhenTheyAreTaken_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("hint");
        QTest::newRow("drops taken")
            << QStringList{} << "Click Scan, or drop pictures and PDF files here";
        QTest::newRow("nodrop") << QStringList{"nodrop", "1"} << "Click Scan to add pages";
        QTest::newRow("nodrop without a value")
            << QStringList{"nodrop"} << "Click Scan, or drop pictures and PDF files here";
    }

    void emptyGalleryHintOffersDropsOnlyWhenTheyAreTaken() {
        QFETCH(QStringList, args);
        QFETCH(QString, hint);
        std::vector<std::string> argv;
        for (const QString& a : args)
            argv.push_back(a.toStdString());
        QCOMPARE(child<QLabel>(*makeWindow(argv), "LblEmptyHint").text(), hint);
    }

    // Checks that scan11.dll puts the window into send mode, with that file as its settings, the
    // Default profile and a reduced menu.
    void sendModeFromMarker() {
        // scan11.dll becomes the settings file. It holds ShowTips=0, which the last assertion
        // relies on.
        touch("scan11.dll", "[Default]\nShowTips=0\n");
        touch("scan89.dll");
        auto w = makeWindow({"profile", "Office"});
        QCOMPARE(w->mode(), RunMode::Send);
        QCOMPARE(w->settingsPath(), folder() + "scan11.dll");
        // In send mode the profile argument is ignored and Default is used.
        QCOMPARE(w->profile(), std::string("Default"));
        QCOMPARE(child<QPushButton>(*w, "BtnPDF").text(), QString("Send"));
        QVERIFY(child<QPushButton>(*w, "BtnPDF2").isHidden());
        QVERIFY(child<QAction>(*w, "Exit2").isVisible());
        // Only the Tools menu stays, and it has neither options entry.
        QVERIFY(!child<QMenu>(*w, "File1").menuAction()->isVisible());
        QVERIFY(!child<QMenu>(*w, "Edit1").menuAction()->isVisible());
        QVERIFY(!child<QMenu>(*w, "Help1").menuAction()->isVisible());
        QVERIFY(child<QMenu>(*w, "Tools1").menuAction()->isVisible());
        QVERIFY(!child<QAction>(*w, "Options1").isVisible());
        QVERIFY(!child<QAction>(*w, "PDFOptions").isVisible());
        QVERIFY(child<QLabel>(*w, "LogoImage").isHidden()); // no scan10.dll
        w->runStartTimer();
        QVERIFY(!tipsShown); // ShowTips=0 read from scan11.dll
    }

    // Checks that a scan10.dll holding a JPEG is shown as the send-mode logo and keeps its name on
    // disk.
    void sendModeLogoIsLoadedAndRenamedBack() {
        touch("scan11.dll");
        QImage logo(8, 6, QImage::Format_RGB32);
        logo.fill(Qt::red);
        QVERIFY(logo.save(QString::fromStdString(folder() + "logo.jpg"), "JPG"));
        // The logo is a real JPEG under the scan10.dll name, so it must be recognised by its
        // content.
        fs::rename(folder() + "logo.jpg", folder() + "scan10.dll");
        auto w = makeWindow({});
        QVERIFY(!child<QLabel>(*w, "LogoImage").isHidden());
        QCOMPARE(child<QLabel>(*w, "LogoImage").pixmap().size(), QSize(8, 6));
        // After loading, the file is back under scan10.dll and no renamed copy is left.
        QVERIFY(fs::exists(folder() + "scan10.dll"));
        QVERIFY(!fs::exists(folder() + "Scan10.jpg"));
    }

    // Checks that the send-mode logo fills the empty gallery and no hint is drawn over it.
    void sendModeLogoShowsBehindTheGallery() {
        touch("scan11.dll");
        const QColor yellow(255, 220, 0);
        QImage logo(60, 40, QImage::Format_RGB32);
        logo.fill(yellow);
        QVERIFY(logo.save(QString::fromStdString(folder() + "scan10.dll"), "JPG"));
        auto w = makeWindow({});
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        w->runStartTimer(); // until then the window is disabled and the logo greyed
        // The logo fills the empty gallery: no hint is written over it.
        QVERIFY(child<QLabel>(*w, "LblEmptyHint").isHidden());
        const QWidget* gallery = child<QAbstractScrollArea>(*w, "ScrollBox1").viewport();
        const QImage shot = w->grab().toImage();
        // The grabbed image may be scaled by the device pixel ratio, so the widget point is scaled
        // to match.
        const QPoint centre =
            gallery->mapTo(w.get(), gallery->rect().center()) * shot.devicePixelRatio();
        const QColor seen = shot.pixelColor(centre);
        // A margin of 8 per channel allows for JPEG loss on a flat colour.
        QVERIFY2(std::abs(seen.red() - yellow.red()) < 8 &&
                     std::abs(seen.green() - yellow.green()) < 8 &&
                     std::abs(seen.blue() - yellow.blue()) < 8,
                 qPrintable(seen.name()));
    }

    // Checks that scan89.dll selects embedded mode, and that "-otosource 1" replaces the make path
    // with output.pdf in the program folder.
    void embeddedMode() {
        touch("scan89.dll");
        auto w = makeWindow({"make", "x.pdf", "-otosource", "1"});
        QCOMPARE(w->mode(), RunMode::Embedded);
        // Unlike send mode, embedded mode keeps quillbox.ini as its settings file.
        QCOMPARE(w->settingsPath(), folder() + "quillbox.ini");
        QCOMPARE(child<QPushButton>(*w, "BtnScan").text(), QString("&Scan pages"));
        QCOMPARE(child<QPushButton>(*w, "BtnScan").geometry().left(), 2);
        QCOMPARE(child<QPushButton>(*w, "BtnScan").width(), 69);
        QCOMPARE(child<QPushButton>(*w, "BtnPDF").text(), QString("&Done"));
        // With "-otosource 1" the make argument reads as output.pdf in the program folder instead
        // of x.pdf.
        QCOMPARE(w->GetArgument("make"), folder() + "output.pdf");
        QVERIFY(child<QAction>(*w, "Exit2").isVisible());
        QVERIFY(!child<QMenu>(*w, "File1").menuAction()->isVisible());
    }

    // "page" is singular for one page, and "(n selected)" appears only when the ticked count
    // differs from the page count, even with one page and none ticked.
    void pageCountLabel_data() {
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("ticked");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << 0 << 0 << "0 pages";
        QTest::newRow("one") << 1 << 1 << "1 page";
        QTest::newRow("seven") << 7 << 7 << "7 pages";
        QTest::newRow("some ticked") << 7 << 3 << "7 pages (3 selected)";
        QTest::newRow("one unticked") << 1 << 0 << "1 page (0 selected)";
    }

    void pageCountLabel() {
        QFETCH(int, pages);
        QFETCH(int, ticked);
        QFETCH(QString, text);
        QCOMPARE(pageCountText(pages, ticked), text);
    }

    // Checks that a long page-count text gets its full width and stays left of the PDF button.
    void pageCountLabelIsNotClipped() {
        auto w = makeWindow({});
        w->resize(900, 400);
        w->show();
        auto& count = child<QLabel>(*w, "LblCount");
        count.setText("1234 pages (1233 selected)");
        // The label grows when the layout runs, so the test waits until it is at least as wide as
        // its text needs.
        QTRY_VERIFY(count.width() >= count.sizeHint().width());
        QVERIFY(count.geometry().right() < child<QPushButton>(*w, "BtnPDF").x());
    }

    // Checks that a status shown without auto-clear stops a pending clear, while a timed status
    // clears by itself.
    void statusTextWithoutAutoClearCancelsPendingClear() {
        auto w = makeWindow({});
        // An auto-clearing status starts StatusTimer.
        w->ShowStatus("first", true);
        QVERIFY(child<QTimer>(*w, "StatusTimer").isActive());
        // A lasting status stops the timer, so "first"'s pending clear cannot wipe "second".
        w->ShowStatus("second", false);
        QVERIFY(!child<QTimer>(*w, "StatusTimer").isActive());
        QCOMPARE(child<QLabel>(*w, "StatusText").text(), QString("second"));
        w->ShowStatus("timed", true);
        // The timed status clears within four seconds.
        QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(*w, "StatusText").text(), QString(), 4000);
    }

    // Checks that in send mode Space on the gallery presses Scan, while Delete does nothing
    // without pages.
    void sendModeKeys() {
        touch("scan11.dll");
        auto w = makeWindow({});
        w->runStartTimer();
        w->show();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        // The spy counts clicked signals, so the test sees whether the key pressed the button.
        QSignalSpy scan(&child<QPushButton>(*w, "BtnScan"), &QPushButton::clicked);
        QTest::keyClick(&child<QAbstractScrollArea>(*w, "ScrollBox1"), Qt::Key_Space);
        QCOMPARE(scan.count(), 1);
        // Delete and Enter do nothing while their buttons are disabled (no pages).
        QSignalSpy clear(&child<QPushButton>(*w, "BtnClear"), &QPushButton::clicked);
        QTest::keyClick(&child<QAbstractScrollArea>(*w, "ScrollBox1"), Qt::Key_Delete);
        QCOMPARE(clear.count(), 0);
    }

    // Checks that the standard mode gives Space no Scan shortcut.
    void standardModeIgnoresSpace() {
        auto w = makeWindow({});
        w->runStartTimer();
        w->show();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QSignalSpy scan(&child<QPushButton>(*w, "BtnScan"), &QPushButton::clicked);
        QTest::keyClick(&child<QAbstractScrollArea>(*w, "ScrollBox1"), Qt::Key_Space);
        QCOMPARE(scan.count(), 0);
    }

    // Checks that each toggle of protection is written to the settings file at once, not on close.
    void protectionSwitchIsWrittenAtOnce() {
        auto w = makeWindow({});
        child<QAction>(*w, "Encrypt1").trigger();
        QVERIFY(child<QAction>(*w, "Encrypt1").isChecked());
        QCOMPARE(child<QAction>(*w, "Encrypt1").text(), QString("Protection is ON"));
        settings::SettingsFile f(folder() + "quillbox.ini");
        QVERIFY(f.ReadBool("Default", "ProtectionEnabled", false));
        child<QAction>(*w, "Encrypt1").trigger();
        QCOMPARE(child<QAction>(*w, "Encrypt1").text(), QString("Protection is off"));
        // The default of true in this read would show a key left missing, so false must really
        // have been written.
        QVERIFY(!f.ReadBool("Default", "ProtectionEnabled", true));
    }

    // Checks the hidden keys: Ctrl+Alt+Z shows the second PDF button, Ctrl+Alt+U enables the
    // interface for the next scan, and Ctrl+T shows the options.
    void hiddenShortcuts() {
        touch("scan11.dll");
        auto w = makeWindow({});
        w->runStartTimer();
        w->show();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QVERIFY(child<QPushButton>(*w, "BtnPDF2").isHidden());
        // While long work keeps the commands off, their keys do nothing either, and nothing
        // turns the commands back on before the work ends.
        w->enableStuff(false);
        const size_t shown = prompts.shown.size();
        QTest::keyClick(w.get(), Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier);
        QTest::keyClick(w.get(), Qt::Key_U, Qt::ControlModifier | Qt::AltModifier);
        QVERIFY(child<QPushButton>(*w, "BtnPDF2").isHidden());
        QCOMPARE(prompts.shown.size(), shown);
        // The File menu stays disabled after the key presses.
        QVERIFY(!child<QMenu>(*w, "File1").isEnabled());
        w->enableStuff(true);
        QTest::keyClick(w.get(), Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier);
        // Ctrl+Alt+Z shows the button even in send mode, where it starts hidden.
        QVERIFY(!child<QPushButton>(*w, "BtnPDF2").isHidden()); // even in send mode

        // The confirmation box is answered with OK.
        prompts.messageAnswers = {MsgButton::Ok};
        QTest::keyClick(w.get(), Qt::Key_U, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(prompts.messages().back(), std::string("User interface enabled for next scan."));
        // The shortcut's action carries 99 in its data afterwards.
        QCOMPARE(w->findChild<QAction*>("UShortcut1")->data().toInt(), 99);

        // Options and the Tools menu are hidden first, so Ctrl+T has something to show.
        child<QAction>(*w, "Options1").setVisible(false);
        child<QMenu>(*w, "Tools1").menuAction()->setVisible(false);
        QTest::keyClick(w.get(), Qt::Key_T, Qt::ControlModifier);
        QVERIFY(child<QAction>(*w, "Options1").isVisible());
        QVERIFY(child<QMenu>(*w, "Tools1").menuAction()->isVisible());
    }

    // Checks that Browse opens the output folder, that Help opens the overview page, and that the
    // About box shows a four-part version.
    void browseHelpAndAbout() {
        auto w = makeWindow({});
        w->findChild<QAction*>("Browse1")->trigger();
        // Without an OutPath setting, Browse opens PDFs in the program folder.
        QCOMPARE(shell.openedFolders.back(), folder() + "PDFs");
        settings::SettingsFile(folder() + "quillbox.ini").WriteString("Default", "OutPath", "/srv/out");
        // An OutPath written to the file while the window runs is used by the next Browse.
        w->findChild<QAction*>("Browse1")->trigger();
        QCOMPARE(shell.openedFolders.back(), std::string("/srv/out"));
        w->findChild<QAction*>("Contents1")->trigger();
        QVERIFY(QString::fromStdString(shell.openedUrls.back()).endsWith("/help/overview.htm"));
        QVERIFY(child<TFrmAbout>(*w, "FrmAbout").LblVersion->text().startsWith("Version 1.5."));
        // Three dots mean four numbers in the version.
        QCOMPARE(child<TFrmAbout>(*w, "FrmAbout").LblVersion->text().count('.'), 3);
    }

    // Checks that each desktop command that cannot start shows a single "could not be opened"
    // message.
    void desktopToolThatCannotStartIsReported() {
        auto w = makeWindow({});
        shell.succeed = false;
        for (const char* name : {"Browse1", "Contents1"}) {
            // Fresh prompts for each command, so each one is checked for exactly one message.
            prompts = test::ScriptedPrompts();
            w->findChild<QAction*>(name)->trigger();
            QCOMPARE(prompts.messages().size(), std::size_t(1));
            QVERIFY2(prompts.messages()[0].find("could not be opened") != std::string::npos,
                     name);
        }
        // The shell is made to succeed again.
        shell.succeed = true;
    }

    // xdg-open starts but finds no program for the file: its exit status is shown.
    void desktopToolThatFailsIsReported() {
        // An xdg-open script that exits with code 3 goes first on PATH.
        QTemporaryDir bin;
        const QString tool = bin.path() + "/xdg-open";
        {
            std::ofstream(tool.toStdString()) << "#!/bin/sh\nexit 3\n";
        }
        fs::permissions(tool.toStdString(), fs::perms::owner_all);
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", bin.path().toUtf8() + ":" + path);
        QtShell desktop;
        // openFile only starts the tool, so it returns true even though the tool then fails.
        const bool started = desktop.openFile("/nowhere/x.pdf");
        // PATH can be restored at once, because the tool has already started.
        qputenv("PATH", path);
        QVERIFY(started);
        QMessageBox* box = nullptr;
        // The failure box appears later and is not modal for the test, so it is searched for among
        // visible top-level widgets.
        const auto shownBox = [&box] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* b = qobject_cast<QMessageBox*>(top); b && b->isVisible())
                    box = b;
            return box != nullptr;
        };
        QTRY_VERIFY(shownBox());
        QVERIFY2(box->text().contains("xdg-open could not open /nowhere/x.pdf"),
                 qPrintable(box->text()));
        QVERIFY(box->text().contains("code 3"));
        box->close();
    }

    // Checks that a page that is not a JPEG is reported once while the other pages load and the
    // file stays untouched.
    void undecodablePageIsReportedAndTheOthersLoad() {
        QImage page(40, 52, QImage::Format_RGB32);
        page.fill(Qt::white);
        // A 40 by 52 white page is saved as img0001 and img0003, with a broken file between them.
        QVERIFY(page.save(QString::fromStdString(folder() + "img0001.jpg"), "JPG"));
        touch("img0002.jpg", "this is not a JPEG");
        QVERIFY(page.save(QString::fromStdString(folder() + "img0003.jpg"), "JPG"));
        auto w = makeWindow({});
        const size_t before = prompts.messages().size();
        w->runStartTimer();
        // Exactly one new message, and it names the broken file.
        QCOMPARE(prompts.messages().size(), before + 1);
        QVERIFY2(prompts.messages().back().find("img0002.jpg") != std::string::npos,
                 prompts.messages().back().c_str());
        QCOMPARE(w->store().count(), 2);
        // Position 1 is img0003 now. Its 40 by 52 picture gives a 10 by 13 thumbnail, a quarter of
        // each side.
        QCOMPARE(w->store().thumbnail(1)->width(), 10);
        QCOMPARE(w->store().thumbnail(1)->height(), 13);
        QCOMPARE(child<QLabel>(*w, "LblCount").text(), QString("2 pages"));
        QVERIFY(w->centralWidget()->isEnabled());
        QVERIFY(child<QPushButton>(*w, "BtnScan").isEnabled());
        // The broken file is left on disk unchanged.
        QCOMPARE(readFile(folder() + "img0002.jpg"), std::string("this is not a JPEG"));
    }

    // The last run's deleted pages go to the Trash as the window starts; where there is none,
    // they are erased as before, and the status line says so instead of the welcome.
    void deletedPagesOfTheLastRunGoToTheTrash_data() {
        QTest::addColumn<bool>("trash");
        QTest::newRow("Trash") << true;
        QTest::newRow("no Trash") << false;
    }
    // Checks that .old pages from the last run go to the Trash under XDG_DATA_HOME, or are erased
    // when no Trash can exist there.
    void deletedPagesOfTheLastRunGoToTheTrash() {
        QFETCH(bool, trash);
        QTemporaryDir data;
        // Without Trash, dataHome is a plain file, so no Trash folder can be made below it.
        const fs::path dataHome = fs::path(data.path().toStdString()) / (trash ? "" : "plain");
        if (!trash)
            std::ofstream(dataHome) << "a plain file: no Trash below it";
        const QByteArray oldDataHome = qgetenv("XDG_DATA_HOME");
        // The Trash is looked for under XDG_DATA_HOME, which is set to a share folder below
        // dataHome.
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString((dataHome / "share").string()));
        touch("img0001.jpg.old", "page");
        touch("img0001.tif.old", "twin");
        auto w = makeWindow({});
        w->runStartTimer();
        // The old value is restored as soon as start-up has moved the pages.
        qputenv("XDG_DATA_HOME", oldDataHome);
        QVERIFY(!fs::exists(folder() + "img0001.jpg.old"));
        QVERIFY(!fs::exists(folder() + "img0001.tif.old"));
        const QString status = child<QLabel>(*w, "StatusText").text();
        if (trash) {
            const fs::path files = dataHome / "share/Trash/files";
            // In the Trash the files lose their .old suffix and keep their bytes.
            QCOMPARE(readFile((files / "img0001.jpg").string()), std::string("page"));
            QCOMPARE(readFile((files / "img0001.tif").string()), std::string("twin"));
            QCOMPARE(status, QString("Welcome to Quillbox 1.5"));
        } else {
            // The status line names the program folder and says the pages were erased.
            QCOMPARE(status, "No Trash for " + home->path() + ": deleted pages were erased");
        }
    }

    // Settings saved as UTF-16 by another program: the run shows the defaults, says so once,
    // and leaves the file as it was, whatever it would have written.
    void unreadableSettingsFileIsToldOnceAndLeftAsItWas() {
        // Builds UTF-16 text by hand: a two-byte mark, then each ASCII byte followed by a zero
        // byte.
        std::string utf16 = "\xFF\xFE";
        for (char c : std::string("[Default]\r\nShowTips=0\r\nProtectionEnabled=1\r\n")) {
            utf16 += c;
            utf16 += '\0';
        }
        touch("quillbox.ini", utf16);
        // The output folder is made first, so the only message is the one about the settings file.
        fs::create_directory(folder() + "PDFs"); // no question about the output folder
        untickTips = true;
        prompts.shown.clear();
        {
            auto w = makeWindow({});
            // Attaching the options dialog lets Apply write settings, so the test sees that even
            // an Apply leaves the file alone.
            TFrmOptions dialog(*w, prompts, shell, clock);
            w->attachOptions(&dialog);
            // ProtectionEnabled=1 in the file is not read; the defaults apply.
            QVERIFY(!child<QAction>(*w, "Encrypt1").isChecked());
            w->runStartTimer();
            QVERIFY(tipsShown);
            QVERIFY(child<QPushButton>(*w, "BtnScan").isEnabled());
            // Toggling protection, unticking a box, applying and closing would each normally write
            // to the file.
            child<QAction>(*w, "Encrypt1").trigger();
            dialog.CHBConfirm->setChecked(false);
            dialog.BtnApply->click();
            w->close();
        }
        // After all of that the file holds exactly its original bytes.
        QCOMPARE(readFile(folder() + "quillbox.ini"), utf16);
        QCOMPARE(prompts.messages(),
                 std::vector<std::string>{"Cannot read the settings file " + folder() +
                                          "quillbox.ini: it is UTF-16 text, which Quillbox does "
                                          "not read. Quillbox starts with default settings and "
                                          "will not change the file."});
        // The single message is shown as a warning.
        QCOMPARE(prompts.shown.front().icon, MsgIcon::Warning);
    }

    // A settings file marked read-only cannot store "Show tips at startup" switched off: the
    // error is shown and the window comes up usable all the same; closing runs to its end.
    void refusedWriteAtStartLeavesTheWindowUsable() {
        // The file is made read-only for everyone.
        touch("quillbox.ini", "[Default]\nScanStart=0\n");
        fs::permissions(folder() + "quillbox.ini",
                        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        // Unticking the tips makes the start-up write ShowTips, which the file refuses.
        untickTips = true;
        prompts.shown.clear();
        const std::string cancel = folder() + "cancelled";
        // Cancel is set up so the test can see that closing still writes the cancel file after a
        // failed write.
        auto w = makeWindow({"make", folder() + "made.pdf", "cancel", cancel});
        TFrmOptions dialog(*w, prompts, shell, clock);
        w->attachOptions(&dialog);
        w->runStartTimer();
        const std::string refused = "Unable to write to " + folder() + "quillbox.ini";
        // The refusal is reported once at start.
        QCOMPARE(prompts.messages(), std::vector<std::string>{refused});
        QVERIFY(w->centralWidget()->isEnabled());
        QVERIFY(w->menuBar()->isEnabled());
        QVERIFY(child<QMenu>(*w, "Tools1").isEnabled());
        QVERIFY(child<QPushButton>(*w, "BtnScan").isEnabled());
        // The dialog keeps the unticked choice for the rest of the run.
        QVERIFY(!dialog.CHBTips->isChecked()); // the choice holds for the run
        QCOMPARE(child<QLabel>(*w, "StatusText").text(), QString("Welcome to Quillbox 1.5"));
        w->close();
        // Closing tries to write again and gets a second refusal, then goes on to write the cancel
        // file.
        QCOMPARE(prompts.messages(), (std::vector<std::string>{refused, refused}));
        QVERIFY(fs::exists(cancel));
    }

    // The window, the options dialog and the start-up timer take every value from one read.
    void settingsFileIsReadOnceAtStart() {
        const std::string path = folder() + "quillbox.ini";
        touch("quillbox.ini", "[Form]\nWidth=500\n[Default]\nShowTips=0\nConfirmDel=0\n"
                              "File1=/nowhere/a.pdf\nScannerRes=300\n");
        // The file's times are set an hour back, as if a previous run had written it.
        const timespec lastRun{::time(nullptr) - 3600, 0}; // written by the previous run
        const timespec times[2] = {lastRun, lastRun};
        QCOMPARE(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        auto w = makeWindow({});
        TFrmOptions dialog(*w, prompts, shell, clock);
        w->attachOptions(&dialog);
        w->runStartTimer();
        // Each value comes from the same read: the width from Form, and ShowTips, ConfirmDel and
        // ScannerRes from Default.
        QCOMPARE(w->width(), 500);
        QVERIFY(!tipsShown);
        QVERIFY(!w->options().confirmDel);
        QVERIFY(child<QLabel>(*w, "LblResolution").text().startsWith("300"));
        // The file was read from disk exactly once.
        QCOMPARE(settings::SettingsFile::readsFromDisk(path), std::size_t(1));
    }

    // Checks that the window and the options dialog share one Options object and that each menu
    // entry opens the dialog on its own tab.
    void optionsDialogOpensOnItsTabAndHoldsTheLiveValues() {
        settings::SettingsFile(folder() + "quillbox.ini").WriteBool("Default", "ConfirmDel", false);
        auto w = makeWindow({});
        TFrmOptions dialog(*w, prompts, shell, clock);
        w->attachOptions(&dialog);
        // Both hold the same Options object, not copies.
        QCOMPARE(&w->options(), &dialog.options());
        QVERIFY(!w->options().confirmDel);
        // The zero timer rejects the dialog once its modal loop runs, so the trigger returns.
        QTimer::singleShot(0, &dialog, &QDialog::reject);
        child<QAction>(*w, "PDFOptions").trigger();
        QCOMPARE(dialog.PageControl1->currentIndex(), int(TFrmOptions::PDF));
        QTimer::singleShot(0, &dialog, &QDialog::reject);
        child<QAction>(*w, "Options1").trigger();
        QCOMPARE(dialog.PageControl1->currentIndex(), int(TFrmOptions::Scanning));
    }

    // Files are offered by what they hold, not their names: any picture, a PDF.
    void pasteIsOfferedForPicturesAndPageFiles() {
        auto w = makeWindow({});
        QAction* paste = w->findChild<QAction*>("Paste1");
        // Puts data on the clipboard, then emits the Edit menu's aboutToShow, where Paste1's
        // enabled state is worked out.
        auto offer = [&](QMimeData* data) {
            QGuiApplication::clipboard()->setMimeData(data);
            emit child<QMenu>(*w, "Edit1").aboutToShow();
            return paste->isEnabled();
        };
        QTemporaryDir folder;
        const QString at = folder.path() + "/";
        auto files = [&](QStringList names) {
            // Each call makes new data, because the clipboard takes ownership of what it is given.
            auto* d = new QMimeData;
            QList<QUrl> urls;
            for (const QString& n : names)
                urls << QUrl::fromLocalFile(at + n);
            d->setUrls(urls);
            return d;
        };
        std::ofstream((at + "c.doc").toStdString()) << "words";
        // photo.dat holds a JPEG despite its name.
        QImage(4, 4, QImage::Format_RGB32).save(at + "photo.dat", "JPEG");
        QImage(4, 4, QImage::Format_RGB32).save(at + "shot.png", "PNG");
        test::writeTiff((at + "fax.tif").toStdString(), {{4, 4, 0, 0, 0}});
        auto* picture = new QMimeData;
        picture->setImageData(QImage(4, 4, QImage::Format_RGB32));
        QVERIFY(offer(picture));
        // One usable file is enough even when another in the list is not.
        QVERIFY(offer(files({"c.doc", "b.PDF"})));
        QVERIFY(offer(files({"photo.dat"})));
        QVERIFY(offer(files({"c.doc", "shot.png"})));
        QVERIFY(offer(files({"fax.tif"})));
        // A picture name on a file that does not exist does not count.
        QVERIFY(!offer(files({"c.doc", "missing.jpg"})));
        auto* text = new QMimeData;
        text->setText("hello");
        // Plain text is never offered.
        QVERIFY(!offer(text));
    }

    // Checks the twelve tips, how one of them is displayed, and that Next and Previous wrap
    // around.
    void tipsAreTwelveWithLineBreaks() {
        QCOMPARE(TipDialog::tips().size(), 12);
        QCOMPARE(TipDialog::displayText(TipDialog::tips().at(2)),
                 QString("Only the pages that have a tick in the top left will be included in the "
                         "PDF file.\n\nThis allows you to work on more than one PDF at a time."));
        QVERIFY(TipDialog::tips().at(11).contains("\"Page 1\", \"Page 2\" etc.@@"));
        TipDialog d;
        QVERIFY(d.showAtStartup());
        const int first = d.currentTip();
        d.findChild<QPushButton*>("BtnNextTip")->click();
        // Next from the last tip wraps to the first.
        QCOMPARE(d.currentTip(), (first + 1) % 12);
        d.findChild<QPushButton*>("BtnPrevTip")->click();
        d.findChild<QPushButton*>("BtnPrevTip")->click();
        // One step forward and two back leaves one before the start, which is (first + 11) mod 12.
        QCOMPARE(d.currentTip(), (first + 11) % 12);
    }

    // The real program, started a second time on a folder whose window is open.
    void secondStartOnTheSameFolderSaysSoAndStartsNoWindow() {
        // The test process holds the folder's lock, as an open window would.
        const InstanceLock open(folder());
        QCOMPARE(open.state(), InstanceLock::State::Held);
        QProcess second;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QUILLBOX_HOME", home->path());
        // The real binary runs offscreen with the same program folder.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        second.setProcessEnvironment(env);
        second.start(QString(QBX_BIN_DIR) + "/quillbox", QStringList());
        QVERIFY(second.waitForStarted());
        QByteArray err;
        // Polls standard error in 100 ms steps, up to 300 times, which is 30 seconds, until the
        // message appears.
        for (int i = 0; i < 300 && !err.contains("already running"); ++i) {
            second.waitForReadyRead(100);
            err += second.readAllStandardError();
        }
        QVERIFY2(err.contains("Quillbox is already running with the program folder " +
                              QByteArray::fromStdString(folder())),
                 err.constData());
        // It stopped before touching anything of the folder.
        QVERIFY(!fs::exists(folder() + "quillbox.ini"));
        // The second process is killed in case it did not exit by itself.
        second.kill();
        second.waitForFinished();
    }
};

// Creates the application, then runs every private slot as a test.
QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
