#pragma once

#include "quillbox/common/Error.h"
#include "quillbox/imaging/Image.h"
#include "quillbox/pages/PageCodec.h"
#include "quillbox/pages/PageHost.h"

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace qbx::test {

// Records the store's calls into the window as short strings ("changed 1", "status Page
// deleted (timed)") so a test can check what the window was told.
class RecordingHost : public pages::PageHost {
public:
    std::vector<std::string> calls;
    std::vector<std::string> statuses;
    std::vector<std::string> countTexts;
    bool enabled = true;
    bool galleryEnabled = true;

    void showStatus(const std::string& text, bool autoClear) override {
        statuses.push_back(text + (autoClear ? " (timed)" : ""));
    }
    void setPageCountText(const std::string& text) override { countTexts.push_back(text); }
    void processEvents() override {}
    void enableStuff(bool enable) override {
        enabled = enable;
        calls.push_back(enable ? "enable" : "disable");
    }
    void setGalleryEnabled(bool enable) override { galleryEnabled = enable; }
    void pageAdded(int i) override { calls.push_back("added " + std::to_string(i)); }
    void pageChanged(int i) override { calls.push_back("changed " + std::to_string(i)); }
    void pageRemoved(int i) override { calls.push_back("removed " + std::to_string(i)); }
    void pagesMoved(int from, int n, int to) override {
        calls.push_back("moved " + std::to_string(from) + " " + std::to_string(n) + " " +
                        std::to_string(to));
    }
    void allPagesRemoved() override { calls.push_back("removed all"); }
    void refreshNextFileLabel() override { calls.push_back("next file label"); }
};

// Stands in for the decoder where a test is about files, not pixels: a "page JPEG" is a text
// file "FAKE <width> <height> <dpi> <label>"; anything else fails to decode like a broken JPEG.
class FakeCodec : public pages::PageCodec {
public:
    std::vector<std::string> loaded;
    std::vector<std::string> rotated;
    std::vector<std::string> forgotten;

    static std::string content(int w, int h, int dpi, const std::string& label) {
        return "FAKE " + std::to_string(w) + " " + std::to_string(h) + " " + std::to_string(dpi) +
               " " + label;
    }
    static std::string labelOf(const std::string& path) {
        std::ifstream in(path);
        std::string tag, label;
        int w, h, d;
        in >> tag >> w >> h >> d >> label;
        return label;
    }

    // pictures: loads give a quarter-size thumbnail (flat grey). concurrent: the store may load
    // on several threads; each load then takes a little, uneven time, so they finish out of order.
    bool pictures = false;
    bool concurrent = false;

    Loaded load(const std::string& path) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            loaded.push_back(path);
        }
        if (concurrent)
            std::this_thread::sleep_for(std::chrono::microseconds(100 * (path.size() % 7)));
        std::ifstream in(path);
        std::string tag;
        Loaded l;
        if (!(in >> tag >> l.width >> l.height >> l.dpi) || tag != "FAKE")
            throw Error("Not a JPEG file: " + path);
        if (pictures)
            l.thumbnail = std::make_shared<imaging::Image>(l.width / 4, l.height / 4,
                                                           imaging::PixelFormat::Bits24);
        return l;
    }
    bool loadsConcurrently() const override { return concurrent; }
    void forget(const std::string& path) override { forgotten.push_back(path); }
    // A twin is a text file "TWIN <label>"; failTwins makes the write fail instead. Twins may
    // be made on several threads; beforeTwin, when set, runs on the making thread after the
    // page was read (a test holds a twin there while it changes the page).
    std::vector<std::string> twinned;
    bool failTwins = false;
    std::function<void(const std::string& jpg)> beforeTwin;
    void makeTwin(const std::string& jpg, const std::string& tif) override {
        if (failTwins)
            throw Error("Cannot write TIFF file \"" + tif + "\": No space left on device");
        const std::string label = labelOf(jpg);
        if (beforeTwin)
            beforeTwin(jpg);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            twinned.push_back(jpg);
        }
        std::ofstream(tif) << "TWIN " << label;
    }
    // Whether the page's twin was there when it was rotated, in the order of the rotations.
    std::vector<bool> twinAtRotate;
    void rotate(const std::string& jpg, const std::string& tif, int angle) override {
        twinAtRotate.push_back(std::ifstream(tif).good());
        rotated.push_back(jpg + " " + tif + " " + std::to_string(angle));
        std::ifstream in(jpg);
        std::string tag, label;
        int w, h, d;
        in >> tag >> w >> h >> d >> label;
        in.close();
        if (angle != 180)
            std::swap(w, h);
        std::ofstream(jpg) << content(w, h, d, label);
    }

private:
    std::mutex mutex_;
};

} // namespace qbx::test
