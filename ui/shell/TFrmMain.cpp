/*
 * Builds and runs the program's main window: a page gallery above a bottom panel of Scan, Delete,
 * page count and Make PDF buttons with a scanner-options bar, plus the menu bar and two popup
 * menus. The constructor picks a run mode from marker files in the program folder and points the
 * shared settings at the matching file. It then creates the page store and gallery model and
 * starts a short single-shot timer, whose handler loads or sets aside the earlier pages, shows the
 * tips and may start a scan. EnableStuff switches the commands on and off and refreshes the page
 * count; it is called around each of these phases. An event filter on the whole application lays
 * out the panel, keeps the overlay text in place and gives send mode its key shortcuts. Closing
 * waits while an import or a scan runs, and formClose saves the geometry and writes the files
 * meant for a calling program, once.
 */
#include "TFrmMain.h"

#include "DesktopIdentity.h"
#include "TFrmAbout.h"
#include "TipDialog.h"
#include "ui/pages/GalleryModel.h"
#include "ui/pages/GalleryView.h"
#include "ui/settings/TFrmOptions.h"

#include "qbx/Version.h"
#include "quillbox/common/Arguments.h"
#include "quillbox/common/ProgramFolder.h"
#include "quillbox/common/TempFiles.h"
#include "quillbox/pages/PageStore.h"
#include "quillbox/scanning/TScanner.h"
#include "quillbox/settings/Options.h"
#include "quillbox/settings/SettingsContext.h"

#include <algorithm>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFile>
#include <QFontDatabase>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <filesystem>
#include <fstream>
#include <utility>

namespace fs = std::filesystem;

namespace qbx::ui {

namespace {

// The layout's base size. Only the width is used here, as the window's minimum width.
constexpr int kDesignWidth = 420;
constexpr int kDesignHeight = 237;
// The bottom panel's fixed height. The scanner-options bar takes its lowest 17 pixels, from y 32
// to 49.
constexpr int kPanelHeight = 49;
const QColor kWindowColour(180, 201, 223);

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Either colour may be null to leave that role alone. The background is written to both Window and
// Button, so push buttons take it as well. Auto-fill is switched on only when a background is
// given, because without it the Window colour would not be painted.
void setColours(QWidget* w, const QColor* background, const QColor* text) {
    QPalette p = w->palette();
    if (background) {
        p.setColor(QPalette::Window, *background);
        p.setColor(QPalette::Button, *background);
    }
    if (text) {
        p.setColor(QPalette::WindowText, *text);
        p.setColor(QPalette::ButtonText, *text);
    }
    w->setPalette(p);
    if (background)
        w->setAutoFillBackground(true);
}

// Packs red into the low byte, then green, then blue. For example, (180, 201, 223) gives 180 +
// 201*256 + 223*65536 = 14666164. colorFromValue below reverses this.
int valueFromColor(const QColor& c) { return c.red() | (c.green() << 8) | (c.blue() << 16); }

// The scanner bar's clickable labels: navy, underlined, hand cursor.
QLabel* optionLabel(QWidget* parent, const char* name, const QString& text) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    QFont f = l->font();
    f.setUnderline(true);
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, QColor(0, 0, 128));
    l->setPalette(p);
    l->setCursor(Qt::PointingHandCursor);
    return l;
}

} // namespace

// The inverse of valueFromColor. Bits above the third byte are dropped by the masks.
QColor colorFromValue(int value) {
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

// For example, (12, 11) gives "12 pages (11 selected)", (1, 1) gives "1 page" and (0, 0) gives "0
// pages". The selected part appears only when not every page is ticked.
QString pageCountText(int pages, int ticked) {
    QString text = QString::number(pages) + " page";
    if (pages != 1)
        text += "s";
    if (ticked != pages)
        text += " (" + QString::number(ticked) + " selected)";
    return text;
}

TFrmMain::TFrmMain(MainWindowServices services, QWidget* parent)
    : QMainWindow(parent), services_(std::move(services)) {
    setObjectName("FrmMain");
    setWindowTitle("Quillbox");
    // No maximize button, and the title bar has no resize hint.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setMinimumSize(kDesignWidth, 220);
    setWindowIcon(programIcon());
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(8);
    setFont(font);
    // Both colours are kept as packed values so that applyColorArgument can replace them and
    // derive the text colour arithmetically.
    windowColorValue_ = valueFromColor(kWindowColour);
    fontColorValue_ = valueFromColor(palette().color(QPalette::ButtonText));

    buildControls();
    buildMenus();
    connectCommands();
    // The filter is installed on qApp, so every object's events pass through eventFilter. The
    // destructor must remove it again.
    qApp->installEventFilter(this); // key preview: the window sees keys before its controls

    // Window creation, in order.
    EnableStuff(false);
    programFolder_ = qbx::programFolder();
    const bool sendMarker = fs::exists(programFolder_ + settings::SendModeSettingsFileName);
    const bool embeddedMarker = fs::exists(programFolder_ + "scan89.dll");
    // The send marker wins: if both marker files are present, the mode is Send.
    mode_ = sendMarker ? RunMode::Send : embeddedMarker ? RunMode::Embedded : RunMode::Standard;

    if (mode_ == RunMode::Send) {
        // The settings file path depends on the mode, so the mode must be settled before any
        // settings are read.
        settingsPath_ = settings::settingsFilePath(programFolder_, true);
        applySendMode();
        profile_ = settings::DefaultProfile;
        loadLogo();
    } else {
        settingsPath_ = settings::settingsFilePath(programFolder_, false);
        profile_ = settings::profileFromArguments(services_.args, false);
        if (mode_ == RunMode::Embedded)
            applyEmbeddedMode();
        const std::string make = GetArgument("make");
        // When the calling program asks for a PDF file, the Make PDF button turns into a narrow
        // finish button and the drop-down is hidden.
        if (lowerAscii(fs::path(make).extension().string()) == ".pdf") {
            BtnPDF->setText(mode_ == RunMode::Embedded ? "&Done" : "&OK");
            BtnPDF->setFixedWidth(38);
            BtnPDF2->hide();
        }
    }
    // Set before the store and the options are created, since they read the current settings.
    settings::setCurrentSettings({settingsPath_, profile_});
    // A settings file that cannot be read is left alone for the run; the user hears it once.
    if (const auto reason = settings::SettingsFile(settingsPath_).unreadableReason())
        unreadableSettings_ = settings::unreadableSettingsMessage(settingsPath_, *reason);
    workingFolder_ = programFolder_;
    // The deletion confirmation is read through a lambda each time it is needed, so a change made
    // in the options takes effect without rebuilding the store.
    store_ = std::make_unique<pages::PageStore>(
        workingFolder_, *this, *services_.prompts,
        services_.codec ? *services_.codec : pages::imagingPageCodec(),
        [this] { return options().confirmDel; });
    pagesModel_ = new GalleryModel(*store_, this);
    gallery_->setPages(pagesModel_);
    connectGallery();
    startTwinMaking();
    // The window stays inert until runStartTimer has loaded the pages. EnableStuff(true) below
    // does not undo these two calls.
    centralWidget()->setEnabled(false);
    menuBar()->setEnabled(false);

    DetectScannerEvent();
    restoreGeometry();
    {
        settings::SettingsFile ini(settingsPath_);
        // A scope of its own, so the file object is gone before the calls that open the settings
        // again.
        Encrypt1->setChecked(ini.ReadBool(profile_, settings::keys::ProtectionEnabled, false));
    }
    setEncryptCaption();
    RestoreScannerOptions();
    switchMenuStyleOn();
    applyColorArgument();
    applyTextArgument();
    setUpPdfCommands(); // Make PDF's commands and the recent-file menus
    // The previous run's deleted pages go to the Trash. Where they could not, the status line
    // says so once the start-up is over, in place of the welcome, which would hide it.
    purgeNote_ = store_->PurgeDeletedPages();

    if (GetArgument("nodrop").empty())
        gallery_->setDropsAccepted(true);
    else
        gallery_->emptyHint()->setText("Click Scan to add pages"); // drops are refused
    // Fires once, 300 ms later, from the event loop. Its handler does the slow start-up work after
    // the window has been shown.
    StartTimer->start();
    EnableStuff(true);

    // The windows that live for the whole run, created after the main window.
    FrmAbout = new TFrmAbout(services_.shell, this);
    // The window's own options are used whenever no options dialog is attached; see attachOptions.
    ownOptions_ = settings::loadOptions(settings::SettingsFile(settingsPath_), profile_, programFolder_);
    ApplyEventScanOptions();
}

TFrmMain::~TFrmMain() {
    // Workers are stopped and waited for before any member is torn down.
    store_->stopTwins(); // no worker may call back into a window being destroyed
    // The source manager is closed after the window; its listing must be over by then.
    if (scannerListing_)
        scannerListing_->waitForFinished();
    // The flag is shared with the worker and asks it to stop early. The wait then covers only the
    // work already under way.
    if (jbig2Sizing_) {
        *jbig2SizingStop_ = true;
        jbig2Sizing_->waitForFinished(); // the page being coded, at most
    }
    // Without this, qApp would keep calling eventFilter on a destroyed object.
    qApp->removeEventFilter(this);
    // The gallery goes first, silently: a title editor's focus-out would otherwise reach a
    // half-destroyed window.
    gallery_->blockSignals(true);
    delete gallery_;
    gallery_ = nullptr;
}

// In embedded mode with "-otosource", the "make" target is fixed to output.pdf in the program
// folder, whatever was passed. The name is compared in lower case, so "MAKE" matches too. Any
// other name is looked up in the arguments.
std::string TFrmMain::GetArgument(const std::string& name) const {
    if (mode_ == RunMode::Embedded && lowerAscii(name) == "make" &&
        HasArgument(services_.args, "-otosource"))
        return programFolder_ + "output.pdf";
    return qbx::GetArgument(services_.args, name);
}

void TFrmMain::buildControls() {
    auto* central = new QWidget(this);
    central->setObjectName("ClientArea");
    setCentralWidget(central);
    setColours(this, &kWindowColour, nullptr);
    setColours(central, &kWindowColour, nullptr);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    gallery_ = new GalleryView(central);
    gallery_->setObjectName("ScrollBox1");
    // Resize events of the viewport reach eventFilter, which calls galleryResized.
    gallery_->viewport()->installEventFilter(this); // its size places LblText

    // A child of the gallery, so it floats over the pages. It lets mouse events through so it
    // never blocks clicks on a tile.
    LblText = new QLabel(gallery_);
    LblText->setObjectName("LblText");
    LblText->setAlignment(Qt::AlignRight | Qt::AlignTop);
    QFont big = LblText->font();
    big.setPixelSize(19);
    LblText->setFont(big);
    LblText->setAttribute(Qt::WA_TransparentForMouseEvents);
    LblText->hide();

    layout->addWidget(gallery_, 1);

    Panel1 = new QWidget(central);
    Panel1->setObjectName("Panel1");
    Panel1->setFixedHeight(kPanelHeight);
    // Resize events of the panel reach eventFilter, which calls layoutPanel to right-align the PDF
    // buttons.
    Panel1->installEventFilter(this);
    layout->addWidget(Panel1);

    BtnScan = new QPushButton("&Scan", Panel1);
    BtnScan->setObjectName("BtnScan");
    BtnClear = new QPushButton("&Delete all pages", Panel1);
    BtnClear->setObjectName("BtnClear");
    LblCount = new QLabel("0 pages", Panel1);
    LblCount->setObjectName("LblCount");
    BtnPDF = new QPushButton("&Make PDF", Panel1);
    BtnPDF->setObjectName("BtnPDF");
    BtnPDF2 = new QPushButton(Panel1);
    BtnPDF2->setObjectName("BtnPDF2");
    BtnPDF2->setText(QString(QChar(0x25BE))); // drop-down arrow
    for (QPushButton* b : {BtnScan, BtnClear, BtnPDF, BtnPDF2})
        setColours(b, &kWindowColour, nullptr);
    // Fixed positions from the left edge. BtnPDF and BtnPDF2 get only their sizes here;
    // layoutPanel places them from the right edge.
    BtnScan->setGeometry(2, 2, 75, 27);
    BtnClear->setGeometry(80, 2, 105, 27);
    LblCount->setGeometry(190, 2, 120, 27);
    BtnPDF->resize(75, 27);
    BtnPDF2->resize(17, 27);

    PanelScannerOptions = new QWidget(Panel1);
    PanelScannerOptions->setObjectName("PanelScannerOptions");
    const QColor silver(192, 192, 192);
    setColours(PanelScannerOptions, &silver, nullptr);
    auto* bar = new QHBoxLayout(PanelScannerOptions);
    bar->setContentsMargins(4, 0, 4, 0);
    bar->setSpacing(8);
    LblScannerCaption = new QLabel("Scanner:", PanelScannerOptions);
    LblScannerCaption->setObjectName("LblScannerCaption");
    LblScanner = optionLabel(PanelScannerOptions, "LblScanner", "No Scanner selected");
    LblQuickscan = optionLabel(PanelScannerOptions, "LblQuickscan", "Quickscan");
    LblResolution = optionLabel(PanelScannerOptions, "LblResolution", "200dpi");
    LblColor = optionLabel(PanelScannerOptions, "LblColor", "Color");
    LblADF = optionLabel(PanelScannerOptions, "LblADF", "ADF");
    // Shows a setting of the options, not a menu: not underlined like the labels before it.
    LblDoubleFeed = new QLabel("Double feed: on", PanelScannerOptions);
    LblDoubleFeed->setObjectName("LblDoubleFeed");
    LblDoubleFeed->setToolTip("The document feeder stops when two sheets are pulled in at once. "
                              "Switched in Options, Scanning.");
    LblDoubleFeed->hide();
    bar->addWidget(LblScannerCaption);
    for (QLabel* l : {LblScanner, LblQuickscan, LblResolution, LblColor, LblADF, LblDoubleFeed})
        bar->addWidget(l);
    bar->addStretch();

    BtnParentDel = new QToolButton(central);
    BtnParentDel->setObjectName("BtnParentDel");
    BtnParentDel->setFixedSize(15, 15);
    BtnParentDel->setText(QString(QChar(0x00D7))); // the delete glyph the tiles copy
    BtnParentDel->hide();

    // Not a dialog: a plain object whose "title" and "filter" properties hold the open-dialog
    // settings. The filter alternates description and pattern, separated by "|".
    OpenDialog1 = new QObject(this);
    OpenDialog1->setObjectName("OpenDialog1");
    OpenDialog1->setProperty("title", "PDF file...");
    OpenDialog1->setProperty("filter", "PDF Files (*.pdf)|*.PDF|All files (*.*)|*.*");

    Image1 = new QLabel(central);
    Image1->setObjectName("Image1");
    Image1->hide();

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName("StatusBar1");
    StatusBar1->setSizeGripEnabled(false);
    StatusText = new QLabel(StatusBar1);
    StatusText->setObjectName("StatusText");
    StatusBar1->addWidget(StatusText, 1);
    setStatusBar(StatusBar1);

    StartTimer = new QTimer(this);
    StartTimer->setObjectName("StartTimer");
    StartTimer->setInterval(300);
    StartTimer->setSingleShot(true);
    connect(StartTimer, &QTimer::timeout, this, &TFrmMain::runStartTimer);

    StatusTimer = new QTimer(this);
    StatusTimer->setObjectName("StatusTimer");
    StatusTimer->setInterval(2000);
    StatusTimer->setSingleShot(true);
    connect(StatusTimer, &QTimer::timeout, this, [this] {
        StatusTimer->stop();
        StatusText->clear();
    });
}

void TFrmMain::buildMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName("MainMenu1");
    // A tag of 0 means no data is set. The recent-file entries carry 1 to 10, "Clear list" carries
    // 99 and the rotations carry their angle in degrees.
    auto item = [](QMenu* menu, const char* name, const QString& caption, int tag = 0) {
        QAction* a = menu->addAction(caption);
        a->setObjectName(name);
        if (tag)
            a->setData(tag);
        return a;
    };
    auto separator = [](QMenu* menu, const char* name) {
        QAction* a = menu->addSeparator();
        a->setObjectName(name);
        return a;
    };
    // The menu object is named with a "Menu" suffix, and its menu action takes the plain name.
    // That is the name action() finds.
    auto submenu = [this](QMenu* menu, const char* name, const QString& caption) {
        QMenu* sub = menu->addMenu(caption);
        sub->setObjectName(QString(name) + "Menu");
        sub->menuAction()->setObjectName(name);
        return sub;
    };
    // Commands without a visible menu entry keep their key combination: actions of the window.
    auto hiddenCommand = [this](const char* name, const QString& caption, const QKeySequence& keys) {
        // They are added to the window and kept in hiddenCommands_ so that EnableStuff can switch
        // them, since no menu holds them.
        auto* a = new QAction(caption, this);
        a->setObjectName(name);
        a->setShortcut(keys);
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);
        hiddenCommands_.push_back(a);
        return a;
    };

    // A menu-bar entry of its own, hidden here. Only the reduced modes show it.
    Exit2 = bar->addAction("Exit");
    Exit2->setObjectName("Exit2");
    Exit2->setVisible(false);
    connect(Exit2, &QAction::triggered, this, &QWidget::close);

    File1 = bar->addMenu("&File");
    File1->setObjectName("File1");
    MakePDF1 = item(File1, "MakePDF1", "Make PDF");
    MakePDF1->setVisible(false);
    SavePages1 = item(File1, "SavePages1", "Save Pages");
    SavePages1->setVisible(false);
    QMenu* importMenu = submenu(File1, "Recentfiles1", "Import PDF");
    item(importMenu, "Openpages1", "Browse..");
    separator(importMenu, "N12");
    for (int n = 1; n <= 10; ++n)
        item(importMenu, qPrintable(QString("Recent%1").arg(n)), QString(), n)->setVisible(false);
    separator(importMenu, "N9");
    item(importMenu, "Clearlist1", "Clear list", 99);
    item(File1, "AddPictures1", "Add pictures…");
    QMenu* viewMenu = submenu(File1, "ViewPDF1", "View PDF");
    for (int n = 1; n <= 10; ++n)
        item(viewMenu, qPrintable(QString("Recent%1b").arg(n)), QString(), n)->setVisible(false);
    item(File1, "Browse1", "Browse PDF folder...");
    QMenu* mailMenu = submenu(File1, "SendPDFEmail1", "Send PDF Email");
    for (int n = 1; n <= 10; ++n)
        item(mailMenu, qPrintable(QString("Recent%1a").arg(n)), QString(), n)->setVisible(false);
    QAction* exit1 = item(File1, "Exit1", "Exit");
    connect(exit1, &QAction::triggered, this, &QWidget::close);

    Edit1 = bar->addMenu("&Edit");
    Edit1->setObjectName("Edit1");
    item(Edit1, "Paste1", "Paste");

    Tools1 = bar->addMenu("&Tools");
    Tools1->setObjectName("Tools1");
    Options1 = item(Tools1, "Options1", "Options...");
    ToolsOptionsSeparator = separator(Tools1, "N3");
    item(Tools1, "SelectScanner1", "Select Scanner...")->setVisible(false);
    hiddenCommand("OShortcut1", "O_Shortcut", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_O));
    hiddenCommand("ZShortcut1", "Z_Shortcut", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Z));
    hiddenCommand("UShortcut1", "U_Shortcut", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_U));
    hiddenCommand("tshortcut1", "t_shortcut", QKeySequence(Qt::CTRL | Qt::Key_T));

    Help1 = bar->addMenu("&Help");
    Help1->setObjectName("Help1");
    item(Help1, "Contents1", "Contents...");
    item(Help1, "About1", "About...");

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    item(PopupMenu1, "SelectAll1", "Select All");
    item(PopupMenu1, "SelectNone1", "Select None");
    PopupMenu1->addSeparator();
    QMenu* titles = submenu(PopupMenu1, "Pagetitles1", "Page titles");
    item(titles, "Deleteall1", "Delete all");
    item(titles, "SetPagex1", "Set to \"Page x\"");
    PopupMenu1->addSeparator();
    item(PopupMenu1, "Viewpage1", "View page");
    QMenu* rotate = submenu(PopupMenu1, "Rotate1", "Rotate");
    // The captions say which way; the quarter turns have keys, so they are window actions too.
    QAction* clockwise = item(rotate, "Rotate90", QString::fromUtf8("90\u00B0 clockwise"), 90);
    QAction* counter =
        item(rotate, "Rotate270", QString::fromUtf8("90\u00B0 counter-clockwise"), 270);
    item(rotate, "Rotate180", QString::fromUtf8("180\u00B0"), 180);
    clockwise->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    counter->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));
    for (QAction* a : {clockwise, counter}) {
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);
    }
    rotate->addSeparator();
    // An exclusive group, so exactly one of "This page" and "All pages" is checked, starting with
    // "This page".
    auto* scope = new QActionGroup(this);
    QAction* thisPage = item(rotate, "Thispage1", "This page");
    QAction* allPages = item(rotate, "Allpages1", "All pages");
    for (QAction* a : {thisPage, allPages}) {
        a->setCheckable(true);
        scope->addAction(a);
    }
    thisPage->setChecked(true);
    item(PopupMenu1, "Upright1", "Turn pages upright");
    PopupMenu1->addSeparator();
    item(PopupMenu1, "Deletepage1", "Delete page");

    PDFMenu = new QMenu(this);
    PDFMenu->setObjectName("PDFMenu");
    Encrypt1 = item(PDFMenu, "Encrypt1", "Protection is off");
    Encrypt1->setCheckable(true);
    PDFMenu->addSeparator();
    PDFColor = item(PDFMenu, "PDFColor", "Color");
    // "&&" shows a single "&" rather than marking a shortcut letter.
    PDFBW = item(PDFMenu, "PDFBW", "B && W");
    N10 = separator(PDFMenu, "N10");
    PDFOptions = item(PDFMenu, "PDFOptions", "Options...");
    // The colour entry is shown as the menu's default item.
    PDFMenu->setDefaultAction(PDFColor);
    connect(BtnPDF2, &QPushButton::clicked, this, [this] {
        // Aligns the menu's right edge with the button's right edge and opens it just below the
        // button.
        PDFMenu->popup(BtnPDF2->mapToGlobal(QPoint(BtnPDF2->width() - PDFMenu->sizeHint().width(),
                                                   BtnPDF2->height())));
    });
}

// Looks the action up by object name at call time. It returns null when nothing has that name.
QAction* TFrmMain::action(const char* name) const { return findChild<QAction*>(name); }

std::string TFrmMain::outPath() const {
    // Read fresh from the settings file at each call. If no path is stored, the default output
    // folder under the program folder is used.
    return settings::SettingsFile(settingsPath_)
        .ReadString(profile_, settings::keys::OutPath, defaultOutputFolder(programFolder_));
}

void TFrmMain::attachOptions(TFrmOptions* dialog) {
    FrmOptions = dialog;
    // A null dialog falls back to the window's own options, so options_ is never left null by this
    // call.
    options_ = dialog ? &dialog->options() : &ownOptions_;
}

void TFrmMain::layoutPanel() {
    const int w = Panel1->width();
    // With a panel 420 wide, BtnPDF2 goes to x = 420 - 2 - 17 = 401 and BtnPDF to 401 - 75 = 326.
    // If BtnPDF2 is hidden, BtnPDF moves to 420 - 2 - 75 = 343.
    BtnPDF2->move(w - 2 - BtnPDF2->width(), 2);
    BtnPDF->move(BtnPDF2->x() - BtnPDF->width(), 2);
    if (BtnPDF2->isHidden())
        BtnPDF->move(w - 2 - BtnPDF->width(), 2);
    // The page count takes all the room up to Make PDF, so "12 pages (11 selected)" is never cut.
    const int countLeft = LblCount->x();
    // With LblCount at x 190 and BtnPDF at 326, the width is max(hint, 326 - 4 - 190) = 132. The
    // label is never narrower than its text.
    LblCount->resize(std::max(LblCount->sizeHint().width(), BtnPDF->x() - 4 - countLeft), 27);
    // Rebuilt on every resize so that the bar spans the full panel width.
    PanelScannerOptions->setGeometry(0, kPanelHeight - 17, w, 17);
}

// What send mode and embedded mode both take away: the menus a calling program does not want,
// the options and the PDF drop-down; "Exit" appears on the menu bar instead.
void TFrmMain::applyReducedMode() {
    Exit2->setVisible(true);
    File1->menuAction()->setVisible(false);
    Edit1->menuAction()->setVisible(false);
    Help1->menuAction()->setVisible(false);
    Options1->setVisible(false);
    ToolsOptionsSeparator->setVisible(false);
    BtnPDF2->hide();
    PDFOptions->setVisible(false);
    N10->setVisible(false);
}

void TFrmMain::applySendMode() {
    applyReducedMode();
    BtnPDF->setText("Send");
}

void TFrmMain::applyEmbeddedMode() {
    applyReducedMode();
    // Keeps the button's y and height and narrows it to 69 pixels.
    BtnScan->setGeometry(2, BtnScan->y(), 69, BtnScan->height());
    BtnScan->setText("&Scan pages");
}

void TFrmMain::loadLogo() {
    // The logo is shipped under a neutral name; it is renamed only while it is read.
    const std::string dll = programFolder_ + "scan10.dll";
    const std::string jpg = programFolder_ + "Scan10.jpg";
    std::error_code ec;
    // If the file is missing or cannot be renamed, the logo is hidden and no image is loaded.
    if (!fs::exists(dll)) {
        gallery_->logo()->hide();
        return;
    }
    fs::rename(dll, jpg, ec);
    if (ec) {
        gallery_->logo()->hide();
        return;
    }
    // Loaded while the file has the .jpg name, then renamed back. Any error from the rename back
    // is held in ec and is not reported.
    gallery_->logo()->setPixmap(QPixmap(qs(jpg)));
    gallery_->updateEmptyHint();
    fs::rename(jpg, dll, ec);
}

void TFrmMain::restoreGeometry() {
    // The free area, so that a first start is centred between the desktop's panels.
    const QRect screen = QApplication::primaryScreen()
                             ? QApplication::primaryScreen()->availableGeometry()
                             : QRect(0, 0, 1024, 768);
    const auto g =
        settings::loadFormGeometry(settings::SettingsFile(settingsPath_),
                                   {screen.x(), screen.y(), screen.width(), screen.height()});
    resize(g.width, g.height);
    move(g.left, g.top);
}

void TFrmMain::applyColorArgument() {
    const std::string arg = GetArgument("color");
    if (arg.empty())
        return;
    // Six characters after the first, so that "#C0C0FF" and "xC0C0FF" both work.
    const QString hex = qs(arg).mid(1, 6);
    bool ok = false;
    // Parsed as one hexadecimal number. For example, "C0C0FF" gives 0xC0C0FF; a character that is
    // not hexadecimal gives ok false, and nothing changes.
    const int value = hex.toInt(&ok, 16);
    if (!ok || hex.isEmpty())
        return;
    windowColorValue_ = value;
    // The text colour is the per-byte complement of the background. For example, 0xFFFFFF -
    // 0xC0C0FF = 0x3F3F00.
    fontColorValue_ = 0xFFFFFF - value;
    const QColor back = colorFromValue(windowColorValue_);
    const QColor text = colorFromValue(fontColorValue_);
    setColours(this, &back, nullptr);
    setColours(centralWidget(), &back, nullptr);
    for (QPushButton* b : {BtnScan, BtnClear, BtnPDF, BtnPDF2})
        setColours(b, &back, &text);
    setColours(LblCount, nullptr, &text);
    setColours(LblText, nullptr, &text);
}

void TFrmMain::applyTextArgument() {
    const std::string text = GetArgument("text");
    if (text.empty())
        return;
    LblText->setText(qs(text));
    // Sized to the text before it is shown. galleryResized uses this width to keep the label 4
    // pixels from the right edge.
    LblText->adjustSize();
    LblText->show();
    LblText->raise();
}

void TFrmMain::switchMenuStyleOn() {
    // Flat menus with a 24-pixel icon column and a light gradient behind the items.
    const QString style =
        "QMenu { font-family: Tahoma, 'DejaVu Sans', sans-serif; font-size: 8pt;"
        " background: white; border: 1px solid #7f9db9; }"
        "QMenu::item { padding: 3px 20px 3px 28px; }"
        "QMenu::item:selected { background: qlineargradient(x1:0, y1:0, x2:1, y2:0,"
        " stop:0 #c1d2ee, stop:1 #e8eff9); color: black; border: 1px solid #316ac5; }"
        "QMenu::item:disabled { color: #8d8d8d; }"
        "QMenu::icon { padding-left: 4px; width: 24px; }"
        "QMenu::separator { height: 1px; background: #c5c2b8; margin: 2px 2px 2px 28px; }";
    // Applies only to the menus that exist when this runs.
    for (QMenu* m : findChildren<QMenu*>())
        m->setStyleSheet(style);
}

void TFrmMain::setEncryptCaption() {
    // The caption states the current state and is not an instruction.
    Encrypt1->setText(Encrypt1->isChecked() ? "Protection is ON" : "Protection is off");
}

void TFrmMain::EnableStuff(bool on) {
    File1->setEnabled(on);
    Edit1->setEnabled(on);
    Tools1->setEnabled(on);
    // Their menu being off does not stop the keys of the commands that have no menu entry.
    for (QAction* a : hiddenCommands_)
        a->setEnabled(on);
    Help1->setEnabled(on);
    gallery_->setEnabled(on);
    // Scan stays off while a scan is running, even when everything else is switched on.
    BtnScan->setEnabled(on && !scanRunning_);
    const int pages = store_ ? store_->count() : 0;
    int ticked = 0;
    // Walks every page to count the ticked ones, so the cost grows with the number of pages.
    for (int i = 0; i < pages; ++i)
        ticked += store_->page(i).selected ? 1 : 0;
    BtnClear->setEnabled(on && pages > 0);
    SavePages1->setEnabled(BtnClear->isEnabled());
    LblCount->setText(pageCountText(pages, ticked));
    // The PDF commands need at least one ticked page, not just some pages.
    const bool pdf = on && ticked > 0;
    BtnPDF->setEnabled(pdf);
    BtnPDF2->setEnabled(pdf);
    MakePDF1->setEnabled(pdf);
}

void TFrmMain::ShowStatus(const QString& text, bool autoClear) {
    // Stopped first so that a pending clear from an earlier message cannot wipe this one.
    StatusTimer->stop();
    StatusText->setText(text);
    // Lets the new text paint before the caller goes on with work that may keep the event loop
    // busy.
    QCoreApplication::processEvents();
    if (autoClear)
        StatusTimer->start();
}

void TFrmMain::runStartTimer() {
    StartTimer->stop();
    // Everything stays off during the loading below; EnableStuff(true) runs on each way out.
    EnableStuff(false);
    // std::exchange empties the message, so it is shown only once.
    if (!unreadableSettings_.empty())
        services_.prompts->message(std::exchange(unreadableSettings_, {}), MsgIcon::Warning,
                                   MsgButton::Ok);
    // Start-up deletion: the previous run's pages are set aside for the options and the
    // scanner-button event that ask for it; otherwise they come back.
    const auto& o = options();
    // Which option applies depends on the scanner-button event that started the program. For
    // example, with ScanButton only eventScanResDelete counts, and delStart is ignored.
    const bool setAside = (o.delStart && scannerEvent_ == ScannerEvent::None) ||
                          (o.eventScanResDelete && scannerEvent_ == ScannerEvent::ScanButton) ||
                          (o.eventEmailResDelete && scannerEvent_ == ScannerEvent::EmailButton);
    // Both the working folder and any output folder are cleared of temporary files older than
    // runStart_.
    removeStaleTempFiles(workingFolder_, runStart_);
    if (!o.outPath.empty())
        removeStaleTempFiles(o.outPath, runStart_);
    std::optional<QString> openFailure;
    try {
        if (setAside)
            store_->SetAsidePageFiles();
        else
            store_->LoadAllPages();
        // A document named by "open" comes after them, or in their place if the user says so.
        openFailure = importOpenArgument();
    } catch (...) {
        // The pages loaded before the failure stay; the window must come back to life.
        centralWidget()->setEnabled(true);
        menuBar()->setEnabled(true);
        EnableStuff(true);
        // The exception goes on to the caller once the window is usable again.
        throw;
    }
    centralWidget()->setEnabled(true);
    menuBar()->setEnabled(true);
    // Closed while the "open" argument's document came in: the window goes, without tips or scan.
    if (closeAfterImport_) {
        EnableStuff(true);
        return;
    }
    StatusText->clear();
    // May show the tips dialog, so it runs before the scan below can start.
    const bool tipsStayOn = showTipsAtStartup();
    {
        settings::SettingsFile ini(settingsPath_);
        const bool showTips = tipsStayOn && ini.ReadBool(profile_, settings::keys::ShowTips, true);
        // If an options dialog is attached, its tips checkbox is updated; otherwise the window's
        // own options are.
        if (FrmOptions) {
            if (auto* tips = FrmOptions->findChild<QCheckBox*>("CHBTips"))
                tips->setChecked(showTips);
        } else {
            ownOptions_.showTips = showTips;
        }
        if (ini.ReadBool(profile_, settings::keys::ScanStart, false) || GetArgument("scan") == "now")
            BtnScanClick(); // also while the commands are still switched off
    }
    // Why the "open" document did not come in outlasts the greeting; a purge that could not
    // reach the Trash outlasts both, untimed.
    if (!purgeNote_.empty())
        ShowStatus(qs(std::exchange(purgeNote_, {})), false);
    else
        ShowStatus(openFailure ? *openFailure
                               : QString("Welcome to Quillbox %1.%2")
                                     .arg(kVersionMajor)
                                     .arg(kVersionMinor),
                   true);
    EnableStuff(true);
}

// False when the tips are off, stored or not: a refused write reports its error and the
// start-up goes on.
bool TFrmMain::showTipsAtStartup() {
    bool showTips;
    {
        settings::SettingsFile ini(settingsPath_);
        showTips = ini.ReadBool(profile_, settings::keys::ShowTips, true);
    }
    // No dialog when the tips are off or a scanner button started the program. The stored setting
    // is returned as it is.
    if (!showTips || scannerEvent_ != ScannerEvent::None)
        return showTips;
    TipDialog tips(this);
    tips.setShowAtStartup(true);
    // An injected runner, when one is given, takes the place of the modal exec.
    if (services_.execTips)
        services_.execTips(tips);
    else
        tips.exec();
    // Only an unticked box reaches the write below.
    if (tips.showAtStartup())
        return true;
    try {
        settings::SettingsFile ini(settingsPath_);
        ini.WriteBool(profile_, settings::keys::ShowTips, false);
    } catch (const std::exception& e) {
        services_.prompts->message(e.what(), MsgIcon::Error, MsgButton::Ok);
    }
    return false;
}

void TFrmMain::clickIfEnabled(QPushButton* button) {
    // A hidden button is not clicked, even if it is enabled.
    if (button->isEnabled() && button->isVisible())
        button->click();
}

bool TFrmMain::formKeyDown(QKeyEvent* key) {
    // The keypad modifier is dropped so that keys from the number pad compare the same as the main
    // keys.
    const auto mods = key->modifiers() & ~Qt::KeypadModifier;
    if (key->key() == Qt::Key_V && mods == Qt::ControlModifier)
        return false; // the paste command runs from importEvent
    // Space, Delete and Enter act as buttons only in send mode. Returning true consumes the key
    // before any control sees it.
    if (mode_ != RunMode::Send)
        return false;
    switch (key->key()) {
    case Qt::Key_Space:
        if (BtnScan->isEnabled()) {
            BtnScan->click();
            return true;
        }
        break;
    case Qt::Key_Delete:
        if (BtnClear->isEnabled()) {
            BtnClear->click();
            return true;
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (BtnPDF->isEnabled()) {
            BtnPDF->click();
            return true;
        }
        break;
    default:
        break;
    }
    return false;
}

bool TFrmMain::eventFilter(QObject* watched, QEvent* event) {
    // importEvent sees every event first and may consume it.
    if (importEvent(watched, event))
        return true;
    // BtnPDF2 being shown or hidden changes where BtnPDF goes, so the panel is laid out again then
    // too.
    if ((watched == Panel1 && event->type() == QEvent::Resize) ||
        (watched == BtnPDF2 && (event->type() == QEvent::ShowToParent ||
                                event->type() == QEvent::HideToParent)))
        layoutPanel();
    if (gallery_ && watched == gallery_->viewport() && event->type() == QEvent::Resize)
        galleryResized();
    if (event->type() == QEvent::KeyPress && isActiveWindow()) {
        auto* w = qobject_cast<QWidget*>(watched);
        // Keys are handled only when this window is active and the target belongs to it, so
        // dialogs over it keep their own keys.
        if (w && w->window() == this && formKeyDown(static_cast<QKeyEvent*>(event)))
            return true;
    }
    // Events not consumed above go on to their target.
    return QMainWindow::eventFilter(watched, event);
}

// The gallery changed size: LblText stays in its corner.
void TFrmMain::galleryResized() {
    // Anchored here, where the gallery's size is final, so that it holds from the first show.
    LblText->move(gallery_->width() - LblText->width() - 4, 2);
}

void TFrmMain::closeEvent(QCloseEvent* event) {
    // An import is drawing pages: it stops at once, keeping the pages before, then the window
    // closes.
    if (importRunning_) {
        // The close is refused for now. runStartTimer sees closeAfterImport_ and skips the tips
        // and the scan.
        importCancel_ = true;
        closeAfterImport_ = true;
        event->ignore();
        return;
    }
    // The scanner is still delivering pages: they are stored first, then the window closes.
    if (scanning::TheScanner().sessionRunning()) {
        // The close is refused, and the flag records that the window should close once the scan
        // has ended.
        closeAfterScan_ = true;
        event->ignore();
        ShowStatus("Quillbox closes when the scan has ended", false);
        return;
    }
    // formClose runs before the base class accepts the close.
    formClose();
    QMainWindow::closeEvent(event);
}

void TFrmMain::formClose() {
    // The flag makes a second call do nothing.
    if (closed_)
        return;
    closed_ = true;
    store_->stopTwins();
    // A title still being edited is kept, as leaving its field would.
    gallery_->commitTitleBeingEdited();
    try {
        settings::SettingsFile ini(settingsPath_);
        settings::saveFormGeometry(ini, {width(), height(), x(), y()});
    } catch (const std::exception& e) {
        // Closing goes on: the hand-over files below matter more to a caller than the geometry.
        services_.prompts->message(e.what(), MsgIcon::Error, MsgButton::Ok);
    }
    // A caller that started us to make a PDF tells an abandoned run from a finished one.
    const std::string cancel = GetArgument("cancel");
    const std::string make = GetArgument("make");
    // An empty cancel file is written only when the caller named both files and the PDF was not
    // made. Any missing folders are created first, and errors are ignored.
    if (!cancel.empty() && !make.empty() && !fs::exists(make)) {
        std::error_code ec;
        const fs::path p(cancel);
        if (p.has_parent_path())
            fs::create_directories(p.parent_path(), ec);
        // The temporary stream creates or empties the file and closes it at the end of the
        // statement.
        std::ofstream(p, std::ios::binary);
    }
    gallery_->setDropsAccepted(false);
    // When the third argument contains "http" in any case, every page is deleted and that address
    // is opened.
    if (services_.args.size() >= 3 && lowerAscii(services_.args[2]).find("http") != std::string::npos) {
        store_->DeleteAllPages();
        if (services_.shell)
            services_.shell->openUrl(services_.args[2]);
    }
    std::error_code ec;
    // Removed whether or not it exists. Errors go into ec and are ignored.
    fs::remove(programFolder_ + "send.MAPIMAIL", ec);
}

} // namespace qbx::ui
