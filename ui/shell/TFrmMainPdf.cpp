// The main window's Make PDF command, its printing, and the recent-file menus.
#include "TFrmMain.h"


#include "quillbox/delivery/MailSender.h"
#include "quillbox/delivery/RecentFiles.h"
#include "quillbox/pages/PageStore.h"
#include "quillbox/pdfimport/PrintPages.h"
#include "quillbox/pdfmaking/MakePdf.h"
#include "quillbox/pdfwriter/RandomSource.h"
#include "quillbox/settings/SettingsFile.h"

#include <QAction>
#include <QCoreApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QStatusBar>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace qbx::ui {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

} // namespace

// The window's side of a Make PDF run.
class TFrmMain::PdfHost : public pdfmaking::MakePdfHost {
public:
    // Holds only a reference to the window. BtnPDFClick creates the host on its stack for a single
    // MakePdf call, so the window always outlives it.
    explicit PdfHost(TFrmMain& w) : w_(w) {}
    // The Cancel button exists only after the first CancelRequested poll. Deleting it here takes
    // it off the status line when BtnPDFClick's scope ends, whether MakePdf returned normally or
    // threw.
    ~PdfHost() override { delete cancel_; }

    void EnableStuff(bool on) override { w_.EnableStuff(on); }
    void ShowStatus(const std::string& text, bool autoClear) override {
        w_.ShowStatus(qs(text), autoClear);
    }
    void AddRecentFile(const std::string& path) override { w_.AddRecentFile(path); }
    // The pages are deleted through the window's own command, and then the controls are switched
    // back on within the same call.
    void DeleteAllPages() override {
        w_.deleteAllPagesCommand(false);
        w_.EnableStuff(true);
    }
    void MailCreatedPdf(const std::string& path) override { w_.MailCreatedPdf(path); }
    // SendBusy and ShowSendDialog are optional callbacks on the window. When one is empty, the
    // host answers false.
    bool SendBusy() override { return w_.SendBusy && w_.SendBusy(); }
    bool ShowSendDialog() override { return w_.ShowSendDialog && w_.ShowSendDialog(); }
    void PrintDocument(const std::string& file, const std::string& printer, int lastPage,
                       const std::string& userPassword) override {
        w_.PrintPdf(file, printer, lastPage, userPassword);
    }
    // A window-supplied EndProgramAtOnce takes precedence. Without one, the process ends right
    // here.
    void EndProgramAtOnce() override {
        if (w_.EndProgramAtOnce) {
            w_.EndProgramAtOnce();
            return;
        }
        // The PDF and every setting are on disk already; the closing steps are skipped.
        std::fflush(nullptr);
        std::_Exit(0);
    }
    void ClearScannerEvent() override { w_.clearScannerEvent(); }
    // Reading the text takes a while: a Cancel button shows on the status line meanwhile,
    // from the first poll until the run ends.
    bool CancelRequested() override {
        // The first poll creates the button and parents it to the status bar. Later polls reuse
        // it, so exactly one button is shown per run.
        if (!cancel_) {
            cancel_ = new QPushButton("Cancel", w_.StatusBar1);
            cancel_->setObjectName("BtnCancelPdf");
            // The button is the connection's context object, so the slot is dropped with the
            // button. The button is disabled after the first click, and cancelled_ stays true for
            // every later poll.
            QObject::connect(cancel_, &QPushButton::clicked, cancel_, [this] {
                cancelled_ = true;
                cancel_->setEnabled(false);
            });
            w_.StatusBar1->addPermanentWidget(cancel_);
            cancel_->show();
        }
        // MakePdf runs on the GUI thread. Without this pump, a click on Cancel would never be
        // delivered while the text is being read.
        QCoreApplication::processEvents();
        return cancelled_;
    }

private:
    TFrmMain& w_;
    QPushButton* cancel_ = nullptr;
    bool cancelled_ = false;
};

namespace {

// Print resolution for rendered pages: enough for text, small enough for a quick job.
constexpr double kMaxRenderDpi = 300;

} // namespace

void TFrmMain::setUpPdfCommands() {
    // All three PDF triggers share BtnPDFClick. The sender pointer is how BtnPDFClick tells
    // colour, black-and-white and the plain button apart.
    connect(BtnPDF, &QPushButton::clicked, this, [this] { BtnPDFClick(BtnPDF); });
    connect(PDFColor, &QAction::triggered, this, [this] { BtnPDFClick(PDFColor); });
    connect(PDFBW, &QAction::triggered, this, [this] { BtnPDFClick(PDFBW); });
    // Each recent entry n has a view item Recent<n>b and a mail item Recent<n>a. Each lambda
    // captures its own action, so the slot can read that item's tag.
    for (int n = 1; n <= delivery::kRecentFileCount; ++n) {
        QAction* view = action(qPrintable(QString("Recent%1b").arg(n)));
        QAction* mail = action(qPrintable(QString("Recent%1a").arg(n)));
        connect(view, &QAction::triggered, this, [this, view] { ViewPDF(view); });
        connect(mail, &QAction::triggered, this, [this, mail] { EmailPDF(mail); });
    }
    QAction* clear = action("Clearlist1");
    connect(clear, &QAction::triggered, this, [this, clear] { RecentStuff(clear); });
    // Passing the window rather than Clearlist1 makes RecentStuff fill the menus from the settings
    // without clearing the list.
    RecentStuff(this);
}

void TFrmMain::BtnPDFClick(QObject* sender) {
    // The guard blocks re-entry while CancelRequested pumps events during a run: a second click
    // returns at once. The Reset destructor clears makingPdf_ on every exit, including an
    // exception thrown by MakePdf.
    if (makingPdf_)
        return;
    makingPdf_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{makingPdf_};

    pdfmaking::MakePdfRequest r;
    // Only PDFColor and PDFBW are recognised as themselves. Any other sender, including a
    // programmatic BtnPDF->click() after a scan, is treated as BtnPDF.
    r.sender = sender == PDFColor ? pdfmaking::MakeSender::PDFColor
               : sender == PDFBW  ? pdfmaking::MakeSender::PDFBW
                                  : pdfmaking::MakeSender::BtnPDF;
    r.event = scannerEvent_;
    r.sendMode = mode_ == RunMode::Send;
    r.protectionOn = Encrypt1->isChecked();
    // The comparison is literal, accelerator marker included, so a caption of plain "OK" gives
    // false.
    r.buttonCaptionOk = BtnPDF->text() == "&OK";
    r.makeArgument = GetArgument("make");
    r.printArgument = GetArgument("print");
    r.programFolder = programFolder_;
    r.options = options();
    const auto& pages = store().pages();
    for (size_t i = 0; i < pages.size(); ++i) {
        const pages::Page& p = pages[i];
        pdfmaking::MakePage m;
        m.fileName = p.fileName;
        m.title = p.title;
        m.scan = {p.imageWidth, p.imageHeight, p.imageDpi, p.skew};
        m.selected = p.selected;
        m.shown = true; // every page of the list has its place in the gallery
        r.pages.push_back(std::move(m));
    }

    // A black-and-white PDF takes the twins, which may still be made in the background.
    if (!pdfmaking::colourForRun(r.sender, r.event, r.options)) {
        std::vector<std::string> twinned;
        for (const pages::Page& p : pages)
            if (p.selected)
                twinned.push_back(p.fileName);
        EnableStuff(false);
        store().ensureTwins(twinned);
        EnableStuff(true);
    }

    PdfHost host(*this);
    pdf::SystemRandom random;
    // The services bundle refers to host and random, which are both locals. Both live until
    // MakePdf returns.
    pdfmaking::MakePdfServices s{host, *services_.prompts, *services_.shell, *services_.clock,
                                 random, {}};
    s.naming.settings = {settingsPath_, profile_};
    s.naming.clock = services_.clock;
    pdfmaking::MakePdf(r, s);
}

void TFrmMain::MailCreatedPdf(const std::string& path) {
    // A run started by the scanner's e-mail button goes to eventEmail. Every other run, including
    // one started by the scan button, goes to sendEmailTo.
    const std::string& address =
        scannerEvent_ == ScannerEvent::EmailButton ? options().eventEmail : options().sendEmailTo;
    const auto smtp = delivery::loadSmtpSettings(settings::SettingsFile(settingsPath_));
    delivery::MailCreatedPdf(path, address, smtp, *services_.shell);
}

void TFrmMain::PrintPdf(const std::string& file, const std::string& printerName, int lastPage,
                        const std::string& userPassword) {
    const std::unique_ptr<pdfimport::PrintPages> doc =
        pdfimport::openForPrinting(file, userPassword);
    // openForPrinting returns null for a file it cannot open with the given user password. That
    // case becomes an Error carrying the file name.
    if (!doc)
        throw Error("Cannot print " + file + ": the file cannot be read.");

    QPrinter printer(QPrinter::HighResolution);
    if (!printerName.empty())
        printer.setPrinterName(qs(printerName));
    printer.setDocName(pdfmaking::kPrintJobTitle);
    printer.setFullPage(false);
    // PreparePrinter runs before the validity check, so it may still choose or adjust the printer.
    // The error text depends on whether a printer name was passed.
    if (PreparePrinter)
        PreparePrinter(printer);
    if (!printer.isValid())
        throw Error(printerName.empty() ? "Cannot print " + file + ": there is no default printer."
                                        : "Cannot print " + file + ": the printer " + printerName +
                                              " cannot be used.");
    QPainter painter;
    if (!painter.begin(&printer))
        throw Error("Cannot print " + file + " on " + printer.printerName().toStdString() + ".");
    // lastPage caps the page count. For example, lastPage 3 on a 10-page file prints indexes 0 to
    // 2, while lastPage 0 prints nothing.
    const int pageCount = std::min(lastPage, doc->count());
    for (int i = 0; i < pageCount; ++i) {
        const QSizeF pt = doc->pageSize(i);
        // Pages with an empty size are skipped. newPage is called before every later index above
        // zero.
        if (pt.isEmpty())
            continue;
        if (i > 0)
            printer.newPage();
        // Turned to suit the paper, scaled to fit it, centred.
        const QRect paper = painter.viewport();
        // For example, an 842×595 page on a 4960×7016 portrait viewport: turn is true and shown
        // becomes 595×842. The scale is min(8.336, 8.333) = 8.333, and the target is about
        // 4958×7016. The dpi is min(300, 600) = 300, and the image is centred 1 pixel in from the
        // sides.
        const bool turn = (pt.width() > pt.height()) != (paper.width() > paper.height());
        const QSizeF shown = turn ? pt.transposed() : pt;
        const double scale = std::min(paper.width() / shown.width(), paper.height() / shown.height());
        const QSizeF target = shown * scale;
        // 72 × scale is the resolution at which the page's size fills the target exactly. The 300
        // dpi cap keeps high-resolution printers from getting huge images.
        const double dpi = std::min(kMaxRenderDpi, 72.0 * scale);
        const QImage image = doc->draw(i, dpi, turn);
        const QRectF where((paper.width() - target.width()) / 2,
                           (paper.height() - target.height()) / 2, target.width(), target.height());
        painter.drawImage(where, image);
    }
    // painter.end() finishes the job. A failure there is reported the same way as a failed begin.
    if (!painter.end())
        throw Error("Cannot print " + file + " on " + printer.printerName().toStdString() + ".");
}

void TFrmMain::clearScannerEvent() { scannerEvent_ = ScannerEvent::None; }

// Rebuilds the menus (the window as source) or clears the list ("Clear list"). The import
// items are the import command's.
void TFrmMain::RecentStuff(QObject* source) {
    settings::SettingsFile ini(settingsPath_);
    // The list is cleared only when the Clearlist1 action is the source. The window as source just
    // rebuilds the menus.
    if (source && source->objectName() == "Clearlist1")
        delivery::ClearRecentFiles(ini, profile_);
    const auto list = delivery::ReadRecentFiles(ini, profile_);
    // Whether the list has anything is judged from the first entry alone.
    const bool any = !list[0].empty();
    // The three item families are the plain Recent<n> items, the mail items (a) and the view items
    // (b). Each item is hidden when its entry is empty and captioned through recentCaption.
    for (const char* suffix : {"", "a", "b"}) {
        for (int n = 1; n <= delivery::kRecentFileCount; ++n) {
            QAction* a = action(qPrintable(QString("Recent%1%2").arg(n).arg(suffix)));
            const std::string& value = list[size_t(n - 1)];
            a->setVisible(!value.empty());
            a->setText(qs(delivery::recentCaption(n, value)));
        }
    }
    for (const char* name : {"N12", "N9", "Clearlist1"})
        action(name)->setVisible(any);
    showRecentSubmenus(options());
}

// The View and Send submenus need a file to offer, and the options may hide them as well (in the
// standard mode, the only one whose menus follow the options).
void TFrmMain::showRecentSubmenus(const settings::Options& o) {
    // Recent1's own visibility flag stands for "the list has a file". showRecentSubmenus must
    // therefore run after RecentStuff has set that flag.
    const bool any = action("Recent1")->isVisible(); // the list's first entry, set by RecentStuff
    const bool standard = mode() == RunMode::Standard;
    // For example, in standard mode with entry 1 switched off, ViewPDF1 stays hidden even with
    // files listed. In any other mode, only the list decides.
    action("ViewPDF1")->setVisible(any && (!standard || o.menuEntryVisible(1)));
    action("SendPDFEmail1")->setVisible(any && (!standard || o.menuEntryVisible(3)));
}

void TFrmMain::AddRecentFile(const std::string& path) {
    // With addRecent off, nothing is recorded, but the menus are still rebuilt.
    if (options().addRecent) {
        settings::SettingsFile ini(settingsPath_);
        delivery::AddRecentFile(ini, profile_, path);
    }
    RecentStuff(this);
}

void TFrmMain::ViewPDF(QObject* item) {
    // The tag in the action's data selects the settings key. The path is read afresh at click
    // time.
    const int tag = qobject_cast<QAction*>(item)->data().toInt();
    const std::string path = settings::SettingsFile(settingsPath_)
                                 .ReadString(profile_, settings::recentFileKey(tag), "");
    std::error_code ec;
    // The error_code overload of is_regular_file does not throw. An empty or missing path both end
    // in the "Can't find" message.
    if (!path.empty() && fs::is_regular_file(path, ec)) {
        if (!services_.shell->openFile(path))
            services_.prompts->message(path + " could not be opened: xdg-open could not be "
                                              "started.",
                                       MsgIcon::Error, MsgButton::Ok);
    } else
        services_.prompts->message("Can't find " + path + ".", MsgIcon::Error, MsgButton::Ok);
}

void TFrmMain::EmailPDF(QObject* item) {
    const int tag = qobject_cast<QAction*>(item)->data().toInt();
    const std::string path = settings::SettingsFile(settingsPath_)
                                 .ReadString(profile_, settings::recentFileKey(tag), "");
    // Only Error exceptions are caught and shown. Any other exception type propagates to the
    // caller.
    try {
        delivery::ComposeMailWithPdf(path, *services_.shell);
    } catch (const Error& e) {
        services_.prompts->message(e.what(), MsgIcon::Error, MsgButton::Ok);
    }
}

} // namespace qbx::ui
