// The main window's side of later starts on the same program folder: their command line comes
// over a local socket, the window raises itself and runs the request once it is idle.
#include "TFrmMain.h"
#include "ui/pages/GalleryView.h"

#include "HandOverChannel.h"

#include "quillbox/common/Arguments.h"
#include "quillbox/pages/PageStore.h"
#include "quillbox/scanning/ScannerEvents.h"
#include "quillbox/scanning/TScanner.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace qbx::ui {

namespace {

constexpr int kIdlePollMs = 200;

// The names a request may carry to a running window. The others (profile, color, text,
// nodrop, cancel, print) shape a start of the program and are left to the window's own.
constexpr const char* kRequestNames[] = {"/StiDevice", "/StiEvent", "scan", "open", "make"};

// Whether `path` was written at `since` or later (file systems that keep whole seconds, or two,
// round the time down).
bool madeSince(const std::string& path, fs::file_time_type since) {
    std::error_code ec;
    if (path.empty() || !fs::is_regular_file(path, ec))
        return false;
    const auto written = fs::last_write_time(path, ec);
    return !ec && written >= since - std::chrono::seconds(2);
}

} // namespace

void TFrmMain::listenForHandOver() {
    if (handOverServer_)
        return;
    handOverServer_ = new HandOverServer(
        programFolder_,
        [this](std::vector<std::string> args, HandOverServer::Done done) {
            return queueHandOver({std::move(args), std::move(done)});
        },
        this);
    handOverTimer_ = new QTimer(this);
    handOverTimer_->setObjectName("HandOverTimer");
    handOverTimer_->setInterval(kIdlePollMs);
    connect(handOverTimer_, &QTimer::timeout, this, &TFrmMain::runHandOvers);
    // A request waiting in the queue keeps the window open: ending at once after a PDF would
    // drop it, and the later start has been told that the window took it.
    EndProgramAtOnce = [this, end = EndProgramAtOnce] {
        if (handOverRunning_ || !handOvers_.empty()) {
            ShowStatus("Quillbox stays open for the request of a later start", true);
            return;
        }
        if (end) {
            end();
            return;
        }
        std::fflush(nullptr);
        std::_Exit(0);
    };
}

bool TFrmMain::queueHandOver(HandOver request) {
    if (closed_)
        return false;
    const std::vector<std::string>& args = request.args;
    // The later start made its paths absolute: a relative one would name a file in whatever
    // folder this window runs in.
    for (const char* name : {"open", "make"}) {
        const std::string value = qbx::GetArgument(args, name);
        if (!value.empty() && !fs::path(value).is_absolute())
            return false;
    }
    std::vector<std::string> kept;
    for (const char* name : kRequestNames)
        if (std::string value = qbx::GetArgument(args, name); !value.empty()) {
            kept.emplace_back(name);
            kept.push_back(std::move(value));
        }
    handOvers_.push_back({std::move(kept), std::move(request.done)});
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
    if (!handOverIdle()) {
        // Not ShowStatus, which lets other events run in the middle of the socket's handler.
        StatusTimer->stop();
        StatusText->setText("A request of a later start waits until the current work ends");
    }
    handOverTimer_->start();
    QTimer::singleShot(0, this, &TFrmMain::runHandOvers);
    return true;
}

bool TFrmMain::handOverIdle() const {
    // Idle: start-up done, the commands switched on, nothing long running, and no dialog, menu
    // or drag in its own event loop.
    return !closed_ && !handOverRunning_ && !StartTimer->isActive() &&
           centralWidget()->isEnabled() && BtnScan->isEnabled() && !scanRunning_ && !makingPdf_ &&
           !gallery_->tileHeld() && !scanning::TheScanner().sessionRunning() &&
           !QApplication::activeModalWidget() && !QApplication::activePopupWidget() &&
           QThread::currentThread()->loopLevel() <= 1;
}

void TFrmMain::runHandOvers() {
    while (!handOvers_.empty() && handOverIdle()) {
        HandOver request = std::move(handOvers_.front());
        handOvers_.pop_front();
        runHandOver(std::move(request));
    }
    if (handOvers_.empty())
        handOverTimer_->stop();
}

void TFrmMain::runHandOver(HandOver request) {
    handOverRunning_ = true;
    const auto started = fs::file_time_type::clock::now();
    // The request's arguments stand in for the window's own while it runs, so that "open" and
    // Make PDF read them where a start reads its command line.
    std::vector<std::string>& args = request.args;
    std::swap(services_.args, args);
    // At the end, however it ends: the window's own arguments back, and the later start told
    // whether its "make" file is there, written by this request.
    struct Restore {
        TFrmMain& w;
        std::vector<std::string>& own;
        std::function<void(bool)>& done;
        fs::file_time_type started;
        ~Restore() {
            const std::string make = w.GetArgument("make");
            std::swap(w.services_.args, own);
            w.handOverRunning_ = false;
            if (done)
                done(madeSince(make, started));
        }
    } restore{*this, args, request.done, started};
    StatusText->clear();

    if (!GetArgument("open").empty()) {
        EnableStuff(false);
        importOpenArgument();
        EnableStuff(true);
    }
    const bool scan = GetArgument("scan") == "now";
    if (!scan) {
        if (!GetArgument("make").empty())
            BtnPDFClick(BtnPDF);
        EnableStuff(true);
        return;
    }

    // A scanner button: the scan takes the pressed scanner and the Events tab's resolution and
    // colour; the scanner bar shows the user's own choice again afterwards.
    const auto detected =
        scanning::detectScannerEvent(services_.args, programFolder_ + scanning::StiDevicesFileName);
    if (detected.event == ScannerEvent::None) {
        const int before = store_->count();
        EnableStuff(true);
        BtnScanClick();
        // "make" asks for the PDF after the scan, whether or not the options make one.
        const std::string make = GetArgument("make");
        if (!make.empty() && store_->count() > before && !madeSince(make, started))
            BtnPDFClick(BtnPDF);
        EnableStuff(true);
        return;
    }
    waitForScanners();
    auto& scanner = scanning::TheScanner();
    const auto showSource = [&](int index) {
        const auto names = scanner.SourceNames();
        if (index >= 0 && index < int(names.size()) && scanner.SourceIndex() != index) {
            scanner.SelectSource(index);
            LblScanner->setText(QString::fromStdString(names[std::size_t(index)]));
        }
    };
    struct UserChoice {
        TFrmMain& w;
        std::function<void(int)> showSource;
        int source;
        int resolution;
        QString colour;
        QString quickscan;
        ~UserChoice() {
            w.scannerEvent_ = ScannerEvent::None;
            w.setScanResolution(resolution);
            w.ColorClick(w.findChild<QAction*>(colour == "Mono" ? "Mono1" : "Color1"));
            if (quickscan != "Quickscan")
                w.QuickscanClick(w.findChild<QAction*>("Preview1"));
            try {
                showSource(source);
            } catch (const std::exception&) {
                // The scanner has gone: the bar shows what the source manager has now.
            }
            w.EnableStuff(true);
        }
    } userChoice{*this,
                 showSource,
                 scanner.SourceIndex(),
                 scanResolution(),
                 LblColor->text(),
                 LblQuickscan->text()};

    const auto names = scanner.SourceNames();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (!detected.twainSource.empty() && names[i] == detected.twainSource)
            showSource(int(i));
    scannerEvent_ = detected.event;
    if (LblQuickscan->text() != "Quickscan")
        QuickscanClick(findChild<QAction*>("Quickscan1"));
    ApplyEventScanOptions();
    // "Delete any previous pages" asks for a PDF of this scan alone. The pages open in the
    // window are the user's work in progress: they stay, and are left out of the PDF.
    const auto& o = options();
    const bool apart = (detected.event == ScannerEvent::ScanButton && o.eventScanResDelete) ||
                       (detected.event == ScannerEvent::EmailButton && o.eventEmailResDelete);
    if (apart && store_->count() > 0) {
        for (int i = 0; i < store_->count(); ++i)
            store_->setSelected(i, false);
        ShowStatus("The pages that were open are kept, without a tick: the PDF takes only the new "
                   "pages",
                   true);
    }
    EnableStuff(true);
    BtnScanClick();
}

} // namespace qbx::ui
