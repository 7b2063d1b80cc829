#include "quillbox/imaging/Dither.h"

#include "quillbox/imaging/PixelRows.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace qbx::imaging {

namespace {

// v × c rounded to the nearest integer, halves to even, where the product is the exact
// mathematical product of v and the double c (a double multiplication would round 5 × 0.9 to
// exactly 4.5 and then to 4; the exact product lies above 4.5). c = m × 2^-s with a 53-bit
// integer m, so v × m fits in 64 bits.
int roundExactProduct(int v, double c) {
    int exp = 0;
    double frac = std::frexp(c, &exp); // c = frac × 2^exp, frac in [0.5, 1)
    auto m = static_cast<std::uint64_t>(std::ldexp(frac, 53));
    int shift = 53 - exp;
    std::uint64_t p = static_cast<std::uint64_t>(v) * m;
    if (shift <= 0)
        return static_cast<int>(p << -shift);
    if (shift >= 64)
        return 0;
    std::uint64_t q = p >> shift;
    std::uint64_t rem = p & ((std::uint64_t{1} << shift) - 1);
    std::uint64_t half = std::uint64_t{1} << (shift - 1);
    if (rem > half || (rem == half && (q & 1)))
        ++q;
    return static_cast<int>(q);
}

// Per-call tables of the enhancement: which channel sums are darkened, and each channel's
// dimmed value. T and D are read once per call.
struct EnhanceTables {
    bool darken[766];
    std::uint8_t dimmed[256];

    EnhanceTables(int threshold, int dim) {
        const double c = dim / 100.0;
        for (int s = 0; s <= 765; ++s)
            darken[s] = static_cast<double>(threshold) > s / 7.65;
        for (int v = 0; v <= 255; ++v)
            dimmed[v] = static_cast<std::uint8_t>(std::clamp(roundExactProduct(v, c), 0, 255));
    }
    Rgb apply(Rgb p) const {
        if (!darken[p.r + p.g + p.b])
            return p;
        return Rgb{dimmed[p.r], dimmed[p.g], dimmed[p.b]};
    }
};

int nearestPaletteIndex(const std::vector<Rgb>& palette, Rgb c) {
    int best = 0;
    long bestDistance = -1;
    for (std::size_t i = 0; i < palette.size(); ++i) {
        long dr = palette[i].r - c.r, dg = palette[i].g - c.g, db = palette[i].b - c.b;
        long d = dr * dr + dg * dg + db * db;
        if (bestDistance < 0 || d < bestDistance) {
            bestDistance = d;
            best = static_cast<int>(i);
        }
    }
    return best;
}

inline int clamp255(int v) {
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

} // namespace

Rgb enhancePixel(Rgb pixel, int threshold, int dim) {
    return EnhanceTables(threshold, dim).apply(pixel);
}

Image ditherFloydSteinberg(const Image& source, const DitherOptions& options,
                           const std::function<void(int row)>& afterRow) {
    const int w = source.width();
    const int h = source.height();
    Image out(w, h, PixelFormat::Bits1);
    out.setPalette({Rgb{255, 255, 255}, Rgb{0, 0, 0}});
    out.setPixelsPerMetre(source.xPixelsPerMetre(), source.yPixelsPerMetre());
    if (out.empty())
        return out;

    const EnhanceTables tables(options.threshold, options.dim);
    const bool enhance = options.enhance;

    // Palette pictures: each index maps to one effective colour, enhanced and snapped back to
    // the nearest palette colour, so the row loop below sees plain RGB.
    Image effective;
    const Image* rowSource = &source;
    if (source.hasPalette() && enhance) {
        effective = Image(0, 0, source.format());
        std::vector<Rgb> pal = source.palette();
        std::vector<Rgb> mapped(pal.size());
        for (std::size_t i = 0; i < pal.size(); ++i)
            mapped[i] = pal[nearestPaletteIndex(pal, tables.apply(pal[i]))];
        effective.setPalette(mapped);
    }

    const std::size_t n = static_cast<std::size_t>(w) * 3;
    std::vector<std::uint8_t> rgb(source.format() == PixelFormat::Bits24 ? 0 : n);
    std::vector<int> want(n);
    std::vector<int> below(n, 0); // collectors of the next row, each kept in 0..255

    for (int y = 0; y < h; ++y) {
        const std::uint8_t* src;
        if (source.format() == PixelFormat::Bits24) {
            src = source.row(y);
        } else if (source.hasPalette() && enhance) {
            // Same pixels, substituted palette: convert with the effective colours.
            const auto& pal = effective.palette();
            const std::uint8_t* s = source.row(y);
            const bool oneBit = source.format() == PixelFormat::Bits1;
            for (int x = 0; x < w; ++x) {
                std::size_t i = oneBit ? (s[x >> 3] >> (7 - (x & 7))) & 1 : s[x];
                Rgb c = i < pal.size() ? pal[i] : Rgb{};
                rgb[3 * x] = c.r;
                rgb[3 * x + 1] = c.g;
                rgb[3 * x + 2] = c.b;
            }
            src = rgb.data();
        } else {
            rowToRgb24(*rowSource, y, rgb.data());
            src = rgb.data();
        }

        // Wanted values: (enhanced) source plus the collected error, then empty the collectors.
        if (enhance && !source.hasPalette()) {
            for (int x = 0; x < w; ++x) {
                const std::uint8_t* p = src + 3 * x;
                int* t = &want[3 * x];
                int* b = &below[3 * x];
                if (tables.darken[p[0] + p[1] + p[2]]) {
                    t[0] = clamp255(tables.dimmed[p[0]] + b[0]);
                    t[1] = clamp255(tables.dimmed[p[1]] + b[1]);
                    t[2] = clamp255(tables.dimmed[p[2]] + b[2]);
                } else {
                    t[0] = clamp255(p[0] + b[0]);
                    t[1] = clamp255(p[1] + b[1]);
                    t[2] = clamp255(p[2] + b[2]);
                }
                b[0] = b[1] = b[2] = 0;
            }
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                want[i] = clamp255(src[i] + below[i]);
                below[i] = 0;
            }
        }

        // Black and white: white is nearer exactly when R + G + B > 382.5.
        std::uint8_t* bits = out.row(y);
        auto store = [bits](int x, bool black) {
            if (black)
                bits[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
        };
        int* t = want.data();
        store(0, t[0] + t[1] + t[2] < 383);
        for (int x = 1; x < w - 1; ++x) {
            int* p = t + 3 * x;
            const bool black = p[0] + p[1] + p[2] < 383;
            store(x, black);
            const int stored = black ? 0 : 255;
            int* next = p + 3;
            int* b = &below[3 * x];
            for (int c = 0; c < 3; ++c) {
                const int e = p[c] - stored;
                next[c] = clamp255(next[c] + 7 * e / 16);
                b[c - 3] = clamp255(b[c - 3] + 3 * e / 16);
                b[c] = clamp255(b[c] + 5 * e / 16);
                b[c + 3] = clamp255(b[c + 3] + e / 16);
            }
        }
        if (w > 1) {
            int* p = t + 3 * (w - 1);
            store(w - 1, p[0] + p[1] + p[2] < 383);
        }
        if (afterRow)
            afterRow(y);
    }
    return out;
}

} // namespace qbx::imaging
