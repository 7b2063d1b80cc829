#include "quillbox/imaging/BlankCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace qbx::imaging {

namespace {

// A punched hole: 5 to 8 mm across (with some slack for the scan), its middle this close to
// an edge of the sheet.
constexpr double kHoleMinMm = 4.5;
constexpr double kHoleMaxMm = 9.0;
constexpr double kHoleReachMm = 25.0;
// Share of its box a filled disc covers is pi/4; a scanned hole's rim is ragged.
constexpr double kHoleFillMin = 0.6;
constexpr double kHoleFillMax = 0.9;
// A shadow of the sheet's edge reaches in from the frame no further than this, and runs along
// it at least this far.
constexpr double kShadowDepthMm = 15.0;
constexpr double kShadowLengthMm = 20.0;
// Pictures narrower or shorter than this are not judged.
constexpr double kSmallestSheetMm = 50.0;
// Ink is at least this much darker than the paper, and anything this much darker is ink,
// whatever shows through from the other side.
constexpr int kInkDepthMin = 24;
constexpr int kInkDepthMax = 110;
// A grey level lighter than the ink that is this share of the sheet (per level, over five
// levels) is the other side showing through.
constexpr double kShowThroughShare = 0.0004;
// A picture whose most common level is darker than this is not judged.
constexpr int kDarkestPaper = 128;

struct Group {
    std::int64_t area = 0;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0; // inclusive box
    double depth = 0;                   // how far in from the frame it reaches, mm
};

struct Run {
    int x0, x1; // [x0, x1)
    int label;
};

int findRoot(std::vector<int>& parent, int i) {
    while (parent[std::size_t(i)] != i) {
        parent[std::size_t(i)] = parent[std::size_t(parent[std::size_t(i)])];
        i = parent[std::size_t(i)];
    }
    return i;
}

// The grey of each sample of row y (luma for colours, the palette's for indexed pictures).
void greyRow(const Image& picture, int y, std::vector<std::uint8_t>& out) {
    const int w = picture.width();
    out.resize(std::size_t(w));
    const std::uint8_t* row = picture.row(y);
    const auto luma = [](int r, int g, int b) {
        return std::uint8_t((r * 299 + g * 587 + b * 114 + 500) / 1000);
    };
    switch (picture.format()) {
    case PixelFormat::Bits1:
    case PixelFormat::Bits8: {
        std::uint8_t lut[256] = {};
        const auto& pal = picture.palette();
        for (std::size_t i = 0; i < pal.size() && i < 256; ++i)
            lut[i] = luma(pal[i].r, pal[i].g, pal[i].b);
        if (pal.empty())
            for (int i = 0; i < 256; ++i)
                lut[i] = std::uint8_t(i);
        for (int x = 0; x < w; ++x)
            out[std::size_t(x)] = lut[picture.index(x, y)];
        break;
    }
    case PixelFormat::Bits24:
    case PixelFormat::Bits32: {
        const int step = picture.format() == PixelFormat::Bits24 ? 3 : 4;
        for (int x = 0; x < w; ++x, row += step)
            out[std::size_t(x)] = luma(row[0], row[1], row[2]);
        break;
    }
    }
}

} // namespace

namespace {

struct Levels {
    int paper = 255; // the most common grey level inside the frame
    int ink = 128;   // under this a sample is ink
};

Levels levelsOf(const Image& picture) {
    // The levels inside the frame (every other row and column is plenty for their shares).
    const int xDpi = picture.dpi() > 0 ? picture.dpi() : 200;
    const int yDpi = picture.dpiY() > 0 ? picture.dpiY() : xDpi;
    const int fx = int(std::lround(kBlankFrameMm * xDpi / 25.4));
    const int fy = int(std::lround(kBlankFrameMm * yDpi / 25.4));
    const int w = picture.width(), h = picture.height();
    std::int64_t hist[256] = {};
    std::int64_t total = 0;
    std::vector<std::uint8_t> grey;
    for (int y = std::min(fy, h / 4); y < h - std::min(fy, h / 4); y += 2) {
        greyRow(picture, y, grey);
        for (int x = std::min(fx, w / 4); x < w - std::min(fx, w / 4); x += 2) {
            ++hist[grey[std::size_t(x)]];
            ++total;
        }
    }
    if (total == 0)
        return {};
    // The paper is the most common level; its grain, the spread of what is lighter than it.
    std::int64_t smooth[256] = {};
    for (int l = 0; l < 256; ++l)
        for (int d = -2; d <= 2; ++d)
            if (l + d >= 0 && l + d < 256)
                smooth[l] += hist[l + d];
    const int paper = int(std::max_element(smooth, smooth + 256) - smooth);
    double spread = 0;
    std::int64_t lighter = 0;
    for (int l = paper + 1; l < 256; ++l) {
        spread += double(hist[l]) * (l - paper) * (l - paper);
        lighter += hist[l];
    }
    const double grain = lighter ? std::sqrt(spread / double(lighter)) : 1.0;
    // The darkest level within reach that is still a sizeable share of the sheet: the grain,
    // or whatever shows through from the other side, whose faint print may lie apart from the
    // paper's level. Ink begins below that; a mark of one's own is too little of the sheet.
    int faint = paper;
    for (int l = std::max(1, paper - kInkDepthMax + 1); l < paper; ++l)
        if (double(smooth[l]) / 5 >= kShowThroughShare * double(total)) {
            faint = l;
            break;
        }
    const int depth =
        std::clamp(std::max({kInkDepthMin, int(std::ceil(4 * grain)), paper - faint + 4}),
                   kInkDepthMin, kInkDepthMax);
    return {paper, std::max(1, paper - depth)};
}

} // namespace

int inkLevel(const Image& picture) {
    return levelsOf(picture).ink;
}

BlankCheck checkBlankPicture(const Image& picture) {
    if (picture.format() == PixelFormat::Bits1)
        return checkBlank(picture);
    const Levels levels = levelsOf(picture);
    // Mostly dark: no sheet of paper, or one covered in print.
    if (levels.paper < kDarkestPaper) {
        BlankCheck dark;
        dark.content = -1;
        return dark;
    }
    const int level = levels.ink;
    Image ink(picture.width(), picture.height(), PixelFormat::Bits1); // {black, white}
    ink.setDpi(picture.dpi(), picture.dpiY());
    std::vector<std::uint8_t> grey;
    for (int y = 0; y < picture.height(); ++y) {
        greyRow(picture, y, grey);
        std::uint8_t* out = ink.row(y);
        std::fill(out, out + ink.stride(), std::uint8_t(0xFF));
        for (int x = 0; x < picture.width(); ++x)
            if (grey[std::size_t(x)] < level)
                out[x >> 3] = std::uint8_t(out[x >> 3] & ~(0x80 >> (x & 7)));
    }
    return checkBlank(ink);
}

BlankCheck checkBlank(const Image& bilevel) {
    if (bilevel.format() != PixelFormat::Bits1)
        throw ImageError("A blank page check needs a one-bit picture");
    BlankCheck result;
    const int xDpi = bilevel.dpi() > 0 ? bilevel.dpi() : 200;
    const int yDpi = bilevel.dpiY() > 0 ? bilevel.dpiY() : xDpi;
    const double xPerMm = xDpi / 25.4, yPerMm = yDpi / 25.4;
    const int w = bilevel.width(), h = bilevel.height();
    const int fx0 = int(std::lround(kBlankFrameMm * xPerMm));
    const int fy0 = int(std::lround(kBlankFrameMm * yPerMm));
    const int fx1 = w - fx0, fy1 = h - fy0; // exclusive
    // A picture smaller than a small sheet (a label, a cut-out) tells nothing: not blank.
    if (w < kSmallestSheetMm * xPerMm || h < kSmallestSheetMm * yPerMm) {
        result.content = -1;
        return result;
    }

    const auto& pal = bilevel.palette();
    const auto lum = [](Rgb p) { return int(p.r) + int(p.g) + int(p.b); };
    const std::uint8_t flip = pal.size() == 2 && lum(pal[0]) < lum(pal[1]) ? 0xFF : 0x00;

    // Runs of ink row by row; a run joins the runs of the row above that touch it, corners
    // included.
    std::vector<int> parent;
    std::vector<Group> groups;
    std::vector<Run> above, here;
    for (int y = fy0; y < fy1; ++y) {
        const std::uint8_t* row = bilevel.row(y);
        here.clear();
        int x = fx0;
        while (x < fx1) {
            const std::uint8_t byte = std::uint8_t(row[x >> 3] ^ flip);
            if ((x & 7) == 0 && byte == 0 && x + 8 <= fx1) {
                x += 8;
                continue;
            }
            if (!((byte >> (7 - (x & 7))) & 1)) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < fx1 && ((std::uint8_t(row[x >> 3] ^ flip) >> (7 - (x & 7))) & 1))
                ++x;
            const int label = int(parent.size());
            parent.push_back(label);
            // The run's point furthest from the frame's sides is the one nearest the middle.
            const int mid = std::clamp((fx0 + fx1 - 1) / 2, start, x - 1);
            const double depth = std::min(std::min(mid - fx0, fx1 - 1 - mid) / xPerMm,
                                          std::min(y - fy0, fy1 - 1 - y) / yPerMm);
            groups.push_back({x - start, start, y, x - 1, y, depth});
            here.push_back({start, x, label});
        }
        // Both rows' runs are in order: walk them together.
        std::size_t j = 0;
        for (const Run& r : here) {
            while (j < above.size() && above[j].x1 < r.x0)
                ++j;
            for (std::size_t k = j; k < above.size() && above[k].x0 <= r.x1; ++k) {
                const int a = findRoot(parent, r.label), b = findRoot(parent, above[k].label);
                if (a != b)
                    parent[std::size_t(std::max(a, b))] = std::min(a, b);
            }
        }
        std::swap(above, here);
    }

    // Gather each group's area and box at its root.
    for (std::size_t i = 0; i < parent.size(); ++i) {
        const int root = findRoot(parent, int(i));
        if (std::size_t(root) == i)
            continue;
        Group& g = groups[std::size_t(root)];
        const Group& p = groups[i];
        g.area += p.area;
        g.x0 = std::min(g.x0, p.x0);
        g.y0 = std::min(g.y0, p.y0);
        g.x1 = std::max(g.x1, p.x1);
        g.y1 = std::max(g.y1, p.y1);
        g.depth = std::max(g.depth, p.depth);
    }

    const double speck = kSpeckMm2 * xPerMm * yPerMm;
    for (std::size_t i = 0; i < parent.size(); ++i) {
        if (parent[i] != int(i))
            continue;
        const Group& g = groups[i];
        if (double(g.area) < speck) {
            ++result.specks;
            continue;
        }
        const double wMm = (g.x1 - g.x0 + 1) / xPerMm, hMm = (g.y1 - g.y0 + 1) / yPerMm;
        const double fill = double(g.area) / (double(g.x1 - g.x0 + 1) * double(g.y1 - g.y0 + 1));
        const double cxMm = (g.x0 + g.x1 + 1) / 2.0 / xPerMm;
        const double cyMm = (g.y0 + g.y1 + 1) / 2.0 / yPerMm;
        const double edgeMm = std::min({cxMm, cyMm, w / xPerMm - cxMm, h / yPerMm - cyMm});
        if (wMm >= kHoleMinMm && wMm <= kHoleMaxMm && hMm >= kHoleMinMm && hMm <= kHoleMaxMm &&
            std::abs(wMm - hMm) <= 0.25 * std::max(wMm, hMm) && fill >= kHoleFillMin &&
            fill <= kHoleFillMax && edgeMm <= kHoleReachMm) {
            ++result.holes;
            continue;
        }
        // Cut by the frame, long, and nowhere further in than a shadow reaches (along one edge
        // or around a corner, as a skewed sheet casts it).
        const bool touches = g.x0 == fx0 || g.x1 == fx1 - 1 || g.y0 == fy0 || g.y1 == fy1 - 1;
        if (touches && g.depth <= kShadowDepthMm && std::max(wMm, hMm) >= kShadowLengthMm) {
            ++result.shadows;
            continue;
        }
        ++result.content;
    }
    return result;
}

} // namespace qbx::imaging
