/*
 * The send dialog and its background upload. ShowSendDialog resets and runs the dialog; Send
 * queues the document and calls ConnectAndSend, which starts one worker thread running sendQueue.
 * The worker's reports reach the dialog through Relay as queued calls to logLine, progress and
 * finally finished, which joins the thread, chooses a retry, a later try or a message by the
 * result's status, and emits sendFinished. A set worker_ is what marks a send as busy, cancel_ is
 * the flag shared with the worker, and queued_ ties closing with OK to this showing's document.
 */
#include "ui/delivery/TFrmFTP.h"

#include "quillbox/delivery/FtpQueue.h"
#include "quillbox/settings/SettingsContext.h"
#include "ui/shell/TFrmMain.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

namespace qbx::ui {

namespace {

constexpr const char* kCouldNotConnect =
    "Couldn't connect to server, document will be sent next time.";

// Sets the object name and hands the widget back, so making and naming fit in one expression.
template <class W> W* named(W* w, const char* name) {
    w->setObjectName(name);
    return w;
}

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

} // namespace

// Hands the uploader's reports, made on the worker thread, to the dialog on its own thread.
class TFrmFTP::Relay : public delivery::FtpObserver {
public:
    explicit Relay(TFrmFTP* dialog) : dialog_(dialog) {}
    void logLine(const std::string& line) override {
        // The line is captured by copy, since the queued call runs after logLine has returned.
        post([line](TFrmFTP& d) { d.logLine(line); });
    }
    void sendingComments() override {
        post([](TFrmFTP& d) { d.setPanel(0, "Sending comments..."); });
    }
    void progress(int number, int count, long long sent, long long size) override {
        post([=](TFrmFTP& d) { d.progress(number, count, sent, size); });
    }
    void finished(delivery::FtpResult r) {
        post([r = std::move(r)](TFrmFTP& d) { d.finished(r); });
    }

private:
    template <class F> void post(F f) {
        // The dialog is the context object, so f runs on the dialog's thread from its event loop,
        // not on the worker.
        QMetaObject::invokeMethod(
            dialog_, [d = dialog_, f = std::move(f)] { f(*d); }, Qt::QueuedConnection);
    }
    TFrmFTP* dialog_;
};

TFrmFTP::TFrmFTP(std::string programFolder, Prompts& prompts, const Clock& clock, QWidget* parent)
    : QDialog(parent), folder_(std::move(programFolder)), prompts_(prompts), clock_(clock) {
    setObjectName("FrmFTP");
    setWindowTitle("Send scan");

    Edit1 = named(new QLineEdit(this), "Edit1");
    CBXDest = named(new QComboBox(this), "CBXDest");
    CBXDest->setEditable(false);
    Memo1 = named(new QPlainTextEdit(this), "Memo1");
    MFtpMessenger1 = named(new QPlainTextEdit(this), "MFtpMessenger1");
    MFtpMessenger1->setReadOnly(true);
    MFtpMessenger1->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The log keeps its last 2000 lines; older ones are dropped.
    MFtpMessenger1->setMaximumBlockCount(2000);
    BtnPassword = named(new QPushButton("FTP password...", this), "BtnPassword");
    BtnPassword->setAutoDefault(false);
    BtnCancel = named(new QPushButton("Cancel", this), "BtnCancel");
    BtnCancel->setAutoDefault(false);
    BtnOK = named(new QPushButton("Send", this), "BtnOK");
    BtnOK->setDefault(true);
    StatusBar1 = named(new QStatusBar(this), "StatusBar1");
    StatusBar1->setSizeGripEnabled(false);
    panel0_ = named(new QLabel(this), "Panel0");
    panel0_->setMinimumWidth(240);
    panel1_ = named(new QLabel(this), "Panel1");
    panel1_->setMinimumWidth(50);
    StatusBar1->addWidget(panel0_);
    // The second panel takes the width left over.
    StatusBar1->addWidget(panel1_, 1);

    auto* top = new QGridLayout;
    auto* refLabel = new QLabel("Document reference number:", this);
    refLabel->setBuddy(Edit1);
    auto* cabLabel = new QLabel("Cabinet:", this);
    cabLabel->setBuddy(CBXDest);
    top->addWidget(refLabel, 0, 0);
    top->addWidget(Edit1, 0, 1);
    top->addWidget(cabLabel, 1, 0);
    top->addWidget(CBXDest, 1, 1);
    auto* middle = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel("Add comments:", this));
    left->addWidget(Memo1);
    middle->addLayout(left, 1);
    auto* right = new QVBoxLayout;
    auto* logLabel = named(new QLabel("Connection log:", this), "LblLog");
    logLabel->setBuddy(MFtpMessenger1);
    right->addWidget(logLabel);
    right->addWidget(MFtpMessenger1);
    middle->addLayout(right, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(BtnCancel);
    buttons->addWidget(BtnPassword);
    buttons->addStretch(1);
    buttons->addWidget(BtnOK);
    auto* all = new QVBoxLayout(this);
    all->addLayout(top);
    all->addLayout(middle, 1);
    all->addLayout(buttons);
    all->addWidget(StatusBar1);
    resize(640, 400);

    connect(Edit1, &QLineEdit::textChanged, this, [this] { referenceChanged(); });
    connect(BtnOK, &QPushButton::clicked, this, [this] { BtnOKClick(); });
    connect(BtnCancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(BtnPassword, &QPushButton::clicked, this, [this] { BtnPasswordClick(); });

    retryTimer_.setSingleShot(true);
    retryTimer_.setInterval(1000);
    // One second after a failed connection: counts the retry, which finished compares with
    // retryLimit_, and connects again.
    connect(&retryTimer_, &QTimer::timeout, this, [this] {
        ++retryCount_;
        ConnectAndSend();
    });
    laterTimer_.setSingleShot(true);
    connect(&laterTimer_, &QTimer::timeout, this, [this] {
        // A connection still under way is not doubled: the later try is postponed (with a longer
        // wait) instead.
        if (worker_)
            return tryAgainLater();
        // A fresh quiet try: its own retries from zero, its errors on the status line only.
        retryCount_ = 0;
        quiet_ = true;
        ConnectAndSend();
    });
}

TFrmFTP::~TFrmFTP() {
    // The reports the worker still posts die with this object; the transfer itself must end
    // before the object does.
    if (worker_) {
        cancel_->store(true);
        // Blocks until sendQueue sees the flag and returns.
        worker_->join();
    }
}

bool TFrmFTP::ShowSendDialog() {
    // A new document, a new log; a connection still under way keeps its lines.
    if (!SendBusy())
        MFtpMessenger1->clear();
    setPanel(0, "");
    setPanel(1, "");
    queued_ = false;
    setDocumentFieldsEnabled(true);
    Memo1->clear();
    Edit1->clear();
    referenceChanged();
    const settings::SettingsFile ini = settings::currentSettings().file();
    CBXDest->clear();
    for (const std::string& name : delivery::cabinetNames(ini))
        CBXDest->addItem(q(name));
    CBXDest->setCurrentIndex(-1);
    // Stored one-based: 3 selects the third cabinet (index 2); 0, or a number past the list,
    // leaves no cabinet chosen.
    const int last = ini.ReadInteger(delivery::kFtpSection, "LastCabinetNo", 1) - 1;
    if (last >= 0 && last < CBXDest->count())
        CBXDest->setCurrentIndex(last);
    Edit1->setFocus();
    // Preset so a runWindow that returns without accept or reject counts as Cancel.
    setResult(QDialog::Rejected);
    if (runWindow)
        runWindow(*this);
    else
        exec();
    return result() == QDialog::Accepted;
}

void TFrmFTP::setDocumentFieldsEnabled(bool enabled) {
    Edit1->setEnabled(enabled);
    CBXDest->setEnabled(enabled);
    Memo1->setEnabled(enabled);
}

void TFrmFTP::referenceChanged() {
    BtnOK->setEnabled(!queued_ && !Edit1->text().isEmpty());
}

void TFrmFTP::BtnOKClick() {
    // Stays off until referenceChanged turns it on again, after a failed queueing or when the
    // connection ends.
    BtnOK->setEnabled(false);
    // A send by the user drops any waiting later try and its backoff, and its errors come up as
    // boxes.
    retryCount_ = 0;
    laterTimer_.stop();
    laterTries_ = 0;
    quiet_ = false;
    settings::SettingsFile ini = settings::currentSettings().file();
    try {
        // No cabinet chosen (-1) files the document under an empty cabinet code.
        delivery::queueDocument(folder_, ini,
                                {Edit1->text().toStdString(), CBXDest->currentIndex(),
                                 Memo1->toPlainText().toStdString()},
                                clock_);
    } catch (const std::exception& e) {
        // Nothing was queued: the user may correct the reference and send again.
        prompts_.message(e.what(), MsgIcon::Error, MsgButton::Ok);
        referenceChanged();
        return;
    }
    // Queued: a second "Send" would queue the same document again.
    queued_ = true;
    setDocumentFieldsEnabled(false);
    // The dialog stays open with the log while the connection lasts, so it can be cancelled;
    // a transfer already under way could not take the new document, which then waits for the
    // next one.
    if (SendBusy())
        return closeWithOk();
    ConnectAndSend();
}

void TFrmFTP::reject() {
    if (cancel_)
        cancel_->store(true);
    retryTimer_.stop();
    laterTimer_.stop();
    setPanel(0, " FTP: Cancelling, please wait...");
    QDialog::reject();
}

void TFrmFTP::BtnPasswordClick() {
    std::optional<std::string> pw;
    if (askPassword) {
        // nullopt from askPassword or a cancelled input box saves nothing; an empty password typed
        // and confirmed is saved.
        pw = askPassword();
    } else {
        bool ok = false;
        const QString text = QInputDialog::getText(
            this, "FTP password", "Password for the FTP server:", QLineEdit::Password, {}, &ok);
        if (ok)
            pw = text.toStdString();
    }
    if (!pw)
        return;
    try {
        settings::SettingsFile ini = settings::currentSettings().file();
        delivery::saveFtpPassword(ini, *pw);
    } catch (const std::exception& e) {
        prompts_.message(e.what(), MsgIcon::Error, MsgButton::Ok);
    }
}

void TFrmFTP::ConnectAndSend() {
    // Only one connection at a time; a second call while one runs does nothing.
    if (worker_)
        return;
    // Read at each attempt, so the server and retry limit follow changes to the settings.
    const delivery::FtpSettings s = delivery::loadFtpSettings(settings::currentSettings().file());
    retryLimit_ = s.retryLimit;
    setPanel(0, "FTP: connecting...");
    // A new flag for each connection: the worker holds its own shared copy, so a later connection
    // replacing cancel_ never frees the flag an older worker still reads.
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    auto relay = std::make_shared<Relay>(this);
    // The queue folder is worked out here and captured by value with the settings, so the worker
    // reads nothing of the dialog but the relay.
    worker_.emplace([s, relay, cancel = cancel_, queue = delivery::queueFolder(folder_)] {
        delivery::FtpResult r;
        try {
            r = delivery::sendQueue(s, queue, *relay, *cancel);
        } catch (const std::exception& e) {
            r.status = delivery::FtpResult::Status::Failed;
            r.message = e.what();
        }
        relay->finished(std::move(r));
    });
}

void TFrmFTP::sendWaitingDocuments() {
    // Not quiet: a failure at start-up comes up as a box.
    if (!delivery::listQueue(delivery::queueFolder(folder_)).empty() && !worker_) {
        quiet_ = false;
        ConnectAndSend();
    }
}

void TFrmFTP::setPanel(int panel, const std::string& text) {
    (panel == 0 ? panel0_ : panel1_)->setText(q(text));
}

void TFrmFTP::logLine(const std::string& line) {
    MFtpMessenger1->appendPlainText(q(line));
    setPanel(1, line);
}

void TFrmFTP::progress(int number, int count, long long sent, long long size) {
    // After a cancel, reports still queued do not overwrite the cancelling message.
    if (cancel_ && cancel_->load())
        return;
    // For example document 2 of 3 with part of its bytes sent reads " FTP: uploading 2/3
    // (sent/size bytes)".
    const std::string text = " FTP: uploading " + std::to_string(number) + "/" +
                             std::to_string(count) + " (" + delivery::groupThousands(sent) + "/" +
                             delivery::groupThousands(size) + " bytes)";
    setPanel(0, text);
    if (showStatus)
        showStatus(text, false);
}

void TFrmFTP::closeWithOk() {
    // Only this showing's queued document closes the dialog; queued_ stays true after accept, so
    // Send stays off until the next ShowSendDialog.
    if (isVisible() && queued_)
        accept();
    referenceChanged();
}

void TFrmFTP::tryAgainLater() {
    const auto cap = std::chrono::milliseconds(std::chrono::hours(1));
    auto wait = laterWait;
    // wait is laterWait times 2 to the power laterTries_: with 60 s, tries 0, 1, 2 wait 60, 120,
    // 240 s, and from try 6 (3840 s) the hour cap applies; doubling stops at the cap, so the value
    // cannot grow without bound.
    for (int i = 0; i < laterTries_ && wait < cap; ++i)
        wait *= 2;
    laterTimer_.start(std::min(wait, cap));
    ++laterTries_;
}

void TFrmFTP::report(const std::string& text) {
    if (!quiet_) {
        prompts_.message(text, MsgIcon::Error, MsgButton::Ok);
        return;
    }
    // Only the first line fits the panel; text without a newline is taken whole.
    const std::string first = text.substr(0, text.find('\n'));
    setPanel(0, first);
    if (showStatus)
        showStatus("FTP: " + first, false);
}

void TFrmFTP::finished(const delivery::FtpResult& r) {
    // relay->finished is the worker's last call, so the join only waits for the thread to return.
    if (worker_) {
        worker_->join();
        worker_.reset();
    }
    using Status = delivery::FtpResult::Status;
    switch (r.status) {
    case Status::Sent: {
        // A full send ends the backoff; the next later try starts again at laterWait.
        laterTries_ = 0;
        // Said where the user looks: the dialog while it stays open, the log, and the main
        // window's status line until the next message there.
        const int n = r.documentsSent;
        logLine("FTP complete: " + std::to_string(n) + (n == 1 ? " document" : " documents") +
                " sent");
        setPanel(0, "FTP complete");
        if (showStatus)
            showStatus("FTP complete", false);
        closeWithOk();
        break;
    }
    case Status::ConnectFailed:
        // Failed connections are retried one second apart, up to retryLimit_ times per attempt.
        if (retryCount_ < retryLimit_) {
            setPanel(0, "Connection failed, trying again...");
            retryTimer_.start();
            break;
        }
        setPanel(0, "");
        if (showStatus)
            showStatus("", false);
        // Only a quiet try schedules another later try; after a user's send the box is shown and
        // no later try is set.
        if (quiet_)
            tryAgainLater(); // a later try that found no server: the next one may
        report(kCouldNotConnect);
        closeWithOk();
        break;
    case Status::Cancelled:
        setPanel(0, "");
        if (showStatus)
            showStatus("", false);
        referenceChanged();
        break;
    case Status::Failed:
    case Status::Busy:
        // What was refused (or not reached) may go later; the rest of the queue has gone.
        setPanel(0, "");
        if (showStatus)
            showStatus("", false);
        tryAgainLater();
        // Busy goes to the status line only; a Failed transfer is reported as a message.
        if (r.status == Status::Failed)
            report(r.message);
        else if (showStatus)
            showStatus(r.message, false);
        closeWithOk();
        break;
    case Status::NoServer:
    case Status::LoginRefused:
    case Status::BadSettings:
        // These statuses set no later try: they are not retried until the user sends again or the
        // program starts again.
        setPanel(0, "");
        if (showStatus)
            showStatus("", false);
        report(r.message);
        closeWithOk();
        break;
    }
    // Emitted after every attempt, also one that has just scheduled a retry.
    emit sendFinished();
}

void attachSendDialog(TFrmMain& window, TFrmFTP& dialog) {
    // The lambdas hold references, so the dialog and the window must outlive each other's use of
    // them.
    window.SendBusy = [&dialog] { return dialog.SendBusy(); };
    window.ShowSendDialog = [&dialog] { return dialog.ShowSendDialog(); };
    dialog.showStatus = [&window](const std::string& text, bool autoClear) {
        window.showStatus(text, autoClear);
    };
    // A zero delay runs the start-up attempt once the event loop is running.
    QTimer::singleShot(0, &dialog, [&dialog] { dialog.sendWaitingDocuments(); });
}

} // namespace qbx::ui
