/*
 * Parses a Windows bitmap held in memory into an Image, and writes an Image back out as an
 * uncompressed bitmap. readBmp loads the file's bytes under a size cap and hands them to
 * readBmpMemory. readBmpMemory reads the header through Reader, checks each size against the byte
 * count before allocating, and loads any palette. It then either passes run-length data to
 * decodeRle or converts the rows itself, and every failure throws ImageError carrying the given
 * name. writeBmp builds the 54-byte header plus palette in a buffer, streams the rows bottom-up
 * through OutputFile and commits it after the last row.
 */
#include "quillbox/imaging/BmpFile.h"

#include "quillbox/imaging/OutputFile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qbx::imaging {

namespace {

// Cap on the file bytes readBmp loads: 2 × 2^30, that is 2 GiB.
constexpr long long kMaxBmpFileBytes = 2LL << 30;

// Little-endian view over the file bytes that bounds-checks each header read and turns every
// failure into an ImageError naming the file; at() checks nothing, so callers call need() first or
// compare against the end themselves.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size, const std::string& name)
        : d_(data), n_(size), name_(name) {}

    [[noreturn]] void fail(const std::string& reason) const {
        throw ImageError(fileMessage("Cannot read bitmap file", name_, reason));
    }
    // Compares count with the space left after offset rather than adding the two, so a huge offset
    // or count cannot wrap around and pass.
    void need(std::size_t offset, std::size_t count, const char* what) const {
        if (offset > n_ || count > n_ - offset)
            fail(std::string("the file is truncated (") + what + ")");
    }
    std::uint16_t u16(std::size_t o) const {
        need(o, 2, "header");
        return static_cast<std::uint16_t>(d_[o] | d_[o + 1] << 8);
    }
    std::uint32_t u32(std::size_t o) const {
        need(o, 4, "header");
        return static_cast<std::uint32_t>(d_[o]) | static_cast<std::uint32_t>(d_[o + 1]) << 8 |
               static_cast<std::uint32_t>(d_[o + 2]) << 16 |
               static_cast<std::uint32_t>(d_[o + 3]) << 24;
    }
    std::int32_t i32(std::size_t o) const { return static_cast<std::int32_t>(u32(o)); }
    const std::uint8_t* at(std::size_t o) const { return d_ + o; }
    std::size_t size() const { return n_; }

private:
    const std::uint8_t* d_;
    std::size_t n_;
    // Held by reference, so the Reader must not outlive the string passed to its constructor.
    const std::string& name_;
};

enum : std::uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitfields = 3, kAlphaBitfields = 6 };

// One channel described by a bit mask, scaled to 0..255.
struct MaskChannel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t max = 0;
    // shift is the position of the lowest set bit and max the mask shifted down to bit 0; for
    // 0x7C00 that is shift 10 and max 31.
    explicit MaskChannel(std::uint32_t m = 0) : mask(m) {
        if (!m)
            return;
        while (!((m >> shift) & 1))
            ++shift;
        max = m >> shift;
    }
    // Scales the field to 0..255 with rounding, and a zero mask gives 0. With max 31, a field of
    // 16 gives (16 × 255 + 15) / 31 = 132.
    std::uint8_t get(std::uint32_t v) const {
        if (!max)
            return 0;
        std::uint32_t x = (v & mask) >> shift;
        return static_cast<std::uint8_t>((static_cast<std::uint64_t>(x) * 255 + max / 2) / max);
    }
};

// Decodes RLE8/RLE4 data into a zeroed Bits8 picture (rows stored bottom-up unless `topDown`).
// Pixels a delta skips keep index 0. Throws through `r` on malformed data or an index outside
// the palette of `colours` entries.
void decodeRle(const Reader& r, std::size_t pos, std::size_t end, bool four, bool topDown,
               std::size_t colours, Image& out) {
    const int width = out.width(), height = out.height();
    long x = 0, y = 0;
    auto put = [&](std::uint8_t v) {
        if (x >= width || y >= height)
            r.fail("run-length data runs past the picture");
        if (v >= colours)
            r.fail("a pixel refers to a colour outside the palette");
        // y counts from the first decoded line, which is the bottom row unless the file is
        // top-down.
        out.row(topDown ? static_cast<int>(y) : height - 1 - static_cast<int>(y))[x++] = v;
    };
    while (true) {
        if (pos + 2 > end)
            r.fail("the file is truncated (run-length data)");
        std::uint8_t count = *r.at(pos), value = *r.at(pos + 1);
        pos += 2;
        if (count) {
            // In RLE4 an encoded run alternates the two nibbles of value, high one first: count 5
            // of 0x12 gives 1 2 1 2 1.
            for (int i = 0; i < count; ++i)
                put(four ? static_cast<std::uint8_t>(i & 1 ? value & 15 : value >> 4) : value);
            continue;
        }
        if (value == 0) { // end of line
            x = 0;
            ++y;
        } else if (value == 1) { // end of bitmap
            return;
        } else if (value == 2) { // delta
            if (pos + 2 > end)
                r.fail("the file is truncated (run-length data)");
            x += *r.at(pos);
            y += *r.at(pos + 1);
            pos += 2;
            // A delta may land exactly on the right or bottom edge; the next put then fails unless
            // an end-of-line or the height test below comes first.
            if (x > width || y > height)
                r.fail("run-length data runs past the picture");
        } else { // absolute run of `value` pixels, padded to 16 bits
            // RLE4 packs two pixels per byte, so 5 pixels take 3 bytes; the run is then padded to
            // an even byte count.
            std::size_t bytes = four ? (value + 1u) / 2 : value;
            if (pos + bytes > end)
                r.fail("the file is truncated (run-length data)");
            for (int i = 0; i < value; ++i) {
                std::uint8_t b = *r.at(pos + (four ? i / 2 : i));
                put(four ? static_cast<std::uint8_t>(i & 1 ? b & 15 : b >> 4) : b);
            }
            // Rounds bytes up to even: 3 becomes 4, 4 stays 4.
            pos += (bytes + 1) & ~std::size_t{1};
        }
        if (y >= height)
            return; // some writers omit the end-of-bitmap mark after the last line
    }
}

} // namespace

Image readBmpMemory(const void* data, std::size_t size, const std::string& name) {
    Reader r(static_cast<const std::uint8_t*>(data), size, name);
    if (size < 2 || std::memcmp(data, "BM", 2) != 0)
        r.fail("not a Windows bitmap");
    const std::uint32_t offBits = r.u32(10);
    const std::uint32_t headerSize = r.u32(14);
    long long width, height;
    int bpp;
    std::uint32_t compression = kRgb, colorsUsed = 0;
    int xppm = 0, yppm = 0;
    std::size_t paletteEntry = 4;
    // 12 is the core header with 16-bit sizes and 3-byte palette entries; the other accepted sizes
    // share the layout of the 40-byte header at their start, so the same offsets serve them all.
    if (headerSize == 12) {
        width = r.u16(18);
        // The core height is read as signed 16 bits so that a negative value marks top-down rows
        // as in the wider headers.
        height = static_cast<std::int16_t>(r.u16(20));
        bpp = r.u16(24);
        paletteEntry = 3;
    } else if (headerSize == 40 || headerSize == 52 || headerSize == 56 || headerSize == 108 ||
               headerSize == 124) {
        width = r.i32(18);
        height = r.i32(22);
        bpp = r.u16(28);
        compression = r.u32(30);
        xppm = r.i32(38);
        yppm = r.i32(42);
        colorsUsed = r.u32(46);
    } else {
        r.fail("unsupported header size " + std::to_string(headerSize));
    }
    // A negative height marks rows stored top-down; height is a long long, so negating the most
    // negative 32-bit value cannot overflow.
    const bool topDown = height < 0;
    if (topDown)
        height = -height;
    if (width <= 0 || height <= 0)
        r.fail("invalid picture size " + std::to_string(width) + " x " + std::to_string(height));
    // Size limits come from checkImageSize at 32 bits per pixel whatever the depth; its message is
    // thrown again with the file's name.
    try {
        checkImageSize(width, height, PixelFormat::Bits32);
    } catch (const ImageError& e) {
        r.fail(e.what());
    }
    const int w = static_cast<int>(width), h = static_cast<int>(height);

    // Channel masks: given for bit-field data, else the defaults of 16 and 32 bits.
    std::uint32_t masks[4] = {0, 0, 0, 0};
    // Where the palette starts: after the 14-byte file header and the info header, plus the masks
    // that follow a 40-byte header.
    std::size_t afterHeader = 14 + static_cast<std::size_t>(headerSize);
    if (compression == kBitfields || compression == kAlphaBitfields) {
        if (bpp != 16 && bpp != 32)
            r.fail("bit fields with " + std::to_string(bpp) + " bits per pixel");
        int count = compression == kAlphaBitfields ? 4 : 3;
        // 54 = 14 + 40: masks follow a 40-byte header directly and lie inside the larger headers
        // at the same place, with the alpha mask at 66 in headers of 56 bytes and more.
        std::size_t at = 54;
        if (headerSize == 40)
            afterHeader += static_cast<std::size_t>(count) * 4;
        for (int i = 0; i < count; ++i)
            masks[i] = r.u32(at + 4 * i);
        if (headerSize >= 56 && count == 3)
            masks[3] = r.u32(66);
    } else if (compression == kRgb) {
        // Uncompressed 16-bit data is 5-5-5; uncompressed 32-bit data keeps zero masks, which
        // selects the plain byte copy below.
        if (bpp == 16) {
            masks[0] = 0x7C00;
            masks[1] = 0x03E0;
            masks[2] = 0x001F;
        }
    } else if (compression == kRle8) {
        if (bpp != 8)
            r.fail("RLE8 data with " + std::to_string(bpp) + " bits per pixel");
    } else if (compression == kRle4) {
        if (bpp != 4)
            r.fail("RLE4 data with " + std::to_string(bpp) + " bits per pixel");
    } else {
        r.fail("unsupported compression " + std::to_string(compression));
    }
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        r.fail("unsupported depth of " + std::to_string(bpp) + " bits per pixel");

    std::vector<Rgb> palette;
    if (bpp <= 8) {
        // A colour count of 0 means the full 2^bpp palette, and more than 2^bpp is refused, so
        // count is at most 256 and count × paletteEntry cannot overflow.
        std::size_t count = colorsUsed ? colorsUsed : (std::size_t{1} << bpp);
        if (count > (std::size_t{1} << bpp))
            r.fail("a palette of " + std::to_string(colorsUsed) + " colours");
        r.need(afterHeader, count * paletteEntry, "palette");
        palette.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t* p = r.at(afterHeader + i * paletteEntry);
            // Entries are stored blue, green, red, with a fourth unused byte outside core headers.
            palette[i] = Rgb{p[2], p[1], p[0]};
        }
    }

    // Ensures at least one byte of pixel data, so size - offBits below is positive.
    if (offBits >= size)
        r.fail("the file is truncated (no pixel data)");
    // Rows are padded to whole 32-bit words: width 3 at 24 bits gives (72 + 31) / 32 × 4 = 12
    // bytes.
    const std::size_t stride = (static_cast<std::size_t>(w) * bpp + 31) / 32 * 4;
    // With 100 bytes of run-length data the limit below allows 100 × 65536 + 2^20 = 7,602,176
    // pixels.
    const bool rle = compression == kRle8 || compression == kRle4;
    // The whole pixel array must be present before anything is allocated for it. Run-length data
    // describes at most 255 pixels per two bytes, or a few hundred rows per four-byte skip;
    // a header claiming far more than that for its data is refused before allocating.
    if (!rle)
        r.need(offBits, stride * static_cast<std::size_t>(h), "pixel data");
    else if (static_cast<double>(w) * h > 65536.0 * static_cast<double>(size - offBits) + (1 << 20))
        r.fail("the file is too small for the picture size it claims");

    PixelFormat format = bpp == 1    ? PixelFormat::Bits1
                         : bpp <= 8  ? PixelFormat::Bits8
                         : bpp == 32 ? PixelFormat::Bits32
                                     : PixelFormat::Bits24;
    // Run-length pictures start zeroed because skipped pixels must read as index 0; uncompressed
    // ones are filled row by row below.
    Image image = rle ? Image(w, h, format) : Image(w, h, format, Image::Uninitialized{});
    if (!palette.empty())
        image.setPalette(palette);
    // Negative resolutions are stored as 0.
    image.setPixelsPerMetre(std::max(xppm, 0), std::max(yppm, 0));
    if (rle) {
        decodeRle(r, offBits, size, compression == kRle4, topDown, palette.size(), image);
        return image;
    }

    const MaskChannel red(masks[0]), green(masks[1]), blue(masks[2]), alpha(masks[3]);
    const std::size_t colours = palette.size();
    auto badIndex = [&] { r.fail("a pixel refers to a colour outside the palette"); };
    for (int row = 0; row < h; ++row) {
        // row walks the file in order; y places it in the picture, from the bottom unless
        // top-down.
        const int y = topDown ? row : h - 1 - row;
        std::uint8_t* t = image.row(y);
        const std::uint8_t* s = r.at(offBits + static_cast<std::size_t>(row) * stride);
        switch (bpp) {
        case 1:
            std::memcpy(t, s, image.stride());
            // For w & 7 = 3, 0xFF00 >> 3 is 0x1FE0, whose low byte 0xE0 keeps the top three bits
            // and clears the rest.
            if (w & 7) // padding bits stay clear
                t[image.stride() - 1] &= static_cast<std::uint8_t>(0xFF00 >> (w & 7));
            // With two or more colours any bit is a valid index, so only a smaller palette needs
            // each bit checked: any set bit refers to index 1.
            if (colours < 2) {
                for (int x = 0; x < w; ++x)
                    if ((s[x >> 3] >> (7 - (x & 7))) & 1)
                        badIndex();
            }
            break;
        case 4:
            for (int x = 0; x < w; ++x) {
                // The even pixel of each pair sits in the high nibble.
                std::uint8_t v = x & 1 ? s[x >> 1] & 15 : s[x >> 1] >> 4;
                if (v >= colours)
                    badIndex();
                t[x] = v;
            }
            break;
        case 8:
            for (int x = 0; x < w; ++x) {
                if (s[x] >= colours)
                    badIndex();
                t[x] = s[x];
            }
            break;
        case 16:
            for (int x = 0; x < w; ++x, t += 3) {
                // Pixels are little-endian 16-bit words; any alpha bits go unread since the result
                // has three channels.
                std::uint32_t v = static_cast<std::uint32_t>(s[2 * x] | s[2 * x + 1] << 8);
                t[0] = red.get(v);
                t[1] = green.get(v);
                t[2] = blue.get(v);
            }
            break;
        case 24:
            for (int x = 0; x < w; ++x, s += 3, t += 3) {
                t[0] = s[2];
                t[1] = s[1];
                t[2] = s[0];
            }
            break;
        case 32:
            for (int x = 0; x < w; ++x, s += 4, t += 4) {
                // Zero masks mean the file's bytes are blue, green, red, alpha, copied as red,
                // green, blue, alpha; writeBmp writes 32-bit pictures this way, so they read back
                // through this branch.
                if (!masks[0]) {
                    t[0] = s[2];
                    t[1] = s[1];
                    t[2] = s[0];
                    t[3] = s[3];
                } else {
                    std::uint32_t v = static_cast<std::uint32_t>(s[0]) | s[1] << 8 | s[2] << 16 |
                                      static_cast<std::uint32_t>(s[3]) << 24;
                    t[0] = red.get(v);
                    t[1] = green.get(v);
                    t[2] = blue.get(v);
                    t[3] = alpha.get(v);
                }
            }
            break;
        }
    }
    return image;
}

Image readBmp(const std::string& path) {
    // The path doubles as the name in error messages.
    ByteBuffer bytes = readFileBytes(path, "Cannot read bitmap file", kMaxBmpFileBytes);
    return readBmpMemory(bytes.data(), bytes.size(), path);
}

void writeBmp(const Image& image, const std::string& path) {
    const char* what = "Cannot write bitmap file";
    if (image.empty())
        throw ImageError(fileMessage(what, path, "the picture is empty"));
    const int bpp = image.bitsPerPixel();
    // The same word padding as when reading: width 10 at 1 bit gives (10 + 31) / 32 × 4 = 4 bytes.
    const std::size_t stride = (static_cast<std::size_t>(image.width()) * bpp + 31) / 32 * 4;
    const std::size_t paletteBytes = image.palette().size() * 4;
    const std::size_t offBits = 54 + paletteBytes;
    const std::size_t total = offBits + stride * static_cast<std::size_t>(image.height());
    // The file size field at offset 2 is 32 bits, so larger files are refused before anything is
    // written.
    if (total > 0xFFFFFFFFu)
        throw ImageError(fileMessage(what, path, "the picture is too large for a bitmap"));

    // The zero fill leaves the compression field at 0 (uncompressed), the reserved fields and each
    // palette entry's fourth byte clear.
    std::vector<std::uint8_t> head(offBits, 0);
    auto put16 = [&](std::size_t o, std::uint32_t v) {
        head[o] = static_cast<std::uint8_t>(v);
        head[o + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    auto put32 = [&](std::size_t o, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            head[o + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    head[0] = 'B';
    head[1] = 'M';
    put32(2, static_cast<std::uint32_t>(total));
    put32(10, static_cast<std::uint32_t>(offBits));
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(image.width()));
    // A positive height marks bottom-up rows, which is why the loop below starts from the last
    // picture row.
    put32(22, static_cast<std::uint32_t>(image.height()));
    put16(26, 1);
    put16(28, static_cast<std::uint32_t>(bpp));
    put32(34, static_cast<std::uint32_t>(stride * static_cast<std::size_t>(image.height())));
    put32(38, static_cast<std::uint32_t>(image.xPixelsPerMetre()));
    put32(42, static_cast<std::uint32_t>(image.yPixelsPerMetre()));
    put32(46, static_cast<std::uint32_t>(image.palette().size()));
    for (std::size_t i = 0; i < image.palette().size(); ++i) {
        const Rgb& c = image.palette()[i];
        head[54 + 4 * i] = c.b;
        head[55 + 4 * i] = c.g;
        head[56 + 4 * i] = c.r;
    }

    OutputFile out(path);
    std::fwrite(head.data(), 1, head.size(), out.stream());
    // Zeroed once; each row overwrites only its pixel bytes, so the padding at the end stays zero.
    std::vector<std::uint8_t> row(stride, 0);
    for (int y = image.height() - 1; y >= 0; --y) {
        const std::uint8_t* s = image.row(y);
        if (bpp == 24 || bpp == 32) {
            const int n = bpp / 8;
            for (int x = 0; x < image.width(); ++x) {
                // Picture bytes are red, green, blue first, and the file wants blue, green, red,
                // with alpha kept in place at 32 bits.
                row[n * x] = s[n * x + 2];
                row[n * x + 1] = s[n * x + 1];
                row[n * x + 2] = s[n * x];
                if (n == 4)
                    row[n * x + 3] = s[n * x + 3];
            }
        } else {
            std::memcpy(row.data(), s, image.stride());
        }
        std::fwrite(row.data(), 1, row.size(), out.stream());
    }
    out.commit(what);
}

} // namespace qbx::imaging
