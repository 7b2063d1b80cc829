#include "quillbox/imaging/JpegTransform.h"

#include <turbojpeg.h>

#include <memory>

namespace qbx::imaging {

namespace {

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

struct HandleCloser {
    void operator()(void* handle) const { tjDestroy(handle); }
};

} // namespace

std::optional<std::vector<std::uint8_t>> turnJpeg(const std::vector<std::uint8_t>& jpeg,
                                                  JpegTurn turn) {
    if (turn == JpegTurn::None)
        return jpeg;
    const std::unique_ptr<void, HandleCloser> handle(tjInitTransform());
    if (!handle || jpeg.empty())
        return std::nullopt;
    tjtransform transform{};
    transform.op = operation(turn);
    // Exactly or not at all; the markers (density, Adobe's colour convention) are kept.
    transform.options = TJXOPT_PERFECT;
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    const int status =
        tjTransform(handle.get(), jpeg.data(), jpeg.size(), 1, &out, &outSize, &transform, 0);
    std::optional<std::vector<std::uint8_t>> turned;
    if (status == 0 && out && outSize > 0)
        turned.emplace(out, out + outSize);
    tjFree(out);
    return turned;
}

} // namespace qbx::imaging
