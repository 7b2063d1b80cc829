#pragma once

#include "quillbox/imaging/Image.h"

#include <cstddef>
#include <string>

namespace qbx::imaging {

// Reads a binary PNM file: P4 (bitmap, as Bits1 with palette {white, black}), P5 (grey, as Bits8
// with a grey ramp) or P6 (colour, as Bits24). Sample maxima other than 255 (up to 65535, two
// bytes big-endian) are scaled to 0..255. PNM records no resolution (0). A truncated or
// malformed file throws ImageError naming the file.
Image readPnm(const std::string& path);
// The same from memory; `name` stands for the file in error messages.
Image readPnmMemory(const void* data, std::size_t size, const std::string& name = "PNM data");

// Writes P4 for a Bits1 picture (a set bit where the palette colour is the darker one), P6 for
// any other. Written under a temporary name and renamed. Throws ImageError naming the file.
void writePnm(const Image& image, const std::string& path);

} // namespace qbx::imaging
