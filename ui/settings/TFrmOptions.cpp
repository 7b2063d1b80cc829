/*
 * Builds and runs the options dialog: five tabs of controls, named so the option table can find
 * them, and bound once to settings fields in bindControls. LoadOptions reads the settings file
 * into options_ and fills the controls through setControls. Each edit then goes through onChange,
 * which applies the protection rules, reads all controls back into options_ and enables Apply.
 * save checks the shortcut, the passwords and the output folder, writes the file and updates the
 * main window through OptionsHost; reject reloads the saved values. loading_ marks changes made by
 * the code, so they are not taken for the user's.
 */
#include "ui/settings/TFrmOptions.h"

#include "ui/settings/MainWindowOptions.h"
#include "ui/settings/OptionsHost.h"
#include "ui/settings/ShortcutCode.h"
#include "ui/delivery/TFrmBrowse.h"

#include "quillbox/common/ProgramFolder.h"
#include "quillbox/ocr/OcrLanguages.h"
#include "quillbox/pdfmaking/AutoFileName.h"
#include "quillbox/pdfmaking/PdfBuild.h"
#include "quillbox/settings/SettingsContext.h"
#include "quillbox/settings/SettingsFile.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <tuple>

namespace fs = std::filesystem;

namespace qbx::ui {

namespace {

// Inch values show as millimetres in metric locales and are converted back when read.
constexpr double kMmPerInch = 25.4;

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}
std::string ss(const QString& s) {
    return s.toStdString();
}

// Object names matter: bindControls finds controls by them, and setControls finds each password's
// confirm box by its name plus Confirm.
template <class W> W* named(W* w, const char* name) {
    w->setObjectName(name);
    return w;
}

QGroupBox* group(const QString& title, QWidget* parent) {
    auto* g = new QGroupBox(title, parent);
    return g;
}

// A check box whose text stands left of the box.
QCheckBox* leftTextCheckBox(const QString& text, const char* name, QWidget* parent) {
    auto* c = named(new QCheckBox(text, parent), name);
    // Right-to-left layout mirrors the check box, putting its text on the left.
    c->setLayoutDirection(Qt::RightToLeft);
    return c;
}

QComboBox* dropDown(const char* name, const QStringList& items, QWidget* parent) {
    auto* c = named(new QComboBox(parent), name);
    c->addItems(items);
    return c;
}

// Editable combo box of a file-name pattern. Entries are added by the dialog itself, never by
// pressing Enter, so the list holds exactly the offered patterns plus a saved custom one.
QComboBox* patternBox(const char* name, const QStringList& items, QWidget* parent) {
    auto* c = dropDown(name, items, parent);
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::NoInsert);
    c->setToolTip(patternTooltip());
    c->setMinimumContentsLength(18);
    return c;
}

QListWidget* checkList(const char* name, const QStringList& items, QWidget* parent) {
    auto* l = named(new QListWidget(parent), name);
    for (const QString& text : items) {
        auto* item = new QListWidgetItem(text, l);
        // Items can be ticked but not selected or edited; each starts unticked until setControls
        // sets it from its bit.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    return l;
}

QLabel* wrappedLabel(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    return l;
}

// A stored index outside the list leaves the list without a choice (-1).
void setIndex(QComboBox* c, int index) {
    c->setCurrentIndex(index >= 0 && index < c->count() ? index : -1);
}

// Checks one button of an exclusive group, or none (a stored value outside the listed ones).
void checkOnly(QButtonGroup* g, QAbstractButton* button) {
    // An exclusive group will not let its checked button be unticked, so exclusivity is lifted
    // while the buttons are set, which lets none end up checked.
    g->setExclusive(false);
    for (QAbstractButton* b : g->buttons())
        b->setChecked(b == button);
    g->setExclusive(true);
}

// Callers loop over rows below count(), so the item exists.
bool checked(const QListWidget* l, int row) {
    return l->item(row)->checkState() == Qt::Checked;
}
void setChecked(QListWidget* l, int row, bool on) {
    l->item(row)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

// The digit of a key of the digit row from its xkb key code, which X11 and Wayland report
// whatever the layout (10 for "1" to 19 for "0"); 0 for any other key.
int digitRowKey(quint32 nativeScanCode) {
    // Codes 10 to 18 are 1 to 9 and 19 is 0: code 12 gives Key_3, and 19 gives Key_0.
    if (nativeScanCode < 10 || nativeScanCode > 19)
        return 0;
    return nativeScanCode == 19 ? Qt::Key_0 : Qt::Key_1 + int(nativeScanCode - 10);
}

// The same ten entries serve the resolution lists of the scan and email buttons.
const QStringList kEventResolutions{"100 color", "100 mono",  "150 color", "150 mono",  "200 color",
                                    "200 mono",  "300 color", "300 mono",  "600 color", "600 mono"};

} // namespace

QString patternTooltip() {
    // One line per placeholder; the result is the tooltip of each pattern box.
    return QStringList{
        "yyyy will be replaced with year (4)",        "yy will be replaced with year (2)",
        "mmmm will be replaced with month name",      "mmm will be replaced with short month name",
        "mm will be replaced with month (2)",         "dddd will be replaced with day name",
        "ddd will be replaced with short day name",   "dd will be replaced with day (2)",
        "xxxx will be replaced with file number (4)", "xxx will be replaced with file number (3)",
        "xx will be replaced with file number (2)",   "x will be replaced with file number (1)",
        "UserName will be replaced with User's Name", "PCName will be replaced with the PC Name"}
        .join('\n');
}

// ---------------------------------------------------------------------------------------------
// HotKeyEdit

void HotKeyEdit::keyPressEvent(QKeyEvent* event) {
    int key = event->key();
    // Tab and Backtab move the focus as in any other field instead of being recorded as a
    // shortcut.
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
        QWidget::focusNextPrevChild(key == Qt::Key_Tab); // the box itself swallows Tab
        event->accept();
        return;
    }
    // A lone modifier or an unidentified key is swallowed and leaves the shortcut as it was, so
    // pressing Ctrl before T does not end the entry.
    if (key == Qt::Key_Control || key == Qt::Key_Shift || key == Qt::Key_Alt ||
        key == Qt::Key_Meta || key == Qt::Key_AltGr || key == 0 || key == Qt::Key_unknown) {
        event->accept();
        return;
    }
    // Meta and keypad modifiers are dropped, since the stored code has bits only for Ctrl, Shift
    // and Alt.
    Qt::KeyboardModifiers mods =
        event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    // Shift turns the digits into signs on most layouts (Shift+1 arrives as "!"), and signs have
    // no code. The digit keys do, and Qt's shortcuts match Shift + digit on these keys.
    if ((mods & Qt::ShiftModifier) &&
        shortcutCode(QKeySequence(QKeyCombination(Qt::Key(key)))) == 0) {
        // Only when the key has no code: Shift+1 arriving as Key_Exclam is turned back into Key_1
        // by its scan code.
        if (const int digit = digitRowKey(event->nativeScanCode()))
            key = digit;
    }
    // Backspace alone clears the shortcut, which is stored as 0; with a modifier it is recorded
    // like any other key.
    if (key == Qt::Key_Backspace && mods == Qt::NoModifier) {
        clear();
        emit editingFinished();
        event->accept();
        return;
    }
    // A plain key would fire while the user types anywhere; it becomes Ctrl + key.
    if (!(mods & (Qt::ControlModifier | Qt::AltModifier)))
        mods |= Qt::ControlModifier;
    // Shift alone counts as plain here, so Shift+F5 is stored as Ctrl+Shift+F5.
    const QKeySequence keys(QKeyCombination(mods, Qt::Key(key)));
    event->accept();
    // A key the settings file has no code for would be saved as no shortcut at all.
    if (shortcutCode(keys) == 0)
        return;
    setKeySequence(keys);
    emit editingFinished();
}

void HotKeyEdit::keyReleaseEvent(QKeyEvent* event) {
    // Releases are accepted and not passed on, so only keyPressEvent shapes the shortcut.
    event->accept();
}

// ---------------------------------------------------------------------------------------------
// TFrmOptions

TFrmOptions::TFrmOptions(OptionsHost& main, Prompts& prompts, Shell& shell, const Clock& clock)
    : QDialog(main.optionsParent()), main_(main), prompts_(prompts), shell_(shell), clock_(clock) {
    setObjectName("FrmOptions");
    setModal(true);
    // Read once, before the tabs are built: it chooses the unit labels, the spin box ranges, the
    // page-size texts and the conversions in setControls and readControls.
    metric_ = QLocale().measurementSystem() == QLocale::MetricSystem;
    browseForFolder_ = [this](const std::string& initial) -> std::optional<std::string> {
        // Made on first use, as a child of the dialog, and kept for later browsing.
        if (!browser_)
            browser_ = new TFrmBrowse(this);
        const std::string chosen = browser_->BrowseForFolder(initial);
        if (chosen == initial)
            return std::nullopt; // cancelled, or the same folder again
        return chosen;
    };

    auto* layout = new QVBoxLayout(this);
    PageControl1 = named(new QTabWidget(this), "PageControl1");
    layout->addWidget(PageControl1);
    const char* tabNames[] = {"Scanning", "PDF", "PDF Protection", "General", "Events"};
    const char* pageNames[] = {"TabScanning", "TabPDF", "TabProtection", "TabGeneral", "TabEvents"};
    // The tabs are added in the order of the Scanning, PDF, PDFProtection, General and Events
    // indices that widget() and setCurrentIndex use below.
    for (int i = 0; i < 5; ++i) {
        auto* page = named(new QWidget(PageControl1), pageNames[i]);
        PageControl1->addTab(page, tabNames[i]);
    }
    buildScanningTab(PageControl1->widget(Scanning));
    buildPdfTab(PageControl1->widget(PDF));
    buildProtectionTab(PageControl1->widget(PDFProtection));
    buildGeneralTab(PageControl1->widget(General));
    buildEventsTab(PageControl1->widget(Events));
    // buildButtons appends its row to the layout made above, so it comes after the tabs.
    buildButtons();
    // The dialog takes its contents' size hint and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Order matters: connectChanges finds the controls with findChildren, so every tab must exist;
    // bindControls throws when a name in the option table has no control; LoadOptions needs both.
    connectChanges();
    bindControls();

    LoadOptions();
    ShowDelCount();
}

TFrmOptions::~TFrmOptions() {
    // The controls outlive this part of the object; whatever they emit while they are torn
    // down must not reach the change handler.
    HotKey1->removeEventFilter(this);
    // findChildren also reaches the group boxes and the button groups made with the dialog as
    // parent.
    for (QObject* child : findChildren<QObject*>())
        disconnect(child, nullptr, this, nullptr);
}

void TFrmOptions::buildScanningTab(QWidget* page) {
    auto* v = new QVBoxLayout(page);

    auto* scan = group("Scan options", page);
    auto* sg = new QGridLayout(scan);
    // Both other ways show the scanner's own dialog; the third keeps each page in a file of the
    // scan folder until the run ends, which long feeder runs need.
    CBXScanType = dropDown(
        "CBXScanType",
        {"Advanced (default)", "Scanner's own dialog", "Scanner's own dialog, pages through files"},
        scan);
    // Twelve qualities from 100 down to 45 in steps of 5; with twelve visible items the whole list
    // opens without scrolling.
    CBXJPeg = dropDown("CBXJPeg",
                       {"100 (high quality, large PDFs)", "95", "90", "85", "80", "75", "70", "65",
                        "60", "55", "50", "45 (low quality, small PDFs)"},
                       scan);
    CBXJPeg->setMaxVisibleItems(12);
    CHBScanMake = leftTextCheckBox("Make PDF after scan:", "CHBScanMake", scan);
    sg->addWidget(new QLabel("Scan type:", scan), 0, 0);
    sg->addWidget(CBXScanType, 0, 1);
    sg->addWidget(new QLabel("JPeg save quality (color):", scan), 1, 0);
    sg->addWidget(CBXJPeg, 1, 1);
    sg->addWidget(CHBScanMake, 2, 0, Qt::AlignLeft);
    CHBDoubleFeed = leftTextCheckBox("Double feed detection:", "CHBDoubleFeed", scan);
    CHBDoubleFeed->setToolTip("Switches the document feeder's double-feed sensors on, where the "
                              "scanner has them: two sheets pulled in at once stop the feeder");
    sg->addWidget(CHBDoubleFeed, 3, 0, Qt::AlignLeft);
    CHBAutoRotate = leftTextCheckBox("Turn pages upright:", "CHBAutoRotate", scan);
    CHBAutoRotate->setToolTip("Each scanned page whose text is sideways or upside down is turned "
                              "upright; pages with too little text stay as they are");
    sg->addWidget(CHBAutoRotate, 4, 0, Qt::AlignLeft);
    CHBDeskew = leftTextCheckBox("Straighten pages:", "CHBDeskew", scan);
    CHBDeskew->setToolTip("The skew of each scanned page is measured; Make PDF straightens the "
                          "page by it, while the page file stays as scanned");
    sg->addWidget(CHBDeskew, 5, 0, Qt::AlignLeft);
    // Column 2 takes the stretch, so the labels and drop-downs in columns 0 and 1 keep their
    // natural widths.
    sg->setColumnStretch(2, 1);
    v->addWidget(scan);

    auto* crop = group("Quickscan cropping", page);
    auto* cg = new QGridLayout(crop);
    RbtQSFull = named(new QRadioButton("Use full area", crop), "RbtQSFull");
    RBTQSA4 = named(new QRadioButton("A4", crop), "RBTQSA4");
    RBTQSLetter = named(new QRadioButton("Letter", crop), "RBTQSLetter");
    RbtQSArea = named(new QRadioButton("Crop to", crop), "RbtQSArea");
    // The group belongs to the dialog; setControls reaches it through a button's group() to check
    // one radio button or none.
    QuickScanGroup = new QButtonGroup(this);
    for (auto* b : {RbtQSFull, RBTQSA4, RBTQSLetter, RbtQSArea})
        QuickScanGroup->addButton(b);
    // Both spin boxes show the same unit, and readControls converts millimetres back to inches.
    auto inchBox = [this, crop](const char* name) {
        auto* s = named(new QDoubleSpinBox(crop), name);
        if (metric_) {
            // Whole millimetres, within the 0.1 to 25 inches that can be stored.
            s->setRange(3, 635);
            s->setSingleStep(1);
            s->setDecimals(0);
        } else {
            s->setRange(0.1, 25);
            s->setSingleStep(0.1);
            s->setDecimals(1);
        }
        return s;
    };
    SpinQSWidth = inchBox("SpinQSWidth");
    SpinQSHeight = inchBox("SpinQSHeight");
    cg->addWidget(RbtQSFull, 0, 0);
    cg->addWidget(RBTQSA4, 0, 1);
    cg->addWidget(RBTQSLetter, 0, 2);
    auto* area = new QHBoxLayout;
    area->addWidget(RbtQSArea);
    area->addWidget(SpinQSWidth);
    area->addWidget(new QLabel("by", crop));
    area->addWidget(SpinQSHeight);
    area->addWidget(named(new QLabel(metric_ ? "mm" : "inches", crop), "LblQSUnit"));
    area->addStretch();
    cg->addLayout(area, 1, 0, 1, 4);
    cg->setColumnStretch(3, 1);
    v->addWidget(crop);

    auto* mono = group("Mono dithering", page);
    auto* mg = new QGridLayout(mono);
    CHBDitherEnhance = named(new QCheckBox("Dither enhance:", mono), "CHBDitherEnhance");
    // Both values are percentages; setValue clamps a stored value into 50 to 95 for the threshold
    // and 20 to 95 for the dimmer.
    auto percentBox = [mono](const char* name, int low, int high) {
        auto* s = named(new QSpinBox(mono), name);
        s->setRange(low, high);
        return s;
    };
    SpinDitherThreshold = percentBox("SpinDitherThreshold", 50, 95);
    SpinDitherDim = percentBox("SpinDitherDim", 20, 95);
    mg->addWidget(CHBDitherEnhance, 0, 0, 1, 3);
    mg->addWidget(new QLabel("White threshold:", mono), 1, 0);
    mg->addWidget(SpinDitherThreshold, 1, 1);
    mg->addWidget(new QLabel("%", mono), 1, 2);
    mg->addWidget(new QLabel("Dimmer:", mono), 2, 0);
    mg->addWidget(SpinDitherDim, 2, 1);
    mg->addWidget(new QLabel("%", mono), 2, 2);
    // The explanation spans the three rows beside the controls, and the 240-pixel minimum of
    // column 3 keeps it from wrapping into a narrow strip.
    mg->addWidget(wrappedLabel("Enhance will 'darken' non-white areas to create a more readable "
                               "mono PDF. Pixels below the white threshold will be 'darkened' to "
                               "the dimmer level.",
                               mono),
                  0, 3, 3, 1);
    mg->addWidget(wrappedLabel("Mono dithering ONLY works when scanning in color, even when "
                               "making mono PDFs.",
                               mono),
                  3, 0, 1, 4);
    mg->setColumnStretch(3, 1);
    mg->setColumnMinimumWidth(3, 240);
    v->addWidget(mono);
    v->addStretch();
}

void TFrmOptions::buildPdfTab(QWidget* page) {
    auto* v = new QVBoxLayout(page);

    auto* name = group("PDF Filename", page);
    auto* ng = new QGridLayout(name);
    EditPath = named(new QLineEdit(name), "EditPath");
    EditPath->setMinimumWidth(260);
    BtnBrowse = named(new QPushButton("Browse...", name), "BtnBrowse");
    RbtAllowSave = named(new QRadioButton("Prompt for filename", name), "RbtAllowSave");
    RbtAutoSave = named(new QRadioButton("Use auto-saving with format:", name), "RbtAutoSave");
    // Editable; addCustomPattern later adds a saved pattern that is not among these three.
    CBXSaveType =
        patternBox("CBXSaveType", {"yyyy_mm_dd_x.pdf", "UserName_x.pdf", "PCName_x.pdf"}, name);
    // Filled by updateNextFileLabel and shown only while auto-saving is chosen.
    LblNextFile = named(new QLabel(name), "LblNextFile");
    ng->addWidget(new QLabel("Default folder for PDF file output:", name), 0, 0, 1, 3);
    ng->addWidget(EditPath, 1, 0, 1, 2);
    ng->addWidget(BtnBrowse, 1, 2);
    ng->addWidget(RbtAllowSave, 2, 0, 1, 3);
    ng->addWidget(RbtAutoSave, 3, 0);
    ng->addWidget(CBXSaveType, 3, 1, 1, 2);
    ng->addWidget(LblNextFile, 4, 0, 1, 3);
    ng->setColumnStretch(1, 1);
    v->addWidget(name);

    auto* output = group("PDF output", page);
    auto* og = new QGridLayout(output);
    // Both lists keep Letter first and A4 second, so an index means the same page in either unit.
    CBXPageSize = dropDown("CBXPageSize",
                           metric_ ? QStringList{"Letter (216 x 279 mm)", "A4 (210 x 297 mm)"}
                                   : QStringList{"Letter (8.5\" x 11\")", "A4 (8.3\" x 11.7\")"},
                           output);
    CBXDefaultPDF = dropDown("CBXDefaultPDF", {"Color", "Black & White"}, output);
    CHLPage = checkList(
        "CHLPage", {"Expand to bigger scans", "Shrink to smaller scans", "Auto-landscape"}, output);
    // Exactly three rows high: the row height times 3, the frame on both sides and 2 pixels.
    CHLPage->setFixedHeight(CHLPage->sizeHintForRow(0) * 3 + 2 * CHLPage->frameWidth() + 2);
    CHBSeparate = leftTextCheckBox("Separate file for each page", "CHBSeparate", output);
    RbtHideBookmarks0 = named(new QRadioButton("Show", output), "RbtHideBookmarks0");
    RbtHideBookmarks1 = named(new QRadioButton("Hide", output), "RbtHideBookmarks1");
    RbtHideBookmarks2 = named(new QRadioButton("Show if >1 page", output), "RbtHideBookmarks2");
    BookmarksGroup = new QButtonGroup(this);
    for (auto* b : {RbtHideBookmarks0, RbtHideBookmarks1, RbtHideBookmarks2})
        BookmarksGroup->addButton(b);
    og->addWidget(new QLabel("Default page:", output), 0, 0);
    og->addWidget(CBXPageSize, 0, 1);
    og->addWidget(new QLabel("Default PDF:", output), 1, 0);
    og->addWidget(CBXDefaultPDF, 1, 1);
    og->addWidget(CHBSeparate, 2, 0, 1, 2, Qt::AlignLeft);
    og->addWidget(new QLabel("Page fitting:", output), 0, 2, Qt::AlignTop);
    og->addWidget(CHLPage, 0, 3, 3, 1, Qt::AlignTop);
    auto* marks = new QHBoxLayout;
    marks->addWidget(new QLabel("Bookmarks:", output));
    marks->addWidget(RbtHideBookmarks0);
    marks->addWidget(RbtHideBookmarks1);
    marks->addWidget(RbtHideBookmarks2);
    marks->addStretch();
    og->addLayout(marks, 3, 0, 1, 4);
    // The languages offered are those whose data is installed; another ("eng+deu", or one
    // still to be installed) can be typed, and Make PDF names the package a missing one needs.
    CHBOCR = named(new QCheckBox("Make text searchable (OCR)", output), "CHBOCR");
    QStringList languages;
    for (const std::string& l : ocr::InstalledLanguages())
        languages << QString::fromStdString(l);
    // The list is empty when no language data is installed; with NoInsert a typed language never
    // joins the list.
    CBXOCRLang = dropDown("CBXOCRLang", languages, output);
    CBXOCRLang->setEditable(true);
    CBXOCRLang->setInsertPolicy(QComboBox::NoInsert);
    CBXOCRLang->setToolTip("Language of the text; several joined with +, e.g. eng+deu");
    auto* ocrRow = new QHBoxLayout;
    ocrRow->addWidget(CHBOCR);
    ocrRow->addWidget(new QLabel("Language:", output));
    ocrRow->addWidget(CBXOCRLang);
    ocrRow->addStretch();
    og->addLayout(ocrRow, 4, 0, 1, 4);
    CHBJBIG2 = named(new QCheckBox("Smaller black-and-white pages (JBIG2)", output), "CHBJBIG2");
    CHBJBIG2->setToolTip("Each black-and-white page as lossless JBIG2 where that is smaller than "
                         "Group 4; needs a PDF 1.4 reader");
    og->addWidget(CHBJBIG2, 5, 0, 1, 4, Qt::AlignLeft);
    EditPDFAuthor = named(new QLineEdit(output), "EditPDFAuthor");
    EditPDFAuthor->setToolTip("The author written into each PDF's document information");
    auto* authorLabel = new QLabel("Author:", output);
    authorLabel->setBuddy(EditPDFAuthor);
    og->addWidget(authorLabel, 6, 0);
    og->addWidget(EditPDFAuthor, 6, 1, 1, 3);
    og->setColumnStretch(3, 1);
    v->addWidget(output);

    auto* after = group("After creating PDF", page);
    auto* ag = new QGridLayout(after);
    CHBViewPDF = named(new QCheckBox("View PDF", after), "CHBViewPDF");
    CHBAddFiles = named(new QCheckBox("Add PDF to Recent list", after), "CHBAddFiles");
    CHBDelPDF = named(new QCheckBox("Delete pages", after), "CHBDelPDF");
    CHBClosePDF = named(new QCheckBox("Close Quillbox", after), "CHBClosePDF");
    CHBPDFEMail = named(new QCheckBox("Email to:", after), "CHBPDFEMail");
    EditEmail = named(new QLineEdit(after), "EditEmail");
    ag->addWidget(CHBViewPDF, 0, 0);
    ag->addWidget(CHBAddFiles, 0, 1);
    ag->addWidget(CHBDelPDF, 1, 0);
    ag->addWidget(CHBClosePDF, 1, 1);
    ag->addWidget(CHBPDFEMail, 2, 0);
    ag->addWidget(EditEmail, 2, 1, 1, 2);
    ag->setColumnStretch(2, 1);
    v->addWidget(after);
    v->addStretch();

    // Browsing writes into EditPath, whose textChanged reaches onChange as typing would.
    connect(BtnBrowse, &QPushButton::clicked, this, &TFrmOptions::browse);
}

void TFrmOptions::buildProtectionTab(QWidget* page) {
    auto* v = new QVBoxLayout(page);
    // prepareToShow sets this box from the main window's protection item, and save sends its value
    // back there.
    CHBProtect = named(new QCheckBox("Use PDF protection", page), "CHBProtect");
    v->addWidget(CHBProtect);

    auto* pw = group("PDF password", page);
    auto* pg = new QGridLayout(pw);
    EditPWOwner = named(new QLineEdit(pw), "EditPWOwner");
    EditPWUser = named(new QLineEdit(pw), "EditPWUser");
    EditPWOwnerConfirm = named(new QLineEdit(pw), "EditPWOwnerConfirm");
    EditPWUserConfirm = named(new QLineEdit(pw), "EditPWUserConfirm");
    // The four boxes are masked; setControls fills each confirm box from its password, and save
    // compares the pairs.
    for (QLineEdit* e : {EditPWOwner, EditPWUser, EditPWOwnerConfirm, EditPWUserConfirm}) {
        e->setEchoMode(QLineEdit::Password);
        e->setMinimumWidth(160);
    }
    // A password typed over one that could not be deciphered replaces it when saved.
    connect(EditPWOwner, &QLineEdit::textEdited, this, [this] {
        // Only textEdited clears these: setText from setControls does not emit it, so loading a
        // password keeps its notice.
        options_.ownerPasswordUndeciphered.clear();
        options_.ownerPasswordProblem.clear();
        EditPWOwner->setPlaceholderText({});
        EditPWOwner->setToolTip({});
    });
    connect(EditPWUser, &QLineEdit::textEdited, this, [this] {
        options_.userPasswordUndeciphered.clear();
        options_.userPasswordProblem.clear();
        EditPWUser->setPlaceholderText({});
        EditPWUser->setToolTip({});
    });
    pg->addWidget(new QLabel("Owner Password:", pw), 0, 0);
    pg->addWidget(EditPWOwner, 0, 1);
    pg->addWidget(new QLabel("Confirm:", pw), 0, 2);
    pg->addWidget(EditPWOwnerConfirm, 0, 3);
    pg->addWidget(new QLabel("User Password:", pw), 1, 0);
    pg->addWidget(EditPWUser, 1, 1);
    pg->addWidget(new QLabel("Confirm:", pw), 1, 2);
    pg->addWidget(EditPWUserConfirm, 1, 3);
    pg->addWidget(wrappedLabel("See help for explanation of owner and user passwords.", pw), 2, 0,
                  1, 5);
    pg->setColumnStretch(4, 1);

    // In the order of the ProtectionCipher values. RC4 stays for readers too old for AES.
    auto* strength = group("Encryption", page);
    auto* stl = new QVBoxLayout(strength);
    CBXEncryption = dropDown(
        "CBXEncryption", {"RC4 40 bit (weak)", "RC4 128 bit (weak)", "AES 128 bit", "AES 256 bit"},
        strength);
    stl->addWidget(CBXEncryption);
    stl->addStretch();

    auto* top = new QHBoxLayout;
    top->addWidget(pw, 1);
    top->addWidget(strength);
    v->addLayout(top);

    auto* perms = group("Protection options", page);
    auto* permg = new QGridLayout(perms);
    const char* texts[8] = {"Allow document print",
                            "Allow text and graphics to be copied",
                            "Allow modifications to document",
                            "Allow notes to be added or modified",
                            "Allow form fields to be filled in",
                            "Allow copy with accessibility features",
                            "Allow document assemble",
                            "Allow high resolution printing"};
    // Boxes 1 to 4 fill the first column and 5 to 8 the second; CheckBox[i] is named CheckBox(i+1)
    // for the option table, and applyProtectionRules uses these indices.
    for (int i = 0; i < 8; ++i) {
        CheckBox[i] = new QCheckBox(texts[i], perms);
        CheckBox[i]->setObjectName(QString("CheckBox%1").arg(i + 1));
        permg->addWidget(CheckBox[i], i % 4, i / 4);
    }
    v->addWidget(perms);
    v->addStretch();
}

void TFrmOptions::buildGeneralTab(QWidget* page) {
    auto* v = new QVBoxLayout(page);

    auto* user = group("User options", page);
    auto* ug = new QGridLayout(user);
    QStringList entries;
    // The array has VisibilityEntryCount entries, so row i of CLBMenu is bit i of the flags.
    for (const QString& t : visibilityEntryTexts())
        entries << t;
    CLBMenu = checkList("CLBMenu", entries, user);
    // At least ten rows high, one per entry.
    CLBMenu->setMinimumHeight(CLBMenu->sizeHintForRow(0) * 10 + 2 * CLBMenu->frameWidth() + 2);
    HotKey1 = named(new HotKeyEdit(user), "HotKey1");
    HotKey1->setClearButtonEnabled(true);
    ug->addWidget(new QLabel("Visible menu/button options:", user), 0, 0);
    ug->addWidget(CLBMenu, 1, 0);
    ug->addWidget(new QLabel("* Shortcut to enable Tools, Options:", user), 2, 0);
    ug->addWidget(HotKey1, 3, 0);

    auto* startup = group("Startup options", page);
    auto* sl = new QVBoxLayout(startup);
    CHBTips = named(new QCheckBox("Show tip of the day", startup), "CHBTips");
    CHBScanStart = named(new QCheckBox("Scan at startup", startup), "CHBScanStart");
    CHBStartupDel = named(new QCheckBox("Delete pages", startup), "CHBStartupDel");
    sl->addWidget(CHBTips);
    sl->addWidget(CHBScanStart);
    sl->addWidget(CHBStartupDel);
    sl->addStretch();

    auto* deleting = group("Page deleting", page);
    auto* dl = new QVBoxLayout(deleting);
    CHBConfirm =
        named(new QCheckBox("Confirm before deleting scanned pages", deleting), "CHBConfirm");
    dl->addWidget(CHBConfirm);
    dl->addStretch();

    auto* right = new QVBoxLayout;
    right->addWidget(startup);
    right->addWidget(deleting);
    right->addStretch();
    auto* h = new QHBoxLayout;
    h->addWidget(user, 1);
    h->addLayout(right);
    v->addLayout(h);
    v->addStretch();
}

void TFrmOptions::buildEventsTab(QWidget* page) {
    auto* v = new QVBoxLayout(page);
    v->addWidget(new QLabel("Events occur when you click on the buttons on your scanner.  ", page));

    auto* scan = group("Scan button", page);
    auto* sg = new QGridLayout(scan);
    CHBEventScanDel = named(new QCheckBox("Delete any previous pages", scan), "CHBEventScanDel");
    CBXEventScanRes = dropDown("CBXEventScanRes", kEventResolutions, scan);
    CBXEventScanPDF = dropDown("CBXEventScanPDF", {"Manual", "Auto - Color", "Auto - Mono"}, scan);
    RBTEventScanPrompt = named(new QRadioButton("Prompt for filename", scan), "RBTEventScanPrompt");
    RBTEventScanSave =
        named(new QRadioButton("Use auto-saving with format:", scan), "RBTEventScanSave");
    CBXEventScanSave = patternBox("CBXEventScanSave",
                                  {"yyyy_mm_dd_x.pdf", "UserName_x.pdf", "PCName_x.pdf"}, scan);
    CHBEventScanView = named(new QCheckBox("View PDF", scan), "CHBEventScanView");
    CHBEventScanClose = named(new QCheckBox("Close Quillbox", scan), "CHBEventScanClose");
    sg->addWidget(CHBEventScanDel, 0, 0, 1, 4);
    sg->addWidget(new QLabel("Resolution:", scan), 1, 0);
    sg->addWidget(CBXEventScanRes, 1, 1);
    sg->addWidget(new QLabel("Make PDF:", scan), 1, 2);
    sg->addWidget(CBXEventScanPDF, 1, 3);
    sg->addWidget(RBTEventScanPrompt, 2, 0, 1, 4);
    sg->addWidget(RBTEventScanSave, 3, 0, 1, 2);
    sg->addWidget(CBXEventScanSave, 3, 2, 1, 2);
    auto* scanThen = new QHBoxLayout;
    scanThen->addWidget(new QLabel("Then:", scan));
    scanThen->addWidget(CHBEventScanView);
    scanThen->addWidget(CHBEventScanClose);
    scanThen->addStretch();
    sg->addLayout(scanThen, 4, 0, 1, 4);
    sg->setColumnStretch(4, 1);
    // Grouped so the two buttons exclude each other; the group is kept only as a child of the
    // dialog.
    auto* scanRadios = new QButtonGroup(this);
    scanRadios->addButton(RBTEventScanPrompt);
    scanRadios->addButton(RBTEventScanSave);

    auto* mail = group("Email button", page);
    auto* mg = new QGridLayout(mail);
    CHBEventEmailDel = named(new QCheckBox("Delete any previous pages", mail), "CHBEventEmailDel");
    CBXEventEmailRes = dropDown("CBXEventEmailRes", kEventResolutions, mail);
    CBXEventEmailPDF = dropDown("CBXEventEmailPDF", {"Color", "Mono"}, mail);
    RBTEventEmailPrompt =
        named(new QRadioButton("Prompt for filename", mail), "RBTEventEmailPrompt");
    RBTEventEmailSave =
        named(new QRadioButton("Use auto-saving with format:", mail), "RBTEventEmailSave");
    CBXEventEmailSave = patternBox(
        "CBXEventEmailSave",
        {"attach.pdf", "scan.pdf", "yyyy_mm_dd_x.pdf", "UserName_x.pdf", "PCName_x.pdf"}, mail);
    EditEventEmail = named(new QLineEdit(mail), "EditEventEmail");
    CHBEventEmailClose = named(new QCheckBox("Close Quillbox", mail), "CHBEventEmailClose");
    mg->addWidget(CHBEventEmailDel, 0, 0, 1, 4);
    mg->addWidget(new QLabel("Resolution:", mail), 1, 0);
    mg->addWidget(CBXEventEmailRes, 1, 1);
    mg->addWidget(new QLabel("Make PDF:", mail), 1, 2);
    mg->addWidget(CBXEventEmailPDF, 1, 3);
    mg->addWidget(RBTEventEmailPrompt, 2, 0, 1, 4);
    mg->addWidget(RBTEventEmailSave, 3, 0, 1, 2);
    mg->addWidget(CBXEventEmailSave, 3, 2, 1, 2);
    mg->addWidget(new QLabel("Email to:", mail), 4, 0);
    mg->addWidget(EditEventEmail, 4, 1, 1, 3);
    auto* note = new QLabel("Leave blank to choose email recipient when scanning", mail);
    QFont small = note->font();
    small.setItalic(true);
    note->setFont(small);
    mg->addWidget(note, 5, 1, 1, 4);
    auto* mailThen = new QHBoxLayout;
    mailThen->addWidget(new QLabel("Then:", mail));
    mailThen->addWidget(CHBEventEmailClose);
    mailThen->addStretch();
    mg->addLayout(mailThen, 6, 0, 1, 4);
    mg->setColumnStretch(4, 1);
    auto* mailRadios = new QButtonGroup(this);
    mailRadios->addButton(RBTEventEmailPrompt);
    mailRadios->addButton(RBTEventEmailSave);

    v->addWidget(scan);
    v->addWidget(mail);
    v->addStretch();
}

void TFrmOptions::buildButtons() {
    auto* row = new QHBoxLayout;
    BtnHelp = named(new QPushButton("Help", this), "BtnHelp");
    BtnOK = named(new QPushButton("OK", this), "BtnOK");
    BtnCancel = named(new QPushButton("Cancel", this), "BtnCancel");
    BtnApply = named(new QPushButton("Apply", this), "BtnApply");
    // Only OK stays default and autoDefault, so Enter in a field presses OK.
    BtnOK->setDefault(true);
    // Off until onChange runs, so it marks unsaved edits; save returns at once while it is off.
    BtnApply->setEnabled(false);
    for (QPushButton* b : {BtnHelp, BtnOK, BtnCancel, BtnApply})
        b->setAutoDefault(false);
    BtnOK->setAutoDefault(true);
    row->addWidget(BtnHelp);
    row->addStretch();
    row->addWidget(BtnOK);
    row->addWidget(BtnCancel);
    row->addWidget(BtnApply);
    // The dialog's layout is the QVBoxLayout made in the constructor, and the row goes below the
    // tabs.
    static_cast<QVBoxLayout*>(layout())->addLayout(row);

    connect(BtnHelp, &QPushButton::clicked, this, &TFrmOptions::showHelp);
    // Cancel goes through the overridden reject, which reloads the saved values.
    connect(BtnCancel, &QPushButton::clicked, this, &TFrmOptions::reject);
    connect(BtnApply, &QPushButton::clicked, this, [this] { save(); });
    // OK closes only when save succeeds; a refused password or a failed write keeps the dialog
    // open at the problem.
    connect(BtnOK, &QPushButton::clicked, this, [this] {
        if (save())
            accept();
    });
}

void TFrmOptions::connectChanges() {
    // Every setting control reports to the one change handler, naming itself as the source.
    for (QAbstractButton* b : findChildren<QAbstractButton*>()) {
        // Push buttons run commands rather than hold settings, and buttons whose parent is HotKey1
        // belong to the shortcut box, which reports through keySequenceChanged.
        if (qobject_cast<QPushButton*>(b) || b->parentWidget() == HotKey1)
            continue;
        // In an exclusive group toggled fires for the button turned off and for the one turned on,
        // so one click can run onChange twice.
        connect(b, &QAbstractButton::toggled, this, [this, b] { onChange(b); });
    }
    for (QComboBox* c : findChildren<QComboBox*>()) {
        connect(c, &QComboBox::currentIndexChanged, this, [this, c] { onChange(c); });
        // An editable box also reports typing, which changes its text without changing its index.
        if (c->isEditable())
            connect(c, &QComboBox::editTextChanged, this, [this, c] { onChange(c); });
    }
    for (QLineEdit* e : findChildren<QLineEdit*>()) {
        // The line edits inside combo boxes, spin boxes and the shortcut box are skipped, since
        // their owners report already.
        if (qobject_cast<QComboBox*>(e->parentWidget()) || e->parentWidget() == HotKey1 ||
            qobject_cast<QAbstractSpinBox*>(e->parentWidget()))
            continue;
        connect(e, &QLineEdit::textChanged, this, [this, e] { onChange(e); });
    }
    for (QSpinBox* s : findChildren<QSpinBox*>())
        connect(s, &QSpinBox::valueChanged, this, [this, s] { onChange(s); });
    for (QDoubleSpinBox* s : findChildren<QDoubleSpinBox*>())
        connect(s, &QDoubleSpinBox::valueChanged, this, [this, s] { onChange(s); });
    // itemChanged also fires for the check states setControls sets; loading_ stops those in
    // onChange.
    for (QListWidget* l : {CHLPage, CLBMenu})
        connect(l, &QListWidget::itemChanged, this, [this, l] { onChange(l); });
    // The shortcut box reports a new sequence here, and eventFilter adds focus-in as a change.
    connect(HotKey1, &QKeySequenceEdit::keySequenceChanged, this, [this] { onChange(HotKey1); });
    HotKey1->installEventFilter(this);
}

bool TFrmOptions::eventFilter(QObject* watched, QEvent* event) {
    // Entering the shortcut box counts as a change, so Apply is ready before a key is typed.
    if (watched == HotKey1 && event->type() == QEvent::FocusIn)
        onChange(HotKey1);
    return QDialog::eventFilter(watched, event);
}

void TFrmOptions::bindControls() {
    // A name in the table without its control is a fault of the program, not of the user.
    for (const settings::OptionKey& k : settings::optionTable()) {
        QWidgetList controls;
        // k.controls holds space-separated object names; the first is the main control, and
        // further ones are a radio pair's second button or the other radio buttons in value order.
        for (const QString& name : QString(k.controls).split(' ', Qt::SkipEmptyParts)) {
            auto* w = findChild<QWidget*>(name);
            if (!w)
                throw std::logic_error("The options dialog has no control " + ss(name));
            controls << w;
        }
        if (controls.isEmpty())
            throw std::logic_error(std::string("The options dialog shows no ") + k.key);
        // Each binding keeps a pointer to its table entry, so the option table must outlive the
        // dialog.
        bindings_.emplace_back(&k, controls);
    }
}

void TFrmOptions::setControls(const settings::Options& o) {
    using Kind = settings::OptionKind;
    // setControls does not set loading_ itself; LoadOptions sets it around the call, so the
    // signals these setters raise do not count as edits.
    for (const auto& [k, controls] : bindings_) {
        QWidget* w = controls.front();
        switch (k->kind) {
        case Kind::Bool: {
            const bool on = k->field.getInt(o) != 0;
            static_cast<QAbstractButton*>(w)->setChecked(on);
            if (controls.size() == 2) // a radio pair: the second button stands for false
                static_cast<QAbstractButton*>(controls[1])->setChecked(!on);
            break;
        }
        case Kind::List:
        case Kind::ListWithBoolSeed:
        case Kind::Radio:
        case Kind::PageSize: {
            const int index = k->field.getInt(o);
            // A drop-down takes the value as its row.
            if (auto* combo = qobject_cast<QComboBox*>(w)) {
                setIndex(combo, index);
            } else {
                // Radio buttons in value order; a value outside them chooses none.
                auto* chosen = index >= 0 && index < controls.size()
                                   ? static_cast<QAbstractButton*>(controls[index])
                                   : nullptr;
                checkOnly(static_cast<QAbstractButton*>(w)->group(), chosen);
            }
            break;
        }
        case Kind::Range:
            // setValue clamps a stored value outside the spin box's range.
            static_cast<QSpinBox*>(w)->setValue(k->field.getInt(o));
            break;
        case Kind::Inches:
            // In a metric locale 8.5 inches shows as 215.9, which the spin box's zero decimals
            // round to 216.
            static_cast<QDoubleSpinBox*>(w)->setValue(k->field.getFloat(o) *
                                                      (metric_ ? kMmPerInch : 1));
            break;
        case Kind::Flags: {
            auto* list = static_cast<QListWidget*>(w);
            const int bits = k->field.getInt(o);
            // Row r is ticked when bit r is set: 5, binary 101, ticks rows 0 and 2.
            for (int row = 0; row < list->count(); ++row)
                setChecked(list, row, (bits >> row & 1) != 0);
            break;
        }
        case Kind::Integer: // the shortcut code of HotKey1
            // A code of 0, or one sequenceFromShortcutCode does not know, leaves the shortcut box
            // empty.
            static_cast<HotKeyEdit*>(w)->setKeySequence(
                sequenceFromShortcutCode(k->field.getInt(o)));
            break;
        case Kind::Text:
        case Kind::Folder:
            // A pattern box takes the text directly, so a saved custom pattern shows before
            // addCustomPattern adds it to the list.
            if (auto* combo = qobject_cast<QComboBox*>(w))
                combo->setEditText(qs(k->field.getText(o)));
            else
                static_cast<QLineEdit*>(w)->setText(qs(k->field.getText(o)));
            break;
        case Kind::Password: {
            auto* edit = static_cast<QLineEdit*>(w);
            edit->setText(qs(k->field.getText(o)));
            // A stored password needs no confirming: both boxes show it.
            if (auto* confirm = findChild<QLineEdit*>(edit->objectName() + "Confirm"))
                confirm->setText(edit->text());
            // The notice stays until the user edits the box (see the textEdited handlers).
            edit->setPlaceholderText(k->undeciphered.getText(o).empty()
                                         ? QString()
                                         : "The stored password cannot be read: type it again");
            // Why: a locked keyring is unlocked rather than typed over.
            edit->setToolTip(qs(k->problem.getText(o)));
            break;
        }
        }
    }
}

settings::Options TFrmOptions::readControls() const {
    using Kind = settings::OptionKind;
    // Starts from options_, so fields that no control shows keep their loaded values.
    settings::Options o = options_;
    for (const auto& [k, controls] : bindings_) {
        QWidget* w = controls.front();
        switch (k->kind) {
        case Kind::Bool:
            // For a radio pair the value is the opposite of the second button, so a pair with
            // neither button checked reads as true.
            k->field.setInt(o, controls.size() == 2
                                   ? !static_cast<QAbstractButton*>(controls[1])->isChecked()
                                   : static_cast<QAbstractButton*>(w)->isChecked());
            break;
        case Kind::List:
        case Kind::ListWithBoolSeed:
        case Kind::Radio:
        case Kind::PageSize: {
            int index = -1;
            if (auto* combo = qobject_cast<QComboBox*>(w)) {
                index = combo->currentIndex();
            } else {
                // The first checked button gives the index; with none checked it stays -1.
                for (int i = 0; i < controls.size() && index < 0; ++i)
                    if (static_cast<QAbstractButton*>(controls[i])->isChecked())
                        index = i;
            }
            k->field.setInt(o, index);
            break;
        }
        case Kind::Range:
            k->field.setInt(o, static_cast<QSpinBox*>(w)->value());
            break;
        case Kind::Inches: {
            const double shown = static_cast<QDoubleSpinBox*>(w)->value();
            if (!metric_) {
                k->field.setFloat(o, shown);
                break;
            }
            // Millimetres round the stored inches: a length the user left alone keeps its
            // exact stored value.
            const double stored = k->field.getFloat(options_);
            // Compared with the millimetres the stored inches show: stored 8.5 shows 216, so 216
            // keeps 8.5, while 215 stores 215 / 25.4, about 8.465.
            k->field.setFloat(o, shown == std::round(stored * kMmPerInch) ? stored
                                                                          : shown / kMmPerInch);
            break;
        }
        case Kind::Flags: {
            auto* list = static_cast<QListWidget*>(w);
            int bits = 0;
            for (int row = 0; row < list->count(); ++row)
                if (checked(list, row))
                    bits |= 1 << row;
            k->field.setInt(o, bits);
            break;
        }
        case Kind::Integer:
            // An empty shortcut box stores 0, the code for no shortcut.
            k->field.setInt(o, shortcutCode(static_cast<HotKeyEdit*>(w)->keySequence()));
            break;
        case Kind::Text:
        case Kind::Folder:
        // Passwords are read as typed; the confirm boxes are not read here, only compared in save.
        case Kind::Password:
            if (auto* combo = qobject_cast<QComboBox*>(w))
                k->field.setText(o, ss(combo->currentText()));
            else
                k->field.setText(o, ss(static_cast<QLineEdit*>(w)->text()));
            break;
        }
    }
    return o;
}

void TFrmOptions::LoadOptions() {
    const std::string folder = main_.programFolder();
    {
        const settings::SettingsFile file(main_.settingsPath());
        options_ = settings::loadOptions(file, main_.profile(), folder);
    }
    // While set, the signals raised by filling the controls neither enable Apply nor read the
    // controls back halfway.
    loading_ = true;
    setControls(options_);
    applyProtectionRules();
    loading_ = false;
    // Read back after the protection rules may have forced ticks and the spin boxes clamped
    // values, so options_ matches what the controls show.
    options_ = readControls();
    updateNextFileLabel(true); // the loaded pattern, not one typed and then cancelled

    // The main window's visibility and default PDF item are applied on each load too, so leaving
    // the dialog with Cancel puts them back.
    main_.applyVisibility(options_);
    setWindowTitle(qs("Options [Profile: " + main_.profile() + "]"));
    BtnApply->setEnabled(false);
    main_.setPdfDefaultItem(options_.pdfDefaultIndex);
    // Runs after the controls are filled, so the loaded pattern is the one compared with the list.
    addCustomPattern();
}

void TFrmOptions::ShowDelCount() {
    updateNextFileLabel(true);
}

void TFrmOptions::updateNextFileLabel(bool recompute) {
    // The label follows the auto-save button on every call; the name itself is rebuilt only on
    // request.
    LblNextFile->setVisible(RbtAutoSave->isChecked());
    if (!recompute)
        return;
    // The clock given to the dialog supplies the date the name is built from.
    const pdfmaking::NamingEnvironment env{
        {main_.settingsPath(), main_.profile()}, &clock_, nullptr};
    std::string next;
    try {
        next = pdfmaking::AutoFileName(options_.saveAsFormat, options_.outPath, false, env);
    } catch (const std::exception&) {
        // A preview never writes; an unreadable settings file just leaves the label blank.
    }
    // When AutoFileName throws, next stays empty and the label ends after "called".
    LblNextFile->setText(qs("Next file to be created will be called " + next));
}

void TFrmOptions::onChange(QObject* source) {
    // Changes the code makes while loading_ is set neither enable Apply nor read the controls
    // back.
    if (loading_)
        return;
    BtnApply->setEnabled(true);
    // The rules come first, so readControls sees the ticks the cipher forces.
    applyProtectionRules();
    options_ = readControls();
    // The name is rebuilt only when the auto-save button or the pattern was the source; other
    // edits only update the label's visibility.
    updateNextFileLabel(source == RbtAutoSave || source == CBXSaveType);
}

void TFrmOptions::applyProtectionRules() {
    // 40-bit RC4 has none of the finer permissions; every other cipher has them all.
    const bool bits40 = CBXEncryption->currentIndex() == 0;
    const bool bits128 = CBXEncryption->currentIndex() > 0;
    const bool wasLoading = loading_;
    loading_ = true; // the forced ticks are part of this change, not new ones
    // Boxes 5 to 7 (form filling, accessibility copying and assembly) are enabled only for 128-bit
    // and stronger ciphers and forced on under 40-bit.
    for (int i = 4; i <= 6; ++i) {
        CheckBox[i]->setEnabled(bits128);
        if (bits40)
            CheckBox[i]->setChecked(true);
    }
    // High-resolution printing needs a 128-bit or stronger cipher and printing allowed; otherwise
    // it is disabled, ticked under 40-bit and cleared for the rest.
    const bool highRes = bits128 && CheckBox[0]->isChecked();
    CheckBox[7]->setEnabled(highRes);
    if (!highRes)
        CheckBox[7]->setChecked(bits40);
    // The caller's state is restored, since LoadOptions calls this while loading_ is already set.
    loading_ = wasLoading;
}

void TFrmOptions::addCustomPattern() {
    const QString text = CBXSaveType->currentText();
    // A pattern not in the list, matched with case, is added and chosen, so it stays offered after
    // the box is edited.
    if (CBXSaveType->findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive) < 0) {
        const bool wasLoading = loading_;
        // Choosing the new item must not count as an edit.
        loading_ = true;
        CBXSaveType->addItem(text);
        CBXSaveType->setCurrentIndex(CBXSaveType->count() - 1);
        loading_ = wasLoading;
    }
}

bool TFrmOptions::save() {
    // Nothing changed since the last save or load: the save succeeds without touching the file.
    if (!BtnApply->isEnabled())
        return true;
    options_ = readControls();

    // With Tools, Options hidden and menuEnableFlags2 at 0, the user is sent to the shortcut box
    // instead of saving.
    if (!options_.menuEntryVisible(ToolsOptionsEntry) && options_.menuEnableFlags2 == 0) {
        const MsgButton answer = prompts_.message(
            "You must have a shortcut to re-enable the options", MsgIcon::Warning, MsgButton::Ok);
        // Only an Ok answer stops the save; any other answer lets it go on.
        if (answer == MsgButton::Ok) {
            PageControl1->setCurrentIndex(General);
            HotKey1->setFocus();
            return false;
        }
    }

    // One typing slip would lock the user out of the PDFs made with it: both boxes must agree.
    for (const auto& [edit, confirm, which] : {std::tuple{EditPWOwner, EditPWOwnerConfirm, "owner"},
                                               {EditPWUser, EditPWUserConfirm, "user"}}) {
        // The pairs are compared before the password rules, so a typing slip is reported as one.
        if (edit->text() != confirm->text()) {
            prompts_.message(std::string("The ") + which +
                                 " password and its confirmation differ. Type the " + which +
                                 " password again in both boxes.",
                             MsgIcon::Error, MsgButton::Ok);
            PageControl1->setCurrentIndex(PDFProtection);
            confirm->setFocus();
            return false;
        }
    }
    // A password a PDF cannot hold is refused here, where it was typed.
    for (const auto& [edit, which] : {std::pair{EditPWOwner, "owner"}, {EditPWUser, "user"}}) {
        // PasswordProblemText judges each password against the chosen cipher; a non-empty text
        // refuses the save.
        const std::string why =
            pdfmaking::PasswordProblemText(which, ss(edit->text()), options_.protectionCipher);
        if (!why.empty()) {
            prompts_.message(why, MsgIcon::Error, MsgButton::Ok);
            PageControl1->setCurrentIndex(PDFProtection);
            edit->setFocus();
            return false;
        }
    }
    // One that some readers will refuse is warned of when it or the cipher changes, and kept.
    if (const std::string warning = pdfmaking::PasswordReadersWarning(
            options_.ownerPassword, options_.userPassword, options_.protectionCipher);
        !warning.empty()) {
        // The warning shows only when a password or the cipher differs from what the file holds,
        // so saving other edits does not repeat it.
        const settings::Options saved = settings::loadOptions(
            settings::SettingsFile(main_.settingsPath()), main_.profile(), main_.programFolder());
        if (saved.ownerPassword != options_.ownerPassword ||
            saved.userPassword != options_.userPassword ||
            saved.protectionCipher != options_.protectionCipher)
            prompts_.message(warning, MsgIcon::Warning, MsgButton::Ok);
    }
    // Protection on with no password typed and none waiting to be typed again is warned of, and
    // still saved.
    if (options_.protectionEnabled && options_.ownerPassword.empty() &&
        options_.userPassword.empty() && options_.ownerPasswordUndeciphered.empty() &&
        options_.userPasswordUndeciphered.empty())
        prompts_.message(pdfmaking::kNoPasswordsWarning, MsgIcon::Warning, MsgButton::Ok);

    if (!options_.outPath.empty()) {
        // The controls follow every edit, so the old folder is the one last saved.
        const std::string previousOutPath =
            settings::loadOptions(settings::SettingsFile(main_.settingsPath()), main_.profile(),
                                  main_.programFolder())
                .outPath;
        std::error_code ec;
        // The question comes only when the folder is missing, creation only after Yes, and the
        // error only when creation failed with an error code; No saves the missing path as typed.
        if (!fs::is_directory(options_.outPath, ec) &&
            prompts_.message("Output path doesn't exist; create it?", MsgIcon::Confirmation,
                             MsgButton::Yes | MsgButton::No) == MsgButton::Yes &&
            !fs::create_directories(options_.outPath, ec) && ec) {
            // A folder that cannot be made would fail every PDF later: the old one stays.
            prompts_.message("The folder " + options_.outPath + " could not be created (" +
                                 (ec ? ec.message() : std::string("unknown error")) +
                                 "). The output folder stays " + previousOutPath + ".",
                             MsgIcon::Error, MsgButton::Ok);
            options_.outPath = previousOutPath;
            // The box is reset under loading_, so the correction does not count as a new edit.
            if (auto* edit = findChild<QLineEdit*>("EditPath")) {
                const bool wasLoading = loading_;
                loading_ = true;
                edit->setText(qs(previousOutPath));
                loading_ = wasLoading;
            }
        }
    }

    // A write that throws shows its message and keeps the dialog open with Apply still enabled.
    try {
        settings::SettingsFile file(main_.settingsPath());
        settings::saveOptions(file, main_.profile(), options_);
    } catch (const std::exception& e) {
        prompts_.message(e.what(), MsgIcon::Error, MsgButton::Ok);
        return false;
    }

    // The main window takes the new values only after the file is written.
    main_.setProtectionItem(options_.protectionEnabled);
    main_.applyVisibility(options_);
    main_.setPdfDefaultItem(options_.pdfDefaultIndex);
    addCustomPattern();
    BtnApply->setEnabled(false);
    return true;
}

void TFrmOptions::reject() {
    // However the dialog is left without saving, the saved values come back.
    LoadOptions();
    QDialog::reject();
}

void TFrmOptions::prepareToShow(int tab) {
    PageControl1->setCurrentIndex(tab);
    // The main window's protection item can differ from the file; when the item exists, it sets
    // the box and options_ without enabling Apply.
    if (const std::optional<bool> protect = main_.protectionItemChecked()) {
        const bool wasLoading = loading_;
        loading_ = true;
        CHBProtect->setChecked(*protect);
        loading_ = wasLoading;
        options_.protectionEnabled = CHBProtect->isChecked();
    }
    updateNextFileLabel(true); // the date may have moved on since the last showing
    // Apply starts off at each showing, so only edits made during it need saving.
    BtnApply->setEnabled(false);
}

void TFrmOptions::showOnTab(int tab) {
    prepareToShow(tab);
    // exec runs the dialog modally and returns when it closes.
    exec();
}

void TFrmOptions::browse() {
    const std::string initial = ss(EditPath->text());
    // No value back (cancelled, or the same folder) leaves the field untouched.
    if (const auto chosen = browseForFolder_(initial))
        EditPath->setText(qs(*chosen));
}

QString TFrmOptions::helpTopic(int tab) {
    switch (tab) {
    case Scanning:
        return "options.htm";
    case PDF:
        return "p_options.htm";
    case PDFProtection:
        return "pp_options.htm";
    case General:
        return "g_options.htm";
    // Events, and any index past the known tabs, open the last page.
    default:
        return "e_options.htm";
    }
}

void TFrmOptions::showHelp() {
    // Help pages come with the program (beside it in the build tree), whatever folder holds
    // the settings.
    const std::string page =
        dataFolder() + "help/" + ss(helpTopic(PageControl1->currentIndex()));
    std::error_code ec;
    // A missing file and a failed open give the same warning, naming the path.
    if (!fs::exists(page, ec) ||
        !shell_.openUrl(ss(QUrl::fromLocalFile(qs(page)).toString(QUrl::FullyEncoded))))
        prompts_.message("The help page " + page + " could not be opened.", MsgIcon::Warning,
                         MsgButton::Ok);
}

} // namespace qbx::ui
