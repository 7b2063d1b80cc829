#include "quillbox/imaging/Dither.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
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

// One row of the diffusion. `src` holds the row's pixels (Step bytes apart, R G B first);
// `below` holds on entry the collectors this row receives and on exit those of the next row.
// Collectors only ever take three additions of at most 3e/16, 5e/16 and e/16 (141 in all), so
// of their 0..255 clamp only the lower bound can bite. The wanted values of the row are formed
// one pixel ahead, so the old collector of pixel x + 1 is read before the new one of x - 1 is
// stored over its slot.
// The four shares of an error e in -255..255, trunc(7e/16), trunc(3e/16), trunc(5e/16) and
// trunc(e/16), looked up instead of computed: the divisions toward zero are most of the work.
struct Shares {
    std::int16_t right, belowLeft, below, belowRight;
};
struct ShareTable {
    Shares at[511];
    ShareTable() {
        for (int e = -255; e <= 255; ++e)
            at[e + 255] =
                Shares{static_cast<std::int16_t>(7 * e / 16), static_cast<std::int16_t>(3 * e / 16),
                       static_cast<std::int16_t>(5 * e / 16), static_cast<std::int16_t>(e / 16)};
    }
};
const ShareTable kShares;

template <bool Enhance, int Step>
void ditherRow(const std::uint8_t* src, int w, int* below, std::uint8_t* bits,
               const EnhanceTables& tables) {
    auto wanted = [&](int x, int& r, int& g, int& b) {
        const std::uint8_t* p = src + static_cast<std::size_t>(x) * Step;
        int s0 = p[0], s1 = p[1], s2 = p[2];
        if (Enhance && tables.darken[s0 + s1 + s2]) {
            s0 = tables.dimmed[s0];
            s1 = tables.dimmed[s1];
            s2 = tables.dimmed[s2];
        }
        const int* c = below + 3 * x;
        r = std::min(s0 + c[0], 255);
        g = std::min(s1 + c[1], 255);
        b = std::min(s2 + c[2], 255);
    };
    unsigned acc = 0; // bits of the current byte, the newest in bit 0
    auto put = [&](int x, bool black) {
        acc = (acc << 1) | static_cast<unsigned>(black);
        if ((x & 7) == 7)
            bits[x >> 3] = static_cast<std::uint8_t>(acc);
    };
    // White is the nearer colour exactly when R + G + B > 382.5.
    int r, g, b;
    wanted(0, r, g, b);
    put(0, r + g + b < 383);
    if (w == 1) {
        below[0] = below[1] = below[2] = 0;
    } else {
        int r1, g1, b1;
        wanted(1, r1, g1, b1);
        r = r1, g = g1, b = b1;
        int p0 = 0, p1 = 0, p2 = 0; // new collector of x - 1
        int c0 = 0, c1 = 0, c2 = 0; // new collector of x
        // A pixel wanted at 253 or more in every channel is white and its error (-2..0) too
        // small to pass on any share, and a source pixel that light is wanted so whatever it
        // collected. So with no error pending, runs of (nearly) white paper are skipped at a
        // few operations a pixel. Not when the enhancement dims such pixels itself.
        const bool skipWhite = !Enhance || !tables.darken[3 * 253];
        auto paperSource = [&](int x) {
            const std::uint8_t* q = src + static_cast<std::size_t>(x) * Step;
            return (q[0] >= 253) & (q[1] >= 253) & (q[2] >= 253);
        };
        for (int x = 1; x < w - 1; ++x) {
            if (skipWhite && r >= 253 && g >= 253 && b >= 253 &&
                (p0 | p1 | p2 | c0 | c1 | c2) == 0) {
                for (;;) {
                    put(x, false);
                    int* done = below + 3 * (x - 1);
                    done[0] = done[1] = done[2] = 0;
                    if (x + 1 >= w - 1 || !paperSource(x + 1))
                        break;
                    ++x;
                }
                wanted(x + 1, r, g, b);
                continue;
            }
            int nr, ng, nb;
            wanted(x + 1, nr, ng, nb);
            const bool black = r + g + b < 383;
            put(x, black);
            // Index of e = wanted - stored in the share table: wanted + 255 - stored.
            const Shares* shares = kShares.at + (black ? 255 : 0);
            const Shares& sr = shares[r];
            const Shares& sg = shares[g];
            const Shares& sb = shares[b];
            nr = std::clamp(nr + sr.right, 0, 255);
            ng = std::clamp(ng + sg.right, 0, 255);
            nb = std::clamp(nb + sb.right, 0, 255);
            int* done = below + 3 * (x - 1);
            done[0] = std::max(p0 + sr.belowLeft, 0);
            done[1] = std::max(p1 + sg.belowLeft, 0);
            done[2] = std::max(p2 + sb.belowLeft, 0);
            p0 = std::max(c0 + sr.below, 0);
            p1 = std::max(c1 + sg.below, 0);
            p2 = std::max(c2 + sb.below, 0);
            c0 = std::max<int>(sr.belowRight, 0);
            c1 = std::max<int>(sg.belowRight, 0);
            c2 = std::max<int>(sb.belowRight, 0);
            r = nr, g = ng, b = nb;
        }
        put(w - 1, r + g + b < 383);
        int* tail = below + 3 * (w - 2);
        tail[0] = p0, tail[1] = p1, tail[2] = p2;
        tail[3] = c0, tail[4] = c1, tail[5] = c2;
    }
    if (w & 7)
        bits[(w - 1) >> 3] = static_cast<std::uint8_t>(acc << (8 - (w & 7)));
}

// ditherRow for a row whose pixels are all grey (R = G = B) and whose collectors are the same
// in every channel: then every channel of every pixel goes through the same numbers, so one
// channel is carried and the result is bit for bit that of ditherRow. White is the nearer
// colour exactly when 3v > 382.5, that is v >= 128. `below` holds one collector per pixel.
template <bool Enhance, int Step>
void ditherGreyRow(const std::uint8_t* src, int w, int* below, std::uint8_t* bits,
                   const EnhanceTables& tables) {
    auto wanted = [&](int x) {
        int v = src[static_cast<std::size_t>(x) * Step];
        if (Enhance && tables.darken[3 * v])
            v = tables.dimmed[v];
        return std::min(v + below[x], 255);
    };
    unsigned acc = 0;
    auto put = [&](int x, bool black) {
        acc = (acc << 1) | static_cast<unsigned>(black);
        if ((x & 7) == 7)
            bits[x >> 3] = static_cast<std::uint8_t>(acc);
    };
    int v = wanted(0);
    put(0, v < 128);
    if (w == 1) {
        below[0] = 0;
    } else {
        v = wanted(1);
        int p = 0, c = 0;
        const bool skipWhite = !Enhance || !tables.darken[3 * 253];
        for (int x = 1; x < w - 1; ++x) {
            if (skipWhite && v >= 253 && (p | c) == 0) {
                for (;;) {
                    put(x, false);
                    below[x - 1] = 0;
                    if (x + 1 >= w - 1 || src[static_cast<std::size_t>(x + 1) * Step] < 253)
                        break;
                    ++x;
                }
                v = wanted(x + 1);
                continue;
            }
            const int next = wanted(x + 1);
            const bool black = v < 128;
            put(x, black);
            const Shares& sv = kShares.at[v + (black ? 255 : 0)];
            below[x - 1] = std::max(p + sv.belowLeft, 0);
            p = std::max(c + sv.below, 0);
            c = std::max<int>(sv.belowRight, 0);
            v = std::clamp(next + sv.right, 0, 255);
        }
        put(w - 1, v < 128);
        below[w - 2] = p;
        below[w - 1] = c;
    }
    if (w & 7)
        bits[(w - 1) >> 3] = static_cast<std::uint8_t>(acc << (8 - (w & 7)));
}

// Carries the collectors from row to row, in one channel while the rows are grey (pages of
// text are, and take about half the time so) and in three otherwise.
class RowDiffuser {
public:
    explicit RowDiffuser(int w)
        : w_(w), below3_(static_cast<std::size_t>(w) * 3, 0), below1_(w, 0) {}

    template <bool Enhance, int Step>
    void row(const std::uint8_t* src, std::uint8_t* bits, const EnhanceTables& tables) {
        if (isGrey<Step>(src) && collectorsGrey()) {
            ditherGreyRow<Enhance, Step>(src, w_, below1_.data(), bits, tables);
            return;
        }
        if (grey_) {
            for (int x = 0; x < w_; ++x)
                below3_[3 * x] = below3_[3 * x + 1] = below3_[3 * x + 2] = below1_[x];
            grey_ = false;
        }
        ditherRow<Enhance, Step>(src, w_, below3_.data(), bits, tables);
    }

private:
    template <int Step> bool isGrey(const std::uint8_t* src) const {
        // Each byte against the next, eight at a time, keeping the pairs inside a pixel
        // (R-G and G-B): 24 bytes make three words whose pixel phases repeat.
        const std::size_t bytes = static_cast<std::size_t>(w_) * Step;
        std::size_t i = 0;
        if constexpr (std::endian::native == std::endian::little) {
            static constexpr std::array<std::uint64_t, Step> masks = [] {
                std::array<std::uint64_t, Step> m{};
                for (int word = 0; word < Step; ++word)
                    for (int j = 0; j < 8; ++j)
                        if ((word * 8 + j) % Step < 2)
                            m[word] |= std::uint64_t{0xff} << (8 * j);
                return m;
            }();
            for (; i + 8 * Step + 1 <= bytes; i += 8 * Step) {
                std::uint64_t differ = 0;
                for (int word = 0; word < Step; ++word) {
                    std::uint64_t a, b;
                    std::memcpy(&a, src + i + 8 * word, 8);
                    std::memcpy(&b, src + i + 8 * word + 1, 8);
                    differ |= (a ^ b) & masks[word];
                }
                if (differ)
                    return false;
            }
        }
        for (; i < bytes; i += Step)
            if (src[i] != src[i + 1] || src[i + 1] != src[i + 2])
                return false;
        return true;
    }
    // Whether the collectors are the same in every channel, moved to one channel if so.
    bool collectorsGrey() {
        if (grey_)
            return true;
        for (int x = 0; x < w_; ++x)
            if (below3_[3 * x] != below3_[3 * x + 1] || below3_[3 * x + 1] != below3_[3 * x + 2])
                return false;
        for (int x = 0; x < w_; ++x)
            below1_[x] = below3_[3 * x];
        grey_ = true;
        return true;
    }

    int w_;
    std::vector<int> below3_, below1_;
    bool grey_ = true; // the collectors live in below1_
};

} // namespace

Rgb enhancePixel(Rgb pixel, int threshold, int dim) {
    return EnhanceTables(threshold, dim).apply(pixel);
}

Image ditherFloydSteinberg(const Image& source, const DitherOptions& options,
                           const std::function<void(int row)>& afterRow) {
    Image out(source.width(), source.height(), PixelFormat::Bits1, Image::Uninitialized{});
    ditherInto(source, out, options, afterRow);
    return out;
}

void ditherInto(const Image& source, Image& out, const DitherOptions& options,
                const std::function<void(int row)>& afterRow) {
    const int w = source.width();
    const int h = source.height();
    if (out.format() != PixelFormat::Bits1 || out.width() != w || out.height() != h)
        throw ImageError("The dither target does not fit the picture");
    out.setPalette({Rgb{255, 255, 255}, Rgb{0, 0, 0}});
    out.setPixelsPerMetre(source.xPixelsPerMetre(), source.yPixelsPerMetre());
    if (out.empty())
        return;

    const EnhanceTables tables(options.threshold, options.dim);
    const bool enhance = options.enhance;

    // Palette pictures are turned into RGB a row at a time through a table of their colours,
    // enhanced and snapped back to the nearest palette colour when the enhancement is on.
    std::vector<Rgb> colours;
    if (source.hasPalette()) {
        const std::vector<Rgb>& pal = source.palette();
        colours.assign(256, Rgb{});
        for (std::size_t i = 0; i < pal.size(); ++i)
            colours[i] = enhance ? pal[nearestPaletteIndex(pal, tables.apply(pal[i]))] : pal[i];
    }

    std::vector<std::uint8_t> rgb(source.hasPalette() ? static_cast<std::size_t>(w) * 3 : 0);
    RowDiffuser diffuser(w);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* src = source.row(y);
        std::uint8_t* bits = out.row(y);
        switch (source.format()) {
        case PixelFormat::Bits24:
            if (enhance)
                diffuser.row<true, 3>(src, bits, tables);
            else
                diffuser.row<false, 3>(src, bits, tables);
            break;
        case PixelFormat::Bits32:
            if (enhance)
                diffuser.row<true, 4>(src, bits, tables);
            else
                diffuser.row<false, 4>(src, bits, tables);
            break;
        case PixelFormat::Bits8:
        case PixelFormat::Bits1: {
            const bool oneBit = source.format() == PixelFormat::Bits1;
            for (int x = 0; x < w; ++x) {
                const Rgb c = colours[oneBit ? (src[x >> 3] >> (7 - (x & 7))) & 1 : src[x]];
                rgb[3 * x] = c.r;
                rgb[3 * x + 1] = c.g;
                rgb[3 * x + 2] = c.b;
            }
            diffuser.row<false, 3>(rgb.data(), bits, tables);
            break;
        }
        }
        if (afterRow)
            afterRow(y);
    }
}

void ditherRows(const PixelRows& source, const DitherOptions& options,
                const std::function<void(const std::uint8_t* bits)>& row) {
    const int w = source.width;
    if (w <= 0 || source.height <= 0)
        return;
    const EnhanceTables tables(options.threshold, options.dim);
    const bool three = source.order == PixelOrder::Rgb;
    RowDiffuser diffuser(w);
    std::vector<std::uint8_t> bits((static_cast<std::size_t>(w) + 7) / 8);
    for (int y = 0; y < source.height; ++y) {
        const std::uint8_t* src = source.data + static_cast<std::size_t>(y) * source.stride;
        if (options.enhance)
            three ? diffuser.row<true, 3>(src, bits.data(), tables)
                  : diffuser.row<true, 4>(src, bits.data(), tables);
        else
            three ? diffuser.row<false, 3>(src, bits.data(), tables)
                  : diffuser.row<false, 4>(src, bits.data(), tables);
        row(bits.data());
    }
}

} // namespace qbx::imaging
