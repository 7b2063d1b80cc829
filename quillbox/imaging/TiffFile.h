#pragma once

#include "quillbox/common/Clock.h"
#include "quillbox/imaging/Image.h"

#include <string>

namespace qbx::imaging {

// The Software tag of every TIFF we write.
inline constexpr const char* kTiffSoftware = "Vantrell Limited";

// Writes a one-bit picture (Bits1) as a single-image TIFF with exactly these tags:
// ImageWidth/ImageLength, BitsPerSample 1, SamplesPerPixel 1, Compression 4 (CCITT T.6),
// PhotometricInterpretation 0 (a set bit is black), RowsPerStrip 2147483647 (one strip),
// X/YResolution = the picture's dpi, ResolutionUnit 2, PlanarConfiguration 1,
// Software "Vantrell Limited", DateTime "yyyy:mm:dd hh:nn:ss" of `writtenAt`.
// Which palette index is black is taken from the palette (the darker entry).
// Written under a temporary name and renamed: a failure leaves any existing file untouched.
// Throws ImageError naming the file (also for a picture that is not one-bit).
void writeTiffG4(const Image& bilevel, const std::string& path, const LocalTime& writtenAt);
// The same, stamped with the local time now.
void writeTiffG4(const Image& bilevel, const std::string& path);

// Reads a one-bit TIFF (first image; any compression libtiff decodes, strips only) as Bits1 with
// palette {white, black} for PhotometricInterpretation 0 and {black, white} for 1. The
// resolution comes from X/YResolution (inches or centimetres; none = 0). Other TIFFs and
// malformed files throw ImageError naming the file.
Image readTiff(const std::string& path);

} // namespace qbx::imaging
