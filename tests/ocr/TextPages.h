#pragma once

// Page images of known text, painted with Qt at 200 dpi, and where each word is printed.

#include <string>
#include <vector>

namespace qbx::test {

struct PrintedWord {
    std::string text;
    // In points from the image's top-left corner: the word's ink from left to right, and its
    // line's ink from the top of its tallest letter to the bottom of its lowest one.
    double left, right, top, bottom;
};

struct TextPage {
    std::vector<PrintedWord> words; // in reading order
    double widthPt, heightPt;
};

// Paints `lines` in black DejaVu Sans, 14 pt, on a white page `widthInches` wide at 200 dpi,
// and saves it as a JPEG that records the resolution.
TextPage paintTextPage(const std::string& jpegPath, const std::vector<std::string>& lines,
                       double widthInches = 5.5);

} // namespace qbx::test
