// The main window's scanning: the scan command in its three ways, the scanner
// bar's labels and menus, and starts by a scanner button.
#include "TFrmMain.h"


#include "quillbox/imaging/PageImage.h"
#include "quillbox/pages/FeedGuard.h"
#include "quillbox/pages/PageStore.h"
#include "quillbox/scanning/QtMessagePump.h"
#include "quillbox/scanning/ScanDriver.h"
#include "quillbox/scanning/ScannerEvents.h"
#include "quillbox/scanning/TImgScan.h"
#include "quillbox/scanning/TScanner.h"
#include "quillbox/scanning/TwainKit.h"
#include "quillbox/settings/Options.h"
#include "quillbox/settings/SettingsFile.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <chrono>
#include <exception>
#include <filesystem>
#include <mutex>
#include <strings.h>

namespace fs = std::filesystem;

namespace qbx::ui {

using scanning::TheScanner;

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// Where the image-scan control's users find out how to make a scanner
// available: SANE's list of supported scanners and their set-up.
constexpr const char* kImgScanHelpUrl = "http://www.sane-project.org/sane-supported-devices.html";

// These are the entries of the resolution menu. 200 dpi is the initially checked one and the
// fallback item.
constexpr int kResolutions[] = {50, 100, 150, 200, 300, 600, 1200};

} // namespace

// A mouse-down on a scanner label, with any button, is a click on it.
class TFrmMain::LabelPress : public QObject {
public:
    // The window is the filter's parent and owns it, so the filter lives as long as the window.
    LabelPress(TFrmMain* window) : QObject(window), window_(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Only mouse presses on enabled labels are handled. Returning true consumes the press;
        // every other event passes through unchanged.
        if (event->type() != QEvent::MouseButtonPress)
            return false;
        auto* label = qobject_cast<QLabel*>(watched);
        if (!label || !label->isEnabled())
            return false;
        // The press position is in the label's own coordinates. LblClick adds it to the label's
        // global origin to pop the menu up at the pointer.
        window_->LblClick(label, static_cast<QMouseEvent*>(event)->position().toPoint());
        return true;
    }

private:
    TFrmMain* window_;
};

// ---------------------------------------------------------------- scanner bar

void TFrmMain::buildScannerBar() {
    // The existing QuickscanMenu makes a repeat call a no-op. Without this guard, a second call
    // would create the menus again and connect every signal twice.
    if (QuickscanMenu)
        return;
    LblScanner->setToolTip("Click here to select which scanner to use.");
    LblQuickscan->setToolTip("Quickscan bypasses the scanner setup box.");
    LblResolution->setToolTip("Select the scan resolution.\n\nRecommended: 200dpi.");
    LblColor->setToolTip("Select color or mono scans.\nRecommended: color.  Only use mono if "
                         "speed is an issue as PDF quality is inferior even when producing mono "
                         "PDFs!");
    LblADF->setToolTip("Select using a document feeder or the flatbed.\n\nRecommended: ADF.  "
                       "This is only relevant with ADF scanners.  ADF two-sided scans both sides "
                       "of each sheet.");

    // The menus get object names so that findChild can look them up later.
    auto menu = [this](const char* name) {
        auto* m = new QMenu(this);
        m->setObjectName(name);
        return m;
    };
    // Every item is checkable and named, so that code elsewhere can fetch it by name, as with
    // findChild("Mono1").
    auto item = [](QMenu* m, const char* name, const QString& caption, bool checked) {
        QAction* a = m->addAction(caption);
        a->setObjectName(name);
        a->setCheckable(true);
        a->setChecked(checked);
        return a;
    };
    QuickscanMenu = menu("QuickscanMenu");
    item(QuickscanMenu, "Quickscan1", "Quickscan", true);
    item(QuickscanMenu, "Preview1", "Preview", false);
    ResMenu = menu("ResMenu");
    // Each resolution item is named Res<dpi> and carries the dpi in its data. setScanResolution
    // matches items by that data and falls back to the item named Res200.
    for (int dpi : kResolutions)
        item(ResMenu, qPrintable(QString("Res%1").arg(dpi)), QString("%1 dpi").arg(dpi), dpi == 200)
            ->setData(dpi);
    ColorMenu = menu("ColorMenu");
    item(ColorMenu, "Color1", "Color", true);
    item(ColorMenu, "Mono1", "Mono", false);
    ADFMenu = menu("ADFMenu");
    item(ADFMenu, "ADF1", "ADF", true);
    item(ADFMenu, "ADFDuplex1", "ADF two-sided", false);
    item(ADFMenu, "Flatbed1", "Flatbed", false);
    connect(QuickscanMenu, &QMenu::triggered, this, &TFrmMain::QuickscanClick);
    connect(ResMenu, &QMenu::triggered, this, &TFrmMain::ResClick);
    connect(ColorMenu, &QMenu::triggered, this, &TFrmMain::ColorClick);
    connect(ADFMenu, &QMenu::triggered, this, &TFrmMain::ADFClick);

    // One filter object serves all five labels. It tells the labels apart through the watched
    // pointer.
    auto* press = new LabelPress(this);
    for (QLabel* l : {LblScanner, LblQuickscan, LblResolution, LblColor, LblADF})
        l->installEventFilter(press);
    // This sets the Tag property that scanResolution reads, so a value exists before any saved
    // choice is restored.
    setScanResolution(200);

    // The scan command.
    connect(BtnScan, &QPushButton::clicked, this, &TFrmMain::BtnScanClick);
}

void TFrmMain::LblClick(QLabel* label, const QPoint& at) {
    if (label == LblScanner) {
        // ChooseSource needs the source manager opened by the background listing, so this waits
        // for the listing to finish first.
        waitForScanners();
        try {
            auto& scanner = TheScanner();
            if (scanner.ChooseSource()) {
                const auto names = scanner.SourceNames();
                const int i = scanner.SourceIndex();
                // The index is range-checked against the name list. An out-of-range index leaves
                // the label unchanged.
                if (i >= 0 && i < int(names.size()))
                    LblScanner->setText(qs(names[std::size_t(i)]));
                // probeDoubleFeed asks the device again only if the chosen source differs from the
                // one probed last.
                probeDoubleFeed();
            } else if (scanner.SourceNames().empty()) {
                // The manager loaded at start-up but lists nothing: nothing to choose from.
                reportScanError(scanning::noScannerText(scanning::kNoScannerFound));
            }
        } catch (const scanning::ENoSourceError& e) {
            reportScanError(scanning::noScannerText(e.what()));
        } catch (const std::exception& e) {
            reportScanError(e.what());
        }
        return;
    }
    QMenu* menu = label == LblQuickscan    ? QuickscanMenu
                  : label == LblResolution ? ResMenu
                  : label == LblColor      ? ColorMenu
                  : label == LblADF        ? ADFMenu
                                           : nullptr;
    if (menu)
        menu->popup(label->mapToGlobal(QPoint(0, 0)) + at);
}

// The label and the Tag property always take the requested dpi, but only an existing item is
// checked. For example, 400 gives "400 dpi" and Tag 400, while Res200 stays checked.
void TFrmMain::setScanResolution(int dpi) {
    LblResolution->setProperty("Tag", dpi);
    LblResolution->setText(QString("%1 dpi").arg(dpi));
    QAction* match = nullptr;
    for (QAction* a : ResMenu->actions())
        if (a->data().toInt() == dpi)
            match = a;
    if (!match)
        match = findChild<QAction*>("Res200");
    for (QAction* a : ResMenu->actions())
        a->setChecked(a == match);
}

int TFrmMain::scanResolution() const {
    return LblResolution->property("Tag").toInt();
}

void TFrmMain::ResClick(QAction* item) {
    LblResolution->setText(item->text());
    LblResolution->setProperty("Tag", item->data().toInt());
    // Checking by hand keeps exactly one item ticked. Clicking an already-checked item would
    // otherwise untick it.
    for (QAction* a : ResMenu->actions())
        a->setChecked(a == item);
}

namespace {
void chooseIn(QMenu* menu, QLabel* label, QAction* item) {
    label->setText(item->text());
    // This gives the same one-of-many behaviour for the colour, feeder and quickscan menus, with
    // the label showing the chosen item's caption.
    for (QAction* a : menu->actions())
        a->setChecked(a == item);
}
} // namespace

void TFrmMain::ColorClick(QAction* item) {
    chooseIn(ColorMenu, LblColor, item);
}

void TFrmMain::ADFClick(QAction* item) {
    chooseIn(ADFMenu, LblADF, item);
}

void TFrmMain::QuickscanClick(QAction* item) {
    chooseIn(QuickscanMenu, LblQuickscan, item);
    // The state is read after chooseIn has updated the checks. Choosing Preview hides the
    // resolution, colour and feeder labels.
    const bool quick = findChild<QAction*>("Quickscan1")->isChecked();
    LblResolution->setVisible(quick);
    LblColor->setVisible(quick);
    LblADF->setVisible(quick);
}

// ---------------------------------------------------------------- start-up

void TFrmMain::DetectScannerEvent() {
    // The arguments and the device file in the program folder decide the event. A non-empty
    // twainSource takes precedence over the saved scanner name.
    const auto detected =
        scanning::detectScannerEvent(services_.args, programFolder_ + scanning::StiDevicesFileName);
    stiTwainSource_ = detected.twainSource;
    scannerEvent_ = detected.event;
}

void TFrmMain::RestoreScannerOptions() {
    // The menus must exist before setScanResolution and the Click handlers look up their items.
    buildScannerBar();
    const auto choice =
        settings::loadScannerChoice(settings::SettingsFile(settingsPath_), profile_);
    setScanResolution(choice.resolution);
    // Only departures from the defaults set by buildScannerBar are applied. The feeder becomes
    // flatbed when adf is off, two-sided when duplex is on, and stays ADF otherwise.
    if (!choice.color)
        ColorClick(findChild<QAction*>("Mono1"));
    if (!choice.adf)
        ADFClick(findChild<QAction*>("Flatbed1"));
    else if (choice.duplex)
        ADFClick(findChild<QAction*>("ADFDuplex1"));
    // A run started by a scanner button always keeps quickscan, whatever was saved.
    if (!choice.quickScan && scannerEvent_ == ScannerEvent::None)
        QuickscanClick(findChild<QAction*>("Preview1"));
    const std::string stored = stiTwainSource_.empty() ? choice.name : stiTwainSource_;

    auto& scanner = TheScanner();
    scanner.setPump(std::make_shared<scanning::QtMessagePump>());
    // The source manager is closed with the application, before the static objects of the
    // scanner drivers it loaded are destroyed (some drivers need theirs to shut down).
    static bool closeRegistered = false;
    // The function-local static ensures the post-routine is registered once per process, even if
    // this runs again. qAddPostRoutine routines run when the QCoreApplication is destroyed.
    if (!closeRegistered) {
        closeRegistered = true;
        qAddPostRoutine([] {
            try {
                TheScanner().CloseManager();
            } catch (...) {
                // Shutting down: nothing can report it any more.
            }
        });
    }
    storedScanner_ = stored;
    // Listing asks every SANE backend for its devices, and the network ones wait for answers to
    // their probes: seconds on many machines. The window and its pages do not wait for that.
    LblScanner->setText("Looking for scanners...");
    // listingPending_ ensures finishScannerListing runs once: waitForScanners may finish it
    // synchronously, and then the finished handler finds the flag cleared.
    listingPending_ = true;
    scannerListing_ = new QFutureWatcher<DeviceProbe>(this);
    connect(scannerListing_, &QFutureWatcher<DeviceProbe>::finished, this, [this] {
        if (listingPending_)
            finishScannerListing();
    });
    // The work runs on a pool thread. TheScanner returns the process-wide object, so the captured
    // reference stays valid for the task's lifetime.
    scannerListing_->setFuture(QtConcurrent::run([&scanner] {
        // One scanner object serves the process: two windows must not open it at once.
        static std::mutex opening;
        // The mutex is static inside the lambda, so every listing in the process shares it.
        const std::lock_guard<std::mutex> lock(opening);
        try {
            scanner.OpenManager();
        } catch (const std::exception&) {
            // No scanner software or no source: the bar says so.
            return DeviceProbe{};
        }
        // Opening a device can take as long as listing it: the default one is probed here.
        DeviceProbe probe;
        // The probe records which source it tested, so finishScannerListing can hand that index to
        // probeDoubleFeed's comparison.
        probe.source = scanner.SourceIndex();
        try {
            probe.doubleFeed = scanner.HasDoubleFeedDetection();
        } catch (const std::exception&) {
            probe.doubleFeed = false;
        }
        return probe;
    }));
}

void TFrmMain::waitForScanners() {
    if (!listingPending_)
        return;
    // A listing that is still running blocks the GUI thread here, with the wait cursor shown until
    // it ends.
    if (!scannerListing_->isFinished()) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        scannerListing_->waitForFinished();
        QApplication::restoreOverrideCursor();
    }
    finishScannerListing();
}

void TFrmMain::finishScannerListing() {
    listingPending_ = false;
    // The copy happens only when the future holds a result; otherwise the earlier probe fields are
    // kept.
    if (scannerListing_->future().resultCount() > 0) {
        const DeviceProbe probe = scannerListing_->result();
        doubleFeedProbed_ = probe.source;
        doubleFeedDevice_ = probe.doubleFeed;
    }
    auto& scanner = TheScanner();
    const std::string& stored = storedScanner_;
    const auto names = scanner.SourceNames();
    // The scanner of the last scan (or of the pressed button) becomes current
    // again when it is still there; otherwise the source manager's default stays.
    int found = -1;
    // An exact match is tried first, then a case-insensitive one. For example, "Scanner A" stored
    // finds "scanner a" only in the second pass. An empty stored name skips both passes.
    for (std::size_t i = 0; i < names.size() && found < 0 && !stored.empty(); ++i)
        if (names[i] == stored)
            found = int(i);
    for (std::size_t i = 0; i < names.size() && found < 0 && !stored.empty(); ++i)
        if (strcasecmp(names[i].c_str(), stored.c_str()) == 0)
            found = int(i);
    if (found >= 0) {
        scanner.SelectSource(found);
    } else if (!names.empty()) {
        // ReadDefaultSource is tried only when sources exist and none matched. With an empty list,
        // nothing is selected.
        try {
            scanner.ReadDefaultSource();
        } catch (const std::exception&) {
            // No default: the current source stays as it is.
        }
    }
    const int i = scanner.SourceIndex();
    LblScanner->setText(i >= 0 && i < int(names.size()) ? qs(names[std::size_t(i)])
                                                        : QString("No Scanner selected"));
    probeDoubleFeed();
}

// Re-probing happens only on a change of source index, because asking the device can take as long
// as opening it.
void TFrmMain::probeDoubleFeed() {
    auto& scanner = TheScanner();
    if (scanner.SourceIndex() != doubleFeedProbed_) {
        doubleFeedProbed_ = scanner.SourceIndex();
        try {
            doubleFeedDevice_ = scanner.HasDoubleFeedDetection();
        } catch (const std::exception&) {
            doubleFeedDevice_ = false;
        }
    }
    showDoubleFeedLabel(options().doubleFeedDetection);
}

void TFrmMain::showDoubleFeedLabel(bool on) {
    // The text follows the option, while visibility follows what the device reported. The label is
    // hidden on a device without double-feed detection.
    LblDoubleFeed->setText(on ? "Double feed: on" : "Double feed: off");
    LblDoubleFeed->setVisible(doubleFeedDevice_);
}

void TFrmMain::ApplyEventScanOptions() {
    // Only runs started by a scanner button take the event resolution and colour.
    if (scannerEvent_ == ScannerEvent::None)
        return;
    const auto& o = options();
    const int index =
        scannerEvent_ == ScannerEvent::ScanButton ? o.eventScanResIndex : o.eventEmailResIndex;
    const auto& entries = scanning::eventResolutionEntries();
    // An index outside the entry list gives an empty entry, which eventEntryResolution and
    // eventEntryIsMono then receive.
    const std::string entry =
        index >= 0 && index < int(entries.size()) ? entries[std::size_t(index)] : std::string();
    setScanResolution(scanning::eventEntryResolution(entry));
    ColorClick(findChild<QAction*>(scanning::eventEntryIsMono(entry) ? "Mono1" : "Color1"));
}

// ---------------------------------------------------------------- the scan
// command

bool TFrmMain::showInterfaceOnce() const {
    QAction* a = action("UShortcut1");
    // scanFirstWay resets this data to 0 after planning, so a value set elsewhere applies to one
    // scan only.
    return a && a->data().toInt() == 99;
}

void TFrmMain::reportScanError(const std::string& text) {
    services_.prompts->message(text, MsgIcon::Error, MsgButton::Ok);
}

void TFrmMain::BtnScanClick() {
    // The listing must be complete before the session check and the source checks below can rely
    // on the scanner state.
    waitForScanners();
    if (TheScanner().sessionRunning()) {
        // The scanner is still delivering the pages of the running scan.
        ShowStatus("A scan is already running", true);
        return;
    }
    switch (scanning::chooseScanWay(options().scanType, scannerEvent_)) {
    case scanning::ScanWay::Kit:
        // Kit goes through TwainKit and ImageControl through TImgScan. Every other way uses the
        // scanner session directly.
        scanOtherWay(true);
        break;
    case scanning::ScanWay::ImageControl:
        scanOtherWay(false);
        break;
    default:
        scanFirstWay();
        break;
    }
}

void TFrmMain::scanFirstWay() {
    auto& scanner = TheScanner();
    // The method returns before touching the button or the settings, so nothing needs undoing.
    if (scanner.SourceIndex() < 0 || scanner.SourceNames().empty()) {
        reportScanError("No scanner selected. Click the scanner's name in the bar below the "
                        "pages to choose one.");
        return;
    }
    dropMarkStatus();
    bool scanDisabled = false;
    try {
        scanner.SetProductName("Quillbox");
        scanning::ScanLabels labels;
        labels.quickscan = LblQuickscan->text().toStdString();
        labels.color = LblColor->text().toStdString();
        labels.adf = LblADF->text().toStdString();
        labels.resolution = scanResolution();
        const auto plan = scanning::planFirstWay(labels, scannerEvent_, showInterfaceOnce());
        scanning::applyPlan(plan, scanner);
        // Without the scanner's dialog, the button stays disabled until ScanFinished. scanDisabled
        // lets the catch blocks undo only what was actually done.
        if (!plan.showUI) {
            scanRunning_ = true;
            BtnScan->setEnabled(false);
            scanDisabled = true;
        }
        // Clearing the flag after planning limits showInterfaceOnce to this one scan.
        if (QAction* once = action("UShortcut1"))
            once->setData(0);
        // The callbacks are assigned on every run, because the scanner object is shared and may
        // still hold a previous run's handlers.
        scanner.OnScanFinished = [this](scanning::TScanner&) { ScanFinished(); };
        scanner.DoubleFeedDetection = options().doubleFeedDetection;
        {
            // A feeder is asked for the paper's area, not its whole length.
            const auto& o = options();
            const pages::Paper paper = pages::feederPaper(o.quickScanCrop, o.quickScanWidth,
                                                          o.quickScanHeight, o.isLetter());
            scanner.PaperWidth = paper.width;
            scanner.PaperHeight = paper.height;
        }
        // A scanner-button run has nobody at the window to ask: it stops at a jam and keeps
        // its pages (the error report below says so).
        if (scannerEvent_ == ScannerEvent::None)
            scanner.OnFeedStopped = [this](scanning::TScanner&, TW_UINT16 condition) {
                return services_.prompts->message(
                           scanning::feedStopQuestion(condition), MsgIcon::Warning,
                           MsgButton::Continue | MsgButton::Stop) == MsgButton::Continue;
            };
        else
            scanner.OnFeedStopped = nullptr;
        {
            // The settings are written before RunSession starts, so the choice is kept even when
            // the scan fails.
            settings::SettingsFile ini(settingsPath_);
            scanning::writeScannerSettings(ini, profile_, scanner, labels.resolution);
        }
        // Acquire is static. Passing this as its context is how each delivered page reaches this
        // window.
        scanner.RunSession(plan.showUI, &TFrmMain::Acquire, this);
    } catch (const scanning::EPaperJam& e) {
        if (scanDisabled) {
            scanRunning_ = false;
            BtnScan->setEnabled(true);
        }
        reportScanError(scanning::feedStoppedText(e.condition()));
    } catch (const std::exception& e) {
        if (scanDisabled) {
            scanRunning_ = false;
            BtnScan->setEnabled(true);
        }
        reportScanError(e.what());
    }
    // Closed while the pages were coming: they are all stored now.
    if (closeAfterScan_)
        QTimer::singleShot(0, this, [this] { close(); });
}

void TFrmMain::Acquire(void* context, void* image, std::uint16_t xResolution, bool showUI,
                       std::uint16_t yResolution) {
    auto* w = static_cast<TFrmMain*>(context);
    const auto& o = w->options();
    w->ScanBuffer = scanning::imageFromDib(image);
    w->ScanBuffer.setDpi(xResolution, yResolution);
    // The height is taken before cropping, so checkScannedPage sees what the scanner actually
    // delivered.
    const int deliveredHeight = w->ScanBuffer.height();
    // Cropping applies only when no scanner dialog was shown, that is, to quickscan pages.
    if (!showUI) {
        if (const auto rect = scanning::quickscanCropRect(
                o.quickScanCrop, o.quickScanWidth, o.quickScanHeight, xResolution, yResolution))
            w->ScanBuffer = imaging::crop(w->ScanBuffer, *rect);
    }
    w->storePage(w->ScanBuffer);
    w->checkScannedPage(deliveredHeight, yResolution, showUI);
    auto& store = w->store();
    w->LblCount->setText(QString("%1 pages").arg(store.count()));
    // A failure in focusing the title is swallowed, so the scan keeps receiving pages.
    try {
        if (store.count() > 0 && w->isVisible()) {
            w->EnableStuff(true);
            w->focusPageTitle(store.count() - 1);
        }
    } catch (...) {
        // Only a convenience: the page is stored.
    }
}

imaging::DitherOptions TFrmMain::ditherOptions() const {
    const auto& o = options();
    imaging::DitherOptions dither;
    dither.enhance = o.scanDitherEnhance;
    dither.threshold = o.scanDitherThreshold;
    dither.dim = o.scanDitherDim;
    return dither;
}

imaging::ProgressCallback TFrmMain::ditherProgress() {
    // The page-count label shows how far an enhanced dither has come; the window repaints.
    return [this](const std::string& text) {
        // Pumping events lets the label repaint while the dithering runs on the GUI thread.
        LblCount->setText(qs(text));
        QCoreApplication::processEvents();
    };
}

void TFrmMain::storePage(const imaging::Image& picture) {
    scanning::storeScannedPage(picture, store(), options().jpegQuality(), ditherOptions(),
                               ditherProgress());
}

void TFrmMain::ScanFinished() {
    // scanRunning_ is cleared and the controls come back before the close check, so a window left
    // open is usable again.
    scanRunning_ = false;
    EnableStuff(true);
    if (closeAfterScan_)
        return; // the user closed the window: no PDF is made after the scan
    const auto& o = options();
    // When a PDF follows, the event is left set for the Make PDF run. Otherwise it is cleared, so
    // the next scan is an ordinary one.
    if (scanning::makePdfAfterScan(scannerEvent_, o.eventScanPDF, o.scanMakePDF))
        BtnPDF->click();
    else
        scannerEvent_ = ScannerEvent::None;
}

void TFrmMain::scanOtherWay(bool kit) {
    dropMarkStatus();
    EnableStuff(false);
    ShowStatus("Passing control to scanner interface...", false);
    int n = 0;
    std::string error;
    // The exception is held back so the controls and status are restored before the error message
    // appears.
    try {
        if (kit)
            scanWithKit(n);
        else
            scanWithImageControl(n);
    } catch (const std::exception& e) {
        error = e.what();
    }
    EnableStuff(true);
    if (n < 1) {
        ShowStatus("No pages scanned", true);
    } else {
        ShowStatus("Scanning complete", false); // stays until the next message
        // n counts this run's pages. For example, 5 pages before and 3 scanned gives a count of 8,
        // and the focus goes to index 5.
        focusPageTitle(store().count() - n);
    }
    // A PDF is requested whenever scanMakePDF is set, whatever the page count or error.
    if (options().scanMakePDF)
        BtnPDF->click();
    if (!error.empty())
        reportScanError(error);
}

void TFrmMain::scanWithKit(int& n) {
    scanning::TwainKit twain(TheScanner(), *services_.prompts);
    scanning::KitApplication app;
    app.majorVersion = 1;
    app.minorVersion = 1;
    app.language = 1;
    app.country = 1;
    app.versionInfo = "1.4";
    app.manufacturer = "Vantrell";
    app.productFamily = "Quillbox";
    app.productName = "Quillbox";
    twain.RegisterApp(app);
    const int count = twain.AcquireNative();
    // Pages are numbered from 1 for the status text but indexed from 0 in the kit. Each image is
    // freed as soon as it is drawn.
    for (int i = 1; i <= count; ++i) {
        ShowStatus(count == 1 ? QString("Scanning...") : QString("Scanning page %1").arg(i), false);
        imaging::Image picture = twain.drawImage(i - 1);
        twain.freeImage(i - 1);
        storePage(picture);
        ++n;
        checkScannedPage(picture.height(), picture.dpiY(), true);
        LblCount->setText(QString("%1 pages").arg(store().count()));
        QCoreApplication::processEvents();
    }
}

void TFrmMain::scanWithImageControl(int& n) {
    const std::string folder =
        scanning::scanFileFolder(settings::SettingsFile(settingsPath_), profile_);
    try {
        scanning::TImgScan control(TheScanner());
        // When ScannerAvailable returns 0, nothing is scanned, but the files already in the folder
        // are still imported below.
        if (control.ScannerAvailable() != 0) {
            try {
                scanning::ensureScanFileFolder(folder);
                control.setFileType(scanning::TImgScan::FileTypeBmp);
                control.setScanTo(scanning::TImgScan::ScanToFiles);
                control.setImage(QString::fromStdString(folder + "/qbx*").toStdU16String());
                control.setShowSetupBeforeScan(true);
                control.OpenScanner();
                control.StartScan();
                QCoreApplication::processEvents();
            } catch (...) {
                control.CloseScanner();
                throw;
            }
            control.CloseScanner();
        }
    } catch (const std::exception& e) {
        // Only std::exception failures lead to this offer. The import of files below follows
        // either way.
        if (services_.prompts->message(
                std::string("Scanning through files did not work: ") + e.what() +
                    "\n\nWould you like to see which scanners SANE "
                    "supports?",
                MsgIcon::Error, MsgButton::Yes | MsgButton::No) == MsgButton::Yes)
            services_.shell->openUrl(kImgScanHelpUrl);
    }
    for (const std::string& file : scanning::listScanFiles(folder)) {
        // WriteNewPage's callback writes the colour copy, keeping any existing file, and a .tif
        // with the same name beside it.
        const std::string path = store().WriteNewPage([&](const std::string& colourPath) {
            imaging::ConvertImageFile(file, colourPath, imaging::Existing::Keep);
            imaging::ConvertImageFile(file, pages::withExtension(colourPath, ".tif"));
        });
        std::error_code ec;
        // The source file is removed with an error_code, so a failed removal does not stop the
        // import.
        fs::remove(file, ec);
        store().AddPage(path);
        ++n;
        const pages::Page& page = store().page(store().count() - 1);
        checkScannedPage(page.imageHeight, page.imageDpi, true);
        LblCount->setText(QString("%1 pages").arg(store().count()));
        QCoreApplication::processEvents();
    }
}

} // namespace qbx::ui
