#pragma once

// Byte filters and the file sink the writer saves through.

#include "quillbox/common/AtomicFile.h"
#include "quillbox/common/Error.h"
#include "quillbox/pdfwriter/PdfObjects.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace qbx::pdf {

class AesCbcWriter;

// A failure while the writer compresses or writes a document. The message is the reason the
// user sees after "Cannot write <file>: "; context() names the image file a failure concerns.
class PdfError : public qbx::Error {
public:
    using Error::Error;
};

// The English description of an errno value ("No space left on device"), whatever the
// locale: the messages it goes into are English.
inline std::string errorText(int err) {
    return qbx::errnoText(err);
}

// zlib stream format at the default level.
std::string deflateBytes(std::string_view data);

// The same, keeping one zlib state for many streams: setting up a state costs a quarter of a
// megabyte of fresh memory each time, which dominates when every page has a tiny stream.
class Deflater {
public:
    Deflater();
    ~Deflater();
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
    std::string deflate(std::string_view data);

private:
    struct State;
    std::unique_ptr<State> state_;
};
// Inflates a zlib stream; what could be decoded when the data is damaged.
std::string inflateBytes(std::string_view data);

// Every byte's bits reversed (bit 7 becomes bit 0): TIFF fill order 2.
void reverseBits(uint8_t* data, size_t size);

// A buffered file opened for writing, counting the bytes written. Any failure throws
// PdfError; the caller decides what happens to the file.
class OutputFile {
public:
    explicit OutputFile(int fd) : fd_(fd) { buffer_.reserve(kBufferSize); }
    uint64_t offset() const { return offset_; }
    void write(std::string_view bytes);
    // Copies the segment's bytes from its file, reversing bits and encrypting with rc4Key
    // (when not empty) or `aes` (when given: its IV and padding included) on the way. Throws
    // when the file changed size since it was read (or, growing, became shorter).
    void copySegment(const FileSegment& seg, const std::vector<uint8_t>& rc4Key,
                     AesCbcWriter* aes = nullptr);
    void flush();

private:
    static constexpr size_t kBufferSize = 1 << 20;
    int fd_;
    std::string buffer_;
    uint64_t offset_ = 0;
};

} // namespace qbx::pdf
