#pragma once

#include "quillbox/imaging/Image.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qbx::imaging {

// Lossless JBIG2 (ITU-T T.88) for one-bit pages, in the embedded organisation a PDF
// /JBIG2Decode stream holds: no file header and no end-of-page or end-of-file segments, just a
// page information segment (7.4.8) and one immediate lossless generic region segment (7.4.6)
// covering the page, coded with the arithmetic coder, template 0 at its nominal adaptive pixels
// and typical prediction (6.2.5.7). Nothing is shared between pages, so no /JBIG2Globals.
//
// The decoded page is the picture exactly, with black as 1 as JBIG2 has it (a PDF reader
// delivers black as 0, which DeviceGray shows as black). Pure function, thread-safe.

// A Bits1 picture; the darker palette entry is black. Its resolution goes into the page
// information segment. Throws ImageError for any other format or an empty picture.
std::vector<std::uint8_t> encodeJbig2(const Image& bilevel);

// The same from packed rows (most significant bit first, `stride` bytes a row, top row
// first) in which a 1 bit is black, or white when `oneIsWhite`. Resolutions in pixels per
// metre, 0 for unknown. Width and height must be at least 1.
std::vector<std::uint8_t> encodeJbig2(const std::uint8_t* rows, std::size_t stride, int width,
                                      int height, bool oneIsWhite, int xPixelsPerMetre = 0,
                                      int yPixelsPerMetre = 0);

} // namespace qbx::imaging
