/*
 * Reads the headers of JPEG and TIFF files through ByteSource, whose reads fail rather than run
 * past the data, so a short or malformed file yields nothing or a problem string. MemoryByteSource
 * and FileByteSource supply the bytes. SubByteSource narrows one to the TIFF body of an Exif
 * segment. Tiff decodes directories in either byte order for both readTiffHeader and the Exif
 * path, and resolutionOf turns their resolution tags into dots per inch. readJpegHeader stops at
 * the first frame header, while inspectJpeg walks every segment and every run of entropy-coded
 * data through to the end-of-image marker.
 */
#include "quillbox/pdfwriter/ImageHeaders.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <set>
#include <unistd.h>

namespace qbx::pdf {

bool MemoryByteSource::read(uint64_t offset, void* buf, size_t n) const {
    // Two comparisons instead of offset + n > size, so the sum is never formed and cannot wrap;
    // offset == size with n == 0 succeeds.
    if (offset > bytes_.size() || n > bytes_.size() - offset)
        return false;
    std::memcpy(buf, bytes_.data() + offset, n);
    return true;
}

bool FileByteSource::read(uint64_t offset, void* buf, size_t n) const {
    if (offset > size_ || n > size_ - offset)
        return false;
    // Requests larger than a block bypass the cache and leave it as it was.
    if (n > kBlock)
        return readDirect(offset, buf, n);
    // On a miss, a block starting at offset is loaded, shorter near the end of the file; because n
    // <= kBlock and n <= size_ - offset, the new block always holds the whole request. Example:
    // size_ 20000, offset 10000, n 4 loads 10000 bytes at 10000.
    if (offset < blockOffset_ || offset + n > blockOffset_ + block_.size()) {
        const size_t want = size_t(std::min<uint64_t>(kBlock, size_ - offset));
        block_.resize(want);
        blockOffset_ = offset;
        // Clearing the block makes the next read reload instead of copying from a partly filled
        // buffer.
        if (!readDirect(offset, block_.data(), want)) {
            block_.clear();
            return false;
        }
    }
    std::memcpy(buf, block_.data() + (offset - blockOffset_), n);
    return true;
}

bool FileByteSource::readDirect(uint64_t offset, void* buf, size_t n) const {
    auto* p = static_cast<char*>(buf);
    // pread may return fewer bytes than asked, so it loops; a return of 0 (end of file before n
    // bytes) or -1 is failure.
    while (n > 0) {
        const ssize_t got = ::pread(fd_, p, n, off_t(offset));
        if (got <= 0)
            return false;
        p += got;
        offset += uint64_t(got);
        n -= size_t(got);
    }
    return true;
}

namespace {

// A window onto part of another source (the TIFF structure inside an Exif segment).
class SubByteSource : public ByteSource {
public:
    SubByteSource(const ByteSource& base, uint64_t offset, uint64_t size)
        : base_(base), offset_(offset), size_(size) {}
    uint64_t size() const override { return size_; }
    // Checked against the window first, then read from the base, so no offset inside the TIFF body
    // reaches beyond the segment.
    bool read(uint64_t offset, void* buf, size_t n) const override {
        if (offset > size_ || n > size_ - offset)
            return false;
        return base_.read(offset_ + offset, buf, n);
    }

private:
    const ByteSource& base_;
    uint64_t offset_;
    uint64_t size_;
};

bool readU8(const ByteSource& s, uint64_t off, int& v) {
    unsigned char b;
    if (!s.read(off, &b, 1))
        return false;
    v = b;
    return true;
}

// Always big-endian, as JPEG fields are; TIFF values go through Tiff::u16/u32 instead.
bool readBe16(const ByteSource& s, uint64_t off, int& v) {
    unsigned char b[2];
    if (!s.read(off, b, 2))
        return false;
    v = b[0] << 8 | b[1];
    return true;
}

int clampInt(double v) {
    // The negated test sends NaN as well as zero and negatives to 0; large values saturate at
    // INT_MAX instead of overflowing the cast.
    if (!(v > 0))
        return 0;
    return v >= double(INT_MAX) ? INT_MAX : int(std::lround(v));
}

// TIFF directory access in either byte order.
class Tiff {
public:
    explicit Tiff(const ByteSource& s) : src_(s) {}

    // The byte order must be known before u16/u32 are used, so it is set from "II" or "MM" first;
    // then 42 must follow in that order, and the first directory offset is kept.
    bool open() {
        unsigned char h[8];
        if (!src_.read(0, h, 8))
            return false;
        if (h[0] == 'I' && h[1] == 'I')
            big_ = false;
        else if (h[0] == 'M' && h[1] == 'M')
            big_ = true;
        else
            return false;
        if (u16(h + 2) != 42)
            return false;
        firstIfd_ = u32(h + 4);
        return true;
    }

    // Offsets of the directory chain; stops at the first directory that is not whole, and
    // at a loop back to a directory already seen.
    std::vector<uint64_t> directories() const {
        std::vector<uint64_t> list;
        std::set<uint64_t> seen;
        uint64_t off = firstIfd_;
        // Ends at a next-offset of 0, at a repeated offset, or after 65536 directories.
        while (off != 0 && seen.insert(off).second && list.size() < 65536) {
            unsigned char c[2];
            if (!src_.read(off, c, 2))
                break;
            const uint64_t count = u16(c);
            unsigned char n[4];
            // Reading the 4-byte next-offset after all 12-byte entries proves the whole directory
            // is inside the source; e.g. 3 entries at offset 8 put the next-offset at 46..49.
            if (!src_.read(off + 2 + 12 * count, n, 4))
                break;
            list.push_back(off);
            off = u32(n);
        }
        return list;
    }

    // value holds the raw 4-byte field: either the value itself or an offset to it, decided later
    // by type and count.
    struct Entry {
        int type = 0;
        uint64_t count = 0;
        unsigned char value[4] = {};
    };

    // Appends (tag, entry) pairs in stored order without clearing out; on failure, entries read so
    // far stay appended.
    bool entries(uint64_t ifd, std::vector<std::pair<int, Entry>>& out) const {
        unsigned char c[2];
        if (!src_.read(ifd, c, 2))
            return false;
        const int count = u16(c);
        for (int i = 0; i < count; ++i) {
            unsigned char e[12];
            if (!src_.read(ifd + 2 + 12 * uint64_t(i), e, 12))
                return false;
            Entry en;
            en.type = u16(e + 2);
            en.count = u32(e + 4);
            std::memcpy(en.value, e + 8, 4);
            out.emplace_back(u16(e), en);
        }
        return true;
    }

    // Unsigned integer values of a BYTE, SHORT or LONG entry; false for other types or
    // values outside the file.
    bool uints(const Entry& e, std::vector<uint64_t>& out) const {
        int size = 0;
        switch (e.type) {
        case 1: size = 1; break;
        case 3: size = 2; break;
        case 4: size = 4; break;
        default: return false;
        }
        // Counts above the source size are refused before multiplying, so count * size cannot
        // overflow and the buffer stays within four times the source.
        if (e.count == 0 || e.count > src_.size())
            return false;
        const uint64_t total = e.count * uint64_t(size);
        std::vector<unsigned char> bytes(total);
        // Values of up to 4 bytes sit in the entry itself, longer ones at the offset it holds: two
        // SHORTs (4 bytes) are inline, three (6 bytes) are not.
        if (total <= 4)
            std::memcpy(bytes.data(), e.value, total);
        else if (!src_.read(u32(e.value), bytes.data(), total))
            return false;
        out.clear();
        out.reserve(e.count);
        for (uint64_t i = 0; i < e.count; ++i) {
            const unsigned char* p = bytes.data() + i * uint64_t(size);
            out.push_back(size == 1 ? p[0] : size == 2 ? u16(p) : u32(p));
        }
        return true;
    }

    // Only the first value, e.g. the first of three BitsPerSample values.
    std::optional<uint64_t> first(const Entry& e) const {
        std::vector<uint64_t> v;
        if (!uints(e, v))
            return std::nullopt;
        return v[0];
    }

    // A RATIONAL value as a double; nothing when unreadable or the denominator is 0.
    std::optional<double> rational(const Entry& e) const {
        // A RATIONAL is 8 bytes, never inline, so value is always an offset; only the first of
        // several is read.
        if (e.type != 5 || e.count < 1)
            return std::nullopt;
        unsigned char b[8];
        if (!src_.read(u32(e.value), b, 8))
            return std::nullopt;
        const uint32_t num = u32(b), den = u32(b + 4);
        if (den == 0)
            return std::nullopt;
        return double(num) / double(den);
    }

    uint32_t u16(const unsigned char* p) const {
        return big_ ? uint32_t(p[0] << 8 | p[1]) : uint32_t(p[1] << 8 | p[0]);
    }
    uint32_t u32(const unsigned char* p) const {
        return big_ ? (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3])
                    : (uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
    }

private:
    const ByteSource& src_;
    bool big_ = false;
    uint64_t firstIfd_ = 0;
};

Resolution resolutionOf(const Tiff& t, const std::vector<std::pair<int, Tiff::Entry>>& entries) {
    std::optional<double> x, y;
    // Unit 2 is assumed when the unit tag is absent or unreadable.
    int unit = 2;
    for (const auto& [tag, e] : entries) {
        if (tag == 282)
            x = t.rational(e);
        else if (tag == 283)
            y = t.rational(e);
        else if (tag == 296)
            unit = int(t.first(e).value_or(2));
    }
    // Unit 3 is per centimetre and is scaled to per inch: 118.11 × 2.54 rounds to 300. Any other
    // unit is taken as it stands.
    const double factor = unit == 3 ? 2.54 : 1.0;
    // An axis whose tag is missing or has a zero denominator gives 0.
    return {x ? clampInt(*x * factor) : 0, y ? clampInt(*y * factor) : 0};
}

} // namespace

std::optional<Resolution> readTiffResolution(const ByteSource& src) {
    Tiff t(src);
    if (!t.open())
        return std::nullopt;
    const auto dirs = t.directories();
    if (dirs.empty())
        return std::nullopt;
    std::vector<std::pair<int, Tiff::Entry>> entries;
    if (!t.entries(dirs[0], entries))
        return std::nullopt;
    return resolutionOf(t, entries);
}

namespace {

// The density of a JFIF (APP0) or Exif (APP1) segment whose length field is at pos; other
// segments are left alone. False when the segment's identifier lies outside the file.
bool readDensity(const ByteSource& src, int marker, uint64_t pos, int length, JpegInfo& info) {
    // pos points at the length field, so the 5-byte identifier starts at pos + 2; a length under 7
    // cannot hold it.
    if ((marker != 0xE0 && marker != 0xE1) || length < 7)
        return true;
    char id[5];
    if (!src.read(pos + 2, id, 5))
        return false;
    // After the identifier come two version bytes, then the unit at pos + 9 and the densities at
    // pos + 10 and pos + 12; a length of at least 14 keeps them inside the segment. A failed read
    // leaves info unchanged and still returns true.
    if (marker == 0xE0 && std::memcmp(id, "JFIF", 5) == 0 && length >= 14) {
        int unit, x, y;
        if (readU8(src, pos + 9, unit) && readBe16(src, pos + 10, x) &&
            readBe16(src, pos + 12, y)) {
            info.densityUnit = unit;
            info.xDensity = x;
            info.yDensity = y;
        }
    } else if (marker == 0xE1 && std::memcmp(id, "Exif", 5) == 0 && length > 8) {
        // "Exif", 0, then one pad byte, then a TIFF structure whose offsets count from its
        // own start; it may not reach beyond the segment.
        SubByteSource tiff(src, pos + 8, uint64_t(length) - 8);
        // resolutionOf already yields dots per inch, hence unit 1. An Exif segment after a JFIF
        // one overwrites its values.
        if (auto r = readTiffResolution(tiff)) {
            info.densityUnit = 1;
            info.xDensity = r->x;
            info.yDensity = r->y;
        }
    }
    return true;
}

} // namespace

// Segment walk from just after the start-of-image bytes; returns at the first frame marker 0xC0 to
// 0xC3 with whatever densities came before it, and gives nothing when a non-0xFF byte or the end
// of the file comes first.
std::optional<JpegInfo> readJpegHeader(const ByteSource& src) {
    int b0, b1;
    if (!readU8(src, 0, b0) || !readU8(src, 1, b1) || b0 != 0xFF || b1 != 0xD8)
        return std::nullopt;
    JpegInfo info;
    uint64_t pos = 2;
    int b;
    while (readU8(src, pos, b) && b == 0xFF) {
        ++pos;
        int marker;
        do {
            if (!readU8(src, pos++, marker))
                return std::nullopt;
        } while (marker == 0xFF); // fill bytes
        // These markers have no length field, so the next marker follows directly.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue; // stand-alone markers
        int length;
        // The length counts its own two bytes but not the marker, which is why the next segment is
        // at pos + length.
        if (!readBe16(src, pos, length) || length < 2)
            return std::nullopt;
        // Frame header after the length: sample precision at pos + 2, height at pos + 3, width at
        // pos + 5, component count at pos + 7.
        if (marker >= 0xC0 && marker <= 0xC3) {
            int height, width, components;
            if (!readBe16(src, pos + 3, height) || !readBe16(src, pos + 5, width) ||
                !readU8(src, pos + 7, components))
                return std::nullopt;
            if (width == 0 || height == 0)
                return std::nullopt;
            info.width = width;
            info.height = height;
            info.components = components;
            return info;
        }
        if ((marker == 0xE0 || marker == 0xE1) && !readDensity(src, marker, pos, length, info))
            return std::nullopt;
        pos += uint64_t(length);
    }
    return std::nullopt;
}

namespace {

bool isFrameMarker(int m) {
    // 0xC4, 0xC8 and 0xCC fall in the same range but are not frame headers.
    return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

// Why a frame of this kind cannot go into a PDF; empty for baseline and progressive Huffman.
std::string unsupportedFrame(int m) {
    switch (m) {
    case 0xC0:
    case 0xC2:
        return {};
    case 0xC1:
        return "extended sequential JPEG is not supported";
    case 0xC3:
    case 0xC7:
        return "lossless JPEG is not supported";
    case 0xC5:
    case 0xC6:
        return "hierarchical JPEG is not supported";
    default: // 0xC9 to 0xCF
        return "arithmetic-coded JPEG is not supported";
    }
}

// The offset of the marker that ends the entropy-coded data starting at pos (its 0xFF byte),
// stepping over stuffed zero bytes and restart markers; nothing when the file ends first.
std::optional<uint64_t> endOfEntropyData(const ByteSource& src, uint64_t pos) {
    // Scans in 64 KiB chunks, using memchr to skip to each 0xFF.
    constexpr size_t kChunk = 1 << 16;
    std::vector<unsigned char> buf;
    const uint64_t size = src.size();
    while (pos < size) {
        const size_t n = size_t(std::min<uint64_t>(kChunk, size - pos));
        buf.resize(n);
        if (!src.read(pos, buf.data(), n))
            return std::nullopt;
        size_t i = 0;
        while (i < n) {
            const auto* ff = static_cast<const unsigned char*>(std::memchr(&buf[i], 0xFF, n - i));
            if (!ff)
                break;
            i = size_t(ff - buf.data());
            int next;
            // A 0xFF in the last byte of a chunk needs one byte beyond it; when that read fails,
            // the file ends inside the data.
            if (i + 1 < n)
                next = buf[i + 1];
            else if (!readU8(src, pos + i + 1, next))
                return std::nullopt;
            if (next == 0x00 || (next >= 0xD0 && next <= 0xD7))
                i += 2; // a stuffed 0xFF data byte, or a restart marker inside the scan
            else if (next == 0xFF)
                i += 1; // fill before a marker
            else
                return pos + i;
        }
        // A two-byte pair straddling the chunk end leaves i at n + 1, so the next chunk starts
        // past it. Example: n 65536, 0xFF at 65535 followed by 0x00 gives i 65537. When no 0xFF
        // remains, i < n and n is used.
        pos += std::max<uint64_t>(i, n);
    }
    return std::nullopt;
}

} // namespace

JpegCheck inspectJpeg(const ByteSource& src) {
    JpegCheck result;
    // Records the reason and returns result with info still empty.
    auto refuse = [&result](std::string why) {
        result.problem = std::move(why);
        return result;
    };
    const std::string cut = "the JPEG file is cut short";
    const std::string damaged = "the JPEG file is damaged";
    const std::string badFrame = "the JPEG frame header is damaged";
    int b0, b1;
    if (!readU8(src, 0, b0) || !readU8(src, 1, b1) || b0 != 0xFF || b1 != 0xD8)
        return refuse("not a JPEG file");
    JpegInfo info;
    std::vector<int> componentIds;
    int scans = 0;
    uint64_t pos = 2;
    while (true) {
        int b;
        if (!readU8(src, pos, b))
            return refuse(cut);
        if (b != 0xFF)
            return refuse(damaged);
        int marker;
        // pos is left on the 0xFF and advanced before each read; the ++pos after the loop moves
        // past the marker byte to the length field.
        do {
            if (!readU8(src, ++pos, marker))
                return refuse(cut);
        } while (marker == 0xFF); // fill bytes
        ++pos;
        if (marker == 0xD9)
            break; // end of image
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue; // stand-alone markers
        // 0x00 only follows a data 0xFF, and 0xD8 may only open the file.
        if (marker == 0x00 || marker == 0xD8)
            return refuse(damaged);
        int length;
        if (!readBe16(src, pos, length))
            return refuse(cut);
        if (length < 2)
            return refuse(damaged);
        // The whole segment must lie inside the file before its body or any density is read; the
        // comment on the readDensity call relies on this.
        if (uint64_t(length) > src.size() - pos)
            return refuse(cut);
        std::vector<unsigned char> body;
        if (isFrameMarker(marker) || marker == 0xDA) {
            // Only frame and scan bodies are read: length − 2 bytes after the length field.
            body.resize(size_t(length - 2));
            if (!src.read(pos + 2, body.data(), body.size()))
                return refuse(cut);
        }
        if (isFrameMarker(marker)) {
            if (!componentIds.empty())
                return refuse("the JPEG file has more than one frame");
            if (std::string why = unsupportedFrame(marker); !why.empty())
                return refuse(why);
            // Frame body: precision, height (2 bytes), width (2), component count, then 3 bytes
            // per component: id, sampling factors, table index.
            if (body.size() < 6)
                return refuse(badFrame);
            if (body[0] != 8)
                return refuse(std::to_string(body[0]) + "-bit JPEG is not supported");
            const int n = body[5];
            if (n != 1 && n != 3 && n != 4)
                return refuse("JPEG with " + std::to_string(n) +
                              " colour components is not supported");
            // Exact size, e.g. 3 components need 15 bytes.
            if (body.size() != 6 + 3 * size_t(n))
                return refuse(badFrame);
            for (int c = 0; c < n; ++c) {
                const unsigned char* comp = &body[6 + 3 * size_t(c)];
                const int h = comp[1] >> 4, v = comp[1] & 15;
                // Sampling factors must be 1 to 4, the table index 0 to 3, and each id unique
                // within the frame.
                if (h < 1 || h > 4 || v < 1 || v > 4 || comp[2] > 3 ||
                    std::count(componentIds.begin(), componentIds.end(), comp[0]) != 0)
                    return refuse(badFrame);
                componentIds.push_back(comp[0]);
            }
            info.height = body[1] << 8 | body[2];
            info.width = body[3] << 8 | body[4];
            info.components = n;
            if (info.width == 0 || info.height == 0)
                return refuse("the JPEG picture has no width or height");
        } else if (marker == 0xDA) {
            if (componentIds.empty())
                return refuse(damaged); // a scan before its frame
            // Scan body: component count, 2 bytes per component (id first), then 3 more bytes, so
            // ns 3 needs 10 bytes. Each id must belong to the frame.
            const size_t ns = body.empty() ? 0 : body[0];
            if (ns < 1 || ns > 4 || body.size() != 4 + 2 * ns)
                return refuse(damaged);
            for (size_t c = 0; c < ns; ++c)
                if (std::count(componentIds.begin(), componentIds.end(), body[1 + 2 * c]) == 0)
                    return refuse(damaged);
            ++scans;
            // The entropy-coded data starts right after the scan header. The marker ending it
            // becomes pos, where the loop expects 0xFF, so the pos += length below is skipped.
            const auto next = endOfEntropyData(src, pos + uint64_t(length));
            if (!next)
                return refuse(cut);
            pos = *next;
            continue;
        } else {
            (void)readDensity(src, marker, pos, length, info); // the segment is inside the file
        }
        pos += uint64_t(length);
    }
    if (componentIds.empty())
        return refuse("the JPEG file has no frame header");
    if (scans == 0)
        return refuse("the JPEG file has no picture data");
    result.info = info;
    return result;
}

// Only the chosen directory is parsed; width, height, bits, samples, compression, strip offsets
// and counts decide whether a page comes back.
std::optional<TiffPage> readTiffHeader(const ByteSource& src, int index) {
    Tiff t(src);
    if (!t.open())
        return std::nullopt;
    const auto dirs = t.directories();
    if (dirs.empty())
        return std::nullopt;
    // Clamping maps 0 or -3 to the first page and 9 with 4 directories to the last.
    const size_t page = size_t(std::clamp(index, 1, int(dirs.size()))) - 1;
    std::vector<std::pair<int, Tiff::Entry>> entries;
    if (!t.entries(dirs[page], entries))
        return std::nullopt;

    TiffPage p;
    p.pageCount = int(dirs.size());
    // When tags are absent, bits and samples default to 1; width and height stay 0 and are refused
    // below.
    uint64_t width = 0, height = 0, bits = 1, samples = 1, rowsPerStrip = 0;
    uint64_t t4Options = 0;
    std::vector<uint64_t> offsets, counts;
    bool haveOffsets = false, haveCounts = false;
    for (const auto& [tag, e] : entries) {
        switch (tag) {
        case 256: width = t.first(e).value_or(0); break;
        case 257: height = t.first(e).value_or(0); break;
        case 258: bits = t.first(e).value_or(0); break;
        case 259: p.compression = int(t.first(e).value_or(0)); break;
        // Only photometric value 1 sets blackIsZero; any other value or its absence leaves it
        // false.
        case 262: p.blackIsZero = t.first(e).value_or(0) == 1; break;
        case 266: p.fillOrder = int(t.first(e).value_or(1)); break;
        case 273: haveOffsets = t.uints(e, offsets); break;
        case 277: samples = t.first(e).value_or(0); break;
        case 278: rowsPerStrip = t.first(e).value_or(0); break;
        case 279: haveCounts = t.uints(e, counts); break;
        case 292: t4Options = t.first(e).value_or(0); break;
        default: break;
        }
    }
    const Resolution r = resolutionOf(t, entries);
    p.xResolution = r.x;
    p.yResolution = r.y;
    // The unit is stored as read, while the resolutions above are already converted by
    // resolutionOf.
    for (const auto& [tag, e] : entries)
        if (tag == 296)
            p.resolutionUnit = int(t.first(e).value_or(2));

    if (width == 0 || height == 0 || width > INT_MAX || height > INT_MAX || bits != 1 ||
        samples != 1)
        return std::nullopt;
    // Group 4 has K -1; for Group 3, bit 0 of the T4 options (2-D coding) picks K 1, otherwise 0.
    if (p.compression == 4)
        p.k = -1;
    else if (p.compression == 3)
        p.k = (t4Options & 1) ? 1 : 0;
    else
        return std::nullopt; // only CCITT pages are embedded without decoding
    if (!haveOffsets || !haveCounts || offsets.size() != counts.size())
        return std::nullopt;
    p.width = int(width);
    p.height = int(height);

    // A rows-per-strip of 0 (or absent), or of 1 with a single strip, means the whole height.
    if (rowsPerStrip == 0 || rowsPerStrip >= height || (rowsPerStrip == 1 && offsets.size() == 1))
        rowsPerStrip = height;
    // The strip count is height / rowsPerStrip rounded up: height 1000 with 300 rows per strip
    // needs 4 strips, the last holding 100 rows.
    const uint64_t expected = (height + rowsPerStrip - 1) / rowsPerStrip;
    if (offsets.size() != expected)
        return std::nullopt; // the strips would not cover the page exactly
    uint64_t remaining = height;
    for (size_t i = 0; i < offsets.size(); ++i) {
        // Each strip must be non-empty and lie inside the file, checked without forming offset +
        // count.
        if (counts[i] == 0 || offsets[i] > src.size() || counts[i] > src.size() - offsets[i])
            return std::nullopt;
        const uint64_t rows = std::min(rowsPerStrip, remaining);
        remaining -= rows;
        p.strips.push_back({offsets[i], counts[i], int(rows)});
    }
    return p;
}

} // namespace qbx::pdf
