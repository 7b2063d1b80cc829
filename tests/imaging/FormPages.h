#pragma once

// Pages of one invoice template painted with Qt at 200 dpi A4: the same rules, labels and line
// places on every page, other words on each. A page can be painted again as a sheet fed a
// second time (turned and shifted), or overlong, as two overlapped sheets come out.

#include "quillbox/imaging/Image.h"

namespace qbx::test {

struct FormSheet {
    unsigned content = 0;       // which words: the same number gives the same words
    double turnDegrees = 0;     // about the page centre, clockwise
    int shiftX = 0, shiftY = 0; // pixels
    double lengthFactor = 1.0;  // 1.08: the page comes out 8 % longer, with part of the
                                // next sheet below it
    int paperTone = 250;        // grey of the paper, 0..255
};

inline constexpr int kFormDpi = 200;
inline constexpr int kFormWidth = 1654; // A4 at 200 dpi
inline constexpr int kFormHeight = 2338;

// The sheet as the scanner would deliver it: Bits24 with 200 dpi.
imaging::Image paintFormSheet(const FormSheet& sheet);

} // namespace qbx::test
