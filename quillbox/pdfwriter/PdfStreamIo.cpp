/*
 * Compresses and inflates bytes with zlib and writes the finished document through a buffered
 * descriptor. OutputFile::write collects small writes in a 1 MiB buffer and sends large ones
 * straight to the descriptor after flushing, so bytes leave in order and offset() counts every
 * byte accepted. copySegment streams an external image segment into the same descriptor, either by
 * an in-kernel copy or by reading chunks that are bit-reversed or encrypted and then passed to
 * write. Failures throw PdfError, which names the image file when the failure concerns it.
 */
#include "quillbox/pdfwriter/PdfStreamIo.h"

#include "quillbox/pdfwriter/PdfCrypto.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace qbx::pdf {

// compressBound gives the largest possible output, so one compress2 call fits; the string is then
// cut to the size zlib reports.
std::string deflateBytes(std::string_view data) {
    uLongf size = compressBound(uLong(data.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                  reinterpret_cast<const Bytef*>(data.data()), uLong(data.size()),
                  Z_DEFAULT_COMPRESSION) != Z_OK)
        throw PdfError("zlib compression failed");
    out.resize(size);
    return out;
}

struct Deflater::State {
    z_stream z{};
    bool ok = false;
};

// If deflateInit fails, ok stays false: deflate() then falls back to deflateBytes, and the
// destructor skips deflateEnd.
Deflater::Deflater() : state_(std::make_unique<State>()) {
    state_->ok = deflateInit(&state_->z, Z_DEFAULT_COMPRESSION) == Z_OK;
}

Deflater::~Deflater() {
    if (state_->ok)
        deflateEnd(&state_->z);
}

// deflateReset reuses the allocated state for a new, independent zlib stream. deflateBound sizes
// the output so a single Z_FINISH call can finish, and any result other than Z_STREAM_END throws.
std::string Deflater::deflate(std::string_view data) {
    if (!state_->ok)
        return deflateBytes(data);
    z_stream& z = state_->z;
    deflateReset(&z);
    std::string out(deflateBound(&z, uLong(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    if (::deflate(&z, Z_FINISH) != Z_STREAM_END)
        throw PdfError("zlib compression failed");
    out.resize(z.total_out);
    return out;
}

// Inflates in 16 KiB chunks while zlib returns Z_OK, appending each chunk before checking the
// result. End of stream, damaged data and input that runs out all end the loop, keeping what was
// decoded so far; a failed inflateInit returns an empty string.
std::string inflateBytes(std::string_view data) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return {};
    std::string out;
    char buf[16384];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(buf, sizeof buf - z.avail_out);
        if (rc == Z_BUF_ERROR && z.avail_in == 0)
            break;
    }
    inflateEnd(&z);
    return out;
}

namespace {
// Built once, on first use: entry i has bit b of i moved to bit 7-b, so 0x01 maps to 0x80 and 0x03
// maps to 0xC0.
const std::array<uint8_t, 256>& reversedTable() {
    static const std::array<uint8_t, 256> t = [] {
        std::array<uint8_t, 256> r{};
        for (int i = 0; i < 256; ++i) {
            int v = 0;
            for (int b = 0; b < 8; ++b)
                if (i & (1 << b))
                    v |= 1 << (7 - b);
            r[size_t(i)] = uint8_t(v);
        }
        return r;
    }();
    return t;
}

// A failed read of an image file: the file and the reason.
[[noreturn]] void fail(const std::string& path, const char* doing = "") {
    // errno is read first, because building the message may call functions that change it.
    const int err = errno;
    throw PdfError(doing + path + ": " + errorText(err), path);
}
// A failed write of our own file: the reason alone, the caller names the file.
[[noreturn]] void failWrite() {
    const int err = errno;
    throw PdfError(errorText(err));
}

// Closes the descriptor on every way out of copySegment, including throws; a negative value means
// there is nothing to close.
struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
};
} // namespace

void reverseBits(uint8_t* data, size_t size) {
    const auto& t = reversedTable();
    for (size_t i = 0; i < size; ++i)
        data[i] = t[data[i]];
}

// A buffer that cannot take the new bytes is flushed first, so writes of kBufferSize or more reach
// the descriptor only after everything buffered before them. Partial writes continue from where
// they stopped, and EINTR retries.
void OutputFile::write(std::string_view bytes) {
    if (buffer_.size() + bytes.size() > kBufferSize)
        flush();
    if (bytes.size() >= kBufferSize) {
        for (size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                failWrite();
            }
            done += size_t(n);
        }
    } else {
        buffer_.append(bytes);
    }
    // Counts every byte accepted, whether written already or still buffered.
    offset_ += bytes.size();
}

// The buffer is cleared only once all of it is written, so a throw leaves it intact.
void OutputFile::flush() {
    for (size_t done = 0; done < buffer_.size();) {
        const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            failWrite();
        }
        done += size_t(n);
    }
    buffer_.clear();
}

void OutputFile::copySegment(const FileSegment& seg, const std::vector<uint8_t>& rc4Key,
                             AesCbcWriter* aes) {
    // O_NONBLOCK keeps the open from waiting on a FIFO; the S_ISREG test below then refuses any
    // file that is not regular.
    Fd in{::open(seg.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
    if (in.fd < 0)
        fail(seg.path);
    struct stat st {};
    if (::fstat(in.fd, &st) != 0)
        fail(seg.path);
    const auto size = uint64_t(st.st_size);
    // For example, with a recorded fileSize of 1000, a current size of 1200 passes for a growing
    // file and throws otherwise.
    if (!S_ISREG(st.st_mode) || (seg.growing ? size < seg.fileSize : size != seg.fileSize)) {
        errno = 0;
        throw PdfError(seg.path + ": the file changed since it was added", seg.path);
    }
    uint64_t pos = seg.offset, left = seg.length;
    if (rc4Key.empty() && !aes && !seg.reverseBits) {
        // The image's bytes go from its file to ours without passing through us; where the
        // kernel cannot do that (another file system), the loop below copies the rest.
        flush();
        loff_t inOff = loff_t(pos);
        while (left > 0) {
            // offset_ is raised by hand because write() is bypassed. A zero result, or a failure
            // other than EINTR, ends the loop and leaves the remaining bytes, starting at inOff,
            // to the read loop below.
            const ssize_t n = ::copy_file_range(in.fd, &inOff, fd_, nullptr, left, 0);
            if (n > 0) {
                left -= uint64_t(n);
                offset_ += uint64_t(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            break;
        }
        pos = uint64_t(inOff);
    }
    std::unique_ptr<Rc4> cipher;
    if (!rc4Key.empty())
        cipher = std::make_unique<Rc4>(rc4Key.data(), rc4Key.size());
    std::vector<uint8_t> buf(left > 0 ? (1 << 18) : 0);
    while (left > 0) {
        const size_t want = size_t(std::min<uint64_t>(left, buf.size()));
        // pread at an explicit position does not move the input descriptor. Zero bytes means the
        // file ended before the segment did, which is reported as a read failure.
        const ssize_t n = ::pread(in.fd, buf.data(), want, off_t(pos));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail(seg.path, "read ");
        // Bits are reversed before encryption, so RC4 or AES works on the reversed bytes.
        if (seg.reverseBits)
            reverseBits(buf.data(), size_t(n));
        if (cipher)
            cipher->crypt(buf.data(), size_t(n));
        const std::string_view bytes(reinterpret_cast<char*>(buf.data()), size_t(n));
        if (aes)
            write(aes->update(bytes));
        else
            write(bytes);
        pos += uint64_t(n);
        left -= uint64_t(n);
    }
    // The AES writer's final output, padding included, follows all the data.
    if (aes)
        write(aes->finish());
}

} // namespace qbx::pdf
