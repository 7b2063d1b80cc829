#include "quillbox/imaging/PageImage.h"

#include "quillbox/imaging/BmpFile.h"
#include "quillbox/imaging/JpegFile.h"
#include "quillbox/imaging/OutputFile.h"
#include "quillbox/imaging/TiffFile.h"
#include "quillbox/imaging/Transform.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <limits>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace qbx::imaging {

namespace {

std::string lowerExtension(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    std::string ext = path.substr(dot);
    for (auto& ch : ext)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return ext;
}

void writeTwin(const Image& mono, const std::string& twin) {
    try {
        writeTiffG4(mono, twin);
    } catch (const ImageError& e) {
        throw ImageError("The black-and-white copy of the page was not written. " +
                         std::string(e.what()));
    }
}

} // namespace

std::string twinPath(const std::string& colourPath) {
    std::size_t slash = colourPath.find_last_of('/');
    std::size_t dot = colourPath.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return colourPath + ".tif";
    return colourPath.substr(0, dot) + ".tif";
}

void SavePageImage(const Image& image, const std::string& colourPath, int quality,
                   const DitherOptions& dither, const ProgressCallback& progress) {
    // The colour file is encoded on a second thread from the caller's unchanged picture while
    // this thread enhances and dithers row by row; neither writes to the picture.
    std::exception_ptr colourError;
    auto writeColour = [&] {
        try {
            writeJpeg(image, colourPath, quality);
        } catch (...) {
            colourError = std::current_exception();
        }
    };
    std::thread worker;
    try {
        worker = std::thread(writeColour);
    } catch (const std::system_error&) {
        writeColour(); // no thread to be had: do it here, first
    }

    std::exception_ptr monoError;
    Image mono;
    try {
        std::function<void(int)> afterRow;
        if (dither.enhance && progress) {
            const long long h = image.height();
            afterRow = [&progress, h](int y) {
                progress("Dithering: " + std::to_string(y * 100LL / h) + "%");
            };
        }
        mono = ditherFloydSteinberg(image, dither, afterRow);
    } catch (...) {
        monoError = std::current_exception();
    }
    if (worker.joinable())
        worker.join();
    if (colourError)
        std::rethrow_exception(colourError);
    if (monoError)
        std::rethrow_exception(monoError);

    // The old twin goes first, so a twin that cannot be written never leaves a stale one
    // beside the new colour file.
    const std::string twin = twinPath(colourPath);
    if (::unlink(twin.c_str()) != 0 && errno != ENOENT)
        throw ImageError("The black-and-white copy of the page was not written. " +
                         fileMessage("Cannot delete file", twin, std::strerror(errno)));
    writeTwin(mono, twin);
}

void ConvertImageFile(const std::string& source, const std::string& target) {
    const std::string from = lowerExtension(source);
    const std::string to = lowerExtension(target);
    const bool toJpeg = to == ".jpg" && from == ".bmp";
    const bool toTiff = to == ".tif" && (from == ".bmp" || from == ".jpg");
    if (!toJpeg && !toTiff)
        return;
    Image picture = from == ".bmp" ? readBmp(source) : readJpeg(source);
    if (toJpeg)
        writeJpeg(picture, target, 70);
    else
        writeTiffG4(ditherFloydSteinberg(picture), target);
}

int PageFileKB(const std::string& path) {
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    if (ec)
        return 0;
    auto kb = size / 1024;
    return kb > static_cast<std::uintmax_t>(std::numeric_limits<int>::max())
               ? std::numeric_limits<int>::max()
               : static_cast<int>(kb);
}

void AddPageSizes(const std::string& colourPath, int& colourTotal, int& monoTotal) {
    const int colour = PageFileKB(colourPath);
    colourTotal += colour + 1;
    const std::string twin = twinPath(colourPath);
    std::error_code ec;
    if (std::filesystem::exists(twin, ec))
        monoTotal += PageFileKB(twin) + 1;
    else
        monoTotal += colour + 1;
}

PageThumbnail LoadPageThumbnail(const std::string& colourPath) {
    JpegInfo info;
    Image quarter = readJpeg(colourPath, JpegScale::Quarter, &info);
    PageThumbnail result;
    result.width = info.width;
    result.height = info.height;
    result.dpi = std::clamp(info.dpi, 0, 65535);
    // DCT scaling rounds the size up; the tile wants it rounded down.
    Image cut = crop(quarter, Rect{0, 0, info.width / 4, info.height / 4});
    result.picture = cut.format() == PixelFormat::Bits24 ? std::move(cut) : toRgb24(cut);
    return result;
}

} // namespace qbx::imaging
