/*
 * Geometric and size changes on Image: quarter-turn rotations, cropping, conversion to 24-bit
 * colour and two averaging shrinks. Each function builds a new picture and leaves its input
 * unchanged. rotate and crop keep the source format and palette through blankLike and move pixels
 * with copyPixel or row copies. toRgb24, shrinkQuarter and shrinkTo produce Bits24, turning any
 * other format into RGB a row at a time with rowToRgb24. Resolution is carried over, and a quarter
 * turn swaps its two values.
 */
#include "quillbox/imaging/Transform.h"

#include "quillbox/imaging/PixelRows.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qbx::imaging {

namespace {

// A new picture of the given size with the source's format, palette and resolution; rotate swaps
// the resolution afterwards for quarter turns.
Image blankLike(const Image& image, int width, int height) {
    Image out(width, height, image.format());
    if (image.hasPalette())
        out.setPalette(image.palette());
    out.setPixelsPerMetre(image.xPixelsPerMetre(), image.yPixelsPerMetre());
    return out;
}

// Copies pixel (sx, sy) of `src` to (dx, dy) of `dst`; same format.
inline void copyPixel(const Image& src, int sx, int sy, Image& dst, int dx, int dy, int bytes) {
    // rotate passes 0 for Bits1, whose pixels are bits inside a byte and go through index and
    // setIndex. Any other format copies `bytes` whole bytes at offset x × bytes, e.g. 3 bytes at
    // offset 30 for Bits24 pixel 10.
    if (bytes == 0) {
        dst.setIndex(dx, dy, src.index(sx, sy));
        return;
    }
    std::memcpy(dst.row(dy) + static_cast<std::size_t>(dx) * bytes,
                src.row(sy) + static_cast<std::size_t>(sx) * bytes,
                static_cast<std::size_t>(bytes));
}

} // namespace

Image rotate(const Image& image, int degreesClockwise) {
    int angle = degreesClockwise;
    // Angle 0 returns `image` by value with no pixel work.
    if (angle == 0)
        return image;
    // Negative angles and 360 are refused here too; only the three exact values pass.
    if (angle != 90 && angle != 180 && angle != 270)
        throw ImageError("Cannot rotate by " + std::to_string(degreesClockwise) + " degrees");
    const int w = image.width();
    const int h = image.height();
    const int bytes = image.format() == PixelFormat::Bits1 ? 0 : image.bitsPerPixel() / 8;
    // A half turn keeps the size and mirrors both axes: on a 4 × 3 picture, (0, 0) goes to (3, 2).
    if (angle == 180) {
        Image out = blankLike(image, w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                copyPixel(image, x, y, out, w - 1 - x, h - 1 - y, bytes);
        return out;
    }
    // Quarter turns swap width and height, and the two resolution values with them.
    Image out = blankLike(image, h, w);
    out.setPixelsPerMetre(image.yPixelsPerMetre(), image.xPixelsPerMetre());
    // Walk the source row by row (the cache-friendly side for the large colour pages).
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // At 90, source (x, y) lands at (h − 1 − y, x): on a 4 × 3 source, (0, 0) goes to (2,
            // 0), the top-right corner of the 3 × 4 result. At 270 it lands at (y, w − 1 − x), so
            // (0, 0) goes to (0, 3), the bottom-left.
            if (angle == 90)
                copyPixel(image, x, y, out, h - 1 - y, x, bytes);
            else
                copyPixel(image, x, y, out, y, w - 1 - x, bytes);
        }
    }
    return out;
}

Image crop(const Image& image, const Rect& rect) {
    // Each edge is clamped into the picture, and right and bottom are kept no smaller than left
    // and top. An inverted or outside rectangle therefore gives a zero side, never a negative one:
    // left 50 with right 20 on a 100-wide picture gives columns 50 to 50.
    int left = std::clamp(rect.left, 0, image.width());
    int top = std::clamp(rect.top, 0, image.height());
    int right = std::clamp(rect.right, left, image.width());
    int bottom = std::clamp(rect.bottom, top, image.height());
    Image out = blankLike(image, right - left, bottom - top);
    // A zero side returns before any row is touched.
    if (out.empty())
        return out;
    // Bits1 goes pixel by pixel, since `left` need not fall on a byte boundary.
    if (image.format() == PixelFormat::Bits1) {
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                out.setIndex(x - left, y - top, image.index(x, y));
        return out;
    }
    const std::size_t bytes = static_cast<std::size_t>(image.bitsPerPixel() / 8);
    // Other formats copy one run of out.stride() bytes per row, starting at byte left × bytes of
    // the source row.
    for (int y = top; y < bottom; ++y)
        std::memcpy(out.row(y - top), image.row(y) + left * bytes, out.stride());
    return out;
}

Image toRgb24(const Image& image) {
    // Leaving it uninitialized is fine because rowToRgb24 writes every row; no palette is needed
    // for Bits24.
    Image out(image.width(), image.height(), PixelFormat::Bits24, Image::Uninitialized{});
    out.setPixelsPerMetre(image.xPixelsPerMetre(), image.yPixelsPerMetre());
    for (int y = 0; y < image.height(); ++y)
        rowToRgb24(image, y, out.row(y));
    return out;
}

Image shrinkQuarter(const Image& image) {
    // Columns and rows past the last whole multiple of 4 are dropped: 1003 × 1402 gives 250 × 350,
    // and any side under 4 gives an empty result.
    const int tw = image.width() / 4;
    const int th = image.height() / 4;
    Image out(tw, th, PixelFormat::Bits24);
    out.setPixelsPerMetre(image.xPixelsPerMetre(), image.yPixelsPerMetre());
    if (out.empty())
        return out;
    const bool direct = image.format() == PixelFormat::Bits24;
    // Holds the four converted source rows of one target row, width × 3 bytes each, indexed by k.
    std::vector<std::uint8_t> buffer(direct ? 0 : static_cast<std::size_t>(image.width()) * 3 * 4);
    // Three running sums per target pixel; at most 16 × 255 = 4080 each.
    std::vector<unsigned> sums(static_cast<std::size_t>(tw) * 3);
    for (int ty = 0; ty < th; ++ty) {
        std::fill(sums.begin(), sums.end(), 0u);
        for (int k = 0; k < 4; ++k) {
            const std::uint8_t* src;
            if (direct) {
                src = image.row(ty * 4 + k);
            } else {
                std::uint8_t* b = buffer.data() + static_cast<std::size_t>(image.width()) * 3 * k;
                rowToRgb24(image, ty * 4 + k, b);
                src = b;
            }
            for (int tx = 0; tx < tw; ++tx) {
                // Target column tx covers source columns 4tx to 4tx + 3, which are 12 bytes of
                // RGB.
                const std::uint8_t* p = src + static_cast<std::size_t>(tx) * 12;
                unsigned* s = &sums[static_cast<std::size_t>(tx) * 3];
                for (int i = 0; i < 4; ++i, p += 3) {
                    s[0] += p[0];
                    s[1] += p[1];
                    s[2] += p[2];
                }
            }
        }
        std::uint8_t* t = out.row(ty);
        for (std::size_t i = 0; i < sums.size(); ++i)
            t[i] = static_cast<std::uint8_t>((sums[i] + 8) / 16);
    }
    return out;
}

Size fitWithin(int boxWidth, int boxHeight, int pictureWidth, int pictureHeight) {
    Size s{boxWidth, boxHeight};
    // A zero box height or picture height skips the fit. With a 200 × 200 box and a 100 × 300
    // picture, r = 1/3 is below the box ratio 1, so the width becomes round(66.67) = 67, giving 67
    // × 200.
    if (boxHeight != 0 && pictureHeight != 0) {
        const double r = double(pictureWidth) / double(pictureHeight);
        if (double(boxWidth) / double(boxHeight) > r)
            s.width = int(std::nearbyint(r * boxHeight));
        else if (r > double(boxWidth) / double(boxHeight))
            s.height = int(std::nearbyint(boxWidth / r));
    }
    return s;
}

Image shrinkTo(const Image& image, int width, int height) {
    // Negative sizes become 0 and return an empty picture.
    Image out(std::max(width, 0), std::max(height, 0), PixelFormat::Bits24);
    out.setPixelsPerMetre(image.xPixelsPerMetre(), image.yPixelsPerMetre());
    if (out.empty() || image.empty())
        return out;
    const int sw = image.width();
    const int sh = image.height();
    // Source columns [x0, x1) of each target column.
    std::vector<int> x0(std::size_t(width) + 1);
    for (int x = 0; x <= width; ++x)
        x0[std::size_t(x)] = int(std::int64_t(x) * sw / width);
    const bool direct = image.format() == PixelFormat::Bits24;
    std::vector<std::uint8_t> buffer(direct ? 0 : std::size_t(sw) * 3);
    std::vector<unsigned> sums(std::size_t(width) * 3);
    for (int ty = 0; ty < height; ++ty) {
        const int y0 = int(std::int64_t(ty) * sh / height);
        // At least one source row per target row, so growing repeats rows: sh 2 with height 4
        // takes rows 0, 0, 1, 1.
        const int y1 = std::max(y0 + 1, int(std::int64_t(ty + 1) * sh / height));
        std::fill(sums.begin(), sums.end(), 0u);
        for (int y = y0; y < y1; ++y) {
            const std::uint8_t* src = image.row(y);
            if (!direct) {
                rowToRgb24(image, y, buffer.data());
                src = buffer.data();
            }
            for (int tx = 0; tx < width; ++tx) {
                const int a = x0[std::size_t(tx)];
                // The same rule for columns keeps every target pixel on at least one source pixel.
                const int b = std::max(a + 1, x0[std::size_t(tx) + 1]);
                unsigned* s = &sums[std::size_t(tx) * 3];
                for (const std::uint8_t* p = src + std::size_t(a) * 3; p < src + std::size_t(b) * 3;
                     p += 3) {
                    s[0] += p[0];
                    s[1] += p[1];
                    s[2] += p[2];
                }
            }
        }
        std::uint8_t* t = out.row(ty);
        for (int tx = 0; tx < width; ++tx) {
            const int a = x0[std::size_t(tx)];
            // The same block size the sums covered, so each channel is its mean rounded half up.
            const unsigned n =
                unsigned(std::max(a + 1, x0[std::size_t(tx) + 1]) - a) * unsigned(y1 - y0);
            for (int c = 0; c < 3; ++c)
                t[tx * 3 + c] = std::uint8_t((sums[std::size_t(tx) * 3 + c] + n / 2) / n);
        }
    }
    return out;
}

} // namespace qbx::imaging
