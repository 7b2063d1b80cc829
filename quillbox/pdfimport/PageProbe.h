#pragma once

#include <cstdint>
#include <string>
#include <vector>

class PDFDoc; // Poppler's

namespace qbx::pdfimport {

// A page that is one picture, as it lies in the file.
struct DirectImage {
    bool taken = false;
    std::string why; // not taken: why the page has to be drawn
    // Taken: the JPEG file of the page, its size in pixels and its resolution on the page.
    std::vector<std::uint8_t> jpeg;
    int width = 0, height = 0;
    int dpiX = 0, dpiY = 0;
    int components = 0;
};

// Whether page n (from 1) of `doc` shows exactly one image and nothing else, upright and centred
// on the page (scans written by our own layout or by img2pdf: the page the size of the scan, or
// larger with the scan in its middle), and whether that image can be the page file as it is: a
// JPEG stream (DCTDecode) of 8-bit grey, RGB or CMYK whose header agrees with the image
// dictionary. Then `jpeg` holds its bytes as the file stores them (decrypted), with the JFIF
// density set to the image's resolution on the page. `useMediaBox` as the page is drawn.
DirectImage probePage(PDFDoc& doc, int n, bool useMediaBox);

} // namespace qbx::pdfimport
