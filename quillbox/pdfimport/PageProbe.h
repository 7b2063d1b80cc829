#pragma once

#include "quillbox/imaging/Image.h"
#include "quillbox/imaging/JpegTransform.h"

#include <cstdint>
#include <string>
#include <vector>

class PDFDoc; // Poppler's

namespace qbx::pdfimport {

// A page that is one picture, as it lies in the file.
struct DirectImage {
    bool taken = false;
    std::string why; // not taken: why the page has to be drawn
    // Taken: the JPEG file of the page, or (a one-bit image) its pixels as they show on the
    // page, with their resolution there; its size in pixels and its resolution on the page.
    std::vector<std::uint8_t> jpeg;
    imaging::Image bilevel;
    int width = 0, height = 0;
    int dpiX = 0, dpiY = 0;
    int components = 0;
    // Taken or not: the highest resolution of an image on the page (0 when none counts).
    double highestDpi = 0;
    // How the stored picture was turned to show as it lies on the page (losslessly).
    imaging::JpegTurn turn = imaging::JpegTurn::None;
};

// Whether page n (from 1) of `doc` shows exactly one image and nothing else, upright, turned by
// quarter turns (by the page's /Rotate or the image's matrix) or mirrored, and centred on the page
// (scans written by our own layout or by img2pdf: the page the size of the scan, or larger with the
// scan in its middle), and whether that image can be the page file as it is: a JPEG stream
// (DCTDecode) of 8-bit grey, RGB or CMYK whose header agrees with the image dictionary. Then `jpeg`
// holds its bytes as the file stores them (decrypted), turned losslessly as it shows when it does
// not show upright (drawn when that cannot be done exactly), with the JFIF density set to its
// resolution on the page. `useMediaBox` as the page is drawn.
DirectImage probePage(PDFDoc& doc, int n, bool useMediaBox);

} // namespace qbx::pdfimport
