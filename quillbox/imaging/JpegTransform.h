#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace qbx::imaging {

// The eight ways a picture can lie on a page turned by quarter turns or mirrored.
enum class JpegTurn {
    None,
    FlipLeftRight,
    FlipTopBottom,
    Half,
    Clockwise,
    Anticlockwise,
    Transpose,
    Transverse
};

// The JPEG stream turned or mirrored without decoding it: its DCT blocks moved, not recomputed,
// so no quality is lost. Nullopt when that cannot be done exactly (the picture's size is not a
// whole number of blocks along an edge the turn moves) or the stream cannot be read.
std::optional<std::vector<std::uint8_t>> turnJpeg(const std::vector<std::uint8_t>& jpeg,
                                                  JpegTurn turn);

} // namespace qbx::imaging
