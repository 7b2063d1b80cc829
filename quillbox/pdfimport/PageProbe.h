#pragma once

#include "quillbox/imaging/Image.h"
#include "quillbox/imaging/JpegTransform.h"

#include <cstdint>
#include <functional>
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
    imaging::Image colours; // any other image, decoded
    int width = 0, height = 0;
    int dpiX = 0, dpiY = 0;
    int components = 0;
    // Taken or not: the highest resolution of an image on the page (0 when none counts).
    double highestDpi = 0;
    // How the stored picture was turned to show as it lies on the page (losslessly).
    imaging::JpegTurn turn = imaging::JpegTurn::None;
};

// Whether page n (from 1) of `doc` shows exactly one image and nothing else, upright, turned by
// quarter turns (by the page's /Rotate or the image's matrix) or mirrored, and centred on the
// page (scans written by our own layout or by img2pdf: the page the size of the scan, or larger
// with the scan in its middle), and whether that image can be the page as it is:
//  - a JPEG stream (DCTDecode) of 8-bit grey, RGB or CMYK whose header agrees with the image
//    dictionary: `jpeg` holds its bytes as the file stores them (decrypted), turned losslessly
//    as it shows when it does not show upright (drawn when that cannot be done exactly), with
//    the JFIF density set to its resolution on the page;
//  - a one-bit grey image (Group 4, JBIG2, Flate or any other filter Poppler decodes), or a
//    stencil mask painted black: `bilevel` holds its pixels, turned (not mirrored) as they show;
//  - any other image (Flate, JPEG 2000, a palette, 16 bits, ...): `colours` holds it decoded
//    at its own size as RGB, turned (not mirrored) as it shows. It is decoded in a second run of
//    the page, once the page is known to be that image alone.
// `highestDpi` is measured whatever the answer. `useMediaBox` as the page is drawn. `abort`, when
// given, is asked now and then; once it says yes the page is left (and the answer is of no use).
DirectImage probePage(PDFDoc& doc, int n, bool useMediaBox,
                      const std::function<bool()>& abort = {});

} // namespace qbx::pdfimport
