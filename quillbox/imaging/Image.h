#pragma once

#include "quillbox/common/Error.h"
#include "quillbox/imaging/ByteBuffer.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qbx::imaging {

// Any failure of the imaging layer: unreadable, malformed or unsupported pictures, files that
// cannot be written. The message names the file where there is one.
class ImageError : public qbx::Error {
public:
    using qbx::Error::Error;
};

// Pixel layouts. Rows are tightly packed (no padding), top row first.
//   Bits1:  1 bit per pixel, most significant bit first, index into a 2-entry palette.
//   Bits8:  1 byte per pixel, index into a palette of up to 256 entries.
//   Bits24: R, G, B.
//   Bits32: R, G, B and a fourth byte that is carried along untouched.
enum class PixelFormat { Bits1 = 1, Bits8 = 8, Bits24 = 24, Bits32 = 32 };

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Largest picture the layer accepts, so a lying header cannot make us allocate without bound:
// 2^28 pixels (a 600 dpi A2 scan fits) and 1 GiB of pixel data.
inline constexpr std::int64_t kMaxPixels = std::int64_t{1} << 28;
inline constexpr std::int64_t kMaxPixelBytes = std::int64_t{1} << 30;
inline constexpr int kMaxDimension = 1 << 20;

// Resolution conversions. Pixels per metre is what images keep; both directions round to the
// nearest integer with halves to even, so every 16-bit dpi value survives the round trip.
int pixelsPerMetreFromDpi(int dpi);
int dpiFromPixelsPerMetre(int pixelsPerMetre);

// Throws ImageError unless a width × height picture of the format fits the limits above.
void checkImageSize(std::int64_t width, std::int64_t height, PixelFormat format);

// A device-independent picture with its resolution. Copyable; moves are cheap (vectors only).
class Image {
public:
    // An empty 0 × 0 picture.
    Image() = default;
    // A zero-filled picture. Bits1 gets the palette {black, white}, Bits8 a grey ramp.
    // Throws ImageError for negative or oversized dimensions.
    Image(int width, int height, PixelFormat format);
    // The same without clearing the pixels, for readers that fill every byte of every row.
    struct Uninitialized {};
    Image(int width, int height, PixelFormat format, Uninitialized);

    int width() const { return width_; }
    int height() const { return height_; }
    bool empty() const { return width_ == 0 || height_ == 0; }
    PixelFormat format() const { return format_; }
    int bitsPerPixel() const { return static_cast<int>(format_); }
    bool hasPalette() const {
        return format_ == PixelFormat::Bits1 || format_ == PixelFormat::Bits8;
    }

    std::size_t stride() const { return stride_; } // bytes per row
    std::uint8_t* row(int y) { return pixels_.data() + static_cast<std::size_t>(y) * stride_; }
    const std::uint8_t* row(int y) const {
        return pixels_.data() + static_cast<std::size_t>(y) * stride_;
    }
    std::uint8_t* data() { return pixels_.data(); }
    const std::uint8_t* data() const { return pixels_.data(); }
    std::size_t sizeBytes() const { return pixels_.size(); }

    // Palette of a Bits1 (2 entries) or Bits8 (1 to 256 entries) picture; empty otherwise.
    // Readers guarantee every stored index is inside the palette.
    const std::vector<Rgb>& palette() const { return palette_; }
    // Throws ImageError for a palette the format cannot hold.
    void setPalette(std::vector<Rgb> palette);

    // Resolution as pixels per metre (0 = none recorded).
    int xPixelsPerMetre() const { return xPpm_; }
    int yPixelsPerMetre() const { return yPpm_; }
    void setPixelsPerMetre(int x, int y);
    // Resolution in dots per inch, rounded as described at dpiFromPixelsPerMetre.
    int dpi() const { return dpiFromPixelsPerMetre(xPpm_); } // horizontal
    int dpiY() const { return dpiFromPixelsPerMetre(yPpm_); }
    void setDpi(int dpi) { setDpi(dpi, dpi); }
    void setDpi(int xDpi, int yDpi);

    // One pixel's colour (palette pictures give the palette colour). For tests and tools:
    // the hot paths work on whole rows. Coordinates must be inside the picture.
    Rgb pixel(int x, int y) const;
    // Sets a Bits24/Bits32 pixel's colour, or a palette picture's index.
    void setPixel(int x, int y, Rgb colour);
    void setIndex(int x, int y, int index);
    int index(int x, int y) const;

private:
    int width_ = 0;
    int height_ = 0;
    PixelFormat format_ = PixelFormat::Bits24;
    std::size_t stride_ = 0;
    ByteBuffer pixels_;
    std::vector<Rgb> palette_;
    int xPpm_ = 0;
    int yPpm_ = 0;
};

// Rows of pixels held elsewhere (a renderer's buffer), `stride` bytes apart, top row first.
enum class PixelOrder {
    Rgb,  // R, G, B
    Rgbx, // R, G, B and a byte not used
    Bgrx, // B, G, R and a byte not used (a little-endian 0xXXRRGGBB word)
};
struct PixelRows {
    const std::uint8_t* data = nullptr;
    std::size_t stride = 0;
    int width = 0, height = 0;
    PixelOrder order = PixelOrder::Rgb;
    int dpiX = 0, dpiY = 0; // 0: none
};

} // namespace qbx::imaging
