#include "quillbox/imaging/TiffFile.h"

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
    std::string error;
};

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

extern "C" int onTiffWarning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

struct OptionsDeleter {
    void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};
struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

TIFF* openTiff(const std::string& path, const char* mode, TiffMessages& messages) {
    std::unique_ptr<TIFFOpenOptions, OptionsDeleter> opts(TIFFOpenOptionsAlloc());
    if (!opts)
        throw std::bad_alloc();
    TIFFOpenOptionsSetErrorHandlerExtR(opts.get(), onTiffError, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(opts.get(), onTiffWarning, &messages);
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts.get(), static_cast<tmsize_t>(kMaxPixelBytes));
    return TIFFOpenExt(path.c_str(), mode, opts.get());
}

std::string reason(const TiffMessages& m, const char* fallback) {
    return m.error.empty() ? std::string(fallback) : m.error;
}

bool blackIsIndexOne(const Image& image) {
    const auto& p = image.palette();
    if (p.size() < 2)
        return false;
    auto lum = [](Rgb c) { return int{c.r} + c.g + c.b; };
    return lum(p[1]) < lum(p[0]);
}

std::string tiffDateTime(const LocalTime& t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d:%02d:%02d %02d:%02d:%02d", t.year % 10000, t.month, t.day,
                  t.hour, t.minute, t.second);
    return buf;
}

} // namespace

struct TiffG4Writer::State {
    State(const std::string& p) : out(p) {}
    OutputFile out;
    TiffMessages messages;
    TiffPtr tif;
    std::uint32_t height = 0;
    std::uint32_t next = 0;
    std::vector<std::uint8_t> scratch; // libtiff's fax encoder may scribble on its input

    [[noreturn]] void fail(const char* fallback) {
        throw ImageError(
            fileMessage("Cannot write TIFF file", out.path(), reason(messages, fallback)));
    }
};

TiffG4Writer::TiffG4Writer(const std::string& path, int width, int height, int xDpi, int yDpi,
                           const LocalTime& writtenAt)
    : state_(nullptr) {
    if (width <= 0 || height <= 0)
        throw ImageError(fileMessage("Cannot write TIFF file", path, "the picture is empty"));
    auto st = std::make_unique<State>(path);
    st->out.closeStream();
    TIFF* raw = openTiff(st->out.tempPath(), "w", st->messages);
    if (!raw)
        st->fail("cannot create the file");
    st->tif.reset(raw);
    st->height = static_cast<std::uint32_t>(height);
    st->scratch.resize((static_cast<std::size_t>(width) + 7) / 8);
    const std::string stamp = tiffDateTime(writtenAt);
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
    state_ = st.release();
}

TiffG4Writer::~TiffG4Writer() {
    delete state_;
}

void TiffG4Writer::writeRow(const std::uint8_t* row) {
    State& st = *state_;
    if (st.next >= st.height)
        throw ImageError(fileMessage("Cannot write TIFF file", st.out.path(), "too many rows"));
    std::copy(row, row + st.scratch.size(), st.scratch.begin());
    if (TIFFWriteScanline(st.tif.get(), st.scratch.data(), st.next, 0) < 0)
        st.fail("write error");
    ++st.next;
}

void TiffG4Writer::commit() {
    State& st = *state_;
    if (st.next != st.height)
        throw ImageError(fileMessage("Cannot write TIFF file", st.out.path(), "rows missing"));
    const bool ok = TIFFWriteDirectory(st.tif.get()) && TIFFFlush(st.tif.get());
    st.tif.reset();
    if (!ok || !st.messages.error.empty())
        st.fail("write error");
    st.out.commit("Cannot write TIFF file");
}

void writeTiffG4(const Image& bilevel, const std::string& path, const LocalTime& writtenAt) {
    const char* what = "Cannot write TIFF file";
    if (bilevel.format() != PixelFormat::Bits1)
        throw ImageError(fileMessage(what, path, "the picture is not black and white"));
    if (bilevel.empty())
        throw ImageError(fileMessage(what, path, "the picture is empty"));
    TiffG4Writer writer(path, bilevel.width(), bilevel.height(), bilevel.dpi(), bilevel.dpiY(),
                        writtenAt);
    // Rows go out as they are when a set bit is black, else inverted.
    const bool invert = !blackIsIndexOne(bilevel);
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
    std::uint16_t bits = 1, spp = 1, photometric = PHOTOMETRIC_MINISWHITE, unit = RESUNIT_INCH;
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
    try {
        checkImageSize(w, h, PixelFormat::Bits1);
        image = Image(static_cast<int>(w), static_cast<int>(h), PixelFormat::Bits1,
                      Image::Uninitialized{});
    } catch (const ImageError& e) {
        throw ImageError(fileMessage(what, path, e.what()));
    }
    if (TIFFScanlineSize(raw) != static_cast<tmsize_t>(image.stride()))
        throw ImageError(fileMessage(what, path, reason(messages, "unexpected row size")));
    for (std::uint32_t y = 0; y < h; ++y) {
        if (TIFFReadScanline(raw, image.row(static_cast<int>(y)), y, 0) < 0)
            throw ImageError(fileMessage(what, path, reason(messages, "damaged image data")));
    }
    if (!messages.error.empty())
        throw ImageError(fileMessage(what, path, messages.error));
    if (photometric == PHOTOMETRIC_MINISWHITE)
        image.setPalette({Rgb{255, 255, 255}, Rgb{0, 0, 0}});

    float xres = 0, yres = 0;
    TIFFGetFieldDefaulted(raw, TIFFTAG_RESOLUTIONUNIT, &unit);
    bool hasX = TIFFGetField(raw, TIFFTAG_XRESOLUTION, &xres);
    bool hasY = TIFFGetField(raw, TIFFTAG_YRESOLUTION, &yres);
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
