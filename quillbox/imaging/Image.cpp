/*
 * Implements the resolution conversions, the size-limit check and the Image picture's
 * construction, palette, resolution and per-pixel access. Both constructors run checkImageSize
 * before they compute the row stride and allocate. The clearing constructor delegates to the
 * uninitialised one and then zeroes the bytes. Palette pictures get a default palette at
 * construction, which setPalette may replace within the format's limit, and pixel reads on them go
 * through index.
 */
#include "quillbox/imaging/Image.h"

#include <cmath>
#include <cstring>
#include <string>

namespace qbx::imaging {

namespace {
// Inches per metre.
constexpr double kInchesPerMetre = 39.370078740157480317;

// Rounds to nearest with halves to even (2.5 gives 2, 3.5 gives 4) and clamps to the int range, so
// the final cast cannot overflow.
int roundHalfEven(double v) {
    // nearbyint follows the current rounding mode, which is round-to-nearest-even by default;
    // it is never changed in this program.
    double r = std::nearbyint(v);
    if (r > 2147483647.0)
        return 2147483647;
    if (r < -2147483648.0)
        return -2147483647 - 1;
    return static_cast<int>(r);
}
} // namespace

int pixelsPerMetreFromDpi(int dpi) {
    // For example, 300 dpi × 39.3700787 = 11811.02, which rounds to 11811.
    return roundHalfEven(dpi * kInchesPerMetre);
}

int dpiFromPixelsPerMetre(int pixelsPerMetre) {
    // For example, 11811 / 39.3700787 = 299.9994, which rounds back to 300.
    return roundHalfEven(pixelsPerMetre / kInchesPerMetre);
}

void checkImageSize(std::int64_t width, std::int64_t height, PixelFormat format) {
    if (width < 0 || height < 0)
        throw ImageError("Invalid picture size " + std::to_string(width) + " x " +
                         std::to_string(height));
    // Each row is rounded up to whole bytes and multiplied by the height. A 10-pixel Bits1 row
    // needs (10 + 7) / 8 = 2 bytes.
    std::int64_t bytes = (width * static_cast<int>(format) + 7) / 8 * height;
    if (width > kMaxDimension || height > kMaxDimension || width * height > kMaxPixels ||
        bytes > kMaxPixelBytes)
        throw ImageError("Picture too large: " + std::to_string(width) + " x " +
                         std::to_string(height) + " pixels");
}

Image::Image(int width, int height, PixelFormat format)
    : Image(width, height, format, Uninitialized{}) {
    // Skipped for a 0-wide or 0-high picture, whose buffer holds no bytes.
    if (pixels_.size())
        std::memset(pixels_.data(), 0, pixels_.size());
}

Image::Image(int width, int height, PixelFormat format, Uninitialized) : format_(format) {
    // The ints widen to int64, so negative or oversized sizes throw before the stride and the
    // buffer are computed.
    checkImageSize(width, height, format);
    width_ = width;
    height_ = height;
    // For example, a 10-pixel Bits24 row takes (240 + 7) / 8 = 30 bytes.
    stride_ = (static_cast<std::size_t>(width) * static_cast<int>(format) + 7) / 8;
    pixels_ = ByteBuffer(stride_ * static_cast<std::size_t>(height), false);
    if (format == PixelFormat::Bits1) {
        palette_ = {Rgb{0, 0, 0}, Rgb{255, 255, 255}};
    } else if (format == PixelFormat::Bits8) {
        palette_.resize(256);
        for (int i = 0; i < 256; ++i) {
            auto v = static_cast<std::uint8_t>(i);
            palette_[i] = Rgb{v, v, v};
        }
    }
}

void Image::setPalette(std::vector<Rgb> palette) {
    // Bits24 and Bits32 get a limit of 0, so any palette given to them throws.
    std::size_t limit = format_ == PixelFormat::Bits1 ? 2 : format_ == PixelFormat::Bits8 ? 256 : 0;
    if (palette.empty() || palette.size() > limit)
        throw ImageError("Invalid palette of " + std::to_string(palette.size()) +
                         " colours for a " + std::to_string(bitsPerPixel()) + "-bit picture");
    palette_ = std::move(palette);
}

void Image::setPixelsPerMetre(int x, int y) {
    // A negative value is stored as 0, which means no resolution is recorded.
    xPpm_ = x < 0 ? 0 : x;
    yPpm_ = y < 0 ? 0 : y;
}

void Image::setDpi(int xDpi, int yDpi) {
    setPixelsPerMetre(pixelsPerMetreFromDpi(xDpi), pixelsPerMetreFromDpi(yDpi));
}

int Image::index(int x, int y) const {
    const std::uint8_t* r = row(y);
    if (format_ == PixelFormat::Bits1)
        return (r[x >> 3] >> (7 - (x & 7))) & 1;
    return r[x];
}

void Image::setIndex(int x, int y, int index) {
    std::uint8_t* r = row(y);
    if (format_ == PixelFormat::Bits1) {
        std::uint8_t mask = static_cast<std::uint8_t>(0x80 >> (x & 7));
        // For Bits1 only the lowest bit of index counts.
        if (index & 1)
            r[x >> 3] |= mask;
        else
            r[x >> 3] &= static_cast<std::uint8_t>(~mask);
    } else {
        r[x] = static_cast<std::uint8_t>(index);
    }
}

Rgb Image::pixel(int x, int y) const {
    if (hasPalette()) {
        auto i = static_cast<std::size_t>(index(x, y));
        // An index past a shorter Bits8 palette yields the default Rgb, all zero.
        return i < palette_.size() ? palette_[i] : Rgb{};
    }
    // Each pixel is 3 or 4 bytes, and only the first three are read.
    const std::uint8_t* p = row(y) + static_cast<std::size_t>(x) * (bitsPerPixel() / 8);
    return Rgb{p[0], p[1], p[2]};
}

void Image::setPixel(int x, int y, Rgb colour) {
    // Palette pictures store indices, which are set through setIndex.
    if (hasPalette())
        throw ImageError("setPixel needs a true-colour picture");
    std::uint8_t* p = row(y) + static_cast<std::size_t>(x) * (bitsPerPixel() / 8);
    p[0] = colour.r;
    p[1] = colour.g;
    p[2] = colour.b;
}

} // namespace qbx::imaging
