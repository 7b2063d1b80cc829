#pragma once

// Telling a sheet fed twice from a new sheet, and an overlong page from a normal one.
//
// Two scans of one sheet differ by a small turn and shift and by the noise of dithering; two
// pages of one form or invoice template share every rule and label and differ only in their
// words. The check therefore compares ink at about 50 dpi, where text lines and word shapes still
// show, after taking out what is constant along a line (rules, the band of a text line), so that
// what remains is the words themselves. Each region of the page finds its own best shift, which
// absorbs a turn of a degree or so.

#include "quillbox/imaging/Image.h"

#include <cstdint>
#include <vector>

namespace qbx::imaging {

// A one-bit page reduced to what the comparison needs, a few hundred kilobytes for an A4 page at
// 200 dpi, kept so that an earlier page is never decoded again.
struct PageSignature {
    int width = 0; // of the page, pixels
    int height = 0;
    int dpi = 0;  // horizontal; 0 when none is recorded (taken as 200)
    int cell = 0; // side of one cell, pixels (about 1/50 inch)
    int cols = 0; // cells across
    int rows = 0; // cells down
    // Ink per cell, 0 (white) .. 64 (black), rows top to bottom.
    std::vector<std::uint8_t> ink;
    // Ink (softened over 2 × 2 cells) minus its mean along the line (a few cells either side):
    // word shapes without rules and line bands. -64 .. 64.
    std::vector<std::int8_t> detail;
    // 2 × 2 and 4 × 4 cell means of `ink`, for the coarse search.
    int midCols = 0, midRows = 0;
    std::vector<std::uint8_t> mid;
    int coarseCols = 0, coarseRows = 0;
    std::vector<std::uint8_t> coarse;

    bool empty() const { return cols == 0 || rows == 0; }
};

// The signature of a one-bit picture (Bits1; the darker palette entry is ink). Throws
// ImageError for any other format.
PageSignature makePageSignature(const Image& bilevel);

// How closely `later` repeats `earlier`, 0 (nothing in common) to 1 (the same ink). Pages of
// different resolutions, pages far apart in width, and pages with almost no ink (blank sheets)
// give 0: nothing can be told from them.
double pageSimilarity(const PageSignature& later, const PageSignature& earlier);

// From this similarity on a page counts as a repeat. Sheets of one invoice template fed again,
// turned by up to 0.7 degrees, score about 0.7 and more, other pages of the template about 0.2
// and less (tests/imaging/PageCheckTest.cpp prints both).
inline constexpr double kRepeatSimilarity = 0.45;

inline bool looksRepeated(const PageSignature& later, const PageSignature& earlier) {
    return pageSimilarity(later, earlier) >= kRepeatSimilarity;
}

// A page more than this much longer than its paper holds two overlapped sheets.
inline constexpr double kOverlongFactor = 1.05;

// Whether a page `heightPixels` long at `yDpi` is more than 5 % longer than paper
// `paperInches` long. False when the resolution or the paper length is unknown (0).
bool isOverlong(int heightPixels, int yDpi, double paperInches);

} // namespace qbx::imaging
