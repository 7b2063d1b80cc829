/*
 * Reads and writes one-bit TIFF files through libtiff, with every handle opened by openTiff so
 * that its errors go to a TiffMessages of its own instead of libtiff's shared handlers. Writing
 * goes through TiffG4Writer, whose State owns an OutputFile, the libtiff handle on its temporary
 * path and a G4Encoder that collects the rows. commit encodes the single strip, hands it to
 * libtiff raw with the tags and then renames the file. writeTiffG4 feeds a whole Bits1 picture
 * through that writer, and readTiff checks the tags, tries decodeOwnStrip first and falls back to
 * libtiff's scanline reader.
 */
#include "quillbox/imaging/TiffFile.h"

#include "quillbox/imaging/G4Codec.h"
#include "quillbox/imaging/OutputFile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <tiffio.h>

namespace qbx::imaging {

namespace {

// Errors and warnings of one TIFF handle land here instead of libtiff's global handlers
// (which print to stderr and are shared by every thread).
struct TiffMessages {
    // The first error reported on the handle; later ones are dropped by onTiffError, so the
    // message names the earliest failure. Empty means no error so far.
    std::string error;
};

// Registered per handle through the open options, with `user` being the TiffMessages given to
// openTiff. The text is formatted into 512 bytes, so a longer message is cut short.
extern "C" int onTiffError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
    auto* m = static_cast<TiffMessages*>(user);
    char buf[512];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    if (m->error.empty()) {
        m->error = buf;
        (void)module;
    }
    return 1; // handled: do not call the global handler
}

// Warnings are swallowed: returning 1 marks them handled, so nothing reaches stderr and nothing is
// recorded.
extern "C" int onTiffWarning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

// Frees the open options when openTiff returns, after TIFFOpenExt has taken them.
struct OptionsDeleter {
    void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};
// Lets TiffPtr close a handle on every path, including each throw in readTiff and in a failing
// writer.
struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// Returns null on failure, with libtiff's reason in `messages` when it gave one. `messages` must
// outlive the handle, since the handlers keep its address. Single allocations are capped at
// kMaxPixelBytes, so a file declaring huge sizes fails inside libtiff instead of allocating them.
TIFF* openTiff(const std::string& path, const char* mode, TiffMessages& messages) {
    std::unique_ptr<TIFFOpenOptions, OptionsDeleter> opts(TIFFOpenOptionsAlloc());
    if (!opts)
        throw std::bad_alloc();
    TIFFOpenOptionsSetErrorHandlerExtR(opts.get(), onTiffError, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(opts.get(), onTiffWarning, &messages);
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts.get(), static_cast<tmsize_t>(kMaxPixelBytes));
    return TIFFOpenExt(path.c_str(), mode, opts.get());
}

// The first libtiff error when there was one, else the caller's description of the step that
// failed.
std::string reason(const TiffMessages& m, const char* fallback) {
    return m.error.empty() ? std::string(fallback) : m.error;
}

// True when palette entry 1 is darker than entry 0, by the plain sum of R, G and B: for {white,
// black} that is 0 < 765, so index 1 is black. With fewer than two entries, index 0 counts as
// black and writeTiffG4 inverts.
bool blackIsIndexOne(const Image& image) {
    const auto& p = image.palette();
    if (p.size() < 2)
        return false;
    auto lum = [](Rgb c) { return int{c.r} + c.g + c.b; };
    return lum(p[1]) < lum(p[0]);
}

// The year is taken modulo 10000 so it stays four digits and, for in-range fields, the text fits
// the 32-byte buffer.
std::string tiffDateTime(const LocalTime& t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d:%02d:%02d %02d:%02d:%02d", t.year % 10000, t.month, t.day,
                  t.hour, t.minute, t.second);
    return buf;
}

// Decodes the picture's strip with our own Group 4 decoder when the file is laid out as our
// writer makes it (one strip, Compression 4, bits in the usual order, no coding options): on
// dithered twins it takes about half the time of libtiff's. False for any other file and any
// strip the decoder finds malformed, leaving `messages` as they were, so that libtiff reads and
// reports those exactly as before.
bool decodeOwnStrip(TIFF* tif, Image& image, TiffMessages& messages) {
    // The error text on entry, restored by `declined` so that anything libtiff reported while this
    // path looked at the strip cannot make readTiff fail after the fallback succeeds.
    const std::string before = messages.error;
    const auto declined = [&] {
        messages.error = before;
        return false;
    };
    std::uint16_t compression = 0, fillOrder = FILLORDER_MSB2LSB;
    std::uint32_t options = 0, rowsPerStrip = 0;
    if (!TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression) ||
        compression != COMPRESSION_CCITTFAX4)
        return declined();
    TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fillOrder);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    const auto height = static_cast<std::uint32_t>(image.height());
    // RowsPerStrip at least the height means the single strip holds every row; the writer's
    // 2147483647 always passes.
    if (fillOrder != FILLORDER_MSB2LSB || TIFFNumberOfStrips(tif) != 1 || rowsPerStrip < height)
        return declined();
    if (TIFFGetField(tif, TIFFTAG_GROUP4OPTIONS, &options) && options != 0)
        return declined();
    // Even the worst rows code to a few bits a pixel; a larger count, or one past the end of
    // the file, is a broken file.
    const std::uint64_t bytes = TIFFGetStrileByteCount(tif, 0);
    // With a stride of 320 bytes and 3508 rows the cap is 8 × 320 × 3508 + 64 = 8,980,544 bytes,
    // unless kMaxPixelBytes is smaller.
    const std::uint64_t limit = std::min<std::uint64_t>(
        8 * std::uint64_t{image.stride()} * height + 64, std::uint64_t{kMaxPixelBytes});
    const std::uint64_t offset = TIFFGetStrileOffset(tif, 0);
    const std::uint64_t fileSize = TIFFGetSizeProc(tif)(TIFFClientdata(tif));
    // The last test is written as a subtraction so that offset + bytes cannot overflow; offset >
    // fileSize is checked first so the subtraction cannot wrap.
    if (bytes == 0 || bytes > limit || offset > fileSize || bytes > fileSize - offset)
        return declined();
    // Reads the strip's bytes undecoded and decodes them straight into the picture's rows. On a
    // short read or a decoder rejection, the fallback in readTiff rewrites every row, so partly
    // decoded rows do not survive.
    std::vector<std::uint8_t> strip(static_cast<std::size_t>(bytes));
    if (TIFFReadRawStrip(tif, 0, strip.data(), static_cast<tmsize_t>(bytes)) !=
            static_cast<tmsize_t>(bytes) ||
        !decodeG4(strip.data(), strip.size(), image.width(), image.height(), image.row(0),
                  image.stride()))
        return declined();
    return true;
}

} // namespace

// Everything one writer owns; TiffFile.h sees only the forward declaration. `next` counts the rows
// received so far, against `height`.
struct TiffG4Writer::State {
    State(const std::string& p) : out(p) {}
    OutputFile out;
    TiffMessages messages;
    // Declared after `out` and `messages`, so it is destroyed before them: the handle is closed
    // while the TiffMessages its handlers point to still exists, and before `out` goes.
    TiffPtr tif;
    std::uint32_t height = 0;
    std::uint32_t next = 0;
    // Our own coder makes the strip (libtiff's is slow on dithered rows); libtiff writes it
    // into the file with the tags.
    std::unique_ptr<G4Encoder> encoder;

    // Throws with libtiff's first error if there was one, else `fallback`, naming out.path().
    [[noreturn]] void fail(const char* fallback) {
        throw ImageError(
            fileMessage("Cannot write TIFF file", out.path(), reason(messages, fallback)));
    }
};

TiffG4Writer::TiffG4Writer(const std::string& path, int width, int height, int xDpi, int yDpi,
                           const LocalTime& writtenAt)
    : state_(nullptr) {
    // A zero or negative size is refused before any file is created.
    if (width <= 0 || height <= 0)
        throw ImageError(fileMessage("Cannot write TIFF file", path, "the picture is empty"));
    auto st = std::make_unique<State>(path);
    // The OutputFile's own stream is closed because libtiff opens the temporary path itself on the
    // next line; the OutputFile still supplies the names and the final rename.
    st->out.closeStream();
    TIFF* raw = openTiff(st->out.tempPath(), "w", st->messages);
    if (!raw)
        st->fail("cannot create the file");
    st->tif.reset(raw);
    st->height = static_cast<std::uint32_t>(height);
    st->encoder = std::make_unique<G4Encoder>(width);
    const std::string stamp = tiffDateTime(writtenAt);
    // The first refused tag stops the chain and fails the constructor; `st` then frees the state
    // and with it the open handle.
    const bool ok = TIFFSetField(raw, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(width)) &&
                    TIFFSetField(raw, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(height)) &&
                    TIFFSetField(raw, TIFFTAG_BITSPERSAMPLE, 1) &&
                    TIFFSetField(raw, TIFFTAG_SAMPLESPERPIXEL, 1) &&
                    TIFFSetField(raw, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4) &&
                    TIFFSetField(raw, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE) &&
                    TIFFSetField(raw, TIFFTAG_ROWSPERSTRIP, std::uint32_t{2147483647}) &&
                    TIFFSetField(raw, TIFFTAG_XRESOLUTION, static_cast<double>(xDpi)) &&
                    TIFFSetField(raw, TIFFTAG_YRESOLUTION, static_cast<double>(yDpi)) &&
                    TIFFSetField(raw, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) &&
                    TIFFSetField(raw, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
                    TIFFSetField(raw, TIFFTAG_SOFTWARE, kTiffSoftware) &&
                    TIFFSetField(raw, TIFFTAG_DATETIME, stamp.c_str());
    if (!ok)
        st->fail("cannot set the tags");
    // Ownership passes to state_ only after every step succeeded; the destructor deletes it, which
    // for an uncommitted writer closes the handle and drops the encoder.
    state_ = st.release();
}

TiffG4Writer::~TiffG4Writer() {
    delete state_;
}

void TiffG4Writer::writeRow(const std::uint8_t* row) {
    State& st = *state_;
    // Rows past the declared height are refused without touching the encoder or `next`.
    if (st.next >= st.height)
        throw ImageError(fileMessage("Cannot write TIFF file", st.out.path(), "too many rows"));
    st.encoder->addRow(row);
    ++st.next;
}

void TiffG4Writer::commit() {
    State& st = *state_;
    // Fewer rows than declared throw and leave the writer uncommitted, so the final path is not
    // replaced.
    if (st.next != st.height)
        throw ImageError(fileMessage("Cannot write TIFF file", st.out.path(), "rows missing"));
    std::vector<std::uint8_t> strip = st.encoder->finish();
    st.encoder.reset();
    // Strip 0 is written raw because the encoder has already coded it; then the directory with the
    // tags is written, and the file is flushed.
    const bool ok =
        TIFFWriteRawStrip(st.tif.get(), 0, strip.data(), static_cast<tmsize_t>(strip.size())) ==
            static_cast<tmsize_t>(strip.size()) &&
        TIFFWriteDirectory(st.tif.get()) && TIFFFlush(st.tif.get());
    // The handle is closed before the check, so anything reported while closing is checked as
    // well.
    st.tif.reset();
    if (!ok || !st.messages.error.empty())
        st.fail("write error");
    // Only now does the temporary file take the final path.
    st.out.commit("Cannot write TIFF file");
}

void writeTiffG4(const Image& bilevel, const std::string& path, const LocalTime& writtenAt) {
    const char* what = "Cannot write TIFF file";
    // Non-one-bit and empty pictures are refused before the writer opens anything, so no temporary
    // file is made for them.
    if (bilevel.format() != PixelFormat::Bits1)
        throw ImageError(fileMessage(what, path, "the picture is not black and white"));
    if (bilevel.empty())
        throw ImageError(fileMessage(what, path, "the picture is empty"));
    TiffG4Writer writer(path, bilevel.width(), bilevel.height(), bilevel.dpi(), bilevel.dpiY(),
                        writtenAt);
    // Rows go out as they are when a set bit is black, else inverted.
    const bool invert = !blackIsIndexOne(bilevel);
    // One reusable row the size of the picture's stride, used only when rows must be inverted.
    std::vector<std::uint8_t> row(bilevel.stride());
    for (int y = 0; y < bilevel.height(); ++y) {
        const std::uint8_t* r = bilevel.row(y);
        if (invert) {
            for (std::size_t i = 0; i < row.size(); ++i)
                row[i] = static_cast<std::uint8_t>(~r[i]);
            r = row.data();
        }
        writer.writeRow(r);
    }
    writer.commit();
}

void writeTiffG4(const Image& bilevel, const std::string& path) {
    writeTiffG4(bilevel, path, SystemClock().now());
}

Image readTiff(const std::string& path) {
    const char* what = "Cannot read TIFF file";
    TiffMessages messages;
    TIFF* raw = openTiff(path, "r", messages);
    if (!raw) {
        // libtiff reports a missing file through the handler; add the system's reason if not.
        std::string why = messages.error.empty() ? std::strerror(errno) : messages.error;
        throw ImageError(fileMessage(what, path, why));
    }
    TiffPtr tif(raw);
    std::uint32_t w = 0, h = 0;
    // Defaults for tags a file may lack. A missing PhotometricInterpretation is read as 0, a set
    // bit black, as this writer writes.
    std::uint16_t bits = 1, spp = 1, photometric = PHOTOMETRIC_MINISWHITE, unit = RESUNIT_INCH;
    // Width and height stay 0 when missing, and the empty check below then refuses the file.
    TIFFGetField(raw, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(raw, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(raw, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(raw, TIFFTAG_SAMPLESPERPIXEL, &spp);
    if (!TIFFGetField(raw, TIFFTAG_PHOTOMETRIC, &photometric))
        photometric = PHOTOMETRIC_MINISWHITE;
    if (bits != 1 || spp != 1 ||
        (photometric != PHOTOMETRIC_MINISWHITE && photometric != PHOTOMETRIC_MINISBLACK))
        throw ImageError(fileMessage(what, path, "not a black-and-white TIFF"));
    if (TIFFIsTiled(raw))
        throw ImageError(fileMessage(what, path, "tiled TIFF files are not supported"));
    if (w == 0 || h == 0)
        throw ImageError(fileMessage(what, path, "the picture is empty"));
    Image image;
    // checkImageSize refuses sizes an Image cannot hold; its ImageError is thrown again with the
    // file name. Leaving the picture uninitialized is fine because both decode paths fill every
    // row.
    try {
        checkImageSize(w, h, PixelFormat::Bits1);
        image = Image(static_cast<int>(w), static_cast<int>(h), PixelFormat::Bits1,
                      Image::Uninitialized{});
    } catch (const ImageError& e) {
        throw ImageError(fileMessage(what, path, e.what()));
    }
    // Both decode paths write whole rows straight into the picture's memory, so libtiff's row size
    // must equal the stride: a width of 2481 needs 311 bytes a row on both sides.
    if (TIFFScanlineSize(raw) != static_cast<tmsize_t>(image.stride()))
        throw ImageError(fileMessage(what, path, reason(messages, "unexpected row size")));
    if (!decodeOwnStrip(raw, image, messages)) {
        for (std::uint32_t y = 0; y < h; ++y) {
            if (TIFFReadScanline(raw, image.row(static_cast<int>(y)), y, 0) < 0)
                throw ImageError(fileMessage(what, path, reason(messages, "damaged image data")));
        }
    }
    // An error libtiff reported without failing a call still makes the read fail.
    if (!messages.error.empty())
        throw ImageError(fileMessage(what, path, messages.error));
    // MINISBLACK files keep the palette a new Bits1 Image already has.
    if (photometric == PHOTOMETRIC_MINISWHITE)
        image.setPalette({Rgb{255, 255, 255}, Rgb{0, 0, 0}});

    float xres = 0, yres = 0;
    TIFFGetFieldDefaulted(raw, TIFFTAG_RESOLUTIONUNIT, &unit);
    bool hasX = TIFFGetField(raw, TIFFTAG_XRESOLUTION, &xres);
    bool hasY = TIFFGetField(raw, TIFFTAG_YRESOLUTION, &yres);
    // Gives 0 for a missing, non-positive, NaN (the !(res > 0) test) or above-1e6 value, and for
    // any unit other than inch or centimetre. Inches are rounded to whole dpi first (299.6 becomes
    // 300), while 118.11 per centimetre gives round(11811) = 11811 per metre.
    auto ppm = [&](bool has, float res) -> int {
        if (!has || !(res > 0) || res > 1e6f)
            return 0;
        if (unit == RESUNIT_INCH)
            return pixelsPerMetreFromDpi(static_cast<int>(std::nearbyint(res)));
        if (unit == RESUNIT_CENTIMETER)
            return static_cast<int>(std::nearbyint(res * 100.0));
        return 0;
    };
    image.setPixelsPerMetre(ppm(hasX, xres), ppm(hasY, yres));
    return image;
}

} // namespace qbx::imaging
