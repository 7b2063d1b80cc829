#pragma once

#include "quillbox/pages/PageCodec.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qbx {
class AtomicFile;
}

namespace qbx::pages {

// Makes the missing black-and-white twins of pages on other threads, one a core, at a lower
// priority than the caller's, so that a folder of pages without twins shows at once and gets
// its twins afterwards.
//
// A worker writes a twin whole under a temporary name beside its final name ("<twin>.~<pid>-<n>",
// which the start-up clean-up removes when a run is killed). Only place(), on the thread that
// owns the page files (the user-interface thread), renames it into place, and only while the
// JPEG it was made from is still the file at its name and no twin has appeared there meanwhile.
// Every other change to page files (delete, move, renumber, rotate, crop, new pages) happens on
// that same thread, so none of them can come between that check and the rename: a page deleted,
// moved or renumbered while its twin was being made never gets a twin under a wrong name, and a
// twin someone else wrote is never replaced. A twin so thrown away is reported by
// takeDiscarded(), so the owner can queue the page again under its new name.
//
// Threads: add, place, ensure, takeFailures, takeDiscarded and stop on the owning thread; `wake`
// is called on a worker (or in add). The codec's makeTwin must allow calls on several threads at
// once.
class TwinMaker {
public:
    // `wake` (may be empty) is called on a worker when made twins wait for place(), and by add()
    // when a run starts; once until place() runs, however many finish meanwhile. threads 0: one
    // a core (at most 8).
    TwinMaker(PageCodec& codec, std::function<void()> wake, unsigned threads = 0);
    // stop()
    ~TwinMaker();
    TwinMaker(const TwinMaker&) = delete;
    TwinMaker& operator=(const TwinMaker&) = delete;

    // Queues page JPEGs (full paths) whose twins are to be made; the workers start on them at
    // once. A page already queued is not queued again.
    void add(const std::vector<std::string>& jpegs);

    struct Progress {
        int done = 0; // of the pages queued since the queue was last empty
        int total = 0;
        bool busy = false; // pages wait or are being made
    };
    // Puts the twins made meanwhile in place (see the class comment) and says how far the run is.
    Progress place();
    Progress progress() const;

    // Makes sure the twins of these pages exist before something reads them (a black-and-white
    // PDF, the feed check, a rotation or crop, the viewer's black-and-white view): a queued page
    // is made here while the workers go on with the others, a page being made is waited for, a
    // page never queued whose twin is missing is made here too. A twin that cannot be made is
    // left out (takeFailures). `progress` (may be empty) gets (pages done, pages) after each.
    void ensure(const std::vector<std::string>& jpegs,
                const std::function<void(int done, int total)>& progress = {});

    // The twins that could not be made since the last call: (page JPEG, reason). Each page once
    // a run of the program: a page whose twin failed is not tried again.
    std::vector<std::pair<std::string, std::string>> takeFailures();
    // Whether a made twin was thrown away since the last call because its page changed.
    bool takeDiscarded();
    bool failedBefore(const std::string& jpeg) const;

    // Empties the queue, waits for the twins being made, puts them in place and ends the
    // threads. No temporary file of ours is left. add() starts again.
    void stop();

private:
    struct FileId {
        std::uint64_t device = 0, inode = 0, size = 0;
        std::int64_t modified = 0; // ns
        bool operator==(const FileId&) const = default;
    };
    struct Job {
        std::string jpeg;
        FileId id;                        // of the JPEG the twin was made from
        std::unique_ptr<AtomicFile> twin; // the made twin under its temporary name
        std::string error;                // the twin could not be made
        bool changed = false;             // the JPEG changed while it was read
        bool queued = false;              // one of the run's pages (counts in its progress)
    };

    static bool identify(const std::string& path, FileId& id);
    Job make(const std::string& jpeg);
    // Puts one made twin in place (owning thread).
    void settle(Job& job);
    void work();
    void startThreads();

    PageCodec& codec_;
    std::function<void()> wake_;
    unsigned threadCount_;

    mutable std::mutex mutex_;
    std::condition_variable workWaiting_; // the queue got a page, or stop
    std::condition_variable jobDone_;     // a page left the workers' hands
    std::deque<std::string> queue_;
    std::multiset<std::string> inFlight_;
    std::vector<Job> ready_;
    std::vector<std::thread> threads_;
    bool stopping_ = false;
    bool wakePending_ = false;
    int done_ = 0;
    int total_ = 0;

    // Owning thread only.
    std::set<std::string> failed_;
    std::vector<std::pair<std::string, std::string>> failures_;
    bool discarded_ = false;
};

} // namespace qbx::pages
