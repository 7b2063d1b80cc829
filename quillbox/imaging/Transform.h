#pragma once

#include "quillbox/imaging/Image.h"

namespace qbx::imaging {

// A rectangle in pixels: left and top inclusive, right and bottom exclusive.
struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// Rotates clockwise by 90, 180 or 270 degrees (0 gives a copy): at 90 the top-left pixel goes to
// the top-right corner, at 270 to the bottom-left. Keeps format and palette; a quarter turn
// swaps the horizontal and vertical resolution. Throws ImageError for other angles.
Image rotate(const Image& image, int degreesClockwise);

// The part of the picture inside an absolute rectangle, which is first cut back to the picture
// (a rectangle larger than the picture leaves it whole; one outside it gives an empty picture).
// Keeps format, palette and resolution.
Image crop(const Image& image, const Rect& rect);

// A true-colour (Bits24) copy: palette pictures give their colours, Bits32 drops the fourth byte.
Image toRgb24(const Image& image);

// A smoothing shrink to (width div 4) × (height div 4): each target pixel is the mean of a
// 4 × 4 block. Gives Bits24 and keeps the resolution values unchanged.
Image shrinkQuarter(const Image& image);

// Width and height in pixels.
struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
};

// The largest size of a picture's aspect within a box: the box, narrowed when the picture is
// narrower than the box (width = round(ratio × box height)) or else lowered when it is wider
// (height = round(box width ÷ ratio)), rounding halves to even. A box or picture of zero height
// gives the box unchanged.
Size fitWithin(int boxWidth, int boxHeight, int pictureWidth, int pictureHeight);

// A smoothing resize to width × height for shrinking: each target pixel is the mean of the
// source pixels it covers (whole pixels; at least one). Gives Bits24 and keeps the resolution
// values unchanged. Growing repeats pixels.
Image shrinkTo(const Image& image, int width, int height);

} // namespace qbx::imaging
