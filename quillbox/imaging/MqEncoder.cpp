#include "quillbox/imaging/MqEncoder.h"

namespace qbx::imaging {

// T.88 Table E.1: Qe, the next index after an MPS and after an LPS, and whether an LPS swaps
// the sense of the MPS.
const std::uint16_t MqEncoder::kQe[47] = {
    0x5601, 0x3401, 0x1801, 0x0AC1, 0x0521, 0x0221, 0x5601, 0x5401, 0x4801, 0x3801, 0x3001, 0x2401,
    0x1C01, 0x1601, 0x5601, 0x5401, 0x5101, 0x4801, 0x3801, 0x3401, 0x3001, 0x2801, 0x2401, 0x2201,
    0x1C01, 0x1801, 0x1601, 0x1401, 0x1201, 0x1101, 0x0AC1, 0x09C1, 0x08A1, 0x0521, 0x0441, 0x02A1,
    0x0221, 0x0141, 0x0111, 0x0085, 0x0049, 0x0025, 0x0015, 0x0009, 0x0005, 0x0001, 0x5601};
const std::uint8_t MqEncoder::kNextMps[47] = {
    1,  2,  3,  4,  5,  38, 7,  8,  9,  10, 11, 12, 13, 29, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24,
    25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 45, 46};
const std::uint8_t MqEncoder::kNextLps[47] = {
    1,  6,  9,  12, 29, 33, 6,  14, 14, 14, 17, 18, 20, 21, 14, 14, 15, 16, 17, 18, 19, 19, 20, 21,
    22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 46};
const std::uint8_t MqEncoder::kSwitch[47] = {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0,
                                             0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                             0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

MqEncoder::MqEncoder(std::size_t contexts) : states_(contexts, 0) {
    // A page codes a few hundred kilobytes at most; reserving avoids most regrowth.
    out_.reserve(4096);
    out_.push_back(0);
}

// T.88 E.2.7 (BYTEOUT) with bit stuffing after 0xFF: a carry can reach the last byte written,
// so it stays in out_.back() until the next byte goes out.
MqEncoder::AfterByte MqEncoder::byteOut(std::uint32_t c) {
    std::uint8_t& b = out_.back();
    if (b == 0xFF) {
        out_.push_back(static_cast<std::uint8_t>(c >> 20));
        return {c & 0xFFFFF, 7};
    }
    if (c < 0x8000000) {
        out_.push_back(static_cast<std::uint8_t>(c >> 19));
        return {c & 0x7FFFF, 8};
    }
    ++b;
    if (b == 0xFF) {
        c &= 0x7FFFFFF;
        out_.push_back(static_cast<std::uint8_t>(c >> 20));
        return {c & 0xFFFFF, 7};
    }
    out_.push_back(static_cast<std::uint8_t>(c >> 19));
    return {c & 0x7FFFF, 8};
}

std::vector<std::uint8_t> MqEncoder::finish() {
    // SETBITS: the value with the most trailing one bits inside the final interval.
    const std::uint32_t top = c_ + a_;
    c_ |= 0xFFFF;
    if (c_ >= top)
        c_ -= 0x8000;
    for (int i = 0; i < 2; ++i) {
        const AfterByte next = byteOut(c_ << ct_);
        c_ = next.c;
        ct_ = next.ct;
    }
    if (out_.back() != 0xFF)
        out_.push_back(0xFF);
    out_.push_back(0xAC);
    out_.erase(out_.begin());
    return std::move(out_);
}

} // namespace qbx::imaging
