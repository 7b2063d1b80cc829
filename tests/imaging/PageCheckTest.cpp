#include "quillbox/imaging/PageCheck.h"
#include "quillbox/imaging/PageImage.h"
#include "quillbox/imaging/TiffFile.h"
#include "tests/imaging/FormPages.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <set>

namespace qbx::imaging {
namespace {

using test::FormSheet;

// The twin a scan of the sheet gets: the page files written as a scan writes them, the
// one-bit twin read back.
Image scannedTwin(const FormSheet& sheet, const test::TempDir& dir, int n) {
    const std::string colour = dir.file("img" + std::to_string(n) + ".jpg");
    SavePageImage(test::paintFormSheet(sheet), colour, 70);
    return readTiff(twinPath(colour));
}

// A feeder run of 100 pages of one invoice template. Five sheets come through a second time,
// turned by up to 0.7° and shifted by up to 8 pixels (three right after themselves, two after
// one other page, as the back of a duplex sheet would), and five come out 8 % long with the
// next sheet's top below them. Every page is checked against the one and two before it.
TEST(PageCheck, FeedRunOfOneTemplateFindsRepeatsAndOverlongPages) {
    const test::TempDir dir;
    struct Repeat {
        int back;
        double turn;
        int dx, dy;
    };
    const std::map<int, Repeat> repeats = {{12, {1, 0.7, 8, -5}},
                                           {31, {1, -0.7, -8, 8}},
                                           {50, {2, 0.5, 3, 8}},
                                           {69, {1, -0.4, 8, 2}},
                                           {88, {2, 0.7, -6, -8}}};
    const std::set<int> overlong = {20, 40, 60, 77, 95};
    constexpr double a4Inches = 11.69;

    std::mt19937 tones(7);
    std::vector<FormSheet> sheets;
    std::vector<PageSignature> signatures;
    std::vector<std::string> wrong;
    int repeatsFound = 0, overlongFound = 0;
    double lowestRepeat = 1, highestOther = 0;
    for (int i = 0; i < 100; ++i) {
        FormSheet sheet;
        sheet.content = unsigned(i);
        if (const auto r = repeats.find(i); r != repeats.end()) {
            sheet.content = sheets[std::size_t(i - r->second.back)].content;
            sheet.turnDegrees = r->second.turn;
            sheet.shiftX = r->second.dx;
            sheet.shiftY = r->second.dy;
        }
        if (overlong.count(i))
            sheet.lengthFactor = 1.08;
        sheet.paperTone = std::uniform_int_distribution<int>(232, 255)(tones);
        sheets.push_back(sheet);

        const Image twin = scannedTwin(sheet, dir, i);
        signatures.push_back(makePageSignature(twin));
        int repeatOf = -1;
        for (int back : {1, 2}) {
            if (i - back < 0)
                continue;
            const double s = pageSimilarity(signatures.back(), signatures[std::size_t(i - back)]);
            const bool truly = repeats.count(i) && repeats.at(i).back == back;
            (truly ? lowestRepeat : highestOther) =
                truly ? std::min(lowestRepeat, s) : std::max(highestOther, s);
            if (s >= kRepeatSimilarity && repeatOf < 0)
                repeatOf = i - back;
        }
        const bool long_ = isOverlong(twin.height(), twin.dpiY(), a4Inches);
        if (repeatOf >= 0 && repeats.count(i) && repeatOf == i - repeats.at(i).back)
            ++repeatsFound;
        else if (repeatOf >= 0)
            wrong.push_back("page " + std::to_string(i) + " as a repeat of " +
                            std::to_string(repeatOf));
        if (long_ && overlong.count(i))
            ++overlongFound;
        else if (long_)
            wrong.push_back("page " + std::to_string(i) + " as overlong");
    }
    RecordProperty("lowest_repeat_similarity", std::to_string(lowestRepeat));
    RecordProperty("highest_other_similarity", std::to_string(highestOther));
    std::printf("similarity: repeats from %.3f, other pages up to %.3f\n", lowestRepeat,
                highestOther);
    // At least 95 % of the ten: every one of them.
    EXPECT_EQ(repeatsFound, 5);
    EXPECT_EQ(overlongFound, 5);
    EXPECT_LE(wrong.size(), 1u) << ::testing::PrintToString(wrong);
}

// Ink is the darker palette entry, whichever bit value that is; the fast path for 200 dpi rows
// and the general one (other resolutions, partly filled last bytes) count alike.
TEST(PageCheck, SignatureCountsTheDarkerEntryAsInkAtAnyWidth) {
    const struct { int width, dpi; } cases[] = {{1656, 200}, {1653, 200}, {1651, 300}, {5, 200}};
    for (const auto& c : cases) {
        Image setIsBlack(c.width, 37, PixelFormat::Bits1);
        setIsBlack.setPalette({{255, 255, 255}, {0, 0, 0}});
        setIsBlack.setDpi(c.dpi);
        Image setIsWhite = setIsBlack;
        setIsWhite.setPalette({{0, 0, 0}, {255, 255, 255}});
        std::mt19937 bits(unsigned(c.width));
        for (int y = 0; y < 37; ++y)
            for (int x = 0; x < c.width; ++x) {
                const bool ink = bits() % 3 == 0 || (x / 9 + y / 5) % 4 == 0;
                setIsBlack.setIndex(x, y, ink ? 1 : 0);
                setIsWhite.setIndex(x, y, ink ? 0 : 1);
            }
        const PageSignature a = makePageSignature(setIsBlack), b = makePageSignature(setIsWhite);
        EXPECT_EQ(a.ink, b.ink) << c.width << " at " << c.dpi;
        EXPECT_EQ(a.detail, b.detail) << c.width << " at " << c.dpi;
        EXPECT_EQ(a.cols, (c.width + a.cell - 1) / a.cell);
    }
    // A cell of all ink holds 64.
    Image black(8, 8, PixelFormat::Bits1);
    black.setPalette({{255, 255, 255}, {0, 0, 0}});
    for (int y = 0; y < 8; ++y)
        black.row(y)[0] = 0xFF;
    black.setDpi(200);
    EXPECT_EQ(makePageSignature(black).ink, (std::vector<std::uint8_t>{64, 64, 64, 64}));
    EXPECT_THROW(makePageSignature(Image(8, 8, PixelFormat::Bits8)), ImageError);
}

} // namespace
} // namespace qbx::imaging
