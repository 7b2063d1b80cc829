#pragma once

#include "quillbox/imaging/Image.h"

#include <cstddef>
#include <string>

namespace qbx::imaging {

// Reads a Windows bitmap: core (OS/2 1.x), info, V4 and V5 headers; 1, 4, 8, 16, 24 and 32 bits
// per pixel; uncompressed, run-length (RLE8, RLE4) and bit-field data; bottom-up and top-down
// rows. 1- and 8-bit files keep their palette, 4-bit files become Bits8, 16-bit and bit-field
// files Bits24, 32-bit files Bits32. The resolution comes from the header (pixels per metre).
// A truncated or malformed file (sizes that disagree with the data, palette indexes outside the
// palette, unsupported variants) throws ImageError naming the file; nothing is allocated beyond
// what the file's own size can justify.
Image readBmp(const std::string& path);
// The same from memory; `name` stands for the file in error messages.
Image readBmpMemory(const void* data, std::size_t size, const std::string& name = "bitmap data");

// Writes an uncompressed bottom-up bitmap with a 40-byte info header: Bits1 and Bits8 with
// their palette, Bits24 as 24-bit, Bits32 as 32-bit; the resolution in pixels per metre.
// Written under a temporary name and renamed. Throws ImageError naming the file.
void writeBmp(const Image& image, const std::string& path);

} // namespace qbx::imaging
