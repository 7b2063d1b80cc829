#include "quillbox/imaging/JpegFile.h"

#include "quillbox/imaging/OutputFile.h"
#include "quillbox/imaging/PixelRows.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

namespace qbx::imaging {

// libjpeg reports fatal errors through error_exit, which must not return. We leave through
// longjmp back into small "phase" functions below that hold only trivially destructible locals,
// so no C++ frame is ever skipped; the phase returns false and the C++ caller throws.
namespace {

struct JpegErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

extern "C" void onJpegError(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

extern "C" void onJpegMessage(j_common_ptr cinfo, int level) {
    // Image data that ends early (at the end of the file or at the next marker) would otherwise
    // decode "successfully" with grey filler: for a page that is damage the user must hear of.
    if (level == -1 &&
        (cinfo->err->msg_code == JWRN_JPEG_EOF || cinfo->err->msg_code == JWRN_HIT_MARKER))
        onJpegError(cinfo);
}

extern "C" void onJpegOutput(j_common_ptr) {}

void installErrorManager(JpegErrorManager& err) {
    jpeg_std_error(&err.pub);
    err.pub.error_exit = onJpegError;
    err.pub.emit_message = onJpegMessage;
    err.pub.output_message = onJpegOutput;
    err.message[0] = '\0';
}

struct Decoder {
    jpeg_decompress_struct cinfo{};
    JpegErrorManager err{};
    bool created = false;
    ~Decoder() {
        if (created)
            jpeg_destroy_decompress(&cinfo);
    }
};

struct Encoder {
    jpeg_compress_struct cinfo{};
    JpegErrorManager err{};
    bool created = false;
    ~Encoder() {
        if (created)
            jpeg_destroy_compress(&cinfo);
    }
};

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Phase 1: header and output dimensions.
bool decodeHeader(Decoder* d, FILE* file, const unsigned char* mem, unsigned long size, int denom) {
    d->cinfo.err = &d->err.pub;
    installErrorManager(d->err);
    if (setjmp(d->err.jump))
        return false;
    d->created = true;
    jpeg_create_decompress(&d->cinfo);
    if (file)
        jpeg_stdio_src(&d->cinfo, file);
    else
        jpeg_mem_src(&d->cinfo, mem, size);
    jpeg_read_header(&d->cinfo, TRUE);
    d->cinfo.scale_num = 1;
    d->cinfo.scale_denom = static_cast<unsigned>(denom);
    if (denom > 1) {
        // A thumbnail: chroma needs no smooth upsampling at this size.
        d->cinfo.do_fancy_upsampling = FALSE;
    }
    switch (d->cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
        d->cinfo.out_color_space = JCS_GRAYSCALE;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        d->cinfo.out_color_space = JCS_CMYK;
        break;
    default:
        d->cinfo.out_color_space = JCS_RGB;
        break;
    }
    jpeg_calc_output_dimensions(&d->cinfo);
    return true;
}

// Phase 2: pixel rows into a buffer of `height` rows of `stride` bytes.
// Phase 2: pixel rows into a buffer of `rows` rows of `stride` bytes. When the buffer is
// narrower or shorter than the decoded picture (a thumbnail cut to whole quarters), each line
// goes through `scratch` (one full decoded line) and only its start is kept.
bool decodeRows(Decoder* d, unsigned char* base, std::size_t stride, unsigned rows,
                unsigned char* scratch) {
    if (setjmp(d->err.jump))
        return false;
    jpeg_start_decompress(&d->cinfo);
    while (d->cinfo.output_scanline < d->cinfo.output_height) {
        const unsigned y = d->cinfo.output_scanline;
        unsigned char* target = base + static_cast<std::size_t>(y) * stride;
        JSAMPROW row = scratch ? scratch : target;
        jpeg_read_scanlines(&d->cinfo, &row, 1);
        if (scratch && y < rows)
            std::memcpy(target, scratch, stride);
    }
    jpeg_finish_decompress(&d->cinfo);
    return true;
}

int densityToDpi(int unit, int density) {
    if (unit == 1)
        return density;
    if (unit == 2)
        return dpiFromPixelsPerMetre(density * 100);
    return 0;
}

void setResolution(Image& image, const jpeg_decompress_struct& c) {
    if (c.density_unit == 1)
        image.setDpi(c.X_density, c.Y_density);
    else if (c.density_unit == 2)
        image.setPixelsPerMetre(c.X_density * 100, c.Y_density * 100);
}

[[noreturn]] void fail(const Decoder& d, const std::string& name) {
    throw ImageError(fileMessage("Cannot read JPEG file", name, d.err.message));
}

JpegInfo headerInfo(const jpeg_decompress_struct& c) {
    JpegInfo info;
    info.width = static_cast<int>(c.image_width);
    info.height = static_cast<int>(c.image_height);
    info.dpi = densityToDpi(c.density_unit, c.X_density);
    info.dpiY = densityToDpi(c.density_unit, c.Y_density);
    info.components = c.num_components;
    return info;
}

// Even the most compressed JPEG spends a few bits on every 8 × 8 block, so a header that claims
// far more pixels than its data could describe is a lie; refusing it keeps a tiny file from
// making us allocate hundreds of megabytes. The bound is generous: 1024 pixels per byte.
bool plausibleSize(const jpeg_decompress_struct& c, std::size_t dataBytes) {
    const double pixels = static_cast<double>(c.image_width) * c.image_height;
    return pixels <= 1024.0 * static_cast<double>(dataBytes) + (1 << 20);
}

// `cut`: keep only (width div 4) × (height div 4) pixels of a quarter-scale decode (whose size
// libjpeg rounds up).
Image decode(FILE* file, const unsigned char* mem, std::size_t size, JpegScale scale,
             const std::string& name, JpegInfo* info = nullptr, bool cut = false) {
    auto d = std::make_unique<Decoder>();
    if (!decodeHeader(d.get(), file, mem, static_cast<unsigned long>(size),
                      static_cast<int>(scale)))
        fail(*d, name);
    const jpeg_decompress_struct& c = d->cinfo;
    if (!plausibleSize(c, size))
        throw ImageError(fileMessage("Cannot read JPEG file", name,
                                     "the file is too small for the picture size it claims"));
    if (info)
        *info = headerInfo(c);
    int comps = c.output_components;
    PixelFormat format = comps == 1   ? PixelFormat::Bits8
                         : comps == 3 ? PixelFormat::Bits24
                                      : PixelFormat::Bits32;
    Image image;
    try {
        const bool quarterCut = cut && scale == JpegScale::Quarter;
        const int w =
            quarterCut ? static_cast<int>(c.image_width / 4) : static_cast<int>(c.output_width);
        const int h =
            quarterCut ? static_cast<int>(c.image_height / 4) : static_cast<int>(c.output_height);
        image = Image(w, h, format, Image::Uninitialized{});
    } catch (const ImageError& e) {
        throw ImageError(fileMessage("Cannot read JPEG file", name, e.what()));
    }
    std::vector<unsigned char> scratch;
    if (static_cast<JDIMENSION>(image.width()) != c.output_width ||
        static_cast<JDIMENSION>(image.height()) != c.output_height)
        scratch.resize(static_cast<std::size_t>(c.output_width) * comps);
    if (!decodeRows(d.get(), image.data(), image.stride(), static_cast<unsigned>(image.height()),
                    scratch.empty() ? nullptr : scratch.data()))
        fail(*d, name);
    setResolution(image, c);
    if (comps == 4) {
        // Adobe writes CMYK inverted (the common case); plain CMYK is stored as ink amounts.
        bool inverted = c.saw_Adobe_marker;
        Image rgb(image.width(), image.height(), PixelFormat::Bits24);
        rgb.setPixelsPerMetre(image.xPixelsPerMetre(), image.yPixelsPerMetre());
        for (int y = 0; y < image.height(); ++y) {
            const std::uint8_t* s = image.row(y);
            std::uint8_t* t = rgb.row(y);
            for (int x = 0; x < image.width(); ++x, s += 4, t += 3) {
                int k = inverted ? s[3] : 255 - s[3];
                for (int i = 0; i < 3; ++i) {
                    int v = inverted ? s[i] : 255 - s[i];
                    t[i] = static_cast<std::uint8_t>(v * k / 255);
                }
            }
        }
        return rgb;
    }
    return image;
}

FilePtr openForReading(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        throw ImageError(fileMessage("Cannot read JPEG file", path, std::strerror(errno)));
    return FilePtr(f);
}

// What the encoder is told about the rows it is given.
struct RowLayout {
    int width = 0, height = 0;
    int components = 3;
    J_COLOR_SPACE space = JCS_RGB;
    int dpiX = 0, dpiY = 0;
};

// Encoding in one phase: every buffer is allocated by the caller beforehand. `rowAt(y)` gives
// row y in the layout's colour space.
template <class RowAt>
bool encodeRows(Encoder* e, FILE* out, const RowLayout& layout, int quality, RowAt rowAt) {
    e->cinfo.err = &e->err.pub;
    installErrorManager(e->err);
    if (setjmp(e->err.jump))
        return false;
    e->created = true;
    jpeg_create_compress(&e->cinfo);
    jpeg_stdio_dest(&e->cinfo, out);
    jpeg_compress_struct& c = e->cinfo;
    c.image_width = static_cast<JDIMENSION>(layout.width);
    c.image_height = static_cast<JDIMENSION>(layout.height);
    c.input_components = layout.components;
    c.in_color_space = layout.space;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    c.write_JFIF_header = TRUE;
    c.density_unit = 1;
    c.X_density = static_cast<UINT16>(std::clamp(layout.dpiX, 0, 65535));
    c.Y_density = static_cast<UINT16>(std::clamp(layout.dpiY, 0, 65535));
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = rowAt(static_cast<int>(c.next_scanline));
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    return true;
}

template <class RowAt>
void writeRows(const RowLayout& layout, const std::string& path, int quality, Existing existing,
               bool durable, RowAt rowAt) {
    if (layout.width <= 0 || layout.height <= 0)
        throw ImageError(fileMessage("Cannot write JPEG file", path, "the picture is empty"));
    if (layout.width > JPEG_MAX_DIMENSION || layout.height > JPEG_MAX_DIMENSION)
        throw ImageError(
            fileMessage("Cannot write JPEG file", path, "the picture is too large for JPEG"));
    OutputFile out(path, existing);
    out.syncData(durable);
    auto e = std::make_unique<Encoder>();
    if (!encodeRows(e.get(), out.stream(), layout, quality, rowAt))
        throw ImageError(fileMessage("Cannot write JPEG file", path, e->err.message));
    out.commit("Cannot write JPEG file");
}

} // namespace

JpegInfo readJpegInfo(const std::string& path) {
    FilePtr f = openForReading(path);
    auto d = std::make_unique<Decoder>();
    if (!decodeHeader(d.get(), f.get(), nullptr, 0, 1))
        fail(*d, path);
    return headerInfo(d->cinfo);
}

Image readJpeg(const std::string& path, JpegScale scale, JpegInfo* info) {
    // The whole file in memory lets libjpeg-turbo take its fast Huffman path almost always; fed
    // 4 KiB at a time it falls back to the slow one near the end of every chunk.
    ByteBuffer bytes = readFileBytes(path, "Cannot read JPEG file", 1LL << 31);
    return decode(nullptr, bytes.data(), bytes.size(), scale, path, info);
}

Image readJpegThumbnail(const std::string& path, JpegInfo* info) {
    ByteBuffer bytes = readFileBytes(path, "Cannot read JPEG file", 1LL << 31);
    return decode(nullptr, bytes.data(), bytes.size(), JpegScale::Quarter, path, info, true);
}

Image readJpegMemory(const void* data, std::size_t size, JpegScale scale, const std::string& name) {
    return decode(nullptr, static_cast<const unsigned char*>(data), size, scale, name);
}

void writeJpeg(const Image& image, const std::string& path, int quality, Existing existing,
               bool durable) {
    RowLayout layout{image.width(), image.height(), 3, JCS_RGB, image.dpi(), image.dpiY()};
    if (image.format() == PixelFormat::Bits24) {
        writeRows(layout, path, quality, existing, durable,
                  [&](int y) { return const_cast<JSAMPROW>(image.row(y)); });
    } else if (image.format() == PixelFormat::Bits32) {
        layout.components = 4;
        layout.space = JCS_EXT_RGBX;
        writeRows(layout, path, quality, existing, durable,
                  [&](int y) { return const_cast<JSAMPROW>(image.row(y)); });
    } else {
        std::vector<unsigned char> scratch(static_cast<std::size_t>(image.width()) * 3);
        writeRows(layout, path, quality, existing, durable, [&](int y) {
            rowToRgb24(image, y, scratch.data());
            return scratch.data();
        });
    }
}

void writeJpeg(const PixelRows& pixels, const std::string& path, int quality, Existing existing,
               bool durable) {
    if (!pixels.data && pixels.width > 0 && pixels.height > 0)
        throw ImageError(fileMessage("Cannot write JPEG file", path, "the picture is empty"));
    RowLayout layout{pixels.width, pixels.height, 4, JCS_EXT_BGRX, pixels.dpiX, pixels.dpiY};
    switch (pixels.order) {
    case PixelOrder::Rgb:
        layout.components = 3;
        layout.space = JCS_RGB;
        break;
    case PixelOrder::Rgbx:
        layout.space = JCS_EXT_RGBX;
        break;
    case PixelOrder::Bgrx:
        break;
    }
    writeRows(layout, path, quality, existing, durable, [&](int y) {
        return const_cast<JSAMPROW>(pixels.data + static_cast<std::size_t>(y) * pixels.stride);
    });
}

} // namespace qbx::imaging
