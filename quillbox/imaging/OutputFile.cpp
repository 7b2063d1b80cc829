/*
 * Wraps AtomicFile so that its FileError failures reach the imaging layer as ImageError. A taken
 * final name becomes NameTakenError instead. Every message is built by fileMessage. The
 * constructor creates the temporary file through createTemporary. closeStream and commit pass on
 * to the AtomicFile and only translate the errors they throw. readFileBytes reads a whole regular
 * file into a ByteBuffer, up to a size limit.
 */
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

// fileMessage("Cannot read JPEG file", "a.jpg", "file too large") gives: Cannot read JPEG file
// "a.jpg": file too large.
std::string fileMessage(const std::string& what, const std::string& path,
                        const std::string& reason) {
    return what + " \"" + path + "\": " + reason;
}

namespace {

// Called from the constructor's member initializer, so a failed creation throws before any
// OutputFile exists.
AtomicFile createTemporary(const std::string& path, Existing existing) {
    try {
        return AtomicFile(path, existing);
    } catch (const FileError& e) {
        throw ImageError(fileMessage("Cannot create file", path, e.reason()));
    }
}

} // namespace

OutputFile::OutputFile(std::string path, Existing existing)
    : file_(createTemporary(path, existing)) {}

void OutputFile::closeStream() {
    try {
        file_.closeStream();
    } catch (const FileError& e) {
        throw ImageError(fileMessage("Cannot create file", path(), e.reason()));
    }
}

void OutputFile::commit(const std::string& what) {
    try {
        file_.commit();
    } catch (const FileExistsError& e) {
        // Caught before the general FileError handler, so a taken name surfaces as NameTakenError
        // and not as a plain ImageError.
        throw NameTakenError(fileMessage(what, path(), e.reason()));
    } catch (const FileError& e) {
        throw ImageError(fileMessage(what, path(), e.reason()));
    }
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
    // The size is checked before the buffer is allocated, so an oversized file costs no memory.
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
        // A zero return means the file ended before the size fstat reported.
        if (n <= 0) {
            // errno is saved first because close may change it.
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
