#pragma once

#include "quillbox/imaging/Image.h"
#include "quillbox/scanning/TwainTypes.h"

namespace qbx::scanning {

// A copy of the packed DIB that native transfer delivered (the block stays the caller's), with
// the DIB's resolution. Throws imaging::ImageError or qbx::Error for a malformed block.
imaging::Image imageFromDib(TW_HANDLE dib);

} // namespace qbx::scanning
