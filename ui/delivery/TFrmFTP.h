#pragma once

#include "quillbox/common/Clock.h"
#include "quillbox/common/Prompts.h"
#include "quillbox/delivery/FtpUploader.h"

#include <QDialog>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;

namespace qbx::ui {

class TFrmMain;

// "Send scan": send mode's dialog. The user types a reference, picks a cabinet and may add
// comments; "Send" queues program folder + "tmp.pdf" (FtpQueue.h) and starts a connection that
// sends the whole queue. The upload runs on a worker thread; its reports come back to the
// user-interface thread as queued calls, so the window and the log stay live and Cancel works
// during a transfer. Made once at start-up and reused. Controls carry their names as object
// names. User-interface thread only.
class TFrmFTP : public QDialog {
    Q_OBJECT
public:
    // programFolder: with '/'; the queue is its "send" folder. The settings (section "FTP") come
    // from the run's settings context at each use. prompts: the error boxes.
    TFrmFTP(std::string programFolder, Prompts& prompts, const Clock& clock,
            QWidget* parent = nullptr);
    ~TFrmFTP() override;

    // Clears and fills the dialog and runs it modally; true when it closed with OK (the document
    // is queued), false after Cancel.
    bool ShowSendDialog();
    // A connection or an upload is under way (Make PDF waits for it to end).
    bool SendBusy() const { return worker_.has_value(); }
    // Starts one connection attempt over the whole queue; nothing when one is under way.
    void ConnectAndSend();
    // At start-up: a connection attempt when documents or comments are waiting in the queue.
    void sendWaitingDocuments();

    // The main window's status line (text, and whether it is cleared after two seconds).
    std::function<void(const std::string&, bool)> showStatus;
    // Runs the window for ShowSendDialog; empty: exec(). Tests show it without a nested loop.
    std::function<void(TFrmFTP&)> runWindow;
    // Asks for the FTP password; nullopt when cancelled. Empty: a password input box.
    std::function<std::optional<std::string>()> askPassword;

    int retryCount() const { return retryCount_; }
    // How long a queue that was not all sent (a document the server refused, a broken
    // connection, another run busy with it) waits before it is tried again; the wait doubles
    // with each try that does not send it all, up to an hour.
    std::chrono::milliseconds laterWait{60000};
    // A try again of that kind is waiting.
    bool laterPending() const { return laterTimer_.isActive(); }

    // Cancel, the Esc key and the close box: stops the upload under way and any retry, and
    // closes the dialog, which then returns false.
    void reject() override;

signals:
    // A connection attempt ended (sent, failed, refused or cancelled).
    void sendFinished();

private:
    struct Worker;
    class Relay;

    void BtnOKClick();
    void BtnPasswordClick();
    void referenceChanged();
    void setDocumentFieldsEnabled(bool enabled);
    void setPanel(int panel, const std::string& text);
    void logLine(const std::string& line);
    void progress(int number, int count, long long sent, long long size);
    void finished(const delivery::FtpResult& result);
    void closeWithOk();
    void tryAgainLater();
    // A message for the user: a box for a connection the user started, the status line for a
    // later try, which no one is waiting for.
    void report(const std::string& text);

    std::string folder_;
    Prompts& prompts_;
    const Clock& clock_;

    QLineEdit* Edit1;
    QComboBox* CBXDest;
    QPlainTextEdit* Memo1;
    QPlainTextEdit* MFtpMessenger1;
    QPushButton* BtnPassword;
    QPushButton* BtnCancel;
    QPushButton* BtnOK;
    QStatusBar* StatusBar1;
    QLabel* panel0_;
    QLabel* panel1_;
    QTimer retryTimer_;
    QTimer laterTimer_;
    int laterTries_ = 0;
    bool quiet_ = false; // the connection under way is a later try

    std::optional<std::thread> worker_;
    std::shared_ptr<std::atomic<bool>> cancel_;
    int retryCount_ = 0;
    int retryLimit_ = 0;
    // "Send" queued this showing's document: only then does the end of a connection close the
    // dialog with OK (one started earlier, for the queue alone, must not), and the reference,
    // cabinet and comments can no longer change.
    bool queued_ = false;
};

// Points the main window's SendBusy and ShowSendDialog at the dialog, its status line at the
// window's, and makes the start-up attempt for a waiting queue once the event loop runs.
void attachSendDialog(TFrmMain& window, TFrmFTP& dialog);

} // namespace qbx::ui
