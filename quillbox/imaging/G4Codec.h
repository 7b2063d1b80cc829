#pragma once

// CCITT T.6 (Group 4) coding of one-bit rows for the page twins. Rows are packed, most
// significant bit first, a set bit black, (width + 7) / 8 bytes each. The strip layout is the
// one our TIFF twins have always had: the rows' codes, EOFB, zero bits to the next byte.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qbx::imaging {

// Codes rows one at a time; keeps only the previous row's colour changes and the strip so far.
class G4Encoder {
public:
    // `width` > 0.
    explicit G4Encoder(int width);

    // The next row. Bits past the width in the last byte are ignored.
    void addRow(const std::uint8_t* row);
    // Ends the strip and hands it over; the encoder is then spent.
    std::vector<std::uint8_t> finish();

private:
    void putBits(std::uint32_t code, int length);
    void flush();
    void putRun(int run, bool black);

    int width_;
    // Where the colour changes on the previous row and on this one, followed by entries of
    // `width`.
    std::vector<std::int32_t> ref_;
    std::vector<std::int32_t> cur_;
    std::vector<std::uint8_t> out_;
    std::size_t used_ = 0;  // bytes of out_ written
    std::uint64_t acc_ = 0; // pending bits, left-aligned
    int pending_ = 0;       // how many (< 8 between calls)
};

// Decodes a strip of `height` rows of `width` pixels into `out`, rows `stride` bytes apart
// ((width + 7) / 8 bytes written a row, bits past the width cleared). Accepts only a well-formed
// strip: every row coded exactly to its width, no uncompressed-mode or other extension codes,
// EOFB after the last row. Returns false for anything else (the rows are then unspecified) so
// the caller can hand the file to a more forgiving reader. Safe on any bytes.
bool decodeG4(const std::uint8_t* data, std::size_t size, int width, int height, std::uint8_t* out,
              std::size_t stride);

} // namespace qbx::imaging
