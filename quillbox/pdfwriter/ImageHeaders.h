#pragma once

// Header readers for the page image files the writer embeds without decoding: JPEG (JFIF and
// Exif densities) and one-bit CCITT TIFF. They read through a ByteSource that refuses any
// read outside the file, so a truncated or lying file gives "no picture", never a read past
// a buffer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qbx::pdf {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint64_t size() const = 0;
    // Reads exactly n bytes at offset; false when they are not all inside the source.
    virtual bool read(uint64_t offset, void* buf, size_t n) const = 0;
};

class MemoryByteSource : public ByteSource {
public:
    explicit MemoryByteSource(std::string_view bytes) : bytes_(bytes) {}
    uint64_t size() const override { return bytes_.size(); }
    bool read(uint64_t offset, void* buf, size_t n) const override;

private:
    std::string_view bytes_;
};

// An open file descriptor read with pread; the size is taken once, when made. Reads go
// through a block cache, since header readers ask for a few bytes at a time.
class FileByteSource : public ByteSource {
public:
    FileByteSource(int fd, uint64_t size) : fd_(fd), size_(size) {}
    uint64_t size() const override { return size_; }
    bool read(uint64_t offset, void* buf, size_t n) const override;

private:
    bool readDirect(uint64_t offset, void* buf, size_t n) const;
    static constexpr size_t kBlock = 16384;
    int fd_;
    uint64_t size_;
    mutable std::vector<unsigned char> block_;
    mutable uint64_t blockOffset_ = 0;
};

struct JpegInfo {
    int width = 0;
    int height = 0;
    int components = 0;
    int densityUnit = 0; // 0 aspect ratio only, 1 per inch, 2 per centimetre
    int xDensity = 0;
    int yDensity = 0;
};

// Reads the header up to the first start-of-frame marker; nothing when the file is no JPEG,
// is cut short before the frame header, or has a zero dimension.
std::optional<JpegInfo> readJpegHeader(const ByteSource& src);

// The whole of a JPEG file checked as a picture the writer can embed: its segments parse
// through to the end-of-image marker (entropy-coded data included), it has one baseline or
// progressive Huffman frame with 8-bit samples and 1, 3 or 4 components, and its scans name
// components of that frame. `problem` says what is wrong when `info` is empty, in words for
// the user ("arithmetic-coded JPEG is not supported"). Reads the file once.
struct JpegCheck {
    std::optional<JpegInfo> info;
    std::string problem;
};
JpegCheck inspectJpeg(const ByteSource& src);

struct TiffStrip {
    uint64_t offset = 0;
    uint64_t length = 0;
    int rows = 0;
};

struct TiffPage {
    int pageCount = 0; // directories in the file
    int width = 0;
    int height = 0;
    int compression = 1; // 3 CCITT Group 3, 4 CCITT Group 4
    int k = -1;          // CCITT "K": -1 Group 4, 0 Group 3 1-D, 1 Group 3 2-D
    bool blackIsZero = false; // photometric interpretation 1
    int fillOrder = 1;
    int xResolution = 0; // dots per inch (per unit), 0 when absent
    int yResolution = 0;
    int resolutionUnit = 2;
    std::vector<TiffStrip> strips;
};

// Reads the directory of page `index` (1-based; below 1 means 1, beyond the last means the
// last). Nothing unless the page is a one-bit CCITT Group 3 or 4 image whose strips all lie
// inside the file and cover its height exactly.
std::optional<TiffPage> readTiffHeader(const ByteSource& src, int index);

// Dots per inch of a resolution tag pair, as TIFF and Exif store them; 0 when absent.
struct Resolution {
    int x = 0;
    int y = 0;
};
// The first directory's resolution of the TIFF structure in src (used for Exif).
std::optional<Resolution> readTiffResolution(const ByteSource& src);

} // namespace qbx::pdf
