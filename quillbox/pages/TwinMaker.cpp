#include "quillbox/pages/TwinMaker.h"

#include "quillbox/common/AtomicFile.h"
#include "quillbox/pages/PageStore.h"

#include <algorithm>
#include <exception>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qbx::pages {

namespace {

bool present(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

} // namespace

TwinMaker::TwinMaker(PageCodec& codec, std::function<void()> wake, unsigned threads)
    : codec_(codec), wake_(std::move(wake)),
      threadCount_(threads ? threads : std::clamp(std::thread::hardware_concurrency(), 1u, 8u)) {}

TwinMaker::~TwinMaker() {
    stop();
}

bool TwinMaker::identify(const std::string& path, FileId& id) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    id.device = std::uint64_t(st.st_dev);
    id.inode = std::uint64_t(st.st_ino);
    id.size = std::uint64_t(st.st_size);
    id.modified = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

void TwinMaker::add(const std::vector<std::string>& jpegs) {
    if (jpegs.empty())
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (queue_.empty() && inFlight_.empty() && ready_.empty())
            done_ = total_ = 0; // a new run
        for (const std::string& jpeg : jpegs) {
            if (std::find(queue_.begin(), queue_.end(), jpeg) != queue_.end())
                continue;
            queue_.push_back(jpeg);
            ++total_;
        }
    }
    startThreads();
    workWaiting_.notify_all();
    // The owner shows the run's progress from its start.
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        wake = !wakePending_ && wake_;
        wakePending_ = wakePending_ || wake;
    }
    if (wake)
        wake_();
}

void TwinMaker::startThreads() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = false;
    while (threads_.size() < threadCount_)
        threads_.emplace_back([this] { work(); });
}

TwinMaker::Job TwinMaker::make(const std::string& jpeg) {
    Job job;
    job.jpeg = jpeg;
    const std::string twin = withExtension(jpeg, ".tif");
    // Made meanwhile (a scan of the command line, a rotation), or the page is gone.
    if (present(twin) || !identify(jpeg, job.id))
        return job;
    try {
        // The temporary name is reserved first, so that the name the twin is written under is
        // one the start-up clean-up knows. Its data reach the disk when the codec's own write
        // is finished; the rename into place is all that is left.
        auto file = std::make_unique<AtomicFile>(twin, Existing::Keep);
        file->syncData(false);
        file->closeStream();
        codec_.makeTwin(jpeg, file->tempPath());
        FileId after;
        if (!identify(jpeg, after) || !(after == job.id)) {
            job.changed = true; // made from a picture that is no longer the page's
            return job;
        }
        job.twin = std::move(file);
    } catch (const std::exception& e) {
        FileId now;
        if (identify(jpeg, now) && now == job.id)
            job.error = e.what();
        else
            job.changed = true; // the page went while it was read: nothing to report
    }
    return job;
}

void TwinMaker::settle(Job& job) {
    if (job.queued)
        ++done_;
    if (job.changed) {
        discarded_ = true;
        return;
    }
    if (!job.error.empty()) {
        if (failed_.insert(job.jpeg).second)
            failures_.emplace_back(job.jpeg, job.error);
        return;
    }
    if (!job.twin)
        return;
    FileId now;
    if (!identify(job.jpeg, now) || !(now == job.id)) {
        // Deleted, moved or renumbered while the twin was made: it belongs to no page here.
        job.twin.reset();
        discarded_ = true;
        return;
    }
    try {
        job.twin->commit();
    } catch (const FileExistsError&) {
        // Someone else's twin came first; it stays.
    } catch (const std::exception& e) {
        if (failed_.insert(job.jpeg).second)
            failures_.emplace_back(job.jpeg, e.what());
    }
    job.twin.reset();
}

void TwinMaker::work() {
    // Below the window's thread: the gallery and the commands stay quick while twins are made.
    // (Linux gives each thread its own nice value.)
    ::setpriority(PRIO_PROCESS, ::gettid(), 10);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        workWaiting_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_)
            return;
        const std::string jpeg = std::move(queue_.front());
        queue_.pop_front();
        inFlight_.insert(jpeg);
        lock.unlock();
        Job job = make(jpeg);
        job.queued = true;
        lock.lock();
        inFlight_.erase(inFlight_.find(jpeg));
        ready_.push_back(std::move(job));
        jobDone_.notify_all();
        if (!wakePending_ && wake_) {
            wakePending_ = true;
            lock.unlock();
            wake_();
            lock.lock();
        }
    }
}

TwinMaker::Progress TwinMaker::progress() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return {done_, total_, !queue_.empty() || !inFlight_.empty() || !ready_.empty()};
}

TwinMaker::Progress TwinMaker::place() {
    std::vector<Job> jobs;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs.swap(ready_);
        wakePending_ = false;
    }
    for (Job& job : jobs)
        settle(job);
    return progress();
}

void TwinMaker::ensure(const std::vector<std::string>& jpegs,
                       const std::function<void(int, int)>& progress) {
    {
        // The workers take the pages wanted now first, in the order asked.
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> wanted;
        for (const std::string& jpeg : jpegs) {
            const auto it = std::find(queue_.begin(), queue_.end(), jpeg);
            if (it != queue_.end()) {
                queue_.erase(it);
                wanted.push_back(jpeg);
            }
        }
        queue_.insert(queue_.begin(), wanted.begin(), wanted.end());
    }
    const int count = int(jpegs.size());
    for (int i = 0; i < count; ++i) {
        const std::string& jpeg = jpegs[std::size_t(i)];
        for (int madeHere = 0;;) {
            std::unique_lock<std::mutex> lock(mutex_);
            const auto ready = std::find_if(ready_.begin(), ready_.end(),
                                            [&](const Job& j) { return j.jpeg == jpeg; });
            if (ready != ready_.end()) {
                Job job = std::move(*ready);
                ready_.erase(ready);
                lock.unlock();
                settle(job);
                continue;
            }
            if (inFlight_.count(jpeg)) {
                jobDone_.wait(lock);
                continue;
            }
            const auto queued = std::find(queue_.begin(), queue_.end(), jpeg);
            const bool wasQueued = queued != queue_.end();
            if (wasQueued)
                queue_.erase(queued);
            lock.unlock();
            // Twice at most: a page that changes under every attempt is some other program's.
            if (present(withExtension(jpeg, ".tif")) || failed_.count(jpeg) || madeHere >= 2 ||
                !present(jpeg)) {
                if (wasQueued)
                    ++done_;
                break;
            }
            Job job = make(jpeg);
            job.queued = wasQueued;
            ++madeHere;
            settle(job);
        }
        if (progress)
            progress(i + 1, count);
    }
}

std::vector<std::pair<std::string, std::string>> TwinMaker::takeFailures() {
    return std::exchange(failures_, {});
}

bool TwinMaker::takeDiscarded() {
    return std::exchange(discarded_, false);
}

bool TwinMaker::failedBefore(const std::string& jpeg) const {
    return failed_.count(jpeg) != 0;
}

void TwinMaker::stop() {
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        queue_.clear();
        threads.swap(threads_);
    }
    workWaiting_.notify_all();
    for (std::thread& t : threads)
        t.join();
    place(); // what was finished is kept
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = total_ = 0;
}

} // namespace qbx::pages
