#pragma once

#include "quillbox/imaging/Dither.h"
#include "quillbox/imaging/Image.h"
#include "quillbox/imaging/OutputFile.h"
#include "quillbox/imaging/ThumbnailCache.h"
#include "quillbox/imaging/Transform.h"

#include <functional>
#include <string>
#include <vector>

namespace qbx::imaging {

// Receives progress texts such as "Dithering: 42%". Called on the caller's thread, so the
// window can show the text and process pending events.
using ProgressCallback = std::function<void(const std::string& text)>;

// The twin of a page's colour file: the same path with the extension ".tif".
std::string twinPath(const std::string& colourPath);

// Writes a page's two files from a picture, colour file first:
//  1. the colour file at `colourPath`: JFIF JPEG of the unchanged pixels at `quality` (1..100)
//     with the picture's dpi as density;
//  2. the twin (twinPath): the picture, enhanced when dither.enhance is set, converted to black
//     and white by ditherFloydSteinberg, as a one-bit Group 4 TIFF (writeTiffG4).
// With the enhancement on, `progress` receives "Dithering: " + (y × 100 / height) + "%" after
// each row y, on the calling thread. The picture is not changed. The colour file and then the
// twin's rows are encoded on a second thread while this one dithers; both files are written
// under temporary names and renamed, the colour file first. A colour file that cannot be written
// throws ImageError before the twin is touched. Once the new colour file is in place, a twin
// that cannot be written throws ImageError saying the black-and-white copy was not written, and
// an exception thrown by `progress` passes through; in both cases the old twin is removed, so a
// page never pairs a new colour file with an old twin. With Existing::Keep a colour file already
// at `colourPath` stays and NameTakenError is thrown before the twin is touched.
void SavePageImage(const Image& image, const std::string& colourPath, int quality,
                   const DitherOptions& dither = {}, const ProgressCallback& progress = {},
                   Existing existing = Existing::Replace);

// Turns a ".bmp" or ".jpg" file (extensions compared lower-cased) into a page's colour file or
// twin, chosen by the target's extension: .bmp → .jpg (quality 70), .bmp → .tif, .jpg → .tif
// (black and white, no enhancement). The source's resolution is carried over. Other pairs do
// nothing (the source is not even read). Throws ImageError for unreadable or unwritable files;
// with Existing::Keep, a colour file already at `target` stays and NameTakenError is thrown.
void ConvertImageFile(const std::string& source, const std::string& target,
                      Existing existing = Existing::Replace);

// The JPEG quality of a page's colour file saved again when a crop or a turn cannot keep its
// blocks (see RotatePageFiles and CropPageFiles).
inline constexpr int kRewriteQuality = 80;

// How a page's colour file was changed.
enum class Rewrite {
    Lossless, // its DCT blocks moved or cut, not recomputed: no quality lost
    Reencoded // decoded, changed and saved again at kRewriteQuality
};

// Turns a page's colour file and, when it exists, its twin (twinPath) clockwise by 90, 180 or
// 270 degrees. The colour file's blocks are turned (turnJpeg) when its size allows it, that is
// when each side the turn moves to the left or top edge is a whole number of MCUs; otherwise it
// is decoded, turned and saved at kRewriteQuality. The density's values change places with the
// sides. The twin is turned pixel for pixel and saved as a Group 4 TIFF with its resolution.
// Both pictures are read and turned before anything is written, so an unreadable file or a
// wrong angle throws ImageError and changes nothing. The cache's thumbnail of the old colour
// file is dropped first. Each file is written under a temporary name and renamed; a twin that
// cannot be written after the new colour file is in place is removed (it is made again from the
// colour file) and ImageError says so.
Rewrite RotatePageFiles(const std::string& colourPath, const std::string& twinPath, int angle,
                        ThumbnailCache* cache = &ThumbnailCache::shared());

// Crops a page's colour file and its twin (twinPath) to the same absolute rectangle in pixels,
// first cut back to the colour picture. The colour file keeps its blocks: the rectangle's left
// and top edges move out to the MCU grid (at most 15 pixels for the 4:2:0 of page files), so
// nothing the user kept is lost, and the kept blocks are copied unchanged (cropJpeg). Only a
// stream TurboJPEG cannot cut is decoded, cropped and saved at kRewriteQuality. The twin is cut
// to the same rectangle and saved as a Group 4 TIFF, each keeping its resolution.
// Both pictures are read and cropped before anything is written, so an unreadable or missing
// file, or a rectangle that leaves nothing of the picture, throws ImageError and changes no file.
// The cache's thumbnail of the old colour file is dropped first. Each file is written under a
// temporary name and renamed; a twin that cannot be written after the new colour file is in
// place is removed (it is made again from the colour file at the next start) and ImageError
// says so. Returns the rectangle actually applied (widened to the grid).
Rect CropPageFiles(const std::string& colourPath, const Rect& rect,
                   ThumbnailCache* cache = &ThumbnailCache::shared());

// A file's size in bytes divided by 1024, rounded down; 0 when the file does not exist.
int PageFileKB(const std::string& path);

// Adds a page's sizes to the running totals of the PDF size estimate: colour total +=
// PageFileKB(colour) + 1; mono total += PageFileKB(twin) + 1, or PageFileKB(colour) + 1 when
// the twin does not exist. With `jbig2` the twin counts as the smaller of its file and its
// JBIG2 stream (encodeJbig2), as such a PDF holds it; the stream's size is kept per twin file
// (path, size and modification time), so only a new or changed twin is coded. With `uncoded`
// nothing is coded: a twin whose JBIG2 size is not known yet counts as its file and its path
// is added to *uncoded (for LearnJbig2Size, away from a window's thread). Thread-safe.
void AddPageSizes(const std::string& colourPath, int& colourTotal, int& monoTotal,
                  bool jbig2 = false, std::vector<std::string>* uncoded = nullptr);
// Codes a twin file as JBIG2 unless its size is known already, and keeps the size for
// AddPageSizes. Thread-safe.
void LearnJbig2Size(const std::string& twin);

// A page's colour file measured and shrunk for its gallery tile.
struct PageThumbnail {
    Image picture; // (width div 4) × (height div 4), Bits24, smoothed
    int width = 0; // of the full picture
    int height = 0;
    int dpi = 0; // horizontal resolution, 0 when none is recorded (at most 65535)
};

// Loads a page JPEG at a quarter scale (DCT scaling, far cheaper than a full decode).
// 1701 × 2201 gives a 425 × 550 picture. With a cache, a stored picture of this version of the
// file is used when there is one, and a decoded one is stored. Throws ImageError naming the file.
PageThumbnail LoadPageThumbnail(const std::string& colourPath,
                                ThumbnailCache* cache = &ThumbnailCache::shared());

// The size of a page's thumbnail for a picture area of boxWidth × boxHeight pixels drawn at
// `scale` device pixels a pixel: the quarter-size picture of a width × height page fitted into
// the box (fitWithin), times the scale (each side rounded), never larger than the quarter-size
// picture. An empty box gives the quarter size.
Size thumbnailSizeIn(int boxWidth, int boxHeight, int width, int height, double scale = 1.0);

// The same as LoadPageThumbnail, but the picture is only thumbnailSizeIn(box): what a gallery
// tile draws, at a fraction of the memory. A stored quarter-size picture is decoded at the
// smallest scale that still covers the box; a page without one is decoded at quarter scale
// (and stored) first. Safe to call from several threads for different pages.
PageThumbnail LoadFittedThumbnail(const std::string& colourPath, int boxWidth, int boxHeight,
                                  double scale = 1.0,
                                  ThumbnailCache* cache = &ThumbnailCache::shared());

} // namespace qbx::imaging
