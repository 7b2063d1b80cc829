#pragma once

#include "quillbox/common/Error.h"
#include "quillbox/scanning/MessagePump.h"
#include "quillbox/scanning/TwainTypes.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qbx::scanning {

// Failures of the scanner object and of the source manager (loading, opening, listing).
class EScannerError : public qbx::Error {
public:
    using Error::Error;
};

// No source to scan with: none is selected, or none is installed.
class ENoSourceError : public EScannerError {
public:
    using EScannerError::EScannerError;
};

// Failures of a scan session (opening, enabling, closing the source, a failed transfer), with
// the TWAIN condition code the source gave (TWCC_SUCCESS when it gave none).
class ETwainError : public qbx::Error {
public:
    explicit ETwainError(const std::string& message, TW_UINT16 condition = TWCC_SUCCESS)
        : Error(message), condition_(condition) {}
    TW_UINT16 condition() const noexcept { return condition_; }

private:
    TW_UINT16 condition_;
};

// The source's device is gone (unplugged, switched off, no longer listed).
class EDeviceNotFound : public ETwainError {
public:
    using ETwainError::ETwainError;
};

// The document feeder had no paper when the batch began.
class EFeederEmpty : public ETwainError {
public:
    using ETwainError::ETwainError;
};

// The paper jammed, or two sheets were fed at once.
class EPaperJam : public ETwainError {
public:
    using ETwainError::ETwainError;
};

// Throws the ETwainError type for the condition with `message`. A cancel is not among them:
// it is a result, and the session ends normally.
[[noreturn]] void throwTwainError(const std::string& message, TW_UINT16 condition);

enum class TImageType { Mono, Color };

class TScanner;

// Called once per transferred image, on the thread that called RunSession, with: the caller's
// context, the image (a TwainMemory block holding a packed DIB, owned by the session and freed
// when the callback returns, so copy what you keep), the horizontal resolution in dpi, the
// showUI argument of RunSession unchanged, the vertical resolution in dpi.
using AcquireCallback = std::function<void(void* context, TW_HANDLE image, TW_UINT16 xResolution,
                                           bool showUI, TW_UINT16 yResolution)>;
using NotifyEvent = std::function<void(TScanner& sender)>;
// Asked when a feeder batch stops at a jam or a double feed (condition TWCC_PAPERJAM or
// TWCC_PAPERDOUBLEFEED), after every page before it reached the image callback and with the
// half-read sheet dropped. True: the user has put the sheets back, the feeder starts again and
// the pages go on arriving through the same callback. False: the session ends as after a cancel.
using FeedStopHandler = std::function<bool(TScanner& sender, TW_UINT16 condition)>;

// How the source manager library is loaded; the default uses dlopen/dlsym. Tests substitute a
// recording source manager.
class ManagerLoader {
public:
    virtual ~ManagerLoader() = default;
    virtual void* load(const std::string& path) = 0; // null on failure
    virtual void* symbol(void* library, const char* name) = 0;
    virtual void unload(void* library) = 0;
    virtual std::string lastError() { return {}; }
};
std::shared_ptr<ManagerLoader> systemManagerLoader();

// File name of the source manager library, looked for in the manager folder.
inline constexpr const char* kManagerLibraryName = "libquillbox-twaindsm.so";

// The TWAIN 1.x client: loads and opens the source manager once, keeps the list of sources and
// the current one, and runs one acquisition session per scan. One object per process. It takes
// no locks, so calls must never overlap: the main window runs OpenManager on a worker thread
// (listing the sources can take seconds) and calls nothing else until it has returned; every
// other call, RunSession and its callbacks included, comes from the user-interface thread.
// Failures are thrown as EScannerError or ETwainError (or their kinds above, so callers decide
// by type) carrying the text the user sees; nothing here shows a dialog.
//
// While RunSession runs, the host's events are handled through the MessagePump: a Qt program
// sets a QtMessagePump (QtMessagePump.h) before the first session, so its windows, the source's
// dialog and the progress indicator keep working; the default pump suits programs without an
// event loop. A failed transfer (a jam, an I/O error) ends the batch with ETwainError
// "Scanning failed: ..." (EPaperJam, EFeederEmpty, EDeviceNotFound where the condition says so)
// after the pages already delivered; a cancel is not an error. A jam or double feed in a
// session without the source's dialog first asks OnFeedStopped whether to go on.
class TScanner {
public:
    // Throws EScannerError "Only one scanner object is permitted" while another one exists.
    TScanner();
    ~TScanner();
    TScanner(const TScanner&) = delete;
    TScanner& operator=(const TScanner&) = delete;

    // Raised after a session that ended without an exception (also after a cancel).
    NotifyEvent OnScanFinished;
    // Not assigned: a jam or double feed ends the session with EPaperJam.
    FeedStopHandler OnFeedStopped;
    // Switch the device's double-feed detection on for feeder scans. Only a false is sent to
    // the source (CAP_QBX_DOUBLEFEED): the source manager switches detection on by default.
    bool DoubleFeedDetection = true;
    // Show the source's own dialog; when true, no resolution, pixel type or feeder capability is
    // negotiated.
    bool ShowUI = true;
    TW_UINT16 XResolution = 200; // dpi
    TW_UINT16 YResolution = 200; // dpi
    TImageType ImageType = TImageType::Mono;
    bool UseFeeder = false;
    // Feeder scans: both sides of each sheet, front then back (CAP_DUPLEXENABLED). A source
    // that cannot scan both sides ends the session before the first sheet with ETwainError, so
    // no back is silently left out.
    bool Duplex = false;
    const bool ShowIndicators = true;
    // Feeder scans without the source's dialog: the paper the scanner is asked to scan (its
    // area from the top-left corner), in inches. 0: the scanner's own area.
    double PaperWidth = 0;
    double PaperHeight = 0;
    // Whether the last session's source took PaperWidth x PaperHeight as its area (its device
    // can be told one). False when none was asked for or the dialog was shown.
    bool PaperAreaSet() const { return paperAreaSet_; }

    // Product names of the sources in the order the source manager lists them.
    std::vector<std::string> SourceNames() const;
    // Index of the current source in SourceNames, -1 for none.
    int SourceIndex() const { return sourceIndex_; }

    // Stores the first 32 characters of name as this program's product name towards TWAIN.
    void SetProductName(const std::string& name);

    // Loads and opens the source manager and lists the sources; once per process (later calls
    // return at once, except after a failure to load or open, which the next call retries).
    void OpenManager();
    // Makes the source manager's default source the current one (letter case ignored). Throws
    // ENoSourceError when no source is installed.
    void ReadDefaultSource();
    // Shows the source manager's selection dialog; true when the user chose a source.
    bool ChooseSource();
    // Makes entry i current when 0 <= i < number of sources; any other i is ignored.
    void SelectSource(int i);
    // Runs one acquisition with the current source. Returns when the session has ended.
    // Throws ENoSourceError when no source is current, EScannerError when a session is already
    // running.
    void RunSession(bool showUIArg, const AcquireCallback& callback, void* context);
    // Closes the source manager and unloads the library.
    void CloseManager();

    bool sessionRunning() const { return running_; }
    // Whether the current source's device has double-feed detection the source manager can
    // switch: opens the source for a moment (no session may run). False when it has none or
    // the source cannot be opened.
    bool HasDoubleFeedDetection();

    // Seams (defaults: a BlockingPump, dlopen, the executable's folder).
    void setPump(std::shared_ptr<MessagePump> pump);
    void setLoader(std::shared_ptr<ManagerLoader> loader);
    void setManagerFolder(std::string folder);

private:
    struct Source {
        std::string name;
        TW_IDENTITY identity;
    };

    bool call(TW_IDENTITY* dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data,
              TW_UINT16* rc = nullptr);
    void unloadLibrary();
    bool setCapability(TW_UINT16 cap, TW_UINT16 itemType, TW_UINT32 item);
    void negotiate();
    void eventLoop(bool showUIArg, const AcquireCallback& callback, void* context);
    bool transferLoop(bool showUIArg, const AcquireCallback& callback, void* context);
    bool endTransfer();
    void resetTransfers();
    void restartFeeder();
    void closeSource();
    bool takeMessage(TW_UINT16& message);

    static void postThunk(void* context, TW_UINT16 message);
    static int waitThunk(void* context);
    static void wakeThunk(void* context);

    void* library_ = nullptr;
    DSMENTRYPROC entry_ = nullptr;
    bool proxyCreated_ = false;
    TW_PROXYWINDOW proxy_{};
    TW_IDENTITY appIdentity_{};
    TW_IDENTITY sessionSource_{};
    TW_USERINTERFACE sessionUi_{};
    bool instanceOwner_ = false;
    std::vector<Source> sources_;
    int sourceIndex_ = -1;
    bool running_ = false;
    bool paperAreaSet_ = false;
    TW_UINT16 lastCondition_ = TWCC_SUCCESS;

    std::shared_ptr<MessagePump> pump_;
    std::shared_ptr<ManagerLoader> loader_;
    std::string managerFolder_;
    std::mutex mailboxMutex_;
    std::deque<TW_UINT16> mailbox_;
};

// The process's TScanner, created on the first call (creation makes no TWAIN call).
TScanner& TheScanner();

// Text for a TWAIN condition code, for error messages ("the paper is jammed").
std::string conditionText(TW_UINT16 conditionCode);

// What stopped a feeder run, as its message begins: "Double feed." for TWCC_PAPERDOUBLEFEED,
// otherwise "Paper jam.".
std::string feedStopTitle(TW_UINT16 conditionCode);
// The question after a jam or double feed, answered with Continue or Stop.
std::string feedStopQuestion(TW_UINT16 conditionCode);
// The message when nobody is asked (a scanner-button run): the run stopped, its pages stay.
std::string feedStoppedText(TW_UINT16 conditionCode);

// The reason given when the system lists no scanner at all.
inline constexpr const char* kNoScannerFound =
    "No scanner found \u2014 connect one or check scanimage -L";

// What the window says when no scanner is found at all: where to look on this system, then the
// source manager's own words (`detail`), unless they are kNoScannerFound.
std::string noScannerText(const std::string& detail);

} // namespace qbx::scanning
