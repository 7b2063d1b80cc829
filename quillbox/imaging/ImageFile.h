#pragma once

#include "quillbox/imaging/Image.h"

#include <string>

namespace qbx::imaging {

// Reads a BMP, JPEG or binary PNM file, recognised by its first bytes (not its name).
// Throws ImageError naming the file for anything else.
Image readImageFile(const std::string& path);

} // namespace qbx::imaging
