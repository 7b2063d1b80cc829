/*
 * Converts one row of any supported pixel format into packed R, G, B bytes, the common form the
 * PNM writer streams for every non-bitmap picture.
 */
#include "quillbox/imaging/PixelRows.h"

#include <cstring>

namespace qbx::imaging {

void rowToRgb24(const Image& image, int y, std::uint8_t* out) noexcept {
    const std::uint8_t* s = image.row(y);
    const int w = image.width();
    switch (image.format()) {
    case PixelFormat::Bits24:
        // Bits24 rows are copied byte for byte, width × 3 bytes.
        std::memcpy(out, s, static_cast<std::size_t>(w) * 3);
        return;
    case PixelFormat::Bits32:
        // Bits32 keeps the first three bytes of each four and drops the fourth.
        for (int x = 0; x < w; ++x, s += 4, out += 3) {
            out[0] = s[0];
            out[1] = s[1];
            out[2] = s[2];
        }
        return;
    case PixelFormat::Bits8:
    case PixelFormat::Bits1: {
        // A full 256-entry table keeps out-of-palette indexes harmless.
        Rgb table[256] = {};
        const auto& pal = image.palette();
        for (std::size_t i = 0; i < pal.size() && i < 256; ++i)
            table[i] = pal[i];
        bool oneBit = image.format() == PixelFormat::Bits1;
        for (int x = 0; x < w; ++x, out += 3) {
            // In Bits1, pixel x is bit 7 − (x mod 8) of byte x / 8, most significant bit first;
            // e.g. x = 10 reads bit 5 of byte 1.
            int i = oneBit ? (s[x >> 3] >> (7 - (x & 7))) & 1 : s[x];
            out[0] = table[i].r;
            out[1] = table[i].g;
            out[2] = table[i].b;
        }
        return;
    }
    }
}

} // namespace qbx::imaging
