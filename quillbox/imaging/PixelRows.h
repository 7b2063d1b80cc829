#pragma once

#include "quillbox/imaging/Image.h"

#include <cstdint>

namespace qbx::imaging {

// Row y of any picture as R, G, B triples (width × 3 bytes) in `out`. Palette pictures give
// their palette colours; an index outside the palette gives black. Never throws.
void rowToRgb24(const Image& image, int y, std::uint8_t* out) noexcept;

} // namespace qbx::imaging
