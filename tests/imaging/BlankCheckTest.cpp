/*
 * Builds synthetic A4 scans pixel by pixel and checks that the BlankCheck tests sort them as the
 * case tables expect. Sheet owns one Image, either one-bit white paper or eight-bit grey paper
 * with random grain. Its drawing methods turn millimetre coordinates into pixels using the sheet's
 * dpi and send every mark through dot, which clips to the picture. Each case gets a fresh Sheet,
 * its draw function marks it, and the finished image goes to checkBlank or checkBlankPicture. On
 * failure, the message prints the result's content, speck, hole and shadow counts.
 */
#include "quillbox/imaging/BlankCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace qbx::imaging {
namespace {

// A sheet's one-bit twin drawn in millimetres: white paper, black ink.
class Sheet {
public:
    // Sizes come from px, so the default A4 at 200 dpi is 1654 × 2339 pixels. Every row byte is
    // set to 0xFF so all bits start at 1, the value this sheet treats as paper, since dot writes 0
    // for ink.
    explicit Sheet(int dpi, double widthMm = 210, double heightMm = 297)
        : dpi_(dpi), image_(px(widthMm), px(heightMm), PixelFormat::Bits1) {
        image_.setDpi(dpi);
        for (int y = 0; y < image_.height(); ++y)
            std::memset(image_.row(y), 0xFF, image_.stride());
    }
    // A grey A4 scan: paper of level `paper` with a grain of +-`grain` levels; ink drawn at the
    // level set by inkAt, with the same grain.
    struct Grey {
        // grain is the half-width of the uniform noise: 3 gives offsets from −3 to +3 around the
        // level.
        int paper, grain;
    };
    // Every pixel of the grey sheet is written through jitter, so the paper has grain before any
    // mark is drawn; this sheet is always A4.
    Sheet(int dpi, Grey grey)
        : dpi_(dpi), image_(px(210), px(297), PixelFormat::Bits8), grain_(grey.grain) {
        image_.setDpi(dpi);
        for (int y = 0; y < image_.height(); ++y)
            for (int x = 0; x < image_.width(); ++x)
                image_.setIndex(x, y, jitter(grey.paper));
    }
    const Image& image() const { return image_; }
    // Rounds to the nearest pixel: at 200 dpi, 3 mm is 600 / 25.4 = 23.6, giving 24.
    int px(double mm) const { return int(std::lround(mm * dpi_ / 25.4)); }
    void inkAt(int level) { ink_ = level; }

    // Points outside the picture are dropped, so shapes running past an edge are cut off. A
    // one-bit sheet always writes index 0; a grey one writes the current ink level plus grain.
    void dot(int x, int y) {
        if (x >= 0 && y >= 0 && x < image_.width() && y < image_.height())
            image_.setIndex(x, y, image_.format() == PixelFormat::Bits1 ? 0 : jitter(ink_));
    }
    // Covers pixel columns from px(x0) up to but not including px(x1), and likewise for rows.
    void rect(double x0, double y0, double x1, double y1) {
        for (int y = px(y0); y < px(y1); ++y)
            for (int x = px(x0); x < px(x1); ++x)
                dot(x, y);
    }
    // Tests each pixel of the bounding square by its distance in pixels from the unrounded centre;
    // a 3 mm hole at 200 dpi has a radius of about 23.6 pixels.
    void disc(double cx, double cy, double r) {
        for (int y = px(cy - r); y <= px(cy + r); ++y)
            for (int x = px(cx - r); x <= px(cx + r); ++x)
                if (std::hypot(x - cx * dpi_ / 25.4, y - cy * dpi_ / 25.4) <= r * dpi_ / 25.4)
                    dot(x, y);
    }
    // Keeps pixels whose distance lies between r − thick and r: the 7 mm, 0.6 mm stamp at 200 dpi
    // is a band from about 50.4 to 55.1 pixels out.
    void ring(double cx, double cy, double r, double thick) {
        for (int y = px(cy - r); y <= px(cy + r); ++y)
            for (int x = px(cx - r); x <= px(cx + r); ++x) {
                const double d = std::hypot(x - cx * dpi_ / 25.4, y - cy * dpi_ / 25.4);
                if (d <= r * dpi_ / 25.4 && d >= (r - thick) * dpi_ / 25.4)
                    dot(x, y);
            }
    }
    // A pen stroke through the points (mm), `thick` pixels wide.
    void stroke(const std::vector<std::pair<double, double>>& points, int thick) {
        // With fewer than two points nothing is drawn.
        for (std::size_t i = 1; i < points.size(); ++i) {
            const double x0 = points[i - 1].first * dpi_ / 25.4,
                         y0 = points[i - 1].second * dpi_ / 25.4;
            const double x1 = points[i].first * dpi_ / 25.4, y1 = points[i].second * dpi_ / 25.4;
            // Two samples per pixel of length keep neighbouring samples under a pixel apart, so
            // the line has no gaps; a 3 mm stroke at 200 dpi is 23.6 pixels long and gets 48
            // steps.
            const int steps = int(2 * std::hypot(x1 - x0, y1 - y0)) + 1;
            for (int s = 0; s <= steps; ++s) {
                const int x = int(x0 + (x1 - x0) * s / steps), y = int(y0 + (y1 - y0) * s / steps);
                // Positions are truncated, and each sample stamps a thick × thick square extending
                // right and down from it.
                for (int j = 0; j < thick; ++j)
                    for (int i2 = 0; i2 < thick; ++i2)
                        dot(x + i2, y + j);
            }
        }
    }
    // Dust: small clumps of a few pixels anywhere on the sheet.
    void specks(int count, unsigned seed) {
        std::mt19937 r(seed);
        for (int n = 0; n < count; ++n) {
            // Each clump starts at a random pixel and grows right and down, clipped by dot at the
            // edges; the seed fixes the pattern, so a case gives the same picture on every run.
            const int x = int(r() % unsigned(image_.width())),
                      y = int(r() % unsigned(image_.height()));
            const int side = 1 + int(r() % 3); // up to 3 x 3 pixels
            for (int j = 0; j < side; ++j)
                for (int i = 0; i < side; ++i)
                    dot(x + i, y + j);
        }
    }
    // Scattered single black pixels, `perMille` of the sheet.
    void noise(int perMille, unsigned seed) {
        // Each pixel is marked independently with odds of about perMille in 1000: 3 per mille on
        // an A4 sheet at 200 dpi marks roughly 11,600 pixels.
        std::mt19937 r(seed);
        for (int y = 0; y < image_.height(); ++y)
            for (int x = 0; x < image_.width(); ++x)
                if (int(r() % 1000) < perMille)
                    dot(x, y);
    }
    // The shadow of the sheet's right edge: a band `depth` mm wide with a ragged inner side.
    void shadowRight(double depth, unsigned seed) {
        std::mt19937 r(seed);
        // Each row's band starts px(depth) plus 0 to 4 extra pixels from the right edge, so the
        // inner side wanders by up to four pixels.
        for (int y = 0; y < image_.height(); ++y)
            for (int x = image_.width() - px(depth) - int(r() % 5); x < image_.width(); ++x)
                dot(x, y);
    }
    // Handwriting or a few letters: a zigzag of `n` strokes from (x, y), each `w` mm across
    // and `h` mm high.
    void scribble(double x, double y, int n, double w, double h, int thick) {
        std::vector<std::pair<double, double>> pts;
        // The n + 1 points alternate between the baseline and h mm above it, with a sine wobble of
        // up to 0.3 mm, so the zigzag ends n × w mm to the right of x.
        for (int i = 0; i <= n; ++i)
            pts.emplace_back(x + i * w, y + ((i % 2) ? -h : 0) + 0.3 * std::sin(i));
        stroke(pts, thick);
    }

    // The other side's text showing through: lines of writing over the whole sheet.
    void showThrough(int level, int thick) {
        const int was = ink_;
        ink_ = level;
        // Lines at y = 30, 38, … 270 mm make 31 lines, each 60 strokes of 2.5 mm running from x =
        // 25 to 175 mm. ink_ is restored afterwards, so marks drawn later still use the level set
        // before the call.
        for (double y = 30; y < 275; y += 8)
            scribble(25, y, 60, 2.5, 2.5, thick);
        ink_ = was;
    }

private:
    // Without grain no random number is drawn. Otherwise the offset is one of 2·grain + 1 values,
    // and the sum is clamped to 0..255, so the level never wraps.
    int jitter(int level) {
        const int d = grain_ ? int(random_() % unsigned(2 * grain_ + 1)) - grain_ : 0;
        return std::clamp(level + d, 0, 255);
    }

    int dpi_;
    Image image_;
    int grain_ = 0;
    int ink_ = 20;
    // A fixed seed makes grey sheets identical on every run. Marks drawn later use the same
    // generator, so changing the drawing order changes the grain.
    std::mt19937 random_{7};
};

struct Case {
    const char* name;
    bool blank;
    std::function<void(Sheet&)> draw;
    // Cases that give no dpi are drawn at 200 dpi.
    int dpi = 200;
};

// Blank backs as a feeder delivers them, and pages with very little on them. Every blank must
// be marked; no page with content may be.
TEST(BlankCheck, BlankBacksAreFoundAndNearlyBlankPagesAreNot) {
    const std::vector<Case> cases = {
        {"white", true, [](Sheet&) {}},
        {"dust", true, [](Sheet& s) { s.specks(60, 1); }},
        {"light noise", true, [](Sheet& s) { s.noise(3, 2); }},
        {"two punched holes at the left", true,
         [](Sheet& s) {
             s.disc(12, 108, 3);
             s.disc(12, 188, 3);
         }},
        {"two punched holes at the top", true,
         [](Sheet& s) {
             s.disc(65, 11, 2.75);
             s.disc(145, 11, 2.75);
         }},
        {"four punched holes at 300 dpi", true,
         [](Sheet& s) {
             // At 300 dpi a 3.5 mm hole has a radius of about 41 pixels.
             for (const double y : {70.0, 110.0, 190.0, 230.0})
                 s.disc(11, y, 3.5);
         },
         300},
        {"shadow of the right edge", true, [](Sheet& s) { s.shadowRight(9, 3); }},
        {"shadow around a corner", true,
         [](Sheet& s) {
             // A 10 mm band along the top and an 11 mm band down the left side meet in the
             // top-left corner.
             s.rect(0, 0, 210, 10);
             s.rect(0, 0, 11, 297);
         }},
        {"holes, shadow, dust and noise", true,
         [](Sheet& s) {
             s.disc(12, 108, 3);
             s.disc(12, 188, 3);
             s.shadowRight(8, 4);
             s.specks(40, 5);
             s.noise(2, 6);
         }},
        {"only a page number", false,
         [](Sheet& s) {
             s.stroke({{104, 283}, {104, 286}}, 2); // 1
             s.stroke({{106, 283},
                       {107.5, 283},
                       {107.5, 284.5}, // 2
                       {106, 286},
                       {107.8, 286}},
                      2);
         }},
        {"only a page number in the corner", false,
         [](Sheet& s) {
             s.stroke({{198, 283}, {198, 286}}, 2);
         }},
        {"only a signature", false, [](Sheet& s) { s.scribble(120, 250, 14, 2.5, 6, 2); }},
        {"one word", false, [](Sheet& s) { s.scribble(30, 40, 6, 1.2, 2.5, 2); }},
        {"a faint pencil line", false,
         [](Sheet& s) {
             // Thin and broken: dashes of about 4 mm.
             for (double x = 40; x < 160; x += 4.5)
                 s.stroke({{x, 150 + x / 100}, {x + 4, 150 + (x + 4) / 100}}, 1);
         }},
        {"a small stamp", false,
         [](Sheet& s) {
             // A ring with a horizontal bar 0.8 mm thick across its middle.
             s.ring(170, 260, 7, 0.6);
             s.rect(165, 259.6, 175, 260.4);
         }},
        {"a round dot in the middle", false, [](Sheet& s) { s.disc(105, 148, 3); }},
        {"a page number beside holes, shadow and dust", false,
         [](Sheet& s) {
             s.disc(12, 108, 3);
             s.disc(12, 188, 3);
             s.shadowRight(8, 7);
             s.specks(40, 8);
             s.stroke({{104, 283}, {104, 286}}, 2);
         }},
        {"one word at 300 dpi", false, [](Sheet& s) { s.scribble(30, 40, 6, 1.2, 2.5, 3); }, 300},
    };
    // Each case draws on its own fresh sheet, so no marks carry over; EXPECT continues after a
    // mismatch, so every failing case is reported.
    for (const Case& c : cases) {
        Sheet sheet(c.dpi);
        c.draw(sheet);
        const BlankCheck r = checkBlank(sheet.image());
        EXPECT_EQ(r.blank(), c.blank)
            << c.name << ": " << r.content << " content, " << r.specks << " specks, " << r.holes
            << " holes, " << r.shadows << " shadows";
    }
}

// Checked from the page's grey picture, the other side's print showing through is no content,
// however much of it there is, and faint marks of one's own still are.
TEST(BlankCheck, WhatShowsThroughFromTheOtherSideIsNoContent) {
    const std::vector<Case> cases = {
        {"paper grain only", true, [](Sheet&) {}},
        {"a black sheet", false, [](Sheet& s) { s.rect(0, 0, 210, 297); }},
        {"the other side's text showing through", true, [](Sheet& s) { s.showThrough(214, 2); }},
        {"strong show-through", true, [](Sheet& s) { s.showThrough(198, 3); }},
        {"show-through, punched holes and an edge shadow", true,
         [](Sheet& s) {
             // The holes and the edge shadow are drawn at ink levels 40 and 80, far darker than
             // the show-through at 212 on paper at 236.
             s.showThrough(212, 2);
             s.inkAt(40);
             s.disc(12, 108, 3);
             s.disc(12, 188, 3);
             s.inkAt(80);
             s.shadowRight(8, 4);
         }},
        {"show-through and dust", true,
         [](Sheet& s) {
             s.showThrough(214, 2);
             s.inkAt(90);
             s.specks(60, 5);
         }},
        {"a page number beside show-through", false,
         [](Sheet& s) {
             s.showThrough(214, 2);
             s.inkAt(40);
             s.stroke({{104, 283}, {104, 286}}, 2);
         }},
        {"a faint pencil line", false,
         [](Sheet& s) {
             // Pencil at level 165 is much lighter than the default ink of 20, yet darker than the
             // show-through levels of 198 to 214 used in other cases.
             s.inkAt(165);
             for (double x = 40; x < 160; x += 4.5)
                 s.stroke({{x, 150 + x / 100}, {x + 4, 150 + (x + 4) / 100}}, 1);
         }},
        {"a faint pencil line beside show-through", false,
         [](Sheet& s) {
             s.showThrough(214, 2);
             s.inkAt(165);
             s.stroke({{40, 152}, {120, 153}}, 1);
         }},
        {"a signature in blue ink", false,
         [](Sheet& s) {
             s.inkAt(110);
             s.scribble(120, 250, 14, 2.5, 6, 2);
         }},
        {"a small red stamp", false,
         [](Sheet& s) {
             s.inkAt(130);
             s.ring(170, 260, 7, 0.6);
         }},
        {"one word at 300 dpi", false,
         [](Sheet& s) {
             s.showThrough(210, 3);
             s.inkAt(30);
             s.scribble(30, 40, 6, 1.2, 2.5, 3);
         },
         300},
    };
    for (const Case& c : cases) {
        // Paper at 236 with ±3 grain, so plain paper pixels range from 233 to 239.
        Sheet sheet(c.dpi, Sheet::Grey{236, 3});
        c.draw(sheet);
        const BlankCheck r = checkBlankPicture(sheet.image());
        EXPECT_EQ(r.blank(), c.blank)
            << c.name << " (ink under " << inkLevel(sheet.image()) << "): " << r.content
            << " content, " << r.specks << " specks, " << r.holes << " holes, " << r.shadows
            << " shadows";
    }
}

// A picture too small to be a sheet is not judged, white or black.
TEST(BlankCheck, PicturesSmallerThanASheetAreNeverBlank) {
    for (const bool black : {false, true}) {
        // At 100 dpi a 40 × 120 mm label is 157 × 472 pixels; the test expects it is never
        // reported blank, whether left white or filled black.
        Sheet label(100, 40, 120);
        if (black)
            label.rect(0, 0, 40, 120);
        EXPECT_FALSE(checkBlank(label.image()).blank()) << black;
    }
}

TEST(BlankCheck, WantsAOneBitPicture) {
    // checkBlank refuses an eight-bit picture with an ImageError instead of judging it.
    EXPECT_THROW(checkBlank(Image(10, 10, PixelFormat::Bits8)), ImageError);
}

} // namespace
} // namespace qbx::imaging
