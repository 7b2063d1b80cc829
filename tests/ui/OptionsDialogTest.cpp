// The options dialog on the real main window under the offscreen platform.
#include "support/Child.h"
#include "support/ScriptedPrompts.h"
#include "ui/settings/TFrmOptions.h"
#include "ui/shell/TFrmMain.h"
#include "ui/shell/TipDialog.h"

#include "quillbox/pdfmaking/PdfBuild.h"
#include "quillbox/settings/LoginName.h"
#include "quillbox/settings/PasswordCipher.h"
#include "quillbox/settings/SettingsFile.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

using namespace qbx;
using namespace qbx::ui;
using qbx::test::child;
namespace fs = std::filesystem;

// Each test slot builds the real main window and its options dialog against a fresh temporary home
// folder. Scripted prompts, a recording shell and a fixed clock replace user interaction, so every
// message box, opened URL and date-based file name can be checked without a modal loop.
class OptionsDialogTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> home;
    // Message boxes go here instead of the screen. A test sets messageAnswers before the click
    // that prompts, then reads shown and messages() to check the text, icon and buttons offered.
    test::ScriptedPrompts prompts;
    // Records every URL the dialog asks to open. Setting succeed to false makes the open fail,
    // which is how the help failure path is reached.
    test::RecordingShell shell;
    // Supplies the current time and login name, so the next-file preview, which is built from the
    // date, comes out the same on every run.
    FixedClock clock;
    // The main window owns the dialog, so resetting this pointer destroys both.
    std::unique_ptr<TFrmMain> main;
    // Cleared in cleanup right after the window goes, so no test can reach a dialog that no longer
    // exists.
    TFrmOptions* dialog = nullptr; // owned by the main window

    // Ends in a slash, so callers can append a file or folder name directly.
    std::string folder() const { return home->path().toStdString() + "/"; }
    // Once a window exists, this is the path it actually reads and writes, which in the
    // non-standard modes is another file. Before open() it falls back to the standard settings
    // file in the temporary home.
    std::string ini() const { return main ? main->settingsPath() : folder() + "quillbox.ini"; }
    // A new SettingsFile object per call, so no reader object is kept between the dialog's writes
    // and the test's reads.
    settings::SettingsFile file() const { return settings::SettingsFile(ini()); }
    std::string profile() const { return main ? main->profile() : "Default"; }

    // Arguments are command-line words as the program takes them, such as {"profile", "Work"} or
    // {"make", path}.
    void open(std::vector<std::string> args = {}) {
        MainWindowServices s;
        s.args = std::move(args);
        s.prompts = &prompts;
        s.shell = &shell;
        s.clock = &clock;
        // The tip dialog is never executed, so start-up cannot block on it.
        s.execTips = [](TipDialog&) {};
        main = std::make_unique<TFrmMain>(std::move(s));
        // Stopped so that whatever this timer would start does not run while the test processes
        // events.
        child<QTimer>(*main, "StartTimer").stop();
        // The dialog loads the settings as it is built: several tests check its controls and
        // caption right after open() without ever showing it.
        dialog = new TFrmOptions(*main, prompts, shell, clock);
        // Returning nullopt stands for a cancelled choice, which keeps the path box as it was. No
        // test therefore opens a native folder dialog unless it installs its own browser.
        dialog->setFolderBrowser([](const std::string&) { return std::nullopt; });
    }

    // What the opener does, without the modal loop.
    void show(int tab = TFrmOptions::Scanning) {
        // Besides choosing the tab, this refreshes state taken from outside the dialog. The
        // protection tick comes from the PDF menu and the next-file preview uses the clock's
        // current day, as later tests show.
        dialog->prepareToShow(tab);
        dialog->show();
    }

    // Creates or truncates the file under the temporary home. With no bytes given, the result is
    // an empty file.
    void touch(const std::string& name, const std::string& bytes = {}) {
        std::ofstream(folder() + name, std::ios::binary) << bytes;
    }

    // A PDF password typed in its box and again in the confirmation beside it.
    void typeTwice(QLineEdit* edit, const QString& text, const QString& again) {
        // The confirmation box is found by naming convention, the password box's object name plus
        // "Confirm".
        auto* confirm = dialog->findChild<QLineEdit*>(edit->objectName() + "Confirm");
        QVERIFY(confirm);
        edit->setText(text);
        confirm->setText(again);
    }
    // Identical text in both boxes, which is the entry the dialog accepts.
    void typeTwice(QLineEdit* edit, const QString& text) { typeTwice(edit, text, text); }

    // Rows of the menu list are checkable items. Unticking row 5 hides the Options command and the
    // Tools menu, as the shortcut tests show.
    static void setEntry(QListWidget* list, int row, bool on) {
        list->item(row)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }

private slots:
    // QTest calls this before every test function and before every data row, so each row starts
    // with an empty home folder and fresh services.
    void init() {
        home = std::make_unique<QTemporaryDir>();
        QVERIFY(home->isValid());
        // The program looks for its settings under this variable, which is why the fallback in
        // ini() points into the temporary folder.
        qputenv("QUILLBOX_HOME", home->path().toUtf8());
        // Reset so that answers left unused by one test and records made by it do not carry into
        // the next.
        prompts = {};
        shell = {};
        clock = {};
        // A fixed time makes the date-based file-name preview predictable.
        clock.time = {2006, 3, 15, 10, 0, 0, 0, 3};
        clock.user = "Alex";
        // A save then finds the default output folder present, so the "create it?" question is not
        // asked unless a test points the path elsewhere.
        fs::create_directory(folder() + "PDFs"); // the default output folder
        qputenv("PAPERSIZE", "letter");          // a Letter desktop, whatever this machine's paper
    }

    // Also called in the middle of tests to stand for a program restart. It leaves the home folder
    // and its settings file in place, so the next open() reads what the previous window saved.
    void cleanup() {
        // Destroys the window and, through ownership, the dialog.
        main.reset();
        dialog = nullptr;
        // Undoes the paper and locale overrides that tests set.
        qunsetenv("PAPERSIZE");
        qunsetenv("LC_PAPER");
        // Undoes the default locale that the length test installs.
        QLocale::setDefault(QLocale::system());
    }

    // Lengths in the locale's unit, stored in inches either way; one left alone keeps its
    // exact value (11 inches show as 279 mm, which is 10.98 inches).
    void lengthsInTheLocalesUnit_data() {
        // With a German locale the dialog shows millimetres. There, 8.5 inches is 215.9 mm, shown
        // as 216, and typing 254 mm stores exactly 10 inches.
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<double>("shown"); // 8.5 inches
        QTest::addColumn<double>("typed"); // 10 inches
        QTest::addColumn<QString>("a4");
        // The A4 label follows the unit too: 210 x 297 mm in German, and 8.3 x 11.7 inches in US
        // English, from 8.27 and 11.69 rounded to one decimal.
        QTest::newRow("de_DE") << QLocale(QLocale::German, QLocale::Germany) << "mm" << 216.0
                               << 254.0 << "A4 (210 x 297 mm)";
        QTest::newRow("en_US") << QLocale(QLocale::English, QLocale::UnitedStates) << "inches"
                               << 8.5 << 10.0 << "A4 (8.3\" x 11.7\")";
    }
    // Item 1 of the page-size list is A4. The final checks are on disk, so they prove the
    // conversion back to inches and not just the display.
    void lengthsInTheLocalesUnit() {
        QFETCH(QLocale, locale);
        QFETCH(QString, unit);
        QFETCH(double, shown);
        QFETCH(double, typed);
        QFETCH(QString, a4);
        // Sets the unit the dialog picks. cleanup restores the system locale.
        QLocale::setDefault(locale);
        // Width and height are stored in inches, whatever the locale.
        touch("quillbox.ini",
              "[Default]\nQuickScanCrop=1\nQuickScanWidth=8.5\nQuickScanHeight=11\n");
        open();
        show();
        // QCOMPARE on doubles is fuzzy, so 216 matches the rounded display of 215.9.
        QCOMPARE(dialog->SpinQSWidth->value(), shown);
        QCOMPARE(child<QLabel>(*dialog, "LblQSUnit").text(), unit);
        QCOMPARE(dialog->CBXPageSize->itemText(1), a4);
        dialog->SpinQSWidth->setValue(typed);
        dialog->BtnOK->click();
        // 254 divided by 25.4 gives 10.0 exactly, and 10 typed in inches is stored as 10.
        QCOMPARE(file().ReadFloat("Default", "QuickScanWidth", 0), 10.0);
        // Read as text, so any rewrite of the untouched height, even one close to 11, would fail
        // here.
        QCOMPARE(file().ReadString("Default", "QuickScanHeight", ""), std::string("11"));
    }

    // With no page size stored, the window starts with the desktop's paper; a stored one wins.
    void firstStartPageSizeIsTheDesktopsPaper_data() {
        // The expected index is 0 for Letter and 1 for A4. A stored PageSizeIndex is one more than
        // the list index, so "1" means Letter and "2" means A4, whatever the desktop says.
        QTest::addColumn<QByteArray>("locale");
        QTest::addColumn<QByteArray>("papersize");
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<int>("index");
        QTest::newRow("de_DE") << QByteArray("de_DE.UTF-8") << QByteArray() << QByteArray() << 1;
        QTest::newRow("en_US") << QByteArray("en_US.UTF-8") << QByteArray() << QByteArray() << 0;
        // With PAPERSIZE set, it wins over the en_US paper of LC_PAPER.
        QTest::newRow("PAPERSIZE before the locale")
            << QByteArray("en_US.UTF-8") << QByteArray("a4") << QByteArray() << 1;
        QTest::newRow("stored Letter on de_DE")
            << QByteArray("de_DE.UTF-8") << QByteArray() << QByteArray("1") << 0;
        QTest::newRow("stored A4 on en_US")
            << QByteArray("en_US.UTF-8") << QByteArray("letter") << QByteArray("2") << 1;
    }
    void firstStartPageSizeIsTheDesktopsPaper() {
        QFETCH(QByteArray, locale);
        QFETCH(QByteArray, papersize);
        QFETCH(QByteArray, stored);
        QFETCH(int, index);
        // Checks whether the system has the locale, in either the utf-8 or the utf8 spelling and
        // in any case. Without it, setting LC_PAPER would not show the intended paper, so the row
        // is skipped instead.
        if (std::system(("locale -a | grep -qix '" + locale.left(5).toStdString() + ".utf-\\?8'")
                            .c_str()) != 0)
            QSKIP("de_DE.UTF-8 and en_US.UTF-8 locales not installed (./build.sh setup)");
        // LC_ALL would reach every part of the program; LC_PAPER is the one that counts here.
        const QByteArray all = qgetenv("LC_ALL");
        qunsetenv("LC_ALL");
        // cleanup unsets this afterwards.
        qputenv("LC_PAPER", locale);
        // An empty column means the variable must be absent, not set to empty, so init's letter
        // value is removed.
        if (papersize.isEmpty())
            qunsetenv("PAPERSIZE");
        else
            qputenv("PAPERSIZE", papersize);
        // With nothing stored, no settings file exists at all, which stands for a first start.
        if (!stored.isEmpty())
            touch("quillbox.ini", "[Default]\nPageSizeIndex=" + stored.toStdString() + "\n");
        open();
        // LC_ALL is absent only while the window is built, because that is when the paper size is
        // read.
        if (!all.isNull())
            qputenv("LC_ALL", all);
        // The window's own options already carry the paper before any dialog is shown, and the
        // dialog's list then agrees with them.
        QCOMPARE(int(main->options().pageSize), index);
        show(TFrmOptions::PDF);
        QCOMPARE(dialog->CBXPageSize->currentIndex(), index);
    }

    // Apply stays disabled until something changes. OK with no change neither writes a settings
    // file nor asks anything.
    void okWithoutChangesWritesNothing() {
        open();
        show(TFrmOptions::PDF);
        QCOMPARE(dialog->PageControl1->currentIndex(), int(TFrmOptions::PDF));
        QVERIFY(!dialog->BtnApply->isEnabled());
        // A real mouse click, so the button's own signal path is exercised.
        QTest::mouseClick(dialog->BtnOK, Qt::LeftButton);
        QVERIFY(!dialog->isVisible());
        QVERIFY(!fs::exists(ini()));
        QVERIFY(prompts.shown.empty());
    }

    // Control changes reach options() at once, while the file is written only on OK or Apply.
    void aChangeIsLiveAtOnceAndOkSavesIt() {
        open();
        show(TFrmOptions::PDF);
        QCOMPARE(dialog->options().bookmarks, settings::BookmarkDisplay::Show);
        dialog->RbtHideBookmarks1->click();
        QVERIFY(dialog->BtnApply->isEnabled());
        QCOMPARE(dialog->options().bookmarks,
                 settings::BookmarkDisplay::Hide); // read by Make PDF before any save
        // Nothing is on disk yet.
        QVERIFY(!fs::exists(ini()));
        dialog->BtnOK->click();
        QVERIFY(!dialog->isVisible());
        // 1 stands for hidden bookmarks.
        QCOMPARE(file().ReadInteger("Default", "PDFHideBookmarks", -9), 1);
        // The save writes keys the user did not touch too. init's letter paper gives list index 0,
        // stored as 1.
        QCOMPARE(file().ReadInteger("Default", "PageSizeIndex", -9), 1); // Letter, index + 1
    }

    void authorShowsTheLoginsFullNameAndOkSavesTheTypedOne() {
        // The lookup is replaced so the test does not depend on the account running it. Only the
        // full name before the first comma appears in the author box.
        settings::SetGecosLookup([] { return std::optional<std::string>("Ada Lovelace,Room 1"); });
        // Its destructor puts the default lookup back, even when a failed check returns from the
        // test early.
        struct Restore {
            ~Restore() { settings::SetGecosLookup({}); }
        } restore;
        open();
        show(TFrmOptions::PDF);
        QCOMPARE(dialog->EditPDFAuthor->text(), QString("Ada Lovelace"));
        // Exactly one label is the buddy of the author box, and it reads "Author:".
        QStringList labels;
        for (QLabel* l : dialog->findChildren<QLabel*>())
            if (l->buddy() == dialog->EditPDFAuthor)
                labels << l->text();
        QCOMPARE(labels, QStringList{"Author:"});
        // Non-ASCII text travels unchanged into options() and into the file.
        dialog->EditPDFAuthor->setText("Zoë Example");
        QCOMPARE(dialog->options().pdfAuthor, std::string("Zoë Example"));
        dialog->BtnOK->click();
        QCOMPARE(file().ReadString("Default", "PDFAuthor", "-"), std::string("Zoë Example"));
    }

    // The same dialog is reverted twice, first through Cancel and then through a plain window
    // close.
    void cancelAndClosingBringTheSavedValuesBack() {
        open();
        const std::string saved = dialog->options().outPath;
        for (bool viaCancel : {true, false}) {
            // Each pass prepares the dialog again, as the opener does.
            show();
            dialog->EditPath->setText("/elsewhere");
            QCOMPARE(dialog->options().outPath, std::string("/elsewhere"));
            if (viaCancel)
                dialog->BtnCancel->click();
            else
                dialog->close();
            // The value is back to what it was at open, in both options() and the box.
            QCOMPARE(dialog->options().outPath, saved);
            QCOMPARE(dialog->EditPath->text().toStdString(), saved);
        }
        // Neither way of leaving writes a file.
        QVERIFY(!fs::exists(ini()));
    }

    // A None answer stands for the warning being dismissed without OK.
    void shortcutRuleRefusesWithoutAShortcut_data() {
        QTest::addColumn<QKeySequence>("held");
        QTest::addColumn<bool>("answerOk");
        QTest::newRow("warning closed with OK") << QKeySequence() << true;
        QTest::newRow("warning dismissed otherwise") << QKeySequence() << false;
        // The box shows a combination, but one the settings file has no code for.
        QTest::newRow("key without a code")
            << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Exclam) << true;
    }
    // Unticking entry 5 hides the Options command, so without a usable shortcut the user would
    // have no way back. OK is refused with a warning.
    void shortcutRuleRefusesWithoutAShortcut() {
        QFETCH(QKeySequence, held);
        QFETCH(bool, answerOk);
        open();
        show(TFrmOptions::Scanning);
        setEntry(dialog->CLBMenu, 5, false);
        dialog->HotKey1->setKeySequence(held);
        // One scripted answer, consumed by the warning.
        prompts.messageAnswers = {answerOk ? MsgButton::Ok : MsgButton::None};
        dialog->BtnOK->click();
        QCOMPARE(prompts.messages(),
                 std::vector<std::string>{"You must have a shortcut to re-enable the options"});
        QCOMPARE(prompts.shown[0].icon, MsgIcon::Warning);
        // Closing the warning with OK returns the user to the General tab with focus in the
        // shortcut box. Nothing is written, and Apply stays enabled.
        if (answerOk) {
            QVERIFY(dialog->isVisible());
            QCOMPARE(dialog->PageControl1->currentIndex(), int(TFrmOptions::General));
            QCOMPARE(dialog->focusWidget(), static_cast<QWidget*>(dialog->HotKey1));
            QVERIFY(!fs::exists(ini()));
            QVERIFY(dialog->BtnApply->isEnabled());
        } else {
            QVERIFY(!dialog->isVisible());
            QCOMPARE(file().ReadInteger("Default", "MenuEnableFlags", -9), 1023 - 32);
            QCOMPARE(file().ReadInteger("Default", "MenuEnableFlags2", -9), 0);
        }
    }

    // Hiding the Tools entries leaves a hidden action that still holds the shortcut, and pressing
    // that shortcut brings the entries back.
    void hiddenToolsOptionsComeBackWithTheShortcut() {
        open();
        // The window must be active for QTest to deliver the key combination to its shortcut.
        main->show();
        QApplication::setActiveWindow(main.get());
        QVERIFY(QTest::qWaitForWindowActive(main.get()));
        show(TFrmOptions::General);
        QCOMPARE(dialog->HotKey1->keySequence(), QKeySequence("Ctrl+T"));
        setEntry(dialog->CLBMenu, 5, false);
        dialog->BtnOK->click();
        QVERIFY(prompts.shown.empty());
        // The Options command and the Tools menu are hidden, while the hidden tshortcut1 action
        // keeps Ctrl+T.
        QVERIFY(!child<QAction>(*main, "Options1").isVisible());
        QVERIFY(!child<QMenu>(*main, "Tools1").menuAction()->isVisible());
        QCOMPARE(main->findChild<QAction*>("tshortcut1")->shortcut(), QKeySequence("Ctrl+T"));

        // The dialog has been shown since, so the main window is made active again before the key
        // is sent.
        QApplication::setActiveWindow(main.get());
        QVERIFY(QTest::qWaitForWindowActive(main.get()));
        QTest::keyClick(main.get(), Qt::Key_T, Qt::ControlModifier);
        QVERIFY(child<QAction>(*main, "Options1").isVisible());
        QVERIFY(child<QMenu>(*main, "Tools1").menuAction()->isVisible());
    }

    // Stored codes add 16384 for Ctrl, 8192 for Shift and 32768 for Alt to the key's code. A key
    // pressed with no modifier gets Ctrl added.
    void hotKeyTakesOneCombinationWithCtrlForAPlainKey_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("scanCode"); // where the key sits; 0 when the platform says not
        QTest::addColumn<QKeySequence>("shown");
        QTest::addColumn<int>("stored");
        // T alone shows as Ctrl+T and is stored as 16384 plus 'T' (84), which is 16468.
        QTest::newRow("T alone") << int(Qt::Key_T) << 0 << 0 << QKeySequence("Ctrl+T") << 16468;
        QTest::newRow("Shift+R") << int(Qt::Key_R) << int(Qt::ShiftModifier) << 0
                                 << QKeySequence("Ctrl+Shift+R") << 16384 + 8192 + 'R';
        // Alt is already a modifier, so no Ctrl is added.
        QTest::newRow("Alt+F5") << int(Qt::Key_F5) << int(Qt::AltModifier) << 0
                                << QKeySequence("Alt+F5") << 32768 + 0x74;
        // Backspace empties the box, and the empty box is stored as 0.
        QTest::newRow("Backspace clears")
            << int(Qt::Key_Backspace) << 0 << 0 << QKeySequence() << 0;
        // A shifted digit arrives as its sign; the digit row's key codes give the digit back.
        QTest::newRow("Shift+1 arriving as !")
            << int(Qt::Key_Exclam) << int(Qt::ShiftModifier) << 10 << QKeySequence("Ctrl+Shift+1")
            << 16384 + 8192 + '1';
        QTest::newRow("Alt+Shift+0 arriving as )")
            << int(Qt::Key_ParenRight) << int(Qt::AltModifier | Qt::ShiftModifier) << 19
            << QKeySequence("Alt+Shift+0") << 32768 + 8192 + '0';
        // Keys with no shortcut code leave the box as it was.
        QTest::newRow("! from an unknown key") << int(Qt::Key_Exclam) << int(Qt::ShiftModifier) << 0
                                               << QKeySequence("Ctrl+T") << 16468;
        // Underscore sits on the minus key, which has no shortcut code either, so it is refused as
        // well.
        QTest::newRow("Shift+- arriving as _") << int(Qt::Key_Underscore) << int(Qt::ShiftModifier)
                                               << 20 << QKeySequence("Ctrl+T") << 16468;
        QTest::newRow("national letter") << int(Qt::Key_Adiaeresis) << int(Qt::ControlModifier) << 0
                                         << QKeySequence("Ctrl+T") << 16468;
        QTest::newRow("Menu key") << int(Qt::Key_Menu) << 0 << 0 << QKeySequence("Ctrl+T") << 16468;
    }
    // Each row presses one key in the shortcut box, then applies, and checks the box, the file and
    // the main window's hidden action.
    void hotKeyTakesOneCombinationWithCtrlForAPlainKey() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, scanCode);
        QFETCH(QKeySequence, shown);
        QFETCH(int, stored);
        open();
        show(TFrmOptions::General);
        // The box needs focus to behave as it does for a user, and focus needs an active window.
        QApplication::setActiveWindow(dialog);
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        dialog->HotKey1->setFocus();
        // Because focusing the box already enables Apply, the refused rows still write, and the
        // file shows that the old shortcut was kept.
        QVERIFY(dialog->BtnApply->isEnabled()); // entering the box counts as a change
        // The event is built by hand because QTest's key helpers cannot set a native scan code,
        // which the digit rows depend on.
        for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent event(type, key, Qt::KeyboardModifiers(modifiers), quint32(scanCode), 0, 0);
            QApplication::sendEvent(dialog->HotKey1, &event);
        }
        QCOMPARE(dialog->HotKey1->keySequence(), shown);
        dialog->BtnApply->click();
        // The shortcut code lives in MenuEnableFlags2.
        QCOMPARE(file().ReadInteger("Default", "MenuEnableFlags2", -9), stored);
        // After Apply the main window's hidden action holds the new shortcut.
        QCOMPARE(main->findChild<QAction*>("tshortcut1")->shortcut(), shown);
    }

    void protectionStrengthRules() {
        open();
        show(TFrmOptions::PDFProtection);
        // The eight permission boxes. Box i is stored as Protection(i+1), so box 4 is Protection5.
        auto** box = dialog->CheckBox;
        // These boxes are unticked first, so it is visible that choosing the weakest cipher ticks
        // them.
        for (int i = 4; i < 8; ++i)
            box[i]->setChecked(false);
        // Cipher index 0 forces boxes 4 to 7 ticked and disabled, while boxes 0 and 3 stay
        // editable.
        dialog->CBXEncryption->setCurrentIndex(0);
        for (int i = 4; i < 8; ++i) {
            QVERIFY2(box[i]->isChecked(), qPrintable(box[i]->objectName()));
            QVERIFY2(!box[i]->isEnabled(), qPrintable(box[i]->objectName()));
        }
        QVERIFY(box[0]->isEnabled() && box[3]->isEnabled());

        box[0]->setChecked(false); // no printing: no high-resolution printing either
        // With cipher 1, boxes 4 to 6 are editable again. Box 7 stays unticked and disabled while
        // box 0 is off.
        dialog->CBXEncryption->setCurrentIndex(1);
        for (int i = 4; i < 7; ++i)
            QVERIFY(box[i]->isEnabled());
        QVERIFY(!box[7]->isChecked());
        QVERIFY(!box[7]->isEnabled());
        // Ticking box 0 again enables box 7 but does not tick it back.
        box[0]->setChecked(true);
        QVERIFY(box[7]->isEnabled());
        QVERIFY(!box[7]->isChecked());
        // options() mirrors the boxes and the cipher at once.
        QCOMPARE(dialog->options().protection[7], false);
        QCOMPARE(dialog->options().protectionCipher, 1);
    }

    void fortyBitFromTheFileShowsTheRulesAtOnce() {
        // ProtectionType 0 is the 40-bit cipher. Protection5 and Protection8 are boxes 4 and 7.
        touch("quillbox.ini", "[Default]\nProtectionType=0\nProtection5=0\nProtection8=0\n");
        open();
        // The cipher rules run while settings load, before any show, and they override the stored
        // 0s.
        QVERIFY(dialog->CheckBox[4]->isChecked() && !dialog->CheckBox[4]->isEnabled());
        QVERIFY(dialog->CheckBox[7]->isChecked() && !dialog->CheckBox[7]->isEnabled());
        // The forced tick reaches options() too.
        QVERIFY(dialog->options().protection[4]);
        // Loading, forced ticks included, does not count as a change.
        QVERIFY(!dialog->BtnApply->isEnabled());
    }

    void missingOutputFolderIsOfferedAndSavedEitherWay_data() {
        QTest::addColumn<bool>("create");
        QTest::newRow("No") << false;
        QTest::newRow("Yes") << true;
    }
    // When the output path is missing, OK asks whether to create it. With either answer the path
    // is saved and the dialog closes; Yes also creates both levels.
    void missingOutputFolderIsOfferedAndSavedEitherWay() {
        QFETCH(bool, create);
        open();
        show(TFrmOptions::PDF);
        const std::string path = folder() + "out/deeper";
        dialog->EditPath->setText(QString::fromStdString(path));
        prompts.messageAnswers = {create ? MsgButton::Yes : MsgButton::No};
        dialog->BtnOK->click();
        QCOMPARE(prompts.messages(),
                 std::vector<std::string>{"Output path doesn't exist; create it?"});
        QCOMPARE(prompts.shown[0].buttons, MsgButton::Yes | MsgButton::No);
        QCOMPARE(fs::is_directory(path), create);
        QCOMPARE(file().ReadString("Default", "OutPath", ""), path);
        QVERIFY(!dialog->isVisible());
    }

    void outputFolderThatCannotBeCreatedIsReportedAndTheOldOneStays() {
        open();
        show(TFrmOptions::PDF);
        const std::string before = dialog->options().outPath;
        // Below a plain file: no folder can be made there, whoever runs the test.
        std::ofstream(folder() + "plain") << "x";
        const std::string path = folder() + "plain/out";
        dialog->EditPath->setText(QString::fromStdString(path));
        // The creation question is answered Yes, but creation fails.
        prompts.messageAnswers = {MsgButton::Yes};
        dialog->BtnOK->click();
        // Two messages are shown: the question, then the failure report.
        QCOMPARE(prompts.messages().size(), std::size_t(2));
        const std::string report = prompts.messages()[1];
        // The report names the path and the system's reason in parentheses, and ends with the
        // folder that stays in use.
        QVERIFY2(report.starts_with("The folder " + path + " could not be created ("),
                 report.c_str());
        QVERIFY2(report.ends_with("The output folder stays " + before + "."), report.c_str());
        // The old path comes back in both options() and the box.
        QCOMPARE(dialog->options().outPath, before);
        QCOMPARE(dialog->EditPath->text().toStdString(), before);
        // The default "?" lets this pass whether the key holds the old path or is missing
        // altogether.
        QVERIFY(file().ReadString("Default", "OutPath", "?") != path);
    }

    void captionNamesTheProfile_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("caption");
        QTest::newRow("none") << QStringList{} << "Options [Profile: Default]";
        QTest::newRow("Work") << QStringList{"profile", "Work"} << "Options [Profile: Work]";
    }
    void captionNamesTheProfile() {
        QFETCH(QStringList, args);
        QFETCH(QString, caption);
        // Each profile has its own section, holding a different ScanType.
        touch("quillbox.ini", "[Default]\nScanType=1\n[Work]\nScanType=2\n");
        std::vector<std::string> a;
        for (const QString& s : args)
            a.push_back(s.toStdString());
        // The profile arguments pick the section, and the caption names that profile.
        open(a);
        QCOMPARE(dialog->windowTitle(), caption);
        // ScanType is the list index itself, with no offset: 1 in Default and 2 in Work.
        QCOMPARE(dialog->CBXScanType->currentIndex(), args.isEmpty() ? 1 : 2);
    }

    // A marker file placed in the home folder switches the run mode. An empty marker means
    // standard mode.
    void visibilityListIsAppliedOnlyInStandardMode_data() {
        QTest::addColumn<QString>("marker");
        QTest::newRow("standard") << QString();
        QTest::newRow("send") << "scan11.dll";
        QTest::newRow("embedded") << "scan89.dll";
    }
    void visibilityListIsAppliedOnlyInStandardMode() {
        QFETCH(QString, marker);
        // Everything switched off, in the settings file each mode reads.
        const std::string flags = "[Default]\nMenuEnableFlags=0\nMenuEnableFlags2=0\n";
        // Each mode reads its flags from its own file, so the all-off flags go where that mode
        // will look.
        if (marker.isEmpty())
            touch("quillbox.ini", flags);
        else
            touch(marker.toStdString(), flags);
        open();
        const bool standard = marker.isEmpty();
        // Only standard mode applies the visibility flags. The other modes show these elements
        // even with every flag at 0.
        QCOMPARE(main->mode() == RunMode::Standard, standard);
        QCOMPARE(child<QLabel>(*main, "LblQuickscan").isHidden(), standard);
        QCOMPARE(child<QLabel>(*main, "LblResolution").isHidden(), standard);
        QCOMPARE(child<QMenu>(*main, "Tools1").menuAction()->isVisible(), !standard);
        QCOMPARE(main->findChild<QAction*>("Browse1")->isVisible(), !standard);
        // The modes' own window keeps its design shortcut for the hidden command.
        QCOMPARE(main->findChild<QAction*>("tshortcut1")->shortcut().isEmpty(), standard);
        // In standard mode, zero flags also hide the Help menu and the drop-down PDF button. The
        // scanner options panel stays shown.
        if (standard) {
            QVERIFY(!child<QMenu>(*main, "Help1").menuAction()->isVisible());
            QVERIFY(child<QPushButton>(*main, "BtnPDF2").isHidden());
            QVERIFY(!child<QWidget>(*main, "PanelScannerOptions").isHidden());
        }
    }

    void scannerLabelsFollowQuickscanMode() {
        open();
        // Apply must leave the quickscan label shown, with "Preview" as its text, and hide the
        // three scanner setting labels.
        child<QLabel>(*main, "LblQuickscan").setText("Preview");
        show(TFrmOptions::General);
        setEntry(dialog->CLBMenu, 0, false); // any change, so Apply writes
        dialog->BtnApply->click();
        QVERIFY(!child<QLabel>(*main, "LblQuickscan").isHidden());
        for (QLabel* l : {&child<QLabel>(*main, "LblResolution"), &child<QLabel>(*main, "LblColor"),
                          &child<QLabel>(*main, "LblADF")})
            QVERIFY(l->isHidden());
        // With default flags, the recent-files entry is hidden and Browse is shown.
        QVERIFY(!main->findChild<QAction*>("Recentfiles1")->isVisible());
        QVERIFY(main->findChild<QAction*>("Browse1")->isVisible());
        // Ticked, but with no file in the recent list there is nothing to view.
        QVERIFY(!main->findChild<QAction*>("ViewPDF1")->isVisible());
    }

    // In a make run, the drop-down PDF button stays hidden and the main button reads OK. The &
    // marks its mnemonic.
    void makeRunKeepsTheDropDownHidden() {
        open({"make", folder() + "out.pdf"});
        QVERIFY(child<QPushButton>(*main, "BtnPDF2").isHidden());
        QCOMPARE(child<QPushButton>(*main, "BtnPDF").text(), QString("&OK"));
    }

    // The pattern preview uses the stored counter without consuming it. A typed pattern joins the
    // list only when applied.
    void customPatternStaysInTheListAndThePreviewKeepsTheCounter() {
        touch("quillbox.ini", "[Default]\nNextFileNumber=57\n");
        open();
        show(TFrmOptions::PDF);
        // The preview is shown only while auto-save is chosen.
        QVERIFY(dialog->LblNextFile->isHidden());
        dialog->RbtAutoSave->click();
        QVERIFY(!dialog->LblNextFile->isHidden());
        // Each x stands for a digit of the counter, so 57 fills three places as 057.
        dialog->CBXSaveType->setEditText("Scan_xxx.pdf");
        QCOMPARE(dialog->LblNextFile->text(),
                 QString("Next file to be created will be called Scan_057.pdf"));
        // The preview has not changed the stored counter.
        QCOMPARE(file().ReadInteger("Default", "NextFileNumber", -9), 57);
        QCOMPARE(dialog->CBXSaveType->findText("Scan_xxx.pdf"), -1);
        dialog->BtnApply->click();
        // Appended after the three built-in patterns, at index 3.
        QCOMPARE(dialog->CBXSaveType->findText("Scan_xxx.pdf"), 3);
        QCOMPARE(file().ReadString("Default", "SaveAsFormat", ""), std::string("Scan_xxx.pdf"));
        QCOMPARE(file().ReadInteger("Default", "NextFileNumber", -9), 57);
        dialog->RbtAllowSave->click();
        QVERIFY(dialog->LblNextFile->isHidden());

        // The next run's dialog has it in its list too.
        cleanup();
        open();
        // Three built-in patterns plus the saved one.
        QCOMPARE(dialog->CBXSaveType->count(), 4);
        QCOMPARE(dialog->CBXSaveType->currentText(), QString("Scan_xxx.pdf"));
    }

    // Auto-save is on at load, so the preview is filled before the dialog is shown. The default
    // pattern gives the fixed day and the bare counter, 57.
    void nextFilePreviewFollowsTheSavedPatternAfterCancel() {
        touch("quillbox.ini", "[Default]\nAllowSave=0\nNextFileNumber=57\n");
        open();
        const QString saved("Next file to be created will be called 2006_03_15_57.pdf");
        QCOMPARE(dialog->LblNextFile->text(), saved);
        show(TFrmOptions::PDF);
        dialog->CBXSaveType->setEditText("Scan_xxx.pdf");
        QCOMPARE(dialog->LblNextFile->text(),
                 QString("Next file to be created will be called Scan_057.pdf"));
        // Cancel brings back the preview of the saved pattern.
        dialog->BtnCancel->click();
        QCOMPARE(dialog->LblNextFile->text(), saved);

        // Opened again on a later day, the preview names that day.
        clock.time = {2006, 3, 16, 10, 0, 0, 0, 4};
        show(TFrmOptions::PDF);
        QVERIFY(dialog->LblNextFile->isVisible());
        QCOMPARE(dialog->LblNextFile->text(),
                 QString("Next file to be created will be called 2006_03_16_57.pdf"));
    }

    void patternBoxesCarryTheTokenTooltip() {
        open();
        for (QComboBox* c :
             {dialog->CBXSaveType, dialog->CBXEventScanSave, dialog->CBXEventEmailSave}) {
            // Each pattern box shows the same 14-line token help, one token per line.
            const QStringList lines = c->toolTip().split('\n');
            QCOMPARE(lines.size(), 14);
            QCOMPARE(lines.first(), QString("yyyy will be replaced with year (4)"));
            QCOMPARE(lines.last(), QString("PCName will be replaced with the PC Name"));
        }
        // The e-mail event's default pattern.
        QCOMPARE(dialog->CBXEventEmailSave->currentText(), QString("attach.pdf"));
        // Three built-in patterns when nothing custom has been saved.
        QCOMPARE(dialog->CBXSaveType->count(), 3);
    }

    void pdfMenuDefaultAndProtectionItemFollowTheDialog() {
        // A stored index of 1 makes PDFBW the menu's default action.
        touch("quillbox.ini", "[Default]\nPDFDefaultIndex=1\n");
        open();
        QCOMPARE(child<QMenu>(*main, "PDFMenu").defaultAction(), &child<QAction>(*main, "PDFBW"));
        show(TFrmOptions::PDF);
        // Index 0 makes PDFColor the default after Apply.
        dialog->CBXDefaultPDF->setCurrentIndex(0);
        // Ticking protection checks the menu item, changes its text and stores ProtectionEnabled.
        dialog->CHBProtect->setChecked(true);
        dialog->BtnApply->click();
        QCOMPARE(child<QMenu>(*main, "PDFMenu").defaultAction(),
                 &child<QAction>(*main, "PDFColor"));
        QVERIFY(child<QAction>(*main, "Encrypt1").isChecked());
        QCOMPARE(child<QAction>(*main, "Encrypt1").text(), QString("Protection is ON"));
        QCOMPARE(file().ReadBool("Default", "ProtectionEnabled", false), true);

        // The opener takes the tick from the PDF menu, which may have changed since.
        child<QAction>(*main, "Encrypt1").setChecked(false);
        show(TFrmOptions::PDFProtection);
        QVERIFY(!dialog->CHBProtect->isChecked());
        QVERIFY(!dialog->BtnApply->isEnabled());
    }

    // The owner password is written as PW1, in a form that does not contain the typed text, and
    // comes back intact on the next run.
    void passwordsAreStoredEnciphered() {
        open();
        show(TFrmOptions::PDFProtection);
        typeTwice(dialog->EditPWOwner, "owner secret");
        QCOMPARE(dialog->EditPWOwner->echoMode(), QLineEdit::Password);
        dialog->BtnOK->click();
        const std::string stored = file().ReadString("Default", "ProtectionPW1", "");
        QVERIFY(!stored.empty());
        QVERIFY(stored.find("secret") == std::string::npos);
        cleanup();
        open();
        // The next run deciphers it at load.
        QCOMPARE(dialog->options().ownerPassword, std::string("owner secret"));
    }

    // A password the chosen cipher cannot encode is refused with an error, on the protection tab,
    // before anything is written.
    void passwordsAPdfCannotHoldAreRefusedWhereTyped() {
        open();
        show(TFrmOptions::PDFProtection);
        dialog->CHBProtect->setChecked(true);
        QCOMPARE(dialog->CBXEncryption->currentIndex(), 3); // AES 256 bit unless chosen
        dialog->CBXEncryption->setCurrentIndex(2);          // AES 128 bit: PDFDocEncoding
        typeTwice(dialog->EditPWOwner, "boss");
        // A Cyrillic user password. Its first character already has no PDFDocEncoding byte, so
        // "character 1" is reported.
        typeTwice(dialog->EditPWUser, QString::fromUtf8("\u043F\u0430\u0440\u043E\u043B\u044C"));
        // Switching away shows that the refusal brings the protection tab back.
        dialog->PageControl1->setCurrentIndex(TFrmOptions::General);
        dialog->BtnOK->click();
        QCOMPARE(prompts.messages(),
                 std::vector<std::string>{
                     "The user password cannot be used: character 1 is not one PDF passwords "
                     "can hold (they take Latin letters, digits and common signs)."});
        QCOMPARE(prompts.shown[0].icon, MsgIcon::Error);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->PageControl1->currentIndex(), int(TFrmOptions::PDFProtection));
        QVERIFY(!fs::exists(ini())); // nothing written

        // AES-256 takes it as UTF-8.
        prompts = {};
        dialog->CBXEncryption->setCurrentIndex(3);
        dialog->BtnOK->click();
        QVERIFY(prompts.shown.empty());
        QVERIFY(!dialog->isVisible());
        QCOMPARE(file().ReadInteger("Default", "ProtectionCipher", -1), 3);
        // open() replaces the window, and the old one and its dialog go with it. The new dialog
        // loads what was just saved.
        open();
        show(TFrmOptions::PDFProtection);
        // Cipher 1 is the kRc4_128 that the warning is checked against.
        dialog->CBXEncryption->setCurrentIndex(1);

        // The euro sign and accented letters have PDF bytes: saved, with a warning about the
        // readers that take the UTF-8 bytes typed; given once, not at every save.
        prompts = {};
        typeTwice(dialog->EditPWUser, QString::fromUtf8("\u20ACuro"));
        typeTwice(dialog->EditPWOwner, QString::fromUtf8("caf\u00E9"));
        dialog->BtnOK->click();
        // The expected text is built by the same library function, so the test does not copy its
        // wording.
        QCOMPARE(prompts.messages(), std::vector<std::string>{pdfmaking::PasswordReadersWarning(
                                         "caf\u00E9", "", pdf::kRc4_128)});
        QCOMPARE(prompts.shown[0].icon, MsgIcon::Warning);
        QVERIFY(!dialog->isVisible());
        // PW2 holds the user password.
        QCOMPARE(settings::DecryptPassword(file().ReadString("Default", "ProtectionPW2", "")),
                 std::string("\u20ACuro"));
        QCOMPARE(file().ReadInteger("Default", "ProtectionCipher", -1), 1);
        QVERIFY(pdfmaking::PasswordReadersWarning("caf\u00E9", "", pdf::kRc4_128)
                    .starts_with("A password with characters other than plain Latin letters"));
        // The passwords are unchanged, so this save repeats no warning.
        open();
        show(TFrmOptions::PDFProtection);
        prompts = {};
        dialog->CHBProtect->setChecked(false); // another change: no warning again
        dialog->BtnOK->click();
        QVERIFY(prompts.shown.empty());
        QVERIFY(!dialog->isVisible());
    }

    // One typing slip would lock the user out of every PDF made: each password is typed twice,
    // and two that differ are refused with the dialog left open.
    void eachPasswordIsConfirmed() {
        open();
        show(TFrmOptions::PDFProtection);
        // Both confirmation boxes exist and hide what is typed.
        for (const char* name : {"EditPWOwnerConfirm", "EditPWUserConfirm"}) {
            auto* confirm = dialog->findChild<QLineEdit*>(name);
            QVERIFY2(confirm, name);
            QCOMPARE(confirm->echoMode(), QLineEdit::Password);
        }
        dialog->CHBProtect->setChecked(true);
        const char* ownerDiffers = "The owner password and its confirmation differ. Type the "
                                   "owner password again in both boxes.";
        const char* userDiffers = "The user password and its confirmation differ. Type the user "
                                  "password again in both boxes.";
        // Owner mismatches are reported before user mismatches. Two empty boxes count as matching,
        // but a password against an empty confirmation does not.
        const struct {
            QString owner, ownerAgain, user, userAgain;
            const char* message;
        } cases[] = {
            {"boss", "bos", "reader", "reader", ownerDiffers},
            {"boss", "boss", "reader", "Reader", userDiffers},
            {"", "", "reader", "", userDiffers},
            {"boss", "", "", "", ownerDiffers},
        };
        for (const auto& c : cases) {
            typeTwice(dialog->EditPWOwner, c.owner, c.ownerAgain);
            typeTwice(dialog->EditPWUser, c.user, c.userAgain);
            // Switching tabs before each try shows that every refusal returns to the protection
            // tab.
            dialog->PageControl1->setCurrentIndex(TFrmOptions::General);
            // Reset on every pass, so each case sees only its own refusal message.
            prompts = {};
            dialog->BtnOK->click();
            QCOMPARE(prompts.messages(), std::vector<std::string>{c.message});
            QCOMPARE(prompts.shown[0].icon, MsgIcon::Error);
            QVERIFY(dialog->isVisible());
            QCOMPARE(dialog->PageControl1->currentIndex(), int(TFrmOptions::PDFProtection));
            QVERIFY(!fs::exists(ini())); // nothing written
        }

        prompts = {};
        typeTwice(dialog->EditPWOwner, "boss");
        typeTwice(dialog->EditPWUser, "reader");
        dialog->BtnOK->click();
        QVERIFY(prompts.shown.empty());
        QVERIFY(!dialog->isVisible());
        QCOMPARE(settings::DecryptPassword(file().ReadString("Default", "ProtectionPW1", "")),
                 std::string("boss"));
        QCOMPARE(settings::DecryptPassword(file().ReadString("Default", "ProtectionPW2", "")),
                 std::string("reader"));

        // Loaded, both boxes of each password hold it.
        cleanup();
        open();
        show(TFrmOptions::PDFProtection);
        QCOMPARE(dialog->findChild<QLineEdit*>("EditPWOwnerConfirm")->text(), QString("boss"));
        QCOMPARE(dialog->findChild<QLineEdit*>("EditPWUserConfirm")->text(), QString("reader"));
        dialog->CBXEncryption->setCurrentIndex(2); // any change: saved as loaded, no refusal
        dialog->BtnOK->click();
        QVERIFY(prompts.shown.empty());
        QCOMPARE(file().ReadInteger("Default", "ProtectionCipher", -1), 2);
    }

    // Protection with both passwords empty warns but still saves and closes.
    void protectionWithoutPasswordsWarnsAndSaves() {
        open();
        show(TFrmOptions::PDFProtection);
        dialog->CHBProtect->setChecked(true);
        dialog->BtnOK->click();
        QCOMPARE(prompts.messages(), std::vector<std::string>{pdfmaking::kNoPasswordsWarning});
        QCOMPARE(prompts.shown[0].icon, MsgIcon::Warning);
        QVERIFY(!dialog->isVisible());
        QVERIFY(file().ReadBool("Default", "ProtectionEnabled", false));
    }

    void anUndecipherableStoredPasswordIsKeptUntilOneIsTyped() {
        // Written before open() so the window loads it. The text cannot be deciphered.
        file().WriteString("Default", "ProtectionPW1", "not base64 !!");
        open();
        show(TFrmOptions::PDFProtection);
        // An unreadable owner password is flagged by a placeholder. The user box, having no stored
        // value, shows none.
        QVERIFY(!dialog->EditPWOwner->placeholderText().isEmpty());
        QVERIFY(dialog->EditPWUser->placeholderText().isEmpty());
        dialog->CHBProtect->setChecked(true);
        // Apply leaves the stored text untouched and gives no no-passwords warning.
        dialog->BtnApply->click();
        QVERIFY(prompts.shown.empty()); // a password is set, only unreadable
        QCOMPARE(file().ReadString("Default", "ProtectionPW1", ""), std::string("not base64 !!"));
        // Typing a real password clears the placeholder. Once it is confirmed, it replaces the
        // stored text.
        QTest::keyClicks(dialog->EditPWOwner, "boss");
        QVERIFY(dialog->EditPWOwner->placeholderText().isEmpty());
        QTest::keyClicks(dialog->findChild<QLineEdit*>("EditPWOwnerConfirm"), "boss");
        dialog->BtnOK->click();
        QCOMPARE(settings::DecryptPassword(file().ReadString("Default", "ProtectionPW1", "")),
                 std::string("boss"));
    }

    // Each tab index maps to its own help topic file.
    void helpOpensTheTopicOfTheTab_data() {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("topic");
        QTest::newRow("Scanning") << 0 << "options.htm";
        QTest::newRow("PDF") << 1 << "p_options.htm";
        QTest::newRow("PDF Protection") << 2 << "pp_options.htm";
        QTest::newRow("General") << 3 << "g_options.htm";
        QTest::newRow("Events") << 4 << "e_options.htm";
    }
    void helpOpensTheTopicOfTheTab() {
        QFETCH(int, tab);
        QFETCH(QString, topic);
        open();
        show(tab);
        dialog->BtnHelp->click();
        QVERIFY(prompts.shown.empty());
        QCOMPARE(shell.openedUrls.size(), std::size_t(1));
        const QString url = QString::fromStdString(shell.openedUrls[0]);
        // The topic opens as a file URL into the help folder, and the file must exist there.
        QVERIFY2(url.startsWith("file:///") && url.endsWith("/help/" + topic), qPrintable(url));
        QVERIFY(QFile::exists(QUrl(url).toLocalFile()));
    }

    void helpThatCannotOpenSaysSo() {
        open();
        // Makes opening fail, so the dialog has to report it.
        shell.succeed = false;
        show();
        dialog->BtnHelp->click();
        QCOMPARE(prompts.messages().size(), std::size_t(1));
        // The single message names the topic that could not be opened.
        QVERIFY(prompts.messages()[0].find("options.htm") != std::string::npos);
    }

    void unwritableSettingsKeepTheDialogOpen() {
        open();
        // A file without write permission is refused even to root. (A folder in its place would
        // be a file that cannot be read, which is left alone without a word at this point.)
        std::ofstream(ini()) << "[Default]\n";
        // Read-only for everyone, so the write fails.
        fs::permissions(ini(),
                        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        show(TFrmOptions::General);
        // Any change, so OK tries to write.
        dialog->CHBTips->setChecked(false);
        dialog->BtnOK->click();
        // The error names the path it could not write.
        QCOMPARE(prompts.messages(), std::vector<std::string>{"Unable to write to " + ini()});
        QCOMPARE(prompts.shown[0].icon, MsgIcon::Error);
        QVERIFY(dialog->isVisible());
        // The dialog stays open and Apply stays enabled, so the save can be retried.
        QVERIFY(dialog->BtnApply->isEnabled());
    }

    void browseTakesTheChosenFolderOrKeepsTheText() {
        open();
        show(TFrmOptions::PDF);
        std::string asked;
        // The browser starts from the current path text.
        dialog->setFolderBrowser([&](const std::string& initial) -> std::optional<std::string> {
            asked = initial;
            return std::nullopt;
        });
        const QString before = dialog->EditPath->text();
        dialog->BtnBrowse->click();
        QCOMPARE(QString::fromStdString(asked), before);
        QCOMPARE(dialog->EditPath->text(), before);
        // A cancelled browse changes nothing and does not count as a change.
        QVERIFY(!dialog->BtnApply->isEnabled());

        // A chosen folder replaces the text and enables Apply.
        dialog->setFolderBrowser(
            [&](const std::string&) -> std::optional<std::string> { return folder(); });
        dialog->BtnBrowse->click();
        QCOMPARE(dialog->EditPath->text().toStdString(), folder());
        QVERIFY(dialog->BtnApply->isEnabled());
    }

    // Every key shown and read back through its control: a change made and undone, then Apply,
    // writes each value back exactly as it was read.
    void applyWritesBackEveryValueAsItWasRead_data() {
        // Golden files come from the test data folder. The profile column picks the section that
        // the window reads.
        QTest::addColumn<QString>("golden");
        QTest::addColumn<QString>("profile");
        QTest::newRow("everything changed") << "everything-changed.ini"
                                            << "Office";
        QTest::newRow("nothing chosen") << "nothing-chosen.ini"
                                        << "Default";
        QTest::newRow("crop to A4") << "crop-to-a4.ini"
                                    << "Default";
    }
    void applyWritesBackEveryValueAsItWasRead() {
        QFETCH(QString, golden);
        QFETCH(QString, profile);
        std::ifstream in(QBX_TEST_DATA "/settings/" + golden.toStdString(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        QVERIFY(!bytes.empty());
        touch("quillbox.ini", bytes);
        open({"profile", profile.toStdString()});
        show(TFrmOptions::General);
        // Toggled twice, so the value ends where it started but Apply is enabled.
        dialog->CHBTips->toggle();
        dialog->CHBTips->toggle();
        QVERIFY(dialog->BtnApply->isEnabled());
        prompts.messageAnswers = {MsgButton::No}; // the output folders are not on this machine
        dialog->BtnApply->click();
        // A successful write disables Apply again.
        QVERIFY(!dialog->BtnApply->isEnabled());
        std::ifstream back(ini(), std::ios::binary);
        // A byte-for-byte comparison, so key order, number formatting and untouched sections must
        // all come back as they were.
        QCOMPARE(std::string(std::istreambuf_iterator<char>(back), {}), bytes);
    }

    void outOfListIndexLeavesNoChoiceAndSavesMinusOne() {
        touch("quillbox.ini", "[Default]\nScanType=7\nPDFHideBookmarks=5\n");
        open();
        // Stored values beyond the lists leave no choice made: combo index -1 and no radio button
        // checked.
        QCOMPARE(dialog->CBXScanType->currentIndex(), -1);
        QVERIFY(dialog->BookmarksGroup->checkedButton() == nullptr);
        show(TFrmOptions::General);
        dialog->CHBConfirm->setChecked(false);
        dialog->BtnOK->click();
        // On save, the empty combo writes -1 and the bookmark group with no button checked writes
        // 2.
        QCOMPARE(file().ReadInteger("Default", "ScanType", 0), -1);
        QCOMPARE(file().ReadInteger("Default", "PDFHideBookmarks", 0), 2);
    }
};

// Creates the application object and runs every private slot, with its data rows, in declaration
// order.
QTEST_MAIN(OptionsDialogTest)
#include "OptionsDialogTest.moc"
