#include "quillbox/pdfmaking/Jbig2Pipeline.h"

#include "quillbox/common/AtomicFile.h"
#include "quillbox/imaging/Jbig2Encoder.h"
#include "quillbox/imaging/TiffFile.h"
#include "quillbox/pdfmaking/PdfBuild.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace qbx::pdfmaking {

Jbig2Pipeline::Jbig2Pipeline(std::vector<std::string> files, int threads, size_t ahead)
    : files_(std::move(files)) {
    int n = threads > 0 ? threads : int(std::thread::hardware_concurrency());
    n = std::clamp(n, 1, int(std::max<size_t>(files_.size(), 1)));
    ahead_ = ahead > 0 ? ahead : 2 * size_t(n);
    for (int t = 0; t < n; ++t)
        threads_.emplace_back([this] { work(); });
}

Jbig2Pipeline::~Jbig2Pipeline() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    room_.notify_all();
    threads_.clear(); // joins
}

void Jbig2Pipeline::work() {
    for (;;) {
        size_t i = 0;
        {
            std::unique_lock lock(mutex_);
            room_.wait(lock,
                       [&] { return stop_ || next_ >= files_.size() || next_ < taken_ + ahead_; });
            if (stop_ || next_ >= files_.size())
                return;
            i = next_++;
        }
        std::vector<uint8_t> bytes;
        try {
            bytes = imaging::encodeJbig2(imaging::readTiff(files_[i]));
        } catch (const std::exception&) {
            // Left empty: the page goes the Group 4 way, which says what is wrong (and an
            // exception must not leave a thread).
            bytes.clear();
        }
        {
            std::lock_guard lock(mutex_);
            done_[i] = std::move(bytes);
        }
        coded_.notify_all();
    }
}

std::optional<std::vector<uint8_t>> Jbig2Pipeline::take(size_t page,
                                                        const std::function<bool()>& cancelled) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (auto it = done_.find(page); it != done_.end()) {
            std::vector<uint8_t> bytes = std::move(it->second);
            done_.erase(it);
            taken_ = std::max(taken_, page + 1);
            lock.unlock();
            room_.notify_all();
            return bytes;
        }
        if (page >= files_.size())
            return std::vector<uint8_t>{};
        // Waiting in short steps keeps the cancel button answered.
        coded_.wait_for(lock, std::chrono::milliseconds(50));
        if (cancelled) {
            lock.unlock();
            const bool stop = cancelled();
            lock.lock();
            if (stop)
                return std::nullopt;
        }
    }
}

size_t Jbig2Pipeline::inFlight() const {
    std::lock_guard lock(mutex_);
    return next_ - std::min(next_, taken_);
}

ScratchFile::ScratchFile() {
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
    if (ec)
        folder = "/tmp";
    // A file without a name, so that nothing is left behind however the run ends (a killed
    // process included); where the file system cannot make one, a named file removed at once.
    fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        std::string name = (folder / "quillbox-jbig2-XXXXXX").string();
        fd_ = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd_ >= 0)
            ::unlink(name.c_str());
    }
    if (fd_ < 0)
        throw BuildError("Cannot make a scratch file in " + folder.string() + ": " +
                         errnoText(errno) + ".");
    // The writer reads the streams back by name; this one reaches the open file.
    path_ = "/proc/self/fd/" + std::to_string(fd_);
}

ScratchFile::~ScratchFile() {
    ::close(fd_);
}

pdf::FileSegment ScratchFile::append(const std::vector<uint8_t>& bytes) {
    pdf::FileSegment seg;
    seg.path = path_;
    seg.offset = size_;
    seg.length = bytes.size();
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw BuildError("Cannot write the scratch file " + path_ + ": " +
                             errnoText(n < 0 ? errno : ENOSPC) + ".");
        done += size_t(n);
    }
    size_ += bytes.size();
    seg.fileSize = size_;
    seg.growing = true;
    return seg;
}

} // namespace qbx::pdfmaking
