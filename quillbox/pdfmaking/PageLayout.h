#pragma once

// Page layout: the size of each PDF page and the box its scan is fitted into.

#include "quillbox/settings/Options.h"

#include <string>

namespace qbx::pdf {
class TPDFWriter;
struct FileSegment;
}

namespace qbx::pdfmaking {

using settings::PageSize;

// Page-fitting choices, as the PageFlags setting stores them.
enum PageFlags : int {
    kExpandToBiggerScans = 1,
    kShrinkToSmallerScans = 2,
    kAutoLandscape = 4,
};

// What the page store knows of a scan.
struct ScanSize {
    int width = 0; // pixels
    int height = 0;
    int dpi = 0; // 0: the file records no resolution
    // Degrees clockwise that straighten the page (the Deskew setting); 0: placed as scanned.
    double skew = 0;
};

// Sizes the writer's selected page and fits `imageFile` into it, centred and keeping its
// proportions. Expects the writer's origin to be top-left; sets the measurement units to
// inches and leaves them so. Returns false, placing nothing, when the image file cannot be
// added.
// `jbig2`, when not null, is where the picture lies as a JBIG2 stream, used when smaller
// (TPDFWriter::AddImageFromFile). `turn`: degrees clockwise the image is turned about the middle
// of its box, made smaller so that it stays inside the box (TPDFWriter::FitImageTurned).
bool PlacePageImage(pdf::TPDFWriter& writer, const ScanSize& scan, const std::string& imageFile,
                    PageSize defaultSize, int flags, const pdf::FileSegment* jbig2 = nullptr,
                    double turn = 0);

} // namespace qbx::pdfmaking
