// The JBIG2 encoder: its arithmetic coder against the standard's test vector, and whole pages
// decoded by an independent decoder (jbig2dec) and compared bit for bit.
#include "quillbox/imaging/Jbig2Encoder.h"
#include "quillbox/imaging/Dither.h"
#include "quillbox/imaging/Image.h"
#include "quillbox/imaging/MqEncoder.h"
#include "tests/imaging/ImagingTestUtil.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace qbx::imaging;
using qbx::imaging::test::run;

namespace {

// ITU-T T.88 Annex H.2: 256 decisions, coded in one context, and the code the encoder must give
// for them (the same 30 bytes are the test_stream of jbig2dec's jbig2_arith.c).
TEST(MqEncoder, ReproducesTheStandardsTestSequence) {
    const std::vector<std::uint8_t> input = {0x00, 0x02, 0x00, 0x51, 0x00, 0x00, 0x00, 0xC0,
                                             0x03, 0x52, 0x87, 0x2A, 0xAA, 0xAA, 0xAA, 0xAA,
                                             0x82, 0xC0, 0x20, 0x00, 0xFC, 0xD7, 0x9E, 0xF6,
                                             0xBF, 0x7F, 0xED, 0x90, 0x4F, 0x46, 0xA3, 0xBF};
    const std::vector<std::uint8_t> expected = {
        0x84, 0xC7, 0x3B, 0xFC, 0xE1, 0xA1, 0x43, 0x04, 0x02, 0x20, 0x00, 0x00, 0x41, 0x0D, 0xBB,
        0x86, 0xF4, 0x31, 0x7F, 0xFF, 0x88, 0xFF, 0x37, 0x47, 0x1A, 0xDB, 0x6A, 0xDF, 0xFF, 0xAC};
    MqEncoder coder(1);
    for (std::uint8_t byte : input)
        for (int i = 7; i >= 0; --i)
            coder.encode(0, (byte >> i) & 1);
    EXPECT_EQ(coder.finish(), expected);
}

// T.88 E.2 as its flowcharts draw it, one bit of renormalisation at a time: the model the
// coder, which takes shortcuts, must agree with byte for byte.
class FlowchartMqEncoder {
public:
    explicit FlowchartMqEncoder(std::size_t contexts) : index_(contexts, 0), mps_(contexts, 0) {}

    void encode(std::size_t cx, int d) {
        static constexpr std::uint16_t qe[47] = {
            0x5601, 0x3401, 0x1801, 0x0AC1, 0x0521, 0x0221, 0x5601, 0x5401, 0x4801, 0x3801,
            0x3001, 0x2401, 0x1C01, 0x1601, 0x5601, 0x5401, 0x5101, 0x4801, 0x3801, 0x3401,
            0x3001, 0x2801, 0x2401, 0x2201, 0x1C01, 0x1801, 0x1601, 0x1401, 0x1201, 0x1101,
            0x0AC1, 0x09C1, 0x08A1, 0x0521, 0x0441, 0x02A1, 0x0221, 0x0141, 0x0111, 0x0085,
            0x0049, 0x0025, 0x0015, 0x0009, 0x0005, 0x0001, 0x5601};
        static constexpr std::uint8_t nmps[47] = {1,  2,  3,  4,  5,  38, 7,  8,  9,  10, 11, 12,
                                                  13, 29, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24,
                                                  25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36,
                                                  37, 38, 39, 40, 41, 42, 43, 44, 45, 45, 46};
        static constexpr std::uint8_t nlps[47] = {1,  6,  9,  12, 29, 33, 6,  14, 14, 14, 17, 18,
                                                  20, 21, 14, 14, 15, 16, 17, 18, 19, 19, 20, 21,
                                                  22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33,
                                                  34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 46};
        const int i = index_[cx];
        a_ -= qe[i];
        if (d == mps_[cx]) { // CODEMPS
            if ((a_ & 0x8000) != 0) {
                c_ += qe[i];
                return;
            }
            if (a_ < qe[i])
                a_ = qe[i];
            else
                c_ += qe[i];
            index_[cx] = nmps[i];
        } else { // CODELPS
            if (a_ < qe[i])
                c_ += qe[i];
            else
                a_ = qe[i];
            if (i == 0 || i == 6 || i == 14) // SWITCH
                mps_[cx] = static_cast<std::uint8_t>(1 - mps_[cx]);
            index_[cx] = nlps[i];
        }
        do { // RENORME
            a_ <<= 1;
            c_ <<= 1;
            if (--ct_ == 0)
                byteOut();
        } while ((a_ & 0x8000) == 0);
    }

    std::vector<std::uint8_t> flush() {
        const std::uint32_t temp = c_ + a_; // SETBITS
        c_ |= 0xFFFF;
        if (c_ >= temp)
            c_ -= 0x8000;
        c_ <<= ct_;
        byteOut();
        c_ <<= ct_;
        byteOut();
        if (out_.back() != 0xFF)
            out_.push_back(0xFF);
        out_.push_back(0xAC);
        out_.erase(out_.begin());
        return out_;
    }

private:
    void byteOut() {
        if (out_.back() == 0xFF) {
            out_.push_back(static_cast<std::uint8_t>(c_ >> 20));
            c_ &= 0xFFFFF;
            ct_ = 7;
        } else if (c_ < 0x8000000) {
            out_.push_back(static_cast<std::uint8_t>(c_ >> 19));
            c_ &= 0x7FFFF;
            ct_ = 8;
        } else if (++out_.back() == 0xFF) {
            c_ &= 0x7FFFFFF;
            out_.push_back(static_cast<std::uint8_t>(c_ >> 20));
            c_ &= 0xFFFFF;
            ct_ = 7;
        } else {
            out_.push_back(static_cast<std::uint8_t>(c_ >> 19));
            c_ &= 0x7FFFF;
            ct_ = 8;
        }
    }

    std::vector<std::uint8_t> index_, mps_;
    std::uint32_t a_ = 0x8000, c_ = 0;
    int ct_ = 12;
    std::vector<std::uint8_t> out_{0}; // the byte before the code
};

// Long streams in contexts from nearly even to nearly certain, some of them changing their
// more probable symbol midway, coded through every entry point of the coder: the shortcuts
// (shifts of many bits at once, branch-free exchanges, the fast path for likely decisions)
// must give the flowcharts' bytes, carries into 0xFF and bit stuffing included.
TEST(MqEncoder, AgreesWithTheStandardsFlowcharts) {
    // Chance of a 1 in each context, in 1/1024; context 5 flips from rare to common halfway.
    const int ones[] = {512, 100, 10, 1, 1000, 3};
    constexpr std::size_t kContexts = std::size(ones);
    constexpr int kDecisions = 300000;
    std::uint32_t seed = 12345;
    auto random = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    std::vector<std::pair<std::size_t, int>> decisions;
    for (int k = 0; k < kDecisions; ++k) {
        const std::size_t cx = random() % kContexts;
        int chance = ones[cx];
        if (cx == 5 && k > kDecisions / 2)
            chance = 1024 - chance;
        decisions.emplace_back(cx, static_cast<int>(random() % 1024) < chance ? 1 : 0);
    }
    FlowchartMqEncoder model(kContexts);
    for (const auto& [cx, d] : decisions)
        model.encode(cx, d);
    const std::vector<std::uint8_t> expected = model.flush();
    // The fixture must reach the byte-out cases that differ: stuffing after 0xFF.
    ASSERT_NE(std::search_n(expected.begin(), expected.end() - 2, 1, 0xFF), expected.end() - 2);

    MqEncoder one(kContexts);
    for (const auto& [cx, d] : decisions)
        one.encode(cx, d);
    EXPECT_EQ(one.finish(), expected);

    MqEncoder many(kContexts);
    std::size_t k = 0;
    while (k < decisions.size()) {
        // Runs of varying length, each through encodeMany, mixing the two ways to code.
        const std::size_t run = std::min<std::size_t>(1 + random() % 5000, decisions.size() - k);
        many.encodeMany([&](auto code, auto codeLikely, auto room) {
            room(run);
            for (std::size_t i = 0; i < run; ++i, ++k) {
                const auto [cx, d] = decisions[k];
                if ((random() & 1) != 0)
                    codeLikely(cx, d);
                else
                    code(cx, d);
            }
        });
    }
    EXPECT_EQ(many.finish(), expected);
}

// A picture with black as index 1 (palette {white, black}), made by `black(x, y)`.
Image bitmap(int w, int h, const std::function<bool(int, int)>& black) {
    Image image(w, h, PixelFormat::Bits1);
    image.setPalette({Rgb{255, 255, 255}, Rgb{0, 0, 0}});
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setIndex(x, y, black(x, y) ? 1 : 0);
    return image;
}

// Decodes an embedded stream with jbig2dec; the picture as rows of '0'/'1' (1 black), or the
// decoder's complaint.
std::string decodeWithJbig2dec(const std::vector<std::uint8_t>& stream) {
    qbx::test::TempDir dir;
    dir.write("page.jb2", std::string(stream.begin(), stream.end()));
    const std::string log =
        run("jbig2dec -e -t pbm -o " + dir.file("page.pbm") + " " + dir.file("page.jb2") + " 2>&1");
    const std::string pbm = dir.read("page.pbm");
    std::istringstream in(pbm);
    std::string magic;
    int w = 0, h = 0;
    in >> magic >> w >> h;
    in.get();
    if (magic != "P4" || w <= 0 || h <= 0)
        return "no picture: " + log;
    const std::size_t stride = (static_cast<std::size_t>(w) + 7) / 8;
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    if (bytes.size() < stride * static_cast<std::size_t>(h))
        return "short picture: " + log;
    std::string rows;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            rows += (static_cast<std::uint8_t>(bytes[y * stride + x / 8]) >> (7 - x % 8)) & 1 ? '1'
                                                                                              : '0';
        rows += '\n';
    }
    return rows;
}

std::string blackRows(const Image& image) {
    const bool indexOneBlack = image.palette()[1] == Rgb{0, 0, 0};
    EXPECT_NE(image.palette()[0], image.palette()[1]);
    std::string rows;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            rows += (image.index(x, y) == 1) == indexOneBlack ? '1' : '0';
        rows += '\n';
    }
    return rows;
}

Image ditheredPage(int w, int h) {
    return ditherFloydSteinberg(qbx::imaging::test::pagePicture(w, h, 7));
}

struct RoundTrip {
    const char* name;
    std::function<Image()> make;
};

TEST(Jbig2Encoder, DecodesToTheSamePicture) {
    auto noise = [](int x, int y) { return ((x * 7919 + y * 104729) ^ (x * y)) % 3 == 0; };
    // Text-like: glyph-sized blocks with holes, lines of them, blank gaps between lines.
    auto text = [](int x, int y) {
        return y % 24 < 14 && x % 11 < 8 && (x % 11 != 3 || y % 24 > 9) && (x / 11) % 6 != 5;
    };
    const std::vector<RoundTrip> cases = {
        {"dithered page", [] { return ditheredPage(301, 211); }},
        {"text", [&] { return bitmap(517, 190, text); }},
        {"all white", [] { return bitmap(64, 40, [](int, int) { return false; }); }},
        {"all black", [] { return bitmap(64, 40, [](int, int) { return true; }); }},
        {"one row", [&] { return bitmap(203, 1, noise); }},
        {"one column", [&] { return bitmap(1, 157, noise); }},
        {"one pixel", [] { return bitmap(1, 1, [](int, int) { return true; }); }},
        {"odd width", [&] { return bitmap(13, 29, noise); }},
        // Black edges touch every context bit that looks off the page.
        {"frame",
         [] {
             return bitmap(37, 19, [](int x, int y) { return x < 2 || y < 2 || x > 34 || y > 16; });
         }},
        // Runs of equal rows switch typical prediction on and off and on.
        {"repeated rows",
         [&] { return bitmap(70, 60, [&](int x, int y) { return noise(x, y / 7); }); }},
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.name);
        const Image image = c.make();
        EXPECT_EQ(decodeWithJbig2dec(encodeJbig2(image)), blackRows(image));
    }
}

TEST(Jbig2Encoder, HonoursWhichPaletteEntryIsBlack) {
    // The same page with black at index 0 instead of 1 must code to the same bits.
    const Image image = ditheredPage(40, 30);
    Image swapped(image.width(), image.height(), PixelFormat::Bits1);
    swapped.setPalette({image.palette()[1], image.palette()[0]});
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            swapped.setIndex(x, y, 1 - image.index(x, y));
    EXPECT_EQ(encodeJbig2(swapped), encodeJbig2(image));
    EXPECT_EQ(decodeWithJbig2dec(encodeJbig2(swapped)), blackRows(image));
}

TEST(Jbig2Encoder, RecordsSizeAndResolutionInThePageInformation) {
    Image image = bitmap(300, 5, [](int x, int) { return x % 2 == 0; });
    image.setDpi(200);
    const auto stream = encodeJbig2(image);
    ASSERT_GT(stream.size(), 30u);
    auto u32 = [&](std::size_t at) {
        return stream[at] << 24 | stream[at + 1] << 16 | stream[at + 2] << 8 | stream[at + 3];
    };
    EXPECT_EQ(stream[4], 48);                                  // page information first
    EXPECT_EQ(u32(11), 300);                                   // width
    EXPECT_EQ(u32(15), 5);                                     // height
    EXPECT_EQ(u32(19), 7874);                                  // 200 dpi in pixels per metre
    EXPECT_EQ(u32(11 + 19 + 7), stream.size() - 11 - 19 - 11); // region's data length
}

TEST(Jbig2Encoder, RefusesWhatIsNotOneBit) {
    EXPECT_THROW(encodeJbig2(Image(4, 4, PixelFormat::Bits8)), ImageError);
    EXPECT_THROW(encodeJbig2(Image()), ImageError);
}

} // namespace
