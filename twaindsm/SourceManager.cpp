#include "twaindsm/SourceManager.h"

#include "quillbox/common/AtomicFile.h"
#include "quillbox/scanning/TwainMemory.h"
#include "twaindsm/OptionText.h"
#include "twaindsm/PageReader.h"
#include "twaindsm/TwoSided.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>
#include <pthread.h>
#include <signal.h>
#include <strings.h>

namespace qbx::twaindsm {

using qbx::scanning::twainLock;
using qbx::scanning::twainSize;

namespace {

// Pages scanned ahead of the application: enough to keep the scanner moving while a page is
// stored, without holding a whole feeder's worth of images in memory.
constexpr std::size_t kPagesAhead = 1;

// How long a cancel waits for the batch to stop at its next read before it is sent to the
// device from outside.
constexpr std::chrono::seconds kCancelGrace{2};

// The backends' double-feed detection switches, in the order they are set: fujitsu's df-action
// comes first, since its other df-* switches are inactive until it is set. "double-feed" is a
// switch on some backends and a read-only sensor on others; only a settable one is a switch.
constexpr const char* kDoubleFeedSwitches[] = {"df-action",   "df-thickness", "df-length",
                                               "dfeed",       "dfeed-sense",  "dfstop",
                                               "double-feed", "paper-length"};
// Detection too, but left as the device has it: skew detection stops a batch at every sheet
// that is fed slightly askew.
constexpr const char* kDoubleFeedLeftAlone[] = {"df-skew"};

TW_UINT16 conditionFor(SANE_Status s) {
    switch (s) {
    case SANE_STATUS_NO_DOCS:
        return TWCC_QBX_NOPAPER;
    case SANE_STATUS_JAMMED:
        return TWCC_PAPERJAM;
    case SANE_STATUS_COVER_OPEN:
        return TWCC_QBX_COVEROPEN;
    case SANE_STATUS_DEVICE_BUSY:
        return TWCC_MAXCONNECTIONS;
    case SANE_STATUS_ACCESS_DENIED:
        return TWCC_DENIED;
    case SANE_STATUS_NO_MEM:
        return TWCC_LOWMEMORY;
    default:
        return TWCC_OPERATIONERROR;
    }
}

std::string productName(const TW_IDENTITY& id) {
    return std::string(id.ProductName, strnlen(id.ProductName, sizeof id.ProductName));
}

void copyText(char (&dst)[34], const std::string& text) {
    std::memset(dst, 0, sizeof dst);
    std::memcpy(dst, text.data(), std::min(text.size(), sizeof dst - 1));
}

// The longest prefix of text of at most max bytes that does not cut a UTF-8 sequence.
std::string truncateUtf8(const std::string& text, std::size_t max) {
    if (text.size() <= max)
        return text;
    std::size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return text.substr(0, n);
}

double fromFix32(TW_FIX32 f) {
    return f.Whole + f.Frac / 65536.0;
}

double fromFix32(TW_UINT32 item) {
    TW_FIX32 f;
    std::memcpy(&f, &item, sizeof f);
    return fromFix32(f);
}

// The device as the batch thread reads it: once a cancel or stop is asked for, the next read
// cancels the scan on this same thread. Some backends (the test backend among them) end their
// reader in sane_cancel and again at the end of sane_read; a cancel from another thread racing
// that end joins the reader twice and hangs the batch for good.
class BatchDevice final : public Device {
public:
    BatchDevice(Device& inner, const std::atomic<bool>& stop) : inner_(inner), stop_(stop) {}
    std::optional<OptionInfo> option(const std::string& name) override {
        return inner_.option(name);
    }
    SANE_Status getNumber(const std::string& name, double& value) override {
        return inner_.getNumber(name, value);
    }
    SANE_Status setNumber(const std::string& name, double value) override {
        return inner_.setNumber(name, value);
    }
    SANE_Status getString(const std::string& name, std::string& value) override {
        return inner_.getString(name, value);
    }
    SANE_Status setString(const std::string& name, const std::string& value) override {
        return inner_.setString(name, value);
    }
    SANE_Status start() override { return inner_.start(); }
    SANE_Status parameters(SANE_Parameters& p) override { return inner_.parameters(p); }
    SANE_Status read(SANE_Byte* data, SANE_Int maxLength, SANE_Int* length) override {
        if (stop_.load(std::memory_order_relaxed)) {
            inner_.cancel();
            *length = 0;
            return SANE_STATUS_CANCELLED;
        }
        return inner_.read(data, maxLength, length);
    }
    void cancel() override { inner_.cancel(); }

private:
    Device& inner_;
    const std::atomic<bool>& stop_;
};

} // namespace

// ---------------------------------------------------------------- DataSource

DataSource::DataSource(TW_IDENTITY identity, std::unique_ptr<Device> device, SourceUiProvider ui)
    : identity_(identity), device_(std::move(device)), uiProvider_(std::move(ui)) {}

DataSource::~DataSource() {
    stopBatch();
    for (const auto& [name, value] : savedArea_)
        device_->setNumber(name, value);
    if (ui_ && showingProgress_)
        ui_->hideProgress();
    else if (ui_)
        ui_->hideSourceDialog();
}

TW_UINT16 DataSource::fail(TW_UINT16 condition) {
    condition_ = condition;
    return TWRC_FAILURE;
}

TW_UINT16 DataSource::takeCondition() {
    const TW_UINT16 c = condition_;
    condition_ = TWCC_SUCCESS;
    return c;
}

TW_UINT16 DataSource::entry(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data) {
    if (dg == DG_CONTROL) {
        switch (dat) {
        case DAT_CAPABILITY:
            if (msg == MSG_GET)
                return getCapability(static_cast<TW_CAPABILITY*>(data));
            if (msg != MSG_SET)
                return fail(TWCC_CAPBADOPERATION);
            return setCapability(static_cast<TW_CAPABILITY*>(data));
        case DAT_USERINTERFACE:
            if (msg == MSG_ENABLEDS)
                return enable(static_cast<TW_USERINTERFACE*>(data));
            if (msg == MSG_DISABLEDS) {
                if (state_ < 5)
                    return fail(TWCC_SEQERROR);
                disable();
                return TWRC_SUCCESS;
            }
            return fail(TWCC_BADPROTOCOL);
        case DAT_EVENT:
            if (msg != MSG_PROCESSEVENT)
                return fail(TWCC_BADPROTOCOL);
            return processEvent(static_cast<TW_EVENT*>(data));
        case DAT_PENDINGXFERS:
            if (msg == MSG_ENDXFER)
                return endTransfer(static_cast<TW_PENDINGXFERS*>(data));
            if (msg == MSG_RESET)
                return reset(static_cast<TW_PENDINGXFERS*>(data));
            return fail(TWCC_BADPROTOCOL);
        default:
            return fail(TWCC_BADPROTOCOL);
        }
    }
    if (dg == DG_IMAGE && dat == DAT_IMAGELAYOUT && msg == MSG_SET)
        return setLayout(static_cast<const TW_IMAGELAYOUT*>(data));
    if (dg == DG_IMAGE && msg == MSG_GET) {
        if (dat == DAT_IMAGEINFO)
            return imageInfo(static_cast<TW_IMAGEINFO*>(data));
        if (dat == DAT_IMAGENATIVEXFER)
            return nativeTransfer(static_cast<TW_HANDLE*>(data));
    }
    return fail(TWCC_BADPROTOCOL);
}

TW_UINT16 DataSource::setCapability(TW_CAPABILITY* cap) {
    if (state_ != 4)
        return fail(TWCC_SEQERROR);
    if (!cap || cap->ConType != TWON_ONEVALUE || twainSize(cap->hContainer) < sizeof(TW_ONEVALUE))
        return fail(TWCC_BADVALUE);
    TW_ONEVALUE v;
    std::memcpy(&v, twainLock(cap->hContainer), sizeof v);
    switch (cap->Cap) {
    case ICAP_XFERMECH:
        return v.Item == TWSX_NATIVE ? TWRC_SUCCESS : fail(TWCC_BADVALUE);
    case ICAP_UNITS:
        return v.Item == TWUN_INCHES ? TWRC_SUCCESS : fail(TWCC_BADVALUE);
    case CAP_XFERCOUNT: {
        const auto count = static_cast<TW_INT16>(static_cast<TW_UINT16>(v.Item));
        if (count == 0 || count < -1)
            return fail(TWCC_BADVALUE);
        xferCount_ = count;
        return TWRC_SUCCESS;
    }
    case ICAP_XRESOLUTION:
    case ICAP_YRESOLUTION: {
        const double dpi = v.ItemType == TWTY_FIX32 ? fromFix32(v.Item) : v.Item;
        if (dpi <= 0)
            return fail(TWCC_BADVALUE);
        return setResolution(dpi, cap->Cap == ICAP_XRESOLUTION);
    }
    case ICAP_PIXELTYPE:
        if (v.Item != TWPT_BW && v.Item != TWPT_GRAY && v.Item != TWPT_RGB)
            return fail(TWCC_BADVALUE);
        pixelType_ = static_cast<TW_UINT16>(v.Item);
        return applyPixelType();
    case ICAP_BITDEPTH:
        bitDepth_ = static_cast<TW_UINT16>(v.Item);
        return applyPixelType();
    case CAP_INDICATORS:
        indicators_ = v.Item != 0;
        return TWRC_SUCCESS;
    case CAP_FEEDERENABLED:
        feederOn_ = v.Item != 0;
        return applySource();
    case CAP_DUPLEXENABLED:
        if (v.Item != 0 && !twoSided().available())
            return fail(TWCC_CAPUNSUPPORTED);
        duplex_ = v.Item != 0;
        return applySource();
    case CAP_AUTOFEED:
        autoFeed_ = v.Item != 0;
        return TWRC_SUCCESS;
    case CAP_FEEDERORDER:
        return v.Item == TWFO_FIRSTPAGEFIRST ? TWRC_SUCCESS : fail(TWCC_BADVALUE);
    case CAP_QBX_DOUBLEFEED:
        if (!hasDoubleFeedDetection())
            return fail(TWCC_CAPUNSUPPORTED);
        doubleFeed_ = v.Item != 0;
        return TWRC_SUCCESS;
    default:
        return fail(TWCC_CAPUNSUPPORTED);
    }
}

TW_UINT16 DataSource::getCapability(TW_CAPABILITY* cap) {
    // The device's options are read here: only while no batch runs on the worker.
    if (state_ != 4)
        return fail(TWCC_SEQERROR);
    if (!cap)
        return fail(TWCC_BADVALUE);
    TW_ONEVALUE v{};
    switch (cap->Cap) {
    case CAP_QBX_DOUBLEFEED:
        if (!hasDoubleFeedDetection())
            return fail(TWCC_CAPUNSUPPORTED);
        v = {TWTY_BOOL, doubleFeed_ ? 1u : 0u};
        break;
    case CAP_DUPLEX:
        v = {TWTY_UINT16, twoSided().available() ? TWDX_1PASSDUPLEX : TWDX_NONE};
        break;
    case CAP_DUPLEXENABLED:
        if (!twoSided().available())
            return fail(TWCC_CAPUNSUPPORTED);
        v = {TWTY_BOOL, duplex_ ? 1u : 0u};
        break;
    default:
        return fail(TWCC_CAPUNSUPPORTED);
    }
    cap->ConType = TWON_ONEVALUE;
    cap->hContainer = qbx::scanning::twainAlloc(sizeof(TW_ONEVALUE));
    if (!cap->hContainer)
        return fail(TWCC_LOWMEMORY);
    std::memcpy(twainLock(cap->hContainer), &v, sizeof v);
    return TWRC_SUCCESS;
}

TwoSided DataSource::twoSided() {
    const auto source = device_->option("source");
    if (!source || !source->settable)
        return {};
    const auto mode = device_->option("adf-mode");
    return findTwoSided(source->strings,
                        mode && mode->settable ? mode->strings : std::vector<std::string>{});
}

bool DataSource::hasDoubleFeedDetection() {
    auto settable = [this](const char* name) {
        const auto o = device_->option(name);
        return o && o->settable;
    };
    return std::any_of(std::begin(kDoubleFeedSwitches), std::end(kDoubleFeedSwitches), settable) ||
           std::any_of(std::begin(kDoubleFeedLeftAlone), std::end(kDoubleFeedLeftAlone), settable);
}

void DataSource::switchOnDoubleFeedDetection() {
    // Each switch takes the value that turns detection on: true, or the list entry that stops
    // the feeder. Anything else (a sensitivity, a number) keeps the device's own value.
    for (const char* name : kDoubleFeedSwitches) {
        const auto o = device_->option(name);
        if (!o || !o->active || !o->settable)
            continue;
        if (o->type == SANE_TYPE_BOOL) {
            device_->setNumber(name, 1);
        } else if (o->type == SANE_TYPE_STRING) {
            for (const auto& entry : o->strings)
                if (containsAny(entry, {"stop"})) {
                    device_->setString(name, entry);
                    break;
                }
        }
    }
}

bool DataSource::doubleFeedSensed() {
    const auto o = device_->option("double-feed");
    double value = 0;
    return o && !o->settable && device_->getNumber("double-feed", value) == SANE_STATUS_GOOD &&
           value != 0;
}

TW_UINT16 DataSource::setResolution(double dpi, bool horizontal) {
    // Scanners with separate axes have x-/y-resolution beside (or instead of) resolution.
    const bool separateY = device_->option("y-resolution").has_value();
    std::vector<const char*> names;
    if (horizontal)
        names = {"resolution", "x-resolution"};
    else
        names = {separateY ? "y-resolution" : "resolution"};
    bool any = false;
    for (const char* name : names) {
        auto opt = device_->option(name);
        if (!opt || !opt->active || !opt->settable)
            continue;
        double value = dpi;
        if (!opt->numbers.empty()) {
            // A list of resolutions: take the nearest one the scanner has.
            value = *std::min_element(
                opt->numbers.begin(), opt->numbers.end(),
                [&](double a, double b) { return std::fabs(a - dpi) < std::fabs(b - dpi); });
        } else if (opt->hasRange) {
            value = std::clamp(dpi, opt->min, opt->max);
        }
        if (device_->setNumber(name, value) == SANE_STATUS_GOOD)
            any = true;
    }
    return any ? TWRC_SUCCESS : fail(TWCC_BADVALUE);
}

TW_UINT16 DataSource::applyPixelType() {
    auto mode = device_->option("mode");
    auto depth = device_->option("depth");
    auto pick = [&](std::initializer_list<const char*> keys) -> std::string {
        if (!mode)
            return {};
        for (const char* k : keys)
            for (const auto& s : mode->strings)
                if (lower(s).find(k) != std::string::npos)
                    return s;
        return {};
    };
    auto setDepth = [&](int bits) {
        if (depth && depth->active && depth->settable &&
            (depth->numbers.empty() ||
             std::find(depth->numbers.begin(), depth->numbers.end(), bits) != depth->numbers.end()))
            return device_->setNumber("depth", bits) == SANE_STATUS_GOOD;
        return false;
    };
    std::string chosen;
    switch (pixelType_) {
    case TWPT_BW:
        chosen = pick({"lineart", "line art", "binary", "black & white", "black and white"});
        if (!chosen.empty())
            return device_->setString("mode", chosen) == SANE_STATUS_GOOD ? TWRC_SUCCESS
                                                                          : fail(TWCC_BADVALUE);
        // No line-art mode: one-bit grey.
        chosen = pick({"gray", "grey"});
        if (chosen.empty() || device_->setString("mode", chosen) != SANE_STATUS_GOOD)
            return fail(TWCC_BADVALUE);
        depth = device_->option("depth");
        return setDepth(1) ? TWRC_SUCCESS : fail(TWCC_BADVALUE);
    case TWPT_GRAY:
        chosen = pick({"gray", "grey"});
        break;
    default:
        chosen = pick({"color", "colour", "rgb"});
        break;
    }
    if (chosen.empty() || device_->setString("mode", chosen) != SANE_STATUS_GOOD)
        return fail(TWCC_BADVALUE);
    depth = device_->option("depth");
    setDepth(8);
    return TWRC_SUCCESS;
}

// The "source" option (and "adf-mode" where the backend takes the side from it) for the
// feeder and duplex capabilities as set so far: duplex without a word on the feeder means the
// feeder.
TW_UINT16 DataSource::applySource() {
    if (!feederOn_ && !duplex_)
        return TWRC_SUCCESS;
    const bool on = feederOn_.value_or(true);
    auto source = device_->option("source");
    if (!source || source->strings.empty())
        return on ? fail(TWCC_BADVALUE) : TWRC_SUCCESS;
    const TwoSided both = twoSided();
    std::string chosen, mode;
    if (on && duplex_) {
        chosen = both.source;
        mode = both.adfMode;
    } else {
        std::string anyFeeder;
        for (const auto& s : source->strings) {
            if (on && isFeederSource(s)) {
                // One side: never the source of both sides or of the back alone.
                if (anyFeeder.empty())
                    anyFeeder = s;
                if (!isTwoSidedSource(s) && !isOneSideOnlySource(s)) {
                    chosen = s;
                    break;
                }
            }
            if (!on && !isFeederSource(s) && (chosen.empty() || containsAny(s, {"flatbed"})))
                chosen = s;
        }
        if (chosen.empty())
            chosen = anyFeeder;
        if (on)
            mode = both.simplexMode;
    }
    if (chosen.empty() || device_->setString("source", chosen) != SANE_STATUS_GOOD)
        return fail(TWCC_BADVALUE);
    if (!mode.empty() && device_->setString("adf-mode", mode) != SANE_STATUS_GOOD)
        return fail(TWCC_BADVALUE);
    return TWRC_SUCCESS;
}

// The area comes in inches from the top-left corner of the sheet; SANE devices take it as
// tl-x/tl-y/br-x/br-y (moved to where a centring feeder has the sheet) and, on sheet-fed
// scanners, page-width/page-height, in millimetres or pixels. Each value is
// clamped to what the device allows. Success: the device took the area's height; CHECKSTATUS:
// it took a smaller one; failure: it has no way to be told (the scan keeps the device's area).
TW_UINT16 DataSource::setLayout(const TW_IMAGELAYOUT* layout) {
    if (state_ != 4)
        return fail(TWCC_SEQERROR);
    if (!layout)
        return fail(TWCC_BADVALUE);
    const double left = fromFix32(layout->Frame.Left), top = fromFix32(layout->Frame.Top);
    const double right = fromFix32(layout->Frame.Right), bottom = fromFix32(layout->Frame.Bottom);
    if (left < 0 || top < 0 || right <= left || bottom <= top)
        return fail(TWCC_BADVALUE);
    // Units of an option per inch: millimetres, or pixels at the resolution of its axis; 0 for
    // any other unit.
    auto perInch = [this](const OptionInfo& o, bool vertical) {
        if (o.unit == SANE_UNIT_MM)
            return 25.4;
        double dpi = 0;
        if (o.unit != SANE_UNIT_PIXEL)
            return 0.0;
        if (device_->getNumber(vertical ? "y-resolution" : "x-resolution", dpi) ==
                SANE_STATUS_GOOD &&
            dpi > 0)
            return dpi;
        return device_->getNumber("resolution", dpi) == SANE_STATUS_GOOD && dpi > 0 ? dpi : 0.0;
    };
    bool clamped = false;
    auto put = [&](const char* name, double inches, bool vertical) {
        const auto o = device_->option(name);
        if (!o || !o->active || !o->settable)
            return false;
        const double factor = perInch(*o, vertical);
        if (factor <= 0)
            return false;
        const double value = inches * factor;
        double allowed = value;
        if (!o->numbers.empty())
            allowed =
                *std::min_element(o->numbers.begin(), o->numbers.end(), [&](double a, double b) {
                    return std::fabs(a - value) < std::fabs(b - value);
                });
        else if (o->hasRange)
            allowed = std::clamp(value, o->min, o->max);
        double before = 0;
        const bool known = device_->getNumber(name, before) == SANE_STATUS_GOOD;
        if (known && std::none_of(savedArea_.begin(), savedArea_.end(),
                                  [&](const auto& saved) { return saved.first == name; }))
            savedArea_.emplace_back(name, before);
        if (device_->setNumber(name, allowed) != SANE_STATUS_GOOD)
            return false;
        // Smaller by more than the rounding of a millimetre or a pixel.
        clamped = clamped || allowed < value - 1;
        return true;
    };
    // A sheet-fed scanner's paper first: the range of its area follows it, and the scanner
    // places the area on the paper itself.
    const bool pageWidth = put("page-width", right, false);
    const bool pageHeight = put("page-height", bottom, true);
    // A feeder that centres its sheets (or aligns them right) has the paper in the middle (at
    // the right) of its width, not at its left edge; the device says so where it knows.
    double shift = 0;
    const auto justification = device_->option("adf-justification-x");
    const auto brX = device_->option("br-x");
    std::string place;
    if (!pageWidth && justification && justification->active && brX && brX->hasRange &&
        device_->getString("adf-justification-x", place) == SANE_STATUS_GOOD) {
        const double factor = perInch(*brX, false);
        const double room = factor > 0 ? brX->max / factor - (right - left) : 0;
        if (room > 0 && containsAny(place, {"center", "centre"}))
            shift = room / 2 - left;
        else if (room > 0 && containsAny(place, {"right"}))
            shift = room - left;
    }
    put("tl-x", left + shift, false);
    put("tl-y", top, true);
    const bool width = put("br-x", right + shift, false) || pageWidth;
    const bool height = put("br-y", bottom, true) || pageHeight;
    if (!height)
        return fail(TWCC_CAPUNSUPPORTED);
    return clamped || !width ? TWRC_CHECKSTATUS : TWRC_SUCCESS;
}

bool DataSource::feederSelected() {
    std::string s;
    return device_->getString("source", s) == SANE_STATUS_GOOD && isFeederSource(s);
}

TW_UINT16 DataSource::enable(TW_USERINTERFACE* ui) {
    if (state_ != 4)
        return fail(TWCC_SEQERROR);
    if (!ui)
        return fail(TWCC_BADVALUE);
    auto* proxy = static_cast<TW_PROXYWINDOW*>(ui->hParent);
    proxy_ = proxy && proxy->Magic == kProxyWindowMagic ? proxy : nullptr;
    if (ui->ShowUI) {
        ui_ = uiProvider_ ? uiProvider_() : nullptr;
        if (!ui_)
            return fail(TWCC_OPERATIONERROR);
        const bool shown = ui_->showSourceDialog(
            productName(identity_), *device_,
            [this] {
                ui_->setScanning(true);
                startBatch();
            },
            [this] {
                // Closing the dialog stops a running batch and asks the application to end.
                if (worker_.joinable())
                    requestCancel();
                post(MSG_CLOSEDSREQ);
            });
        if (!shown)
            return fail(TWCC_OPERATIONERROR);
        state_ = 5;
        return TWRC_SUCCESS;
    }
    state_ = 5;
    if (indicators_) {
        // The indicator is shown only where a GUI runs; a command-line scan has none.
        ui_ = uiProvider_ ? uiProvider_() : nullptr;
        if (ui_) {
            ui_->showProgress(productName(identity_), [this] { requestCancel(); });
            showingProgress_ = true;
        }
    }
    startBatch();
    return TWRC_SUCCESS;
}

void DataSource::disable() {
    stopBatch();
    if (ui_ && showingProgress_) {
        ui_->hideProgress();
        showingProgress_ = false;
    } else if (ui_) {
        ui_->setScanning(false);
        ui_->hideSourceDialog();
    }
    state_ = 4;
}

TW_UINT16 DataSource::processEvent(TW_EVENT* event) {
    if (!event)
        return fail(TWCC_BADVALUE);
    event->TWMessage = MSG_NULL;
    const auto* m = static_cast<const TW_PROXYMSG*>(event->pEvent);
    if (!m || !proxy_ || m->Window != proxy_ || state_ < 5)
        return TWRC_NOTDSEVENT;
    if (m->Message != MSG_XFERREADY && m->Message != MSG_CLOSEDSREQ && m->Message != MSG_CLOSEDSOK)
        return TWRC_NOTDSEVENT;
    event->TWMessage = m->Message;
    if (m->Message == MSG_XFERREADY && state_ == 5)
        state_ = 6;
    return TWRC_DSEVENT;
}

DataSource::Result& DataSource::waitFront(std::unique_lock<std::mutex>& lock) {
    bool hostQuitting = false;
    while (results_.empty()) {
        if (proxy_ && proxy_->WaitMessage && !hostQuitting) {
            // Keep the application's events flowing while the scanner works.
            lock.unlock();
            const int running = proxy_->WaitMessage(proxy_->Context);
            if (!running)
                requestCancel();
            lock.lock();
            hostQuitting = !running;
        } else {
            cv_.wait(lock);
        }
    }
    return results_.front();
}

TW_UINT16 DataSource::pendingCount() const {
    if (xferCount_ > 0)
        return static_cast<TW_UINT16>(std::max(0, xferCount_ - delivered_));
    return 0xFFFF; // -1: more to come, number unknown
}

TW_UINT16 DataSource::imageInfo(TW_IMAGEINFO* info) {
    if (!info)
        return fail(TWCC_BADVALUE);
    if (state_ != 6)
        return fail(TWCC_SEQERROR);
    std::unique_lock lock(mutex_);
    Result& r = waitFront(lock);
    if (r.kind == Result::End)
        return fail(TWCC_SEQERROR);
    // A page that failed or was cancelled reports its failure at the transfer itself.
    *info = r.kind == Result::Page ? r.info : TW_IMAGEINFO{};
    return TWRC_SUCCESS;
}

TW_UINT16 DataSource::nativeTransfer(TW_HANDLE* handle) {
    if (!handle)
        return fail(TWCC_BADVALUE);
    if (state_ != 6)
        return fail(TWCC_SEQERROR);
    std::unique_lock lock(mutex_);
    Result& r = waitFront(lock);
    if (r.kind == Result::End)
        return fail(TWCC_SEQERROR);
    const Result taken = r;
    results_.pop_front();
    lock.unlock();
    cv_.notify_all(); // room for the next page
    state_ = 7;
    switch (taken.kind) {
    case Result::Page:
        *handle = taken.dib;
        ++delivered_;
        if (showingProgress_)
            ui_->setProgress(delivered_);
        return TWRC_XFERDONE;
    case Result::Cancelled:
        *handle = nullptr;
        return TWRC_CANCEL;
    default:
        *handle = nullptr;
        return fail(taken.condition);
    }
}

TW_UINT16 DataSource::endTransfer(TW_PENDINGXFERS* pending) {
    if (state_ != 6 && state_ != 7)
        return fail(TWCC_SEQERROR);
    std::unique_lock lock(mutex_);
    if (state_ == 6) {
        // Ending a transfer that was never made discards that page.
        Result& skipped = waitFront(lock);
        if (skipped.kind != Result::End) {
            qbx::scanning::twainFree(skipped.dib);
            results_.pop_front();
            cv_.notify_all();
        }
    }
    Result& next = waitFront(lock);
    TW_UINT16 count = 0;
    if (next.kind == Result::End) {
        results_.pop_front();
        lock.unlock();
        if (worker_.joinable())
            worker_.join();
        state_ = 5;
    } else {
        count = pendingCount();
        state_ = 6;
    }
    if (pending)
        pending->Count = count;
    return TWRC_SUCCESS;
}

TW_UINT16 DataSource::reset(TW_PENDINGXFERS* pending) {
    if (state_ != 6 && state_ != 7)
        return fail(TWCC_SEQERROR);
    stopBatch();
    state_ = 5;
    if (pending)
        pending->Count = 0;
    return TWRC_SUCCESS;
}

void DataSource::post(TW_UINT16 message) {
    if (proxy_ && proxy_->PostMessage)
        proxy_->PostMessage(proxy_->Context, message);
}

bool DataSource::cancelRequested() {
    std::lock_guard lock(mutex_);
    return cancelRequested_;
}

// What a failed SANE call means for the transfer. Backends answer a cancel in different ways
// (CANCELLED, EOF, an I/O error on the closed pipe); after the user's cancel all of them are a
// cancel, never an error.
DataSource::Result DataSource::failure(SANE_Status s) {
    if (s == SANE_STATUS_CANCELLED || cancelRequested())
        return Result{Result::Cancelled};
    return Result{Result::Failed, nullptr, {}, conditionFor(s)};
}

// A feeder run that stops at a jam (or at an I/O error once pages have come through, which is
// how many backends report one) keeps the pages before it: the failure names the jam, and a
// double feed where the device's sensor says so, so the user can put the sheets back and go on.
DataSource::Result DataSource::feedFailure(SANE_Status s, bool feeder, int scanned) {
    Result r = failure(s);
    if (r.kind != Result::Failed || !feeder ||
        !(s == SANE_STATUS_JAMMED || (s == SANE_STATUS_IO_ERROR && scanned > 0)))
        return r;
    // Sensors are read outside a scan cycle.
    device_->cancel();
    r.condition = doubleFeedSensed() ? TWCC_PAPERDOUBLEFEED : TWCC_PAPERJAM;
    return r;
}

void DataSource::requestCancel() {
    {
        std::lock_guard lock(mutex_);
        cancelRequested_ = true;
        stopReading_ = true;
        if (worker_.joinable() && !batchEnded_ && !canceller_.joinable())
            canceller_ = std::thread(&DataSource::cancelIfStuck, this);
    }
    cv_.notify_all();
}

// A batch that does not stop at its next read is blocked inside the backend (a slow network
// scanner's read, a feeder waiting for paper); only a cancel from outside reaches it there.
void DataSource::cancelIfStuck() {
    std::unique_lock lock(mutex_);
    if (cv_.wait_for(lock, kCancelGrace, [this] { return stop_ || batchEnded_; }))
        return;
    lock.unlock();
    device_->cancel();
}

void DataSource::startBatch() {
    stopBatch();
    {
        std::lock_guard lock(mutex_);
        stop_ = false;
        cancelRequested_ = false;
        batchEnded_ = false;
        stopReading_ = false;
        announced_ = false;
        delivered_ = 0;
    }
    worker_ = std::thread(&DataSource::runBatch, this);
}

void DataSource::stopBatch() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        stopReading_ = true;
    }
    cv_.notify_all();
    if (canceller_.joinable())
        canceller_.join();
    if (worker_.joinable()) {
        bool ended = false;
        {
            std::unique_lock lock(mutex_);
            ended = cv_.wait_for(lock, kCancelGrace, [this] { return batchEnded_; });
        }
        if (!ended)
            device_->cancel();
        worker_.join();
    }
    std::lock_guard lock(mutex_);
    for (auto& r : results_)
        qbx::scanning::twainFree(r.dib);
    results_.clear();
}

void DataSource::push(Result r) {
    bool first = false;
    {
        std::lock_guard lock(mutex_);
        if (r.kind == Result::End)
            batchEnded_ = true;
        if (stop_) {
            qbx::scanning::twainFree(r.dib);
            cv_.notify_all();
            return;
        }
        first = !announced_;
        announced_ = true;
        results_.push_back(r);
    }
    cv_.notify_all();
    if (first)
        post(r.kind == Result::End ? MSG_CLOSEDSREQ : MSG_XFERREADY);
    if (proxy_ && proxy_->Wake)
        proxy_->Wake(proxy_->Context);
}

void DataSource::runBatch() {
    // SANE backends feed their data through pipes from threads they start from this one; a
    // cancel closes the pipe under them. Their write must then fail instead of killing the whole
    // program with SIGPIPE. Those threads inherit this mask; the process keeps its own handling.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);

    const bool feeder = feederSelected();
    if (feeder && doubleFeed_)
        switchOnDoubleFeedDetection();
    BatchDevice device(*device_, stopReading_);
    int scanned = 0;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            cv_.wait(lock,
                     [this] { return stop_ || cancelRequested_ || results_.size() < kPagesAhead; });
            if (stop_)
                break;
            if (cancelRequested_) {
                lock.unlock();
                push(Result{Result::Cancelled});
                break;
            }
        }
        if (xferCount_ > 0 && scanned >= xferCount_)
            break;
        // Options cannot be read while a scan runs (some backends refuse), so read them first.
        double xDpi = 0, yDpi = 0;
        if (device_->getNumber("x-resolution", xDpi) != SANE_STATUS_GOOD &&
            device_->getNumber("resolution", xDpi) != SANE_STATUS_GOOD)
            xDpi = 0;
        if (device_->getNumber("y-resolution", yDpi) != SANE_STATUS_GOOD)
            yDpi = xDpi;
        SANE_Status s = device_->start();
        if (s != SANE_STATUS_GOOD) {
            // An empty feeder after at least one page is the normal end of a batch.
            if (!(s == SANE_STATUS_NO_DOCS && scanned > 0))
                push(feedFailure(s, feeder, scanned));
            break;
        }
        Result r{Result::Page};
        s = readPageDib(device, xDpi, yDpi, r.dib, r.info);
        if (s == SANE_STATUS_GOOD && cancelRequested()) {
            // The page under way when the user cancelled is not delivered.
            qbx::scanning::twainFree(r.dib);
            s = SANE_STATUS_CANCELLED;
        }
        if (s != SANE_STATUS_GOOD) {
            push(feedFailure(s, feeder, scanned));
            break;
        }
        push(r);
        ++scanned;
        if (!feeder)
            break;
    }
    // Ends the scan cycle (SANE needs it after the last page of a batch).
    device_->cancel();
    push(Result{Result::End});
}

// ---------------------------------------------------------------- SourceManager

SourceManager::SourceManager(std::unique_ptr<DeviceLayer> layer, SourceUiProvider ui,
                             std::string defaultSourceFile)
    : layer_(std::move(layer)), ui_(std::move(ui)), defaultFile_(std::move(defaultSourceFile)) {}

SourceManager::~SourceManager() {
    source_.reset();
    if (open_)
        layer_->exit();
}

TW_UINT16 SourceManager::fail(TW_UINT16 condition) {
    condition_ = condition;
    return TWRC_FAILURE;
}

std::vector<std::string> SourceManager::productNames(const std::vector<DeviceInfo>& devices) {
    std::vector<std::string> names;
    auto taken = [&](const std::string& n) {
        return std::any_of(names.begin(), names.end(), [&](const std::string& o) {
            return strcasecmp(o.c_str(), n.c_str()) == 0;
        });
    };
    for (const auto& d : devices) {
        const std::string base = d.model.empty() ? d.name : d.model;
        std::string name = truncateUtf8(base, 33);
        for (int k = 2; taken(name); ++k) {
            const std::string suffix = " (" + std::to_string(k) + ")";
            name = truncateUtf8(base, 33 - suffix.size()) + suffix;
        }
        names.push_back(name);
    }
    return names;
}

int SourceManager::findSource(const char* productNameField) const {
    const std::string wanted(productNameField, strnlen(productNameField, 34));
    for (std::size_t i = 0; i < identities_.size(); ++i)
        if (productName(identities_[i]) == wanted)
            return static_cast<int>(i);
    for (std::size_t i = 0; i < identities_.size(); ++i)
        if (strcasecmp(productName(identities_[i]).c_str(), wanted.c_str()) == 0)
            return static_cast<int>(i);
    return -1;
}

int SourceManager::defaultIndex() const {
    if (identities_.empty())
        return -1;
    std::ifstream in(defaultFile_);
    std::string remembered;
    if (in && std::getline(in, remembered)) {
        char field[34] = {};
        copyText(field, remembered);
        const int i = findSource(field);
        if (i >= 0)
            return i;
    }
    return 0;
}

void SourceManager::rememberDefault(int index) {
    // Written beside and renamed, so a failed write keeps the previous default. Remembering is
    // a convenience: a failure only means the choice is asked again.
    try {
        qbx::AtomicFile file(defaultFile_);
        file.write(productName(identities_[index]) + "\n");
        file.commit();
    } catch (const qbx::FileError&) {
    }
}

TW_UINT16 SourceManager::entry(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT32 dg, TW_UINT16 dat,
                               TW_UINT16 msg, void* data) {
    try {
        if (dg == DG_CONTROL && dat == DAT_STATUS) {
            auto* status = static_cast<TW_STATUS*>(data);
            if (!status || msg != MSG_GET)
                return TWRC_FAILURE;
            if (dest && source_ && dest->Id == source_->identity().Id) {
                status->ConditionCode = source_->takeCondition();
            } else {
                status->ConditionCode = condition_;
                condition_ = TWCC_SUCCESS;
            }
            return TWRC_SUCCESS;
        }
        if (!origin)
            return fail(TWCC_BADPROTOCOL);
        if (dg == DG_CONTROL && dat == DAT_PARENT) {
            if (msg == MSG_OPENDSM) {
                if (open_)
                    return fail(TWCC_SEQERROR);
                if (layer_->init() != SANE_STATUS_GOOD)
                    return fail(TWCC_BUMMER);
                devices_ = layer_->devices();
                const auto names = productNames(devices_);
                identities_.clear();
                for (std::size_t i = 0; i < devices_.size(); ++i) {
                    TW_IDENTITY id{};
                    id.Version.MajorNum = 1;
                    id.Version.Language = TWLG_ENGLISH;
                    id.Version.Country = TWCY_USA;
                    copyText(id.Version.Info, devices_[i].name);
                    id.ProtocolMajor = 1;
                    id.ProtocolMinor = 9;
                    id.SupportedGroups = DG_CONTROL | DG_IMAGE;
                    copyText(id.Manufacturer, truncateUtf8(devices_[i].vendor, 33));
                    copyText(id.ProductFamily, truncateUtf8(devices_[i].type, 33));
                    copyText(id.ProductName, names[i]);
                    identities_.push_back(id);
                }
                origin->Id = 1;
                open_ = true;
                return TWRC_SUCCESS;
            }
            if (msg == MSG_CLOSEDSM) {
                if (!open_)
                    return fail(TWCC_SEQERROR);
                source_.reset();
                layer_->exit();
                open_ = false;
                return TWRC_SUCCESS;
            }
            return fail(TWCC_BADPROTOCOL);
        }
        if (!open_)
            return fail(TWCC_SEQERROR);
        if (dg == DG_CONTROL && dat == DAT_IDENTITY)
            return identityMessage(msg, static_cast<TW_IDENTITY*>(data));
        if (!dest || !source_ || dest->Id != source_->identity().Id)
            return fail(TWCC_BADDEST);
        return source_->entry(dg, dat, msg, data);
    } catch (const std::bad_alloc&) {
        return fail(TWCC_LOWMEMORY);
    } catch (...) {
        return fail(TWCC_BUMMER);
    }
}

TW_UINT16 SourceManager::identityMessage(TW_UINT16 msg, TW_IDENTITY* id) {
    if (!id)
        return fail(TWCC_BADVALUE);
    switch (msg) {
    case MSG_GETFIRST:
        next_ = 0;
        [[fallthrough]];
    case MSG_GETNEXT:
        if (next_ >= identities_.size())
            return TWRC_ENDOFLIST;
        *id = identities_[next_++];
        return TWRC_SUCCESS;
    case MSG_GETDEFAULT: {
        const int i = defaultIndex();
        if (i < 0)
            return fail(TWCC_NODS);
        *id = identities_[i];
        return TWRC_SUCCESS;
    }
    case MSG_USERSELECT: {
        if (identities_.empty())
            return fail(TWCC_NODS);
        SourceUi* ui = ui_ ? ui_() : nullptr;
        if (!ui)
            return fail(TWCC_OPERATIONERROR);
        std::vector<std::string> names;
        for (const auto& i : identities_)
            names.push_back(productName(i));
        const int chosen = ui->selectSource(names, defaultIndex());
        if (chosen < 0 || chosen >= static_cast<int>(identities_.size()))
            return TWRC_CANCEL;
        rememberDefault(chosen);
        *id = identities_[chosen];
        return TWRC_SUCCESS;
    }
    case MSG_OPENDS:
        return openSource(id);
    case MSG_CLOSEDS:
        if (!source_ || id->Id != source_->identity().Id)
            return fail(TWCC_NODS);
        source_.reset();
        return TWRC_SUCCESS;
    default:
        return fail(TWCC_BADPROTOCOL);
    }
}

TW_UINT16 SourceManager::openSource(TW_IDENTITY* id) {
    if (source_)
        return fail(TWCC_MAXCONNECTIONS);
    const int i = findSource(id->ProductName);
    if (i < 0)
        return fail(TWCC_NODS);
    std::unique_ptr<Device> device;
    const SANE_Status s = layer_->open(devices_[i].name, device);
    if (s != SANE_STATUS_GOOD || !device) {
        switch (s) {
        case SANE_STATUS_DEVICE_BUSY:
            return fail(TWCC_MAXCONNECTIONS);
        case SANE_STATUS_ACCESS_DENIED:
            return fail(TWCC_DENIED);
        case SANE_STATUS_NO_MEM:
            return fail(TWCC_LOWMEMORY);
        default:
            return fail(TWCC_CHECKDEVICEONLINE);
        }
    }
    TW_IDENTITY opened = identities_[i];
    opened.Id = ++nextId_;
    *id = opened;
    source_ = std::make_unique<DataSource>(opened, std::move(device), ui_);
    return TWRC_SUCCESS;
}

} // namespace qbx::twaindsm
