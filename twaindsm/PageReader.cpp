/*
 * Reads one scanned page from an already started Device and returns it as a TWAIN DIB in a block
 * from twainAlloc: a bitmap header, a grey palette for non-colour images, then bottom-up rows
 * padded to four bytes. readPageDib streams the common case, one grey or RGB frame of known
 * height, straight into the block row by row through convertRow. Every other case goes through
 * readPage, which buffers each frame with readFrame, starts any further frames itself and
 * interleaves three-pass colour planes, and then through makeDib. Both paths end with writeHeader
 * and fillInfo, so the header and the TW_IMAGEINFO describe the rows actually delivered.
 */
#include "twaindsm/PageReader.h"

#include "quillbox/scanning/TwainMemory.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace qbx::twaindsm {

using qbx::scanning::twainAlloc;
using qbx::scanning::twainLock;

namespace {

// 64 KiB: the drain buffer size, the smallest growth step for frames of unknown height, and the
// base of the streaming buffer size.
constexpr std::size_t kChunk = 1 << 16;

// Reads one frame to its end. A frame of unknown height (hand scanners report -1 lines) grows
// as data arrives; a frame shorter than announced keeps its whole lines.
SANE_Status readFrame(Device& device, const SANE_Parameters& p, std::vector<std::uint8_t>& out,
                      int& lines) {
    const std::size_t bpl = static_cast<std::size_t>(p.bytes_per_line);
    std::size_t filled = 0;
    // A known height is allocated exactly once; an unknown one (lines <= 0) starts empty and grows
    // below.
    if (p.lines > 0)
        out.resize(bpl * static_cast<std::size_t>(p.lines));
    std::vector<std::uint8_t> scratch;
    for (;;) {
        if (filled == out.size()) {
            if (p.lines > 0) {
                // Everything announced has arrived; drain to the end of the frame.
                scratch.resize(kChunk);
                SANE_Int len = 0;
                const SANE_Status s =
                    device.read(scratch.data(), static_cast<SANE_Int>(kChunk), &len);
                if (s == SANE_STATUS_EOF)
                    break;
                if (s != SANE_STATUS_GOOD)
                    return s;
                continue;
            }
            // Grows by the larger of 64 KiB or half the current size: 0, 65536, 131072, 196608,
            // 294912 bytes and so on.
            out.resize(out.size() + std::max(kChunk, out.size() / 2));
        }
        // SANE takes the length as a SANE_Int, so one read asks for at most INT_MAX bytes.
        const std::size_t room = std::min<std::size_t>(out.size() - filled, INT_MAX);
        SANE_Int len = 0;
        const SANE_Status s = device.read(out.data() + filled, static_cast<SANE_Int>(room), &len);
        if (s == SANE_STATUS_EOF)
            break;
        if (s != SANE_STATUS_GOOD)
            return s;
        filled += static_cast<std::size_t>(std::max<SANE_Int>(len, 0));
    }
    // Only whole lines count: with bpl 300 and 1000 bytes filled, lines is 3 and the trailing 100
    // bytes are cut off.
    lines = bpl ? static_cast<int>(filled / bpl) : 0;
    out.resize(bpl * static_cast<std::size_t>(lines));
    return SANE_STATUS_GOOD;
}

} // namespace

SANE_Status readPage(Device& device, RawPage& page) {
    // Starts from an empty page, so nothing of an earlier page carries over.
    page = RawPage{};
    std::vector<std::uint8_t> planes[3];
    int planeLines[3] = {0, 0, 0};
    bool threePass = false;
    for (int frame = 0;; ++frame) {
        SANE_Parameters p{};
        SANE_Status s = device.parameters(p);
        if (s != SANE_STATUS_GOOD)
            return s;
        if (p.bytes_per_line <= 0 || p.pixels_per_line <= 0 ||
            (p.depth != 1 && p.depth != 8 && p.depth != 16))
            return SANE_STATUS_INVAL;
        page.width = p.pixels_per_line;
        page.depth = p.depth;
        if (p.format == SANE_FRAME_GRAY || p.format == SANE_FRAME_RGB) {
            page.color = p.format == SANE_FRAME_RGB;
            page.bytesPerLine = p.bytes_per_line;
            s = readFrame(device, p, page.data, page.lines);
            if (s != SANE_STATUS_GOOD)
                return s;
        } else {
            // Three-pass scanners send red, green and blue as separate frames.
            threePass = true;
            // Planes are interleaved by whole bytes (depth / 8), which is zero at depth 1, so
            // 1-bit planes are refused.
            if (p.depth == 1)
                return SANE_STATUS_INVAL;
            // Any plane format other than red or green is treated as blue.
            const int c = p.format == SANE_FRAME_RED ? 0 : p.format == SANE_FRAME_GREEN ? 1 : 2;
            page.bytesPerLine = p.bytes_per_line;
            s = readFrame(device, p, planes[c], planeLines[c]);
            if (s != SANE_STATUS_GOOD)
                return s;
        }
        if (p.last_frame)
            break;
        // A frame that is not the last after frames 0 to 3 makes five without an end, and the page
        // is refused.
        if (frame > 3)
            return SANE_STATUS_INVAL;
        // The caller starts the first frame; each later frame needs its own start.
        s = device.start();
        if (s != SANE_STATUS_GOOD)
            return s;
    }
    if (threePass) {
        // Planes of different heights are cut to the shortest one.
        const int lines = std::min({planeLines[0], planeLines[1], planeLines[2]});
        const int bytesPerSample = page.depth / 8;
        // The last frame's bytes_per_line is used as the stride of all three planes.
        const std::size_t planeBpl = static_cast<std::size_t>(page.bytesPerLine);
        page.color = true;
        page.lines = lines;
        // Interleaved stride, for example 100 pixels at 16 bits gives 100 * 3 * 2 = 600 bytes.
        page.bytesPerLine = page.width * 3 * bytesPerSample;
        page.data.assign(static_cast<std::size_t>(page.bytesPerLine) * lines, 0);
        for (int y = 0; y < lines; ++y)
            for (int x = 0; x < page.width; ++x)
                for (int c = 0; c < 3; ++c)
                    std::memcpy(&page.data[y * page.bytesPerLine + (x * 3 + c) * bytesPerSample],
                                &planes[c][y * planeBpl + x * bytesPerSample], bytesPerSample);
    }
    return SANE_STATUS_GOOD;
}

// Whole part by floor and fraction in 1/65536 steps: 300.5 gives 300 and 32768, and -1.25 gives -2
// and 49152. The fraction is capped at 65535 so that rounding just below 1 does not wrap to 0.
TW_FIX32 toFix32(double value) {
    const double whole = std::floor(value);
    const double frac = std::round((value - whole) * 65536.0);
    TW_FIX32 f{static_cast<TW_INT16>(whole), static_cast<TW_UINT16>(std::min(frac, 65535.0))};
    return f;
}

namespace {

// bw marks 1-bit grey, bits is the DIB bits per pixel, stride is the padded row size and header is
// the bitmap header plus palette.
struct DibLayout {
    bool bw = false;
    int bits = 24;
    std::size_t stride = 0;
    std::size_t header = 0;
};

DibLayout layoutFor(bool color, int depth, int width) {
    DibLayout l;
    l.bw = !color && depth == 1;
    l.bits = color ? 24 : (l.bw ? 1 : 8);
    const int paletteEntries = color ? 0 : (l.bw ? 2 : 256);
    // Rows are rounded up to 32 bits: 100 pixels at 24 bits gives 2431 / 32 = 75 words, so 300
    // bytes; 100 pixels at 1 bit gives 16 bytes.
    l.stride = ((static_cast<std::size_t>(width) * l.bits + 31) / 32) * 4;
    l.header = sizeof(QBX_BITMAPINFOHEADER) + 4u * paletteEntries;
    return l;
}

void writeHeader(std::uint8_t* base, const DibLayout& l, int width, int lines, double xDpi,
                 double yDpi) {
    const int paletteEntries = l.bits == 24 ? 0 : (l.bw ? 2 : 256);
    QBX_BITMAPINFOHEADER h{};
    h.biSize = sizeof h;
    h.biWidth = width;
    // A positive height marks the rows as stored bottom-up.
    h.biHeight = lines;
    h.biPlanes = 1;
    h.biBitCount = static_cast<std::uint16_t>(l.bits);
    h.biSizeImage = static_cast<std::uint32_t>(l.stride * lines);
    // Dots per inch to pixels per metre: 300 dpi gives 11811.
    h.biXPelsPerMeter = static_cast<std::int32_t>(std::lround(xDpi / 0.0254));
    h.biYPelsPerMeter = static_cast<std::int32_t>(std::lround(yDpi / 0.0254));
    h.biClrUsed = static_cast<std::uint32_t>(paletteEntries);
    std::memcpy(base, &h, sizeof h);
    std::uint8_t* palette = base + sizeof h;
    for (int i = 0; i < paletteEntries; ++i) {
        // Line art gets black at 0 and white at 1; grey gets a straight 0 to 255 ramp.
        const auto v = static_cast<std::uint8_t>(l.bw ? i * 255 : i);
        palette[4 * i] = palette[4 * i + 1] = palette[4 * i + 2] = v;
        palette[4 * i + 3] = 0;
    }
}

// RGB to BGR for 8-bit samples: the hot loop of every colour page.
#if defined(__x86_64__)
__attribute__((target("ssse3"))) int swapRgbSsse3(const std::uint8_t* src, std::uint8_t* dst,
                                                  int w) {
    // Reverses each 3-byte group of the 16 loaded bytes and leaves byte 15 in place.
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    int x = 0;
    // 5 pixels per step; each 16-byte store's last byte is rewritten by the next step.
    for (; x + 6 <= w; x += 5) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * x), _mm_shuffle_epi8(v, order));
    }
    return x;
}
// Checked once, when the library is loaded.
const bool haveSsse3 = __builtin_cpu_supports("ssse3");
#endif

void swapRgb(const std::uint8_t* src, std::uint8_t* dst, int w) {
    int x = 0;
#if defined(__x86_64__)
    if (haveSsse3)
        x = swapRgbSsse3(src, dst, w);
#endif
    for (; x < w; ++x) {
        dst[3 * x] = src[3 * x + 2];
        dst[3 * x + 1] = src[3 * x + 1];
        dst[3 * x + 2] = src[3 * x];
    }
}

// One SANE row (top-down order, RGB) to one DIB row (BGR, padded with zeros to the stride).
void convertRow(const std::uint8_t* src, std::uint8_t* dst, const DibLayout& l, bool color,
                int depth, int w) {
    std::size_t used = 0;
    if (l.bw) {
        // SANE line art uses 1 for black; the DIB's palette has black at index 0.
        const int bytes = (w + 7) / 8;
        for (int i = 0; i < bytes; ++i)
            dst[i] = static_cast<std::uint8_t>(~src[i]);
        if (w % 8)
            dst[bytes - 1] &= static_cast<std::uint8_t>(0xFF << (8 - w % 8));
        used = static_cast<std::size_t>(bytes);
    } else if (!color) {
        if (depth == 8) {
            std::memcpy(dst, src, static_cast<std::size_t>(w));
        } else {
            for (int x = 0; x < w; ++x) {
                std::uint16_t v;
                std::memcpy(&v, src + 2 * x, 2);
                // A 16-bit sample is taken in host byte order, as SANE delivers it, and its high
                // byte is kept.
                dst[x] = static_cast<std::uint8_t>(v >> 8);
            }
        }
        used = static_cast<std::size_t>(w);
    } else if (depth == 8) {
        swapRgb(src, dst, w);
        used = 3u * w;
    } else if (depth == 16) {
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                std::uint16_t v;
                // Output channel c takes source channel 2 - c, which turns RGB into BGR while
                // keeping the high byte.
                std::memcpy(&v, src + 2 * (3 * x + 2 - c), 2);
                dst[3 * x + c] = static_cast<std::uint8_t>(v >> 8);
            }
        used = 3u * w;
    } else {
        // One bit per colour sample: 1 is full intensity.
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                // Colour bits are packed continuously across pixels, with the most significant bit
                // first.
                const int bit = 3 * x + c;
                const bool on = src[bit / 8] & (0x80 >> (bit % 8));
                dst[3 * x + 2 - c] = on ? 255 : 0;
            }
        used = 3u * w;
    }
    // Zero padding keeps every byte of the block defined.
    std::memset(dst + used, 0, l.stride - used);
}

void fillInfo(TW_IMAGEINFO& info, const DibLayout& l, bool color, int width, int lines, double xDpi,
              double yDpi) {
    info = TW_IMAGEINFO{};
    info.XResolution = toFix32(xDpi);
    info.YResolution = toFix32(yDpi);
    info.ImageWidth = width;
    info.ImageLength = lines;
    info.SamplesPerPixel = color ? 3 : 1;
    for (int i = 0; i < info.SamplesPerPixel; ++i)
        info.BitsPerSample[i] = static_cast<TW_INT16>(l.bw ? 1 : 8);
    info.BitsPerPixel = static_cast<TW_INT16>(l.bits);
    info.Planar = 0;
    info.PixelType = static_cast<TW_INT16>(color ? TWPT_RGB : (l.bw ? TWPT_BW : TWPT_GRAY));
    info.Compression = TWCP_NONE;
}

} // namespace

// An empty page gives nullptr. Row y of the page goes to slot lines - 1 - y, which turns top-down
// into bottom-up.
TW_HANDLE makeDib(const RawPage& page, double xDpi, double yDpi, TW_IMAGEINFO& info) {
    if (page.width <= 0 || page.lines <= 0)
        return nullptr;
    const DibLayout l = layoutFor(page.color, page.depth, page.width);
    TW_HANDLE block = qbx::scanning::twainAllocUninitialised(l.header + l.stride * page.lines);
    if (!block)
        return nullptr;
    auto* base = static_cast<std::uint8_t*>(twainLock(block));
    writeHeader(base, l, page.width, page.lines, xDpi, yDpi);
    const std::size_t bpl = static_cast<std::size_t>(page.bytesPerLine);
    for (int y = 0; y < page.lines; ++y)
        convertRow(page.data.data() + bpl * y, base + l.header + l.stride * (page.lines - 1 - y), l,
                   page.color, page.depth, page.width);
    fillInfo(info, l, page.color, page.width, page.lines, xDpi, yDpi);
    return block;
}

SANE_Status readPageDib(Device& device, double xDpi, double yDpi, TW_HANDLE& dib,
                        TW_IMAGEINFO& info) {
    dib = nullptr;
    SANE_Parameters p{};
    SANE_Status s = device.parameters(p);
    if (s != SANE_STATUS_GOOD)
        return s;
    // Anything multi-frame, of unknown height, in planes or of odd depth goes through the
    // buffering path.
    const bool streamable = p.last_frame && p.lines > 0 && p.pixels_per_line > 0 &&
                            (p.format == SANE_FRAME_GRAY || p.format == SANE_FRAME_RGB) &&
                            (p.depth == 1 || p.depth == 8 || p.depth == 16) && p.bytes_per_line > 0;
    if (!streamable) {
        RawPage page;
        s = readPage(device, page);
        if (s != SANE_STATUS_GOOD)
            return s;
        dib = makeDib(page, xDpi, yDpi, info);
        return dib ? SANE_STATUS_GOOD : SANE_STATUS_NO_MEM;
    }

    // The common case: one frame of known height, converted row by row straight into the DIB.
    const bool color = p.format == SANE_FRAME_RGB;
    const int w = p.pixels_per_line;
    const int lines = p.lines;
    const std::size_t bpl = static_cast<std::size_t>(p.bytes_per_line);
    const DibLayout l = layoutFor(color, p.depth, w);
    dib = qbx::scanning::twainAllocUninitialised(l.header + l.stride * lines);
    if (!dib)
        return SANE_STATUS_NO_MEM;
    auto* base = static_cast<std::uint8_t*>(twainLock(dib));
    // Kept between pages of a batch (one worker thread reads them all).
    thread_local std::vector<std::uint8_t> staging;
    // The buffer holds whole lines up to 256 KiB, and always at least one: with bpl 3000, 87 lines
    // or 261000 bytes.
    staging.resize(std::max(bpl, (kChunk * 4 / bpl) * bpl));
    std::size_t have = 0;
    int row = 0;
    for (;;) {
        SANE_Int len = 0;
        // Each read appends after a partial line left over from the last one.
        s = device.read(staging.data() + have, static_cast<SANE_Int>(staging.size() - have), &len);
        if (s == SANE_STATUS_EOF)
            break;
        if (s != SANE_STATUS_GOOD) {
            qbx::scanning::twainFree(dib);
            dib = nullptr;
            return s;
        }
        have += static_cast<std::size_t>(std::max<SANE_Int>(len, 0));
        std::size_t used = 0;
        while (have - used >= bpl) {
            if (row < lines)
                convertRow(staging.data() + used, base + l.header + l.stride * (lines - 1 - row), l,
                           color, p.depth, w);
            ++row; // rows beyond the announced height are dropped
            used += bpl;
        }
        if (used) {
            // The incomplete tail moves to the front so the next read completes it.
            std::memmove(staging.data(), staging.data() + used, have - used);
            have -= used;
        }
    }
    int got = std::min(row, lines);
    // A page with no rows is freed and reported as an I/O error.
    if (got == 0) {
        qbx::scanning::twainFree(dib);
        dib = nullptr;
        return SANE_STATUS_IO_ERROR;
    }
    if (got < lines) {
        // A short page: its rows sit at the top of the bottom-up block; move them down.
        std::memmove(base + l.header, base + l.header + l.stride * (lines - got), l.stride * got);
    }
    // The header is written last, so its height is the number of rows received.
    writeHeader(base, l, w, got, xDpi, yDpi);
    fillInfo(info, l, color, w, got, xDpi, yDpi);
    return SANE_STATUS_GOOD;
}

} // namespace qbx::twaindsm
