#include "quillbox/imaging/OutputFile.h"

#include "quillbox/imaging/Image.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qbx::imaging {

std::string fileMessage(const std::string& what, const std::string& path,
                        const std::string& reason) {
    return what + " \"" + path + "\": " + reason;
}

namespace {
std::atomic<unsigned> tempCounter{0};
}

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
    // O_EXCL with a name unique to this process and call; 0666 so the umask decides the final
    // permissions just as for a file created directly.
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_ = path_ + ".~" + std::to_string(getpid()) + "-" + std::to_string(tempCounter++);
        int fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            file_ = fdopen(fd, "wb");
            if (!file_) {
                int err = errno;
                ::close(fd);
                ::unlink(temp_.c_str());
                throw ImageError(fileMessage("Cannot create file", path_, std::strerror(err)));
            }
            return;
        }
        if (errno != EEXIST)
            throw ImageError(fileMessage("Cannot create file", path_, std::strerror(errno)));
    }
    throw ImageError(fileMessage("Cannot create file", path_, "no free temporary name"));
}

OutputFile::~OutputFile() {
    if (file_)
        std::fclose(file_);
    if (!committed_)
        ::unlink(temp_.c_str());
}

void OutputFile::closeStream() {
    if (file_ && std::fclose(file_) != 0) {
        file_ = nullptr;
        throw ImageError(fileMessage("Cannot create file", path_, std::strerror(errno)));
    }
    file_ = nullptr;
}

int OutputFile::fd() const {
    return file_ ? fileno(file_) : -1;
}

namespace {

// rename() that fails with EEXIST instead of replacing the target.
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

} // namespace

void OutputFile::commit(const std::string& what, Existing existing) {
    if (file_) {
        errno = 0;
        bool bad = std::ferror(file_) != 0;
        bad |= std::fflush(file_) != 0;
        int err = errno;
        bad |= std::fclose(file_) != 0;
        if (!err)
            err = errno;
        file_ = nullptr;
        if (bad)
            throw ImageError(fileMessage(what, path_, err ? std::strerror(err) : "write error"));
    }
    if (existing == Existing::Keep) {
        if (!renameNoReplace(temp_.c_str(), path_.c_str())) {
            if (errno == EEXIST)
                throw NameTakenError(fileMessage(what, path_, "the name is taken"));
            throw ImageError(fileMessage(what, path_, std::strerror(errno)));
        }
    } else if (std::rename(temp_.c_str(), path_.c_str()) != 0) {
        throw ImageError(fileMessage(what, path_, std::strerror(errno)));
    }
    committed_ = true;
}

ByteBuffer readFileBytes(const std::string& path, const char* what, long long limit) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw ImageError(fileMessage(what, path, std::strerror(errno)));
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw ImageError(fileMessage(what, path, "not a regular file"));
    }
    if (st.st_size > limit) {
        ::close(fd);
        throw ImageError(fileMessage(what, path, "file too large"));
    }
    ByteBuffer bytes(static_cast<std::size_t>(st.st_size), false);
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n =
            ::read(fd, bytes.data() + done, std::min<std::size_t>(bytes.size() - done, 1 << 30));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            int err = errno;
            ::close(fd);
            throw ImageError(
                fileMessage(what, path, n == 0 ? "file shrank while reading" : std::strerror(err)));
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return bytes;
}

} // namespace qbx::imaging
