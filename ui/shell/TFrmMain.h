#pragma once

#include "quillbox/common/Clock.h"
#include "quillbox/common/Prompts.h"
#include "quillbox/common/Shell.h"
#include "quillbox/imaging/Image.h"
#include "quillbox/imaging/PageImage.h"
#include "quillbox/pages/FeedGuard.h"
#include "quillbox/pages/PageHost.h"
#include "quillbox/settings/Options.h"
#include "ui/settings/OptionsHost.h"

#include <QColor>
#include <QFutureWatcher>
#include <QMainWindow>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QAction;
class QCheckBox;
class QFrame;
class QLabel;
class QMenu;
class QMimeData;
class QPoint;
class QPrinter;
class QPushButton;
class QScrollArea;
class QStatusBar;
class QTimer;
class QToolButton;
class QWidget;

namespace qbx::pages {
class PageCodec;
class PageStore;
} // namespace qbx::pages

namespace qbx::ui {

class HandOverServer;
class TFrmAbout;
class TFrmOptions;
class GalleryModel;
class GalleryView;
class TipDialog;

enum class RunMode { Standard, Send, Embedded };
using settings::ScannerEvent;

// What the window needs from outside: the command line and the seams. Tests pass scripted
// prompts, a recording shell and a fixed clock; the program passes the Qt ones.
struct MainWindowServices {
    std::vector<std::string> args; // the command line without the program
    Prompts* prompts = nullptr;
    Shell* shell = nullptr;
    const Clock* clock = nullptr;
    // Shows the tip dialog modally and returns when it is closed; tests replace it.
    std::function<void(TipDialog&)> execTips;
    // The picture work of the page store; null: the imaging library's.
    pages::PageCodec* codec = nullptr;
};

// The main window: gallery, command buttons, scanner bar, status line, menus. Its controls and
// menus are private; tests find them by their object names, which are the member names.
class TFrmMain : public QMainWindow, public pages::PageHost, public OptionsHost {
    Q_OBJECT
public:
    explicit TFrmMain(MainWindowServices services, QWidget* parent = nullptr);
    ~TFrmMain() override;

    // Value of a name–value pair of the command line ("" when absent or standing last).
    std::string GetArgument(const std::string& name) const;

    // Shows the text in the status line; with autoClear it disappears 2 seconds later.
    void ShowStatus(const QString& text, bool autoClear);

    // Run-wide values decided while the window is created.
    const std::string& programFolder() const override { return programFolder_; }
    const std::string& workingFolder() const { return workingFolder_; }
    const std::string& settingsPath() const override { return settingsPath_; }
    const std::string& profile() const override { return profile_; }
    RunMode mode() const { return mode_; }
    ScannerEvent scannerEvent() const { return scannerEvent_; }

    // Window colour as the platform's colour value ($BBGGRR) and the matching font colour.
    int windowColorValue() const { return windowColorValue_; }
    int fontColorValue() const { return fontColorValue_; }

    // The start-up work (normally 300 ms after creation, once).
    void runStartTimer();

    // Takes the requests of later starts on the same program folder ("scan now", a scanner
    // button, "open", "make") and runs them once the window is idle (TFrmMainHandOver.cpp).
    // Only the holder of the folder's lock may call it.
    void listenForHandOver();

    // The pages, and the gallery that shows them (GalleryView, object name "ScrollBox1").
    pages::PageStore& store() { return *store_; }
    GalleryView& gallery() const { return *gallery_; }
    // The gallery's current page (-1: none): the page last pressed with any button, or moved
    // to with the keys; the page of the page menu's commands.
    int currentPage() const;
    // While a tile is dragged: the position it would be dropped at.
    int dropPosition() const;
    bool dragging() const;

    // The live option values: the options dialog's once it is attached, else those read from
    // the settings file when the window was created.
    const settings::Options& options() const { return *options_; }
    // The options dialog of the run, created right after this window.
    void attachOptions(TFrmOptions* dialog);

    // The scanners are listed in the background (network scanners can take seconds to answer):
    // until then LblScanner reads "Looking for scanners...". Every use of the scanner waits for
    // the list first; tests wait for it the same way.
    void waitForScanners();
    bool listingScanners() const { return listingPending_; }

    // Adds a PDF to the recent-file list (when the options say so) and rebuilds the menus.
    void AddRecentFile(const std::string& path);

    // Opens the page viewer at a page (file, 1-based page number); set by the viewer.
    std::function<void(const std::string&, int)> ShowPic;
    // Filled by the FTP send dialog: a transfer is still running; show the dialog for program
    // folder + "tmp.pdf" (true: closed with OK). While empty: not busy, and nothing is sent.
    std::function<bool()> SendBusy;
    std::function<bool()> ShowSendDialog;
    // Ends the process without the closing steps; empty: at once. Tests record it instead.
    std::function<void()> EndProgramAtOnce;
    // Sees the printer before a job starts (tests print into a file).
    std::function<void(QPrinter&)> PreparePrinter;

    // What the page store changes here (TFrmMainGallery.cpp).
    void showStatus(const std::string& text, bool autoClear) override;
    void setPageCountText(const std::string& text) override;
    void processEvents() override;
    void enableStuff(bool enable) override;
    void setGalleryEnabled(bool enable) override;
    void pageAdded(int index) override;
    void pageChanged(int index) override;
    void pageRemoved(int index) override;
    void pagesMoved(int from, int n, int to) override;
    void allPagesRemoved() override;
    void refreshNextFileLabel() override;

    // What the options dialog changes here (TFrmMainOptions.cpp).
    QWidget* optionsParent() override { return this; }
    std::optional<bool> protectionItemChecked() const override;
    void setProtectionItem(bool on) override;
    void applyVisibility(const settings::Options& options) override;
    void setPdfDefaultItem(int pdfDefaultIndex) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class PdfHost;    // the window's side of a Make PDF run (TFrmMainPdf.cpp)
    class LabelPress; // a press on a scanner label (TFrmMainScan.cpp)

    // Enables or disables the commands and refreshes the page-count label.
    void EnableStuff(bool on);

    // The command handler: runs the command of `source` from the command table (a menu item,
    // BtnClear, or a menu being opened) and ends with EnableStuff(true). Every named menu item
    // calls it when triggered.
    void Menu(QObject* source);
    // Deletes every page; with `ask`, only after "Delete all pages?" is answered Yes.
    void deleteAllPagesCommand(bool ask);

    // The gallery's requests (TFrmMainGallery.cpp).
    void connectGallery();
    // Deletes page `row` (asking first when the options say so), its tile sliding out.
    void deletePage(int row);
    // Moves page `from` to `to`, renumbering the files, as a drag does.
    void movePage(int from, int to);
    void toggleTick(int row);
    // Files dragged onto the gallery from elsewhere (TFrmMainImport.cpp): taken when some are
    // pages (else the status line says which are); dropped, they go to `position`.
    bool takesDroppedFiles(const QMimeData* data);
    void dropFilesOf(const QMimeData* data, int position);
    // Scrolls page `index` into view and opens its title for editing, text selected.
    void focusPageTitle(int index);

    // Scanning (TFrmMainScan.cpp): the scan command, the scanner bar, scanner-button starts.
    void BtnScanClick();
    // The image callback of a TWAIN session; context is the window.
    static void Acquire(void* context, void* image, std::uint16_t xResolution, bool showUI,
                        std::uint16_t yResolution);
    void ScanFinished();
    void DetectScannerEvent();
    void RestoreScannerOptions();
    void ApplyEventScanOptions();
    void LblClick(QLabel* label, const QPoint& at);
    void ResClick(QAction* item);
    void ColorClick(QAction* item);
    void ADFClick(QAction* item);
    void QuickscanClick(QAction* item);

    // Make PDF (TFrmMainPdf.cpp): the handler of BtnPDF, PDFColor and PDFBW, and what it calls.
    void BtnPDFClick(QObject* sender);
    void MailCreatedPdf(const std::string& path);
    void PrintPdf(const std::string& file, const std::string& printer, int lastPage,
                  const std::string& userPassword);
    void clearScannerEvent();
    // Later starts' requests (TFrmMainHandOver.cpp).
    // A request and what to call when it has run (with whether its "make" file was made).
    struct HandOver {
        std::vector<std::string> args;
        std::function<void(bool)> done;
    };
    bool queueHandOver(HandOver request);
    bool handOverIdle() const;
    void runHandOvers();
    void runHandOver(HandOver request);
    // The recent-file menus (TFrmMainPdf.cpp).
    void RecentStuff(QObject* source);
    // Shows "View PDF" and "Send PDF Email" when the list holds a file and `o` lets them show.
    void showRecentSubmenus(const settings::Options& o);
    void ViewPDF(QObject* item);
    void EmailPDF(QObject* item);

    void setUpPdfCommands();
    // Pages from elsewhere (TFrmMainImport.cpp): PDF import, paste and drop.
    void setUpImportCommands();
    void importCommand();
    void importRecent(QAction* item);
    // Imports a PDF after the pages there (OpenQBXFile), running `prepare` once the document
    // has opened and before its first page is stored; the caller switches the commands
    // (importCancel_ afterwards says whether the user cancelled it). False,
    // with "Open failed: " + why in the status line, when the document did not open.
    bool importPdf(const std::string& path, std::function<void()> prepare = {});
    // "Delete them first?" when there are pages: true Yes, false No (or no pages), none Cancel.
    std::optional<bool> askDeleteFirst();
    // What makes way for an import's pages: all pages deleted, or the pages renumbered.
    std::function<void()> makeWayFor(bool deleteFirst);
    // The "open" argument at start-up, after the last run's pages came back: asks the Browse
    // question when there are pages, then imports. The status to end the start-up with when
    // the document did not open; nothing otherwise.
    std::optional<QString> importOpenArgument();
    void pasteCommand();
    // File > Add pictures...: the chosen pictures after the pages there.
    void addPicturesCommand();
    // Dropped or pasted files, PDFs and pictures, in their order; their pages go to `position`
    // (past the end: after the pages there). A file that cannot be read is left and named in
    // the status line with the reason; the others still come in.
    void dropFiles(const std::vector<std::string>& files, int position = -1);
    // The pages of a picture file after the pages there; throws pdfimport::PictureRefused.
    void addPictureFile(const std::string& path);
    void storePicture(const imaging::Image& picture);
    void saveTitlesQuietly();
    bool importEvent(QObject* watched, QEvent* event);
    void buildControls();
    void buildMenus();
    void layoutPanel();
    void applyReducedMode();
    void applySendMode();
    void applyEmbeddedMode();
    void loadLogo();
    void restoreGeometry();
    void applyColorArgument();
    void applyTextArgument();
    void setEncryptCaption();
    void switchMenuStyleOn();
    void formClose();
    bool formKeyDown(QKeyEvent* key);
    bool showTipsAtStartup();
    void clickIfEnabled(QPushButton* button);
    void connectCommands();
    void galleryResized();
    // The commands of the table (buildCommandTable), one function each.
    void buildCommandTable();
    void viewPageCommand();
    void protectionCommand();
    void optionsCommand(int tab);
    void userInterfaceShortcut();
    void showSecondPdfButton();
    void showToolsMenu();
    void deletePageCommand();
    void rotateCommand(int angle);
    // "Turn pages upright": the ticked pages found sideways or upside down are turned.
    void turnUprightCommand();
    void tickAllPages(bool tick);
    void clearTitles();
    void defaultTitles();
    void setAllTitles(const std::function<std::string(int position)>& title);
    void pdfMenuSizes();
    QAction* action(const char* name) const;
    // Scanning helpers (TFrmMainScan.cpp).
    void buildScannerBar();
    void setScanResolution(int dpi);
    int scanResolution() const;
    bool showInterfaceOnce() const;
    void reportScanError(const std::string& text);
    void scanFirstWay();
    void scanOtherWay(bool kit);
    void scanWithKit(int& n);
    void scanWithImageControl(int& n);
    void storePage(const imaging::Image& picture);
    // The options' dither settings for new pages, and the progress their enhancement shows.
    imaging::DitherOptions ditherOptions() const;
    imaging::ProgressCallback ditherProgress();
    // The checks of the page just scanned (the last page): turned upright (AutoRotate), its skew
    // kept (Deskew), and the feed check: a repeat of one of the two pages
    // before it, or a feeder page longer than its paper, is marked on its tile and told in the
    // status line. deliveredHeight: the page as the scanner delivered it, before any crop.
    void checkScannedPage(int deliveredHeight, int yDpi, bool showUI);
    // A new scan begins: the status line no longer tells the last scan's mark (its page number
    // may not even be that page's any more).
    void dropMarkStatus();
    std::string outPath() const;

    MainWindowServices services_;
    std::unordered_map<const QObject*, std::function<void()>> commands_;
    std::string programFolder_;
    // Files of ours older than this are leftovers of a run killed in the middle of a write.
    std::chrono::system_clock::time_point runStart_ = std::chrono::system_clock::now();
    std::string workingFolder_;
    std::string settingsPath_;
    std::string profile_;
    RunMode mode_ = RunMode::Standard;
    ScannerEvent scannerEvent_ = ScannerEvent::None;
    std::string stiTwainSource_; // the pressed scanner's TWAIN source name
    std::string storedScanner_;  // the scanner to make current again once the list is there
    // The background listing of the scanners; its result is taken once, by whichever comes
    // first: the watcher's finished signal or a command that needs the list (waitForScanners).
    // What the listing thread found out about the current device, taken over on this thread
    // when the listing ends (the thread never writes the window's members).
    struct DeviceProbe {
        int source = -1; // source index probed
        bool doubleFeed = false;
    };
    QFutureWatcher<DeviceProbe>* scannerListing_ = nullptr;
    bool listingPending_ = false;
    // The PDF menu's JBIG2 sizes of twins not coded yet, coded in the background; the estimate
    // is counted again when they are known. The flag stops the coding when the window goes.
    QFutureWatcher<void>* jbig2Sizing_ = nullptr;
    std::shared_ptr<std::atomic<bool>> jbig2SizingStop_ =
        std::make_shared<std::atomic<bool>>(false);
    // A scan without the source's dialog is delivering pages: the Scan button stays off
    // whatever command runs meanwhile.
    bool scanRunning_ = false;
    // The window was asked to close while a scan session delivered pages.
    bool closeAfterScan_ = false;
    // A PDF import is running. Its Cancel button (BtnCancelImport, on the status line) sets the
    // flag, which stops the drawing of pages on their threads; closing the window sets it too,
    // and the window closes once the import has stopped.
    bool importRunning_ = false;
    std::atomic<bool> importCancel_{false};
    bool closeAfterImport_ = false;
    void finishScannerListing();
    // Twins of pages loaded without one (TFrmMainTwins.cpp): made on other threads, put in
    // place here; LblTwins in the status line shows how far they are while they are made.
    void startTwinMaking();
    void placeTwins();
    QLabel* LblTwins = nullptr;
    // Whether the current scanner has double-feed detection; probed once per scanner, the
    // first one in the background with the listing.
    void probeDoubleFeed();
    void showDoubleFeedLabel(bool on);
    int doubleFeedProbed_ = -1; // source index probed
    bool doubleFeedDevice_ = false;
    int windowColorValue_ = 0;
    int fontColorValue_ = 0;
    bool closed_ = false;
    std::string unreadableSettings_; // told once, when the start-up timer runs
    std::string purgeNote_;          // set-aside pages that did not go to the Trash at start
    bool makingPdf_ = false;
    HandOverServer* handOverServer_ = nullptr;
    QTimer* handOverTimer_ = nullptr; // looks for an idle moment while requests wait
    std::deque<HandOver> handOvers_;
    bool handOverRunning_ = false;
    std::unique_ptr<pages::PageStore> store_;
    pages::FeedGuard feedGuard_;
    QString markStatus_; // the status line's text for the last mark told, until the next scan
    settings::Options ownOptions_;
    const settings::Options* options_ = &ownOptions_;
    TFrmAbout* FrmAbout = nullptr;
    TFrmOptions* FrmOptions = nullptr;
    imaging::Image ScanBuffer;

    // Controls, named as the object names they carry.
    GalleryModel* pagesModel_ = nullptr;
    GalleryView* gallery_ = nullptr; // "ScrollBox1"
    QWidget* Panel1 = nullptr;
    QPushButton* BtnScan = nullptr;
    QPushButton* BtnClear = nullptr;
    QLabel* LblCount = nullptr;
    QPushButton* BtnPDF = nullptr;
    QPushButton* BtnPDF2 = nullptr;
    QWidget* PanelScannerOptions = nullptr;
    QLabel* LblScannerCaption = nullptr;
    QLabel* LblScanner = nullptr;
    QLabel* LblQuickscan = nullptr;
    QLabel* LblResolution = nullptr;
    QLabel* LblColor = nullptr;
    QLabel* LblADF = nullptr;
    QLabel* LblDoubleFeed = nullptr; // only for a scanner with double-feed detection
    QStatusBar* StatusBar1 = nullptr;
    QLabel* StatusText = nullptr;
    QLabel* LblText = nullptr;
    QToolButton* BtnParentDel = nullptr;
    QLabel* Image1 = nullptr;
    QTimer* StartTimer = nullptr;
    QTimer* StatusTimer = nullptr;
    QObject* OpenDialog1 = nullptr; // the import dialog's settings

    // Menus and the items the window switches.
    QMenu* QuickscanMenu = nullptr;
    QMenu* ResMenu = nullptr;
    QMenu* ColorMenu = nullptr;
    QMenu* ADFMenu = nullptr;
    QMenu* File1 = nullptr;
    QMenu* Edit1 = nullptr;
    QMenu* Tools1 = nullptr;
    QMenu* Help1 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QMenu* PDFMenu = nullptr;
    QAction* Exit2 = nullptr;
    QAction* MakePDF1 = nullptr;
    QAction* SavePages1 = nullptr;
    QAction* Options1 = nullptr;
    QAction* ToolsOptionsSeparator = nullptr;
    // OShortcut1, ZShortcut1, UShortcut1, tshortcut1: keys only, no menu entry.
    std::vector<QAction*> hiddenCommands_;
    QAction* Encrypt1 = nullptr;
    QAction* PDFColor = nullptr;
    QAction* PDFBW = nullptr;
    QAction* N10 = nullptr;
    QAction* PDFOptions = nullptr;
};

// "$BBGGRR" platform colour value to a colour.
QColor colorFromValue(int value);

// Address of a help topic ("overview.htm"): HTML pages in help/ beside the executable.
std::string helpTopicUrl(const std::string& topic);

// True when the clipboard holds a picture, or files of which one is a JPEG, bitmap or PDF.
bool clipboardHasPages();

// The page-count label: "0 pages", "1 page", "7 pages (3 selected)".
QString pageCountText(int pages, int ticked);

} // namespace qbx::ui
