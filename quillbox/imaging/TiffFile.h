#pragma once

#include "quillbox/common/Clock.h"
#include "quillbox/imaging/Image.h"

#include <string>

namespace qbx::imaging {

// The Software tag of every TIFF we write.
inline constexpr const char* kTiffSoftware = "Quillbox";

// Writes a one-bit picture (Bits1) as a single-image TIFF with exactly these tags:
// ImageWidth/ImageLength, BitsPerSample 1, SamplesPerPixel 1, Compression 4 (CCITT T.6),
// PhotometricInterpretation 0 (a set bit is black), RowsPerStrip 2147483647 (one strip),
// X/YResolution = the picture's dpi, ResolutionUnit 2, PlanarConfiguration 1,
// Software "Quillbox", DateTime "yyyy:mm:dd hh:nn:ss" of `writtenAt`.
// Which palette index is black is taken from the palette (the darker entry).
// Written under a temporary name and renamed: a failure leaves any existing file untouched.
// Throws ImageError naming the file (also for a picture that is not one-bit).
void writeTiffG4(const Image& bilevel, const std::string& path, const LocalTime& writtenAt);
// The same, stamped with the local time now.
void writeTiffG4(const Image& bilevel, const std::string& path);

// The same TIFF written a row at a time, for a producer that makes the rows as it goes (the page
// encoder hands each dithered row over as soon as it is made). Rows are packed, most significant
// bit first, a set bit black. Not committed = the temporary file is removed and `path` is left
// as it was. Not thread-safe: one thread writes rows and commits.
class TiffG4Writer {
public:
    // Throws ImageError naming the file.
    TiffG4Writer(const std::string& path, int width, int height, int xDpi, int yDpi,
                 const LocalTime& writtenAt);
    ~TiffG4Writer();
    TiffG4Writer(const TiffG4Writer&) = delete;
    TiffG4Writer& operator=(const TiffG4Writer&) = delete;

    // Row `y` must be the next row. Throws ImageError naming the file.
    void writeRow(const std::uint8_t* row);
    // After the last row: finishes the file and renames it to its path. Throws ImageError.
    void commit();

private:
    struct State;
    State* state_;
};

// Reads a one-bit TIFF (first image; any compression libtiff decodes, strips only) as Bits1 with
// palette {white, black} for PhotometricInterpretation 0 and {black, white} for 1. The
// resolution comes from X/YResolution (inches or centimetres; none = 0). Other TIFFs and
// malformed files throw ImageError naming the file.
Image readTiff(const std::string& path);

} // namespace qbx::imaging
