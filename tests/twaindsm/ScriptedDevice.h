#pragma once
// A scripted device layer: scanners whose options, pages and failures a test writes down.

#include "twaindsm/DeviceLayer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qbx::test {

struct ScriptedPage {
    SANE_Parameters params{SANE_FRAME_GRAY, SANE_TRUE, 0, 0, 0, 8};
    std::vector<unsigned char> data;
    // After this many bytes the read fails with failStatus (GOOD: never).
    std::size_t failAfter = SIZE_MAX;
    SANE_Status failStatus = SANE_STATUS_GOOD;
    // After this many bytes the read blocks until the scan is cancelled (a backend waiting on
    // a slow device), then fails with SANE_STATUS_CANCELLED.
    std::size_t blockAfter = SIZE_MAX;
};

struct ScriptedScanner {
    std::map<std::string, twaindsm::OptionInfo> options;
    std::map<std::string, double> numbers;
    std::map<std::string, std::string> strings;
    std::vector<ScriptedPage> pages; // one per start(); after the last: endStatus
    SANE_Status endStatus = SANE_STATUS_NO_DOCS;
    SANE_Status openStatus = SANE_STATUS_GOOD;
    // Record.
    std::vector<std::string> log; // "set mode=Gray", "start", "cancel"
    std::atomic<int> cancels{0};
    // Cancels made from the thread that set the scanner up (the application's), not the batch's.
    std::atomic<int> cancelsFromOwner{0};
    std::thread::id owner = std::this_thread::get_id();
    std::mutex blockMutex;
    std::condition_variable unblocked;
    std::atomic<bool> blocked{false}; // a read is waiting at blockAfter
    bool open = false;
};

class ScriptedDevice : public twaindsm::Device {
public:
    explicit ScriptedDevice(ScriptedScanner& s) : s_(s) { s_.open = true; }
    ~ScriptedDevice() override { s_.open = false; }

    std::optional<twaindsm::OptionInfo> option(const std::string& name) override {
        auto it = s_.options.find(name);
        if (it == s_.options.end())
            return std::nullopt;
        return it->second;
    }
    SANE_Status getNumber(const std::string& name, double& v) override {
        auto it = s_.numbers.find(name);
        if (it == s_.numbers.end())
            return SANE_STATUS_UNSUPPORTED;
        v = it->second;
        return SANE_STATUS_GOOD;
    }
    SANE_Status setNumber(const std::string& name, double v) override {
        if (!s_.options.count(name))
            return SANE_STATUS_UNSUPPORTED;
        s_.log.push_back("set " + name + "=" + std::to_string(std::lround(v)));
        s_.numbers[name] = v;
        return SANE_STATUS_GOOD;
    }
    SANE_Status getString(const std::string& name, std::string& v) override {
        auto it = s_.strings.find(name);
        if (it == s_.strings.end())
            return SANE_STATUS_UNSUPPORTED;
        v = it->second;
        return SANE_STATUS_GOOD;
    }
    SANE_Status setString(const std::string& name, const std::string& v) override {
        if (!s_.options.count(name))
            return SANE_STATUS_UNSUPPORTED;
        s_.log.push_back("set " + name + "=" + v);
        s_.strings[name] = v;
        return SANE_STATUS_GOOD;
    }
    SANE_Status start() override {
        s_.log.push_back("start");
        if (next_ >= s_.pages.size())
            return s_.endStatus;
        page_ = &s_.pages[next_++];
        offset_ = 0;
        return SANE_STATUS_GOOD;
    }
    SANE_Status parameters(SANE_Parameters& p) override {
        if (!page_)
            return SANE_STATUS_INVAL;
        p = page_->params;
        return SANE_STATUS_GOOD;
    }
    SANE_Status read(SANE_Byte* data, SANE_Int max, SANE_Int* len) override {
        *len = 0;
        if (!page_)
            return SANE_STATUS_INVAL;
        if (offset_ >= page_->failAfter)
            return page_->failStatus;
        if (offset_ >= page_->blockAfter) {
            std::unique_lock lock(s_.blockMutex);
            s_.blocked = true;
            s_.unblocked.wait(lock, [this] { return s_.cancels > 0; });
            return SANE_STATUS_CANCELLED;
        }
        if (offset_ >= page_->data.size())
            return SANE_STATUS_EOF;
        // Small, odd-sized pieces, as a real pipe delivers them.
        std::size_t n =
            std::min<std::size_t>({static_cast<std::size_t>(max), 7, page_->data.size() - offset_,
                                   page_->failAfter - offset_});
        std::memcpy(data, page_->data.data() + offset_, n);
        offset_ += n;
        *len = static_cast<SANE_Int>(n);
        return SANE_STATUS_GOOD;
    }
    void cancel() override {
        if (std::this_thread::get_id() == s_.owner)
            ++s_.cancelsFromOwner;
        {
            std::lock_guard lock(s_.blockMutex);
            ++s_.cancels;
        }
        s_.unblocked.notify_all();
    }

private:
    ScriptedScanner& s_;
    std::size_t next_ = 0;
    const ScriptedPage* page_ = nullptr;
    std::size_t offset_ = 0;
};

class ScriptedLayer : public twaindsm::DeviceLayer {
public:
    std::vector<twaindsm::DeviceInfo> list;
    std::map<std::string, ScriptedScanner*> scanners; // by device name
    SANE_Status init() override { return SANE_STATUS_GOOD; }
    void exit() override {}
    std::vector<twaindsm::DeviceInfo> devices() override { return list; }
    SANE_Status open(const std::string& name, std::unique_ptr<twaindsm::Device>& d) override {
        auto it = scanners.find(name);
        if (it == scanners.end())
            return SANE_STATUS_INVAL;
        if (it->second->openStatus != SANE_STATUS_GOOD)
            return it->second->openStatus;
        d = std::make_unique<ScriptedDevice>(*it->second);
        return SANE_STATUS_GOOD;
    }
};

// A gray or RGB page of width x lines with the given bytes (defaults: a counting pattern).
inline ScriptedPage page(SANE_Frame format, int depth, int width, int lines) {
    ScriptedPage p;
    const int samples = format == SANE_FRAME_RGB ? 3 : 1;
    const int bpl = depth == 1 ? (width * samples + 7) / 8 : width * samples * depth / 8;
    p.params = {format, SANE_TRUE, bpl, width, lines, depth};
    p.data.resize(static_cast<std::size_t>(bpl) * lines);
    for (std::size_t i = 0; i < p.data.size(); ++i)
        p.data[i] = static_cast<unsigned char>(i * 7 + 1);
    return p;
}

} // namespace qbx::test
