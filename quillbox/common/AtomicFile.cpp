#include "quillbox/common/AtomicFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace qbx {

FileError::FileError(const std::string& path, std::string reason, int code)
    : Error("Cannot write " + path + ": " + reason, path), reason_(std::move(reason)), code_(code) {
}

std::string errnoText(int err) {
    if (const char* text = ::strerrordesc_np(err))
        return text;
    return "error " + std::to_string(err);
}

std::optional<std::string> resolveLinks(const std::string& path) {
    namespace fs = std::filesystem;
    fs::path p = path;
    for (int hop = 0; hop < 40; ++hop) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(p, ec)))
            return p.string();
        const fs::path target = fs::read_symlink(p, ec);
        if (ec)
            return p.string();
        p = target.is_absolute() ? target : p.parent_path() / target;
    }
    return std::nullopt;
}

bool renameNoReplace(const char* from, const char* to) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without RENAME_NOREPLACE: a hard link fails on an existing target.
    if (::link(from, to) != 0)
        return false;
    ::unlink(from);
    return true;
}

std::string numberedName(const std::string& path, int number) {
    if (number <= 1)
        return path;
    const auto slash = path.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    auto dot = path.rfind('.');
    // A leading dot starts a hidden name, not an extension.
    if (dot == std::string::npos || dot <= nameStart)
        dot = path.size();
    return path.substr(0, dot) + " (" + std::to_string(number) + ")" + path.substr(dot);
}

namespace {

std::atomic<unsigned> tempCounter{0};

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

AtomicFile::AtomicFile(std::string path, Existing existing, mode_t createMode)
    : path_(std::move(path)), existing_(existing) {
    if (existing_ == Existing::Replace) {
        const auto resolved = resolveLinks(path_);
        if (!resolved)
            fail(ELOOP);
        target_ = *resolved;
        struct stat old {};
        if (::stat(target_.c_str(), &old) == 0) {
            if (S_ISDIR(old.st_mode))
                fail(EISDIR);
            if (S_ISREG(old.st_mode))
                oldMode_ = old.st_mode & 07777;
        }
    } else {
        target_ = path_;
    }
    // O_EXCL with a name unique to this process and call.
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_ = target_ + ".~" + std::to_string(::getpid()) + "-" + std::to_string(tempCounter++);
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode);
        if (fd_ >= 0) {
            // A replaced file keeps who may read it (a 0600 file stays private) from the start,
            // never opened wider than the creation mode either; some file systems keep no bits.
            if (oldMode_)
                (void)::fchmod(fd_, *oldMode_ & (createMode | 07111));
            return;
        }
        if (errno != EEXIST) {
            const int err = errno;
            done_ = true; // nothing of ours to remove
            fail(err);
        }
    }
    done_ = true;
    fail(EEXIST);
}

AtomicFile::~AtomicFile() {
    discard();
}

void AtomicFile::fail(int err) {
    throw FileError(path_, errnoText(err), err);
}

std::FILE* AtomicFile::stream() {
    if (!stream_ && fd_ >= 0) {
        stream_ = ::fdopen(fd_, "wb");
        if (!stream_)
            fail(errno);
        // Encoders hand over a few kilobytes at a time; a page file then goes out in a few
        // large writes instead of one system call per 4 KB. (The C library takes the size
        // only with a buffer of ours.)
        constexpr std::size_t kBuffer = 256 * 1024;
        if (!streamBuffer_)
            streamBuffer_ = std::make_unique<char[]>(kBuffer);
        std::setvbuf(stream_, streamBuffer_.get(), _IOFBF, kBuffer);
    }
    return stream_;
}

void AtomicFile::write(std::string_view bytes) {
    if (stream_ && std::fflush(stream_) != 0)
        fail(errno);
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail(n < 0 ? errno : EIO);
        done += std::size_t(n);
    }
}

void AtomicFile::closeStream() {
    int rc = 0;
    if (stream_)
        rc = std::fclose(stream_);
    else if (fd_ >= 0)
        rc = ::close(fd_);
    stream_ = nullptr;
    fd_ = -1;
    if (rc != 0)
        fail(errno);
}

void AtomicFile::prepareRename() {
    if (stream_) {
        errno = 0;
        const bool bad = std::ferror(stream_) != 0 || std::fflush(stream_) != 0;
        if (bad)
            fail(errno ? errno : EIO);
    }
    // Reopened by name when a library wrote it under that name.
    const int fd = fd_ >= 0 ? fd_ : ::open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fail(errno);
    // The data on disk before the file takes the old one's place, so a crash cannot leave
    // an empty file under the final name.
    int err = syncData_ && ::fsync(fd) != 0 ? errno : 0;
    if (!err && mode_ && ::fchmod(fd, *mode_) != 0)
        err = errno;
    if (fd != fd_)
        ::close(fd);
    if (err)
        fail(err);
    closeStream();
}

void AtomicFile::syncFolderIfAsked() {
    if (!syncFolder_)
        return;
    const int dfd = ::open(folderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

void AtomicFile::commit() {
    try {
        prepareRename();
        if (existing_ == Existing::Keep) {
            if (!renameNoReplace(temp_.c_str(), target_.c_str())) {
                const int e = errno;
                if (e == EEXIST)
                    throw FileExistsError(path_, "the name is taken", e);
                fail(e);
            }
        } else if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
            fail(errno);
        }
    } catch (...) {
        discard();
        throw;
    }
    done_ = true;
    syncFolderIfAsked();
}

int AtomicFile::commitUnderFreeName(int from) {
    int number = std::max(from, 1);
    try {
        if (existing_ != Existing::Keep)
            fail(EINVAL);
        prepareRename();
        for (;; ++number) {
            if (number > kMaxNameNumber)
                throw FileExistsError(path_, "every numbered name is taken", EEXIST);
            const std::string name = numberedName(path_, number);
            if (renameNoReplace(temp_.c_str(), name.c_str())) {
                path_ = target_ = name;
                break;
            }
            if (errno != EEXIST)
                fail(errno);
        }
    } catch (...) {
        discard();
        throw;
    }
    done_ = true;
    syncFolderIfAsked();
    return number;
}

void AtomicFile::discard() noexcept {
    if (stream_)
        std::fclose(stream_);
    else if (fd_ >= 0)
        ::close(fd_);
    stream_ = nullptr;
    fd_ = -1;
    if (!done_)
        ::unlink(temp_.c_str());
    done_ = true;
}

} // namespace qbx
