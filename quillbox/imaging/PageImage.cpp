/*
 * Keeps a page as a pair of files: a colour JPEG and a one-bit Group 4 TIFF "twin" at the same
 * name ending in .tif. SavePageImage writes both files at once on two threads. RotatePageFiles and
 * CropPageFiles rewrite the JPEG without decoding when its block grid allows, and re-encode it
 * otherwise. In all three the colour file is written before the twin, and a twin whose rewrite
 * failed is removed so that it cannot contradict the new colour file. AddPageSizes totals file
 * sizes, optionally using JBIG2 stream sizes memoised per path, size and modification time. The
 * thumbnail loaders read quarter-scale previews through an optional ThumbnailCache, which rewrites
 * tell to forget the file first.
 */
#include "quillbox/imaging/PageImage.h"

#include "quillbox/imaging/BmpFile.h"
#include "quillbox/imaging/Jbig2Encoder.h"
#include "quillbox/imaging/JpegFile.h"
#include "quillbox/imaging/JpegTransform.h"
#include "quillbox/imaging/OutputFile.h"
#include "quillbox/imaging/ThumbnailCache.h"
#include "quillbox/imaging/TiffFile.h"
#include "quillbox/imaging/Transform.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <tuple>
#include <unistd.h>

namespace qbx::imaging {

namespace {

// Returns the last extension, lowercased and with its dot: "/scans/Page.JPG" gives ".jpg". A dot
// only in a directory name, as in "/a.b/page", or no dot at all, gives "".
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

} // namespace

// "/scans/p1.jpg" gives "/scans/p1.tif". A path without an extension, such as "/a.b/p1", gets
// ".tif" appended: "/a.b/p1.tif".
std::string twinPath(const std::string& colourPath) {
    std::size_t slash = colourPath.find_last_of('/');
    std::size_t dot = colourPath.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return colourPath + ".tif";
    return colourPath.substr(0, dot) + ".tif";
}

void SavePageImage(const Image& image, const std::string& colourPath, int quality,
                   const DitherOptions& dither, const ProgressCallback& progress,
                   Existing existing) {
    // Two threads share the work. The second encodes the colour file from the caller's unchanged
    // picture and then the twin's Group 4 rows, each row as soon as this thread has dithered it;
    // this thread enhances and dithers row by row. Nobody writes to the picture. Both files are
    // written under temporary names and renamed, the colour file first.
    const std::string twin = twinPath(colourPath);
    const int h = image.height();
    // Left uninitialised because the worker reads row y only after rowsReady says it has been
    // dithered.
    Image mono(image.width(), h, PixelFormat::Bits1, Image::Uninitialized{});

    // The count of rows of `mono` finished so far. The release store and the acquire loads make
    // those rows' bytes visible to the worker.
    std::atomic<int> rowsReady{0};
    std::atomic<bool> stop{false};
    // Written only by encode and read only after join, or on the same thread, so a plain bool and
    // plain exception_ptrs suffice.
    bool colourWritten = false;
    std::exception_ptr colourError, twinError, monoError;
    const qbx::LocalTime writtenAt = qbx::SystemClock().now();

    auto encode = [&] {
        try {
            // A failed colour file ends encode before the twin is begun, so an existing twin is
            // never touched.
            writeJpeg(image, colourPath, quality, existing);
            colourWritten = true;
        } catch (...) {
            colourError = std::current_exception();
            return;
        }
        try {
            TiffG4Writer writer(twin, image.width(), h, image.dpi(), image.dpiY(), writtenAt);
            for (int y = 0; y < h; ++y) {
                // wait(ready) returns once the counter no longer holds `ready`; the loop then
                // reloads the counter and sleeps again while row y is still missing.
                for (int ready = rowsReady.load(std::memory_order_acquire); ready <= y;
                     ready = rowsReady.load(std::memory_order_acquire)) {
                    // Lets a failed dithering, which sets the counter to its maximum and notifies,
                    // end a wait.
                    if (stop.load())
                        return;
                    rowsReady.wait(ready);
                }
                // Checked again after the loop because the maximum counter also ends it, without
                // row y having been dithered.
                if (stop.load())
                    return;
                writer.writeRow(mono.row(y));
            }
            // Reached only with every row written, so an interrupted twin is never renamed into
            // place.
            writer.commit();
        } catch (...) {
            twinError = std::current_exception();
        }
    };
    std::thread worker;
    try {
        worker = std::thread(encode);
    } catch (const std::system_error&) {
        // No second thread to be had: the same work in order, once the rows exist.
    }

    try {
        // Rounded to the nearest whole per cent: y = 1 and h = 8 give (200 + 8) / 16 = 13.
        std::function<void(int)> afterRow = [&, h](int y) {
            if (dither.enhance && progress)
                // Rounded to the nearest whole per cent (half up).
                progress("Dithering: " + std::to_string((y * 200LL + h) / (2LL * h)) + "%");
            rowsReady.store(y + 1, std::memory_order_release);
            // Notifying only after every 16th row and after the last keeps wake-ups rare. With h =
            // 100 the notifies come after rows 15, 31, 47, 63, 79, 95 and 99, and the last one
            // guarantees that the worker finishes.
            if ((y & 15) == 15 || y == h - 1)
                rowsReady.notify_one();
        };
        ditherInto(image, mono, dither, afterRow);
    } catch (...) {
        // Stop plus the largest counter wakes the worker from any wait. It then returns without
        // committing the twin.
        monoError = std::current_exception();
        stop.store(true);
        rowsReady.store(std::numeric_limits<int>::max());
        rowsReady.notify_one();
    }
    // Without a worker, encode runs here with every row already stored, so its waits never block.
    // It is skipped after a dithering failure, which leaves both files as they were.
    if (worker.joinable())
        worker.join();
    else if (!monoError)
        encode();

    // The colour error takes precedence over the others.
    if (colourError)
        std::rethrow_exception(colourError); // the twin was not touched
    if (monoError || twinError) {
        // A new colour file with an old twin beside it would show two different pages.
        if (colourWritten)
            ::unlink(twin.c_str());
        if (monoError)
            std::rethrow_exception(monoError);
        // Rethrown only to read its message. An exception that is not a std::exception propagates
        // unchanged.
        try {
            std::rethrow_exception(twinError);
        } catch (const std::exception& e) {
            throw ImageError("The black-and-white copy of the page was not written. " +
                             std::string(e.what()));
        }
    }
}

namespace {

std::vector<std::uint8_t> readJpegBytes(const std::string& path) {
    // Capped at 2 GiB (1 << 31 bytes), then copied into a vector for the JPEG transforms.
    const ByteBuffer bytes = readFileBytes(path, "Cannot read JPEG file", 1LL << 31);
    return {bytes.data(), bytes.data() + bytes.size()};
}

void writeJpegBytes(const std::vector<std::uint8_t>& bytes, const std::string& path) {
    // Written under a temporary name. A short fwrite throws before commit, so the original file
    // stays as it was.
    OutputFile out(path);
    if (std::fwrite(bytes.data(), 1, bytes.size(), out.stream()) != bytes.size())
        throw ImageError(fileMessage("Cannot write JPEG file", path, errnoText(errno)));
    out.commit("Cannot write JPEG file");
}

bool isRegularFile(const std::string& path) {
    std::error_code ec;
    // The error_code overload turns any failure into false rather than an exception.
    return std::filesystem::is_regular_file(path, ec);
}

// The second half of a page pair's rewrite, once the new colour file is in place.
void writeTwinAfterColour(const Image& mono, const std::string& twin) {
    try {
        writeTiffG4(mono, twin);
    } catch (const std::exception& e) {
        // The old twin no longer matches the colour file beside it.
        ::unlink(twin.c_str());
        throw ImageError("The black-and-white copy of the page was not written. " +
                         std::string(e.what()));
    }
}

} // namespace

// Everything is read and transformed before any file is written, so a decode or transform failure
// leaves both files untouched. turnJpeg gives the lossless result, and a nullopt falls back to
// decoding, rotating and re-encoding at kRewriteQuality. The twin is rotated only when it exists
// as a regular file. Returns Rewrite::Lossless or Rewrite::Reencoded to tell the caller which path
// was taken.
Rewrite RotatePageFiles(const std::string& colourPath, const std::string& twin, int angle,
                        ThumbnailCache* cache) {
    const JpegTurn turn = clockwiseTurn(angle);
    // clockwiseTurn answers None for any angle it has no turn for.
    if (turn == JpegTurn::None)
        throw ImageError("Cannot rotate by " + std::to_string(angle) + " degrees");
    const std::vector<std::uint8_t> bytes = readJpegBytes(colourPath);
    const std::optional<std::vector<std::uint8_t>> turned = turnJpeg(bytes, turn);
    std::optional<Image> redone;
    if (!turned) // a size that is no whole number of blocks, or a stream TurboJPEG cannot take
        redone =
            rotate(readJpegMemory(bytes.data(), bytes.size(), JpegScale::Full, colourPath), angle);
    std::optional<Image> mono;
    if (isRegularFile(twin))
        mono = rotate(readTiff(twin), angle);

    if (cache)
        cache->forget(colourPath); // keyed by the file's version, which the write replaces
    if (turned)
        writeJpegBytes(*turned, colourPath);
    else
        writeJpeg(*redone, colourPath, kRewriteQuality);
    if (mono)
        writeTwinAfterColour(*mono, twin);
    return turned ? Rewrite::Lossless : Rewrite::Reencoded;
}

// Returns the rectangle actually cut, which may differ from the one asked for. The same cut is
// applied to the twin, so the pair stays aligned. The colour picture is decoded only when the
// block grid is unknown or cropJpeg declines.
Rect CropPageFiles(const std::string& colourPath, const Rect& rect, ThumbnailCache* cache) {
    const std::string twin = twinPath(colourPath);
    const std::vector<std::uint8_t> bytes = readJpegBytes(colourPath);
    const std::optional<JpegGrid> grid = jpegGrid(bytes);
    std::optional<Image> colour;
    int width = 0, height = 0;
    if (grid) {
        width = grid->width;
        height = grid->height;
    } else {
        colour = readJpegMemory(bytes.data(), bytes.size(), JpegScale::Full, colourPath);
        width = colour->width();
        height = colour->height();
    }
    // Clamped to the picture: rect {-10, 5, 5000, 300} on a 1700 × 2200 page gives {0, 5, 1700,
    // 300}.
    Rect cut{std::max(rect.left, 0), std::max(rect.top, 0), std::min(rect.right, width),
             std::min(rect.bottom, height)};
    if (cut.right <= cut.left || cut.bottom <= cut.top)
        throw ImageError(
            fileMessage("Cannot crop", colourPath, "the selection leaves nothing of the picture"));
    // A cut through a block would mean decoding and saving the picture again. The left and top
    // edges move out to the block grid instead, keeping a sliver more than was asked (under
    // 2 mm at 200 dpi, less than a hand-drawn band is precise to) and never less; the right and
    // bottom edges may stay where they are.
    std::optional<std::vector<std::uint8_t>> kept;
    if (grid) {
        // With a 16-pixel block, a left edge of 37 becomes 32 and a top edge of 5 becomes 0.
        cut.left -= cut.left % grid->mcuWidth;
        cut.top -= cut.top % grid->mcuHeight;
        kept = cropJpeg(bytes, cut.left, cut.top, cut.right - cut.left, cut.bottom - cut.top);
        // `colour` is still empty on this path, so the picture is decoded at most once.
        if (!kept && !colour)
            colour = readJpegMemory(bytes.data(), bytes.size(), JpegScale::Full, colourPath);
    }
    const Image monoPart = crop(readTiff(twin), cut);
    std::optional<Image> colourPart;
    if (!kept)
        colourPart = crop(*colour, cut);

    if (cache)
        cache->forget(colourPath); // keyed by the file's version, which the write replaces
    if (kept)
        writeJpegBytes(*kept, colourPath);
    else
        writeJpeg(*colourPart, colourPath, kRewriteQuality);
    writeTwinAfterColour(monoPart, twin);
    return cut;
}

// Handles only BMP to JPEG (quality 70) and BMP or JPEG to TIFF (Floyd–Steinberg dither, Group 4).
// Any other pair returns without touching anything. `existing` reaches only the JPEG writer.
void ConvertImageFile(const std::string& source, const std::string& target, Existing existing) {
    const std::string from = lowerExtension(source);
    const std::string to = lowerExtension(target);
    const bool toJpeg = to == ".jpg" && from == ".bmp";
    const bool toTiff = to == ".tif" && (from == ".bmp" || from == ".jpg");
    if (!toJpeg && !toTiff)
        return;
    Image picture = from == ".bmp" ? readBmp(source) : readJpeg(source);
    if (toJpeg)
        writeJpeg(picture, target, 70, existing);
    else
        writeTiffG4(ditherFloydSteinberg(picture), target);
}

// Whole kibibytes rounded down, so 1536 bytes give 1. Gives 0 when the size cannot be read, and
// int's maximum for sizes beyond it.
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

namespace {

// The sizes of twins' JBIG2 streams, kept per file as it was when coded.
struct Jbig2SizeKey {
    // Keyed by size and modification time as well as path, so a rewritten twin misses the old
    // entry and is coded again.
    std::string path;
    std::uintmax_t size;
    std::filesystem::file_time_type modified;
    bool operator<(const Jbig2SizeKey& o) const {
        return std::tie(path, size, modified) < std::tie(o.path, o.size, o.modified);
    }
};
// Guards jbig2Sizes, which several threads may read and fill.
std::mutex jbig2SizesMutex;
std::map<Jbig2SizeKey, std::uintmax_t> jbig2Sizes;

Jbig2SizeKey jbig2SizeKey(const std::string& twin, std::uintmax_t fileBytes) {
    std::error_code ec;
    // On error the non-throwing last_write_time yields file_time_type::min(), and that still forms
    // a usable key.
    return {twin, fileBytes, std::filesystem::last_write_time(twin, ec)};
}

std::optional<std::uintmax_t> knownJbig2Bytes(const Jbig2SizeKey& key) {
    std::lock_guard lock(jbig2SizesMutex);
    if (auto it = jbig2Sizes.find(key); it != jbig2Sizes.end())
        return it->second;
    return std::nullopt;
}

// Bytes of the twin's JBIG2 stream; the file's own size when it cannot be coded.
std::uintmax_t jbig2Bytes(const std::string& twin, std::uintmax_t fileBytes) {
    const Jbig2SizeKey key = jbig2SizeKey(twin, fileBytes);
    if (const auto known = knownJbig2Bytes(key))
        return *known;
    std::uintmax_t bytes = fileBytes;
    try {
        bytes = encodeJbig2(readTiff(twin)).size();
    } catch (const ImageError&) {
    }
    std::lock_guard lock(jbig2SizesMutex);
    jbig2Sizes[key] = bytes;
    return bytes;
}

} // namespace

// Each file adds its kibibytes plus one, so 1536 bytes add 2. A page without a twin adds its
// colour size to the mono total too. With `jbig2`, the smaller of the TIFF and JBIG2 sizes counts.
// When `uncoded` is given nothing is encoded here: twins with no known size are listed for
// LearnJbig2Size, and their TIFF size counts for now.
void AddPageSizes(const std::string& colourPath, int& colourTotal, int& monoTotal, bool jbig2,
                  std::vector<std::string>* uncoded) {
    const int colour = PageFileKB(colourPath);
    colourTotal += colour + 1;
    const std::string twin = twinPath(colourPath);
    std::error_code ec;
    if (!std::filesystem::exists(twin, ec)) {
        monoTotal += colour + 1;
        return;
    }
    int kb = PageFileKB(twin);
    if (jbig2) {
        const auto fileBytes = std::filesystem::file_size(twin, ec);
        std::optional<std::uintmax_t> bytes;
        if (!ec) {
            if (!uncoded)
                bytes = jbig2Bytes(twin, fileBytes);
            else if (!(bytes = knownJbig2Bytes(jbig2SizeKey(twin, fileBytes))))
                uncoded->push_back(twin);
        }
        if (bytes)
            kb = std::min(kb, static_cast<int>(std::min<std::uintmax_t>(
                                  *bytes / 1024, std::numeric_limits<int>::max())));
    }
    monoTotal += kb + 1;
}

// Fills the memo that AddPageSizes consults when it is given an `uncoded` list.
void LearnJbig2Size(const std::string& twin) {
    std::error_code ec;
    const auto fileBytes = std::filesystem::file_size(twin, ec);
    if (!ec)
        jbig2Bytes(twin, fileBytes);
}

// A cache hit still reads the JPEG header for the full size and resolution. On a miss the
// quarter-scale picture is decoded, converted to 24-bit RGB if needed, and stored. An empty entry
// path means the cache is not used.
PageThumbnail LoadPageThumbnail(const std::string& colourPath, ThumbnailCache* cache) {
    PageThumbnail result;
    std::string entry;
    if (cache)
        entry = cache->entryPath(colourPath);
    if (!entry.empty()) {
        const JpegInfo info = readJpegInfo(colourPath);
        if (std::optional<Image> stored = cache->find(entry, info.width / 4, info.height / 4)) {
            result.width = info.width;
            result.height = info.height;
            // Clamped into 0 to 65535.
            result.dpi = std::clamp(info.dpi, 0, 65535);
            result.picture = std::move(*stored);
            return result;
        }
    }
    JpegInfo info;
    Image quarter = readJpegThumbnail(colourPath, &info);
    result.width = info.width;
    result.height = info.height;
    result.dpi = std::clamp(info.dpi, 0, 65535);
    result.picture =
        quarter.format() == PixelFormat::Bits24 ? std::move(quarter) : toRgb24(quarter);
    if (!entry.empty())
        cache->store(colourPath, entry, result.picture);
    return result;
}

// Scales the box fit by `scale` but never beyond the quarter-scale size: with a quarter of 425 ×
// 550, a scaled 500 × 600 gives back 425 × 550. A box with no area gives the quarter size.
Size thumbnailSizeIn(int boxWidth, int boxHeight, int width, int height, double scale) {
    const Size quarter{width / 4, height / 4};
    if (boxWidth <= 0 || boxHeight <= 0)
        return quarter;
    Size s = fitWithin(boxWidth, boxHeight, quarter.width, quarter.height);
    s.width = int(std::lround(s.width * scale));
    s.height = int(std::lround(s.height * scale));
    if (s.width > quarter.width || s.height > quarter.height)
        return quarter; // a thumbnail is never blown up: the tile stretches it
    return s;
}

PageThumbnail LoadFittedThumbnail(const std::string& colourPath, int boxWidth, int boxHeight,
                                  double scale, ThumbnailCache* cache) {
    PageThumbnail result;
    std::string entry;
    if (cache)
        entry = cache->entryPath(colourPath);
    // Stores a shrunk picture as a sized entry, but only when it actually had to shrink.
    const auto shrink = [&](Image picture, const Size& want) {
        if (picture.width() == want.width && picture.height() == want.height)
            return picture;
        Image small = shrinkTo(picture, want.width, want.height);
        if (!entry.empty())
            cache->storeSized(colourPath, entry, small);
        return small;
    };
    if (!entry.empty()) {
        const JpegInfo info = readJpegInfo(colourPath);
        const Size want = thumbnailSizeIn(boxWidth, boxHeight, info.width, info.height, scale);
        const Size quarter{info.width / 4, info.height / 4};
        std::optional<Image> stored;
        // A wanted size equal to the quarter has no sized entry of its own, so that lookup is
        // skipped.
        if (!(want == quarter))
            stored = cache->find(ThumbnailCache::sizedEntry(entry, want.width, want.height),
                                 want.width, want.height);
        if (!stored) {
            // A stored quarter picture is shrunk to the wanted size, and the result is cached as a
            // sized entry for the next call.
            stored = cache->find(entry, quarter.width, quarter.height, want.width, want.height);
            if (stored)
                stored = shrink(std::move(*stored), want);
        }
        if (stored) {
            result.width = info.width;
            result.height = info.height;
            result.dpi = std::clamp(info.dpi, 0, 65535);
            result.picture = std::move(*stored);
            return result;
        }
    }
    // Falls back to the full quarter-scale load, which may itself fill the cache, then shrinks the
    // result to the fitted size.
    result = LoadPageThumbnail(colourPath, cache);
    result.picture =
        shrink(std::move(result.picture),
               thumbnailSizeIn(boxWidth, boxHeight, result.width, result.height, scale));
    return result;
}

} // namespace qbx::imaging
