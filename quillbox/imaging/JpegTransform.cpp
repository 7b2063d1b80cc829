/*
 * Turns, mirrors and crops JPEG streams in memory through TurboJPEG's lossless transform. turnJpeg
 * and cropJpeg each fill a tjtransform and pass it to transform. transform owns a TurboJPEG handle
 * through HandleCloser and copies the library's output buffer into a vector before freeing it.
 * After a turn that swaps the sides, swapJfifDensity exchanges the output's X and Y densities.
 * jpegGrid reads only the header, to give cropJpeg the MCU size that left and top must be
 * multiples of.
 */
#include "quillbox/imaging/JpegTransform.h"

#include <turbojpeg.h>

#include <memory>
#include <utility>

namespace qbx::imaging {

namespace {

// Maps each turn to TurboJPEG's operation code. The final return covers values outside the enum.
int operation(JpegTurn turn) {
    switch (turn) {
    case JpegTurn::None:
        return TJXOP_NONE;
    case JpegTurn::FlipLeftRight:
        return TJXOP_HFLIP;
    case JpegTurn::FlipTopBottom:
        return TJXOP_VFLIP;
    case JpegTurn::Half:
        return TJXOP_ROT180;
    case JpegTurn::Clockwise:
        return TJXOP_ROT90;
    case JpegTurn::Anticlockwise:
        return TJXOP_ROT270;
    case JpegTurn::Transpose:
        return TJXOP_TRANSPOSE;
    case JpegTurn::Transverse:
        return TJXOP_TRANSVERSE;
    }
    return TJXOP_NONE;
}

// These four turns exchange width and height, so the density's X and Y must change places too.
bool swapsSides(JpegTurn turn) {
    return turn == JpegTurn::Clockwise || turn == JpegTurn::Anticlockwise ||
           turn == JpegTurn::Transpose || turn == JpegTurn::Transverse;
}

struct HandleCloser {
    void operator()(void* handle) const { tjDestroy(handle); }
};

std::optional<std::vector<std::uint8_t>> transform(const std::vector<std::uint8_t>& jpeg,
                                                   tjtransform& t) {
    // HandleCloser destroys the handle on every return path, including the early one below.
    const std::unique_ptr<void, HandleCloser> handle(tjInitTransform());
    if (!handle || jpeg.empty())
        return std::nullopt;
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    // One transform is done with no flags. TurboJPEG allocates `out` itself, so its bytes are
    // copied into the vector before tjFree releases it.
    const int status =
        tjTransform(handle.get(), jpeg.data(), jpeg.size(), 1, &out, &outSize, &t, 0);
    std::optional<std::vector<std::uint8_t>> made;
    if (status == 0 && out && outSize > 0)
        made.emplace(out, out + outSize);
    tjFree(out);
    return made;
}

// libjpeg copies the JFIF density as it was; a quarter turn must swap its two values, or a page
// scanned at 300 × 600 dpi would come out the wrong shape. APP0 "JFIF\0": units at byte 11 of
// the segment (counting its marker), X density at 12, Y density at 14.
void swapJfifDensity(std::vector<std::uint8_t>& jpeg) {
    std::size_t at = 2;
    // The walk stops at SOS, at a byte that is not a marker, or at a length that would run past
    // the end. In each case the stream is left as it is.
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
        const std::uint8_t marker = jpeg[at + 1];
        const std::size_t length = (std::size_t(jpeg[at + 2]) << 8) | jpeg[at + 3];
        if (marker == 0xDA || length < 2 || at + 2 + length > jpeg.size())
            return;
        // A length of at least 14 keeps both density fields inside the segment.
        if (marker == 0xE0 && length >= 14 && jpeg[at + 4] == 'J' && jpeg[at + 5] == 'F' &&
            jpeg[at + 6] == 'I' && jpeg[at + 7] == 'F' && jpeg[at + 8] == 0) {
            // The two big-endian 16-bit fields are swapped byte by byte: X 300 and Y 600 become X
            // 600 and Y 300. The units byte stays as it is.
            std::swap(jpeg[at + 12], jpeg[at + 14]);
            std::swap(jpeg[at + 13], jpeg[at + 15]);
            return;
        }
        at += 2 + length;
    }
}

} // namespace

JpegTurn clockwiseTurn(int degrees) {
    switch (degrees) {
    case 90:
        return JpegTurn::Clockwise;
    case 180:
        return JpegTurn::Half;
    case 270:
        return JpegTurn::Anticlockwise;
    default:
        return JpegTurn::None;
    }
}

std::optional<std::vector<std::uint8_t>> turnJpeg(const std::vector<std::uint8_t>& jpeg,
                                                  JpegTurn turn) {
    if (turn == JpegTurn::None)
        return jpeg;
    tjtransform t{};
    t.op = operation(turn);
    // Exactly or not at all; the markers (density, Adobe's colour convention) are kept.
    t.options = TJXOPT_PERFECT;
    auto turned = transform(jpeg, t);
    // The density is swapped only in a successful output, and only for the four side-swapping
    // turns.
    if (turned && swapsSides(turn))
        swapJfifDensity(*turned);
    return turned;
}

std::optional<JpegGrid> jpegGrid(const std::vector<std::uint8_t>& jpeg) {
    const std::unique_ptr<void, HandleCloser> handle(tjInitDecompress());
    if (!handle || jpeg.empty())
        return std::nullopt;
    int width = 0, height = 0, subsamp = -1, colorspace = 0;
    if (tjDecompressHeader3(handle.get(), jpeg.data(), jpeg.size(), &width, &height, &subsamp,
                            &colorspace) != 0 ||
        subsamp < 0 || subsamp >= TJ_NUMSAMP)
        return std::nullopt;
    return JpegGrid{width, height, tjMCUWidth[subsamp], tjMCUHeight[subsamp]};
}

std::optional<std::vector<std::uint8_t>> cropJpeg(const std::vector<std::uint8_t>& jpeg, int left,
                                                  int top, int width, int height) {
    const auto grid = jpegGrid(jpeg);
    // With a 16 × 16 grid, left 32 passes and left 40 is rejected. The bounds are compared by
    // subtraction, so left + width is never formed and cannot overflow.
    if (!grid || left < 0 || top < 0 || width <= 0 || height <= 0 || left % grid->mcuWidth != 0 ||
        top % grid->mcuHeight != 0 || width > grid->width - left || height > grid->height - top)
        return std::nullopt;
    tjtransform t{};
    t.op = TJXOP_NONE;
    // Only a crop is done, with no turn. The region's right and bottom edges need not lie on the
    // grid.
    t.options = TJXOPT_CROP;
    t.r = tjregion{left, top, width, height};
    return transform(jpeg, t);
}

} // namespace qbx::imaging
