// libFuzzer target for the Group 4 decoder: any strip either decodes or is declined, without
// reading or writing outside its buffers or looping without end; what it decodes codes back to
// the same rows; and any rows it is given (taken from the input) code and decode to themselves.
#include "quillbox/imaging/G4Codec.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace qbx::imaging;

namespace {

std::vector<std::uint8_t> encode(const std::vector<std::uint8_t>& rows, int width, int height) {
    const std::size_t stride = (static_cast<std::size_t>(width) + 7) / 8;
    G4Encoder encoder(width);
    for (int y = 0; y < height; ++y)
        encoder.addRow(rows.data() + static_cast<std::size_t>(y) * stride);
    return encoder.finish();
}

// Exactly stride × height bytes, so that the sanitizer sees any write past the last row.
bool decode(const std::uint8_t* data, std::size_t size, int width, int height,
            std::vector<std::uint8_t>& rows) {
    const std::size_t stride = (static_cast<std::size_t>(width) + 7) / 8;
    rows.assign(stride * static_cast<std::size_t>(height), 0xa5);
    return decodeG4(data, size, width, height, rows.data(), stride);
}

void clearPadding(std::vector<std::uint8_t>& rows, int width) {
    const std::size_t stride = (static_cast<std::size_t>(width) + 7) / 8;
    if (width % 8 == 0)
        return;
    for (std::size_t i = stride - 1; i < rows.size(); i += stride)
        rows[i] &= static_cast<std::uint8_t>(0xff00 >> (width % 8));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3)
        return 0;
    // Two bytes of width (1..4096), one of height (1..256), then the strip or the rows.
    const int width = 1 + ((data[0] << 8 | data[1]) & 4095);
    const int height = 1 + data[2];
    data += 3;
    size -= 3;

    std::vector<std::uint8_t> rows;
    if (decode(data, size, width, height, rows)) {
        // Bits past the width come out cleared.
        std::vector<std::uint8_t> cleared = rows;
        clearPadding(cleared, width);
        if (cleared != rows)
            __builtin_trap();
        const std::vector<std::uint8_t> strip = encode(rows, width, height);
        std::vector<std::uint8_t> again;
        if (!decode(strip.data(), strip.size(), width, height, again) || again != rows)
            __builtin_trap();
    }

    // The input as rows of pixels: as many whole rows as there are.
    const std::size_t stride = (static_cast<std::size_t>(width) + 7) / 8;
    const std::size_t count = std::min<std::size_t>(size / stride, 256);
    if (count == 0)
        return 0;
    std::vector<std::uint8_t> pixels(data, data + count * stride);
    const std::vector<std::uint8_t> strip = encode(pixels, width, static_cast<int>(count));
    std::vector<std::uint8_t> back;
    clearPadding(pixels, width);
    if (!decode(strip.data(), strip.size(), width, static_cast<int>(count), back) || back != pixels)
        __builtin_trap();
    return 0;
}
