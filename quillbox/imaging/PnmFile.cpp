/*
 * Reads binary PNM files (P4, P5, P6) from memory or disk into an Image and writes P4 or P6.
 * HeaderParser walks the text header after the two magic bytes, returning numbers and then the
 * single white-space byte that ends it. readPnmMemory checks the size with checkImageSize and
 * against the data length, then copies or rescales each row. readPnm loads the whole file, up to a
 * size limit, before parsing. writePnm streams rows into an OutputFile that is committed only
 * after the last row.
 */
#include "quillbox/imaging/PnmFile.h"

#include "quillbox/imaging/OutputFile.h"
#include "quillbox/imaging/PixelRows.h"

#include <cstdint>
#include <vector>

namespace qbx::imaging {

namespace {

// Files above 2 GiB (2 × 2^30 bytes) are refused before anything is read.
constexpr long long kMaxPnmFileBytes = 2LL << 30;

class HeaderParser {
public:
    HeaderParser(const std::uint8_t* d, std::size_t n, const std::string& name)
        : d_(d), n_(n), name_(name) {}

    // Every parse error passes through here, so each message names the file and shares the same
    // opening words.
    [[noreturn]] void fail(const std::string& reason) const {
        throw ImageError(fileMessage("Cannot read PNM file", name_, reason));
    }
    // Skips white space and comments, then reads a decimal number of at most 9 digits.
    long number() {
        while (pos_ < n_) {
            std::uint8_t c = d_[pos_];
            // A comment runs to the end of its line; the line break itself is then skipped as
            // white space.
            if (c == '#') {
                while (pos_ < n_ && d_[pos_] != '\n' && d_[pos_] != '\r')
                    ++pos_;
            } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
                ++pos_;
            } else {
                break;
            }
        }
        if (pos_ >= n_)
            fail("the file is truncated (header)");
        if (d_[pos_] < '0' || d_[pos_] > '9')
            fail("malformed header");
        long v = 0;
        int digits = 0;
        // Nine digits cap a value at 999,999,999, which fits in a 32-bit long, so v cannot
        // overflow.
        while (pos_ < n_ && d_[pos_] >= '0' && d_[pos_] <= '9') {
            if (++digits > 9)
                fail("a number in the header is too large");
            v = v * 10 + (d_[pos_++] - '0');
        }
        return v;
    }
    // The single white-space character that ends the header.
    void endOfHeader() {
        if (pos_ >= n_)
            fail("the file is truncated (no pixel data)");
        std::uint8_t c = d_[pos_];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f')
            fail("malformed header");
        ++pos_;
    }
    std::size_t pos() const { return pos_; }
    void skip(std::size_t n) { pos_ += n; }

private:
    const std::uint8_t* d_;
    std::size_t n_;
    // Parsing starts after the two magic bytes, which readPnmMemory checks itself.
    std::size_t pos_ = 2;
    // Held by reference, so the parser must not outlive the name it was given.
    const std::string& name_;
};

} // namespace

Image readPnmMemory(const void* data, std::size_t size, const std::string& name) {
    const auto* d = static_cast<const std::uint8_t*>(data);
    HeaderParser p(d, size, name);
    if (size < 2 || d[0] != 'P' || (d[1] != '4' && d[1] != '5' && d[1] != '6'))
        p.fail("not a binary PNM file (P4, P5 or P6)");
    const char kind = static_cast<char>(d[1]);
    const long width = p.number();
    const long height = p.number();
    long maxval = 1;
    // P4 has no sample maximum field; maxval stays 1, which keeps the scale table empty and
    // samples one byte wide.
    if (kind != '4') {
        maxval = p.number();
        if (maxval < 1 || maxval > 65535)
            p.fail("invalid sample maximum " + std::to_string(maxval));
    }
    // Exactly one white-space byte ends the header, so pixel data may begin with a byte that looks
    // like white space or '#'.
    p.endOfHeader();
    if (width <= 0 || height <= 0)
        p.fail("invalid picture size " + std::to_string(width) + " x " + std::to_string(height));
    const PixelFormat format = kind == '4'   ? PixelFormat::Bits1
                               : kind == '5' ? PixelFormat::Bits8
                                             : PixelFormat::Bits24;
    // checkImageSize's own message is rewrapped so that it names this file.
    try {
        checkImageSize(width, height, format);
    } catch (const ImageError& e) {
        p.fail(e.what());
    }
    // Maxima above 255 use two bytes per sample, most significant byte first.
    const std::size_t sampleBytes = maxval > 255 ? 2 : 1;
    const std::size_t channels = kind == '6' ? 3 : 1;
    // P4 packs eight pixels into a byte, with each row padded to whole bytes: a width of 10 takes
    // 2 bytes.
    const std::size_t rowBytes = kind == '4'
                                     ? (static_cast<std::size_t>(width) + 7) / 8
                                     : static_cast<std::size_t>(width) * channels * sampleBytes;
    const std::size_t start = p.pos();
    // start > size is tested first so that size − start cannot wrap; the product is then compared
    // without adding it to start.
    if (start > size || rowBytes * static_cast<std::size_t>(height) > size - start)
        p.fail("the file is truncated (pixel data)");

    Image image(static_cast<int>(width), static_cast<int>(height), format, Image::Uninitialized{});
    // A set P4 bit is black, so index 0 is white and index 1 is black.
    if (kind == '4')
        image.setPalette({Rgb{255, 255, 255}, Rgb{0, 0, 0}});
    // Samples scaled to 0..255, rounded to nearest.
    std::vector<std::uint8_t> scale;
    // One table entry for every value 0..maxval; e.g. maxval 15 maps 8 to (8 × 255 + 7) / 15 =
    // 136.
    if (kind != '4' && maxval != 255) {
        scale.resize(static_cast<std::size_t>(maxval) + 1);
        for (long v = 0; v <= maxval; ++v)
            scale[static_cast<std::size_t>(v)] =
                static_cast<std::uint8_t>((v * 255 + maxval / 2) / maxval);
    }
    for (long y = 0; y < height; ++y) {
        const std::uint8_t* s = d + start + static_cast<std::size_t>(y) * rowBytes;
        std::uint8_t* t = image.row(static_cast<int>(y));
        if (kind == '4') {
            std::copy(s, s + rowBytes, t);
            // Bits past the width in the last byte are cleared: a width of 10 gives the mask
            // 0xFF00 >> 2, cut to 0xC0, keeping the top two bits.
            if (width & 7)
                t[rowBytes - 1] &= static_cast<std::uint8_t>(0xFF00 >> (width & 7));
            continue;
        }
        const std::size_t count = static_cast<std::size_t>(width) * channels;
        // A maximum of 255 means one byte per sample, already in range, so the row is copied
        // unchanged.
        if (maxval == 255) {
            std::copy(s, s + count, t);
            continue;
        }
        for (std::size_t i = 0; i < count; ++i) {
            long v = sampleBytes == 2 ? (s[2 * i] << 8 | s[2 * i + 1]) : s[i];
            // A sample above maxval would index past the end of the scale table.
            if (v > maxval)
                p.fail("a sample is larger than the sample maximum");
            t[i] =
                scale.empty() ? static_cast<std::uint8_t>(v) : scale[static_cast<std::size_t>(v)];
        }
    }
    return image;
}

Image readPnm(const std::string& path) {
    ByteBuffer bytes = readFileBytes(path, "Cannot read PNM file", kMaxPnmFileBytes);
    return readPnmMemory(bytes.data(), bytes.size(), path);
}

void writePnm(const Image& image, const std::string& path) {
    const char* what = "Cannot write PNM file";
    if (image.empty())
        throw ImageError(fileMessage(what, path, "the picture is empty"));
    OutputFile out(path);
    // Only Bits1 is written as a bitmap; every other format goes through rowToRgb24 as P6.
    const bool bitmap = image.format() == PixelFormat::Bits1;
    std::string header = std::string(bitmap ? "P4\n" : "P6\n") + std::to_string(image.width()) +
                         " " + std::to_string(image.height()) + (bitmap ? "\n" : "\n255\n");
    std::fwrite(header.data(), 1, header.size(), out.stream());
    if (bitmap) {
        const auto& pal = image.palette();
        auto lum = [](Rgb c) { return int{c.r} + c.g + c.b; };
        // P4 needs a set bit for black; when index 0 is the darker colour (by the plain sum r + g
        // + b), as in {black, white}, every byte is inverted.
        const bool invert = pal.size() == 2 && lum(pal[0]) < lum(pal[1]);
        std::vector<std::uint8_t> row(image.stride());
        for (int y = 0; y < image.height(); ++y) {
            const std::uint8_t* s = image.row(y);
            for (std::size_t i = 0; i < row.size(); ++i)
                row[i] = invert ? static_cast<std::uint8_t>(~s[i]) : s[i];
            std::fwrite(row.data(), 1, row.size(), out.stream());
        }
    } else {
        std::vector<std::uint8_t> row(static_cast<std::size_t>(image.width()) * 3);
        for (int y = 0; y < image.height(); ++y) {
            rowToRgb24(image, y, row.data());
            std::fwrite(row.data(), 1, row.size(), out.stream());
        }
    }
    // The temporary file takes the name `path` only here, once every row has been written.
    out.commit(what);
}

} // namespace qbx::imaging
