/*
 * Builds the MQ coder's folded state table at compile time and holds the encoder's non-inline
 * parts: output growth and the final flush. The inline encode path in the class looks up kStates
 * for each context's state byte and writes bytes into room that grow has made. finish ends the
 * code once and moves the buffer out, so nothing may be coded after it.
 */
#include "quillbox/imaging/MqEncoder.h"

#include <algorithm>

namespace qbx::imaging {
namespace {

// T.88 Table E.1: Qe, the next index after an MPS and after an LPS, and whether an LPS swaps
// the sense of the MPS.
constexpr std::uint16_t kQe[47] = {
    0x5601, 0x3401, 0x1801, 0x0AC1, 0x0521, 0x0221, 0x5601, 0x5401, 0x4801, 0x3801, 0x3001, 0x2401,
    0x1C01, 0x1601, 0x5601, 0x5401, 0x5101, 0x4801, 0x3801, 0x3401, 0x3001, 0x2801, 0x2401, 0x2201,
    0x1C01, 0x1801, 0x1601, 0x1401, 0x1201, 0x1101, 0x0AC1, 0x09C1, 0x08A1, 0x0521, 0x0441, 0x02A1,
    0x0221, 0x0141, 0x0111, 0x0085, 0x0049, 0x0025, 0x0015, 0x0009, 0x0005, 0x0001, 0x5601};
constexpr std::uint8_t kNextMps[47] = {
    1,  2,  3,  4,  5,  38, 7,  8,  9,  10, 11, 12, 13, 29, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24,
    25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 45, 46};
constexpr std::uint8_t kNextLps[47] = {
    1,  6,  9,  12, 29, 33, 6,  14, 14, 14, 17, 18, 20, 21, 14, 14, 15, 16, 17, 18, 19, 19, 20, 21,
    22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 46};
constexpr std::uint8_t kSwitch[47] = {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0,
                                      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

} // namespace

// Each entry's next-state bytes already carry their MPS bit, flipped after an LPS wherever kSwitch
// is set, so step can store them as they are. For example, index 5 with MPS 1 lives at entry 11.
constinit const std::array<std::uint64_t, 94> MqEncoder::kStates = [] {
    std::array<std::uint64_t, 94> t{};
    for (std::uint32_t i = 0; i < 47; ++i)
        for (std::uint32_t mps = 0; mps < 2; ++mps) {
            const std::uint64_t afterMps = kNextMps[i] << 1 | mps;
            const std::uint64_t afterLps = kNextLps[i] << 1 | (mps ^ kSwitch[i]);
            t[i << 1 | mps] = std::uint64_t{kQe[i]} << 16 | afterMps << 32 | afterLps << 40;
        }
    return t;
}();

// out_ starts with one zero placeholder byte (used_ = 1). It gives byteOut a real previous byte to
// test for 0xFF and to carry into before any code exists. finish drops it.
MqEncoder::MqEncoder(std::size_t contexts) : states_(contexts, 0), out_(4096, 0) {}

std::uint8_t* MqEncoder::grow(std::size_t used, std::size_t more) {
    // Growth at least doubles the buffer: with 4096 bytes and room needed for 10 more past the
    // end, it becomes 8192.
    out_.resize(std::max(2 * out_.size(), used + more));
    return out_.data();
}

std::vector<std::uint8_t> MqEncoder::finish() {
    // The two byteOut calls and the two marker bytes below write at most four bytes.
    if (out_.size() - used_ < 4)
        grow(used_, 4);
    // SETBITS: the value with the most trailing one bits inside the final interval.
    const std::uint32_t top = c_ + a_;
    std::uint32_t c = c_ | 0xFFFF;
    if (c >= top)
        c -= 0x8000;
    // The registers are rebuilt from the stored fields the same way encodeMany does it, with A
    // rescaled by 16.
    Registers r{a_ << 16, c, ct_, out_.data() + used_ - 1};
    // Each pass pushes the remaining bits of C out as one byte, following the flush's two BYTEOUT
    // steps.
    for (int i = 0; i < 2; ++i)
        byteOut(r, r.c << r.ct);
    // A last byte of 0xFF already serves as the marker's first byte.
    if (*r.last != 0xFF)
        *++r.last = 0xFF;
    *++r.last = 0xAC;
    // Unused capacity is trimmed to the bytes actually written.
    out_.resize(static_cast<std::size_t>(r.last - out_.data()) + 1);
    // The placeholder byte that came before the code is removed.
    out_.erase(out_.begin());
    return std::move(out_);
}

} // namespace qbx::imaging
