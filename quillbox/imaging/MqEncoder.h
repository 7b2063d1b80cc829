#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qbx::imaging {

// The adaptive binary arithmetic encoder of ITU-T T.88 Annex E.2 (the "MQ" coder), with one
// probability state per context. Not thread-safe; one encoder per stream.
class MqEncoder {
public:
    // `contexts` states, all starting at index 0 with MPS 0 (T.88 E.2.8, INITENC).
    explicit MqEncoder(std::size_t contexts);

    // Codes one decision `bit` (0 or 1) in context `cx` (< contexts).
    void encode(std::size_t cx, int bit) {
        std::uint8_t& state = states_[cx];
        const int index = state >> 1;
        const std::uint32_t qe = kQe[index];
        a_ -= qe;
        if (bit == (state & 1)) {
            // More probable symbol: the common case costs one subtraction and one test.
            if (a_ & 0x8000u) {
                c_ += qe;
                return;
            }
            if (a_ < qe)
                a_ = qe;
            else
                c_ += qe;
            state = static_cast<std::uint8_t>((kNextMps[index] << 1) | (state & 1));
        } else {
            if (a_ < qe)
                c_ += qe;
            else
                a_ = qe;
            const int mps = (state & 1) ^ kSwitch[index];
            state = static_cast<std::uint8_t>((kNextLps[index] << 1) | mps);
        }
        renormalise();
    }

    // Ends the code (T.88 E.2.9, FLUSH, including its 0xFF 0xAC marker) and returns the bytes.
    // The encoder must not be used afterwards.
    std::vector<std::uint8_t> finish();

private:
    static const std::uint16_t kQe[47];
    static const std::uint8_t kNextMps[47];
    static const std::uint8_t kNextLps[47];
    static const std::uint8_t kSwitch[47];

    void renormalise() {
        do {
            a_ <<= 1;
            c_ <<= 1;
            if (--ct_ == 0)
                byteOut();
        } while ((a_ & 0x8000u) == 0);
    }
    void byteOut();

    std::vector<std::uint8_t> states_; // index << 1 | MPS
    std::vector<std::uint8_t> out_;    // out_[0] is the byte before the code, dropped at the end
    std::uint32_t a_ = 0x8000;
    std::uint32_t c_ = 0;
    int ct_ = 12;
};

} // namespace qbx::imaging
