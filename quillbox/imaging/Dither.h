#pragma once

#include "quillbox/imaging/Image.h"

#include <cstdint>
#include <functional>

namespace qbx::imaging {

// The dither enhancement: pixels darker than the white threshold are dimmed before the
// black-and-white conversion, which turns pale grey backgrounds white and keeps text black.
struct DitherOptions {
    bool enhance = false; // "Dither enhance"
    int threshold = 80;   // white threshold T, percent (50..95)
    int dim = 60;         // dimmer level D, percent (20..95)
};

// The enhancement of one pixel, exactly: with brightness = (R + G + B) / 7.65 (a double), a
// pixel with T > brightness gets each channel v replaced by the integer nearest to the exact
// product v × (D / 100 as a double), halves to even; other pixels stay.
Rgb enhancePixel(Rgb pixel, int threshold, int dim);

// Black-and-white conversion by Floyd–Steinberg error diffusion (7/16, 3/16, 5/16, 1/16), rows
// top to bottom and left to right, each colour channel carrying its own integer error:
//  - a row's wanted values are source + the collected error from the row above, clamped 0..255;
//  - each pixel becomes the nearer of black and white by the sum of squared channel differences;
//  - pixels 1 .. width-2 pass on e = wanted - stored: trunc(7e/16) to the next pixel's wanted
//    value (clamped 0..255) and trunc(3e/16), trunc(5e/16), trunc(e/16) to the collectors below
//    left, below and below right, each collector clamped to 0..255 after the addition;
//  - the first and last pixel of a row pass nothing on.
// With options.enhance the enhancement above is applied to each pixel first (a palette picture
// takes the palette colour nearest to the enhanced one); the source is not changed.
// The result is Bits1 with palette {white, black} (a set bit is black) and the source's
// resolution. `afterRow(y)`, when given, is called on the calling thread after each row.
Image ditherFloydSteinberg(const Image& source, const DitherOptions& options = {},
                           const std::function<void(int row)>& afterRow = {});

// The same into `target`, which must be a Bits1 picture of the source's size (its palette and
// resolution are set here). Row y of `target` is complete when afterRow(y) is called, so another
// thread may read it from then on.
void ditherInto(const Image& source, Image& target, const DitherOptions& options = {},
                const std::function<void(int row)>& afterRow = {});

// The same diffusion over rows held elsewhere (a renderer's buffer), which needs no page-sized
// copy: each finished row of bits (packed, most significant bit first, a set bit black) is
// handed to `row` at once. The channel order does not matter to the diffusion.
void ditherRows(const PixelRows& source, const DitherOptions& options,
                const std::function<void(const std::uint8_t* bits)>& row);

} // namespace qbx::imaging
