#pragma once

// Telling a blank sheet (the empty back of a two-sided page) from a page with little on it.
//
// Counting ink alone cannot tell them apart: a page number or a signature is less ink than the
// dust, the punched holes and the shadow of the sheet's edge on a blank back. The check looks
// at shapes instead: the connected groups of ink inside a frame 5 mm in from the edges, leaving
// out specks, round holes near an edge and long thin shadows along the frame. Anything else is
// content, however small.

#include "quillbox/imaging/Image.h"

namespace qbx::imaging {

struct BlankCheck {
    int content = 0; // groups of ink that count as content; -1: too small or dark to judge
    int specks = 0;  // groups too small to count
    int holes = 0;   // round holes near an edge
    int shadows = 0; // long thin shadows along the frame
    bool blank() const { return content == 0; }
};

// Width of the frame along each edge that is left out (the sheet's edge, its shadow, the
// feeder's rollers).
inline constexpr double kBlankFrameMm = 5.0;
// Groups of ink smaller than this are dust or noise.
inline constexpr double kSpeckMm2 = 0.25;

// The check of a one-bit picture (Bits1; the darker palette entry is ink). The resolution comes
// from the picture (200 dpi when none is recorded). A picture under 50 mm on a side is never
// blank: it is no sheet. Throws ImageError for any other format.
BlankCheck checkBlank(const Image& bilevel);

inline bool looksBlank(const Image& bilevel) {
    return checkBlank(bilevel).blank();
}

// The grey level (0..255) under which a sample of `picture` is ink: darker than the paper by
// more than the paper's grain and than the print of the sheet's other side showing through (a
// faint level that covers much of the sheet), learnt from the page itself. Any format.
int inkLevel(const Image& picture);

// The check of a page from its own picture (the JPEG its twin is made from; any format, its
// resolution from the picture): the ink is what is darker than its inkLevel, so the other side
// showing through is no content, while a faint pencil line that a dither breaks into dots still
// is. A picture that is mostly dark is never blank (content -1: not judged). A one-bit picture
// is checked as checkBlank does.
BlankCheck checkBlankPicture(const Image& picture);

} // namespace qbx::imaging
