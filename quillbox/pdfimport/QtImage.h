#pragma once

#include "quillbox/imaging/Image.h"

class QImage;

namespace qbx::pdfimport {

// A QImage as a picture of the imaging layer: Bits24, colours composed over white where the
// image has transparency, resolution from the QImage's dots per metre. A deep copy. Throws
// imaging::ImageError for a null image or one larger than the imaging layer takes.
imaging::Image imageFromQImage(const QImage& image);

} // namespace qbx::pdfimport
