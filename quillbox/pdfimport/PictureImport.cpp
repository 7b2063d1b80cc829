#include "quillbox/pdfimport/PictureImport.h"

#include "quillbox/imaging/BlankCheck.h"
#include "quillbox/imaging/JpegFile.h"
#include "quillbox/imaging/OutputFile.h"
#include "quillbox/imaging/TiffFile.h"
#include "quillbox/pages/PageStore.h"
#include "quillbox/pdfimport/QtImage.h"

#include <QImage>
#include <QImageReader>
#include <QStringList>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <vector>

#include <tiffio.h>

namespace qbx::pdfimport {

namespace {

namespace fs = std::filesystem;

std::string nameOf(const std::string& path) {
    return fs::path(path).filename().string();
}

// The first bytes of a file; an error text when it cannot be read as a file.
struct Head {
    std::string bytes;
    std::string error;
};

Head readHead(const std::string& path, std::size_t n) {
    std::error_code ec;
    if (fs::is_directory(path, ec))
        return {{}, "is a folder"};
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return {{}, std::strerror(errno)};
    Head head;
    head.bytes.resize(n);
    head.bytes.resize(std::fread(head.bytes.data(), 1, n, f));
    if (std::ferror(f))
        head.error = std::strerror(errno);
    std::fclose(f);
    return head;
}

bool isTiff(const std::string& b) {
    // Classic and BigTIFF, both byte orders.
    return b.size() >= 4 &&
           ((b.compare(0, 2, "II") == 0 && (b[2] == 42 || b[2] == 43) && b[3] == 0) ||
            (b.compare(0, 2, "MM") == 0 && b[2] == 0 && (b[3] == 42 || b[3] == 43)));
}

bool isPdf(const std::string& b) {
    return b.find("%PDF-") != std::string::npos;
}

// Qt's image reader told the format by the content alone, never by the file name.
std::unique_ptr<QImageReader> qtReader(const std::string& path) {
    auto reader = std::make_unique<QImageReader>(QString::fromStdString(path));
    reader->setDecideFormatFromContent(true);
    reader->setAutoTransform(true);
    // Qt's own limit (256 MB) is below a large colour scan; ours is the imaging layer's.
    reader->setAllocationLimit(int(imaging::kMaxPixelBytes >> 20));
    return reader;
}

// Whether the file records a resolution. Qt gives every picture one, its screen default where
// the file has none; a page keeps only what the file says (0: none, fitted to the paper).
bool recordsResolution(const std::string& path, const QByteArray& format) {
    if (format == "jpeg") {
        try {
            return imaging::readJpegInfo(path).dpi > 0;
        } catch (const imaging::ImageError&) {
            return false;
        }
    }
    const Head head = readHead(path, 1 << 16);
    const std::string& b = head.bytes;
    const auto u32 = [&](std::size_t at, bool big) {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= std::uint32_t(std::uint8_t(b[at + std::size_t(big ? i : 3 - i)])) << (24 - 8 * i);
        return v;
    };
    if (format == "bmp") // BITMAPINFOHEADER and later: horizontal pixels per metre at 38
        return b.size() >= 42 && u32(14, false) >= 40 && u32(38, false) > 0;
    if (format == "png") { // a pHYs chunk before the first IDAT
        for (std::size_t at = 8; at + 8 <= b.size();) {
            const std::string type = b.substr(at + 4, 4);
            if (type == "pHYs")
                return true;
            if (type == "IDAT" || type == "IEND")
                return false;
            at += 12 + std::size_t(u32(at, true));
        }
    }
    return false;
}

// --- TIFF -----------------------------------------------------------------------------------

struct TiffMessages {
    std::string error;
};

extern "C" int onPictureTiffError(TIFF*, void* user, const char*, const char* fmt, va_list ap) {
    auto* m = static_cast<TiffMessages*>(user);
    char buf[512];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    if (m->error.empty())
        m->error = buf;
    return 1; // handled: not printed on stderr
}

extern "C" int onPictureTiffWarning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
struct OptionsDeleter {
    void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

// The resolution of the current directory in pixels per metre; 0 where the file gives none.
int pixelsPerMetre(TIFF* tif, ttag_t tag) {
    float res = 0;
    uint16_t unit = RESUNIT_INCH;
    if (!TIFFGetField(tif, tag, &res) || !(res > 0) || !std::isfinite(res))
        return 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    double ppm = 0;
    if (unit == RESUNIT_INCH)
        ppm = res / 0.0254;
    else if (unit == RESUNIT_CENTIMETER)
        ppm = res * 100.0;
    return ppm >= 1 && ppm < 1e7 ? int(std::lround(ppm)) : 0;
}

// The current directory as a colour picture: whatever photometric, depth and compression
// libtiff's RGBA interface decodes, composed over white.
imaging::Image tiffPage(TIFF* tif, TiffMessages& messages) {
    char why[1024] = {0};
    if (!TIFFRGBAImageOK(tif, why))
        throw imaging::ImageError(why[0] ? why : "not a picture libtiff can decode");
    uint32_t width = 0, height = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    imaging::checkImageSize(width, height, imaging::PixelFormat::Bits32);
    std::vector<uint32_t> raster(std::size_t(width) * height);
    messages.error.clear();
    if (!TIFFReadRGBAImageOriented(tif, width, height, raster.data(), ORIENTATION_TOPLEFT, 0))
        throw imaging::ImageError(messages.error.empty() ? "damaged picture data" : messages.error);
    imaging::Image out(int(width), int(height), imaging::PixelFormat::Bits24,
                       imaging::Image::Uninitialized{});
    for (uint32_t y = 0; y < height; ++y) {
        const uint32_t* in = raster.data() + std::size_t(y) * width;
        std::uint8_t* o = out.row(int(y));
        for (uint32_t x = 0; x < width; ++x) {
            // libtiff hands colours premultiplied by their alpha: over white adds what is clear.
            const int clear = 255 - int(TIFFGetA(in[x]));
            *o++ = std::uint8_t(std::min(255, int(TIFFGetR(in[x])) + clear));
            *o++ = std::uint8_t(std::min(255, int(TIFFGetG(in[x])) + clear));
            *o++ = std::uint8_t(std::min(255, int(TIFFGetB(in[x])) + clear));
        }
    }
    const int xppm = pixelsPerMetre(tif, TIFFTAG_XRESOLUTION);
    const int yppm = pixelsPerMetre(tif, TIFFTAG_YRESOLUTION);
    if (xppm > 0)
        out.setPixelsPerMetre(xppm, yppm > 0 ? yppm : xppm);
    return out;
}

int readTiffPages(const std::string& path, const std::function<bool(imaging::Image&&)>& picture) {
    TiffMessages messages;
    std::unique_ptr<TIFFOpenOptions, OptionsDeleter> opts(TIFFOpenOptionsAlloc());
    if (!opts)
        throw std::bad_alloc();
    TIFFOpenOptionsSetErrorHandlerExtR(opts.get(), onPictureTiffError, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(opts.get(), onPictureTiffWarning, &messages);
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts.get(), static_cast<tmsize_t>(imaging::kMaxPixelBytes));
    std::unique_ptr<TIFF, TiffCloser> tif(TIFFOpenExt(path.c_str(), "r", opts.get()));
    if (!tif)
        throw PictureRefused(
            path, "damaged TIFF (" +
                      (messages.error.empty() ? "cannot be opened" : messages.error) + ")");
    int read = 0;
    int directory = 0;
    std::set<toff_t> seen; // a directory chain that loops back would never end
    do {
        ++directory;
        if (!seen.insert(TIFFCurrentDirOffset(tif.get())).second)
            break;
        uint32_t subfile = 0;
        // Reduced-resolution copies (thumbnails) are no pages of their own.
        if (TIFFGetField(tif.get(), TIFFTAG_SUBFILETYPE, &subfile) &&
            (subfile & FILETYPE_REDUCEDIMAGE))
            continue;
        imaging::Image page;
        try {
            page = tiffPage(tif.get(), messages);
        } catch (const imaging::ImageError& e) {
            throw PictureRefused(path, (directory > 1 || TIFFNumberOfDirectories(tif.get()) > 1
                                            ? "page " + std::to_string(directory) + " is damaged ("
                                            : std::string("damaged TIFF (")) +
                                           e.what() + ")");
        }
        ++read;
        if (!picture(std::move(page)))
            return read;
        messages.error.clear();
    } while (TIFFReadDirectory(tif.get()));
    if (!messages.error.empty())
        throw PictureRefused(path, "page " + std::to_string(directory + 1) + " is damaged (" +
                                       messages.error + ")");
    if (read == 0)
        throw PictureRefused(path, "the TIFF holds no page");
    return read;
}

// A JPEG that shows upright as it is (no orientation tag turning it) becomes the page's colour
// file unchanged, so its pixels are not coded a second time.
bool keepsAsItIs(const std::string& path) {
    const Head head = readHead(path, 3);
    if (head.bytes.size() < 3 || head.bytes[0] != '\xFF' || head.bytes[1] != '\xD8' ||
        head.bytes[2] != '\xFF')
        return false;
    const std::unique_ptr<QImageReader> reader = qtReader(path);
    return reader->canRead() && reader->format() == "jpeg" &&
           reader->transformation() == QImageIOHandler::TransformationNone;
}

// The colour file copied, the twin made from the decoded picture as SavePageImage makes it.
void storeUnchanged(const std::string& source, const imaging::Image& picture,
                    const std::string& target, const PictureOptions& how) {
    {
        imaging::OutputFile out(target, imaging::Existing::Keep);
        FILE* in = std::fopen(source.c_str(), "rb");
        if (!in)
            throw PictureRefused(source, std::strerror(errno));
        char buffer[1 << 16];
        std::size_t n = 0;
        bool failed = false;
        while (!failed && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0)
            failed = std::fwrite(buffer, 1, n, out.stream()) != n;
        failed = failed || std::ferror(in);
        std::fclose(in);
        if (failed)
            throw imaging::ImageError(
                imaging::fileMessage("Cannot write JPEG file", target, std::strerror(errno)));
        out.commit("Cannot write JPEG file");
    }
    const int h = picture.height();
    const auto afterRow = [&](int y) {
        if (how.dither.enhance && how.progress)
            how.progress("Dithering: " + std::to_string((y * 200LL + h) / (2LL * h)) + "%");
    };
    const std::string twin = imaging::twinPath(target);
    try {
        imaging::writeTiffG4(imaging::ditherFloydSteinberg(picture, how.dither, afterRow), twin);
    } catch (...) {
        // A new colour file never pairs with an old twin.
        std::remove(twin.c_str());
        throw;
    }
}

} // namespace

PictureRefused::PictureRefused(const std::string& path, const std::string& why)
    : Error(nameOf(path) + ": " + why), file_(nameOf(path)), why_(why) {}

FileKind fileKind(const std::string& path) {
    const Head head = readHead(path, 1024);
    if (!head.error.empty() || head.bytes.empty())
        return FileKind::Other;
    // A PDF's header may follow some other bytes; a picture whose text happens to hold it
    // still is a picture.
    if (head.bytes.rfind("%PDF-", 0) == 0)
        return FileKind::Pdf;
    if (isTiff(head.bytes) || qtReader(path)->canRead())
        return FileKind::Picture;
    return isPdf(head.bytes) ? FileKind::Pdf : FileKind::Other;
}

bool opensAsPdf(const std::string& path) {
    switch (fileKind(path)) {
    case FileKind::Pdf:
        return true;
    case FileKind::Picture:
        return false;
    case FileKind::Other:
        break;
    }
    std::string ext = fs::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return ext == ".pdf";
}

int readPictures(const std::string& path, const std::function<bool(imaging::Image&&)>& picture) {
    const Head head = readHead(path, 16);
    if (!head.error.empty())
        throw PictureRefused(path, head.error);
    if (head.bytes.empty())
        throw PictureRefused(path, "the file is empty");
    if (isTiff(head.bytes))
        return readTiffPages(path, picture);
    const std::unique_ptr<QImageReader> reader = qtReader(path);
    if (!reader->canRead())
        throw PictureRefused(path, "not a picture");
    const QByteArray qtFormat = reader->format(); // gone after a failure
    const std::string format = qtFormat.toUpper().toStdString();
    QImage image;
    if (!reader->read(&image) || image.isNull())
        throw PictureRefused(path, "damaged " + format + " picture (" +
                                       reader->errorString().toStdString() + ")");
    imaging::Image page;
    try {
        page = imageFromQImage(image);
    } catch (const imaging::ImageError& e) {
        throw PictureRefused(path, e.what());
    }
    if (!recordsResolution(path, qtFormat))
        page.setPixelsPerMetre(0, 0);
    image = QImage(); // only one copy of a large picture at a time
    (void)picture(std::move(page));
    return 1;
}

namespace {

// Picture pages get the blank check scanned pages get.
void markIfBlank(pages::PageStore& store, bool blank) {
    if (!blank)
        return;
    pages::PageMark mark;
    mark.blank = true;
    store.setMark(store.count() - 1, mark);
}

} // namespace

int addPictureFile(pages::PageStore& store, const std::string& path, const PictureOptions& how) {
    if (keepsAsItIs(path)) {
        imaging::Image picture;
        try {
            picture = imaging::readJpeg(path);
        } catch (const imaging::ImageError& e) {
            throw PictureRefused(path, std::string("damaged JPEG picture (") + e.what() + ")");
        }
        const std::string file = store.WriteNewPage(
            [&](const std::string& target) { storeUnchanged(path, picture, target, how); });
        const bool blank = imaging::checkBlankPicture(picture).blank();
        picture = imaging::Image();
        store.AddPage(file);
        store.setTitle(store.count() - 1, fs::path(path).stem().string());
        markIfBlank(store, blank);
        return 1;
    }
    int added = 0;
    readPictures(path, [&](imaging::Image&& picture) {
        if (how.cancel && how.cancel->load())
            return false;
        const std::string file = store.WriteNewPage([&](const std::string& target) {
            imaging::SavePageImage(picture, target, how.quality, how.dither, how.progress,
                                   imaging::Existing::Keep);
        });
        const bool blank = imaging::checkBlankPicture(picture).blank();
        picture = imaging::Image(); // freed before the page store decodes the page again
        store.AddPage(file);
        if (added++ == 0)
            store.setTitle(store.count() - 1, fs::path(path).stem().string());
        markIfBlank(store, blank);
        return true;
    });
    return added;
}

std::string pictureFilter() {
    QStringList patterns{"*.tif", "*.tiff"};
    for (const QByteArray& suffix : QImageReader::supportedImageFormats())
        patterns << "*." + QString::fromLatin1(suffix).toLower();
    patterns.removeDuplicates();
    return "Pictures (" + patterns.join(' ').toStdString() + ")|" +
           patterns.join(';').toStdString() + "|All files (*.*)|*.*";
}

} // namespace qbx::pdfimport
