#include "quillbox/imaging/Dither.h"
#include "ImagingTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

using namespace qbx::imaging;
using namespace qbx::imaging::test;

// Each case below was worked out by hand from the diffusion rules (1 = black).
TEST(Dither, SmallPicturesGiveTheHandWorkedBits) {
    struct Case {
        const char* why;
        Image picture;
        std::vector<std::string> rows;
    } cases[] = {
        // 100 → black; x1 passes trunc(7·100/16) = 43 on: 143 → white. x0 passes nothing.
        {"error to the right", rgbImage({{grey(100), grey(100), grey(100)}}), {"110"}},
        // Row 0 is white; x1's error −55 would give the collectors −10, −17, −3, but they are
        // clamped at 0, so row 1 starts from its own 128 (white) instead of 118 (black).
        {"no black error reaches the next row",
         rgbImage({{grey(200), grey(200), grey(200)}, {grey(128), grey(128), grey(128)}}),
         {"000", "001"}},
        // Row 0 leaves collectors 18, 10, 0, 0 (31 − 21 = 10; 6 − 35 → 0): row 1 starts at
        // 118, 110, 100, 100. The last pixel (51 → black) passes nothing on.
        {"white error reaches the next row",
         rgbImage({{grey(100), grey(100), grey(100), grey(100)},
                   {grey(100), grey(100), grey(100), grey(100)}}),
         {"1101", "1101"}},
        // Per-channel errors: green's −111 for x2 is clamped at 0, so x2 stays white (431);
        // x3 gets (60, 89, 166) = 315 → black.
        {"channels clamp separately",
         rgbImage({{Rgb{255, 0, 200}, Rgb{255, 0, 200}, Rgb{255, 0, 200}, Rgb{60, 200, 200}}}),
         {"0001"}},
        // Nearer colour by squared distance: a sum of 383 is white, 382 black.
        {"decision at the middle",
         rgbImage({{Rgb{128, 128, 127}}, {Rgb{128, 127, 127}}}),
         {"0", "1"}},
        {"one pixel wide column",
         rgbImage({{grey(100)}, {grey(100)}, {grey(200)}}),
         {"1", "1", "0"}},
    };
    for (const Case& c : cases) {
        Image out = ditherFloydSteinberg(c.picture);
        ASSERT_EQ(out.format(), PixelFormat::Bits1) << c.why;
        ASSERT_EQ(out.height(), static_cast<int>(c.rows.size())) << c.why;
        EXPECT_EQ(out.pixel(0, 0), c.rows[0][0] == '1' ? (Rgb{0, 0, 0}) : (Rgb{255, 255, 255}));
        for (int y = 0; y < out.height(); ++y)
            EXPECT_EQ(bitsOf(out, y), c.rows[y]) << c.why << " row " << y;
    }
}

TEST(Dither, PaletteAndThirtyTwoBitSourcesDitherTheirColours) {
    Image rgb =
        rgbImage({{grey(100), grey(100), grey(100)}, {grey(200), Rgb{255, 0, 200}, grey(0)}});
    Image pal(3, 2, PixelFormat::Bits8);
    pal.setPalette({grey(100), grey(200), Rgb{255, 0, 200}, grey(0)});
    Image wide(3, 2, PixelFormat::Bits32);
    int idx[2][3] = {{0, 0, 0}, {1, 2, 3}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            pal.setIndex(x, y, idx[y][x]);
            wide.setPixel(x, y, rgb.pixel(x, y));
            wide.row(y)[4 * x + 3] = 99;
        }
    pal.setDpi(200);
    Image expected = ditherFloydSteinberg(rgb);
    for (const Image* src : {&pal, &wide}) {
        Image out = ditherFloydSteinberg(*src);
        for (int y = 0; y < 2; ++y)
            EXPECT_EQ(bitsOf(out, y), bitsOf(expected, y));
    }
    EXPECT_EQ(ditherFloydSteinberg(pal).dpi(), 200);
}

TEST(Enhance, DimsPixelsBelowTheThresholdWithExactRounding) {
    struct Case {
        Rgb in;
        int t, d;
        Rgb out;
    } cases[] = {
        {grey(200), 80, 60, grey(120)}, // brightness 78.4 < 80
        {grey(210), 80, 60, grey(210)}, // 82.4
        {grey(255), 95, 20, grey(255)}, // white stays white
        {grey(0), 95, 20, grey(0)},     // black stays black
        {grey(5), 80, 50, grey(2)},     // 2.5 → 2 (half to even)
        {grey(7), 80, 50, grey(4)},     // 3.5 → 4
        {grey(5), 80, 90, grey(5)},     // 0.9 as a double is above 0.9: 4.5000… → 5
        {grey(204), 80, 60, grey(204)}, // sum 612: exactly at the threshold
        {Rgb{153, 153, 153}, 60, 60, Rgb{153, 153, 153}}, // sum 459 at T 60
        {Rgb{152, 153, 153}, 60, 60, Rgb{91, 92, 92}},    // one below
        {Rgb{250, 10, 100}, 80, 60, Rgb{150, 6, 60}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(enhancePixel(c.in, c.t, c.d), c.out) << int(c.in.r) << "," << int(c.in.g) << ","
                                                       << int(c.in.b) << " T" << c.t << " D" << c.d;
}

TEST(Enhance, MonoPagesAreUnchangedForEveryAllowedSetting) {
    Image page(40, 6, PixelFormat::Bits24);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 40; ++x)
            page.setPixel(x, y, (x * 7 + y * 3) % 5 < 2 ? grey(0) : grey(255));
    Image plain = ditherFloydSteinberg(page);
    for (int t = 50; t <= 95; ++t)
        for (int d = 20; d <= 95; ++d) {
            ASSERT_EQ(enhancePixel(grey(255), t, d), grey(255));
            ASSERT_EQ(enhancePixel(grey(0), t, d), grey(0));
        }
    Image enhanced = ditherFloydSteinberg(page, DitherOptions{true, 95, 20});
    for (int y = 0; y < 6; ++y)
        EXPECT_EQ(bitsOf(enhanced, y), bitsOf(plain, y));
}

TEST(Enhance, DitherSeesTheEnhancedPixelsAndPaletteSnapsToThePalette) {
    // (200,200,200) is dimmed to 120 (black) with the enhancement; left alone it is white.
    Image src = rgbImage({{grey(200)}});
    EXPECT_EQ(bitsOf(ditherFloydSteinberg(src), 0), "0");
    EXPECT_EQ(bitsOf(ditherFloydSteinberg(src, DitherOptions{true, 80, 60}), 0), "1");
    EXPECT_EQ(src.pixel(0, 0), grey(200)); // the source is not changed

    // A palette picture stores the nearest palette colour: 200 → 120 → nearest of {200, 250}
    // is 200 again, so the dither still sees white.
    Image pal(1, 1, PixelFormat::Bits8);
    pal.setPalette({grey(200), grey(250)});
    EXPECT_EQ(bitsOf(ditherFloydSteinberg(pal, DitherOptions{true, 80, 60}), 0), "0");
    pal.setPalette({grey(200), grey(100)});
    EXPECT_EQ(bitsOf(ditherFloydSteinberg(pal, DitherOptions{true, 80, 60}), 0), "1");
}

namespace {
// The rules written out plainly, pixel by pixel with whole-row arrays, as a reference for the
// row-wise version on pictures too large to work out by hand.
Image referenceDither(const Image& src, const DitherOptions& o) {
    const int w = src.width(), h = src.height();
    Image out(w, h, PixelFormat::Bits1);
    out.setPalette({Rgb{255, 255, 255}, Rgb{0, 0, 0}});
    std::vector<std::array<int, 3>> below(w, {0, 0, 0});
    auto clamp = [](int v) { return std::clamp(v, 0, 255); };
    for (int y = 0; y < h; ++y) {
        std::vector<std::array<int, 3>> want(w);
        for (int x = 0; x < w; ++x) {
            Rgb p = src.pixel(x, y);
            if (o.enhance)
                p = enhancePixel(p, o.threshold, o.dim);
            int v[3] = {p.r, p.g, p.b};
            for (int c = 0; c < 3; ++c)
                want[x][c] = clamp(v[c] + below[x][c]);
            below[x] = {0, 0, 0};
        }
        for (int x = 0; x < w; ++x) {
            long toBlack = 0, toWhite = 0;
            for (int c = 0; c < 3; ++c) {
                toBlack += long{want[x][c]} * want[x][c];
                toWhite += long{255 - want[x][c]} * (255 - want[x][c]);
            }
            const bool black = toBlack < toWhite;
            out.setIndex(x, y, black ? 1 : 0);
            if (x == 0 || x == w - 1)
                continue;
            for (int c = 0; c < 3; ++c) {
                int e = want[x][c] - (black ? 0 : 255);
                want[x + 1][c] = clamp(want[x + 1][c] + 7 * e / 16);
                below[x - 1][c] = clamp(below[x - 1][c] + 3 * e / 16);
                below[x][c] = clamp(below[x][c] + 5 * e / 16);
                below[x + 1][c] = clamp(below[x + 1][c] + e / 16);
            }
        }
    }
    return out;
}
} // namespace

TEST(Dither, RowWiseVersionMatchesThePlainRulesOnLargerPictures) {
    Image noise(203, 57, PixelFormat::Bits24);
    unsigned s = 7;
    for (std::size_t i = 0; i < noise.sizeBytes(); ++i) {
        s = s * 1103515245u + 12345u;
        noise.data()[i] = static_cast<std::uint8_t>(s >> 16);
    }
    Image page = pagePicture(301, 97, 3);
    // Mostly white paper: runs of white and of nearly white (252..254), each followed by a grey
    // on the edge between black and white that the smallest passed-on error tips over, and dark
    // specks; in three- and four-byte pixels.
    Image paper(211, 41, PixelFormat::Bits24);
    Image paper32(211, 41, PixelFormat::Bits32);
    for (int y = 0; y < paper.height(); ++y)
        for (int x = 0; x < paper.width(); ++x) {
            s = s * 1103515245u + 12345u;
            const int light = 252 + (x / 7 + y) % 4;
            Rgb c{255, 255, 255};
            switch (x % 7) {
            case 2:
                c = Rgb{static_cast<std::uint8_t>(light), static_cast<std::uint8_t>(light), 255};
                break;
            case 3:
                c = Rgb{128, 128, 127}; // R + G + B = 383: white, one less is black
                break;
            case 4:
                if ((s >> 16) % 3 == 0)
                    c = Rgb{static_cast<std::uint8_t>(s >> 8), static_cast<std::uint8_t>(s), 40};
                break;
            }
            paper.setPixel(x, y, c);
            paper32.setPixel(x, y, c);
        }
    // Grey rows are carried in one channel; the page picture has grey rows before and after a
    // colour picture, also in four-byte pixels and as a grey palette picture.
    Image page32(page.width(), page.height(), PixelFormat::Bits32);
    Image greyPalette(page.width(), page.height(), PixelFormat::Bits8);
    std::vector<Rgb> greys(256);
    for (int v = 0; v < 256; ++v)
        greys[v] = Rgb{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v),
                       static_cast<std::uint8_t>(v)};
    greyPalette.setPalette(greys);
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            page32.setPixel(x, y, page.pixel(x, y));
            greyPalette.setIndex(x, y, page.pixel(x, y).g);
        }
    // Grey but for one pixel a row whose blue alone differs: those rows must not be taken for
    // grey.
    Image tinted32 = page32;
    for (int y = 0; y < page.height(); ++y) {
        const int x = (y * 37) % page.width();
        Rgb c = page.pixel(x, y);
        c.b = static_cast<std::uint8_t>(255 - c.g);
        tinted32.setPixel(x, y, c);
    }
    for (const Image* src : {&noise, &page, &page32, &greyPalette, &tinted32, &paper, &paper32})
        for (const DitherOptions& o :
             {DitherOptions{}, DitherOptions{true, 80, 60}, DitherOptions{true, 95, 20}}) {
            Image fast = ditherFloydSteinberg(*src, o);
            Image plain = referenceDither(*src, o);
            for (int y = 0; y < src->height(); ++y)
                ASSERT_EQ(bitsOf(fast, y), bitsOf(plain, y)) << "row " << y << " T" << o.threshold;
            // The same rows read in place, as a renderer hands them over: R G B, R G B X, and
            // B G R X (a copy with red and blue swapped, which must not change a bit).
            if (src->hasPalette())
                continue;
            const bool three = src->format() == PixelFormat::Bits24;
            Image swapped = *src;
            if (!three)
                for (int y = 0; y < src->height(); ++y)
                    for (int x = 0; x < src->width(); ++x)
                        std::swap(swapped.row(y)[4 * x], swapped.row(y)[4 * x + 2]);
            for (const PixelOrder order : {three ? PixelOrder::Rgb : PixelOrder::Rgbx,
                                           three ? PixelOrder::Rgb : PixelOrder::Bgrx}) {
                const Image& from = order == PixelOrder::Bgrx ? swapped : *src;
                const PixelRows rows{from.row(0), from.stride(), from.width(), from.height(),
                                     order};
                Image streamed(src->width(), src->height(), PixelFormat::Bits1);
                int y = 0;
                ditherRows(rows, o, [&](const std::uint8_t* bits) {
                    std::copy_n(bits, streamed.stride(), streamed.row(y++));
                });
                ASSERT_EQ(y, src->height());
                streamed.setPalette({Rgb{255, 255, 255}, Rgb{0, 0, 0}});
                for (int r = 0; r < src->height(); ++r)
                    ASSERT_EQ(bitsOf(streamed, r), bitsOf(plain, r))
                        << "streamed row " << r << " T" << o.threshold;
            }
        }
}
