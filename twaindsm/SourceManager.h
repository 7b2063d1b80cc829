#pragma once

#include "quillbox/scanning/TwainTypes.h"
#include "twaindsm/DeviceLayer.h"
#include "twaindsm/SourceUi.h"
#include "twaindsm/TwoSided.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qbx::twaindsm {

// One open data source: a SANE device with its negotiated capabilities and the batch that runs
// on a worker thread. Results are handed to the session thread; while the session waits for
// one, the application's events keep flowing through the proxy window's WaitMessage.
class DataSource {
public:
    DataSource(TW_IDENTITY identity, std::unique_ptr<Device> device, SourceUiProvider ui);
    ~DataSource();

    TW_UINT16 entry(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data);
    const TW_IDENTITY& identity() const { return identity_; }
    TW_UINT16 takeCondition();
    int state() const { return state_; }

private:
    struct Result {
        enum Kind { Page, Cancelled, Failed, End } kind = End;
        TW_HANDLE dib = nullptr;
        TW_IMAGEINFO info{};
        TW_UINT16 condition = TWCC_SUCCESS;
    };

    TW_UINT16 fail(TW_UINT16 condition);
    TW_UINT16 setCapability(TW_CAPABILITY* cap);
    TW_UINT16 getCapability(TW_CAPABILITY* cap);
    TW_UINT16 setResolution(double dpi, bool horizontal);
    TW_UINT16 applyPixelType();
    TW_UINT16 applySource();
    TwoSided twoSided();
    TW_UINT16 setLayout(const TW_IMAGELAYOUT* layout);
    bool feederSelected();
    bool hasDoubleFeedDetection();
    void switchOnDoubleFeedDetection();
    bool doubleFeedSensed();
    TW_UINT16 enable(TW_USERINTERFACE* ui);
    void disable();
    TW_UINT16 processEvent(TW_EVENT* event);
    TW_UINT16 imageInfo(TW_IMAGEINFO* info);
    TW_UINT16 nativeTransfer(TW_HANDLE* handle);
    TW_UINT16 endTransfer(TW_PENDINGXFERS* pending);
    TW_UINT16 reset(TW_PENDINGXFERS* pending);

    void requestCancel(); // any thread
    bool cancelRequested();
    void cancelIfStuck();
    Result failure(SANE_Status s);
    Result feedFailure(SANE_Status s, bool feeder, int scanned);
    void startBatch();
    void stopBatch();
    void runBatch();
    void push(Result r);
    Result& waitFront(std::unique_lock<std::mutex>& lock);
    TW_UINT16 pendingCount() const;
    void post(TW_UINT16 message);

    TW_IDENTITY identity_;
    std::unique_ptr<Device> device_;
    // The device's area before setLayout changed it, given back when the source closes: the
    // backend keeps its options from one opening to the next, and a later flatbed scan or the
    // source's dialog starts from the device's own area.
    std::vector<std::pair<std::string, double>> savedArea_;
    SourceUiProvider uiProvider_;
    SourceUi* ui_ = nullptr;
    bool showingProgress_ = false;
    int state_ = 4;
    TW_UINT16 condition_ = TWCC_SUCCESS;
    TW_PROXYWINDOW* proxy_ = nullptr;

    // Capabilities.
    int xferCount_ = -1;
    TW_UINT16 pixelType_ = TWPT_RGB;
    TW_UINT16 bitDepth_ = 0;
    bool indicators_ = true;
    bool autoFeed_ = false;
    std::optional<bool> feederOn_; // CAP_FEEDERENABLED, once set
    bool duplex_ = false;          // CAP_DUPLEXENABLED
    bool doubleFeed_ = true;       // switch the device's double-feed detection on for feeder scans

    // The batch.
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Result> results_;
    std::thread worker_;
    std::thread canceller_; // cancelIfStuck, while a cancel waits for the batch to see it
    bool stop_ = false;
    bool cancelRequested_ = false;
    bool batchEnded_ = false;            // the worker has pushed its End
    std::atomic<bool> stopReading_{false}; // read by the worker at each chunk, without the lock
    bool announced_ = false; // MSG_XFERREADY (or MSG_CLOSEDSREQ) posted for this batch
    int delivered_ = 0;
};

// The TWAIN source manager over a device layer: every SANE device is a data source.
class SourceManager {
public:
    SourceManager(std::unique_ptr<DeviceLayer> layer, SourceUiProvider ui,
                  std::string defaultSourceFile);
    ~SourceManager();

    TW_UINT16 entry(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT32 dg, TW_UINT16 dat,
                    TW_UINT16 msg, void* data);

    // Product names made from device models: at most 33 bytes and unique ("model (2)").
    static std::vector<std::string> productNames(const std::vector<DeviceInfo>& devices);

private:
    TW_UINT16 fail(TW_UINT16 condition);
    TW_UINT16 identityMessage(TW_UINT16 msg, TW_IDENTITY* id);
    TW_UINT16 openSource(TW_IDENTITY* id);
    int defaultIndex() const;
    void rememberDefault(int index);
    int findSource(const char* productName) const;

    std::unique_ptr<DeviceLayer> layer_;
    SourceUiProvider ui_;
    std::string defaultFile_;
    bool open_ = false;
    TW_UINT16 condition_ = TWCC_SUCCESS;
    std::vector<DeviceInfo> devices_;
    std::vector<TW_IDENTITY> identities_;
    std::size_t next_ = 0;
    TW_UINT32 nextId_ = 1;
    std::unique_ptr<DataSource> source_;
};

} // namespace qbx::twaindsm
