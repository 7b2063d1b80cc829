#pragma once

// Sheets for the orientation and skew checks, painted with Qt at 200 dpi: pages of running text
// (optionally turned by a small angle, as a sheet fed at a slant), and photo-like pages without
// any text.

#include "quillbox/imaging/Image.h"

namespace qbx::test {

// An A4 page of text in black DejaVu Serif, `seed` choosing the words and the type size (10 to
// 13 pt), paragraphs of different lengths; the whole page turned `skewDegrees` clockwise about its
// middle. Bits24, 200 dpi.
imaging::Image paintProsePage(unsigned seed, double skewDegrees = 0);

// An A4 photo-like page: soft gradients, blurred shapes of many greys and grain; no text.
// Bits24, 200 dpi.
imaging::Image paintPhotoPage(unsigned seed);

} // namespace qbx::test
