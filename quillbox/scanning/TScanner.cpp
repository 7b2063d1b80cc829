/*
 * Implements TScanner, the process's one TWAIN client, together with loading the source manager
 * library and turning condition codes into texts and exception types. OpenManager loads the
 * library, opens the manager with a proxy window whose post, wait and wake hooks lead into a
 * mailbox and the replaceable MessagePump, and lists the sources. RunSession opens the selected
 * source, negotiates, enables it and runs eventLoop, which hands mailbox messages to the source
 * until a transfer-ready message leads into transferLoop. Each image goes to the caller's callback
 * and is freed afterwards, and the source is disabled and closed on normal and throwing exits
 * alike.
 */
#include "quillbox/scanning/TScanner.h"

#include "quillbox/common/ProgramFolder.h"
#include "quillbox/scanning/TwainMemory.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <strings.h>

namespace qbx::scanning {

namespace {

// The one-object rule across threads: the constructor claims this with compare_exchange, and only
// the object that claimed it clears it.
std::atomic<bool> instanceExists{false};

// A source that keeps failing DAT_IMAGEINFO must not keep the session spinning.
constexpr int kImageInfoAttempts = 3;

class DlopenLoader final : public ManagerLoader {
public:
    void* load(const std::string& path) override {
        // Kept mapped after dlclose: the manager runs scanner threads and dialogs whose code
        // must not vanish under them, and SANE backends do not all unload cleanly.
        void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!h)
            error_ = dlerror();
        return h;
    }
    void* symbol(void* library, const char* name) override { return dlsym(library, name); }
    void unload(void* library) override { dlclose(library); }
    std::string lastError() override { return error_; }

private:
    std::string error_;
};

std::string productName(const TW_IDENTITY& id) {
    // ProductName is a fixed array that may fill up without a NUL; strnlen stops at its size.
    return std::string(id.ProductName, strnlen(id.ProductName, sizeof id.ProductName));
}

// Frees a native transfer's block after every attempt, also when the callback throws.
struct ImageGuard {
    TW_HANDLE& handle;
    ~ImageGuard() {
        // Only a non-empty block is freed, and the handle is left null either way.
        if (handle && twainSize(handle) != 0)
            twainFree(handle);
        handle = nullptr;
    }
};

} // namespace

std::shared_ptr<ManagerLoader> systemManagerLoader() {
    return std::make_shared<DlopenLoader>();
}

std::string conditionText(TW_UINT16 cc) {
    switch (cc) {
    case TWCC_LOWMEMORY:
        return "there is not enough memory for the image";
    case TWCC_NODS:
        return "the scanner was not found";
    case TWCC_MAXCONNECTIONS:
        return "the scanner is busy";
    case TWCC_DENIED:
        return "access to the scanner was denied";
    case TWCC_PAPERJAM:
        return "the paper is jammed";
    case TWCC_PAPERDOUBLEFEED:
        return "two sheets were fed at once";
    case TWCC_CHECKDEVICEONLINE:
        return "the scanner is not ready";
    case TWCC_QBX_NOPAPER:
        return "the document feeder is empty";
    case TWCC_QBX_COVEROPEN:
        return "the scanner cover is open";
    default:
        // Codes without a text keep their number in the message.
        return "the scanner reported an error (condition code " + std::to_string(cc) + ")";
    }
}

std::string feedStopTitle(TW_UINT16 cc) {
    // Every condition other than a double feed is titled a jam.
    return cc == TWCC_PAPERDOUBLEFEED ? "Double feed." : "Paper jam.";
}

std::string feedStopQuestion(TW_UINT16 cc) {
    return feedStopTitle(cc) + "\n\nPut the sheet(s) from the output tray back into the feeder "
                               "and click Continue.";
}

std::string feedStoppedText(TW_UINT16 cc) {
    return feedStopTitle(cc) + "\n\nScanning stopped. The pages scanned before it are kept.";
}

void throwTwainError(const std::string& message, TW_UINT16 condition) {
    // Distinct types let callers catch a missing device, an empty feeder or a jam on their own;
    // everything else is ETwainError.
    switch (condition) {
    case TWCC_NODS:
        throw EDeviceNotFound(message, condition);
    case TWCC_QBX_NOPAPER:
        throw EFeederEmpty(message, condition);
    case TWCC_PAPERJAM:
    case TWCC_PAPERDOUBLEFEED:
        throw EPaperJam(message, condition);
    default:
        throw ETwainError(message, condition);
    }
}

TScanner::TScanner() {
    bool expected = false;
    // A second object throws here before instanceOwner_ is set.
    if (!instanceExists.compare_exchange_strong(expected, true))
        throw EScannerError("Only one scanner object is permitted");
    instanceOwner_ = true;
    // The application identity sent with every DSM_Entry call: version 1.0, English, USA, protocol
    // 1.5, control and image groups.
    appIdentity_.Version.MajorNum = 1;
    appIdentity_.Version.MinorNum = 0;
    appIdentity_.Version.Language = TWLG_ENGLISH;
    appIdentity_.Version.Country = TWCY_USA;
    appIdentity_.ProtocolMajor = 1;
    appIdentity_.ProtocolMinor = 5;
    appIdentity_.SupportedGroups = DG_CONTROL | DG_IMAGE;
    // A blocking pump and the dlopen loader serve until setPump or setLoader replace them.
    pump_ = std::make_shared<BlockingPump>();
    loader_ = systemManagerLoader();
}

TScanner::~TScanner() {
    try {
        // Closes the manager and unloads the library; errors are swallowed.
        CloseManager();
    } catch (...) {
        // Shutting down: nothing can report it any more.
    }
    if (instanceOwner_)
        instanceExists = false;
}

std::vector<std::string> TScanner::SourceNames() const {
    std::vector<std::string> names;
    names.reserve(sources_.size());
    for (const auto& s : sources_)
        names.push_back(s.name);
    return names;
}

void TScanner::SetProductName(const std::string& name) {
    // First 32 characters, never cutting a UTF-8 sequence.
    std::size_t bytes = 0;
    // Each step passes one lead byte and its 10xxxxxx continuation bytes, so "é" (two bytes)
    // counts as one character; it stops after 32 characters or when the next one would leave no
    // room for the closing NUL.
    for (int chars = 0; bytes < name.size() && chars < 32; ++chars) {
        std::size_t next = bytes + 1;
        while (next < name.size() && (static_cast<unsigned char>(name[next]) & 0xC0) == 0x80)
            ++next;
        if (next > sizeof appIdentity_.ProductName - 1)
            break;
        bytes = next;
    }
    // Zeroing first ends the name with a NUL and clears bytes left by a longer earlier name.
    std::memset(appIdentity_.ProductName, 0, sizeof appIdentity_.ProductName);
    std::memcpy(appIdentity_.ProductName, name.data(), bytes);
}

void TScanner::setPump(std::shared_ptr<MessagePump> pump) {
    // A null argument restores the default, so pump_ and loader_ are never null.
    pump_ = pump ? std::move(pump) : std::make_shared<BlockingPump>();
}
void TScanner::setLoader(std::shared_ptr<ManagerLoader> loader) {
    loader_ = loader ? std::move(loader) : systemManagerLoader();
}
void TScanner::setManagerFolder(std::string folder) {
    managerFolder_ = std::move(folder);
}

bool TScanner::call(TW_IDENTITY* dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data,
                    TW_UINT16* rcOut) {
    if (!entry_)
        throw EScannerError("The scanner library is not loaded");
    const TW_UINT16 rc = entry_(&appIdentity_, dest, dg, dat, msg, data);
    if (rcOut)
        *rcOut = rc;
    if (rc == TWRC_SUCCESS) {
        lastCondition_ = TWCC_SUCCESS;
        return true;
    }
    // On any other result the condition is fetched with DAT_STATUS; when that fails too,
    // TWCC_BUMMER is recorded.
    TW_STATUS status{};
    if (entry_(&appIdentity_, dest, DG_CONTROL, DAT_STATUS, MSG_GET, &status) != TWRC_SUCCESS)
        status.ConditionCode = TWCC_BUMMER;
    lastCondition_ = status.ConditionCode;
    // TWRC_CHECKSTATUS with a success condition counts as done; every other failure returns false,
    // leaving lastCondition_ for the caller's message.
    return rc == TWRC_CHECKSTATUS && status.ConditionCode == TWCC_SUCCESS;
}

void TScanner::unloadLibrary() {
    if (library_)
        loader_->unload(library_);
    library_ = nullptr;
    entry_ = nullptr;
    // proxyCreated_ is cleared so CloseManager never sends MSG_CLOSEDSM to an unloaded library.
    proxyCreated_ = false;
}

void TScanner::OpenManager() {
    // A loaded library means the manager is already open, so repeated calls cost nothing.
    if (library_)
        return;
    // A folder given through setManagerFolder wins over the program's library folder.
    const std::string folder = managerFolder_.empty() ? libraryFolder() : managerFolder_;
    if (folder.empty())
        throw EScannerError("The folder of the scanner library is not known");
    const std::string path = withTrailingSlash(folder) + kManagerLibraryName;
    void* lib = loader_->load(path);
    if (!lib)
        throw EScannerError("The scanner library " + path + " could not be loaded",
                            loader_->lastError());
    void* sym = loader_->symbol(lib, "DSM_Entry");
    if (!sym) {
        // A library without DSM_Entry is released at once, so library_ never holds an unusable
        // handle.
        loader_->unload(lib);
        throw EScannerError("The scanner library " + path + " has no DSM_Entry");
    }
    library_ = lib;
    entry_ = reinterpret_cast<DSMENTRYPROC>(sym);

    // The proxy stands in for a parent window: the manager posts messages through postThunk into
    // the mailbox and waits and wakes through the pump, with this object as context. It is filled
    // before MSG_OPENDSM, which receives it.
    proxy_ = TW_PROXYWINDOW{};
    proxy_.Magic = kProxyWindowMagic;
    proxy_.Enabled = 1;
    proxy_.Context = this;
    proxy_.PostMessage = &TScanner::postThunk;
    proxy_.WaitMessage = &TScanner::waitThunk;
    proxy_.Wake = &TScanner::wakeThunk;
    proxyCreated_ = true;

    if (!call(nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &proxy_)) {
        // Unload, so that the next call starts again instead of using a half-open manager.
        unloadLibrary();
        throw EScannerError("Unable to open the scanner library");
    }

    // The list is rebuilt on every open.
    sources_.clear();
    TW_IDENTITY id{};
    // Sources are read until GETNEXT fails at the end of the list; each identity is zeroed before
    // the next call so no field of the previous one lingers.
    for (bool ok = call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &id); ok;
         ok = call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &id)) {
        sources_.push_back({productName(id), id});
        id = TW_IDENTITY{};
    }
    // May throw; with no sources at all it is ENoSourceError.
    ReadDefaultSource();
}

void TScanner::ReadDefaultSource() {
    TW_IDENTITY scratch{};
    if (!call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, &scratch)) {
        if (sources_.empty())
            throw ENoSourceError(kNoScannerFound);
        throw EScannerError("Unable to get the default scanner");
    }
    const std::string name = productName(scratch);
    for (std::size_t i = 0; i < sources_.size(); ++i) {
        // Names match without letter case; with no match sourceIndex_ keeps its previous value.
        if (strcasecmp(sources_[i].name.c_str(), name.c_str()) == 0) {
            sourceIndex_ = static_cast<int>(i);
            return;
        }
    }
}

bool TScanner::ChooseSource() {
    OpenManager();
    sessionSource_ = TW_IDENTITY{};
    // MSG_USERSELECT fills sessionSource_; the manager's default is then read again so
    // sourceIndex_ follows it.
    const bool ok = call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT, &sessionSource_);
    ReadDefaultSource();
    return ok;
}

void TScanner::SelectSource(int i) {
    // An index outside the list is ignored.
    if (i >= 0 && i < static_cast<int>(sources_.size()))
        sourceIndex_ = i;
}

bool TScanner::setCapability(TW_UINT16 cap, TW_UINT16 itemType, TW_UINT32 item) {
    // A one-value container from twainAlloc; when allocation fails, the value counts as refused.
    TW_CAPABILITY capability{cap, TWON_ONEVALUE, twainAlloc(sizeof(TW_ONEVALUE))};
    if (!capability.hContainer)
        return false;
    auto* one = static_cast<TW_ONEVALUE*>(twainLock(capability.hContainer));
    one->ItemType = itemType;
    one->Item = item;
    // A source that refuses a value keeps its own; that is not an error.
    bool taken = false;
    try {
        taken = call(&sessionSource_, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &capability);
    } catch (...) {
        // The container is freed on both paths before the exception goes on.
        twainFree(capability.hContainer);
        throw;
    }
    twainFree(capability.hContainer);
    return taken;
}

namespace {
TW_UINT32 fix32(TW_UINT16 whole) {
    // The whole part goes into a TW_FIX32 with zero fraction, copied bit for bit into the 32-bit
    // Item: 300 dpi gives Whole 300, Frac 0.
    TW_FIX32 f{static_cast<TW_INT16>(whole), 0};
    TW_UINT32 item = 0;
    std::memcpy(&item, &f, sizeof f);
    return item;
}
TW_UINT32 int16Item(TW_INT16 v) {
    // Casting through TW_UINT16 stores -1 as 0xFFFF rather than a sign-extended 0xFFFFFFFF.
    return static_cast<TW_UINT16>(v);
}
TW_FIX32 toFix32(double value) {
    // Scaled by 65536 and rounded, then split into the high half (whole) and low half (fraction):
    // 8.5 gives 557056, Whole 8, Frac 32768.
    const long scaled = std::lround(value * 65536.0);
    return TW_FIX32{static_cast<TW_INT16>(scaled >> 16), static_cast<TW_UINT16>(scaled & 0xFFFF)};
}
} // namespace

void TScanner::negotiate() {
    // Reset each session, so it tells only whether this session's layout was taken.
    paperAreaSet_ = false;
    // These first settings are sent even with the source's dialog: native transfer, every page
    // (-1), inches, and double-feed detection off when not wanted.
    setCapability(ICAP_XFERMECH, TWTY_UINT16, TWSX_NATIVE);
    setCapability(CAP_XFERCOUNT, TWTY_INT16, int16Item(-1));
    setCapability(ICAP_UNITS, TWTY_UINT16, TWUN_INCHES);
    if (!DoubleFeedDetection)
        setCapability(CAP_QBX_DOUBLEFEED, TWTY_BOOL, 0);
    // With the source's dialog, resolution, colour and feeder are left to that dialog.
    if (ShowUI)
        return;
    const bool mono = ImageType == TImageType::Mono;
    setCapability(ICAP_XRESOLUTION, TWTY_FIX32, fix32(XResolution));
    setCapability(ICAP_YRESOLUTION, TWTY_FIX32, fix32(YResolution));
    setCapability(ICAP_PIXELTYPE, TWTY_UINT16, mono ? TWPT_BW : TWPT_RGB);
    // Mono is 1-bit black and white, colour is 24-bit RGB.
    setCapability(ICAP_BITDEPTH, TWTY_UINT16, mono ? 1 : 24);
    setCapability(CAP_INDICATORS, TWTY_BOOL, ShowIndicators ? 1 : 0);
    setCapability(CAP_FEEDERENABLED, TWTY_BOOL, UseFeeder ? 1 : 0);
    setCapability(CAP_AUTOFEED, TWTY_BOOL, UseFeeder ? 1 : 0);
    setCapability(CAP_FEEDERORDER, TWTY_UINT16, TWFO_FIRSTPAGEFIRST);
    // Refused: ended here rather than scanning one side of a stack meant for two.
    if (UseFeeder && Duplex && !setCapability(CAP_DUPLEXENABLED, TWTY_BOOL, 1))
        throw ETwainError("This scanner cannot scan both sides of the paper.", lastCondition_);
    // A feeder's whole area is longer than any paper: ask for the paper's. Set after the feeder,
    // whose area can differ from the glass's.
    if (UseFeeder && PaperWidth > 0 && PaperHeight > 0) {
        // Left and top stay zero, so the frame starts at the top-left corner; the sizes are in
        // inches, the units set earlier.
        TW_IMAGELAYOUT layout{};
        layout.Frame.Right = toFix32(PaperWidth);
        layout.Frame.Bottom = toFix32(PaperHeight);
        paperAreaSet_ = call(&sessionSource_, DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &layout);
    }
}

void TScanner::closeSource() {
    // Id 0 means no source is open, so a second close does nothing.
    if (sessionSource_.Id == 0)
        return;
    if (!call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &sessionSource_))
        throw ETwainError("Unable to close the scanner", lastCondition_);
    // Cleared only after a successful close.
    sessionSource_ = TW_IDENTITY{};
}

void TScanner::RunSession(bool showUIArg, const AcquireCallback& callback, void* context) {
    // No nested sessions: a callback starting another scan throws here.
    if (running_)
        throw EScannerError("A scan is already in progress");
    OpenManager();
    if (sourceIndex_ < 0 || sourceIndex_ >= static_cast<int>(sources_.size()))
        throw ENoSourceError("No scanner selected");
    running_ = true;
    // The guard clears running_ on every way out, throws included.
    struct Running {
        bool& flag;
        ~Running() { flag = false; }
    } runningGuard{running_};

    // Only the selected source's product name is copied; MSG_OPENDS fills in the rest of
    // sessionSource_.
    std::memcpy(sessionSource_.ProductName, sources_[sourceIndex_].identity.ProductName,
                sizeof sessionSource_.ProductName);
    if (!call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &sessionSource_))
        throwTwainError("Unable to open the scanner", lastCondition_);

    const TW_BOOL wasEnabled = proxy_.Enabled;
    // The proxy's Enabled flag is cleared for the session and restored to its earlier value on the
    // normal and the throwing exit.
    proxy_.Enabled = 0;
    {
        std::lock_guard lock(mailboxMutex_);
        // Messages left from an earlier session are dropped before the source can post new ones.
        mailbox_.clear();
    }
    try {
        negotiate();
        // ShowUI is TRUE (0xFFFF) only with ShowUI set, ModalUI is always TRUE, and the proxy
        // serves as parent.
        sessionUi_ = TW_USERINTERFACE{static_cast<TW_BOOL>(ShowUI ? 0xFFFF : 0), 0xFFFF, &proxy_};
        if (!call(&sessionSource_, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &sessionUi_))
            throwTwainError("Unable to start the scanner.", lastCondition_);
        try {
            eventLoop(showUIArg, callback, context);
        } catch (...) {
            // The source is disabled before the error goes on, so closeSource below can close it.
            call(&sessionSource_, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &sessionUi_);
            throw;
        }
        call(&sessionSource_, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &sessionUi_);
    } catch (...) {
        proxy_.Enabled = wasEnabled;
        try {
            closeSource();
        } catch (...) {
            // The first failure is the one the user needs to see.
        }
        throw;
    }
    proxy_.Enabled = wasEnabled;
    closeSource();
    // Called only after a clean close, never after a throw.
    if (OnScanFinished)
        OnScanFinished(*this);
}

bool TScanner::takeMessage(TW_UINT16& message) {
    // postThunk fills the mailbox, possibly from another thread, so every access holds the lock.
    std::lock_guard lock(mailboxMutex_);
    if (mailbox_.empty())
        return false;
    message = mailbox_.front();
    mailbox_.pop_front();
    return true;
}

void TScanner::eventLoop(bool showUIArg, const AcquireCallback& callback, void* context) {
    bool finished = false;
    while (!finished) {
        TW_UINT16 message = MSG_NULL;
        if (!takeMessage(message)) {
            // The host's own events are handled inside wait(); a false return is its quit.
            if (!pump_->wait())
                break;
            continue;
        }
        // The message is wrapped as if posted to the proxy and handed to the source, which answers
        // in TWMessage.
        TW_PROXYMSG posted{&proxy_, message};
        TW_EVENT event{&posted, MSG_NULL};
        call(&sessionSource_, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event);
        switch (event.TWMessage) {
        case MSG_XFERREADY:
            // false from transferLoop means the feeder was restarted, so the loop waits for the
            // next MSG_XFERREADY.
            finished = transferLoop(showUIArg, callback, context);
            break;
        case MSG_CLOSEDSREQ:
        // The source asks to close, or the user confirmed in its dialog; RunSession then disables
        // and closes it.
        case MSG_CLOSEDSOK:
            finished = true;
            break;
        default:
            break;
        }
    }
}

bool TScanner::endTransfer() {
    TW_PENDINGXFERS pending{};
    if (!call(&sessionSource_, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending)) {
        // A failed end resets the pending transfers and reports none left.
        resetTransfers();
        return false;
    }
    // Any non-zero count, -1 for an unknown number included, means more pages follow.
    return pending.Count != 0;
}

void TScanner::resetTransfers() {
    TW_PENDINGXFERS pending{};
    call(&sessionSource_, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
}

// Returns whether the session is finished.
bool TScanner::transferLoop(bool showUIArg, const AcquireCallback& callback, void* context) {
    bool morePending = true;
    bool finished = false;
    int infoFailures = 0;
    while (morePending) {
        TW_IMAGEINFO info{};
        // Up to kImageInfoAttempts failures in a row are retried; the third one in a row aborts,
        // and a success resets the count.
        if (!call(&sessionSource_, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info)) {
            if (++infoFailures < kImageInfoAttempts)
                continue;
            // Give up as after a failed transfer.
            const TW_UINT16 condition = lastCondition_;
            endTransfer();
            resetTransfers();
            throwTwainError("Scanning failed: " + conditionText(condition), condition);
        }
        infoFailures = 0;

        TW_HANDLE image = nullptr;
        // The guard lives for this one page and frees the block when the iteration ends, also when
        // the callback throws.
        ImageGuard guard{image};
        TW_UINT16 rc = TWRC_FAILURE;
        call(&sessionSource_, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &image, &rc);
        if (rc == TWRC_XFERDONE) {
            // Only the whole part of each resolution is passed; the fraction is dropped.
            if (image)
                callback(context, image, static_cast<TW_UINT16>(info.XResolution.Whole), showUIArg,
                         static_cast<TW_UINT16>(info.YResolution.Whole));
            morePending = endTransfer();
            if (!morePending)
                finished = true;
        } else if (rc == TWRC_CANCEL) {
            // A cancel is a result, not an error: the pages delivered so far stay.
            if (endTransfer())
                resetTransfers();
            morePending = false;
            finished = true;
        } else {
            // A failed transfer ends the batch and is reported, so that a jam or an I/O error
            // is never mistaken for the end of the paper.
            const TW_UINT16 condition = lastCondition_;
            endTransfer();
            resetTransfers();
            const bool feedStop = condition == TWCC_PAPERJAM || condition == TWCC_PAPERDOUBLEFEED;
            // With the source's own dialog the user scans again from there instead.
            if (feedStop && !ShowUI && OnFeedStopped) {
                if (!OnFeedStopped(*this, condition))
                    return true; // stopped by the user: the pages so far are the scan
                // Continue: the feeder is started again, and false keeps eventLoop waiting for the
                // new batch.
                restartFeeder();
                return false;
            }
            throwTwainError("Scanning failed: " + conditionText(condition), condition);
        }
    }
    return finished;
}

// A new batch from the same open source: the capabilities stay as negotiated, the page numbers
// go on in the callback, and the source announces the batch with MSG_XFERREADY as before.
void TScanner::restartFeeder() {
    // Disable, then enable again with the same interface settings; a failed enable throws.
    call(&sessionSource_, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &sessionUi_);
    if (!call(&sessionSource_, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &sessionUi_))
        throwTwainError("Unable to start the scanner.", lastCondition_);
}

bool TScanner::HasDoubleFeedDetection() {
    // Not while scanning, not before the manager is loaded, and not without a valid selected
    // source.
    if (running_ || !entry_ || sourceIndex_ < 0 ||
        sourceIndex_ >= static_cast<int>(sources_.size()))
        return false;
    TW_IDENTITY source{};
    std::memcpy(source.ProductName, sources_[sourceIndex_].identity.ProductName,
                sizeof source.ProductName);
    // A temporary identity is opened by name, leaving sessionSource_ untouched.
    if (!call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source))
        return false;
    TW_CAPABILITY cap{CAP_QBX_DOUBLEFEED, TWON_ONEVALUE, nullptr};
    // Success only shows that the source knows the capability; its value is not read.
    const bool has = call(&source, DG_CONTROL, DAT_CAPABILITY, MSG_GET, &cap);
    if (cap.hContainer)
        twainFree(cap.hContainer);
    // Closed whatever the query returned.
    call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source);
    return has;
}

void TScanner::CloseManager() {
    // MSG_CLOSEDSM is sent only when the manager was opened with the proxy; the library is
    // unloaded in any case.
    if (proxyCreated_ && entry_) {
        call(nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &proxy_);
        proxyCreated_ = false;
    }
    unloadLibrary();
}

void TScanner::postThunk(void* context, TW_UINT16 message) {
    auto* self = static_cast<TScanner*>(context);
    {
        std::lock_guard lock(self->mailboxMutex_);
        // Queued under the lock, then the pump is woken so wait() returns and eventLoop takes the
        // message.
        self->mailbox_.push_back(message);
    }
    self->pump_->wake();
}

int TScanner::waitThunk(void* context) {
    return static_cast<TScanner*>(context)->pump_->wait();
}

void TScanner::wakeThunk(void* context) {
    static_cast<TScanner*>(context)->pump_->wake();
}

TScanner& TheScanner() {
    // Made on first use and kept until static destruction; while it lives, any other TScanner
    // construction throws.
    static std::unique_ptr<TScanner> scanner;
    if (!scanner)
        scanner = std::make_unique<TScanner>();
    return *scanner;
}

std::string noScannerText(const std::string& detail) {
    return "No scanner was found.\n\nCheck that the scanner is connected and switched on, and "
           "that the command \"scanimage -L\" lists it. If it does not, the SANE backend of the "
           "device is missing or switched off: install it (often from the scanner's maker) and "
           "check that /etc/sane.d/dll.conf names it." +
           (detail.empty() || detail == kNoScannerFound ? std::string() : "\n\n(" + detail + ")");
}

} // namespace qbx::scanning
