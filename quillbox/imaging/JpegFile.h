#pragma once

#include "quillbox/imaging/Image.h"
#include "quillbox/imaging/OutputFile.h"

#include <cstddef>
#include <string>

namespace qbx::imaging {

// Decoding scale. The smaller ones use libjpeg's DCT scaling (scale_denom 2, 4, 8): the picture
// comes out ceil(width / n) × ceil(height / n), already smoothed, for a fraction of a full
// decode's time.
enum class JpegScale { Full = 1, Half = 2, Quarter = 4, Eighth = 8 };

// What the header of a JPEG file says. dpi values are 0 when the file records no density
// (or only an aspect ratio); a density in dots per centimetre is converted.
struct JpegInfo {
    int width = 0;
    int height = 0;
    int dpi = 0;  // horizontal
    int dpiY = 0; // vertical
    int components = 0;
};

// Reads only the header of a JPEG file (cheap). Throws ImageError naming the file.
JpegInfo readJpegInfo(const std::string& path);

// Decodes a JPEG file. Colour files give Bits24, greyscale files Bits8 with a grey palette,
// CMYK files are converted to Bits24. The resolution is the file's density (0 when none).
// A truncated or malformed file throws ImageError naming the file. `info`, when given, receives
// the header values (full-size width and height).
Image readJpeg(const std::string& path, JpegScale scale = JpegScale::Full,
               JpegInfo* info = nullptr);
// A quarter-scale decode cut to (width div 4) × (height div 4), the gallery's thumbnail size,
// without a second copy. Otherwise as readJpeg.
Image readJpegThumbnail(const std::string& path, JpegInfo* info = nullptr);

// The same from memory; `name` stands for the file in error messages.
Image readJpegMemory(const void* data, std::size_t size, JpegScale scale = JpegScale::Full,
                     const std::string& name = "JPEG data");

// Writes a baseline JFIF JPEG with three 8-bit components (palette pictures as their colours)
// at `quality` 1..100 (clamped), with the picture's resolution
// as density in dots per inch (unit 1; 0 when the picture has none). The file is written under
// a temporary name and renamed, so a failure leaves any existing file at `path` untouched.
// Throws ImageError naming the file; with Existing::Keep, NameTakenError when `path` exists.
// The file is on disk when the call returns, unless `durable` is false (a cache entry).
void writeJpeg(const Image& image, const std::string& path, int quality,
               Existing existing = Existing::Replace, bool durable = true);

// The same for rows held elsewhere (PixelRows), written as they are without a converted copy.
void writeJpeg(const PixelRows& pixels, const std::string& path, int quality,
               Existing existing = Existing::Replace, bool durable = true);

} // namespace qbx::imaging
