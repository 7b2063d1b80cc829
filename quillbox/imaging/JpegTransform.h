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
// whole number of blocks along an edge the turn moves) or the stream cannot be read. The other
// markers are kept; a JFIF density's two values change places with the picture's sides.
std::optional<std::vector<std::uint8_t>> turnJpeg(const std::vector<std::uint8_t>& jpeg,
                                                  JpegTurn turn);

// The turn of a clockwise angle of 90, 180 or 270 degrees; None for any other.
JpegTurn clockwiseTurn(int degrees);

// A stream's picture size and the grid of its MCUs, the whole blocks a lossless crop keeps:
// 8 or 16 pixels a side for the usual samplings (16 × 16 for the 4:2:0 of page files).
struct JpegGrid {
    int width = 0;
    int height = 0;
    int mcuWidth = 8;
    int mcuHeight = 8;
};

// Nullopt when TurboJPEG cannot read the header or does not know its sampling.
std::optional<JpegGrid> jpegGrid(const std::vector<std::uint8_t>& jpeg);

// The stream cut to width × height pixels from (left, top) without decoding: the kept blocks'
// coefficients and the markers are copied unchanged. The right and bottom edges may lie
// anywhere (a block cut there keeps its hidden part, as every encoder's edge blocks do); left
// and top must lie on the MCU grid. Nullopt when they do not, the rectangle is empty or not
// inside the picture, or the stream cannot be read.
std::optional<std::vector<std::uint8_t>> cropJpeg(const std::vector<std::uint8_t>& jpeg, int left,
                                                  int top, int width, int height);

} // namespace qbx::imaging
