// Twins of pages loaded without one, made in the background: the pages come first, the twins
// after, and a page deleted, moved or rotated meanwhile never gets a twin under a wrong name.
#include "PageTestSupport.h"
#include "quillbox/common/TempFiles.h"
#include "quillbox/pages/PageStore.h"
#include "support/ScriptedPrompts.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

using namespace qbx;
using pages::PageStore;
using test::FakeCodec;
using namespace std::chrono_literals;

namespace {

// Holds the twins that reach it inside the codec until it is opened.
class Gate {
public:
    void pass(const std::string& jpg = {}) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (held_++ == 0)
            first_ = jpg;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }
    // True once `count` twins are held.
    bool held(int count = 1) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return held_ >= count; });
    }
    // The page of the first twin held.
    std::string first() {
        std::lock_guard<std::mutex> lock(mutex_);
        return first_;
    }
    void open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Opens the gate from another thread once `count` twins are held and the test's own thread
    // has had a moment to start waiting for them.
    std::thread openLater(int count = 1) {
        return std::thread([this, count] {
            held(count);
            std::this_thread::sleep_for(50ms);
            open();
        });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int held_ = 0;
    bool open_ = false;
    std::string first_;
};

struct Fixture {
    test::TempDir dir;
    test::RecordingHost host;
    test::ScriptedPrompts prompts;
    FakeCodec codec;
    PageStore store{dir.folder(), host, prompts, codec, [] { return false; }};
    std::mutex wakeMutex;
    std::condition_variable woken;
    int wakes = 0;

    explicit Fixture(unsigned threads = 2) {
        store.makeTwinsInBackground(
            [this] {
                std::lock_guard<std::mutex> lock(wakeMutex);
                ++wakes;
                woken.notify_all();
            },
            threads);
    }
    void page(const std::string& name, const std::string& label) const {
        dir.write(name, FakeCodec::content(800, 1100, 200, label));
    }
    // As the window does: puts made twins in place whenever woken, until none is left to make.
    void placeUntilDone() {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (store.placeTwins().busy) {
            std::unique_lock<std::mutex> lock(wakeMutex);
            const int seen = wakes;
            woken.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + 100ms),
                             [&] { return wakes != seen; });
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "twins never finished";
        }
    }
    std::vector<std::string> labels() const {
        std::vector<std::string> out;
        for (const auto& p : store.pages())
            out.push_back(FakeCodec::labelOf(p.fileName));
        return out;
    }
    // Every twin in the folder belongs to the page JPEG of its name, and no temporary file is
    // left; with `all`, every page has its twin too.
    void expectTwinsRight(bool all = true) const {
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            const std::string name = e.path().filename().string();
            EXPECT_FALSE(isOurTempName(name)) << name;
            if (e.path().extension() != ".tif")
                continue;
            const std::string jpg = pages::withExtension(e.path().string(), ".jpg");
            ASSERT_TRUE(std::filesystem::exists(jpg)) << "a twin without its page: " << name;
            EXPECT_EQ(dir.read(name), "TWIN " + FakeCodec::labelOf(jpg)) << name;
        }
        for (const auto& p : store.pages())
            EXPECT_TRUE(!all || std::filesystem::exists(pages::withExtension(p.fileName, ".tif")))
                << p.fileName;
    }
    static std::string twinOf(const std::string& jpg) {
        std::ifstream in(pages::withExtension(jpg, ".tif"), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool twinThere(const std::string& jpgName) const {
        return dir.exists(pages::withExtension(jpgName, ".tif"));
    }
};

bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

using Names = std::vector<std::string>;

} // namespace

TEST(BackgroundTwins, PagesShowFirstThenEveryTwinAppears) {
    Fixture f;
    for (const char* n : {"A", "B", "C", "D", "E"})
        f.page(std::string("img000") + char('1' + (n[0] - 'A')) + ".jpg", n);
    f.dir.write("img0003.tif", "TWIN C");
    Gate gate;
    f.codec.beforeTwin = [&](const std::string&) { gate.pass(); };
    f.store.LoadAllPages();
    // The whole gallery is there while no twin has been made yet.
    EXPECT_EQ(f.labels(), (Names{"A", "B", "C", "D", "E"}));
    EXPECT_TRUE(gate.held());
    for (const char* n : {"img0001.jpg", "img0002.jpg", "img0004.jpg", "img0005.jpg"})
        EXPECT_FALSE(f.twinThere(n)) << n;
    const PageStore::TwinProgress before = f.store.twinProgress();
    EXPECT_TRUE(before.busy);
    EXPECT_EQ(before.total, 4);
    EXPECT_EQ(before.done, 0);
    gate.open();
    f.placeUntilDone();
    f.expectTwinsRight();
    const PageStore::TwinProgress after = f.store.twinProgress();
    EXPECT_EQ(after.done, after.total);
    EXPECT_TRUE(f.prompts.shown.empty());
}

// Page B's twin is held while it is being made, or made and not yet put in place (the gate then
// holds C's, behind it on the one worker), while the page is deleted or moved.
TEST(BackgroundTwins, APageChangedWhileItsTwinIsMadeGetsNoTwinUnderAWrongName) {
    struct Case {
        const char* what;
        const char* held; // the page whose twin the gate holds
        std::function<void(PageStore&)> change;
        Names labels; // the pages afterwards
    };
    const auto deleteB = [](PageStore& s) { s.DeletePage(1); };
    const auto moveBFirst = [](PageStore& s) { s.MovePage(1, 0); };
    const auto moveAAfterC = [](PageStore& s) { s.MovePage(0, 2); };
    const auto deleteAll = [](PageStore& s) { s.DeleteAllPages(); };
    const Case cases[] = {
        {"deleted while its twin is made", "img0002.jpg", deleteB, {"A", "C"}},
        {"deleted once made", "img0003.jpg", deleteB, {"A", "C"}},
        {"moved while its twin is made", "img0002.jpg", moveBFirst, {"B", "A", "C"}},
        {"moved once made", "img0003.jpg", moveBFirst, {"B", "A", "C"}},
        {"the page made first moved last", "img0003.jpg", moveAAfterC, {"B", "C", "A"}},
        {"all deleted", "img0002.jpg", deleteAll, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f(1);
        f.page("img0001.jpg", "A");
        f.page("img0002.jpg", "B");
        f.page("img0003.jpg", "C");
        Gate gate;
        f.codec.beforeTwin = [&](const std::string& jpg) {
            if (endsWith(jpg, c.held))
                gate.pass();
        };
        f.store.LoadAllPages();
        ASSERT_TRUE(gate.held());
        c.change(f.store);
        gate.open();
        f.placeUntilDone();
        EXPECT_EQ(f.labels(), c.labels);
        f.expectTwinsRight();
        EXPECT_TRUE(f.prompts.shown.empty());
    }
}

// Whatever reads twins makes sure first that they are there: a black-and-white PDF right after
// the start, and a rotation, which turns both pictures.
TEST(BackgroundTwins, WhatNeedsATwinGetsItBeforeTheBackgroundIsDone) {
    Fixture f;
    for (const char* n : {"A", "B", "C", "D"})
        f.page(std::string("img000") + char('1' + (n[0] - 'A')) + ".jpg", n);
    Gate gate;
    const auto mine = std::this_thread::get_id();
    f.codec.beforeTwin = [&](const std::string&) {
        if (std::this_thread::get_id() != mine)
            gate.pass(); // the workers are slow; the caller's own work is not held
    };
    f.store.LoadAllPages();
    ASSERT_TRUE(gate.held()); // a worker is busy with a page
    std::thread opener = gate.openLater();
    std::vector<std::string> all;
    for (const auto& p : f.store.pages())
        all.push_back(p.fileName);
    f.store.ensureTwins(all);
    opener.join();
    for (const auto& p : f.store.pages()) // there before anything was put in place
        EXPECT_EQ(Fixture::twinOf(p.fileName), "TWIN " + FakeCodec::labelOf(p.fileName));
    f.placeUntilDone();
    f.expectTwinsRight();

    // A rotation of a page whose twin is still to be made (queued, or held on a worker).
    for (const char* name : {"img0005.jpg", "img0006.jpg", "img0007.jpg"})
        f.page(name, std::string("R") + name[6]);
    Gate second;
    f.codec.beforeTwin = [&](const std::string& jpg) {
        if (std::this_thread::get_id() != mine)
            second.pass(jpg);
    };
    f.store.LoadAllPages();
    ASSERT_TRUE(second.held());
    int held = 0;
    while (f.store.page(held).fileName != second.first())
        ++held;
    std::thread opener2 = second.openLater();
    f.store.RotatePage(held, 90);              // waited for
    f.store.RotatePage(held == 6 ? 4 : 6, 90); // made here, or waited for
    opener2.join();
    EXPECT_EQ(f.codec.twinAtRotate, (std::vector<bool>{true, true}));
    f.placeUntilDone();
    f.expectTwinsRight();
}

TEST(BackgroundTwins, ATwinThatCannotBeMadeIsReportedOnceAndThePageStays) {
    Fixture f;
    f.page("img0001.jpg", "A");
    f.dir.write("img0001.tif", "TWIN A");
    f.page("img0002.jpg", "B");
    f.codec.failTwins = true;
    f.store.LoadAllPages();
    f.placeUntilDone();
    EXPECT_EQ(f.labels(), (Names{"A", "B"}));
    ASSERT_EQ(f.prompts.shown.size(), 1u);
    EXPECT_NE(f.prompts.shown[0].text.find("img0002.jpg: the black-and-white copy could not be "
                                           "made again. Cannot write TIFF file"),
              std::string::npos)
        << f.prompts.shown[0].text;
    EXPECT_EQ(f.prompts.shown[0].icon, MsgIcon::Warning);
    // Not again: not at the next load, nor when a black-and-white PDF wants it.
    f.store.LoadAllPages();
    f.placeUntilDone();
    f.store.ensureTwins({f.dir.file("img0002.jpg")});
    f.store.placeTwins();
    EXPECT_EQ(f.prompts.shown.size(), 1u);
    EXPECT_TRUE(f.dir.exists("img0002.jpg"));
    EXPECT_FALSE(f.dir.exists("img0002.tif"));
}

TEST(BackgroundTwins, StoppingFinishesTheTwinBeingMadeAndLeavesNothingHalfDone) {
    Fixture f(1);
    for (const char* n : {"A", "B", "C"})
        f.page(std::string("img000") + char('1' + (n[0] - 'A')) + ".jpg", n);
    Gate gate;
    f.codec.beforeTwin = [&](const std::string&) { gate.pass(); };
    f.store.LoadAllPages();
    ASSERT_TRUE(gate.held()); // A's twin is being made
    std::thread opener = gate.openLater();
    f.store.stopTwins(); // the window closes
    opener.join();
    EXPECT_FALSE(f.store.twinProgress().busy);
    EXPECT_EQ(f.dir.read("img0001.tif"), "TWIN A"); // finished, so kept
    EXPECT_FALSE(f.twinThere("img0002.jpg"));       // never started
    f.expectTwinsRight(false);
}
