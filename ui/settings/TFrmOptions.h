#pragma once

#include "quillbox/common/Clock.h"
#include "quillbox/common/Prompts.h"
#include "quillbox/common/Shell.h"
#include "quillbox/settings/Options.h"

#include <QDialog>
#include <QKeySequenceEdit>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;

namespace qbx::ui {

class OptionsHost;
class TFrmBrowse;

// The key-combination box of the General tab: one combination; a key typed alone or with Shift
// only becomes Ctrl + key; Backspace alone clears it; Shift + a key of the digit row is Shift +
// that digit; any other key with no shortcut code is ignored.
class HotKeyEdit : public QKeySequenceEdit {
    Q_OBJECT
public:
    using QKeySequenceEdit::QKeySequenceEdit;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
};

// The modal options dialog. It lives for the whole run; its option value (`options()`) is the
// run's live option set that scanning, PDF making, naming, mail and the scanner-button events
// read when they act. The value follows every change in the dialog at once; OK and Apply write
// it to the settings file, Cancel (or closing the dialog) reloads it from there.
class TFrmOptions : public QDialog {
    Q_OBJECT
public:
    enum Tab { Scanning = 0, PDF = 1, PDFProtection = 2, General = 3, Events = 4 };

    // Loads the options (LoadOptions) and the next-file preview (ShowDelCount). The main window,
    // prompts, shell and clock must outlive the dialog.
    TFrmOptions(OptionsHost& main, Prompts& prompts, Shell& shell, const Clock& clock);
    ~TFrmOptions() override;

    // The live option values.
    const settings::Options& options() const { return options_; }

    // Fills every control from the settings file, refreshes the next-file label, applies the
    // visibility list and the shortcut to the main window, sets the caption and the PDF menu's
    // default item, disables Apply.
    void LoadOptions();
    // Refreshes the next-file label (the counter is not advanced).
    void ShowDelCount();

    // What the opener does before showing: select the tab, tick "Use PDF protection" from the
    // PDF menu's protection item, refresh the next-file label, disable Apply. showOnTab then
    // shows the dialog modally.
    void prepareToShow(int tab);
    void showOnTab(int tab);

    // The folder browser behind "Browse...": returns the chosen folder, or nullopt when
    // cancelled. The default asks with the platform's folder dialog.
    using FolderBrowser = std::function<std::optional<std::string>(const std::string& initial)>;
    void setFolderBrowser(FolderBrowser browser) { browseForFolder_ = std::move(browser); }

    // The help page shown for a tab (a file of the help folder beside the program).
    static QString helpTopic(int tab);

    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildScanningTab(QWidget* page);
    void buildPdfTab(QWidget* page);
    void buildProtectionTab(QWidget* page);
    void buildGeneralTab(QWidget* page);
    void buildEventsTab(QWidget* page);
    void buildButtons();
    void connectChanges();

    // Finds the controls the option table names for each key.
    void bindControls();
    // Show the options in the controls, and read them back, as the option table binds them.
    void setControls(const settings::Options& o);
    settings::Options readControls() const;
    void onChange(QObject* source);
    void applyProtectionRules();
    void updateNextFileLabel(bool recompute);
    void addCustomPattern();
    // OK and Apply; false when the dialog must stay open.
    bool save();
    void browse();
    void showHelp();

    OptionsHost& main_;
    Prompts& prompts_;
    Shell& shell_;
    const Clock& clock_;
    settings::Options options_;
    FolderBrowser browseForFolder_;
    TFrmBrowse* browser_ = nullptr; // the folder browser, made at its first use
    bool loading_ = false;
    // Lengths shown in millimetres where the locale measures in metric units; they are stored
    // in inches all the same.
    bool metric_ = false;
    std::vector<std::pair<const settings::OptionKey*, QWidgetList>> bindings_;

public:
    // Controls, named as their object names.
    QTabWidget* PageControl1 = nullptr;
    QPushButton* BtnHelp = nullptr;
    QPushButton* BtnOK = nullptr;
    QPushButton* BtnCancel = nullptr;
    QPushButton* BtnApply = nullptr;

    // Scanning
    QComboBox* CBXScanType = nullptr;
    QComboBox* CBXJPeg = nullptr;
    QCheckBox* CHBScanMake = nullptr;
    QCheckBox* CHBDoubleFeed = nullptr;
    QCheckBox* CHBAutoRotate = nullptr;
    QCheckBox* CHBDeskew = nullptr;
    QRadioButton* RbtQSFull = nullptr;
    QRadioButton* RBTQSA4 = nullptr;
    QRadioButton* RBTQSLetter = nullptr;
    QRadioButton* RbtQSArea = nullptr;
    QButtonGroup* QuickScanGroup = nullptr;
    QDoubleSpinBox* SpinQSWidth = nullptr;
    QDoubleSpinBox* SpinQSHeight = nullptr;
    QCheckBox* CHBDitherEnhance = nullptr;
    QSpinBox* SpinDitherThreshold = nullptr;
    QSpinBox* SpinDitherDim = nullptr;

    // PDF
    QLineEdit* EditPath = nullptr;
    QPushButton* BtnBrowse = nullptr;
    QRadioButton* RbtAllowSave = nullptr;
    QRadioButton* RbtAutoSave = nullptr;
    QComboBox* CBXSaveType = nullptr;
    QLabel* LblNextFile = nullptr;
    QComboBox* CBXPageSize = nullptr;
    QComboBox* CBXDefaultPDF = nullptr;
    QListWidget* CHLPage = nullptr;
    QCheckBox* CHBSeparate = nullptr;
    QLineEdit* EditPDFAuthor = nullptr;
    QCheckBox* CHBOCR = nullptr;
    QCheckBox* CHBJBIG2 = nullptr;
    QComboBox* CBXOCRLang = nullptr;
    QRadioButton* RbtHideBookmarks0 = nullptr;
    QRadioButton* RbtHideBookmarks1 = nullptr;
    QRadioButton* RbtHideBookmarks2 = nullptr;
    QButtonGroup* BookmarksGroup = nullptr;
    QCheckBox* CHBViewPDF = nullptr;
    QCheckBox* CHBAddFiles = nullptr;
    QCheckBox* CHBDelPDF = nullptr;
    QCheckBox* CHBClosePDF = nullptr;
    QCheckBox* CHBPDFEMail = nullptr;
    QLineEdit* EditEmail = nullptr;

    // PDF Protection
    QCheckBox* CHBProtect = nullptr;
    QLineEdit* EditPWOwner = nullptr;
    QLineEdit* EditPWUser = nullptr;
    QLineEdit* EditPWOwnerConfirm = nullptr; // each password typed again
    QLineEdit* EditPWUserConfirm = nullptr;
    QComboBox* CBXEncryption = nullptr;
    QCheckBox* CheckBox[8] = {}; // CheckBox1 .. CheckBox8

    // General
    QListWidget* CLBMenu = nullptr;
    HotKeyEdit* HotKey1 = nullptr;
    QCheckBox* CHBTips = nullptr;
    QCheckBox* CHBScanStart = nullptr;
    QCheckBox* CHBStartupDel = nullptr;
    QCheckBox* CHBConfirm = nullptr;

    // Events
    QCheckBox* CHBEventScanDel = nullptr;
    QComboBox* CBXEventScanRes = nullptr;
    QComboBox* CBXEventScanPDF = nullptr;
    QRadioButton* RBTEventScanPrompt = nullptr;
    QRadioButton* RBTEventScanSave = nullptr;
    QComboBox* CBXEventScanSave = nullptr;
    QCheckBox* CHBEventScanView = nullptr;
    QCheckBox* CHBEventScanClose = nullptr;
    QCheckBox* CHBEventEmailDel = nullptr;
    QComboBox* CBXEventEmailRes = nullptr;
    QComboBox* CBXEventEmailPDF = nullptr;
    QRadioButton* RBTEventEmailPrompt = nullptr;
    QRadioButton* RBTEventEmailSave = nullptr;
    QComboBox* CBXEventEmailSave = nullptr;
    QLineEdit* EditEventEmail = nullptr;
    QCheckBox* CHBEventEmailClose = nullptr;
};

// The 14-line tooltip of the file-name pattern boxes.
QString patternTooltip();

} // namespace qbx::ui
