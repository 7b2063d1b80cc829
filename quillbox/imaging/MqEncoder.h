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
        Registers r{a_, c_, ct_};
        step(r, states_[cx], bit);
        a_ = r.a;
        c_ = r.c;
        ct_ = r.ct;
    }

    // The same for a run of decisions: `body` is called once with code(cx, bit), which codes
    // one. The coder's registers stay in locals meanwhile, where the compiler can keep them in
    // processor registers: stored to the object after every decision (the context states are
    // bytes, which may alias anything) they cost a third of a page's time.
    template <class Body> void encodeMany(Body&& body) {
        Registers r{a_, c_, ct_};
        std::uint8_t* const states = states_.data();
        body([&r, states, this](std::size_t cx, int bit) { step(r, states[cx], bit); });
        a_ = r.a;
        c_ = r.c;
        ct_ = r.ct;
    }

    // Ends the code (T.88 E.2.9, FLUSH, including its 0xFF 0xAC marker) and returns the bytes.
    // The encoder must not be used afterwards.
    std::vector<std::uint8_t> finish();

private:
    static const std::uint16_t kQe[47];
    static const std::uint8_t kNextMps[47];
    static const std::uint8_t kNextLps[47];
    static const std::uint8_t kSwitch[47];

    struct Registers {
        std::uint32_t a;
        std::uint32_t c;
        int ct;
    };
    struct AfterByte {
        std::uint32_t c;
        int ct;
    };

    // T.88 E.2.4 to E.2.6 (CODEMPS, CODELPS, RENORME).
    void step(Registers& r, std::uint8_t& state, int bit) {
        const int index = state >> 1;
        const std::uint32_t qe = kQe[index];
        r.a -= qe;
        if (bit == (state & 1)) {
            // More probable symbol: the common case costs one subtraction and one test.
            if (r.a & 0x8000u) {
                r.c += qe;
                return;
            }
            if (r.a < qe)
                r.a = qe;
            else
                r.c += qe;
            state = static_cast<std::uint8_t>((kNextMps[index] << 1) | (state & 1));
        } else {
            if (r.a < qe)
                r.c += qe;
            else
                r.a = qe;
            const int mps = (state & 1) ^ kSwitch[index];
            state = static_cast<std::uint8_t>((kNextLps[index] << 1) | mps);
        }
        do {
            r.a <<= 1;
            r.c <<= 1;
            if (--r.ct == 0) {
                const AfterByte next = byteOut(r.c);
                r.c = next.c;
                r.ct = next.ct;
            }
        } while ((r.a & 0x8000u) == 0);
    }
    // Puts out the byte at the top of `c`: what is left of c, and the bits until the next.
    AfterByte byteOut(std::uint32_t c);

    std::vector<std::uint8_t> states_; // index << 1 | MPS
    std::vector<std::uint8_t> out_;    // out_[0] is the byte before the code, dropped at the end
    std::uint32_t a_ = 0x8000;
    std::uint32_t c_ = 0;
    int ct_ = 12;
};

} // namespace qbx::imaging
