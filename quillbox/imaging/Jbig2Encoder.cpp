#include "quillbox/imaging/Jbig2Encoder.h"

#include "quillbox/imaging/MqEncoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace qbx::imaging {
namespace {

// Segment types and the one page every segment belongs to.
constexpr std::uint8_t kPageInformation = 48;
constexpr std::uint8_t kImmediateLosslessGenericRegion = 39;
constexpr std::uint8_t kPage = 1;

// Template 0 looks at 16 pixels: 4 to the left on this row, x-3..x+3 on the row above and
// x-2..x+2 two rows up (the outer ones being the nominal adaptive pixels). Rows are unpacked to
// one byte a pixel with this much zero margin on each side, as pixels off the page are white.
constexpr int kMargin = 4;

// The context the typical-prediction bit of template 0 is coded in (T.88 6.2.5.7, Figure 8).
constexpr std::size_t kTypicalContext = 0x9B25;

void putU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 24));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

// T.88 7.2: number, flags (type; one-byte page association), no referred-to segments, page,
// data length.
void putSegmentHeader(std::vector<std::uint8_t>& out, std::uint32_t number, std::uint8_t type,
                      std::uint32_t dataLength) {
    putU32(out, number);
    out.push_back(type);
    out.push_back(0);
    out.push_back(kPage);
    putU32(out, dataLength);
}

// Byte → its eight pixels, one byte each, most significant bit first.
const std::array<std::uint64_t, 256>& unpackTable() {
    static const std::array<std::uint64_t, 256> table = [] {
        std::array<std::uint64_t, 256> t{};
        for (int v = 0; v < 256; ++v) {
            std::uint8_t pixels[8];
            for (int i = 0; i < 8; ++i)
                pixels[i] = static_cast<std::uint8_t>((v >> (7 - i)) & 1);
            std::memcpy(&t[static_cast<std::size_t>(v)], pixels, 8);
        }
        return t;
    }();
    return table;
}

// Unpacks one row to pixels[0..width) with black as 1; bytes outside that are left alone.
void unpackRow(const std::uint8_t* row, int width, std::uint8_t flip, std::uint8_t* pixels) {
    const auto& table = unpackTable();
    const int whole = width / 8;
    for (int i = 0; i < whole; ++i)
        std::memcpy(pixels + 8 * i, &table[static_cast<std::uint8_t>(row[i] ^ flip)], 8);
    const int rest = width % 8;
    if (rest != 0) {
        const std::uint8_t v = static_cast<std::uint8_t>(row[whole] ^ flip);
        for (int i = 0; i < rest; ++i)
            pixels[8 * whole + i] = static_cast<std::uint8_t>((v >> (7 - i)) & 1);
    }
}

// Each decision's renormalisation counts leading zero bits and shifts by a variable amount, and
// one decision waits on the one before through both. Processors from about 2013 on do each in
// one cycle (LZCNT, SHLX) where the baseline x86-64 instructions take several, so the coding
// loop is also built for them and chosen when the program loads: a page codes ~10 % faster.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define QBX_CODING_LOOP __attribute__((target_clones("default", "arch=x86-64-v3")))
#else
#define QBX_CODING_LOOP
#endif

// T.88 6.2.5 with MMR 0, GBTEMPLATE 0, TPGDON 1 and the nominal adaptive pixels, run as an
// encoder: every decision the decoder will read, in its order and context.
QBX_CODING_LOOP std::vector<std::uint8_t> codeGenericRegion(const std::uint8_t* rows,
                                                            std::size_t stride, int width,
                                                            int height, std::uint8_t flip) {
    MqEncoder coder(std::size_t{1} << 16);
    const std::size_t span = static_cast<std::size_t>(width) + 2 * kMargin;
    std::vector<std::uint8_t> buffers(3 * span, 0);
    std::uint8_t* line0 = buffers.data() + kMargin; // this row
    std::uint8_t* line1 = line0 + span;             // the row above
    std::uint8_t* line2 = line1 + span;             // two rows up
    // Inlined, so that the loop is built for each processor above.
    coder.encodeMany([&](auto code, auto codeLikely, auto room) __attribute__((always_inline)) {
        int ltp = 0;
        for (int y = 0; y < height; ++y) {
            unpackRow(rows + static_cast<std::size_t>(y) * stride, width, flip, line0);
            // A row the same as the one above (all white for the first) costs one decision.
            const int typical = std::memcmp(line0, line1, static_cast<std::size_t>(width)) == 0;
            room(static_cast<std::size_t>(width) + 1);
            code(kTypicalContext, typical ^ ltp);
            ltp = typical;
            if (!typical) {
                // Context bits, most significant first: two rows up x-2..x+2, the row above
                // x-3..x+3, this row x-4..x-1. Each step shifts every group by one pixel and
                // brings in the new rightmost pixels.
                std::uint32_t cx = 0;
                for (int dx = -2; dx <= 1; ++dx)
                    cx |= static_cast<std::uint32_t>(line2[dx]) << (13 - dx);
                for (int dx = -3; dx <= 2; ++dx)
                    cx |= static_cast<std::uint32_t>(line1[dx]) << (7 - dx);
                for (int x = 0; x < width; ++x) {
                    cx |= static_cast<std::uint32_t>(line2[x + 2]) << 11 |
                          static_cast<std::uint32_t>(line1[x + 3]) << 4;
                    const int bit = line0[x];
                    // White surroundings: white, nearly always, on any page.
                    if (cx == 0)
                        codeLikely(cx, bit);
                    else
                        code(cx, bit);
                    cx = ((cx << 1) & 0xF7EEu) | static_cast<std::uint32_t>(bit);
                }
            }
            std::uint8_t* reuse = line2;
            line2 = line1;
            line1 = line0;
            line0 = reuse;
        }
    });
    return coder.finish();
}

} // namespace

std::vector<std::uint8_t> encodeJbig2(const std::uint8_t* rows, std::size_t stride, int width,
                                      int height, bool oneIsWhite, int xPixelsPerMetre,
                                      int yPixelsPerMetre) {
    if (width < 1 || height < 1)
        throw ImageError("A JBIG2 page needs at least one pixel.");
    std::vector<std::uint8_t> code =
        codeGenericRegion(rows, stride, width, height, oneIsWhite ? 0xFF : 0x00);

    std::vector<std::uint8_t> out;
    out.reserve(code.size() + 80);

    // Page information: size, resolution, flags "eventually lossless" with a white default
    // and OR combination, no striping.
    putSegmentHeader(out, 0, kPageInformation, 19);
    putU32(out, static_cast<std::uint32_t>(width));
    putU32(out, static_cast<std::uint32_t>(height));
    putU32(out, static_cast<std::uint32_t>(std::max(xPixelsPerMetre, 0)));
    putU32(out, static_cast<std::uint32_t>(std::max(yPixelsPerMetre, 0)));
    out.push_back(0x01);
    out.push_back(0);
    out.push_back(0);

    // The region: information field (7.4.1) for the whole page, OR combination; flags
    // MMR 0, template 0, TPGDON 1; the four adaptive pixels at their nominal places.
    constexpr std::uint8_t kAdaptive[8] = {3, 0xFF, 0xFD, 0xFF, 2, 0xFE, 0xFE, 0xFE};
    putSegmentHeader(out, 1, kImmediateLosslessGenericRegion,
                     static_cast<std::uint32_t>(17 + 1 + 8 + code.size()));
    putU32(out, static_cast<std::uint32_t>(width));
    putU32(out, static_cast<std::uint32_t>(height));
    putU32(out, 0);
    putU32(out, 0);
    out.push_back(0);
    out.push_back(0x08);
    out.insert(out.end(), std::begin(kAdaptive), std::end(kAdaptive));
    out.insert(out.end(), code.begin(), code.end());
    return out;
}

std::vector<std::uint8_t> encodeJbig2(const Image& bilevel) {
    if (bilevel.format() != PixelFormat::Bits1 || bilevel.empty())
        throw ImageError("Only a one-bit picture can be coded as JBIG2.");
    const auto& palette = bilevel.palette();
    const auto luma = [](const Rgb& c) { return 299 * c.r + 587 * c.g + 114 * c.b; };
    const bool oneIsWhite = palette.size() == 2 && luma(palette[1]) > luma(palette[0]);
    return encodeJbig2(bilevel.data(), bilevel.stride(), bilevel.width(), bilevel.height(),
                       oneIsWhite, bilevel.xPixelsPerMetre(), bilevel.yPixelsPerMetre());
}

} // namespace qbx::imaging
