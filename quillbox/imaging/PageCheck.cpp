#include "quillbox/imaging/PageCheck.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace qbx::imaging {

namespace {

constexpr int kInkScale = 64;       // a black cell
constexpr int kLineReach = 4;       // cells either side that make a cell's line mean
constexpr int kDeadZone = 3;        // detail below this is dither texture of pale paper, not ink
constexpr double kWorstShare = 0.2; // of the ink weight, the part that decides
constexpr int kBlockCells = 32;     // a region that finds its own shift, in cells (~0.64 inch)
constexpr double kPageShiftInches = 0.24; // how far the whole sheet may lie off
constexpr int kRegionSearch = 3;          // mid cells a region may lie off the whole sheet's shift
// A region with less detail energy than this holds no more than a speck: it tells nothing.
constexpr double kBlockEnergy = 4000.0;

int cellFor(int dpi) {
    const int d = dpi > 0 ? dpi : 200;
    return std::clamp((d + 25) / 50, 1, 48);
}

// Set bits of a word, without the processor's instruction, which the baseline x86-64 lacks.
inline int popcount64(std::uint64_t v) {
    v = v - ((v >> 1) & 0x5555555555555555ull);
    v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return int((v * 0x0101010101010101ull) >> 56);
}

// Set bits of each half of a byte: the high half's count times 256 plus the low half's, so that
// the counts of several bytes add up side by side.
struct NibbleCounts {
    std::uint16_t of[256];
    constexpr NibbleCounts() : of() {
        for (int b = 0; b < 256; ++b) {
            int hi = 0, lo = 0;
            for (int i = 0; i < 4; ++i) {
                hi += (b >> (4 + i)) & 1;
                lo += (b >> i) & 1;
            }
            of[b] = std::uint16_t(hi << 8 | lo);
        }
    }
};
constexpr NibbleCounts kNibbleCounts;

// Bits [x, x + n) of a row, most significant first, n <= 56; `row` readable 8 bytes past x/8.
inline int countBits(const std::uint8_t* row, int x, int n) {
    std::uint64_t v;
    std::memcpy(&v, row + (x >> 3), 8);
    v = __builtin_bswap64(v) << (x & 7);
    v >>= 64 - n;
    return popcount64(v);
}

// Means of 2 × 2 cells (a lone last row or column averages what it has).
std::vector<std::uint8_t> halve(const std::vector<std::uint8_t>& src, int cols, int rows,
                                int& outCols, int& outRows) {
    outCols = (cols + 1) / 2;
    outRows = (rows + 1) / 2;
    std::vector<std::uint8_t> out(std::size_t(outCols) * std::size_t(outRows));
    for (int y = 0; y < outRows; ++y)
        for (int x = 0; x < outCols; ++x) {
            int sum = 0, n = 0;
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i < 2; ++i) {
                    const int sx = 2 * x + i, sy = 2 * y + j;
                    if (sx < cols && sy < rows) {
                        sum += src[std::size_t(sy) * std::size_t(cols) + std::size_t(sx)];
                        ++n;
                    }
                }
            out[std::size_t(y) * std::size_t(outCols) + std::size_t(x)] =
                std::uint8_t((sum + n / 2) / n);
        }
    return out;
}

// A grid of cells and the part of it a shifted window sees.
struct Grid {
    const std::uint8_t* v;
    int cols, rows;
    int at(int x, int y) const { return v[std::size_t(y) * std::size_t(cols) + std::size_t(x)]; }
};

// Sum of |a - b| over a window of `a` (x0, y0, w, h) against `b` shifted by (dx, dy); cells of
// `a` that fall outside `b` count against white paper.
long sadWindow(const Grid& a, const Grid& b, int x0, int y0, int w, int h, int dx, int dy) {
    long sad = 0;
    if (x0 + dx >= 0 && x0 + w + dx <= b.cols && y0 + dy >= 0 && y0 + h + dy <= b.rows) {
        // All of the window lies on `b`, as for most regions: a plain loop the compiler turns
        // into whole-register differences.
        for (int y = y0; y < y0 + h; ++y) {
            const std::uint8_t* ra = a.v + std::size_t(y) * std::size_t(a.cols) + x0;
            const std::uint8_t* rb = b.v + std::size_t(y + dy) * std::size_t(b.cols) + x0 + dx;
            int rowSad = 0;
            for (int x = 0; x < w; ++x)
                rowSad += std::abs(int(ra[x]) - int(rb[x]));
            sad += rowSad;
        }
        return sad;
    }
    for (int y = y0; y < y0 + h; ++y) {
        const std::uint8_t* ra = a.v + std::size_t(y) * std::size_t(a.cols);
        const int by = y + dy;
        if (by < 0 || by >= b.rows) {
            for (int x = x0; x < x0 + w; ++x)
                sad += ra[x];
            continue;
        }
        const std::uint8_t* rb = b.v + std::size_t(by) * std::size_t(b.cols);
        const int lo = std::clamp(-dx, x0, x0 + w), hi = std::clamp(b.cols - dx, x0, x0 + w);
        int rowSad = 0; // at most 255 a cell, and a window is far narrower than 2^23 cells
        for (int x = x0; x < lo; ++x)
            rowSad += ra[x];
        for (int x = lo; x < hi; ++x)
            rowSad += std::abs(int(ra[x]) - int(rb[x + dx]));
        for (int x = hi; x < x0 + w; ++x)
            rowSad += ra[x];
        sad += rowSad;
    }
    return sad;
}

// The shift within `reach` of (cx, cy) at which a window of `a` differs least from `b`; the
// nearer one of equals.
std::pair<int, int> bestShift(const Grid& a, const Grid& b, int x0, int y0, int w, int h, int cx,
                              int cy, int reach) {
    std::pair<int, int> best{cx, cy};
    long bestSad = -1;
    for (int j = -reach; j <= reach; ++j)
        for (int i = -reach; i <= reach; ++i) {
            const long sad = sadWindow(a, b, x0, y0, w, h, cx + i, cy + j);
            if (bestSad < 0 || sad < bestSad ||
                (sad == bestSad && std::abs(i) + std::abs(j) <
                                       std::abs(best.first - cx) + std::abs(best.second - cy))) {
                bestSad = sad;
                best = {cx + i, cy + j};
            }
        }
    return best;
}

struct Correlation {
    double ab = 0, bb = 0;
};

// Sums of a·b and b·b of the detail over a window of `a` against `b` shifted by (dx, dy).
Correlation correlate(const PageSignature& a, const PageSignature& b, int x0, int y0, int w, int h,
                      int dx, int dy) {
    long ab = 0, bb = 0;
    const int ylo = std::max(y0, -dy), yhi = std::min(y0 + h, b.rows - dy);
    const int xlo = std::max(x0, -dx), xhi = std::min(x0 + w, b.cols - dx);
    for (int y = ylo; y < yhi; ++y) {
        const std::int8_t* ra = a.detail.data() + std::size_t(y) * std::size_t(a.cols);
        const std::int8_t* rb = b.detail.data() + std::size_t(y + dy) * std::size_t(b.cols) + dx;
        int sab = 0, sbb = 0;
        for (int x = xlo; x < xhi; ++x) {
            sab += int(ra[x]) * int(rb[x]);
            sbb += int(rb[x]) * int(rb[x]);
        }
        ab += sab;
        bb += sbb;
    }
    return {double(ab), double(bb)};
}

} // namespace

PageSignature makePageSignature(const Image& bilevel) {
    if (bilevel.format() != PixelFormat::Bits1)
        throw ImageError("A page check needs a one-bit picture");
    PageSignature s;
    s.width = bilevel.width();
    s.height = bilevel.height();
    s.dpi = bilevel.dpi();
    s.cell = cellFor(s.dpi);
    const int c = s.cell;
    s.cols = (s.width + c - 1) / c;
    s.rows = (s.height + c - 1) / c;
    if (s.empty())
        return s;

    // Which bit value is ink: the darker palette entry.
    const auto& pal = bilevel.palette();
    const auto lum = [](Rgb p) { return int(p.r) + int(p.g) + int(p.b); };
    const bool inkIsZero = pal.size() == 2 && lum(pal[0]) < lum(pal[1]);

    const std::size_t stride = bilevel.stride();
    std::vector<std::uint8_t> copy(stride + 8, 0);
    std::vector<int> counts(std::size_t(s.cols));
    s.ink.assign(std::size_t(s.cols) * std::size_t(s.rows), 0);
    const int area = c * c;
    const int tailBits = s.width % 8;
    for (int cy = 0; cy < s.rows; ++cy) {
        std::uint8_t* out = s.ink.data() + std::size_t(cy) * std::size_t(s.cols);
        // 200 dpi, the usual case: a byte holds two cells across, four rows make a row of cells.
        if (c == 4 && !inkIsZero && (cy + 1) * 4 <= s.height) {
            const std::uint8_t* r0 = bilevel.row(cy * 4);
            const std::uint8_t* r1 = bilevel.row(cy * 4 + 1);
            const std::uint8_t* r2 = bilevel.row(cy * 4 + 2);
            const std::uint8_t* r3 = bilevel.row(cy * 4 + 3);
            const int fullBytes = s.width / 8;
            for (int b = 0; b < fullBytes; ++b) {
                const int n = kNibbleCounts.of[r0[b]] + kNibbleCounts.of[r1[b]] +
                              kNibbleCounts.of[r2[b]] + kNibbleCounts.of[r3[b]];
                out[2 * b] = std::uint8_t((n >> 8) * (kInkScale / 16));
                out[2 * b + 1] = std::uint8_t((n & 0xFF) * (kInkScale / 16));
            }
            // The cells of a last, partly filled byte.
            for (int tx = 2 * fullBytes; tx < s.cols; ++tx) {
                const int x = tx * 4, n = std::min(4, s.width - x);
                int sum = 0;
                for (const std::uint8_t* r : {r0, r1, r2, r3}) {
                    std::uint8_t tail[16] = {};
                    std::memcpy(tail, r + (x >> 3), stride - std::size_t(x >> 3));
                    sum += countBits(tail, x & 7, n);
                }
                out[tx] = std::uint8_t(sum * (kInkScale / 16));
            }
            continue;
        }
        std::fill(counts.begin(), counts.end(), 0);
        for (int y = cy * c; y < std::min(s.height, (cy + 1) * c); ++y) {
            // The bit reader looks up to 8 bytes ahead, and ink must be the set bit: rows are
            // read from a copy.
            std::memcpy(copy.data(), bilevel.row(y), stride);
            if (inkIsZero) {
                for (std::size_t i = 0; i < stride; ++i)
                    copy[i] = std::uint8_t(~copy[i]);
                if (tailBits)
                    copy[stride - 1] &= std::uint8_t(0xFF << (8 - tailBits));
            }
            const std::uint8_t* row = copy.data();
            int cx = 0;
            for (int x = cx * c; x + c <= s.width; x += c, ++cx)
                counts[std::size_t(cx)] += countBits(row, x, c);
            if (cx < s.cols)
                counts[std::size_t(cx)] += countBits(row, cx * c, s.width - cx * c);
        }
        if (kInkScale % area == 0) {
            const int factor = kInkScale / area;
            for (int cx = 0; cx < s.cols; ++cx)
                out[cx] = std::uint8_t(counts[std::size_t(cx)] * factor);
        } else {
            for (int cx = 0; cx < s.cols; ++cx)
                out[cx] = std::uint8_t((counts[std::size_t(cx)] * kInkScale + area / 2) / area);
        }
    }

    // Detail: each cell less the mean of its stretch of line, with a dead zone for the even
    // speckle that dithering makes of pale paper.
    s.detail.assign(s.ink.size(), 0);
    // Softened over 2 × 2 cells first, so that a sheet lying a fraction of a cell off still
    // meets its own strokes.
    std::vector<std::uint8_t> soft(s.ink.size());
    for (int y = 0; y < s.rows; ++y) {
        const std::uint8_t* r0 = s.ink.data() + std::size_t(y) * std::size_t(s.cols);
        const std::uint8_t* r1 = y + 1 < s.rows ? r0 + s.cols : r0;
        std::uint8_t* out = soft.data() + std::size_t(y) * std::size_t(s.cols);
        for (int x = 0; x < s.cols; ++x) {
            const int x1 = x + 1 < s.cols ? x + 1 : x;
            out[x] = std::uint8_t((r0[x] + r0[x1] + r1[x] + r1[x1] + 2) / 4);
        }
    }
    std::vector<int> prefix(std::size_t(s.cols) + 1);
    for (int y = 0; y < s.rows; ++y) {
        const std::uint8_t* in = soft.data() + std::size_t(y) * std::size_t(s.cols);
        std::int8_t* out = s.detail.data() + std::size_t(y) * std::size_t(s.cols);
        prefix[0] = 0;
        for (int x = 0; x < s.cols; ++x)
            prefix[std::size_t(x) + 1] = prefix[std::size_t(x)] + in[x];
        const auto put = [&](int x, int d) {
            const int mag = std::max(0, std::abs(d) - kDeadZone);
            out[x] = std::int8_t(d < 0 ? -mag : mag);
        };
        // Near the ends of a line the stretch is shorter.
        const auto edge = [&](int x) {
            const int lo = std::max(0, x - kLineReach);
            const int hi = std::min(s.cols - 1, x + kLineReach);
            const int n = hi - lo + 1;
            put(x, (int(in[x]) * n - (prefix[std::size_t(hi) + 1] - prefix[std::size_t(lo)])) / n);
        };
        constexpr int full = 2 * kLineReach + 1;
        const int inner = std::max(kLineReach, s.cols - kLineReach);
        for (int x = 0; x < std::min(kLineReach, s.cols); ++x)
            edge(x);
        for (int x = kLineReach; x < inner; ++x)
            put(x, (int(in[x]) * full - (prefix[std::size_t(x + kLineReach + 1)] -
                                         prefix[std::size_t(x - kLineReach)])) /
                       full);
        for (int x = inner; x < s.cols; ++x)
            edge(x);
    }

    s.mid = halve(s.ink, s.cols, s.rows, s.midCols, s.midRows);
    s.coarse = halve(s.mid, s.midCols, s.midRows, s.coarseCols, s.coarseRows);
    return s;
}

double pageSimilarity(const PageSignature& a, const PageSignature& b) {
    if (a.empty() || b.empty() || a.cell != b.cell)
        return 0.0;
    const int da = a.dpi > 0 ? a.dpi : 200, db = b.dpi > 0 ? b.dpi : 200;
    if (std::abs(da - db) * 50 > std::max(da, db)) // more than 2 % apart
        return 0.0;
    if (std::abs(a.width - b.width) * 10 > std::max(a.width, b.width))
        return 0.0;

    // 1. The whole sheet's shift, on the coarsest grid.
    const Grid ac{a.coarse.data(), a.coarseCols, a.coarseRows};
    const Grid bc{b.coarse.data(), b.coarseCols, b.coarseRows};
    const int reach = std::max(1, int(std::lround(kPageShiftInches * da / (4.0 * a.cell))));
    const auto [gdx, gdy] = bestShift(ac, bc, 0, 0, ac.cols, ac.rows, 0, 0, reach);

    // 2. Each region finds its own shift near it (on the mid grid, then to the cell), which
    //    takes up a turn of the sheet, and is scored by how well its detail matches there.
    const Grid am{a.mid.data(), a.midCols, a.midRows};
    const Grid bm{b.mid.data(), b.midCols, b.midRows};
    std::vector<std::pair<double, double>> blocks; // similarity, weight
    double weights = 0;
    for (int y0 = 0; y0 < a.rows; y0 += kBlockCells) {
        for (int x0 = 0; x0 < a.cols; x0 += kBlockCells) {
            const int w = std::min(kBlockCells, a.cols - x0),
                      h = std::min(kBlockCells, a.rows - y0);
            double ea = 0;
            for (int y = y0; y < y0 + h; ++y) {
                const std::int8_t* r = a.detail.data() + std::size_t(y) * std::size_t(a.cols);
                for (int x = x0; x < x0 + w; ++x)
                    ea += double(int(r[x]) * int(r[x]));
            }
            // Where the region shows nothing, look whether the earlier page does (on average).
            if (ea < kBlockEnergy) {
                const Correlation there = correlate(b, b, x0 + 4 * gdx, y0 + 4 * gdy, w, h, 0, 0);
                if (there.bb < kBlockEnergy)
                    continue;
            }
            const int mx0 = x0 / 2, my0 = y0 / 2;
            const int mw = std::min((w + 1) / 2, am.cols - mx0);
            const int mh = std::min((h + 1) / 2, am.rows - my0);
            const auto [mdx, mdy] =
                bestShift(am, bm, mx0, my0, mw, mh, 2 * gdx, 2 * gdy, kRegionSearch);
            double bestNcc = 0, bestEb = 0;
            bool first = true;
            for (int j = -1; j <= 1; ++j)
                for (int i = -1; i <= 1; ++i) {
                    const Correlation c = correlate(a, b, x0, y0, w, h, 2 * mdx + i, 2 * mdy + j);
                    const double ncc = ea > 0 && c.bb > 0 ? c.ab / std::sqrt(ea * c.bb) : 0.0;
                    if (first || ncc > bestNcc) {
                        bestNcc = ncc;
                        bestEb = c.bb;
                        first = false;
                    }
                }
            const double weight = ea + bestEb;
            if (weight < kBlockEnergy)
                continue;
            blocks.emplace_back(std::max(0.0, bestNcc), weight);
            weights += weight;
        }
    }
    // 3. The page is as similar as its least similar regions. Pages of one template match in
    //    their rules and labels; only the words tell them apart, and those may fill a small
    //    part of the page. So the score is the mean over the worst-matching fifth of the ink.
    if (weights <= 0)
        return 0.0;
    std::sort(blocks.begin(), blocks.end());
    const double take = kWorstShare * weights;
    double got = 0, sum = 0;
    for (const auto& [similarity, weight] : blocks) {
        const double part = std::min(weight, take - got);
        if (part <= 0)
            break;
        sum += part * similarity;
        got += part;
    }
    return got > 0 ? sum / got : 0.0;
}

bool isOverlong(int heightPixels, int yDpi, double paperInches) {
    if (yDpi <= 0 || paperInches <= 0 || heightPixels <= 0)
        return false;
    return double(heightPixels) > kOverlongFactor * paperInches * double(yDpi);
}

} // namespace qbx::imaging
